// Writes an installer whose archive holds two entries marked encrypted and
// then a plain one, for the password prompt checks run under Wine:
//   secret1.txt, secret2.txt  encrypted, salted, stored: their data is a
//                             fixed pattern that no password turns into the
//                             text whose CRC the entries carry, so both fail
//                             their check whatever is typed
//   plain.txt                 not encrypted: "plain file\r\n"
// Usage: encrypted_installer.exe MODULE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "pack/archive_writer.h"

namespace {

zub::EntrySpec EncryptedEntry(const char* name, uint8_t saltSeed) {
  // The text the entry claims to hold (its size and CRC).
  constexpr std::string_view kClaimed = "the secret text\r\n";
  zub::EntrySpec entry = zub::StoredFile(name, kClaimed);
  entry.flags |= zub::EntryFlags::Encrypted;
  zub::Salt salt;
  for (size_t i = 0; i < salt.size(); i++) salt[i] = uint8_t(saltSeed + i);
  entry.salt = salt;
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: encrypted_installer MODULE OUTPUT\n");
    return 2;
  }
  std::ifstream module(argv[1], std::ios::binary);
  const std::string moduleBytes{std::istreambuf_iterator<char>(module), {}};
  if (moduleBytes.empty()) return 1;

  std::ofstream out(argv[2], std::ios::binary);
  out.write(moduleBytes.data(), std::streamsize(moduleBytes.size()));
  zub::ArchiveWriter writer(out);
  writer.Marker();
  writer.MainBlock();
  // Two whole cipher blocks stand in the place of the claimed text.
  zub::Bytes pattern(32);
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = uint8_t(0xA5 ^ (i * 7));
  writer.Entry(EncryptedEntry("secret1.txt", 0x10), pattern);
  writer.Entry(EncryptedEntry("secret2.txt", 0x20), pattern);
  writer.File("plain.txt", "plain file\r\n");
  writer.End();
  out.close();
  return out ? 0 : 1;
}
