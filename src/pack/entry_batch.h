// Packing the files of an archive on several threads. Each file is read
// whole and checked by one of the workers; the packer takes the results in
// the order it asked for them and writes them as they come.
//   non-solid  the worker compresses the file on its own: a non-solid entry
//              starts from nothing, so its bytes are the same whichever
//              worker (or the packer's own compressor) packed it;
//   solid      each file continues the one stream, which only the packer
//              codes; the workers do what needs no stream state ahead of
//              it: reading, the checksum, the shrink test, and the method
//              trial on the file's start, which starts both methods afresh.
// Either way the archive does not depend on the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pack/entry_compressor.h"
#include "pack/lz_compressor.h"
#include "pack/pack_method.h"

namespace zub {

// A sample of this many bytes from the start of a file is tried first: a
// file whose sample does not shrink is stored without compressing the rest.
inline constexpr size_t kShrinkSample = 64 * 1024;
// The start of a file on which LZ and PPMd are tried (method auto).
inline constexpr size_t kMethodSample = 512 * 1024;
// Entry data is fed to the compressor in pieces of this size.
inline constexpr size_t kFeedPiece = 1 << 20;

// Whether sample (the start of a file, or all of a small one) shrinks at
// the fastest level, on the given compressor.
bool SampleShrinks(LzCompressor& sampler, const uint8_t* sample, size_t size);

// Whether packed bytes of an entry of size bytes still beat storing it
// (encrypted data grows to whole cipher blocks).
bool PackedFits(uint64_t packed, uint64_t size, bool sealed);

struct PackedFile {
  std::vector<uint8_t> data;  // the file as read
  uint32_t crc = 0;           // of data, finished
  bool compressed = false;
  std::vector<uint8_t> packed;  // when compressed
  // Solid: whether the start shrinks (the packer compresses the file), and
  // the method trial on it, if made.
  bool shrinks = false;
  std::optional<MethodTrial> trial;
};

struct BatchSettings {
  int threads = 2;
  int level = 3;
  MethodOptions method;
  bool filters = true;
  bool sealed = false;  // the data is encrypted after packing
  bool solid = false;   // prepare files for the packer's stream, do not compress them
};

class EntryBatch {
 public:
  explicit EntryBatch(const BatchSettings& settings);
  ~EntryBatch();
  EntryBatch(const EntryBatch&) = delete;
  EntryBatch& operator=(const EntryBatch&) = delete;

  // Files up to this size are packed by the workers; the packer streams
  // larger ones itself.
  static constexpr uint64_t kLargestFile = 64ull << 20;

  // Queues a file. The result (or the error met, thrown again by get())
  // comes when a worker has packed it.
  std::future<PackedFile> Submit(const std::filesystem::path& file);
  // Takes the oldest queued job that no worker has started and does it on
  // the calling thread (one thread only: it has tools of its own), so that
  // a packer waiting for a result can help the workers instead; false when
  // no job is waiting.
  bool HelpOne();

 private:
  struct Job {
    std::filesystem::path file;
    std::promise<PackedFile> result;
  };
  struct Tools;
  void Work();
  void Run(Job& job, Tools& tools);
  PackedFile Pack(const std::filesystem::path& file, Tools& tools);
  // The solid form of Pack: the file read, its checksum, shrink test and trial.
  void Prepare(PackedFile& result, Tools& tools);

  BatchSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
  std::unique_ptr<Tools> helperTools_;  // the helping thread's
};

}  // namespace zub
