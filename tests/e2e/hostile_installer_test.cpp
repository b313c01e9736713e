// Installers made by strangers, and ordinary ones started where a user
// plausibly stands: the run never removes, opens up or writes through what is
// not its own, and a header shape the format allows is not refused.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"
#include "pack/archive_writer.h"
#include "pack/lz_token_writer.h"
#include "support/escaping_names.h"

namespace zub::test {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Packer() {
  return std::string(ZUB_BUILD_DIR) + "/zubpack";
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

EntryShape UnixFolder(std::string name, uint32_t mode) {
  EntryShape e = FolderEntry(std::move(name));
  e.hostSystem = kHostUnix;
  e.attributes = 040000 | mode;
  return e;
}

EntryShape UnixFile(std::string name, std::string_view content, uint32_t mode) {
  EntryShape e = StoredFile(std::move(name), content);
  e.hostSystem = kHostUnix;
  e.attributes = 0100000 | mode;
  return e;
}

// Keeps the creation mask at a known value while the runs inherit it.
class CreationMask {
 public:
  explicit CreationMask(mode_t mask) : old_(umask(mask)) {}
  ~CreationMask() { umask(old_); }

 private:
  mode_t old_;
};

class HostileInstaller : public InstallerE2E {
 protected:
  // Writes the archive alone (for zubpack) next to the installer.
  std::string WriteArchive(const std::string& name,
                           const std::function<void(ArchiveWriter&)>& body) {
    ArchiveWriter w;
    w.Marker();
    w.MainBlock();
    body(w);
    w.End();
    const std::string path = temp_.Native(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes().data()),
               static_cast<std::streamsize>(w.bytes().size()));
    return path;
  }
};

// The temp mode removes only the folder it made itself: a user's folder whose
// name happens to start like a temp folder survives every way the run ends,
// and a temp folder that cannot be made stops the run instead of sending the
// files elsewhere.
TEST_F(HostileInstaller, TempModeNeverRemovesTheUsersFolder) {
  struct Case {
    const char* start;  // the folder the user starts the installer in
    bool tmpdirMissing;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
  };
  const Case cases[] = {
      {"zubsfx-checkout", false, {}, "n\n", 255},
      {"ZubSFX-mydata", true, {"-s"}, "", 1},
      {"ZubSFX-mydata", true, {}, "y\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.tmpdirMissing ? ", no temp folder" : ""));
    const std::string start = temp_.Native(c.start);
    fs::create_directory(start);
    std::ofstream(start + "/precious.txt") << "mine";
    const std::string tmp = temp_.Native("tmp");
    fs::create_directory(tmp);
    EnvOverride tmpdir("TMPDIR", c.tmpdirMissing ? temp_.Native("nowhere") : tmp);
    Build([](ArchiveWriter& w) {
      w.Comment("TempMode=Install into a temp folder?@Temporary\r\n");
      w.File("a.txt", "alpha");
    });
    const ModuleRun run = RunModule(temp_.Native("setup"), c.args, start, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(ReadWholeFile(start + "/precious.txt"), "mine");
    EXPECT_FALSE(fs::exists(start + "/a.txt")) << "extracted outside a temp folder";
    if (c.tmpdirMissing) {
      EXPECT_TRUE(Has(run.err, "not accessible")) << run.err;
      EXPECT_FALSE(fs::exists(temp_.Native("nowhere")));
    }
    EXPECT_TRUE(fs::is_empty(tmp));
    fs::remove_all(start);
  }
}

// Stored Unix modes pass the user's creation mask; the destination and the
// folders that were there before keep their modes, and an entry naming the
// destination itself is skipped. The same through zubpack extract.
TEST_F(HostileInstaller, ArchivedModesCannotOpenUpTheDestination) {
  const CreationMask mask(022);
  const auto body = [](ArchiveWriter& w) {
    w.EntryHeader(UnixFolder(".", 0777));
    w.EntryHeader(UnixFolder(".\\.", 0777));
    w.EntryHeader(UnixFolder("existing", 0777));
    w.EntryHeader(UnixFolder("fresh", 0777));
    w.Entry(UnixFile("fresh\\open.txt", "x", 0666), AsBytes("x"));
  };
  Build(body);
  const std::string archive = WriteArchive("modes.zub", body);
  const std::string viaPacker = temp_.Native("packer-out");

  for (const std::string& destination : {Dest(), viaPacker}) {
    SCOPED_TRACE(destination);
    fs::create_directories(destination + "/existing");
    chmod(destination.c_str(), 0750);
    chmod((destination + "/existing").c_str(), 0700);
    const ModuleRun run =
        destination == Dest()
            ? Run({"-s"})
            : RunModule(Packer(), {"extract", archive, destination}, temp_.Native());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ModeOf(destination), 0750u);
    EXPECT_EQ(ModeOf(destination + "/existing"), 0700u);
    EXPECT_EQ(ModeOf(destination + "/fresh"), 0755u);
    EXPECT_EQ(ModeOf(destination + "/fresh/open.txt"), 0644u);
  }
}

// A link planted in the destination before the run is never passed through:
// not to write a file, not to change a folder's mode. Such entries fail with
// the create error and the others are extracted.
TEST_F(HostileInstaller, LinksInTheDestinationAreNotFollowed) {
  const auto body = [](ArchiveWriter& w) {
    w.File("lnk\\authorized_keys", "attacker's key");
    w.EntryHeader(UnixFolder("lnk\\.", 0777));
    w.EntryHeader(UnixFolder("lnk\\sub", 0777));
    w.File("deep\\lnk2\\x.txt", "through an inner link");
    w.File("fine.txt", "fine");
  };
  Build(body);
  const std::string archive = WriteArchive("links.zub", body);
  const std::string viaPacker = temp_.Native("packer-out");

  for (const std::string& destination : {Dest(), viaPacker}) {
    SCOPED_TRACE(destination);
    const std::string outside = temp_.Native("outside");
    fs::create_directories(outside);
    chmod(outside.c_str(), 0700);
    std::ofstream(outside + "/authorized_keys") << "the user's key";
    fs::create_directories(destination + "/deep");
    fs::create_directory_symlink(outside, destination + "/lnk");
    fs::create_directory_symlink(outside, destination + "/deep/lnk2");

    const ModuleRun run =
        destination == Dest()
            ? Run({"-s"})
            : RunModule(Packer(), {"extract", archive, destination}, temp_.Native());
    EXPECT_EQ(run.exitCode, 9) << run.out << run.err;
    EXPECT_TRUE(Has(run.out + run.err, "Cannot create")) << run.out << run.err;
    EXPECT_EQ(ReadWholeFile(outside + "/authorized_keys"), "the user's key");
    EXPECT_FALSE(fs::exists(outside + "/x.txt"));
    EXPECT_FALSE(fs::exists(outside + "/sub"));
    EXPECT_EQ(ModeOf(outside), 0700u);
    EXPECT_EQ(ReadWholeFile(destination + "/fine.txt"), "fine");
    fs::remove_all(outside);
  }
}

// An entry named like the archive being read, extracted into the archive's
// own folder with replacing on, would truncate the archive under the reader.
TEST_F(HostileInstaller, TheArchiveBeingReadIsNeverAnOutput) {
  const std::string archive = WriteArchive("pkg.zub", [](ArchiveWriter& w) {
    w.File("pkg.zub", "not the archive");
    w.File("other.txt", "other");
  });
  const std::string before = ReadWholeFile(archive);
  const ModuleRun run = RunModule(Packer(), {"extract", "-o", "pkg.zub"}, temp_.Native());
  EXPECT_EQ(run.exitCode, 9) << run.out << run.err;
  EXPECT_TRUE(Has(run.out + run.err, "Cannot create")) << run.out << run.err;
  EXPECT_EQ(ReadWholeFile(archive), before);
  EXPECT_EQ(ReadWholeFile(temp_.Native("other.txt")), "other");

  // The installer in the folder it is started from, likewise.
  Build([](ArchiveWriter& w) {
    w.File("setup", "not the installer");
    w.File("b.txt", "b");
  });
  const std::string installer = ReadWholeFile(temp_.Native("setup"));
  const ModuleRun module = RunModule(temp_.Native("setup"), {"-s"}, temp_.Native(), "");
  EXPECT_EQ(module.exitCode, 9) << module.err;
  EXPECT_EQ(ReadWholeFile(temp_.Native("setup")), installer);
  EXPECT_EQ(ReadWholeFile(temp_.Native("b.txt")), "b");
}

// A main block longer than its fixed fields (an old-style comment inside it)
// is read past as one block; nothing in it is taken for a block of its own.
TEST_F(HostileInstaller, AMainBlockWithAnInlineCommentIsAccepted) {
  const std::string text = "An old comment that is longer than a block head";
  // An old comment's own head: CRC, type 0x75, flags, size, then its fields.
  const Bytes ownHead = {0, 0, 0x75, 0, 0, 13, 0, 2, 0, 29, 0x30, 0, 0, 'H', 'i'};
  const Bytes shapes[] = {Bytes(8, 0), Bytes(text.begin(), text.end()), ownHead};
  for (const Bytes& inlineComment : shapes) {
    SCOPED_TRACE(inlineComment.size());
    ArchiveWriter w;
    w.Marker();
    MainShape main;
    main.inlineComment = inlineComment;
    w.MainBlock(main);
    w.File("a.txt", "alpha");
    w.End();
    WriteInstaller(temp_.Native("setup"), w.bytes());
    const ModuleRun run = Run({"-s"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Has(run.err, "corrupt")) << run.err;
    EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"a.txt", "alpha"}}));
    fs::remove_all(Dest("a.txt"));
  }
}

// Everything in `folder`, relative names with "/" for folders.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> all;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::string rel = fs::relative(item.path(), folder).generic_string();
    if (item.is_directory() && !item.is_symlink()) rel += "/";
    all.insert(rel);
  }
  return all;
}

// Names that try to leave the destination in every form the archive can
// carry land inside it, through the module and through zubpack extract; the
// folder around the destination gains nothing.
TEST_F(HostileInstaller, NamesThatTryToLeaveTheDestinationLandInsideIt) {
  std::string nested, nestedPath;
  for (int i = 0; i < 200; i++) nested += "d\\", nestedPath += "d/";
  const auto body = [&](ArchiveWriter& w) {
    for (const EscapingName& name : kEscapingNames) w.File(name.archived, "escape");
    w.File(nested + "deep.txt", "deep");
  };
  Build(body);
  const std::string archive = WriteArchive("escape.zub", body);
  const std::string viaPacker = temp_.Native("packer-out");
  fs::create_directories(viaPacker);
  const std::set<std::string> around = Listing(temp_.Native());

  const ModuleRun run = Run({"-s"});
  const ModuleRun packer = RunModule(Packer(), {"extract", archive, viaPacker}, temp_.Native());
  // Names that come out empty or as a folder's own name cannot be files.
  for (const auto* r : {&run, &packer}) EXPECT_EQ(r->exitCode, 9) << r->out << r->err;
  for (const std::string& destination : {Dest(), viaPacker}) {
    SCOPED_TRACE(destination);
    for (const EscapingName& name : kEscapingNames) {
      if (name.landsAs == nullptr || name.landsAs[0] == 0) continue;
      EXPECT_EQ(ReadWholeFile(destination + "/" + name.landsAs), "escape") << name.archived;
    }
    EXPECT_EQ(ReadWholeFile(destination + "/" + nestedPath + "deep.txt"), "deep");
  }
  // Around the destinations: only what was there before.
  std::set<std::string> after;
  for (const std::string& item : Listing(temp_.Native())) {
    if (item.rfind("dest/", 0) == 0 || item.rfind("packer-out/", 0) == 0) continue;
    after.insert(item);
  }
  std::set<std::string> before;
  for (const std::string& item : around) {
    if (item.rfind("dest/", 0) == 0 || item.rfind("packer-out/", 0) == 0) continue;
    before.insert(item);
  }
  EXPECT_EQ(after, before);
}

// A stream that expands a few hundred KB into 256 MB is written out whole,
// while the module's memory stays at the window and a small constant.
TEST_F(HostileInstaller, AnExpandingStreamKeepsMemoryBounded) {
  constexpr uint32_t kRepeats = 1 << 20, kLength = 255;
  LzTokenWriter lz;
  std::vector<LzToken> tokens = {LzToken::Literal('x'), LzToken::LongMatch(kLength, 1),
                                 LzToken::RepeatLast()};
  lz.WriteTables(lz.LengthsFor(tokens));
  lz.Write(tokens[0]);
  lz.Write(tokens[1]);
  for (uint32_t i = 0; i < kRepeats; i++) lz.Write(tokens[2]);
  lz.EndOfData(false);
  const Bytes packed = lz.TakeBytes();
  const uint64_t size = 1 + uint64_t{kLength} * (kRepeats + 1);
  uint32_t crc = kCrcInit;
  const std::string chunk(1 << 16, 'x');
  for (uint64_t left = size; left > 0;) {
    const size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    crc = Crc32Update(crc, chunk.data(), n);
    left -= n;
  }
  Build([&](ArchiveWriter& w) {
    EntryShape e = StoredFile("big.bin", "");
    e.method = 0x33;
    e.unpackedSize = size;
    e.packedSize = packed.size();
    e.fileCrc = ~crc;
    w.Entry(e, packed);
  });
  ModuleRun run;
  ASSERT_TRUE(RunModuleMeasured(temp_.Native("setup"), {"-s"}, Dest(), run)) << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fs::file_size(Dest("big.bin")), size);
  std::printf("packed %zu bytes, unpacked %llu, module peak memory %ld KiB\n", packed.size(),
              static_cast<unsigned long long>(size), run.peakKb);
  // The 4 MiB window, the filter machine's memory and the program itself.
  EXPECT_LT(run.peakKb, 16 * 1024);
  fs::remove(Dest("big.bin"));
}

// Sizes far beyond the data reserve nothing on disk: an entry is as long as
// what its data gives (its check decides), and the entries after it follow.
TEST_F(HostileInstaller, HugeDeclaredSizesReserveNothing) {
  Build([](ArchiveWriter& w) {
    EntryShape stored = StoredFile("stored.bin", "tiny");
    stored.unpackedSize = uint64_t{1} << 50;
    w.Entry(stored, Bytes{'t', 'i', 'n', 'y'});
    LzTokenWriter lz;
    const std::vector<LzToken> tokens = {LzToken::Literal('z')};
    lz.WriteTables(lz.LengthsFor(tokens));
    lz.Write(tokens[0]);
    lz.EndOfData(false);
    const Bytes packed = lz.TakeBytes();
    EntryShape packedEntry = StoredFile("packed.bin", "z");
    packedEntry.method = 0x33;
    packedEntry.unpackedSize = uint64_t{1} << 40;
    packedEntry.packedSize = packed.size();
    w.Entry(packedEntry, packed);
    w.File("after.txt", "after");
  });
  ModuleRun run;
  ASSERT_TRUE(RunModuleMeasured(temp_.Native("setup"), {"-s"}, Dest(), run)) << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadWholeFile(Dest("stored.bin")), "tiny");
  EXPECT_EQ(ReadWholeFile(Dest("packed.bin")), "z");
  EXPECT_EQ(ReadWholeFile(Dest("after.txt")), "after");
  EXPECT_LT(run.peakKb, 16 * 1024);
}

}  // namespace
}  // namespace zub::test

#endif  // _WIN32
