// The script's actions outside the installer's own windows: the Setup and
// Presetup programs, Delete before extraction, shortcuts, and the saved
// destinations. The rules (how a command line is cut into program and
// parameters, when the run waits, what a Delete mask may reach, how a
// shortcut is named) are the same on every system; action_system.h gives
// the system's means.
//
// Names and values come from the archive's author, a stranger to the user:
// Delete and Shortcut stay inside the folders they are meant for ("..",
// links). Running the script's programs is what the commands are for.
#pragma once

#include <cstdint>

#include "frontend/script_executor.h"

namespace zub {

// A command line of Setup or Presetup, with room to grow (4096 bytes).
inline constexpr uint32_t kProgramCommandCapacity = 4096;

// How a program command line is cut: into `command` itself.
struct ProgramCommand {
  char* file;             // inside command
  char* parameters;       // inside command, or null
  bool setupInformation;  // the file is a setup information file (".inf")
};

// Appends the installer's command tail to command (capacity bytes): a blank
// first unless the tail begins with one. Nothing for an empty tail.
void AppendCommandTail(char* command, uint32_t capacity, const char* tail);
// Cuts command in place into file and parameters. A leading double quote
// opens the file and its closing quote becomes a blank; the first blank
// ends the file; a "/" right after the first character of a word starts
// the parameters without cutting the file (on systems where "/" is no
// separator).
ProgramCommand SplitProgramCommand(char* command);

// Starts a Setup (presetup false) or Presetup program from the script.
// `window` is the start window's native handle while it exists.
void RunScriptProgram(const char* commandLine, bool presetup, bool tempMode,
                      const char* commandTail, void* window);

// Deletes what a Delete value names in the current folder (the destination).
void DeleteScriptMatches(const char* value);

// The target and arguments of a Shortcut's source field: a quoted target,
// a name that exists, or the last split at a blank (or slash) where the
// text before it exists. target and arguments hold kNameCapacity and
// kScriptItemCapacity bytes.
void SplitShortcutSource(const char* source, char* target, char* arguments);
// Creates the shortcut of a Shortcut command (fields 0-5). False when none
// was made.
bool MakeScriptShortcut(const char* const fields[kScriptFieldCount]);

// The value name a scripted path is saved under: "/", ":" and "\" become "%".
void SavedDestinationName(const char* scriptedPath, char* out, uint32_t capacity);
void SaveScriptDestination(const char* scriptedPath, const char* destination);
bool LookupScriptDestination(const char* scriptedPath, char* out, uint32_t capacity);

}  // namespace zub
