// The archive writer of the packer: marker, main block, file, folder and
// service blocks, end block and blocks of unknown kinds, with correct header
// CRCs. Test fixtures are built with it too, so it can also write headers that
// lie (raw bytes, explicit sizes, forced flag bits) on request.
//
// The writer stores packed data that it is given; it compresses nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/block_format.h"

namespace zub {

using Bytes = std::vector<uint8_t>;
using Salt = std::array<uint8_t, kSaltSize>;

// The seven marker bytes that start every archive.
std::array<uint8_t, kMarkerSize> ArchiveMarker();

// One time of the extended-time field.
struct TimeStamp {
  uint32_t dosTime = 0;    // MS-DOS date and time; not stored for mtime (the header's is used)
  bool addSecond = false;  // the "+1 second" bit: DOS times only hold even seconds
  uint32_t fraction = 0;   // 100-nanosecond units within the second (24 bits)
  int fractionBytes = -1;  // bytes stored, 0..3; -1 keeps the fewest that hold `fraction`
};

// MS-DOS date and time of a broken-down local time (year 1980..2107).
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second);

enum class NameForm {
  Auto,     // plain when there is no UTF-16 name, else the shorter of UTF-8 and compact
  Plain,    // the name bytes only
  Utf8,     // the UTF-16 name as UTF-8, without a zero byte (the OEM name is not stored)
  Compact,  // name bytes, a zero byte, then the compact UTF-16 form relative to the name
};

// A file or service block. Flags the writer derives (Sizes64, WideName,
// Salted, TimeExtra, CrcOverFields) are added to `flags`; any other bits in
// `flags` are written as given.
struct EntryShape {
  uint8_t type = BlockType::File;
  uint16_t flags = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = kHostWindows;
  uint32_t fileCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpackVersion = 29;
  uint8_t method = kMethodStored;
  uint32_t attributes = 0;
  std::string name;         // OEM (or ASCII) bytes with "\" separators
  std::u16string wideName;  // optional UTF-16 form of the name
  NameForm nameForm = NameForm::Auto;
  std::optional<bool> sizes64;  // unset: written when a size needs it
  Bytes subData;                // service blocks
  std::optional<Salt> salt;
  std::optional<TimeStamp> mtime, ctime, atime, arcTime;
  bool crcOverFields = false;  // CRC covers the fields only, not `extraHeader`
  Bytes extraHeader;           // bytes after the last field
};

struct MainShape {
  uint16_t flags = 0;                    // SolidArchive, NumberedVolumes, EncryptedHeaders ...
  std::optional<uint8_t> cipherVersion;  // adds CipherVersionByte
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  Bytes inlineComment;  // adds InlineComment; not covered by the CRC the reader checks
};

struct EndShape {
  uint16_t flags = 0;  // MoreVolumes, PaddedEnd
  std::optional<uint32_t> dataCrc;
  std::optional<uint16_t> volumeNumber;
};

// Header building blocks, usable on their own by tests that damage headers.
// A block: head (CRC, type, flags, size) followed by `body`. The CRC covers
// the header from offset 2 up to `crcEnd` (whole header when unset).
Bytes BuildBlock(uint8_t type, uint16_t flags, const Bytes& body,
                 std::optional<size_t> crcEnd = std::nullopt);
// Recomputes the stored CRC of a header after it was edited.
void SetHeaderCrc(Bytes& header, std::optional<size_t> crcEnd = std::nullopt);
Bytes BuildMainHeader(const MainShape& shape);
Bytes BuildEntryHeader(const EntryShape& shape);
Bytes BuildEndHeader(const EndShape& shape);
// A block of a kind the reader skips; with `trailingData` set it carries
// TrailingData and the data size, and the data belongs after the header.
Bytes BuildUnknownHeader(uint8_t type, const Bytes& body, std::optional<uint32_t> trailingData);

// Name encodings.
Bytes EncodeUtf8(std::u16string_view text);
Bytes EncodeCompactName(std::string_view base, std::u16string_view wide);
Bytes EncodeNameField(const EntryShape& shape, bool* wide);
// The extended-time field for the given times (mtime, ctime, atime, arcTime).
Bytes EncodeExtendedTime(const std::optional<TimeStamp> (&times)[4]);

// A stored file entry for `content`: sizes, CRC and method filled in.
EntryShape StoredFile(std::string name, std::span<const uint8_t> content);
EntryShape StoredFile(std::string name, std::string_view content);
EntryShape FolderEntry(std::string name);

// Encrypts a header in place for archives with encrypted headers: `data`
// holds `size` bytes (a multiple of 16) to be decrypted later with `salt`.
using HeaderEncryptor = std::function<void(uint8_t* data, size_t size, const Salt& salt)>;

// Writes an archive into memory or onto a stream.
class ArchiveWriter {
 public:
  ArchiveWriter();
  explicit ArchiveWriter(std::ostream& out);

  // Bytes written in memory mode.
  const Bytes& bytes() const { return memory_; }
  // Number of bytes written so far.
  uint64_t size() const { return size_; }

  void Raw(std::span<const uint8_t> data);
  void Raw(const Bytes& data) { Raw(std::span<const uint8_t>(data)); }
  // `count` zero bytes; a stream gets them as a hole where its file system
  // keeps holes, so huge test entries cost no disk space.
  void Zeros(uint64_t count);
  void Marker();
  void MainBlock(const MainShape& shape = {});
  // Header with the sizes of `shape` as given; the caller writes the data.
  void EntryHeader(const EntryShape& shape);
  // Header and data; the packed size is that of `packed`.
  void Entry(EntryShape shape, std::span<const uint8_t> packed);
  void File(std::string name, std::string_view content);
  void Folder(std::string name);
  // A named service block (stored method) with sub-data and data.
  void Service(std::string name, const Bytes& subData, std::span<const uint8_t> data);
  // The archive comment as a "CMT" service block: ANSI text, or UTF-16 (little-endian).
  void Comment(std::string_view text);
  void CommentWide(std::u16string_view text);
  void End(const EndShape& shape = {});
  void Unknown(uint8_t type, const Bytes& body, std::optional<Bytes> trailingData);

  // From now on every header is written as an 8-byte salt followed by the
  // header padded to 16 bytes and passed through `encryptor`.
  void EncryptHeaders(HeaderEncryptor encryptor);
  // Every later header uses this salt (one key for all of them) instead of
  // a salt of its own.
  void SetHeaderSalt(const Salt& salt) { headerSalt_ = salt; }
  // The bytes Header() writes for `header`: as it is, or salt and encrypted
  // header when headers are encrypted.
  Bytes SealHeader(const Bytes& header);

 private:
  void Header(const Bytes& header);

  std::ostream* out_ = nullptr;
  Bytes memory_;
  uint64_t size_ = 0;
  HeaderEncryptor encryptor_;
  uint32_t saltCounter_ = 0;
  std::optional<Salt> headerSalt_;
};

}  // namespace zub
