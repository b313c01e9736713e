// The extraction driver end to end: stored and compressed entries, folders,
// times and permissions, CRC failures, the markers that end a run, damaged
// headers, unsafe names, unknown methods, solid archives and the entries that
// are not written.
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archive/block_format.h"
#include "common/crc32.h"
#include "extract/extract_fixture.h"
#include "pack/filter_assembler.h"
#include "pack/lz_token_writer.h"
#include "platform/os_api.h"
#include "unpack/filter_fixture.h"

namespace zub::test {
namespace {

// Permissions and times are checked through the POSIX file status.
#ifndef _WIN32
const uint32_t kFileTime = DosTime(2003, 7, 14, 9, 41, 26);
const uint32_t kFolderTime = DosTime(2011, 2, 3, 4, 5, 6);

EntryShape UnixEntry(std::string name, std::string_view content, uint32_t mode) {
  EntryShape e = StoredFile(std::move(name), content);
  e.hostSystem = kHostUnix;
  e.attributes = mode;
  return e;
}

TEST_F(ExtractTest, StoredFilesAndFoldersGetTheirTimesAndPermissions) {
  ArchiveWriter w = NewArchive();
  EntryShape docs = FolderEntry("docs");
  w.EntryHeader(docs);
  EntryShape readme = StoredFile("docs\\readme.txt", "read me\n");
  readme.dosTime = kFileTime;
  AddFile(w, readme, "read me\n");
  EntryShape readOnly = StoredFile("locked.txt", "fixed");
  readOnly.attributes = 0x21;
  AddFile(w, readOnly, "fixed");
  EntryShape empty = FolderEntry("empty");
  empty.dosTime = kFolderTime;
  w.EntryHeader(empty);
  // Packed on a Unix host: the attributes hold st_mode.
  AddFile(w, UnixEntry("setup.sh", "#!/bin/sh\n", 0100755), "#!/bin/sh\n");
  AddFile(w, UnixEntry("tool", "x", 0106775), "x");  // setuid, setgid: dropped
  AddFile(w, UnixEntry("private", "p", 0100600), "p");
  // A link packed on a Unix host is written as a plain file, never as a link.
  AddFile(w, UnixEntry("link", "/etc/passwd", 0120777), "/etc/passwd");
  EntryShape bin = FolderEntry("bin");
  bin.hostSystem = kHostUnix;
  bin.attributes = 040555;
  w.EntryHeader(bin);
  w.End();
  Extract(w.bytes());

  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  EXPECT_EQ(Tree(), (std::vector<std::string>{"bin/", "docs/", "docs/readme.txt", "empty/", "link",
                                              "locked.txt", "private", "setup.sh", "tool"}));
  EXPECT_EQ(Read("docs/readme.txt"), "read me\n");
  EXPECT_EQ(Read("link"), "/etc/passwd");
  EXPECT_EQ(frontEnd.announced,
            (std::vector<std::string>{"docs", "docs\\readme.txt", "locked.txt", "empty", "setup.sh",
                                      "tool", "private", "link", "bin"}));

  EXPECT_EQ(Stat("docs/readme.txt").st_mtime, LocalTime(2003, 7, 14, 9, 41, 26));
  EXPECT_EQ(Stat("empty").st_mtime, LocalTime(2011, 2, 3, 4, 5, 6));
  // Read-only clears every write bit; other Windows-host files stay writable.
  EXPECT_EQ(Stat("locked.txt").st_mode & 0222, 0u);
  EXPECT_NE(Stat("docs/readme.txt").st_mode & 0200, 0u);
  EXPECT_EQ(Stat("setup.sh").st_mode & 07777, 0755u);
  // Stored modes pass the creation mask, as tar does for users.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(Stat("tool").st_mode & 07777, 0775u & ~mask);
  EXPECT_EQ(Stat("private").st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(Stat("link").st_mode));
  EXPECT_EQ(Stat("link").st_mode & 07777, 0777u & ~mask);
  // A folder keeps owner access, so that what follows it can be written.
  EXPECT_EQ(Stat("bin").st_mode & 07777, 0755u);
}

#endif  // _WIN32

TEST_F(ExtractTest, CompressedEntriesOfBothVersionsAreDecoded) {
  ArchiveWriter w = NewArchive();
  for (uint8_t version : {29, 36}) {
    LzTokenWriter lz;
    std::vector<LzToken> tokens;
    for (char c : std::string("abcabc")) tokens.push_back(LzToken::Literal(uint8_t(c)));
    tokens.push_back(LzToken::LongMatch(30, 3));
    lz.WriteTables(lz.LengthsFor(tokens));
    for (const LzToken& t : tokens) lz.Write(t);
    lz.EndOfData(false);
    const Bytes packed = lz.TakeBytes();
    const std::string expected = "abcabcabcabcabcabcabcabcabcabcabcabc";
    EntryShape e = StoredFile("v" + std::to_string(version) + ".txt", expected);
    e.method = 0x33;
    e.unpackVersion = version;
    e.packedSize = packed.size();
    w.Entry(e, packed);
  }
  w.End();
  Extract(w.bytes());
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_EQ(Read("v29.txt"), std::string("abcabcabcabcabcabcabcabcabcabcabcabc"));
  EXPECT_EQ(Read("v36.txt"), Read("v29.txt"));
}

TEST_F(ExtractTest, CrcFailureDeletesTheFileAndTheRunGoesOn) {
  ArchiveWriter w = NewArchive();
  EntryShape bad = StoredFile("bad.txt", "damaged");
  bad.fileCrc ^= 1;
  AddFile(w, bad, "damaged");
  w.File("good.txt", "fine");
  w.End();
  Extract(w.bytes());
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
  EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"CRC failed in bad.txt"}));
  EXPECT_EQ(Tree(), (std::vector<std::string>{"good.txt"}));
}

TEST_F(ExtractTest, StoredCopyWritesAtMostTheUnpackedSize) {
  ArchiveWriter w = NewArchive();
  EntryShape e = StoredFile("head.txt", "0123");
  e.packedSize = 10;
  AddFile(w, e, "0123456789");
  w.File("next.txt", "after");
  w.End();
  Extract(w.bytes());
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_EQ(Read("head.txt"), "0123");
  EXPECT_EQ(Read("next.txt"), "after");
}

// Blocks between the first file and the rest of the archive.
struct BlocksAfterFirst {
  const char* label;
  void (*add)(ArchiveWriter&);
  std::vector<std::string> extracted;
  bool restoredOnNt = false;  // the ACL and STM blocks below
};

TEST_F(ExtractTest, MarkersEndTheRunAndOtherServiceBlocksDoNot) {
  const std::vector<BlocksAfterFirst> cases = {
      {"block 0x76", [](ArchiveWriter& w) { w.Unknown(0x76, {}, std::nullopt); }, {"a.txt"}},
      {"block 0x79",
       [](ArchiveWriter& w) {
         w.Unknown(0x79, {1, 2}, Bytes{7, 7, 7});
       },
       {"a.txt"}},
      {"service AV", [](ArchiveWriter& w) { w.Service("AV", {}, AsBytes("sig")); }, {"a.txt"}},
      {"ACL, STM, RR",
       [](ArchiveWriter& w) {
         w.Service("ACL", {}, AsBytes("descriptor"));
         w.Service("STM", {':', 0, 's', 0}, AsBytes("stream"));
         w.Service("RR", {}, AsBytes("recovery"));
       },
       {"a.txt", "b.txt", "c.txt"},
       true},
  };
  for (const BlocksAfterFirst& c : cases) {
    SCOPED_TRACE(c.label);
    ClearOut();
    ResetExitCode();
    frontEnd.errorLines.clear();
    ArchiveWriter w = NewArchive();
    w.File("a.txt", "1");
    c.add(w);
    w.File("b.txt", "2");
    w.File("c.txt", "3");
    w.End();
    Extract(w.bytes());
    uint32_t code = 0;
    if (IsWideApiAvailable() && c.restoredOnNt) {
      // The NT family writes the stream beside a.txt's data, and cannot take
      // the text for a security descriptor: a warning without a line.
      EXPECT_EQ(Read("a.txt:s"), "stream");
      fs::remove(Out("a.txt:s"));
      code = kExitWarning;
    }
    EXPECT_EQ(Tree(), c.extracted);
    EXPECT_EQ(RecordedExitCode(), code);
    EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  }
}

TEST_F(ExtractTest, AnArchiveWithoutEntriesGivesCode1) {
  ArchiveWriter w = NewArchive();
  w.Comment("Title=Nothing");
  w.End();
  Extract(w.bytes());
  EXPECT_EQ(RecordedExitCode(), kExitWarning);
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  EXPECT_TRUE(frontEnd.announced.empty());
}

TEST_F(ExtractTest, AMissingArchiveGivesTheOpenError) {
  ExtractionRequest request;
  request.archiveNames.AddString(temp.Name("absent.exe").c_str());
  RunExtraction(request);
  EXPECT_EQ(RecordedExitCode(), kExitOpenError);
  EXPECT_EQ(frontEnd.errorLines,
            (std::vector<std::string>{"Cannot open " + temp.Name("absent.exe")}));
}

TEST_F(ExtractTest, DamagedHeadersAreReported) {
  struct Case {
    const char* label;
    Bytes archive;
    std::vector<std::string> errors;
    uint32_t code;
    std::vector<std::string> extracted;
  };
  std::vector<Case> cases;
  {
    // The file header's CRC is wrong: reported, the entry is still taken.
    // (A first file keeps the opening's comment probe away from it.)
    ArchiveWriter w = NewArchive();
    w.File("first.txt", "1");
    Bytes header = BuildEntryHeader(StoredFile("x.txt", "data"));
    header[0] ^= 0xFF;
    w.Raw(header);
    w.Raw(Bytes{'d', 'a', 't', 'a'});
    w.End();
    cases.push_back({"file header CRC",
                     w.bytes(),
                     {"The file \"x.txt\" header is corrupt"},
                     kExitWarning,
                     {"first.txt", "x.txt"}});
  }
  {
    // The main header's CRC is wrong: reported and tolerated.
    ArchiveWriter w;
    w.Marker();
    Bytes main = BuildMainHeader({});
    main[1] ^= 0xFF;
    w.Raw(main);
    w.File("y.txt", "data");
    w.End();
    cases.push_back(
        {"main header CRC", w.bytes(), {"The archive header is corrupt"}, 0, {"y.txt"}});
  }
  {
    // A header size below the block head: nothing after it is read.
    ArchiveWriter w = NewArchive();
    w.File("z.txt", "first");
    Bytes broken = BuildEntryHeader(StoredFile("w.txt", "lost"));
    broken[5] = 3;
    broken[6] = 0;
    w.Raw(broken);
    w.End();
    cases.push_back({"header size",
                     w.bytes(),
                     {"The file \"???\" header is corrupt"},
                     kExitDamaged,
                     {"z.txt"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearOut();
    ResetExitCode();
    frontEnd.errorLines.clear();
    Extract(c.archive);
    EXPECT_EQ(frontEnd.errorLines, c.errors);
    EXPECT_EQ(RecordedExitCode(), c.code);
    EXPECT_EQ(Tree(), c.extracted);
  }
}

TEST_F(ExtractTest, UnsafeNamesLandInsideTheOutputFolder) {
  struct Case {
    std::string name;
    std::u16string wideName;
    std::u8string lands;  // below the output folder, "/"-separated
  };
  const std::vector<Case> cases = {
      {"..\\..\\x.txt", u"", u8"x.txt"},
      {"C:\\x.txt", u"", u8"x.txt"},
      {"/etc/x", u"", u8"etc/x"},
      {"a\\..\\..\\b", u"", u8"b"},
      {"\\\\server\\share\\y", u"", u8"y"},
      {"..", u"", u8""},
      {"plain.txt", u"..\\..\\w\u00e9.txt", u8"w\u00e9.txt"},
      {"sub/../../z", u"", u8"z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearOut();
    ArchiveWriter w = NewArchive();
    EntryShape e = StoredFile(c.name, "inside");
    e.wideName = c.wideName;
    AddFile(w, e, "inside");
    w.End();
    Extract(w.bytes());
    if (c.lands.empty()) {
      EXPECT_TRUE(Tree().empty());
    } else {
      std::ifstream landed(fs::path(temp.Native("out")) / fs::path(c.lands), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(landed), {}), "inside");
    }
    // Nothing beside the archive and the output folder.
    std::vector<std::string> top;
    for (const auto& item : fs::directory_iterator(temp.Native())) {
      top.push_back(item.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"out", "setup.exe"}));
  }
}

TEST_F(ExtractTest, AnUnknownMethodIsReportedAndTheOthersAreExtracted) {
  ArchiveWriter w = NewArchive();
  w.File("a.txt", "one");
  EntryShape old = StoredFile("b.txt", "two");
  old.unpackVersion = 20;
  old.method = 0x33;
  AddFile(w, old, "two");
  w.File("c.txt", "three");
  w.End();
  Extract(w.bytes());
  EXPECT_EQ(RecordedExitCode(), kExitWarning);
  EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"Unknown method in b.txt"}));
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.txt", "c.txt"}));
}

// Three LZ-coded entries of a solid archive, each referring back into the
// one before it, so the third decodes right only when the second went
// through the decoder too.
struct SolidFixture {
  Bytes archive;
  std::string contents[3];
};

SolidFixture BuildSolid(const std::function<void(EntryShape&)>& adjustSecond) {
  SolidFixture f;
  LzTokenWriter lz;
  std::string history;
  ArchiveWriter w = NewArchive({.flags = MainFlags::SolidArchive});
  const std::vector<std::vector<LzToken>> entries = [] {
    auto literals = [](std::vector<LzToken>& t, std::string_view s) {
      for (char c : s) t.push_back(LzToken::Literal(uint8_t(c)));
    };
    std::vector<std::vector<LzToken>> all(3);
    literals(all[0], "The quick brown fox. ");
    literals(all[1], "Second: ");
    all[1].push_back(LzToken::LongMatch(9, 29));  // "The quick" from the first
    literals(all[2], "<");
    all[2].push_back(LzToken::LongMatch(17, 18));  // all of the second
    literals(all[2], ">");
    return all;
  }();
  for (int i = 0; i < 3; i++) {
    const size_t start = history.size();
    for (const LzToken& t : entries[i]) {
      if (t.kind == LzTokenKind::Literal) {
        history.push_back(char(t.value));
      } else {
        for (uint32_t k = 0; k < t.length; k++)
          history.push_back(history[history.size() - t.distance]);
      }
    }
    f.contents[i] = history.substr(start);
    lz.WriteTables(lz.LengthsFor(entries[i]));
    for (const LzToken& t : entries[i]) lz.Write(t);
    lz.EndOfData(true);
    const Bytes packed = lz.TakeBytes();
    EntryShape e = StoredFile(std::string(1, char('a' + i)) + ".txt", f.contents[i]);
    e.method = 0x33;
    e.packedSize = packed.size();
    if (i > 0) e.flags |= EntryFlags::SolidLink;
    if (i == 1) adjustSecond(e);
    w.Entry(e, packed);
  }
  w.End();
  f.archive = w.bytes();
  return f;
}

TEST_F(ExtractTest, SolidEntriesThatAreNotWrittenStillPassTheDecoder) {
  {
    SCOPED_TRACE("second cannot be created");
    const SolidFixture f = BuildSolid([](EntryShape&) {});
    fs::create_directory(Out("b.txt"));  // a folder where the file goes
    frontEnd.replaceAnswers.push_back({ReplaceAnswer::Replace, ""});
    Extract(f.archive);
    EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"Cannot create b.txt"}));
    EXPECT_EQ(RecordedExitCode(), kExitCreateError);
    EXPECT_EQ(Read("a.txt"), f.contents[0]);
    EXPECT_EQ(Read("c.txt"), f.contents[2]);
    EXPECT_EQ(f.contents[2], "<Second: The quick>");
  }
  {
    SCOPED_TRACE("second carries a version suffix");
    ClearOut();
    ResetExitCode();
    frontEnd.errorLines.clear();
    frontEnd.announced.clear();
    frontEnd.announcedSkip.clear();
    const SolidFixture f = BuildSolid([](EntryShape& e) { e.flags |= EntryFlags::VersionSuffix; });
    Extract(f.archive);
    EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
    EXPECT_EQ(RecordedExitCode(), 0u);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(Read("c.txt"), f.contents[2]);
    EXPECT_EQ(frontEnd.announcedSkip, (std::vector<bool>{false, true, false}));
  }
}

// A filter defined in an entry that is only decoded (it carries a version
// suffix) and whose block lies in the next entry still transforms that
// block.
TEST_F(ExtractTest, FilterFromASkippedSolidEntryReachesTheNext) {
  const std::string first = "abc", second = "Second";
  const std::vector<uint8_t> raw = {10, 3, 250, 7, 7, 0, 1, 128};
  const std::vector<uint8_t> third = test::ModelDelta(raw, 1);
  test::FilterStream lz;
  ArchiveWriter w = NewArchive({.flags = MainFlags::SolidArchive});
  auto entry = [&](const std::string& name, const std::string& content, uint16_t flags) {
    const Bytes packed = lz.Finish(true);
    EntryShape e = StoredFile(name, content);
    e.method = 0x33;
    e.packedSize = packed.size();
    e.flags |= flags;
    w.Entry(e, packed);
  };
  lz.Bytes({first.begin(), first.end()});
  entry("a.txt", first, 0);
  lz.w.WriteTables(test::EveryCodeLengths());
  lz.Bytes({second.begin(), second.end()});
  FilterDefinitionFields delta = test::NewFilter(test::StandardCode(kStdDelta), 8);
  delta.registers[0] = 1;
  lz.Define(delta);
  entry("b.txt;2", second, EntryFlags::SolidLink | EntryFlags::VersionSuffix);
  lz.w.WriteTables(test::EveryCodeLengths());
  lz.Bytes(raw);
  entry("c.bin", std::string(third.begin(), third.end()), EntryFlags::SolidLink);
  w.End();
  Extract(w.bytes());
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  EXPECT_EQ(Tree(), (std::vector<std::string>{"a.txt", "c.bin"}));
  EXPECT_EQ(Read("c.bin"), std::string(third.begin(), third.end()));
}

TEST_F(ExtractTest, EntriesThatAreNeverWritten) {
  ArchiveWriter w = NewArchive();
  EntryShape label = StoredFile("DISK1", "");
  label.attributes = 0x08;
  AddFile(w, label, "");
  EntryShape tail = StoredFile("tail.bin", "rest of a file");
  tail.flags |= EntryFlags::FromPreviousVolume;
  AddFile(w, tail, "rest of a file");
  EntryShape versioned = StoredFile("old.txt;2", "v2");
  versioned.flags |= EntryFlags::VersionSuffix;
  AddFile(w, versioned, "v2");
  w.File("kept.txt", "kept");
  w.End();
  Extract(w.bytes());
  EXPECT_EQ(Tree(), (std::vector<std::string>{"kept.txt"}));
  // The label is not even announced; the continued file is.
  EXPECT_EQ(frontEnd.announced, (std::vector<std::string>{"tail.bin", "kept.txt"}));
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
}

TEST_F(ExtractTest, AMissingNextVolumeEndsTheRun) {
  {
    SCOPED_TRACE("end block announcing more volumes");
    ArchiveWriter w = NewArchive();
    w.File("first.txt", "whole");
    w.End({.flags = EndFlags::MoreVolumes});
    Extract(w.bytes());
    EXPECT_EQ(Tree(), (std::vector<std::string>{"first.txt"}));
    EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"The required volume is absent"}));
    EXPECT_EQ(RecordedExitCode(), kExitWarning);
  }
  {
    SCOPED_TRACE("file continued in the next volume");
    ResetExitCode();
    frontEnd.errorLines.clear();
    ClearOut();
    ArchiveWriter w = NewArchive();
    w.File("first.txt", "whole");
    EntryShape split = StoredFile("split.bin", "first half");
    split.flags |= EntryFlags::ToNextVolume;
    AddFile(w, split, "first half");
    w.File("never.txt", "after the split");
    w.End({.flags = EndFlags::MoreVolumes});
    Extract(w.bytes());
    // The unfinished file is not left behind, and the run ends there.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"first.txt"}));
    EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"The required volume is absent",
                                                             "CRC failed in split.bin"}));
    EXPECT_EQ(RecordedExitCode(), kExitDamaged);
  }
}

// A file split over two volumes (the installer and setup.z00 beside it),
// with a whole file after it in the second volume. A part that is not
// written is passed over, and the continuation met at the start of the next
// volume is announced once more but never written; in a solid archive the
// data runs on through the switch instead.
TEST_F(ExtractTest, SplitEntriesThatAreNotWritten) {
  const std::string part1 = "first part|", part2 = "second part";
  struct Case {
    const char* label;
    uint16_t flags;  // on both parts
    uint8_t version, method;
    bool solid;
    std::optional<ReplaceAnswer> existing;  // big.bin there before, and the answer
    std::vector<std::string> announced, errors;
    std::string big;  // big.bin afterwards ("" absent)
    uint32_t code;
  };
  const std::vector<std::string> both = {"a.txt", "big.bin", "big.bin", "after.txt"};
  const std::string unknown = "Unknown method in big.bin";
  const std::vector<Case> cases = {
      {"written",
       0,
       29,
       kMethodStored,
       false,
       {},
       {"a.txt", "big.bin", "after.txt"},
       {},
       part1 + part2,
       0},
      {"version suffix",
       EntryFlags::VersionSuffix,
       29,
       kMethodStored,
       false,
       {},
       {"a.txt", "after.txt"},
       {},
       "",
       0},
      {"unknown method", 0, 20, 0x33, false, {}, both, {unknown, unknown}, "", kExitWarning},
      {"unknown method, solid", 0, 20, 0x33, true, {}, both, {unknown, unknown}, "", kExitWarning},
      {"kept", 0, 29, kMethodStored, false, ReplaceAnswer::Keep, both, {}, "old", 0},
      {"kept, solid",
       0,
       29,
       kMethodStored,
       true,
       ReplaceAnswer::Keep,
       {"a.txt", "big.bin", "after.txt"},
       {},
       "old",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearOut();
    ResetExitCode();
    frontEnd.errorLines.clear();
    frontEnd.announced.clear();
    frontEnd.replaceAnswers.clear();
    frontEnd.replacePrompts.clear();
    if (c.existing) {
      Write("big.bin", "old");
      // Only the first part asks: a second answer would replace the file.
      frontEnd.replaceAnswers.push_back({*c.existing, ""});
      frontEnd.replaceAnswers.push_back({ReplaceAnswer::Replace, ""});
    }
    const MainShape main = {.flags = uint16_t(c.solid ? MainFlags::SolidArchive : 0)};
    ArchiveWriter first = NewArchive(main);
    first.File("a.txt", "A");
    EntryShape head = StoredFile("big.bin", part1);
    head.flags |= EntryFlags::ToNextVolume | c.flags;
    head.unpackedSize = part1.size() + part2.size();
    head.unpackVersion = c.version;
    head.method = c.method;
    AddFile(first, head, part1);  // a part's CRC is that of its packed bytes
    first.End({.flags = EndFlags::MoreVolumes});
    ArchiveWriter second = NewArchive(main);
    EntryShape tail = StoredFile("big.bin", part1 + part2);
    tail.flags |= EntryFlags::FromPreviousVolume | c.flags;
    tail.packedSize = part2.size();
    tail.unpackVersion = c.version;
    tail.method = c.method;
    AddFile(second, tail, part2);
    second.File("after.txt", "after");
    second.End();
    temp.WriteFile("setup.z00", std::string(second.bytes().begin(), second.bytes().end()));
    Extract(first.bytes());
    EXPECT_EQ(frontEnd.announced, c.announced);
    EXPECT_EQ(frontEnd.errorLines, c.errors);
    EXPECT_EQ(RecordedExitCode(), c.code);
    EXPECT_EQ(Read("a.txt"), "A");
    EXPECT_EQ(Read("after.txt"), "after");
    EXPECT_EQ(Exists("big.bin") ? Read("big.bin") : "", c.big);
    EXPECT_EQ(frontEnd.replacePrompts.size(), c.existing ? 1u : 0u);
  }
}

TEST_F(ExtractTest, EncryptedEntries) {
  ArchiveWriter w = NewArchive();
  // Stand-in cipher text: no key turns it back into the plain text whose
  // CRC the entry holds.
  const Bytes cipherText = {0x8f, 0x13, 0x5a, 0xc2, 0x77, 0x01, 0xe9, 0x3d,
                            0x64, 0xb0, 0x2e, 0x91, 0x48, 0xd5, 0x0c, 0xfa};
  EntryShape secret = StoredFile("secret.txt", "plain text");
  secret.flags |= EntryFlags::Encrypted;
  secret.packedSize = cipherText.size();
  w.Entry(secret, cipherText);
  w.File("after.txt", "x");
  w.End();
  {
    SCOPED_TRACE("password refused: the run ends");
    Extract(w.bytes());
    EXPECT_EQ(frontEnd.passwordPrompts, (std::vector<std::string>{"secret.txt"}));
    EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"Wrong password for secret.txt"}));
    EXPECT_TRUE(Tree().empty());
  }
  {
    SCOPED_TRACE("data that does not decrypt");
    frontEnd.errorLines.clear();
    ResetExitCode();
    frontEnd.passwords.push_back("guess");
    Extract(w.bytes());
    EXPECT_EQ(frontEnd.errorLines,
              (std::vector<std::string>{
                  "CRC failed in the encrypted file secret.txt (wrong password ?)"}));
    EXPECT_EQ(RecordedExitCode(), kExitDamaged);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"after.txt"}));
  }
}

}  // namespace
}  // namespace zub::test
