// Writer to decoder round trips on random token sequences (seeded): several
// solid and non-solid entries, blocks with new tables (plain or delta coded),
// entries that reuse the tables of the one before, low-distance repeats, and
// one run long enough to wrap the window.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using test::LzHarness;
using test::TokenModel;

// Random tokens that the decoder can follow: distances stay inside the data
// of the current run, and far distances respect the low-distance repeat.
class TokenSource {
 public:
  explicit TokenSource(uint32_t seed) : rng(seed) {}

  // Bytes a match may reach back over.
  size_t Available() const { return model.out.size() - runStart; }

  void StartTables() {
    prevLow = 0;
    lowRepeats = 0;
  }
  void StartNonSolidRun() {
    runStart = model.out.size();
    model.Reset();
  }

  LzToken Next(uint32_t maxDistance = 0x3000) {
    const size_t n = Available();
    const uint32_t roll = rng() % 100;
    if (n == 0 || roll < 45) return Literal();
    if (roll < 65) return Long(maxDistance);
    if (roll < 75) return LzToken::ShortMatch(1 + rng() % std::min<size_t>(n, 256));
    if (roll < 80) return LzToken::RepeatLast();
    const uint32_t index = rng() % 4;
    if (model.oldDistances[index] == 0) return Literal();
    return LzToken::OldDistance(index, 2 + rng() % 256);
  }

  LzToken Literal() {
    return LzToken::Literal(static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 'a' + rng() % 8));
  }

  LzToken Long(uint32_t maxDistance) {
    const size_t n = Available();
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(n, maxDistance));
    uint32_t distance = 1 + rng() % (rng() % 3 == 0 ? std::min<uint32_t>(limit, 32) : limit);
    bool lowRepeat = false;
    if (distance >= 33) {
      // Far distances take their low four bits from the low-distance code.
      const bool forced = lowRepeats > 0;
      if (forced || rng() % 6 == 0) {
        distance = ((distance - 1) & ~15u) + prevLow + 1;
        if (distance > limit) distance -= 16;
        if (distance < 33) return Literal();
        if (forced) {
          lowRepeats--;
        } else {
          lowRepeat = true;
          lowRepeats = kLowDistanceRunLength;
        }
      } else {
        prevLow = (distance - 1) & 15;
      }
    }
    const uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
    return LzToken::LongMatch(3 + bonus + rng() % 256, distance, lowRepeat);
  }

  std::mt19937 rng;
  TokenModel model;
  size_t runStart = 0;
  uint32_t prevLow = 0;
  int32_t lowRepeats = 0;
};

struct Entry {
  std::vector<uint8_t> packed;
  size_t begin, end;  // in the model's output
  bool solid;
};

// Writes one random sequence of entries and blocks; returns the entries.
std::vector<Entry> WriteRandomEntries(TokenSource& src, LzTokenWriter& w, int entries) {
  std::vector<Entry> result;
  enum class Ending { NewTables, EntryNewTables, EntryReuse, Last };
  bool nextSolid = false;
  size_t entryBegin = 0;
  bool entryOpen = false;
  int entriesLeft = entries;
  while (entriesLeft > 0) {
    // One table group: blocks up to the next table read.
    std::vector<std::vector<LzToken>> units;
    std::vector<Ending> endings;
    src.StartTables();
    for (;;) {
      if (!entryOpen) {
        if (!nextSolid) src.StartNonSolidRun();
        entryBegin = src.model.out.size();
        entryOpen = true;
      }
      std::vector<LzToken> tokens;
      const int count = 1 + static_cast<int>(src.rng() % 300);
      for (int i = 0; i < count; i++) {
        tokens.push_back(src.Next());
        src.model.Apply(tokens.back());
      }
      units.push_back(tokens);
      Ending ending;
      if (entriesLeft == 1 && src.rng() % 2 == 0) {
        ending = Ending::Last;
      } else {
        const uint32_t r = src.rng() % 3;
        ending = r == 0 ? Ending::NewTables : r == 1 ? Ending::EntryNewTables : Ending::EntryReuse;
        if (entriesLeft == 1 && ending != Ending::NewTables) ending = Ending::Last;
      }
      endings.push_back(ending);
      if (ending == Ending::EntryReuse) {
        result.push_back({{}, entryBegin, src.model.out.size(), nextSolid});
        entryOpen = false;
        entriesLeft--;
        nextSolid = true;  // reusing tables needs a solid continuation
        continue;
      }
      break;
    }

    // Tables for everything the group codes, then the group itself.
    std::vector<LzToken> all;
    for (const auto& u : units) all.insert(all.end(), u.begin(), u.end());
    LzTableOptions options;
    options.delta = src.rng() % 2 == 0;
    options.runs = src.rng() % 4 != 0;
    options.headerZeroRuns = src.rng() % 2 == 0;
    w.WriteTables(w.LengthsFor(all), options);
    size_t pending = result.size() - (endings.size() - 1);
    for (size_t u = 0; u < units.size(); u++) {
      for (const LzToken& t : units[u]) w.Write(t);
      switch (endings[u]) {
        case Ending::NewTables:
          w.NewTablesMarker();
          break;
        case Ending::EntryReuse:
          w.EndOfData(false);
          result[pending++].packed = w.TakeBytes();
          break;
        case Ending::EntryNewTables:
        case Ending::Last: {
          w.EndOfData(endings[u] == Ending::EntryNewTables);
          result.push_back({w.TakeBytes(), entryBegin, src.model.out.size(), nextSolid});
          entryOpen = false;
          entriesLeft--;
          nextSolid = src.rng() % 4 != 0;
          if (!nextSolid) w.StartNonSolid();
          break;
        }
      }
    }
  }
  return result;
}

TEST(LzRoundTripTest, RandomEntriesDecodeToTheirTokens) {
  for (uint32_t seed = 1; seed <= 40; seed++) {
    TokenSource src(seed);
    LzTokenWriter w;
    const std::vector<Entry> entries = WriteRandomEntries(src, w, 1 + seed % 4);
    LzHarness h;
    for (size_t e = 0; e < entries.size(); e++) {
      const Entry& entry = entries[e];
      const std::vector<uint8_t> expected(src.model.out.begin() + entry.begin,
                                          src.model.out.begin() + entry.end);
      const std::vector<uint8_t> out = h.Decode(entry.packed, expected.size() + 50, entry.solid);
      ASSERT_EQ(out.size(), expected.size()) << "seed " << seed << " entry " << e;
      ASSERT_TRUE(out == expected) << "seed " << seed << " entry " << e;
    }
  }
}

TEST(LzRoundTripTest, OutputLongerThanTheWindowWrapsAround) {
  TokenSource src(4242);
  LzTokenWriter w;
  std::vector<LzToken> tokens;
  auto add = [&](const LzToken& t) {
    tokens.push_back(t);
    src.model.Apply(t);
  };
  for (int i = 0; i < 65536; i++) add(LzToken::Literal(static_cast<uint8_t>(src.rng())));
  // Far matches placed by hand keep the low-distance state in step.
  auto addFar = [&](uint32_t length, uint32_t distance) {
    const uint32_t low = (distance - 1) & 15;
    if (src.lowRepeats > 0) {
      if (low != src.prevLow) return false;
      src.lowRepeats--;
    } else {
      src.prevLow = low;
    }
    add(LzToken::LongMatch(length, distance));
    return true;
  };
  bool straddled = false, farthest = false;
  struct NearEnd {
    uint32_t length, ahead;
  };
  static constexpr NearEnd kNearEnd[] = {{5, 1},  {7, 3},   {7, 9},  {9, 1},   {12, 3},  {12, 8},
                                         {17, 5}, {17, 30}, {40, 7}, {200, 2}, {258, 9}, {6, 6}};
  size_t nearEnd = 0;
  while (src.model.out.size() < 4700000) {
    const size_t n = src.model.out.size();
    if (!straddled && n + 300 > kWindowSize) {
      // Literals up to 100 bytes before the end, then a match across it.
      if (n + 100 < kWindowSize) {
        add(src.Literal());
      } else if (addFar(258, 993 + src.prevLow)) {
        straddled = n < kWindowSize && n + 258 > kWindowSize;
      }
      continue;
    }
    if (!farthest && n >= kWindowSize && addFar(200, kWindowSize)) {
      farthest = true;  // the largest distance
      continue;
    }
    // Sources just ahead of the write position, overlapping the match or
    // not, as whole-word copies would see them.
    if (farthest && nearEnd < std::size(kNearEnd) &&
        addFar(kNearEnd[nearEnd].length, kWindowSize - kNearEnd[nearEnd].ahead)) {
      nearEnd++;
      continue;
    }
    add(src.rng() % 8 == 0 ? src.Next(kWindowSize) : src.Long(kWindowSize));
  }
  ASSERT_TRUE(straddled);
  ASSERT_TRUE(farthest);
  ASSERT_EQ(nearEnd, std::size(kNearEnd));
  w.WriteTables(w.LengthsFor(tokens));
  for (const LzToken& t : tokens) w.Write(t);
  w.EndOfData(false);

  LzHarness h;
  const std::vector<uint8_t> out = h.Decode(w.TakeBytes(), src.model.out.size());
  ASSERT_EQ(out.size(), src.model.out.size());
  EXPECT_TRUE(out == src.model.out);
}

}  // namespace
}  // namespace zub
