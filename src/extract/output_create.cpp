#include "extract/output_create.h"

#include "common/charset.h"
#include "common/disk_file.h"
#include "common/file_system.h"
#include "common/front_end.h"
#include "common/messages.h"
#include "common/path_rules.h"
#include "common/times.h"
#include "platform/os_api.h"

namespace zub {
namespace {

// A front end that cannot answer the replace question (every answer unknown)
// would otherwise be asked for ever; after this many unknown answers in a row
// the existing object is kept.
constexpr int kUnknownAnswerLimit = 3;

// Interim names rtmp0, rtmp123, ... below 10,000 while an alias is moved.
constexpr int kInterimStep = 123;
constexpr int kInterimLimit = 10000;

// Replaces the file-name part of `name` by `leaf`; false when the result
// would not fit.
bool ReplaceNamePart(char* name, const char* leaf) {
  char* part = NamePart(name);
  const size_t folderLength = static_cast<size_t>(part - name);
  if (folderLength + StrLength(leaf) >= static_cast<size_t>(kNameCapacity)) return false;
  StrCopy(part, leaf);
  return true;
}

// Takes the name the user typed for "R": a bare file name replaces only the
// file-name part, a path replaces the whole name.
bool TakeNewName(char* name, const char* typed) {
  if (NamePart(typed) == typed) return ReplaceNamePart(name, typed);
  if (StrLength(typed) >= static_cast<size_t>(kNameCapacity)) return false;
  StrCopy(name, typed);
  return true;
}

// The existing object at name is the archive being read.
bool IsSource(const char* name, const char16_t* nameWide, const OsFileId* source) {
  OsFileId found;
  return source != nullptr && OsNameIdentity(name, nameWide, &found) && found == *source;
}

}  // namespace

bool CreateOutput(DiskFile* file, char* name, uint32_t dosTime, uint64_t size, bool* skipped,
                  char16_t* nameWide, const OsFileId* source) {
  *skipped = false;
  // "x\.." is a folder that exists: there is nothing to ask about.
  if (EndsInDotPart(name)) return false;
  bool triedClash = false;
  int unknownAnswers = 0;
  for (;;) {
    // Output never goes through a link below the destination, whoever put
    // it there, nor over the archive it comes from.
    if (PathCrossesLink(name, nameWide)) return false;
    if (!NameExists(name, nameWide)) break;
    if (IsSource(name, nameWide, source)) return false;
    if (!triedClash) {
      triedClash = true;
      if (ResolveShortNameClash(name, nameWide)) continue;
    }
    char prompt[kNameCapacity];
    StrCopy(prompt, name);
    TimeFields newTime;
    TimeFromDos(newTime, dosTime);
    const ReplaceAnswer answer = FrontEnd().askReplace(prompt, newTime, size);
    if (answer == ReplaceAnswer::Replace) break;
    if (answer == ReplaceAnswer::Keep) {
      *skipped = true;
      return false;
    }
    if (answer == ReplaceAnswer::Cancel) FatalStop(kExitUserBreak);
    char renamed[kNameCapacity];
    StrCopy(renamed, name);
    if (answer == ReplaceAnswer::Rename && TakeNewName(renamed, prompt) &&
        CompareExact(renamed, name) != 0) {
      StrCopy(name, renamed);
      if (nameWide != nullptr) nameWide[0] = 0;
      unknownAnswers = 0;
      continue;
    }
    // Not an answer (or a new name that is no change or does not fit): ask
    // again, but not without end.
    if (++unknownAnswers >= kUnknownAnswerLimit) {
      *skipped = true;
      return false;
    }
  }
  if (file != nullptr && file->Create(name, nameWide)) return true;
  // A read-only file in the way, or parent folders that do not exist yet.
  ClearAttributes(name, nameWide);
  CreateFolderChain(name, nameWide, true);
  if (file != nullptr) return file->Create(name, nameWide);
  return RemoveFile(name, nameWide);
}

// The lookup reports a short alias only where the file system keeps one
// (Windows); everywhere else the first test returns false.
bool ResolveShortNameClash(const char* name, const char16_t* nameWide) {
  FoundEntry found;
  if (!FindOne(name, nameWide, found)) return false;
  if (found.name[0] == 0 || found.shortName[0] == 0) return false;
  // The existing file really has this name.
  if (CompareNoCase(NamePart(found.name), found.shortName) == 0) return false;
  // The requested name is not that file's alias.
  if (CompareNoCase(NamePart(name), found.shortName) != 0) return false;

  char interim[kNameCapacity];
  bool interimFree = false;
  for (int i = 0; i < kInterimLimit && !interimFree; i += kInterimStep) {
    char leaf[32];
    FormatText(leaf, "rtmp%d", i);
    StrCopy(interim, name);
    interimFree = ReplaceNamePart(interim, leaf) && !NameExists(interim, nullptr);
  }
  if (!interimFree) return false;

  // The existing file's long name in the requested name's folder.
  char longName[kNameCapacity];
  StrCopy(longName, name);
  if (!ReplaceNamePart(longName, NamePart(found.name))) return false;
  if (!OsMoveFile(longName, nullptr, interim, nullptr)) return false;

  // While the file is away, a placeholder holds the alias so that the file
  // gets another one when it comes back.
  DiskFile placeholder;
  const bool placed = !NameExists(name, nullptr) && placeholder.Create(name, nullptr);
  // A failed move back leaves the file under its interim name; the
  // requested name is free all the same.
  OsMoveFile(interim, nullptr, longName, nullptr);
  if (placed) {
    placeholder.deleteOnAbort = true;
    placeholder.CloseAndDelete();
  }
  return true;
}

}  // namespace zub
