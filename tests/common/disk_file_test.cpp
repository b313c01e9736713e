/*
 * Exercises DiskFile against real files in a TempFolder: 64-bit positions, preallocation, open and
 * create failures, the open-file table read by OpenFileCount and CloseAllOpenFiles, deletion of
 * unfinished output on destruction, PositionGuard, and times and attributes. SetUp clears the
 * recorded exit code, and a RecordingFrontEnd collects what was reported, so expectations check
 * both return values and messages. On POSIX, planted descriptors make system calls fail. With
 * reportErrors cleared, the failure returns to the caller; otherwise death tests expect exit code
 * 2 or 5 after the front end's output.
 */
#include "common/disk_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/messages.h"
#include "common/times.h"
#include "support/test_front_end.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace zub {
namespace {

using test::RecordingFrontEnd;
using test::TempFolder;

// Content cycles through a to z, so any offset can be checked by index: Bytes(200)[93] is 'a' + 93
// % 26, which is 'p'.
std::string Bytes(int count) {
  std::string data;
  for (int i = 0; i < count; i++) data += static_cast<char>('a' + i % 26);
  return data;
}

class DiskFileTest : public ::testing::Test {
 protected:
  // Clearing before each test means RecordedExitCode reflects only this test's calls.
  void SetUp() override { ResetExitCode(); }
  RecordingFrontEnd frontEnd;
  TempFolder temp;
};

TEST_F(DiskFileTest, PositionsAndLengthOverSixtyFourBitCalls) {
  DiskFile file;
  ASSERT_TRUE(file.Create(temp.Name("data.bin").c_str()));
  const std::string data = Bytes(200);
  ASSERT_TRUE(file.Write(data.data(), 200));
  EXPECT_EQ(file.Tell(), 200);

  ASSERT_TRUE(file.Seek(100, SeekOrigin::Begin));
  ASSERT_TRUE(file.Seek(-7, SeekOrigin::Current));
  EXPECT_EQ(file.Tell(), 93);
  EXPECT_EQ(file.Length(), 200);
  EXPECT_EQ(file.Tell(), 93) << "Length() must not move the file";
  EXPECT_EQ(file.ReadByte(), static_cast<uint8_t>(data[93]));

  ASSERT_TRUE(file.Seek(-10, SeekOrigin::End));
  EXPECT_EQ(file.Tell(), 190);
  char buffer[64];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), data.substr(190));
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0) << "end of file";
  EXPECT_EQ(file.ReadByte(), 0);

  // Beyond 4 GiB the high half of the position is used.
  const int64_t far = (int64_t{5} << 32) + 3;
  // (5 << 32) + 3 is 21474836483; Tell must report the full value without anything written that
  // far.
  ASSERT_TRUE(file.Seek(far, SeekOrigin::Begin));
  EXPECT_EQ(file.Tell(), far);
  ASSERT_TRUE(file.Seek(100, SeekOrigin::Begin));
  // Truncate cuts at the current position, 100, not at the far position reached earlier.
  EXPECT_TRUE(file.Truncate());
  EXPECT_EQ(file.Length(), 100);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(temp.ReadFile("data.bin"), data.substr(0, 100));
}

TEST_F(DiskFileTest, PreallocateReservesAndRewinds) {
  DiskFile file;
  ASSERT_TRUE(file.Create(temp.Name("pre.bin").c_str()));
  // The file grows to 5000 bytes but the position stays 0, so the write lands at the start and the
  // length stays 5000.
  file.Preallocate(5000);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.Length(), 5000);
  file.Write("xyz", 3);
  file.Close();
  const std::string content = temp.ReadFile("pre.bin");
  EXPECT_EQ(content.size(), 5000u);
  EXPECT_EQ(content.substr(0, 3), "xyz");
}

TEST_F(DiskFileTest, OpenAndCreateFailuresAreReported) {
  DiskFile file;
  const std::string missing = temp.Name("missing.zub");
  // OpenExisting fails silently. OpenForRead reports "Cannot open" but leaves the exit code at 0;
  // of the calls here, only CreateReporting sets exit code 9.
  EXPECT_FALSE(file.OpenExisting(missing.c_str(), nullptr));
  EXPECT_TRUE(frontEnd.errorLines.empty()) << "OpenExisting reports nothing";
  EXPECT_FALSE(file.OpenForRead(missing.c_str()));
  EXPECT_EQ(RecordedExitCode(), 0u);

  // The backslashes make this a path through folders that do not exist, so both create calls fail.
  const std::string noFolder = temp.Name("no\\such\\out.txt");
  EXPECT_FALSE(file.Create(noFolder.c_str()));
  EXPECT_EQ(RecordedExitCode(), 0u);
  EXPECT_FALSE(file.CreateReporting(noFolder.c_str()));
  EXPECT_EQ(RecordedExitCode(), 9u);
  EXPECT_EQ(frontEnd.errorLines,
            (std::vector<std::string>{"Cannot open " + missing, "Cannot create " + noFolder}));
  // A folder is not a file.
  EXPECT_FALSE(file.OpenExisting(temp.Name().c_str(), nullptr));
  // A failed open leaves the object closed and out of the open-file table.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DiskFileTest, OpenStoresNamesAndTracksTheFile) {
  temp.WriteFile("in.bin", "12345");
  {
    DiskFile file;
    const std::string name = temp.Name("in.bin");
    ASSERT_TRUE(file.OpenForRead(name.c_str()));
    // nameAnsi keeps the name as given, while nameWide stays empty for this name.
    EXPECT_FALSE(file.created);
    EXPECT_EQ(std::string(file.nameAnsi), name);
    EXPECT_EQ(file.nameWide[0], 0);
    EXPECT_EQ(OpenFileCount(), 1);
    EXPECT_EQ(file.Length(), 5);
    EXPECT_FALSE(file.IsDevice());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(OpenFileCount(), 0);
    // closeCount counts every Close call, including one on an object that is already closed, which
    // still returns true.
    EXPECT_EQ(file.closeCount, 1u);
    EXPECT_TRUE(file.Close()) << "nothing to close";
    EXPECT_EQ(file.closeCount, 2u);
    // Seeking a closed file does nothing.
    EXPECT_TRUE(file.Seek(3, SeekOrigin::Begin));
  }
  // Destroying an object that was opened for reading leaves its file in place.
  EXPECT_TRUE(temp.Exists("in.bin"));
}

TEST_F(DiskFileTest, DestructionDeletesOnlyUnfinishedOutput) {
  temp.WriteFile("in.bin", "input");
  {
    DiskFile unfinished, kept, finished, input;
    ASSERT_TRUE(unfinished.Create(temp.Name("unfinished.bin").c_str()));
    ASSERT_TRUE(kept.Create(temp.Name("kept.bin").c_str()));
    // With deleteOnAbort cleared, a created file that is never closed survives destruction.
    kept.deleteOnAbort = false;
    ASSERT_TRUE(finished.Create(temp.Name("finished.bin").c_str()));
    finished.Write("done", 4);
    finished.Close();
    ASSERT_TRUE(input.OpenForRead(temp.Name("in.bin").c_str()));
    // finished was closed, so only unfinished, kept and input are in the table.
    EXPECT_EQ(OpenFileCount(), 3);
  }
  // unfinished was created and never closed, so its destruction deleted it.
  EXPECT_FALSE(temp.Exists("unfinished.bin"));
  EXPECT_TRUE(temp.Exists("kept.bin"));
  EXPECT_EQ(temp.ReadFile("finished.bin"), "done");
  EXPECT_EQ(temp.ReadFile("in.bin"), "input");
  // Every object left the table, also the kept one.
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DiskFileTest, PositionGuardRestoresUnlessTheFileWasSwitched) {
  temp.WriteFile("vol1", Bytes(100));
  temp.WriteFile("vol2", Bytes(100));
  DiskFile file;
  ASSERT_TRUE(file.OpenForRead(temp.Name("vol1").c_str()));
  file.Seek(40, SeekOrigin::Begin);
  {
    // The guard records position 40 and seeks back to it when the scope ends.
    PositionGuard guard(file);
    file.Seek(75, SeekOrigin::Begin);
  }
  EXPECT_EQ(file.Tell(), 40);
  {
    // The object is closed and reopened on another file inside the guard's scope; the expectation
    // below requires the new position 7 to be left alone.
    PositionGuard guard(file);
    // A volume switch: the same object now holds the next volume.
    file.Close();
    ASSERT_TRUE(file.OpenForRead(temp.Name("vol2").c_str()));
    file.Seek(7, SeekOrigin::Begin);
  }
  EXPECT_EQ(file.Tell(), 7);
}

TEST_F(DiskFileTest, SetTimesAndAttributesByName) {
  DiskFile file;
  const std::string name = temp.Name("timed.txt");
  ASSERT_TRUE(file.Create(name.c_str()));
  TimeFields mtime;
  mtime.year = 2004;
  mtime.month = 7;
  mtime.day = 15;
  mtime.hour = 13;
  mtime.minute = 45;
  mtime.second = 10;
  mtime.fraction = 1234500;
  TimeFields unset;  // year 0: counts as none
  // The first argument is checked below as the modification time; the other two are given as an
  // unset value and null.
  EXPECT_TRUE(file.SetTimes(&mtime, &unset, nullptr));
  file.Close();
  // ApplyAttributes runs after Close, on the name the object kept.
  EXPECT_TRUE(file.ApplyAttributes(kAttrReadOnly));

  FoundEntry found;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, found));
  EXPECT_TRUE(TimeEquals(found.mtime, mtime))
      << found.mtime.year << "-" << found.mtime.month << "-" << found.mtime.day << " "
      << found.mtime.hour << ":" << found.mtime.minute << ":" << found.mtime.second << "."
      << found.mtime.fraction;
  EXPECT_NE(found.attributes & kAttrReadOnly, 0u);
}

TEST_F(DiskFileTest, FatalCloseAllSkipsFilesBeyondTheTable) {
  std::vector<std::unique_ptr<DiskFile>> files;
  // kOpenFileSlots + 1 files are created, but the table holds only kOpenFileSlots, so the last one
  // is never entered.
  for (int i = 0; i < kOpenFileSlots + 1; i++) {
    files.push_back(std::make_unique<DiskFile>());
    ASSERT_TRUE(files.back()->Create(temp.Name("f" + std::to_string(i)).c_str())) << i;
  }
  EXPECT_EQ(OpenFileCount(), kOpenFileSlots);
  // Every created file in the table is closed and deleted, and reportErrors is cleared on each;
  // the file outside the table stays open and on disk.
  EXPECT_TRUE(CloseAllOpenFiles());
  EXPECT_EQ(OpenFileCount(), 0);
  for (int i = 0; i < kOpenFileSlots; i++) {
    EXPECT_FALSE(files[i]->IsOpen());
    EXPECT_FALSE(files[i]->reportErrors);
    EXPECT_FALSE(temp.Exists("f" + std::to_string(i))) << i;
  }
  EXPECT_TRUE(files.back()->IsOpen()) << "the 257th file was never in the table";
  EXPECT_TRUE(temp.Exists("f256"));
}

#ifndef _WIN32

// Quiet failures: with reportErrors cleared every failure comes back to the
// caller. The handles are planted to make the system call fail.
TEST_F(DiskFileTest, QuietFailuresReturnToTheCaller) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  DiskFile file;
  file.reportErrors = false;
  // A write-only descriptor cannot be read, so Read returns -1 instead of ending the process.
  file.handle = open("/dev/null", O_WRONLY | O_CLOEXEC);
  char buffer[16];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), -1);
  file.Close();

  // The read end of a pipe counts as a device and cannot seek: Seek returns false and Tell returns
  // -1.
  file.handle = pipeEnds[0];
  EXPECT_TRUE(file.IsDevice());
  EXPECT_FALSE(file.Seek(5, SeekOrigin::Begin));
  EXPECT_EQ(file.Tell(), -1);
  file.Close();

  // Writes to /dev/full fail for lack of space; with reportErrors false no retry prompt is
  // offered.
  file.handle = open("/dev/full", O_WRONLY | O_CLOEXEC);
  EXPECT_FALSE(file.Write("abc", 3));
  EXPECT_TRUE(frontEnd.writeRetryPrompts.empty());
  file.Close();

  close(pipeEnds[1]);
  // Closing a descriptor that is already closed fails; the result is false and no error line is
  // recorded.
  file.handle = pipeEnds[1];  // closed already: closing fails
  EXPECT_FALSE(file.Close());
  EXPECT_TRUE(frontEnd.errorLines.empty());
}

using DiskFileDeathTest = DiskFileTest;

TEST_F(DiskFileDeathTest, ReportedFailuresEndTheProcess) {
  // echoToStderr lets EXPECT_EXIT match the front end's lines against the child's standard error.
  frontEnd.echoToStderr = true;
  // With reportErrors at its default, a failed read prints an error line naming nameAnsi and the
  // process exits with code 2.
  EXPECT_EXIT(
      {
        DiskFile file;
        file.handle = open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::snprintf(file.nameAnsi, kNameCapacity, "vol.zub");
        char buffer[16];
        file.Read(buffer, sizeof buffer);
      },
      ::testing::ExitedWithCode(2), "error line: Read error in the file vol.zub\n");
  // The anchored pattern allows only the fatal-stop line, so a failed seek on a pipe prints no
  // error line before exiting.
  EXPECT_EXIT(
      {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) _exit(99);
        DiskFile file;
        file.handle = pipeEnds[0];
        file.Seek(0, SeekOrigin::End);
      },
      ::testing::ExitedWithCode(2), "^front end: fatal stop\n$");
  // Descriptor 1000 is expected not to be open in the child, so Close fails and reports "File
  // close error".
  EXPECT_EXIT(
      {
        DiskFile file;
        file.handle = 1000;  // no such descriptor
        file.Close();
      },
      ::testing::ExitedWithCode(2), "error line: File close error\n");
}

// A write that fails is offered again; Retry rewrites the whole buffer from
// where the failed call started. The file-size limit plays the full disk.
TEST_F(DiskFileTest, RetryAfterAFullDiskRewritesTheWholeBuffer) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the process; ignored, the write call
  // fails instead.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);

  DiskFile file;
  ASSERT_TRUE(file.Create(temp.Name("retry.bin").c_str()));
  const std::string head = Bytes(1000);
  file.Write(head.data(), 1000);
  struct rlimit limit = saved;
  limit.rlim_cur = 1500;  // 500 bytes of the next write fit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Two Retry answers are queued; the second prompt's callback restores the limit, so the third
  // attempt can write everything.
  frontEnd.writeRetryAnswers = {true, true};
  int prompts = 0;
  frontEnd.onWriteRetry = [&] {
    // First Retry: still full. Second: space was freed.
    if (++prompts == 2) setrlimit(RLIMIT_FSIZE, &saved);
  };
  const std::string body(2000, 'Z');
  // The first attempt stores 500 bytes, yet every retry restarts at offset 1000, so the file ends
  // at 1000 + 2000 = 3000 bytes with body present once.
  file.Write(body.data(), 2000);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(file.Tell(), 3000);
  file.Close();
  EXPECT_EQ(temp.ReadFile("retry.bin"), head + body);
  EXPECT_EQ(frontEnd.writeRetryPrompts[0],
            "Write error in the file " + temp.Name("retry.bin") + ". Probably the disk is full");
}

TEST_F(DiskFileDeathTest, CancelOnAFullDiskEndsWithWriteErrorAndDeletesOutput) {
  frontEnd.echoToStderr = true;
  temp.WriteFile("archive.zub", "packed");
  // Retry and then Cancel on /dev/full print two retry prompts, an error line and the fatal stop,
  // then exit with code 5. other.bin was created and is deleted, full is excluded by
  // deleteOnAbort, and the archive opened for reading is untouched.
  EXPECT_EXIT(
      {
        DiskFile archive;
        archive.OpenForRead(temp.Name("archive.zub").c_str());
        DiskFile other;
        other.Create(temp.Name("other.bin").c_str());
        other.Write("abc", 3);
        DiskFile full;
        full.OpenExisting("/dev/full", nullptr, true);
        full.created = true;  // stands for an output file on a full disk
        full.deleteOnAbort = false;
        frontEnd.writeRetryAnswers.push_back(true);
        frontEnd.writeRetryAnswers.push_back(false);
        full.Write("data", 4);
      },
      ::testing::ExitedWithCode(5),
      "retry box: Write error in the file /dev/full. Probably the disk is full\n"
      "retry box: Write error in the file /dev/full. Probably the disk is full\n"
      "error line: Write error in the file /dev/full. Probably the disk is full\n"
      "front end: fatal stop\n");
  // Checked in the parent after the child exited.
  EXPECT_FALSE(temp.Exists("other.bin"));
  EXPECT_EQ(temp.ReadFile("archive.zub"), "packed");
}

#endif  // _WIN32

}  // namespace
}  // namespace zub
