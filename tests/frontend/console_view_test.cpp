// The console view's answers read from standard input, and where its output goes.
#include "frontend/console_view.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/select.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "common/times.h"

namespace zub {
namespace {

// Surrounding blanks are trimmed and case is ignored. A reply is one letter, except "r", which may
// carry a name after a blank. Anything else, the empty line included, is Invalid.
TEST(ConsoleAnswers, ReplaceReplies) {
  const struct {
    const char* line;
    ReplaceReply reply;
    const char* name;
  } cases[] = {
      {"y", ReplaceReply::Yes, ""},
      {"N", ReplaceReply::No, ""},
      {"a", ReplaceReply::YesToAll, ""},
      {"s", ReplaceReply::NoToAll, ""},
      {"c", ReplaceReply::Cancel, ""},
      {" y ", ReplaceReply::Yes, ""},
      {"r new name.txt", ReplaceReply::Rename, "new name.txt"},
      {"r", ReplaceReply::Rename, ""},
      {"rx", ReplaceReply::Invalid, ""},
      {"yes", ReplaceReply::Invalid, ""},
      {"", ReplaceReply::Invalid, ""},
      {"q", ReplaceReply::Invalid, ""},
  };
  for (const auto& c : cases) {
    // Preset to "junk", so each case shows that the reply clears the name unless a rename gives
    // one.
    char name[64] = "junk";
    EXPECT_EQ(ParseReplaceReply(c.line, name, sizeof name), c.reply) << c.line;
    EXPECT_STREQ(name, c.name) << c.line;
  }
  // Only "y" or "yes" in any case is accepted.
  EXPECT_TRUE(IsAcceptAnswer("y"));
  EXPECT_TRUE(IsAcceptAnswer("Yes"));
  EXPECT_FALSE(IsAcceptAnswer("yess"));
  EXPECT_FALSE(IsAcceptAnswer(""));
  EXPECT_FALSE(IsAcceptAnswer("n"));
}

#ifndef _WIN32
// A console view over pipes: `input` is what standard input holds.
class ConsoleOverPipes : public ::testing::Test {
 protected:
  // All input is written and the write end closed before the view exists, so the view meets end of
  // input once the input is used up. The blocking write needs the input to fit in the pipe's
  // buffer.
  void Start(const std::string& input) {
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
    close(in[1]);
    // Out() reads fds_[1] and Err() reads fds_[3], the read ends. The view writes through out[1]
    // and err[1], which therefore stay open.
    fds_ = {in[0], out[0], out[1], err[0], err[1]};
    view_ = std::make_unique<ConsoleView>(in[0], out[1], err[1]);
  }
  // The view is destroyed before the descriptors it was given are closed.
  void TearDown() override {
    view_.reset();
    for (int fd : fds_) close(fd);
  }
  static std::string Drain(int fd) {
    std::string all;
    char buffer[4096];
    for (;;) {
      // Only what is there: the writing ends stay open.
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      timeval none{0, 0};
      // A zero timeout returns at once when nothing is buffered. A plain read would block, because
      // the open write ends never give end of file.
      if (select(fd + 1, &set, nullptr, nullptr, &none) <= 0) break;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, size_t(n));
    }
    return all;
  }
  std::string Out() { return Drain(fds_[1]); }
  std::string Err() { return Drain(fds_[3]); }

  std::vector<int> fds_;
  std::unique_ptr<ConsoleView> view_;
  // Given to askReplace as the file time; the tests check only the choice returned.
  TimeFields when_;
};

// With no input every question returns the answer that changes nothing: the password buffer is
// cleared, and the rename buffer is left as it was.
TEST_F(ConsoleOverPipes, EndOfInputGivesTheCautiousAnswers) {
  Start("");
  char password[128] = "stale";
  EXPECT_FALSE(view_->askPassword("f", password, sizeof password));
  EXPECT_STREQ(password, "");
  // Kept, and every later file too: nobody is left to ask.
  EXPECT_EQ(view_->askReplace("x", when_, 1), ReplaceChoice::NoToAll);
  char volume[kNameCapacity] = "v.zub";
  EXPECT_FALSE(view_->askNextVolume(volume));
  EXPECT_FALSE(view_->showLicense("terms"));
  EXPECT_FALSE(view_->askYesNo("Use a temp folder?", "Temp"));
  char name[80] = "x";
  EXPECT_FALSE(view_->askRename(name, sizeof name));
  EXPECT_STREQ(name, "x");
}

TEST_F(ConsoleOverPipes, AnswersAreReadOneLineEach) {
  // One line is used per question, in order. "q" is invalid, so askReplace reads "a". "r new.txt"
  // carries its name, so the askRename that follows reads nothing, while a bare "r" makes
  // askRename read "named.txt". showLicense takes "maybe" as a refusal without asking again.
  Start("pw one\n\nother/vol.zub\nmaybe\nyes\nq\na\nr new.txt\nr\nnamed.txt\n");
  char password[128];
  EXPECT_TRUE(view_->askPassword("f", password, sizeof password));
  EXPECT_STREQ(password, "pw one");
  char volume[kNameCapacity] = "v.zub";
  EXPECT_TRUE(view_->askNextVolume(volume));  // empty line: retry the same
  EXPECT_STREQ(volume, "v.zub");
  EXPECT_TRUE(view_->askNextVolume(volume));
  EXPECT_STREQ(volume, "other\\vol.zub");                                // typed in the host's form
  EXPECT_FALSE(view_->showLicense("terms"));                             // "maybe"
  EXPECT_TRUE(view_->showLicense("terms"));                              // "yes"
  EXPECT_EQ(view_->askReplace("x", when_, 1), ReplaceChoice::YesToAll);  // "q" asked again
  EXPECT_EQ(view_->askReplace("x", when_, 1), ReplaceChoice::Rename);
  char name[80] = "x";
  EXPECT_TRUE(view_->askRename(name, sizeof name));
  EXPECT_STREQ(name, "new.txt");
  EXPECT_EQ(view_->askReplace("x", when_, 1), ReplaceChoice::Rename);  // "r" alone
  EXPECT_TRUE(view_->askRename(name, sizeof name));                    // asks for the name
  EXPECT_STREQ(name, "named.txt");
  // The questions go to standard error, never the password.
  const std::string err = Err();
  EXPECT_NE(err.find("Enter password"), std::string::npos);
  EXPECT_EQ(err.find("pw one"), std::string::npos);
  EXPECT_EQ(Out(), "");
}

TEST_F(ConsoleOverPipes, YesNoQuestionAsksUntilAnswered) {
  Start("maybe\nYES\n\nno\n");
  // The title and question are printed once; only the "[y]es or [n]o: " prompt is repeated for
  // each line that is neither answer. "YES" counts in capitals.
  EXPECT_TRUE(view_->askYesNo("Use a temp folder?\nSure?", "Temp"));  // "maybe" asked again
  EXPECT_FALSE(view_->askYesNo("Again?", "Temp"));                    // "" asked again, "no"
  EXPECT_EQ(Err(),
            "Temp\nUse a temp folder?\nSure?\n[y]es or [n]o: [y]es or [n]o: "
            "Temp\nAgain?\n[y]es or [n]o: [y]es or [n]o: ");
}

TEST_F(ConsoleOverPipes, LogLinesSplitByKindWithoutDecorationOffTerminal) {
  Start("");
  // Off a terminal, progress writes nothing. Log lines flagged true go to standard error and
  // others to standard output, each ended by a newline.
  view_->setProgress(40);
  view_->appendLog("Extracting a", false);
  view_->appendLog("CRC failed in a", true);
  view_->setProgress(100);
  EXPECT_EQ(Out(), "Extracting a\n");
  EXPECT_EQ(Err(), "CRC failed in a\n");
}

#endif

}  // namespace
}  // namespace zub
