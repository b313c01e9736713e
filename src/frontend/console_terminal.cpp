#include "frontend/console_terminal.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zub {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  gInterrupted = 1;
  return TRUE;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Reads one byte: 1, 0 at the end, -1 when interrupted.
int ReadByte(int fd, char* c) {
  const int n = _read(fd, c, 1);
  if (n == 1) return 1;
  return gInterrupted ? -1 : 0;
}

// Echo off for the duration of a hidden read.
struct EchoGuard {
  HANDLE handle;
  DWORD saved = 0;
  bool active = false;
  EchoGuard(int fd, bool hide) : handle(HandleOf(fd)) {
    if (hide && GetConsoleMode(handle, &saved)) {
      active = SetConsoleMode(handle, saved & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
    }
  }
  ~EchoGuard() {
    if (active) SetConsoleMode(handle, saved);
  }
};
#else
void OnInterrupt(int) {
  gInterrupted = 1;
}

int ReadByte(int fd, char* c) {
  for (;;) {
    const ssize_t n = read(fd, c, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) {
      if (gInterrupted) return -1;
      continue;
    }
    return 0;
  }
}

struct EchoGuard {
  int fd;
  termios saved{};
  bool active = false;
  EchoGuard(int inFd, bool hide) : fd(inFd) {
    if (hide && tcgetattr(fd, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~tcflag_t(ECHO);
      active = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoGuard() {
    if (active) tcsetattr(fd, TCSAFLUSH, &saved);
  }
};
#endif

}  // namespace

bool ConsoleIsTerminal(int fd) {
#ifdef _WIN32
  return _isatty(fd) != 0;
#else
  return isatty(fd) != 0;
#endif
}

void ConsoleWrite(int fd, const char* text, size_t length) {
  while (length > 0) {
#ifdef _WIN32
    const int n = _write(fd, text, static_cast<unsigned>(length));
#else
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void ConsoleWrite(int fd, const char* text) {
  ConsoleWrite(fd, text, std::strlen(text));
}

bool ConsoleColorWanted(int fd) {
  if (!ConsoleIsTerminal(fd)) return false;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != 0) return false;
#ifdef _WIN32
  DWORD mode = 0;
  HANDLE handle = HandleOf(fd);
  if (!GetConsoleMode(handle, &mode)) return false;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return true;
#endif
}

ConsoleInput ConsoleReadLine(int fd, char* out, int capacity, bool hidden) {
  const bool echoOff = hidden && ConsoleIsTerminal(fd);
  EchoGuard guard(fd, echoOff);
  int length = 0;
  bool any = false;
  ConsoleInput result = ConsoleInput::Line;
  for (;;) {
    char c;
    const int got = ReadByte(fd, &c);
    if (got < 0) {
      result = ConsoleInput::Interrupted;
      break;
    }
    if (got == 0) {
      if (!any) result = ConsoleInput::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (length < capacity - 1) out[length++] = c;
  }
  if (length > 0 && out[length - 1] == '\r') length--;
  if (capacity > 0) out[length] = 0;
  // The user's Enter was not echoed either.
  if (echoOff) ConsoleWrite(kConsoleErr, "\n", 1);
  return result;
}

void ConsoleCatchInterrupt() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting read returns and sees the flag
  // A termination request or a hang-up is a Cancel too: killed outright, the
  // process would leave a half-written file at its full size.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
#endif
}

bool ConsoleTakeInterrupt() {
  if (!gInterrupted) return false;
  gInterrupted = 0;
  return true;
}

bool ConsoleInterruptPending() {
  return gInterrupted != 0;
}

}  // namespace zub
