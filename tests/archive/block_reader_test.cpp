// The block reader: marker search, main block, block walking, damaged and
// truncated headers, encrypted header framing, and the block searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "archive/archive_fixtures.h"

namespace zub::test {
namespace {

// Each test gets a fresh recording front end, a reset exit code and its own temp folder from
// ReaderTest; Put writes a byte vector there and returns the name the reader opens.
class BlockReader : public ::testing::Test, public ReaderTest {};

// One record per block that Walk reads: its type as read, where its header starts, where the
// reader says the next block starts, and the entry name for file and service blocks.
struct Seen {
  uint8_t type;
  uint64_t start, next;
  std::string name;
};

// Reads from wherever the reader stands, which after Open is the first block after the main block,
// until ReadBlock returns 0. That happens both at the end of the file and on a failed read, so
// callers tell the two apart by the block count, error lines and exit code. SeekToNextBlock after
// each block makes the walk follow the chain of header and data sizes.
std::vector<Seen> Walk(ArchiveReader& r) {
  std::vector<Seen> seen;
  while (r.ReadBlock() != 0) {
    std::string name;
    // Only file and service blocks carry a name; every other kind is recorded with an empty one.
    if (r.currentBlockType() == BlockType::File) name = r.fileEntry().name;
    if (r.currentBlockType() == BlockType::Service) name = r.serviceEntry().name;
    seen.push_back({r.currentBlockType(), r.blockStart(), r.nextBlock(), name});
    r.SeekToNextBlock();
  }
  return seen;
}

// Block types in walk order, so a whole sequence is compared in one expectation.
std::vector<uint8_t> Types(const std::vector<Seen>& seen) {
  std::vector<uint8_t> types;
  for (const Seen& s : seen) types.push_back(s.type);
  return types;
}

// One of each common kind after the marker and a plain main block: a CMT service block, a file, a
// folder, an ACL service block with sub-data and data, an unknown kind 0x77 with 300 bytes of
// data, and an end block with a data CRC.
Bytes SampleArchive() {
  ArchiveWriter w = StartArchive();
  w.Comment("Title=Demo");
  w.File("readme.txt", "hello, world\n");
  w.Folder("docs");
  w.Service("ACL", {1, 2, 3}, Bytes{9, 9});
  w.Unknown(0x77, {0xAA}, Bytes(300, 0x55));
  w.End({.dataCrc = 0x12345678, .volumeNumber = 0});
  return w.bytes();
}

TEST_F(BlockReader, PlainArchiveIsWalkedBlockByBlock) {
  Bytes data = SampleArchive();
  ArchiveReader r;
  ASSERT_TRUE(r.Open(Put(data).c_str()));
  EXPECT_EQ(r.markerOffset(), 0u);
  // The 7-byte marker sits at offset 0, so the main block starts at 7 and, without the
  // cipher-version byte, its 13-byte header puts the next block at 20.
  EXPECT_EQ(r.blockStart(), 7u);  // the main block
  EXPECT_EQ(r.nextBlock(), 20u);
  EXPECT_TRUE(r.hasComment());
  EXPECT_FALSE(r.solid());

  std::vector<Seen> seen = Walk(r);
  // The folder reads back as a file block, so two file blocks follow the comment's service block.
  EXPECT_EQ(Types(seen), (std::vector<uint8_t>{BlockType::Service, BlockType::File, BlockType::File,
                                               BlockType::Service, 0x77, BlockType::End}));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].start, 20u);
  // Each block starts exactly where the one before said the next would, so no byte is skipped or
  // read twice.
  for (size_t i = 1; i < seen.size(); i++) EXPECT_EQ(seen[i].start, seen[i - 1].next);
  EXPECT_EQ(seen.back().next, data.size());
  EXPECT_EQ(seen[1].name, "readme.txt");
  EXPECT_EQ(seen[3].name, "ACL");
  // The unknown block is skipped with its 300 bytes of trailing data.
  EXPECT_EQ(seen[4].next - seen[4].start, 7u + 4 + 1 + 300);
  EXPECT_EQ(r.endBlock().dataCrc, 0x12345678u);
  EXPECT_EQ(r.endFlags() & (EndFlags::DataCrc | EndFlags::VolumeNumber),
            EndFlags::DataCrc | EndFlags::VolumeNumber);
  EXPECT_FALSE(r.brokenHeader());
  EXPECT_EQ(RecordedExitCode(), 0u);
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
}

TEST_F(BlockReader, MainBlockFieldsAndFlags) {
  // The cipher version adds one byte to the main header: 7 head + 2 + 4 reserved + 1 = 14.
  ArchiveWriter w = StartArchive({.flags = MainFlags::SolidArchive | MainFlags::NumberedVolumes,
                                  .cipherVersion = 36,
                                  .reserved1 = 0xBEEF,
                                  .reserved2 = 0xCAFEF00D});
  w.End();
  ArchiveReader r;
  ASSERT_TRUE(r.Open(Put(w.bytes()).c_str()));
  const MainHeader& m = r.mainBlock();
  EXPECT_EQ(m.head.type, BlockType::Main);
  EXPECT_EQ(m.head.size, 14u);
  EXPECT_EQ(m.reserved1, 0xBEEFu);
  EXPECT_EQ(m.reserved2, 0xCAFEF00Du);
  EXPECT_EQ(m.cipherVersion, 36u);
  EXPECT_TRUE(r.solid());
  EXPECT_FALSE(r.hasComment());
  // 7-byte marker plus the 14-byte main header gives 21.
  EXPECT_EQ(r.nextBlock(), 7u + 14);
}

// Where the marker can be found: at the start, or wholly inside the 524,272
// bytes read after the first seven.
TEST_F(BlockReader, MarkerSearchRange) {
  struct Case {
    size_t offset;
    bool found;
  };
  // An offset of 524272 puts the marker's last byte at 524278, the last of the bytes read after
  // the first seven; 524273 reaches one byte past them. Offsets 1 to 6 overlap the first seven
  // bytes without starting at 0, so they fall in neither place.
  const Case cases[] = {{0, true},      {1, false},     {6, false},      {7, true},
                        {100000, true}, {524272, true}, {524273, false}, {600000, false}};
  Bytes archive = SampleArchive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Bytes data(c.offset, 0xE9);  // the "module"
    data.insert(data.end(), archive.begin(), archive.end());
    // Cleared per case so a refused case is checked for exactly its single line.
    frontEnd.errorLines.clear();
    ArchiveReader r;
    EXPECT_EQ(r.Open(Put(data).c_str()), c.found);
    if (c.found) {
      EXPECT_EQ(r.markerOffset(), c.offset);
      // However far the marker is shifted, the walk from it still reads all six blocks.
      EXPECT_EQ(Types(Walk(r)).size(), 6u);
    } else {
      EXPECT_EQ(frontEnd.errorLines,
                std::vector<std::string>{"The archive is either in unknown format or damaged"});
      EXPECT_FALSE(r.IsOpen());
    }
  }
}

// Two complete archives follow 5000 zero bytes; the search stops at the first marker, so block 1
// is readme.txt and not other.txt.
TEST_F(BlockReader, FirstOfTwoMarkersIsUsed) {
  Bytes first = SampleArchive();
  ArchiveWriter other = StartArchive();
  other.File("other.txt", "x");
  other.End();
  Bytes data(5000, 0);
  data.insert(data.end(), first.begin(), first.end());
  data.insert(data.end(), other.bytes().begin(), other.bytes().end());
  ArchiveReader r;
  ASSERT_TRUE(r.Open(Put(data).c_str()));
  EXPECT_EQ(r.markerOffset(), 5000u);
  EXPECT_EQ(Walk(r)[1].name, "readme.txt");
}

TEST_F(BlockReader, ModuleLibrariesNeverHoldTheMarker) {
  // The search would find the module's own image instead of the archive.
  for (const char* layer : {"platform", "common", "unpack", "archive", "extract", "frontend"}) {
    // ZUB_BUILD_DIR comes from the build, so the test reads the libraries just built.
    const std::string path = std::string(ZUB_BUILD_DIR) + "/libzub" + layer + ".a";
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    // A missing library fails the test instead of passing with nothing searched.
    ASSERT_TRUE(in) << "not found";
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto marker = ArchiveMarker();
    auto hit = std::search(image.begin(), image.end(), marker.begin(), marker.end(),
                           [](char a, uint8_t b) { return uint8_t(a) == b; });
    EXPECT_EQ(hit, image.end()) << "marker at offset " << (hit - image.begin());
  }
}

TEST_F(BlockReader, MainBlockCrcAndCipherVersion) {
  ArchiveWriter w = StartArchive();
  w.End();
  Bytes bad = w.bytes();
  // Byte 7 is the first byte of the main header, the low byte of its stored CRC.
  bad[7] ^= 1;  // stored CRC of the main block
  {
    ArchiveReader r;
    EXPECT_FALSE(r.Open(Put(bad).c_str()));
    // Open refuses the archive and reports the header and then the format.
    EXPECT_EQ(frontEnd.errorLines,
              (std::vector<std::string>{"The archive header is corrupt",
                                        "The archive is either in unknown format or damaged"}));
  }
  frontEnd.errorLines.clear();
  {
    ArchiveReader r;  // tolerated, as the extraction driver does
    // OpenExisting then Identify(true) accepts the same bytes with only the header line and
    // records no exit code.
    ASSERT_TRUE(r.OpenExisting(Put(bad).c_str(), nullptr));
    EXPECT_TRUE(r.Identify(true));
    EXPECT_EQ(frontEnd.errorLines, std::vector<std::string>{"The archive header is corrupt"});
  }
  EXPECT_EQ(RecordedExitCode(), 0u);

  frontEnd.errorLines.clear();
  // Cipher version 37 makes Identify fail silently but record exit code 1.
  ArchiveWriter newer = StartArchive({.cipherVersion = 37});
  newer.End();
  ArchiveReader r;
  ASSERT_TRUE(r.OpenExisting(Put(newer.bytes()).c_str(), nullptr));
  EXPECT_FALSE(r.Identify(true));
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  EXPECT_EQ(RecordedExitCode(), 1u);
}

TEST_F(BlockReader, FileThatIsNoArchive) {
  ArchiveReader r;
  EXPECT_FALSE(r.Open(temp.Name("missing.zub").c_str()));
  EXPECT_EQ(frontEnd.errorLines.size(), 1u);
  // rfind from position 0 checks only the prefix, since the rest of the line holds the path.
  EXPECT_EQ(frontEnd.errorLines[0].rfind("Cannot open ", 0), 0u) << frontEnd.Transcript();

  // An empty file, three bytes and 100 bytes all lack the marker.
  for (const Bytes& data : {Bytes{}, Bytes{'Z', 'u', 'b'}, Bytes(100, 'Z')}) {
    ArchiveReader other;
    EXPECT_FALSE(other.Open(Put(data).c_str()));
  }
  // A marker with nothing after it has no main block.
  auto marker = ArchiveMarker();
  ArchiveReader bare;
  EXPECT_FALSE(bare.Open(Put(Bytes(marker.begin(), marker.end())).c_str()));
}

// How a walk ends, for archives damaged in the ways the format anticipates.
TEST_F(BlockReader, DamagedAndTruncatedArchives) {
  struct Case {
    const char* what;
    std::function<Bytes()> build;
    // Blocks the walk returns, the error lines it adds, the exit code then and whether the reader
    // flags a broken header.
    size_t blocksRead;
    std::vector<std::string> errors;
    uint32_t exitCode;
    bool broken;
  };
  // The header claims 100000 packed bytes but only three follow: the header itself reads, then
  // moving past it gives "Unexpected end of archive" and code 1 without a broken header.
  auto truncatedFile = [] {
    ArchiveWriter w = StartArchive();
    EntryShape e = StoredFile("big.bin", std::string_view("abc"));
    e.packedSize = 100000;  // data beyond the end of the file
    w.EntryHeader(e);
    w.Raw(Bytes{'a', 'b', 'c'});
    return w.bytes();
  };
  // A walk that runs out of file after a good block ends with no error and code 0.
  auto noEndBlock = [] {
    ArchiveWriter w = StartArchive();
    w.File("a.txt", "a");
    return w.bytes();
  };
  auto shortHeader = [] {
    ArchiveWriter w = StartArchive();
    w.File("a.txt", "a");
    Bytes block = BuildBlock(0x74, 0, {});
    // The head is CRC(2), type, flags(2), size(2), as the padded-end test spells out, so byte 5 is
    // the low byte of the header size.
    block[5] = 5;  // header size below the head's own seven bytes
    w.Raw(block);
    w.End();
    return w.bytes();
  };
  auto badFileCrc = [] {
    ArchiveWriter w = StartArchive();
    Bytes h = BuildEntryHeader(StoredFile("bad.txt", std::string_view("")));
    // Damages the stored CRC; the name still reads, the walk goes on to next.txt and the end
    // block, three blocks in all, with code 1.
    h[0] ^= 0xFF;
    w.Raw(h);
    w.File("next.txt", "n");
    w.End();
    return w.bytes();
  };
  auto badServiceCrc = [] {
    ArchiveWriter w = StartArchive();
    EntryShape s = StoredFile("STM", std::string_view(""));
    s.type = BlockType::Service;
    Bytes h = BuildEntryHeader(s);
    h[1] ^= 0x01;
    w.Raw(h);
    w.End();
    return w.bytes();
  };
  auto serviceFieldBeyondHeader = [] {
    // With extended times the sub-data length covers the time field, which
    // then lies beyond the header.
    ArchiveWriter w = StartArchive();
    EntryShape s = StoredFile("ACL", std::string_view(""));
    s.type = BlockType::Service;
    s.mtime = TimeStamp{.fraction = 5};
    w.EntryHeader(s);
    w.End();
    return w.bytes();
  };
  auto trailingSizeBeyondHeader = [] {
    ArchiveWriter w = StartArchive();
    // The TrailingData flag asks for a 4-byte size but the body holds only two bytes.
    Bytes block = BuildBlock(0x79, TrailingData, {1, 2});  // the size field needs 4 bytes
    w.Raw(block);
    return w.bytes();
  };
  // 2^63 puts the next block past any file position, and 2^64 - 11 wraps the sum around to a small
  // value; both are refused with code 3 before any block is returned.
  auto absurdPackedSize = [] {
    ArchiveWriter w = StartArchive();
    EntryShape e = StoredFile("x", std::string_view(""));
    e.packedSize = 0x8000000000000000ull;
    w.EntryHeader(e);
    w.End();
    return w.bytes();
  };
  auto wrappingPackedSize = [] {
    ArchiveWriter w = StartArchive();
    EntryShape e = StoredFile("x", std::string_view(""));
    e.packedSize = ~uint64_t(0) - 10;
    w.EntryHeader(e);
    w.End();
    return w.bytes();
  };
  const char* corrupt = "The file \"???\" header is corrupt";
  const Case cases[] = {
      {"packed data beyond the end", truncatedFile, 1, {"Unexpected end of archive"}, 1, false},
      {"no end block", noEndBlock, 1, {}, 0, false},
      {"header size 5", shortHeader, 1, {corrupt}, 3, true},
      {"file header CRC", badFileCrc, 3, {"The file \"bad.txt\" header is corrupt"}, 1, true},
      {"service header CRC",
       badServiceCrc,
       2,
       {"The file \"STM- ???\" header is corrupt"},
       1,
       true},
      {"service field beyond header", serviceFieldBeyondHeader, 0, {corrupt}, 3, true},
      {"trailing size beyond header", trailingSizeBeyondHeader, 0, {corrupt}, 3, true},
      {"packed size past any position", absurdPackedSize, 0, {corrupt}, 3, true},
      {"packed size wrapping around", wrappingPackedSize, 0, {corrupt}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetExitCode();
    frontEnd.errorLines.clear();
    ArchiveReader r;
    ASSERT_TRUE(r.Open(Put(c.build()).c_str()));
    // The comment probe may have met the damage already; look at the walk.
    frontEnd.errorLines.clear();
    // With no damage before it, this is the main block's start, expected again when nothing was
    // read.
    uint64_t goodStart = r.blockStart();
    std::vector<Seen> seen = Walk(r);
    EXPECT_EQ(seen.size(), c.blocksRead);
    EXPECT_EQ(frontEnd.errorLines, c.errors);
    EXPECT_EQ(RecordedExitCode(), c.exitCode);
    EXPECT_EQ(r.brokenHeader(), c.broken);
    // A failed read leaves the positions of the last good block.
    EXPECT_EQ(r.blockStart(), seen.empty() ? goodStart : seen.back().start);
  }
}

// Block shapes the packer does not write but the format allows: headers
// longer than the fields they carry, and blocks the reader only skips. Each
// is skipped by its header size (plus its data) and the walk goes on.
TEST_F(BlockReader, HeadersLongerThanTheirFieldsAndSkippedKinds) {
  // Nine bytes appended to a body make a header longer than the fields it carries.
  const Bytes extra(9, 0xA5);
  auto with = [](Bytes body, const Bytes& more) {
    body.insert(body.end(), more.begin(), more.end());
    return body;
  };
  struct Case {
    const char* what;
    Bytes block;   // header
    Bytes data;    // after the header
    uint8_t type;  // as read
  };
  // Little-endian 3, matched by the three bytes {7, 7, 7} placed after each header that uses it.
  const Bytes sizedData = {3, 0, 0, 0};  // a 4-byte data size of 3
  const Case cases[] = {
      {"end block with more than its fields",
       BuildBlock(BlockType::End, EndFlags::DataCrc | EndFlags::VolumeNumber,
                  with(Bytes(6, 1), extra)),
       {},
       BlockType::End},
      {"unknown kind with a long header", BuildBlock(0x77, 0, extra), {}, 0x77},
      {"unknown kind with data after a long header",
       BuildBlock(0x78, TrailingData, with(sizedData, extra)),
       {7, 7, 7},
       0x78},
      {"old comment block longer than 13 bytes",
       BuildBlock(BlockType::OldComment, 0, Bytes(30, 2)),
       {},
       BlockType::OldComment},
      {"old comment block with data",
       BuildBlock(BlockType::OldComment, TrailingData, with(sizedData, extra)),
       {7, 7, 7},
       BlockType::OldComment},
      // Only its first 13 bytes are read, reaching into the next block.
      {"old comment block shorter than 13 bytes",
       BuildBlock(BlockType::OldComment, 0, {2, 2}),
       {},
       BlockType::OldComment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetExitCode();
    frontEnd.errorLines.clear();
    // Behind a main block that itself is longer than its fields.
    ArchiveWriter w;
    w.Marker();
    // Six reserved zeros, cipher version 29 and the nine extra bytes: a 23-byte header, so the
    // next block is at 7 + 14 + 9 = 30.
    w.Raw(BuildBlock(BlockType::Main, MainFlags::CipherVersionByte,
                     with({0, 0, 0, 0, 0, 0, 29}, extra)));
    w.Comment("c");
    const uint64_t start = w.size();
    w.Raw(c.block);
    w.Raw(c.data);
    w.File("after.txt", "after");
    w.End();
    ArchiveReader r;
    ASSERT_TRUE(r.Open(Put(w.bytes()).c_str()));
    EXPECT_EQ(r.nextBlock(), 7u + 14 + extra.size());
    EXPECT_TRUE(r.hasComment());
    std::vector<Seen> seen = Walk(r);
    ASSERT_EQ(Types(seen),
              (std::vector<uint8_t>{BlockType::Service, c.type, BlockType::File, BlockType::End}));
    EXPECT_EQ(seen[1].start, start);
    // The skip covers the whole header size and data, not just the fields read.
    EXPECT_EQ(seen[1].next, start + c.block.size() + c.data.size());
    EXPECT_EQ(seen[2].name, "after.txt");
    EXPECT_EQ(RecordedExitCode(), 0u);
    EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  }
}

TEST_F(BlockReader, DamagedServiceNameIsMarked) {
  ArchiveWriter w = StartArchive();
  EntryShape s = StoredFile("CMT", std::string_view("text"));
  s.type = BlockType::Service;
  Bytes h = BuildEntryHeader(s);
  // Changes the stored CRC; the reader then marks the name, so the probe no longer matches "CMT".
  h[0] ^= 0x10;
  w.Raw(h);
  w.Raw(Bytes{'t', 'e', 'x', 't'});
  w.End();
  ArchiveReader r;
  ASSERT_TRUE(r.Open(Put(w.bytes()).c_str()));
  EXPECT_FALSE(r.hasComment());  // the probe sees "CMT- ???"
  ASSERT_NE(r.ReadBlock(), 0u);
  EXPECT_STREQ(r.serviceEntry().name, "CMT- ???");
  // The CRC computed over the header differs from the stored one while ReadBlock still returns the
  // block.
  EXPECT_NE(r.lastHeaderCrc(), r.currentBlock().crc);
}

TEST_F(BlockReader, CommentProbe) {
  struct Case {
    const char* what;
    std::function<void(ArchiveWriter&)> body;
    bool inlineComment;
    bool hasComment;
  };
  const Case cases[] = {
      {"comment first", [](ArchiveWriter& w) { w.Comment("c"); }, false, true},
      {"after other service blocks",
       [](ArchiveWriter& w) {
         // A comment after another leading service block is still found; one after a file block is
         // not.
         w.Service("RR", {}, Bytes{});
         w.CommentWide(u"c");
       },
       false, true},
      {"after a file",
       [](ArchiveWriter& w) {
         w.File("a", "a");
         w.Comment("c");
       },
       false, false},
      {"none", [](ArchiveWriter& w) { w.File("a", "a"); }, false, false},
      {"inline in the main block", [](ArchiveWriter&) {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainShape main;
    // A main block with an inline comment counts as having a comment here.
    if (c.inlineComment) main.inlineComment = {'o', 'l', 'd'};
    ArchiveWriter w = StartArchive(main);
    c.body(w);
    w.End();
    ArchiveReader r;
    ASSERT_TRUE(r.Open(Put(w.bytes()).c_str()));
    EXPECT_EQ(r.hasComment(), c.hasComment);
    // The probe leaves the reader where Identify found it.
    EXPECT_EQ(r.Tell(), int64_t(r.nextBlock()));
    EXPECT_EQ(r.blockStart(), 7u);
    EXPECT_GE(Walk(r).size(), 1u);
  }
}

TEST_F(BlockReader, FindBlockAndFindServiceBlock) {
  ArchiveWriter w = StartArchive();
  // 300 header-only blocks alternating between kinds 0x76 and 0x79 to make the searches pass many
  // blocks.
  for (int i = 0; i < 300; i++) w.Unknown(0x76 + (i & 1) * 3, {}, std::nullopt);
  w.Service("ACL", {7}, Bytes{1});
  w.File("f.txt", "f");
  w.End();
  std::string name = Put(w.bytes());
  ArchiveReader r;
  ASSERT_TRUE(r.Open(name.c_str()));
  int64_t first = r.Tell();

  // The file is the 302nd block searched; a stop check every 128 blocks gives two before it.
  uint32_t size = r.FindBlock(BlockType::File);
  EXPECT_EQ(size, r.currentBlock().size);
  EXPECT_STREQ(r.fileEntry().name, "f.txt");
  // The search leaves the position just after the header, so SeekToNextBlock is needed before
  // searching again.
  EXPECT_EQ(r.Tell(), int64_t(r.blockStart() + size));  // right after its header
  EXPECT_EQ(frontEnd.stopChecks, 2);                    // blocks 127 and 255

  r.SeekToNextBlock();
  EXPECT_EQ(r.FindBlock(BlockType::File), 0u);  // the end block stops the search
  r.Seek(first, SeekOrigin::Begin);
  EXPECT_NE(r.FindBlock(BlockType::End), 0u);
  EXPECT_EQ(r.currentBlockType(), BlockType::End);

  r.Seek(first, SeekOrigin::Begin);
  EXPECT_NE(r.FindServiceBlock("ACL"), 0u);
  EXPECT_EQ(r.serviceEntry().subData.count(), 1u);
  r.Seek(first, SeekOrigin::Begin);
  // Names are matched whole: "AC" finds nothing and the search stops at the end block.
  EXPECT_EQ(r.FindServiceBlock("AC"), 0u);
  EXPECT_EQ(r.currentBlockType(), BlockType::End);
}

// Encrypted headers, with the stand-in cipher behind the decryptor seam.
class EncryptedHeaders : public BlockReader {
 protected:
  // The cipher version changes how the reader keys the decryptor; 36 is checked with preserveInput
  // true and 29 with false.
  Bytes Build(uint8_t cipherVersion = 36) {
    ArchiveWriter w =
        StartArchive({.flags = MainFlags::EncryptedHeaders, .cipherVersion = cipherVersion});
    w.EncryptHeaders(StandInEncryptor("secret"));
    w.Comment("hello");
    w.File("docs\\a.txt", "alpha");
    w.File("b.txt", std::string(1000, 'b'));
    w.End();
    return w.bytes();
  }
  // Shared with the reader by pointer; it records the last preserveInput it was keyed with.
  StandInDecryptor decryptor;
};

TEST_F(EncryptedHeaders, RightPasswordReadsEveryBlock) {
  Bytes data = Build();
  char password[kPasswordCapacity] = "secret";
  ArchiveReader r(password);
  r.SetHeaderDecryptor(&decryptor);
  ASSERT_TRUE(r.Open(Put(data).c_str()));
  EXPECT_TRUE(r.encryptedHeaders());
  EXPECT_TRUE(r.hasComment());  // the probe read the first encrypted block
  std::vector<Seen> seen = Walk(r);
  ASSERT_EQ(Types(seen), (std::vector<uint8_t>{BlockType::Service, BlockType::File, BlockType::File,
                                               BlockType::End}));
  EXPECT_EQ(seen[2].name, "b.txt");
  // Next block = start + salt + header rounded up to 16 + packed size.
  r.Seek(int64_t(seen[2].start), SeekOrigin::Begin);
  ASSERT_NE(r.ReadBlock(), 0u);
  uint32_t headerSize = r.currentBlock().size;
  // For example a 30-byte header rounds to 32, giving start + 8 + 32 + 1000.
  EXPECT_EQ(r.nextBlock(), seen[2].start + 8 + (headerSize + 15) / 16 * 16 + 1000);
  EXPECT_EQ(seen.back().next, data.size());
  EXPECT_TRUE(decryptor.lastPreserveInput);
  EXPECT_EQ(RecordedExitCode(), 0u);
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  EXPECT_TRUE(frontEnd.passwordPrompts.empty());
}

TEST_F(EncryptedHeaders, PasswordIsAskedWhileIdentifying) {
  // Answers the one prompt, since the reader is given no password.
  frontEnd.passwords.push_back("secret");
  ArchiveReader r;
  r.SetHeaderDecryptor(&decryptor);
  ASSERT_TRUE(r.Open(Put(Build(29)).c_str()));
  EXPECT_EQ(frontEnd.passwordPrompts.size(), 1u);
  EXPECT_STREQ(r.password(), "secret");
  EXPECT_FALSE(decryptor.lastPreserveInput);
  EXPECT_EQ(Walk(r).size(), 4u);
  EXPECT_EQ(frontEnd.passwordPrompts.size(), 1u);  // asked once
}

TEST_F(EncryptedHeaders, WrongPasswordOrNoDecryptorFailsTheFirstBlock) {
  std::string name = Put(Build());
  for (bool withDecryptor : {true, false}) {
    SCOPED_TRACE(withDecryptor);
    ResetExitCode();
    frontEnd.errorLines.clear();
    char password[kPasswordCapacity] = "wrong";
    ArchiveReader r(password);
    if (withDecryptor) r.SetHeaderDecryptor(&decryptor);
    r.OpenExisting(name.c_str(), nullptr);
    // Identify succeeds on the plain main block; the probe then fails the first encrypted block
    // and closes the file.
    ASSERT_TRUE(r.Identify(true));  // the main block is never encrypted
    EXPECT_FALSE(r.IsOpen());       // the comment probe failed and closed it
    ASSERT_EQ(frontEnd.errorLines.size(), 1u);
    EXPECT_EQ(frontEnd.errorLines[0],
              "CRC failed in the encrypted file " + name + " (wrong password ?)");
    EXPECT_EQ(RecordedExitCode(), 3u);
    EXPECT_TRUE(r.brokenHeader());
    // A closed reader has no position to move and no further block.
    r.SeekToNextBlock();
    EXPECT_EQ(r.ReadBlock(), 0u);
  }
}

TEST_F(EncryptedHeaders, PaddedEndIsAcceptedAfterZeros) {
  ArchiveWriter w = StartArchive({.flags = MainFlags::EncryptedHeaders});
  w.EncryptHeaders(StandInEncryptor("secret"));
  w.File("a", "a");
  size_t endStart = w.size();
  w.End({.flags = EndFlags::PaddedEnd});
  Bytes data = w.bytes();
  // The end block does not decrypt, but the file ends in zero padding.
  for (size_t i = endStart + 8; i < data.size(); i++) data[i] = 0;
  for (uint16_t flags : {uint16_t(EndFlags::PaddedEnd), uint16_t(0)}) {
    SCOPED_TRACE(flags);
    ResetExitCode();
    frontEnd.errorLines.clear();
    // The stand-in keystream turns the zeros into a header of some kind;
    // build one whose decrypted head says "end block" with these flags.
    Bytes end = data;
    Salt salt;
    std::copy(end.begin() + long(endStart), end.begin() + long(endStart) + 8, salt.begin());
    Bytes head = {0x00, 0x00, BlockType::End, uint8_t(flags), 0, 7, 0};
    for (size_t i = 0; i < 7; i++) end[endStart + 8 + i] = head[i] ^ KeyByte("secret", salt, i);
    char password[kPasswordCapacity] = "secret";
    ArchiveReader r(password);
    r.SetHeaderDecryptor(&decryptor);
    ASSERT_TRUE(r.Open(Put(end).c_str()));
    std::vector<Seen> seen = Walk(r);
    // With PaddedEnd the failed end block is accepted after the zeros with code 0; without it the
    // walk stops after the file with code 3.
    if (flags) {
      EXPECT_EQ(Types(seen), (std::vector<uint8_t>{BlockType::File, BlockType::End}));
      EXPECT_EQ(RecordedExitCode(), 0u);
    } else {
      EXPECT_EQ(Types(seen), (std::vector<uint8_t>{BlockType::File}));
      EXPECT_EQ(RecordedExitCode(), 3u);
    }
  }
}

TEST_F(EncryptedHeaders, RefusedPasswordEndsTheProcess) {
  std::string name = Put(Build());
  // No password is passed and none is queued, so the prompt is refused and the process exits with
  // 255; EXPECT_EXIT runs this in a child process.
  EXPECT_EXIT(
      {
        ArchiveReader r;
        r.SetHeaderDecryptor(&decryptor);
        r.Open(name.c_str());
      },
      ::testing::ExitedWithCode(255), "");
}

// The prompt comes before any decryption: a reader that cannot decrypt still
// asks, ends on a refusal, and fails the block as with a wrong password.
TEST_F(EncryptedHeaders, WithoutADecryptorThePasswordIsAskedFirst) {
  std::string name = Put(Build());
  // Only one answer is queued: the first reader takes it and the second meets a refusal.
  frontEnd.passwords.push_back("guess");
  {
    ArchiveReader r;
    r.OpenExisting(name.c_str(), nullptr);
    ASSERT_TRUE(r.Identify(true));
    EXPECT_EQ(frontEnd.passwordPrompts, std::vector<std::string>{name});
    EXPECT_STREQ(r.password(), "guess");
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(frontEnd.errorLines, std::vector<std::string>{"CRC failed in the encrypted file " +
                                                            name + " (wrong password ?)"});
    EXPECT_EQ(RecordedExitCode(), 3u);
  }
  EXPECT_EXIT(
      {
        ArchiveReader r;
        r.Open(name.c_str());
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace zub::test
