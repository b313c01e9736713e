// Prefix-code construction for the packer: code lengths from symbol
// frequencies (limited in length) and the canonical codes the decoder's
// tables assign to a set of lengths.
#pragma once

#include <cstdint>
#include <vector>

namespace zub {

// Optimal code lengths for the given frequencies with no length above
// maxLength (package-merge). Symbols of frequency 0 get length 0; a single
// used symbol gets length 1. Throws when the used symbols cannot fit.
std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint64_t>& frequencies,
                                        int maxLength = 15);

// The canonical code of every symbol (its value in the low `length` bits,
// written highest bit first): shorter codes first, and within a length in
// increasing symbol order. Unused symbols get 0. Throws when the lengths are
// over-full (not a prefix code); incomplete sets are fine.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths);

}  // namespace zub
