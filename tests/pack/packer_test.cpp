// The packer behind zubpack create/list, read back with the module's reader.
#include "pack/packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/archive_fixtures.h"
#include "common/crc32.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zub::test {
namespace {
namespace fs = std::filesystem;

// Fixture whose helpers write inputs into the temporary folder and read a finished archive back
// block by block, so each test can compare entries, their order and service blocks.
class Packer : public ::testing::Test, public ReaderTest {
 protected:
  fs::path Native(const std::string& rel) { return fs::path(temp.Native(rel)); }
  void Write(const std::string& rel, const std::string& data) {
    fs::create_directories(Native(rel).parent_path());
    temp.WriteFile(rel, data);
  }
  // The file entries of an archive (by name, and in order) and its service blocks.
  struct Item {
    uint16_t flags;
    uint64_t packedSize, unpackedSize;
    uint8_t hostSystem;
    uint32_t fileCrc, attributes;
    uint8_t method;
    TimeFields mtime;
    std::u16string wideName;
    bool folder;
  };
  // Entries are keyed by name for lookup, while order keeps the sequence in which the blocks
  // appear in the archive.
  struct Read {
    std::map<std::string, Item> files;
    std::vector<std::string> order;
    std::vector<std::string> services;
    uint32_t markerOffset = 0;
    bool hasComment = false;
  };
  // Walks every block until End or until ReadBlock returns 0. File blocks, folders included, are
  // recorded with their header fields, and each service block is recorded by name.
  Read ReadAll(const std::string& rel) {
    Read out;
    ArchiveReader r;
    EXPECT_TRUE(r.Open(temp.Name(rel).c_str()));
    out.markerOffset = r.markerOffset();
    out.hasComment = r.hasComment();
    while (r.ReadBlock() != 0 && r.currentBlockType() != BlockType::End) {
      if (r.currentBlockType() == BlockType::File) {
        const FileEntry& e = r.fileEntry();
        out.order.push_back(e.name);
        out.files[e.name] = {e.flags,      e.packedSize, e.unpackedSize, e.hostSystem, e.fileCrc,
                             e.attributes, e.method,     e.mtime,        e.wideName,   IsFolder(e)};
      } else if (r.currentBlockType() == BlockType::Service) {
        out.services.push_back(r.serviceEntry().name);
      }
      r.SeekToNextBlock();
    }
    // A walk that stopped because ReadBlock returned 0 leaves a block type other than End, so a
    // truncated or unreadable archive fails here.
    EXPECT_EQ(r.currentBlockType(), BlockType::End);
    // Packing must also leave no error exit code; the front end's transcript is printed to show
    // why.
    EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
    return out;
  }
};

// Names are relative to each input's parent, so src/hello becomes hello\..., and the whole tree
// below a folder input is packed.
TEST_F(Packer, FoldersRecursivelyWithNamesRelativeToTheParent) {
  Write("src/hello/readme.txt", "read me\n");
  Write("src/hello/docs/notes/notes.txt", std::string(70000, 'n'));
  Write("src/hello/setup.sh", "#!/bin/sh\n");
  Write("src/single.txt", "one");
  // The execute bit is added so the Unix attribute check below can see it carried into the entry.
  fs::permissions(Native("src/hello/setup.sh"), fs::perms::owner_exec, fs::perm_options::add);
  CreateOptions options;
  options.output = Native("out.zub");
  options.inputs = {Native("src/hello"), Native("src/single.txt")};
  CreateSummary summary = CreateArchive(options);
  EXPECT_EQ(summary.files, 4u);
  // Three folders are hello, hello\docs and hello\docs\notes; single.txt is a file input and adds
  // none.
  EXPECT_EQ(summary.folders, 3u);

  Read a = ReadAll("out.zub");
  // Each folder comes before its contents, and names use backslashes whatever the host.
  EXPECT_EQ(a.order, (std::vector<std::string>{"hello", "hello\\docs", "hello\\docs\\notes",
                                               "hello\\docs\\notes\\notes.txt", "hello\\readme.txt",
                                               "hello\\setup.sh", "single.txt"}));
  EXPECT_FALSE(a.hasComment);
  const Item& notes = a.files["hello\\docs\\notes\\notes.txt"];
  EXPECT_EQ(notes.unpackedSize, 70000u);
  // With default options these 70000 repeated bytes are stored, so packed and unpacked sizes are
  // equal.
  EXPECT_EQ(notes.packedSize, 70000u);
  EXPECT_EQ(notes.method, kMethodStored);
  std::string content(70000, 'n');
  EXPECT_EQ(notes.fileCrc, Crc32(content.data(), content.size()));
  EXPECT_TRUE(a.files["hello\\docs"].folder);
  EXPECT_FALSE(a.files["hello\\readme.txt"].folder);
#ifndef _WIN32
  EXPECT_EQ(notes.hostSystem, kHostUnix);
  // 0100 is the owner-execute bit of a Unix mode, and 0170000 masks the file type, where 040000
  // means directory.
  EXPECT_EQ(a.files["hello\\setup.sh"].attributes & 0100, 0100u);
  EXPECT_EQ(a.files["hello\\docs"].attributes & 0170000, 040000u);
#else
  EXPECT_EQ(notes.hostSystem, kHostWindows);
  EXPECT_EQ(a.files["hello\\docs"].attributes & kEntryAttrFolder, kEntryAttrFolder);
#endif
}

// Sets a file's last-write time to the 100 ns.
void SetWriteTime(const fs::path& file, std::chrono::system_clock::time_point time) {
#ifdef _WIN32
  // The standard library keeps whole seconds only here: through the system.
  constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;
  // FILETIME counts 100 ns ticks from 1601, so nanoseconds since the Unix epoch are divided by 100
  // and the epoch's own tick count is added.
  const int64_t ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 100 +
      kUnixEpochAsFileTime;
  FILETIME written;
  // The 64-bit tick count is split into the two 32-bit halves that FILETIME holds.
  written.dwLowDateTime = DWORD(ticks);
  written.dwHighDateTime = DWORD(uint64_t(ticks) >> 32);
  // Write-attributes access is enough for SetFileTime to change the last-write time.
  HANDLE handle =
      CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &written));
  CloseHandle(handle);
#else
  fs::last_write_time(file, std::chrono::file_clock::from_sys(time));
#endif
}

// An odd second checks that the second is not rounded to an even value, and the fraction must
// survive in 100 ns units.
TEST_F(Packer, ModificationTimeWithOddSecondAndFraction) {
  Write("t.txt", "t");
  // 2023-07-01 10:11:13.1234567 local time
  std::tm local{};
  local.tm_year = 2023 - 1900;
  // tm_mon counts from zero, so 6 must read back as month 7.
  local.tm_mon = 6;
  local.tm_mday = 1;
  local.tm_hour = 10;
  local.tm_min = 11;
  local.tm_sec = 13;
  // -1 lets mktime work out whether daylight saving applies, so the hour read back matches local
  // time.
  local.tm_isdst = -1;
  // 123456700 ns is 1234567 units of 100 ns, which is the fraction expected below.
  auto sys = std::chrono::system_clock::from_time_t(std::mktime(&local)) +
             std::chrono::nanoseconds(123456700);
  SetWriteTime(Native("t.txt"), sys);
  CreateOptions options;
  options.output = Native("t.zub");
  options.inputs = {Native("t.txt")};
  CreateArchive(options);
  const TimeFields t = ReadAll("t.zub").files["t.txt"].mtime;
  EXPECT_EQ(t.year, 2023u);
  EXPECT_EQ(t.month, 7u);
  EXPECT_EQ(t.day, 1u);
  EXPECT_EQ(t.hour, 10u);
  EXPECT_EQ(t.minute, 11u);
  EXPECT_EQ(t.second, 13u);
  EXPECT_EQ(t.fraction, 1234567u);
}

TEST_F(Packer, NonAsciiNames) {
  fs::create_directories(Native("in"));
  std::ofstream(Native("in") / fs::path(u8"Größe-файл.txt")) << "x";
  CreateOptions options;
  options.output = Native("n.zub");
  options.inputs = {Native("in")};
  CreateArchive(options);
  Read a = ReadAll("n.zub");
  // The two entries are the folder in and the one file inside it.
  ASSERT_EQ(a.order.size(), 2u);
  const Item& e = a.files[a.order[1]];
  // A name outside ASCII is kept in UTF-16 and marked with the WideName flag.
  EXPECT_EQ(e.wideName, u"in\\Größe-файл.txt");
  EXPECT_NE(e.flags & EntryFlags::WideName, 0);

  std::string name;
  std::u16string wide;
  ArchiveName(fs::path(u"a/b.txt"), name, wide);
  EXPECT_EQ(name, "a\\b.txt");
  // A pure ASCII name needs no wide form, so the wide string stays empty.
  EXPECT_TRUE(wide.empty());
  ArchiveName(fs::path(u"dir/café"), name, wide);
  EXPECT_EQ(wide, u"dir\\café");
  EXPECT_EQ(name, "dir\\caf\x82");  // the OEM code page rendering
}

TEST_F(Packer, CommentAndInstaller) {
  Write("in/a.txt", "a");
  Write("script.txt", "Title=Demo\nSilent=1\n");
  Write("module.bin", std::string(4096, '\x90'));
  // A UTF-16 comment file with its byte-order mark.
  std::string wide = "\xFF\xFE";
  for (char c : std::string("Title=W")) wide += std::string{c, '\0'};
  Write("wide.txt", wide);

  struct Case {
    const char* comment;
    bool module;
    uint32_t attributes;
    uint64_t size;
  };
  // Expected sizes exclude the byte-order mark: script.txt holds 20 bytes, and wide.txt holds 16
  // bytes, 2 of them the mark, leaving 14.
  const Case cases[] = {{"script.txt", false, 0, 20}, {"wide.txt", true, 1, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    CreateOptions options;
    options.output = Native("inst");
    options.inputs = {Native("in")};
    options.commentFile = Native(c.comment);
    if (c.module) options.module = Native("module.bin");
    CreateArchive(options);
    Read a = ReadAll("inst");
    EXPECT_TRUE(a.hasComment);
    EXPECT_EQ(a.services, std::vector<std::string>{"CMT"});
    // With a module prepended, the archive marker starts right after its 4096 bytes.
    EXPECT_EQ(a.markerOffset, c.module ? 4096u : 0u);
    {
      ArchiveReader r;  // closed before the file is removed
      ASSERT_TRUE(r.Open(temp.Name("inst").c_str()));
      ASSERT_NE(r.FindServiceBlock("CMT"), 0u);
      EXPECT_EQ(r.serviceEntry().attributes, c.attributes);
      EXPECT_EQ(r.serviceEntry().unpackedSize, c.size);
      EXPECT_EQ(r.serviceEntry().method, kMethodStored);
    }
#ifndef _WIN32
    // An output that carries a module is given the owner-execute permission, and a plain archive
    // is not.
    bool executable =
        (fs::status(Native("inst")).permissions() & fs::perms::owner_exec) != fs::perms::none;
    EXPECT_EQ(executable, c.module);
#endif
    // Removed so that the next case cannot pass on what the previous case left behind.
    fs::remove(Native("inst"));
  }
}

// Each bad input must throw PackError before any output file is left behind.
TEST_F(Packer, ErrorsLeaveNoOutput) {
  Write("in/a.txt", "a");
  Write("empty.bin", "");
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    std::optional<std::string> module;
    std::optional<std::string> comment;
  };
  const Case cases[] = {
      {"missing input", {"in", "nothing"}, std::nullopt, std::nullopt},
      {"no inputs", {}, std::nullopt, std::nullopt},
      {"missing module", {"in"}, "no-module", std::nullopt},
      {"empty module", {"in"}, "empty.bin", std::nullopt},
      {"missing comment file", {"in"}, std::nullopt, "no-comment.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateOptions options;
    options.output = Native("bad.zub");
    for (const std::string& input : c.inputs) options.inputs.push_back(Native(input));
    if (c.module) options.module = Native(*c.module);
    if (c.comment) options.commentFile = Native(*c.comment);
    EXPECT_THROW(CreateArchive(options), PackError);
    EXPECT_FALSE(fs::exists(Native("bad.zub")));
  }
}

TEST_F(Packer, ListShowsEntriesOfAnInstaller) {
  Write("in/sub/b.txt", "bb");
  Write("module.bin", "MZ-module");
  CreateOptions options;
  options.output = Native("l.run");
  options.inputs = {Native("in")};
  options.module = Native("module.bin");
  CreateArchive(options);
  Listing listing = ListArchive(Native("l.run"));
  // The marker follows the module's 9 bytes, "MZ-module".
  EXPECT_EQ(listing.markerOffset, 9u);
  // The three entries are in, in\sub and in\sub\b.txt, so entry 1 is the sub folder.
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[2].name, "in\\sub\\b.txt");
  EXPECT_EQ(listing.entries[2].size, 2u);
  EXPECT_TRUE(listing.entries[1].folder);
  EXPECT_FALSE(listing.damaged);
  std::ostringstream text;
  PrintListing(listing, text);
  EXPECT_NE(text.str().find("in\\sub\\b.txt"), std::string::npos) << text.str();
  // A file that holds only the module and no archive cannot be listed.
  EXPECT_THROW(ListArchive(Native("module.bin")), PackError);
}

}  // namespace
}  // namespace zub::test
