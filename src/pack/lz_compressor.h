// The packer's LZ compressor: turns entry data into the LZ blocks of unpack
// versions 29 and 36, as the module's LzDecoder reads them. This file and
// lz_compressor.cpp hold the entries and the input window; the parts live
// beside them: lz_levels (settings and match-finder modes), lz_lazy_parse,
// lz_optimal_parse, lz_prices and lz_block_coder.
//
// Pipeline, per chunk of input:
//   find    the match finder over the 4 MiB window (rows for levels 1 to
//           3, binary trees for 4 and 5), the four last distances, the
//           repeat of the last match;
//   parse   greedy (level 1), lazy (2 to 4), or a price-based shortest path
//           over the whole chunk (5), priced with the code lengths of the
//           block before (an entry's first chunk: then again with those of
//           its own first path);
//   split   the chunk's tokens are cut into blocks where their statistics
//           change enough to pay for a new table set;
//   code    per block: length-limited (15) canonical codes, the table header
//           plain or as deltas against the previous set (whichever is
//           shorter), low-distance repeats where sixteen far distances in a
//           row share their low four bits, then the symbols. Entries end
//           leaving their tables to the decoder, and a solid entry goes on
//           with them when that is cheaper than tables of its own (small
//           files in a solid run).
//
// Filters (levels 3 and up unless turned off): entry data is cut into
// segments (lz_filters.h); a segment that suits a filter enters the window
// transformed, and a filter token goes into the token stream just before
// the token that reaches the segment's start, so the decoder reads the
// definition before its block. Segments never span entries.
//
// The compressor mirrors the decoder's state (distances, last match, table
// lengths, window) and, for solid entries, carries it from entry to entry
// exactly as the decoder does for a SolidLink entry. An entry that the
// caller decides to store instead can be taken back (DropEntry): the decoder
// never sees stored data, so the state returns to where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "pack/lz_block_coder.h"
#include "pack/lz_filters.h"
#include "pack/lz_levels.h"
#include "pack/lz_match_finder.h"
#include "pack/lz_prices.h"
#include "pack/lz_token.h"

namespace zub {

class LzCompressor {
 public:
  // level 1 (fastest) .. 5 (best).
  explicit LzCompressor(int level);
  ~LzCompressor();
  LzCompressor(const LzCompressor&) = delete;
  LzCompressor& operator=(const LzCompressor&) = delete;

  // Filters on or off (on by default from level 3); takes effect at the
  // next entry.
  void SetFilters(bool on) { filters_ = on; }
  bool filters() const { return filters_; }
  // Whether the best level's match finder searches the next chunk on a
  // thread of its own while the current chunk is parsed and coded. The
  // matches are the same either way, and so are the packed bytes.
  void SetFinderThread(bool on) { finderThread_ = on; }

  // Starts an entry; a solid one continues from the state the previous
  // entry left (a SolidLink entry), otherwise everything starts afresh.
  void BeginEntry(bool solid);
  // Adds entry data; packed bytes appear in Output() as they are ready.
  void Feed(const uint8_t* data, size_t size);
  // Codes what is left and ends the entry's data (unless it ends in data
  // coded by another method, which then ends it).
  void EndEntry();

  // Another method (PPMd) codes part of the stream. SwitchOut codes what is
  // left and hands the stream over (see LzBlockCoder::HandOver); FeedForeign
  // takes the bytes the other method codes: the decoder's window holds them
  // too, so they enter the window (and later matches may reach them) but
  // nothing is coded for them. Feed afterwards takes the stream back: the
  // next block starts with a table header.
  void SwitchOut();
  void FeedForeign(const uint8_t* data, size_t size);
  // Forgets the current entry (begun, or ended and no other begun since)
  // as if it had never been begun.
  void DropEntry();

  // Packed bytes not yet taken by the caller (who may clear the vector).
  std::vector<uint8_t>& Output() { return out_; }
  // Packed bytes produced for the current entry so far, taken or not.
  uint64_t EntryPackedSize() const { return entryPacked_; }
  int level() const { return level_; }

 private:
  // A position of the shortest-path parse: the cheapest way found to reach
  // it, and the match state on that way.
  struct Node {
    uint32_t cost;
    uint32_t from;
    LzToken edge;
    LzMatchState state;
  };
  struct Checkpoint;
  // The matches of every position of a chunk, for the shortest path:
  // those of position start + i are matches[starts[i]] to matches[starts[i + 1]).
  struct ChunkMatches {
    uint64_t start = 0;
    uint64_t end = 0;  // start == end: none held
    std::vector<uint32_t> starts;
    std::vector<LzMatch> matches;
  };
  // A segment that entered the window transformed.
  struct FilterBlock {
    uint64_t start;
    uint32_t length;
    LzFilterChoice choice;
  };

  // Data into the window, as it is; foreign data (coded by another method)
  // is not parsed.
  void FeedWindow(const uint8_t* data, size_t size, bool foreign = false);
  // A segment of entry data: chooses its filter and feeds it.
  void FeedSegment(const uint8_t* data, size_t size);
  // Puts the filter tokens of the chunk parsed from chunkStart before the
  // tokens that reach their blocks.
  void PlaceFilters(uint64_t chunkStart, LzMatchState state);
  void ParseAvailable(bool final);
  // lz_lazy_parse.cpp. Returns where the parse ended (the last match may
  // reach past end).
  uint64_t ParseLazy(uint64_t start, uint64_t end);
  // lz_optimal_parse.cpp.
  // available: where the data that may be parsed ends (the next chunk is
  // searched ahead only when it lies before it, whole unless final).
  void ParseOptimal(uint64_t start, uint64_t end, uint64_t available, bool final);
  // Searches the positions of [start, end) into out; the only part of the
  // parse that uses the match finder.
  void FindMatches(uint64_t start, uint64_t end, ChunkMatches& out);
  // The shortest path through the chunk whose matches found_ holds.
  void ParseFound(uint64_t start, uint64_t end);

  void RunShortestPath(uint64_t start, uint64_t end);
  void PushToken(const LzToken& token);
  // Codes the parsed tokens and hands on the bytes ready.
  void EmitChunk();
  void MakeRoom();
  uint64_t LowestReach() const;

  static constexpr size_t kParseChunk = 256 * 1024;

  int level_;
  LzLevelSettings settings_;
  LzMatchFinder finder_;
  std::unique_ptr<LzPrices> prices_;

  // Input: buffer_[0] holds the byte at position bufBase_; valid up to
  // dataEnd_. Room for the window, the slack and the pad (zero pages until
  // touched).
  ZeroedTable<uint8_t> buffer_;
  uint64_t bufBase_ = 1;
  uint64_t dataEnd_ = 1;
  uint64_t pos_ = 1;       // next byte to parse
  uint64_t inserted_ = 1;  // positions below are in the match finder
  uint64_t lowest_ = 1;    // matches reach no further back than this
  uint64_t reached_ = 1;   // highest position ever fed (entries taken back included)
  LzMatchState state_;
  std::vector<LzToken> tokens_;

  // Optimal parse work areas: the chunk being parsed, and the next one when
  // it has been searched ahead.
  ChunkMatches found_;
  ChunkMatches ahead_;
  bool finderThread_ = false;
  std::future<void> searching_;  // the search of ahead_, while it runs
  std::vector<Node> nodes_;
  uint64_t entryStart_ = 1;  // where the current entry's data starts

  LzBlockCoder coder_;
  std::vector<uint8_t> out_;
  uint64_t entryPacked_ = 0;

  std::unique_ptr<Checkpoint> checkpoint_;

  // Filters.
  bool filters_;
  bool entryFilters_ = false;     // the current entry uses them
  bool entryExecutable_ = false;  // it starts like an executable image
  uint64_t entryOffset_ = 0;      // entry bytes gone into the window
  std::vector<uint8_t> segment_;  // entry bytes not yet in the window
  std::vector<uint8_t> transformed_;
  std::vector<FilterBlock> blocks_;  // blocks whose filter token is not placed yet
  bool handedOver_ = false;          // the stream is with another method
};

// One non-solid entry compressed whole.
std::vector<uint8_t> LzCompress(const uint8_t* data, size_t size, int level);

}  // namespace zub
