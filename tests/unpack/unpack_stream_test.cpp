// The unpack stream between archive file and decoder: packed-size limits,
// the packed CRC per volume part, crossing into the next volume, block
// decryption, the three kinds of output, progress and stop checks.
#include "unpack/unpack_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/disk_file.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

// Byte i is seed + 7i, wrapped to a byte, so a part and its place in a concatenation show in the
// compared text.
std::string Pattern(size_t size, int seed) {
  std::string s(size, 0);
  for (size_t i = 0; i < size; i++) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

class UnpackStreamTest : public ::testing::Test {
 protected:
  // Opens a file with the given content as the stream's archive.
  void OpenArchive(const std::string& content, const char* rel = "part1") {
    folder.WriteFile(rel, content);
    ASSERT_TRUE(archive.OpenExisting(folder.Name(rel).c_str(), nullptr));
    stream.Attach(&archive, nullptr);
  }
  // The buffer has 16 bytes beyond count for whatever the stream writes past the bytes read. A
  // negative result becomes "<failed>".
  std::string Read(int32_t count) {
    std::vector<uint8_t> buffer(count + 16);
    const int32_t n = stream.ReadPacked(buffer.data(), count);
    if (n < 0) return "<failed>";
    return std::string(buffer.begin(), buffer.begin() + n);
  }

  test::RecordingFrontEnd frontEnd;
  test::TempFolder folder;
  DiskFile archive;
  UnpackStream stream;
};

// A zero-length read still reports progress once and checks for a stop once.
TEST_F(UnpackStreamTest, CountZeroReadsNothing) {
  OpenArchive(Pattern(100, 1));
  stream.packedLeft = 100;
  uint8_t buffer[16];
  EXPECT_EQ(stream.ReadPacked(buffer, 0), 0);
  EXPECT_EQ(stream.packedLeft, 100);
  EXPECT_EQ(stream.packedRead, 0);
  EXPECT_EQ(archive.Tell(), 0);
  EXPECT_EQ(frontEnd.progressCalls, 1);
  EXPECT_EQ(frontEnd.stopChecks, 1);
}

TEST_F(UnpackStreamTest, ReadingStopsAtThePackedSize) {
  const std::string data = Pattern(100, 3);
  OpenArchive(data);
  stream.packedLeft = 30;
  EXPECT_EQ(Read(64), data.substr(0, 30));
  // With packedLeft at 0, a read returns 0 bytes, not a failure.
  EXPECT_EQ(Read(64), "");
  EXPECT_EQ(stream.packedLeft, 0);
  EXPECT_EQ(stream.packedRead, 30);
  EXPECT_EQ(stream.packedCrc, kCrcInit);  // the entry does not continue
}

TEST_F(UnpackStreamTest, ShortFileEndsTheReadEarly) {
  const std::string data = Pattern(20, 5);
  OpenArchive(data);
  stream.packedLeft = 50;
  EXPECT_EQ(Read(64), data);
  // packedLeft drops only by the 20 bytes the file held, leaving 30.
  EXPECT_EQ(stream.packedLeft, 30);
  EXPECT_EQ(Read(64), "");
}

TEST_F(UnpackStreamTest, FailuresReturnMinusOneAndCountNothing) {
  stream.packedLeft = 10;
  EXPECT_EQ(Read(16), "<failed>");  // no archive attached

  OpenArchive(Pattern(10, 0));
  archive.Close();
  EXPECT_EQ(Read(16), "<failed>");
  // A failed read leaves both counters as they were.
  EXPECT_EQ(stream.packedLeft, 10);
  EXPECT_EQ(stream.packedRead, 0);
}

TEST_F(UnpackStreamTest, PackedSizeBeyondTheSignedRangeReadsNothing) {
  OpenArchive(Pattern(10, 0));
  stream.packedLeft = INT64_MIN + 5;  // a damaged 64-bit size
  EXPECT_EQ(Read(16), "");
  EXPECT_EQ(stream.packedRead, 0);
}

// Crosses into a second file the way the archive side will: reopening the
// same DiskFile and setting the stream's fields for the next part.
class TwoPartLink final : public VolumeLink {
 public:
  // The link stands for a two-part volume set. Part 1's block starts at 1000 and part 2's at 70.
  // Every switch records the command and the finished part's CRC as the complement of the running
  // value. A switch from part 2 always fails, so a third volume is never found.
  TwoPartLink(DiskFile& archive, std::string next, int64_t nextSize, bool nextContinues)
      : archive_(archive),
        next_(std::move(next)),
        nextSize_(nextSize),
        nextContinues_(nextContinues) {}
  bool EntryContinuesInNextVolume() override { return part == 1 || nextContinues_; }
  int64_t CurrentBlockStart() override { return part == 1 ? 1000 : 70; }
  bool NextVolume(UnpackStream& stream, uint8_t command) override {
    commands.push_back(command);
    finishedPartCrc.push_back(~stream.packedCrc);
    if (!succeed || part == 2) return false;
    archive_.Close();
    if (!archive_.OpenExisting(next_.c_str(), nullptr)) return false;
    part = 2;
    // The stream's fields for the new part are all set here: its packed size, whether it
    // continues, the archive size, and a fresh read count and CRC.
    stream.packedLeft = nextSize_;
    stream.volumeContinues = nextContinues_;
    stream.archiveSize = 4000;
    stream.packedRead = 0;
    stream.packedCrc = kCrcInit;
    return true;
  }

  bool succeed = true;
  int part = 1;
  std::vector<uint8_t> commands;
  std::vector<uint32_t> finishedPartCrc;

 private:
  DiskFile& archive_;
  std::string next_;
  int64_t nextSize_;
  bool nextContinues_;
};

TEST_F(UnpackStreamTest, OneReadCrossesIntoTheNextVolume) {
  const std::string first = Pattern(40, 11), second = Pattern(50, 13);
  folder.WriteFile("part2", second);
  OpenArchive(first);
  TwoPartLink link(archive, folder.Name("part2"), 50, false);
  stream.volumeLink = &link;
  stream.operationCommand = 'X';
  stream.packedLeft = 40;
  stream.volumeContinues = true;
  stream.archiveSize = 3000;

  EXPECT_EQ(Read(128), first + second);
  ASSERT_EQ(link.finishedPartCrc.size(), 1u);
  EXPECT_EQ(link.finishedPartCrc[0], Crc32(first.data(), first.size()));
  EXPECT_EQ(link.commands[0], 'X');
  EXPECT_EQ(stream.packedCrc, kCrcInit);  // the last part is not checksummed
  EXPECT_EQ(stream.packedRead, 50);
  // Progress is part 2's block start plus the 50 bytes read from it, out of the archive size the
  // link set.
  EXPECT_EQ(frontEnd.progressDone, 70u + 50u);
  EXPECT_EQ(frontEnd.progressTotal, 4000u);
  EXPECT_EQ(Read(128), "");
}

TEST_F(UnpackStreamTest, PackedCrcCoversExactlyEachContinuingPart) {
  const std::string first = Pattern(40, 11), second = Pattern(50, 13);
  folder.WriteFile("part2", second + "trailing bytes of the volume");
  OpenArchive(first + "the rest of volume one");
  TwoPartLink link(archive, folder.Name("part2"), 50, true);  // continues further
  stream.volumeLink = &link;
  stream.packedLeft = 40;
  stream.volumeContinues = true;

  // The second read crosses the boundary and, once the second part is used
  // up, asks at once for a third volume, which is missing: the read fails.
  EXPECT_EQ(Read(30), first.substr(0, 30));
  EXPECT_FALSE(stream.volumeSwitchFailed);
  // 10 bytes remain of part 1 and 50 come from part 2, exactly the 60 asked. Even so, the
  // continuing part 2 is used up, so the failed switch makes the whole read return -1.
  EXPECT_EQ(Read(60), "<failed>");
  EXPECT_TRUE(stream.volumeSwitchFailed);
  ASSERT_EQ(link.finishedPartCrc.size(), 2u);
  EXPECT_EQ(link.finishedPartCrc[0], Crc32(first.data(), first.size()));
  EXPECT_EQ(link.finishedPartCrc[1], Crc32(second.data(), second.size()));
}

TEST_F(UnpackStreamTest, WithoutALinkASplitEntryEndsWithItsPart) {
  const std::string first = Pattern(40, 17);
  OpenArchive(first + "more");
  stream.packedLeft = 40;
  stream.volumeContinues = true;
  EXPECT_EQ(Read(128), first);
  EXPECT_EQ(Read(128), "");
  // With no link the stream stops after part 1, and the CRC covers just its 40 packed bytes, not
  // "more".
  EXPECT_EQ(~stream.packedCrc, Crc32(first.data(), first.size()));
  EXPECT_FALSE(stream.volumeSwitchFailed);
  EXPECT_EQ(frontEnd.progressDone, 40u);  // no block start known: counted from the data
}

class RecordingDecryptor final : public BlockDecryptor {
 public:
  // Inverts only whole 16-byte blocks of the length given, and returns that rounded-down count.
  int32_t DecryptBlocks(uint8_t* data, int32_t length) override {
    lengths.push_back(length);
    for (int32_t i = 0; i < length / 16 * 16; i++) data[i] ^= 0xFF;
    return length / 16 * 16;
  }
  std::vector<int32_t> lengths;
};

TEST_F(UnpackStreamTest, DecryptionCoversWholeBlocksOfWhatWasRead) {
  std::string data = Pattern(20, 23);
  OpenArchive(data);
  RecordingDecryptor decryptor;
  stream.SetDataDecryptor(&decryptor, 29);
  stream.packedLeft = 20;
  std::vector<uint8_t> buffer(48, 0x11);
  // 20 bytes are read but 32 go to the decryptor, which is 20 rounded up to a block. Bytes 20 to
  // 31 are therefore inverted from 0x11 to 0xEE, byte 32 keeps 0x11, and the call still returns
  // 20.
  EXPECT_EQ(stream.ReadPacked(buffer.data(), 32), 20);
  ASSERT_EQ(decryptor.lengths, std::vector<int32_t>{32});
  for (int i = 0; i < 20; i++) EXPECT_EQ(buffer[i], static_cast<uint8_t>(~data[i])) << i;
  for (int i = 20; i < 32; i++) EXPECT_EQ(buffer[i], 0xEE) << i;  // decrypted slack
  EXPECT_EQ(buffer[32], 0x11);

  stream.SetDataDecryptor(&decryptor, 0);  // version 0: plain data
  EXPECT_EQ(stream.dataEncryptionVersion, 0u);
}

TEST_F(UnpackStreamTest, MemoryOutputDropsAChunkLargerThanTheRoomLeft) {
  uint8_t target[10];
  std::memset(target, '.', sizeof target);
  stream.SetMemoryOutput(target, sizeof target);
  const std::string a = "abcd", b = "efghijkl";
  stream.WriteUnpacked(reinterpret_cast<const uint8_t*>(a.data()), 4);
  // The 8 bytes exceed the 6 left, so none of them are stored. They still count in unpackedWritten
  // and the CRC, and each write checks for a stop.
  stream.WriteUnpacked(reinterpret_cast<const uint8_t*>(b.data()), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 10), "abcd......");
  EXPECT_EQ(stream.memoryLeft, 6u);
  EXPECT_EQ(stream.unpackedWritten, 12u);
  const std::string all = a + b;
  EXPECT_EQ(~stream.unpackedCrc, Crc32(all.data(), all.size()));
  EXPECT_EQ(frontEnd.stopChecks, 2);
}

TEST_F(UnpackStreamTest, FileOutputAndTestMode) {
  const std::string data = "decoded bytes";
  for (bool discard : {false, true}) {
    DiskFile out;
    ASSERT_TRUE(out.Create(folder.Name("out").c_str(), nullptr));
    stream.Reset();
    stream.Attach(nullptr, &out);
    // Discarding leaves the file empty, but the CRC and the written count match a real write.
    stream.discardOutput = discard;
    stream.WriteUnpacked(reinterpret_cast<const uint8_t*>(data.data()), 7);
    stream.WriteUnpacked(reinterpret_cast<const uint8_t*>(data.data()) + 7, 6);
    out.Close();
    EXPECT_EQ(folder.ReadFile("out"), discard ? "" : data);
    EXPECT_EQ(~stream.unpackedCrc, Crc32(data.data(), data.size()));
    EXPECT_EQ(stream.unpackedWritten, data.size());
  }

  stream.Reset();
  stream.skipCrc = true;
  stream.WriteUnpacked(reinterpret_cast<const uint8_t*>(data.data()), 4);
  // With skipCrc the CRC keeps its initial value while the byte count still advances.
  EXPECT_EQ(stream.unpackedCrc, kCrcInit);
  EXPECT_EQ(stream.unpackedWritten, 4u);
}

TEST_F(UnpackStreamTest, ProgressReportsBlockStartPlusPackedRead) {
  OpenArchive(Pattern(100, 29));
  TwoPartLink link(archive, "", 0, false);
  stream.volumeLink = &link;
  stream.packedLeft = 100;
  stream.archiveSize = 5000;
  Read(30);
  // 1000 is the link's block start and 30 the bytes read so far. The total is archiveSize.
  EXPECT_EQ(frontEnd.progressDone, 1030u);
  EXPECT_EQ(frontEnd.progressTotal, 5000u);

  stream.progressOn = false;
  Read(30);
  EXPECT_EQ(frontEnd.progressCalls, 1);
  EXPECT_EQ(frontEnd.stopChecks, 2);  // checked on every read all the same
}

}  // namespace
}  // namespace zub
