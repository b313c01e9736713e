/*
 * Tests the path helpers on ANSI and UTF-16 names. It covers splitting names, folders and
 * extensions, and cutting archive names to a relative name that stays inside the destination. It
 * also covers checking and replacing bad characters, roots, version suffixes, and wildcard and
 * mask matching. The matcher is checked against a direct reference on random input. Two fixtures
 * install a double-byte or UTF-8 lead-byte table, and each TearDown rebuilds the system table,
 * because that table is global and the character-aware helpers walk by it.
 */
#include "common/path_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "common/charset.h"

namespace zub {
namespace {

std::u16string Widen(const char* s) {
  std::u16string w;
  // Bytes are read unsigned so that 0x80..0xFF become the code units of the same value instead of
  // wrapped negative chars.
  for (; *s != 0; s++) w += static_cast<char16_t>(static_cast<unsigned char>(*s));
  return w;
}

// The name must fit kNameCapacity bytes, and the in-place call tests that output may overlap the
// input.
std::string SafeAnsi(const char* name) {
  char buf[kNameCapacity];
  std::strcpy(buf, name);
  SafeRelativeName(buf, buf);  // out may be the name itself
  return buf;
}

std::u16string SafeWide(const char* name) {
  std::u16string w = Widen(name);
  char16_t buf[kNameCapacity];
  SafeRelativeName(w.c_str(), buf);
  return buf;
}

TEST(PathRules, NamePart) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A drive prefix is stripped only when it is a single letter, so "ab:c" stays whole, and a
  // trailing separator leaves an empty name.
  const Case cases[] = {
      {"C:name", "name"},
      {"name", "name"},
      {"a/b\\c", "c"},
      {"dir\\", ""},
      {"C:\\x\\y", "y"},
      {"", ""},
      {"\\\\srv\\share", "share"},
      {"ab:c", "ab:c"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(NamePart(c.path), c.name) << c.path;
    std::u16string w = Widen(c.path);
    EXPECT_EQ(std::u16string(NamePart(w.c_str())), Widen(c.name)) << c.path;
  }
}

TEST(PathRules, SafeRelativeNameStaysInsideTheDestination) {
  struct Case {
    const char* name;
    const char* safe;
  };
  // Drive, leading separators, a backslash UNC server and share, and every part up to and
  // including a ".." part followed by a separator are dropped. So "x\..\y\..\z" gives "z". A UNC
  // name with nothing after the share keeps both parts, and forward slashes lose only the leading
  // ones.
  const Case cases[] = {
      {"C:\\a\\b.txt", "a\\b.txt"},
      {"\\\\srv\\share\\x", "x"},
      {"..\\..\\x", "x"},
      {"a\\..\\b", "b"},
      {"a/../b", "b"},
      {"a\\../b", "b"},
      {"x\\..\\y\\..\\z", "z"},
      {".profile", ".profile"},
      {"..", ""},
      {"C:..\\x", "x"},
      {"C:..", ""},
      {"\\\\server", "server"},
      {"\\\\srv\\share", "srv\\share"},
      {"/etc/passwd", "etc/passwd"},
      {"//srv/share/x", "srv/share/x"},
      {"C:\\\\srv\\share\\x", "x"},  // a UNC prefix after a drive
      {".\\.\\a", "a"},
      {"...\\a", "a"},
      {"..x", "..x"},
      {"a\\b..\\c", "a\\b..\\c"},
      {"a\\..", "a\\.."},  // no separator after the dots: a plain name part
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeAnsi(c.name), c.safe) << c.name;
    EXPECT_EQ(SafeWide(c.name), Widen(c.safe)) << c.name;
  }
  // The result is a position inside the name.
  const char* name = "C:\\a\\b";
  // The one-argument form returns a pointer into the name, here past "C:\", so it removes only a
  // prefix.
  EXPECT_EQ(SafeRelativeName(name), name + 3);
}

TEST(PathRules, NamesEndingInDotsAndBlanksNameAFolder) {
  // A name is true when its last part holds only dots and blanks; a name part ending in a dot,
  // like "y.", does not count.
  for (const char* name : {".", "..", "x\\..", "x/y/.", "x\\...", "x\\.. .", "x\\ .", "x\\ "})
    EXPECT_TRUE(EndsInDotPart(name)) << name;
  for (const char* name : {"", "x\\", ".profile", "x\\..y", "x\\y.", "x\\ y", "..\\x"})
    EXPECT_FALSE(EndsInDotPart(name)) << name;
}

TEST(PathRules, SafeRelativeNameCutsOverlongNames) {
  std::string longName(1500, 'n');
  char out[kNameCapacity];
  SafeRelativeName(longName.c_str(), out);
  // The 1500-character name is cut to kNameCapacity - 1 characters plus the terminator.
  EXPECT_EQ(std::strlen(out), size_t(kNameCapacity - 1));
}

TEST(PathRules, IsAcceptableName) {
  struct Case {
    const char* name;
    bool ok;
  };
  // A colon is accepted only as the second character after one letter. Tab, ?, *, <, >, | and "
  // and an empty name are rejected, while 0x7F and bytes above it pass.
  const Case cases[] = {
      {"C:x", true},   {"a:b", true},        {"ab:c", false},      {"a\tb", false},
      {"", false},     {"a?b", false},       {"a*", false},        {"<x>", false},
      {"a|b", false},  {"say\"hi\"", false}, {"dir\\f.txt", true}, {"caf\xC3\xA9", true},
      {"x\x7F", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAcceptableName(c.name), c.ok) << c.name;
}

TEST(PathRules, ReplaceBadChars) {
  struct Case {
    const char* name;
    bool strict;
    const char* result;
  };
  // The non-strict mode replaces ?, * and any colon other than a drive colon. The strict mode also
  // replaces <, >, |, " and control characters such as tab and 0x01.
  const Case cases[] = {
      {"a?b:c", false, "a_b_c"},     {"C:x:y", false, "C:x_y"}, {"<a>|\"*?", false, "<a>|\"__"},
      {"<a>|\"*?", true, "_a_____"}, {"a\tb", false, "a\tb"},   {"a\tb\x01", true, "a_b_"},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.name);
    ReplaceBadChars(buf, c.strict);
    EXPECT_STREQ(buf, c.result) << c.name << " strict=" << c.strict;
  }
}

TEST(PathRules, FolderAndExtensionParts) {
  struct Case {
    const char* path;
    const char* cut;
    const char* folder;
  };
  // CutNamePart keeps a root separator such as "C:\" or "\" but drops the one after a folder,
  // while CopyFolderPart always keeps the trailing separator.
  const Case cases[] = {
      {"C:\\dir\\name", "C:\\dir", "C:\\dir\\"},
      {"C:\\name", "C:\\", "C:\\"},
      {"dir\\name", "dir", "dir\\"},
      {"\\name", "\\", "\\"},
      {"name", "", ""},
      {"C:name", "C:", "C:"},
      {"a/b/c", "a/b", "a/b/"},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    CutNamePart(buf);
    EXPECT_STREQ(buf, c.cut) << c.path;
    CopyFolderPart(c.path, buf);
    EXPECT_STREQ(buf, c.folder) << c.path;
  }

  const char* path = "dir.d\\file.tar.GZ";
  // The position is the last dot of the name part: offset 14 is the dot before "GZ", and the dot
  // in the folder "dir.d" is never used.
  EXPECT_EQ(ExtensionPos(path), path + 14);
  EXPECT_EQ(ExtensionPos("dir.d\\file"), nullptr);
  // The extension is compared without regard to case; a trailing dot gives an empty extension, and
  // a name without a dot has none.
  EXPECT_TRUE(ExtensionEquals(path, "gz"));
  EXPECT_FALSE(ExtensionEquals(path, "tar"));
  EXPECT_TRUE(ExtensionEquals("archive.", ""));
  EXPECT_FALSE(ExtensionEquals("archive", ""));
  const char* empty = "";
  // On an empty string the last-character position is the string itself.
  EXPECT_EQ(LastCharPos(empty), empty);
}

TEST(PathRules, Wildcards) {
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_TRUE(HasWildcards("a?", u""));
  // A non-empty wide name alone decides; the ANSI name is used only when the wide one is null or
  // empty.
  EXPECT_FALSE(HasWildcards("a*", u"plain"));  // a non-empty wide name decides
  EXPECT_TRUE(HasWildcards(nullptr, u"x?"));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
}

TEST(PathRules, SlashesToBackslashes) {
  char src[16] = "a/b/c";
  char dst[16];
  EXPECT_EQ(SlashesToBackslashes(src, dst, 16), dst);
  EXPECT_STREQ(dst, "a\\b\\c");
  EXPECT_STREQ(src, "a/b/c");
  char small[5] = "####";
  // "a/b/c" needs six bytes with its terminator, so with five the destination is left empty; with
  // a null destination the source is converted in place and returned.
  EXPECT_EQ(SlashesToBackslashes(src, small, 5), small);  // five bytes do not fit
  EXPECT_STREQ(small, "");
  EXPECT_EQ(SlashesToBackslashes(src, nullptr, 0), src);
  EXPECT_STREQ(src, "a\\b\\c");
}

TEST(PathRules, PathRoots) {
  struct Case {
    const char* path;
    const char* root;
  };
  // A drive root gets a backslash added, and a backslash UNC root ends after the share and its
  // separator. A server alone or "1:" gives "". In the last case the forward slash does not end
  // the server part, so "srv/share" is the server and "x" the share.
  const Case cases[] = {
      {"c:\\dir", "c:\\"},
      {"D:", "D:\\"},
      {"\\\\srv\\share\\dir\\x", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv", ""},
      {"dir\\x", ""},
      {"1:\\x", ""},
      // Only backslashes make a network root.
      {"//srv/share/x", ""},
      {"\\\\srv/share\\x", "\\\\srv/share\\x"},
  };
  for (const Case& c : cases) {
    // The buffer is filled beforehand so that an empty result is shown to be written.
    char out[64] = "junk";
    PathRootOf(c.path, out);
    EXPECT_STREQ(out, c.root) << c.path;
  }
  EXPECT_TRUE(IsDriveLetterPath("z:"));
  EXPECT_FALSE(IsDriveLetterPath("zz:"));
  EXPECT_FALSE(IsDriveLetterPath(""));
}

TEST(PathRules, SplitVersionSuffix) {
  // The number after the last ';' is returned, and the name is cut at that ';' only when the third
  // argument is true.
  char name[32] = "file.txt;3";
  EXPECT_EQ(SplitVersionSuffix(name, nullptr, true), 3u);
  EXPECT_STREQ(name, "file.txt");

  char kept[32] = "a;b;12";
  EXPECT_EQ(SplitVersionSuffix(kept, nullptr, false), 12u);
  EXPECT_STREQ(kept, "a;b;12");

  // The wide name supplies the version when the ANSI name has none.
  char plain[32] = "f;x";
  char16_t wide[32] = u"f;7";
  // "f;x" has no number, so the version comes from the wide name, and both names are cut.
  EXPECT_EQ(SplitVersionSuffix(plain, wide, true), 7u);
  EXPECT_STREQ(plain, "f");
  EXPECT_EQ(std::u16string(wide), u"f");

  char none[32] = "file";
  EXPECT_EQ(SplitVersionSuffix(none, nullptr, true), 0u);
  EXPECT_STREQ(none, "file");
}

TEST(PathRules, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Matching ignores letter case. "*." matches names with no dot or a trailing dot. A pattern dot
  // may match the end of the name, so "readme.*" matches "readme". A '?' needs a character, and
  // "**" does not match an empty name.
  const Case cases[] = {
      {"*.*", "readme", true},
      {"*.*", "a.b", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "txt", false},
      {"*.", "readme", true},
      {"*.", "readme.", true},
      {"*.", "read.me", false},
      {"**", "", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"readme.*", "readme", true},
      {"readme.", "readme", true},
      {"README", "readme", true},
      {"read?e", "readme", true},
      {"read?", "read", false},
      {"?", "", false},
      {"a*c", "abbbc", true},
      {"a*c", "abbbd", false},
      {"*b*", "abc", true},
      {"*.t?t", "x.y.txt", true},
      {"*.t?t", "x.y.tx", false},
      {"a.*", "b.txt", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// The matching rules transcribed directly, ASCII only: the reference for
// random patterns and names.
bool ReferenceMatch(const char* p, const char* n) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (;;) {
    // With the pattern used up, the name must be used up too.
    if (*p == 0) return *n == 0;
    if (*p == '?') {
      if (*n == 0) return false;
      p++, n++;
      continue;
    }
    if (*p == '*') {
      p++;
      if (*p == 0) return true;
      // "*.*" matches anything, and "*." allows at most a final dot. With a dot present, the name
      // jumps to its first dot. If neither the rest of the pattern holds wildcards nor the rest of
      // the name another dot, the two extensions decide.
      if (*p == '.') {
        if (p[1] == '*' && p[2] == 0) return true;
        const char* d = std::strchr(n, '.');
        if (p[1] == 0) return d == nullptr || d[1] == 0;
        if (d != nullptr) {
          n = d;
          if (std::strpbrk(p + 1, "*?") == nullptr && std::strchr(d + 1, '.') == nullptr) {
            std::string a(p + 1), b(d + 1);
            for (char& c : a) c = up(c);
            for (char& c : b) c = up(c);
            return a == b;
          }
        }
      }
      // Each remaining start is tried in turn, but the empty end of the name never is; this is why
      // "**" fails on an empty name.
      for (; *n != 0; n++) {
        if (ReferenceMatch(p, n)) return true;
      }
      return false;
    }
    // Once the name has ended, a pattern dot is skipped, so "readme." matches "readme".
    if (*n == 0) {
      if (*p == '.') {
        p++;
        continue;
      }
      return false;
    }
    // Only a to z are folded to upper case.
    if (up(*p) != up(*n)) return false;
    p++, n++;
  }
}

TEST(PathRules, WildcardMatchAgreesWithTheRulesOnRandomInput) {
  // The fixed seed makes the 20000 cases repeatable; patterns and names hold 0 to 8 characters,
  // since rng() % 9 gives 0..8.
  std::mt19937 rng(5);
  const char patternChars[] = "*?.aAb", nameChars[] = "a.bB";
  for (int i = 0; i < 20000; i++) {
    std::string pattern, name;
    for (int k = rng() % 9; k > 0; k--) pattern += patternChars[rng() % 6];
    for (int k = rng() % 9; k > 0; k--) name += nameChars[rng() % 4];
    ASSERT_EQ(WildcardMatch(pattern.c_str(), name.c_str()),
              ReferenceMatch(pattern.c_str(), name.c_str()))
        << pattern << " vs " << name;
  }
}

TEST(PathRules, ManyAsterisksAgainstALongNameFinish) {
  // Tried position by position, this pattern has more ways to place its
  // asterisks than could ever be tried; the answer is simply no.
  std::string pattern;
  for (int i = 0; i < 60; i++) pattern += "*a";
  pattern += "*b";
  const std::string name(1000, 'a');
  // The call has to return at all; with the "b" appended the same pattern matches, and the mask
  // form with a folder gives the same no.
  EXPECT_FALSE(WildcardMatch(pattern.c_str(), name.c_str()));
  EXPECT_TRUE(WildcardMatch(pattern.c_str(), (name + "b").c_str()));
  EXPECT_FALSE(MatchNameToMask(("dir\\" + pattern).c_str(), ("dir\\" + name).c_str()));
}

TEST(PathRules, MatchNameToMask) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"docs", "docs\\a.txt", true},  // a parent folder
      {"docs", "docs", true},
      {"DOCS", "docs/a.txt", true},
      {"docs", "docsx\\a.txt", false},
      {"*.txt", "x\\y\\a.TXT", true},  // a mask without a folder: every folder
      {"a.txt", "x\\a.txt", false},    // no wildcards: the folder must match
      {"x\\a.txt", "x\\a.txt", true},
      {"x\\*.txt", "x\\y\\a.txt", true},  // its folder and all below it
      {"x\\*.txt", "z\\a.txt", false},
      {"x\\*.txt", "a.txt", false},
      {"*\\a.txt", "x\\a.txt", true},  // wildcards in the folder: whole-path match
      {"*\\a.txt", "x\\b.txt", false},
      {"x\\", "x\\a.txt", true},        // the mask equals the name's folder
      {"*", "__ZUB_setup.tmp", false},  // never selected, in any letter case
      {"*", "dir\\__zub_x", false},
      {"*", "dir\\_zub_x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchNameToMask(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
  // A name too long for the folder buffers is not selected by a folder rule.
  std::string longName(1200, 'd');
  longName += "\\f";
  EXPECT_FALSE(MatchNameToMask("*.txt", longName.c_str()));
}

// A double-byte code page: lead bytes 0x81..0x9F and 0xE0..0xFC, whose trail
// bytes may equal '\' (0x5C), as in the code page of Japanese Windows.
class DoubleByteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lead bytes get a length of 2, and the table is marked multibyte but not UTF-8.
    LeadByteTable table{};
    for (int b = 0; b < 256; b++) {
      table.isLead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      table.charLength[b] = table.isLead[b] ? 2 : 1;
    }
    table.multiByte = true;
    table.utf8 = false;
    SetLeadByteTable(table);
  }
  // Rebuilding the system table keeps the double-byte rules out of later tests.
  void TearDown() override { BuildLeadByteTable(); }
};

TEST_F(DoubleByteTest, TrailBytesDoNotSplitNames) {
  // The backslash after 0x95 is its trail byte, not a separator, so the name starts at offset 4,
  // its dot is at 6, and the last real backslash is at 3.
  const char* path = "dir\\\x95\\.txt";  // the last name is one character and ".txt"
  EXPECT_EQ(NamePart(path), path + 4);
  EXPECT_EQ(ExtensionPos(path), path + 6);
  EXPECT_EQ(FindCharLast(path, '\\'), path + 3);
  const char* two = "a\x95\\";
  EXPECT_EQ(LastCharPos(two), two + 1);

  char cut[16] = "dir\\\x95\\";
  CutNamePart(cut);
  // "\x95\" is a one-character name, so it is cut as a whole.
  EXPECT_STREQ(cut, "dir");

  char slashes[16] = "\x95/a/b";  // 0x2F is never a trail byte here; still walked by character
  SlashesToBackslashes(slashes, nullptr, 0);
  EXPECT_STREQ(slashes, "\x95/a\\b");

  // The first scan of SafeRelativeName is byte-wise on purpose.
  EXPECT_EQ(SafeAnsi("\x95\\..\\x"), "x");

  // A lead byte at the very end does not carry a walk past the terminator.
  EXPECT_STREQ(NamePart("a\\\x95"), "\x95");
}

TEST_F(DoubleByteTest, ReplaceBadCharsSkipsTrailBytes) {
  char name[16] = "\x81?x?";  // 0x81 0x3F is one character
  ReplaceBadChars(name, false);
  // The first '?' is a trail byte and stays; only the second becomes '_'.
  EXPECT_STREQ(name, "\x81?x_");
}

// UTF-8 as the ANSI code page (always so on Linux): one character of
// several bytes.
class Utf8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    LeadByteTable table{};
    // FillUtf8LeadBytes fills the table with UTF-8 character lengths before it is installed.
    FillUtf8LeadBytes(table);
    SetLeadByteTable(table);
  }
  void TearDown() override { BuildLeadByteTable(); }
};

TEST_F(Utf8Test, ACharacterOfSeveralBytesCountsOnce) {
  char name[16] = "\xC3\xA9:x";  // the colon is the second character: it stays
  ReplaceBadChars(name, true);
  EXPECT_STREQ(name, "\xC3\xA9:x");
  const char* s = "ab\xC3\xA9";
  // The last character starts at its lead byte, offset 2, not at its final byte.
  EXPECT_EQ(LastCharPos(s), s + 2);
}

#ifndef _WIN32
TEST(PathRules, Utf8NamesMatchByCharacter) {
  // '?' takes the whole two-byte character, so a name one character longer fails, and letter case
  // is folded beyond ASCII as well.
  EXPECT_TRUE(WildcardMatch("caf?", "caf\xC3\xA9"));
  EXPECT_TRUE(WildcardMatch("CAF\xC3\x89.TXT", "caf\xC3\xA9.txt"));
  EXPECT_TRUE(WildcardMatch("*\xD0\x96*", "\xD0\xB6\xD1\x83\xD0\xBA"));  // Ж in жук
  EXPECT_FALSE(WildcardMatch("caf?", "caf\xC3\xA9s"));
  EXPECT_TRUE(MatchNameToMask("\xC3\x84RGER", "\xC3\xA4rger\\x.txt"));
}
#endif

}  // namespace
}  // namespace zub
