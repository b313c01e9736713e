#include "unpack/filter_stage.h"

#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/front_end.h"
#include "common/heap.h"
#include "common/messages.h"
#include "unpack/bit_stream.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_stream.h"

namespace zub {

namespace {

// The flags of a definition's first byte.
constexpr uint32_t kNumberFollows = 0x80;
constexpr uint32_t kStartPlus258 = 0x40;
constexpr uint32_t kLengthFollows = 0x20;
constexpr uint32_t kRegistersFollow = 0x10;
constexpr uint32_t kGlobalDataFollows = 0x08;
constexpr uint32_t kStartBonus = 258;
// Program and global-data sizes stay below this.
constexpr uint32_t kSizeLimit = 0x10000;
constexpr uint32_t kInitialR3 = kMachineGlobal;
// Global data past the fixed header that can reach the data area.
constexpr uint32_t kGlobalDataRoom = kMachineDataArea - kMachineFixedGlobal;

}  // namespace

FilterStage::~FilterStage() {
  ClearFilters();
  definitions_.Release();
  pending_.Release();
  if (bodyReader_ != nullptr) {
    bodyReader_->~BitReader();
    MemFree(bodyReader_);
  }
}

uint8_t* FilterStage::CodeBuffer() {
  if (bodyReader_ == nullptr) {
    void* p = MemAlloc(sizeof(BitReader));
    if (p == nullptr) FailMemory();
    bodyReader_ = new (p) BitReader();
  }
  return bodyReader_->buffer;
}

void FilterStage::DropPending(Pending& f) {
  MemFree(f.globalData);
  f.globalData = nullptr;
}

void FilterStage::ClearFilters() {
  for (size_t i = 0; i < definitions_.count(); i++) {
    definitions_[i]->~Definition();
    MemFree(definitions_[i]);
  }
  definitions_.Clear();
  for (size_t i = 0; i < pending_.count(); i++) DropPending(pending_[i]);
  pending_.Clear();
  lastFilter_ = 0;
}

void FilterStage::StartNonSolid() {
  ClearFilters();
  creditedPos_ = 0;
}

bool FilterStage::AddFilter(LzDecoder& decoder, uint32_t flags, const uint8_t* code,
                            uint32_t size) {
  uint8_t* body = CodeBuffer();
  const uint32_t kept = size < kCodeCapacity ? size : kCodeCapacity;
  if (code != body) std::memcpy(body, code, kept);
  // Fields are never read past the kept bytes; the zeros cover the peek.
  std::memset(body + kept, 0, BitReader::kBufferSlack);
  machine_.Allocate();
  bodyReader_->Reset();
  return ReadDefinition(decoder, flags, *bodyReader_, int64_t{kept} * 8);
}

bool FilterStage::ReadDefinition(LzDecoder& decoder, uint32_t flags, BitReader& in,
                                 int64_t endBit) {
  auto past = [&in, endBit]() { return int64_t{in.bytePos} * 8 + in.bitPos > endBit; };

  uint32_t n = lastFilter_;
  if (flags & kNumberFollows) {
    n = in.ReadNumber();
    if (n == 0) {
      ClearFilters();
    } else {
      n--;
    }
  }
  if (past() || n > definitions_.count()) return false;
  const bool fresh = n == definitions_.count();
  if ((fresh && definitions_.count() >= kMaxDefinitions) || pending_.count() >= kMaxPending) {
    return false;
  }

  Pending f{};
  f.definition = n;
  f.execCount = fresh ? 0 : definitions_[n]->execCount + 1;
  uint32_t offset = in.ReadNumber();
  if (flags & kStartPlus258) offset += kStartBonus;
  f.blockPos = (decoder.windowPos + offset) & kWindowMask;
  if (flags & kLengthFollows) {
    f.blockLength = in.ReadNumber();
  } else {
    f.blockLength = fresh ? 0 : definitions_[n]->lastBlockLength;
  }
  // A block longer than the machine memory is filtered over its first
  // kMachineMemory bytes (the copy is clipped). One the window cannot hold
  // whole between two flushes would never complete, while the decoder went
  // on overwriting the bytes it holds back.
  if (f.blockLength > kWindowSize - LzDecoder::kFlushMargin) return false;
  f.nextWindow = decoder.writtenPos != decoder.windowPos &&
                 offset >= ((decoder.writtenPos - decoder.windowPos) & kWindowMask);
  f.initRegisters[3] = kInitialR3;
  f.initRegisters[4] = f.blockLength;
  f.initRegisters[5] = f.execCount;
  if (flags & kRegistersFollow) {
    const uint32_t mask = in.ReadBits(7);
    for (uint32_t i = 0; i < 7; i++) {
      if (mask & (1u << i)) f.initRegisters[i] = in.ReadNumber();
    }
  }
  if (past()) return false;

  Definition* def = nullptr;
  if (fresh) {
    const uint32_t codeSize = in.ReadNumber();
    if (past() || codeSize == 0 || codeSize >= kSizeLimit) return false;
    GrowArray<uint8_t> programCode;
    for (uint32_t i = 0; i < codeSize; i++) {
      const uint8_t b = static_cast<uint8_t>(in.ReadBits(8));
      if (past()) return false;
      // The check byte and the standard-program CRC cover the whole code,
      // so all of it is kept (it lies within the kept body).
      programCode.Push(b);
    }
    void* p = MemAlloc(sizeof(Definition));
    if (p == nullptr) FailMemory();
    def = new (p) Definition();
    machine_.PrepareProgram(programCode.data(), codeSize, def->program);
  }

  if (flags & kGlobalDataFollows) {
    const uint32_t dataSize = in.ReadNumber();
    bool ok = !past() && dataSize < kSizeLimit;
    if (ok) {
      f.globalSize = dataSize < kGlobalDataRoom ? dataSize : kGlobalDataRoom;
      f.globalData = static_cast<uint8_t*>(MemAlloc(f.globalSize > 0 ? f.globalSize : 1));
      if (f.globalData == nullptr) FailMemory();
      for (uint32_t i = 0; i < dataSize && ok; i++) {
        const uint8_t b = static_cast<uint8_t>(in.ReadBits(8));
        ok = !past();
        if (i < f.globalSize) f.globalData[i] = b;
      }
    }
    if (!ok) {
      DropPending(f);
      if (def != nullptr) {
        def->~Definition();
        MemFree(def);
      }
      return false;
    }
  }

  if (fresh) {
    definitions_.Push(def);
  } else {
    definitions_[n]->execCount++;
  }
  definitions_[n]->lastBlockLength = f.blockLength;
  lastFilter_ = n;
  pending_.Push(f);
  return true;
}

uint32_t FilterStage::RunFilter(LzDecoder& decoder, Pending& f, uint32_t* start) {
  FilterMachine& m = machine_;
  uint8_t* const header = m.memory + kMachineGlobal;
  const uint64_t written = static_cast<uint64_t>(decoder.writtenFileSize);

  // The header keeps the registers as the definition gave them; the
  // machine's R6 is the file offset of the block.
  for (uint32_t i = 0; i < 7; i++) StoreLE32(header + 4 * i, f.initRegisters[i]);
  f.initRegisters[6] = static_cast<uint32_t>(written);
  for (uint32_t i = 0; i < 7; i++) m.R[i] = f.initRegisters[i];
  m.R[7] = kMachineMemory;
  m.flags = 0;
  StoreLE32(header + kGlobalBlockLength, f.blockLength);
  StoreLE32(header + kGlobalResultStart, 0);
  StoreLE32(header + kGlobalWrittenLow, static_cast<uint32_t>(written));
  StoreLE32(header + kGlobalWrittenHigh, static_cast<uint32_t>(written >> 32));
  StoreLE32(header + kGlobalExecCount, f.execCount);
  std::memset(header + kGlobalExecCount + 4, 0, kMachineFixedGlobal - kGlobalExecCount - 4);
  if (f.globalSize > 0) std::memcpy(header + kMachineFixedGlobal, f.globalData, f.globalSize);

  MachineProgram& program = definitions_[f.definition]->program;
  const uint32_t globalEnd = kMachineFixedGlobal + f.globalSize;
  const uint32_t staticRoom = kMachineDataArea - globalEnd;
  // Static data of a whole data area or more is not placed at all (the
  // program keeps at most kMachineDataArea bytes, so that count means more).
  uint32_t staticSize = static_cast<uint32_t>(program.staticData.count());
  if (staticSize >= kMachineDataArea) staticSize = 0;
  if (staticSize > staticRoom) staticSize = staticRoom;
  if (staticSize > 0) std::memcpy(header + globalEnd, program.staticData.data(), staticSize);

  MachineInstruction* commands = program.commands.data();
  const uint32_t count = static_cast<uint32_t>(program.commands.count());
  if (count > 0 && commands[0].opcode == kOpRunStandardFilter) {
    // Native work is paid by the block bytes; without the allowance the
    // block is left as it is.
    const int64_t cost = m.StandardFilterCost(commands[0].op1.value);
    if (workLeft_ >= cost) {
      workLeft_ -= cost;
      int64_t used = 0;
      m.RunProgram(commands, count, kMachineBudget, &used);
    }
  } else if (count > 0) {
    const int64_t budget =
        workLeft_ < kMachineBudget ? (workLeft_ > 0 ? workLeft_ : 0) : int64_t{kMachineBudget};
    int64_t used = 0;
    if (!m.RunProgram(commands, count, budget, &used)) {
      // Out of budget: later uses of the definition end at once.
      commands[0] = MachineInstruction{};
      commands[0].opcode = kOpReturn;
      commands[0].op1.location = &commands[0].op1.value;
      commands[0].op2.location = &commands[0].op2.value;
    }
    workLeft_ -= used;
  }

  uint32_t s = LoadLE32(header + kGlobalResultStart) & kMachineMask;
  uint32_t size = LoadLE32(header + kGlobalBlockLength) & kMachineMask;
  if (s + size >= kMachineMemory) s = size = 0;
  *start = s;
  return size;
}

void FilterStage::FlushWindow(LzDecoder& decoder) {
  const uint32_t windowPos = decoder.windowPos;
  workLeft_ += kWorkPerByte * ((windowPos - creditedPos_) & kWindowMask);
  creditedPos_ = windowPos;

  uint32_t start = decoder.writtenPos;
  uint32_t avail = (windowPos - start) & kWindowMask;
  const size_t count = pending_.count();
  size_t keep = 0;  // filters kept move down over the ones run, in order
  size_t i = 0;
  while (i < count) {
    Pending f = pending_[i];
    if (f.nextWindow) {
      f.nextWindow = false;
      pending_[keep++] = f;
      i++;
      continue;
    }
    if (((f.blockPos - start) & kWindowMask) >= avail) {
      pending_[keep++] = f;
      i++;
      continue;
    }
    if (start != f.blockPos) {
      decoder.EmitRange(start, f.blockPos);
      start = f.blockPos;
      avail = (windowPos - start) & kWindowMask;
    }
    if (f.blockLength > avail) {
      // The block is not complete: it and everything after it wait.
      for (; i < count; i++) {
        pending_[i].nextWindow = false;
        pending_[keep++] = pending_[i];
      }
      pending_.Resize(keep);
      decoder.writtenPos = start;
      return;
    }

    const uint32_t end = (start + f.blockLength) & kWindowMask;
    uint8_t* const mem = machine_.memory;
    const uint32_t length = f.blockLength < kMachineMemory ? f.blockLength : kMachineMemory;
    if (start < end || end == 0 || kWindowSize - start >= length) {
      std::memcpy(mem, decoder.window + start, length);
    } else {
      const uint32_t first = kWindowSize - start;
      std::memcpy(mem, decoder.window + start, first);
      std::memcpy(mem + first, decoder.window, length - first);
    }

    FrontEnd().checkForStop();
    uint32_t resultStart = 0;
    uint32_t resultSize = RunFilter(decoder, f, &resultStart);
    DropPending(f);
    i++;
    while (i < count) {
      Pending g = pending_[i];
      if (g.blockPos != f.blockPos || g.blockLength != resultSize || g.nextWindow) break;
      if (resultStart != 0) std::memmove(mem, mem + resultStart, resultSize);
      FrontEnd().checkForStop();
      resultSize = RunFilter(decoder, g, &resultStart);
      DropPending(g);
      i++;
    }
    decoder.stream.WriteUnpacked(mem + resultStart, resultSize);
    decoder.writtenFileSize += resultSize;
    start = end;
    avail = (windowPos - start) & kWindowMask;
  }
  pending_.Resize(keep);
  decoder.EmitRange(start, windowPos);
  decoder.writtenPos = windowPos;
}

}  // namespace zub
