// The archive comment as the installer's script, through the built module:
// what the console shows for the start window, the licence and the temp-mode
// question, where the files go, and how the run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"
#include "frontend/script_executor.h"
#include "pack/archive_writer.h"
#include "pack/lz_token_writer.h"
#include "platform/os_api.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zub::test {
namespace {

using Files = std::map<std::string, std::string>;
using Body = std::function<void(ArchiveWriter&)>;

// An archive body: the ANSI comment, then a.txt.
Body WithComment(std::string comment) {
  return [comment](ArchiveWriter& w) {
    w.Comment(comment);
    w.File("a.txt", "alpha");
  };
}

// The comment as a "CMT" block packed with LZ tokens: literals, and one
// match that repeats the run before it.
void LzComment(ArchiveWriter& w, const std::string& head, const std::string& repeated,
               const std::string& tail) {
  LzTokenWriter lz;
  std::vector<LzToken> tokens;
  for (char c : head + repeated) tokens.push_back(LzToken::Literal(uint8_t(c)));
  tokens.push_back(LzToken::LongMatch(uint32_t(repeated.size() * 3), uint32_t(repeated.size())));
  for (char c : tail) tokens.push_back(LzToken::Literal(uint8_t(c)));
  lz.WriteTables(lz.LengthsFor(tokens));
  for (const LzToken& t : tokens) lz.Write(t);
  lz.EndOfData(false);
  const Bytes packed = lz.TakeBytes();

  const std::string text = head + repeated + repeated + repeated + repeated + tail;
  EntryShape e = StoredFile("CMT", text);
  e.type = BlockType::Service;
  e.attributes = 0;
  e.method = 0x33;
  e.unpackVersion = 29;
  e.packedSize = packed.size();
  w.Entry(e, packed);
}

// A block of `lines` lines of words, its last word `last`.
std::string Block(int lines, const std::string& last) {
  std::string block = "{\r\n";
  for (int i = 0; i < lines; i++)
    block += "words and more words of line " + std::to_string(i) + "\r\n";
  return block + last + "\r\n}\r\n";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each part appears in text, after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << "missing: " << part << "\nin:\n" << text;
    if (found != std::string::npos) at = found + part.size();
  }
}

using ScriptE2E = InstallerE2E;

TEST_F(ScriptE2E, ScriptShapesTheStartWindow) {
  // Script values see the module's path in the system's own form.
  const std::string setup = temp_.Native("setup");
  const Files justA = {{"a.txt", "alpha"}};
  const struct {
    const char* what;
    Body body;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::vector<std::string> shown;     // parts of standard error, in this order
    std::vector<std::string> notShown;  // parts that must not appear
    Files tree;
  } cases[] = {
      {"title with %sfxname%, text as plain text",
       WithComment("Title=Setup from %sfxname%\r\nText=<p>Welcome</p>to the  app\r\n"),
       {},
       "",
       0,
       {"Setup from " + setup + "\n", "Welcome\n\nto the app\n", "Destination folder ["},
       {"Tolvex self-extracting archive", "Press Enter to start extraction"},
       justA},
      {"UTF-16 comment",
       [](ArchiveWriter& w) {
         w.CommentWide(u"Title=Gr\u00fc\u00dfe\r\nSilent=2\r\n");
         w.File("a.txt", "alpha");
       },
       {},
       "",
       0,
       {"Gr\xc3\xbc\xc3\x9f"
        "e\n"},
       {"Destination folder ["},
       justA},
      {"LZ-packed comment",
       [](ArchiveWriter& w) {
         LzComment(w, "Title=Packed title\r\nText=", "abc", "\r\n");
         w.File("a.txt", "alpha");
       },
       {},
       "",
       0,
       {"Packed title\n", "abcabcabcabc\n"},
       {},
       justA},
      {"Silent=1 hides everything, the licence too",
       WithComment("Silent=1\r\nTitle=Hidden\r\nLicense\r\n{\r\nTerms\r\n}\r\n"),
       {},
       "",
       0,
       {},
       {"Hidden", "Terms", "Destination folder ["},
       justA},
      {"Silent=2 shows the window and installs at once",
       WithComment("Silent=2\r\nTitle=Shown\r\nText=Only for interactive runs\r\n"),
       {},
       "",
       0,
       {"Shown\n"},
       {"Destination folder [", "Press Enter to install", "interactive"},
       justA},
      {"keywords ignore case",
       WithComment("sILENT=1\r\nTitle=Hidden\r\n"),
       {},
       "",
       0,
       {},
       {"Hidden"},
       justA},
      {"the switch beats Silent=2",
       WithComment("Silent=2\r\nTitle=Shown\r\n"),
       {"-s"},
       "",
       0,
       {},
       {"Shown"},
       justA},
      {"a blank before \"=\" makes no command",
       WithComment("Path =.\\elsewhere\r\nTitle =Not a title\r\n"),
       {},
       "",
       0,
       {"Tolvex self-extracting archive\n", "Destination folder [" + Dest() + "]"},
       {"Not a title", "elsewhere"},
       justA},
      {"a comment ending in a lone CR",
       WithComment("Silent=2\r\nTitle=Last\r"),
       {},
       "",
       0,
       {"Last\n"},
       {},
       justA},
      {"a block line with a command's form acts as one",
       WithComment("License\r\n{\r\nTitle=Inner\r\n}\r\n"),
       {},
       "y\n",
       0,
       {"Inner\n", "License\nTitle=Inner", "Accept the license? [y/N]: "},
       {"Tolvex self-extracting archive"},
       justA},
      {"long texts are shown whole",
       WithComment("Text\r\n" + Block(100, "TEXT-END") + "License\r\n" + Block(300, "TERMS-END")),
       {},
       "y\n",
       0,
       // Plain texts keep their lines on the console.
       {"line 99\nTEXT-END\n", "line 299\nTERMS-END\n", "Accept the license? [y/N]: "},
       {},
       justA},
      {"misspelt and unknown lines are ignored",
       WithComment("; a comment line\r\nTitel=Typo\r\nExtSign=abc\r\n\r\nSilent=2\r\n"),
       {},
       "",
       0,
       {"Tolvex self-extracting archive\n"},
       {"Typo"},
       justA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    Build(c.body);
    const ModuleRun run = Run(c.args, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    ExpectInOrder(run.err, c.shown);
    for (const std::string& part : c.notShown) {
      EXPECT_FALSE(Has(run.err, part)) << "unexpected: " << part << "\nin:\n" << run.err;
    }
    EXPECT_EQ(Tree(), c.tree);
  }
}

TEST_F(ScriptE2E, PathSetsTheOfferedDestination) {
  // Where Path puts relative values: the program folder of this user.
  const std::string xdg = temp_.Native("xdg");
  EnvOverride dataHome("XDG_DATA_HOME", xdg);
#ifndef _WIN32
  const std::string programs = geteuid() == 0 ? "/opt" : xdg;
#else
  const std::string programs;
#endif
  std::string absolute = temp_.Name("abs\\app");
  const struct {
    const char* what;
    std::string script;
    std::string input;
    std::string offered;
    std::string file;  // where a.txt arrives, below the test's folder
  } cases[] = {
      {"relative to the start folder", "Path=.\\sub\\app\r\n", "", "sub/app", "dest/sub/app/a.txt"},
      {"absolute, quoted", "Path=\"" + absolute + "\"\r\n", "", temp_.Native("abs/app"),
       "abs/app/a.txt"},
      {"below the program folder; the user types another", "Path=My App\r\n", "typed\n",
       programs + "/My App", "dest/typed/a.txt"},
      {"the last Path wins", "Path=.\\first\r\nPath=.\\second\r\n", "", "second",
       "dest/second/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    Build(WithComment(c.script));
    const ModuleRun run = Run({}, c.input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "Destination folder [" + c.offered + "]\n")) << run.err;
    EXPECT_EQ(ReadWholeFile(temp_.Native(c.file)), "alpha");
  }
}

TEST_F(ScriptE2E, OverwriteDecidesWithoutAsking) {
  const struct {
    const char* script;
    Files tree;
  } cases[] = {
      {"Overwrite=1\r\n", {{"one.txt", "new 1"}, {"two.txt", "new 2"}}},
      {"Overwrite\r\n", {{"one.txt", "new 1"}, {"two.txt", "new 2"}}},
      {"Overwrite=2\r\n", {{"one.txt", "old 1"}, {"two.txt", "new 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    std::ofstream(Dest("one.txt")) << "old 1";
    Build([&](ArchiveWriter& w) {
      w.Comment(c.script);
      w.File("one.txt", "new 1");
      w.File("two.txt", "new 2");
    });
    // An answer is ready, but no question may take it.
    const ModuleRun run = Run({"-s"}, "n\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Has(run.err, "already exists")) << run.err;
    EXPECT_EQ(Tree(), c.tree);
  }
}

TEST_F(ScriptE2E, LicenseMustBeAcceptedBeforeAnythingIsExtracted) {
  const struct {
    const char* what;
    std::string input;
    int exitCode;
    Files tree;
  } cases[] = {
      {"accepted", "y\n", 0, {{"a.txt", "alpha"}}},
      {"accepted in words", "Yes\n", 0, {{"a.txt", "alpha"}}},
      {"declined", "n\n", 255, {}},
      {"just Enter declines", "\n", 255, {}},
      {"end of input declines", "", 255, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    Build(WithComment(
        "Title=Product\r\nLicense=Terms of use\r\n{\r\n<b>You</b> must agree.\r\n}\r\n"));
    const ModuleRun run = Run({}, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // The start window's heading first, then the licence window with its
    // title and the text without its tags.
    ExpectInOrder(run.err, {"Product\n", "Terms of use\nYou must agree.", "[y/N]: "});
    EXPECT_EQ(run.out.empty(), c.exitCode != 0);
    EXPECT_EQ(Tree(), c.tree);
  }
}

// `line` `count` times over.
std::string Repeated(const std::string& line, size_t count) {
  std::string text;
  text.reserve(line.size() * count);
  for (size_t i = 0; i < count; i++) text += line;
  return text;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) n++;
  return n;
}

TEST_F(ScriptE2E, FloodsOfBlockCommandsTakeTimeInProportionToTheScript) {
  // Every Text or License line without a closing "}" after it takes the
  // rest of the script as its block: a few hundred thousand of them must not
  // each read the script again, nor each add a block to the start text.
  constexpr size_t kLines = 200000;
  const struct {
    const char* what;
    std::string script;
    std::string input;
    std::string shownWord;  // a word of the text the window shows, and how often
    size_t shownMin, shownMax;
  } cases[] = {
      // The start text is cut at the size of one block of "Text" lines.
      {"Text lines", Repeated("Text\r\n", kLines), "\n", "Text", 1000,
       kScriptBlockCapacity / 6 + 1},
      // The licence is the block of the last License line.
      {"License lines", Repeated("License\r\n", kLines) + "{\r\nTERMS\r\n}\r\n", "y\n\n", "TERMS",
       1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    Build(WithComment(c.script));
    const auto start = std::chrono::steady_clock::now();
    const ModuleRun run = RunModule(temp_.Native("setup"), {}, Dest(), c.input, {}, 60);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    const size_t shown = Count(run.err, c.shownWord);
    EXPECT_GE(shown, c.shownMin);
    EXPECT_LE(shown, c.shownMax);
    EXPECT_EQ(Tree(), (Files{{"a.txt", "alpha"}}));
  }
}

#ifndef _WIN32
TEST_F(ScriptE2E, InterruptWhileTheScriptRunsEndsTheRunAtOnce) {
  // A script near the largest comment the module reads, so that its passes
  // are still running when the interrupt arrives.
  Build(WithComment(Repeated("Text\r\n", 2500000) + "Title=Never shown\r\n"));
  bool sent = false;
  const auto start = std::chrono::steady_clock::now();
  const ModuleRun run = RunModule(
      temp_.Native("setup"), {}, Dest(), "",
      [&](const std::string&, int pid) {
        if (sent || !WaitUntilCaught(pid, SIGINT)) return;
        sent = true;
        kill(pid, SIGINT);
      },
      60);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(sent);
  EXPECT_FALSE(run.timedOut);
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(run.exitCode, 255) << run.err;
  // The window never came up, and nothing was installed.
  EXPECT_FALSE(Has(run.err, "Never shown")) << run.err;
  EXPECT_FALSE(Has(run.err, "Destination folder [")) << run.err;
  EXPECT_TRUE(Tree().empty());
}

TEST_F(ScriptE2E, TempModeExtractsIntoAPrivateFolderThatIsRemovedAfterwards) {
  const std::string tmp = temp_.Native("tmp");
  fs::create_directory(tmp);
  EnvOverride tmpdir("TMPDIR", tmp);
  const std::string folder = tmp + "/ZubSFX0";
  const struct {
    const char* what;
    std::string answer;
    int exitCode;
  } cases[] = {
      {"question answered Yes", "y\n", 0},
      {"question answered No", "n\n", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Build([](ArchiveWriter& w) {
      w.Comment("TempMode=Install into a temp folder?@Temporary\r\n");
      w.File("a.txt", "first");
      w.File("a.txt", "second");  // asks about the first one: the run waits there
    });
    bool asked = false;
    bool replaceAsked = false;
    const ModuleRun run = RunModuleTalking(
        temp_.Native("setup"), {}, Dest(),
        [&](const std::string&, const std::string& err) {
          if (!asked && Has(err, "Temporary\nInstall into a temp folder?\n[y]es or [n]o: ")) {
            asked = true;
            // Claimed for this run only, and still empty.
            struct stat info {};
            EXPECT_EQ(lstat(folder.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_TRUE(fs::is_empty(folder));
            return c.answer;
          }
          if (!replaceAsked && Has(err, "already exists")) {
            replaceAsked = true;
            // The files arrive in the temp folder, not in the start folder.
            EXPECT_EQ(ReadWholeFile(folder + "/a.txt"), "first");
            return std::string("y\n");
          }
          return std::string();
        },
        30);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(asked) << run.err;
    EXPECT_EQ(replaceAsked, c.exitCode == 0) << run.err;
    // Used or not, the folder is gone at the end; nothing went elsewhere.
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(Tree().empty());
  }
}
#endif

TEST_F(ScriptE2E, InstallerPackedWithAScriptFile) {
  const fs::path source = temp_.Native("source");
  fs::create_directories(source / "app");
  std::ofstream(source / "app" / "readme.txt") << "read me";
  std::ofstream(temp_.Native("script.txt"), std::ios::binary)
      << "Title=Packed with a script\r\nText=Hello\r\nOverwrite=2\r\n";
  fs::create_directories(Dest("app"));
  std::ofstream(Dest("app/readme.txt")) << "mine";

  const std::string packer = std::string(ZUB_BUILD_DIR) + "/zubpack";
  const ModuleRun pack =
      RunModule(packer,
                {"create", "--sfx=" + ModulePath(), "-c", temp_.Native("script.txt"),
                 temp_.Native("setup"), (source / "app").string()},
                temp_.Native());
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;

  const ModuleRun run = Run({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "Packed with a script\nHello\n")) << run.err;
  EXPECT_EQ(Tree(),
            (std::map<std::string, std::string>{{"app", "<folder>"}, {"app/readme.txt", "mine"}}));
}

}  // namespace
}  // namespace zub::test
