// Terminal services on POSIX: file descriptors, termios and signals.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "frontend/console_system.h"
#include "frontend/console_terminal.h"

namespace zub {
namespace {

termios gSavedEcho{};

void OnInterrupt(int) {
  gConsoleInterrupted = 1;
}

}  // namespace

int ConsoleReadByte(int fd, char* c) {
  for (;;) {
    const ssize_t n = read(fd, c, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) {
      if (gConsoleInterrupted) return -1;
      continue;
    }
    return 0;
  }
}

bool ConsoleEchoOff(int fd) {
  if (tcgetattr(fd, &gSavedEcho) != 0) return false;
  termios quiet = gSavedEcho;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  return tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
}

void ConsoleRestoreEcho(int fd) {
  tcsetattr(fd, TCSAFLUSH, &gSavedEcho);
}

bool ConsoleEnableColor(int) {
  return true;
}

bool ConsoleIsTerminal(int fd) {
  return isatty(fd) != 0;
}

void ConsoleWrite(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void ConsoleCatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting read returns and sees the flag
  // A termination request or a hang-up is a Cancel too: killed outright, the
  // process would leave a half-written file at its full size.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace zub
