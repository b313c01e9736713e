/*
 * Lays out the bytes of archive blocks and writes them in order through ArchiveWriter, either into
 * a growing memory buffer or onto a stream. Each Build* function appends a common head (CRC
 * placeholder, type, flags, size) and a type-specific body. SetHeaderCrc then stores the low 16
 * bits of a CRC-32 taken from offset 2. Entry headers add name, salt, extended-time and extra
 * fields and set the matching flag bits themselves. The marker, main block and entry data go
 * through Raw unchanged, while entry, end and unknown headers go through Header. Header seals them
 * once EncryptHeaders has installed an encryptor, so that call must come before the headers it
 * should cover.
 */
#include "pack/archive_writer.h"

#include <map>
#include <ostream>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/crc32.h"

namespace zub {
namespace {

// Grows the buffer, then stores the value little-endian into its last bytes. Put16 keeps only the
// low 16 bits of `v`.
void Put16(Bytes& b, uint32_t v) {
  b.resize(b.size() + 2);
  StoreLE16(b.data() + b.size() - 2, static_cast<uint16_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  StoreLE32(b.data() + b.size() - 4, v);
}
void PutBytes(Bytes& b, std::span<const uint8_t> data) {
  b.insert(b.end(), data.begin(), data.end());
}

// An explicit byte count is capped at 3. Otherwise the count is the fewest high-order bytes that
// still hold every set bit. For example, fraction 0x123400 has a zero low byte, so it needs 2.
int FractionBytes(const TimeStamp& t) {
  if (t.fractionBytes >= 0) return t.fractionBytes > 3 ? 3 : t.fractionBytes;
  if (t.fraction & 0xFF) return 3;
  if (t.fraction & 0xFF00) return 2;
  if (t.fraction & 0xFF0000) return 1;
  return 0;
}

}  // namespace

std::array<uint8_t, kMarkerSize> ArchiveMarker() {
  return {'Z', 'u', 'b', '!', 0x1A, 0x07, 0x00};
}

// Year-1980 goes in bits 25 to 31, month in 21 to 24, day in 16 to 20, hour in 11 to 15, minute in
// 5 to 10, and halved seconds in 0 to 4. Second 59 is stored as 29. Later years are clamped to
// 2107, the largest that 7 bits hold above 1980.
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00:00
  if (year > 2107) year = 2107;
  return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 |
         uint32_t(hour) << 11 | uint32_t(minute) << 5 | uint32_t(second / 2);
}

// The range starts at offset 2 so the CRC field does not cover itself. The end must lie within [2,
// size], or invalid_argument is thrown.
void SetHeaderCrc(Bytes& header, std::optional<size_t> crcEnd) {
  size_t end = crcEnd.value_or(header.size());
  if (header.size() < 2 || end < 2 || end > header.size()) throw std::invalid_argument("crc range");
  uint32_t crc = Crc32(header.data() + 2, end - 2);
  StoreLE16(header.data(), static_cast<uint16_t>(crc));
}

Bytes BuildBlock(uint8_t type, uint16_t flags, const Bytes& body, std::optional<size_t> crcEnd) {
  size_t size = kBlockHeadSize + body.size();
  // The size field of the head is 16 bits, so the head plus the body must fit in 65,535 bytes.
  if (size > 0xFFFF) throw std::length_error("block header longer than 65,535 bytes");
  Bytes h;
  // A zero placeholder for the CRC, overwritten by SetHeaderCrc once the body is in place.
  Put16(h, 0);
  h.push_back(type);
  Put16(h, flags);
  Put16(h, uint32_t(size));
  PutBytes(h, body);
  SetHeaderCrc(h, crcEnd);
  return h;
}

Bytes BuildMainHeader(const MainShape& shape) {
  uint16_t flags = shape.flags;
  Bytes body;
  Put16(body, shape.reserved1);
  Put32(body, shape.reserved2);
  // The cipher version byte follows the two reserved fields and sets its flag bit.
  if (shape.cipherVersion) {
    flags |= MainFlags::CipherVersionByte;
    body.push_back(*shape.cipherVersion);
  }
  std::optional<size_t> crcEnd;
  if (!shape.inlineComment.empty()) {
    // The reader loads and checks only the first 13 bytes of such a main block.
    flags |= MainFlags::InlineComment;
    crcEnd = kMainBlockSize;
    PutBytes(body, shape.inlineComment);
  }
  return BuildBlock(BlockType::Main, flags, body, crcEnd);
}

Bytes BuildEndHeader(const EndShape& shape) {
  uint16_t flags = shape.flags;
  Bytes body;
  // Optional fields go in a fixed order, data CRC before volume number, and each sets its own
  // flag.
  if (shape.dataCrc) {
    flags |= EndFlags::DataCrc;
    Put32(body, *shape.dataCrc);
  }
  if (shape.volumeNumber) {
    flags |= EndFlags::VolumeNumber;
    Put16(body, *shape.volumeNumber);
  }
  return BuildBlock(BlockType::End, flags, body);
}

Bytes BuildUnknownHeader(uint8_t type, const Bytes& body, std::optional<uint32_t> trailingData) {
  Bytes full;
  uint16_t flags = 0;
  // With trailing data, the 32-bit data size comes before the caller's body and TrailingData is
  // set. Unknown writes the data itself after the header.
  if (trailingData) {
    flags = TrailingData;
    Put32(full, *trailingData);
  }
  PutBytes(full, body);
  return BuildBlock(type, flags, full);
}

Bytes EncodeUtf8(std::u16string_view text) {
  Bytes out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one is merged into one code point. For example, D83D DE00
    // becomes 0x1F600, which is written as four bytes. Any other unit is encoded by its own value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out.push_back(uint8_t(c));
    } else if (c < 0x800) {
      out.push_back(uint8_t(0xC0 | c >> 6));
      out.push_back(uint8_t(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(uint8_t(0xE0 | c >> 12));
      out.push_back(uint8_t(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(uint8_t(0x80 | (c & 0x3F)));
    } else {
      out.push_back(uint8_t(0xF0 | c >> 18));
      out.push_back(uint8_t(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(uint8_t(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(uint8_t(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The compact form: a high byte shared by most units, then groups of four
// operations each announced by a flag byte (two bits per operation): a low
// byte alone, a low byte with the shared high byte, a whole unit, or a run
// taken from the OEM name at the same positions (as is, or shifted by a
// constant under the shared high byte).
Bytes EncodeCompactName(std::string_view base, std::u16string_view wide) {
  // The shared high byte is the most frequent nonzero high byte. Ties keep the smallest, because
  // the map ascends and only a strictly larger count replaces. With no unit above 0xFF it stays 0.
  std::map<uint8_t, size_t> highCount;
  for (char16_t u : wide)
    if (u >> 8) highCount[uint8_t(u >> 8)]++;
  uint8_t high = 0;
  size_t best = 0;
  for (auto [h, n] : highCount)
    if (n > best) best = n, high = h;

  Bytes out{high};
  size_t flagPos = 0;
  int flagBitsLeft = 0;
  // Packs 2-bit opcodes into the current flag byte from its top bits down and opens a new flag
  // byte after every four. For example, ops 0, 1, 2, 3 give flag byte 0x1B.
  auto op = [&](uint8_t pair) {
    if (flagBitsLeft == 0) {
      flagPos = out.size();
      out.push_back(0);
      flagBitsLeft = 8;
    }
    flagBitsLeft -= 2;
    out[flagPos] |= uint8_t(pair << flagBitsLeft);
  };
  auto baseAt = [&](size_t i) -> uint8_t { return uint8_t(base[i]); };
  // A run is stored as run-2 in seven bits, so runs stop at 129 units.
  constexpr size_t kMaxRun = 0x7F + 2;

  size_t o = 0;
  while (o < wide.size()) {
    size_t run = 0;
    // First looks for units equal to the OEM bytes at the same positions. Three or more give
    // opcode 3 followed by run-2 with the high bit clear.
    while (o + run < wide.size() && o + run < base.size() && run < kMaxRun &&
           wide[o + run] == baseAt(o + run))
      run++;
    if (run >= 3) {
      op(3);
      out.push_back(uint8_t(run - 2));
      o += run;
      continue;
    }
    char16_t u = wide[o];
    // Next, for a unit under the shared high byte, looks for low bytes that equal the OEM bytes
    // plus one constant delta. Four or more give opcode 3, then 0x80|(run-2), then the delta. For
    // example, OEM "abcd" against units 0x0462..0x0465 has delta 1.
    if ((u >> 8) == high && o < base.size()) {
      uint8_t delta = uint8_t((u & 0xFF) - baseAt(o));
      run = 0;
      while (o + run < wide.size() && o + run < base.size() && run < kMaxRun &&
             (wide[o + run] >> 8) == high &&
             (wide[o + run] & 0xFF) == uint8_t(baseAt(o + run) + delta))
        run++;
      if (run >= 4) {
        op(3);
        out.push_back(uint8_t(0x80 | (run - 2)));
        out.push_back(delta);
        o += run;
        continue;
      }
    }
    // A single unit takes one byte when below 0x100 (op 0), one low byte under the shared high
    // byte (op 1), or otherwise two bytes, low first (op 2).
    if (u < 0x100) {
      op(0);
      out.push_back(uint8_t(u));
    } else if ((u >> 8) == high) {
      op(1);
      out.push_back(uint8_t(u));
    } else {
      op(2);
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    }
    o++;
  }
  return out;
}

Bytes EncodeNameField(const EntryShape& shape, bool* wide) {
  Bytes plain(shape.name.begin(), shape.name.end());
  *wide = false;
  NameForm form = shape.nameForm;
  if (form == NameForm::Auto) {
    bool needsWide = false;
    // A UTF-16 name is needed only when it differs from the OEM bytes in length or in any unit, or
    // holds a unit of 0x80 or above. An empty wideName keeps the plain form.
    if (!shape.wideName.empty()) {
      needsWide = shape.wideName.size() != shape.name.size();
      for (size_t i = 0; i < shape.wideName.size() && !needsWide; i++)
        needsWide = shape.wideName[i] != uint8_t(shape.name[i]) || shape.wideName[i] >= 0x80;
    }
    if (!needsWide) return plain;
    Bytes utf8 = EncodeUtf8(shape.wideName);
    Bytes compact = EncodeCompactName(shape.name, shape.wideName);
    // Compact is chosen only when the OEM bytes, the zero byte and the compact form are strictly
    // shorter than UTF-8. For example, 5 + 1 + 4 = 10 against 12 picks compact.
    form = plain.size() + 1 + compact.size() < utf8.size() ? NameForm::Compact : NameForm::Utf8;
  }
  if (form == NameForm::Plain) return plain;
  *wide = true;
  if (form == NameForm::Utf8) return EncodeUtf8(shape.wideName);
  Bytes field = plain;
  field.push_back(0);
  PutBytes(field, EncodeCompactName(shape.name, shape.wideName));
  return field;
}

Bytes EncodeExtendedTime(const std::optional<TimeStamp> (&times)[4]) {
  uint16_t groups = 0;
  Bytes data(2);  // the groups go first, filled in below
  for (int i = 0; i < 4; i++) {
    if (!times[i]) continue;
    const TimeStamp& t = *times[i];
    int count = FractionBytes(t);
    // Time i owns the nibble at bits 12-4i, so mtime takes the top one: 8 marks it present, 4 adds
    // a second, and the low two bits give the fraction byte count. For example, mtime with 2
    // fraction bytes gives 0xA000.
    groups |= uint16_t((0x8 | (t.addSecond ? 0x4 : 0) | count) << (12 - 4 * i));
    if (i > 0) Put32(data, t.dosTime);
    // The stored bytes are the high-order bytes of the 24-bit fraction, lowest first.
    for (int j = 0; j < count; j++) data.push_back(uint8_t(t.fraction >> (8 * (j + 3 - count))));
  }
  StoreLE16(data.data(), groups);
  return data;
}

Bytes BuildEntryHeader(const EntryShape& shape) {
  uint16_t flags = shape.flags;
  // Unless `sizes64` forces the choice, 64-bit sizes are used when the packed size exceeds 32 bits
  // or the unpacked size reaches 0xFFFFFFFF. The low halves stay in the fixed fields and the high
  // halves follow the attributes.
  bool sizes64 =
      shape.sizes64.value_or(shape.packedSize > 0xFFFFFFFFu || shape.unpackedSize >= 0xFFFFFFFFu);
  if (sizes64) flags |= EntryFlags::Sizes64;
  bool wide = false;
  Bytes name = EncodeNameField(shape, &wide);
  if (name.size() > 0xFFFF) throw std::length_error("name field too long");
  if (wide) flags |= EntryFlags::WideName;
  if (shape.salt) flags |= EntryFlags::Salted;
  // The order mtime, ctime, atime, arcTime fixes which nibble of the extended-time field each time
  // gets.
  const std::optional<TimeStamp> times[4] = {shape.mtime, shape.ctime, shape.atime, shape.arcTime};
  bool anyTime = shape.mtime || shape.ctime || shape.atime || shape.arcTime;
  if (anyTime) flags |= EntryFlags::TimeExtra;
  if (shape.crcOverFields) flags |= EntryFlags::CrcOverFields;

  Bytes body;
  Put32(body, uint32_t(shape.packedSize));
  Put32(body, uint32_t(shape.unpackedSize));
  body.push_back(shape.hostSystem);
  Put32(body, shape.fileCrc);
  Put32(body, shape.dosTime);
  body.push_back(shape.unpackVersion);
  body.push_back(shape.method);
  Put16(body, uint32_t(name.size()));
  Put32(body, shape.attributes);
  if (sizes64) {
    Put32(body, uint32_t(shape.packedSize >> 32));
    Put32(body, uint32_t(shape.unpackedSize >> 32));
  }
  PutBytes(body, name);
  if (shape.type == BlockType::Service) PutBytes(body, shape.subData);
  if (shape.salt) PutBytes(body, *shape.salt);
  if (anyTime) PutBytes(body, EncodeExtendedTime(times));
  // fieldsEnd is measured from the start of the block, including the head, because SetHeaderCrc
  // counts from there. With crcOverFields set, extraHeader falls outside the CRC.
  size_t fieldsEnd = kBlockHeadSize + body.size();
  PutBytes(body, shape.extraHeader);
  std::optional<size_t> crcEnd;
  if (shape.crcOverFields) crcEnd = fieldsEnd;
  return BuildBlock(shape.type, flags, body, crcEnd);
}

EntryShape StoredFile(std::string name, std::span<const uint8_t> content) {
  EntryShape e;
  e.name = std::move(name);
  e.packedSize = e.unpackedSize = content.size();
  e.fileCrc = Crc32(content.data(), content.size());
  e.dosTime = DosTime(2024, 5, 17, 12, 30, 10);
  e.attributes = kEntryAttrArchive;
  return e;
}

EntryShape StoredFile(std::string name, std::string_view content) {
  return StoredFile(
      std::move(name),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

EntryShape FolderEntry(std::string name) {
  EntryShape e;
  e.name = std::move(name);
  e.flags = EntryFlags::DirectoryMark;
  e.dosTime = DosTime(2024, 5, 17, 12, 30, 10);
  e.attributes = kEntryAttrFolder;
  return e;
}

ArchiveWriter::ArchiveWriter() = default;
ArchiveWriter::ArchiveWriter(std::ostream& out) : out_(&out) {}

void ArchiveWriter::Zeros(uint64_t count) {
  if (out_) {
    // Returning here keeps count-1 from wrapping around for a zero count.
    if (count == 0) return;
    // Skip all but the last byte, then write it so the file reaches its size.
    out_->seekp(std::streamoff(count - 1), std::ios::cur);
    out_->put('\0');
    if (!*out_) throw std::runtime_error("write failed");
  } else {
    memory_.insert(memory_.end(), count, 0);
  }
  size_ += count;
}

void ArchiveWriter::Raw(std::span<const uint8_t> data) {
  if (out_) {
    out_->write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!*out_) throw std::runtime_error("write failed");
  } else {
    PutBytes(memory_, data);
  }
  size_ += data.size();
}

Bytes ArchiveWriter::SealHeader(const Bytes& header) {
  // With an encryptor set, the salt is the one from SetHeaderSalt, or one derived from a
  // per-writer counter, so each header gets its own. The salt is written in clear. The header is
  // zero-padded to a multiple of 16 and only that part is encrypted. For example, a 20-byte header
  // becomes the salt plus 32 bytes.
  if (!encryptor_) return header;
  Salt salt{};
  if (headerSalt_) {
    salt = *headerSalt_;
  } else {
    uint32_t n = ++saltCounter_;
    for (size_t i = 0; i < salt.size(); i++)
      salt[i] = uint8_t((n * 0x9E3779B9u) >> (i % 4 * 8)) ^ uint8_t(i);
  }
  Bytes sealed(salt.begin(), salt.end());
  sealed.insert(sealed.end(), header.begin(), header.end());
  sealed.resize(salt.size() + (header.size() + 15) / 16 * 16, 0);
  encryptor_(sealed.data() + salt.size(), sealed.size() - salt.size(), salt);
  return sealed;
}

void ArchiveWriter::Header(const Bytes& header) {
  Raw(SealHeader(header));
}

// The marker and the main block go through Raw, so they stay unsealed even after EncryptHeaders.
void ArchiveWriter::Marker() {
  auto m = ArchiveMarker();
  Raw(std::span<const uint8_t>(m));
}

void ArchiveWriter::MainBlock(const MainShape& shape) {
  Raw(BuildMainHeader(shape));
}

void ArchiveWriter::EntryHeader(const EntryShape& shape) {
  Header(BuildEntryHeader(shape));
}

// `shape` is taken by value so its packedSize can be set to the length of `packed` before the
// header is built.
void ArchiveWriter::Entry(EntryShape shape, std::span<const uint8_t> packed) {
  shape.packedSize = packed.size();
  EntryHeader(shape);
  Raw(packed);
}

void ArchiveWriter::File(std::string name, std::string_view content) {
  EntryShape e = StoredFile(std::move(name), content);
  Entry(e,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

void ArchiveWriter::Folder(std::string name) {
  EntryHeader(FolderEntry(std::move(name)));
}

void ArchiveWriter::Service(std::string name, const Bytes& subData, std::span<const uint8_t> data) {
  // StoredFile supplies the sizes and CRC of `data`. The attributes are then cleared for the
  // service block.
  EntryShape e = StoredFile(std::move(name), data);
  e.type = BlockType::Service;
  e.attributes = 0;
  e.subData = subData;
  Entry(e, data);
}

void ArchiveWriter::Comment(std::string_view text) {
  Service("CMT", {},
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void ArchiveWriter::CommentWide(std::u16string_view text) {
  Bytes data;
  // Each unit is stored little-endian with no byte order mark or terminator. The sizes and CRC
  // describe these bytes.
  for (char16_t u : text) Put16(data, u);
  EntryShape e = StoredFile("CMT", std::span<const uint8_t>(data));
  e.type = BlockType::Service;
  e.attributes = 0x01;  // the text is UTF-16
  Entry(e, data);
}

void ArchiveWriter::End(const EndShape& shape) {
  Header(BuildEndHeader(shape));
}

void ArchiveWriter::Unknown(uint8_t type, const Bytes& body, std::optional<Bytes> trailingData) {
  std::optional<uint32_t> size;
  if (trailingData) size = uint32_t(trailingData->size());
  Header(BuildUnknownHeader(type, body, size));
  // The trailing data follows the header as given, unsealed even when headers are encrypted.
  if (trailingData) Raw(*trailingData);
}

void ArchiveWriter::EncryptHeaders(HeaderEncryptor encryptor) {
  encryptor_ = std::move(encryptor);
}

}  // namespace zub
