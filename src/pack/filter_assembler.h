// Filter programs and definitions for the packer: an assembler for the
// filter machine's code format (with the opcode table the decoder parses
// by), and the body of a filter definition as the LZ stream carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "unpack/bit_stream.h"
#include "unpack/filter_machine.h"

namespace zub {

// A number in the variable-length form of definitions and programs.
void PutFilterNumber(BitWriter& out, uint32_t value);

struct AsmOperand {
  uint8_t kind = kOperandNone;
  uint8_t reg = 0;
  bool hasReg = false;  // memory operands: register-based
  uint32_t value = 0;   // immediates and jump targets; memory: the base

  static AsmOperand Reg(uint32_t r) { return {kOperandRegister, static_cast<uint8_t>(r), true, 0}; }
  static AsmOperand Imm(uint32_t v) { return {kOperandImmediate, 0, false, v}; }
  static AsmOperand Mem(uint32_t r, uint32_t base = 0) {
    return {kOperandMemory, static_cast<uint8_t>(r), true, base};
  }
  static AsmOperand Abs(uint32_t address) { return {kOperandMemory, 0, false, address}; }
};

class FilterAssembler {
 public:
  // Static data placed after the global data at each run.
  void StaticData(const std::vector<uint8_t>& data) { static_ = data; }
  // One instruction. Jumps and calls given an immediate name the target
  // instruction index (written in the absolute form). Throws when the
  // opcode takes other operands or no byte mode.
  FilterAssembler& Op(MachineOpcode opcode, AsmOperand a = {}, AsmOperand b = {},
                      bool byteMode = false);
  FilterAssembler& OpB(MachineOpcode opcode, AsmOperand a = {}, AsmOperand b = {}) {
    return Op(opcode, a, b, true);
  }
  uint32_t Here() const { return count_; }
  // From here on, jump and call targets take the shortest form that names
  // them from the jumping instruction (a near relative one where it fits).
  void NearTargets() { near_ = true; }
  // The program code: check byte, static data, instructions.
  std::vector<uint8_t> Code() const;
  // Bits of Code() that carry something (the rest of its last byte is
  // padding).
  size_t CodeBits() const;

 private:
  void PutOperand(const AsmOperand& op, bool byteMode);
  BitWriter bits_;
  std::vector<uint8_t> static_;
  uint32_t count_ = 0;
  bool near_ = false;
};

// The check byte set right for code[1..]: code[0] = XOR of the rest.
void SetFilterCheckByte(std::vector<uint8_t>& code);

// The fields of one filter definition.
struct FilterDefinitionFields {
  std::optional<uint32_t> number;  // explicit filter number (0 clears, n + 1 names n)
  uint32_t offset = 0;             // block start from the window position
  bool plus258 = false;
  std::optional<uint32_t> length;
  std::optional<uint32_t> registers[7];
  std::vector<uint8_t> code;  // a new definition's program
  std::optional<std::vector<uint8_t>> globalData;
};

// The flags (high five bits of the first byte) and the body of a definition.
struct FilterDefinitionBody {
  uint8_t flags = 0;
  std::vector<uint8_t> body;
};
FilterDefinitionBody EncodeFilterDefinition(const FilterDefinitionFields& fields);

}  // namespace zub
