#include "common/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zub {
namespace {

TEST(DecodeUtf8, DecodesUntilMalformedInputOrFullOutput) {
  struct Case {
    const char* input;
    int capacity;
    std::u16string expected;
  };
  const Case cases[] = {
      {"A\x80", 16, u"A"},  // lone continuation byte
      {"\xC3\xA9\xE2\x82\xAC", 16, u"\u00E9\u20AC"},
      {"A\xF0\x9F\x98\x80", 16, u"A\xD83D\xDE00"},  // surrogate pair
      {"A\xF0\x9F\x98\x80", 3, u"A"},               // only one unit of room left
      {"A\xC3", 16, u"A"},                          // continuation missing at the end
      {"A\xC3Z", 16, u"A"},                         // continuation missing mid-text
      {"A\xF4\x90\x80\x80Z", 16, u"A"},             // above U+10FFFF
      {"A\xF8\x88\x80\x80\x80", 16, u"A"},          // no such lead byte
      {"\xED\xA0\x80", 16, u"\xD800"},              // encoded surrogates pass
      {"ABCD", 3, u"AB"},                           // one unit kept for the terminator
      {"ABCD", 1, u""},
      {"", 4, u""},
  };
  for (const Case& c : cases) {
    char16_t out[17];
    std::fill(std::begin(out), std::end(out), u'#');
    DecodeUtf8(c.input, out, c.capacity);
    EXPECT_EQ(std::u16string(out), c.expected) << c.input;
    EXPECT_EQ(out[c.capacity], u'#') << "wrote past the capacity: " << c.input;
  }
}

TEST(LittleEndianUnits, RoundTripAndLimit) {
  const char16_t text[] = u"A\u20AC";
  uint8_t bytes[8];
  std::memset(bytes, 0xEE, sizeof bytes);
  WideToLeBytes(text, bytes, 8);
  const uint8_t expected[] = {0x41, 0x00, 0xAC, 0x20, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));

  char16_t back[4] = {u'#', u'#', u'#', u'#'};
  LeBytesToWide(bytes, back, 4);
  EXPECT_EQ(std::u16string(back), u"A\u20AC");
  EXPECT_EQ(back[3], u'#');

  // maxUnits stops before the terminator is reached.
  std::memset(bytes, 0xEE, sizeof bytes);
  WideToLeBytes(text, bytes, 1);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0xEE);
}

TEST(StringPrimitives, BoundedCopyTerminatesOnlyWhenTheTextFits) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  BoundedCopy(dst, "abcdef", 3);
  EXPECT_EQ(std::string(dst, 4), "abc#");  // not terminated

  std::memset(dst, '#', sizeof dst);
  BoundedCopy(dst, "ab", 6);
  EXPECT_EQ(std::string(dst, 4), std::string("ab\0#", 4));  // stops after the terminator

  char16_t wide[4] = {u'#', u'#', u'#', u'#'};
  BoundedCopy(wide, nullptr, 4);  // null reads as empty
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[1], u'#');
}

TEST(StringPrimitives, CopyAppendAndSearch) {
  char buf[16];
  char* end = StrCopy(buf, "abc");
  EXPECT_EQ(end, buf + 3);
  StrAppend(buf, "/d");
  EXPECT_STREQ(buf, "abc/d");
  EXPECT_EQ(FindByte(buf, 0), nullptr);
  const char* s = "a.b.c";
  EXPECT_EQ(FindByteLast(s, '.'), s + 3);
  EXPECT_EQ(FindAnyOf(s, "cb"), s + 2);
  const char16_t* w = u"x;y;z";
  EXPECT_EQ(FindUnit(w, u';'), w + 1);
  EXPECT_EQ(FindUnitLast(w, u';'), w + 3);
  EXPECT_EQ(FindUnit(w, 0), nullptr);
  EXPECT_EQ(WideLength(nullptr), 0u);
}

TEST(StringPrimitives, CompareExactGivesEqualityOnly) {
  EXPECT_EQ(CompareExact("abc", "abc"), 0);
  EXPECT_NE(CompareExact("abc", "abd"), 0);
  EXPECT_EQ(CompareExact("a", "b"), CompareExact("b", "a"));
  EXPECT_EQ(CompareExactN("abcX", "abcY", 3), 0);
  EXPECT_EQ(CompareExactN("ab", "ab", 10), 0);  // stops after equal terminators
  EXPECT_NE(CompareExactN("ab", "abc", 10), 0);
}

TEST(StringPrimitives, ParseDecimalReadsTheLeadingDigits) {
  EXPECT_EQ(ParseDecimal("123abc"), 123u);
  EXPECT_EQ(ParseDecimal("abc"), 0u);
  EXPECT_EQ(ParseDecimal("-5"), 0u);
  EXPECT_EQ(ParseDecimal(""), 0u);
  EXPECT_EQ(ParseDecimal(u"42;7"), 42u);
  EXPECT_EQ(ParseDecimal(static_cast<const char16_t*>(nullptr)), 0u);
}

TEST(StringPrimitives, IsPlainAscii) {
  EXPECT_TRUE(IsPlainAscii("name with ~ and \x7F"));
  EXPECT_FALSE(IsPlainAscii("tab\there"));
  EXPECT_FALSE(IsPlainAscii("caf\xC3\xA9"));
  EXPECT_TRUE(IsPlainAscii(u"plain"));
  EXPECT_FALSE(IsPlainAscii(u"\u0080"));
}

TEST(StringPrimitives, FormatTextCutsAtALogLine) {
  char buf[kLogLineCapacity];
  EXPECT_EQ(FormatText(buf, "%s=%d", "x", 42), 4);
  EXPECT_STREQ(buf, "x=42");
  std::string longText(2000, 'z');
  EXPECT_EQ(FormatText(buf, "%s", longText.c_str()), kLogLineCapacity - 1);
  EXPECT_EQ(std::strlen(buf), size_t(kLogLineCapacity - 1));
}

TEST(CompareNoCase, SignsAndLengths) {
  EXPECT_EQ(CompareNoCase("ReadMe.TXT", "readme.txt"), 0);
  EXPECT_LT(CompareNoCase("a", "B"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_GT(CompareNoCase("ab", "A"), 0);
  EXPECT_LT(CompareNoCase("", "a"), 0);
  EXPECT_EQ(CompareNoCaseN("abcdef", "ABCxyz", 3), 0);
  EXPECT_NE(CompareNoCaseN("ab", "ABC", 3), 0);
  // A shorter string ends at its terminator; nothing beyond it is read.
  EXPECT_EQ(CompareNoCaseN("ab", "AB", 50), 0);
}

#ifndef _WIN32
// On POSIX the ANSI code page is UTF-8 and the OEM code page is CP437.

TEST(CompareNoCase, FoldsLettersBeyondAscii) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", true},          // ÄÖÜ / äöü
      {"\xC3\xBF", "\xC5\xB8", true},                                          // ÿ / Ÿ
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xC5\x82\xC3\x93\x44\xC5\xB9", true},  // Łódź / łÓDŹ
      {"\xCF\x83\xCE\xAF\xCF\x82", "\xCE\xA3\xCE\x8A\xCE\xA3", true},          // σίς / ΣΊΣ
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},  // привет / ПРИВЕТ
      {"\xD1\x91\xD1\x97", "\xD0\x81\xD0\x87", true},              // ёї / ЁЇ
      {"\xC3\xA9", "e", false},
      {"\xC3\x9F", "SS", false},  // ß has no single-letter upper case
      {"\xC3\xA9", "\xC3\xA8", false},
      {"a\xFF", "a\xFE", false},  // malformed bytes stay apart
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareNoCase(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(CompareNoCase(c.b, c.a) == 0, c.equal) << c.b << " / " << c.a;
  }
}

TEST(CharacterStepping, FollowsUtf8SequenceLengths) {
  EXPECT_TRUE(LeadBytes().multiByte);
  struct Case {
    const char* text;
    ptrdiff_t step;
  };
  const Case cases[] = {
      {"a", 1},         {"\xC3\xA9x", 2}, {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
      {"\xC3", 1},       // lead byte right before the terminator
      {"\xE2\x82", 2},   // cut sequence: never past the terminator
      {"\xE2\x82/", 2},  // a non-continuation byte is not swallowed
      {"\x80x", 1},      // stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(NextCharPos(c.text) - c.text, c.step) << c.text;

  const char* s = "\xC3\xA9.\xC3\xA9.";
  EXPECT_EQ(FindCharFirst(s, '.'), s + 2);
  EXPECT_EQ(FindCharLast(s, '.'), s + 5);
  EXPECT_EQ(FindCharFirst(s, '\xA9'), nullptr);  // trail bytes are never compared
}

TEST(Conversions, AnsiAndWideRoundTrip) {
  const char* ansi = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80";
  char16_t wide[32];
  ASSERT_TRUE(AnsiToWide(ansi, wide, 32));
  EXPECT_EQ(std::u16string(wide), u"Gr\u00FC\u00DFe \u20AC \xD83D\xDE00");
  char back[64];
  ASSERT_TRUE(WideToAnsi(wide, back, 64));
  EXPECT_STREQ(back, ansi);

  EXPECT_FALSE(AnsiToWide("abc", wide, 3));  // no room for the terminator
  EXPECT_TRUE(AnsiToWide("abc", wide, 4));
  EXPECT_FALSE(WideToAnsi(u"\u20AC", back, 3));  // three bytes and a terminator
  EXPECT_TRUE(WideToAnsi(u"\u20AC", back, 4));
}

TEST(Conversions, OemCp437ToAnsiAndBack) {
  // ü, é, Σ (0xE4), a box-drawing corner (0xC9) and plain ASCII.
  const char oem[] = "\x81\x82\xE4\xC9-x";
  char ansi[kNameCapacity];
  OemToAnsiText(oem, ansi);
  EXPECT_STREQ(ansi, "\xC3\xBC\xC3\xA9\xCE\xA3\xE2\x95\x94-x");
  char again[kNameCapacity];
  AnsiToOemText(ansi, again);
  EXPECT_STREQ(again, oem);
  EXPECT_STREQ(OemToAnsiScratch(oem), ansi);

  // In place, as the extraction driver converts names.
  char name[kNameCapacity] = "DIR\\\x94L.TXT";
  OemToAnsiText(name, name);
  EXPECT_STREQ(name, "DIR\\\xC3\xB6L.TXT");
  AnsiToOemText(name, name);
  EXPECT_STREQ(name, "DIR\\\x94L.TXT");

  // Characters CP437 lacks become '?'; a cut result keeps whole characters.
  AnsiToOemText("\xE2\x82\xAC!", again);
  EXPECT_STREQ(again, "?!");
  char small[4];
  OemToAnsiText("\x81\x81", small, 4);
  EXPECT_STREQ(small, "\xC3\xBC");
}

TEST(Conversions, UpperOemChar) {
  struct Case {
    unsigned char in, out;
  };
  const Case cases[] = {
      {'a', 'A'},   {'Z', 'Z'}, {'1', '1'}, {0x81, 0x9A},  // ü -> Ü
      {0x87, 0x80},                                        // ç -> Ç
      {0x82, 0x90},                                        // é -> É
      {0x84, 0x8E},                                        // ä -> Ä
      {0xA4, 0xA5},                                        // ñ -> Ñ
      {0xE1, 0xE1},                                        // ß stays
      {0xE5, 0xE4},                                        // σ -> Σ
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<unsigned char>(UpperOemChar(static_cast<char>(c.in))), c.out)
        << int(c.in);
}
#endif

}  // namespace
}  // namespace zub
