// Entry point of the installer module; the run itself lives in the front end.
// On Windows the module is a GUI program with the Win32 windows; elsewhere it
// runs the same controller over the console view.
#include "frontend/installer.h"

#ifdef _WIN32
#include <windows.h>

#include "frontend/win32/win32_view.h"

int main() {
  // First thing: nothing may load a DLL by name before the search is restricted.
  zub::RestrictDllSearch();
  static zub::Installer installer(zub::CreatePlatformView());
  return static_cast<int>(installer.runInstaller(GetCommandLineA()));
}

#else
#include "frontend/console_terminal.h"
#include "frontend/console_view.h"

int main(int argc, char** argv) {
  static char commandLine[4096];
  zub::BuildCommandLine(argc, argv, commandLine, sizeof commandLine);
  static zub::ConsoleView view(zub::kConsoleIn, zub::kConsoleOut, zub::kConsoleErr);
  static zub::Installer installer(view);
  return static_cast<int>(installer.runInstaller(commandLine));
}
#endif
