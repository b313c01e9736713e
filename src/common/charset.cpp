/*
 * Text handling for the whole program. It keeps one process-wide lead-byte table, which lets
 * character walks and searches step over multibyte characters whole. It converts between OEM, ANSI
 * and wide text through the platform layer, decodes UTF-8 into UTF-16, and packs wide text as
 * little-endian bytes. It also provides string primitives that accept null sources. The table is
 * filled at static start-up and can be replaced with SetLeadByteTable; NextCharPos, FindCharFirst
 * and FindCharLast all read it.
 */
#include "common/charset.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "common/heap.h"
#include "common/messages.h"
#include "platform/codepage.h"

namespace zub {
namespace {

LeadByteTable gLeadBytes;  // zero until built: every character one byte

// The table is ready before any other start-up code of the process handles text.
struct LeadByteTableInit {
  LeadByteTableInit() { BuildLeadByteTable(); }
} gLeadByteTableInit;

// The single buffer returned by OemToAnsiScratch. Each call overwrites it, so a pointer from an
// earlier call only stays meaningful until the next call.
char gOemScratch[kNameCapacity];

// Runs a conversion that may not write over its own source: an in-place call
// goes through a copy of the source.
void ConvertText(void (*convert)(const char*, char*, int), const char* src, char* dst,
                 int dstCapacity) {
  if (dstCapacity <= 0) return;
  if (src != dst) {
    convert(src, dst, dstCapacity);
    return;
  }
  // Sources that fit kNameCapacity bytes, terminator included, are copied on the stack. A longer
  // one goes to the heap, and a failed allocation ends in FailMemory.
  char local[kNameCapacity];
  size_t size = StrLength(src) + 1;
  char* copy = local;
  if (size > sizeof(local)) {
    copy = static_cast<char*>(MemAlloc(size));
    if (copy == nullptr) FailMemory();
  }
  CopyBytes(copy, src, size);
  convert(copy, dst, dstCapacity);
  if (copy != local) MemFree(copy);
}

}  // namespace

void BuildLeadByteTable() {
  LeadByteTable table;
  // Zeroing first means any field the platform leaves unset reads as a single-byte code page. The
  // finished table is then assigned whole, so gLeadBytes never holds a partly filled one.
  FillBytes(&table, 0, sizeof(table));
  PlatformLoadLeadBytes(table);
  gLeadBytes = table;
}

const LeadByteTable& LeadBytes() {
  return gLeadBytes;
}

void SetLeadByteTable(const LeadByteTable& table) {
  gLeadBytes = table;
}

const char* NextCharPos(const char* p) {
  const LeadByteTable& t = gLeadBytes;
  uint8_t b = static_cast<uint8_t>(*p);
  // A byte that is not a lead, or any byte when the code page is single-byte, is a character of
  // its own.
  if (!t.multiByte || !t.isLead[b]) return p + 1;
  // Trail bytes end early at the terminator (or, in UTF-8, at any byte that
  // cannot continue the character), so a walk never passes the string's end.
  const char* q = p + 1;
  // charLength[b] counts the lead byte too, so up to charLength-1 trail bytes are passed over. For
  // a 3-byte lead followed by one valid trail and then the terminator, the result points at that
  // terminator.
  for (int i = 1; i < t.charLength[b]; i++, q++) {
    uint8_t c = static_cast<uint8_t>(*q);
    if (c == 0 || (t.utf8 && (c & 0xC0) != 0x80)) break;
  }
  return q;
}

char* NextCharPos(char* p) {
  return const_cast<char*>(NextCharPos(static_cast<const char*>(p)));
}

const char* FindCharFirst(const char* s, char c) {
  if (c == 0) return nullptr;
  for (; *s != 0; s = NextCharPos(s)) {
    // The walk only stops on character starts, so a trail byte equal to c is never seen. The
    // length check also rejects c when it is the lead byte of a longer character.
    if (*s == c && NextCharPos(s) == s + 1) return s;
  }
  return nullptr;
}

char* FindCharFirst(char* s, char c) {
  return const_cast<char*>(FindCharFirst(static_cast<const char*>(s), c));
}

const char* FindCharLast(const char* s, char c) {
  if (c == 0) return nullptr;
  const char* found = nullptr;
  for (; *s != 0; s = NextCharPos(s)) {
    if (*s == c && NextCharPos(s) == s + 1) found = s;
  }
  return found;
}

char* FindCharLast(char* s, char c) {
  return const_cast<char*>(FindCharLast(static_cast<const char*>(s), c));
}

bool AnsiToWide(const char* s, char16_t* out, int capacity) {
  if (capacity <= 0) return false;
  // A null source converts as the empty string. The result is true when the platform call returns
  // nonzero.
  return PlatformAnsiToWide(s != nullptr ? s : "", out, capacity) != 0;
}

bool WideToAnsi(const char16_t* w, char* out, int capacity) {
  if (capacity <= 0) return false;
  return PlatformWideToAnsi(w != nullptr ? w : u"", out, capacity) != 0;
}

void OemToAnsiText(const char* src, char* dst, int dstCapacity) {
  ConvertText(PlatformOemToAnsi, src, dst, dstCapacity);
}

void AnsiToOemText(const char* src, char* dst, int dstCapacity) {
  ConvertText(PlatformAnsiToOem, src, dst, dstCapacity);
}

const char* OemToAnsiScratch(const char* src) {
  ConvertText(PlatformOemToAnsi, src, gOemScratch, kNameCapacity);
  return gOemScratch;
}

// Writes at most maxUnits units and stops after writing the first zero. A null w writes one zero
// unit. If w has no terminator within maxUnits, none is written.
void WideToLeBytes(const char16_t* w, uint8_t* out, int maxUnits) {
  for (int i = 0; i < maxUnits; i++) {
    char16_t unit = w != nullptr ? w[i] : 0;
    StoreLE16(out + 2 * i, unit);
    if (unit == 0) break;
  }
}

// The output is terminated only when a zero unit appears within the first maxUnits units.
void LeBytesToWide(const uint8_t* bytes, char16_t* out, int maxUnits) {
  for (int i = 0; i < maxUnits; i++) {
    const char16_t unit = LoadLE16(bytes + 2 * i);
    out[i] = unit;
    if (unit == 0) break;
  }
}

void DecodeUtf8(const char* src, char16_t* out, int capacity) {
  if (capacity <= 0) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
  int o = 0;
  while (*p != 0) {
    uint32_t b = *p;
    uint32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      break;
    }
    // A missing continuation byte (the terminator included) ends the text.
    int i = 1;
    for (; i <= extra; i++) {
      if ((p[i] & 0xC0) != 0x80) break;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    if (i <= extra) break;
    // One unit always stays free for the terminator.
    if (o + 1 >= capacity) break;
    if (cp > 0xFFFF) {
      // A surrogate pair plus the terminator needs three free units. For example, 0x1F600 becomes
      // 0xD83D (0xF600 >> 10 = 0x3D, plus 0xD800) followed by 0xDE00 (0x200 plus 0xDC00).
      if (o + 2 >= capacity || cp > 0x10FFFF) break;
      out[o++] = static_cast<char16_t>(((cp - 0x10000) >> 10) + 0xD800);
      out[o++] = static_cast<char16_t>((cp & 0x3FF) + 0xDC00);
    } else {
      out[o++] = static_cast<char16_t>(cp);
    }
    p += 1 + extra;
  }
  out[o] = 0;
}

bool IsPlainAscii(const char* name) {
  for (; *name != 0; name++) {
    uint8_t c = static_cast<uint8_t>(*name);
    // Control bytes below 0x20 and every byte above 0x7F fail the test; 0x7F itself passes.
    if (c < 0x20 || c > 0x7F) return false;
  }
  return true;
}

bool IsPlainAscii(const char16_t* name) {
  // A null wide name counts as plain.
  if (name == nullptr) return true;
  for (; *name != 0; name++) {
    if (*name < 0x20 || *name > 0x7F) return false;
  }
  return true;
}

char UpperOemChar(char c) {
  return static_cast<char>(PlatformUpperOemByte(static_cast<uint8_t>(c)));
}

char UpperAnsiChar(char c) {
  return static_cast<char>(PlatformUpperAnsiByte(static_cast<uint8_t>(c)));
}

bool CharsEqualNoCase(const char* a, int aLength, const char* b, int bLength) {
  // A pair of single bytes is compared after ANSI uppercasing. Anything longer goes to the
  // platform, whose result of 2 is the same value CompareNoCase maps to 0.
  if (aLength == 1 && bLength == 1) return UpperAnsiChar(*a) == UpperAnsiChar(*b);
  return PlatformCompareNoCase(a, aLength, b, bLength) == 2;
}

// --- String primitives -----------------------------------------------------

size_t StrLength(const char* s) {
  return s != nullptr ? std::strlen(s) : 0;
}

size_t WideLength(const char16_t* s) {
  size_t n = 0;
  if (s != nullptr)
    while (s[n] != 0) n++;
  return n;
}

// memmove allows the source and destination to overlap. The return value points at the copied
// terminator, which lets appends be chained.
char* StrCopy(char* dst, const char* src) {
  size_t n = StrLength(src);
  MoveBytes(dst, src != nullptr ? src : "", n + 1);
  return dst + n;
}

void WideCopy(char16_t* dst, const char16_t* src) {
  size_t n = WideLength(src);
  if (n != 0) MoveBytes(dst, src, n * sizeof(char16_t));
  dst[n] = 0;
}

// Copies stop after the terminator or after n characters. In the second case nothing is
// terminated, so callers set the last character themselves, as NextVolumeName does.
void BoundedCopy(char* dst, const char* src, size_t n) {
  if (src == nullptr) src = "";
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
}

void BoundedCopy(char16_t* dst, const char16_t* src, size_t n) {
  if (src == nullptr) src = u"";
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
}

void StrAppend(char* dst, const char* src) {
  StrCopy(dst + StrLength(dst), src);
}

void WideAppend(char16_t* dst, const char16_t* src) {
  WideCopy(dst + WideLength(dst), src);
}

const char* FindByte(const char* s, char c) {
  if (c == 0 || s == nullptr) return nullptr;
  return std::strchr(s, c);
}

char* FindByte(char* s, char c) {
  return const_cast<char*>(FindByte(static_cast<const char*>(s), c));
}

const char* FindByteLast(const char* s, char c) {
  if (c == 0 || s == nullptr) return nullptr;
  return std::strrchr(s, c);
}

char* FindByteLast(char* s, char c) {
  return const_cast<char*>(FindByteLast(static_cast<const char*>(s), c));
}

const char16_t* FindUnit(const char16_t* s, char16_t c) {
  if (c == 0 || s == nullptr) return nullptr;
  for (; *s != 0; s++)
    if (*s == c) return s;
  return nullptr;
}

char16_t* FindUnit(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(FindUnit(static_cast<const char16_t*>(s), c));
}

const char16_t* FindUnitLast(const char16_t* s, char16_t c) {
  if (c == 0 || s == nullptr) return nullptr;
  const char16_t* found = nullptr;
  for (; *s != 0; s++)
    if (*s == c) found = s;
  return found;
}

char16_t* FindUnitLast(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(FindUnitLast(static_cast<const char16_t*>(s), c));
}

const char* FindAnyOf(const char* s, const char* set) {
  if (s == nullptr) return nullptr;
  for (; *s != 0; s++)
    if (FindByte(set, *s) != nullptr) return s;
  return nullptr;
}

const char16_t* FindAnyOf(const char16_t* s, const char16_t* set) {
  if (s == nullptr) return nullptr;
  for (; *s != 0; s++)
    if (FindUnit(set, *s) != nullptr) return s;
  return nullptr;
}

// Returns only 0 for equal or 1 for different and gives no ordering, so it cannot serve as a sort
// comparator.
int CompareExact(const char* a, const char* b) {
  return std::strcmp(a, b) != 0 ? 1 : 0;
}

int CompareExactN(const char* a, const char* b, size_t n) {
  return std::strncmp(a, b, n) != 0 ? 1 : 0;
}

// The platform result is shifted down by 2, making 0 mean equal.
int CompareNoCase(const char* a, const char* b) {
  return PlatformCompareNoCase(a, static_cast<int>(StrLength(a)), b,
                               static_cast<int>(StrLength(b))) -
         2;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  // A string shorter than n is taken up to its terminator, never beyond it.
  return PlatformCompareNoCase(a, static_cast<int>(strnlen(a, n)), b,
                               static_cast<int>(strnlen(b, n))) -
         2;
}

// Reading stops at the first non-digit, so "12a" yields 12 and a null or non-digit start yields 0.
// Values past 32 bits wrap around.
uint32_t ParseDecimal(const char* s) {
  uint32_t value = 0;
  if (s != nullptr)
    for (; IsDigit(*s); s++) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

uint32_t ParseDecimal(const char16_t* s) {
  uint32_t value = 0;
  if (s != nullptr)
    for (; IsDigit(*s); s++) value = value * 10 + static_cast<uint32_t>(*s - u'0');
  return value;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

int FormatText(char* buf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The output is cut to kLogLineCapacity-1 characters. The returned length is clamped to match:
  // 300 characters formatted into a 256-byte line report 255.
  int length = std::vsnprintf(buf, kLogLineCapacity, format, args);
  va_end(args);
  if (length < 0) {
    buf[0] = 0;
    return 0;
  }
  return length < kLogLineCapacity ? length : kLogLineCapacity - 1;
}

void FillBytes(void* dst, int value, size_t n) {
  std::memset(dst, value, n);
}
void CopyBytes(void* dst, const void* src, size_t n) {
  std::memcpy(dst, src, n);
}
void MoveBytes(void* dst, const void* src, size_t n) {
  std::memmove(dst, src, n);
}

int CompareBytes(const void* a, const void* b, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  // Bytes are compared as unsigned values, so 0x80 orders after 0x7F.
  for (size_t i = 0; i < n; i++)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return 0;
}

}  // namespace zub
