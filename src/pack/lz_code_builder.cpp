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

  // Package-merge: nodes are leaves (symbol >= 0) or packages of two nodes
  // of the level below. Each level merges the leaves with the packages
  // formed from the previous level; the first 2n - 2 nodes of the last level
  // tell, by the number of times each leaf occurs in them, its code length.
  struct Node {
    uint64_t weight;
    int symbol;  // -1 for a package
    int left, right;
  };
  std::vector<Node> nodes;
  std::vector<int> leaves;
  for (size_t s : used) {
    leaves.push_back(static_cast<int>(nodes.size()));
    nodes.push_back({frequencies[s], static_cast<int>(s), -1, -1});
  }
  std::vector<int> level = leaves;
  for (int depth = 1; depth < maxLength; depth++) {
    std::vector<int> packages;
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      packages.push_back(static_cast<int>(nodes.size()));
      nodes.push_back(
          {nodes[level[i]].weight + nodes[level[i + 1]].weight, -1, level[i], level[i + 1]});
    }
    std::vector<int> merged;
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
               std::back_inserter(merged),
               [&](int a, int b) { return nodes[a].weight < nodes[b].weight; });
    level.swap(merged);
  }
  std::vector<int> stack(level.begin(), level.begin() + (2 * used.size() - 2));
  while (!stack.empty()) {
    const Node& node = nodes[stack.back()];
    stack.pop_back();
    if (node.symbol >= 0) {
      lengths[node.symbol]++;
    } else {
      stack.push_back(node.left);
      stack.push_back(node.right);
    }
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
