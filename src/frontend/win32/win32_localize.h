// The localisation of the installer's dialogs: every dialog procedure calls
// LocalizeDialog first, for every message, before its own handling.
#pragma once

#include <windows.h>

namespace zub {

// On WM_SETFONT (before the initialisation) mirrors the dialog when the
// catalogue asks for right-to-left layout; on WM_INITDIALOG translates the
// title and the control texts (kind "$", the dialog's resource name as the
// context) and applies the dialog's size factors. Other messages pass.
void LocalizeDialog(HWND dialog, UINT message, const char* dialogName);

// A dialog resource named "RTL" in the module mirrors every dialog, with or
// without a translation block. Called once the catalogue is loaded.
void ApplyResourceLayout(HINSTANCE module);

}  // namespace zub
