#include "common/message_catalog.h"

#include <cstdio>
#include <cstring>

#include "common/crc32.h"
#include "common/disk_file.h"
#include "common/messages.h"
#include "platform/os_api.h"
#include "platform/os_memory.h"

namespace zub {
namespace {

// The decoded block's line separator: CR and LF both become it.
constexpr char kLineSeparator = '\x0C';
// Room behind the block for the terminating NUL and a margin.
constexpr int kBlockAllocation = kTranslationBlockLimit + 1024;
// A translation on the block's last line is read up to this many bytes.
constexpr int kLastLineLimit = 255;

// The marker is never held as one run of bytes: the first two "*" are
// compared one by one, the other eleven against the start of this text.
constexpr char kMarkerTail[] = "*messages***";
constexpr int kMarkerLength = 13;

bool IsTranslationMarker(const uint8_t* p) {
  return p[0] == '*' && p[1] == '*' && std::memcmp(p + 2, kMarkerTail, kMarkerLength - 2) == 0;
}

// The first six bytes of the archive marker, compared against separate
// constants for the same reason.
bool IsArchiveMarkerStart(const uint8_t* p) {
  return p[0] == 0x5A && p[1] == 0x75 && p[2] == 0x62 && p[3] == 0x21 && p[4] == 0x1A &&
         p[5] == 0x07;
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// A bare name is looked for in the module's own folder.
void ResolveModuleName(const char* name, char* out, int capacity) {
  for (const char* p = name; *p != 0; p++) {
    if (IsPathSeparator(*p)) {
      std::snprintf(out, capacity, "%s", name);
      return;
    }
  }
  char self[1024];
  uint32_t length = OsModulePath(self, sizeof self);
  if (length >= sizeof self) length = 0;
  while (length > 0 && !IsPathSeparator(self[length - 1])) length--;
  self[length] = 0;
  std::snprintf(out, capacity, "%s%s", self, name);
}

MessageCatalog processCatalog;
MessageCatalog builtInCatalog;

// The program's own wording first, then the module's translation of it.
void TranslateForMessages(char* text, int capacity) {
  builtInCatalog.Translate(text, text, capacity, nullptr, kKindMessage);
  processCatalog.Translate(text, text, capacity, nullptr, kKindMessage);
}

void UpdateTranslator() {
  const bool any = processCatalog.HasBlock() || builtInCatalog.HasBlock();
  SetMessageTranslator(any ? TranslateForMessages : nullptr);
}

}  // namespace

void TranslationKey(char kind, const char* context, const char* text, char* out) {
  uint32_t crc = Crc32Update(kCrcInit, &kind, 1);
  if (context != nullptr) crc = Crc32Update(crc, context, std::strlen(context));
  crc = Crc32Update(crc, text, std::strlen(text));
  std::snprintf(out, kTranslationKeyLength + 1, "%08x", static_cast<unsigned>(~crc));
}

int64_t FindTranslationBlock(const char* fileName) {
  DiskFile file;
  if (!file.OpenExisting(fileName, nullptr)) return -1;
  file.reportErrors = false;
  static uint8_t step[kTranslationSearchStep];
  for (int n = 0; n < kTranslationSearchSteps; n++) {
    const int64_t stepStart = file.Tell();
    const int32_t got = file.Read(step, kTranslationSearchStep);
    if (stepStart < 0 || got < kTranslationSearchOverlap) break;
    for (int32_t i = 0; i <= got - kTranslationSearchOverlap; i++) {
      if (IsTranslationMarker(step + i)) return stepStart + i;
      if (IsArchiveMarkerStart(step + i)) return -1;
    }
    // A short read was the end of the file: later steps would only read
    // its last 16 bytes again.
    if (got < kTranslationSearchStep) break;
    if (!file.Seek(stepStart + got - kTranslationSearchOverlap, SeekOrigin::Begin)) break;
  }
  return -1;
}

MessageCatalog::~MessageCatalog() {
  Clear();
}

void MessageCatalog::Clear() {
  OsMemFree(text_);
  text_ = nullptr;
  size_ = 0;
  rightToLeft_ = false;
}

bool MessageCatalog::Load(const char* moduleName) {
  Clear();
  char name[1024];
  ResolveModuleName(moduleName, name, sizeof name);
  const int64_t position = FindTranslationBlock(name);
  if (position < 0) return false;
  DiskFile file;
  if (!file.OpenExisting(name, nullptr)) return false;
  file.reportErrors = false;
  text_ = static_cast<char*>(OsMemAlloc(kBlockAllocation));
  if (text_ == nullptr) return false;
  int32_t got = -1;
  if (file.Seek(position, SeekOrigin::Begin)) got = file.Read(text_, kTranslationBlockLimit);
  if (got < 0) {
    Clear();
    return false;
  }
  return decode(got);
}

bool MessageCatalog::LoadBytes(const char* bytes, int length) {
  Clear();
  if (length > kTranslationBlockLimit) length = kTranslationBlockLimit;
  if (length < 0) length = 0;
  text_ = static_cast<char*>(OsMemAlloc(kBlockAllocation));
  if (text_ == nullptr) return false;
  std::memcpy(text_, bytes, size_t(length));
  return decode(length);
}

bool MessageCatalog::decode(int length) {
  int out = 0;
  for (int in = 0; in < length; in++) {
    char c = text_[in];
    if (c == 0) break;
    if (c == '\\' && in + 1 < length) {
      const char next = text_[in + 1];
      const char escaped = next == 'n'    ? '\n'
                           : next == 'r'  ? '\r'
                           : next == 't'  ? '\t'
                           : next == '"'  ? '"'
                           : next == '\\' ? '\\'
                                          : 0;
      if (escaped != 0) {
        c = escaped;
        in++;
      }
    } else if (c == '\r' || c == '\n') {
      c = kLineSeparator;
    }
    text_[out++] = c;
  }
  text_[out] = 0;
  size_ = out;

  char direction[8];
  Translate(kLayoutContext, direction, sizeof direction, kLayoutContext, kKindDialog);
  rightToLeft_ = std::strcmp(direction, kRightToLeft) == 0;
  return true;
}

void MessageCatalog::Translate(const char* text, char* out, int capacity, const char* context,
                               char kind) const {
  if (capacity <= 0) return;
  const char* found = nullptr;
  int foundLength = 0;
  if (text_ != nullptr) {
    char key[kTranslationKeyLength + 1];
    TranslationKey(kind, context, text, key);
    const char* line = text_;
    while (*line != 0 && found == nullptr) {
      while (*line == kLineSeparator) line++;
      const char* end = line;
      while (*end != 0 && *end != kLineSeparator) end++;
      if (end - line >= kTranslationKeyLength + 2 &&
          std::memcmp(line, key, kTranslationKeyLength) == 0 &&
          line[kTranslationKeyLength] == '=' && line[kTranslationKeyLength + 1] == '"') {
        found = line + kTranslationKeyLength + 2;
        foundLength = int(end - found);
        if (*end == 0 && foundLength > kLastLineLimit) foundLength = kLastLineLimit;
        // Cut at the last double quote; a line without one keeps it all.
        for (int i = foundLength - 1; i >= 0; i--) {
          if (found[i] == '"') {
            foundLength = i;
            break;
          }
        }
      }
      line = end;
    }
  }
  if (found == nullptr) {
    if (out == text) {
      out[capacity - 1] = 0;
      return;
    }
    found = text;
    foundLength = int(std::strlen(text));
  }
  if (foundLength > capacity - 1) foundLength = capacity - 1;
  std::memmove(out, found, size_t(foundLength));
  out[foundLength] = 0;
}

MessageCatalog& Catalog() {
  return processCatalog;
}

bool LoadMessageCatalog(const char* moduleName) {
  const bool loaded = processCatalog.Load(moduleName);
  UpdateTranslator();
  return loaded;
}

bool LoadBuiltInBlock(const char* bytes, int length) {
  const bool loaded = builtInCatalog.LoadBytes(bytes, length);
  UpdateTranslator();
  return loaded;
}

}  // namespace zub
