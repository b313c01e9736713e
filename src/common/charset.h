// The system's own small text runtime: string primitives over ANSI byte
// strings and UTF-16 strings, conversions between the ANSI code page, the OEM
// code page, UTF-16 and UTF-8, and character stepping that honours multi-byte
// ANSI code pages.
//
// Name buffers hold kNameCapacity (1024) elements; conversions that take no
// capacity assume such a buffer. A null wide pointer given to a reader is read
// as an empty string.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/front_end.h"
#include "platform/codepage.h"

namespace zub {

// Fills the table from the system's ANSI code page. Runs at static
// initialisation and again at the start of the main routine.
void BuildLeadByteTable();
const LeadByteTable& LeadBytes();
// Installs a given table in place of the system's (lets tests walk text as a
// double-byte code page would); BuildLeadByteTable restores the system's.
void SetLeadByteTable(const LeadByteTable& table);

// Position of the next character. Never steps past the terminating zero: a
// lead byte whose trail bytes are missing counts as a one-byte character.
const char* NextCharPos(const char* p);
char* NextCharPos(char* p);
// First or last occurrence of `c`, walking by characters so that trail bytes
// are never compared; null when absent or when `c` is zero.
const char* FindCharFirst(const char* s, char c);
char* FindCharFirst(char* s, char c);
const char* FindCharLast(const char* s, char c);
char* FindCharLast(char* s, char c);

// Conversions of whole zero-terminated strings, terminator included. They
// return false when the result does not fit `capacity` elements or the system
// refuses; the output must then not be used.
bool AnsiToWide(const char* s, char16_t* out, int capacity);
bool WideToAnsi(const char16_t* w, char* out, int capacity);
// OEM <-> ANSI text. `src` and `dst` may be the same buffer. The result is cut
// at a whole character so that it fits `dstCapacity` bytes with its terminator.
void OemToAnsiText(const char* src, char* dst, int dstCapacity = kNameCapacity);
void AnsiToOemText(const char* src, char* dst, int dstCapacity = kNameCapacity);
// OEM text converted into one shared 1024-byte scratch buffer, which the next
// call overwrites (for showing archived names in messages).
const char* OemToAnsiScratch(const char* src);

// UTF-16 units to little-endian bytes and back. Both copy the terminating
// zero unit and stop after it, or after maxUnits units.
void WideToLeBytes(const char16_t* w, uint8_t* out, int maxUnits);
void LeBytesToWide(const uint8_t* bytes, char16_t* out, int maxUnits);

// UTF-8 to UTF-16 into `capacity` units, one of which is always kept for the
// terminator. Never fails: malformed input or a full output ends the text
// where it was reached, and the output is always terminated (capacity > 0).
void DecodeUtf8(const char* src, char16_t* out, int capacity);

// True when every character is within 0x20..0x7F.
bool IsPlainAscii(const char* name);
bool IsPlainAscii(const char16_t* name);

// Upper case of one OEM byte (through the ANSI code page and back).
char UpperOemChar(char c);
// Upper case of one ANSI byte taken as a single character.
char UpperAnsiChar(char c);
// Case-insensitive equality of two single characters given by their bytes.
bool CharsEqualNoCase(const char* a, int aLength, const char* b, int bLength);

// --- String primitives -----------------------------------------------------

size_t StrLength(const char* s);
size_t WideLength(const char16_t* s);
// Copies with the terminator; returns the position of the written terminator.
char* StrCopy(char* dst, const char* src);
void WideCopy(char16_t* dst, const char16_t* src);
// Copies at most n elements, stopping after the terminator. When n elements
// were copied without meeting it, dst is left unterminated.
void BoundedCopy(char* dst, const char* src, size_t n);
void BoundedCopy(char16_t* dst, const char16_t* src, size_t n);
void StrAppend(char* dst, const char* src);
void WideAppend(char16_t* dst, const char16_t* src);

// Byte-wise searches; searching for zero finds nothing.
const char* FindByte(const char* s, char c);
char* FindByte(char* s, char c);
const char* FindByteLast(const char* s, char c);
char* FindByteLast(char* s, char c);
const char16_t* FindUnit(const char16_t* s, char16_t c);
char16_t* FindUnit(char16_t* s, char16_t c);
const char16_t* FindUnitLast(const char16_t* s, char16_t c);
char16_t* FindUnitLast(char16_t* s, char16_t c);
// First character of s that occurs in set, or null.
const char* FindAnyOf(const char* s, const char* set);
const char16_t* FindAnyOf(const char16_t* s, const char16_t* set);

// Equality only: zero when equal, always the same nonzero value when not.
int CompareExact(const char* a, const char* b);
int CompareExactN(const char* a, const char* b, size_t n);
// Locale-aware, case-insensitive: zero when equal, negative when a sorts
// first, positive when after. A failing system comparison counts as a difference.
int CompareNoCase(const char* a, const char* b);
// As CompareNoCase over the first n bytes of each (a shorter string is taken
// up to its terminator).
int CompareNoCaseN(const char* a, const char* b, size_t n);

// Value of the leading run of decimal digits; zero when there is none.
uint32_t ParseDecimal(const char* s);
uint32_t ParseDecimal(const char16_t* s);
bool IsDigit(char c);
bool IsDigit(char16_t c);

// printf-style formatting into buf, which holds kLogLineCapacity (1024)
// bytes; longer results are cut. Returns the length of the result.
int FormatText(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));

void FillBytes(void* dst, int value, size_t n);
void CopyBytes(void* dst, const void* src, size_t n);
void MoveBytes(void* dst, const void* src, size_t n);  // overlap-safe
int CompareBytes(const void* a, const void* b, size_t n);

}  // namespace zub
