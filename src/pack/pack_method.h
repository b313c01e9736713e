// zubpack's choice of compression method: LZ, PPMd, or per entry the
// better of the two on a trial (auto).
#pragma once

namespace zub {

enum class PackMethod { kAuto, kLz, kPpmd };

struct MethodOptions {
  PackMethod method = PackMethod::kAuto;
  int ppmdOrder = 0;      // 2..64; 0 takes the level's
  int ppmdMemoryMiB = 0;  // 1..256; 0 takes the level's
};

}  // namespace zub
