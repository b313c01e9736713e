// The archive comment and service data: where the comment is found, its two
// text forms, stored and LZ-packed data, and the ways a damaged or absurd
// service block is refused. Fixtures come from our archive writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive_comment.h"
#include "archive/archive_fixtures.h"
#include "archive/archive_reader.h"
#include "common/crc32.h"
#include "common/disk_file.h"
#include "common/messages.h"
#include "pack/aes_encryptor.h"
#include "pack/archive_writer.h"
#include "pack/lz_token_writer.h"
#include "support/test_front_end.h"

namespace zub::test {
namespace {

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A "CMT" service entry for data that is stored as it is.
EntryShape CommentEntry(std::string_view data) {
  EntryShape e = StoredFile("CMT", AsBytes(data));
  e.type = BlockType::Service;
  e.attributes = 0;
  return e;
}

class CommentReader : public ::testing::Test {
 protected:
  CommentReader() { ResetExitCode(); }

  ArchiveWriter Start(const MainShape& main = {}) {
    ArchiveWriter w;
    w.Marker();
    w.MainBlock(main);
    return w;
  }

  // Writes the archive (after a few bytes of "module"), with a file and the
  // end block added, into a fresh file and opens it.
  bool Open(ArchiveWriter w, ArchiveReader& reader) {
    w.File("readme.txt", "hello");
    w.End();
    const std::string file = "test" + std::to_string(files_++) + ".exe";
    const std::string native = temp.Native(file);
    std::ofstream out(native, std::ios::binary);
    out << "MZ module bytes ";
    out.write(reinterpret_cast<const char*>(w.bytes().data()), std::streamsize(w.bytes().size()));
    out.close();
    return reader.Open(temp.Name(file).c_str());
  }

  // The comment of the archive, or "<none>"; the archive position must be
  // the same before and after.
  std::string Comment(ArchiveWriter& w) {
    ArchiveReader reader;
    if (!Open(w, reader)) return "<not opened>";
    const int64_t before = reader.Tell();
    ByteArray text;
    const bool got = ReadComment(reader, text);
    EXPECT_EQ(reader.Tell(), before);
    EXPECT_EQ(got, text.count() > 0);
    if (!got) return "<none>";
    return std::string(reinterpret_cast<const char*>(text.data()), text.count());
  }

  RecordingFrontEnd frontEnd;
  TempFolder temp;

 private:
  int files_ = 0;
};

TEST_F(CommentReader, StoredAnsiCommentIsTakenByteForByte) {
  ArchiveWriter w = Start();
  w.Comment("Title=Demo");  // 10 bytes
  EXPECT_EQ(Comment(w), "Title=Demo");
  EXPECT_EQ(RecordedExitCode(), 0u);
}

TEST_F(CommentReader, Utf16CommentBecomesAnsiText) {
  ArchiveWriter ascii = Start();
  ascii.CommentWide(u"Silent=1\r\nOk");  // 12 units, 24 bytes
  EXPECT_EQ(Comment(ascii), "Silent=1\r\nOk");

#ifndef _WIN32
  // The ANSI code page here is UTF-8: non-ASCII text survives the round.
  ArchiveWriter wide = Start();
  wide.CommentWide(u"Title=Gr\u00FC\u00DFe \u20AC");
  EXPECT_EQ(Comment(wide),
            "Title=Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC");
#endif

  // An odd byte count drops the half unit; a zero unit ends the text.
  ArchiveWriter odd = Start();
  const std::string data("A\0B\0\0\0C\0D", 9);
  EntryShape e = CommentEntry(data);
  e.attributes = 0x01;
  odd.Entry(e, AsBytes(data));
  EXPECT_EQ(Comment(odd), "AB");
}

TEST_F(CommentReader, CommentIsFoundAmongTheLeadingServiceBlocksOnly) {
  ArchiveWriter second = Start();
  second.Service("ACL", {1, 2}, Bytes{7, 7, 7});
  second.Comment("Path=x");
  EXPECT_EQ(Comment(second), "Path=x");

  ArchiveWriter late = Start();
  late.File("first.txt", "data");
  late.Comment("Path=x");
  EXPECT_EQ(Comment(late), "<none>");

  ArchiveWriter none = Start();
  EXPECT_EQ(Comment(none), "<none>");
}

// A main block may carry bytes after its fields: the first block after it
// starts where the main block's header size says, not after its fields.
TEST_F(CommentReader, MainBlockLongerThanItsFields) {
  for (bool cipherVersion : {false, true}) {
    SCOPED_TRACE(cipherVersion);
    Bytes body(6, 0);  // the two reserved fields
    if (cipherVersion) body.push_back(29);
    body.insert(body.end(), 9, 0xA5);
    ArchiveWriter w;
    w.Marker();
    w.Raw(BuildBlock(BlockType::Main, cipherVersion ? MainFlags::CipherVersionByte : 0, body));
    w.Comment("Title=Long main");
    EXPECT_EQ(Comment(w), "Title=Long main");
    EXPECT_EQ(RecordedExitCode(), 0u);
  }
}

// Headers that stop decrypting after the comment block: the comment probe
// saw the comment, then the reader closed the file on the next header. The
// comment is then not read, and the process goes on.
TEST_F(CommentReader, ReaderClosedByTheCommentProbeGivesNoComment) {
  ArchiveWriter w = Start({.flags = MainFlags::EncryptedHeaders, .cipherVersion = 36});
  w.EncryptHeaders(StandInEncryptor("pw"));
  w.Comment("Title=Sealed");
  const size_t damaged = w.size() + kSaltSize + 2;  // the next header's block type
  w.File("a.txt", "alpha");
  w.End();
  Bytes data = w.bytes();
  data[damaged] ^= 0x40;
  const std::string name = temp.Name("sealed.zub");
  WriteBytes(temp.Native("sealed.zub"), data);

  char password[kPasswordCapacity] = "pw";
  StandInDecryptor decryptor;
  ArchiveReader reader(password);
  reader.SetHeaderDecryptor(&decryptor);
  ASSERT_TRUE(reader.Open(name.c_str()));
  ASSERT_TRUE(reader.hasComment());
  ASSERT_FALSE(reader.IsOpen());
  ByteArray text;
  EXPECT_FALSE(ReadComment(reader, text));
  EXPECT_EQ(text.count(), 0u);
  EXPECT_EQ(frontEnd.errorLines, std::vector<std::string>{"CRC failed in the encrypted file " +
                                                          name + " (wrong password ?)"});
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
}

TEST_F(CommentReader, EmptyCommentGivesNoText) {
  ArchiveWriter w = Start();
  w.Comment("");
  ArchiveReader reader;
  ASSERT_TRUE(Open(w, reader));
  ASSERT_TRUE(reader.hasComment());
  ByteArray text;
  EXPECT_FALSE(ReadComment(reader, text));

  // The service data itself is unpacked without complaint.
  reader.Seek(0, SeekOrigin::Begin);
  ASSERT_TRUE(reader.Identify(false));
  ASSERT_NE(reader.FindServiceBlock("CMT"), 0u);
  text.Push('x');
  EXPECT_TRUE(UnpackServiceData(reader, &text, nullptr));
  EXPECT_EQ(text.count(), 0u);
  EXPECT_EQ(RecordedExitCode(), 0u);
}

TEST_F(CommentReader, InlineCommentIsNotShown) {
  MainShape main;
  main.inlineComment = Bytes{'H', 'i', 0, 0, 0, 0, 0, 0};
  ArchiveWriter w = Start(main);
  EXPECT_EQ(Comment(w), "<none>");
}

TEST_F(CommentReader, DamagedHeaderOrDataRecordsCode3) {
  // A comment header whose CRC does not match. The block reader already
  // refuses it while identifying the archive, so no comment is found.
  Bytes header = BuildEntryHeader(CommentEntry("Title=Demo"));
  header[0] ^= 0x5A;
  ArchiveWriter damaged = Start();
  damaged.Raw(header);
  damaged.Raw(AsBytes("Title=Demo"));
  EXPECT_EQ(Comment(damaged), "<none>");

  // Unpacking such a block anyway refuses it with code 3 and no line of its own.
  ResetExitCode();
  {
    ArchiveReader reader;
    ASSERT_TRUE(Open(damaged, reader));
    const size_t linesBefore = frontEnd.errorLines.size();
    reader.Seek(reader.markerOffset() + kMarkerSize + kMainBlockSize, SeekOrigin::Begin);
    ASSERT_NE(reader.ReadBlock(), 0u);
    ASSERT_EQ(reader.currentBlockType(), BlockType::Service);
    ByteArray bytes;
    EXPECT_FALSE(UnpackServiceData(reader, &bytes, nullptr));
    EXPECT_EQ(RecordedExitCode(), kExitDamaged);
    // Only the reader's own line about the header.
    EXPECT_EQ(frontEnd.errorLines.size(), linesBefore + 1) << frontEnd.Transcript();
  }

  // Data that does not match its CRC.
  ResetExitCode();
  ArchiveWriter data = Start();
  EntryShape bad = CommentEntry("Title=Demo");
  bad.fileCrc ^= 0x100;
  data.Entry(bad, AsBytes("Title=Demo"));
  EXPECT_EQ(Comment(data), "<none>");
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
}

TEST_F(CommentReader, UnreadableBlocksFailWithoutExitCode) {
  struct Case {
    const char* what;
    uint8_t method;
    uint8_t version;
    uint16_t flags;
    uint64_t unpackedSize;  // 0: the data's own size
  };
  const Case cases[] = {
      {"unknown method", 0x36, 29, 0, 0},
      {"version above 36", 0x30, 37, 0, 0},
      {"encrypted, no password", 0x30, 29, EntryFlags::Encrypted, 0},
      // A header claiming an absurd size must not make the module allocate it.
      {"unpacked size 4 GiB - 16", 0x30, 29, 0, 0xFFFFFFF0u},
      {"just over the memory limit", 0x30, 29, 0, kServiceDataMemoryLimit + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetExitCode();
    ArchiveWriter w = Start();
    EntryShape e = CommentEntry("Title=Demo");
    e.method = c.method;
    e.unpackVersion = c.version;
    e.flags |= c.flags;
    if (c.unpackedSize != 0) e.unpackedSize = c.unpackedSize;
    w.Entry(e, AsBytes("Title=Demo"));
    EXPECT_EQ(Comment(w), "<none>");
    EXPECT_EQ(RecordedExitCode(), 0u);
  }
}

TEST_F(CommentReader, ShortDataKeepsOnlyTheBytesWritten) {
  // The header claims 100 bytes; the 10 stored bytes carry the right CRC.
  ArchiveWriter w = Start();
  EntryShape e = CommentEntry("Title=Demo");
  e.unpackedSize = 100;
  w.Entry(e, AsBytes("Title=Demo"));
  EXPECT_EQ(Comment(w), "Title=Demo");
}

TEST_F(CommentReader, LzPackedCommentIsDecoded) {
  const std::string text = "Title=Packed\r\nText=abcabcabcabcabcabc\r\n";
  LzTokenWriter lz;
  std::vector<LzToken> tokens;
  for (char c : std::string("Title=Packed\r\nText=abc")) tokens.push_back(LzToken::Literal(c));
  tokens.push_back(LzToken::LongMatch(15, 3));
  tokens.push_back(LzToken::Literal('\r'));
  tokens.push_back(LzToken::Literal('\n'));
  lz.WriteTables(lz.LengthsFor(tokens));
  for (const LzToken& t : tokens) lz.Write(t);
  lz.EndOfData(false);
  const Bytes packed = lz.TakeBytes();

  ArchiveWriter w = Start();
  EntryShape e = CommentEntry(text);
  e.method = 0x33;
  e.unpackVersion = 29;
  e.packedSize = packed.size();
  w.Entry(e, packed);
  EXPECT_EQ(Comment(w), text);
  EXPECT_EQ(RecordedExitCode(), 0u);
}

TEST_F(CommentReader, ServiceDataGoesIntoAnOpenFile) {
  const std::string stream = "stream data\n";
  ArchiveWriter w = Start();
  w.File("owner.txt", "x");
  w.Service("STM", {}, AsBytes(stream));
  ArchiveReader reader;
  ASSERT_TRUE(Open(w, reader));
  ASSERT_NE(reader.FindServiceBlock("STM"), 0u);

  DiskFile out;
  ASSERT_TRUE(out.Create(temp.Name("stream.bin").c_str()));
  EXPECT_TRUE(UnpackServiceData(reader, nullptr, &out));
  out.deleteOnAbort = false;
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(temp.ReadFile("stream.bin"), stream);
}

// An encrypted comment: its data is decrypted only with a password the reader
// already holds (the one of encrypted headers); it never asks for one itself.
TEST_F(CommentReader, EncryptedCommentNeedsThePasswordOfTheHeaders) {
  const std::string text = "Title=Sealed comment\r\nSilent=1";
  const std::string password = "comment password";
  const Salt salt = {1, 2, 3, 4, 5, 6, 7, 8};
  for (uint8_t version : {uint8_t(29), uint8_t(36)}) {
    SCOPED_TRACE(int(version));
    frontEnd.passwordPrompts.clear();
    const Bytes sealed = SealData(password, &salt, version, AsBytes(text));
    EntryShape e = CommentEntry(text);
    e.flags |= EntryFlags::Encrypted;
    e.salt = salt;
    e.unpackVersion = version;
    e.packedSize = sealed.size();

    ArchiveWriter plain = Start();
    plain.Entry(e, sealed);
    EXPECT_EQ(Comment(plain), "<none>");
    EXPECT_TRUE(frontEnd.passwordPrompts.empty());
    EXPECT_EQ(RecordedExitCode(), 0u);

    ArchiveWriter headers = Start({.flags = MainFlags::EncryptedHeaders, .cipherVersion = version});
    headers.EncryptHeaders(PasswordHeaderEncryptor(password, version));
    headers.Entry(e, sealed);
    frontEnd.passwords = {password};
    frontEnd.passwordPrompts.clear();
    EXPECT_EQ(Comment(headers), text);
    EXPECT_EQ(frontEnd.passwordPrompts.size(), 1u);
    EXPECT_EQ(RecordedExitCode(), 0u);
  }
}

// A comment that goes on into the next volume is read across it, encrypted
// or not, stored or packed; its whole CRC is in the last part.
TEST_F(CommentReader, CommentSplitAcrossVolumes) {
  const std::string text = "Title=Split\r\nText=a comment long enough to be cut in two\r\n";
  const std::string password = "pw";
  const Salt salt = {8, 7, 6, 5, 4, 3, 2, 1};
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    ResetExitCode();
    frontEnd.lines.clear();
    const Bytes data =
        encrypted ? SealData(password, &salt, 36, AsBytes(text)) : Bytes(text.begin(), text.end());
    const size_t cut = 21;  // not on a cipher block
    auto part = [&](size_t from, size_t to, uint16_t flags, uint32_t crc) {
      EntryShape e = CommentEntry(text);
      e.flags |= flags;
      if (encrypted) {
        e.flags |= EntryFlags::Encrypted;
        e.salt = salt;
        e.unpackVersion = 36;
      }
      e.packedSize = to - from;
      e.fileCrc = crc;
      return e;
    };
    const Bytes first(data.begin(), data.begin() + cut);
    const Bytes second(data.begin() + cut, data.end());
    const MainShape main =
        encrypted ? MainShape{.flags = MainFlags::EncryptedHeaders, .cipherVersion = 36}
                  : MainShape{};
    ArchiveWriter one = Start(main);
    ArchiveWriter two = Start(main);
    if (encrypted) {
      one.EncryptHeaders(PasswordHeaderEncryptor(password, 36));
      two.EncryptHeaders(PasswordHeaderEncryptor(password, 36));
    }
    one.Entry(part(0, cut, EntryFlags::ToNextVolume, Crc32(first.data(), first.size())), first);
    one.End({.flags = EndFlags::MoreVolumes});
    two.Entry(
        part(cut, data.size(), EntryFlags::FromPreviousVolume, Crc32(text.data(), text.size())),
        second);
    two.File("readme.txt", "hello");
    two.End();
    const std::string dir = encrypted ? "sealed/" : "plain/";
    std::filesystem::create_directories(temp.Native(dir));
    WriteBytes(temp.Native(dir + "setup.exe"), one.bytes());
    WriteBytes(temp.Native(dir + "setup.z00"), two.bytes());
    frontEnd.passwords = {password};
    ArchiveReader reader;
    ASSERT_TRUE(reader.Open(temp.Name(dir + "setup.exe").c_str()));
    ByteArray got;
    ASSERT_TRUE(ReadComment(reader, got)) << frontEnd.Transcript();
    EXPECT_EQ(std::string(got.data(), got.data() + got.count()), text);
    EXPECT_EQ(frontEnd.lines, std::vector<std::string>{"Extracting from setup.z00"});
    EXPECT_EQ(frontEnd.errorCount, 0) << frontEnd.Transcript();
    EXPECT_EQ(RecordedExitCode(), 0u);
  }
}

}  // namespace
}  // namespace zub::test
