// The operating-system calls the portable code relies on, behind one small
// interface with a POSIX and a Win32 implementation.
//
// Names travel as a pair: an ANSI name (system code page, zero-terminated)
// and an optional UTF-16 name. Every call that takes a pair uses the UTF-16
// variant only when IsWideApiAvailable() and the UTF-16 name is non-empty;
// otherwise the ANSI variant with the ANSI name. On POSIX the wide interface
// is never available, ANSI names are UTF-8, and a "\" in a name becomes the
// "/" separator when the name is handed to the system.
//
// Failures set a last-error value in the Windows numbering (the constants
// below), so callers can tell a missing parent folder from other failures on
// both platforms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub {

// An open file or search handle; kInvalidHandle means "not open".
using OsHandle = intptr_t;
inline constexpr OsHandle kInvalidHandle = -1;

// Last-error values the portable code tests for.
inline constexpr uint32_t kOsErrorNone = 0;
inline constexpr uint32_t kOsErrorFileNotFound = 2;
inline constexpr uint32_t kOsErrorPathNotFound = 3;
inline constexpr uint32_t kOsErrorAccessDenied = 5;
inline constexpr uint32_t kOsErrorInvalidHandle = 6;
inline constexpr uint32_t kOsErrorNotEnoughMemory = 8;
inline constexpr uint32_t kOsErrorNoMoreFiles = 18;
inline constexpr uint32_t kOsErrorGeneralFailure = 31;
inline constexpr uint32_t kOsErrorSharingViolation = 32;
inline constexpr uint32_t kOsErrorFileExists = 80;
inline constexpr uint32_t kOsErrorInvalidParameter = 87;
inline constexpr uint32_t kOsErrorDiskFull = 112;
inline constexpr uint32_t kOsErrorDirNotEmpty = 145;
inline constexpr uint32_t kOsErrorAlreadyExists = 183;
inline constexpr uint32_t kOsErrorNameTooLong = 206;

// Attribute bits as the system reports them.
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

// True on the NT family (asked once); always false on POSIX.
bool IsWideApiAvailable();

uint32_t OsLastError();
void OsSetLastError(uint32_t error);
// The system's words for the last error ("Permission denied") into out
// (capacity bytes); false, with out empty, when there are none. Only the
// POSIX layer has them; the Windows module shows its messages without.
bool OsLastErrorReason(char* out, size_t capacity);

// ---- Files -------------------------------------------------------------

enum class OsSeekOrigin { Begin, Current, End };

// Opens an existing file for reading (and writing when forWrite) with read
// sharing (and write sharing when shareWrite), sequential-scan hint.
OsHandle OsOpenExisting(const char* name, const char16_t* wideName, bool forWrite, bool shareWrite);
// Creates or truncates a file for reading and writing, read sharing only. On
// POSIX a symbolic link at the name is not followed (the call fails).
OsHandle OsCreateAlways(const char* name, const char16_t* wideName);
// Whether folder times can be set on this system (not on the Windows 9x
// family, which cannot open folders).
bool OsCanSetFolderTimes();
// Opens a folder so that its times can be set; kInvalidHandle on failure.
OsHandle OsOpenFolderForTimes(const char* name);
bool OsCloseFile(OsHandle handle);
// One read call; *done receives the bytes read (0 at the end of the file).
bool OsReadFile(OsHandle handle, void* buffer, uint32_t count, uint32_t* done);
// One write call; *done receives the bytes written, also on failure.
bool OsWriteFile(OsHandle handle, const void* buffer, uint32_t count, uint32_t* done);
// Moves the file pointer; *position (may be null) receives the new absolute
// position.
bool OsSeekFile(OsHandle handle, int64_t offset, OsSeekOrigin origin, uint64_t* position);
// Ends the file at the current position.
bool OsSetEndOfFile(OsHandle handle);
// File times in 100-nanosecond units since 1601-01-01 UTC; a null pointer
// leaves that time unchanged. POSIX has no settable creation time.
bool OsSetFileTimes(OsHandle handle, const uint64_t* creation, const uint64_t* access,
                    const uint64_t* write);
// Character device or pipe.
bool OsIsDeviceHandle(OsHandle handle);

// ---- Names -------------------------------------------------------------

uint32_t OsGetAttributes(const char* name, const char16_t* wideName);
bool OsSetAttributes(const char* name, const char16_t* wideName, uint32_t attributes);
bool OsDeleteFile(const char* name, const char16_t* wideName);
bool OsCreateDirectory(const char* name, const char16_t* wideName);
bool OsRemoveDirectory(const char* name, const char16_t* wideName);
// Renames; fails when the new name exists already.
bool OsMoveFile(const char* oldName, const char16_t* oldWideName, const char* newName,
                const char16_t* newWideName);
// Full path of an ANSI name into out (capacity bytes). Returns the length
// written, the needed size (terminator included) when it does not fit, or 0
// on failure. On POSIX the result uses "\" as the separator, like every name
// inside the system.
uint32_t OsFullPathName(const char* name, char* out, uint32_t capacity);
// Current folder, with the same conventions as OsFullPathName.
uint32_t OsGetCurrentDirectory(char* out, uint32_t capacity);
bool OsSetCurrentDirectory(const char* name, const char16_t* wideName);
// Full path of the running program, "\"-separated; 0 on failure.
uint32_t OsModulePath(char* out, uint32_t capacity);

// The identity of a file or folder: its volume (device) and its number on
// that volume. Two names, or a name and an open handle, with equal
// identities are the same object.
struct OsFileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const OsFileId&) const = default;
};
// Identity of the object at a name; a symbolic link (a reparse point on
// Windows) at the name is not followed: its own identity is given.
bool OsNameIdentity(const char* name, const char16_t* wideName, OsFileId* out);
bool OsHandleIdentity(OsHandle handle, OsFileId* out);
// True when the name is a symbolic link, or on Windows any reparse point
// (junctions and mount points included), which a path must not pass through.
bool OsIsLink(const char* name, const char16_t* wideName);

// ---- Directory search --------------------------------------------------

// One found name as the system reports it.
struct OsFindData {
  uint32_t attributes;
  uint64_t size;
  uint64_t creationTime;  // 100-ns units since 1601, UTC
  uint64_t accessTime;
  uint64_t writeTime;
  bool wide;                   // the UTF-16 fields below hold the names
  char name[260];              // the found name alone, ANSI form
  char shortName[14];          // alternate 8.3 name, ANSI form; empty on POSIX
  char16_t wideName[260];      // the found name alone, UTF-16 form
  char16_t wideShortName[14];  // alternate 8.3 name, UTF-16 form
};

// Starts a search for a pattern whose last part may hold "*" and "?". On
// failure kInvalidHandle is returned with the last error set (2 or 3 when
// nothing matched or the folder does not exist).
OsHandle OsFindFirst(const char* pattern, const char16_t* widePattern, OsFindData& out);
// The next match; false with kOsErrorNoMoreFiles at the end.
bool OsFindNext(OsHandle search, OsFindData& out);
void OsFindClose(OsHandle search);

// ---- Security descriptors -----------------------------------------------

// Enables, for the process, the privileges that setting security
// descriptors needs. True when the security privilege (for system access
// lists) was really granted. Nothing to enable on POSIX: false.
bool OsEnableSecurityPrivileges();
// Gives a file the owner, group and discretionary access list of a
// self-relative security descriptor, and its system access list too when
// withSystemList. POSIX has no such descriptors: false.
bool OsSetFileSecurity(const char* name, const char16_t* wideName, const void* descriptor,
                       bool withSystemList);

// ---- Process -----------------------------------------------------------

// Copies the variable's value into out (capacity bytes); false when it is not
// set or does not fit.
bool OsGetEnv(const char* name, char* out, uint32_t capacity);
// A null value removes the variable.
bool OsSetEnv(const char* name, const char* value);
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t OsTickCount();
[[noreturn]] void OsExitProcess(uint32_t code);

// ---- The write-retry prompt --------------------------------------------

// Decides the Retry/Cancel question; true for Retry. A front end installs
// one; without it the Win32 build shows a message box owned by the prompt
// owner window and the POSIX build answers Cancel.
using RetryPromptHook = bool (*)(void* context, const char* text, const char* caption);
void SetRetryPromptHook(RetryPromptHook hook, void* context);
// The window that owns the message box (a window handle; null for none).
void SetPromptOwnerWindow(void* window);
// Shows the question with a warning icon and the buttons Retry and Cancel.
bool OsAskRetryCancel(const char* text, const char* caption);

}  // namespace zub
