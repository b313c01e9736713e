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
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string Quote(const std::string& text) {
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  return "'" + text + "'";
#endif
}

struct PackerRun {
  int exitCode = -1;
  std::string out, err;
};

// Starts the built packer in `folder` with no terminal on any stream.
PackerRun Packer(const std::vector<std::string>& args, const fs::path& folder) {
#ifdef _WIN32
  const std::string program = std::string(ZUB_BUILD_DIR) + "/zubpack.exe";
  const std::string nullInput = "NUL";
#else
  const std::string program = std::string(ZUB_BUILD_DIR) + "/zubpack";
  const std::string nullInput = "/dev/null";
#endif
  // Unique names, so that parallel runs of the tests do not meet.
  const std::string tag = std::to_string(std::random_device{}());
  const fs::path outFile = fs::temp_directory_path() / ("zub_pack_cli_out_" + tag + ".txt");
  const fs::path errFile = fs::temp_directory_path() / ("zub_pack_cli_err_" + tag + ".txt");
#ifdef _WIN32
  // The folder may be on another drive than the current one.
  std::string command = "cd /d " + Quote(folder.string()) + " && " + Quote(program);
#else
  std::string command = "cd " + Quote(folder.string()) + " && " + Quote(program);
#endif
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " <" + nullInput + " >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string());
  const int status = std::system(command.c_str());
  PackerRun run;
#ifdef _WIN32
  run.exitCode = status;
#else
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
#endif
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

// Every file (contents) and folder ("<folder>") below root, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(item.path(), root).generic_string();
    tree[rel] = item.is_directory() ? "<folder>" : ReadAll(item.path());
  }
  return tree;
}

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

std::string Noise(size_t size, uint32_t seed) {
  std::string noise;
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245 + 12345;
    noise += static_cast<char>(seed >> 24);
  }
  return noise;
}

class PackCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Native();
    source_ = root_ / "source";
    std::string numbers;
    for (int i = 0; i < 40000; i++) numbers += std::to_string(i * 13) + "\n";
    WriteAll(source_ / "app" / "readme.txt", "read me");
    WriteAll(source_ / "app" / "empty.txt", "");
    WriteAll(source_ / "app" / "data" / "numbers.txt", numbers);
    WriteAll(source_ / "app" / "data" / "noise.bin", Noise(150000, 7));
    stamp_ = fs::last_write_time(source_ / "app" / "readme.txt") - std::chrono::hours(24 * 500);
    fs::last_write_time(source_ / "app" / "readme.txt", stamp_);
  }

  // Packs source/app into `name` below the temp folder (extra options first).
  fs::path Pack(const std::string& name, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((root_ / name).string());
    args.push_back((source_ / "app").string());
    const PackerRun run = Packer(args, root_);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return root_ / name;
  }

  // A fresh empty folder below the temp folder.
  fs::path Folder(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }

  test::TempFolder temp_;
  fs::path root_, source_;
  fs::file_time_type stamp_;
};

TEST_F(PackCli, ExtractRoundTripRestoresContentsAndTimes) {
  const fs::path archive = Pack("app.zub");
  const fs::path work = Folder("work");
  // The destination and its missing parent are created; names are relative
  // to the working folder.
  const PackerRun run = Packer({"extract", archive.string(), "out/deeper"}, work);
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

  const PackerRun good = Packer({"test", "app.zub"}, work);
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

  const PackerRun bad = Packer({"test", "bad.zub"}, work);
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
    EXPECT_NE(bad.exitCode, 0) << size;
    EXPECT_FALSE(fs::exists(root_ / "bad.zub")) << size;
    EXPECT_FALSE(fs::exists(root_ / "bad.part1.zub")) << size;
  }
}

TEST_F(PackCli, BadInputAndOptionsFailClearly) {
  WriteAll(root_ / "notes.txt", "just some text, no archive in here");
  const fs::path archive = Pack("app.zub");
  struct Case {
    std::vector<std::string> args;
    int exitCode;  // -1: any code but 0
    std::string errText;
  };
  const Case cases[] = {
      {{"extract", "missing.zub", "out"}, 6, "cannot open"},
      {{"test", "missing.zub"}, 6, "cannot open"},
      {{"test", "notes.txt"}, 1, "not a Zub archive"},
      {{"extract", "notes.txt", "out"}, 1, "not a Zub archive"},
      {{"test", "source"}, 6, "folder"},
      {{"test"}, -1, "ARCHIVE is required"},
      {{"extract", "-o", "-k", archive.string()}, -1, "excludes"},
      {{"extract", "--frobnicate", archive.string()}, -1, "frobnicate"},
      {{"test", archive.string(), "extra"}, -1, "extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const PackerRun run = Packer(c.args, root_);
    if (c.exitCode < 0) {
      EXPECT_NE(run.exitCode, 0);
    } else {
      EXPECT_EQ(run.exitCode, c.exitCode);
    }
    EXPECT_NE(run.err.find(c.errText), std::string::npos) << run.err;
  }
  // A failed run creates no destination.
  EXPECT_FALSE(fs::exists(root_ / "out"));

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
  EntrySpec secret;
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
  MainSpec main;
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
    EntrySpec shape;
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

TEST(PackFrontEndTest, ReplaceQuestionTakesTheTypedAnswers) {
  using A = ReplaceAnswer;
  struct Case {
    std::string typed;
    int questions;
    std::vector<A> answers;
    std::string name;
  };
  const Case cases[] = {
      {"y\n", 1, {A::Replace}, "dir\\old.txt"},
      {"No\n", 1, {A::Keep}, "dir\\old.txt"},
      {"what\nyes\n", 1, {A::Replace}, "dir\\old.txt"},  // asked again
      {"", 1, {A::Keep}, "dir\\old.txt"},                // end of input keeps
      {"a\n", 3, {A::Replace, A::Replace, A::Replace}, "dir\\old.txt"},
      {"e\ny\n", 2, {A::Keep, A::Keep}, "dir\\old.txt"},
      {"q\n", 1, {A::Cancel}, "dir\\old.txt"},
      {"r\nnew.txt\n", 1, {A::Rename}, "new.txt"},
      {"r\n\nn\n", 1, {A::Keep}, "dir\\old.txt"},  // an empty new name asks again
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
