// Terminal services on Windows: the C runtime's descriptors and the console.
#include <io.h>
#include <windows.h>

#include "frontend/console_system.h"
#include "frontend/console_terminal.h"

namespace zub {
namespace {

DWORD gSavedMode = 0;

// Only Ctrl+C and Ctrl+Break are handled. Returning TRUE stops the default handler from ending the
// process, and the flag is left for ConsoleReadByte to see. Other events return FALSE and go on to
// the next handler.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  gConsoleInterrupted = 1;
  return TRUE;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

int ConsoleReadByte(int fd, char* c) {
  const int n = _read(fd, c, 1);
  if (n == 1) return 1;
  // A failed or empty read counts as an interrupt (-1) only when the handler has set the flag;
  // otherwise it is end of input (0).
  return gConsoleInterrupted ? -1 : 0;
}

bool ConsoleEchoOff(int fd) {
  const HANDLE handle = HandleOf(fd);
  // The mode is kept in gSavedMode for ConsoleRestoreEcho, so echo-off and restore calls must pair
  // up.
  if (!GetConsoleMode(handle, &gSavedMode)) return false;
  return SetConsoleMode(handle, gSavedMode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
}

void ConsoleRestoreEcho(int fd) {
  SetConsoleMode(HandleOf(fd), gSavedMode);
}

bool ConsoleEnableColor(int fd) {
  DWORD mode = 0;
  const HANDLE handle = HandleOf(fd);
  if (!GetConsoleMode(handle, &mode)) return false;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool ConsoleIsTerminal(int fd) {
  return _isatty(fd) != 0;
}

void ConsoleWrite(int fd, const char* text, size_t length) {
  while (length > 0) {
    const int n = _write(fd, text, static_cast<unsigned>(length));
    // A partial write goes round the loop again with the rest; an error or zero-byte write gives
    // up silently.
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void ConsoleCatchInterrupt() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace zub
