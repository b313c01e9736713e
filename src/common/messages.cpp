/*
 * Keeps the run's exit code under a precedence rule, performs fatal stops, and turns message ids
 * into texts from the built-in English table. Each text is copied into one of eight rotating
 * buffers and passed through the translator installed by the message catalogue. File errors are
 * reported as one line built from such a text, the file name and, when enabled, the system's
 * reason. The Fail helpers report and then stop the process; they do not return.
 */
#include "common/messages.h"

#include <cstdio>
#include <cstring>

#include "common/disk_file.h"
#include "common/front_end.h"
#include "common/message_catalog.h"
#include "platform/os_api.h"

namespace zub {
namespace {

// Changed only by SetExitCode and ResetExitCode, so the precedence rule decides which of several
// failures the process finally reports.
uint32_t recordedExitCode = kExitSuccess;

struct BuiltInText {
  int id;
  const char* text;
};

// The module's English string table.
constexpr BuiltInText kBuiltInTexts[] = {
    {kMsgSelectDestination, "Select destination folder"},
    {kMsgExtracting, "Extracting %s"},
    {kMsgSkipping, "Skipping %s"},
    {kMsgUnexpectedEnd, "Unexpected end of archive"},
    {kMsgFileHeaderCorrupt, "The file \"%s\" header is corrupt"},
    {kMsgCommentHeaderCorrupt, "The archive comment header is corrupt"},
    {kMsgCommentCorrupt, "The archive comment is corrupt"},
    {kMsgNotEnoughMemory, "Not enough memory"},
    {kMsgUnknownMethod, "Unknown method in %s"},
    {kMsgCannotOpen, "Cannot open %s"},
    {kMsgCannotCreate, "Cannot create %s"},
    {kMsgCannotCreateFolder, "Cannot create folder %s"},
    {kMsgEncryptedCrcFailed, "CRC failed in the encrypted file %s (wrong password ?)"},
    {kMsgCrcFailed, "CRC failed in %s"},
    {kMsgPackedCrcFailed, "Packed data CRC failed in %s"},
    {kMsgWrongPassword, "Wrong password for %s"},
    {kMsgWriteError, "Write error in the file %s. Probably the disk is full"},
    {kMsgReadError, "Read error in the file %s"},
    {kMsgCloseError, "File close error"},
    {kMsgVolumeAbsent, "The required volume is absent"},
    {kMsgUnknownFormat, "The archive is either in unknown format or damaged"},
    {kMsgExtractingFrom, "Extracting from %s"},
    {kMsgNextVolume, "Next volume"},
    {kMsgArchiveHeaderCorrupt, "The archive header is corrupt"},
    {kMsgClose, "Close"},
    {kMsgError, "Error"},
    {kMsgErrorsEncountered,
     "Errors encountered while performing the operation\n"
     "Look at the information window for more details"},
    {kMsgBytes, "bytes"},
    {kMsgModifiedOn, "modified on"},
    {kMsgFolderNotAccessible, "folder is not accessible"},
    {kMsgFilesNotCreated,
     "Some files could not be created.\n"
     "Please close all applications, reboot Windows and restart this installation"},
    {kMsgFilesCorrupt,
     "Some installation files are corrupt.\n"
     "Please download a fresh copy and retry the installation"},
    {kMsgAllFiles, "All files"},
    {kMsgInstructions1, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {kMsgInstructions2, "<li>Use <b>Browse</b> button to select the destination"},
    {kMsgInstructions3, "folder from the folders tree. It can be also entered"},
    {kMsgInstructions4, "manually.</lI><br><br>"},
    {kMsgInstructions5, "<lI>If the destination folder does not exist, it will be"},
    {kMsgInstructions6, "created automatically before extraction.</lI></ul>"},
};

// A returned text stays valid only until eight further messageText or translatedText calls, so up
// to eight results can be used together, for example as the format and the arguments of one line.
constexpr int kRotatingBuffers = 8;
char messageBuffers[kRotatingBuffers][kMessageBufferCapacity];
int nextMessageBuffer = 0;
MessageTranslator activeTranslator = nullptr;
bool systemReasonShown = false;

}  // namespace

// Warning and user break replace only success; fatal replaces success or warning; any other code
// always replaces. Example: after kExitWarning, kExitFatal is recorded, but a later kExitUserBreak
// leaves it fatal.
void SetExitCode(uint32_t code) {
  switch (code) {
    case kExitWarning:
    case kExitUserBreak:
      if (recordedExitCode == kExitSuccess) recordedExitCode = code;
      break;
    case kExitFatal:
      if (recordedExitCode == kExitSuccess || recordedExitCode == kExitWarning) {
        recordedExitCode = code;
      }
      break;
    default:
      recordedExitCode = code;
      break;
  }
}

uint32_t RecordedExitCode() {
  return recordedExitCode;
}

void ResetExitCode() {
  recordedExitCode = kExitSuccess;
}

// Files are closed before the front end hears of the stop, so it sees a finished state. The
// process then exits.
void FatalStop(uint32_t code) {
  SetExitCode(code);
  CloseAllOpenFiles();
  FrontEnd().onFatalStop();
  // The code given, not the recorded one: precedence may have kept an
  // earlier, more serious code in the record.
  OsExitProcess(code);
}

// A linear search; an id without an entry gives null, which TranslateIntoBuffer turns into an
// empty text.
const char* builtInMessageText(int id) {
  for (const BuiltInText& entry : kBuiltInTexts) {
    if (entry.id == id) return entry.text;
  }
  return nullptr;
}

namespace {

// Copies at most kMessageBufferCapacity - 1 bytes and terminates them. The translator then
// rewrites the buffer in place and may use its full capacity.
const char* TranslateIntoBuffer(const char* text) {
  char* buffer = messageBuffers[nextMessageBuffer];
  // Modulo 8: the ninth call reuses the buffer of the first.
  nextMessageBuffer = (nextMessageBuffer + 1) % kRotatingBuffers;
  int length = 0;
  if (text != nullptr) {
    while (text[length] != 0 && length < kMessageBufferCapacity - 1) {
      buffer[length] = text[length];
      length++;
    }
  }
  buffer[length] = 0;
  if (activeTranslator != nullptr) activeTranslator(buffer, kMessageBufferCapacity);
  return buffer;
}

}  // namespace

const char* messageText(int id) {
  return TranslateIntoBuffer(builtInMessageText(id));
}

const char* translatedText(const char* english) {
  return TranslateIntoBuffer(english);
}

void SetMessageTranslator(MessageTranslator translator) {
  activeTranslator = translator;
}

void SetSystemReasonShown(bool shown) {
  systemReasonShown = shown;
}

// Adds ": reason" only when enabled. When the text already fills the buffer, nothing is added;
// otherwise snprintf cuts the reason to the space left.
void AppendSystemReason(char* text, size_t capacity) {
  if (!systemReasonShown) return;
  // Taken before anything else can change the last error.
  char reason[160];
  // Without a reason the line stays as formatted.
  if (!OsLastErrorReason(reason, sizeof reason)) return;
  const size_t length = std::strlen(text);
  if (length + 1 >= capacity) return;
  std::snprintf(text + length, capacity - length, ": %s", reason);
}

void ReportFileError(int id, const char* name) {
  char line[kLogLineCapacity];
  // The translated text is the format and name its only argument, so a text with no "%s" simply
  // ignores the name.
  std::snprintf(line, sizeof line, messageText(id), name);
  // An empty text (an id without one) reports nothing, reason or not.
  if (line[0] == 0) return;
  AppendSystemReason(line, sizeof line);
  reportError("%s", line);
}

void ReportOpenError(const char* name) {
  ReportFileError(kMsgCannotOpen, name);
}

void ReportCreateError(const char* name) {
  ReportFileError(kMsgCannotCreate, name);
}

void FailRead(const char* name) {
  ReportFileError(kMsgReadError, name);
  FatalStop(kExitFatal);
}

void FailWrite(const char* name) {
  ReportFileError(kMsgWriteError, name);
  FatalStop(kExitWriteError);
}

// The name is still passed, so a translated text that contains "%s" can show it.
void FailClose(const char* name) {
  // The built-in text names no file; a translation may.
  reportError(messageText(kMsgCloseError), name);
  FatalStop(kExitFatal);
}

void FailSeek(const char* name) {
  reportError(messageText(kMsgSeekError), name);
  FatalStop(kExitFatal);
}

// Uses logError, not reportError, so the message is written even after a stop has been requested.
void FailMemory() {
  logError("%s", messageText(kMsgNotEnoughMemory));
  FatalStop(kExitOutOfMemory);
}

// Formats the same write-error text as FailWrite, but lets the user choose to retry instead of
// stopping the run.
bool AskWriteRetry(const char* name) {
  char text[1280];
  std::snprintf(text, sizeof text, messageText(kMsgWriteError), name);
  const uint32_t savedError = OsLastError();
  const bool retry = OsAskRetryCancel(text, messageText(kMsgError));
  // Restored unconditionally, unlike reportError: even a zero code is put back after the dialog.
  OsSetLastError(savedError);
  return retry;
}

}  // namespace zub
