// Code-page and case-mapping primitives the text layer takes from the system.
// On Windows these are the system's own conversions for CP_ACP and CP_OEMCP;
// on POSIX the ANSI code page is UTF-8 and the OEM code page is CP437.
#pragma once

#include <cstdint>

namespace zub {

// Process-wide description of the ANSI code page's multi-byte characters.
// isLead and charLength are only consulted while multiByte is set; otherwise
// every character is one byte.
struct LeadByteTable {
  bool isLead[256];
  // Bytes a character starting with this byte occupies (1 for non-lead bytes;
  // 2 for double-byte lead bytes; 2..4 for UTF-8 lead bytes).
  uint8_t charLength[256];
  bool multiByte;
  // The ANSI code page is UTF-8: trail bytes must be continuation bytes
  // (10xxxxxx) and a character counts as one unit for case-insensitive matching.
  bool utf8;
};

// Fills a table for a UTF-8 ANSI code page (lead bytes 0xC2..0xF4).
void FillUtf8LeadBytes(LeadByteTable& table);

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
