#include "unpack/lz_decoder.h"

#include <cstring>

#include "common/heap.h"
#include "common/messages.h"
#include "unpack/unpack_stream.h"

namespace zub {

namespace {

// Bytes the window is allocated beyond its end, so that whole words may be
// read and written back at its last positions.
constexpr uint32_t kWindowSlack = 8;

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void StoreWord(uint8_t* p, uint64_t v) {
  std::memcpy(p, &v, 8);
}

// Copies `length` bytes from `distance` back to the write position `wp` of
// the circular window, byte by byte in effect (an overlapping source repeats
// its pattern), and returns the new write position. Only the bytes of the
// match change: bytes after it may still be read by later long-distance
// matches.
inline uint32_t CopyInWindow(uint8_t* win, uint32_t wp, uint32_t length, uint32_t distance) {
  uint32_t src = (wp - distance) & kWindowMask;
  if (wp + length <= kWindowSize && src + length <= kWindowSize) {
    uint8_t* dst = win + wp;
    const uint8_t* from = win + src;
    if (distance >= 8 && (src < wp || src - wp >= length)) {
      // Every word read lies wholly before its write, or the source lies
      // wholly after the match (a distance close to the window size).
      if (length >= 8) {
        uint32_t i = 0;
        for (; i + 8 < length; i += 8) StoreWord(dst + i, LoadWord(from + i));
        StoreWord(dst + length - 8, LoadWord(from + length - 8));
      } else {
        // Merge the match into the word at the write position, keeping
        // what follows it (the slack covers the window's last positions).
        const uint64_t keep = ~uint64_t{0} << (8 * length);
        StoreWord(dst, (LoadWord(from) & ~keep) | (LoadWord(dst) & keep));
      }
    } else if (distance == 1) {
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
    filters.ClearFilters();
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
  const int32_t n =
      stream.ReadPacked(reader.buffer + readTop, (BitReader::kBufferSize - readTop) & ~15);
  if (n > 0) readTop += n;
  readBorder = readTop - 30;
  return n != -1;
}

uint8_t LzDecoder::TakeInputByte() {
  if (reader.bytePos > BitReader::kBufferSize - 30) RefillInput();
  // When the refill could not make room, the input has ended long ago; the
  // main loop notices at its next check.
  if (reader.bytePos >= BitReader::kBufferSize) return 0;
  return reader.buffer[reader.bytePos++];
}

bool LzDecoder::ReadCodeTables() {
  if (reader.bytePos > readTop - 25 && !RefillInput()) return false;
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

  // The bit-length code: 4-bit lengths, where 15 is an escape: 15 0 is the
  // length 15 itself, 15 Z a run of Z + 2 zero lengths.
  uint8_t bitLengths[kBitLengthSymbols];
  for (int i = 0; i < kBitLengthSymbols; i++) {
    const uint32_t length = reader.ReadBits(4);
    if (length != 15) {
      bitLengths[i] = static_cast<uint8_t>(length);
      continue;
    }
    uint32_t zeros = reader.ReadBits(4);
    if (zeros == 0) {
      bitLengths[i] = 15;
      continue;
    }
    for (zeros += 2; zeros > 0 && i < kBitLengthSymbols; zeros--) bitLengths[i++] = 0;
    i--;  // on the last zero written
  }
  bitLengthTable.BuildTable(bitLengths, kBitLengthSymbols);

  // The table lengths: 0..15 add to the previous set's length; 16/17 repeat
  // the previous length, 18/19 write zeros. A repeat at the very start has
  // no previous length and repeats 0.
  uint8_t lengths[kTableLengths];
  for (int i = 0; i < kTableLengths;) {
    if (reader.bytePos > readTop - 5 && !RefillInput()) return false;
    const uint32_t n = bitLengthTable.DecodeSymbol(reader);
    if (n < 16) {
      lengths[i] = static_cast<uint8_t>((n + oldLengths[i]) & 15);
      i++;
      continue;
    }
    const uint32_t count = (n & 1) == 0 ? reader.ReadBits(3) + 3 : reader.ReadBits(7) + 11;
    const uint8_t value = n >= 18 || i == 0 ? 0 : lengths[i - 1];
    for (uint32_t k = 0; k < count && i < kTableLengths; k++) lengths[i++] = value;
  }
  tablesRead = true;
  if (reader.bytePos > readTop) return false;

  const uint8_t* at = lengths;
  mainTable.BuildTable(at, kMainSymbols);
  at += kMainSymbols;
  distanceTable.BuildTable(at, kDistanceSymbols);
  at += kDistanceSymbols;
  lowDistanceTable.BuildTable(at, kLowDistanceSymbols);
  at += kLowDistanceSymbols;
  repeatLengthTable.BuildTable(at, kRepeatLengthSymbols);
  std::memcpy(oldLengths, lengths, sizeof oldLengths);
  return true;
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  windowPos = CopyInWindow(window, windowPos, length, distance);
}

void LzDecoder::PushDistance(uint32_t distance) {
  oldDistances[3] = oldDistances[2];
  oldDistances[2] = oldDistances[1];
  oldDistances[1] = oldDistances[0];
  oldDistances[0] = distance;
}

void LzDecoder::Decode(uint32_t version, bool solid) {
  if (version != 29 && version != 36) return;
  if (window == nullptr) return;
  InitState(solid);
  if (!RefillInput()) return;
  if ((!solid || !tablesRead) && !ReadCodeTables()) return;

  for (;;) {
    windowPos &= kWindowMask;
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
  const uint8_t* const in = reader.buffer;
  const uint8_t* next = in + reader.bytePos;
  uint64_t acc = 0;
  int32_t avail = 0;
  auto refill = [&]() {
    uint64_t word;
    std::memcpy(&word, next, 8);
    word = __builtin_bswap64(word);
    acc |= word >> avail;
    next += (63 - avail) >> 3;
    avail |= 56;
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
  // n is 1..16.
  auto field = [&](uint32_t n) {
    const uint32_t v = static_cast<uint32_t>(acc >> (64 - n));
    skip(n);
    return v;
  };
  auto decode = [&](const HuffmanTable& table) {
    uint32_t length;
    const uint32_t symbol = table.DecodePeeked(peek(), &length);
    skip(length);
    return symbol;
  };
  uint8_t* const win = window;
  uint32_t wp = windowPos;
  auto copy = [&](uint32_t length, uint32_t distance) {
    wp = CopyInWindow(win, wp, length, distance);
  };

  for (;;) {
    refill();
    const uint32_t symbol = decode(mainTable);
    if (symbol < 256) {
      win[wp] = static_cast<uint8_t>(symbol);
      wp = (wp + 1) & kWindowMask;
    } else if (symbol >= kSymLongMatch) {
      const uint32_t slot = symbol - kSymLongMatch;
      uint32_t length = kLengthBase[slot] + 3u;
      if (kLengthBits[slot] != 0) length += field(kLengthBits[slot]);
      refill();
      const uint32_t d = decode(distanceTable);
      uint32_t distance = kDistanceSlots.base[d] + 1;
      const uint32_t bits = kDistanceSlots.bits[d];
      if (d >= 10) {
        if (bits > 4) distance += field(bits - 4) << 4;
        if (lowDistanceRepeats > 0) {
          lowDistanceRepeats--;
          distance += prevLowDistance;
        } else {
          const uint32_t low = decode(lowDistanceTable);
          if (low == kLowDistanceRepeat) {
            lowDistanceRepeats = kLowDistanceRunLength;
            distance += prevLowDistance;
          } else {
            distance += low;
            prevLowDistance = static_cast<int32_t>(low);
          }
        }
      } else if (bits > 0) {
        distance += field(bits);
      }
      if (distance >= kLongerMatchDistance1) length++;
      if (distance >= kLongerMatchDistance2) length++;
      PushDistance(distance);
      lastDistance = distance;
      lastLength = length;
      copy(length, distance);
    } else if (symbol >= kSymShortMatch) {
      const uint32_t index = symbol - kSymShortMatch;
      const uint32_t distance = kShortDistanceBase[index] + 1u + field(kShortDistanceBits[index]);
      PushDistance(distance);
      lastDistance = distance;
      lastLength = 2;
      copy(2, distance);
    } else if (symbol >= kSymOldDistance) {
      const uint32_t index = symbol - kSymOldDistance;
      const uint32_t distance = oldDistances[index];
      for (uint32_t i = index; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
      oldDistances[0] = distance;
      const uint32_t slot = decode(repeatLengthTable);
      uint32_t length = kLengthBase[slot] + 2u;
      if (kLengthBits[slot] != 0) length += field(kLengthBits[slot]);
      lastDistance = distance;
      lastLength = length;
      copy(length, distance);
    } else if (symbol == kSymRepeatLast) {
      if (lastLength != 0) copy(lastLength, lastDistance);
    } else {
      // Block end or filter definition: the general path, on the fields.
      reader.bytePos = consumed() >> 3;
      reader.bitPos = consumed() & 7;
      windowPos = wp;
      const bool more = symbol == kSymEndOfBlock ? ReadBlockEnd() : ReadFilterCode();
      return more;
    }
    if (consumed() > readBorder * 8 + 7 ||
        (writtenPos != wp && ((writtenPos - wp) & kWindowMask) < kFlushMargin)) {
      break;
    }
  }
  reader.bytePos = consumed() >> 3;
  reader.bitPos = consumed() & 7;
  windowPos = wp;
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
  uint32_t size = (first & 7) + 1;
  if (size == 7) {
    size = reader.ReadBits(8) + 7;
  } else if (size == 8) {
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
  uint32_t size = (first & 7) + 1;
  if (size == 7) {
    const int32_t extra = ppm.NextPpmByte(*this);
    if (extra < 0) return false;
    size = static_cast<uint32_t>(extra) + 7;
  } else if (size == 8) {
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
    case 0:  // a new block follows, LZ or PPMd
      return ReadCodeTables();
    case 2:  // end of the entry's data
    case -1:
      return false;
    case 3:
      return ReadPpmFilterCode();
    case 4: {  // a long match: three distance bytes and a length byte
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        const int32_t c = ppm.NextPpmByte(*this);
        if (c < 0) return false;
        distance = distance << 8 | static_cast<uint32_t>(c);
      }
      const int32_t length = ppm.NextPpmByte(*this);
      if (length < 0) return false;
      CopyMatch(static_cast<uint32_t>(length) + 32, distance + 2);
      return true;
    }
    case 5: {  // a run of the last byte
      const int32_t length = ppm.NextPpmByte(*this);
      if (length < 0) return false;
      CopyMatch(static_cast<uint32_t>(length) + 4, 1);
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
