// The compressor's back end: turns the tokens of a parsed chunk into coded
// blocks.
//   split   the chunk is cut into blocks where its statistics change enough
//           to pay for a new table set (segments of kSegmentTokens tokens
//           join the block before while one table set codes them about as
//           well as two would, header included);
//   marks   where sixteen far matches in a row share the low four distance
//           bits coded last, one repeat symbol codes all of them;
//   tables  length-limited canonical codes per block, the header plain or as
//           deltas against the previous set, whichever is shorter; a solid
//           entry may go on with the tables the decoder kept from the entry
//           before when that is cheaper than tables of its own;
//   symbols through the token writer, which mirrors the decoder's state;
//   filter tokens become definitions: the first use of a program defines
//   it with its code, later uses name the definition (mirroring the
//   decoder's definitions, last filter and last block lengths, which carry
//   over to solid entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/lz_token.h"
#include "pack/lz_token_writer.h"

namespace zub {

class LzBlockCoder {
 public:
  // Starts an entry's data; a non-solid entry forgets the tables and the
  // decoder state mirrored from the entries before.
  void StartEntry(bool solid);
  // Codes the tokens of a chunk (setting the low-distance marks of far
  // matches in place).
  void CodeChunk(std::vector<LzToken>& tokens);
  // Ends the entry's data: the decoder keeps the tables for the next solid
  // entry, which may use them or replace them at once.
  void EndEntry();
  // Hands the stream to another method: when the decoder is reading LZ
  // blocks (one is open, or it kept the tables of the entry before), the
  // block ends with the mark that a new table header follows; the bits are
  // aligned to a byte, where the other method's block header goes. The
  // next LZ block then starts with tables of its own.
  void HandOver();
  // Appends the whole bytes coded so far to out and returns their count.
  size_t TakeBytes(std::vector<uint8_t>& out);
  // The lengths of the current table set.
  const LzCodeLengths& Lengths() const { return writer_.CurrentLengths(); }

 private:
  // Moves the whole bytes out of the writer.
  void MoveBytes();
  void WriteBlock(std::vector<LzToken>& tokens, size_t first, size_t last);
  void WriteFilter(const LzToken& token);
  uint32_t MarkLowDistances(std::vector<LzToken>& tokens, size_t first, size_t last,
                            uint32_t previousLow);

  LzTokenWriter writer_;
  std::vector<uint8_t> ready_;  // coded bytes not yet taken
  bool blockOpen_ = false;      // a block of this entry awaits its end symbol
  bool decoderTables_ = false;  // the decoder holds the writer's tables from the entry before
  // Size of the last table header, to weigh a split (a guess before the first).
  static constexpr uint32_t kFirstHeaderBits = 600;
  uint32_t headerBits_ = kFirstHeaderBits;
  // The decoder's filter definitions: the LzFilterKind of each by number,
  // and the block length each was used with last.
  std::vector<uint8_t> filterKinds_;
  std::vector<uint32_t> filterLengths_;
  uint32_t lastFilter_ = 0;
};

}  // namespace zub
