/*
 * Tests the shared message layer. It covers the precedence of recorded exit codes, the built-in
 * texts and which ids have one, the rotating result buffers of messageText, and the translator
 * hook. It also covers the standard error reports, which go to a RecordingFrontEnd created in each
 * test. These reports keep or drop the system's last-error code around logging. Write-retry
 * prompts are tested with and without a front end, and death tests check that fatal stops remove
 * half-written files and exit with their codes. Exit code, translator and reason display are
 * global, so each test resets what it changes.
 */
#include "common/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

#include "common/disk_file.h"
#include "platform/os_api.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

using test::RecordingFrontEnd;
using test::TempFolder;

// The cases fix the pairwise order: 3 outranks 2 and 2 outranks 1 in either order, and 255 neither
// replaces nor is replaced by 1 or 2. Other pairs, such as 9 and 3, 8 and 6, or 8 and 0, end with
// the later code, and an empty sequence gives 0.
TEST(ExitCode, PrecedenceOfRecordedCodes) {
  struct Case {
    std::vector<uint32_t> codes;
    uint32_t expected;
  };
  const Case cases[] = {
      {{}, 0},        {{1, 3}, 3}, {{3, 1}, 3},     {{3, 2}, 3},    {{1, 2}, 2},     {{9, 3}, 3},
      {{3, 9}, 9},    {{2, 1}, 2}, {{255, 1}, 255}, {{1, 255}, 1},  {{255, 2}, 255}, {{2, 255}, 2},
      {{5, 8, 6}, 6}, {{0, 1}, 1}, {{8, 0}, 0},     {{2, 2, 1}, 2},
  };
  for (const Case& c : cases) {
    // The recorded code is global state, so it is cleared before each case and once more after the
    // loop for later tests.
    ResetExitCode();
    std::string sequence;
    for (uint32_t code : c.codes) {
      SetExitCode(code);
      sequence += std::to_string(code) + " ";
    }
    EXPECT_EQ(RecordedExitCode(), c.expected) << "after " << sequence;
  }
  ResetExitCode();
}

TEST(MessageCatalog, BuiltInTexts) {
  EXPECT_STREQ(messageText(kMsgFileHeaderCorrupt), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(messageText(kMsgWriteError),
               "Write error in the file %s. Probably the disk is full");
  EXPECT_STREQ(messageText(kMsgEncryptedCrcFailed),
               "CRC failed in the encrypted file %s (wrong password ?)");
  EXPECT_STREQ(messageText(kMsgErrorsEncountered),
               "Errors encountered while performing the operation\nLook at the information "
               "window for more details");
  EXPECT_STREQ(messageText(kMsgInstructions4), "manually.</lI><br><br>");
  // The texts the console module words differently stay as they are here.
  EXPECT_STREQ(messageText(kMsgFilesNotCreated),
               "Some files could not be created.\nPlease close all applications, reboot Windows "
               "and restart this installation");
  EXPECT_STREQ(messageText(kMsgInstructions1),
               "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>");
  EXPECT_STREQ(messageText(kMsgInstructions2),
               "<li>Use <b>Browse</b> button to select the destination");
  EXPECT_STREQ(messageText(kMsgInstructions3),
               "folder from the folders tree. It can be also entered");
  EXPECT_STREQ(messageText(kMsgClose), "Close");

  // Exactly the ids 100..121, 123..133 and 150..155 have a text.
  for (int id = 90; id < 170; id++) {
    const bool hasText = (id >= 100 && id <= 133 && id != 122) || (id >= 150 && id <= 155);
    EXPECT_EQ(messageText(id)[0] != 0, hasText) << id;
  }
  // These ids are defined but have an empty built-in text.
  for (int id :
       {kMsgSeekError, kMsgNothingExtracted, kMsgSecurityNotApplied, kMsgOutputIsDevice,
        kMsgBadOutputName, kMsgServiceData1135, kMsgServiceData1136, kMsgServiceData1137}) {
    EXPECT_STREQ(messageText(id), "") << id;
  }
}

TEST(MessageCatalog, EightResultsStayValid) {
  // The results are compared with builtInMessageText, while the pointer check below shows that
  // messageText returns its own buffers rather than the built-in strings.
  const int ids[8] = {100, 101, 102, 103, 107, 109, 117, 125};
  const char* results[8];
  for (int i = 0; i < 8; i++) results[i] = messageText(ids[i]);
  for (int i = 0; i < 8; i++) EXPECT_STREQ(results[i], builtInMessageText(ids[i])) << ids[i];
  // The ninth call reuses the first buffer.
  EXPECT_EQ(messageText(133), results[0]);
}

TEST(MessageCatalog, TranslatorSeesEveryTextAndMaySupplyMissingOnes) {
  // The translator edits each text in place within the given capacity; it is called for empty
  // texts too, which is how it can supply one.
  SetMessageTranslator([](char* text, int capacity) {
    if (std::strcmp(text, "Close") == 0) std::snprintf(text, capacity, "Schliessen");
    if (text[0] == 0) std::snprintf(text, capacity, "translated empty");
  });
  EXPECT_STREQ(messageText(kMsgClose), "Schliessen");
  EXPECT_STREQ(messageText(kMsgSeekError), "translated empty");
  EXPECT_STREQ(messageText(kMsgError), "Error");
  // Passing nullptr removes the hook, and the built-in text returns.
  SetMessageTranslator(nullptr);
  EXPECT_STREQ(messageText(kMsgClose), "Close");
}

TEST(StandardReports, OpenAndCreateErrorsAreLoggedWithoutCode) {
  RecordingFrontEnd frontEnd;
  ResetExitCode();
  ReportOpenError("a.zub");
  ReportCreateError("out\\b.txt");
  // Reports log "Cannot open" or "Cannot create" with the name and count an error, yet leave the
  // recorded exit code at 0.
  EXPECT_EQ(frontEnd.errorLines,
            (std::vector<std::string>{"Cannot open a.zub", "Cannot create out\\b.txt"}));
  EXPECT_EQ(frontEnd.errorCount, 2);
  EXPECT_EQ(RecordedExitCode(), 0u);

  // Once a stop has been requested, reports write nothing.
  frontEnd.running = false;
  ReportOpenError("c.zub");
  EXPECT_EQ(frontEnd.errorLines.size(), 2u);
}

// Writing the log changes the system's error code, as a window would.
class ErrorCodeChangingFrontEnd : public RecordingFrontEnd {
 public:
  // Logging first, then changing the last error, mimics a front end whose window work overwrites
  // the code.
  void logErrorLine(const char* text) override {
    RecordingFrontEnd::logErrorLine(text);
    OsSetLastError(kOsErrorInvalidParameter);
  }
};

TEST(StandardReports, ReportsKeepTheLastErrorForTheCaller) {
  ErrorCodeChangingFrontEnd frontEnd;
  OsSetLastError(kOsErrorAccessDenied);
  // The report saves the nonzero last error before logging and puts it back afterwards, so the
  // caller still sees access denied.
  ReportOpenError("a.zub");
  EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
  EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"Cannot open a.zub"}));
  // A code of 0 is not restored.
  OsSetLastError(kOsErrorNone);
  ReportCreateError("b.txt");
  EXPECT_EQ(OsLastError(), kOsErrorInvalidParameter);
  // logError keeps nothing.
  OsSetLastError(kOsErrorAccessDenied);
  logError("%s", "plain");
  EXPECT_EQ(OsLastError(), kOsErrorInvalidParameter);
  // The count includes the plain logError line, not only the two reports.
  EXPECT_EQ(frontEnd.errorCount, 3);
}

#ifndef _WIN32
TEST(StandardReports, FileErrorsCarryTheSystemsReasonOnlyWhenAsked) {
  RecordingFrontEnd frontEnd;
  TempFolder temp;
  const std::string missing = temp.Name("missing.txt");
  DiskFile file;
  // The first failure is logged without a reason; after SetSystemReasonShown(true) the system's
  // text follows ": ".
  EXPECT_FALSE(file.OpenForRead(missing.c_str()));
  SetSystemReasonShown(true);
  EXPECT_FALSE(file.OpenForRead(missing.c_str()));
  // A failure the file layer finds itself has a reason too; no failure has none.
  OsSetLastError(kOsErrorDiskFull);
  // ReportFileError takes the reason from the current last error, so a failure found by the file
  // layer itself shows one, and a code of 0 adds nothing.
  ReportFileError(kMsgCannotCreate, "full.txt");
  OsSetLastError(kOsErrorNone);
  ReportFileError(kMsgCannotCreate, "none.txt");
  // The switch is reset before the comparison so that later tests see the default.
  SetSystemReasonShown(false);
  EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{
                                     "Cannot open " + missing,
                                     "Cannot open " + missing + ": No such file or directory",
                                     "Cannot create full.txt: No space left on device",
                                     "Cannot create none.txt",
                                 }));
}
#endif

TEST(StandardReports, WriteRetryBoxKeepsLastError) {
  RecordingFrontEnd frontEnd;
  // The answers are given in order, and onWriteRetry changes the last error while the prompt is
  // open.
  frontEnd.writeRetryAnswers = {true, false};
  frontEnd.onWriteRetry = [] { OsSetLastError(kOsErrorAccessDenied); };
  OsSetLastError(kOsErrorDiskFull);
  EXPECT_TRUE(AskWriteRetry("big.bin"));
  // After the prompt, the disk-full code set before the call is back despite the change made
  // during it.
  EXPECT_EQ(OsLastError(), kOsErrorDiskFull);
  EXPECT_FALSE(AskWriteRetry("big.bin"));
  ASSERT_EQ(frontEnd.writeRetryPrompts.size(), 2u);
  EXPECT_EQ(frontEnd.writeRetryPrompts[0],
            "Write error in the file big.bin. Probably the disk is full");
}

#ifdef _WIN32
// Plays the user of the message box that the thread `owner` shows: waits for
// it, presses `button` and returns "caption|text" (empty when no box came).
std::string PressBoxButton(DWORD owner, int button) {
  struct Search {
    HWND box = nullptr;
  } search;
  // The helper polls up to 500 times at 20 ms intervals for a visible dialog-class window of the
  // owner thread.
  for (int tries = 0; tries < 500 && search.box == nullptr; tries++) {
    Sleep(20);
    EnumThreadWindows(
        owner,
        [](HWND window, LPARAM context) -> BOOL {
          char name[16];
          if (IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) != 0 &&
              std::strcmp(name, "#32770") == 0) {
            reinterpret_cast<Search*>(context)->box = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
  }
  if (search.box == nullptr) return "";
  char caption[256];
  char text[1024];
  GetWindowTextA(search.box, caption, sizeof caption);
  GetDlgItemTextA(search.box, 0xFFFF, text, sizeof text);  // the box's message
  // PostMessageA queues the button click and returns without waiting for the box to close.
  PostMessageA(search.box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(search.box, button)));
  return std::string(caption) + "|" + text;
}
#endif

TEST(StandardReports, WriteRetryBoxWithoutFrontEnd) {
#ifdef _WIN32
  // Windows asks with a message box of its own; each button gives its answer.
  const struct {
    int button;
    bool retry;
  } presses[] = {{IDCANCEL, false}, {IDRETRY, true}};
  for (const auto& press : presses) {
    std::string seen;
    const DWORD owner = GetCurrentThreadId();
    // The helper thread is started before AskWriteRetry, because that call blocks in the box on
    // this thread until a button is pressed.
    std::thread user([&] { seen = PressBoxButton(owner, press.button); });
    EXPECT_EQ(AskWriteRetry("big.bin"), press.retry);
    user.join();
    EXPECT_EQ(seen, "Error|Write error in the file big.bin. Probably the disk is full");
  }
#else
  // Without a window system to ask, the answer is Cancel.
  EXPECT_FALSE(AskWriteRetry("big.bin"));
#endif
}

using FatalStopDeathTest = ::testing::Test;

TEST(FatalStopDeathTest, ExitsWithGivenCodeAfterClosingFiles) {
  // The parent checks the folder's files after the child has exited, so the folder is made with
  // SharedWithDeathTests.
  TempFolder temp{TempFolder::SharedWithDeathTests{}};
  temp.WriteFile("input.bin", "archive bytes");
  const std::string output = temp.Name("half.bin");
  const std::string kept = temp.Name("kept.bin");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.echoToStderr = true;
        frontEnd.onFatal = [] {
          // The front end runs after the files were closed.
          std::fprintf(stderr, "open files at front end: %d\n", OpenFileCount());
        };
        DiskFile input;
        input.OpenForRead(temp.Name("input.bin").c_str());
        DiskFile half;
        half.Create(output.c_str());
        half.Write("partial", 7);
        DiskFile keep;
        keep.Create(kept.c_str());
        keep.deleteOnAbort = false;
        SetExitCode(kExitDamaged);
        FatalStop(kExitFatal);
      },
      ::testing::ExitedWithCode(2), "front end: fatal stop\nopen files at front end: 1\n");
  // The created file was removed at the stop, the one with deleteOnAbort false stays, and the
  // input read is unchanged.
  EXPECT_FALSE(temp.Exists("half.bin"));
  EXPECT_TRUE(temp.Exists("kept.bin"));
  EXPECT_EQ(temp.ReadFile("input.bin"), "archive bytes");
}

TEST(FatalStopDeathTest, OutOfMemoryIsLoggedEvenWhenStopping) {
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.echoToStderr = true;
        frontEnd.running = false;
        FailMemory();
      },
      ::testing::ExitedWithCode(8), "error line: Not enough memory\nfront end: fatal stop");
}

TEST(FatalStopDeathTest, FailuresEndWithTheirCodes) {
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.echoToStderr = true;
        FailRead("vol.zub");
      },
      ::testing::ExitedWithCode(2), "error line: Read error in the file vol.zub\n");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.echoToStderr = true;
        FailWrite("out.bin");
      },
      ::testing::ExitedWithCode(5),
      "error line: Write error in the file out.bin. Probably the disk is full\n");
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.echoToStderr = true;
        FailClose("out.bin");
      },
      ::testing::ExitedWithCode(2), "error line: File close error\n");
  // The seek failure's message has no text: nothing but the stop is seen.
  EXPECT_EXIT(
      {
        RecordingFrontEnd frontEnd;
        frontEnd.echoToStderr = true;
        FailSeek("vol.zub");
      },
      ::testing::ExitedWithCode(2), "^front end: fatal stop\n$");
}

}  // namespace
}  // namespace zub
