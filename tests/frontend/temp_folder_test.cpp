// The system folders of the script on POSIX: the program-files folder of
// Path, the temp folder of TempMode (claimed safely) and its removal at the
// end of the run.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "frontend/script_executor.h"
#include "platform/special_folders.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope of a test.
class EnvOverride {
 public:
  // The previous value is kept before anything changes, so the destructor can restore it or unset
  // the name if it had none; a null value unsets the variable. Only the name pointer is stored, so
  // it must outlive the object; every caller here passes a literal.
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempModeFolder : public ::testing::Test {
 protected:
  // temp is declared before these members and so exists when TMPDIR is pointed at it, which makes
  // every made name predictable. The current folder is saved because the removal tests move into
  // the folder they remove.
  TempModeFolder() : saved_(fs::current_path()), tmpdir_("TMPDIR", temp.Native().c_str()) {}
  ~TempModeFolder() override { fs::current_path(saved_); }

  std::string Made() {
    char out[kNameCapacity];
    if (!MakeScriptTempFolder(out, sizeof out)) return "<none>";
    return out;
  }

  test::TempFolder temp;

 private:
  fs::path saved_;
  EnvOverride tmpdir_;
};

// ZubSFX0 already exists, ZubSFX1 is a link and ZubSFX2 a file, so the claim must pass over all
// three and create ZubSFX3. The mask is cleared while claiming so the 0700 mode checked below
// comes from the claim itself, and lstat looks at the entry without following a link.
TEST_F(TempModeFolder, FreshFolderIsCreatedOwnerOnlyAndNothingPlantedIsReused) {
  // Someone else's folder and a link to elsewhere sit under the first names.
  fs::create_directory(temp.Native("ZubSFX0"));
  fs::create_directory(temp.Native("elsewhere"));
  fs::create_directory_symlink(temp.Native("elsewhere"), temp.Native("ZubSFX1"));
  temp.WriteFile("ZubSFX2", "a file");

  const mode_t oldMask = umask(0);
  const std::string name = Made();
  umask(oldMask);
  EXPECT_EQ(name, temp.Name("ZubSFX3"));
  struct stat info;
  ASSERT_EQ(lstat(temp.Native("ZubSFX3").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  // The link's target stays empty, so nothing was written through ZubSFX1.
  EXPECT_TRUE(fs::is_empty(temp.Native("elsewhere")));

  // The next one takes the next number.
  EXPECT_EQ(Made(), temp.Name("ZubSFX4"));
}

// A trailing slash in TMPDIR adds no second separator, a TMPDIR that names a missing folder makes
// the claim fail, and with TMPDIR unset the temp folder is /tmp, written with backslashes.
TEST_F(TempModeFolder, TempFolderComesFromTmpdir) {
  {
    EnvOverride slash("TMPDIR", (temp.Native() + "/").c_str());
    EXPECT_EQ(Made(), temp.Name("ZubSFX0"));
  }
  {
    EnvOverride missing("TMPDIR", temp.Native("missing").c_str());
    EXPECT_EQ(Made(), "<none>");
  }
  EnvOverride unset("TMPDIR", nullptr);
  char out[kNameCapacity];
  ASSERT_TRUE(SystemTempFolder(out, sizeof out));
  EXPECT_STREQ(out, "\\tmp");
}

// The run's current folder is inside the folder being removed; afterwards it is the parent. Links
// inside are removed without following them, so the files they point to remain.
TEST_F(TempModeFolder, RemovalTakesTheFolderButNothingOutsideIt) {
  char name[kNameCapacity];
  OsFileId id;
  ASSERT_TRUE(MakeScriptTempFolder(name, sizeof name, &id));
  ASSERT_EQ(std::string(name), temp.Name("ZubSFX0"));
  temp.WriteFile("outside.txt", "keep");
  fs::create_directory(temp.Native("outside"));
  temp.WriteFile("outside/inner.txt", "keep");
  temp.WriteFile("ZubSFX0/setup.sh", "x");
  fs::create_directories(temp.Native("ZubSFX0/sub/deeper"));
  temp.WriteFile("ZubSFX0/sub/deeper/data.bin", "y");
  fs::create_symlink(temp.Native("outside.txt"), temp.Native("ZubSFX0/file-link"));
  fs::create_directory_symlink(temp.Native("outside"), temp.Native("ZubSFX0/sub/folder-link"));

  fs::current_path(temp.Native("ZubSFX0"));
  EXPECT_TRUE(RemoveScriptTempFolder(name, id, false));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp.Native("ZubSFX0"))));
  EXPECT_EQ(fs::current_path(), fs::path(temp.Native()));
  EXPECT_EQ(temp.ReadFile("outside.txt"), "keep");
  EXPECT_EQ(temp.ReadFile("outside/inner.txt"), "keep");
}

// The id from the claim identifies the very folder made: removal fails when another folder or a
// link now stands at that name. With emptyOnly, a folder with contents is left in place.
TEST_F(TempModeFolder, OnlyTheVeryFolderMadeIsRemoved) {
  enum class Swap { None, OtherFolder, LinkToOther };
  struct Case {
    const char* what;
    Swap swap;
    bool emptyOnly;
    bool withContents;
    bool removed;
  };
  const Case cases[] = {
      {"made and used", Swap::None, false, true, true},
      {"declined, empty", Swap::None, true, false, true},
      {"declined, with contents", Swap::None, true, true, false},
      {"replaced by another folder", Swap::OtherFolder, false, true, false},
      {"replaced by a link", Swap::LinkToOther, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char name[kNameCapacity];
    OsFileId id;
    ASSERT_TRUE(MakeScriptTempFolder(name, sizeof name, &id));
    // The made name is turned back into a native path by dropping temp.Name() and the separator
    // after it.
    const std::string native = temp.Native(std::string(name).substr(temp.Name().size() + 1));
    fs::create_directory(temp.Native("other"));
    temp.WriteFile("other/mine.txt", "keep");
    if (c.swap != Swap::None) {
      fs::remove(native);
      if (c.swap == Swap::OtherFolder) {
        fs::rename(temp.Native("other"), native);
      } else {
        fs::create_directory_symlink(temp.Native("other"), native);
      }
    }
    if (c.withContents) std::ofstream(native + "/f.txt") << "data";
    EXPECT_EQ(RemoveScriptTempFolder(name, id, c.emptyOnly), c.removed);
    EXPECT_EQ(!fs::exists(fs::symlink_status(native)), c.removed);
    if (c.swap == Swap::LinkToOther) {
      EXPECT_EQ(temp.ReadFile("other/mine.txt"), "keep");
    }
    // Each case leaves the current folder and removes its leftovers so the next case starts from
    // the same tree.
    fs::current_path(temp.Native());
    fs::remove_all(native);
    fs::remove_all(temp.Native("other"));
  }
}

// The folder for root, and for other users from the base-directory variables.
TEST(ProgramFiles, FolderForRootAndForUsers) {
  // As root the folder is always /opt, written with backslashes.
  char out[kNameCapacity];
  if (geteuid() == 0) {
    ASSERT_TRUE(ProgramFilesFolder(out, sizeof out));
    EXPECT_STREQ(out, "\\opt");
  }
  struct Case {
    const char* dataHome;
    const char* home;
    const char* expected;  // null: none
  };
  // XDG_DATA_HOME is used only when it is an absolute path; otherwise .local/share under HOME;
  // with neither, the call fails and leaves the output empty.
  const Case cases[] = {
      {"/data/share", "/home/u", "\\data\\share"},
      {nullptr, "/home/u", "\\home\\u\\.local\\share"},
      {"relative/share", "/home/u", "\\home\\u\\.local\\share"},
      {"", "/home/u", "\\home\\u\\.local\\share"},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
    EnvOverride dataHome("XDG_DATA_HOME", c.dataHome);
    EnvOverride home("HOME", c.home);
    const auto check = [&] {
      const bool got = ProgramFilesFolder(out, sizeof out);
      return c.expected == nullptr ? !got && out[0] == 0 : got && std::string(out) == c.expected;
    };
    // Without root the user's folder is checked directly in this process.
    if (geteuid() != 0) {
      EXPECT_TRUE(check());
      continue;
    }
    // As root, the user's answer is checked in a child that gave up root.
    EXPECT_EXIT(
        {
          if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
          std::_Exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace zub

#else  // _WIN32

#include <filesystem>
#include <string>

#include "common/file_system.h"
#include "frontend/script_executor.h"
#include "platform/special_folders.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFolders, ProgramFilesTempNameAndRemoval) {
  char folder[kNameCapacity];
  ASSERT_TRUE(ProgramFilesFolder(folder, sizeof folder));
  EXPECT_TRUE(IsFolderAttr(GetAttributes(folder, nullptr))) << folder;

  // Claiming creates the folder, so the next claim takes another name; a
  // folder put in place of the one made is not removed.
  char temp[kNameCapacity];
  ASSERT_TRUE(SystemTempFolder(temp, sizeof temp));
  char first[kNameCapacity], again[kNameCapacity];
  OsFileId firstId, againId;
  ASSERT_TRUE(MakeScriptTempFolder(first, sizeof first, &firstId));
  ASSERT_TRUE(MakeScriptTempFolder(again, sizeof again, &againId));
  EXPECT_STRNE(first, again);
  const std::string name = first;
  EXPECT_EQ(name.rfind(temp, 0), 0u) << name;
  EXPECT_NE(name.find("ZubSFX", std::string(temp).size()), std::string::npos) << name;
  EXPECT_TRUE(fs::is_directory(name));
  // Removal with the second folder's id is refused, and the first folder is still there
  // afterwards.
  EXPECT_FALSE(RemoveScriptTempFolder(first, againId, false));
  EXPECT_TRUE(fs::is_directory(name));
  EXPECT_TRUE(RemoveScriptTempFolder(first, firstId, false));
  // The second folder is empty, so it is removed even when only an empty folder may be removed.
  EXPECT_TRUE(RemoveScriptTempFolder(again, againId, true));
  EXPECT_FALSE(fs::exists(name));
  EXPECT_FALSE(fs::exists(std::string(again)));

  test::TempFolder tree;
  tree.WriteFile("a.txt", "x");
  fs::create_directories(tree.Native("sub\\deeper"));
  tree.WriteFile("sub\\deeper\\b.txt", "y");
  // RemoveFolderTree takes the whole tree, nested folders and their files included.
  EXPECT_TRUE(RemoveFolderTree(tree.Native().c_str()));
  EXPECT_FALSE(fs::exists(tree.Native()));
}

}  // namespace
}  // namespace zub

#endif  // _WIN32
