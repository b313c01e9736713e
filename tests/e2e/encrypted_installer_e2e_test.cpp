// Encrypted installers made by zubpack and installed by the Linux module,
// the password typed on standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "e2e/e2e_fixture.h"

namespace zub::test {
namespace {

// The password contains blanks and a comma, so reading it only up to the first blank or comma
// would fail the tests.
constexpr const char* kPassword = "open sesame, a password of some length";

// Pack writes the source folder and builds the installer with zubpack. Expected() then describes
// the tree that installing it must produce.
class EncryptedInstaller : public InstallerE2E {
 protected:
  // Packs a small folder with the password from a file.
  void Pack(const std::vector<std::string>& extra) {
    const fs::path source = temp_.Native("source");
    fs::create_directories(source / "app" / "docs");
    std::ofstream(source / "app" / "readme.txt") << "read me";
    // This appends to numbers_, so callers clear it before each Pack; otherwise both the packed
    // file and Expected() would hold the text twice.
    for (int i = 0; i < 20000; i++) numbers_ += std::to_string(i * 13) + "\n";
    std::ofstream(source / "app" / "docs" / "numbers.txt") << numbers_;
    std::ofstream(temp_.Native("pw")) << kPassword << "\n";
    std::vector<std::string> args = {"create", "--sfx=" + ModulePath(), "--password-file",
                                     temp_.Native("pw")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(temp_.Native("setup"));
    args.push_back((source / "app").string());
    const ModuleRun pack = RunModule(std::string(ZUB_BUILD_DIR) + "/zubpack", args, temp_.Native());
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    // zubpack's output must not reveal the password it read from the file.
    ASSERT_EQ(pack.out.find(kPassword), std::string::npos);
  }
  std::map<std::string, std::string> Expected() const {
    return {{"app", "<folder>"},
            {"app/readme.txt", "read me"},
            {"app/docs", "<folder>"},
            {"app/docs/numbers.txt", numbers_}};
  }
  // numbers_ holds the content of numbers.txt, shared between Pack and Expected().
  std::string numbers_;
};

TEST_F(EncryptedInstaller, PasswordOnStandardInputInstallsEveryMode) {
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--encrypt-headers"}, {"--older-encryption"}, {"--older-encryption", "-m0"}};
  for (const auto& mode : modes) {
    // Both older-encryption modes show "--older-encryption" as their trace label, because only the
    // first switch is used.
    SCOPED_TRACE(mode.empty() ? "data only" : mode[0]);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    numbers_.clear();
    Pack(mode);
    const ModuleRun run = Run({"-s"}, std::string(kPassword) + "\n");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Tree(), Expected());
    // Asked once, never echoed.
    const std::string shown = run.out + run.err;
    size_t asked = 0;
    // Counting over stdout and stderr together shows the prompt appears once in all, whichever
    // stream carries it.
    for (size_t at = 0; (at = shown.find("Enter password", at)) != std::string::npos; at++)
      asked++;
    EXPECT_EQ(asked, 1u) << shown;
    EXPECT_EQ(run.out.find(kPassword), std::string::npos);
    EXPECT_EQ(run.err.find(kPassword), std::string::npos);
  }
}

TEST_F(EncryptedInstaller, WrongOrNoPassword) {
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "encrypted headers" : "encrypted data");
    numbers_.clear();
    Pack(headers ? std::vector<std::string>{"--encrypt-headers"} : std::vector<std::string>{});
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    const ModuleRun wrong = Run({"-s"}, "not the password\n");
    // A wrong password ends with exit code 3 and the "(wrong password ?)" text.
    EXPECT_EQ(wrong.exitCode, 3) << wrong.out << wrong.err;
    EXPECT_NE((wrong.out + wrong.err).find("(wrong password ?)"), std::string::npos)
        << wrong.out << wrong.err;
    // Only folders may remain after a failed password; any file would have been written with bad
    // data.
    for (const auto& [name, content] : Tree()) EXPECT_EQ(content, "<folder>") << name;

    fs::remove_all(Dest());
    fs::create_directory(Dest());
    const ModuleRun none = Run({"-s"}, "");  // end of input at the prompt
    // Empty input at the password prompt ends the run with exit code 255, again leaving only
    // folders.
    EXPECT_EQ(none.exitCode, 255) << none.out << none.err;
    for (const auto& [name, content] : Tree()) EXPECT_EQ(content, "<folder>") << name;
  }
}

TEST_F(EncryptedInstaller, ZubpackNeverTakesThePasswordFromTheCommandLine) {
  const fs::path source = temp_.Native("one.txt");
  std::ofstream(source) << "x";
  const std::string zubpack = std::string(ZUB_BUILD_DIR) + "/zubpack";
  // --password asks on a terminal; without one it refuses.
  ModuleRun run =
      RunModule(zubpack, {"create", "--password", temp_.Native("a.zub"), source.string()},
                temp_.Native(), "typed\ntyped\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(fs::exists(temp_.Native("a.zub")));
  run = RunModule(zubpack, {"create", "--password=secret", temp_.Native("a.zub"), source.string()},
                  temp_.Native());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(fs::exists(temp_.Native("a.zub")));
  // Listing an archive with encrypted headers takes the password file.
  std::ofstream(temp_.Native("pw")) << "pw\n";
  // With encrypted headers even the names are encrypted, so list and test must get the password
  // from the file to read them.
  run = RunModule(zubpack,
                  {"create", "--password-file", temp_.Native("pw"), "--encrypt-headers",
                   temp_.Native("a.zub"), source.string()},
                  temp_.Native());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunModule(zubpack, {"list", "--password-file", temp_.Native("pw"), temp_.Native("a.zub")},
                  temp_.Native());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("one.txt"), std::string::npos) << run.out;
  run = RunModule(zubpack, {"test", "--password-file", temp_.Native("pw"), temp_.Native("a.zub")},
                  temp_.Native());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

}  // namespace
}  // namespace zub::test
