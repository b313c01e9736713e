/*
 * Builds the shared console services on the per-system primitives: the interrupt flag is raised by
 * the system's handler and cleared by ConsoleTakeInterrupt, and ConsoleReadLine reads byte by
 * byte, switching echo off through a guard that restores it on every exit.
 */
#include "frontend/console_terminal.h"

#include <cstdlib>
#include <cstring>

#include "frontend/console_system.h"

namespace zub {
namespace {

// Echo off for the duration of a hidden read.
struct EchoGuard {
  int fd;
  bool active;
  // Echo counts as changed only when it was asked for and switching it off worked, so the
  // destructor restores only what it changed.
  EchoGuard(int inFd, bool hide) : fd(inFd), active(hide && ConsoleEchoOff(inFd)) {}
  ~EchoGuard() {
    if (active) ConsoleRestoreEcho(fd);
  }
};

}  // namespace

volatile std::sig_atomic_t gConsoleInterrupted = 0;

bool ConsoleTakeInterrupt() {
  if (!gConsoleInterrupted) return false;
  gConsoleInterrupted = 0;
  return true;
}

bool ConsoleInterruptPending() {
  return gConsoleInterrupted != 0;
}

void ConsoleWrite(int fd, const char* text) {
  ConsoleWrite(fd, text, std::strlen(text));
}

bool ConsoleColorWanted(int fd) {
  if (!ConsoleIsTerminal(fd)) return false;
  const char* noColor = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty still allows colour.
  if (noColor != nullptr && noColor[0] != 0) return false;
  return ConsoleEnableColor(fd);
}

ConsoleInput ConsoleReadLine(int fd, char* out, int capacity, bool hidden) {
  const bool echoOff = hidden && ConsoleIsTerminal(fd);
  EchoGuard guard(fd, echoOff);
  int length = 0;
  bool any = false;
  ConsoleInput result = ConsoleInput::Line;
  for (;;) {
    char c;
    const int got = ConsoleReadByte(fd, &c);
    if (got < 0) {
      result = ConsoleInput::Interrupted;
      break;
    }
    if (got == 0) {
      // Input that ends after some characters but before a newline is still a Line.
      if (!any) result = ConsoleInput::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    // Bytes past capacity - 1 are dropped, but reading goes on to the newline, so the next read
    // starts on the next line.
    if (length < capacity - 1) out[length++] = c;
  }
  // Drops the CR of a CRLF ending: "abc\r\n" gives "abc".
  if (length > 0 && out[length - 1] == '\r') length--;
  if (capacity > 0) out[length] = 0;
  // The user's Enter was not echoed either.
  if (echoOff) ConsoleWrite(kConsoleErr, "\n", 1);
  return result;
}

}  // namespace zub
