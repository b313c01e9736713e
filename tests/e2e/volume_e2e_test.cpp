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
  std::vector<fs::path> Pack(const std::string& output, const std::string& input) {
    fs::create_directories(fs::path(temp_.Native(output)).parent_path());
    CreateOptions options;
    options.output = temp_.Native(output);
    options.inputs = {input};
    options.level = 3;
    options.solid = true;
    options.module = ModulePath();
    options.volumeSize = moduleSize_ + 40000;
    return CreateArchive(options).volumes;
  }

  ModuleRun RunSet(const std::string& input) {
    ModuleRun run = RunModule(volumes_[0].string(), {"-s"}, Dest(), input);
    EXPECT_FALSE(run.timedOut);
    return run;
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

}  // namespace
}  // namespace zub::test
