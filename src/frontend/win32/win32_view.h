// The installer's windows on Win32: the start window with its rich-edit log,
// destination box and progress bar (win32_view.cpp), the licence window
// (win32_license_window.h) and the four prompts (win32_prompts.h), all from
// the module's dialog resources.
#pragma once

#include "frontend/installer.h"

namespace zub {

// The view of this process, created on the first call. The first call also
// restricts where the process looks for DLLs, so call it first thing in the
// program's entry, before anything loads a DLL by name.
StartView& CreatePlatformView();

// Makes the process load DLLs named without a path from the system folder
// only, so a DLL placed beside a downloaded installer is never run.
void RestrictDllSearch();

}  // namespace zub
