// The points where the script commands of the archive comment act on the
// run, and the actions that follow from them (temp folder removal, saved
// destinations).
//
// PENDING: the script executor is not built yet. Every pass below runs no
// command, so a run behaves as if the comment held no script; the two
// follow-up actions are only reached through settings that script commands
// set, so they are never reached yet either.
#pragma once

#include "frontend/installer.h"

namespace zub {

// The window a pass acts on.
enum class ScriptWindow { None, Start, License };

// Runs one pass of the script over installer.settings.comment. With no
// comment it returns at once.
void runScriptPass(Installer& installer, ScriptWindow window, ScriptPass pass);

// Removes the temp folder of the temp mode at the end of the run.
void RemoveTempFolder(Installer& installer);
// Remembers the destination the user installed to for the scripted path.
void SaveDestination(Installer& installer, const char* destination);

}  // namespace zub
