// Multi-volume installers made by the packer and run as users run them: the
// first volume is the installer, the others lie beside it; a missing volume
// is asked for on standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"
#include "pack/packer.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

class VolumeE2E : public InstallerE2E {
 protected:
  void SetUp() override {
    InstallerE2E::SetUp();
    if (IsSkipped()) return;
    // Three volumes of the module's size and a little more: data that does
    // not shrink, twice the module's size and some.
    std::error_code error;
    moduleSize_ = fs::file_size(ModulePath(), error);
    uint32_t state = 99;
    for (int i = 0; i < 4000; i++) files_["app/numbers.txt"] += std::to_string(i * 13) + "\n";
    for (uint64_t i = 0; i < 2 * moduleSize_ + 60000; i++) {
      state = state * 1103515245 + 12345;
      files_["app/noise.bin"] += char(state >> 24);
    }
    files_["app/readme.txt"] = "read me";
    for (const auto& [name, data] : files_) {
      fs::create_directories(fs::path(temp_.Native("src/" + name)).parent_path());
      std::ofstream(temp_.Native("src/" + name), std::ios::binary) << data;
    }
    volumes_ = Pack("set/setup.exe", temp_.Native("src/app"));
    ASSERT_EQ(volumes_.size(), 3u);
  }

  // An installer set of three volumes: the module and some of the data, then the rest.
  // With a password, the headers are encrypted too.
  std::vector<fs::path> Pack(const std::string& output, const std::string& input,
                             const std::string& password = "", bool numbered = true) {
    fs::create_directories(fs::path(temp_.Native(output)).parent_path());
    CreateOptions options;
    options.output = temp_.Native(output);
    options.inputs = {input};
    options.level = 3;
    options.solid = true;
    options.module = ModulePath();
    options.volumeSize = moduleSize_ + 40000;
    options.password = password;
    options.encryptHeaders = !password.empty();
    options.numberedVolumes = numbered;
    return CreateArchive(options).volumes;
  }

  ModuleRun RunSet(const std::string& input) {
    ModuleRun run = RunModule(volumes_[0].string(), {"-s"}, Dest(), input);
    EXPECT_FALSE(run.timedOut);
    return run;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  void ExpectInstalled() {
    for (const auto& [name, data] : files_) {
      EXPECT_EQ(ReadWholeFile(Dest(name)), data) << name;
    }
  }

  uint64_t moduleSize_ = 0;
  std::map<std::string, std::string> files_;
  std::vector<fs::path> volumes_;
};

TEST_F(VolumeE2E, TheWholeSetInstallsFromBesideTheInstaller) {
  EXPECT_EQ(volumes_[0].filename(), "setup.part1.exe");
  EXPECT_EQ(volumes_[2].filename(), "setup.part3.zub");
  const ModuleRun run = RunSet("");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Extracting from setup.part2.zub"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Extracting from setup.part3.zub"), std::string::npos) << run.out;
  ExpectInstalled();
}

// The older naming: the installer keeps its own name and the volumes after
// it count in the extension.
TEST_F(VolumeE2E, TheExtensionNamedSetInstallsFromBesideTheInstaller) {
  volumes_ = Pack("old/setup.exe", temp_.Native("src/app"), "", false);
  ASSERT_EQ(volumes_.size(), 3u);
  EXPECT_EQ(volumes_[0].filename(), "setup.exe");
  EXPECT_EQ(volumes_[2].filename(), "setup.z01");
  const ModuleRun run = RunSet("");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Extracting from setup.z00"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Extracting from setup.z01"), std::string::npos) << run.out;
  EXPECT_EQ((run.out + run.err).find("Next volume is required"), std::string::npos);
  ExpectInstalled();
}

TEST_F(VolumeE2E, AMovedVolumeIsTypedAtThePrompt) {
  const std::string moved = temp_.Native("usb/second volume.zub");
  fs::create_directories(fs::path(moved).parent_path());
  fs::rename(volumes_[1], moved);
  // An empty line tries the proposed name again; then the real place.
  const ModuleRun run = RunSet("\n" + moved + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // The questions go where the console asks them.
  const std::string talk = run.out + run.err;
  size_t asked = 0;
  for (size_t at = talk.find("Next volume is required"); at != std::string::npos;
       at = talk.find("Next volume is required", at + 1)) {
    asked++;
  }
  EXPECT_EQ(asked, 2u) << talk;
  ExpectInstalled();
}

TEST_F(VolumeE2E, EndOfInputAtThePromptGivesUp) {
  fs::remove(volumes_[2]);
  const ModuleRun run = RunSet("");
  // The file that went on into it is incomplete: it fails its check and is
  // not left behind.
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("The required volume is absent"), std::string::npos)
      << run.out << run.err;
  EXPECT_FALSE(fs::exists(Dest("app/noise.bin")));
}

TEST_F(VolumeE2E, ATruncatedVolumeLeavesNoDamagedFile) {
  const std::string bytes = ReadWholeFile(volumes_[1].string());
  std::ofstream(volumes_[1], std::ios::binary | std::ios::trunc) << bytes.substr(0, 3000);
  const ModuleRun run = RunSet("");
  EXPECT_NE(run.exitCode, 0) << run.out << run.err;
  for (const auto& [name, data] : files_) {
    if (fs::exists(Dest(name))) {
      EXPECT_EQ(ReadWholeFile(Dest(name)), data) << name;
    }
  }
}

TEST_F(VolumeE2E, AVolumeOfAnotherSetIsRefusedUntilTheRightOneIsGiven) {
  // Data that does not shrink, so that it fills more than one volume.
  std::string other;
  uint32_t state = 7;
  for (uint64_t i = 0; i < moduleSize_ + 60000; i++) {
    state = state * 1103515245 + 12345;
    other += char(state >> 24);
  }
  std::ofstream(temp_.Native("other.txt"), std::ios::binary) << other;
  const std::vector<fs::path> others = Pack("other/setup.exe", temp_.Native("other.txt"));
  ASSERT_GE(others.size(), 2u);
  const std::string right = temp_.Native("right.zub");
  fs::rename(volumes_[1], right);
  fs::copy_file(others[1], volumes_[1]);
  const ModuleRun run = RunSet(right + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("Next volume is required"), std::string::npos)
      << run.out << run.err;
  ExpectInstalled();
}

// A set with encrypted headers: the password is typed once, for the first
// volume, and opens every later one; a moved volume is typed at the prompt.
TEST_F(VolumeE2E, EncryptedHeadersAcrossTheSetAskThePasswordOnce) {
  const std::string password = "a password that opens every volume";
  const std::vector<fs::path> sealed = Pack("sealed/setup.exe", temp_.Native("src/app"), password);
  ASSERT_EQ(sealed.size(), 3u);
  const std::string moved = temp_.Native("usb/part two.zub");
  fs::create_directories(fs::path(moved).parent_path());
  fs::rename(sealed[1], moved);
  const ModuleRun run =
      RunModule(sealed[0].string(), {"-s"}, Dest(), password + "\n" + moved + "\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string talk = run.out + run.err;
  EXPECT_EQ(Count(talk, "Enter password"), 1u) << talk;
  EXPECT_EQ(Count(talk, "Next volume is required"), 1u) << talk;
  EXPECT_EQ(talk.find(password), std::string::npos);
  ExpectInstalled();

  // The same set with the second volume sealed under another password: it
  // is reported and refused, the file that went on into it is not left.
  const std::vector<fs::path> other = Pack("other/setup.exe", temp_.Native("src/app"), "not it");
  ASSERT_EQ(other.size(), 3u);
  fs::copy_file(other[1], sealed[1]);
  fs::remove_all(Dest());
  fs::create_directories(Dest());
  const ModuleRun refused = RunModule(sealed[0].string(), {"-s"}, Dest(), password + "\n");
  EXPECT_EQ(refused.exitCode, 3) << refused.out << refused.err;
  const std::string told = refused.out + refused.err;
  EXPECT_NE(told.find("CRC failed in the encrypted file"), std::string::npos) << told;
  EXPECT_NE(told.find("The required volume is absent"), std::string::npos) << told;
  EXPECT_FALSE(fs::exists(Dest("app/noise.bin")));
  for (const auto& [name, data] : files_) {
    if (fs::exists(Dest(name))) {
      EXPECT_EQ(ReadWholeFile(Dest(name)), data) << name;
    }
  }
}

}  // namespace
}  // namespace zub::test
