// The console module's command line and console texts, as a user meets
// them: the destination switches and --help, file errors with the system's
// reason and "/" separators, the end of input at a replace prompt, and
// script texts shown as written.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"
#include "pack/archive_writer.h"

namespace zub::test {
namespace {

using CommandLineE2E = InstallerE2E;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Each case starts from an empty destination, and the "\n" on standard input gives the case
// without -s an empty answer at its prompt. In every case the file must land in the folder the
// switch named, and never in the script's Path.
TEST_F(CommandLineE2E, DestinationSwitchesInstallIntoTheNamedFolder) {
  Build([](ArchiveWriter& w) {
    w.Comment("Path=.\\scripted\r\n");
    w.File("docs\\a.txt", "alpha");
  });
  // In the "/D= split by the shell" case, the value after /D= ends at "split" and "dir" arrives as
  // a separate argument. The expected folder "split dir" means the module joins the two with one
  // blank.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string folder;  // relative to the starting folder
  } cases[] = {
      {"/D= with a blank, one argument", {"-s", "/D=" + Dest("some dir")}, "some dir"},
      {"/D= split by the shell", {"-s", "/D=" + Dest("split"), "dir"}, "split dir"},
      {"-d", {"-s", "-d", Dest("by d")}, "by d"},
      {"--target before the silent switch", {"--target", Dest("by target"), "-s"}, "by target"},
      {"a relative -d", {"-s", "-d", "rel/x"}, "rel/x"},
      {"interactive: the switch is the offered destination", {"-d", Dest("offered")}, "offered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing and recreating the destination keeps files from an earlier case from satisfying, or
    // spoiling, this case's checks.
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    const ModuleRun run = Run(c.args, "\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The archive stores the name as "docs\\a.txt", but the message shows "/" separators.
    EXPECT_EQ(run.OutLines(), std::vector<std::string>{"Extracting docs/a.txt"});
    EXPECT_EQ(ReadWholeFile(Dest(c.folder + "/docs/a.txt")), "alpha");
    // The script's Path is not used.
    EXPECT_FALSE(fs::exists(Dest("scripted")));
  }
}

// TMPDIR points at a fresh empty folder so that any use of a temp folder would leave something
// there.
TEST_F(CommandLineE2E, DestinationSwitchReplacesTheTempFolderAndDoesNotReachSetup) {
  const std::string tmp = temp_.Native("tmp");
  fs::create_directory(tmp);
  EnvOverride tmpdir("TMPDIR", tmp);
  const std::string marker = temp_.Native("marker.txt");
  EnvOverride markerFile("ZUB_MARKER", marker);
  EnvOverride delay("ZUB_MARKER_DELAY_MS", "0");
  const std::string program = ReadWholeFile(ZUB_MARKER_PROGRAM);
  ASSERT_FALSE(program.empty());
  Build([&](ArchiveWriter& w) {
    w.Comment("TempMode=Install into a temporary folder?@Question\r\nSetup=bin\\setup first\r\n");
    EntryShape setup = StoredFile("bin\\setup", program);
    setup.hostSystem = kHostUnix;
    // 0100000 | 0755 marks a regular file with rwxr-xr-x, so the Unix-host entry is extracted as a
    // program that can be run.
    setup.attributes = 0100000 | 0755;
    w.Entry(setup, AsBytes(program));
  });
  const std::string target = Dest("my apps/tool");
  // /D= comes last, after the tail, so the module must find it there and drop it from the
  // arguments it hands to setup.
  const ModuleRun run = Run({"-s", "tail", "/D=" + target});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(Has(run.err, "Question")) << run.err;
  // Setup may still be writing after the module has exited, so this waits for the marker up to 200
  // × 50 ms = 10 s.
  for (int i = 0; i < 200 && !fs::exists(marker); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Setup ran in the named folder with the tail, the switch left out.
  EXPECT_EQ(Lines(ReadWholeFile(marker)),
            (std::vector<std::string>{target, "first", "-s", "tail"}));
  // Nothing went to a temp folder, and the named folder is the user's: kept.
  EXPECT_TRUE(fs::is_empty(tmp));
  // The named folder is not cleaned up after setup, unlike a temp folder would be, so the
  // extracted program is still there.
  EXPECT_EQ(ReadWholeFile(target + "/bin/setup"), program);
}

// --help as the only argument prints the usage, exits 0 and extracts nothing.
TEST_F(CommandLineE2E, HelpAloneShowsTheUsage) {
  Build([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  const ModuleRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Has(help.out, "Usage: ")) << help.out;
  EXPECT_TRUE(Has(help.out, "-d, --target FOLDER")) << help.out;
  EXPECT_TRUE(fs::is_empty(Dest()));

  // Not the whole tail: an argument for the setup program like any other.
  const ModuleRun run = Run({"-s", "--help"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "alpha");

  // -d with no folder after it is a usage error: exit code 2, with the usage on standard error.
  const ModuleRun missing = Run({"-s", "-d"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(Has(missing.err, "Usage: ")) << missing.err;
}

// A plain file named "docs" blocks the folder that "docs\\guide.txt" needs. That entry fails with
// the system's reason, later entries are still extracted, and the run ends with exit code 9.
TEST_F(CommandLineE2E, FileErrorsGiveTheSystemsReasonAndSpeakOfTheConsole) {
  // A file where a folder must be: "Not a directory", as root meets it too.
  std::ofstream(Dest("docs")) << "in the way";
  Build([](ArchiveWriter& w) {
    w.File("docs\\guide.txt", "guide");
    w.File("ok.txt", "ok");
  });
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 9) << run.err;
  EXPECT_EQ(run.OutLines(),
            (std::vector<std::string>{"Extracting docs/guide.txt", "Extracting ok.txt"}));
  EXPECT_TRUE(Has(run.err, "Cannot create docs/guide.txt: Not a directory\n")) << run.err;
  EXPECT_TRUE(Has(run.err, "Please remove the causes named above")) << run.err;
  // Neither "Windows" nor "window" may appear in the text, so the console's messages do not speak
  // of a windowed interface.
  EXPECT_FALSE(Has(run.err, "Windows")) << run.err;
  EXPECT_FALSE(Has(run.err, "window")) << run.err;
  EXPECT_EQ(ReadWholeFile(Dest("ok.txt")), "ok");

  // A destination below that file cannot be made the current folder.
  const std::string below = Dest("docs/sub");
  // Making the destination the current folder fails here, so nothing is extracted, the exit code
  // is 1, and the path is shown quoted before the reason.
  const ModuleRun refused = Run({"-s", "-d", below});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_TRUE(Has(refused.err, "\"" + below + "\"\nfolder is not accessible: Not a directory"))
      << refused.err;
}

// Four files already exist and one is new, and standard input is empty. The first replace prompt
// meets end of input.
TEST_F(CommandLineE2E, EndOfInputAtAReplacePromptKeepsEveryExistingFile) {
  const std::vector<std::string> names = {"one.txt", "two.txt", "three.txt", "four.txt"};
  for (const std::string& name : names) std::ofstream(Dest(name)) << "old";
  Build([&](ArchiveWriter& w) {
    for (const std::string& name : names) w.File(name, "new");
    w.File("five.txt", "new");
  });
  const ModuleRun run = Run({"-s"});  // standard input ends at once
  EXPECT_EQ(run.exitCode, 0) << run.err;
  size_t prompts = 0;
  // Advancing at by one after each match moves the search past that occurrence, so each "already
  // exists" is counted once.
  for (size_t at = 0; (at = run.err.find("already exists", at)) != std::string::npos; at++) {
    prompts++;
  }
  // Only one prompt is expected: end of input at the first prompt also answers every later one,
  // and all four old files stay while five.txt is still written.
  EXPECT_EQ(prompts, 1u) << run.err;
  for (const std::string& name : names) EXPECT_EQ(ReadWholeFile(Dest(name)), "old") << name;
  EXPECT_EQ(ReadWholeFile(Dest("five.txt")), "new");
}

// The Text block holds HTML: the tags are dropped and the end of the paragraph becomes a blank
// line, giving "Welcome\n\nto Acme". The License text is plain and is shown as written, blank line
// and doubled blanks included, with CRLF turned into "\n".
TEST_F(CommandLineE2E, PlainTextsAreShownAsWrittenAndHtmlAsPlainText) {
  Build([](ArchiveWriter& w) {
    w.Comment(
        "Text\r\n{\r\n<p>Welcome</p>to <b>Acme</b>\r\n}\r\n"
        "License=Terms\r\n{\r\n1. You may use it.\r\n2. You may copy it.\r\n\r\n"
        "   Indented,  with  two  blanks.\r\n}\r\n");
    w.File("a.txt", "alpha");
  });
  const ModuleRun run = Run({}, "y\n\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.err,
                  "Terms\n1. You may use it.\n2. You may copy it.\n\n"
                  "   Indented,  with  two  blanks.\n"))
      << run.err;
  EXPECT_TRUE(Has(run.err, "Welcome\n\nto Acme")) << run.err;
  EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "alpha");
}

}  // namespace
}  // namespace zub::test
#endif
