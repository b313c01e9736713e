// The rules of the script's actions that decide before any system call: how
// a Setup command line is cut, the command tail, the target and arguments
// of a shortcut source, and the name a saved destination is kept under.
#include "frontend/post_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "common/charset.h"
#include "platform/os_api.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

// Windows: "/" after a word's first character starts parameters, and names
// lose their trailing blanks.
#ifdef _WIN32
constexpr bool kSlashRule = true;
#else
constexpr bool kSlashRule = false;
#endif

TEST(ProgramCommand, FileParametersAndVerb) {
  const struct {
    const char* command;
    const char* file;
    const char* parameters;  // null: none
    bool setupInformation;
  } cases[] = {
      // The closing quote becomes a blank that ends the file.
      {"\"C:\\Program Files\\App\\setup.exe\" /s", "C:\\Program Files\\App\\setup.exe", " /s",
       false},
      {"\"C:\\App\\setup.exe\"", "C:\\App\\setup.exe", "", false},
      {"setup.exe -x \"a b\"", "setup.exe", "-x \"a b\"", false},
      {"\"no closing quote -x", "no closing quote -x", nullptr, false},
      {"driver.INF", "driver.INF", nullptr, true},
      {"driver.inf.exe x", "driver.inf.exe", "x", false},
      // A slash right after the first character of a word starts the
      // parameters and leaves the file uncut, where "/" is no separator.
      {"setup/s", "setup/s", kSlashRule ? "/s" : nullptr, false},
      {"dir/setup.inf -q", kSlashRule ? "dir/setup.inf -q" : "dir/setup.inf",
       kSlashRule ? "/setup.inf -q" : "-q", !kSlashRule},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    char command[kProgramCommandCapacity];
    StrCopy(command, c.command);
    const ProgramCommand split = SplitProgramCommand(command);
    EXPECT_STREQ(split.file, c.file);
    if (c.parameters == nullptr) {
      EXPECT_EQ(split.parameters, nullptr);
    } else {
      ASSERT_NE(split.parameters, nullptr);
      EXPECT_STREQ(split.parameters, c.parameters);
    }
    EXPECT_EQ(split.setupInformation, c.setupInformation);
  }
}

TEST(ProgramCommand, TheCommandTailIsAppendedWithOneBlank) {
  const struct {
    const char* tail;
    const char* result;
  } cases[] = {
      {"", "setup.exe"},
      {" /s", "setup.exe /s"},
      {"/s", "setup.exe /s"},
      {"  -s x", "setup.exe  -s x"},
  };
  for (const auto& c : cases) {
    char command[kProgramCommandCapacity] = "setup.exe";
    AppendCommandTail(command, kProgramCommandCapacity, c.tail);
    EXPECT_STREQ(command, c.result) << c.tail;
  }
  // Cut at the buffer, never past it.
  char small[12] = "setup.exe";
  AppendCommandTail(small, sizeof small, " /silent");
  EXPECT_STREQ(small, "setup.exe /");
}

TEST(SavedDestination, SeparatorsAndColonsBecomePercentSigns) {
  char name[kNameCapacity];
  SavedDestinationName("C:\\Programs\\Tool", name, kNameCapacity);
  EXPECT_STREQ(name, "C%%Programs%Tool");
  SavedDestinationName("/opt/tool", name, kNameCapacity);
  EXPECT_STREQ(name, "%opt%tool");
}

// A shortcut's source is cut where the text before a blank names something
// that exists in the current folder (the destination).
TEST(ShortcutSource, TargetAndArgumentsByWhatExists) {
  test::TempFolder folder;
  char previous[kNameCapacity];
  ASSERT_GT(OsGetCurrentDirectory(previous, kNameCapacity), 0u);
  ASSERT_TRUE(OsSetCurrentDirectory(folder.Name().c_str(), nullptr));
  folder.WriteFile("app", "x");
  folder.WriteFile("my app", "x");
  folder.WriteFile("my app v2", "x");

  const struct {
    const char* source;
    const char* target;
    const char* arguments;
  } cases[] = {
      {"app", "app", ""},
      {"app --flag  x", "app", "--flag  x"},
      // Windows ignores blanks at the end of a name: "app  " exists too, and
      // the last split point wins.
      {"app   -q", kSlashRule ? "app  " : "app", "-q"},
      // The last place that names something wins.
      {"my app v2 -x", "my app v2", "-x"},
      {"my app -x", "my app", "-x"},
      {"missing -x", "missing -x", ""},
      // Quoted: what follows the closing quote, as it is.
      {"\"my app\" -x", "my app", " -x"},
      {"\"no app -x", "no app -x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    char target[kNameCapacity];
    char arguments[kScriptItemCapacity];
    SplitShortcutSource(c.source, target, arguments);
    EXPECT_STREQ(target, c.target);
    EXPECT_STREQ(arguments, c.arguments);
  }
  OsSetCurrentDirectory(previous, nullptr);
}

}  // namespace
}  // namespace zub
