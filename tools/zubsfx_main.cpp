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
#include <cstdio>

#include "common/charset.h"
#include "common/messages.h"
#include "frontend/console_terminal.h"
#include "frontend/console_texts.h"
#include "frontend/console_view.h"

int main(int argc, char** argv) {
  static char commandLine[4096];
  static zub::SfxSettings arguments;
  const zub::ModuleRequest request =
      zub::ReadModuleArguments(argc, argv, commandLine, sizeof commandLine, arguments);
  if (request != zub::ModuleRequest::Run) {
    const bool help = request == zub::ModuleRequest::Help;
    std::fprintf(help ? stdout : stderr, zub::kModuleUsage, argc > 0 ? argv[0] : "setup");
    return static_cast<int>(help ? zub::kExitSuccess : zub::kExitFatal);
  }
  zub::UseConsoleWording();
  static zub::ConsoleView view(zub::kConsoleIn, zub::kConsoleOut, zub::kConsoleErr);
  static zub::Installer installer(view);
  zub::SfxSettings& settings = installer.settings;
  settings.destinationGiven = arguments.destinationGiven;
  settings.destinationUnusable = arguments.destinationUnusable;
  zub::StrCopy(settings.destinationSwitch, arguments.destinationSwitch);
  return static_cast<int>(installer.runInstaller(commandLine));
}
#endif
