// libFuzzer target: archives with encrypted headers, read with a fixed
// password. The input describes the blocks in plain text; the target seals
// each under the real cipher, so the fuzzer's bytes are what the reader
// parses after decryption (random cipher text would almost never decrypt to
// anything but a CRC failure). Every header uses one fixed salt, whose key
// stays in the key cache: an input costs no derivation.
//
// Input: byte 0 chooses the cipher version (bit 0: 36, else 29), whether the
// target fixes the header CRCs so parsing goes past the check (bit 1), and
// whether a record's salt is damaged instead (bit 2). Then records, each:
// one byte u (header units of 16 bytes, 1..16), u * 16 plain header bytes,
// one byte d, and d bytes of block data. A record cut short is written as far
// as it goes, so truncated headers are covered too.
// Built and run by ./build.sh fuzz; replayed by the tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive_walk.h"
#include "common/crc32.h"
#include "common/messages.h"
#include "fuzz/quiet_front_end.h"
#include "pack/aes_encryptor.h"
#include "pack/archive_writer.h"

namespace {

constexpr char kPassword[] = "fixed fuzz password";

// Says nothing and gives the fixed password.
zub::fuzz::QuietFrontEnd silent;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = zub::fuzz::PrivateFile("crypt");
  if (size == 0) return 0;
  silent.password = kPassword;
  zub::SetFrontEnd(&silent);
  const uint8_t mode = data[0];
  const uint8_t version = (mode & 1) ? 36 : 29;
  const bool fixCrc = (mode & 2) != 0;
  const bool damageSalt = (mode & 4) != 0;
  const zub::Salt salt = {0x5a, 0x17, 0xc3, 0x08, 0x91, 0x6e, 0x2d, 0xf4};
  const zub::HeaderEncryptor seal = zub::PasswordHeaderEncryptor(kPassword, version);

  zub::ArchiveWriter w;
  w.Marker();
  zub::MainShape main;
  main.flags = zub::MainFlags::EncryptedHeaders;
  main.cipherVersion = version;
  w.MainBlock(main);
  size_t at = 1;
  int record = 0;
  while (at < size) {
    const size_t units = size_t(data[at++] % 16) + 1;
    const size_t have = std::min(units * 16, size - at);
    zub::Bytes header(data + at, data + at + have);
    at += have;
    if (fixCrc && header.size() >= 7) {
      // The CRC the reader computes: over the stated header size, within what is there.
      const size_t stated = size_t(header[5]) | size_t(header[6]) << 8;
      const size_t end = std::min(std::max<size_t>(stated, 7), header.size());
      const uint32_t crc = zub::Crc32Update(zub::kCrcInit, header.data() + 2, end - 2);
      header[0] = uint8_t(~crc);
      header[1] = uint8_t(~crc >> 8);
    }
    zub::Salt blockSalt = salt;
    if (damageSalt && record == 1) blockSalt[3] ^= 0x20;
    w.Raw(std::span<const uint8_t>(blockSalt));
    const size_t whole = header.size() / 16 * 16;
    seal(header.data(), whole, salt);  // a cut unit stays as it is: the file ends there
    w.Raw(header);
    if (at < size) {
      const size_t wanted = data[at++];
      const size_t d = std::min(wanted, size - at);
      w.Raw(std::span<const uint8_t>(data + at, d));
      at += d;
    }
    record++;
  }

  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(w.bytes().data(), 1, w.bytes().size(), f);
  std::fclose(f);
  char password[zub::kPasswordCapacity] = {};
  zub::AesHeaderDecryptor decryptor;
  zub::test::WalkResult result = zub::test::WalkArchive(name.c_str(), password, &decryptor);
  if (!result.consistent) __builtin_trap();
  zub::ResetExitCode();
  return 0;
}
