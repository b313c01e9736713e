/*
 * Turns filter program code into a list of prepared instructions and interprets that list on the
 * machine's registers, flags and memory. Allocate must run before the memory or the code reader is
 * touched; PrepareProgram calls it, RunProgram does not. PrepareProgram copies the code into the
 * private reader, checks the XOR byte, swaps a recognised standard program for one
 * RunStandardFilter instruction, reads static data and instructions, appends a return and finally
 * points each operand at its storage. RunProgram walks the list by index and charges budget per
 * step and per taken transfer.
 */
#include "unpack/filter_machine.h"

#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/heap.h"
#include "common/messages.h"
#include "unpack/bit_stream.h"

namespace zub {

// Byte-mode operands read and write p[0] of a register's storage, which is its low byte only on a
// little-endian host.
static_assert(byte_order_detail::kHostLittle,
              "byte-mode operands address the low byte of a register in place");

// Indexed by opcode number. Call is listed with one operand and the call flag, so its immediate is
// turned into an index the same way a jump's is.
const uint8_t kMachineOpcodeBits[kOpcodeCount] = {
    2 | kOpByteMode,
    2 | kOpByteMode,
    2 | kOpByteMode,
    2 | kOpByteMode,  // Move .. Subtract
    1 | kOpJumps,
    1 | kOpJumps,  // JumpIfZero, ..NotZero
    1 | kOpByteMode,
    1 | kOpByteMode,  // Increment, Decrement
    1 | kOpJumps,     // Jump
    2 | kOpByteMode,
    2 | kOpByteMode,
    2 | kOpByteMode,
    2 | kOpByteMode,  // Xor, And, Or, Test
    1 | kOpJumps,
    1 | kOpJumps,
    1 | kOpJumps,
    1 | kOpJumps,  // JumpIfSign .. Below..
    1 | kOpJumps,
    1 | kOpJumps,  // ..Above, ..AboveOrEqual
    1,
    1,  // Push, Pop
    1 | kOpCalls,
    0,
    1 | kOpByteMode,  // Call, Return, Not
    2 | kOpByteMode,
    2 | kOpByteMode,
    2 | kOpByteMode,
    1 | kOpByteMode,  // shifts, Negate
    0,
    0,
    0,
    0,  // PushAll .. PopFlags
    2,
    2,  // MoveZero/SignExtend
    2 | kOpByteMode,
    2 | kOpByteMode,
    2 | kOpByteMode,  // Exchange, Mul, Div
    2 | kOpByteMode,
    2 | kOpByteMode,  // AddWithCarry, SubBorrow
    0,                // NoOperation
};

uint32_t MachineJumpTarget(uint32_t v, uint32_t i) {
  const int32_t s = static_cast<int32_t>(v);
  if (s >= 256) return v - kAbsoluteTargetBias;
  if (s >= 136) return i + v - 264;
  if (s >= 16) return i + v - 8;
  if (s >= 8) return i + v - 16;
  return i + v;
}

FilterMachine::~FilterMachine() {
  MemFree(memory);
  if (codeReader_ != nullptr) {
    // The reader was built by placement new in raw heap memory, so its destructor is called
    // explicitly before the storage is freed.
    codeReader_->~BitReader();
    MemFree(codeReader_);
  }
}

void FilterMachine::Allocate() {
  // Allocation happens once; later calls keep the memory as the previous run left it.
  if (memory != nullptr) return;
  memory = static_cast<uint8_t*>(MemAlloc(kMachineMemory + kMachineSlack));
  void* reader = MemAlloc(sizeof(BitReader));
  // One check covers both allocations.
  if (memory == nullptr || reader == nullptr) FailMemory();
  // The 4 slack bytes are zeroed too, so a 32-bit access at the top address reads defined bytes.
  std::memset(memory, 0, kMachineMemory + kMachineSlack);
  codeReader_ = new (reader) BitReader();
}

uint32_t FilterMachine::Load32(uint32_t address) const {
  // Masking wraps the address, e.g. 0x40004 reads at 4; a read at 0x3FFFE uses two slack bytes.
  return LoadLE32(memory + (address & kMachineMask));
}

void FilterMachine::Store32(uint32_t address, uint32_t value) {
  StoreLE32(memory + (address & kMachineMask), value);
}

// ---- preparation ----

void FilterMachine::DecodeOperand(MachineOperand& op, bool byteMode) {
  BitReader& in = *codeReader_;
  const uint32_t v = in.PeekBits();
  // The leading bits pick the form; SkipBits consumes only the prefix, so a following immediate or
  // base is read as its own field.
  if (v & 0x8000) {  // 1 rrr: a register
    op.kind = kOperandRegister;
    op.value = (v >> 12) & 7;
    // A register operand points straight at R, so the interpreter reads and writes the register
    // itself.
    op.location = &R[op.value];
    in.SkipBits(4);
  } else if ((v & 0xC000) == 0) {  // 00: an immediate
    op.kind = kOperandImmediate;
    in.SkipBits(2);
    // Byte-mode immediates are plain 8-bit fields; the others use ReadNumber, so -256..-1 arrive
    // sign-extended to 32 bits.
    op.value = byteMode ? in.ReadBits(8) : in.ReadNumber();
  } else if ((v & 0x2000) == 0) {  // 01 0 rrr: memory at a register
    op.kind = kOperandMemory;
    op.value = (v >> 10) & 7;
    // For memory operands the location is the address register; RunProgram adds base and masks at
    // every access, so register changes are seen.
    op.location = &R[op.value];
    in.SkipBits(6);
  } else if ((v & 0x1000) == 0) {  // 01 1 0 rrr: memory at a register plus a base
    op.kind = kOperandMemory;
    op.value = (v >> 9) & 7;
    op.location = &R[op.value];
    in.SkipBits(7);
    op.base = in.ReadNumber();
  } else {  // 01 1 1: memory at an absolute base
    op.kind = kOperandMemory;
    // The location stays null; PrepareProgram later points it at this zero value field, so the
    // address is just base.
    op.value = 0;
    in.SkipBits(4);
    op.base = in.ReadNumber();
  }
}

void FilterMachine::PrepareProgram(const uint8_t* code, uint32_t size, MachineProgram& program) {
  Allocate();
  BitReader& in = *codeReader_;
  // The cut also keeps the copy inside the reader's 0x8000-byte buffer.
  if (size > kMachineCodeCapacity) size = kMachineCodeCapacity;
  std::memcpy(in.buffer, code, size);
  // A field that runs past the code reads zeros, never an older program.
  std::memset(in.buffer + size, 0, BitReader::kBufferSize + BitReader::kBufferSlack - size);
  in.Reset();
  program.commands.Clear();
  program.staticData.Clear();

  // check must equal byte 0; with size 0 or a mismatch, nothing is parsed.
  uint8_t check = 0;
  for (uint32_t i = 1; i < size; i++) check ^= code[i];
  if (size != 0 && check == code[0]) {
    in.SkipBits(8);
    const uint32_t crc = Crc32(code, size);
    // The CRC covers the whole code, check byte included, and the length must match as well.
    for (const StandardFilterCode& s : kStandardFilters) {
      if (s.length == size && s.crc == crc) {
        MachineInstruction run;
        run.opcode = kOpRunStandardFilter;
        run.op1.kind = kOperandImmediate;
        run.op1.value = s.type;
        program.commands.Push(run);
        size = 0;  // the rest of a standard program is not parsed
        break;
      }
    }
    // end is taken after the standard search, so a matched standard program reads no static data
    // and no instructions.
    const int32_t end = static_cast<int32_t>(size);
    if (size > 0 && in.ReadBits(1) != 0) {
      // n bytes of static data, n - 1 coded in 32 bits (so the coded -1
      // means none); a count past the code ends with the code. Only what
      // fits in the data area can reach memory.
      const uint32_t n = in.ReadNumber() + 1;
      // Example: a coded 2 gives n 3; each byte is read only while code remains and kept only
      // below kMachineDataArea stored bytes.
      for (uint32_t k = 0; k < n && in.bytePos < end; k++) {
        const uint8_t b = static_cast<uint8_t>(in.ReadBits(8));
        if (program.staticData.count() < kMachineDataArea) program.staticData.Push(b);
      }
    }
    // An instruction starting in the last byte reads zeros past it, as the clearing above
    // arranges.
    while (in.bytePos < end) {
      MachineInstruction ins;
      const uint32_t v = in.PeekBits();
      if ((v & 0x8000) == 0) {
        // Leading 0: the opcode is the next 3 bits, 0..7.
        ins.opcode = static_cast<uint8_t>(v >> 12);
        in.SkipBits(4);
      } else {
        // Leading 1: the 6-bit field is 32..63 and maps to 8..39, e.g. 101000 (40) is opcode 16.
        ins.opcode = static_cast<uint8_t>((v >> 10) - kLongOpcodeBias);
        in.SkipBits(6);
      }
      const uint8_t bits = kMachineOpcodeBits[ins.opcode];
      // Opcodes without kOpByteMode carry no such bit and keep byteMode false.
      if (bits & kOpByteMode) ins.byteMode = in.ReadBits(1) != 0;
      const uint32_t operands = bits & kOpOperandMask;
      if (operands >= 1) DecodeOperand(ins.op1, ins.byteMode);
      if (operands == 2) DecodeOperand(ins.op2, ins.byteMode);
      // Only a one-operand jump or call with an immediate is retargeted; the count before Push is
      // this instruction's own index.
      if (operands == 1 && ins.op1.kind == kOperandImmediate && (bits & (kOpJumps | kOpCalls))) {
        ins.op1.value =
            MachineJumpTarget(ins.op1.value, static_cast<uint32_t>(program.commands.count()));
      }
      program.commands.Push(ins);
    }
  }
  // Every program ends with a return; a program whose check byte fails is
  // only that.
  MachineInstruction ret;
  ret.opcode = kOpReturn;
  program.commands.Push(ret);
  // Locations last: the list does not move any more.
  for (size_t i = 0; i < program.commands.count(); i++) {
    MachineInstruction& ins = program.commands[i];
    // Every operand still without storage, immediates and unused operands alike, points at its own
    // value field, so at() never meets a null location.
    if (ins.op1.location == nullptr) ins.op1.location = &ins.op1.value;
    if (ins.op2.location == nullptr) ins.op2.location = &ins.op2.value;
  }
}

// ---- interpretation ----

namespace {

// Flags after an arithmetic result r: zero alone, or the sign bit and carry.
inline uint32_t ResultFlags(uint32_t r, bool carry) {
  if (r == 0) return kFlagZero;
  return (r & kFlagSign) | (carry ? kFlagCarry : 0);
}

}  // namespace

bool FilterMachine::RunProgram(MachineInstruction* commands, uint32_t count, int64_t budget,
                               int64_t* used) {
  // start keeps the original budget so *used can report what was spent.
  const int64_t start = budget;
  uint32_t ip = 0;
  bool ok = true;
  // Operand storage: memory operands address masked memory, the others
  // their register or the instruction's own value field.
  auto at = [this](const MachineOperand& op) -> uint8_t* {
    // Example: R1 0x3FFFF plus base 2 is 0x40001, masked to address 1.
    if (op.kind == kOperandMemory) return memory + ((*op.location + op.base) & kMachineMask);
    return reinterpret_cast<uint8_t*>(op.location);
  };
  auto get = [](const uint8_t* p, bool byteMode) -> uint32_t {
    // Byte mode touches only the lowest byte; the other three bytes of the register or memory word
    // keep their values.
    return byteMode ? p[0] : LoadLE32(p);
  };
  auto put = [](uint8_t* p, bool byteMode, uint32_t v) {
    if (byteMode) {
      p[0] = static_cast<uint8_t>(v);
    } else {
      StoreLE32(p, v);
    }
  };

  while (ip < count) {
    MachineInstruction& ins = commands[ip];
    // Both operands are resolved for every opcode; an unused one points at the instruction's value
    // field.
    uint8_t* const p1 = at(ins.op1);
    uint8_t* const p2 = at(ins.op2);
    const bool bm = ins.byteMode;
    bool jump = false;    // take the transfer to target
    uint32_t target = 0;  // read from operand 1 for jumps and calls
    switch (ins.opcode) {
      case kOpMove:
        put(p1, bm, get(p2, bm));
        break;
      case kOpCompare: {
        const uint32_t a = get(p1, bm), r = a - get(p2, bm);
        // Carry is the borrow: a 3 minus 5 gives r 0xFFFFFFFE, above a, so carry and sign are set
        // and nothing is stored.
        flags = ResultFlags(r, r > a);
        break;
      }
      case kOpAdd: {
        const uint32_t a = get(p1, bm), r = a + get(p2, bm);
        // Overflow shows as r < a, e.g. 0xFFFFFFFF + 2 gives 1.
        flags = ResultFlags(r, r < a);
        put(p1, bm, r);
        break;
      }
      case kOpSubtract: {
        const uint32_t a = get(p1, bm), r = a - get(p2, bm);
        flags = ResultFlags(r, r > a);
        put(p1, bm, r);
        break;
      }
      case kOpJumpIfZero:
        jump = (flags & kFlagZero) != 0;
        break;
      case kOpJumpIfNotZero:
        jump = (flags & kFlagZero) == 0;
        break;
      case kOpIncrement:
      case kOpDecrement: {
        // Adding ~0u subtracts one; carry is cleared either way.
        const uint32_t r = get(p1, bm) + (ins.opcode == kOpIncrement ? 1 : ~0u);
        flags = ResultFlags(r, false);
        put(p1, bm, r);
        break;
      }
      case kOpJump:
        jump = true;
        break;
      case kOpXor:
      case kOpAnd:
      case kOpOr:
      case kOpTest: {
        const uint32_t a = get(p1, bm), b = get(p2, bm);
        // Test computes And and only sets flags.
        const uint32_t r = ins.opcode == kOpXor ? a ^ b : ins.opcode == kOpOr ? a | b : a & b;
        flags = ResultFlags(r, false);
        if (ins.opcode != kOpTest) put(p1, bm, r);
        break;
      }
      case kOpJumpIfSign:
        jump = (flags & kFlagSign) != 0;
        break;
      case kOpJumpIfNotSign:
        jump = (flags & kFlagSign) == 0;
        break;
      case kOpJumpIfBelow:
        jump = (flags & kFlagCarry) != 0;
        break;
      case kOpJumpIfBelowOrEqual:
        jump = (flags & (kFlagCarry | kFlagZero)) != 0;
        break;
      case kOpJumpIfAbove:
        jump = (flags & (kFlagCarry | kFlagZero)) == 0;
        break;
      case kOpJumpIfAboveOrEqual:
        jump = (flags & kFlagCarry) == 0;
        break;
      case kOpPush:
        // The stack grows down: R7 is lowered first, and Store32 masks the address.
        R[7] -= 4;
        Store32(R[7], LoadLE32(p1));
        break;
      case kOpPop:
        StoreLE32(p1, Load32(R[7]));
        R[7] += 4;
        break;
      case kOpCall:
        R[7] -= 4;
        // The saved return address is the next index, so Return resumes after the call.
        Store32(R[7], ip + 1);
        jump = true;
        break;
      case kOpReturn:
        // A return with R7 outside memory, or to an index outside the list, ends the run with ok
        // still true.
        if (R[7] >= kMachineMemory) goto done;
        target = Load32(R[7]);
        if (target >= count) goto done;
        // A taken return costs one unit; exhausting the budget here reports failure.
        if (--budget <= 0) {
          ok = false;
          goto done;
        }
        R[7] += 4;
        ip = target;
        continue;
      case kOpNot:
        put(p1, bm, ~get(p1, bm));
        break;
      case kOpShiftLeft:
      case kOpShiftRight:
      case kOpShiftRightSigned: {
        const uint32_t a = get(p1, bm), b = get(p2, bm);
        uint32_t r;
        bool carry;
        if (ins.opcode == kOpShiftLeft) {
          r = a << (b & 31);
          // Carry is the last bit shifted out, e.g. bit 29 of a for a shift left by 3.
          carry = ((a << ((b - 1) & 31)) & 0x80000000u) != 0;
        } else {
          r = ins.opcode == kOpShiftRight
                  ? a >> (b & 31)
                  : static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31));
          // For a right shift by 3 the carry is bit 2 of a.
          carry = ((a >> ((b - 1) & 31)) & 1) != 0;
        }
        flags = ResultFlags(r, carry);
        put(p1, bm, r);
        break;
      }
      case kOpNegate: {
        const uint32_t r = 0u - get(p1, bm);
        // Carry is set unless the result is zero, since ResultFlags gives zero alone then.
        flags = ResultFlags(r, true);
        put(p1, bm, r);
        break;
      }
      case kOpPushAll:
        // R0 lands at R7-4 and the old R7 at R7-32, then R7 drops by 32.
        for (uint32_t k = 0; k < 8; k++) Store32(R[7] - 4 * (k + 1), R[k]);
        R[7] -= 32;
        break;
      case kOpPopAll: {
        const uint32_t s = R[7];
        // Reads the PushAll layout back, R7 from s and R0 from s+28, so R7 takes its stored value
        // rather than s+32.
        for (uint32_t k = 0; k < 8; k++) R[7 - k] = Load32(s + 4 * k);
        break;
      }
      case kOpPushFlags:
        R[7] -= 4;
        Store32(R[7], flags);
        break;
      case kOpPopFlags:
        flags = Load32(R[7]);
        R[7] += 4;
        break;
      case kOpMoveZeroExtend:
        // Only operand 2's low byte is read; all 32 bits of operand 1 are written regardless of
        // byte mode.
        StoreLE32(p1, p2[0]);
        break;
      case kOpMoveSignExtend:
        StoreLE32(p1, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p2[0]))));
        break;
      case kOpExchange: {
        const uint32_t a = get(p1, bm), b = get(p2, bm);
        put(p1, bm, b);
        put(p2, bm, a);
        break;
      }
      case kOpMultiply:
        put(p1, bm, get(p1, bm) * get(p2, bm));
        break;
      case kOpDivide: {
        const uint32_t b = get(p2, bm);
        // Division by zero leaves operand 1 unchanged; Multiply and Divide set no flags.
        if (b != 0) put(p1, bm, get(p1, bm) / b);
        break;
      }
      case kOpAddWithCarry:
      case kOpSubtractWithBorrow: {
        const uint32_t c = flags & kFlagCarry, a = get(p1, bm), b = get(p2, bm);
        const uint32_t r = ins.opcode == kOpAddWithCarry ? a + b + c : a - b - c;
        const bool carry = ins.opcode == kOpAddWithCarry ? r < a : r > a;
        // r == a with a carry-in means b + 1 wrapped: a 5, b 0xFFFFFFFF, c 1 gives r 5, which must
        // still report carry.
        flags = ResultFlags(r, carry || (r == a && c != 0));
        put(p1, bm, r);
        break;
      }
      case kOpRunStandardFilter:
        // The whole standard filter counts as one instruction against the budget.
        RunStandardFilter(ins.op1.value);
        break;
      default:  // NoOperation
        break;
    }
    if (jump) {
      // The target is operand 1's 32-bit value, an index already for immediates; an index past the
      // list ends the run with ok true.
      target = LoadLE32(p1);
      if (target >= count) break;
      // A taken transfer is charged one unit in place of the ordinary step's.
      if (--budget <= 0) {
        ok = false;
        break;
      }
      ip = target;
      continue;
    }
    ip++;
    budget--;
  }
// *used includes the unit that exhausted the budget.
done:
  *used = start - budget;
  return ok;
}

}  // namespace zub
