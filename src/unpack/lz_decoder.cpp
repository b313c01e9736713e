#include "unpack/lz_decoder.h"

#include <cassert>
#include <cstring>

#include "common/byte_order.h"
#include "common/heap.h"
#include "common/messages.h"
#include "common/run_once.h"
#include "unpack/unpack_stream.h"

namespace zub {

namespace {

// Bytes the window is allocated beyond its end, so that whole words may be
// read and written back at its last positions.
constexpr uint32_t kWindowSlack = 8;
static_assert(kWindowSlack >= sizeof(uint64_t));

static_assert(LzDecoder::kFlushMargin > kMaxLongMatch && LzDecoder::kFlushMargin > kMaxPpmMatch,
              "a match must fit in the room the flush check leaves");
static_assert(LzDecoder::kFlushMargin < kWindowSize);

// Input margins (derived in lz_decoder.h).
constexpr int32_t kMaxSymbolBits =
    kMaxCodeLength + 5 + kMaxCodeLength + (18 - kLowDistanceBits) + kMaxCodeLength;
static_assert(kMaxSymbolBits == 64);
// The fast loop's refill reads a word at most 8 bytes past the bits it has
// counted; the second refill of a symbol comes after at most 20 bits.
constexpr int32_t kFastLoopReach = 8 + (kMaxCodeLength + 5 + 7) / 8 + 8;
static_assert(kFastLoopReach == 19);
static_assert(LzDecoder::kInputBorder >= kFastLoopReach);
static_assert(LzDecoder::kTablesBorder >= (7 + 2 + kBitLengthSymbols * 8 + 7) / 8 + 2);
static_assert(LzDecoder::kLengthCodeBorder >= (7 + kMaxCodeLength + kLongRunBits + 7) / 8 + 1);
// Past readTop the buffer's zeroed slack takes the reads of the symbol that
// crosses the border and of the fast loop's look-ahead.
static_assert(BitReader::kBufferSlack >= LzDecoder::kInputBorder + kFastLoopReach);

// The entries of the main table (see huffman_table.h for the common part):
//   bits 4..7    extra-bit count: the length bits of a long match, the
//                distance bits of a short one
//   bits 8..10   kind (kLiteral .. kFilterCode)
//   bits 16..31  value: the literal byte; a long match's length base + 3; a
//                short match's distance base + 1; an old-distance index;
//                the symbol for the others
// the distance table:
//   bits 4..7    the extra bits written in the stream (for low-coded slots
//                those above the low four)
//   bit 8        low-coded: the low four bits come from the low-distance code
//   bits 9..31   distance base + 1
// and the repeat-length table:
//   bits 4..7    length bits
//   bits 16..31  length base + 2
// The low-distance and bit-length tables keep the plain symbol.
constexpr uint32_t kExtraShift = 4;
constexpr uint32_t kKindShift = 8;
constexpr uint32_t kKindMask = 7u << kKindShift;
enum MainKind : uint32_t {
  kLiteral = 0u << kKindShift,
  kLongMatch = 1u << kKindShift,
  kShortMatch = 2u << kKindShift,
  kOldDistanceMatch = 3u << kKindShift,
  kRepeatLastMatch = 4u << kKindShift,
  kBlockEnd = 5u << kKindShift,
  kFilterCode = 6u << kKindShift,
};
constexpr uint32_t kLowCodedFlag = 1u << 8;
constexpr int kDistanceValueShift = 9;
static_assert(kDistanceSlots.base[kDistanceSymbols - 1] + 1 < (1u << (32 - kDistanceValueShift)));
static_assert(kDistanceSlots.bits[kDistanceSymbols - 1] - kLowDistanceBits < 16);

constexpr uint32_t Payload(uint32_t kind, uint32_t extra, uint32_t value) {
  return value << HuffmanTable::kValueShift | kind | extra << kExtraShift;
}

struct EntryPayloads {
  uint32_t main[kMainSymbols];
  uint32_t distance[kDistanceSymbols];
  uint32_t repeatLength[kRepeatLengthSymbols];
};

constexpr void FillEntryPayloads(EntryPayloads& p) {
  for (uint32_t s = 0; s < 256; s++) p.main[s] = Payload(kLiteral, 0, s);
  p.main[kSymEndOfBlock] = Payload(kBlockEnd, 0, kSymEndOfBlock);
  p.main[kSymFilter] = Payload(kFilterCode, 0, kSymFilter);
  p.main[kSymRepeatLast] = Payload(kRepeatLastMatch, 0, kSymRepeatLast);
  for (uint32_t i = 0; i < 4; i++) p.main[kSymOldDistance + i] = Payload(kOldDistanceMatch, 0, i);
  for (uint32_t i = 0; i < kShortDistanceSlots; i++) {
    p.main[kSymShortMatch + i] =
        Payload(kShortMatch, kShortDistanceBits[i], kShortDistanceBase[i] + 1u);
  }
  for (uint32_t slot = 0; slot < kLengthSlots; slot++) {
    p.main[kSymLongMatch + slot] =
        Payload(kLongMatch, kLengthBits[slot], kLengthBase[slot] + kMinLongMatch);
    p.repeatLength[slot] = Payload(0, kLengthBits[slot], kLengthBase[slot] + kMinOldMatch);
  }
  for (uint32_t d = 0; d < kDistanceSymbols; d++) {
    const uint32_t bits = kDistanceSlots.bits[d];
    const bool low = d >= kFirstLowCodedSlot;
    p.distance[d] = (kDistanceSlots.base[d] + 1) << kDistanceValueShift |
                    (low ? kLowCodedFlag : 0) |
                    (low ? bits - kLowDistanceBits : bits) << kExtraShift;
  }
}

constexpr EntryPayloads MakeEntryPayloads() {
  EntryPayloads p{};
  FillEntryPayloads(p);
  return p;
}
static_assert((MakeEntryPayloads().main[kSymLongMatch + 27] >> HuffmanTable::kValueShift) == 227);

// Filled on first use rather than stored: 1.5 KiB less in the module.
EntryPayloads payloads;
int payloadsState = kNotFilled;

const EntryPayloads& Payloads() {
  if (BeginFill(&payloadsState)) {
    FillEntryPayloads(payloads);
    EndFill(&payloadsState);
  }
  return payloads;
}

// Copies `length` bytes from `distance` back to the write position `wp` of
// the circular window, byte by byte in effect (an overlapping source repeats
// its pattern), and returns the new write position. Only the bytes of the
// match change: bytes after it may still be read by later long-distance
// matches.
inline uint32_t CopyInWindow(uint8_t* win, uint32_t wp, uint32_t length, uint32_t distance) {
  assert(wp < kWindowSize && length >= 2 && length < LzDecoder::kFlushMargin);
  uint32_t src = (wp - distance) & kWindowMask;
  if (wp + length <= kWindowSize && src + length <= kWindowSize) {
    uint8_t* dst = win + wp;
    const uint8_t* from = win + src;
    // How far back the source lies in the window: distances past the
    // window size (PPMd matches) wrap.
    const uint32_t back = distance & kWindowMask;
    if (back >= 8 && (src < wp || src - wp >= length)) {
      // Every word read lies wholly before its write, or the source lies
      // wholly after the match (a distance close to the window size).
      if (length >= 8) {
        uint32_t i = 0;
        for (; i + 8 < length; i += 8) StoreLE64(dst + i, LoadLE64(from + i));
        StoreLE64(dst + length - 8, LoadLE64(from + length - 8));
      } else if (length >= 4) {
        // Two words that overlap in the middle, both inside the match:
        // nothing past it is touched, and nothing at the write position is
        // read back from the stores just made.
        const uint32_t head = LoadLE32(from);
        const uint32_t tail = LoadLE32(from + length - 4);
        StoreLE32(dst, head);
        StoreLE32(dst + length - 4, tail);
      } else {
        const uint16_t head = LoadLE16(from);
        const uint8_t last = from[length - 1];
        StoreLE16(dst, head);
        dst[length - 1] = last;
      }
    } else if (back == 1) {
      std::memset(dst, from[0], length);
    } else {
      for (uint32_t i = 0; i < length; i++) dst[i] = from[i];
    }
    return (wp + length) & kWindowMask;
  }
  for (uint32_t i = 0; i < length; i++) {
    win[wp] = win[src];
    src = (src + 1) & kWindowMask;
    wp = (wp + 1) & kWindowMask;
  }
  return wp;
}

}  // namespace

LzDecoder::LzDecoder(UnpackStream& unpackStream) : stream(unpackStream) {}

LzDecoder::~LzDecoder() {
  LargeFree(window, kWindowSize + kWindowSlack);
}

void LzDecoder::AllocateWindow() {
  if (window == nullptr) {
    // Matches reaching before the first byte of a run copy zeros, never
    // stale heap contents; pages the run never reaches are never touched.
    window = static_cast<uint8_t*>(LargeAllocZeroed(kWindowSize + kWindowSlack));
    if (window == nullptr) FailMemory();
  }
  InitState(false);
}

void LzDecoder::InitState(bool solid) {
  if (!solid) {
    tablesRead = false;
    std::memset(oldDistances, 0, sizeof oldDistances);
    lastDistance = lastLength = 0;
    std::memset(oldLengths, 0, sizeof oldLengths);
    windowPos = writtenPos = 0;
    ppmEscape = 2;
    filters.StartNonSolid();
  }
  reader.Reset();
  writtenFileSize = 0;
  readTop = 0;
  readBorder = 0;
}

bool LzDecoder::RefillInput() {
  const int32_t left = readTop - reader.bytePos;
  if (left < 0) return false;
  if (reader.bytePos > BitReader::kBufferSize / 2) {
    if (left > 0) std::memmove(reader.buffer, reader.buffer + reader.bytePos, left);
    reader.bytePos = 0;
    readTop = left;
  }
  // Whole 16-byte blocks, so that decryption goes on across calls.
  const int32_t n =
      stream.ReadPacked(reader.buffer + readTop, (BitReader::kBufferSize - readTop) & ~15);
  if (n > 0) readTop += n;
  assert(readTop >= 0 && readTop <= BitReader::kBufferSize);
  readBorder = readTop - kInputBorder;
  return n != -1;
}

uint8_t LzDecoder::TakeInputByte() {
  if (reader.bytePos > BitReader::kBufferSize - kInputBorder) RefillInput();
  // When the refill could not make room, the input has ended long ago; the
  // main loop notices at its next check.
  if (reader.bytePos >= BitReader::kBufferSize) return 0;
  return reader.buffer[reader.bytePos++];
}

bool LzDecoder::ReadCodeTables() {
  if (reader.bytePos > readTop - kTablesBorder && !RefillInput()) return false;
  reader.AlignToByte();
  const uint32_t header = reader.PeekBits();
  if (header & 0x8000) {
    ppmMode = true;
    return ppm.StartPpm(*this);
  }
  ppmMode = false;
  prevLowDistance = 0;
  lowDistanceRepeats = 0;
  if ((header & 0x4000) == 0) std::memset(oldLengths, 0, sizeof oldLengths);  // not deltas
  reader.SkipBits(2);

  uint8_t bitLengths[kBitLengthSymbols];
  ReadBitLengthFields(bitLengths, [this]() { return reader.ReadBits(4); });
  bitLengthTable.BuildTable(bitLengths, kBitLengthSymbols);

  uint8_t lengths[kTableLengths];
  for (int i = 0; i < kTableLengths;) {
    if (reader.bytePos > readTop - kLengthCodeBorder && !RefillInput()) return false;
    const uint32_t code = bitLengthTable.DecodeSymbol(reader);
    const uint32_t field = code < kFirstRunCode ? 0 : reader.ReadBits(RunFieldBits(code));
    ApplyLengthCode(code, field, oldLengths, lengths, &i);
  }
  tablesRead = true;
  if (reader.bytePos > readTop) return false;

  const EntryPayloads& payload = Payloads();
  const uint8_t* at = lengths;
  mainTable.BuildTable(at, kMainSymbols, payload.main);
  at += kMainSymbols;
  distanceTable.BuildTable(at, kDistanceSymbols, payload.distance);
  at += kDistanceSymbols;
  lowDistanceTable.BuildTable(at, kLowDistanceSymbols);
  at += kLowDistanceSymbols;
  repeatLengthTable.BuildTable(at, kRepeatLengthSymbols, payload.repeatLength);
  std::memcpy(oldLengths, lengths, sizeof oldLengths);
  return true;
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  windowPos = CopyInWindow(window, windowPos, length, distance);
}

void LzDecoder::Decode(uint32_t version, bool solid) {
  if (version != 29 && version != 36) return;
  if (window == nullptr) return;
  InitState(solid);
  if (!RefillInput()) return;
  if ((!solid || !tablesRead) && !ReadCodeTables()) return;

  for (;;) {
    windowPos &= kWindowMask;
    assert(writtenPos < kWindowSize);
    assert(reader.bytePos >= 0 && reader.bytePos <= BitReader::kBufferSize + kInputBorder);
    if (reader.bytePos > readBorder && !RefillInput()) break;
    if (writtenPos != windowPos && ((writtenPos - windowPos) & kWindowMask) < kFlushMargin) {
      FlushWindow();
      // Everything produced so far has been handed on.
      if (writtenFileSize > destUnpackedSize) return;
    }
    if (ppmMode) {
      if (!DecodePpmCharacter()) break;
      continue;
    }
    if (!DecodeLzRun()) break;
  }
  FlushWindow();
}

bool LzDecoder::DecodeLzRun() {
  // Symbols are decoded with the input and window positions in local
  // variables (stores into the window could otherwise alias the reader's
  // fields), for as long as neither check of the main loop can fire: the
  // input stays before readBorder and a whole match still fits before
  // unflushed data. Block ends and filter definitions write the fields back
  // and take the general path.
  //
  // The input as a left-aligned 64-bit bit buffer: acc holds avail unread
  // bits, the first in its top bit; next is the first byte not yet counted
  // in avail. A refill takes the eight bytes at next and counts the whole
  // ones that fit (bits below the counted ones are already the right input
  // bits, so or-ing them in again changes nothing); it leaves at least 56
  // bits, enough for the codes and fields of one symbol up to its distance
  // code, and again for the distance code with its extra bits and
  // low-distance code. The input buffer's zeroed tail covers the reads.
  //
  // The input border as a floor for avail: the bits consumed, (next - in)
  // * 8 - avail, pass the border's last bit exactly when avail drops below
  // (next - in) * 8 - borderBit, which changes only when a refill moves next.
  const uint8_t* const in = reader.buffer;
  const uint8_t* next = in + reader.bytePos;
  const int32_t borderBit = readBorder * 8 + 7;
  uint64_t acc = 0;
  int32_t avail = 0;
  int32_t availFloor = 0;
  auto refill = [&]() {
    acc |= LoadBE64(next) >> avail;
    next += (63 - avail) >> 3;
    avail |= 56;
    availFloor = static_cast<int32_t>(next - in) * 8 - borderBit;
  };
  refill();
  acc <<= reader.bitPos;
  avail -= reader.bitPos;
  auto consumed = [&]() { return static_cast<int32_t>(next - in) * 8 - avail; };
  auto peek = [&]() { return static_cast<uint32_t>(acc >> 48); };
  auto skip = [&](uint32_t n) {
    acc <<= n;
    avail -= static_cast<int32_t>(n);
  };
  // An n-bit field, n 0..16 (0 gives 0).
  auto field = [&](uint32_t n) {
    const uint32_t v = static_cast<uint32_t>((acc >> 1) >> (63 - n));
    skip(n);
    return v;
  };
  auto extraBits = [](uint32_t entry) { return (entry >> kExtraShift) & 15; };
  auto value = [](uint32_t entry) { return entry >> HuffmanTable::kValueShift; };
  uint8_t* const win = window;
  uint32_t wp = windowPos;
  auto copy = [&](uint32_t length, uint32_t distance) {
    wp = CopyInWindow(win, wp, length, distance);
  };
  // The tables and the match state at hand too: the window's byte stores
  // would otherwise make the compiler reload them from the fields.
  using Table = HuffmanTable;
  const uint32_t* const mainEntries = mainTable.Entries();
  const uint32_t* const distanceEntries = distanceTable.Entries();
  const uint32_t* const lowEntries = lowDistanceTable.Entries();
  const uint32_t* const repeatEntries = repeatLengthTable.Entries();
  const uint32_t written = writtenPos;
  uint32_t reps[4] = {oldDistances[0], oldDistances[1], oldDistances[2], oldDistances[3]};
  uint32_t lastLen = lastLength, lastDist = lastDistance;
  int32_t lowRepeats = lowDistanceRepeats;
  uint32_t prevLow = static_cast<uint32_t>(prevLowDistance);
  auto writeBack = [&]() {
    reader.bytePos = consumed() >> 3;
    reader.bitPos = consumed() & 7;
    windowPos = wp;
    for (int i = 0; i < 4; i++) oldDistances[i] = reps[i];
    lastLength = lastLen;
    lastDistance = lastDist;
    lowDistanceRepeats = lowRepeats;
    prevLowDistance = static_cast<int32_t>(prevLow);
  };
  auto push = [&](uint32_t distance) {
    reps[3] = reps[2];
    reps[2] = reps[1];
    reps[1] = reps[0];
    reps[0] = distance;
  };

  for (;;) {
    refill();
    const uint32_t entry = Table::Lookup(mainEntries, peek());
    skip(entry & Table::kLengthMask);
    const uint32_t kind = entry & kKindMask;
    if (kind == kLiteral) {
      win[wp] = static_cast<uint8_t>(value(entry));
      wp = (wp + 1) & kWindowMask;
    } else if (kind == kLongMatch) {
      uint32_t length = value(entry) + field(extraBits(entry));
      refill();
      const uint32_t slot = Table::Lookup(distanceEntries, peek());
      skip(slot & Table::kLengthMask);
      uint32_t distance = slot >> kDistanceValueShift;
      if (slot & kLowCodedFlag) {
        distance += field(extraBits(slot)) << kLowDistanceBits;
        if (lowRepeats > 0) {
          lowRepeats--;
          distance += prevLow;
        } else {
          const uint32_t low = Table::Lookup(lowEntries, peek());
          skip(low & Table::kLengthMask);
          const uint32_t bits = value(low);
          if (bits == kLowDistanceRepeat) {
            lowRepeats = kLowDistanceRunLength;
            distance += prevLow;
          } else {
            distance += bits;
            prevLow = bits;
          }
        }
      } else {
        distance += field(extraBits(slot));
      }
      length += LongMatchBonus(distance);
      push(distance);
      lastDist = distance;
      lastLen = length;
      copy(length, distance);
    } else if (kind == kShortMatch) {
      const uint32_t distance = value(entry) + field(extraBits(entry));
      push(distance);
      lastDist = distance;
      lastLen = kShortMatchLength;
      copy(kShortMatchLength, distance);
    } else if (kind == kOldDistanceMatch) {
      const uint32_t index = value(entry);
      const uint32_t distance = reps[index];
      for (uint32_t i = index; i > 0; i--) reps[i] = reps[i - 1];
      reps[0] = distance;
      const uint32_t slot = Table::Lookup(repeatEntries, peek());
      skip(slot & Table::kLengthMask);
      const uint32_t length = value(slot) + field(extraBits(slot));
      lastDist = distance;
      lastLen = length;
      copy(length, distance);
    } else if (kind == kRepeatLastMatch) {
      if (lastLen != 0) copy(lastLen, lastDist);
    } else {
      // Block end or filter definition: the general path, on the fields.
      writeBack();
      return kind == kBlockEnd ? ReadBlockEnd() : ReadFilterCode();
    }
    assert(avail >= 0);
    if (avail < availFloor || (written != wp && ((written - wp) & kWindowMask) < kFlushMargin)) {
      break;
    }
  }
  writeBack();
  return true;
}

bool LzDecoder::ReadBlockEnd() {
  const uint32_t v = reader.PeekBits();
  if (v & 0x8000) {  // a new table set follows
    reader.SkipBits(1);
    tablesRead = false;
    return ReadCodeTables();
  }
  // The entry's data ends here; the flag says whether the next solid entry
  // starts with tables of its own.
  reader.SkipBits(2);
  tablesRead = (v & 0x4000) == 0;
  return false;
}

bool LzDecoder::ReadFilterCode() {
  const uint32_t first = reader.ReadBits(8);
  uint32_t size = (first & kFilterSizeMask) + 1;
  if (size == kFilterSize8Bit + 1) {
    size = reader.ReadBits(8) + kFilterSize8BitBias;
  } else if (size == kFilterSize16Bit + 1) {
    size = reader.ReadBits(16);
  }
  uint8_t* code = filters.CodeBuffer();
  for (uint32_t i = 0; i < size; i++) {
    if (reader.bytePos >= readTop - 1 && !RefillInput() && i + 1 < size) return false;
    const uint8_t byte = static_cast<uint8_t>(reader.ReadBits(8));
    if (i < FilterStage::kCodeCapacity) code[i] = byte;
  }
  return filters.AddFilter(*this, first, code, size);
}

bool LzDecoder::ReadPpmFilterCode() {
  const int32_t first = ppm.NextPpmByte(*this);
  if (first < 0) return false;
  uint32_t size = (first & kFilterSizeMask) + 1;
  if (size == kFilterSize8Bit + 1) {
    const int32_t extra = ppm.NextPpmByte(*this);
    if (extra < 0) return false;
    size = static_cast<uint32_t>(extra) + kFilterSize8BitBias;
  } else if (size == kFilterSize16Bit + 1) {
    const int32_t high = ppm.NextPpmByte(*this);
    if (high < 0) return false;
    const int32_t low = ppm.NextPpmByte(*this);
    if (low < 0) return false;
    size = static_cast<uint32_t>(high) << 8 | static_cast<uint32_t>(low);
  }
  uint8_t* code = filters.CodeBuffer();
  for (uint32_t i = 0; i < size; i++) {
    const int32_t ch = ppm.NextPpmByte(*this);
    if (ch < 0) return false;
    if (i < FilterStage::kCodeCapacity) code[i] = static_cast<uint8_t>(ch);
  }
  return filters.AddFilter(*this, static_cast<uint32_t>(first), code, size);
}

bool LzDecoder::DecodePpmCharacter() {
  const int32_t ch = ppm.NextPpmByte(*this);
  if (ch < 0) return false;
  if (ch != ppmEscape) {
    window[windowPos++] = static_cast<uint8_t>(ch);
    return true;
  }
  const int32_t kind = ppm.NextPpmByte(*this);
  switch (kind) {
    case kPpmNewTables:
      return ReadCodeTables();
    case kPpmEndOfData:
    case -1:
      return false;
    case kPpmFilter:
      return ReadPpmFilterCode();
    case kPpmLongMatch: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        const int32_t c = ppm.NextPpmByte(*this);
        if (c < 0) return false;
        distance = distance << 8 | static_cast<uint32_t>(c);
      }
      const int32_t length = ppm.NextPpmByte(*this);
      if (length < 0) return false;
      CopyMatch(static_cast<uint32_t>(length) + kPpmMatchMinLength,
                distance + kPpmMatchDistanceBias);
      return true;
    }
    case kPpmByteRun: {
      const int32_t length = ppm.NextPpmByte(*this);
      if (length < 0) return false;
      CopyMatch(static_cast<uint32_t>(length) + kPpmRunMinLength, 1);
      return true;
    }
    default:  // the escape character itself
      window[windowPos++] = static_cast<uint8_t>(ch);
      return true;
  }
}

void LzDecoder::EmitRange(uint32_t start, uint32_t end) {
  if (start <= end) {
    EmitBytes(window + start, end - start);
  } else {
    EmitBytes(window + start, kWindowSize - start);
    EmitBytes(window, end);
  }
}

void LzDecoder::EmitBytes(const uint8_t* data, uint32_t size) {
  if (writtenFileSize >= destUnpackedSize) return;
  const int64_t room = destUnpackedSize - writtenFileSize;
  stream.WriteUnpacked(data, size < room ? size : static_cast<uint32_t>(room));
  // The full size counts, so that output past the declared end shows.
  writtenFileSize += size;
}

}  // namespace zub
