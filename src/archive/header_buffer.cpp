#include "archive/header_buffer.h"

#include "archive/header_decryptor.h"
#include "common/byte_order.h"
#include "common/charset.h"
#include "common/crc32.h"
#include "common/disk_file.h"

namespace zub {

void HeaderBuffer::Reset() {
  bytes_.Clear();
  decryptor_ = nullptr;
  loaded_ = 0;
  cursor_ = 0;
  overrun_ = false;
}

void HeaderBuffer::Read(uint32_t n) {
  if (n == 0) return;
  if (decryptor_ == nullptr) {
    uint8_t* dst = bytes_.Grow(n);
    int32_t got = file_.Read(dst, n);
    if (got < 0) got = 0;
    bytes_.Resize(loaded_ + uint32_t(got));
    loaded_ += uint32_t(got);
    return;
  }
  // Encrypted headers are read in whole 16-byte units; bytes decrypted
  // earlier but not yet counted serve first.
  uint32_t spare = held() - loaded_;
  if (n <= spare) {
    loaded_ += n;
    return;
  }
  uint32_t d = (n - spare + 15) & ~15u;
  uint8_t* dst = bytes_.Grow(d);
  int32_t got = file_.Read(dst, d);
  // A short read (a truncated archive) is not decrypted: its missing bytes
  // would be parsed as header fields. The block then reads as not loaded.
  if (got < 0 || uint32_t(got) < n - spare) {
    bytes_.Resize(held() - d);
    return;
  }
  // The padding of a header cut within its last unit is not in the file.
  if (uint32_t(got) < d) FillBytes(dst + got, 0, d - uint32_t(got));
  decryptor_->Decrypt(dst, d);
  loaded_ += n;
}

bool HeaderBuffer::Take(uint32_t n) {
  if (overrun_ || n > loaded_ - cursor_) {
    overrun_ = true;
    return false;
  }
  return true;
}

uint8_t HeaderBuffer::Get8() {
  if (!Take(1)) return 0;
  return bytes_[cursor_++];
}

uint16_t HeaderBuffer::Get16() {
  if (!Take(2)) return 0;
  const uint8_t* p = bytes_.data() + cursor_;
  cursor_ += 2;
  return LoadLE16(p);
}

uint32_t HeaderBuffer::Get32() {
  if (!Take(4)) return 0;
  const uint8_t* p = bytes_.data() + cursor_;
  cursor_ += 4;
  return LoadLE32(p);
}

void HeaderBuffer::GetBytes(void* out, uint32_t n) {
  if (!Take(n)) {
    FillBytes(out, 0, n);
    return;
  }
  CopyBytes(out, bytes_.data() + cursor_, n);
  cursor_ += n;
}

void HeaderBuffer::Skip(uint32_t n) {
  if (Take(n)) cursor_ += n;
}

uint16_t HeaderBuffer::Crc(bool fieldsOnly) const {
  uint32_t end = fieldsOnly ? cursor_ : loaded_;
  uint32_t crc = kCrcInit;
  if (loaded_ > 2 && end > 2) crc = Crc32Update(crc, bytes_.data() + 2, end - 2);
  return uint16_t(~crc);
}

}  // namespace zub
