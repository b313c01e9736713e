// The system's code pages: CP_ACP for ANSI text, CP_OEMCP for OEM text.
#include <windows.h>

#include "platform/codepage.h"

namespace zub {

// When the ANSI code page is UTF-8, FillUtf8LeadBytes builds the whole table. Otherwise multiByte
// is true only when GetCPInfo succeeds and one character can take more than one byte, and every
// byte still gets its lead flag.
void PlatformLoadLeadBytes(LeadByteTable& table) {
  if (GetACP() == CP_UTF8) {
    FillUtf8LeadBytes(table);
    return;
  }
  CPINFO info;
  table.multiByte = GetCPInfo(CP_ACP, &info) != 0 && info.MaxCharSize > 1;
  table.utf8 = false;
  for (int b = 0; b < 256; b++) {
    table.isLead[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
    // A lead byte starts a two-byte character; every other byte stands alone.
    table.charLength[b] = table.isLead[b] ? 2 : 1;
  }
}

// With a length of -1 the terminator is converted too, so a successful result counts it; 0 means
// failure or a buffer too small.
int PlatformAnsiToWide(const char* s, char16_t* out, int capacity) {
  return MultiByteToWideChar(CP_ACP, 0, s, -1, reinterpret_cast<wchar_t*>(out), capacity);
}

int PlatformWideToAnsi(const char16_t* w, char* out, int capacity) {
  return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(w), -1, out, capacity,
                             nullptr, nullptr);
}

namespace {

// Length of src cut at a whole character so that it fits capacity - 1 bytes.
DWORD FittingLength(const char* src, int capacity) {
  // Steps over whole characters with CharNextA and stops before the one that would pass capacity -
  // 1. With capacity 4 and "abcd" it stops at 3, which leaves room for the terminator and never
  // splits a double-byte character.
  const char* p = src;
  while (*p != 0) {
    const char* next = CharNextA(p);
    if (next - src > capacity - 1) break;
    p = next;
  }
  return static_cast<DWORD>(p - src);
}

}  // namespace

void PlatformOemToAnsi(const char* src, char* dst, int dstCapacity) {
  if (dstCapacity <= 0) return;
  DWORD length = FittingLength(src, dstCapacity);
  if (length != 0) OemToCharBuffA(src, dst, length);
  dst[length] = 0;
}

void PlatformAnsiToOem(const char* src, char* dst, int dstCapacity) {
  if (dstCapacity <= 0) return;
  DWORD length = FittingLength(src, dstCapacity);
  if (length != 0) CharToOemBuffA(src, dst, length);
  dst[length] = 0;
}

uint8_t PlatformUpperOemByte(uint8_t c) {
  char ansi = 0;
  char oem = static_cast<char>(c);
  // Upper-casing goes through ANSI: the OEM byte becomes ANSI, is upper-cased, then is turned back
  // into OEM.
  OemToCharBuffA(&oem, &ansi, 1);
  // The single-character form: the character travels in the pointer's low word.
  ULONG_PTR upper =
      reinterpret_cast<ULONG_PTR>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uint8_t>(ansi))));
  char upperAnsi = static_cast<char>(upper & 0xFF);
  CharToOemBuffA(&upperAnsi, &oem, 1);
  return static_cast<uint8_t>(oem);
}

uint8_t PlatformUpperAnsiByte(uint8_t c) {
  ULONG_PTR upper = reinterpret_cast<ULONG_PTR>(CharUpperA(reinterpret_cast<LPSTR>(c)));
  return static_cast<uint8_t>(upper & 0xFF);
}

// CompareStringA returns 1, 2 or 3 for less, equal or greater, and 0 on failure. SORT_STRINGSORT
// orders punctuation as symbols.
int PlatformCompareNoCase(const char* a, int aLength, const char* b, int bLength) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, aLength, b,
                        bLength);
}

}  // namespace zub
