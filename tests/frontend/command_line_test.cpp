// The command tail and the silent switch, and the command line the console
// module builds from its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The /D= switch is taken only in upper case and only where an item starts, straight after the
// program name included ("setup/D=x"). It takes the rest of the line, blanks and later switches
// too, minus trailing blanks, and is cut from the tail. A quoted switch counts only as the last
// item: "\"/D=C:\\a\" more" stays in the tail.
TEST(ParseCommandLine, DestinationSwitchIsTheLastItemAndLeavesTheTail) {
  const std::string longPath(1500, 'x');
  const std::string longLine = "setup /S /D=C:\\" + longPath;
  const struct {
    const char* line;
    const char* tail;
    int silent;
    // Set where a switch was seen but its value cannot be used: empty after "/D=", or the
    // 1500-character path of longLine.
    const char* destination;  // null: no switch
    bool unusable;
  } cases[] = {
      {"setup /D=C:\\some dir", "", 0, "C:\\some dir", false},
      {"setup /S /D=C:\\some dir  ", " /S", 1, "C:\\some dir", false},
      {"setup -x /D=C:\\a /S", " -x", 0, "C:\\a /S", false},  // a slash-s inside the path
      {"setup /D=C:\\a -s", "", 0, "C:\\a -s", false},
      {"setup /S \"/D=C:\\some dir\"", " /S", 1, "C:\\some dir", false},
      {"setup \"/D=C:\\a\" more", " \"/D=C:\\a\" more", 0, nullptr, false},
      {"setup x/D=C:\\a", " x/D=C:\\a", 0, nullptr, false},    // not at an item's start
      {"setup \"a /D=b\"", " \"a /D=b\"", 0, nullptr, false},  // inside double quotes
      {"setup /d=x", " /d=x", 0, nullptr, false},              // upper case only
      {"setup/D=x", "", 0, "x", false},
      {"setup /D=", "", 0, "", true},
      {longLine.c_str(), " /S", 1, nullptr, true},
  };
  for (const auto& c : cases) {
    SfxSettings settings;
    parseCommandLine(c.line, settings);
    // Failure messages show at most 60 characters, so the long case does not flood the output.
    const std::string shown = std::string(c.line).substr(0, 60);
    EXPECT_STREQ(settings.commandTail, c.tail) << shown;
    EXPECT_EQ(settings.silentMode, c.silent) << shown;
    // destinationGiven is expected for every switch seen, usable or not.
    EXPECT_EQ(settings.destinationGiven, c.destination != nullptr || c.unusable) << shown;
    EXPECT_EQ(settings.destinationUnusable, c.unusable) << shown;
    if (c.destination != nullptr) {
      EXPECT_STREQ(settings.destinationSwitch, c.destination) << shown;
    }
  }
}

#ifndef _WIN32
// The console module's arguments; its paths are the system's, with "/".
TEST(ReadModuleArguments, DestinationOptionsLeaveTheCommandLine) {
  // Joined after "/D=/a", these 1100 characters make the destination unusable while the run itself
  // still goes on.
  const std::string longPiece(1100, 'y');
  const struct {
    std::vector<std::string> args;
    ModuleRequest request;
    const char* line;
    const char* destination;  // null: none given
    // The options -d and --target take the next argument, and /D= takes the rest of the arguments
    // joined by blanks. Each "/" becomes "\\", none of them reaches the built line, and the last
    // one given wins ("-d x --target y" gives "y"). --help counts only as the sole argument; after
    // -s it is passed on in the line.
    bool unusable;
  } cases[] = {
      {{"./setup", "-s", "-d", "/opt/a b"},
       ModuleRequest::Run,
       "\"./setup\" -s",
       "\\opt\\a b",
       false},
      {{"./setup", "--target", "rel/x", "-s"},
       ModuleRequest::Run,
       "\"./setup\" -s",
       "rel\\x",
       false},
      {{"./setup", "-s", "/D=/opt/a", "b"},
       ModuleRequest::Run,
       "\"./setup\" -s",
       "\\opt\\a b",
       false},
      {{"./setup", "/D=/opt/a b"}, ModuleRequest::Run, "\"./setup\"", "\\opt\\a b", false},
      {{"./setup", "-d", "x", "--target", "y"}, ModuleRequest::Run, "\"./setup\"", "y", false},
      {{"./setup", "--help"}, ModuleRequest::Help, nullptr, nullptr, false},
      {{"./setup", "-s", "--help"}, ModuleRequest::Run, "\"./setup\" -s --help", nullptr, false},
      {{"./setup", "-d"}, ModuleRequest::Invalid, nullptr, nullptr, false},
      {{"./setup", "/D=/a", longPiece}, ModuleRequest::Run, "\"./setup\"", nullptr, true},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    // Zero-filled, so a case that writes no line leaves it empty; 256 bytes hold every expected
    // line here.
    char line[256] = {};
    SfxSettings settings;
    const ModuleRequest request =
        ReadModuleArguments(int(argv.size()), argv.data(), line, sizeof line, settings);
    // Messages name the last argument cut to 40 characters, which keeps longPiece short in the
    // output.
    const std::string shown = c.args.back().substr(0, 40);
    EXPECT_EQ(request, c.request) << shown;
    // Help and Invalid cases check no line.
    if (c.line != nullptr) {
      EXPECT_STREQ(line, c.line) << shown;
    }
    EXPECT_EQ(settings.destinationGiven, c.destination != nullptr || c.unusable) << shown;
    EXPECT_EQ(settings.destinationUnusable, c.unusable) << shown;
    if (c.destination != nullptr) {
      EXPECT_STREQ(settings.destinationSwitch, c.destination) << shown;
    }
  }
}

#endif

// The program is always quoted, and an argument only when it is empty or holds a blank. Each built
// line is then fed to parseCommandLine, so a quoted "x -s" hides its switch and gives silent 0.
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
  // Eight bytes take seven characters and the terminator: the opening quote plus "a-long".
  char small[8];
  char* argv[] = {const_cast<char*>("a-long-program-name")};
  BuildCommandLine(1, argv, small, sizeof small);
  EXPECT_STREQ(small, "\"a-long");
}

}  // namespace
}  // namespace zub
