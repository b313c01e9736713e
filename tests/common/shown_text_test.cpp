// The shown form of texts from the archive: which characters are escaped in
// one line and in laid-out text, UTF-8 against a single-byte code page, and
// the cut of a long text into pieces that never split a character or escape.
#include "common/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/charset.h"

namespace zub {
namespace {

std::string Shown(const std::string& text, ShownLayout layout,
                  ShownCharset charset = ShownCharset::Utf8) {
  std::string out(text.size() * 6 + 1, '\0');
  const size_t used =
      EscapeControls(text.data(), text.size(), layout, charset, out.data(), out.size());
  EXPECT_EQ(used, text.size());
  return out.c_str();
}

TEST(ShownText, ControlCharactersAreEscapedAndTextStays) {
  const struct {
    const char* what;
    std::string text;
    std::string oneLine;
    std::string lines;
  } cases[] = {
      {"escape sequence and bare CR", "a\x1b[2K\rb", "a\\x1b[2K\\x0db", "a\\x1b[2K\\x0db"},
      {"line breaks, tabs and page breaks", "a\r\nb\nc\td\f", "a\\x0d\\x0ab\\x0ac\\x09d\\x0c",
       "a\r\nb\nc\td\f"},
      {"CR at the end is no line break", "a\r", "a\\x0d", "a\\x0d"},
      {"BEL, DEL", "\x07x\x7f", "\\x07x\\x7f", "\\x07x\\x7f"},
      // U+009B is the one-byte CSI; "ß" (C3 9F) and "€" (E2 82 AC) hold
      // bytes of the same range that are no characters of their own.
      {"C1 character",
       "\xc2\x9b"
       "1m",
       "\\u009b1m", "\\u009b1m"},
      {"UTF-8 letters",
       "gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xc2\xa0",
       "gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xc2\xa0",
       "gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xc2\xa0"},
      {"bytes that start no character",
       "\x9b"
       "a\xc3",
       "\\x9ba\\xc3", "\\x9ba\\xc3"},
      {"an overlong form of ESC", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
      {"backslashes stay", "dir\\file", "dir\\file", "dir\\file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Shown(c.text, ShownLayout::OneLine), c.oneLine);
    EXPECT_EQ(Shown(c.text, ShownLayout::Lines), c.lines);
  }
}

TEST(ShownText, SingleByteCodePageKeepsItsHighBytes) {
  // In a single-byte code page 0x80..0xFF are letters ("€" is 0x80 in some).
  LeadByteTable singleByte{};
  for (int b = 0; b < 256; b++) singleByte.charLength[b] = 1;
  SetLeadByteTable(singleByte);
  EXPECT_EQ(Shown("\x80\x9b\xe9\x1b", ShownLayout::OneLine, ShownCharset::Ansi),
            "\x80\x9b\xe9\\x1b");
  // Text known to be UTF-8 (the packer's listing) is read as UTF-8 anyway.
  EXPECT_EQ(Shown("\xc2\x9b", ShownLayout::OneLine, ShownCharset::Utf8), "\\u009b");
  BuildLeadByteTable();
}

TEST(ShownText, PiecesEndBeforeWhatDoesNotFitWhole) {
  const std::string text = "ab\x1b\xc3\x9f\xc2\x85z";
  std::string joined;
  // Each capacity cuts the text somewhere else; the pieces always join up.
  // Seven bytes hold the longest escape with its terminator.
  for (size_t capacity = 7; capacity <= 12; capacity++) {
    SCOPED_TRACE(capacity);
    std::string all;
    size_t at = 0;
    while (at < text.size()) {
      char out[16];
      const size_t used = EscapeControls(text.data() + at, text.size() - at, ShownLayout::OneLine,
                                         ShownCharset::Utf8, out, capacity);
      ASSERT_GT(used, 0u);
      EXPECT_LT(std::string(out).size(), capacity);
      all += out;
      at += used;
    }
    EXPECT_EQ(all, "ab\\x1b\xc3\x9f\\u0085z");
  }
  // A NUL ends the text.
  char out[16];
  EXPECT_EQ(EscapeControls("a\0b", 3, ShownLayout::OneLine, ShownCharset::Utf8, out, sizeof out),
            1u);
  EXPECT_STREQ(out, "a");
}

}  // namespace
}  // namespace zub
