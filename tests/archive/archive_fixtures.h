// Helpers shared by the archive tests: writing fixtures to files, a stand-in
// header cipher with the same framing as the real one, and small readers.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "archive/archive_reader.h"
#include "archive/header_decryptor.h"
#include "common/messages.h"
#include "pack/archive_writer.h"
#include "support/test_front_end.h"

// Fixtures name only the fields that matter (designated initializers); the
// others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zub::test {

// A keystream cipher keyed by password and salt. It is no cipher at all, but
// it frames headers exactly as the real one (per-block salt, 16-byte units,
// chain continued across the reads of one block), so a wrong password
// garbles the header.
inline uint8_t KeyByte(const std::string& password, const Salt& salt, size_t i) {
  uint32_t h = 2166136261u;
  for (char c : password) h = (h ^ uint8_t(c)) * 16777619u;
  h = (h ^ salt[i % 8]) * 16777619u;
  h = (h ^ uint32_t(i)) * 16777619u;
  return uint8_t(h >> 13);
}

class StandInDecryptor final : public HeaderDecryptor {
 public:
  void SetBlockKey(const char* password, const uint8_t* salt, bool preserveInput) override {
    password_ = password;
    for (size_t i = 0; i < salt_.size(); i++) salt_[i] = salt[i];
    position_ = 0;
    keys++;
    lastPreserveInput = preserveInput;
  }
  void Decrypt(uint8_t* data, uint32_t size) override {
    for (uint32_t i = 0; i < size; i++) data[i] ^= KeyByte(password_, salt_, position_++);
  }
  int keys = 0;
  bool lastPreserveInput = false;

 private:
  std::string password_;
  Salt salt_{};
  size_t position_ = 0;
};

inline HeaderEncryptor StandInEncryptor(std::string password) {
  return [password](uint8_t* data, size_t size, const Salt& salt) {
    for (size_t i = 0; i < size; i++) data[i] ^= KeyByte(password, salt, i);
  };
}

inline void WriteBytes(const std::string& native, const Bytes& data) {
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A fresh recording front end and exit code for every test.
struct ReaderTest {
  ReaderTest() { ResetExitCode(); }
  RecordingFrontEnd frontEnd;
  TempFolder temp;
  // Writes `data` as `file` in the temp folder and returns its system name.
  std::string Put(const Bytes& data, const std::string& file = "test.zub") {
    WriteBytes(temp.Native(file), data);
    return temp.Name(file);
  }
};

// Marker and plain main block.
inline ArchiveWriter StartArchive(const MainShape& main = {}) {
  ArchiveWriter w;
  w.Marker();
  w.MainBlock(main);
  return w;
}

}  // namespace zub::test
