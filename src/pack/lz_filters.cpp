#include "pack/lz_filters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "pack/filter_assembler.h"
#include "unpack/filter_machine.h"

namespace zub {
namespace {

// The bytes of delta coding are judged on a sample of the segment.
constexpr size_t kDeltaSample = 16 * 1024;

// c * log2(c) for every count a sample can reach, worked out once: the
// judgement runs for every segment and most counts repeat.
const double* CountLogs() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kDeltaSample + 1, 0.0);
    for (size_t c = 1; c < t.size(); c++) t[c] = c * std::log2(static_cast<double>(c));
    return t;
  }();
  return table.data();
}

// Order-0 entropy of the byte counts, in bits per byte.
double Entropy(const uint32_t (&counts)[256], uint32_t total) {
  if (total == 0) return 8;
  const double* logs = CountLogs();
  double sum = 0;
  for (uint32_t c : counts) sum += logs[c];
  return std::log2(static_cast<double>(total)) - sum / total;
}

// Text: nearly every byte printable or a line or tab control. Differences
// of such bytes hardly ever predict better than the bytes themselves by the
// margin delta coding needs, so text is not tried.
bool LooksLikeText(const uint32_t (&counts)[256], size_t total) {
  size_t printable = counts['\t'] + counts['\n'] + counts['\r'];
  for (int b = 0x20; b < 0x7F; b++) printable += counts[b];
  return printable * 20 >= total * 19;
}

LzFilterChoice ChooseDelta(const uint8_t* data, size_t size) {
  const size_t n = std::min(size, kDeltaSample);
  uint32_t raw[256] = {};
  for (size_t i = 0; i < n; i++) raw[data[i]]++;
  if (LooksLikeText(raw, n)) return {};
  const double plain = Entropy(raw, static_cast<uint32_t>(n));
  double best = plain;
  uint32_t bestChannels = 0;
  for (uint32_t ch = 1; ch <= kMaxDeltaChannels && ch * 8 < n; ch++) {
    uint32_t counts[256] = {};
    for (size_t i = ch; i < n; i++) counts[static_cast<uint8_t>(data[i] - data[i - ch])]++;
    // A wider record must do clearly better than a narrower one, so that
    // multiples of the real width do not win on noise.
    const double h = Entropy(counts, static_cast<uint32_t>(n - ch)) + 0.02 * ch;
    if (h < best) {
      best = h;
      bestChannels = ch;
    }
  }
  // Differences pay when they are much more predictable than the bytes.
  if (bestChannels == 0 || best > plain - 1.0 || best > plain * 0.8) return {};
  return {LzFilterKind::Delta, bestChannels};
}

}  // namespace

bool LooksExecutable(const uint8_t* head, size_t size) {
  if (size >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    const uint16_t machine = static_cast<uint16_t>(head[18] | head[19] << 8);
    return machine == 3 || machine == 62;  // x86, x86-64
  }
  if (size >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
    const uint32_t pe = LoadLE32(head + 0x3C);
    if (pe > size - 6 || pe + 6 > size) return false;
    if (LoadLE32(head + pe) != 0x00004550u) return false;  // "PE\0\0"
    const uint16_t machine = static_cast<uint16_t>(head[pe + 4] | head[pe + 5] << 8);
    return machine == 0x14C || machine == 0x8664;
  }
  return false;
}

LzFilterChoice ChooseFilter(const uint8_t* data, size_t size, bool executable) {
  if (size < kMinFilterSegment) return {};
  // Calls whose relative target is near (the high byte all zero or all one
  // bits) are what code looks like; in other data such E8 bytes are rare.
  size_t calls = 0, near = 0;
  for (size_t i = 0; i + 5 <= size;) {
    if (data[i] != 0xE8) {
      i++;
      continue;
    }
    calls++;
    const uint8_t high = data[i + 4];
    if (high == 0x00 || high == 0xFF) {
      near++;
      i += 5;
    } else {
      i++;
    }
  }
  const size_t perCall = executable ? 4096 : 1024;
  if (near >= 16 && near * 4 >= calls && near * perCall >= size) {
    return {LzFilterKind::X86Calls, 0};
  }
  return ChooseDelta(data, size);
}

void X86CallsEncode(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  if (size < 5) return;
  for (uint32_t pos = 0; pos < size - 4;) {
    if (data[pos++] != 0xE8) continue;
    // The decoder's offset of the operand, and the target relative to it.
    const int64_t off = static_cast<int32_t>(pos + fileOffset);
    const int64_t rel = static_cast<int32_t>(LoadLE32(data + pos));
    int64_t a = rel;
    if (rel + off >= 0 && rel + off < 0x1000000) {
      a = rel + off;  // an absolute target inside the first 16 MiB
    } else if (rel >= 0x1000000 - off && rel < 0x1000000) {
      a = rel - 0x1000000;  // the decoder adds 16 MiB back
    }
    StoreLE32(data + pos, static_cast<uint32_t>(a));
    pos += 4;
  }
}

void DeltaEncode(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels) {
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += channels) {
      *out++ = static_cast<uint8_t>(prev - in[i]);
      prev = in[i];
    }
  }
}

std::vector<uint8_t> CodeWithCrc(const FilterAssembler& program, uint32_t length, uint32_t crc) {
  std::vector<uint8_t> code = program.Code();
  const size_t used = program.CodeBits();
  if (code.size() > length) throw std::logic_error("filter program too long");
  code.resize(length, 0);
  // Unknowns: the check byte and every bit after the last instruction.
  std::vector<size_t> free;
  for (size_t b = 0; b < 8; b++) free.push_back(b);
  for (size_t b = used; b < size_t{length} * 8; b++) free.push_back(b);
  // CRC-32 and the XOR of all bytes (zero when the check byte is right)
  // are affine in the bits: each unknown flips a fixed 40-bit pattern.
  auto image = [&](const std::vector<uint8_t>& c) {
    uint8_t x = 0;
    for (uint8_t v : c) x ^= v;
    return uint64_t{Crc32(c.data(), c.size())} | uint64_t{x} << 32;
  };
  auto flip = [&](std::vector<uint8_t>& c, size_t bit) {
    c[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  };
  const uint64_t base = image(code);
  std::vector<uint64_t> columns;
  for (size_t bit : free) {
    flip(code, bit);
    columns.push_back(image(code) ^ base);
    flip(code, bit);
  }
  const uint64_t want = base ^ uint64_t { crc };  // check byte part: XOR must become 0
  // Gaussian elimination over GF(2): rows are the 40 conditions.
  const size_t n = free.size();
  std::vector<std::vector<uint8_t>> rows(40, std::vector<uint8_t>(n + 1));
  for (size_t r = 0; r < 40; r++) {
    for (size_t j = 0; j < n; j++) rows[r][j] = (columns[j] >> r) & 1;
    rows[r][n] = (want >> r) & 1;
  }
  std::vector<size_t> pivotOf;
  size_t rank = 0;
  for (size_t j = 0; j < n && rank < 40; j++) {
    size_t r = rank;
    while (r < 40 && !rows[r][j]) r++;
    if (r == 40) continue;
    std::swap(rows[r], rows[rank]);
    for (size_t k = 0; k < 40; k++) {
      if (k != rank && rows[k][j]) {
        for (size_t m = j; m <= n; m++) rows[k][m] ^= rows[rank][m];
      }
    }
    pivotOf.push_back(j);
    rank++;
  }
  for (size_t r = rank; r < 40; r++) {
    if (rows[r][n]) throw std::logic_error("filter program leaves too few free bits");
  }
  for (size_t r = 0; r < rank; r++) {
    if (rows[r][n]) flip(code, free[pivotOf[r]]);
  }
  if (Crc32(code.data(), code.size()) != crc) throw std::logic_error("filter code CRC");
  return code;
}

namespace {

AsmOperand R(uint32_t r) {
  return AsmOperand::Reg(r);
}
AsmOperand I(uint32_t v) {
  return AsmOperand::Imm(v);
}
AsmOperand M(uint32_t r, uint32_t base = 0) {
  return AsmOperand::Mem(r, base);
}

// The call transform undone: R4 the block length, R6 its file offset, the
// block at 0. R0 walks the block; for each E8 below length - 4 the four
// bytes after it hold a target a: a in 0..16 MiB - 1 becomes a - offset,
// a negative a whose sum with the offset is not negative becomes
// a + 16 MiB, others stay.
std::vector<uint8_t> BuildX86Calls() {
  enum : uint32_t { kLoop = 4, kNear = 19, kNext = 20, kEnd = 22 };
  FilterAssembler a;
  a.NearTargets();
  a.Op(kOpCompare, R(4), R(3));  // R3 starts as the global area: 0x3C000
  a.Op(kOpJumpIfAboveOrEqual, I(kEnd));
  a.Op(kOpSubtract, R(4), I(5));  // R4 = the last position that starts a call
  a.Op(kOpJumpIfBelow, I(kEnd));  // blocks below 5 bytes
  a.Op(kOpCompare, R(0), R(4));   // kLoop
  a.Op(kOpJumpIfAbove, I(kEnd));
  a.Op(kOpIncrement, R(0));
  a.OpB(kOpCompare, M(0, 0xFFFFFFFFu), I(0xE8));
  a.Op(kOpJumpIfNotZero, I(kLoop));
  a.Op(kOpMove, R(1), R(0));
  a.Op(kOpAdd, R(1), R(6));  // R1 = the operand's file offset
  a.Op(kOpMove, R(2), M(0));
  a.Op(kOpShiftRightSigned, R(2), I(24));
  a.Op(kOpJumpIfZero, I(kNear));
  a.Op(kOpJumpIfNotSign, I(kNext));
  a.Op(kOpAdd, R(1), M(0));
  a.Op(kOpJumpIfSign, I(kNext));
  a.OpB(kOpIncrement, M(0, 3));  // + 16 MiB
  a.Op(kOpJump, I(kNext));
  a.Op(kOpSubtract, M(0), R(1));  // kNear
  a.Op(kOpAdd, R(0), I(4));       // kNext
  a.Op(kOpJump, I(kLoop));
  a.Op(kOpReturn);  // kEnd; the bits after it are free
  for (const StandardFilterCode& s : kStandardFilters) {
    if (s.type == kStdX86Calls) return CodeWithCrc(a, s.length, s.crc);
  }
  throw std::logic_error("no standard call filter");
}

// Delta undone: R0 channels, R4 the block length L; the source bytes are
// taken in order from 0, channel after channel; the result goes to L..2L-1.
std::vector<uint8_t> BuildDelta() {
  enum : uint32_t { kOuter = 8, kInner = 10, kEnd = 19 };
  FilterAssembler a;
  a.NearTargets();
  a.Op(kOpMove, M(3, kGlobalResultStart), R(4));
  a.Op(kOpCompare, R(4), I(kMachineWorkArea / 2));
  a.Op(kOpJumpIfAboveOrEqual, I(kEnd));
  a.Op(kOpTest, R(0), R(0));
  a.Op(kOpJumpIfZero, I(kEnd));
  a.Op(kOpMove, R(3), R(4));
  a.Op(kOpAdd, R(3), R(4));  // R3 = 2L, the end of the output
  a.Op(kOpMove, R(6), R(4));
  // kOuter: R6 the channel's first output position, R1 the next source byte.
  a.Op(kOpMove, R(5), R(6));
  a.Op(kOpSubtract, R(2), R(2));
  a.OpB(kOpSubtract, R(2), M(1));  // kInner
  a.OpB(kOpMove, M(5), R(2));
  a.Op(kOpIncrement, R(1));
  a.Op(kOpAdd, R(5), R(0));
  a.Op(kOpCompare, R(5), R(3));
  a.Op(kOpJumpIfBelow, I(kInner));
  a.Op(kOpIncrement, R(6));
  a.Op(kOpCompare, R(1), R(4));
  a.Op(kOpJumpIfBelow, I(kOuter));  // until every source byte is used
  a.Op(kOpReturn);                  // kEnd: the padding after it is never run
  return a.Code();
}

}  // namespace

const std::vector<uint8_t>& X86CallsProgram() {
  static const std::vector<uint8_t> code = BuildX86Calls();
  return code;
}

const std::vector<uint8_t>& DeltaProgram() {
  static const std::vector<uint8_t> code = BuildDelta();
  return code;
}

}  // namespace zub
