// FilterMachine: the small 32-bit machine that runs filter programs.
//
// Eight registers (R7 the stack pointer), a flags word (carry, zero, sign)
// and 0x40000 bytes of byte-addressed memory plus 4 bytes of slack, so that a
// 32-bit access at the last address stays inside the allocation. Every
// address is masked to the memory size.
//
// A program's code: a check byte (the XOR of all other code bytes), an
// optional block of static data, then instructions in a bit stream read
// like the compressed data (BitReader). An instruction is an opcode of 4 or
// 6 bits, a byte-mode bit where the opcode allows it, and up to two operands:
// a register, an immediate, or memory at a register, a register plus a
// base, or an absolute base. Preparing a program resolves each operand to
// the storage it names once (a register, the instruction's own value field,
// or the base register of a memory operand), so the interpreter does one
// switch per instruction. The seven standard programs, known by their code
// length and CRC-32, become one RunStandardFilter instruction carried out
// natively (filter_standard.cpp).
#pragma once

#include <cstdint>

#include "common/growable.h"

namespace zub {

class BitReader;

// The opcodes, in the numbering of the code format.
enum MachineOpcode : uint8_t {
  kOpMove,
  kOpCompare,
  kOpAdd,
  kOpSubtract,
  kOpJumpIfZero,
  kOpJumpIfNotZero,
  kOpIncrement,
  kOpDecrement,
  kOpJump,
  kOpXor,
  kOpAnd,
  kOpOr,
  kOpTest,
  kOpJumpIfSign,
  kOpJumpIfNotSign,
  kOpJumpIfBelow,
  kOpJumpIfBelowOrEqual,
  kOpJumpIfAbove,
  kOpJumpIfAboveOrEqual,
  kOpPush,
  kOpPop,
  kOpCall,
  kOpReturn,
  kOpNot,
  kOpShiftLeft,
  kOpShiftRight,
  kOpShiftRightSigned,
  kOpNegate,
  kOpPushAll,
  kOpPopAll,
  kOpPushFlags,
  kOpPopFlags,
  kOpMoveZeroExtend,
  kOpMoveSignExtend,
  kOpExchange,
  kOpMultiply,
  kOpDivide,
  kOpAddWithCarry,
  kOpSubtractWithBorrow,
  kOpNoOperation,
  kOpcodeCount,  // 40: opcodes that program code can name
  kOpRunStandardFilter = kOpcodeCount,
};

// What the code format says of each opcode: operand count (bits 0..1),
// byte mode allowed, a jump, a call. Shared with the packer's assembler.
enum MachineOpcodeBits : uint8_t {
  kOpOperandMask = 3,
  kOpByteMode = 4,
  kOpJumps = 8,
  kOpCalls = 16,
};
extern const uint8_t kMachineOpcodeBits[kOpcodeCount];

// Opcodes 0..7 take 4 bits (a leading 0); 8..39 take 6 bits, (opcode + 24)
// with its leading 1.
inline constexpr uint32_t kShortOpcodes = 8;
inline constexpr uint32_t kLongOpcodeBias = 24;

// Operand kinds and their leading bits.
enum MachineOperandKind : uint8_t {
  kOperandRegister,
  kOperandImmediate,
  kOperandMemory,
  kOperandNone
};

// Relative jump targets: an immediate v of a jump or call names instruction
// v - 256 when v >= 256, and otherwise one near the jump (see Retarget).
inline constexpr uint32_t kAbsoluteTargetBias = 256;

struct MachineOperand {
  uint8_t kind = kOperandNone;
  uint32_t value = 0;  // register number, immediate, jump target
  uint32_t base = 0;   // memory operands: added to the location's value
  uint32_t* location = nullptr;
};

struct MachineInstruction {
  uint8_t opcode = kOpNoOperation;
  bool byteMode = false;
  MachineOperand op1;
  MachineOperand op2;
};

// The code of a definition, prepared: instructions and static data.
struct MachineProgram {
  GrowArray<MachineInstruction> commands;
  // At most kMachineDataArea bytes are kept; that many stands for data too
  // large for the data area, which a run does not place.
  GrowArray<uint8_t> staticData;
};

// Memory layout of a filter run.
inline constexpr uint32_t kMachineMemory = 0x40000;
inline constexpr uint32_t kMachineMask = kMachineMemory - 1;
inline constexpr uint32_t kMachineSlack = 4;
inline constexpr uint32_t kMachineWorkArea = 0x3C000;  // blocks are placed at 0
inline constexpr uint32_t kMachineGlobal = 0x3C000;    // fixed header, global data, static data
inline constexpr uint32_t kMachineDataArea = 0x2000;
inline constexpr uint32_t kMachineFixedGlobal = 0x40;
// Offsets in the fixed header.
inline constexpr uint32_t kGlobalBlockLength = 0x1C;  // after the run: result size
inline constexpr uint32_t kGlobalResultStart = 0x20;
inline constexpr uint32_t kGlobalWrittenLow = 0x24;
inline constexpr uint32_t kGlobalWrittenHigh = 0x28;
inline constexpr uint32_t kGlobalExecCount = 0x2C;
inline constexpr uint32_t kMachineBudget = 25000000;

// Code bytes kept of a program (a longer program is cut here).
inline constexpr uint32_t kMachineCodeCapacity = 0x8000;

// The flags word.
inline constexpr uint32_t kFlagCarry = 1;
inline constexpr uint32_t kFlagZero = 2;
inline constexpr uint32_t kFlagSign = 0x80000000u;

// The standard programs: code length, CRC-32 of the code, type.
enum StandardFilterType : uint8_t {
  kStdNone,
  kStdX86Calls,
  kStdX86CallsJumps,
  kStdIa64Branches,
  kStdRgbImage,
  kStdAudio,
  kStdDelta,
  kStdEscapedBytes,
};
struct StandardFilterCode {
  uint32_t length;
  uint32_t crc;
  uint8_t type;
};
inline constexpr StandardFilterCode kStandardFilters[] = {
    {53, 0xAD576887u, kStdX86Calls},      {57, 0x3CD7E57Eu, kStdX86CallsJumps},
    {120, 0x3769893Fu, kStdIa64Branches}, {29, 0x0E06077Du, kStdDelta},
    {149, 0x1C2C5DC8u, kStdRgbImage},     {216, 0xBC85E701u, kStdAudio},
    {40, 0x46B9C560u, kStdEscapedBytes},
};

// The instruction index a jump or call immediate v names, for the
// instruction at index i.
uint32_t MachineJumpTarget(uint32_t v, uint32_t i);

class FilterMachine {
 public:
  FilterMachine() = default;
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  // Allocates the memory and the code reader on first use (an allocation
  // failure is the fatal out-of-memory stop).
  void Allocate();
  bool Allocated() const { return memory != nullptr; }

  // Fills program from size code bytes (at most kMachineCodeCapacity are read).
  void PrepareProgram(const uint8_t* code, uint32_t size, MachineProgram& program);
  // Runs count instructions with at most budget counted; registers, flags
  // and memory are set up by the caller. False when the budget ran out.
  // *used receives the instructions counted.
  bool RunProgram(MachineInstruction* commands, uint32_t count, int64_t budget, int64_t* used);
  // The work of a standard filter: about one unit per block byte.
  uint32_t StandardFilterCost(uint32_t type) const;
  void RunStandardFilter(uint32_t type);

  uint8_t* memory = nullptr;
  uint32_t R[8] = {};
  uint32_t flags = 0;

 private:
  void DecodeOperand(MachineOperand& op, bool byteMode);
  uint32_t Load32(uint32_t address) const;
  void Store32(uint32_t address, uint32_t value);

  BitReader* codeReader_ = nullptr;
};

}  // namespace zub
