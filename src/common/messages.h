// Exit status, the fatal stop, the message catalogue and the standard
// reports of the file layer and the memory helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/message_ids.h"

namespace zub {

// ---- Exit codes --------------------------------------------------------

inline constexpr uint32_t kExitSuccess = 0;
inline constexpr uint32_t kExitWarning = 1;
inline constexpr uint32_t kExitFatal = 2;
inline constexpr uint32_t kExitDamaged = 3;
inline constexpr uint32_t kExitWriteError = 5;
inline constexpr uint32_t kExitOpenError = 6;
inline constexpr uint32_t kExitOutOfMemory = 8;
inline constexpr uint32_t kExitCreateError = 9;
inline constexpr uint32_t kExitUserBreak = 255;

// Records a code: a warning (1) or user break (255) only over success, a
// fatal error (2) only over success or a warning, every other code always.
void SetExitCode(uint32_t code);
// The recorded code.
uint32_t RecordedExitCode();
// Back to 0 (a fresh run; used by tests).
void ResetExitCode();

// Records code, closes every open file (deleting unfinished output), lets
// the front end finish its part, and ends the process with code.
[[noreturn]] void FatalStop(uint32_t code);

// ---- Message ids -------------------------------------------------------
// The numbers live in common/message_ids.h, which the resource compiler
// also reads for the string table.

inline constexpr int kMsgSelectDestination = ZUB_MSG_SELECT_DESTINATION;
inline constexpr int kMsgExtracting = ZUB_MSG_EXTRACTING;
inline constexpr int kMsgSkipping = ZUB_MSG_SKIPPING;
inline constexpr int kMsgUnexpectedEnd = ZUB_MSG_UNEXPECTED_END;
inline constexpr int kMsgFileHeaderCorrupt = ZUB_MSG_FILE_HEADER_CORRUPT;
inline constexpr int kMsgCommentHeaderCorrupt = ZUB_MSG_COMMENT_HEADER_CORRUPT;
inline constexpr int kMsgCommentCorrupt = ZUB_MSG_COMMENT_CORRUPT;
inline constexpr int kMsgNotEnoughMemory = ZUB_MSG_NOT_ENOUGH_MEMORY;
inline constexpr int kMsgUnknownMethod = ZUB_MSG_UNKNOWN_METHOD;
inline constexpr int kMsgCannotOpen = ZUB_MSG_CANNOT_OPEN;
inline constexpr int kMsgCannotCreate = ZUB_MSG_CANNOT_CREATE;
inline constexpr int kMsgCannotCreateFolder = ZUB_MSG_CANNOT_CREATE_FOLDER;
inline constexpr int kMsgEncryptedCrcFailed = ZUB_MSG_ENCRYPTED_CRC_FAILED;
inline constexpr int kMsgCrcFailed = ZUB_MSG_CRC_FAILED;
inline constexpr int kMsgPackedCrcFailed = ZUB_MSG_PACKED_CRC_FAILED;
inline constexpr int kMsgWrongPassword = ZUB_MSG_WRONG_PASSWORD;
inline constexpr int kMsgWriteError = ZUB_MSG_WRITE_ERROR;
inline constexpr int kMsgReadError = ZUB_MSG_READ_ERROR;
inline constexpr int kMsgCloseError = ZUB_MSG_CLOSE_ERROR;
inline constexpr int kMsgVolumeAbsent = ZUB_MSG_VOLUME_ABSENT;
inline constexpr int kMsgUnknownFormat = ZUB_MSG_UNKNOWN_FORMAT;
inline constexpr int kMsgExtractingFrom = ZUB_MSG_EXTRACTING_FROM;
inline constexpr int kMsgNextVolume = ZUB_MSG_NEXT_VOLUME;
inline constexpr int kMsgArchiveHeaderCorrupt = ZUB_MSG_ARCHIVE_HEADER_CORRUPT;
inline constexpr int kMsgClose = ZUB_MSG_CLOSE;
inline constexpr int kMsgError = ZUB_MSG_ERROR;
inline constexpr int kMsgErrorsEncountered = ZUB_MSG_ERRORS_ENCOUNTERED;
inline constexpr int kMsgBytes = ZUB_MSG_BYTES;
inline constexpr int kMsgModifiedOn = ZUB_MSG_MODIFIED_ON;
inline constexpr int kMsgFolderNotAccessible = ZUB_MSG_FOLDER_NOT_ACCESSIBLE;
inline constexpr int kMsgFilesNotCreated = ZUB_MSG_FILES_NOT_CREATED;
inline constexpr int kMsgFilesCorrupt = ZUB_MSG_FILES_CORRUPT;
inline constexpr int kMsgAllFiles = ZUB_MSG_ALL_FILES;
inline constexpr int kMsgInstructions1 = ZUB_MSG_INSTRUCTIONS_1;
inline constexpr int kMsgInstructions2 = ZUB_MSG_INSTRUCTIONS_2;
inline constexpr int kMsgInstructions3 = ZUB_MSG_INSTRUCTIONS_3;
inline constexpr int kMsgInstructions4 = ZUB_MSG_INSTRUCTIONS_4;
inline constexpr int kMsgInstructions5 = ZUB_MSG_INSTRUCTIONS_5;
inline constexpr int kMsgInstructions6 = ZUB_MSG_INSTRUCTIONS_6;
// Ids without a built-in text: they log nothing unless a translation
// supplies one.
inline constexpr int kMsgSeekError = ZUB_MSG_SEEK_ERROR;
inline constexpr int kMsgNothingExtracted = ZUB_MSG_NOTHING_EXTRACTED;
inline constexpr int kMsgSecurityNotApplied = ZUB_MSG_SECURITY_NOT_APPLIED;
inline constexpr int kMsgOutputIsDevice = ZUB_MSG_OUTPUT_IS_DEVICE;
inline constexpr int kMsgBadOutputName = ZUB_MSG_BAD_OUTPUT_NAME;
inline constexpr int kMsgServiceData1135 = ZUB_MSG_SERVICE_DATA_1135;
inline constexpr int kMsgServiceData1136 = ZUB_MSG_SERVICE_DATA_1136;
inline constexpr int kMsgServiceData1137 = ZUB_MSG_SERVICE_DATA_1137;

// ---- Message catalogue -------------------------------------------------

inline constexpr int kMessageBufferCapacity = 256;

// The text of a message id, translated when a translator is installed; an
// empty text for ids without one. The result lives in one of 8 rotating
// buffers of 256 bytes and stays valid for 8 further calls.
const char* messageText(int id);
// The built-in English text, or null when the id has none.
const char* builtInMessageText(int id);
// Translates text in place (capacity bytes). Installed by the localisation
// layer once it has loaded a translation block; null removes it.
using MessageTranslator = void (*)(char* text, int capacity);
void SetMessageTranslator(MessageTranslator translator);

// ---- Standard reports --------------------------------------------------

// Whether file errors carry the system's reason for the failure ("Cannot
// create a.txt: Permission denied"). Off by default; the console module
// turns it on, the windows keep their messages as they are.
void SetSystemReasonShown(bool shown);
// Appends ": " and the system's reason for the last error to text (capacity
// bytes) when reasons are shown and the system gives one.
void AppendSystemReason(char* text, size_t capacity);
// Reports message `id` formatted with `name` as reportError does, followed
// by the system's reason for the last error when reasons are shown.
void ReportFileError(int id, const char* name);

// "Cannot open %s"; no exit code.
void ReportOpenError(const char* name);
// "Cannot create %s"; no exit code (callers record 9).
void ReportCreateError(const char* name);
[[noreturn]] void FailRead(const char* name);   // code 2
[[noreturn]] void FailWrite(const char* name);  // code 5
[[noreturn]] void FailClose(const char* name);  // code 2
[[noreturn]] void FailSeek(const char* name);   // code 2
// Logs "Not enough memory" even while a stop is under way; code 8.
[[noreturn]] void FailMemory();
// The Retry/Cancel box for a failed write; true for Retry. The system's
// last-error value is unchanged across the call.
bool AskWriteRetry(const char* name);

}  // namespace zub
