// The command tail and the silent switch, and the command line the console
// module builds from its arguments.
#include <gtest/gtest.h>

#include <string>

#include "frontend/console_view.h"
#include "frontend/installer.h"

namespace zub {
namespace {

TEST(ParseCommandLine, TailAndSilentSwitch) {
  const struct {
    const char* line;
    const char* tail;
    int silent;
  } cases[] = {
      {"setup /S", " /S", 1},
      {"setup -s", " -s", 1},
      {"\"C:\\Program Files\\setup.exe\" -s", " -s", 1},
      {"setup /s /d=x", " /s /d=x", 1},
      {"setup a-s", " a-s", 0},  // a hyphen inside a word
      {"setup -sx", " -sx", 0},  // further letters after the s
      {"setup -silent", " -silent", 0},
      {"setup abc/s", " abc/s", 1},    // a slash needs no blank before it
      {"setup \"-s\"", " \"-s\"", 0},  // inside double quotes
      {"setup \"a b\" -s", " \"a b\" -s", 1},
      {"setup \"a -s", " \"a -s", 0},  // still inside an open quote
      {"\"setup\"", "", 0},
      {"\"setup\"    ", "", 0},  // blanks only
      {"setup", "", 0},
      {"\"setup", "", 0},  // no closing quote: no tail, no switch
      {"\"set up\"/s", "/s", 1},
      {"c:/tools/setup -s", "/tools/setup -s", 1},  // an unquoted slash starts the tail
      {"setup -S", " -S", 1},
      {"setup -", " -", 0},
      {"setup /", " /", 0},
  };
  for (const auto& c : cases) {
    SfxSettings settings;
    parseCommandLine(c.line, settings);
    EXPECT_STREQ(settings.commandTail, c.tail) << c.line;
    EXPECT_EQ(settings.silentMode, c.silent) << c.line;
    EXPECT_EQ(settings.silentFromCommandLine, c.silent == 1) << c.line;
  }
}

TEST(BuildCommandLine, QuotesTheProgramAndArgumentsWithBlanks) {
  const struct {
    std::vector<std::string> args;
    const char* line;
    const char* tail;
    int silent;
  } cases[] = {
      {{"/opt/x/setup"}, "\"/opt/x/setup\"", "", 0},
      {{"/opt/x/setup", "-s"}, "\"/opt/x/setup\" -s", " -s", 1},
      {{"./setup", "a b", "-s"}, "\"./setup\" \"a b\" -s", " \"a b\" -s", 1},
      {{"setup", ""}, "\"setup\" \"\"", " \"\"", 0},
      {{"setup", "x -s"}, "\"setup\" \"x -s\"", " \"x -s\"", 0},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    char line[256];
    BuildCommandLine(int(argv.size()), argv.data(), line, sizeof line);
    EXPECT_STREQ(line, c.line);
    SfxSettings settings;
    parseCommandLine(line, settings);
    EXPECT_STREQ(settings.commandTail, c.tail) << line;
    EXPECT_EQ(settings.silentMode, c.silent) << line;
  }
  char small[8];
  char* argv[] = {const_cast<char*>("a-long-program-name")};
  BuildCommandLine(1, argv, small, sizeof small);
  EXPECT_STREQ(small, "\"a-long");
}

}  // namespace
}  // namespace zub
