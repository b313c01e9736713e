// Writes an installer whose archive holds two encrypted entries and then a
// plain one, for the password prompt checks run under Wine:
//   secret1.txt  encrypted with "Typed-Secret-4711", salted, version 36
//   secret2.txt  the same password, no salt, version 29
//                both hold "the secret text\r\n"
//   plain.txt    not encrypted: "plain file\r\n"
// Usage: encrypted_installer.exe MODULE OUTPUT
#include <string_view>

#include "pack/aes_encryptor.h"
#include "pack/archive_writer.h"
#include "wine/installer_writer.h"

namespace {

constexpr char kPassword[] = "Typed-Secret-4711";
constexpr std::string_view kSecret = "the secret text\r\n";

void AddEncrypted(zub::ArchiveWriter& writer, const char* name, uint8_t version, bool salted) {
  zub::EntryShape entry = zub::StoredFile(name, kSecret);
  entry.flags |= zub::EntryFlags::Encrypted;
  entry.unpackVersion = version;
  zub::Salt salt;
  for (size_t i = 0; i < salt.size(); i++) salt[i] = uint8_t(0x10 + i);
  if (salted) entry.salt = salt;
  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(kSecret.data()),
                                      kSecret.size());
  writer.Entry(entry, zub::SealData(kPassword, salted ? &salt : nullptr, version, text));
}

}  // namespace

int main(int argc, char** argv) {
  return WriteInstaller(argc, argv, "encrypted_installer", [](zub::ArchiveWriter& writer) {
    AddEncrypted(writer, "secret1.txt", 36, true);
    AddEncrypted(writer, "secret2.txt", 29, false);
    writer.File("plain.txt", "plain file\r\n");
  });
}
