// Exit status, the fatal stop, the message catalogue and the standard
// reports of the file layer and the memory helpers.
#pragma once

#include <cstdint>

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

inline constexpr int kMsgSelectDestination = 100;
inline constexpr int kMsgExtracting = 101;
inline constexpr int kMsgSkipping = 102;
inline constexpr int kMsgUnexpectedEnd = 103;
inline constexpr int kMsgFileHeaderCorrupt = 104;
inline constexpr int kMsgCommentHeaderCorrupt = 105;
inline constexpr int kMsgCommentCorrupt = 106;
inline constexpr int kMsgNotEnoughMemory = 107;
inline constexpr int kMsgUnknownMethod = 108;
inline constexpr int kMsgCannotOpen = 109;
inline constexpr int kMsgCannotCreate = 110;
inline constexpr int kMsgCannotCreateFolder = 111;
inline constexpr int kMsgEncryptedCrcFailed = 112;
inline constexpr int kMsgCrcFailed = 113;
inline constexpr int kMsgPackedCrcFailed = 114;
inline constexpr int kMsgWrongPassword = 115;
inline constexpr int kMsgWriteError = 116;
inline constexpr int kMsgReadError = 117;
inline constexpr int kMsgCloseError = 118;
inline constexpr int kMsgVolumeAbsent = 119;
inline constexpr int kMsgUnknownFormat = 120;
inline constexpr int kMsgExtractingFrom = 121;
inline constexpr int kMsgNextVolume = 123;
inline constexpr int kMsgArchiveHeaderCorrupt = 124;
inline constexpr int kMsgClose = 125;
inline constexpr int kMsgError = 126;
inline constexpr int kMsgErrorsEncountered = 127;
inline constexpr int kMsgBytes = 128;
inline constexpr int kMsgModifiedOn = 129;
inline constexpr int kMsgFolderNotAccessible = 130;
inline constexpr int kMsgFilesNotCreated = 131;
inline constexpr int kMsgFilesCorrupt = 132;
inline constexpr int kMsgAllFiles = 133;
inline constexpr int kMsgInstructions1 = 150;
inline constexpr int kMsgInstructions2 = 151;
inline constexpr int kMsgInstructions3 = 152;
inline constexpr int kMsgInstructions4 = 153;
inline constexpr int kMsgInstructions5 = 154;
inline constexpr int kMsgInstructions6 = 155;
// Ids without a built-in text: they log nothing unless a translation
// supplies one.
inline constexpr int kMsgSeekError = 516;
inline constexpr int kMsgNothingExtracted = 835;
inline constexpr int kMsgSecurityNotApplied = 996;
inline constexpr int kMsgOutputIsDevice = 1030;
inline constexpr int kMsgBadOutputName = 1110;
inline constexpr int kMsgServiceData1135 = 1135;
inline constexpr int kMsgServiceData1136 = 1136;
inline constexpr int kMsgServiceData1137 = 1137;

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
