#include "pack/lz_code_builder.h"

#include <algorithm>
#include <stdexcept>

namespace zub {

std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint64_t>& frequencies, int maxLength) {
  std::vector<uint8_t> lengths(frequencies.size(), 0);
  // Leaves in increasing weight (ties by symbol, for repeatable results).
  std::vector<size_t> used;
  for (size_t i = 0; i < frequencies.size(); i++) {
    if (frequencies[i] != 0) used.push_back(i);
  }
  if (used.empty()) return lengths;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return lengths;
  }
  if (maxLength < 1 || maxLength > 30 || used.size() > (size_t{1} << maxLength)) {
    throw std::invalid_argument("too many symbols for the code length limit");
  }
  std::stable_sort(used.begin(), used.end(),
                   [&](size_t a, size_t b) { return frequencies[a] < frequencies[b]; });
  const size_t n = used.size();

  // Package-merge: each level merges the leaves (in increasing weight, a
  // leaf before a package of equal weight) with the packages of pairs of the
  // level below. The first 2n - 2 items of the last level decide the
  // lengths: a leaf among them adds one to its symbol's length; a package
  // stands for the two items below it, and since packages are made from the
  // front of their level, the first p packages of a level are its first 2p
  // items' parents. Each level keeps only which of its items are leaves.
  std::vector<uint64_t> leaves(n), merged;
  std::vector<uint8_t> isLeaf(size_t(maxLength) * 2 * n, 1);
  for (size_t i = 0; i < n; i++) leaves[i] = frequencies[used[i]];
  std::vector<uint64_t> below = leaves;
  merged.reserve(2 * n);
  for (int depth = 1; depth < maxLength; depth++) {
    const size_t packages = below.size() / 2;
    uint8_t* leafFlags = isLeaf.data() + size_t(depth) * 2 * n;
    merged.clear();
    size_t leaf = 0, package = 0;
    while (leaf < n || package < packages) {
      const uint64_t packageWeight =
          package < packages ? below[2 * package] + below[2 * package + 1] : 0;
      const bool takeLeaf = package == packages || (leaf < n && leaves[leaf] <= packageWeight);
      leafFlags[merged.size()] = takeLeaf;
      if (takeLeaf) {
        merged.push_back(leaves[leaf++]);
      } else {
        merged.push_back(packageWeight);
        package++;
      }
    }
    below.swap(merged);
  }
  // leavesTaken[m] counts the levels whose taken items hold exactly the
  // first m leaves; leaf i's length is the number of levels taking it.
  std::vector<uint32_t> leavesTaken(n + 1, 0);
  size_t take = 2 * n - 2;
  for (int depth = maxLength - 1; depth >= 0 && take > 0; depth--) {
    const uint8_t* leafFlags = isLeaf.data() + size_t(depth) * 2 * n;
    size_t leaves = 0;
    for (size_t i = 0; i < take; i++) leaves += leafFlags[i];
    leavesTaken[leaves]++;
    take = 2 * (take - leaves);
  }
  uint32_t length = 0;
  for (size_t i = n; i-- > 0;) {
    length += leavesTaken[i + 1];
    lengths[used[i]] = static_cast<uint8_t>(length);
  }
  return lengths;
}

std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  uint32_t lenCount[33] = {};
  for (uint8_t len : lengths) {
    if (len > 32) throw std::invalid_argument("code length above 32");
    lenCount[len]++;
  }
  lenCount[0] = 0;
  // First code of each length, as in the decoder's limits.
  uint64_t next[33] = {};
  uint64_t code = 0;
  for (int len = 1; len <= 32; len++) {
    next[len] = code;
    code = (code + lenCount[len]) << 1;
    if (code > (uint64_t{1} << (len + 1))) throw std::invalid_argument("over-full code lengths");
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); i++) {
    if (lengths[i] != 0) codes[i] = static_cast<uint32_t>(next[lengths[i]]++);
  }
  return codes;
}

}  // namespace zub
