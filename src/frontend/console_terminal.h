// The few terminal services the console view needs: whether a stream is a
// terminal, unbuffered writes, line input with echo switched off for
// secrets, and an interrupt (Ctrl+C, a termination request, a hang-up) that
// only raises a flag.
#pragma once

#include <cstddef>

namespace zub {

inline constexpr int kConsoleIn = 0;
inline constexpr int kConsoleOut = 1;
inline constexpr int kConsoleErr = 2;

bool ConsoleIsTerminal(int fd);
// Writes all of text (length bytes) to fd.
void ConsoleWrite(int fd, const char* text, size_t length);
void ConsoleWrite(int fd, const char* text);
// Colour is wanted on fd: it is a terminal, NO_COLOR is not set, and the
// terminal understands colour sequences.
bool ConsoleColorWanted(int fd);

enum class ConsoleInput { Line, End, Interrupted };

// Reads one line from fd (without its line end) into out (capacity bytes,
// always terminated); the rest of a longer line is read and dropped. With
// hidden set and fd a terminal, typed characters are not echoed. End means
// end of input before any character; Interrupted means the interrupt flag
// was raised while waiting.
ConsoleInput ConsoleReadLine(int fd, char* out, int capacity, bool hidden);

// Ctrl+C raises a flag and nothing else; on POSIX so do SIGTERM and SIGHUP.
void ConsoleCatchInterrupt();
// True once after each interrupt.
bool ConsoleTakeInterrupt();
// True while an interrupt waits to be taken.
bool ConsoleInterruptPending();

}  // namespace zub
