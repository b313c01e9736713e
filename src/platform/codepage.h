// Code-page and case-mapping primitives the text layer takes from the system.
// On Windows these are the system's own conversions for CP_ACP and CP_OEMCP;
// on POSIX the ANSI code page is UTF-8 and the OEM code page is CP437.
#pragma once

#include <cstdint>

namespace zub {

struct LeadByteTable;

// Fills isLead, charLength, multiByte and utf8 for the ANSI code page.
void PlatformLoadLeadBytes(LeadByteTable& table);

// Whole zero-terminated strings, terminator included. Return the number of
// elements written (terminator included), or 0 when the result does not fit
// or the conversion failed.
int PlatformAnsiToWide(const char* s, char16_t* out, int capacity);
int PlatformWideToAnsi(const char16_t* w, char* out, int capacity);
// OEM <-> ANSI of a zero-terminated string; src and dst must differ. The
// result is cut at a whole character so it fits dstCapacity bytes with its
// terminator.
void PlatformOemToAnsi(const char* src, char* dst, int dstCapacity);
void PlatformAnsiToOem(const char* src, char* dst, int dstCapacity);
// Upper case of one OEM byte (through the ANSI code page and back).
uint8_t PlatformUpperOemByte(uint8_t c);
// Upper case of one ANSI byte as a single character.
uint8_t PlatformUpperAnsiByte(uint8_t c);
// Case-insensitive, locale-aware comparison of two counted ANSI strings.
// Returns 1 (a first), 2 (equal), 3 (a after), or 0 on failure.
int PlatformCompareNoCase(const char* a, int aLength, const char* b, int bLength);

}  // namespace zub
