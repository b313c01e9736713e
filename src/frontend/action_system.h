// The system services under the actions that reach outside the installer:
// starting programs and documents and waiting for them, the special folders
// shortcuts go to, the shortcut files themselves, deleting at the next
// restart, and the store of saved destinations. One implementation per
// system (posix/, win32/); the rules that decide what is asked of them live
// in post_actions.cpp, the same for both.
//
// Names are in the installer's form ("\"-separated, system code page).
#pragma once

#include <cstdint>

namespace zub {

// A started program. `handle` is kNoProcess when the system started
// nothing the installer can wait for (a document handed to a program that
// was already running).
inline constexpr intptr_t kNoProcess = -1;
struct ActionProcess {
  intptr_t handle = kNoProcess;
  // The file was handed to the program that opens files of its kind rather
  // than started itself.
  bool document = false;
};

// Starts `file` with `parameters` (may be null). `verb` is null or the
// shell's verb ("Install" for setup information files). With noUi the
// system shows no error message of its own. False when nothing started.
bool ActionLaunch(const char* file, const char* parameters, const char* verb, bool noUi,
                  ActionProcess& process);
// Waits until the program waits for input, at most `ms`.
void ActionWaitForInputIdle(const ActionProcess& process, uint32_t ms);
// Waits at most `ms` for the program to end; true once it has.
bool ActionWaitForEnd(const ActionProcess& process, uint32_t ms);
void ActionCloseProcess(ActionProcess& process);
// After a start: whether the installer pauses to let the program that
// handles the file come up (not for a program started itself).
bool ActionWantsPause(const char* file, const ActionProcess& process);
// Removes one pending window message without handling it.
void ActionDropOneMessage();
void ActionSleep(uint32_t ms);
// Hides a visible window (a native handle, may be null); true when it did.
bool ActionHideWindow(void* window);
void ActionShowWindow(void* window);

// True on the one system version whose shell cannot remove folders for the
// Delete command (NT 4), which then treats them as files.
bool ActionFoldersAreFiles();
// Asks the system to delete the file at its next restart.
bool ActionDeleteAtRestart(const char* name);
// The root folder Delete never empties with a mask: a drive or share root
// on Windows; on other systems also "/", a folder right below it and the
// user's home.
bool ActionIsProtectedRoot(const char* folder);

// Where shortcuts of a kind go: 'D' desktop, 'P' programs menu, 'S' start
// menu, 'T' programs started at log-on.
bool ActionShortcutFolder(char kind, char* out, uint32_t capacity);
// The extension shortcut files carry, with its dot.
const char* ActionShortcutExtension();
struct ShortcutFile {
  char kind;
  const char* path;         // the shortcut file to write (replaced when it exists)
  const char* target;       // full path of what it starts
  const char* arguments;    // may be empty
  const char* workFolder;   // may be empty
  const char* description;  // may be empty
  const char* icon;         // may be empty
};
bool ActionCreateShortcut(const ShortcutFile& shortcut);
// Tells the shell that a folder's contents changed.
void ActionFolderChanged(const char* folder);

// The saved destinations of this user, by the value name made from the
// scripted path.
bool ActionSaveDestination(const char* valueName, const char* destination);
bool ActionLookupDestination(const char* valueName, char* out, uint32_t capacity);

}  // namespace zub
