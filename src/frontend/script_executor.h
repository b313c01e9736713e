// The script executor: the archive comment read as installer commands.
//
// The comment is a text of lines. A line is cut at its first "=" into a
// keyword and a value (environment references such as %sfxname% expanded),
// and the value into at most six comma-separated fields, where double quotes
// group and "" stands for one quote. The keyword, compared without case with
// the 13 commands, picks the command; anything else (comments, blank lines,
// misspelt commands) is ignored. Text and License take the block of lines
// that follows them, normally enclosed in "{" and "}" lines; the reading of
// lines does not skip a block, so a line inside one that has the form of a
// command acts as one.
//
// Each run of the executor is one pass: only the commands of that pass act.
// Nothing is trimmed, and every item is cut at its capacity, never overflowed.
//
// The executor reaches the run only through ScriptHost, so it runs alone in
// tests; the installer implements the host over its settings and windows.
#pragma once

#include <cstdint>

#include "frontend/installer.h"
#include "platform/os_api.h"
#include "platform/special_folders.h"

namespace zub {

// A line, keyword, value or field: 4095 bytes and the terminator.
inline constexpr uint32_t kScriptItemCapacity = 4096;
// A Text or License block: 65,535 bytes and the terminator.
inline constexpr uint32_t kScriptBlockCapacity = 65536;
inline constexpr int kScriptFieldCount = 6;

// The commands, numbered in the order of the keyword table.
enum class ScriptCommand {
  Delete = 0,
  Text,
  Title,
  Path,
  Silent,
  Overwrite,
  Setup,
  TempMode,
  License,
  Presetup,
  ExtSign,
  Shortcut,
  SavePath,
  None,  // no keyword matched
};

// Finds "ZubSFX" with the lowest free number in the system's temp folder and
// claims it by creating it (on POSIX owner-only); `id` receives its
// identity. False when none could be had; out then holds the first name
// tried when it fits, so that the failure can name it.
bool MakeScriptTempFolder(char* out, uint32_t capacity, OsFileId* id = nullptr);
// At the end of the run: removes the temp folder `name` that this run made,
// with everything in it, after moving to its parent. Only while the name
// still holds the folder of identity `id`: something put in its place since
// is left alone. `emptyOnly` keeps a folder that has contents. True when it
// was removed.
bool RemoveScriptTempFolder(const char* name, const OsFileId& id, bool emptyOnly);

// What the executor needs from the run. The installer implements it over its
// settings and windows; the defaults of the last three ask the platform.
class ScriptHost {
 public:
  virtual SfxSettings& settings() = 0;
  virtual InstallerState& state() = 0;

  // The start window's title (Title) and the licence window's (License).
  virtual void setStartTitle(const char* title) = 0;
  virtual void setLicenseTitle(const char* title) = 0;
  // The destination box 101 and its drop-down list.
  virtual void setDestination(const char* text) = 0;
  virtual void addDestinationChoice(const char* text) = 0;
  // A question with Yes and No and the question icon over the start window;
  // true only for Yes.
  virtual bool askYesNo(const char* question, const char* title) = 0;
  virtual void endStartWindow(int result) = 0;

  // The actions outside the installer's windows. They are handed over as
  // the commands give them; carrying them out (running programs, deleting,
  // creating shortcuts) is the host's part.
  // Delete: a name or mask relative to the destination.
  virtual void deleteBeforeExtraction(const char* mask) = 0;
  // Setup (presetup false) and Presetup (presetup true): a command line.
  virtual void runProgram(const char* commandLine, bool presetup) = 0;
  // Shortcut: kind, source (with arguments), subfolder, description, name, icon.
  virtual void makeShortcut(const char* const fields[kScriptFieldCount]) = 0;

  // Where Path finds programs by default; the platform's answer unless replaced.
  virtual bool programFilesFolder(char* out, uint32_t capacity) {
    return ProgramFilesFolder(out, capacity);
  }
  // A destination saved earlier for scriptedPath (SavePath); false when none.
  // The installer's host looks in this user's saved destinations; this
  // default knows none.
  virtual bool savedDestination(const char*, char* out, uint32_t capacity) {
    if (capacity > 0) out[0] = 0;
    return false;
  }
  // A fresh temp folder for the temp mode.
  virtual bool makeTempFolder(char* out, uint32_t capacity) {
    return MakeScriptTempFolder(out, capacity);
  }
  // Asked every few hundred lines: false ends the pass at once. By default
  // the start window handles one pending message (an interrupt or a Cancel
  // press among them), and the pass goes on unless that changed the stop
  // state: a stop requested before the pass does not end it.
  virtual bool continuePass() {
    InstallerState& run = state();
    const StopState before = run.stopState;
    if (run.mainWindow != nullptr) run.mainWindow->pumpOneMessage();
    return run.stopState == before;
  }

 protected:
  ~ScriptHost() = default;
};

// Runs one pass over the comment (length bytes, or up to its first NUL).
// Without a comment it returns at once.
void ExecuteScriptPass(ScriptHost& host, const char* comment, uint32_t length, ScriptPass pass);

// ---- The reading of the script, for the executor and its tests ----------

// A position in the script text; the text ends at `end` or at a NUL.
struct ScriptCursor {
  const char* pos;
  const char* end;
};

struct ScriptLine {
  char keyword[kScriptItemCapacity];
  bool hasValue;
  char value[kScriptItemCapacity];  // expanded; empty without "="
};

// Reads the line at the cursor and moves it to the next line; false at the
// end of the text. A CR, an LF or CR LF ends a line; the line is cut at
// 4095 bytes.
bool ReadScriptLine(ScriptCursor& cursor, ScriptLine& line);
// Cuts the field that starts at pos into field (kScriptItemCapacity bytes).
// Returns where the next field starts, or null after the last one; a null
// pos gives an empty field.
const char* CutScriptField(const char* pos, char* field);
// The block after a command's line, as a heap text (MemFree) that the caller owns.
char* ReadScriptBlock(ScriptCursor cursor);
// Replaces %name% by the variable's value; names of unset variables stay as
// written. The result is cut to fit capacity bytes.
void ExpandEnvironment(const char* raw, char* out, uint32_t capacity);
// The command of a keyword (compared without case), or None.
ScriptCommand FindScriptCommand(const char* keyword);
// The keyword of a command as the table writes it; null for None.
const char* ScriptKeyword(ScriptCommand command);

}  // namespace zub
