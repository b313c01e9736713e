// The built module binaries: small enough for the archive search, and free
// of the byte runs the module searches its own file for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/module_runner.h"

namespace zub::test {
namespace {

// Built from pieces so that this program does not hold the runs either.
std::string ArchiveMarkerRun() {
  std::string marker = "Zu";
  marker += "b!";
  marker += std::string{'\x1a', '\x07', '\0'};
  return marker;
}

std::string TranslationMarkerRun() {
  return std::string("***") + "messages" + "**";
}

// The module of this build, and the Windows cross build's when it exists
// (always a release build; ZUB_WINDOWS_MODULE names another one).
std::string CrossModulePath() {
  const char* other = std::getenv("ZUB_WINDOWS_MODULE");
  if (other != nullptr && *other != 0) return other;
  return std::string(ZUB_SOURCE_DIR) + "/build-win64/zubsfx.exe";
}

std::vector<std::string> ModuleBinaries() {
  std::vector<std::string> found;
  for (const std::string& path : {ModulePath(), CrossModulePath()}) {
    if (std::filesystem::exists(path)) found.push_back(path);
  }
  return found;
}

TEST(ModuleBinary, HoldsNeitherMarker) {
  const std::vector<std::string> binaries = ModuleBinaries();
  ASSERT_FALSE(binaries.empty()) << "no module built at " << ModulePath();
  ASSERT_EQ(ArchiveMarkerRun().size(), 7u);
  ASSERT_EQ(TranslationMarkerRun().size(), 13u);
  for (const std::string& path : binaries) {
    const std::string bytes = ReadWholeFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(bytes.find(ArchiveMarkerRun()), std::string::npos) << path;
    EXPECT_EQ(bytes.find(TranslationMarkerRun()), std::string::npos) << path;
  }
}

TEST(ModuleBinary, ReleaseModulesStayFarBelowTheArchiveSearchWindow) {
  // A quarter of the window stays free for growth; an archive appended to
  // the module must start inside the window to be found.
  std::vector<std::string> releaseBuilds;
#ifdef NDEBUG
  releaseBuilds.push_back(ModulePath());
#endif
  if (std::filesystem::exists(CrossModulePath())) releaseBuilds.push_back(CrossModulePath());
  if (releaseBuilds.empty()) GTEST_SKIP() << "no release build of the module here";
  for (const std::string& path : releaseBuilds) {
    EXPECT_LT(std::filesystem::file_size(path), kArchiveSearchLimit * 3 / 4) << path;
  }
}

TEST(ModuleBinary, WindowsModuleStaysWithinItsSizeLimit) {
  // Every installer carries the module, so its size is a feature: the
  // stripped Windows module aims at 150 KB and must never pass 400 KB.
  constexpr uint64_t kHardLimit = 400 * 1024;
  if (!std::filesystem::exists(CrossModulePath())) GTEST_SKIP() << "no Windows cross build";
  const uint64_t size = std::filesystem::file_size(CrossModulePath());
  RecordProperty("windows_module_bytes", std::to_string(size));
  EXPECT_LE(size, kHardLimit) << CrossModulePath();
}

}  // namespace
}  // namespace zub::test
