#include "frontend/post_actions.h"

#include "common/charset.h"
#include "common/file_system.h"
#include "common/path_rules.h"
#include "common/string_list.h"
#include "frontend/action_system.h"
#include "platform/os_api.h"
#include "platform/special_folders.h"

namespace zub {
namespace {

// Where "/" is no path separator, a slash after a word's first character
// starts the parameters ("setup/s"); elsewhere it is part of the path.
#ifdef _WIN32
constexpr bool kSlashStartsParameters = true;
#else
constexpr bool kSlashStartsParameters = false;
#endif

// The waits of a started program.
constexpr uint32_t kInputIdleWaitMs = 2000;
constexpr uint32_t kEndWaitStepMs = 100;
// The pauses that let the program handling a document come up.
constexpr uint32_t kSetupTempPauseMs = 7000;
constexpr uint32_t kPresetupPauseMs = 200;
constexpr uint32_t kSetupPauseMs = 1000;

// Far more fallback names than a folder ever holds; the search ends there.
constexpr uint32_t kFallbackNameTries = 100000;

void AppendCut(char* dst, const char* src, uint32_t capacity) {
  size_t n = StrLength(dst);
  for (const char* p = src; *p != 0 && n + 1 < capacity; p++) dst[n++] = *p;
  dst[n] = 0;
}

void CopyCut(char* dst, const char* src, uint32_t capacity) {
  if (capacity == 0) return;
  dst[0] = 0;
  AppendCut(dst, src, capacity);
}

void EndWithSeparator(char* path, uint32_t capacity) {
  const size_t length = StrLength(path);
  if (length == 0 || !IsSeparator(path[length - 1])) AppendCut(path, "\\", capacity);
}

// A ".." part anywhere in a "\" or "/" separated name.
bool HasParentPart(const char* name) {
  const char* part = name;
  for (const char* p = name;; p++) {
    if (*p == 0 || IsSeparator(*p)) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
      if (*p == 0) return false;
      part = p + 1;
    }
  }
}

// A part of a name the script gives for a place below a special folder:
// without drive, leading separators or ".." parts. False when it would
// still climb out.
bool SafeBelow(const char* name, char* out) {
  SafeRelativeName(name, out);
  return !HasParentPart(out);
}

// Moves a file that cannot be deleted to the first free "name.N.tmp" and
// asks the system to delete it at the next restart.
void MoveAside(const char* name) {
  char aside[kLogLineCapacity];
  for (uint32_t n = 0; n < kFallbackNameTries; n++) {
    const int length = FormatText(aside, "%s.%u.tmp", name, n);
    if (length >= kLogLineCapacity - 1) return;
    if (NameExists(aside, nullptr)) continue;
    if (OsMoveFile(name, nullptr, aside, nullptr) && IsWideApiAvailable()) {
      ActionDeleteAtRestart(aside);
    }
    return;
  }
}

// A link (or any reparse point) is removed itself; what it points to is
// never touched.
void RemoveLink(const char* name) {
  if (!OsDeleteFile(name, nullptr)) OsRemoveDirectory(name, nullptr);
}

}  // namespace

void AppendCommandTail(char* command, uint32_t capacity, const char* tail) {
  if (tail[0] == 0) return;
  if (tail[0] != ' ') AppendCut(command, " ", capacity);
  AppendCut(command, tail, capacity);
}

ProgramCommand SplitProgramCommand(char* command) {
  ProgramCommand result{command[0] == '"' ? command + 1 : command, nullptr, false};
  for (char* p = command; *p != 0; p++) {
    if (*p == '"') {
      char* close = FindByte(p + 1, '"');
      if (close == nullptr) break;  // the rest is the file
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      *p = 0;
      result.parameters = p + 1;
      break;
    }
    if (kSlashStartsParameters && p[1] == '/') {
      result.parameters = p + 1;
      break;
    }
  }
  result.setupInformation = ExtensionEquals(result.file, "inf");
  return result;
}

void RunScriptProgram(const char* commandLine, bool presetup, bool tempMode,
                      const char* commandTail, void* window) {
  char command[kProgramCommandCapacity];
  CopyCut(command, commandLine, kProgramCommandCapacity);
  // The installer's own arguments, the silent switch among them, reach the program.
  AppendCommandTail(command, kProgramCommandCapacity, commandTail);
  const ProgramCommand split = SplitProgramCommand(command);
  const char* verb = split.setupInformation ? "Install" : nullptr;

  char full[kNameCapacity];
  const char* file = split.file;
  if (NameExists(file, nullptr)) {
    FullPathOf(file, full);
    file = full;
  } else if (presetup) {
    // A Presetup program that is not there is skipped without a word.
    char withExe[kNameCapacity];
    CopyCut(withExe, file, kNameCapacity);
    AppendCut(withExe, ".exe", kNameCapacity);
    if (!NameExists(withExe, nullptr)) return;
  }

  ActionProcess process;
  if (!ActionLaunch(file, split.parameters, verb, true, process)) {
    // Once more, letting the system say what is wrong, with the command as
    // it now stands taken whole as the file.
    file = command;
    if (!ActionLaunch(file, split.parameters, verb, false, process)) return;
  }

  if ((tempMode || presetup) && process.handle != kNoProcess) {
    const bool hidden = ActionHideWindow(window);
    ActionWaitForInputIdle(process, kInputIdleWaitMs);
    // Messages that come while the window is away are dropped, not handled.
    while (!ActionWaitForEnd(process, kEndWaitStepMs)) ActionDropOneMessage();
    if (hidden) ActionShowWindow(window);
  }
  ActionCloseProcess(process);

  if (!ActionWantsPause(file, process)) return;
  ActionSleep(presetup ? kPresetupPauseMs : tempMode ? kSetupTempPauseMs : kSetupPauseMs);
}

void DeleteScriptMatches(const char* value) {
  // The value names something inside the destination: it never climbs out.
  const char* relative = value;
  while (IsSeparator(*relative)) relative++;
  if (relative[0] == 0 || HasParentPart(relative)) return;

  char folder[kNameCapacity];
  const uint32_t length = OsGetCurrentDirectory(folder, kNameCapacity);
  if (length == 0 || length >= uint32_t(kNameCapacity)) return;
  char mask[kNameCapacity];
  CopyCut(mask, folder, kNameCapacity);
  EndWithSeparator(mask, kNameCapacity);
  if (StrLength(mask) + StrLength(relative) + 1 > size_t(kNameCapacity)) return;
  StrAppend(mask, relative);
  // Nor does it reach through a link on the way to its matches.
  char relativeFolder[kNameCapacity];
  CopyFolderPart(relative, relativeFolder);
  if (relativeFolder[0] != 0 && PathCrossesLink(relativeFolder, nullptr)) return;

  // A mask at a drive root (or a system's top folders) removes files, not folders.
  const bool rootWithMask =
      (length < 4 || ActionIsProtectedRoot(folder)) && HasWildcards(relative, nullptr);

  // The matches are listed before anything changes, so names moved aside
  // are not met again.
  StringList matches;
  {
    DirSearch search;
    SetMask(search, mask);
    FoundEntry entry;
    while (NextEntry(search, entry)) matches.AddString(entry.name);
  }
  char name[kNameCapacity];
  while (matches.GetNextCopy(name, nullptr, kNameCapacity)) {
    if (OsIsLink(name, nullptr)) {
      RemoveLink(name);
      continue;
    }
    ClearAttributes(name, nullptr);
    if (IsFolderAttr(GetAttributes(name, nullptr)) && !ActionFoldersAreFiles()) {
      if (rootWithMask) return;
      RemoveFolderTree(name);
    }
    if (!NameExists(name, nullptr)) continue;
    if (!RemoveFile(name, nullptr)) MoveAside(name);
  }
}

void SplitShortcutSource(const char* source, char* target, char* arguments) {
  arguments[0] = 0;
  if (source[0] == '"') {
    const char* close = FindCharFirst(source + 1, '"');
    if (close == nullptr) {
      CopyCut(target, source + 1, kNameCapacity);
      return;
    }
    const size_t length = static_cast<size_t>(close - source - 1);
    if (length + 1 > size_t(kNameCapacity)) {
      target[0] = 0;
      return;
    }
    CopyBytes(target, source + 1, length);
    target[length] = 0;
    CopyCut(arguments, close + 1, kScriptItemCapacity);
    return;
  }
  CopyCut(target, source, kNameCapacity);
  if (NameExists(source, nullptr)) return;
  // The last place where the text before a blank (or slash) names
  // something that exists splits target from arguments.
  char prefix[kNameCapacity];
  const char* split = nullptr;
  for (const char* p = source; *p != 0; p = NextCharPos(p)) {
    const bool blank = *p == ' ';
    if (!blank && !(kSlashStartsParameters && *p == '/')) continue;
    const size_t length = static_cast<size_t>(p - source);
    if (length == 0 || length + 1 > size_t(kNameCapacity)) continue;
    CopyBytes(prefix, source, length);
    prefix[length] = 0;
    if (NameExists(prefix, nullptr)) split = p;
  }
  if (split == nullptr) return;
  target[split - source] = 0;
  const char* rest = split;
  while (*rest == ' ') rest++;
  CopyCut(arguments, rest, kScriptItemCapacity);
}

bool MakeScriptShortcut(const char* const fields[kScriptFieldCount]) {
  const char kindLetter = UpperOemChar(fields[0][0]);
  const char kind = kindLetter == 'P' || kindLetter == 'S' || kindLetter == 'T' ? kindLetter : 'D';
  if (fields[1][0] == 0) return false;

  char target[kNameCapacity];
  char arguments[kScriptItemCapacity];
  SplitShortcutSource(fields[1], target, arguments);
  if (target[0] == 0) return false;
  char fullTarget[kNameCapacity];
  FullPathOf(target, fullTarget);

  // The folder: the special folder, then the script's subfolder.
  char folder[kNameCapacity];
  if (!ActionShortcutFolder(kind, folder, kNameCapacity)) return false;
  EndWithSeparator(folder, kNameCapacity);
  char part[kNameCapacity];
  if (fields[2][0] != 0) {
    if (!SafeBelow(fields[2], part)) return false;
    AppendCut(folder, part, kNameCapacity);
    EndWithSeparator(folder, kNameCapacity);
  }

  // The name: field 4, or the source's name part as written.
  if (!SafeBelow(fields[4][0] != 0 ? fields[4] : NamePart(fields[1]), part) || part[0] == 0) {
    return false;
  }
  char path[kNameCapacity];
  CopyCut(path, folder, kNameCapacity);
  AppendCut(path, part, kNameCapacity);
  // A name given with the shortcut extension of another system gets this
  // system's one in its place.
  const char* extension = ActionShortcutExtension();
  if (ExtensionEquals(path, "lnk") && !ExtensionEquals(path, extension + 1)) {
    *ExtensionPos(path) = 0;
  }
  if (!ExtensionEquals(path, extension + 1)) AppendCut(path, extension, kNameCapacity);
  if (StrLength(path) + 1 >= size_t(kNameCapacity)) return false;
  CreateFolderChain(path, nullptr, true);

  // The working folder: where the target lies (a root keeps its separator).
  char work[kNameCapacity];
  CopyFolderPart(fullTarget, work);
  const size_t workLength = StrLength(work);
  if (workLength > 1 && IsSeparator(work[workLength - 1]) && work[workLength - 2] != ':') {
    work[workLength - 1] = 0;
  }

  const ShortcutFile shortcut{kind, path, fullTarget, arguments, work, fields[3], fields[5]};
  const bool made = ActionCreateShortcut(shortcut);
  ActionFolderChanged(folder);
  return made;
}

void SavedDestinationName(const char* scriptedPath, char* out, uint32_t capacity) {
  CopyCut(out, scriptedPath, capacity);
  for (char* p = out; *p != 0; p = NextCharPos(p)) {
    if (*p == '/' || *p == ':' || *p == '\\') *p = '%';
  }
}

void SaveScriptDestination(const char* scriptedPath, const char* destination) {
  if (scriptedPath[0] == 0) return;
  char name[kNameCapacity];
  SavedDestinationName(scriptedPath, name, kNameCapacity);
  ActionSaveDestination(name, destination);
}

bool LookupScriptDestination(const char* scriptedPath, char* out, uint32_t capacity) {
  char name[kNameCapacity];
  SavedDestinationName(scriptedPath, name, kNameCapacity);
  return ActionLookupDestination(name, out, capacity);
}

}  // namespace zub
