// The built module run as users run it: an installer file (module plus
// appended archive, written with our own writer) started in an empty
// destination folder, answers given on standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "e2e/e2e_fixture.h"
#include "e2e/module_runner.h"
#include "pack/archive_writer.h"
#include "support/test_front_end.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

namespace zub::test {
namespace {

namespace fs = std::filesystem;

TEST_F(InstallerE2E, SilentRunExtractsTheTreeWithTimesAndLogsEachEntry) {
  const uint32_t when = DosTime(2023, 7, 14, 9, 41, 58);
  Build([&](ArchiveWriter& w) {
    w.File("readme.txt", "read me\n");
    w.Folder("docs");
    EntryShape nested = StoredFile("docs\\guide\\intro.txt", "nested text");
    nested.dosTime = when;
    w.Entry(nested, AsBytes("nested text"));
    w.File("empty.dat", "");
  });
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.OutLines(),
            (std::vector<std::string>{"Extracting readme.txt", "Extracting docs",
                                      "Extracting docs/guide/intro.txt", "Extracting empty.dat"}));
  const std::map<std::string, std::string> expected = {
      {"readme.txt", "read me\n"}, {"docs", "<folder>"},
      {"docs/guide", "<folder>"},  {"docs/guide/intro.txt", "nested text"},
      {"empty.dat", ""},
  };
  EXPECT_EQ(Tree(), expected);

#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(stat(Dest("docs/guide/intro.txt").c_str(), &info), 0);
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2023);
  EXPECT_EQ(local.tm_mon + 1, 7);
  EXPECT_EQ(local.tm_mday, 14);
  EXPECT_EQ(local.tm_hour, 9);
  EXPECT_EQ(local.tm_min, 41);
  EXPECT_EQ(local.tm_sec, 58);
#endif
}

TEST_F(InstallerE2E, FolderPackedByZubpackInstallsIdentically) {
  // What an author does: pack a folder into an installer with the packer.
  const fs::path source = temp_.Native("source");
  fs::create_directories(source / "app" / "data");
  std::string numbers, noise;
  for (int i = 0; i < 30000; i++) numbers += std::to_string(i * 7) + "\n";
  uint32_t state = 12345;
  for (int i = 0; i < 70000; i++) {
    state = state * 1103515245 + 12345;
    noise += char(state >> 24);
  }
  std::ofstream(source / "app" / "readme.txt") << "read me";
  std::ofstream(source / "app" / "data" / "numbers.txt") << numbers;
  std::ofstream(source / "app" / "data" / "noise.bin", std::ios::binary) << noise;
  const auto stamp =
      fs::last_write_time(source / "app" / "readme.txt") - std::chrono::hours(24 * 400);
  fs::last_write_time(source / "app" / "readme.txt", stamp);

  const std::string packer = std::string(ZUB_BUILD_DIR) + "/zubpack";
  const ModuleRun pack = RunModule(
      packer, {"create", "--sfx=" + ModulePath(), temp_.Native("setup"), (source / "app").string()},
      temp_.Native());
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;

  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::map<std::string, std::string> expected = {
      {"app", "<folder>"},           {"app/readme.txt", "read me"},
      {"app/data", "<folder>"},      {"app/data/numbers.txt", numbers},
      {"app/data/noise.bin", noise},
  };
  EXPECT_EQ(Tree(), expected);
  const auto restored = fs::last_write_time(Dest("app/readme.txt"));
  EXPECT_LE(std::chrono::abs(restored - stamp), std::chrono::seconds(2));
}

TEST_F(InstallerE2E, InstallersOfEveryLevelInstallIdentically) {
  // Compressed, stored and solid installers all come out byte for byte.
  const fs::path source = temp_.Native("source");
  fs::create_directories(source / "app" / "sub");
  std::string text, noise;
  for (int i = 0; i < 4000; i++) text += "line " + std::to_string(i % 97) + " of the text\n";
  uint32_t state = 99;
  for (int i = 0; i < 30000; i++) {
    state = state * 1103515245 + 12345;
    noise += char(state >> 24);
  }
  std::ofstream(source / "app" / "text.txt") << text;
  std::ofstream(source / "app" / "sub" / "again.txt") << text << "tail";
  std::ofstream(source / "app" / "noise.bin", std::ios::binary) << noise;
  std::ofstream(source / "app" / "tiny.txt") << "t";
  const std::map<std::string, std::string> expected = {
      {"app", "<folder>"},      {"app/text.txt", text},
      {"app/sub", "<folder>"},  {"app/sub/again.txt", text + "tail"},
      {"app/noise.bin", noise}, {"app/tiny.txt", "t"},
  };

  const std::string packer = std::string(ZUB_BUILD_DIR) + "/zubpack";
  for (int level = 0; level <= 5; level++) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("-m" + std::to_string(level) + (solid ? " -s" : ""));
      fs::remove(temp_.Native("setup"));
      fs::remove_all(Dest());
      fs::create_directory(Dest());
      std::vector<std::string> args = {"create", "-m" + std::to_string(level)};
      if (solid) args.push_back("-s");
      args.insert(args.end(),
                  {"--sfx=" + ModulePath(), temp_.Native("setup"), (source / "app").string()});
      const ModuleRun pack = RunModule(packer, args, temp_.Native());
      ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
      const ModuleRun run = Run({"-s"});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Tree(), expected);
    }
  }
}

TEST_F(InstallerE2E, StartWindowTakesATypedDestination) {
  Build([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  // Without the switch the window asks for the destination; a relative one
  // is created below the starting folder.
  const ModuleRun run = Run({}, "target/inner\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Destination folder ["), std::string::npos);
  EXPECT_NE(run.err.find("Press Enter to start extraction."), std::string::npos) << run.err;
  EXPECT_EQ(run.OutLines(), std::vector<std::string>{"Extracting a.txt"});
  EXPECT_EQ(ReadWholeFile(Dest("target/inner/a.txt")), "alpha");
}

TEST_F(InstallerE2E, EndOfInputAtTheStartWindowInstallsIntoTheCurrentFolder) {
  Build([](ArchiveWriter& w) { w.File("a.txt", "alpha"); });
  const ModuleRun run = Run({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(Dest("a.txt")), "alpha");
}

TEST_F(InstallerE2E, TraversingNamesLandInsideTheDestination) {
  Build([](ArchiveWriter& w) {
    w.File("..\\..\\up.txt", "up");
    w.File("C:\\drive.txt", "drive");
    w.File("\\rooted.txt", "rooted");
    w.File("sub\\..\\..\\back.txt", "back");
  });
  const auto before = std::distance(fs::directory_iterator(temp_.Native()), {});
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const auto& [name, content] : Tree()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(content == "<folder>" || name.find("..") == std::string::npos);
  }
  EXPECT_EQ(ReadWholeFile(Dest("up.txt")), "up");
  EXPECT_EQ(ReadWholeFile(Dest("drive.txt")), "drive");
  EXPECT_EQ(ReadWholeFile(Dest("rooted.txt")), "rooted");
  // Nothing appeared beside the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.Native()), {}), before);
}

TEST_F(InstallerE2E, AvServiceBlockEndsTheRunQuietly) {
  Build([](ArchiveWriter& w) {
    w.File("first.txt", "1");
    w.Service("AV", {}, AsBytes("verified"));
    w.File("second.txt", "2");
    w.File("third.txt", "3");
  });
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.OutLines(), std::vector<std::string>{"Extracting first.txt"});
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"first.txt", "1"}}));
}

TEST_F(InstallerE2E, EmptyArchiveEndsWithWarning) {
  Build([](ArchiveWriter&) {});
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Tree().empty());
}

TEST_F(InstallerE2E, CrcFailureDeletesTheFileAndEndsWithDamagedData) {
  Build([](ArchiveWriter& w) {
    EntryShape bad = StoredFile("bad.bin", "original");
    w.Entry(bad, AsBytes("0riginal"));  // one byte changed after the CRC was taken
    w.File("good.txt", "fine");
  });
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("CRC failed in bad.bin\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Some installation files are corrupt."), std::string::npos) << run.err;
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"good.txt", "fine"}}));
}

TEST_F(InstallerE2E, DamagedFileHeaderIsReportedWithWarning) {
  Build([](ArchiveWriter& w) {
    Bytes header = BuildEntryHeader(StoredFile("hurt.txt", "data"));
    header[0] ^= 0xFF;  // the stored header CRC no longer matches
    w.Raw(header);
    w.Raw(Bytes{'d', 'a', 't', 'a'});
  });
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("The file \"hurt.txt\" header is corrupt\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Errors encountered while performing the operation"), std::string::npos);
}

TEST_F(InstallerE2E, ModuleWithoutArchiveSaysSo) {
  WriteInstaller(temp_.Native("setup"), {});
  const ModuleRun run = Run({"-s"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("The archive is either in unknown format or damaged\n"),
            std::string::npos);
  EXPECT_TRUE(Tree().empty());
}

#ifndef _WIN32
// The size of the large entry of the signal tests: stored zeros, a hole in
// the installer, so large that the copy is still running when the signal
// arrives, however fast the copy is; its size also needs more than 32 bits.
constexpr uint64_t kLargeEntrySize = uint64_t{5} << 30;

// Writes the module and an archive with big.bin (kLargeEntrySize zeros)
// between the entries that `before` and `after` write, after an optional comment.
void WriteLargeEntryInstaller(const std::string& path, const std::string& comment,
                              const std::function<void(ArchiveWriter&)>& before) {
  static const uint32_t zerosCrc = [] {
    const std::vector<uint8_t> zeros(1 << 20, 0);
    uint32_t crc = kCrcInit;
    for (uint64_t done = 0; done < kLargeEntrySize; done += zeros.size())
      crc = Crc32Update(crc, zeros.data(), zeros.size());
    return ~crc;
  }();
  {
    const std::string module = ReadWholeFile(ModulePath());
    std::ofstream out(path, std::ios::binary);
    out.write(module.data(), std::streamsize(module.size()));
    ArchiveWriter writer(out);
    writer.Marker();
    writer.MainBlock();
    if (!comment.empty()) writer.Comment(comment);
    if (before) before(writer);
    EntryShape big = StoredFile("big.bin", "");
    big.packedSize = big.unpackedSize = kLargeEntrySize;
    big.fileCrc = zerosCrc;
    writer.EntryHeader(big);
    writer.Zeros(kLargeEntrySize);
    writer.File("after.txt", "after");
    writer.End();
  }
  fs::permissions(path, fs::perms::owner_all);
}

// An output callback that sends `signal` once `file` exists after the line
// "Extracting big.bin": the signal meets the file half written.
std::function<void(const std::string&, int)> SignalWhileWriting(const std::string& file, int signal,
                                                                bool* sent) {
  return [file, signal, sent](const std::string& out, int pid) {
    if (*sent || out.find("Extracting big.bin\n") == std::string::npos) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < until) {
    }
    *sent = true;
    kill(pid, signal);
  };
}

TEST_F(InstallerE2E, InterruptDuringALargeFileLeavesNoPartialFile) {
  // The large file as the very first entry, and after another one: either
  // way the run ends as a user break.
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first entry" : "after another entry");
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    WriteLargeEntryInstaller(temp_.Native("setup"), "", [&](ArchiveWriter& w) {
      if (!first) w.File("before.txt", "before");
    });

    bool sent = false;
    const ModuleRun run = Run({"-s"}, "", SignalWhileWriting(Dest("big.bin"), SIGINT, &sent));
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.exitCode, 255) << run.err;
    // The interrupted file is gone, not left half written.
    ASSERT_FALSE(fs::exists(Dest("big.bin")));
    const std::map<std::string, std::string> kept =
        first ? std::map<std::string, std::string>{}
              : std::map<std::string, std::string>{{"before.txt", "before"}};
    EXPECT_EQ(Tree(), kept);
  }
  fs::remove(temp_.Native("setup"));
}

TEST_F(InstallerE2E, TerminationAndHangUpActAsCancel) {
  // Killed outright, a run would leave big.bin at its full size with only its
  // start written, and the temp folder behind. The installer runs in temp
  // mode; zubpack extract writes into the destination.
  const std::string tmp = temp_.Native("tmp");
  fs::create_directory(tmp);
  EnvOverride tmpdir("TMPDIR", tmp);
  const std::string packer = std::string(ZUB_BUILD_DIR) + "/zubpack";
  WriteLargeEntryInstaller(temp_.Native("setup"), "TempMode\r\n",
                           [](ArchiveWriter& w) { w.File("before.txt", "before"); });
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const bool module : {true, false}) {
      SCOPED_TRACE(std::string(signal == SIGTERM ? "SIGTERM" : "SIGHUP") +
                   (module ? ", installer" : ", zubpack extract"));
      fs::remove_all(Dest());
      fs::create_directory(Dest());
      fs::remove_all(tmp);
      fs::create_directory(tmp);
      bool sent = false;
      const ModuleRun run =
          module
              ? Run({"-s"}, "", SignalWhileWriting(tmp + "/ZubSFX0/big.bin", signal, &sent))
              : RunModule(packer, {"extract", "-v", temp_.Native("setup"), Dest()}, temp_.Native(),
                          "", SignalWhileWriting(Dest("big.bin"), signal, &sent));
      EXPECT_TRUE(sent);
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.exitCode, 255) << run.err;
      // The half-written file is deleted (a file left at its full size is
      // not read), the temp folder removed with what was extracted into it.
      ASSERT_TRUE(fs::is_empty(tmp));
      ASSERT_FALSE(fs::exists(Dest("big.bin")));
      const std::map<std::string, std::string> kept =
          module ? std::map<std::string, std::string>{}
                 : std::map<std::string, std::string>{{"before.txt", "before"}};
      EXPECT_EQ(Tree(), kept);
    }
  }
  fs::remove(temp_.Native("setup"));
}

// Ctrl+C at many points of a run over many files, in the destination and in
// the temp mode: every file is complete and right or absent, the run ends as
// a user break (or had finished), and the temp folder is gone.
TEST_F(InstallerE2E, InterruptAtManyPointsKeepsEveryFileWholeOrAbsent) {
  const std::string tmp = temp_.Native("tmp");
  EnvOverride tmpdir("TMPDIR", tmp);
  std::map<std::string, std::string> files;
  uint32_t seed = 99;
  for (int i = 0; i < 120; i++) {
    seed = seed * 1103515245u + 12345u;
    std::string name = "f" + std::to_string(i) + ".bin";
    std::string content((seed >> 8) % 60000 + 1, static_cast<char>('a' + i % 26));
    content[0] = static_cast<char>(i);
    files[name] = content;
  }
  for (const bool tempMode : {false, true}) {
    ArchiveWriter w;
    w.Marker();
    w.MainBlock();
    if (tempMode) w.Comment("TempMode\r\n");
    for (const auto& [name, content] : files) w.File(name, content);
    w.End();
    WriteInstaller(temp_.Native("setup"), w.bytes());
    for (const size_t after : {size_t{1}, size_t{9}, size_t{40}, size_t{77}, size_t{119}}) {
      SCOPED_TRACE(std::to_string(after) + (tempMode ? " files, temp mode" : " files"));
      fs::remove_all(Dest());
      fs::create_directory(Dest());
      fs::remove_all(tmp);
      fs::create_directory(tmp);
      bool sent = false;
      const ModuleRun run = Run({"-s"}, "", [&](const std::string& out, int pid) {
        size_t lines = 0;
        for (size_t p = out.find("Extracting "); p != std::string::npos;
             p = out.find("Extracting ", p + 1)) {
          lines++;
        }
        if (sent || lines < after) return;
        sent = true;
        kill(pid, SIGINT);
      });
      EXPECT_TRUE(run.exitCode == 255 || run.exitCode == 0) << run.exitCode << run.err;
      EXPECT_TRUE(fs::is_empty(tmp)) << "the temp folder is left";
      for (const auto& [name, content] : Tree()) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_EQ(content, files[name]) << name << " is not whole";
      }
      if (run.exitCode == 0 && !tempMode) {
        EXPECT_EQ(Tree().size(), files.size());
      }
    }
  }
  fs::remove(temp_.Native("setup"));
}

// A destination on a real, small file system that fills up during the run
// (root only: it mounts one). The console has no one to answer the Retry
// question, so the run ends as a write error: the file being written is
// deleted, the one before it is whole.
TEST_F(InstallerE2E, ARealFullDiskEndsWithCode5AndNoPartialFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string mount = temp_.Native("small");
  fs::create_directory(mount);
  const std::string command = "mount -t tmpfs -o size=1m tmpfs '" + mount + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string first(200000, 'f');
  std::string big(3000000, 'b');
  big[0] = 'B';
  Build([&](ArchiveWriter& w) {
    w.File("first.bin", first);
    w.File("big.bin", big);
    w.File("after.bin", "after");
  });
  const ModuleRun run = RunModule(temp_.Native("setup"), {"-s"}, mount, "");
  std::map<std::string, std::string> left;
  for (const auto& item : fs::directory_iterator(mount)) {
    left[item.path().filename().string()] = ReadWholeFile(item.path().string());
  }
  const std::string unmount = "umount '" + mount + "'";
  EXPECT_EQ(std::system(unmount.c_str()), 0);
  EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
  EXPECT_TRUE(run.err.find("Write error in the file big.bin: No space left on device\n") !=
              std::string::npos)
      << run.err;
  EXPECT_EQ(left, (std::map<std::string, std::string>{{"first.bin", first}}));
}
#endif

// A control character in the output: C0 other than the line end, DEL, or a
// C1 character of UTF-8 text.
bool HasRawControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

TEST_F(InstallerE2E, ControlCharactersFromTheArchiveAreShownEscaped) {
  // Names and script texts that would rewrite the screen or fake a log
  // line. A C1 character is escaped, the "ß" whose second byte has the same
  // value as one is not.
  const std::string fake = "fake\x1b[2K\rExtracting evil.exe";
  const std::string split = "two\nlines\x7f.txt";
  const std::string c1 =
      "c1\xc2\x9b"
      "31m-gr\xc3\xbc\xc3\x9f"
      "e.txt";
  const std::vector<std::string> shownNames = {"fake\\x1b[2K\\x0dExtracting evil.exe",
                                               "two\\x0alines\\x7f.txt",
                                               "c1\\u009b31m-gr\xc3\xbc\xc3\x9f"
                                               "e.txt"};
  Build([&](ArchiveWriter& w) {
    w.Comment("Title=\x1b]0;owned\x07Setup\r\nText=\x1b[2Jcleared\r\n");
    w.File(fake, "1");
    w.File(split, "2");
    EntryShape wide = StoredFile("c1.txt", "3");
    wide.wideName = u"c1\u009b31m-gr\u00fc\u00dfe.txt";
    w.Entry(wide, AsBytes("3"));
  });
  // An existing file, so that the replace question shows its name too.
  std::ofstream(Dest(fake)) << "old";

  const ModuleRun run = Run({}, "\nn\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(HasRawControl(run.out)) << run.out;
  EXPECT_FALSE(HasRawControl(run.err)) << run.err;
  EXPECT_EQ(run.OutLines(),
            (std::vector<std::string>{"Extracting " + shownNames[0], "Extracting " + shownNames[1],
                                      "Extracting " + shownNames[2]}));
  for (const std::string& part :
       {std::string("\\x1b]0;owned\\x07Setup\n"), std::string("\\x1b[2Jcleared\n"),
        "already exists: " + shownNames[0] + "\n"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << "\nin:\n" << run.err;
  }
  // On disk the names are what the archive holds.
  const std::map<std::string, std::string> written = {{fake, "old"}, {split, "2"}, {c1, "3"}};
  EXPECT_EQ(Tree(), written);

  // The packer prints the same names in the same form.
  const std::string packer = std::string(ZUB_BUILD_DIR) + "/zubpack";
  const std::string extracted = temp_.Native("extracted");
  const struct {
    std::vector<std::string> args;
    std::string linePrefix;
  } commands[] = {
      {{"list", temp_.Native("setup")}, ""},
      {{"test", "-v", temp_.Native("setup")}, "Testing "},
      {{"extract", "-v", temp_.Native("setup"), extracted}, "Extracting "},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.args[0]);
    const ModuleRun packed = RunModule(packer, command.args, temp_.Native());
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_FALSE(HasRawControl(packed.out)) << packed.out;
    EXPECT_FALSE(HasRawControl(packed.err)) << packed.err;
    for (const std::string& name : shownNames) {
      EXPECT_NE(packed.out.find(command.linePrefix + name + "\n"), std::string::npos)
          << name << "\nin:\n"
          << packed.out;
    }
  }
  EXPECT_EQ(ReadWholeFile(extracted + "/" + fake), "1");
  EXPECT_EQ(ReadWholeFile(extracted + "/" + c1), "3");
}

TEST_F(InstallerE2E, ReplaceAnswersFromStandardInput) {
  const struct {
    const char* what;
    const char* input;
    int exitCode;
    int prompts;
    std::map<std::string, std::string> tree;
  } cases[] = {
      {"yes", "y\nn\n", 0, 2, {{"one.txt", "new 1"}, {"two.txt", "old 2"}, {"three.txt", "new 3"}}},
      {"no", "n\ny\n", 0, 2, {{"one.txt", "old 1"}, {"two.txt", "new 2"}, {"three.txt", "new 3"}}},
      {"yes to all",
       "a\n",
       0,
       1,
       {{"one.txt", "new 1"}, {"two.txt", "new 2"}, {"three.txt", "new 3"}}},
      {"no to all",
       "s\n",
       0,
       1,
       {{"one.txt", "old 1"}, {"two.txt", "old 2"}, {"three.txt", "new 3"}}},
      {"rename",
       "r renamed.txt\nn\n",
       0,
       2,
       {{"one.txt", "old 1"},
        {"renamed.txt", "new 1"},
        {"two.txt", "old 2"},
        {"three.txt", "new 3"}}},
      {"invalid then no",
       "maybe\nn\nn\n",
       0,
       2,
       {{"one.txt", "old 1"}, {"two.txt", "old 2"}, {"three.txt", "new 3"}}},
      // Without input the first prompt keeps every existing file: no
      // prompt for each further one.
      {"end of input",
       "",
       0,
       1,
       {{"one.txt", "old 1"}, {"two.txt", "old 2"}, {"three.txt", "new 3"}}},
      {"cancel", "c\n", 255, 1, {{"one.txt", "old 1"}, {"two.txt", "old 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dest());
    fs::create_directory(Dest());
    std::ofstream(Dest("one.txt")) << "old 1";
    std::ofstream(Dest("two.txt")) << "old 2";
    Build([](ArchiveWriter& w) {
      w.File("one.txt", "new 1");
      w.File("two.txt", "new 2");
      w.File("three.txt", "new 3");
    });
    const ModuleRun run = Run({"-s"}, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    size_t prompts = 0;
    for (size_t at = 0; (at = run.err.find("already exists", at)) != std::string::npos; at++) {
      prompts++;
    }
    EXPECT_EQ(prompts, size_t(c.prompts)) << run.err;
    EXPECT_EQ(Tree(), c.tree);
  }
}

TEST_F(InstallerE2E, ReadOnlyFileIsReplacedAfterYes) {
  std::ofstream(Dest("locked.txt")) << "old";
  fs::permissions(Dest("locked.txt"), fs::perms::owner_read | fs::perms::group_read);
  Build([](ArchiveWriter& w) { w.File("locked.txt", "new"); });
  const ModuleRun run = Run({"-s"}, "y\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(Dest("locked.txt")), "new");
}

}  // namespace
}  // namespace zub::test
