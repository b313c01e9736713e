// Output creation through the driver: the replace prompt and each of its
// answers, read-only files, missing parents, a folder entry whose name is
// taken by a file, and links that stand at an output name.
#include <cstdio>
#include <string>
#include <vector>

#include "extract/extract_fixture.h"

namespace zub::test {
namespace {

// Each test builds a small archive with ArchiveWriter, fills the output folder beforehand, and
// queues replace answers on the recording front end. It then runs Extract and checks the prompts
// asked, the files left behind, the error lines and the recorded exit code. The front end's lists
// and the recorded code carry over from one Extract call to the next, so tests that extract more
// than once clear them first. OneFile is the archive used by most cases: a single entry whose name
// is given as the archive stores it, with backslashes.
Bytes OneFile(const std::string& name, const std::string& content) {
  ArchiveWriter w = NewArchive();
  w.File(name, content);
  w.End();
  return w.bytes();
}

TEST_F(ExtractTest, EachReplaceAnswer) {
  struct Case {
    const char* label;
    std::vector<RecordingFrontEnd::Replace> answers;
    std::vector<std::string> existing;                       // files there before, content "old"
    std::vector<std::string> prompts;                        // names asked about
    std::vector<std::pair<std::string, std::string>> after;  // file, content
    uint32_t code;
  };
  // The archive's entry name is taken from prompts.front(), so prompts use the archive's backslash
  // form, while existing and after use slash paths below the output folder.
  const std::vector<Case> cases = {
      {"Y replaces", {{ReplaceAnswer::Replace, ""}}, {"a.txt"}, {"a.txt"}, {{"a.txt", "new"}}, 0},
      {"N keeps the old file",
       {{ReplaceAnswer::Keep, ""}},
       {"a.txt"},
       {"a.txt"},
       {{"a.txt", "old"}},
       kExitWarning},  // nothing was extracted
      {"R with a bare name writes beside the old file",
       {{ReplaceAnswer::Rename, "b.txt"}},
       {"d/a.txt"},
       {"d\\a.txt"},
       {{"d/a.txt", "old"}, {"d/b.txt", "new"}},
       0},
      {"R with a path replaces the whole name",
       {{ReplaceAnswer::Rename, "e\\f\\g.txt"}},
       {"d/a.txt"},
       {"d\\a.txt"},
       {{"d/a.txt", "old"}, {"e/f/g.txt", "new"}},
       0},
      {"R to a name that exists too asks again",
       {{ReplaceAnswer::Rename, "b.txt"}, {ReplaceAnswer::Replace, ""}},
       {"d/a.txt", "d/b.txt"},
       {"d\\a.txt", "d\\b.txt"},
       {{"d/a.txt", "old"}, {"d/b.txt", "new"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty output folder and recreates d. The front end's prompt and
    // error lists are emptied by hand, since they grow across runs.
    ClearOut();
    fs::create_directories(Out("d"));
    ResetExitCode();
    frontEnd.replacePrompts.clear();
    frontEnd.errorLines.clear();
    for (const std::string& name : c.existing) Write(name, "old");
    // Answers are used in order, one per prompt. In the "asks again" case, the rename to b.txt
    // meets the existing d/b.txt, and the second answer, Replace, settles that second prompt.
    frontEnd.replaceAnswers.assign(c.answers.begin(), c.answers.end());
    Extract(OneFile(c.prompts.front(), "new"));
    EXPECT_EQ(frontEnd.replacePrompts, c.prompts);
    for (const auto& [file, content] : c.after) EXPECT_EQ(Read(file), content) << file;
    EXPECT_EQ(RecordedExitCode(), c.code);
    // None of the answers is an error, not even Keep. Keep still ends with kExitWarning, because
    // no file was extracted.
    EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  }
}

// A file name ending in "." or ".." names a folder its path runs through
// (on Windows "x\\.." is the destination itself, which exists): it is
// refused at once, never offered for replacing, and the folder keeps what
// it holds.
TEST_F(ExtractTest, NamesEndingInDotsAreRefusedWithoutAPrompt) {
  fs::create_directories(Out("x/y"));
  Write("x/keep.txt", "keep");
  ArchiveWriter w = NewArchive();
  w.File("x\\..", "escape");
  w.File("x\\y\\.", "escape");
  w.File("x\\y\\.. .", "escape");
  w.File("after.txt", "after");
  w.End();
  // An answer is queued for every entry, so a prompt for any refused name would be answered,
  // recorded, and then caught by the check that follows.
  frontEnd.replaceAnswers.assign(4, {ReplaceAnswer::Replace, ""});
  Extract(w.bytes());
  EXPECT_TRUE(frontEnd.replacePrompts.empty()) << frontEnd.Transcript();
  EXPECT_EQ(RecordedExitCode(), kExitCreateError);
  const std::string errors = frontEnd.Transcript();
  EXPECT_NE(errors.find("x\\.."), std::string::npos) << errors;
  EXPECT_NE(errors.find("x\\y\\."), std::string::npos) << errors;
  EXPECT_NE(errors.find("x\\y\\.. ."), std::string::npos) << errors;
  // The refused entries did not replace or remove x, y or anything already in them.
  EXPECT_EQ(Read("x/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(Out("x/y")));
  EXPECT_EQ(Read("after.txt"), "after");
}

TEST_F(ExtractTest, CancelAtTheReplacePromptEndsTheProcessWith255) {
  ArchiveWriter w = NewArchive();
  w.File("first.txt", "written before");
  w.File("a.txt", "new");
  w.End();
  Write("a.txt", "old");
  frontEnd.replaceAnswers.push_back({ReplaceAnswer::Cancel, ""});
  // Cancel must end the whole process with code 255 instead of returning, so Extract runs in a
  // death-test child.
  EXPECT_EXIT(Extract(w.bytes()), ::testing::ExitedWithCode(255), "");
#ifndef _WIN32
  // The child (forked) shared this test's folder: its finished file stays.
  EXPECT_EQ(Read("a.txt"), "old");
  // The file finished before the Cancel stays in place; cancelling does not undo earlier output.
  EXPECT_EQ(Read("first.txt"), "written before");
#endif
}

// A front end that cannot really answer: always the same answer, and for a
// rename always the same name.
class FixedAnswerFrontEnd : public RecordingFrontEnd {
 public:
  FixedAnswerFrontEnd(ReplaceAnswer answer, std::string newName)
      : answer_(answer), newName_(std::move(newName)) {}
  // The prompt is recorded first. For Rename, the new name is written into the caller's buffer in
  // place, and snprintf with kNameCapacity cuts a longer name short instead of overrunning the
  // buffer.
  ReplaceAnswer askReplace(char* name, const TimeFields&, uint64_t) override {
    replacePrompts.emplace_back(name);
    if (answer_ == ReplaceAnswer::Rename)
      std::snprintf(name, kNameCapacity, "%s", newName_.c_str());
    return answer_;
  }

 private:
  ReplaceAnswer answer_;
  std::string newName_;
};

TEST_F(ExtractTest, APromptWithoutAUsableAnswerDoesNotAskForever) {
  struct Case {
    const char* label;
    ReplaceAnswer answer;
    std::string newName;
  };
  // Neither case gives the driver a way forward: '?' is no known answer, and renaming to the same
  // name leads back to the same conflict. The run must still stop after at most 10 prompts.
  for (const Case& c : {Case{"unknown answer", static_cast<ReplaceAnswer>('?'), ""},
                        Case{"rename to the same name", ReplaceAnswer::Rename, "a.txt"}}) {
    SCOPED_TRACE(c.label);
    FixedAnswerFrontEnd fixed(c.answer, c.newName);  // installed over the fixture's
    fs::create_directories(Out("d"));
    Write("d/a.txt", "old");
    Extract(OneFile("d\\a.txt", "new"));
    EXPECT_EQ(Read("d/a.txt"), "old");
    EXPECT_GE(fixed.replacePrompts.size(), 1u);
    EXPECT_LE(fixed.replacePrompts.size(), 10u);
    EXPECT_TRUE(fixed.errorLines.empty()) << fixed.Transcript();
  }
}

TEST_F(ExtractTest, AReadOnlyFileIsReplacedAfterYes) {
  Write("a.txt", "old");
  // Only owner and group may read, and no one may write. A Replace answer must get past this.
  fs::permissions(Out("a.txt"), fs::perms::owner_read | fs::perms::group_read);
  frontEnd.replaceAnswers.push_back({ReplaceAnswer::Replace, ""});
  Extract(OneFile("a.txt", "new"));
  EXPECT_EQ(Read("a.txt"), "new");
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
}

TEST_F(ExtractTest, MissingParentFoldersAreCreatedWithoutAPrompt) {
  Extract(OneFile("a\\b\\c.txt", "deep"));
  EXPECT_EQ(Read("a/b/c.txt"), "deep");
  EXPECT_TRUE(frontEnd.replacePrompts.empty());
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
}

TEST_F(ExtractTest, AFolderEntryWhoseNameIsTakenByAFile) {
  ArchiveWriter w = NewArchive();
  w.Folder("docs");
  w.File("docs\\x.txt", "inside");
  w.End();
  {
    SCOPED_TRACE("Y: the file makes way for the folder");
    Write("docs", "a file");
    frontEnd.replaceAnswers.push_back({ReplaceAnswer::Replace, ""});
    Extract(w.bytes());
    EXPECT_EQ(frontEnd.replacePrompts, (std::vector<std::string>{"docs"}));
    EXPECT_EQ(Read("docs/x.txt"), "inside");
    EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  }
  {
    SCOPED_TRACE("N: the file stays and the folder cannot be made");
    // The first block's run left a real folder at docs. It is removed and the plain file is put
    // back, and the exit code and prompts are reset so this run is judged alone.
    fs::remove_all(Out("docs"));
    Write("docs", "a file");
    ResetExitCode();
    frontEnd.replacePrompts.clear();
    frontEnd.replaceAnswers.push_back({ReplaceAnswer::Keep, ""});
    Extract(w.bytes());
    EXPECT_EQ(Read("docs"), "a file");
    ASSERT_FALSE(frontEnd.errorLines.empty());
    // Keep on a folder entry is a create error. The same answer on a file entry only ends in a
    // warning.
    EXPECT_EQ(frontEnd.errorLines.front(), "Cannot create folder docs");
    EXPECT_EQ(RecordedExitCode(), kExitCreateError);
  }
}

#ifndef _WIN32
TEST_F(ExtractTest, ALinkAtTheOutputNameIsNotFollowed) {
  temp.WriteFile("victim", "keep");
  // Both output names are links pointing out of the output folder: a.txt to a file, folder to a
  // directory.
  fs::create_symlink(temp.Native("victim"), Out("a.txt"));
  fs::create_directory(temp.Native("elsewhere"));
  fs::create_directory_symlink(temp.Native("elsewhere"), Out("folder"));
  ArchiveWriter w = NewArchive();
  w.File("a.txt", "evil");
  EntryShape folder = FolderEntry("folder");
  folder.hostSystem = kHostUnix;
  // This is a directory type with mode 0700. If the driver followed the link, it would set these
  // permissions on elsewhere.
  folder.attributes = 040700;
  w.EntryHeader(folder);
  w.End();
  frontEnd.replaceAnswers.push_back({ReplaceAnswer::Replace, ""});
  Extract(w.bytes());
  EXPECT_EQ(temp.ReadFile("victim"), "keep");
  // Even after Replace, the link itself remains, and the file it points to keeps its content.
  EXPECT_TRUE(fs::is_symlink(Out("a.txt")));
  EXPECT_EQ(frontEnd.errorLines,
            (std::vector<std::string>{"Cannot create a.txt", "Cannot create folder folder"}));
  EXPECT_EQ(RecordedExitCode(), kExitCreateError);
  // The permissions of the folder a link points to are not changed.
  struct stat info {};
  ASSERT_EQ(stat(temp.Native("elsewhere").c_str(), &info), 0);
  // This holds only while elsewhere was created with a mode other than 0700.
  EXPECT_NE(info.st_mode & 0777, 0700u);
}
#endif  // _WIN32

}  // namespace
}  // namespace zub::test
