// Times (in processor time) the cipher paths the way bench/crypt_compare.sh compares them:
//   aes     AES-128-CBC decryption of 16 KiB pieces (bytes per second)
//   derive  one key derivation of a password of N characters with a salt
//           (seconds), and the bytes it hashes
// Usage: zub_crypt_timing aes SECONDS | zub_crypt_timing derive CHARS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/key_deriver.h"

namespace {

// Processor time of this process, as `openssl speed` counts by default: on a
// busy machine wall time would mostly measure the other work.
struct Clock {
  using time_point = std::clock_t;
  static time_point now() { return std::clock(); }
};

double Seconds(Clock::time_point since) {
  return double(Clock::now() - since) / CLOCKS_PER_SEC;
}

int TimeAes(double seconds) {
  std::vector<uint8_t> piece(16384);
  for (size_t i = 0; i < piece.size(); i++) piece[i] = uint8_t(i * 31 + 7);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t iv[16] = {};
  zub::AesDecryptor aes;
  aes.SetKey(key, iv);
  uint64_t bytes = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  while ((elapsed = Seconds(start)) < seconds) {
    for (int i = 0; i < 64; i++) bytes += uint64_t(aes.DecryptBlocks(piece.data(), 16384));
  }
  std::printf("%.0f %s\n", double(bytes) / elapsed,
              zub::AesHardwareInUse() ? "instructions" : "tables");
  return 0;
}

int TimeDerivation(int chars) {
  const std::string password(size_t(chars), 'p');
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    zub::DerivedKey k;
    const Clock::time_point start = Clock::now();
    zub::ComputeKey(password.c_str(), salt, true, k);
    best = std::min(best, Seconds(start));
  }
  const uint64_t hashed = uint64_t(zub::kKeyRounds) * uint64_t(2 * chars + 8 + 3);
  std::printf("%.6f %llu\n", best, static_cast<unsigned long long>(hashed));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "aes") == 0) return TimeAes(std::atof(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "derive") == 0) return TimeDerivation(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: zub_crypt_timing aes SECONDS | derive CHARS\n");
  return 2;
}
