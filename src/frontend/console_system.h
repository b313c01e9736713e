// The terminal primitives under the console services, one implementation per
// system (posix/, win32/). Single-threaded: one hidden read at a time.
#pragma once

#include <csignal>
#include <cstddef>

namespace zub {

// Raised by the system's interrupt handler; taken by ConsoleTakeInterrupt.
extern volatile std::sig_atomic_t gConsoleInterrupted;

// Reads one byte from fd: 1, 0 at the end of input, -1 when the interrupt
// flag was raised while waiting.
int ConsoleReadByte(int fd, char* c);
// Switches the echo of a terminal off; ConsoleRestoreEcho puts back what was.
bool ConsoleEchoOff(int fd);
void ConsoleRestoreEcho(int fd);
// Asks the terminal on fd to understand colour sequences; false when it cannot.
bool ConsoleEnableColor(int fd);

}  // namespace zub
