// The operating-system interface on Windows: the ANSI and UTF-16 kernel
// calls, chosen per call by the name pair.
#include <windows.h>

#include "platform/os_api.h"
#include "platform/os_faults.h"

namespace zub {
namespace {

// Set by SetRetryPromptHook and SetPromptOwnerWindow and read only by OsAskRetryCancel; the values
// are shared by the whole process.
RetryPromptHook retryHook = nullptr;
void* retryHookContext = nullptr;
HWND promptOwner = nullptr;

// The UTF-16 call is chosen only for a non-empty wide name on a system that has those calls.
// Otherwise the ANSI name is used, so callers may pass null when they have no wide form.
bool UseWide(const char16_t* wideName) {
  return wideName != nullptr && *wideName != 0 && IsWideApiAvailable();
}

const wchar_t* W(const char16_t* s) {
  return reinterpret_cast<const wchar_t*>(s);
}

HANDLE H(OsHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The failure value of CreateFile becomes kInvalidHandle, so callers test one value.
OsHandle ToOs(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<OsHandle>(handle);
}

uint64_t Join(DWORD high, DWORD low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

uint64_t FromFileTime(const FILETIME& t) {
  return Join(t.dwHighDateTime, t.dwLowDateTime);
}

FILETIME ToFileTime(uint64_t value) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(value);
  t.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return t;
}

// Copies up to capacity - 1 characters and always ends dst with a terminator, cutting longer
// names; capacity must be at least 1. With capacity 4, "abcdef" becomes "abc".
void CopyCut(char* dst, const char* src, size_t capacity) {
  size_t i = 0;
  for (; src[i] != 0 && i + 1 < capacity; i++) dst[i] = src[i];
  dst[i] = 0;
}

// The UTF-16 form: wchar_t is 16 bits on Windows, so each unit is copied unchanged.
void CopyCut(char16_t* dst, const wchar_t* src, size_t capacity) {
  size_t i = 0;
  for (; src[i] != 0 && i + 1 < capacity; i++) dst[i] = static_cast<char16_t>(src[i]);
  dst[i] = 0;
}

template <typename FindData>
void FillCommon(const FindData& found, OsFindData& out) {
  out.attributes = found.dwFileAttributes;
  out.size = Join(found.nFileSizeHigh, found.nFileSizeLow);
  out.creationTime = FromFileTime(found.ftCreationTime);
  out.accessTime = FromFileTime(found.ftLastAccessTime);
  out.writeTime = FromFileTime(found.ftLastWriteTime);
}

// Fills only the UTF-16 names and empties the ANSI ones, so the wide flag tells the caller which
// pair to read.
void FillFound(const WIN32_FIND_DATAW& found, OsFindData& out) {
  FillCommon(found, out);
  out.wide = true;
  CopyCut(out.wideName, found.cFileName, sizeof out.wideName / sizeof out.wideName[0]);
  CopyCut(out.wideShortName, found.cAlternateFileName,
          sizeof out.wideShortName / sizeof out.wideShortName[0]);
  out.name[0] = 0;
  out.shortName[0] = 0;
}

void FillFound(const WIN32_FIND_DATAA& found, OsFindData& out) {
  FillCommon(found, out);
  out.wide = false;
  CopyCut(out.name, found.cFileName, sizeof out.name);
  CopyCut(out.shortName, found.cAlternateFileName, sizeof out.shortName);
  out.wideName[0] = 0;
  out.wideShortName[0] = 0;
}

// Searches keep whether they were started with the UTF-16 call.
struct Win32Search {
  // The system's search handle. The OsHandle given to callers is a pointer to this struct, so a
  // search must be ended with OsFindClose, not OsCloseFile.
  HANDLE handle;
  // OsFindNext must continue with the same call family that started the search, because the found
  // data has a different layout.
  bool wide;
};

}  // namespace

bool IsWideApiAvailable() {
  // -1 until the first call; the version is read once and the answer is kept.
  static int available = -1;
  if (available < 0) {
    // The high bit of the version is set on the Windows 9x family.
    available = (GetVersion() & 0x80000000u) == 0 ? 1 : 0;
  }
  return available != 0;
}

uint32_t OsLastError() {
  return GetLastError();
}

void OsSetLastError(uint32_t error) {
  SetLastError(error);
}

bool OsLastErrorReason(char* out, size_t capacity) {
  // The windows show the messages as they are, without a reason.
  if (capacity > 0) out[0] = 0;
  return false;
}

// ---- Files -------------------------------------------------------------

OsHandle OsOpenExisting(const char* name, const char16_t* wideName, bool forWrite,
                        bool shareWrite) {
  // Read access is always asked for and write access only on request. Others may read, and may
  // write only when shareWrite is set.
  const DWORD access = GENERIC_READ | (forWrite ? GENERIC_WRITE : 0);
  const DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  // The fault layer is told before the open. After a successful open it is given the handle, so
  // later reads on that handle can follow a test's plan.
  OsFaultBeforeOpen(name);
  HANDLE handle = UseWide(wideName) ? CreateFileW(W(wideName), access, share, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                                    : CreateFileA(name, access, share, nullptr, OPEN_EXISTING,
                                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const OsHandle opened = ToOs(handle);
  if (opened != kInvalidHandle) OsFaultOpened(name, opened);
  return opened;
}

// CREATE_ALWAYS empties an existing file or makes a new one; others may only read it while it is
// open.
OsHandle OsCreateAlways(const char* name, const char16_t* wideName) {
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  HANDLE handle =
      UseWide(wideName)
          ? CreateFileW(W(wideName), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)
          : CreateFileA(name, access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  return ToOs(handle);
}

// Tied to the version check: on systems without the UTF-16 calls, folder times are not set.
bool OsCanSetFolderTimes() {
  return IsWideApiAvailable();
}

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileA open a folder. FILE_FLAG_OPEN_REPARSE_POINT makes a
// linked folder's own times change, not its target's.
OsHandle OsOpenFolderForTimes(const char* name) {
  return ToOs(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
}

bool OsCloseFile(OsHandle handle) {
  // The fault layer is told about the handle before it is closed.
  OsFaultClosed(handle);
  return CloseHandle(H(handle)) != 0;
}

bool OsReadFile(OsHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  // A test's plan may fail the read, or end the file early.
  if (OsFaultReadFails(handle, count)) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  // Reads at most the allowance. An allowance of 0 reports success with nothing read, which the
  // caller sees as the end of the file.
  const uint32_t allowed = OsFaultReadAllowance(handle, count);
  DWORD got = 0;
  const bool ok = allowed == 0 || ReadFile(H(handle), buffer, allowed, &got, nullptr) != 0;
  *done = got;
  OsFaultCountRead(handle, got);
  return ok;
}

bool OsWriteFile(OsHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  // A test's plan may leave room for only part of the buffer.
  const uint32_t allowed = OsFaultWriteAllowance(count);
  DWORD put = 0;
  const bool ok = allowed == 0 || WriteFile(H(handle), buffer, allowed, &put, nullptr) != 0;
  *done = put;
  OsFaultCountWrite(put);
  // A short write becomes a failure with ERROR_DISK_FULL, while *done still counts what was
  // written. Asked for 4096 bytes with 1000 allowed, 1000 bytes go out and the call fails.
  if (ok && put < count) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return ok;
}

bool OsSeekFile(OsHandle handle, int64_t offset, OsSeekOrigin origin, uint64_t* position) {
  DWORD method = FILE_BEGIN;
  if (origin == OsSeekOrigin::Current) method = FILE_CURRENT;
  if (origin == OsSeekOrigin::End) method = FILE_END;
  // The 64-bit offset is split into halves; the high half goes in through the pointer, and the new
  // high half comes back in it. An offset of -1 gives a high half of -1 and a low half of
  // 0xFFFFFFFF.
  LONG high = static_cast<LONG>(offset >> 32);
  // A low half of 0xFFFFFFFF is only a failure together with a last error.
  SetLastError(NO_ERROR);
  const DWORD low =
      SetFilePointer(H(handle), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  // position is optional; callers that pass null only move the pointer.
  if (position != nullptr) *position = Join(static_cast<DWORD>(high), low);
  return true;
}

bool OsSetEndOfFile(OsHandle handle) {
  return SetEndOfFile(H(handle)) != 0;
}

bool OsSetFileTimes(OsHandle handle, const uint64_t* creation, const uint64_t* access,
                    const uint64_t* write) {
  FILETIME c, a, w;
  // A null time pointer is passed on as null, which leaves that time unchanged.
  if (creation != nullptr) c = ToFileTime(*creation);
  if (access != nullptr) a = ToFileTime(*access);
  if (write != nullptr) w = ToFileTime(*write);
  return SetFileTime(H(handle), creation != nullptr ? &c : nullptr,
                     access != nullptr ? &a : nullptr, write != nullptr ? &w : nullptr) != 0;
}

bool OsIsDeviceHandle(OsHandle handle) {
  const DWORD type = GetFileType(H(handle));
  // Character devices such as the console, and pipes, count as devices; disk files and unknown
  // types do not.
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// ---- Names -------------------------------------------------------------

uint32_t OsGetAttributes(const char* name, const char16_t* wideName) {
  // Gives INVALID_FILE_ATTRIBUTES on failure, which OsIsLink checks for.
  return UseWide(wideName) ? GetFileAttributesW(W(wideName)) : GetFileAttributesA(name);
}

bool OsSetAttributes(const char* name, const char16_t* wideName, uint32_t attributes) {
  return (UseWide(wideName) ? SetFileAttributesW(W(wideName), attributes)
                            : SetFileAttributesA(name, attributes)) != 0;
}

bool OsDeleteFile(const char* name, const char16_t* wideName) {
  return (UseWide(wideName) ? DeleteFileW(W(wideName)) : DeleteFileA(name)) != 0;
}

bool OsCreateDirectory(const char* name, const char16_t* wideName) {
  return (UseWide(wideName) ? CreateDirectoryW(W(wideName), nullptr)
                            : CreateDirectoryA(name, nullptr)) != 0;
}

bool OsRemoveDirectory(const char* name, const char16_t* wideName) {
  return (UseWide(wideName) ? RemoveDirectoryW(W(wideName)) : RemoveDirectoryA(name)) != 0;
}

bool OsHandleIdentity(OsHandle handle, OsFileId* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(H(handle), &info)) return false;
  // The volume serial number and the 64-bit file index together name one file, so equal ids from
  // two handles or names mean the same file.
  out->volume = info.dwVolumeSerialNumber;
  out->index = Join(info.nFileIndexHigh, info.nFileIndexLow);
  return true;
}

bool OsNameIdentity(const char* name, const char16_t* wideName, OsFileId* out) {
  // Query access only; folders need the backup flag, and a reparse point is
  // opened itself instead of what it points to.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE handle =
      UseWide(wideName) ? CreateFileW(W(wideName), 0, share, nullptr, OPEN_EXISTING, flags, nullptr)
                        : CreateFileA(name, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The identity is read before the handle is closed; the result of closing is not checked.
  const bool known = OsHandleIdentity(ToOs(handle), out);
  CloseHandle(handle);
  return known;
}

bool OsIsLink(const char* name, const char16_t* wideName) {
  const DWORD attributes = OsGetAttributes(name, wideName);
  // Any reparse point counts here, not only symbolic links.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool OsMoveFile(const char* oldName, const char16_t* oldWideName, const char* newName,
                const char16_t* newWideName) {
  // UTF-16 is used only when both names have a usable wide form. Otherwise both ANSI names are
  // used, never a mix.
  if (UseWide(oldWideName) && UseWide(newWideName)) {
    return MoveFileW(W(oldWideName), W(newWideName)) != 0;
  }
  return MoveFileA(oldName, newName) != 0;
}

uint32_t OsFullPathName(const char* name, char* out, uint32_t capacity) {
  char* filePart = nullptr;
  // Like GetFullPathNameA: on success it returns the length without the terminator. When capacity
  // is too small it returns the size needed with the terminator, and on failure it returns 0, so a
  // result of capacity or more means the path did not fit.
  return GetFullPathNameA(name, capacity, out, &filePart);
}

uint32_t OsGetCurrentDirectory(char* out, uint32_t capacity) {
  // Same results as OsFullPathName: a result of capacity or more means the buffer was too small.
  return GetCurrentDirectoryA(capacity, out);
}

bool OsSetCurrentDirectory(const char* name, const char16_t* wideName) {
  return (UseWide(wideName) ? SetCurrentDirectoryW(W(wideName)) : SetCurrentDirectoryA(name)) != 0;
}

uint32_t OsModulePath(char* out, uint32_t capacity) {
  // GetModuleFileNameA returns capacity when the path was cut, so a path that does not fit gives
  // 0.
  const DWORD length = GetModuleFileNameA(nullptr, out, capacity);
  return length < capacity ? length : 0;
}

// ---- Directory search --------------------------------------------------

OsHandle OsFindFirst(const char* pattern, const char16_t* widePattern, OsFindData& out) {
  // The search state lives on the process heap so that its address can serve as the OsHandle.
  Win32Search* search =
      static_cast<Win32Search*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Win32Search)));
  if (search == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return kInvalidHandle;
  }
  search->wide = UseWide(widePattern);
  if (search->wide) {
    WIN32_FIND_DATAW found;
    search->handle = FindFirstFileW(W(widePattern), &found);
    if (search->handle != INVALID_HANDLE_VALUE) FillFound(found, out);
  } else {
    WIN32_FIND_DATAA found;
    search->handle = FindFirstFileA(pattern, &found);
    if (search->handle != INVALID_HANDLE_VALUE) FillFound(found, out);
  }
  if (search->handle == INVALID_HANDLE_VALUE) {
    // The search's error is saved around HeapFree so the caller sees why the search failed.
    const DWORD error = GetLastError();
    HeapFree(GetProcessHeap(), 0, search);
    SetLastError(error);
    return kInvalidHandle;
  }
  return reinterpret_cast<OsHandle>(search);
}

bool OsFindNext(OsHandle handle, OsFindData& out) {
  // kInvalidHandle is rejected before anything is read through the pointer.
  if (handle == kInvalidHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Win32Search* search = reinterpret_cast<Win32Search*>(handle);
  if (search->wide) {
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(search->handle, &found)) return false;
    FillFound(found, out);
  } else {
    WIN32_FIND_DATAA found;
    if (!FindNextFileA(search->handle, &found)) return false;
    FillFound(found, out);
  }
  return true;
}

void OsFindClose(OsHandle handle) {
  // A failed search was already freed by OsFindFirst, so only a real search is closed and freed
  // here.
  if (handle == kInvalidHandle) return;
  Win32Search* search = reinterpret_cast<Win32Search*>(handle);
  FindClose(search->handle);
  HeapFree(GetProcessHeap(), 0, search);
}

// ---- Security descriptors ----------------------------------------------

namespace {

// Enables one privilege; true when the system really granted it.
bool EnablePrivilege(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES request = {};
  // Turns the privilege name into the local id the token uses; an unknown name fails here.
  if (!LookupPrivilegeValueA(nullptr, privilege, &request.Privileges[0].Luid)) return false;
  request.PrivilegeCount = 1;
  request.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // Success with a last error of ERROR_NOT_ALL_ASSIGNED means not granted.
  return AdjustTokenPrivileges(token, FALSE, &request, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool OsEnableSecurityPrivileges() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  // Only the security privilege decides the result. SeRestorePrivilege is asked for as well, but
  // whether it was granted is not checked.
  const bool held = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
  return held;
}

bool OsSetFileSecurity(const char* name, const char16_t* wideName, const void* descriptor,
                       bool withSystemList) {
  SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // The system access-control list is set only on request, since setting it needs the security
  // privilege that OsEnableSecurityPrivileges tries to enable.
  if (withSystemList) parts |= SACL_SECURITY_INFORMATION;
  // The system call takes a non-const pointer; the descriptor is passed on as it is.
  PSECURITY_DESCRIPTOR data = const_cast<void*>(descriptor);
  return (UseWide(wideName) ? SetFileSecurityW(W(wideName), parts, data)
                            : SetFileSecurityA(name, parts, data)) != 0;
}

// ---- Process -----------------------------------------------------------

bool OsGetEnv(const char* name, char* out, uint32_t capacity) {
  // Cleared first so that a missing variable, which sets an error, can be told apart from an empty
  // one.
  SetLastError(NO_ERROR);
  // When the value fits, GetEnvironmentVariableA returns its length without the terminator; when
  // it does not fit, it returns the size needed with the terminator. For "abc", capacity 4 gives 3
  // and true, and capacity 3 gives 4 and false.
  const DWORD length = GetEnvironmentVariableA(name, out, capacity);
  // An empty value also gives 0, without an error.
  if (length == 0) return GetLastError() == NO_ERROR && capacity > 0 && (*out = 0, true);
  return length < capacity;
}

bool OsSetEnv(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

uint32_t OsTickCount() {
  // Milliseconds since the system started, wrapping to 0 about every 49.7 days.
  return GetTickCount();
}

void OsExitProcess(uint32_t code) {
  ExitProcess(code);
}

// ---- The write-retry prompt --------------------------------------------

void SetRetryPromptHook(RetryPromptHook hook, void* context) {
  // A null hook brings back the message box.
  retryHook = hook;
  retryHookContext = context;
}

void SetPromptOwnerWindow(void* window) {
  promptOwner = static_cast<HWND>(window);
}

bool OsAskRetryCancel(const char* text, const char* caption) {
  // When a hook is set, it answers instead of the message box; true means try again.
  if (retryHook != nullptr) return retryHook(retryHookContext, text, caption);
  // The box is owned by the window given to SetPromptOwnerWindow, or has no owner while that is
  // null.
  return MessageBoxA(promptOwner, text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

}  // namespace zub
