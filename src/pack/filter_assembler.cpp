/*
 * Writes filter programs and filter definitions as bit streams. PutFilterNumber is the
 * variable-length number form that operands, static-data sizes and definition fields all share.
 * FilterAssembler gathers instructions into bits_ as Op is called, counting them in count_ so that
 * jump targets can name instruction indices. Code() then puts the check byte, a static-data flag
 * and the static data before those bits, and sets the check byte last. EncodeFilterDefinition
 * builds a definition's flag byte and body in a fixed field order.
 */
#include "pack/filter_assembler.h"

#include <stdexcept>

namespace zub {

// A 2-bit selector picks the payload width: 00 for 4 bits, 01 for 8 bits, 10 for 16 bits and 11
// for 32 bits. For example, 300 takes 10 and then 16 bits, 18 bits in all.
void PutFilterNumber(BitWriter& out, uint32_t value) {
  if (value < 16) {
    out.PutBits(0, 2);
    out.PutBits(value, 4);
  } else if (value < 256) {
    out.PutBits(1, 2);
    out.PutBits(value, 8);
  } else if (value >= 0xFFFFFF00u) {  // -256..-1
    out.PutBits(1, 2);
    out.PutBits(0, 4);
    out.PutBits(value & 0xFF, 8);
  } else if (value <= 0xFFFF) {
    out.PutBits(2, 2);
    out.PutBits(value, 16);
  } else {
    out.PutBits(3, 2);
    out.PutBits(value, 32);
  }
}

void FilterAssembler::PutOperand(const AsmOperand& op, bool byteMode) {
  switch (op.kind) {
    case kOperandRegister:
      // A register is written as 1rrr. Immediates start with 00 and memory operands with 01, so
      // the first bit tells a register from the rest.
      bits_.PutBits(8 | (op.reg & 7u), 4);
      break;
    case kOperandImmediate:
      bits_.PutBits(0, 2);
      if (byteMode) {
        if (op.value > 0xFF) throw std::invalid_argument("byte immediate out of range");
        bits_.PutBits(op.value, 8);
      } else {
        PutFilterNumber(bits_, op.value);
      }
      break;
    case kOperandMemory:
      // A register-based operand with a zero base takes the short 6-bit form and writes no number.
      if (op.hasReg && op.value == 0) {
        bits_.PutBits(0x10 | (op.reg & 7u), 6);  // 01 0 rrr
      } else if (op.hasReg) {
        bits_.PutBits(0x30 | (op.reg & 7u), 7);  // 01 1 0 rrr
        PutFilterNumber(bits_, op.value);
      } else {
        bits_.PutBits(7, 4);  // 01 1 1
        PutFilterNumber(bits_, op.value);
      }
      break;
    default:
      throw std::invalid_argument("missing operand");
  }
}

FilterAssembler& FilterAssembler::Op(MachineOpcode opcode, AsmOperand a, AsmOperand b,
                                     bool byteMode) {
  // The operand count and the byte-mode bit are checked against the opcode table, so that the
  // stream matches what the decoder parses.
  if (opcode >= kOpcodeCount) throw std::invalid_argument("not a program opcode");
  const uint8_t info = kMachineOpcodeBits[opcode];
  const uint32_t operands = info & kOpOperandMask;
  const uint32_t given = (a.kind != kOperandNone) + (b.kind != kOperandNone);
  if (given != operands) throw std::invalid_argument("operand count");
  if (byteMode && !(info & kOpByteMode)) throw std::invalid_argument("no byte mode");
  if (opcode < kShortOpcodes) {
    bits_.PutBits(opcode, 4);
  } else {
    // Opcodes from kShortOpcodes up take 6 bits, biased by kLongOpcodeBias so that they do not
    // collide with the 4-bit codes.
    bits_.PutBits(opcode + kLongOpcodeBias, 6);
  }
  if (info & kOpByteMode) bits_.PutBits(byteMode ? 1 : 0, 1);
  if ((info & (kOpJumps | kOpCalls)) && a.kind == kOperandImmediate) {
    const uint32_t target = a.value;
    // target is kept unbiased, because the near search compares against the instruction index and
    // not the absolute form.
    a.value += kAbsoluteTargetBias;
    if (near_) {
      // The near forms are the immediates below 256; the smallest one that
      // names the target takes the fewest bits.
      for (uint32_t v = 0; v < kAbsoluteTargetBias; v++) {
        // count_ is this instruction's own index, since it is incremented only after the
        // instruction is written.
        if (MachineJumpTarget(v, count_) == target) {
          a.value = v;
          break;
        }
      }
    }
  }
  if (operands >= 1) PutOperand(a, byteMode);
  if (operands == 2) PutOperand(b, byteMode);
  count_++;
  return *this;
}

// Requires code to hold at least one byte. Code() always produces one, since it writes the check
// byte first.
void SetFilterCheckByte(std::vector<uint8_t>& code) {
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
}

size_t FilterAssembler::CodeBits() const {
  // This follows Code()'s layout: 8 check bits, 1 flag bit, the static data if there is any, then
  // the instructions. With no static data and 20 instruction bits the result is 29 bits, and
  // Code() returns 4 bytes.
  size_t bits = 8 + 1 + bits_.BitCount();
  if (!static_.empty()) {
    BitWriter number;
    PutFilterNumber(number, static_cast<uint32_t>(static_.size() - 1));
    bits += number.BitCount() + 8 * static_.size();
  }
  return bits;
}

std::vector<uint8_t> FilterAssembler::Code() const {
  BitWriter out;
  out.PutBits(0, 8);  // the check byte, set below
  if (static_.empty()) {
    out.PutBits(0, 1);
  } else {
    out.PutBits(1, 1);
    // The size is written minus one, so an empty block cannot be expressed this way; the flag bit
    // covers that case.
    PutFilterNumber(out, static_cast<uint32_t>(static_.size() - 1));
    for (uint8_t b : static_) out.PutBits(b, 8);
  }
  // The instructions, bit for bit.
  BitWriter copy = bits_;
  // Aligning the copy makes the partly filled last byte readable. Bits are then moved one at a
  // time from the top of each byte, because out is not byte-aligned at this point.
  copy.AlignToByte();
  const size_t total = bits_.BitCount();
  for (size_t i = 0; i < total; i++) {
    const uint8_t byte = copy.Bytes()[i / 8];
    out.PutBits((byte >> (7 - i % 8)) & 1, 1);
  }
  out.AlignToByte();
  std::vector<uint8_t> code(out.Bytes(), out.Bytes() + out.ByteCount());
  SetFilterCheckByte(code);
  return code;
}

FilterDefinitionBody EncodeFilterDefinition(const FilterDefinitionFields& f) {
  FilterDefinitionBody result;
  BitWriter out;
  // Fields go out in a fixed order: number, offset (always written), length, register mask with
  // the present registers in index order, code, global data. Each optional field sets its flag
  // bit.
  if (f.number) {
    result.flags |= 0x80;
    PutFilterNumber(out, *f.number);
  }
  if (f.plus258) result.flags |= 0x40;
  PutFilterNumber(out, f.offset);
  if (f.length) {
    result.flags |= 0x20;
    PutFilterNumber(out, *f.length);
  }
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 7; i++) {
    if (f.registers[i]) mask |= 1u << i;
  }
  if (mask != 0) {
    result.flags |= 0x10;
    out.PutBits(mask, 7);
    for (uint32_t i = 0; i < 7; i++) {
      if (f.registers[i]) PutFilterNumber(out, *f.registers[i]);
    }
  }
  // The program sets no flag bit: only its non-empty presence decides whether a size and the bytes
  // follow.
  if (!f.code.empty()) {
    PutFilterNumber(out, static_cast<uint32_t>(f.code.size()));
    for (uint8_t b : f.code) out.PutBits(b, 8);
  }
  if (f.globalData) {
    result.flags |= 0x08;
    PutFilterNumber(out, static_cast<uint32_t>(f.globalData->size()));
    for (uint8_t b : *f.globalData) out.PutBits(b, 8);
  }
  out.AlignToByte();
  result.body.assign(out.Bytes(), out.Bytes() + out.ByteCount());
  return result;
}

}  // namespace zub
