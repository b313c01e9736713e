// The 13 commands: in which pass each acts and what it does to the settings,
// the windows and the actions handed to the host.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/heap.h"
#include "frontend/script_executor.h"
#include "platform/os_api.h"

namespace zub {
namespace {

// Records every effect on the windows and every action as one event line.
class RecordingHost final : public ScriptHost {
 public:
  // The executor leaves the start and license texts in run as heap blocks; the host frees them
  // with MemFree, so each test's texts go when its host goes out of scope.
  ~RecordingHost() {
    MemFree(run.startText);
    MemFree(run.licenseText);
  }

  // The executor gets the script as a pointer and a byte count, so the test's strings are passed
  // with their exact length.
  void Run(const std::string& script, ScriptPass pass) {
    ExecuteScriptPass(*this, script.c_str(), uint32_t(script.size()), pass);
  }

  std::string StartText() const { return run.startText ? run.startText : "<none>"; }
  std::string LicenseText() const { return run.licenseText ? run.licenseText : "<none>"; }

  SfxSettings& settings() override { return run; }
  InstallerState& state() override { return installerState; }
  void setStartTitle(const char* title) override { events.push_back("title:" + S(title)); }
  void setLicenseTitle(const char* title) override {
    events.push_back("license-title:" + S(title));
  }
  void setDestination(const char* text) override { events.push_back("dest:" + S(text)); }
  void addDestinationChoice(const char* text) override { events.push_back("choice:" + S(text)); }
  // Answers are used up in order, one per question, and once the queue is empty every question is
  // answered Yes; answers = {false} gives No to the first question only.
  bool askYesNo(const char* question, const char* title) override {
    events.push_back("ask:" + S(question) + "|" + S(title));
    bool yes = answers.empty() ? true : answers.front();
    if (!answers.empty()) answers.pop_front();
    return yes;
  }
  void endStartWindow(int result) override { events.push_back("end:" + std::to_string(result)); }
  void deleteBeforeExtraction(const char* mask) override { events.push_back("delete:" + S(mask)); }
  void runProgram(const char* commandLine, bool presetup) override {
    events.push_back((presetup ? "presetup:" : "setup:") + S(commandLine));
  }
  // Every one of the kScriptFieldCount fields is joined with "|", so empty fields still show:
  // "shortcut=t" records "t" followed by five empty fields.
  void makeShortcut(const char* const fields[kScriptFieldCount]) override {
    std::string joined = "shortcut:";
    for (int i = 0; i < kScriptFieldCount; i++) joined += (i ? "|" : "") + S(fields[i]);
    events.push_back(joined);
  }
  // With no folder set (nullopt) the host reports none, and Path then uses its value alone. The
  // EXPECT_LT checks that the executor offers enough room for the folder's text.
  bool programFilesFolder(char* out, uint32_t capacity) override {
    if (!programFiles) return false;
    EXPECT_LT(programFiles->size(), capacity);
    snprintf(out, capacity, "%s", programFiles->c_str());
    return true;
  }
  // The lookup is by the exact scripted path; a path with no entry reports false, and Path then
  // keeps the scripted one.
  bool savedDestination(const char* scriptedPath, char* out, uint32_t capacity) override {
    auto it = saved.find(scriptedPath);
    if (it == saved.end()) return false;
    snprintf(out, capacity, "%s", it->second.c_str());
    return true;
  }
  // Names are numbered from 0 in the order of calls and this never fails, so a second TempMode in
  // the same pass gets T:\ZubSFX1.
  bool makeTempFolder(char* out, uint32_t capacity) override {
    snprintf(out, capacity, "T:\\ZubSFX%d", tempFolders++);
    return true;
  }

  // The settings the executor reads and writes through settings(); tests set fields here before
  // Run to stand for command-line switches or an earlier pass.
  SfxSettings run;
  InstallerState installerState;
  std::vector<std::string> events;
  std::deque<bool> answers;  // askYesNo; Yes when empty
  // Set to nullopt to stand for a system that has no program-files folder.
  std::optional<std::string> programFiles = std::string("C:\\Program Files");
  std::map<std::string, std::string> saved;
  int tempFolders = 0;

 private:
  static std::string S(const char* s) { return s; }
};

using Events = std::vector<std::string>;

// Uses each of the 13 keywords once, with a block after License, so each pass shows only its own
// effects. Silent=3 and Overwrite=2 are expected to act in every pass.
const char kEveryCommand[] =
    "Delete=*.tmp\r\n"
    "Text=Hello\r\n"
    "Title=My App\r\n"
    "Path=C:\\App\r\n"
    "Silent=3\r\n"
    "Overwrite=2\r\n"
    "Setup=setup.exe /q\r\n"
    "TempMode=Proceed?@Question\r\n"
    "License=Terms\r\n"
    "{\r\n"
    "Agree\r\n"
    "}\r\n"
    "Presetup=pre.exe\r\n"
    "ExtSign=abc\r\n"
    "Shortcut=D,app.exe,Group,Desc,Name,icon.ico\r\n"
    "SavePath\r\n";

// Each case runs the whole script in one pass on a fresh host. Prescan only records TempMode and
// SavePath in the settings and reports nothing to the host.
TEST(ScriptPasses, EachCommandActsInItsOwnPass) {
  struct Case {
    ScriptPass pass;
    Events events;
    std::string startText, licenseText;
    bool tempMode, savePath;
  };
  // In DialogTexts, Path reports the destination and then offers it as a choice; in TempFolder,
  // the made temp folder becomes the destination before the question is asked.
  const Case cases[] = {
      {ScriptPass::DialogTexts,
       {"title:My App", "dest:C:\\App", "choice:C:\\App"},
       "Hello",
       "<none>",
       false,
       false},
      {ScriptPass::TempFolder,
       {"dest:T:\\ZubSFX0", "ask:Proceed?|Question"},
       "<none>",
       "<none>",
       false,
       false},
      {ScriptPass::DeleteBefore, {"delete:*.tmp"}, "<none>", "<none>", false, false},
      {ScriptPass::LicenseView, {"license-title:Terms"}, "<none>", "Agree\r\n", false, false},
      {ScriptPass::RunSetup, {"setup:setup.exe /q"}, "<none>", "<none>", false, false},
      {ScriptPass::RunPresetup, {"presetup:pre.exe"}, "<none>", "<none>", false, false},
      {ScriptPass::MakeShortcuts,
       {"shortcut:D|app.exe|Group|Desc|Name|icon.ico"},
       "<none>",
       "<none>",
       false,
       false},
      {ScriptPass::Prescan, {}, "<none>", "<none>", true, true},
  };
  // A new host for every pass, so nothing one pass sets can show up in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pass));
    RecordingHost host;
    host.Run(kEveryCommand, c.pass);
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(host.StartText(), c.startText);
    EXPECT_EQ(host.LicenseText(), c.licenseText);
    EXPECT_EQ(host.run.tempMode, c.tempMode);
    EXPECT_EQ(host.run.savePath, c.savePath);
    // Silent and Overwrite act in every pass.
    EXPECT_EQ(host.run.silentMode, 3);
    // Overwrite=2 turns skipAll on and overwriteAll off, as the Overwrite cases below trace.
    EXPECT_TRUE(host.run.skipAll);
    EXPECT_FALSE(host.run.overwriteAll);
  }
}

// A null script with length zero and an empty string are both accepted and change nothing.
TEST(ScriptPasses, NoCommentDoesNothing) {
  RecordingHost host;
  ExecuteScriptPass(host, nullptr, 0, ScriptPass::DialogTexts);
  host.Run("", ScriptPass::DialogTexts);
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(host.StartText(), "<none>");
}

// A keyword must be the whole text before "=" with nothing trimmed, so a blank on either side or a
// leading ";" makes the line no command. ExtSign is a command but has no visible effect in any
// pass of these tests.
TEST(ScriptPasses, LinesThatAreNoCommandsAreIgnored) {
  RecordingHost host;
  host.Run(
      "; Title=commented\r\n"
      "Title =blank before the equals\r\n"
      " Title=leading blank\r\n"
      "Titel=misspelt\r\n"
      "\r\n"
      "just some words\r\n"
      "ExtSign=1234\r\n",
      ScriptPass::DialogTexts);
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(host.StartText(), "<none>");
}

// Once silentMode is 1, from the switch or from an earlier Silent=1, later Silent lines leave it
// alone; any other mode is replaced. Silent=1 then Silent=5 stays 1, but from 2, Silent=5 then
// Silent=0 ends at 0. A missing or non-numeric value gives 2.
TEST(ScriptPasses, SilentKeepsTheCommandLineSwitch) {
  struct Case {
    const char* script;
    int initial;
    int expected;
  };
  const Case cases[] = {
      {"Silent", 0, 2},
      {"silent=1", 0, 1},
      {"SILENT=x", 0, 2},
      {"Silent=7", 0, 7},
      {"Silent=0", 0, 0},
      {"Silent=0", 1, 1},  // the command-line switch wins
      {"Silent=1\nSilent=5", 0, 1},
      {"Silent=5\nSilent=0", 2, 0},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.run.silentMode = c.initial;
    host.Run(c.script, ScriptPass::Prescan);
    EXPECT_EQ(host.run.silentMode, c.expected) << c.script << " from " << c.initial;
  }
}

// Only the value's first character counts: none, empty or "1" turns overwriteAll on and skipAll
// off, "0" turns both off, "2" or "3" turns skipAll on. The MakeShortcuts pass shows this acts
// outside Prescan as well.
TEST(ScriptPasses, OverwriteByTheFirstCharacter) {
  struct Case {
    const char* script;
    bool overwriteAll, skipAll;
  };
  // Each starts from overwriteAll off and skipAll on.
  const Case cases[] = {
      {"Overwrite", true, false},    {"Overwrite=", true, false},  {"Overwrite=1", true, false},
      {"Overwrite=0", false, false}, {"Overwrite=2", false, true}, {"Overwrite=3", false, true},
      {"Overwrite=1x", true, false},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.run.skipAll = true;
    host.Run(c.script, ScriptPass::MakeShortcuts);
    EXPECT_EQ(host.run.overwriteAll, c.overwriteAll) << c.script;
    EXPECT_EQ(host.run.skipAll, c.skipAll) << c.script;
  }
}

// The expanded value is joined to the program-files folder with one backslash, none added when the
// folder already ends in one; with no folder the value stands alone. A leading ".\" is dropped, an
// absolute or UNC value is used as it is, and quotes around the whole value are removed before the
// join is decided.
TEST(ScriptPasses, PathBuildsTheDestination) {
  OsSetEnv("ZUBTEST_APP", "Tool");
  struct Case {
    const char* value;
    std::optional<std::string> programFiles;
    std::string destination;
  };
  const Case cases[] = {
      {"", "C:\\Program Files", "C:\\Program Files\\"},
      {"Vendor\\App", "C:\\Program Files", "C:\\Program Files\\Vendor\\App"},
      {"X", "D:\\Apps\\", "D:\\Apps\\X"},
      {"Vendor", std::nullopt, "Vendor"},
      {".\\sub", "C:\\Program Files", "sub"},
      {"\"C:\\My App\"", "C:\\Program Files", "C:\\My App"},
      {"\"Vendor\"", "C:\\Program Files", "C:\\Program Files\\Vendor"},
      {"\\\\server\\share", "C:\\Program Files", "\\\\server\\share"},
      {"C:\\a\"b", "C:\\Program Files", "C:\\a\"b"},
      {"%ZUBTEST_APP%", "C:\\Program Files", "C:\\Program Files\\Tool"},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.programFiles = c.programFiles;
    host.Run(std::string("Path=") + c.value, ScriptPass::DialogTexts);
    // Each Path gives exactly these two events, and scriptedPath keeps the same text.
    EXPECT_EQ(host.events, (Events{"dest:" + c.destination, "choice:" + c.destination})) << c.value;
    EXPECT_EQ(std::string(host.run.scriptedPath), c.destination);
  }
  OsSetEnv("ZUBTEST_APP", nullptr);
}

// The same host first runs DialogTexts without a prescan, then Prescan, which sets savePath, and
// DialogTexts again. Only then does the first Path find its saved entry: the saved folder becomes
// the destination and both the scripted and the saved folder are offered as choices. The second
// Path has no entry, and scriptedPath ends as the script's last value.
TEST(ScriptPasses, PathWithSavedDestinationAndRepeats) {
  const std::string script = "SavePath\r\nPath=C:\\App\r\nPath=C:\\Other";
  RecordingHost host;
  host.saved["C:\\App"] = "D:\\Elsewhere";
  // The saved destination is looked up only after SavePath.
  host.Run(script, ScriptPass::DialogTexts);
  EXPECT_EQ(host.events,
            (Events{"dest:C:\\App", "choice:C:\\App", "dest:C:\\Other", "choice:C:\\Other"}));
  host.events.clear();
  host.Run(script, ScriptPass::Prescan);
  host.Run(script, ScriptPass::DialogTexts);
  EXPECT_EQ(host.events, (Events{"dest:D:\\Elsewhere", "choice:C:\\App", "choice:D:\\Elsewhere",
                                 "dest:C:\\Other", "choice:C:\\Other"}));
  EXPECT_STREQ(host.run.scriptedPath, "C:\\Other");
}

// The 1000 + 1 + 200 = 1201 characters of the join are cut to kNameCapacity - 1, and the
// destination reported to the host is cut the same way.
TEST(ScriptPasses, OverlongPathIsCutToANameBuffer) {
  RecordingHost host;
  host.programFiles = std::string(1000, 'p');
  host.Run("Path=" + std::string(200, 'v'), ScriptPass::DialogTexts);
  const std::string expected =
      (std::string(1000, 'p') + "\\" + std::string(200, 'v')).substr(0, kNameCapacity - 1);
  EXPECT_EQ(std::string(host.run.scriptedPath), expected);
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events[0], "dest:" + expected);
}

// Values are joined with "<br>"; a Text without a value appends the following block, with trailing
// blanks removed and a CR LF after each line. An empty value adds nothing, so "Text=" then
// "Text=X" gives "X" with no leading "<br>".
TEST(ScriptPasses, TextAccumulatesValuesAndBlocks) {
  RecordingHost host;
  host.Run(
      "Text=A\r\n"
      "Text=B\r\n"
      "Text\r\n"
      "{\r\n"
      "Line one   \r\n"
      "Title=Inside\r\n"
      "}\r\n",
      ScriptPass::DialogTexts);
  EXPECT_EQ(host.StartText(), "A<br>B<br>Line one\r\nTitle=Inside\r\n");
  // The block's lines are read again as lines: the Title inside it acts.
  EXPECT_EQ(host.events, (Events{"title:Inside"}));

  RecordingHost empty;
  empty.Run("Text=\r\nText=X", ScriptPass::DialogTexts);
  EXPECT_EQ(empty.StartText(), "X");
}

// Each License replaces the license text with its own block, so only the second block is left, its
// trailing blanks trimmed.
TEST(ScriptPasses, LicenseTakesTheBlockAndTheLastOneWins) {
  RecordingHost host;
  host.Run(
      "License=First\r\n{\r\nOne\r\n}\r\n"
      "License=\r\n{\r\nTwo  \r\nTitle=Not here\r\n}\r\n",
      ScriptPass::LicenseView);
  EXPECT_EQ(host.LicenseText(), "Two\r\nTitle=Not here\r\n");
  // An empty value leaves the title; Title acts only for the start window.
  EXPECT_EQ(host.events, (Events{"license-title:First"}));
}

// A value holding a comma is cut into fields, question then title, by the field quoting rules;
// otherwise "@" splits it. "\n" becomes a line break and "\\" one backslash, while other
// backslashes stay. With no value or an empty one, a folder is still made but nothing is asked.
// Each TempMode line makes a new folder.
TEST(ScriptPasses, TempModeAsksItsQuestion) {
  struct Case {
    const char* script;
    Events events;
  };
  const Case cases[] = {
      {"TempMode=Continue?@Install", {"dest:T:\\ZubSFX0", "ask:Continue?|Install"}},
      {"TempMode=Continue?,Install", {"dest:T:\\ZubSFX0", "ask:Continue?|Install"}},
      {"TempMode=\"Go, now?\",Install", {"dest:T:\\ZubSFX0", "ask:Go, now?|Install"}},
      {"TempMode", {"dest:T:\\ZubSFX0"}},
      {"TempMode=", {"dest:T:\\ZubSFX0"}},
      {"TempMode=One\\nTwo\\\\end\\x@T", {"dest:T:\\ZubSFX0", "ask:One\nTwo\\end\\x|T"}},
      // An empty title after "@", or a comma anywhere: the fields decide.
      {"TempMode=Q@", {"dest:T:\\ZubSFX0", "ask:Q@|"}},
      {"TempMode=a@b,c", {"dest:T:\\ZubSFX0", "ask:a@b|c"}},
      {"TempMode=A@B\nTempMode=C@D",
       {"dest:T:\\ZubSFX0", "ask:A|B", "dest:T:\\ZubSFX1", "ask:C|D"}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.Run(c.script, ScriptPass::TempFolder);
    EXPECT_EQ(host.events, c.events) << c.script;
    // With the default Yes the run goes on: nothing is declined and no stop is requested.
    EXPECT_FALSE(host.run.tempDeclined);
    EXPECT_EQ(host.installerState.stopState, StopState::Running);
  }
}

// A No closes the start window with result 1, marks the folder declined and requests a stop of the
// installer.
TEST(ScriptPasses, TempModeDeclinedStopsTheRun) {
  RecordingHost host;
  host.answers = {false};
  host.Run("TempMode=Continue?@Install", ScriptPass::TempFolder);
  EXPECT_EQ(host.events, (Events{"dest:T:\\ZubSFX0", "ask:Continue?|Install", "end:1"}));
  EXPECT_TRUE(host.run.tempDeclined);
  EXPECT_EQ(host.installerState.stopState, StopState::StopRequested);

  // With the command-line switch nothing is asked.
  RecordingHost silent;
  // The folder is still made and made the destination; only the question is skipped, so the queued
  // No is never used.
  silent.run.silentFromCommandLine = true;
  silent.answers = {false};
  silent.Run("TempMode=Continue?@Install", ScriptPass::TempFolder);
  EXPECT_EQ(silent.events, (Events{"dest:T:\\ZubSFX0"}));
  EXPECT_FALSE(silent.run.tempDeclined);
}

// In Prescan, TempMode turns a silentMode of 0 into 2 and leaves any other mode as it is, asking
// nothing.
TEST(ScriptPasses, TempModePrescanMakesTheRunSilent) {
  const int cases[][2] = {{0, 2}, {1, 1}, {5, 5}};
  for (const auto& c : cases) {
    RecordingHost host;
    host.run.silentMode = c[0];
    host.Run("TempMode=Q@T", ScriptPass::Prescan);
    EXPECT_TRUE(host.run.tempMode);
    EXPECT_EQ(host.run.silentMode, c[1]);
    EXPECT_TRUE(host.events.empty());
  }
}

// One host runs the four passes in turn, so events pile up in pass order. The "extra" seventh
// Shortcut field is dropped, a quoted field keeps its comma, both Setup lines run, and an empty
// Delete still reports an empty mask.
TEST(ScriptPasses, ActionsGetTheirValuesAndFields) {
  RecordingHost host;
  const std::string script =
      "Shortcut=P,\"C:\\Prog Files\\app.exe\" -x,Sub, \"Desc, long\",,icon.ico,extra\r\n"
      "shortcut=t\r\n"
      "Delete=old\\*.*\r\n"
      "Delete=\r\n"
      "Setup=\"%ZUBTEST_NONE%\\setup.exe\" /s\r\n"
      "Setup=second.exe\r\n"
      "Presetup=check.exe\r\n";
  for (ScriptPass pass : {ScriptPass::MakeShortcuts, ScriptPass::DeleteBefore, ScriptPass::RunSetup,
                          ScriptPass::RunPresetup}) {
    host.Run(script, pass);
  }
  EXPECT_EQ(host.events, (Events{
                             "shortcut:P|C:\\Prog Files\\app.exe -x|Sub|Desc, long||icon.ico",
                             "shortcut:t|||||",
                             "delete:old\\*.*",
                             "delete:",
                             "setup:\"%ZUBTEST_NONE%\\setup.exe\" /s",
                             "setup:second.exe",
                             "presetup:check.exe",
                         }));
}

}  // namespace
}  // namespace zub
