// Micro-benchmarks of the filter stage's work: the native call and delta
// filters on a block of the largest size the packer uses, and the machine
// interpreting the packer's call program (its code changed so that it is
// not recognised as standard) on the same block. Bytes per second for all
// three; the interpreter also reports machine instructions per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/byte_order.h"
#include "pack/filter_assembler.h"
#include "pack/lz_filters.h"
#include "unpack/filter_machine.h"

namespace {

using namespace zub;
using Bytes = std::vector<uint8_t>;

// x86-like code with a call every dozen bytes or so.
Bytes CodeBlock(size_t size) {
  std::mt19937 rng(3);
  Bytes out;
  while (out.size() < size) {
    if (rng() % 4 == 0) {
      out.push_back(0xE8);
      const uint32_t rel = rng() % 0x20000 - 0x10000;
      for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(rel >> (8 * k)));
    } else {
      for (int k = 0; k < 3; k++) out.push_back(static_cast<uint8_t>(rng() % 0xE0));
    }
  }
  out.resize(size);
  return out;
}

struct Machine {
  FilterMachine m;
  Machine() { m.Allocate(); }
  // Registers and header as the filter stage sets them for a block.
  void Setup(const Bytes& block, uint32_t r0) {
    std::memcpy(m.memory, block.data(), block.size());
    for (uint32_t& r : m.R) r = 0;
    m.R[0] = r0;
    m.R[3] = kMachineGlobal;
    m.R[4] = static_cast<uint32_t>(block.size());
    m.R[6] = 0x10000;
    m.R[7] = kMachineMemory;
    m.flags = 0;
    StoreLE32(m.memory + kMachineGlobal + kGlobalBlockLength, static_cast<uint32_t>(block.size()));
    StoreLE32(m.memory + kMachineGlobal + kGlobalResultStart, 0);
  }
};

void NativeFilter(benchmark::State& state, uint8_t type, uint32_t r0) {
  const Bytes block = CodeBlock(kFilterSegment);
  Machine machine;
  for (auto _ : state) {
    state.PauseTiming();
    machine.Setup(block, r0);
    state.ResumeTiming();
    machine.m.RunStandardFilter(type);
    benchmark::DoNotOptimize(machine.m.memory[100]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFilterSegment);
}

void BM_NativeX86Calls(benchmark::State& state) {
  NativeFilter(state, kStdX86Calls, 0);
}
void BM_NativeDelta4(benchmark::State& state) {
  NativeFilter(state, kStdDelta, 4);
}

void BM_InterpretedX86Calls(benchmark::State& state) {
  const Bytes block = CodeBlock(kFilterSegment);
  Bytes code = X86CallsProgram();
  code.back() ^= 1;  // no longer the standard program
  SetFilterCheckByte(code);
  Machine machine;
  MachineProgram program;
  machine.m.PrepareProgram(code.data(), static_cast<uint32_t>(code.size()), program);
  int64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    machine.Setup(block, 0);
    state.ResumeTiming();
    int64_t used = 0;
    machine.m.RunProgram(&program.commands[0], static_cast<uint32_t>(program.commands.count()),
                         kMachineBudget, &used);
    instructions += used;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFilterSegment);
  state.counters["instructions"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_NativeX86Calls);
BENCHMARK(BM_NativeDelta4);
BENCHMARK(BM_InterpretedX86Calls);

}  // namespace
