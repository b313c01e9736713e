// The filter machine: program preparation (check byte, standard programs,
// operand forms, jump targets) and the interpreter's flags, stack, budget
// and memory masking, on programs from the packer's assembler.
#include "unpack/filter_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "pack/filter_assembler.h"
#include "unpack/filter_fixture.h"

namespace zub {
namespace {

using A = AsmOperand;

// Allocate runs in the constructor, before any program is prepared or run. Each Run prepares the
// program again, puts the stack pointer R7 at the end of memory and clears the flags. Other
// registers and memory keep their values between runs.
struct MachineRun {
  FilterMachine m;
  MachineProgram program;
  bool ok = false;
  int64_t used = 0;

  MachineRun() { m.Allocate(); }
  void Prepare(const std::vector<uint8_t>& code) {
    m.PrepareProgram(code.data(), static_cast<uint32_t>(code.size()), program);
  }
  bool Run(const FilterAssembler& a, int64_t budget = kMachineBudget) {
    Prepare(a.Code());
    m.R[7] = kMachineMemory;
    m.flags = 0;
    ok = m.RunProgram(program.commands.data(), static_cast<uint32_t>(program.commands.count()),
                      budget, &used);
    return ok;
  }
};

TEST(FilterMachinePrepare, CheckByteAndStandardRecognition) {
  MachineRun r;
  FilterAssembler a;
  a.Op(kOpMove, A::Reg(0), A::Imm(5));
  std::vector<uint8_t> code = a.Code();
  // The check byte must equal the XOR of all the following bytes, as StandardCode builds it, so
  // flipping one bit makes it disagree.
  code[0] ^= 1;  // a wrong check byte: the program only returns
  r.Prepare(code);
  ASSERT_EQ(r.program.commands.count(), 1u);
  EXPECT_EQ(r.program.commands[0].opcode, kOpReturn);

  // A code matching a standard program's length and CRC-32 becomes a single standard-filter
  // command carrying the type, followed by a return.
  for (const StandardFilterCode& s : kStandardFilters) {
    r.Prepare(test::StandardCode(s.type));
    ASSERT_EQ(r.program.commands.count(), 2u) << int{s.type};
    EXPECT_EQ(r.program.commands[0].opcode, kOpRunStandardFilter);
    EXPECT_EQ(r.program.commands[0].op1.value, s.type);
    EXPECT_EQ(r.program.commands[1].opcode, kOpReturn);
  }
}

TEST(FilterMachinePrepare, JumpTargets) {
  struct Case {
    uint32_t v, at, target;
  } cases[] = {{9, 10, 3},     {300, 0, 44}, {300, 77, 44},       {20, 5, 17},
               {200, 100, 36}, {3, 4, 7},    {9, 5, 0xFFFFFFFEu}, {0xFFFFFFFFu, 2, 1}};
  // Each case gives a coded value, the index of the jumping instruction and the expected target.
  // The value 300 gives 44 both at index 0 and at 77, and results can wrap near 2^32, as
  // 0xFFFFFFFE shows.
  for (const Case& c : cases) EXPECT_EQ(MachineJumpTarget(c.v, c.at), c.target) << c.v;
}

TEST(FilterMachinePrepare, OperandFormsAndStaticData) {
  MachineRun r;
  FilterAssembler a;
  a.StaticData({1, 2, 3});
  a.Op(kOpMove, A::Mem(2, 0x123), A::Abs(0x3C010));
  a.OpB(kOpAdd, A::Mem(3), A::Imm(0xFE));
  a.Op(kOpJump, A::Imm(1));
  r.Prepare(a.Code());
  ASSERT_EQ(r.program.staticData.count(), 3u);
  EXPECT_EQ(r.program.staticData[2], 3);
  ASSERT_GE(r.program.commands.count(), 4u);
  const MachineInstruction& mv = r.program.commands[0];
  EXPECT_EQ(mv.op1.kind, kOperandMemory);
  // A register-based memory operand points at the machine's own register and keeps its
  // displacement in base. An absolute operand points at its own value field and keeps its address
  // in base.
  EXPECT_EQ(mv.op1.location, &r.m.R[2]);
  EXPECT_EQ(mv.op1.base, 0x123u);
  EXPECT_EQ(mv.op2.location, &r.program.commands[0].op2.value);  // absolute: own field
  EXPECT_EQ(mv.op2.base, 0x3C010u);
  EXPECT_TRUE(r.program.commands[1].byteMode);
  EXPECT_EQ(r.program.commands[1].op2.value, 0xFEu);
  EXPECT_EQ(r.program.commands[2].op1.value, 1u);
}

// The static data count is coded as n - 1 in 32 bits: the coded -1 is a
// count of none, and the instructions follow at once.
TEST(FilterMachinePrepare, StaticCountOfMinusOneMeansNone) {
  FilterAssembler a;
  a.OpB(kOpMove, A::Abs(0), A::Imm(0x5A));
  const std::vector<uint8_t> plain = a.Code();
  BitWriter out;
  out.PutBits(0, 8);  // check byte
  out.PutBits(1, 1);  // static data follows
  PutFilterNumber(out, 0xFFFFFFFFu);
  // Bit 9 onward of the assembler's output is copied, skipping its check byte and its one-bit
  // static-data flag, because both are written by hand above.
  for (size_t i = 9; i < a.CodeBits(); i++) out.PutBits((plain[i / 8] >> (7 - i % 8)) & 1, 1);
  std::vector<uint8_t> code = test::TakeBytes(out);
  // The check byte is set only after the bytes are final, since it depends on all of them.
  SetFilterCheckByte(code);

  MachineRun r;
  r.Prepare(code);
  EXPECT_EQ(r.program.staticData.count(), 0u);
  ASSERT_EQ(r.program.commands.count(), 2u);
  EXPECT_EQ(r.program.commands[0].opcode, kOpMove);
  EXPECT_EQ(r.program.commands[0].op2.value, 0x5Au);
}

// Flags after one instruction on given register values.
TEST(FilterMachineRun, ArithmeticFlags) {
  struct Case {
    MachineOpcode op;
    bool byteMode;
    uint32_t a, b, carryIn, result, flags;
  } cases[] = {
      {kOpAdd, true, 0xFF, 0x01, 0, 0x00, 0},  // the 32-bit result 0x100 sets nothing
      {kOpAdd, false, 0xFFFFFFFF, 1, 0, 0, kFlagZero},
      {kOpAdd, false, 0xFFFFFFFF, 2, 0, 1, kFlagCarry},
      {kOpSubtract, false, 1, 2, 0, 0xFFFFFFFF, kFlagSign | kFlagCarry},
      {kOpCompare, false, 5, 5, 0, 5, kFlagZero},
      {kOpDecrement, true, 0x00, 0, 0, 0xFF, kFlagSign},
      {kOpIncrement, false, 0x7FFFFFFF, 0, 1, 0x80000000, kFlagSign},
      {kOpXor, false, 0xF0, 0xF0, 1, 0, kFlagZero},
      {kOpShiftLeft, false, 0xC0000000, 1, 0, 0x80000000, kFlagSign | kFlagCarry},
      {kOpShiftRight, false, 3, 1, 0, 1, kFlagCarry},
      {kOpShiftRightSigned, false, 0x80000001, 1, 0, 0xC0000000, kFlagSign | kFlagCarry},
      {kOpNegate, false, 1, 0, 0, 0xFFFFFFFF, kFlagSign | kFlagCarry},
      {kOpNegate, false, 0, 0, 0, 0, kFlagZero},
      {kOpAddWithCarry, false, 0xFFFFFFFF, 0, 1, 0, kFlagZero},
      {kOpAddWithCarry, false, 5, 0xFFFFFFFF, 1, 5, kFlagCarry},
      {kOpSubtractWithBorrow, false, 5, 0, 1, 4, 0},
      {kOpSubtractWithBorrow, false, 5, 0xFFFFFFFF, 1, 5, kFlagCarry},
      {kOpMultiply, true, 0x10, 0x11, kFlagCarry, 0x10, kFlagCarry},  // low byte; flags kept
      {kOpDivide, false, 7, 0, 0, 7, 0},                              // division by zero skipped
      {kOpDivide, false, 7, 2, 0, 3, 0},
  };
  for (const Case& c : cases) {
    MachineRun r;
    FilterAssembler a;
    // R7 points at the word stored at the end of memory, so the flags start from carryIn.
    a.Op(kOpPopFlags);  // flags from the pushed word
    // The opcode table's operand count picks the one-operand or two-operand form.
    const uint32_t operands = kMachineOpcodeBits[c.op] & kOpOperandMask;
    if (operands == 2) {
      a.Op(c.op, A::Reg(0), A::Reg(1), c.byteMode);
    } else {
      a.Op(c.op, A::Reg(0), {}, c.byteMode);
    }
    a.Op(kOpPushFlags);
    a.Op(kOpPop, A::Reg(2));
    a.Op(kOpJump, A::Imm(1000));  // past the end: the run ends
    r.Prepare(a.Code());
    r.m.R[0] = c.a;
    r.m.R[1] = c.b;
    r.m.R[7] = kMachineMemory - 4;
    StoreLE32(r.m.memory + kMachineMemory - 4, c.carryIn);
    ASSERT_TRUE(r.m.RunProgram(r.program.commands.data(),
                               static_cast<uint32_t>(r.program.commands.count()), kMachineBudget,
                               &r.used));
    // Byte mode replaces only the low byte of R0. For example, a byte add of 0xFF and 1 gives
    // (0xFF & ~0xFF) | 0x00 = 0.
    const uint32_t expect = c.byteMode ? (c.a & ~0xFFu) | (c.result & 0xFF) : c.result;
    EXPECT_EQ(r.m.R[0], expect) << "opcode " << int{c.op};
    EXPECT_EQ(r.m.R[2], c.flags) << "opcode " << int{c.op};
  }
}

TEST(FilterMachineRun, StackCallsAndMaskedMemory) {
  MachineRun r;
  FilterAssembler a;
  a.Op(kOpMove, A::Reg(0), A::Imm(11));                          // 0
  a.Op(kOpMove, A::Reg(1), A::Imm(0x44444));                     // 1: masked to 0x4444
  a.Op(kOpPushAll);                                              // 2
  a.Op(kOpMove, A::Reg(0), A::Imm(0));                           // 3
  a.Op(kOpMove, A::Reg(7), A::Imm(0x1000));                      // 4: scribble R7
  a.Op(kOpMove, A::Reg(7), A::Imm(kMachineMemory - 32));         // 5
  a.Op(kOpPopAll);                                               // 6: R7 back to 0x40000
  a.Op(kOpCall, A::Imm(10));                                     // 7
  a.Op(kOpMove, A::Mem(1, 4), A::Reg(0));                        // 8
  a.Op(kOpReturn);                                               // 9: empty stack ends the run
  a.Op(kOpAdd, A::Reg(0), A::Imm(1));                            // 10
  a.Op(kOpMoveSignExtend, A::Reg(3), A::Abs(0x4444 + 0x40000));  // 11: masked address
  a.Op(kOpReturn);                                               // 12
  // Instruction 11 reads this byte through 0x44444, which masking brings to 0x4444, and sign
  // extension gives 0xFFFFFF80. The store at instruction 8 goes through R1 + 4 = 0x44448, which
  // likewise lands at 0x4448.
  std::memset(r.m.memory + 0x4444, 0x80, 1);
  ASSERT_TRUE(r.Run(a));
  // 11 survives PushAll/PopAll, and the call adds 1 before instruction 8 stores 12.
  EXPECT_EQ(r.m.R[0], 12u);
  EXPECT_EQ(r.m.R[7], kMachineMemory);
  EXPECT_EQ(r.m.R[3], 0xFFFFFF80u);
  EXPECT_EQ(LoadLE32(r.m.memory + 0x4448), 12u);
}

TEST(FilterMachineRun, WritesToImmediatesChangeTheProgram) {
  MachineRun r;
  FilterAssembler a;
  a.Op(kOpAdd, A::Imm(5), A::Imm(1));  // adds into its own operand
  a.Op(kOpMove, A::Reg(0), A::Reg(0));
  // The run's result is ignored; only the changed operand field matters.
  r.Run(a);
  EXPECT_EQ(r.program.commands[0].op1.value, 6u);
}

TEST(FilterMachineRun, BudgetEndsEndlessLoops) {
  MachineRun r;
  FilterAssembler a;
  a.Op(kOpIncrement, A::Reg(0));
  a.Op(kOpJump, A::Imm(0));
  EXPECT_FALSE(r.Run(a));
  EXPECT_EQ(r.used, int64_t{kMachineBudget});
  // Each loop pass costs two units of budget, so R0 counts half of it when the budget runs out and
  // RunProgram returns false.
  EXPECT_EQ(r.m.R[0], kMachineBudget / 2);
  // A smaller allowance ends sooner.
  EXPECT_FALSE(r.Run(a, 1000));
  // Run prepares the program again but does not reset R0.
  EXPECT_EQ(r.used, 1000);
}

}  // namespace
}  // namespace zub
