// FilterStage: filter definitions carried in the compressed stream and the
// pending filters that transform finished output ranges before they are
// written.
//
// A definition (filter number n) holds a prepared program and counts its
// uses; each definition read from the stream also queues a pending filter:
// a block of the window (position and length), the registers and global
// data of its run. At a flush, every pending filter whose block lies
// complete in the unflushed data is run: the block is copied to the
// machine's memory at 0 (one piece even when it wraps the window), the
// program runs, and its result (start and size from the global header)
// is written instead of the window bytes. Filters queued for the same block
// whose length equals the current result run in a chain on that result.
//
// Limits the stream cannot move: definitions and pending filters are
// counted (kMaxDefinitions, kMaxPending); a pending filter shares its
// definition's program and static data rather than copying them; global
// data is kept only as far as it can reach the machine's data area; a
// definition body is read only as far as it was kept; a block may not be
// longer than the machine memory, so that waiting for it never holds the
// window's flushes back. Filter work is paid
// from an allowance that grows with the output (kWorkPerByte) above one
// machine budget, so that filters queued for a few stream bytes cannot buy
// unbounded work; between runs the front end may stop the work.
#pragma once

#include <cstdint>

#include "common/growable.h"
#include "unpack/filter_machine.h"

namespace zub {

class BitReader;
class LzDecoder;

class FilterStage {
 public:
  static constexpr uint32_t kMaxDefinitions = 1024;
  static constexpr uint32_t kMaxPending = 8192;
  // Work units (instructions, or block bytes of a standard filter) added to
  // the allowance for each byte of output.
  static constexpr int64_t kWorkPerByte = 64;

  FilterStage() = default;
  ~FilterStage();
  FilterStage(const FilterStage&) = delete;
  FilterStage& operator=(const FilterStage&) = delete;

  // Drops all definitions and pending filters.
  void ClearFilters();
  // A non-solid start: ClearFilters, and the output count of the allowance
  // restarts with the window.
  void StartNonSolid();
  // A definition read by the decoder: flags is its first byte, code holds
  // the first min(size, kCodeCapacity) bytes of its body. False stops decoding.
  bool AddFilter(LzDecoder& decoder, uint32_t flags, const uint8_t* code, uint32_t size);
  // Hands on everything between the decoder's writtenPos and windowPos,
  // filtered where filters apply, and advances writtenPos.
  void FlushWindow(LzDecoder& decoder);

  // Room for the body of one definition, allocated on first use; bytes past
  // kCodeCapacity are consumed from the stream but not kept.
  static constexpr uint32_t kCodeCapacity = 0x8000;
  uint8_t* CodeBuffer();

  // For tests: counts of the lists and the allowance left.
  uint32_t DefinitionCount() const { return static_cast<uint32_t>(definitions_.count()); }
  uint32_t PendingCount() const { return static_cast<uint32_t>(pending_.count()); }
  int64_t WorkLeft() const { return workLeft_; }
  FilterMachine& Machine() { return machine_; }

 private:
  struct Definition {
    MachineProgram program;
    uint32_t execCount = 0;
    uint32_t lastBlockLength = 0;
  };
  struct Pending {
    uint32_t blockPos;
    uint32_t blockLength;
    uint32_t execCount;
    uint32_t definition;  // index into definitions_
    bool nextWindow;
    uint32_t initRegisters[7];
    uint8_t* globalData;  // past the fixed header; null when none
    uint32_t globalSize;
  };

  bool ReadDefinition(LzDecoder& decoder, uint32_t flags, BitReader& in, int64_t endBit);
  // Runs f on the block at machine address 0; returns the result size and
  // sets *start. Its definition may be disabled.
  uint32_t RunFilter(LzDecoder& decoder, Pending& f, uint32_t* start);
  void DropPending(Pending& f);

  FilterMachine machine_;
  GrowArray<Definition*> definitions_;
  GrowArray<Pending> pending_;  // in stream order, no gaps
  uint32_t lastFilter_ = 0;
  BitReader* bodyReader_ = nullptr;
  int64_t workLeft_ = kMachineBudget;
  uint32_t creditedPos_ = 0;  // window position up to which output was credited
};

}  // namespace zub
