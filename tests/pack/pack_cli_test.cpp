// zubpack extract and zubpack test: the packer's commands over the module's
// own extraction driver, run as a user runs them, plus the driver's test mode
// and the packer front end's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "archive/block_format.h"
#include "common/crc32.h"
#include "common/messages.h"
#include "common/times.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/lz_compressor.h"
#include "pack/pack_front_end.h"
#include "pack/packer_run.h"
#include "pack/progress_line.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// Every name below root with its size and modification time: a test run must
// leave this unchanged.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> snapshot;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::ostringstream state;
    state << (item.is_directory() ? 0 : item.file_size()) << "@"
          << item.last_write_time().time_since_epoch().count();
    snapshot[fs::relative(item.path(), root).generic_string()] = state.str();
  }
  return snapshot;
}

TEST_F(PackCli, ExtractRoundTripRestoresContentsAndTimes) {
  const fs::path archive = Pack("app.zub");
  const fs::path work = Folder("work");
  // The destination and its missing parent are created; names are relative
  // to the working folder.
  const PackerRun run = Packer({"extract", "-v", archive.string(), "out/deeper"}, work);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Extracting app\\data\\noise.bin"), std::string::npos) << run.out;

  const fs::path dest = work / "out" / "deeper";
  const std::map<std::string, std::string> expected = [&] {
    std::map<std::string, std::string> tree;
    for (const auto& [rel, content] : Tree(source_)) tree[rel] = content;
    return tree;
  }();
  EXPECT_EQ(Tree(dest), expected);
  const auto restored = fs::last_write_time(dest / "app" / "readme.txt");
  EXPECT_LE(std::chrono::abs(restored - stamp_), std::chrono::seconds(2));
  // Nothing was written beside the destination.
  EXPECT_EQ(Tree(work).count("app"), 0u);

  // Without DIR the current folder is the destination.
  const fs::path here = Folder("here");
  ASSERT_EQ(Packer({"extract", archive.string()}, here).exitCode, 0);
  EXPECT_EQ(Tree(here), expected);
}

TEST_F(PackCli, TestChecksEveryEntryAndWritesNothing) {
  const fs::path archive = Pack("app.zub");
  const fs::path work = Folder("work");
  fs::copy_file(archive, work / "app.zub");
  const auto before = Snapshot(work);

  const PackerRun good = Packer({"test", "-v", "app.zub"}, work);
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("Testing app\\data\\numbers.txt"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("All OK"), std::string::npos);
  EXPECT_EQ(Snapshot(work), before);

  // One flipped byte in the middle of the noise file's data.
  std::string bytes = ReadAll(archive);
  const std::string noise = Noise(150000, 7);
  const size_t at = bytes.find(noise.substr(70000, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10] ^= 0x20;
  WriteAll(work / "bad.zub", bytes);
  const auto beforeBad = Snapshot(work);

  const PackerRun bad = Packer({"test", "-v", "bad.zub"}, work);
  EXPECT_EQ(bad.exitCode, 3) << bad.out << bad.err;
  EXPECT_NE(bad.err.find("CRC failed in app\\data\\noise.bin"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out.find("All OK"), std::string::npos);
  // The entries after the damaged one are still tested.
  EXPECT_NE(bad.out.find("Testing app\\readme.txt"), std::string::npos) << bad.out;
  EXPECT_EQ(Snapshot(work), beforeBad);

  // Extracting the damaged archive leaves the good files and no damaged one.
  const PackerRun extract = Packer({"extract", "bad.zub", "out"}, work);
  EXPECT_EQ(extract.exitCode, 3) << extract.err;
  EXPECT_FALSE(fs::exists(work / "out" / "app" / "data" / "noise.bin"));
  EXPECT_EQ(ReadAll(work / "out" / "app" / "readme.txt"), "read me");
}

// An executable among the files: filtered by default, not with --no-filters;
// both archives test clean and extract the same bytes.
TEST_F(PackCli, FilteredExecutableTestsAndExtracts) {
  const fs::path exe = "/usr/bin/bash";
  if (!fs::exists(exe)) GTEST_SKIP() << "no executable to pack";
  const std::string code = ReadAll(exe).substr(0, 400000);
  WriteAll(source_ / "app" / "bin" / "tool", code);
  const fs::path filtered = Pack("filtered.zub", {"-m3"});
  const fs::path plain = Pack("plain.zub", {"-m3", "--no-filters"});
  EXPECT_LT(fs::file_size(filtered), fs::file_size(plain));
  const fs::path work = Folder("work");
  for (const fs::path& archive : {filtered, plain}) {
    const PackerRun test = Packer({"test", archive.string()}, work);
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("All OK"), std::string::npos) << test.out;
    const std::string out = archive.stem().string();
    const PackerRun extract = Packer({"extract", archive.string(), out}, work);
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(ReadAll(work / out / "app" / "bin" / "tool"), code);
  }
}

TEST_F(PackCli, InstallerMadeWithSfxExtractsAndTests) {
  // A stand-in module: the archive follows it within the marker search range.
  WriteAll(root_ / "module.bin", std::string(40000, 'M') + Noise(20000, 3));
  const fs::path installer = Pack("setup.exe", {"--sfx=" + (root_ / "module.bin").string()});
  ASSERT_GT(fs::file_size(installer), 60000u);

  const fs::path work = Folder("work");
  const PackerRun test = Packer({"test", installer.string()}, work);
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_TRUE(fs::is_empty(work));

  const PackerRun run = Packer({"extract", installer.string(), "dest"}, work);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Tree(work / "dest"), Tree(source_));
}

TEST_F(PackCli, ExistingFilesFollowTheReplaceOption) {
  const fs::path archive = Pack("app.zub");
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  // Without an option and without a terminal existing files are kept.
  const Case cases[] = {{{}, "mine"},
                        {{"-k"}, "mine"},
                        {{"--keep"}, "mine"},
                        {{"-o"}, "read me"},
                        {{"--overwrite"}, "read me"}};
  int n = 0;
  for (const Case& c : cases) {
    const fs::path work = Folder("work" + std::to_string(n++));
    WriteAll(work / "app" / "readme.txt", "mine");
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(archive.string());
    const PackerRun run = Packer(args, work);
    SCOPED_TRACE(c.options.empty() ? "(none)" : c.options[0]);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadAll(work / "app" / "readme.txt"), c.expected);
    EXPECT_EQ(ReadAll(work / "app" / "data" / "numbers.txt"),
              ReadAll(source_ / "app" / "data" / "numbers.txt"));
  }
}

TEST_F(PackCli, VolumeSetsAreMadeListedTestedAndExtracted) {
  // 64k volumes of an archive of some 190 kB, named by extension.
  Folder("set");
  Folder("numbered");
  const fs::path first =
      Pack("set/app.zub", {"--volume-size", "64k", "--volume-names", "extension", "-m", "1"});
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(root_ / "set")) {
    names.push_back(item.path().filename().string());
    EXPECT_LE(item.file_size(), 65536u) << names.back();
  }
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "app.z00");
  EXPECT_EQ(names.back(), "app.zub");

  const PackerRun listed = Packer({"list", first.string()}, root_);
  EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
  // Each file once, with its whole size.
  EXPECT_NE(listed.out.find("150000"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("noise.bin"), listed.out.rfind("noise.bin")) << listed.out;

  const PackerRun tested = Packer({"test", first.string()}, root_);
  EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("All OK"), std::string::npos) << tested.out;

  const fs::path work = Folder("work");
  const PackerRun extracted = Packer({"extract", first.string(), "out"}, work);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.out << extracted.err;
  EXPECT_EQ(Tree(work / "out" / "app"), Tree(source_ / "app"));

  // Numbered volumes with a size in bytes; sizes that are no sizes are refused.
  Pack("numbered/app.zub", {"--volume-size", "100000"});
  EXPECT_TRUE(fs::exists(root_ / "numbered" / "app.part1.zub"));
  EXPECT_TRUE(fs::exists(root_ / "numbered" / "app.part2.zub"));
  for (const char* size : {"10", "12x", "k", "-5", "99999999999999999G"}) {
    const PackerRun bad = Packer(
        {"create", "--volume-size", size, (root_ / "bad.zub").string(), (source_ / "app").string()},
        root_);
    EXPECT_EQ(bad.exitCode, 2) << size;
    EXPECT_FALSE(fs::exists(root_ / "bad.zub")) << size;
    EXPECT_FALSE(fs::exists(root_ / "bad.part1.zub")) << size;
  }
}

TEST_F(PackCli, BadInputAndOptionsFailClearly) {
  WriteAll(root_ / "notes.txt", "just some text, no archive in here");
  const fs::path archive = Pack("app.zub");
  WriteAll(root_ / "module.bin", "MZ");
  struct Case {
    std::vector<std::string> args;
    int exitCode;  // 2: a usage error, whatever number the parser gives it
    std::string errText;
  };
  const std::string out = (root_ / "new.zub").string();
  const std::string in = (source_ / "app").string();
  const Case cases[] = {
      {{"extract", "missing.zub", "out"}, 6, "cannot open"},
      {{"test", "missing.zub"}, 6, "cannot open"},
      {{"test", "notes.txt"}, 1, "not a Zub archive"},
      {{"extract", "notes.txt", "out"}, 1, "not a Zub archive"},
      {{"test", "source"}, 6, "folder"},
      {{"info", "notes.txt"}, 1, "not a Zub archive"},
      {{"create", out, "missing"}, 1, "input not found: missing"},
      {{}, 2, "subcommand is required"},
      {{"frobnicate"}, 2, "subcommand"},
      {{"test"}, 2, "ARCHIVE is required"},
      {{"info"}, 2, "ARCHIVE is required"},
      {{"check-script"}, 2, "FILE is required"},
      {{"check-script", "missing.txt"}, 2, "missing.txt"},
      {{"extract", "-o", "-k", archive.string()}, 2, "excludes"},
      {{"extract", "--frobnicate", archive.string()}, 2, "frobnicate"},
      {{"test", archive.string(), "extra"}, 2, "extra"},
      {{"create", out}, 2, "INPUT is required"},
      {{"create", "-m", "9", out, in}, 2, "level"},
      {{"create", "--links", "copy", out, in}, 2, "copy"},
      {{"create", "-q", "-v", out, in}, 2, "excludes"},
      {{"create", "--module", "module.bin", out, in}, 2, "--module needs --sfx"},
      {{"create", "--lang", "notes.txt", out, in}, 2, "--lang needs --sfx"},
      {{"create", "--encrypt-headers", out, in}, 2, "--encrypt-headers needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)"
                                : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const PackerRun run = Packer(c.args, root_);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.errText), std::string::npos) << run.err;
  }
  // A failed run creates no destination and no archive.
  EXPECT_FALSE(fs::exists(root_ / "out"));
  EXPECT_FALSE(fs::exists(root_ / "new.zub"));

  const PackerRun version = Packer({"--version"}, root_);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("zubpack ", 0), 0u) << version.out;

  for (const char* command : {"extract", "test"}) {
    const PackerRun help = Packer({command, "--help"}, root_);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find(std::string("zubpack ") + command), std::string::npos) << help.out;
  }
}

TEST_F(PackCli, EncryptedEntryEndsTheRunWithAnError) {
  ArchiveWriter writer;
  writer.Marker();
  writer.MainBlock();
  writer.File("plain.txt", "plain");
  EntryShape secret;
  secret.name = "secret.txt";
  secret.flags = EntryFlags::Encrypted;
  secret.unpackedSize = 16;
  const std::vector<uint8_t> cipher(16, 0x5A);
  writer.Entry(secret, cipher);
  writer.End();
  WriteAll(root_ / "enc.zub", std::string(writer.bytes().begin(), writer.bytes().end()));

  for (const char* command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    const PackerRun run = Packer({command, "enc.zub"}, root_);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
#ifndef _WIN32
    // Without a terminal the packer says how to give the password. (Under
    // Wine the program's input is the console Wine gives it: it asks, and
    // reads the end of the input.)
    EXPECT_NE(run.err.find("secret.txt is encrypted"), std::string::npos) << run.err;
#endif
    EXPECT_NE(run.err.find("Wrong password for secret.txt"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadAll(root_ / "plain.txt"), "plain");
  EXPECT_FALSE(fs::exists(root_ / "secret.txt"));
}

// ---- The driver's test mode, called directly -----------------------------

// A solid archive of three LZ-packed files; the second's recorded CRC is
// `crcDelta` away from its data's.
std::vector<uint8_t> SolidLzArchive(uint32_t crcDelta) {
  ArchiveWriter writer;
  writer.Marker();
  MainShape main;
  main.flags = MainFlags::SolidArchive;
  writer.MainBlock(main);
  writer.Folder("docs");
  LzCompressor compressor(3);
  const std::string contents[] = {std::string(20000, 'a') + "end", Noise(30000, 11) + "tail",
                                  "abcabcabcabcabc" + Noise(500, 12) + "abcabcabcabc"};
  for (int i = 0; i < 3; i++) {
    compressor.BeginEntry(i > 0);
    compressor.Feed(reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size());
    compressor.EndEntry();
    std::vector<uint8_t> packed = compressor.Output();
    compressor.Output().clear();
    EntryShape shape;
    shape.name = "docs\\f" + std::to_string(i) + ".txt";
    shape.unpackedSize = contents[i].size();
    shape.fileCrc = Crc32(contents[i].data(), contents[i].size()) + (i == 1 ? crcDelta : 0);
    shape.method = 0x33;
    shape.unpackVersion = 29;
    shape.attributes = 0x20;
    shape.dosTime = DosTime(2021, 5, 6, 7, 8, 10);
    if (i > 0) shape.flags = EntryFlags::SolidLink;
    writer.Entry(shape, packed);
  }
  writer.End();
  return writer.bytes();
}

class DriverTestMode : public ::testing::Test {
 protected:
  void SetUp() override { ResetExitCode(); }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
    ResetExitCode();
  }

  // Runs the driver in test mode from an empty working folder, which must
  // stay empty.
  void TestArchive(const std::vector<uint8_t>& bytes) {
    WriteAll(temp_.Native("a.zub"),
             std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const fs::path work = temp_.Native("work");
    fs::create_directories(work);
    saved_ = fs::current_path();
    fs::current_path(work);
    ExtractionRequest request;
    request.command = 'T';
    request.masks.AddString("*");
    request.archiveNames.AddString(temp_.Name("a.zub").c_str());
    RunExtraction(request);
    fs::current_path(saved_);
    EXPECT_TRUE(fs::is_empty(work));
  }

  test::TempFolder temp_;
  test::RecordingFrontEnd frontEnd_;
  fs::path saved_ = fs::current_path();
};

TEST_F(DriverTestMode, DecodesSolidLzEntriesAndChecksEveryCrc) {
  TestArchive(SolidLzArchive(0));
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd_.Transcript();
  const std::vector<std::string> names = {"docs", "docs\\f0.txt", "docs\\f1.txt", "docs\\f2.txt"};
  EXPECT_EQ(frontEnd_.announced, names);
  EXPECT_EQ(frontEnd_.errorCount, 0);
}

TEST_F(DriverTestMode, CrcMismatchIsReportedAndTheSolidRunGoesOn) {
  TestArchive(SolidLzArchive(1));
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
  // Only the damaged entry fails: the one after it still decodes correctly.
  EXPECT_EQ(frontEnd_.errorLines, std::vector<std::string>{"CRC failed in docs\\f1.txt"});
  EXPECT_EQ(frontEnd_.announced.size(), 4u);
}

// ---- The packer front end -----------------------------------------------

// Answers the replace question from `typed` as if typed at a terminal.
struct ReplaceRun {
  std::vector<ReplaceAnswer> answers;
  std::string name;
};

ReplaceRun AskReplace(const std::string& typed, int questions, ReplacePolicy policy) {
  std::FILE* input = std::tmpfile();
  std::fwrite(typed.data(), 1, typed.size(), input);
  std::rewind(input);
  PackFrontEndOptions options;
  options.replace = policy;
  options.inputFd = fileno(input);
  options.interactive = true;
  PackFrontEnd frontEnd(options);
  ReplaceRun run;
  char name[kNameCapacity] = "dir\\old.txt";
  for (int i = 0; i < questions; i++) {
    run.answers.push_back(frontEnd.askReplace(name, TimeFields{}, 5));
  }
  run.name = name;
  std::fclose(input);
  return run;
}

// The installer's console letters: y, n, a (yes to all), s (no to all),
// r NAME (rename), c (cancel).
TEST(PackFrontEndTest, ReplaceQuestionTakesTheInstallersAnswers) {
  using A = ReplaceAnswer;
  struct Case {
    std::string typed;
    int questions;
    std::vector<A> answers;
    std::string name;
  };
  const Case cases[] = {
      {"y\n", 1, {A::Replace}, "dir\\old.txt"},
      {"N\n", 1, {A::Keep}, "dir\\old.txt"},
      {"what\nyes\ny\n", 1, {A::Replace}, "dir\\old.txt"},  // asked again: letters only
      {"", 2, {A::Keep, A::Keep}, "dir\\old.txt"},          // end of input: no to all
      {"a\n", 3, {A::Replace, A::Replace, A::Replace}, "dir\\old.txt"},
      {"s\ny\n", 2, {A::Keep, A::Keep}, "dir\\old.txt"},
      {"c\n", 1, {A::Cancel}, "dir\\old.txt"},
      {"r new.txt\n", 1, {A::Rename}, "new.txt"},
      {"r\nnew.txt\n", 1, {A::Rename}, "new.txt"},  // r alone asks for the name
      {"r\n\nn\n", 1, {A::Keep}, "dir\\old.txt"},   // an empty new name asks again
#ifndef _WIN32
      {"r sub/new.txt\n", 1, {A::Rename}, "sub\\new.txt"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const ReplaceRun run = AskReplace(c.typed, c.questions, ReplacePolicy::Ask);
    EXPECT_EQ(run.answers, c.answers);
    EXPECT_EQ(run.name, c.name);
  }
  // Policies answer without reading anything.
  EXPECT_EQ(AskReplace("n\n", 1, ReplacePolicy::ReplaceAll).answers[0], A::Replace);
  EXPECT_EQ(AskReplace("y\n", 1, ReplacePolicy::KeepAll).answers[0], A::Keep);
}

TEST(PackFrontEndTest, ProgressLineTellsRateAndTimeLeft) {
  struct Case {
    uint64_t done, total;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0.0, "  0%  0 B of 0 B"},
      {0, 5000, 1.0, "  0%  0 B of 5.0 kB"},  // no rate yet
      {50000000, 100000000, 2.0, " 50%  50.0 MB of 100.0 MB  25.0 MB/s  0:02 left"},
      {999, 1000000, 1.0, "  0%  999 B of 1.0 MB  999 B/s  16:40 left"},
      {1000000, 3601000000, 1.0, "  0%  1.0 MB of 3.6 GB  1.0 MB/s  1:00:00 left"},
      {7000, 7000, 3.5, "100%  7.0 kB of 7.0 kB  2.0 kB/s  0:00 left"},
      {9000, 7000, 3.0, "100%  9.0 kB of 7.0 kB  3.0 kB/s"},  // past the total: no time left
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text);
  EXPECT_EQ(ByteCount(999949), "999.9 kB");
  EXPECT_EQ(ByteCount(999950), "1.0 MB");
  EXPECT_EQ(ByteCount(UINT64_MAX), "18.4 EB");
}

TEST(PackFrontEndTest, ProgressPercentOnFullCounts) {
  EXPECT_EQ(PackProgressPercent(0, 0), 0);
  EXPECT_EQ(PackProgressPercent(7, 0), 0);
  EXPECT_EQ(PackProgressPercent(150, 100), 100);
  EXPECT_EQ(PackProgressPercent(1, 3), 33);
  EXPECT_EQ(PackProgressPercent(UINT64_MAX - 1, UINT64_MAX), 99);
  EXPECT_EQ(PackProgressPercent(UINT64_MAX / 2, UINT64_MAX), 49);
}

}  // namespace
}  // namespace zub
