// Behaviour of the POSIX side of the operating-system interface that the
// portable tests cannot show.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/disk_file.h"
#include "common/messages.h"
#include "platform/os_api.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::RecordingFrontEnd;
using test::TempFolder;

// Planting a symbolic link named out.txt that points at an existing file must make
// DiskFile::CreateReporting fail with kExitCreateError rather than write through the link, and the
// target must keep its old bytes.
TEST(PosixFiles, CreationDoesNotFollowAPlantedLink) {
  RecordingFrontEnd frontEnd;
  TempFolder temp;
  temp.WriteFile("victim", "keep me");
  fs::create_symlink(temp.Native("victim"), temp.Native("out.txt"));
  // Clearing the exit code first ties the check below to this one call, and clearing it again at
  // the end keeps the code from reaching later tests.
  ResetExitCode();
  DiskFile file;
  EXPECT_FALSE(file.CreateReporting(temp.Name("out.txt").c_str()));
  EXPECT_EQ(RecordedExitCode(), kExitCreateError);
  EXPECT_EQ(temp.ReadFile("victim"), "keep me");
  ResetExitCode();
}

// The operating-system calls take names in the backslash form from TempFolder::Name, so these
// checks also show that on POSIX each backslash separates folders.
TEST(PosixFiles, BackslashesSeparateFoldersAndRenamingNeverReplaces) {
  TempFolder temp;
  ASSERT_TRUE(OsCreateDirectory(temp.Name("dir").c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(temp.Native("dir")));
  temp.WriteFile("dir/a", "A");
  temp.WriteFile("dir/b", "B");
  // Moving onto an existing name fails with kOsErrorAlreadyExists and leaves the existing file's
  // contents untouched.
  EXPECT_FALSE(
      OsMoveFile(temp.Name("dir\\a").c_str(), nullptr, temp.Name("dir\\b").c_str(), nullptr));
  EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
  EXPECT_EQ(temp.ReadFile("dir/b"), "B");
  EXPECT_TRUE(
      OsMoveFile(temp.Name("dir\\a").c_str(), nullptr, temp.Name("dir\\c").c_str(), nullptr));
  EXPECT_EQ(temp.ReadFile("dir/c"), "A");
  // The folder still holds b and c, so removing it fails with kOsErrorDirNotEmpty.
  EXPECT_FALSE(OsRemoveDirectory(temp.Name("dir").c_str(), nullptr));
  EXPECT_EQ(OsLastError(), kOsErrorDirNotEmpty);
}

TEST(PosixProcess, EnvironmentAndModulePath) {
  ASSERT_TRUE(OsSetEnv("ZUB_TEST_VARIABLE", "value 1"));
  char value[8];
  ASSERT_TRUE(OsGetEnv("ZUB_TEST_VARIABLE", value, sizeof value));
  EXPECT_STREQ(value, "value 1");
  // "value 1" has seven characters, so a capacity of 7 leaves no room for the terminator and the
  // read fails.
  EXPECT_FALSE(OsGetEnv("ZUB_TEST_VARIABLE", value, 7)) << "no room for the terminator";
  // Setting a null value removes the variable, so the next read fails.
  ASSERT_TRUE(OsSetEnv("ZUB_TEST_VARIABLE", nullptr));
  EXPECT_FALSE(OsGetEnv("ZUB_TEST_VARIABLE", value, sizeof value));

  char path[kNameCapacity];
  // The module path comes back with backslash separators and no '/', and its last part is the test
  // program's name.
  ASSERT_GT(OsModulePath(path, sizeof path), 0u);
  const std::string module = path;
  EXPECT_EQ(module.substr(module.rfind('\\') + 1), "test_platform");
  EXPECT_EQ(module.find('/'), std::string::npos);
}

}  // namespace
}  // namespace zub

#endif  // _WIN32
