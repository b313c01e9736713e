#include "common/shown_text.h"

#include <cstdint>

#include "common/charset.h"

namespace zub {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes of the well-formed UTF-8 character at p (at most left bytes), or 0
// when none starts there: no overlong forms, surrogates or values past U+10FFFF.
size_t Utf8Length(const uint8_t* p, size_t left) {
  const uint8_t b = p[0];
  if (b < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool IsC0OrDel(uint8_t b) {
  return b < 0x20 || b == 0x7F;
}

}  // namespace

size_t EscapeControls(const char* text, size_t length, ShownLayout layout, ShownCharset charset,
                      char* out, size_t capacity) {
  if (capacity == 0) return 0;
  const bool utf8 = charset == ShownCharset::Utf8 || LeadBytes().utf8;
  const bool lines = layout == ShownLayout::Lines;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t used = 0, n = 0;
  while (used < length && p[used] != 0) {
    const uint8_t b = p[used];
    // What the next character takes from the text, and what it becomes.
    size_t take = 1;
    char piece[8];
    size_t pieceLength = 0;
    const auto escapeByte = [&](char kind, uint32_t value, int digits) {
      piece[pieceLength++] = '\\';
      piece[pieceLength++] = kind;
      for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        piece[pieceLength++] = kHexDigits[(value >> shift) & 0xF];
      }
    };
    const bool crLf = b == '\r' && used + 1 < length && p[used + 1] == '\n';
    if (lines && (b == '\n' || b == '\t' || b == '\f')) {
      piece[pieceLength++] = char(b);
    } else if (lines && crLf) {
      piece[pieceLength++] = '\r';
      piece[pieceLength++] = '\n';
      take = 2;
    } else if (IsC0OrDel(b)) {
      escapeByte('x', b, 2);
    } else if (b >= 0x80 && utf8) {
      take = Utf8Length(p + used, length - used);
      if (take == 0) {
        take = 1;
        escapeByte('x', b, 2);
      } else if (b == 0xC2 && p[used + 1] <= 0x9F) {
        escapeByte('u', p[used + 1], 4);  // C2 80..C2 9F: U+0080..U+009F
      }
    }
    if (pieceLength == 0) {
      // A character shown as it is (several bytes for a multi-byte one).
      if (n + take + 1 > capacity) break;
      for (size_t i = 0; i < take; i++) out[n++] = char(p[used + i]);
    } else {
      if (n + pieceLength + 1 > capacity) break;
      for (size_t i = 0; i < pieceLength; i++) out[n++] = piece[i];
    }
    used += take;
  }
  out[n] = 0;
  return used;
}

}  // namespace zub
