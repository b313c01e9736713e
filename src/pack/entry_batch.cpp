/*
 * Packs files on a pool of worker threads. Submit queues a path and returns a future. A worker
 * pops the job, reads the file and fills a PackedFile with the bytes, the CRC and, when
 * worthwhile, packed data. A caller can run queued jobs on its own thread through HelpOne. Each
 * thread builds its own Tools on first use, so compressors are never shared. The queue and the
 * stop flag are the shared state, guarded by mutex_. In solid mode a job only reads, checksums and
 * samples the file, leaving compression to the packer.
 */
#include "pack/entry_batch.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "common/crc32.h"
#include "pack/aes_encryptor.h"
#include "pack/packer.h"

namespace zub {
namespace fs = std::filesystem;

// Packs a sample with the fastest LZ settings and discards the output. The sample must lose more
// than 1/64 of its size: a 65536-byte sample has to pack below 64512 bytes.
bool SampleShrinks(LzCompressor& sampler, const uint8_t* sample, size_t size) {
  sampler.BeginEntry(false);
  sampler.Feed(sample, size);
  sampler.EndEntry();
  const uint64_t packed = sampler.EntryPackedSize();
  sampler.Output().clear();
  return packed < size - size / 64;
}

// When sealed, both sizes go through SealedSize first, so the packed data must land in a smaller
// sealed size to count as fitting.
bool PackedFits(uint64_t packed, uint64_t size, bool sealed) {
  return sealed ? SealedSize(packed) < SealedSize(size) : packed < size;
}

// A worker's own compressors, made when it meets its first file.
struct EntryBatch::Tools {
  std::unique_ptr<EntryCompressor> compressor;
  std::unique_ptr<LzCompressor> sampler;
};

EntryBatch::EntryBatch(const BatchSettings& settings) : settings_(settings) {
  // A thread count below 1 still starts one worker.
  const int count = std::max(1, settings_.threads);
  for (int i = 0; i < count; i++) workers_.emplace_back([this] { Work(); });
}

EntryBatch::~EntryBatch() {
  {
    // The stop flag is set under the lock, so a worker cannot miss it between checking its
    // predicate and waiting.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::future<PackedFile> EntryBatch::Submit(const fs::path& file) {
  Job job{file, {}};
  // The future is taken before the job moves into the queue, because the promise then belongs to
  // the queued job.
  std::future<PackedFile> result = job.result.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return result;
}

void EntryBatch::Work() {
  Tools tools;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate guards against spurious wakeups. A worker returns as soon as stop_ is set.
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so other threads can take jobs meanwhile.
    Run(job, tools);
  }
}

// Returns false at once when the queue is empty. Otherwise it runs one job with helperTools_,
// which is built on its first use.
bool EntryBatch::HelpOne() {
  Job job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  if (!helperTools_) helperTools_ = std::make_unique<Tools>();
  Run(job, *helperTools_);
  return true;
}

void EntryBatch::Run(Job& job, Tools& tools) {
  try {
    // An exception from Pack goes into the future and is rethrown from get().
    job.result.set_value(Pack(job.file, tools));
  } catch (...) {
    job.result.set_exception(std::current_exception());
  }
}

PackedFile EntryBatch::Pack(const fs::path& file, Tools& tools) {
  const std::u8string name = file.u8string();
  const std::string shown(name.begin(), name.end());
  PackedFile result;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PackError("cannot read " + shown);
    std::vector<uint8_t>& data = result.data;
    // Reads in kFeedPiece pieces, growing the buffer and trimming it to what was read. It stops at
    // end of file, on an error, or once the data passes kLargestFile.
    for (;;) {
      const size_t at = data.size();
      data.resize(at + kFeedPiece);
      in.read(reinterpret_cast<char*>(data.data() + at), std::streamsize(kFeedPiece));
      data.resize(at + size_t(in.gcount()));
      if (!in || data.size() > kLargestFile) break;
    }
    if (in.bad()) throw PackError("read error in " + shown);
    if (data.size() > kLargestFile) throw PackError(shown + " changed while it was packed");
  }
  const std::vector<uint8_t>& data = result.data;
  // The running CRC starts at kCrcInit and is inverted at the end to give the final value.
  result.crc = ~Crc32Update(kCrcInit, data.data(), data.size());
  const size_t size = data.size();
  // Empty files, and files whose sample does not shrink, return with no packed data and
  // `compressed` false.
  if (size == 0) return result;
  if (!tools.sampler) tools.sampler = std::make_unique<LzCompressor>(kLzFastest);
  if (!SampleShrinks(*tools.sampler, data.data(), std::min(size, kShrinkSample))) return result;

  if (!tools.compressor) {
    tools.compressor = std::make_unique<EntryCompressor>(settings_.level, settings_.method);
    if (!settings_.filters) tools.compressor->SetFilters(false);
    // Searching the next chunk beside the parse pays on long files, which
    // often come alone or last, when other workers are idle.
    tools.compressor->SetFinderThread(true);
  }
  // In solid mode the worker only marks the file and measures a method trial. The packer
  // compresses it in order.
  if (settings_.solid) {
    Prepare(result, tools);
    return result;
  }
  EntryCompressor& compressor = *tools.compressor;
  std::vector<uint8_t>& packed = result.packed;
  // Moves the compressor's output into `packed` and reports whether it still fits. Feeding stops
  // as soon as it no longer does.
  auto take = [&] {
    std::vector<uint8_t>& ready = compressor.Output();
    packed.insert(packed.end(), ready.begin(), ready.end());
    ready.clear();
    return PackedFits(packed.size(), size, settings_.sealed);
  };
  bool fits = true;
  // Files up to kMethodSample may be coded in one call. Larger ones first choose a method from
  // their start and are then fed in pieces.
  if (size <= kMethodSample && compressor.CodeWhole(data.data(), size)) {
    fits = take() && compressor.ok();
  } else {
    compressor.Choose(data.data(), std::min(size, kMethodSample), false);
    compressor.BeginEntry(false);
    for (size_t at = 0; at < size && fits; at += kFeedPiece) {
      compressor.Feed(data.data() + at, std::min(kFeedPiece, size - at));
      fits = take();
    }
    if (fits) {
      compressor.EndEntry();
      fits = take() && compressor.ok();
    }
  }
  // When the packed data does not fit, the entry is dropped and the file is kept stored.
  if (!fits) {
    compressor.DropEntry();
    packed.clear();
    return result;
  }
  result.compressed = true;
  return result;
}

void EntryBatch::Prepare(PackedFile& result, Tools& tools) {
  result.shrinks = true;
  // A shorter start of a solid entry keeps the method before it: the packer
  // tries it itself in the rare case that needs a trial.
  const size_t sample = std::min(result.data.size(), kMethodSample);
  // No trial is made when the compressor does not try methods or the sample is shorter than
  // kSwitchMinSample. `trial` then stays as it was.
  if (!tools.compressor->TriesMethods() || sample < kSwitchMinSample) return;
  result.trial = tools.compressor->Measure(result.data.data(), sample);
}

}  // namespace zub
