// libFuzzer target: the filter machine. The fuzz input, after 28 bytes of
// initial registers R0..R6, is a program's code: it is prepared, run on a
// block of the input's bytes with a small budget, and every standard filter
// then runs with the registers the program left.
// Built and run by ./build.sh fuzz; replayed by the tests.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "unpack/filter_machine.h"

namespace {

constexpr size_t kRegisterBytes = 28;
// Small enough that endless loops cost little per input.
constexpr int64_t kFuzzBudget = 200000;
constexpr uint32_t kStandardFilterTypes = 8;

void RunMachine(const uint8_t* data, size_t size) {
  static zub::FilterMachine machine;
  if (!machine.Allocated()) machine.Allocate();
  if (size < kRegisterBytes) return;
  uint32_t registers[7];
  for (int i = 0; i < 7; i++) registers[i] = zub::LoadLE32(data + 4 * i);
  data += kRegisterBytes;
  size -= kRegisterBytes;

  // The block: the program's own bytes, repeated over the work area's start.
  std::memset(machine.memory, 0, zub::kMachineMemory + zub::kMachineSlack);
  const size_t block = size < zub::kMachineWorkArea ? size : zub::kMachineWorkArea;
  if (block != 0) std::memcpy(machine.memory, data, block);

  zub::MachineProgram program;
  machine.PrepareProgram(data, static_cast<uint32_t>(size), program);
  std::memcpy(machine.R, registers, sizeof registers);
  machine.R[7] = zub::kMachineMemory;
  machine.flags = 0;
  int64_t used = 0;
  machine.RunProgram(program.commands.data(), static_cast<uint32_t>(program.commands.count()),
                     kFuzzBudget, &used);
  const uint32_t left[8] = {machine.R[0], machine.R[1], machine.R[2], machine.R[3],
                            machine.R[4], machine.R[5], machine.R[6], machine.R[7]};
  for (uint32_t type = 0; type < kStandardFilterTypes; type++) {
    std::memcpy(machine.R, left, sizeof left);
    // Keep the block length within reach so that each input stays quick.
    machine.R[4] &= 0x3FFFF;
    machine.RunStandardFilter(type);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunMachine(data, size);
  return 0;
}
