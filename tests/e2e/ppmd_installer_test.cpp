// Installers whose files are PPMd-coded, extracted by the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

TEST_F(InstallerE2E, PpmdInstallersInstallIdentically) {
  // Text that runs a 1 MiB model full several times, a small text, bytes
  // that PPMd cannot shrink (stored), and an empty file; solid and not, with
  // PPMd forced and chosen by auto.
  const fs::path source = temp_.Native("source");
  fs::create_directories(source / "app");
  std::string text, small, noise;
  uint32_t state = 7;
  for (int i = 0; i < 120000; i++) {
    state = state * 1103515245 + 12345;
    static const char* const kWords[] = {"model ", "escape ",  "order ",  "unit ",
                                         "text\n", "context ", "symbol ", "range "};
    text += kWords[(state >> 16) % 8];
    if ((state >> 8) % 11 == 0) text += std::to_string(state % 1000);
  }
  for (int i = 0; i < 300; i++) small += "small file line " + std::to_string(i) + "\n";
  for (int i = 0; i < 20000; i++) {
    state = state * 1103515245 + 12345;
    noise += char(state >> 24);
  }
  // Starts as text and goes on as noise: its start shrinks, the whole does
  // not, so it is stored after the compressor has begun it (solid: the
  // next file must not rely on what the compressor saw of it).
  std::string mixed = small;
  for (int i = 0; i < 400000; i++) {
    state = state * 1103515245 + 12345;
    mixed += char(state >> 24);
  }
  std::ofstream(source / "app" / "mixed.bin", std::ios::binary) << mixed;
  std::ofstream(source / "app" / "big.txt") << text;
  std::ofstream(source / "app" / "small.txt") << small;
  std::ofstream(source / "app" / "noise.bin", std::ios::binary) << noise;
  std::ofstream(source / "app" / "empty.txt");
  const std::map<std::string, std::string> expected = {
      {"app", "<folder>"},      {"app/big.txt", text}, {"app/small.txt", small},
      {"app/noise.bin", noise}, {"app/empty.txt", ""}, {"app/mixed.bin", mixed},
  };

  const std::string packer = std::string(ZUB_BUILD_DIR) + "/zubpack";
  const std::vector<std::vector<std::string>> variants = {
      {"-m3", "--method=ppmd", "--ppmd-mem=1", "--ppmd-order=64"},
      {"-m3", "--method=ppmd", "--ppmd-mem=1", "--ppmd-order=4", "-s"},
      {"-m5", "--method=auto"},
      {"-m5", "--method=auto", "-s"},
  };
  for (const auto& variant : variants) {
    std::string name;
    for (const std::string& a : variant) name += a + " ";
    SCOPED_TRACE(name);
    fs::remove(temp_.Native("setup"));
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), variant.begin(), variant.end());
    args.insert(args.end(),
                {"--sfx=" + ModulePath(), temp_.Native("setup"), (source / "app").string()});
    const ModuleRun pack = RunModule(packer, args, temp_.Native());
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    // The text shrinks to well below a third.
    EXPECT_LT(fs::file_size(temp_.Native("setup")) - fs::file_size(ModulePath()),
              text.size() / 3 + noise.size() + small.size() + mixed.size());
    const ModuleRun run = Run({"-s"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Tree(), expected);
  }
}

// The module's memory while it extracts a PPMd installer is its 4 MiB window,
// the model memory the stream asks for, and a small constant: the program,
// its libraries, its buffers and the filter machine's memory. Measured in a
// release build (peak resident size) over 1 MiB and 16 MiB models, which the
// text fills: 2.6 to 3.7 MiB above window and model; 6 MiB holds it with room
// to spare. Of a 256 MiB model the text touches only a part: the bound holds
// there with room.
TEST_F(InstallerE2E, PpmdExtractionMemoryIsTheWindowTheModelAndAConstant) {
  constexpr long kWindowKb = 4 * 1024;
  constexpr long kConstantKb = 6 * 1024;
  // Text with enough variety that the model keeps growing: long orders over
  // numbers that rarely repeat.
  std::string text;
  uint32_t state = 11;
  while (text.size() < (1u << 20)) {
    state = state * 1103515245 + 12345;
    text += std::to_string(state) + (state & 0x100 ? " model\n" : " unit ");
  }
  const fs::path source = temp_.Native("source");
  fs::create_directories(source);
  std::ofstream(source / "text.txt") << text;
  const std::string packer = std::string(ZUB_BUILD_DIR) + "/zubpack";
  for (int megabytes : {1, 16, 256}) {
    SCOPED_TRACE(megabytes);
    fs::remove(temp_.Native("setup"));
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    const ModuleRun pack =
        RunModule(packer,
                  {"create", "-m3", "--method=ppmd", "--ppmd-order=64",
                   "--ppmd-mem=" + std::to_string(megabytes), "--sfx=" + ModulePath(),
                   temp_.Native("setup"), (source / "text.txt").string()},
                  temp_.Native());
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    ModuleRun run;
    ASSERT_TRUE(RunModuleMeasured(temp_.Native("setup"), {"-s"}, Dest(), run)) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadWholeFile(Dest("text.txt")), text);
    const long peakKb = run.peakKb;
    const long modelKb = long(megabytes) * 1024;
    std::printf("PPMd model %d MiB: module peak memory %ld KiB (window + model + %ld KiB)\n",
                megabytes, peakKb, peakKb - kWindowKb - modelKb);
    EXPECT_LE(peakKb, kWindowKb + modelKb + kConstantKb);
  }
}

}  // namespace
}  // namespace zub::test
