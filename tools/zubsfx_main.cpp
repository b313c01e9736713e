// Entry point of the installer module; the run itself lives in the front end.
#include "frontend/console_terminal.h"
#include "frontend/console_view.h"
#include "frontend/installer.h"

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
  static char commandLine[4096];
#ifdef _WIN32
  (void)argc;
  (void)argv;
  const char* line = GetCommandLineA();
  int n = 0;
  for (; line[n] != 0 && n < int(sizeof commandLine) - 1; n++) commandLine[n] = line[n];
  commandLine[n] = 0;
#else
  zub::BuildCommandLine(argc, argv, commandLine, sizeof commandLine);
#endif
  static zub::ConsoleView view(zub::kConsoleIn, zub::kConsoleOut, zub::kConsoleErr);
  static zub::Installer installer(view);
  return static_cast<int>(installer.runInstaller(commandLine));
}
