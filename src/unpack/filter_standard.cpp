// The seven standard filters, carried out natively on the machine's memory
// with the registers of the run. R4 is the block length L, placed at 0.
// Every limit below keeps the reads and writes inside the work area
// whatever the registers hold: a hostile parameter gives a wrong block,
// never an access outside the memory.
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "unpack/filter_machine.h"

namespace zub {

namespace {

// Blocks of the in-place filters must leave the global area alone; the
// filters with a separate output area need twice the block.
constexpr uint32_t kInPlaceLimit = kMachineWorkArea;
constexpr uint32_t kOutputAreaLimit = kMachineWorkArea / 2;

// The next position from pos below end that holds a call (E8) or, with
// jumpsToo, a jump (E9); end when there is none.
uint32_t NextCallOrJump(const uint8_t* m, uint32_t pos, uint32_t end, bool jumpsToo) {
  if (pos >= end) return end;
  if (!jumpsToo) {
    const void* found = std::memchr(m + pos, 0xE8, end - pos);
    return found != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(found) - m) : end;
  }
  while (pos < end && (m[pos] & 0xFE) != 0xE8) pos++;
  return pos;
}

void X86Calls(uint8_t* m, uint32_t length, uint32_t fileOffset, bool jumpsToo) {
  if (length >= kInPlaceLimit || length < 5) return;
  const uint32_t end = length - 4;
  for (uint32_t pos = 0;;) {
    pos = NextCallOrJump(m, pos, end, jumpsToo);
    if (pos >= end) break;
    pos++;
    const int32_t off = static_cast<int32_t>(pos + fileOffset);
    const int32_t a = static_cast<int32_t>(LoadLE32(m + pos));
    if (a < 0) {
      if (static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(off)) >= 0) {
        StoreLE32(m + pos, static_cast<uint32_t>(a) + 0x1000000u);
      }
    } else if (a < 0x1000000) {
      StoreLE32(m + pos, static_cast<uint32_t>(a) - static_cast<uint32_t>(off));
    }
    pos += 4;
  }
}

// A w-bit field at bit q of a bundle (little-endian, bit 0 of byte 0 first).
uint32_t BundleField(const uint8_t* bundle, uint32_t q, uint32_t w) {
  return (LoadLE32(bundle + q / 8) >> (q % 8)) & ((1u << w) - 1);
}

void SetBundleField(uint8_t* bundle, uint32_t q, uint32_t w, uint32_t v) {
  const uint32_t shift = q % 8, mask = ((1u << w) - 1) << shift;
  const uint32_t word = LoadLE32(bundle + q / 8);
  StoreLE32(bundle + q / 8, (word & ~mask) | ((v << shift) & mask));
}

void Ia64Branches(uint8_t* m, uint32_t length, uint32_t fileOffset) {
  if (length >= kInPlaceLimit || length < 22) return;
  // Which of the three slots of each template hold branches.
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint32_t fo = fileOffset >> 4;
  for (uint32_t pos = 0; pos < length - 21; pos += 16, fo++) {
    uint8_t* bundle = m + pos;
    const int32_t t = static_cast<int32_t>(bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    const uint32_t mask = kSlotMasks[t];
    for (uint32_t k = 0; k < 3; k++) {
      if ((mask & (1u << k)) == 0) continue;
      const uint32_t p = k * 41 + 5;
      if (BundleField(bundle, p + 37, 4) != 5) continue;
      SetBundleField(bundle, p + 13, 20, (BundleField(bundle, p + 13, 20) - fo) & 0xFFFFF);
    }
  }
}

uint32_t Distance(int32_t a, int32_t b) {
  return static_cast<uint32_t>(a > b ? a - b : b - a);
}

// R0 - 3 is the row width, R1 the offset of the red bytes. A neighbour is
// used only when it lies in the output already written for an earlier
// row (width above zero); otherwise the previous byte predicts alone.
void RgbImage(uint8_t* m, uint32_t length, uint32_t r0, uint32_t r1) {
  uint8_t* out = m + length;
  const int64_t w = int64_t{r0} - 3;
  const uint8_t* src = m;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < length; i += 3) {
      uint32_t choice = prev;
      if (w > 0 && int64_t{i} - w >= 3) {
        const uint32_t upPos = static_cast<uint32_t>(i - w);
        const int32_t up = out[upPos], upLeft = out[upPos - 3], left = static_cast<int32_t>(prev);
        const int32_t pred = left + up - upLeft;
        const uint32_t pa = Distance(pred, left), pb = Distance(pred, up),
                       pc = Distance(pred, upLeft);
        choice = pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft;
      }
      prev = (choice - *src++) & 0xFF;
      out[i] = static_cast<uint8_t>(prev);
    }
  }
  if (length < 3) return;
  for (uint32_t i = r1; i < length - 2; i += 3) {
    const uint8_t g = out[i + 1];
    out[i] = static_cast<uint8_t>(out[i] + g);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + g);
  }
}

void Audio(uint8_t* m, uint32_t length, uint32_t channels) {
  uint8_t* out = m + length;
  const uint8_t* src = m;
  // Channels past the block have no bytes.
  if (channels > length) channels = length;
  for (uint32_t c = 0; c < channels; c++) {
    uint32_t prev = 0, dif[7] = {}, count = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    for (uint32_t i = c; i < length; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      const uint32_t pred =
          static_cast<uint32_t>((8 * static_cast<int32_t>(prev) + k1 * d1 + k2 * d2 + k3 * d3) >>
                                3) &
          0xFF;
      const uint32_t s = *src++;
      out[i] = static_cast<uint8_t>(pred - s);
      prevDelta = static_cast<int8_t>(static_cast<uint8_t>(out[i] - prev));
      prev = out[i];
      const int32_t d = static_cast<int8_t>(s) * 8;
      dif[0] += Distance(d, 0);
      dif[1] += Distance(d, d1);
      dif[2] += Distance(d, -d1);
      dif[3] += Distance(d, d2);
      dif[4] += Distance(d, -d2);
      dif[5] += Distance(d, d3);
      dif[6] += Distance(d, -d3);
      if ((count & 31) == 0) {
        uint32_t j = 0;
        for (uint32_t k = 1; k < 7; k++) {
          if (dif[k] < dif[j]) j = k;
        }
        for (uint32_t& v : dif) v = 0;
        switch (j) {
          case 1:
            if (k1 >= -16) k1--;
            break;
          case 2:
            if (k1 < 16) k1++;
            break;
          case 3:
            if (k2 >= -16) k2--;
            break;
          case 4:
            if (k2 < 16) k2++;
            break;
          case 5:
            if (k3 >= -16) k3--;
            break;
          case 6:
            if (k3 < 16) k3++;
            break;
          default:
            break;
        }
      }
      count++;
    }
  }
}

void Delta(uint8_t* m, uint32_t length, uint32_t channels) {
  const uint8_t* src = m;
  if (channels > length) channels = length;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t p = length + c; p < 2 * length; p += channels) {
      prev = static_cast<uint8_t>(prev - *src++);
      m[p] = prev;
    }
  }
}

// Returns the result size.
uint32_t EscapedBytes(uint8_t* m, uint32_t length) {
  uint32_t src = 0, dst = length;
  while (src < length) {
    uint8_t b = m[src++];
    if (b == 2) {
      b = m[src++];
      if (b != 2) b = static_cast<uint8_t>(b - 32);
    }
    m[dst++] = b;
  }
  return dst - length;
}

}  // namespace

uint32_t FilterMachine::StandardFilterCost(uint32_t) const {
  const uint32_t length = R[4];
  return length < kMachineWorkArea ? length : kMachineWorkArea;
}

void FilterMachine::RunStandardFilter(uint32_t type) {
  const uint32_t length = R[4];
  uint8_t* const header = memory + kMachineGlobal;
  switch (type) {
    case kStdX86Calls:
    case kStdX86CallsJumps:
      X86Calls(memory, length, R[6], type == kStdX86CallsJumps);
      break;
    case kStdIa64Branches:
      Ia64Branches(memory, length, R[6]);
      break;
    case kStdRgbImage:
    case kStdAudio:
    case kStdDelta:
      // The result names the output area even when the block is too large.
      StoreLE32(header + kGlobalResultStart, length);
      if (length >= kOutputAreaLimit) break;
      if (type == kStdRgbImage) RgbImage(memory, length, R[0], R[1]);
      if (type == kStdAudio) Audio(memory, length, R[0]);
      if (type == kStdDelta) Delta(memory, length, R[0]);
      break;
    case kStdEscapedBytes:
      if (length >= kOutputAreaLimit) break;
      StoreLE32(header + kGlobalBlockLength, EscapedBytes(memory, length));
      StoreLE32(header + kGlobalResultStart, length);
      break;
    default:
      break;
  }
}

}  // namespace zub
