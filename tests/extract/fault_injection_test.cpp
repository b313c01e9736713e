// Faults injected through the platform's file calls at every byte of a small
// archive's run: a full disk at each write position (Cancel and Retry), a
// read error at each read position; and the archive cut at each position. After
// each run every file is either complete and right or absent, and the exit
// code is the one a user is told.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <deque>
#include <map>
#include <set>
#include <string>

#include "extract/extract_fixture.h"
#include "pack/lz_token_writer.h"
#include "platform/os_faults.h"

namespace zub {
namespace {

using test::ExtractTest;

class FaultInjectionTest : public ExtractTest {
 protected:
  FaultInjectionTest() {
    ArchiveWriter w = test::NewArchive();
    const std::string a(150, 'a'), b = "short", c(400, 'c');
    blockEnds.push_back(w.size());
    w.File("one.txt", a);
    blockEnds.push_back(w.size());
    w.Folder("dir");
    blockEnds.push_back(w.size());
    w.File("dir\\two.txt", b);
    blockEnds.push_back(w.size());
    // A compressed entry: literals, then a long match repeating them.
    LzTokenWriter lz;
    std::vector<LzToken> tokens;
    std::string lzText;
    for (char ch : std::string("fault-injected ")) {
      tokens.push_back(LzToken::Literal(static_cast<uint8_t>(ch)));
      lzText += ch;
    }
    tokens.push_back(LzToken::LongMatch(150, 15));
    for (int i = 0; i < 150; i++) lzText += lzText[i];
    lz.WriteTables(lz.LengthsFor(tokens));
    for (const LzToken& t : tokens) lz.Write(t);
    lz.EndOfData(false);
    const Bytes packed = lz.TakeBytes();
    EntryShape e = StoredFile("dir\\three.txt", lzText);
    e.method = 0x33;
    e.packedSize = packed.size();
    w.Entry(e, packed);
    blockEnds.push_back(w.size());
    w.File("four.txt", c);
    blockEnds.push_back(w.size());
    w.End();
    archive = w.bytes();
    files = {{"one.txt", a}, {"dir/two.txt", b}, {"dir/three.txt", lzText}, {"four.txt", c}};
    for (const auto& [name, content] : files) totalOutput += content.size();
  }
  ~FaultInjectionTest() override { OsSetFaultPlan(nullptr); }

#ifndef _WIN32
  // Runs the extraction in a child process under `plan` and returns its
  // exit code. The child's retry prompts are answered from `retries`.
  int RunWithPlan(const OsFaultPlan& plan, std::deque<bool> retries = {},
                  const Bytes* bytes = nullptr) {
    if (bytes == nullptr) bytes = &archive;
    ClearOut();
    int code = -1;
    EXPECT_EXIT(
        {
          OsFaultPlan childPlan = plan;
          OsSetFaultPlan(&childPlan);
          frontEnd.writeRetryAnswers = retries;
          Extract(*bytes);
          OsSetFaultPlan(nullptr);
          std::exit(static_cast<int>(RecordedExitCode()));
        },
        [&code](int status) {
          code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        },
        "");
    return code;
  }
#endif

  // Every file is complete and right or absent; nothing else was made but
  // the folder. Returns how many files are complete.
  size_t CheckCompleteOrAbsent(const std::string& when) {
    size_t complete = 0;
    std::set<std::string> allowed = {"dir/"};
    for (const auto& [name, content] : files) {
      allowed.insert(name);
      if (!Exists(name)) continue;
      EXPECT_EQ(Read(name), content) << name << " after " << when;
      complete++;
    }
    for (const std::string& item : Tree()) EXPECT_TRUE(allowed.count(item)) << item << " " << when;
    return complete;
  }

  Bytes archive;
  std::vector<uint64_t> blockEnds;  // where each block before the end block ends
  std::map<std::string, std::string> files;
  uint64_t totalOutput = 0;
};

// The runs that end the process need a child that shares this process's
// folders: a fork, which Windows does not have (its death tests start the
// program again, in a folder of their own).
#ifndef _WIN32
TEST_F(FaultInjectionTest, FullDiskAtEveryWritePositionThenCancelEndsWithCode5) {
  for (uint64_t room = 0; room < totalOutput; room++) {
    OsFaultPlan plan;
    plan.writeRoom = static_cast<int64_t>(room);
    EXPECT_EQ(RunWithPlan(plan, {false}), 5) << "room " << room;
    EXPECT_LT(CheckCompleteOrAbsent("disk full at " + std::to_string(room)), files.size());
  }
  OsFaultPlan enough;
  enough.writeRoom = static_cast<int64_t>(totalOutput);
  EXPECT_EQ(RunWithPlan(enough), 0);
  EXPECT_EQ(CheckCompleteOrAbsent("room for all"), files.size());
}

#endif  // _WIN32

TEST_F(FaultInjectionTest, RetryAfterSpaceWasFreedFinishesEveryFile) {
  for (int64_t room : {int64_t{0}, int64_t{149}, int64_t{300}}) {
    OsFaultPlan plan;
    plan.writeRoom = room;
    OsSetFaultPlan(&plan);
    frontEnd.writeRetryAnswers = {true, true};
    int prompts = 0;
    frontEnd.onWriteRetry = [&] {
      if (++prompts == 2) plan.writeRoom = -1;  // the second Retry finds space
    };
    ClearOut();
    ResetExitCode();
    Extract(archive);
    OsSetFaultPlan(nullptr);
    EXPECT_EQ(prompts, 2) << room;
    EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
    EXPECT_EQ(CheckCompleteOrAbsent("retry at " + std::to_string(room)), files.size());
  }
}

#ifndef _WIN32
TEST_F(FaultInjectionTest, ReadErrorsAtEveryArchivePositionEndWithCode2) {
  for (uint64_t room = 0; room < archive.size(); room++) {
    OsFaultPlan plan;
    plan.readRoom = static_cast<int64_t>(room);
    const std::string when = "read error at " + std::to_string(room);
    EXPECT_EQ(RunWithPlan(plan), 2) << when;
    EXPECT_LT(CheckCompleteOrAbsent(when), files.size());
  }
}

TEST_F(FaultInjectionTest, ArchiveCutAtEveryPositionIsReportedAsDamaged) {
  for (uint64_t length = 0; length < archive.size(); length++) {
    const Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length));
    const int code = RunWithPlan(OsFaultPlan{}, {}, &cut);
    const std::string when = "archive cut at " + std::to_string(length);
    CheckCompleteOrAbsent(when);
    // A cut right after a block, or inside the 7 bytes that would start the
    // next one, reads as an archive that simply ends there (an archive may
    // lack its end block and carry a few bytes of padding); every other cut
    // is reported. Right after the main block nothing is extracted: a warning.
    const auto near = [&](uint64_t end) { return length >= end && length < end + 7; };
    if (near(blockEnds.front())) {
      EXPECT_EQ(code, 1) << when;
    } else if (std::any_of(blockEnds.begin(), blockEnds.end(), near)) {
      EXPECT_EQ(code, 0) << when;
    } else {
      EXPECT_TRUE(code == 1 || code == 3) << when << ": code " << code;
    }
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace zub
