// Where the script commands of the archive comment meet the run: the passes
// of the script executor over the installer's settings and windows, and the
// actions that follow from the commands (temp folder removal, saved
// destinations). The actions themselves are in post_actions.h.
#pragma once

#include "frontend/installer.h"

namespace zub {

// The window a pass acts on.
enum class ScriptWindow { None, Start, License };

// Runs one pass of the script over installer.settings.comment. With no
// comment it returns at once.
void runScriptPass(Installer& installer, ScriptWindow window, ScriptPass pass);

// Removes the temp folder of the temp mode at the end of the run (and in a
// fatal stop): only the folder this run created, and only while the name
// still holds that very folder; never a folder found by its name. After a
// declined question only an empty claimed folder is given back.
void RemoveTempFolder(Installer& installer);
// Remembers the destination the user installed to for the scripted path.
void SaveDestination(Installer& installer, const char* destination);

}  // namespace zub
