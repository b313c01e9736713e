// POSIX code pages: the ANSI code page is UTF-8 and the OEM code page is
// CP437. Case-insensitive comparison folds Latin-1, Latin Extended-A, Greek
// and Cyrillic letters by their simple case mappings.
#include "platform/codepage.h"

namespace zub {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

int Length(const char* s) {
  int n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Unicode code points of CP437 bytes 0x80..0xFF; bytes below 0x80 are ASCII.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

uint32_t OemToCodePoint(uint8_t b) {
  return b < 0x80 ? b : kCp437High[b - 0x80];
}

// The OEM byte of a code point, or -1 when CP437 has no such character.
int CodePointToOem(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; i++)
    if (kCp437High[i] == cp) return 0x80 + i;
  return -1;
}

bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 character of at most `left` bytes. Returns the
// bytes used; a malformed or cut sequence uses one byte and yields `invalid`
// (a value of its own per byte when the caller needs to keep bytes apart).
int DecodeOne(const uint8_t* p, int left, uint32_t* cp, uint32_t invalid) {
  uint8_t b = p[0];
  *cp = invalid;
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  int length;
  uint32_t value;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    value = b & 0x0F;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    value = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  if (left < length) return 1;
  if (p[1] < low || p[1] > high) return 1;
  for (int i = 1; i < length; i++) {
    if (!IsContinuation(p[i])) return 1;
    value = value << 6 | (p[i] & 0x3F);
  }
  *cp = value;
  return length;
}

int EncodedLength(uint32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void Encode(uint32_t cp, char* out) {
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  switch (EncodedLength(cp)) {
    case 1:
      o[0] = static_cast<uint8_t>(cp);
      break;
    case 2:
      o[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
      o[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    case 3:
      o[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
      o[1] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
      o[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    default:
      o[0] = static_cast<uint8_t>(0xF0 | cp >> 18);
      o[1] = static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F));
      o[2] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
      o[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
  }
}

// The simple upper-case form of a code point in the scripts covered here;
// other code points are returned unchanged.
uint32_t UpperCodePoint(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 0x20 : cp;
  if (cp < 0x100) {
    if (cp == 0xB5) return 0x39C;  // micro sign folds with Greek mu
    if (cp == 0xFF) return 0x178;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    return cp;
  }
  if (cp < 0x180) {
    // Pairs of upper then lower case, except 0x139..0x148 and 0x179..0x17E,
    // which start on an odd code point. 0x130, 0x131 and 0x138 have no
    // simple partner.
    if (cp == 0x17F) return 'S';  // long s
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
      return (cp & 1) == 0 ? cp - 1 : cp;
    if (cp == 0x130 || cp == 0x131 || cp == 0x138) return cp;
    return (cp & 1) != 0 ? cp - 1 : cp;
  }
  if (cp >= 0x370 && cp < 0x400) {
    if (cp >= 0x3B1 && cp <= 0x3CB && cp != 0x3C2) return cp - 0x20;
    switch (cp) {
      case 0x3AC:
        return 0x386;
      case 0x3AD:
        return 0x388;
      case 0x3AE:
        return 0x389;
      case 0x3AF:
        return 0x38A;
      case 0x3C2:
        return 0x3A3;  // final sigma
      case 0x3CC:
        return 0x38C;
      case 0x3CD:
        return 0x38E;
      case 0x3CE:
        return 0x38F;
      case 0x3D0:
        return 0x392;
      case 0x3D1:
        return 0x398;
      case 0x3D5:
        return 0x3A6;
      case 0x3D6:
        return 0x3A0;
      case 0x3F0:
        return 0x39A;
      case 0x3F1:
        return 0x3A1;
      case 0x3F5:
        return 0x395;
      default:
        break;
    }
    if (cp >= 0x3D8 && cp <= 0x3EF && (cp & 1) != 0) return cp - 1;
    return cp;
  }
  if (cp >= 0x400 && cp < 0x530) {
    if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
    if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
    if (cp == 0x4CF) return 0x4C0;
    if (cp >= 0x4C1 && cp <= 0x4CE) return (cp & 1) == 0 ? cp - 1 : cp;
    if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) ||
        (cp >= 0x4D0 && cp <= 0x52F))
      return (cp & 1) != 0 ? cp - 1 : cp;
    return cp;
  }
  return cp;
}

}  // namespace

void PlatformLoadLeadBytes(LeadByteTable& table) {
  FillUtf8LeadBytes(table);
}

int PlatformAnsiToWide(const char* s, char16_t* out, int capacity) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
  int left = Length(s);
  int o = 0;
  while (left > 0) {
    uint32_t cp;
    int used = DecodeOne(p, left, &cp, kReplacement);
    p += used;
    left -= used;
    int units = cp > 0xFFFF ? 2 : 1;
    if (o + units >= capacity) return 0;  // the terminator needs a unit too
    if (units == 2) {
      out[o++] = static_cast<char16_t>(((cp - 0x10000) >> 10) + 0xD800);
      out[o++] = static_cast<char16_t>((cp & 0x3FF) + 0xDC00);
    } else {
      out[o++] = static_cast<char16_t>(cp);
    }
  }
  if (o >= capacity) return 0;
  out[o++] = 0;
  return o;
}

int PlatformWideToAnsi(const char16_t* w, char* out, int capacity) {
  int o = 0;
  for (; *w != 0; w++) {
    uint32_t cp = *w;
    if (cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[1] - 0xDC00);
      w++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // an unpaired surrogate has no UTF-8 form
    }
    int length = EncodedLength(cp);
    if (o + length >= capacity) return 0;
    Encode(cp, out + o);
    o += length;
  }
  if (o >= capacity) return 0;
  out[o++] = 0;
  return o;
}

void PlatformOemToAnsi(const char* src, char* dst, int dstCapacity) {
  if (dstCapacity <= 0) return;
  int o = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(src); *p != 0; p++) {
    uint32_t cp = OemToCodePoint(*p);
    int length = EncodedLength(cp);
    if (o + length >= dstCapacity) break;
    Encode(cp, dst + o);
    o += length;
  }
  dst[o] = 0;
}

void PlatformAnsiToOem(const char* src, char* dst, int dstCapacity) {
  if (dstCapacity <= 0) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
  int left = Length(src);
  int o = 0;
  while (left > 0 && o + 1 < dstCapacity) {
    uint32_t cp;
    int used = DecodeOne(p, left, &cp, kReplacement);
    p += used;
    left -= used;
    int oem = CodePointToOem(cp);
    dst[o++] = static_cast<char>(oem >= 0 ? oem : '?');
  }
  dst[o] = 0;
}

uint8_t PlatformUpperOemByte(uint8_t c) {
  int upper = CodePointToOem(UpperCodePoint(OemToCodePoint(c)));
  return upper >= 0 ? static_cast<uint8_t>(upper) : c;
}

uint8_t PlatformUpperAnsiByte(uint8_t c) {
  // A byte of 0x80 or more is only part of a UTF-8 character.
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
}

int PlatformCompareNoCase(const char* a, int aLength, const char* b, int bLength) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* q = reinterpret_cast<const uint8_t*>(b);
  while (aLength > 0 && bLength > 0) {
    // Malformed bytes compare by their own value, above every character.
    uint32_t x, y;
    int used = DecodeOne(p, aLength, &x, 0x110000u + *p);
    p += used;
    aLength -= used;
    used = DecodeOne(q, bLength, &y, 0x110000u + *q);
    q += used;
    bLength -= used;
    x = UpperCodePoint(x);
    y = UpperCodePoint(y);
    if (x != y) return x < y ? 1 : 3;
  }
  if (aLength > 0) return 3;
  if (bLength > 0) return 1;
  return 2;
}

}  // namespace zub
