#include "archive/volume_switch.h"

#include "archive/archive_reader.h"
#include "archive/file_entry.h"
#include "common/charset.h"
#include "common/messages.h"
#include "common/path_rules.h"

namespace zub {
namespace {

// The lowest unpack version whose split parts carry a packed-data CRC.
constexpr uint8_t kPackedCrcVersion = 20;
constexpr uint32_t kNoPackedCrc = 0xFFFFFFFF;
// A user who keeps confirming a volume that cannot be used (or an input
// that answers forever) is asked at most this many times.
constexpr int kMaxVolumePrompts = 50;

bool HasFlag(const FileEntry& entry, uint16_t flag) {
  return (entry.flags & flag) != 0;
}

// Replaces the text from `at` to the end of `name` by `text`; false, with
// nothing changed, when the result would not fit.
bool ReplaceTail(char* name, char* at, const char* text) {
  const size_t keep = static_cast<size_t>(at - name);
  if (keep + StrLength(text) >= static_cast<size_t>(kNameCapacity)) return false;
  StrCopy(at, text);
  return true;
}

// Inserts `text` at `at`; false, with nothing changed, when it would not fit.
bool InsertAt(char* name, char* at, const char* text) {
  const size_t length = StrLength(name);
  const size_t add = StrLength(text);
  if (length + add >= static_cast<size_t>(kNameCapacity)) return false;
  MoveBytes(at + add, at, length - static_cast<size_t>(at - name) + 1);
  CopyBytes(at, text, add);
  return true;
}

void IncrementExtension(char* dot) {
  // The two characters after the first are a number counted from the third.
  char* p = dot + 3;
  for (;;) {
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
    p--;
    if (p == dot + 1) {
      // A carry into the first character: its code goes up, "9" becomes "A".
      *p = *p == '9' ? 'A' : static_cast<char>(*p + 1);
      return;
    }
  }
}

// The continuation found in the new volume belongs to the entry that was
// split: the same name, marked as coming from the previous volume.
bool IsContinuationOf(const FileEntry& found, const char* name, const char16_t* wideName) {
  if (!HasFlag(found, EntryFlags::FromPreviousVolume)) return false;
  if (wideName[0] != 0 || found.wideName[0] != 0) {
    size_t i = 0;
    for (; wideName[i] != 0 && wideName[i] == found.wideName[i]; i++) {
    }
    if (wideName[i] == found.wideName[i]) return true;
  }
  if (CompareExact(found.name, name) == 0) return true;
  // The driver turns the names of the entries it handles into ANSI in place.
  char converted[kNameCapacity];
  OemToAnsiText(found.name, converted, kNameCapacity);
  return CompareExact(converted, name) == 0;
}

}  // namespace

ptrdiff_t VolumeNumberPos(const char* name) {
  const char* start = NamePart(name);
  const char* end = start + StrLength(start);
  // The last digit of the file name.
  const char* d = end;
  while (d > start && !IsDigit(d[-1])) d--;
  if (d == start) return -1;
  d--;
  // Back over its run of digits to the character before it.
  const char* c = d;
  while (c > start && IsDigit(c[-1])) c--;
  // A digit further back within the same dotted part ends an earlier number
  // (set.part1of3.zub), which is then the volume number, provided the name
  // has a dot before it.
  const char* firstDot = FindCharFirst(start, '.');
  for (const char* p = c; p > start;) {
    p--;
    if (*p == '.') break;
    if (IsDigit(*p)) {
      if (firstDot != nullptr && firstDot < p) return p - name;
      break;
    }
  }
  return d - name;
}

bool NextVolumeName(char* name, bool extensionScheme) {
  char next[kNameCapacity];
  BoundedCopy(next, name, kNameCapacity);
  next[kNameCapacity - 1] = 0;

  char* dot = ExtensionPos(next);
  if (dot == nullptr) {
    dot = next + StrLength(next);
    if (!ReplaceTail(next, dot, ".zub")) return false;
  } else if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 ||
             CompareNoCase(dot + 1, "sfx") == 0) {
    if (!ReplaceTail(next, dot, ".zub")) return false;
  }

  if (extensionScheme) {
    if (dot[1] != 0 && IsDigit(dot[2]) && IsDigit(dot[3])) {
      IncrementExtension(dot);
    } else {
      // The extension keeps its first character; the next two count from 00.
      char counted[4] = {dot[1], '0', '0', 0};
      if (!ReplaceTail(next, dot + 1, counted)) return false;
    }
  } else {
    const ptrdiff_t at = VolumeNumberPos(next);
    if (at < 0) {
      // A name without a number is the first volume of "name.partN.ext".
      if (!InsertAt(next, dot, ".part2")) return false;
    } else {
      char* start = NamePart(next);
      char* p = next + at;
      for (;;) {
        if (*p != '9') {
          (*p)++;
          break;
        }
        *p = '0';
        if (p == start || !IsDigit(p[-1])) {
          // 9 -> 10, 99 -> 100: a new leading digit.
          if (!InsertAt(next, p, "1")) return false;
          break;
        }
        p--;
      }
    }
  }
  StrCopy(name, next);
  return true;
}

bool NextVolume(ArchiveReader& archive, UnpackStream* stream, uint8_t, char* expectedName) {
  const uint8_t type = archive.currentBlockType();
  const bool entryBlock = type == BlockType::File || type == BlockType::Service;
  FileEntry& entry = type == BlockType::Service ? archive.serviceEntry() : archive.fileEntry();
  const bool split = entryBlock && HasFlag(entry, EntryFlags::ToNextVolume);

  if (stream != nullptr && split && entry.unpackVersion >= kPackedCrcVersion &&
      entry.fileCrc != kNoPackedCrc && ~stream->packedCrc != entry.fileCrc) {
    // The driver has already turned a file entry's name into ANSI.
    reportError(messageText(kMsgPackedCrcFailed), entry.name);
  }

  // What identifies the continuation, kept before the next volume overwrites it.
  char splitName[kNameCapacity];
  char16_t splitWide[kNameCapacity];
  StrCopy(splitName, entry.name);
  WideCopy(splitWide, entry.wideName);

  char previous[kNameCapacity];
  char16_t previousWide[kNameCapacity];
  StrCopy(previous, archive.nameAnsi);
  WideCopy(previousWide, archive.nameWide);
  const int64_t position = archive.Tell();
  const bool extensionScheme = (archive.mainFlags() & MainFlags::NumberedVolumes) == 0;
  archive.Close();

  char next[kNameCapacity];
  StrCopy(next, previous);
  // A name that cannot grow any further is asked for.
  if (!NextVolumeName(next, extensionScheme)) next[0] = 0;

  // Where the set's own naming puts the next volume, beside the earlier ones.
  char beside[kNameCapacity];
  beside[0] = 0;
  if (expectedName != nullptr) {
    StrCopy(beside, expectedName);
    if (!NextVolumeName(beside, extensionScheme)) beside[0] = 0;
  }

  bool found = false;
  bool firstTry = true;
  for (int prompts = 0;;) {
    if (next[0] != 0 && archive.OpenExisting(next, nullptr)) {
      found = true;
    } else if (firstTry) {
      // Once: the other naming scheme's name, then the name beside the set.
      char alternative[kNameCapacity];
      StrCopy(alternative, previous);
      if (NextVolumeName(alternative, true) && archive.OpenExisting(alternative, nullptr)) {
        StrCopy(next, alternative);
        found = true;
      } else if (beside[0] != 0 && archive.OpenExisting(beside, nullptr)) {
        StrCopy(next, beside);
        found = true;
      }
    }
    firstTry = false;

    if (found) {
      archive.Reidentify(true);
      // Encrypted headers that do not open with the set's password (another
      // set's volume, a damaged salt) were reported and the volume closed:
      // it is not the one asked for.
      if (archive.IsOpen()) {
        if (!split) break;
        // Another set's volume, or this one again, holds no continuation of
        // the entry: it is not the volume asked for either.
        if (archive.FindBlock(type) != 0 &&
            IsContinuationOf(
                type == BlockType::Service ? archive.serviceEntry() : archive.fileEntry(),
                splitName, splitWide)) {
          break;
        }
        archive.Close();
      }
      found = false;
    }
    if (prompts++ >= kMaxVolumePrompts || !FrontEnd().isRunning()) break;
    if (!FrontEnd().askNextVolume(next) || !FrontEnd().isRunning()) break;
    next[kNameCapacity - 1] = 0;
  }

  if (!found) {
    reportError("%s", messageText(kMsgVolumeAbsent));
    if (archive.OpenExisting(previous, previousWide[0] != 0 ? previousWide : nullptr)) {
      archive.Seek(position, SeekOrigin::Begin);
    }
    return false;
  }

  if (expectedName != nullptr) StrCopy(expectedName, beside[0] != 0 ? beside : next);
  logLine(messageText(kMsgExtractingFrom), NamePart(next));
  // A volume whose first block cannot be read ends the archive there: the
  // reader still holds its last block (perhaps with some of its entry's
  // fields overwritten), and nothing of that may pass for the new volume's.
  if (!split && archive.ReadBlock() == 0) return false;

  const uint8_t now = archive.currentBlockType();
  if (now == BlockType::File) NormalizeForeignAttributes(archive.fileEntry());
  if (now == BlockType::File || now == BlockType::Service) {
    FileEntry& part = now == BlockType::Service ? archive.serviceEntry() : archive.fileEntry();
    archive.Seek(static_cast<int64_t>(archive.nextBlock() - part.packedSize), SeekOrigin::Begin);
  }
  if (stream != nullptr) {
    if (type == BlockType::End) {
      stream->volumeContinues = false;
    } else {
      stream->volumeContinues = HasFlag(entry, EntryFlags::ToNextVolume);
      stream->packedLeft = static_cast<int64_t>(entry.packedSize);
    }
    stream->archiveSize = archive.Length();
    stream->packedRead = 0;
    stream->packedCrc = kCrcInit;
  }
  return true;
}

bool ServiceVolumeLink::EntryContinuesInNextVolume() {
  return HasFlag(archive_.serviceEntry(), EntryFlags::ToNextVolume);
}

int64_t ServiceVolumeLink::CurrentBlockStart() {
  return static_cast<int64_t>(archive_.blockStart());
}

bool ServiceVolumeLink::NextVolume(UnpackStream& stream, uint8_t command) {
  return zub::NextVolume(archive_, &stream, command, expectedName_);
}

}  // namespace zub
