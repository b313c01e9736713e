// How the script text is read: lines, the keyword and value split,
// environment references, fields with their quoting, and blocks. Every item
// has a capacity; overlong input is cut, never overflowed (the sanitizer
// build catches any write or read past a buffer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/heap.h"
#include "frontend/script_executor.h"
#include "platform/os_api.h"

namespace zub {
namespace {

struct Line {
  std::string keyword;
  bool hasValue;
  std::string value;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* os) {
  *os << "{\"" << line.keyword << "\", " << line.hasValue << ", \"" << line.value << "\"}";
}

// Every line of text, read with exactly text.size() bytes available (no
// terminator after them, so a read beyond the end is caught).
std::vector<Line> Lines(const std::string& text) {
  std::vector<char> exact(text.begin(), text.end());
  ScriptCursor cursor{exact.data(), exact.data() + exact.size()};
  ScriptLine* line = new ScriptLine;
  std::vector<Line> lines;
  while (ReadScriptLine(cursor, *line))
    lines.push_back({line->keyword, line->hasValue, line->value});
  delete line;
  return lines;
}

std::vector<std::string> Fields(const std::string& value) {
  std::vector<std::string> fields;
  std::string field(kScriptItemCapacity, '\0');
  const char* next = value.c_str();
  for (int i = 0; i < kScriptFieldCount; i++) {
    next = CutScriptField(next, field.data());
    fields.push_back(field.c_str());
  }
  return fields;
}

std::string Block(const std::string& text) {
  char* block = ReadScriptBlock({text.data(), text.data() + text.size()});
  std::string result = block;
  MemFree(block);
  return result;
}

class ScriptReading : public ::testing::Test {
 protected:
  ScriptReading() {
    OsSetEnv("ZUBTEST_A", "alpha");
    OsSetEnv("ZUBTEST_UNSET", nullptr);
  }
  ~ScriptReading() override { OsSetEnv("ZUBTEST_A", nullptr); }
};

TEST_F(ScriptReading, LinesEndAtCrLfOrEitherAloneAndSplitAtTheFirstEquals) {
  struct Case {
    std::string text;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"a=b\r\nc\rd\ne", {{"a", true, "b"}, {"c", false, ""}, {"d", false, ""}, {"e", false, ""}}},
      {"a\r\r\nb\n\rc",
       {{"a", false, ""}, {"", false, ""}, {"b", false, ""}, {"", false, ""}, {"c", false, ""}}},
      // Nothing is trimmed; only the first "=" splits.
      {" Path =x ", {{" Path ", true, "x "}}},
      {"k==v=w", {{"k", true, "=v=w"}}},
      {"Silent=", {{"Silent", true, ""}}},
      // A last line ending in a lone CR ends there.
      {"Title=x\r", {{"Title", true, "x"}}},
      {"\r\n\r\n", {{"", false, ""}, {"", false, ""}}},
      {"", {}},
      // The text ends at a NUL even when more bytes follow.
      {std::string("a=1\0b=2", 7), {{"a", true, "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Lines(c.text), c.lines);
  }
}

TEST_F(ScriptReading, OverlongLinesAreCutAndTheNextLineIsIntact) {
  const std::string longKeyword(5000, 'k');
  std::vector<Line> lines = Lines(longKeyword + "=v\r\nTitle=after");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].keyword, std::string(kScriptItemCapacity - 1, 'k'));
  EXPECT_FALSE(lines[0].hasValue);  // the "=" lay beyond the cut
  EXPECT_EQ(lines[1], (Line{"Title", true, "after"}));

  lines = Lines("Text=" + std::string(5000, 'v') + "\nX");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].value, std::string(kScriptItemCapacity - 1 - 5, 'v'));
  EXPECT_EQ(lines[1].keyword, "X");
}

TEST_F(ScriptReading, ValuesExpandEnvironmentReferences) {
  struct Case {
    const char* raw;
    const char* expanded;
  };
  OsSetEnv("sfxname", "C:\\Setup\\app.exe");
  const Case cases[] = {
      {"%ZUBTEST_A%", "alpha"},
      // The installer sets sfxname to its own path before the script runs.
      {"\"%sfxname%\" /x", "\"C:\\Setup\\app.exe\" /x"},
      {"x%ZUBTEST_A%y%ZUBTEST_A%", "xalphayalpha"},
      {"%zubtest_unset%", "%zubtest_unset%"},
      // An unset name keeps its text; its closing "%" may open the next reference.
      {"%ZUBTEST_UNSET%ZUBTEST_A%", "%ZUBTEST_UNSETalpha"},
      {"100%% %ZUBTEST_A%", "100%% alpha"},
      {"50%", "50%"},
      {"%", "%"},
  };
  for (const Case& c : cases) {
    char out[kScriptItemCapacity];
    ExpandEnvironment(c.raw, out, sizeof out);
    EXPECT_STREQ(out, c.expanded) << c.raw;
  }
  OsSetEnv("sfxname", nullptr);

  // Keywords and lines without "=" are not expanded.
  OsSetEnv("ZUBTEST_K", "Silent");
  EXPECT_EQ(Lines("%ZUBTEST_K%=%ZUBTEST_K%\r\n%ZUBTEST_A%"),
            (std::vector<Line>{{"%ZUBTEST_K%", true, "Silent"}, {"%ZUBTEST_A%", false, ""}}));
  OsSetEnv("ZUBTEST_K", nullptr);
}

TEST_F(ScriptReading, ExpansionIsCutAtItsCapacity) {
  OsSetEnv("ZUBTEST_BIG", std::string(3000, 'b').c_str());
  char out[kScriptItemCapacity];
  ExpandEnvironment("%ZUBTEST_BIG%%ZUBTEST_BIG%", out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(kScriptItemCapacity - 1, 'b'));
  char small[8];
  ExpandEnvironment("ab%ZUBTEST_A%", small, sizeof small);
  EXPECT_STREQ(small, "abalpha");
  ExpandEnvironment("abc%ZUBTEST_A%", small, sizeof small);
  EXPECT_STREQ(small, "abcalph");
  OsSetEnv("ZUBTEST_BIG", nullptr);
}

TEST_F(ScriptReading, FieldsFollowTheQuotingRules) {
  struct Case {
    const char* value;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"a,", {"a", "", "", "", "", ""}},
      // Blanks and tabs after a separating comma are skipped, others kept.
      {" a , \t b ,c", {" a ", "b ", "c", "", "", ""}},
      {"a\"\"b", {"a\"b", "", "", "", "", ""}},
      {"\"x,y\",z", {"x,y", "z", "", "", "", ""}},
      {"\"a\"\"b\",c", {"a\"b", "c", "", "", "", ""}},
      // Two quotes at the start followed by a comma or the end: an empty field.
      {"\"\",z", {"", "z", "", "", "", ""}},
      {"\"\"", {"", "", "", "", "", ""}},
      // ... followed by anything else: one literal quote.
      {"\"\"x,y", {"\"x", "y", "", "", "", ""}},
      // A quote with no other after it is an ordinary character.
      {"a\"b,c", {"a\"b", "c", "", "", "", ""}},
      {"x,\"abc", {"x", "\"abc", "", "", "", ""}},
      // A quote opens when one follows anywhere later, in a later field too.
      {"a\"b,c\"d,e", {"ab,cd", "e", "", "", "", ""}},
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fields(c.value), c.fields) << c.value;
  }
}

TEST_F(ScriptReading, OverlongFieldIsCut) {
  const std::string value = std::string(5000, 'f') + ",next";
  std::string field(kScriptItemCapacity, '\0');
  const char* next = CutScriptField(value.c_str(), field.data());
  EXPECT_EQ(std::string(field.c_str()), std::string(kScriptItemCapacity - 1, 'f'));
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, "next");
  EXPECT_EQ(CutScriptField(nullptr, field.data()), nullptr);
  EXPECT_STREQ(field.c_str(), "");
}

TEST_F(ScriptReading, BlocksCollectLinesBetweenBraces) {
  struct Case {
    const char* what;
    std::string text;  // the text after the command's line
    std::string block;
  };
  const Case cases[] = {
      {"braces dropped, trailing blanks removed, CR LF after each line",
       "{\r\nline one  \r\n\r\n  indented\r\n}\r\nTitle=x", "line one\r\n\r\n  indented\r\n"},
      {"no braces: up to the end", "abc\ndef", "abc\r\ndef\r\n"},
      {"an empty line before the brace makes the brace text", "\r\n{\r\nabc\r\n}",
       "\r\n{\r\nabc\r\n"},
      {"several opening braces while empty", "{\r\n{ more\r\nx\r\n}", "x\r\n"},
      {"a closing brace ends, the rest of its line dropped", "{\na\n} junk\nb", "a\r\n"},
      {"no expansion, no split", "{\n%ZUBTEST_A%=1\n}", "%ZUBTEST_A%=1\r\n"},
      {"tabs are not trimmed", "a\t \n}", "a\t\r\n"},
      {"blank-only line", "a\n   \n}", "a\r\n\r\n"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Block(c.text), c.block) << c.what;
  }
}

TEST_F(ScriptReading, OverlongBlockIsCut) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += std::string(60, 'a' + i % 26) + "\r\n";
  const std::string block = Block(text);
  EXPECT_EQ(block.size(), kScriptBlockCapacity - 1);
  EXPECT_EQ(block.substr(0, 62), std::string(60, 'a') + "\r\n");
  // A line longer than a line's capacity is cut there, like any other line.
  EXPECT_EQ(Block(std::string(5000, 'z') + "\r\nnext"),
            std::string(kScriptItemCapacity - 1, 'z') + "\r\nnext\r\n");
}

TEST_F(ScriptReading, KeywordsCompareWithoutCase) {
  struct Case {
    const char* keyword;
    ScriptCommand command;
  };
  const Case cases[] = {
      {"Delete", ScriptCommand::Delete},     {"TEXT", ScriptCommand::Text},
      {"title", ScriptCommand::Title},       {"pAtH", ScriptCommand::Path},
      {"silent", ScriptCommand::Silent},     {"Overwrite", ScriptCommand::Overwrite},
      {"SETUP", ScriptCommand::Setup},       {"tempmode", ScriptCommand::TempMode},
      {"License", ScriptCommand::License},   {"presetup", ScriptCommand::Presetup},
      {"ExtSign", ScriptCommand::ExtSign},   {"shortcut", ScriptCommand::Shortcut},
      {"savepath", ScriptCommand::SavePath}, {"Path ", ScriptCommand::None},
      {" Title", ScriptCommand::None},       {"Licence", ScriptCommand::None},
      {";Title", ScriptCommand::None},       {"", ScriptCommand::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindScriptCommand(c.keyword), c.command) << '"' << c.keyword << '"';
  }
}

}  // namespace
}  // namespace zub
