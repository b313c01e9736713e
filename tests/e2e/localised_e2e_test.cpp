// A localised installer as an author makes it and a user runs it: the
// packer's template, a translation put between the module and the archive
// with --lang, and the console module speaking the translation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// The shipped translations are in the Windows code pages; the console module
// reads UTF-8. The German one needs only the Latin-1 range.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Packer() {
  return std::string(ZUB_BUILD_DIR) + "/zubpack";
}

TEST_F(InstallerE2E, GermanInstallerSpeaksGermanOnTheConsole) {
  const fs::path source = temp_.Native("source");
  fs::create_directories(source);
  std::ofstream(source / "a.txt") << "alpha";
  const std::string german = ReadWholeFile(std::string(ZUB_SOURCE_DIR) + "/resources/lang/de.txt");
  ASSERT_FALSE(german.empty());
  std::ofstream(temp_.Native("de-utf8.txt"), std::ios::binary) << Latin1ToUtf8(german);

  const ModuleRun pack =
      RunModule(Packer(),
                {"create", "--sfx=" + ModulePath(), "--lang", temp_.Native("de-utf8.txt"),
                 temp_.Native("setup"), (source / "a.txt").string()},
                temp_.Native());
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;

  const ModuleRun run = Run({}, "\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Tolvex selbstentpackendes Archiv"), std::string::npos) << run.err;
  // The console's own wording of the instructions, in German.
  EXPECT_NE(run.err.find("Um in einen anderen Ordner zu entpacken, geben Sie"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Zielordner ["), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Destination folder"), std::string::npos) << run.err;
  EXPECT_EQ(run.OutLines(), std::vector<std::string>{"Entpacke a.txt"});
  EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "alpha");
}

TEST_F(InstallerE2E, TemplateIsAUsableBlockAndBadBlocksAreRefused) {
  // The untouched template reads as the English texts.
  const ModuleRun made =
      RunModule(Packer(), {"lang-template", temp_.Native("en.txt")}, temp_.Native());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string block = ReadWholeFile(temp_.Native("en.txt"));
  EXPECT_EQ(block.rfind(std::string("***") + "messages**", 0), 0u);
  EXPECT_NE(block.find("\n28968711=\"Close\"\r\n"), std::string::npos);
  EXPECT_NE(block.find("\n077e53df=\"Install\"\r\n"), std::string::npos);
  EXPECT_NE(block.find("\n3478d231=\"100*100\"\r\n"), std::string::npos);
  EXPECT_NE(block.find("\n50a17ae8=\"LTR\"\r\n"), std::string::npos);

  std::ofstream(temp_.Native("a.txt")) << "alpha";
  const ModuleRun pack = RunModule(Packer(),
                                   {"create", "--sfx=" + ModulePath(), "--lang",
                                    temp_.Native("en.txt"), temp_.Native("setup"), "a.txt"},
                                   temp_.Native());
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  const ModuleRun run = Run({}, "\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Destination folder ["), std::string::npos) << run.err;
  EXPECT_EQ(run.OutLines(), std::vector<std::string>{"Extracting a.txt"});

  std::ofstream(temp_.Native("bad.txt")) << "28968711=\"Schliessen\"\r\n";
  // Without an installer a block is a usage error; a bad block cannot be used.
  const std::vector<std::pair<std::vector<std::string>, int>> refused = {
      {{"create", "--lang", temp_.Native("en.txt"), temp_.Native("x.zub"), "a.txt"}, 2},
      {{"create", "--sfx=" + ModulePath(), "--lang", temp_.Native("bad.txt"), temp_.Native("y.exe"),
        "a.txt"},
       1},
  };
  for (const auto& [args, exitCode] : refused) {
    const ModuleRun bad = RunModule(Packer(), args, temp_.Native());
    EXPECT_EQ(bad.exitCode, exitCode) << args[2];
    EXPECT_NE(bad.err.find("zubpack: "), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace zub::test
