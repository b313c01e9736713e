// File and service entries: every field read back, names in their three
// forms, extended times, sizes and the normalisation rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "archive/archive_fixtures.h"
#include "common/charset.h"

namespace zub::test {
namespace {

// Fixture whose ReadBack keeps its reader in reader_, so the FileEntry reference it returns, and
// reader_'s block state, stay valid only until the next ReadBack replaces the reader.
class FileEntries : public ::testing::Test, public ReaderTest {
 protected:
  // Writes one entry (and an end block), opens the archive and reads the entry.
  FileEntry& ReadBack(const EntryShape& shape) {
    ArchiveWriter w = StartArchive();
    w.EntryHeader(shape);
    w.End();
    // A fresh reader on every call destroys the previous one, so any FileEntry reference taken
    // from an earlier ReadBack must not be used after this.
    reader_ = std::make_unique<ArchiveReader>();
    // EXPECT records a failure but does not stop, so a failed Open still falls through to the
    // reads below, and the reference returned then is whatever the reader holds.
    EXPECT_TRUE(reader_->Open(Put(w.bytes()).c_str()));
    // A zero return from ReadBlock is treated as no block read.
    EXPECT_NE(reader_->ReadBlock(), 0u);
    EXPECT_EQ(reader_->currentBlockType(), shape.type);
    // Only File blocks come from fileEntry; every other block type is read back through
    // serviceEntry.
    return shape.type == BlockType::File ? reader_->fileEntry() : reader_->serviceEntry();
  }
  std::unique_ptr<ArchiveReader> reader_;
};

// Compares all seven fields separately, so a failure names the one that differs.
void ExpectTime(const TimeFields& t, uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                uint32_t minute, uint32_t second, uint32_t fraction) {
  EXPECT_EQ(t.year, year);
  EXPECT_EQ(t.month, month);
  EXPECT_EQ(t.day, day);
  EXPECT_EQ(t.hour, hour);
  EXPECT_EQ(t.minute, minute);
  EXPECT_EQ(t.second, second);
  EXPECT_EQ(t.fraction, fraction);
}

TEST_F(FileEntries, EveryFieldIsReadBack) {
  EntryShape e;
  // Only these two flags are set here; the others expected below come from the shape's contents.
  e.flags = EntryFlags::SolidLink | EntryFlags::ToNextVolume;
  e.packedSize = 0x123456789ull;
  // Both sizes need more than 32 bits, so the header must carry them as 64-bit sizes.
  e.unpackedSize = 0x2000000001ull;
  e.hostSystem = kHostUnix;
  e.fileCrc = 0xDEADBEEF;
  e.dosTime = DosTime(2023, 11, 5, 14, 7, 33);
  e.unpackVersion = 36;
  e.method = 0x33;
  e.attributes = 0100644;
  e.name = "dir\\file.bin";
  e.salt = Salt{1, 2, 3, 4, 5, 6, 7, 8};
  e.mtime = TimeStamp{.addSecond = true, .fraction = 1234567};
  e.ctime = TimeStamp{.dosTime = DosTime(2020, 1, 2, 3, 4, 6), .fraction = 0x120000};
  // No fraction is given, so the read fraction is 0 and the second is the DOS value, 58.
  e.atime = TimeStamp{.dosTime = DosTime(2021, 12, 31, 23, 59, 58)};

  const FileEntry& f = ReadBack(e);
  EXPECT_EQ(f.type, BlockType::File);
  // Sizes64, Salted and TimeExtra are added to the two flags set above, matching the over-32-bit
  // sizes, the salt and the extended times in the shape.
  EXPECT_EQ(f.flags, EntryFlags::SolidLink | EntryFlags::ToNextVolume | EntryFlags::Sizes64 |
                         EntryFlags::Salted | EntryFlags::TimeExtra);
  EXPECT_EQ(f.packedSize, 0x123456789ull);
  EXPECT_EQ(f.unpackedSize, 0x2000000001ull);
  EXPECT_EQ(f.hostSystem, kHostUnix);
  EXPECT_EQ(f.fileCrc, 0xDEADBEEFu);
  EXPECT_EQ(f.dosTime, e.dosTime);
  EXPECT_EQ(f.unpackVersion, 36u);
  EXPECT_EQ(f.method, 0x33u);
  // "dir\\file.bin" is 12 bytes, because the escaped backslash is a single byte.
  EXPECT_EQ(f.nameSize, 12u);
  EXPECT_EQ(f.attributes, 0100644u);  // foreign attributes are replaced only at extraction
  EXPECT_STREQ(f.name, "dir\\file.bin");
  // No wide name was given, so the read wide name is empty.
  EXPECT_EQ(f.wideName[0], 0);
  EXPECT_EQ(std::vector<uint8_t>(f.salt, f.salt + 8),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  ExpectTime(f.mtime, 2023, 11, 5, 14, 7, 33, 1234567);  // 32 s from the DOS time, +1
  ExpectTime(f.ctime, 2020, 1, 2, 3, 4, 6, 0x120000);
  ExpectTime(f.atime, 2021, 12, 31, 23, 59, 58, 0);
  // arcTime was not written, so its year stays 0.
  EXPECT_EQ(f.arcTime.year, 0u);
  EXPECT_EQ(f.headerSize, reader_->currentBlock().size);
  // The packed data is never written, so the next block position is pure arithmetic: block start
  // plus header size plus the 0x123456789-byte packed size, even though that lies past the end of
  // the file.
  EXPECT_EQ(reader_->nextBlock(), reader_->blockStart() + f.headerSize + f.packedSize);
  EXPECT_FALSE(reader_->brokenHeader());
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
}

TEST_F(FileEntries, Names) {
  struct Case {
    const char* what;
    std::string name;
    std::u16string wide;
    NameForm form;
    std::string expectName;
    std::u16string expectWide;
    size_t nameSize;
  };
  // A nameSize of 0 means the field length is not checked for that case. A '/' in either form is
  // read back as '\\'.
  const Case cases[] = {
      {"plain", "docs\\readme.txt", u"", NameForm::Auto, "docs\\readme.txt", u"", 15},
      {"slash", "a/b.txt", u"", NameForm::Auto, "a\\b.txt", u"", 7},
      {"plain UTF-16 twin is dropped", "a.txt", u"a.txt", NameForm::Auto, "a.txt", u"", 5},
      // 12 bytes of UTF-8, no zero byte; the name is derived from it in the OEM code page.
      {"UTF-8", "", u"résumé.txt", NameForm::Utf8, "r\x82sum\x82.txt", u"résumé.txt", 12},
      {"UTF-8 with slash", "", u"ü/ß", NameForm::Utf8, "\x81\\\xE1", u"ü\\ß", 5},
      {"compact",
       "Gr\x94\xE1"
       "e.txt",
       u"Größe.txt", NameForm::Compact,
       "Gr\x94\xE1"
       "e.txt",
       u"Größe.txt", 0},
      {"compact with shared high byte", "????????.txt", u"Документ.txt", NameForm::Compact,
       "????????.txt", u"Документ.txt", 0},
      {"compact with slash", "x/????", u"x/яблоко", NameForm::Compact, "x\\????", u"x\\яблоко", 0},
      {"compact, wide form empty", "abc", u"", NameForm::Compact, "abc", u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses a stored file with empty content, so only the name fields vary.
    EntryShape e = StoredFile(c.name, std::string_view(""));
    e.wideName = c.wide;
    e.nameForm = c.form;
    const FileEntry& f = ReadBack(e);
    EXPECT_EQ(std::string(f.name), c.expectName);
    EXPECT_EQ(std::u16string(f.wideName), c.expectWide);
    // The WideName flag must be set exactly when a wide name is expected. This is why the "plain"
    // and "twin is dropped" cases read back with the flag clear.
    EXPECT_EQ((f.flags & EntryFlags::WideName) != 0, !c.expectWide.empty());
    if (c.nameSize) {
      EXPECT_EQ(f.nameSize, c.nameSize);
    }
    EXPECT_FALSE(reader_->brokenHeader());
  }
}

TEST_F(FileEntries, UnpackedSizeUnknownWithout64BitSizes) {
  struct Case {
    uint64_t unpacked;
    bool sizes64;
    uint64_t expect;
  };
  // 0xFFFFFFFF without Sizes64 reads back as 0x7FFFFFFF00000000. With Sizes64, or as 0xFFFFFFFE,
  // the value is kept as written.
  const Case cases[] = {{0xFFFFFFFFull, false, 0x7FFFFFFF00000000ull},
                        {0xFFFFFFFFull, true, 0xFFFFFFFFull},
                        {0xFFFFFFFEull, false, 0xFFFFFFFEull},
                        {0x1FFFFFFFFull, true, 0x1FFFFFFFFull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unpacked);
    EntryShape e = StoredFile("s", std::string_view(""));
    e.unpackedSize = c.unpacked;
    e.sizes64 = c.sizes64;
    EXPECT_EQ(ReadBack(e).unpackedSize, c.expect);
  }
}

TEST_F(FileEntries, ExtendedTimes) {
  // The entry's DOS time has second 30. An mtime without its own DOS time takes its date and time
  // from here.
  const uint32_t dos = DosTime(2022, 6, 30, 10, 20, 30);
  const uint32_t other = DosTime(2001, 2, 3, 4, 5, 6);
  struct Case {
    const char* what;
    // nullopt leaves that time out of the header entirely.
    std::optional<TimeStamp> m, c, a, arc;
    uint32_t mSecond, mFraction;
    uint32_t cYear, aYear, arcYear;
    uint32_t cFraction;
  };
  // The fraction is read back with only its given number of high bytes. For example, 0x123456 with
  // one byte gives 0x120000 and with two bytes gives 0x123400.
  const Case cases[] = {
      // mtime group 0xC (+1 second, no fraction), ctime group 0x8 with a DOS time.
      {"mtime +1 s, ctime set", TimeStamp{.addSecond = true}, TimeStamp{.dosTime = other},
       std::nullopt, std::nullopt, 31, 0, 2001, 0, 0, 0},
      {"only the high byte of the fraction", TimeStamp{.fraction = 0x123456, .fractionBytes = 1},
       std::nullopt, std::nullopt, std::nullopt, 30, 0x120000, 0, 0, 0, 0},
      {"two bytes", TimeStamp{.fraction = 0x123456, .fractionBytes = 2}, std::nullopt, std::nullopt,
       std::nullopt, 30, 0x123400, 0, 0, 0, 0},
      {"three bytes", TimeStamp{.fraction = 9999999}, std::nullopt, std::nullopt, std::nullopt, 30,
       9999999, 0, 0, 0, 0},
      {"all four", TimeStamp{.fraction = 1}, TimeStamp{.dosTime = other, .fraction = 0x10000},
       TimeStamp{.dosTime = other}, TimeStamp{.dosTime = other, .addSecond = true}, 30, 1, 2001,
       2001, 2001, 0x10000},
      {"arcTime alone", std::nullopt, std::nullopt, std::nullopt, TimeStamp{.dosTime = other}, 30,
       0, 0, 0, 2001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntryShape e = StoredFile("t", std::string_view(""));
    e.dosTime = dos;
    e.mtime = c.m;
    e.ctime = c.c;
    e.atime = c.a;
    e.arcTime = c.arc;
    const FileEntry& f = ReadBack(e);
    // No case gives mtime its own DOS time, so the date and time always come from the entry's DOS
    // time. Even "arcTime alone" reads second 30 and fraction 0.
    ExpectTime(f.mtime, 2022, 6, 30, 10, 20, c.mSecond, c.mFraction);
    EXPECT_EQ(f.ctime.year, c.cYear);
    EXPECT_EQ(f.ctime.fraction, c.cFraction);
    EXPECT_EQ(f.atime.year, c.aYear);
    EXPECT_EQ(f.arcTime.year, c.arcYear);
    // other has second 6, so addSecond gives 7.
    if (c.arc && c.arc->addSecond) {
      EXPECT_EQ(f.arcTime.second, 7u);
    }
  }
}

TEST_F(FileEntries, FoldersAndForeignAttributes) {
  struct Case {
    const char* what;
    uint8_t host, version;
    uint16_t flags;
    uint32_t attributes;
    bool folder;
    uint32_t atRead, atExtraction;
    bool volumeLabel;
  };
  // Attributes are checked twice: once as read, then again after NormalizeForeignAttributes. For
  // example, "Unix file" keeps 0100755 when read and becomes 0x20 only at extraction, while host 7
  // is already replaced when read.
  const Case cases[] = {
      {"old folder by attribute", 0, 15, 0, 0x10, true, 0x10, 0x10, false},
      {"attribute alone is not enough from version 20", 2, 20, 0, 0x10, false, 0x10, 0x10, false},
      {"folder mark", 2, 29, EntryFlags::DirectoryMark, 0x10, true, 0x10, 0x10, false},
      {"Windows attributes kept", 2, 29, 0, 0x21, false, 0x21, 0x21, false},
      {"Unix file", 3, 29, 0, 0100755, false, 0100755, 0x20, false},
      {"Unix folder", 3, 29, EntryFlags::DirectoryMark, 040755, true, 040755, 0x10, false},
      {"host 7 replaced when read", 7, 29, 0, 0xFFFF, false, 0x20, 0x20, false},
      {"host 7 folder", 7, 29, EntryFlags::DirectoryMark, 0, true, 0x10, 0x10, false},
      {"volume label", 0, 29, 0, 0x08, false, 0x08, 0x08, true},
      {"0x08 of a Unix mode is no label", 3, 29, 0, 0x08, false, 0x08, 0x20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntryShape e = StoredFile("x", std::string_view(""));
    e.hostSystem = c.host;
    e.unpackVersion = c.version;
    e.flags = c.flags;
    e.attributes = c.attributes;
    // The reference is non-const because NormalizeForeignAttributes rewrites attributes in place.
    FileEntry& f = ReadBack(e);
    EXPECT_EQ(IsFolder(f), c.folder);
    EXPECT_EQ(f.attributes, c.atRead);
    EXPECT_EQ(IsVolumeLabel(f), c.volumeLabel);
    NormalizeForeignAttributes(f);
    EXPECT_EQ(f.attributes, c.atExtraction);
  }
}

TEST_F(FileEntries, ServiceSubDataAndSalt) {
  Bytes sub(50);
  // The bytes are i*7 truncated to 8 bits, so they differ from one another over the 50 entries.
  for (size_t i = 0; i < sub.size(); i++) sub[i] = uint8_t(i * 7);
  for (bool salted : {false, true}) {
    SCOPED_TRACE(salted);
    EntryShape s = StoredFile("STM", std::string_view(""));
    s.type = BlockType::Service;
    s.subData = sub;
    if (salted) s.salt = Salt{9, 8, 7, 6, 5, 4, 3, 2};
    const FileEntry& f = ReadBack(s);
    EXPECT_STREQ(f.name, "STM");
    // subData is compared as the byte range of its count, not by its capacity.
    EXPECT_EQ(Bytes(f.subData.data(), f.subData.data() + f.subData.count()), sub);
    if (salted) {
      EXPECT_EQ(f.salt[0], 9u);
    }
    EXPECT_FALSE(reader_->brokenHeader());
  }
  // A service block without sub-data clears what the previous one had.
  EntryShape plain = StoredFile("RR", std::string_view(""));
  plain.type = BlockType::Service;
  // plain sets no subData, so the read count must be 0.
  EXPECT_EQ(ReadBack(plain).subData.count(), 0u);
}

TEST_F(FileEntries, CrcOverFieldsLeavesTrailingBytesUnchecked) {
  struct Case {
    bool writerCoversFieldsOnly;
    bool flagSet;
    bool broken;
  };
  // Cases are {writer covers only the fields, flag set, broken}. When the flag is set but the
  // writer's CRC also covers the trailing extra bytes, the checked CRC mismatches. The header is
  // then broken and exit code 1 is recorded.
  const Case cases[] = {{true, true, false}, {false, false, false}, {false, true, true}};
  for (const Case& c : cases) {
    // The recorded exit code persists between cases, so it is cleared first.
    ResetExitCode();
    EntryShape e = StoredFile("f", std::string_view(""));
    e.extraHeader = {1, 2, 3, 4};
    e.crcOverFields = c.writerCoversFieldsOnly;
    if (c.flagSet) e.flags |= EntryFlags::CrcOverFields;
    // The entry itself is ignored; only the reader's broken state and the exit code are checked.
    ReadBack(e);
    EXPECT_EQ(reader_->brokenHeader(), c.broken);
    EXPECT_EQ(RecordedExitCode(), c.broken ? 1u : 0u);
  }
}

TEST_F(FileEntries, NameFieldLongerThanTheScratch) {
  // Only 4,095 bytes of the name are looked at; the fields after it still
  // come from their own place.
  EntryShape e = StoredFile(std::string(5000, 'n'), std::string_view(""));
  e.salt = Salt{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  e.mtime = TimeStamp{.fraction = 777};
  const FileEntry& f = ReadBack(e);
  EXPECT_EQ(f.nameSize, 5000u);
  // The 5,000-byte field still yields a name of only 1,023 bytes.
  EXPECT_EQ(std::string(f.name), std::string(1023, 'n'));
  // The salt and the mtime fraction sit after the full 5,000-byte field, so reading them right
  // shows that the reader skipped the whole field.
  EXPECT_EQ(f.salt[7], 0xA8u);
  EXPECT_EQ(f.mtime.fraction, 777u);
  EXPECT_FALSE(reader_->brokenHeader());
}

TEST(CompactNames, HandWrittenForms) {
  struct Case {
    const char* what;
    const char* base;
    Bytes encoded;
    uint32_t capacity;
    std::u16string expect;
  };
  // capacity counts output units including the terminating zero. For example, capacity 4 on
  // "abcdef" yields only "abc".
  const Case cases[] = {
      {"runs of L = 0 copy the base two units at a time",
       "abcdefgh",
       {0x00, 0xFF, 0, 0, 0, 0},
       1024,
       u"abcdefgh"},
      {"low byte, with high byte, whole unit",
       "",
       {0x04, 0x18, 0x41, 0x10, 0x3B, 0x30},
       1024,
       u"A\u0410\u303B"},
      {"shifted run under the high byte",
       "ABC",
       {0x04, 0xC0, 0x81, 0x10},
       1024,
       u"\u0451\u0452\u0453"},
      {"run past the end of the base gives zeros", "ab", {0x00, 0xC0, 0x03}, 1024, u"ab"},
      {"whole unit cut short reads a zero high byte", "", {0x00, 0x80, 0x41}, 1024, u"A"},
      {"output cut at the capacity", "abcdef", {0x00, 0xC0, 0x04}, 4, u"abc"},
      {"nothing after the high byte", "abc", {0x05}, 1024, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char16_t out[1024];
    // out holds 1,024 units; the capacity passed may be smaller, which limits how much the decoder
    // writes.
    DecodeCompactName(c.base, c.encoded.data(), uint32_t(c.encoded.size()), out, c.capacity);
    // std::u16string(out) stops at the first zero unit, so zeros decoded past the end of the base
    // show as the end of the string.
    EXPECT_EQ(std::u16string(out), c.expect);
  }
}

// The packer's encoder and the reader's decoder agree on any name.
TEST(CompactNames, EncoderRoundTripsThroughTheDecoder) {
  // A fixed seed makes every round reproducible from the round number in the failure message.
  std::mt19937 rng(1234);
  const char16_t alphabets[][4] = {{u'a', u'Z', u'.', u'_'},
                                   {0x0410, 0x044F, 0x0401, u'-'},
                                   {0x3042, 0x30F3, 0x65E5, 0x672C},
                                   {0xD83D, 0xDE00, 0x00E9, 0x00FC}};
  for (int round = 0; round < 500; round++) {
    // Names are 1 to 300 units, well inside out's 1,024, so the decoder's capacity never cuts
    // them.
    size_t length = 1 + rng() % 300;
    std::u16string wide;
    std::string base;
    for (size_t i = 0; i < length; i++) {
      const char16_t* alphabet = alphabets[rng() % 4];
      // Adding 0 to 2 spreads each pick slightly. Picks from the last alphabet are mixed at
      // random, so surrogate values appear unpaired, and the round trip must still match unit for
      // unit.
      char16_t u = char16_t(alphabet[rng() % 4] + (rng() % 3));
      wide.push_back(u);
      // A base close to the name in places, as an OEM rendering would be.
      base.push_back(u < 0x80 ? char(u) : rng() % 2 ? '?' : char(0x20 + rng() % 0x5F));
    }
    // The base keeps the full length in length of the (length + 5) outcomes, otherwise half. For
    // example, with length 10, 10 of 15 draws keep all 10 bytes and the rest keep 5.
    base.resize(rng() % (length + 5) < length ? length : length / 2);
    Bytes encoded = EncodeCompactName(base, wide);
    char16_t out[1024];
    DecodeCompactName(base.c_str(), encoded.data(), uint32_t(encoded.size()), out, 1024);
    // ASSERT stops at the first mismatch so the failing round is reported alone.
    ASSERT_EQ(std::u16string(out), wide) << "round " << round;
  }
}

TEST(NameFields, AutoTakesTheShorterForm) {
  struct Case {
    std::string name;
    std::u16string wide;
    bool compact;
  };
  const Case cases[] = {
      {"??????????", u"あいうえおかきくけこ", true},  // 25 bytes against 30 of UTF-8
      {"caf\x82.txt", u"café.txt", false},            // 9 bytes of UTF-8
      {"????????.txt", u"Документ.txt", false},
  };
  for (const Case& c : cases) {
    EntryShape e;
    e.name = c.name;
    e.wideName = c.wide;
    bool wide = false;
    Bytes field = EncodeNameField(e, &wide);
    // Each wide name differs from its 8-bit name, so the wide form is always written.
    EXPECT_TRUE(wide);
    Bytes utf8 = EncodeUtf8(c.wide);
    // The UTF-8 form carries no zero byte, so a zero in the field marks the compact form.
    bool hasZero = std::find(field.begin(), field.end(), 0) != field.end();
    EXPECT_EQ(hasZero, c.compact);
    // Whichever form is chosen, it is never longer than the UTF-8 encoding. For the Cyrillic case,
    // UTF-8 takes 8×2+4 = 20 bytes.
    EXPECT_LE(field.size(), utf8.size());
  }
}

}  // namespace
}  // namespace zub::test
