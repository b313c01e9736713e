/*
 * Exercises the folder and file-name layer on real paths under a TempFolder: building folder
 * chains, telling a missing parent from other folder failures, reading and changing attributes,
 * resolving full paths, mask searches, single-name lookups and folder times. Paths are built with
 * backslash separators, and FoldersUnder turns what was actually made on disk into forward-slash
 * relative paths for comparison. A DirSearch is used by calling SetMask, then NextEntry until it
 * returns false, and found.error tells a real failure from an empty result.
 */
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/charset.h"
#include "common/path_rules.h"
#include "support/test_front_end.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Fills every TimeFields member; a default TimeFields has year 0, which the calls under test treat
// as unset.
TimeFields MakeTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                    uint32_t second, uint32_t fraction) {
  TimeFields t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.fraction = fraction;
  return t;
}

// Keeps folders only, relative to the temp folder with forward slashes, so a chain a\b\c appears
// as a, a/b and a/b/c.
std::set<std::string> FoldersUnder(const TempFolder& temp) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(temp.Native())) {
    if (entry.is_directory()) {
      std::string rel = fs::relative(entry.path(), temp.Native()).generic_string();
      found.insert(rel);
    }
  }
  return found;
}

TEST(CreateFolderChain, CreatesEveryFolderAlongThePath) {
  struct Case {
    const char* ansi;
    const char16_t* wide;  // relative to the temp folder, or null
    bool skipLast;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"a\\b\\c", nullptr, false, {"a", "a/b", "a/b/c"}},
      {"a\\b\\c", nullptr, true, {"a", "a/b"}},
      {"a\\b\\", nullptr, false, {"a", "a/b"}},
      // "/" is not split here: the prefix "a/b" needs "a", which nobody made.
      {"a/b\\c", nullptr, false, {}},
      // A trailing separator of either kind ends the path: no last call.
      {"a\\b/", nullptr, false, {"a"}},
      {"a\\b\\c", u"a\\b\\c", false, {"a", "a/b", "a/b/c"}},
      // The ANSI name is walked alongside the wide one; once it ends the
      // prefixes come from the wide name. The whole path is made from the
      // wide name where the system has wide calls, else from the ANSI name.
      {"x", u"x\\y\\z", false,
       IsWideApiAvailable() ? std::set<std::string>{"x", "x/y", "x/y/z"}
                            : std::set<std::string>{"x", "x/y"}},
  };
  // A fresh TempFolder per case keeps folders made by one case from satisfying the next.
  for (const Case& c : cases) {
    TempFolder temp;
    // The base ends in a backslash, so each case path is appended as a relative part.
    const std::string base = temp.Name() + "\\";
    const std::string ansi = base + c.ansi;
    std::u16string wide;
    // The wide name is the base converted by AnsiToWide plus the case's UTF-16 tail, so both names
    // point at the same place.
    if (c.wide != nullptr) {
      char16_t baseWide[kNameCapacity];
      ASSERT_TRUE(AnsiToWide(base.c_str(), baseWide, kNameCapacity));
      wide = std::u16string(baseWide) + c.wide;
    }
    CreateFolderChain(ansi.c_str(), c.wide ? wide.c_str() : nullptr, c.skipLast);
    EXPECT_EQ(FoldersUnder(temp), c.expected) << c.ansi << " skipLast=" << c.skipLast;
  }
}

TEST(CreateFolder, TellsAMissingParentFromOtherFailures) {
  TempFolder temp;
  // A second call on the now-existing folder gives kFolderFailed, as does a plain file of that
  // name; only a missing parent gives kFolderParentMissing.
  EXPECT_EQ(CreateFolder(temp.Name("new").c_str(), nullptr, 0), kFolderCreated);
  EXPECT_TRUE(IsFolderAttr(GetAttributes(temp.Name("new").c_str(), nullptr)));
  EXPECT_EQ(CreateFolder(temp.Name("new").c_str(), nullptr, 0), kFolderFailed);
  EXPECT_EQ(CreateFolder(temp.Name("absent\\child").c_str(), nullptr, 0), kFolderParentMissing);
  temp.WriteFile("file", "x");
  EXPECT_EQ(CreateFolder(temp.Name("file").c_str(), nullptr, 0), kFolderFailed);
}

TEST(Attributes, QueryChangeAndRemove) {
  TempFolder temp;
  temp.WriteFile("plain.txt", "abc");
  temp.WriteFile(".hidden", "");
  fs::create_directory(temp.Native("dir"));
  const std::string plain = temp.Name("plain.txt");

  EXPECT_FALSE(NameExists(temp.Name("nothing").c_str(), nullptr));
  // A missing name yields kInvalidAttributes, which IsFolderAttr must not take for a folder.
  EXPECT_EQ(GetAttributes(temp.Name("nothing").c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(IsFolderAttr(kInvalidAttributes));

  const uint32_t file = GetAttributes(plain.c_str(), nullptr);
  EXPECT_FALSE(IsFolderAttr(file));
  EXPECT_EQ(file & (kAttrReadOnly | kAttrHidden), 0u);
  EXPECT_TRUE(IsFolderAttr(GetAttributes(temp.Name("dir").c_str(), nullptr)));

  // The read-only bit appears after SetAttributes and is gone after ClearAttributes.
  EXPECT_TRUE(SetAttributes(plain.c_str(), nullptr, kAttrReadOnly | kAttrArchive));
  EXPECT_NE(GetAttributes(plain.c_str(), nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(ClearAttributes(plain.c_str(), nullptr));
  EXPECT_EQ(GetAttributes(plain.c_str(), nullptr) & kAttrReadOnly, 0u);

  // RemoveFile refuses a folder and fails on a name that is already gone.
  EXPECT_FALSE(RemoveFile(temp.Name("dir").c_str(), nullptr)) << "folders are not files";
  EXPECT_TRUE(RemoveFile(plain.c_str(), nullptr));
  EXPECT_FALSE(NameExists(plain.c_str(), nullptr));
  EXPECT_FALSE(RemoveFile(plain.c_str(), nullptr));

#ifndef _WIN32
  // On POSIX a leading dot yields kAttrHidden, and a plain file carries kAttrArchive.
  EXPECT_NE(GetAttributes(temp.Name(".hidden").c_str(), nullptr) & kAttrHidden, 0u);
  EXPECT_NE(file & kAttrArchive, 0u);
  // The read-only attribute of a folder does not keep files out of it.
  EXPECT_TRUE(SetAttributes(temp.Name("dir").c_str(), nullptr, kAttrDirectory | kAttrReadOnly));
  EXPECT_EQ(fs::status(temp.Native("dir")).permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
  // No permission change through a symbolic link to a file.
  temp.WriteFile("target", "t");
  // SetAttributes through a link to a file returns false, and the target keeps its write
  // permission.
  fs::create_symlink(temp.Native("target"), temp.Native("link"));
  EXPECT_FALSE(SetAttributes(temp.Name("link").c_str(), nullptr, kAttrReadOnly));
  EXPECT_EQ(GetAttributes(temp.Name("target").c_str(), nullptr) & kAttrReadOnly, 0u);
#endif
}

TEST(FullPathOf, ResolvesAgainstTheCurrentFolder) {
  TempFolder temp;
  fs::create_directory(temp.Native("sub"));
  // The current folder is shared by the whole process, so it is saved here and restored at the
  // end.
  const fs::path saved = fs::current_path();
  fs::current_path(temp.Native("sub"));
  char out[kNameCapacity];
  // A relative name resolves against temp/sub, and . and .. parts collapse: ..\.\other\x.txt from
  // sub gives temp\other\x.txt.
  FullPathOf("name.txt", out);
  EXPECT_EQ(std::string(out), temp.Name("sub\\name.txt"));
  FullPathOf("..\\.\\other\\x.txt", out);
  EXPECT_EQ(std::string(out), temp.Name("other\\x.txt"));
  // The same buffer in and out.
  std::snprintf(out, sizeof out, "%s", "a\\..\\b");
  // Input and output share one buffer: a\..\b from sub gives temp\sub\b.
  FullPathOf(out, out);
  EXPECT_EQ(std::string(out), temp.Name("sub\\b"));
  fs::current_path(saved);
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.WriteFile("readme.txt", "12345");
    temp.WriteFile("data.bin", "");
    fs::create_directory(temp.Native("sub"));
    temp.WriteFile("sub\\inner.txt", "x");
  }
  // Collects the full paths a mask matches, sorted, and fails the test if the search ended on an
  // error rather than running out of entries.
  std::vector<std::string> All(const std::string& mask) {
    DirSearch search;
    SetMask(search, mask.c_str());
    std::vector<std::string> names;
    FoundEntry found;
    while (NextEntry(search, found)) names.push_back(found.name);
    EXPECT_FALSE(found.error) << mask;
    std::sort(names.begin(), names.end());
    return names;
  }
  TempFolder temp;
};

TEST_F(DirSearchTest, ListsAFolderWithoutDotEntries) {
  // For *, the dot entries and the file inside sub are not listed.
  EXPECT_EQ(
      All(temp.Name("*")),
      (std::vector<std::string>{temp.Name("data.bin"), temp.Name("readme.txt"), temp.Name("sub")}));
  EXPECT_EQ(All(temp.Name("*.txt")), (std::vector<std::string>{temp.Name("readme.txt")}));
  EXPECT_EQ(All(temp.Name("sub\\*.*")), (std::vector<std::string>{temp.Name("sub\\inner.txt")}));
  EXPECT_TRUE(All(temp.Name("*.none")).empty());
  // A mask under a missing folder ends with error clear, unlike the invalid names in
  // RealFailuresAreToldFromEmptyResults.
  EXPECT_TRUE(All(temp.Name("missing\\*")).empty()) << "an empty result is no error";
}

TEST_F(DirSearchTest, EntriesCarrySizeKindAndTimes) {
  DirSearch search;
  SetMask(search, temp.Name("*").c_str());
  FoundEntry found;
  int seen = 0;
  while (NextEntry(search, found)) {
    seen++;
    // found.name is a full path; NamePart gives its last component.
    const bool isSub = std::string(NamePart(found.name)) == "sub";
    EXPECT_EQ(found.isFolder, isSub) << found.name;
    if (std::string(NamePart(found.name)) == "readme.txt") {
      EXPECT_EQ(found.size, 5u);
    }
    EXPECT_NE(found.mtime.year, 0u);
    // Each entry's dosTime equals TimeToDos of its mtime, and rawWrite is nonzero.
    EXPECT_EQ(found.dosTime, TimeToDos(found.mtime));
    EXPECT_NE(found.rawWrite, 0u);
  }
  EXPECT_EQ(seen, 3);
  // Setting the mask again starts over, with the UTF-16 twin of the new mask.
  SetMask(search, temp.Name("*.bin").c_str());
  char16_t wideMask[kNameCapacity];
  ASSERT_TRUE(AnsiToWide(temp.Name("*.bin").c_str(), wideMask, kNameCapacity));
  EXPECT_EQ(std::u16string(search.wideMask), std::u16string(wideMask));
  ASSERT_TRUE(NextEntry(search, found));
  EXPECT_EQ(std::string(found.name), temp.Name("data.bin"));
  EXPECT_FALSE(NextEntry(search, found));
}

TEST_F(DirSearchTest, FindOneLooksUpExactlyOneName) {
  FoundEntry found;
  // FindOne returns false for a wildcard name with error clear, just as for a missing name.
  EXPECT_FALSE(FindOne(temp.Name("*.txt").c_str(), nullptr, found));
  EXPECT_FALSE(found.error);
  EXPECT_FALSE(FindOne(temp.Name("absent.txt").c_str(), nullptr, found));
  EXPECT_FALSE(found.error);

  ASSERT_TRUE(FindOne(temp.Name("readme.txt").c_str(), nullptr, found));
  EXPECT_EQ(std::string(found.name), temp.Name("readme.txt"));
  EXPECT_EQ(found.size, 5u);
  EXPECT_FALSE(found.isFolder);
  // For a name of plain ASCII characters, wideName and shortName stay empty.
  EXPECT_EQ(found.wideName[0], 0) << "plain names travel in ANSI form only";
  EXPECT_EQ(found.shortName[0], 0);

  ASSERT_TRUE(FindOne(temp.Name("sub").c_str(), nullptr, found));
  EXPECT_TRUE(found.isFolder);

  // A name outside 0x20..0x7F keeps its UTF-16 form.
  const std::string special =
      "gr\xc3\xbc\xc3\x9f"
      "e.txt";
  // The UTF-8 bytes put this name outside plain ASCII, so wideName is filled and must equal the
  // AnsiToWide form of the full path.
  temp.WriteFile(special, "");
  ASSERT_TRUE(FindOne(temp.Name(special).c_str(), nullptr, found));
  char16_t expected[kNameCapacity];
  ASSERT_TRUE(AnsiToWide(temp.Name(special).c_str(), expected, kNameCapacity));
  EXPECT_EQ(std::u16string(found.wideName), std::u16string(expected));
}

TEST_F(DirSearchTest, RealFailuresAreToldFromEmptyResults) {
#ifdef _WIN32
  // A folder name with a character Windows never allows in a name.
  const std::string invalid = temp.Name("a|b\\*");
#else
  // A folder name longer than the system allows for one part.
  const std::string invalid = temp.Name(std::string(300, 'x') + "\\*");
#endif
  DirSearch search;
  SetMask(search, invalid.c_str());
  FoundEntry found;
  // The search fails with error set; a DirSearch never given a mask returns false with error
  // clear.
  EXPECT_FALSE(NextEntry(search, found));
  EXPECT_TRUE(found.error);
  DirSearch unset;
  EXPECT_FALSE(NextEntry(unset, found));
  EXPECT_FALSE(found.error);
}

TEST(SetFolderTimes, SetsGivenTimesAndKeepsReadOnly) {
  TempFolder temp;
  const std::string folder = temp.Name("dated");
  ASSERT_EQ(CreateFolder(folder.c_str(), nullptr, 0), kFolderCreated);
  const TimeFields mtime = MakeTime(2003, 11, 2, 8, 30, 4, 5000000);
  // Only the first time is given; the other two are null.
  SetFolderTimes(folder.c_str(), &mtime, nullptr, nullptr);
  FoundEntry found;
  ASSERT_TRUE(FindOne(folder.c_str(), nullptr, found));
  EXPECT_TRUE(TimeEquals(found.mtime, mtime));

  // Unset times change nothing.
  const TimeFields unset;
  // Times with year 0 leave the earlier mtime in place.
  SetFolderTimes(folder.c_str(), &unset, &unset, &unset);
  ASSERT_TRUE(FindOne(folder.c_str(), nullptr, found));
  EXPECT_TRUE(TimeEquals(found.mtime, mtime));

#ifndef _WIN32
  // A folder without write permission (read-only) gets its times and stays so.
  chmod(temp.Native("dated").c_str(), 0555);
  const TimeFields later = MakeTime(2010, 1, 31, 23, 59, 58, 0);
  // The folder has mode 0555; its mtime still changes, and the check below requires the mode to be
  // 0555 afterwards.
  SetFolderTimes(folder.c_str(), &later, nullptr, nullptr);
  ASSERT_TRUE(FindOne(folder.c_str(), nullptr, found));
  EXPECT_TRUE(TimeEquals(found.mtime, later));
  struct stat info;
  ASSERT_EQ(stat(temp.Native("dated").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0555u);
#endif
  // A folder that is not there: nothing happens.
  SetFolderTimes(temp.Name("absent").c_str(), &mtime, nullptr, nullptr);
  // SetFolderTimes on a missing folder must not create it.
  EXPECT_FALSE(NameExists(temp.Name("absent").c_str(), nullptr));
}

}  // namespace
}  // namespace zub
