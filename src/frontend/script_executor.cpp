#include "frontend/script_executor.h"

#include "common/charset.h"
#include "common/file_system.h"
#include "common/heap.h"
#include "common/messages.h"
#include "common/path_rules.h"
#include "platform/os_api.h"
#include "platform/special_folders.h"

namespace zub {
namespace {

// The keyword table; the index is the command number.
constexpr const char* kKeywords[] = {
    "Delete",   "Text",    "Title",    "Path",    "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};
constexpr int kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
static_assert(kKeywordCount == static_cast<int>(ScriptCommand::None));

constexpr char kTempPrefix[] = "ZubSFX";
// Far more names than a temp folder ever holds; the search ends there.
constexpr uint32_t kTempNameTries = 1000000;

// A pass looks for a Cancel (and lets the window breathe) after this many lines.
constexpr uint32_t kLinesPerStopCheck = 256;

// One pass's working storage, taken from the heap to keep the stack small.
struct PassWork {
  ScriptLine line;
  char fields[kScriptFieldCount][kScriptItemCapacity];
  // Where the block of the pass's last License line starts: only the last
  // one's text is used, so only that block is read.
  bool licenseSeen;
  ScriptCursor licenseBlock;
  // The length of startText, kept so that adding to it does not measure it.
  size_t startTextLength;
};

// Copies at most n bytes of src (fewer at a NUL), cut to fit capacity bytes.
void CopyCut(char* dst, const char* src, size_t n, size_t capacity) {
  size_t i = 0;
  for (; i < n && i + 1 < capacity && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
}

// Appends src to the text in dst, cut to fit capacity bytes.
void AppendCut(char* dst, const char* src, size_t capacity) {
  const size_t length = StrLength(dst);
  if (length + 1 >= capacity) return;
  CopyCut(dst + length, src, StrLength(src), capacity - length);
}

bool EndsWithBackslash(const char* s) {
  const char* last = FindCharLast(s, '\\');
  return last != nullptr && last[1] == 0;
}

bool AtEnd(const ScriptCursor& cursor) {
  return cursor.pos >= cursor.end || *cursor.pos == 0;
}

// The extent of the line at the cursor; the cursor moves past its end.
bool NextLine(ScriptCursor& cursor, const char** start, size_t* length) {
  if (AtEnd(cursor)) return false;
  const char* p = cursor.pos;
  while (p < cursor.end && *p != 0 && *p != '\r' && *p != '\n') p++;
  *start = cursor.pos;
  *length = static_cast<size_t>(p - cursor.pos);
  if (p < cursor.end && *p == '\r') {
    p++;
    if (p < cursor.end && *p == '\n') p++;
  } else if (p < cursor.end && *p == '\n') {
    p++;
  }
  cursor.pos = p;
  return true;
}

bool ActsInPass(ScriptCommand command, ScriptPass pass) {
  switch (command) {
    case ScriptCommand::Delete:
      return pass == ScriptPass::DeleteBefore;
    case ScriptCommand::Text:
    case ScriptCommand::Title:
    case ScriptCommand::Path:
      return pass == ScriptPass::DialogTexts;
    case ScriptCommand::Silent:
    case ScriptCommand::Overwrite:
      return true;
    case ScriptCommand::Setup:
      return pass == ScriptPass::RunSetup;
    case ScriptCommand::TempMode:
      return pass == ScriptPass::Prescan || pass == ScriptPass::TempFolder;
    case ScriptCommand::License:
      return pass == ScriptPass::LicenseView;
    case ScriptCommand::Presetup:
      return pass == ScriptPass::RunPresetup;
    case ScriptCommand::Shortcut:
      return pass == ScriptPass::MakeShortcuts;
    case ScriptCommand::SavePath:
      return pass == ScriptPass::Prescan;
    case ScriptCommand::ExtSign:
    case ScriptCommand::None:
      break;
  }
  return false;
}

// startText holds at most as much as one block; what goes past is cut.
bool StartTextFull(const PassWork& work) {
  return work.startTextLength + 1 >= kScriptBlockCapacity;
}

// Appends text to startText, cut at its capacity.
void AppendStartText(SfxSettings& settings, PassWork& work, const char* text) {
  size_t n = work.startTextLength;
  for (const char* p = text; *p != 0 && n + 1 < kScriptBlockCapacity; p++) {
    settings.startText[n++] = *p;
  }
  settings.startText[n] = 0;
  work.startTextLength = n;
}

// startText gets "<br>" (when it holds text already) and then text. It has
// its whole capacity from its first text on, so that many small Text lines
// do not each move it.
void AddStartText(SfxSettings& settings, PassWork& work, const char* text) {
  if (settings.startText == nullptr) {
    settings.startText = static_cast<char*>(MemAlloc(kScriptBlockCapacity));
    if (settings.startText == nullptr) FailMemory();
    settings.startText[0] = 0;
    work.startTextLength = 0;
  }
  if (work.startTextLength > 0) AppendStartText(settings, work, "<br>");
  AppendStartText(settings, work, text);
}

void DoPath(ScriptHost& host, const char* value) {
  SfxSettings& settings = host.settings();
  const char* v = value;
  if (*v == '"') v++;
#ifndef _WIN32
  // Authors on POSIX write "/" paths; inside the installer "\" is the separator.
  char local[kScriptItemCapacity];
  CopyCut(local, v, kScriptItemCapacity, kScriptItemCapacity);
  for (char* c = local; *c != 0; c++) {
    if (*c == '/') *c = '\\';
  }
  v = local;
#endif
  char destination[kNameCapacity];
  if (v[0] == '.' && v[1] == '\\') {
    CopyCut(destination, v + 2, kNameCapacity, kNameCapacity);
  } else if (v[0] == '\\' || (v[0] != 0 && v[1] == ':')) {
    CopyCut(destination, v, kNameCapacity, kNameCapacity);
  } else {
    char folder[kNameCapacity];
    if (!host.programFilesFolder(folder, kNameCapacity)) folder[0] = 0;
    if (folder[0] != 0 && !EndsWithBackslash(folder)) AppendCut(folder, "\\", kNameCapacity);
    CopyCut(destination, folder, kNameCapacity, kNameCapacity);
    AppendCut(destination, v, kNameCapacity);
  }
  char* quote = FindCharLast(destination, '"');
  if (quote != nullptr && quote[1] == 0) *quote = 0;
  CopyCut(settings.scriptedPath, destination, kNameCapacity, kNameCapacity);
  if (settings.savePath) {
    char saved[kNameCapacity];
    if (host.savedDestination(settings.scriptedPath, saved, kNameCapacity)) {
      CopyCut(destination, saved, kNameCapacity, kNameCapacity);
    }
  }
  host.setDestination(destination);
  host.addDestinationChoice(settings.scriptedPath);
  if (CompareExact(destination, settings.scriptedPath) != 0) {
    host.addDestinationChoice(destination);
  }
}

void DoSilent(SfxSettings& settings, const char* value) {
  // The command-line switch, or an earlier Silent=1, wins.
  if (settings.silentMode == 1) return;
  settings.silentMode = IsDigit(value[0]) ? value[0] - '0' : 2;
}

void DoOverwrite(SfxSettings& settings, const char* value) {
  switch (value[0]) {
    case 0:
    case '1':
      settings.overwriteAll = true;
      settings.skipAll = false;
      break;
    case '0':
      settings.overwriteAll = false;
      settings.skipAll = false;
      break;
    case '2':
      settings.overwriteAll = false;
      settings.skipAll = true;
      break;
    default:
      break;
  }
}

// "\n" becomes a line feed and "\\" one backslash, in place.
void UnescapeQuestion(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0;) {
    if (p[0] == '\\' && (p[1] == 'n' || p[1] == '\\')) {
      *out++ = p[1] == 'n' ? '\n' : '\\';
      p += 2;
      continue;
    }
    const char* next = NextCharPos(p);
    while (p < next) *out++ = *p++;
  }
  *out = 0;
}

void DoTempFolder(ScriptHost& host, PassWork& work) {
  SfxSettings& settings = host.settings();
  // A folder that could not be made still becomes the destination: Install
  // then reports it, and nothing is extracted anywhere else.
  char name[kNameCapacity];
  host.makeTempFolder(name, kNameCapacity);
  host.setDestination(name);

  const char* value = work.line.value;
  if (value[0] == 0 || settings.silentFromCommandLine) return;
  // Fields 0 and 1 are the question and the title, unless "@" splits a
  // value without commas; then the two parts take their place.
  char* question = work.fields[0];
  char* title = work.fields[1];
  const char* at = FindCharFirst(value, '@');
  if (FindCharFirst(value, ',') == nullptr && at != nullptr && at[1] != 0) {
    CopyCut(question, value, static_cast<size_t>(at - value), kScriptItemCapacity);
    CopyCut(title, at + 1, kScriptItemCapacity, kScriptItemCapacity);
  }
  UnescapeQuestion(question);
  if (!host.askYesNo(question, title)) {
    settings.tempDeclined = true;
    host.state().stopState = StopState::StopRequested;
    host.endStartWindow(1);
  }
}

void Perform(ScriptHost& host, ScriptCommand command, ScriptPass pass, PassWork& work,
             const ScriptCursor& afterLine) {
  SfxSettings& settings = host.settings();
  const ScriptLine& line = work.line;
  switch (command) {
    case ScriptCommand::Delete:
      host.deleteBeforeExtraction(line.value);
      break;
    case ScriptCommand::Text:
      // A full start text takes nothing more: its blocks are not even read.
      if (StartTextFull(work)) break;
      if (line.hasValue) {
        AddStartText(settings, work, line.value);
      } else {
        char* block = ReadScriptBlock(afterLine);
        AddStartText(settings, work, block);
        MemFree(block);
      }
      break;
    case ScriptCommand::Title:
      host.setStartTitle(line.value);
      break;
    case ScriptCommand::Path:
      DoPath(host, line.value);
      break;
    case ScriptCommand::Silent:
      DoSilent(settings, line.value);
      break;
    case ScriptCommand::Overwrite:
      DoOverwrite(settings, line.value);
      break;
    case ScriptCommand::Setup:
      host.runProgram(line.value, false);
      break;
    case ScriptCommand::TempMode:
      // A destination from the command line is the user's own folder:
      // nothing goes to a temp folder, no question is asked about one, and
      // nothing is removed at the end.
      if (pass == ScriptPass::Prescan) {
        if (!settings.destinationGiven) settings.tempMode = true;
        if (settings.silentMode == 0) settings.silentMode = 2;
      } else if (!settings.destinationGiven) {
        DoTempFolder(host, work);
      }
      break;
    case ScriptCommand::License:
      if (line.value[0] != 0) host.setLicenseTitle(line.value);
      // With several License commands the last one's text is used; its
      // block is read when the pass has found the last one.
      work.licenseSeen = true;
      work.licenseBlock = afterLine;
      break;
    case ScriptCommand::Presetup:
      host.runProgram(line.value, true);
      break;
    case ScriptCommand::Shortcut: {
      const char* fields[kScriptFieldCount];
      for (int i = 0; i < kScriptFieldCount; i++) fields[i] = work.fields[i];
      host.makeShortcut(fields);
      break;
    }
    case ScriptCommand::SavePath:
      settings.savePath = true;
      break;
    case ScriptCommand::ExtSign:
    case ScriptCommand::None:
      break;
  }
}

}  // namespace

void ExecuteScriptPass(ScriptHost& host, const char* comment, uint32_t length, ScriptPass pass) {
  if (comment == nullptr) return;
  PassWork* work = static_cast<PassWork*>(MemAlloc(sizeof(PassWork)));
  if (work == nullptr) FailMemory();
  work->licenseSeen = false;
  work->startTextLength = StrLength(host.settings().startText);
  ScriptCursor cursor{comment, comment + length};
  uint32_t lines = 0;
  bool cancelled = false;
  while (ReadScriptLine(cursor, work->line)) {
    const char* next = work->line.value;
    for (int i = 0; i < kScriptFieldCount; i++) next = CutScriptField(next, work->fields[i]);
    const ScriptCommand command = FindScriptCommand(work->line.keyword);
    if (ActsInPass(command, pass)) Perform(host, command, pass, *work, cursor);
    if (++lines % kLinesPerStopCheck == 0 && !host.continuePass()) {
      cancelled = true;
      break;
    }
  }
  if (work->licenseSeen && !cancelled) {
    SfxSettings& settings = host.settings();
    MemFree(settings.licenseText);
    settings.licenseText = ReadScriptBlock(work->licenseBlock);
  }
  MemFree(work);
}

bool ReadScriptLine(ScriptCursor& cursor, ScriptLine& line) {
  const char* start;
  size_t length;
  if (!NextLine(cursor, &start, &length)) return false;
  // The keyword buffer first holds the whole line, then only its keyword.
  CopyCut(line.keyword, start, length, kScriptItemCapacity);
  char* equals = FindByte(line.keyword, '=');
  line.hasValue = equals != nullptr;
  line.value[0] = 0;
  if (equals != nullptr) {
    *equals = 0;
    ExpandEnvironment(equals + 1, line.value, kScriptItemCapacity);
  }
  return true;
}

const char* CutScriptField(const char* pos, char* field) {
  size_t n = 0;
  field[0] = 0;
  if (pos == nullptr || *pos == 0) return nullptr;
  const char* start = pos;
  bool inQuotes = false;
  while (*pos != 0) {
    const char c = *pos;
    if (c == '"' && pos[1] == '"') {
      // A pair at the start of a field followed by a comma or the end is an
      // empty quoted field; any other pair is one literal quote.
      const bool emptyQuoted = !inQuotes && pos == start && (pos[2] == ',' || pos[2] == 0);
      if (!emptyQuoted) {
        if (n + 1 < kScriptItemCapacity) field[n++] = '"';
        pos += 2;
        continue;
      }
    }
    if (c == '"') {
      pos++;
      if (inQuotes) {
        inQuotes = false;
        continue;
      }
      // A quote opens only when another one follows somewhere.
      if (FindByte(pos, '"') != nullptr) {
        inQuotes = true;
        continue;
      }
    } else if (c == ',' && !inQuotes) {
      pos++;
      while (*pos == ' ' || *pos == '\t') pos++;
      field[n] = 0;
      return pos;
    } else {
      pos++;
    }
    if (n + 1 < kScriptItemCapacity) field[n++] = c;
  }
  field[n] = 0;
  return nullptr;
}

char* ReadScriptBlock(ScriptCursor cursor) {
  char* text = static_cast<char*>(MemAlloc(kScriptBlockCapacity));
  if (text == nullptr) FailMemory();
  size_t n = 0;
  const char* start;
  size_t length;
  for (;;) {
    // A "}" line ends the block; the rest of it, however long, is not read.
    if (!AtEnd(cursor) && *cursor.pos == '}') break;
    if (!NextLine(cursor, &start, &length)) break;
    if (n == 0 && length > 0 && start[0] == '{') continue;
    // Each line passes through the line reader's buffer and is cut there.
    if (length > kScriptItemCapacity - 1) length = kScriptItemCapacity - 1;
    for (size_t i = 0; i < length && n + 1 < kScriptBlockCapacity; i++) text[n++] = start[i];
    while (n > 0 && text[n - 1] == ' ') n--;
    if (n + 1 < kScriptBlockCapacity) text[n++] = '\r';
    if (n + 1 < kScriptBlockCapacity) text[n++] = '\n';
    // Full, and ending in no blank that a later line could trim: no later
    // line changes the block, so the rest of the comment is not read.
    if (n + 1 >= kScriptBlockCapacity) break;
  }
  text[n] = 0;
  return text;
}

void ExpandEnvironment(const char* raw, char* out, uint32_t capacity) {
  char name[kScriptItemCapacity];
  char value[kScriptItemCapacity];
  size_t n = 0;
  const auto put = [&](char c) {
    if (n + 1 < capacity) out[n++] = c;
  };
  for (const char* p = raw; *p != 0;) {
    if (*p == '%') {
      const char* close = FindByte(p + 1, '%');
      const size_t nameLength = close != nullptr ? static_cast<size_t>(close - p - 1) : 0;
      if (nameLength > 0 && nameLength < kScriptItemCapacity) {
        CopyCut(name, p + 1, nameLength, kScriptItemCapacity);
        if (OsGetEnv(name, value, kScriptItemCapacity)) {
          for (const char* v = value; *v != 0; v++) put(*v);
          p = close + 1;
          continue;
        }
      }
      // Not a reference: the "%" stays, and the closing one may open the next.
    }
    put(*p++);
  }
  out[n] = 0;
}

const char* ScriptKeyword(ScriptCommand command) {
  const int number = static_cast<int>(command);
  return number >= 0 && number < kKeywordCount ? kKeywords[number] : nullptr;
}

ScriptCommand FindScriptCommand(const char* keyword) {
  for (int i = 0; i < kKeywordCount; i++) {
    if (CompareNoCase(keyword, kKeywords[i]) == 0) return static_cast<ScriptCommand>(i);
  }
  return ScriptCommand::None;
}

bool MakeScriptTempFolder(char* out, uint32_t capacity, OsFileId* id) {
  char folder[kNameCapacity];
  if (capacity > 0) out[0] = 0;
  if (!SystemTempFolder(folder, kNameCapacity)) return false;
  if (!EndsWithBackslash(folder)) AppendCut(folder, "\\", kNameCapacity);
  char name[kLogLineCapacity];
  for (uint32_t number = 0; number < kTempNameTries; number++) {
    FormatText(name, "%s%s%u", folder, kTempPrefix, number);
    if (StrLength(name) + 1 > capacity) return false;
    if (number == 0) StrCopy(out, name);
    const TempClaim claim = ClaimTempFolder(name);
    if (claim == TempClaim::Failed) return false;
    if (claim == TempClaim::Claimed) {
      StrCopy(out, name);
      if (id != nullptr && !OsNameIdentity(name, nullptr, id)) {
        // A folder that cannot be recognised later could never be removed.
        OsRemoveDirectory(name, nullptr);
        return false;
      }
      return true;
    }
  }
  return false;
}

bool RemoveScriptTempFolder(const char* name, const OsFileId& id, bool emptyOnly) {
  // A number may be given again to what replaced the folder, so a link is
  // refused by its kind as well.
  OsFileId now;
  if (name[0] == 0 || OsIsLink(name, nullptr) || !IsFolderAttr(GetAttributes(name, nullptr)) ||
      !OsNameIdentity(name, nullptr, &now) || !(now == id)) {
    return false;
  }
  if (emptyOnly) return OsRemoveDirectory(name, nullptr);
  // Out of it first: a folder in use as the current one cannot be removed
  // everywhere.
  char parent[kNameCapacity];
  CopyCut(parent, name, kNameCapacity, kNameCapacity);
  CutNamePart(parent);
  OsSetCurrentDirectory(parent, nullptr);
  return RemoveFolderTree(name);
}

}  // namespace zub
