// The run controller against a scripted view: the start window's flow, the
// install sequence and its outcomes, and the front-end callbacks.
#include "frontend/installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/times.h"
#include "pack/archive_writer.h"
#include "platform/os_api.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// Records what the controller shows and plays a user from a script.
class ScriptedView final : public StartView {
 public:
  // Install presses the default button whatever its text reads, so in the error tables the second
  // Install is the Close press on the log.
  enum class Action { Install, Cancel };

  // --- the user's script ---
  std::deque<Action> user;       // taken whenever the window waits for the user
  // Act writes it into the box on every Install press; an empty string leaves whatever the
  // controller put there.
  std::string typedDestination;  // typed into box 101 before the first Install
  // Only pumps seen while the installer is extracting advance the count, and the first such pump
  // is number 1, so the default of -1 never matches and 1 cancels in the first extracting pump.
  int cancelAtPump = -1;         // press Cancel in this pump (counted while extracting)
  // appendLog raises a flag when this exact line arrives, and the next pumpOneMessage turns the
  // flag into one Cancel press.
  std::string cancelAfterLine;   // or in the first pump after this log line
  // These reply queues are consumed front first, one reply per question; askReplace answers No
  // once this one is empty.
  std::deque<ReplaceChoice> replaceReplies;
  std::deque<std::string> renameReplies;    // "" cancels the rename window
  std::deque<std::string> passwordReplies;  // "<cancel>" cancels
  std::deque<bool> licenseReplies;          // accepted when empty
  std::deque<bool> yesNoReplies;            // No when empty

  // --- recorded ---
  std::vector<std::string> shownTexts;
  // Lines passed to appendLog with the error flag are stored with the prefix, so a test can check
  // error and plain lines in one comparison.
  std::vector<std::string> log;                            // "E:" prefix for error lines
  std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
  std::string destinationBox;
  std::string defaultButton = "Install";
  // A control with no entry was never touched by the controller; PressInstall counts a destination
  // box with no entry as enabled.
  std::map<int, bool> enabled;
  std::vector<int> progress;
  std::vector<std::string> replaceAsked;
  int passwordAsked = 0;
  // Counted only when runStartWindow found nothing pending and handed the turn to the script;
  // posted presses and cancels from pumps are not turns.
  int userTurns = 0;
  int pumps = 0;
  // Advanced only while the installer is extracting, and only on pumps the line trigger did not
  // already take; cancelAtPump is matched against it.
  int extractionPumps = 0;
  int logStarts = 0;
  // Counts calls of waitForMessage, which the fatal stop uses instead of the window loop.
  int waits = 0;
  // Silent runs check this to see whether the destination box was locked when the install began.
  bool boxEnabledAtInstall = true;  // the destination box when Install was last pressed
  std::string startTitle;
  std::string licenseTitle;
  std::vector<std::string> licenses;                       // texts shown
  std::vector<std::string> choices;                        // drop-down list of box 101
  std::vector<std::pair<std::string, std::string>> asked;  // Yes/No: title, question
  // Copied only when the settings' pointer is non-null, so a run without an archive comment leaves
  // it empty.
  std::string comment;                                     // as the initialisation left it
  uint32_t commentLength = 0;
  // Only endWindow sets these; the window loop in runStartWindow keeps going until ended is true.
  bool ended = false;
  int result = -1;

  // Prepares the window through the controller, then loops: a pump that delivered a cancel or a
  // posted press comes first, and only when nothing was pending does the script act. The loop ends
  // only once endWindow has been called.
  void runStartWindow(Installer& run) override {
    installer = &run;
    run.prepareStartWindow();
    if (run.settings.comment != nullptr) comment = run.settings.comment;
    commentLength = run.settings.commentLength;
    while (!ended) {
      if (pumpOneMessage()) continue;
      userTurns++;
      Act();
    }
  }
  // Later calls are ignored, so result keeps the code of the first close.
  void endWindow(int r) override {
    if (ended) return;
    ended = true;
    result = r;
  }
  void showWindow() override {}
  // The press is not made here: the next pumpOneMessage delivers it as an Install press, and it is
  // not counted as a user turn.
  void postDefaultButton() override { posted_ = true; }
  // The user's next action, when the controller waits for one outside the
  // window's own loop (the fatal stop).
  void waitForMessage() override {
    waits++;
    Act();
  }
  // A pending cancel is delivered before a posted press. Returning true tells the window loop that
  // a message was handled, so the user gets no turn in that round.
  bool pumpOneMessage() override {
    pumps++;
    // The || short-circuits: when the line trigger fires, extractionPumps is not advanced in that
    // pump.
    const bool cancelNow =
        cancelAfterLineSeen_ ||
        (installer != nullptr && installer->state.extracting && ++extractionPumps == cancelAtPump);
    // Cleared on every pump, so a line-triggered cancel is pressed exactly once.
    cancelAfterLineSeen_ = false;
    if (cancelNow) {
      installer->cancelPressed();
      return true;
    }
    if (posted_) {
      posted_ = false;
      PressInstall();
      return true;
    }
    return false;
  }
  // Only the destination box has text; every other control reads as empty. snprintf cuts the text
  // to capacity minus one bytes plus the terminator.
  void getControlText(int id, char* out, int capacity) override {
    std::snprintf(out, size_t(capacity), "%s",
                  id == kIdDestinationBox ? destinationBox.c_str() : "");
  }
  // Only the destination box and the default button's caption are recorded; other controls' texts
  // are dropped.
  void setControlText(int id, const char* text) override {
    if (id == kIdDestinationBox) destinationBox = text;
    if (id == kIdDefaultButton) defaultButton = text;
  }
  void enableControl(int id, bool enable) override { enabled[id] = enable; }
  void showText(const char* text) override { shownTexts.emplace_back(text); }
  void startLog() override { logStarts++; }
  void clearTextPane() override {}
  void focusTextPane() override {}
  // The comparison runs on the raw line, before the error prefix is added.
  void appendLog(const char* line, bool error) override {
    log.push_back((error ? "E:" : "") + std::string(line));
    if (line == cancelAfterLine) cancelAfterLineSeen_ = true;
  }
  void setProgress(int percent) override { progress.push_back(percent); }
  void messageBox(const char* text, const char* caption) override {
    boxes.emplace_back(caption, text);
  }
  // The text is recorded even when the reply declines it, so a test can count the licence windows.
  bool showLicense(const char* text) override {
    licenses.emplace_back(text);
    const bool accepted = licenseReplies.empty() || licenseReplies.front();
    if (!licenseReplies.empty()) licenseReplies.pop_front();
    return accepted;
  }
  void setStartTitle(const char* title) override { startTitle = title; }
  void setLicenseTitle(const char* title) override { licenseTitle = title; }
  void addDestinationChoice(const char* text) override { choices.emplace_back(text); }
  // An empty queue answers No, so a question the script did not plan for declines.
  bool askYesNo(const char* question, const char* title) override {
    asked.emplace_back(title, question);
    const bool yes = !yesNoReplies.empty() && yesNoReplies.front();
    if (!yesNoReplies.empty()) yesNoReplies.pop_front();
    return yes;
  }
  // An empty queue and the "<cancel>" reply both cancel. Any other reply, the empty string
  // included, is copied into the caller's buffer and returns true.
  bool askPassword(const char*, char* password, int capacity) override {
    passwordAsked++;
    const std::string reply = passwordReplies.empty() ? "<cancel>" : passwordReplies.front();
    if (!passwordReplies.empty()) passwordReplies.pop_front();
    if (reply == "<cancel>") return false;
    std::snprintf(password, size_t(capacity), "%s", reply.c_str());
    return true;
  }
  // Always declines, so a request for another volume ends like a cancelled one.
  bool askNextVolume(char*) override { return false; }
  // The name is recorded before the reply is taken, so replaceAsked also counts questions answered
  // by the default No.
  ReplaceChoice askReplace(const char* name, const TimeFields&, uint64_t) override {
    replaceAsked.emplace_back(name);
    if (replaceReplies.empty()) return ReplaceChoice::No;
    const ReplaceChoice choice = replaceReplies.front();
    replaceReplies.pop_front();
    return choice;
  }
  // An empty reply or an empty queue cancels the rename window and leaves the caller's name
  // untouched.
  bool askRename(char* name, int capacity) override {
    const std::string reply = renameReplies.empty() ? "" : renameReplies.front();
    if (!renameReplies.empty()) renameReplies.pop_front();
    if (reply.empty()) return false;
    std::snprintf(name, size_t(capacity), "%s", reply.c_str());
    return true;
  }

  // The controller the buttons press (set by runStartWindow, or by a test).
  Installer* installer = nullptr;

 private:
  // Records the state of the destination box at the moment of the press, before the controller can
  // change it.
  void PressInstall() {
    boxEnabledAtInstall = enabled.count(kIdDestinationBox) == 0 || enabled[kIdDestinationBox];
    installer->installPressed();
  }

  // The user's next button press.
  void Act() {
    if (user.empty()) {
      ADD_FAILURE() << "the window waits for the user, but the script is over";
      installer->cancelPressed();
      return;
    }
    const Action action = user.front();
    user.pop_front();
    if (action == Action::Install) {
      if (!typedDestination.empty()) destinationBox = typedDestination;
      PressInstall();
    } else {
      installer->cancelPressed();
    }
  }

  bool posted_ = false;
  bool cancelAfterLineSeen_ = false;
};

// Unknown ids give an empty string instead of a null pointer, so a comparison with a missing
// message fails instead of crashing.
std::string Message(int id) {
  const char* text = builtInMessageText(id);
  return text != nullptr ? text : "";
}

// The message is used as a printf format with one %s for the name; for example, message 101 with
// "a.txt" gives the log line the controller writes for that entry. The text is cut to 1,023 bytes.
std::string Format(int id, const std::string& name) {
  char line[1024];
  std::snprintf(line, sizeof line, Message(id).c_str(), name.c_str());
  return line;
}

// Each test gets its own temp folder, with an "out" folder inside it that is both the current
// folder and the offered destination.
class InstallerRun : public ::testing::Test {
 protected:
  // The exit code is reset so that a code left by an earlier test cannot leak into this one's
  // result.
  void SetUp() override {
    ResetExitCode();
    savedFolder_ = fs::current_path();
    fs::create_directory(temp_.Native("out"));
    // The run starts in the folder it offers as the destination.
    fs::current_path(temp_.Native("out"));
  }
  // The saved folder is restored first, so the temp folder is no longer the current one when it is
  // removed.
  void TearDown() override {
    fs::current_path(savedFolder_);
    ResetExitCode();
  }

  // The installer file: an archive alone is enough, the reader finds its
  // marker at the start.
  std::string WriteInstaller(const std::function<void(ArchiveWriter&)>& body) {
    // Each call builds a fresh archive and overwrites setup.bin, so table cases do not share
    // entries.
    ArchiveWriter writer;
    writer.Marker();
    writer.MainBlock();
    body(writer);
    writer.End();
    std::ofstream(temp_.Native("setup.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(writer.bytes().data()),
               std::streamsize(writer.bytes().size()));
    return temp_.Name("setup.bin");
  }

  // A table's next case: a new view and exit code, an empty destination.
  void NextCase() {
    ResetExitCode();
    view_ = ScriptedView();
    // Out of the folder first: a current folder cannot be removed everywhere.
    fs::current_path(temp_.Native());
    fs::remove_all(temp_.Native("out"));
    fs::create_directory(temp_.Native("out"));
    fs::current_path(temp_.Native("out"));
  }

  // The controller lives only for this call; its state is copied out so tests can check the stop
  // state and error count afterwards.
  uint32_t Run(const char* commandLine, const std::string& module) {
    Installer installer(view_);
    const uint32_t code = installer.runInstaller(commandLine, module.c_str());
    // Whatever was typed is gone once the run is over.
    for (char c : installer.state.password) EXPECT_EQ(c, 0);
    finalState_ = installer.state;
    return code;
  }

  // Paths are relative to "out" in generic form with forward slashes, and they are sorted so that
  // comparisons do not depend on the order of the directory walk.
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(temp_.Native("out"))) {
      names.push_back(fs::relative(entry.path(), temp_.Native("out")).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempFolder temp_;
  fs::path savedFolder_;
  ScriptedView view_;
  InstallerState finalState_;
};

// A plain interactive run: one Install press extracts all three entries and ends with code 0 and
// window result 1.
TEST_F(InstallerRun, InteractiveRunShowsInstructionsExtractsAndCloses) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) {
    w.File("a.txt", "alpha");
    w.Folder("sub");
    w.File("sub\\b.txt", "beta");
  });
  view_.user = {ScriptedView::Action::Install};
  EXPECT_EQ(Run("\"setup\"", module), 0u);

  // The expected instructions are messages 150 to 155, each preceded by one space.
  std::string instructions;
  for (int id = 150; id <= 155; id++) {
    instructions += ' ';
    instructions += Message(id);
  }
  EXPECT_EQ(view_.shownTexts, std::vector<std::string>{instructions});
  EXPECT_EQ(view_.userTurns, 1);
  EXPECT_EQ(view_.result, 1);
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_EQ(view_.log, (std::vector<std::string>{Format(101, "a.txt"), Format(101, "sub"),
                                                 Format(101, "sub\\b.txt")}));
  EXPECT_EQ(view_.logStarts, 1);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
  // The box showed the starting folder; the buttons are usable again afterwards.
  EXPECT_EQ(fs::path(view_.destinationBox), fs::path(temp_.Name("out")));
  EXPECT_TRUE(view_.enabled[kIdDefaultButton]);
  // After the run the default button is enabled again while the destination box stays disabled.
  EXPECT_FALSE(view_.enabled[kIdDestinationBox]);
}

// The archive comment reaches the settings unchanged, with its length: "Title=Hello\r\n" is 13
// bytes and "Silent=0\r\n" is 10, giving 23.
TEST_F(InstallerRun, ArchiveCommentIsKeptForTheScript) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) {
    w.Comment("Title=Hello\r\nSilent=0\r\n");
    w.File("a.txt", "alpha");
  });
  view_.user = {ScriptedView::Action::Install};
  EXPECT_EQ(Run("\"setup\"", module), 0u);
  EXPECT_EQ(view_.comment, "Title=Hello\r\nSilent=0\r\n");
  EXPECT_EQ(view_.commentLength, 23u);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"a.txt"});
}

// With -s the run extracts without any user turn and still ends with window result 1.
TEST_F(InstallerRun, SilentSwitchInstallsDuringInitialisationWithoutTheUser) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  EXPECT_EQ(Run("\"setup\" -s", module), 0u);
  EXPECT_EQ(view_.userTurns, 0);
  // Launched programs and script values find the installer through it.
  char sfxName[kNameCapacity];
  ASSERT_TRUE(OsGetEnv("sfxname", sfxName, sizeof sfxName));
  std::string native = module;  // the system's own form of the path
#ifndef _WIN32
  // On other systems the installer name's backslashes are turned into slashes before it is
  // compared with the variable.
  std::replace(native.begin(), native.end(), '\\', '/');
#endif
  EXPECT_EQ(std::string(sfxName), native);
  EXPECT_TRUE(view_.shownTexts.empty());  // a hidden window shows no instructions
  EXPECT_EQ(view_.result, 1);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"a.txt"});
}

// A Cancel before Install gives exit code 255 and window result 0 and leaves the controller
// closing, with nothing logged or extracted.
TEST_F(InstallerRun, CancelBeforeInstallEndsWithUserBreakAndExtractsNothing) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  view_.user = {ScriptedView::Action::Cancel};
  EXPECT_EQ(Run("\"setup\"", module), 255u);
  EXPECT_EQ(view_.result, 0);
  EXPECT_TRUE(view_.log.empty());
  EXPECT_TRUE(OutFiles().empty());
  EXPECT_EQ(finalState_.stopState, StopState::Closing);
}

// The cancel is pressed in the pump after b.txt's line, so b.txt is announced but not extracted,
// and c.txt is never reached.
TEST_F(InstallerRun, CancelDuringExtractionStopsAtTheNextAnnouncement) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) {
    w.File("a.txt", "alpha");
    w.File("b.txt", "beta");
    w.File("c.txt", "gamma");
  });
  view_.user = {ScriptedView::Action::Install};
  view_.cancelAfterLine = Format(101, "b.txt");  // pressed in the announcement's pump
  EXPECT_EQ(Run("\"setup\"", module), 255u);
  // The line of the entry is still written; nothing is extracted from it on.
  EXPECT_EQ(view_.log, (std::vector<std::string>{Format(101, "a.txt"), Format(101, "b.txt")}));
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_EQ(view_.result, 0);
}

// Each case breaks one entry and follows it with a good one. The run goes on past the error,
// writes good.txt, shows one summary box with caption 126 and the case's message, and waits on a
// button captioned 125.
TEST_F(InstallerRun, ErrorsEndInTheSummaryAndAClosePress) {
  struct Case {
    const char* what;
    std::function<void(ArchiveWriter&)> body;
    uint32_t code;
    int summary;
    const char* blocker = nullptr;  // a file put into the destination first
  };
  const Case cases[] = {
      {"crc",
       [](ArchiveWriter& w) {
         EntryShape e = StoredFile("bad.txt", "payload");
         // Flipping the lowest bit makes the stored checksum disagree with the payload.
         e.fileCrc ^= 1;
         w.Entry(e, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("payload"), 7));
         w.File("good.txt", "fine");
       },
       3, 132},
      {"unknown method",
       [](ArchiveWriter& w) {
         // The header is given values the test treats as an unknown method; the entry's data is
         // still written.
         EntryShape e = StoredFile("old.txt", "xx");
         e.unpackVersion = 20;
         e.method = 0x33;
         w.Entry(e, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("xx"), 2));
         w.File("good.txt", "fine");
       },
       1, 127},
      {"cannot create",
       [](ArchiveWriter& w) {
         w.File("blocked\\x.txt", "x");
         w.File("good.txt", "fine");
       },
       9, 131, "blocked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    // A plain file named "blocked" in the destination stops the folder of the same name, and so
    // blocked\x.txt, from being created.
    if (c.blocker != nullptr) std::ofstream(temp_.Native(std::string("out/") + c.blocker)) << "";
    const std::string module = WriteInstaller(c.body);
    // Install, then Close on the log.
    view_.user = {ScriptedView::Action::Install, ScriptedView::Action::Install};
    EXPECT_EQ(Run("\"setup\"", module), c.code);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].first, Message(126));
    EXPECT_EQ(view_.boxes[0].second, Message(c.summary));
    EXPECT_EQ(view_.defaultButton, Message(125));
    EXPECT_EQ(view_.userTurns, 2);
    std::vector<std::string> expected = {"good.txt"};
    // The blocker file is still in the destination, so it is listed before good.txt.
    if (c.blocker != nullptr) expected.insert(expected.begin(), c.blocker);
    EXPECT_EQ(OutFiles(), expected);
  }
}

// The installer is placed where its name, cut to the buffer's 1,023 bytes, would point. The run is
// given that name with ".exe" added, so a cut name would open it. A nonzero code with nothing
// extracted shows the name was not cut.
TEST_F(InstallerRun, AnInstallerPathLongerThanItsBufferIsNotOpenedCut) {
#ifdef _WIN32
  GTEST_SKIP() << "paths of 1,023 bytes need the system's long-path support";
#endif
  // An installer lies exactly where the path would end if it were cut to
  // the buffer's 1,023 bytes; the run is given the longer path.
  std::string folder = "deep";
  // Folder segments of 100 'd' characters are added until the full name is within 150 bytes of
  // kNameCapacity, which keeps every segment below common limits on a single name.
  while (temp_.Name(folder).size() < size_t(kNameCapacity) - 150)
    folder += "\\" + std::string(100, 'd');
  std::string cut = folder + "\\";
  // The file name is padded with 's' until the full name is exactly kNameCapacity minus one bytes
  // long.
  cut += std::string(size_t(kNameCapacity) - 1 - temp_.Name(cut).size(), 's');
  ASSERT_EQ(temp_.Name(cut).size(), size_t(kNameCapacity) - 1);
  std::string nativeFolder = folder;
  std::replace(nativeFolder.begin(), nativeFolder.end(), '\\', '/');
  fs::create_directories(temp_.Native(nativeFolder));
  const std::string installer = WriteInstaller([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  std::string nativeCut = cut;
  std::replace(nativeCut.begin(), nativeCut.end(), '\\', '/');
  fs::rename(temp_.Native("setup.bin"), temp_.Native(nativeCut));
  // The missing archive is shown in the window, which the user closes.
  view_.user = {ScriptedView::Action::Install, ScriptedView::Action::Install};
  // The given name is 4 bytes longer than the file's name, so no file exists under it.
  EXPECT_NE(Run("\"setup\" -s", temp_.Name(cut) + ".exe"), 0u);
  EXPECT_TRUE(OutFiles().empty());
  // The same installer under its own name installs.
  NextCase();
  // The same path at exactly 1,023 bytes fits the buffer and installs.
  EXPECT_EQ(Run("\"setup\" -s", temp_.Name(cut)), 0u);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"a.txt"});
}

// A file with no archive in it: message 120 becomes the first log line, marked as an error; the
// summary box shows 127, the code is 1, and no instructions are shown.
TEST_F(InstallerRun, ArchiveMissingLogsTheErrorInsteadOfTheInstructions) {
  std::ofstream(temp_.Native("plain.bin")) << "no archive in here";
  view_.user = {ScriptedView::Action::Install, ScriptedView::Action::Install};
  EXPECT_EQ(Run("\"setup\"", temp_.Name("plain.bin")), 1u);
  EXPECT_TRUE(view_.shownTexts.empty());
  ASSERT_FALSE(view_.log.empty());
  EXPECT_EQ(view_.log[0], "E:" + Message(120));
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].second, Message(127));
}

// The typed destination lies below a plain file, so it cannot be created. One box shows the quoted
// path, a newline and message 130, one error is counted, and nothing is logged.
TEST_F(InstallerRun, InaccessibleDestinationIsReportedAndNothingRuns) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  std::ofstream(temp_.Native("blocker")) << "a file where a folder should be";
  view_.typedDestination = temp_.Name("blocker\\sub");
  view_.user = {ScriptedView::Action::Install};
  EXPECT_EQ(Run("\"setup\"", module), 1u);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].first, Message(126));
  EXPECT_EQ(view_.boxes[0].second, "\"" + temp_.Name("blocker\\sub") + "\"\n" + Message(130));
  EXPECT_EQ(view_.result, 0);
  EXPECT_EQ(finalState_.errorCount, 1);
  EXPECT_TRUE(view_.log.empty());
}

// The missing folders of a typed destination are created, and the files land in the deepest one.
TEST_F(InstallerRun, TypedDestinationIsCreatedAndReceivesTheFiles) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  view_.typedDestination = temp_.Name("out\\deep\\er");
  view_.user = {ScriptedView::Action::Install};
  EXPECT_EQ(Run("\"setup\"", module), 0u);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"deep", "deep/er", "deep/er/a.txt"}));
}

// Cancelled right after the only entry's announcement, the run still ends with 255 and not with
// the code for an empty install.
TEST_F(InstallerRun, CancelDuringTheFirstEntryEndsWithUserBreak) {
  // Nothing was extracted because the user stopped, not for want of files.
  const std::string module = WriteInstaller([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  view_.user = {ScriptedView::Action::Install};
  view_.cancelAfterLine = Format(101, "a.txt");
  EXPECT_EQ(Run("\"setup\"", module), 255u);
  EXPECT_TRUE(OutFiles().empty());
  EXPECT_EQ(view_.log, std::vector<std::string>{Format(101, "a.txt")});
}

// The controller's state is set up by hand as it would be mid-install, with a log on screen, so
// the fatal stop keeps the window and waits.
TEST_F(InstallerRun, FatalStopEnablesCloseAndWaitsForIt) {
  Installer installer(view_);
  view_.installer = &installer;
  installer.state.mainWindow = &view_;
  installer.state.logStarted = true;  // a log to read: the window stays
  installer.state.extracting = true;
  view_.enabled[kIdDefaultButton] = false;       // as during the install sequence
  view_.user = {ScriptedView::Action::Install};  // the user presses Close
  installer.onFatalStop();
  EXPECT_TRUE(view_.enabled[kIdDefaultButton]);
  EXPECT_EQ(view_.defaultButton, Message(125));
  EXPECT_EQ(installer.state.stopState, StopState::Closing);
  // Nothing was pending: the loop waited for the user once instead of spinning.
  EXPECT_EQ(view_.waits, 1);
  EXPECT_EQ(view_.pumps, 1);
  EXPECT_TRUE(view_.ended);
}

// The script's commands reach the windows. %ZUB_TEST_PRODUCT% is taken from the environment into
// the title, the Text lines are joined with "<br>" and the block's trailing spaces are dropped,
// and the relative Path is offered as "app\one" and receives the files.
TEST_F(InstallerRun, ScriptFillsTheWindowsAndPicksTheDestination) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) {
    w.Comment(
        "Title=Setup of %ZUB_TEST_PRODUCT%\r\n"
        "Text=first\r\n"
        "Text\r\n{\r\nsecond   \r\n}\r\n"
        "Path=.\\app\\one\r\n"
        "License=Terms of use\r\n{\r\nYou agree.\r\n}\r\n"
        "Delete=*.txt\r\n");
    w.File("a.txt", "alpha");
  });
  // The variable is set just before the run and removed right after it, so it does not leak into
  // later tests.
  OsSetEnv("ZUB_TEST_PRODUCT", "Gadget");
  // Delete acts inside the destination only: what lies beside it stays.
  // (Setup, Presetup and shortcuts start programs and write into the user's
  // folders; their own tests run them.)
  std::ofstream(temp_.Native("out/keep.txt")) << "kept";
  view_.user = {ScriptedView::Action::Install};
  EXPECT_EQ(Run("\"setup\"", module), 0u);
  OsSetEnv("ZUB_TEST_PRODUCT", nullptr);

  EXPECT_EQ(view_.startTitle, "Setup of Gadget");
  ASSERT_EQ(view_.shownTexts.size(), 2u);  // the instructions, then the script's text
  EXPECT_EQ(view_.shownTexts[1], "first<br>second\r\n");
  EXPECT_EQ(view_.licenseTitle, "Terms of use");
  EXPECT_EQ(view_.licenses, std::vector<std::string>{"You agree.\r\n"});
  EXPECT_EQ(view_.choices, std::vector<std::string>{"app\\one"});
  EXPECT_EQ(view_.userTurns, 1);
  // keep.txt lies in the starting folder, outside the destination, so Delete=*.txt leaves it in
  // place.
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"app", "app/one", "app/one/a.txt", "keep.txt"}));
}

// With Silent=2 the licence is still shown; declining it ends the run with 255, with no user turns
// and no extraction.
TEST_F(InstallerRun, LicenseDeclinedEndsTheRunBeforeAnythingIsExtracted) {
  const std::string module = WriteInstaller([](ArchiveWriter& w) {
    w.Comment("License\r\n{\r\nTerms\r\n}\r\nSilent=2\r\n");
    w.File("a.txt", "alpha");
  });
  view_.licenseReplies = {false};
  EXPECT_EQ(Run("\"setup\"", module), 255u);
  EXPECT_EQ(view_.licenses.size(), 1u);
  EXPECT_EQ(view_.userTurns, 0);
  EXPECT_EQ(view_.result, 1);
  EXPECT_TRUE(view_.log.empty());
  EXPECT_TRUE(OutFiles().empty());
}

// Each case installs with no user turn; the cases differ in whether the licence window appears and
// whether the destination box was still enabled at the press.
TEST_F(InstallerRun, SilentCommandsInstallWithoutTheUser) {
  const struct {
    const char* script;
    bool licenseShown;
    bool boxEnabled;
  } cases[] = {
      // Hidden: no licence window, nothing shown.
      {"Silent=1\r\nLicense\r\n{\r\nTerms\r\n}\r\n", false, true},
      // Visible, licence still asked, destination locked.
      {"Silent=2\r\nLicense\r\n{\r\nTerms\r\n}\r\n", true, false},
      // A letter counts as 2.
      {"silent=x\r\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    NextCase();
    const std::string module = WriteInstaller([&](ArchiveWriter& w) {
      w.Comment(c.script);
      w.File("a.txt", "alpha");
    });
    EXPECT_EQ(Run("\"setup\"", module), 0u);
    EXPECT_EQ(view_.userTurns, 0);
    EXPECT_EQ(view_.licenses.size(), c.licenseShown ? 1u : 0u);
    EXPECT_EQ(view_.boxEnabledAtInstall, c.boxEnabled);
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"a.txt"});
  }
}

// The existing a.txt holds "old", and each Overwrite value decides whether it is replaced without
// a question, kept without a question, or asked about. The view answers No when asked.
TEST_F(InstallerRun, OverwriteCommandAnswersTheReplacePrompt) {
  const struct {
    const char* script;
    const char* content;  // of a.txt afterwards
    size_t asked;
  } cases[] = {
      {"Overwrite\r\n", "new", 0},   {"Overwrite=1\r\n", "new", 0},
      {"Overwrite=2\r\n", "old", 0}, {"Overwrite=0\r\n", "old", 1},  // asked; the view answers No
      {"Overwrite=3\r\n", "old", 1},                                 // no change: asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    NextCase();
    std::ofstream(temp_.Native("out/a.txt")) << "old";
    const std::string module = WriteInstaller([&](ArchiveWriter& w) {
      w.Comment(c.script);
      w.File("a.txt", "new");
      // Without a second file, a case that keeps a.txt would skip every entry and would not end
      // with code 0.
      w.File("b.txt", "more");  // a run that skips everything ends with a warning
    });
    view_.user = {ScriptedView::Action::Install};
    EXPECT_EQ(Run("\"setup\"", module), 0u);
    EXPECT_EQ(view_.replaceAsked.size(), c.asked);
    EXPECT_EQ(temp_.ReadFile("out/a.txt"), c.content);
  }
}

// The system's temp folder pointed at a folder of the test for the temp mode.
class TempModeRun : public InstallerRun {
 protected:
#ifdef _WIN32
  // The variable is pointed at the test's own "tmp" folder, so the temp mode's folders can be
  // listed and checked.
  static constexpr const char* kTempVariable = "TMP";  // the first one Windows asks
#else
  static constexpr const char* kTempVariable = "TMPDIR";
#endif
  // The old value is saved only if the variable was set. tmpSet_ makes TearDown restore it only
  // once SetUp has replaced it.
  void SetUp() override {
    InstallerRun::SetUp();
    char old[kNameCapacity];
    if (OsGetEnv(kTempVariable, old, sizeof old)) savedTmp_ = old;
    fs::create_directory(temp_.Native("tmp"));
    OsSetEnv(kTempVariable, temp_.Native("tmp").c_str());
    tmpSet_ = true;
  }
  void TearDown() override {
    // The variable is removed again when it was not set before the test.
    if (tmpSet_) OsSetEnv(kTempVariable, savedTmp_ ? savedTmp_->c_str() : nullptr);
    InstallerRun::TearDown();
  }
  std::vector<std::string> TmpEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp_.Native("tmp"))) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  // Empty when the variable was unset before the test; TearDown then removes it instead of
  // restoring a value.
  std::optional<std::string> savedTmp_;
  bool tmpSet_ = false;
};

// In each case the box offers ZubSFX0 under the test's temp folder and the browse button is
// locked. The question's text and title come from "text@title" or from quoted fields, "\n" in the
// script becomes a newline, and /s skips the question. A No gives 255 with nothing logged. The
// temp folder is removed whatever happened.
TEST_F(TempModeRun, ExtractsIntoAFreshFolderAndRemovesItAtTheEnd) {
  const struct {
    const char* what;
    const char* script;
    const char* commandLine;
    std::deque<bool> answers;
    uint32_t code;
    std::vector<std::pair<std::string, std::string>> asked;
  } cases[] = {
      {"question with @",
       "TempMode=Use a temp folder?\\nSure?@Temp\r\n",
       "\"setup\"",
       {true},
       0,
       {{"Temp", "Use a temp folder?\nSure?"}}},
      {"question with fields",
       "TempMode=\"Go, now?\",Temp\r\n",
       "\"setup\"",
       {true},
       0,
       {{"Temp", "Go, now?"}}},
      {"no question", "TempMode\r\n", "\"setup\"", {}, 0, {}},
      {"switch suppresses the question", "TempMode=Go?@Temp\r\n", "\"setup\" /s", {}, 0, {}},
      {"declined", "TempMode=Go?@Temp\r\n", "\"setup\"", {false}, 255, {{"Temp", "Go?"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    const std::string module = WriteInstaller([&](ArchiveWriter& w) {
      w.Comment(c.script);
      w.File("a.txt", "alpha");
    });
    view_.yesNoReplies = c.answers;
    EXPECT_EQ(Run(c.commandLine, module), c.code);
    EXPECT_EQ(view_.asked, c.asked);
    EXPECT_EQ(view_.userTurns, 0);
    // The box offered the first free temp name, and the browse button was locked.
    EXPECT_EQ(view_.destinationBox, temp_.Name("tmp\\ZubSFX0"));
    EXPECT_EQ(view_.log.size(), c.code == 0 ? 1u : 0u);
    EXPECT_TRUE(view_.enabled.count(kIdBrowseButton) && !view_.enabled[kIdBrowseButton]);
    // Whether used or not, the temp folder is gone; nothing went elsewhere.
    EXPECT_TRUE(TmpEntries().empty());
    EXPECT_TRUE(OutFiles().empty());
  }
}

// ZubSFX0 already exists, so the run takes ZubSFX1. Two TempMode lines still leave only the folder
// that was there before.
TEST_F(TempModeRun, RepeatedTempModeLeavesNoFolderOfItsOwnBehind) {
  const std::string module = WriteInstaller([&](ArchiveWriter& w) {
    w.Comment("TempMode\r\nTempMode\r\n");
    w.File("a.txt", "alpha");
  });
  // A folder of someone else under the first name is left alone.
  fs::create_directory(temp_.Native("tmp/ZubSFX0"));
  EXPECT_EQ(Run("\"setup\"", module), 0u);
  EXPECT_EQ(view_.destinationBox, temp_.Name("tmp\\ZubSFX1"));
  EXPECT_EQ(TmpEntries(), std::vector<std::string>{"ZubSFX0"});
}

// The callbacks on their own, outside a run.
class Callbacks : public ::testing::Test {
 protected:
  // Each callback test starts and ends with the exit code reset.
  void SetUp() override { ResetExitCode(); }
  void TearDown() override { ResetExitCode(); }
  ScriptedView view_;
  // view_ is declared above installer_, so it is constructed first and is ready when installer_
  // receives it.
  Installer installer_{view_};
  test::TempFolder temp_;
  TimeFields when_;
};

// An answer "to all" is kept by the Installer that received it, so the second question is not
// passed to the view; a new Installer asks again.
TEST_F(Callbacks, YesToAllAndNoToAllAreRemembered) {
  char name[kNameCapacity] = "x.txt";
  view_.replaceReplies = {ReplaceChoice::YesToAll};
  EXPECT_EQ(installer_.askReplace(name, when_, 1), ReplaceAnswer::Replace);
  EXPECT_EQ(installer_.askReplace(name, when_, 1), ReplaceAnswer::Replace);
  EXPECT_EQ(view_.replaceAsked.size(), 1u);

  Installer other(view_);
  view_.replaceAsked.clear();
  view_.replaceReplies = {ReplaceChoice::NoToAll};
  EXPECT_EQ(other.askReplace(name, when_, 1), ReplaceAnswer::Keep);
  EXPECT_EQ(other.askReplace(name, when_, 1), ReplaceAnswer::Keep);
  EXPECT_EQ(view_.replaceAsked.size(), 1u);
}

// The file is made read-only for its owner; answering Yes gives the owner write permission back
// before Replace is returned.
TEST_F(Callbacks, ReplaceYesMakesAReadOnlyFileWritable) {
  temp_.WriteFile("ro.txt", "old");
  fs::permissions(temp_.Native("ro.txt"), fs::perms::owner_read);
  char name[kNameCapacity];
  std::snprintf(name, sizeof name, "%s", temp_.Name("ro.txt").c_str());
  view_.replaceReplies = {ReplaceChoice::Yes};
  EXPECT_EQ(installer_.askReplace(name, when_, 3), ReplaceAnswer::Replace);
  EXPECT_NE(fs::status(temp_.Native("ro.txt")).permissions() & fs::perms::owner_write,
            fs::perms::none);
}

// A cancelled rename window leads to the replace question being asked again; the second rename's
// 100 characters are cut to 79.
TEST_F(Callbacks, CancelledRenameAsksAgainAndLongNamesAreCut) {
  char name[kNameCapacity] = "x.txt";
  view_.replaceReplies = {ReplaceChoice::Rename, ReplaceChoice::Rename};
  view_.renameReplies = {"", std::string(100, 'n')};
  EXPECT_EQ(installer_.askReplace(name, when_, 1), ReplaceAnswer::Rename);
  EXPECT_EQ(view_.replaceAsked, (std::vector<std::string>{"x.txt", "x.txt"}));
  EXPECT_EQ(std::string(name), std::string(79, 'n'));
}

// Cancel in the replace question only requests the stop; isRunning then reports false.
TEST_F(Callbacks, ReplaceCancelRequestsTheStop) {
  char name[kNameCapacity] = "x.txt";
  view_.replaceReplies = {ReplaceChoice::Cancel};
  EXPECT_EQ(installer_.askReplace(name, when_, 1), ReplaceAnswer::Cancel);
  EXPECT_EQ(installer_.state.stopState, StopState::StopRequested);
  EXPECT_FALSE(installer_.isRunning());
}

// An empty password returns false without a stop, and the next entry asks again. Once "secret" is
// given, it is reused, so the third entry does not ask: two questions in all.
TEST_F(Callbacks, PasswordIsAskedOnceAndACancelStopsTheRun) {
  char out[kPasswordCapacity];
  view_.passwordReplies = {"", "secret"};
  // An empty password counts as none: no stop, and the next entry asks again.
  EXPECT_FALSE(installer_.askPassword("a", out));
  EXPECT_EQ(installer_.state.stopState, StopState::Running);
  EXPECT_TRUE(installer_.askPassword("b", out));
  EXPECT_STREQ(out, "secret");
  EXPECT_TRUE(installer_.askPassword("c", out));
  EXPECT_EQ(view_.passwordAsked, 2);

  Installer refusing(view_);
  std::snprintf(out, sizeof out, "junk");
  view_.passwordReplies = {"<cancel>"};
  EXPECT_FALSE(refusing.askPassword("a", out));
  // A cancelled question also clears the caller's buffer, and the run is marked as stop-requested.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(refusing.state.stopState, StopState::StopRequested);
}

// Trace of the count: of the two calls that write nothing, only one counts (1); "x" is logged and
// counted (2). After the stop request "y" is neither logged nor counted, while logError still logs
// and counts (3).
TEST_F(Callbacks, ErrorLinesCountAndStopSilencesReports) {
  SetFrontEnd(&installer_);
  logError(nullptr);  // counts, writes nothing
  logError("%s", "");
  EXPECT_TRUE(view_.log.empty());
  EXPECT_EQ(installer_.state.errorCount, 1);
  reportError("Cannot open %s", "x");
  installer_.state.stopState = StopState::StopRequested;
  reportError("Cannot open %s", "y");
  logError("forced %d", 1);
  SetFrontEnd(nullptr);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"E:Cannot open x", "E:forced 1"}));
  EXPECT_EQ(installer_.state.errorCount, 3);
}

// The first pump while extracting presses Cancel. Each announcement still writes its line but
// answers false; a true second argument selects message 102 instead of 101.
TEST_F(Callbacks, AnnouncementAfterCancelStillLogsButAnswersStop) {
  installer_.state.extracting = true;
  view_.installer = &installer_;
  view_.cancelAtPump = 1;
  EXPECT_FALSE(installer_.announceFile("big.bin", false));
  EXPECT_TRUE(installer_.announceFile("other", true) == false);
  EXPECT_EQ(view_.log, (std::vector<std::string>{Format(101, "big.bin"), Format(102, "other")}));
}

// "Extracting " is 11 characters, so of the 2,000-character name only the first 1,012 characters
// fit into the 1,023-character line.
TEST_F(Callbacks, LongLinesAreCutTo1023Characters) {
  const std::string name(2000, 'n');
  EXPECT_TRUE(installer_.announceFile(name.c_str(), false));
  ASSERT_EQ(view_.log.size(), 1u);
  EXPECT_EQ(view_.log[0], ("Extracting " + name).substr(0, 1023));
  EXPECT_EQ(view_.log[0].size(), 1023u);
}

// While errors are on screen, Cancel only requests the stop and leaves the window open so the log
// can be read; with no errors, the same press closes the window.
TEST_F(Callbacks, CancelWithErrorsOnScreenOnlyRequestsTheStop) {
  installer_.state.extracting = true;
  installer_.state.errorCount = 1;
  installer_.cancelPressed();
  EXPECT_EQ(installer_.state.stopState, StopState::StopRequested);
  EXPECT_FALSE(view_.ended);
  installer_.state.errorCount = 0;
  installer_.cancelPressed();
  EXPECT_EQ(installer_.state.stopState, StopState::Closing);
  EXPECT_TRUE(view_.ended);
}

// A total of 0 gives 0, and done beyond total is held at 100. Division rounds down: 1/3 gives 33,
// and UINT64_MAX - 1 of UINT64_MAX gives 99, not 100. Sizes in the GiB range, 5 of 10, still give
// 50.
TEST(ProgressPercent, Cases) {
  const uint64_t gib = uint64_t(1) << 30;
  const struct {
    uint64_t done, total;
    int percent;
  } cases[] = {
      {5, 0, 0},
      {7, 5, 100},
      {1, 3, 33},
      {0, 9, 0},
      {9, 9, 100},
      {5 * gib, 10 * gib, 50},
      {UINT64_MAX - 1, UINT64_MAX, 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace zub
