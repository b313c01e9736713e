// The installer module with its Win32 windows, for runs under Wine and for
// GUI tests: the run of the real module, with the window view selected.
#include <windows.h>

#include "frontend/installer.h"
#include "frontend/win32/win32_view.h"

int main() {
  // First: nothing may load a DLL by name before the search is restricted.
  zub::StartView& view = zub::CreatePlatformView();
  static zub::Installer installer(view);
  return static_cast<int>(installer.runInstaller(GetCommandLineA()));
}
