// The optimal parse of the best level: the matches of every position of a
// chunk are found first, then a shortest path through the chunk, priced in
// 1/16 bit, picks literals and matches. The first chunk of an entry has no
// codes of its own yet: a first path priced with those of the block before
// (or flat ones) gives the statistics that price the second, which is the
// one taken. Later chunks are priced with the codes of the block before
// them, which are close enough to take the first path as it is.
#include <algorithm>

#include "pack/lz_compressor.h"

namespace zub {
namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// The match finder warms the caches this many positions ahead of a search.
constexpr uint64_t kPrefetchAhead = 4;

}  // namespace

void LzCompressor::FindMatches(uint64_t start, uint64_t end, ChunkMatches& out) {
  const size_t count = static_cast<size_t>(end - start);
  out.start = start;
  out.end = end;
  out.starts.resize(count + 1);
  out.matches.clear();
  LzMatch found[LzMatchFinder::kMaxMatches];
  uint64_t skipTo = start;
  for (size_t i = 0; i < count; i++) {
    const uint64_t p = start + i;
    // The hash slot two steps ahead, the node it names one step ahead.
    finder_.Prefetch(p + 2 * kPrefetchAhead, false);
    finder_.Prefetch(p + kPrefetchAhead, true);
    out.starts[i] = static_cast<uint32_t>(out.matches.size());
    while (inserted_ < p) finder_.Insert(inserted_++);
    if (p < skipTo) {
      finder_.Insert(p);
      inserted_ = p + 1;
      continue;
    }
    // The data reaches at least the longest match past every position of a
    // chunk that is not the last, so later data never changes the result.
    const uint32_t maxLength =
        static_cast<uint32_t>(std::min<uint64_t>(kMaxLongMatch, dataEnd_ - p));
    const int n = finder_.All(p, maxLength, found);
    inserted_ = p + 1;
    out.matches.insert(out.matches.end(), found, found + n);
    if (n > 0 && found[n - 1].length >= settings_.finder.niceLength) {
      skipTo = p + found[n - 1].length;
    }
  }
  out.starts[count] = static_cast<uint32_t>(out.matches.size());
}

void LzCompressor::ParseOptimal(uint64_t start, uint64_t end, uint64_t available, bool final) {
  // Matches of every position first: the shortest path runs twice.
  if (ahead_.start == start && ahead_.end == end) {
    std::swap(found_, ahead_);
  } else {
    FindMatches(start, end, found_);
  }
  ahead_.start = ahead_.end = 0;
  // The next chunk's search needs nothing of this chunk's parse: beside it,
  // it only reads the window, which does not change until both are done.
  // The caller waits for it once the chunk is coded too.
  const uint64_t nextEnd = std::min<uint64_t>(available, end + kParseChunk);
  if (finderThread_ && nextEnd > end && (final || nextEnd - end == kParseChunk)) {
    searching_ =
        std::async(std::launch::async, [this, end, nextEnd] { FindMatches(end, nextEnd, ahead_); });
  }
  ParseFound(start, end);
}

void LzCompressor::ParseFound(uint64_t start, uint64_t end) {
  if (start != entryStart_) {
    RunShortestPath(start, end);
    return;
  }
  const LzMatchState saved = state_;
  const size_t firstToken = tokens_.size();
  RunShortestPath(start, end);
  LzSymbolCounts counts;
  counts.Clear();
  for (size_t i = firstToken; i < tokens_.size(); i++) counts.Count(tokens_[i]);
  counts.Symbol(kMainTable, kSymEndOfBlock);
  uint8_t lengths[kTableLengths];
  LengthsForCounts(counts, lengths);
  prices_->Set(lengths);
  tokens_.resize(firstToken);
  state_ = saved;
  RunShortestPath(start, end);
}

void LzCompressor::RunShortestPath(uint64_t start, uint64_t end) {
  const LzPrices& prices = *prices_;
  const uint64_t lowestReach = LowestReach();
  const uint32_t count = static_cast<uint32_t>(end - start);
  nodes_.resize(count + 1);
  for (uint32_t j = 1; j <= count; j++) nodes_[j].cost = kInfinite;
  nodes_[0].cost = 0;
  nodes_[0].state = state_;

  auto relax = [&](uint32_t j, uint32_t cost, uint32_t from, const LzToken& edge) {
    Node& n = nodes_[j];
    if (cost < n.cost) {
      n.cost = cost;
      n.from = from;
      n.edge = edge;
    }
  };

  uint32_t skipUntil = 0;
  for (uint32_t i = 0; i < count; i++) {
    Node& node = nodes_[i];
    // Nodes inside a skipped stretch may not have been reached at all.
    if (node.cost == kInfinite) continue;
    if (i > 0) {
      node.state = nodes_[node.from].state;
      node.state.Apply(node.edge);
    }
    if (i < skipUntil) continue;
    const uint64_t p = start + i;
    const uint8_t* cur = buffer_.data() + (p - bufBase_);
    const uint32_t c = node.cost;
    const LzMatchState& s = node.state;
    const uint32_t room = count - i;
    const uint32_t maxLength =
        static_cast<uint32_t>(std::min<uint64_t>({kMaxLongMatch, dataEnd_ - p, room}));

    relax(i + 1, c + prices.table[kMainTable][cur[0]], i, LzToken::Literal(cur[0]));
    uint32_t longest = 0;
    for (uint32_t r = 0; r < 4; r++) {
      const uint32_t d = s.reps[r];
      if (d == 0 || d > p - lowestReach) continue;
      bool seen = false;
      for (uint32_t q = 0; q < r; q++) seen |= s.reps[q] == d;
      if (seen) continue;
      const uint32_t len =
          LzMatchFinder::MatchLength(cur, cur - d, std::min(kMaxOldMatch, maxLength));
      if (len < kMinOldMatch) continue;
      const uint32_t base = c + prices.table[kMainTable][kSymOldDistance + r];
      for (uint32_t l = kMinOldMatch; l <= len; l++) {
        relax(i + l, base + prices.oldLength[l], i, LzToken::OldDistance(r, l));
      }
      if (r == 0 && s.lastLength >= 2 && s.lastLength <= len) {
        relax(i + s.lastLength, c + prices.table[kMainTable][kSymRepeatLast], i,
              LzToken::RepeatLast());
      }
      longest = std::max(longest, len);
    }
    uint32_t covered = 1;
    for (uint32_t k = found_.starts[i]; k < found_.starts[i + 1]; k++) {
      const uint32_t d = found_.matches[k].distance;
      const uint32_t len = std::min(found_.matches[k].length, maxLength);
      if (len <= covered) continue;
      uint32_t l = covered + 1;
      if (l == kShortMatchLength) {
        if (d <= kMaxShortDistance) {
          relax(i + kShortMatchLength, c + prices.shortMatch[d], i, LzToken::ShortMatch(d));
        }
        l = kShortMatchLength + 1;
      }
      l = std::max(l, LengthFloor(d));
      const uint32_t distancePrice = c + prices.Distance(d);
      for (; l <= len; l++)
        relax(i + l, prices.Long(l, d, distancePrice), i, LzToken::LongMatch(l, d));
      covered = len;
      longest = std::max(longest, len);
    }
    // A very long match is taken as it is; the positions it covers are not
    // worth a search.
    if (longest >= settings_.finder.niceLength) skipUntil = i + longest;
  }

  // The path back from the end, then its tokens in order.
  std::vector<LzToken> path;
  for (uint32_t j = count; j > 0; j = nodes_[j].from) path.push_back(nodes_[j].edge);
  for (size_t k = path.size(); k > 0; k--) PushToken(path[k - 1]);
}

}  // namespace zub
