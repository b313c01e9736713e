// Damaged archives of every kind: fixtures built by the writer are cut at
// every length and have random bits and bytes changed, and each result is
// opened and walked block by block. Nothing may crash or read outside its
// buffers (this runs under the address and undefined-behaviour sanitizers),
// and the reader's invariants must hold.
#include <gtest/gtest.h>

#include <random>

#include "archive/archive_fixtures.h"
#include "archive/archive_walk.h"

namespace zub::test {
namespace {

struct Fixture {
  const char* what;
  Bytes data;
  // Chooses whether the walk is given a decryptor.
  bool encrypted;
};

// Builds three archives on every call: a solid one with a comment, extended times, a folder, UTF-8
// and compact names, a service block, an unknown block and an end block with a data CRC and volume
// number; one with 64-bit sizes and an extra header behind 300 leading bytes; and one with
// encrypted headers.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> all;
  {
    ArchiveWriter w = StartArchive({.flags = MainFlags::SolidArchive});
    w.Comment("Title=Mutations\nSilent=1\n");
    EntryShape e = StoredFile("docs\\readme.txt", std::string_view("read me\n"));
    e.mtime = TimeStamp{.addSecond = true, .fraction = 4321};
    e.ctime = TimeStamp{.dosTime = DosTime(2020, 2, 2, 2, 2, 2), .fraction = 0x100};
    e.atime = TimeStamp{.dosTime = DosTime(2021, 3, 3, 3, 3, 4)};
    e.arcTime = TimeStamp{.dosTime = DosTime(2022, 4, 4, 4, 4, 4), .addSecond = true};
    w.Entry(e, Bytes{'r', 'e', 'a', 'd', ' ', 'm', 'e', '\n'});
    w.Folder("docs\\sub");
    EntryShape utf8 = StoredFile("", std::string_view("u"));
    utf8.wideName = u"Übersicht-ΑΒΓ.txt";
    utf8.nameForm = NameForm::Utf8;
    w.Entry(utf8, Bytes{'u'});
    EntryShape compact = StoredFile("??????????", std::string_view("c"));
    compact.wideName = u"あいうえおかきくけこ";
    w.Entry(compact, Bytes{'c'});
    w.Service("ACL", Bytes(24, 0x11), Bytes{1, 2, 3, 4});
    w.Unknown(0x77, {1, 2, 3}, Bytes(40, 0x42));
    w.End({.dataCrc = 0xCAFEBABE, .volumeNumber = 3});
    all.push_back({"plain", w.bytes(), false});
  }
  {
    ArchiveWriter w = StartArchive({.inlineComment = {'o', 'l', 'd'}});
    EntryShape big = StoredFile("big.bin", std::string_view("0123456789"));
    big.sizes64 = true;
    big.salt = Salt{1, 2, 3, 4, 5, 6, 7, 8};
    big.crcOverFields = true;
    big.extraHeader = {9, 9, 9};
    big.hostSystem = kHostUnix;
    big.attributes = 0100644;
    w.Entry(big, Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    w.CommentWide(u"Wide comment");
    w.Service("STM", {':', 's', 0}, Bytes(5, 7));
    w.Unknown(0x75, Bytes(6, 0), std::nullopt);
    w.End({.flags = EndFlags::MoreVolumes});
    // 300 bytes of 0x90 go before the archive, so the reader must open it with its start past
    // offset 0.
    Bytes module(300, 0x90);
    module.insert(module.end(), w.bytes().begin(), w.bytes().end());
    all.push_back({"appended to a module", module, false});
  }
  {
    ArchiveWriter w = StartArchive({.flags = MainFlags::EncryptedHeaders, .cipherVersion = 36});
    w.EncryptHeaders(StandInEncryptor("pw"));
    w.Comment("secret script");
    w.File("a.txt", "alpha");
    w.Folder("f");
    w.End({.flags = EndFlags::PaddedEnd});
    all.push_back({"encrypted headers", w.bytes(), true});
  }
  return all;
}

class ReaderMutations : public ::testing::Test, public ReaderTest {
 protected:
  WalkResult WalkBytes(const Bytes& data, bool encrypted) {
    WriteBytes(native_, data);
    char password[kPasswordCapacity] = "pw";
    // A non-empty password: a damaged main block that claims encrypted
    // headers must not prompt.
    StandInDecryptor decryptor;
    // The password is passed on every walk, but only encrypted fixtures get a decryptor.
    return WalkArchive(name_.c_str(), password, encrypted ? &decryptor : nullptr);
  }
  std::string native_ = temp.Native("m.zub");
  std::string name_ = temp.Name("m.zub");
};

TEST_F(ReaderMutations, IntactFixturesAreReadToTheEnd) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.what);
    ResetExitCode();
    WalkResult r = WalkBytes(f.data, f.encrypted);
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_TRUE(r.consistent);
    // Each intact fixture holds at least four blocks, and the walk must see them all with exit
    // code 0.
    EXPECT_GE(r.blocks, 4);
    EXPECT_EQ(RecordedExitCode(), 0u);
    EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  }
}

TEST_F(ReaderMutations, TruncatedAtEveryLength) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.what);
    // Every prefix from 0 bytes up to one byte short of the whole file is walked.
    for (size_t length = 0; length < f.data.size(); length++) {
      Bytes cut(f.data.begin(), f.data.begin() + long(length));
      WalkResult r = WalkBytes(cut, f.encrypted);
      ASSERT_TRUE(r.consistent) << "length " << length;
      // A cut more than 16 bytes before the end must not reach the end. For a 200-byte fixture,
      // lengths below 184 must not report it, while the last 16 bytes may be lost unnoticed.
      ASSERT_FALSE(r.reachedEnd && length < f.data.size() - 16) << "length " << length;
      uint32_t code = RecordedExitCode();
      // Exit codes other than 0, 1 and 3 fail the run.
      ASSERT_TRUE(code == 0 || code == 1 || code == 3) << code;
    }
  }
}

TEST_F(ReaderMutations, RandomBitsAndBytes) {
  std::mt19937 rng(20240517);
  const uint8_t interesting[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0x07, 0x74, 0x7A, 0x7B};
  int opened = 0;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.what);
    for (int round = 0; round < 1200; round++) {
      Bytes data = f.data;
      // Each round makes 1 to 4 changes, each a single bit flip, a random byte, or a value from
      // interesting. Positions may repeat, so the changes stack.
      int changes = 1 + int(rng() % 4);
      for (int k = 0; k < changes; k++) {
        size_t at = rng() % data.size();
        switch (rng() % 3) {
          case 0:
            data[at] ^= uint8_t(1u << (rng() % 8));
            break;
          case 1:
            data[at] = uint8_t(rng());
            break;
          default:
            data[at] = interesting[rng() % sizeof interesting];
            break;
        }
      }
      WalkResult r = WalkBytes(data, f.encrypted);
      ASSERT_TRUE(r.consistent) << "round " << round;
      // Counts the walks that opened.
      opened += r.opened;
      uint32_t code = RecordedExitCode();
      ASSERT_TRUE(code == 0 || code == 1 || code == 3) << code;
    }
  }
  // Most mutations leave the marker and main block intact: the walks did happen.
  EXPECT_GT(opened, 1800);
}

}  // namespace
}  // namespace zub::test
