// LzDecoder: turns the packed data of one entry (unpack versions 29 and 36)
// into file data.
//
// The packed data is a sequence of blocks: LZ77 blocks coded with five
// canonical prefix-code tables, and PPMd blocks. Output goes into a 4 MiB
// circular window and is handed to the UnpackStream in large pieces, through
// the filter stage, which may transform finished ranges first. One decoder
// serves a whole run; for solid entries the window, distances, tables,
// filters and PPMd model carry over from entry to entry.
//
// Decoding an entry:
//   start   a non-solid entry resets tables, distances and window positions;
//           every entry restarts the input and its output count.
//   tables  an aligned header: a PPMd flag, a delta flag, the 20 lengths of
//           the bit-length code, then the 404 lengths of the four LZ tables
//           coded with it (deltas against the previous set, runs).
//   symbols literals; long matches (length slot, distance slot, extra bits,
//           the low four distance bits from their own code, which can repeat
//           the previous low bits for 16 distances); short matches of
//           length 2; matches at one of the four last distances; a repeat of
//           the last match; filter definitions; the block end, which either
//           reads new tables or ends the entry (saying whether the next solid
//           entry brings new tables).
//   flush   when fewer than kFlushMargin bytes are free before unflushed
//           data, and at the end; output past destUnpackedSize is never
//           written and stops the decoding at the next flush check.
//
// Margins. Input is read from the BitReader's buffer, of which readTop
// bytes are valid; the decoder refills before it could read past them:
//   kInputBorder (30)   before each LZ symbol, refill once bytePos passes
//                       readTop - 30. A symbol takes at most 64 bits (main
//                       code 15, length bits 5, distance code 15, distance
//                       bits above the low four 14, low-distance code 15),
//                       and the fast loop's word refills read 8 bytes ahead
//                       of what they count, so one symbol reads at most
//                       kFastLoopReach (19) bytes from its first byte on;
//                       the rest covers the block end, whose table header
//                       refills on its own.
//   kTablesBorder (25)  before a table header: the alignment, two flag bits
//                       and 20 bit-length fields of up to 8 bits take 22
//                       bytes, and the last 16-bit peek reads 2 beyond.
//   kLengthCodeBorder (5) before each of the 404 length codes: a code of 15
//                       bits and a run field of 7 from any bit of a byte
//                       end in its fourth byte; the peek reads one more.
// Output goes into the window at windowPos; a match never reaches the
// unflushed bytes because the flush comes while kFlushMargin bytes are
// still free, more than the longest match of either block kind.
//
// The decoder reports nothing: malformed input ends decoding early and the
// caller's CRC comparison catches the damage.
#pragma once

#include <cstdint>

#include "unpack/bit_stream.h"
#include "unpack/filter_stage.h"
#include "unpack/huffman_table.h"
#include "unpack/lz_format.h"
#include "unpack/ppm_model.h"

namespace zub {

class UnpackStream;

class LzDecoder {
 public:
  // Flush when fewer bytes than this are free before unflushed data: the
  // longest LZ match is 260 bytes, a PPMd match 287.
  static constexpr uint32_t kFlushMargin = 288;
  static constexpr int32_t kInputBorder = 30;
  static constexpr int32_t kTablesBorder = 25;
  static constexpr int32_t kLengthCodeBorder = 5;

  explicit LzDecoder(UnpackStream& stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the window (an allocation failure is the fatal out-of-memory
  // stop) and resets the state as for a non-solid entry.
  void AllocateWindow();
  // Decodes one entry; the caller has set destUnpackedSize. Versions other
  // than 29 and 36 produce nothing.
  void Decode(uint32_t version, bool solid);

  // ---- used by the filter stage and the PPMd model ----
  // Moves unread input to the front when more than half the buffer is
  // consumed and reads more packed bytes. False when the input position has
  // passed the valid bytes or the stream failed.
  bool RefillInput();
  // One input byte for the PPMd range decoder (0 once the buffer is exhausted).
  uint8_t TakeInputByte();
  // Hands on window[start..end) (wrapping at the window's end).
  void EmitRange(uint32_t start, uint32_t end);
  // Hands on size bytes, clipped at destUnpackedSize.
  void EmitBytes(const uint8_t* data, uint32_t size);
  void CopyMatch(uint32_t length, uint32_t distance);

  BitReader reader;
  UnpackStream& stream;
  PpmModel ppm;
  FilterStage filters;
  int32_t ppmEscape = 2;
  bool tablesRead = false;
  bool ppmMode = false;
  // The code tables; the entries of the first, second and fourth carry
  // what the fast loop needs of each symbol (see lz_decoder.cpp).
  HuffmanTable mainTable{kMainSymbols};
  HuffmanTable distanceTable{kDistanceSymbols};
  HuffmanTable lowDistanceTable{kLowDistanceSymbols};
  HuffmanTable repeatLengthTable{kRepeatLengthSymbols};
  HuffmanTable bitLengthTable{kBitLengthSymbols};
  uint32_t oldDistances[4] = {};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;
  uint32_t windowPos = 0;   // next write position, below kWindowSize
  uint32_t writtenPos = 0;  // handed on up to here
  int32_t readTop = 0;      // valid bytes in the reader's buffer
  int32_t readBorder = 0;   // readTop - kInputBorder: refill once past it
  uint8_t oldLengths[kTableLengths] = {};
  uint8_t* window = nullptr;
  int64_t destUnpackedSize = 0;
  int64_t writtenFileSize = 0;
  int32_t prevLowDistance = 0;
  int32_t lowDistanceRepeats = 0;

 private:
  void InitState(bool solid);
  bool ReadCodeTables();
  bool ReadBlockEnd();
  bool ReadFilterCode();
  bool ReadPpmFilterCode();
  // LZ symbols for as long as neither the input border nor the flush
  // margin is reached, and one PPMd step; false ends the entry.
  bool DecodeLzRun();
  bool DecodePpmCharacter();
  void FlushWindow() { filters.FlushWindow(*this); }
};

}  // namespace zub
