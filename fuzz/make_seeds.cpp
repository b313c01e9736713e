// Writes the seed corpus of the fuzz targets, made by the packer itself:
//   zub_fuzz_seeds FOLDER     (./build.sh seeds writes fuzz/corpus)
// One subfolder per target, named like the target's source; every file is
// a small input in the target's own form. The output depends only on this
// program, so the committed corpus can be made again at any time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/filter_assembler.h"
#include "pack/lz_compressor.h"
#include "pack/packer.h"
#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace fs = std::filesystem;

namespace zub {
namespace {

void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Text with repeats at many distances, and bytes that look like code.
Bytes SampleText(size_t size) {
  const std::string words[] = {"install ", "the ", "archive ", "folder\r\n", "setup ", "file "};
  Bytes out;
  uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const std::string& w = words[(x >> 16) % 6];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

Bytes SampleCode(size_t size) {
  Bytes out(size);
  uint32_t x = 777;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = x >> 16;
    out[i] = r % 9 == 0 ? 0xE8 : r % 11 == 0 ? 0xE9 : static_cast<uint8_t>(i & 0x3F ? r : 0);
  }
  return out;
}

// A fixed time for every item, so that the seeds come out the same each time.
void FixTimes(const fs::path& tree) {
  const std::chrono::sys_seconds day{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}};
  const auto fixed = fs::file_time_type::clock::from_sys(day);
  for (const auto& item : fs::recursive_directory_iterator(tree)) {
    fs::last_write_time(item.path(), fixed);
  }
}

// Archives as zubpack makes them, from a small tree at every level.
void ArchiveSeeds(const fs::path& out, const fs::path& scratch) {
  const fs::path tree = scratch / "tree";
  fs::create_directories(tree / "app" / "docs");
  fs::create_directories(tree / "app" / "empty");
  const Bytes text = SampleText(3000), code = SampleCode(2000);
  Save(tree / "app", "readme.txt", text);
  Save(tree / "app", "tool.bin", code);
  Save(tree / "app" / "docs", "empty.txt", {});
  const fs::path comment = scratch / "comment.txt";
  Save(scratch, "comment.txt", SampleText(120));
  FixTimes(tree);
  for (int level : {0, 1, 3, 5}) {
    for (bool solid : {false, true}) {
      if (level == 0 && solid) continue;
      CreateOptions options;
      options.output = scratch / "seed.zub";
      options.inputs = {tree / "app"};
      options.level = level;
      options.solid = solid;
      if (level == 3) options.commentFile = comment;
      CreateArchive(options);
      std::string name = "packed-m";
      name += std::to_string(level);
      if (solid) name += "-solid";
      Save(out, name, ReadAll(options.output));
    }
  }
  // Shapes the packer does not write but a reader must take: a main header
  // longer than its fixed fields, an inline comment, blocks of unknown kinds
  // with and without trailing data, a named service block.
  ArchiveWriter w;
  w.Marker();
  Bytes longMain(6 + 5, 0);
  w.Raw(BuildBlock(BlockType::Main, 0, longMain));
  w.File("a.txt", "first entry");
  w.Unknown(0x7C, {1, 2, 3}, Bytes{9, 9, 9, 9});
  w.Unknown(0x77, {4}, std::nullopt);
  w.Service("XYZ", {1, 2}, Bytes{'d', 'a', 't', 'a'});
  w.Folder("dir");
  w.File("dir\\b.txt", "second entry");
  w.Unknown(0x76, {}, std::nullopt);  // the driver stops at the next file
  w.File("late.txt", "not extracted");
  w.End();
  Save(out, "shapes", w.bytes());
  ArchiveWriter inlineComment;
  inlineComment.Marker();
  MainShape main;
  main.inlineComment = {'h', 'i'};
  inlineComment.MainBlock(main);
  inlineComment.File("c.txt", "after an inline comment");
  inlineComment.End();
  Save(out, "inline-comment", inlineComment.bytes());
}

// Entry names that try to leave the destination, each with a little data.
void EscapeSeeds(const fs::path& out) {
  ArchiveWriter w;
  w.Marker();
  w.MainBlock();
  for (const char* name : {"..\\up.txt", "a\\..\\..\\up2.txt", "\\root.txt", "C:\\drive.txt",
                           "\\\\server\\share\\x.txt", "dir/../../slash.txt", "dots...",
                           "blank \\x.txt", ".\\.\\same.txt"}) {
    w.File(name, "escape");
  }
  w.End();
  Save(out, "escaping-names", w.bytes());
}

// The path rules' input: mask, NUL, name.
void PathSeeds(const fs::path& out) {
  const std::pair<const char*, const char*> seeds[] = {
      {"*", "..\\up.txt"}, {"*.txt", "a\\..\\..\\b.txt"},  {"dir\\*", "dir\\x\\y"},
      {"*.", "C:\\name"},  {"?a*.*", "\\\\srv\\share\\f"}, {"x*", "/abs/path;12"},
      {"*.*", ".\\.\\"},   {"name", "na:me\x01?*"},
  };
  int i = 0;
  for (const auto& [mask, name] : seeds) {
    Bytes seed(mask, mask + std::strlen(mask));
    seed.push_back(0);
    seed.insert(seed.end(), name, name + std::strlen(name));
    Save(out, "names-" + std::to_string(i++), seed);
  }
}

// Installer scripts using every command, blocks, quotes and references.
void ScriptSeeds(const fs::path& out) {
  const std::string scripts[] = {
      "; A comment line\r\nTitle=Hello installer\r\nText\r\n{\r\n<b>Hello</b> installs "
      "things.\r\n}\r\nPath=%ProgramFiles%\\Hello\r\nSavePath\r\nOverwrite=1\r\n",
      "Silent=1\nTempMode\nSetup=setup.exe /quiet \"a b\"\nPresetup=\"pre run.exe\" -x\n"
      "Delete=old\\*.dll\n",
      "License=Licence agreement\n{\nYou may use it.\n}\nShortcut=D, \"app.exe\", , "
      "\"The app\", App, app.ico\nShortcut=P, tool.exe -v, Tools, Tool, Tool\n",
      "TempMode=Install now?\nInstaller\nExtSign=zub\nPath=\"\"quoted\"\" path\nText\n"
      "no block line\nTitle=%sfxname% %UNDEFINED%\n",
  };
  int i = 0;
  for (const std::string& script : scripts) {
    Save(out, "script-" + std::to_string(i++), Bytes(script.begin(), script.end()));
  }
}

// Volume sets as the packer cuts them, in the volume target's form: flags
// (bit 0 numbered names, bit 1 solid), the count, the 16-bit length of each
// volume but the last, then the volumes.
void VolumeSeeds(const fs::path& out, const fs::path& scratch) {
  const fs::path tree = scratch / "volume-tree";
  fs::create_directories(tree / "set");
  Save(tree / "set", "a.txt", SampleText(900));
  Save(tree / "set", "b.bin", SampleCode(700));
  FixTimes(tree);
  for (bool numbered : {true, false}) {
    for (bool solid : {false, true}) {
      for (uint64_t volumeSize : {400, 900}) {
        const fs::path folder = scratch / "volumes";
        fs::remove_all(folder);
        fs::create_directories(folder);
        CreateOptions options;
        options.output = folder / "set.zub";
        options.inputs = {tree / "set"};
        options.level = solid ? 3 : 1;
        options.solid = solid;
        options.volumeSize = volumeSize;
        options.numberedVolumes = numbered;
        const CreateSummary summary = CreateArchive(options);
        std::vector<Bytes> parts;
        for (const fs::path& volume : summary.volumes) parts.push_back(ReadAll(volume));
        if (parts.empty() || parts.size() > 6) continue;
        Bytes seed = {static_cast<uint8_t>((numbered ? 1 : 0) | (solid ? 2 : 0)),
                      static_cast<uint8_t>(parts.size())};
        for (size_t i = 0; i + 1 < parts.size(); i++) {
          seed.push_back(static_cast<uint8_t>(parts[i].size()));
          seed.push_back(static_cast<uint8_t>(parts[i].size() >> 8));
        }
        for (const Bytes& part : parts) seed.insert(seed.end(), part.begin(), part.end());
        std::string name = numbered ? "numbered" : "extension";
        name += solid ? "-solid-" : "-";
        name += std::to_string(volumeSize);
        Save(out, name, seed);
      }
    }
  }
}

// Streams the compressor made with filters (calls, delta records, a mixed
// entry, and solid pairs whose second entry uses the definitions of the
// first), behind the filter-stage target's 4-byte head.
namespace filter_stage {

constexpr size_t kEntry = 32 * 1024;  // each entry, so one declared size fits both

Bytes Code(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < kEntry) {
    if (rng() % 4 == 0) {
      const uint32_t rel = rng() % 4096 - 2048;
      out.push_back(0xE8);
      for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(rel >> (8 * k)));
    } else {
      out.push_back(static_cast<uint8_t>(0x40 + rng() % 64));
    }
  }
  out.resize(kEntry);
  return out;
}

Bytes Samples(uint32_t channels, double step) {
  Bytes out;
  for (size_t i = 0; out.size() < kEntry; i++) {
    for (uint32_t c = 0; c < channels; c++) {
      out.push_back(static_cast<uint8_t>(static_cast<int>(100 * std::sin(i * step + c)) + 3 * c));
    }
  }
  out.resize(kEntry);
  return out;
}

Bytes Pack(zub::LzCompressor& c, const Bytes& data, bool solid) {
  c.BeginEntry(solid);
  c.Feed(data.data(), data.size());
  c.EndEntry();
  Bytes out = c.Output();
  c.Output().clear();
  return out;
}

void Write(const fs::path& dir, const std::string& name, const Bytes& first, const Bytes* second) {
  Bytes seed = {static_cast<uint8_t>(second ? 1 : 0), 128, 0, kEntry / 1024};
  Bytes a = first, b = second ? *second : Bytes();
  if (second) {
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);  // after the end of an entry's data nothing is read
    b.resize(n, 0);
  }
  seed.insert(seed.end(), a.begin(), a.end());
  seed.insert(seed.end(), b.begin(), b.end());
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

}  // namespace filter_stage

void FilterStageSeeds(const fs::path& dir) {
  using namespace filter_stage;
  fs::create_directories(dir);
  Bytes mixed = Code(3);
  const Bytes pcm = Samples(4, 0.05);
  std::copy(pcm.begin(), pcm.begin() + kEntry / 2, mixed.begin() + kEntry / 2);
  const std::vector<std::pair<std::string, Bytes>> singles = {
      {"calls", Code(1)},        {"stereo", Samples(4, 0.02)},
      {"rgb", Samples(3, 0.01)}, {"records", Samples(12, 0.3)},
      {"mixed", mixed},
  };
  for (int level : {3, 5}) {
    for (const auto& [name, data] : singles) {
      zub::LzCompressor c(level);
      Write(dir, name + "-m" + std::to_string(level), Pack(c, data, false), nullptr);
    }
  }
  // Solid pairs: the second entry reuses or adds definitions.
  const std::vector<std::pair<Bytes, Bytes>> pairs = {
      {Code(4), Code(5)}, {Code(6), Samples(2, 0.04)}, {Samples(4, 0.02), Code(7)}};
  int n = 0;
  for (const auto& [x, y] : pairs) {
    zub::LzCompressor c(3);
    const Bytes first = Pack(c, x, false);
    const Bytes second = Pack(c, y, true);
    Write(dir, "solid-" + std::to_string(n++), first, &second);
  }
}

// Plain headers for the encrypted-header target, which seals them: a mode
// byte (bit 0 the newer cipher version, bit 1 CRCs fixed, bit 2 a damaged
// salt), then records of (units − 1, the header in 16-byte units, the data
// length, the data).
void EncryptedHeaderSeeds(const fs::path& out) {
  const auto record = [](Bytes& seed, Bytes header, const std::string& data) {
    header.resize((header.size() + 15) / 16 * 16, 0);
    seed.push_back(static_cast<uint8_t>(header.size() / 16 - 1));
    seed.insert(seed.end(), header.begin(), header.end());
    seed.push_back(static_cast<uint8_t>(data.size()));
    seed.insert(seed.end(), data.begin(), data.end());
  };
  for (uint8_t mode : {3, 2, 7}) {
    Bytes seed = {mode};
    record(seed, BuildEntryHeader(StoredFile("a.txt", "hello")), "hello");
    record(seed, BuildEntryHeader(FolderEntry("dir")), "");
    record(seed, BuildEntryHeader(StoredFile("dir\\b.txt", "second file")), "second file");
    record(seed, BuildEndHeader({}), "");
    Save(out, "headers-" + std::to_string(mode), seed);
  }
}

// PPMd blocks for the PPMd target: round trips of text and code (head bit
// 7), and the range data the encoder made for the same, to be decoded
// (head: order bits, new model, escape, memory and declared size).
void PpmdSeeds(const fs::path& out) {
  const Bytes text = SampleText(3000), code = SampleCode(2000);
  int n = 0;
  for (uint8_t orderBits : {3, 7, 15}) {
    const int order = PpmOrderOfBits(orderBits);
    if (order < kPpmMinOrder) continue;
    for (const Bytes* data : {&text, &code}) {
      const uint8_t memory = 1;  // 2 MiB
      Bytes trip = {static_cast<uint8_t>(0x80 | 0x20 | orderBits), memory, 0, 0};
      trip.insert(trip.end(), data->begin(), data->end());
      Save(out, "round-trip-" + std::to_string(n), trip);
      Bytes packed;
      PpmEncoder encoder(packed);
      encoder.StartNewModel(order, memory + 1);
      for (uint8_t byte : *data) encoder.Literal(byte);
      encoder.EndOfData();
      // The target writes the block's flag and memory bytes itself.
      Bytes decode = {static_cast<uint8_t>(0x20 | orderBits),
                      static_cast<uint8_t>(memory | ((data->size() / 4096 + 1) << 2)), 0, 0};
      if (packed.size() > 2) decode.insert(decode.end(), packed.begin() + 2, packed.end());
      Save(out, "decode-" + std::to_string(n++), decode);
    }
  }
}

// Module files with a translation block before an archive: the shipped
// translations, and a small block with escapes and a line left open.
void TranslationSeeds(const fs::path& out, const fs::path& source) {
  ArchiveWriter archive;
  archive.Marker();
  archive.MainBlock();
  archive.End();
  const Bytes module(3000, 0x90);
  Bytes small = {'*', '*'};
  const std::string text =
      "*messages***\r\n28968711=\"Schlie\\\"en\\n\"\r\n3478d231=\"120*110\"\n"
      "50a17ae8=\"RTL\"\n077e53df=\"no closing quote\r\n";
  small.insert(small.end(), text.begin(), text.end());
  const fs::path lang = source / "resources" / "lang";
  int n = 0;
  for (const Bytes& block : {small, ReadAll(lang / "de.txt"), ReadAll(lang / "he.txt")}) {
    Bytes seed = module;
    seed.insert(seed.end(), block.begin(), block.end());
    seed.insert(seed.end(), archive.bytes().begin(), archive.bytes().end());
    Save(out, "module-" + std::to_string(n++), seed);
  }
}

// The LZ decoder's input: a 4-byte head (split flag and point, version,
// declared size in KiB) and packed data.
void LzSeeds(const fs::path& out) {
  const Bytes text = SampleText(6000), code = SampleCode(5000);
  for (int level : {1, 3, 5}) {
    for (const Bytes* data : {&text, &code}) {
      const Bytes packed = LzCompress(data->data(), data->size(), level);
      Bytes seed(4 + packed.size());
      seed[3] = static_cast<uint8_t>((data->size() + 1023) / 1024);
      std::copy(packed.begin(), packed.end(), seed.begin() + 4);
      std::string name = "m";
      name += std::to_string(level);
      name += data == &text ? "-text" : "-code";
      Save(out, name, seed);
      seed[0] = 1;  // the same data read as two solid entries
      seed[1] = 128;
      name += "-split";
      Save(out, name, seed);
    }
  }
}

// The filter machine's input: seven initial registers, then program code.
void MachineSeeds(const fs::path& out) {
  using A = AsmOperand;
  auto withRegisters = [](uint32_t r4, const Bytes& code) {
    Bytes seed(28 + code.size(), 0);
    seed[0] = 4;      // R0: channels
    seed[13] = 0xC0;  // R3 = 0x3C000
    seed[14] = 0x03;
    seed[16] = static_cast<uint8_t>(r4);  // R4: block length
    seed[17] = static_cast<uint8_t>(r4 >> 8);
    std::copy(code.begin(), code.end(), seed.begin() + 28);
    return seed;
  };
  FilterAssembler loop;  // sums the block into R1, byte by byte
  loop.Op(kOpMove, A::Reg(0), A::Imm(0));
  loop.Op(kOpMove, A::Reg(1), A::Imm(0));
  loop.Op(kOpCompare, A::Reg(0), A::Reg(4));
  loop.Op(kOpJumpIfAboveOrEqual, A::Imm(8));
  loop.OpB(kOpAdd, A::Reg(1), A::Mem(0));
  loop.Op(kOpIncrement, A::Reg(0));
  loop.Op(kOpJump, A::Imm(2));
  loop.Op(kOpNoOperation);
  loop.Op(kOpReturn);
  Save(out, "sum-loop", withRegisters(200, loop.Code()));
  FilterAssembler stack;  // calls, the stack and the flags
  stack.Op(kOpPushAll);
  stack.Op(kOpCall, A::Imm(4));
  stack.Op(kOpPopAll);
  stack.Op(kOpReturn);
  stack.Op(kOpPushFlags);
  stack.Op(kOpShiftLeft, A::Reg(2), A::Imm(3));
  stack.Op(kOpMultiply, A::Reg(2), A::Reg(4));
  stack.Op(kOpDivide, A::Reg(2), A::Imm(7));
  stack.Op(kOpPopFlags);
  stack.Op(kOpReturn);
  Save(out, "call-stack", withRegisters(64, stack.Code()));
  FilterAssembler data;  // static data and absolute addresses
  data.StaticData({1, 2, 3, 4, 5, 6, 7, 8});
  data.Op(kOpMove, A::Abs(0x3C020), A::Imm(0));
  data.Op(kOpMove, A::Abs(0x3C01C), A::Reg(4));
  data.Op(kOpXor, A::Mem(0), A::Abs(0x3C040));
  data.Op(kOpReturn);
  Save(out, "static-data", withRegisters(16, data.Code()));
}

}  // namespace
}  // namespace zub

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zub_fuzz_seeds FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path scratch = fs::temp_directory_path() / ("zub-seeds-" + std::to_string(getpid()));
  try {
    fs::create_directories(scratch);
    zub::ArchiveSeeds(out / "archive_reader_fuzz", scratch);
    zub::LzSeeds(out / "lz_decoder_fuzz");
    zub::ArchiveSeeds(out / "whole_run_fuzz", scratch);
    zub::EscapeSeeds(out / "whole_run_fuzz");
    zub::PathSeeds(out / "path_rules_fuzz");
    zub::ScriptSeeds(out / "script_fuzz");
    zub::VolumeSeeds(out / "volume_fuzz", scratch);
    zub::FilterStageSeeds(out / "filter_stage_fuzz");
    zub::EncryptedHeaderSeeds(out / "encrypted_header_fuzz");
    zub::PpmdSeeds(out / "ppmd_fuzz");
    zub::TranslationSeeds(out / "translation_fuzz", ZUB_SOURCE_DIR);
    zub::MachineSeeds(out / "filter_machine_fuzz");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zub_fuzz_seeds: %s\n", e.what());
    fs::remove_all(scratch);
    return 1;
  }
  fs::remove_all(scratch);
  return 0;
}
