// Numbers of the archive's block format shared by the reader and the packer:
// block types, flag bits and fixed sizes. All numbers in an archive are
// unsigned little-endian.
//
// The seven-byte archive marker is deliberately not defined here as one run
// of bytes: the installer module must never hold it contiguously in its own
// image, or the search for the appended archive would find the module itself.
// The reader compares it byte by byte (archive_reader.cpp); the packer builds
// it from its parts.
#pragma once

#include <cstdint>

namespace zub {

inline constexpr uint32_t kMarkerSize = 7;
inline constexpr uint32_t kBlockHeadSize = 7;  // CRC, type, flags, header size
inline constexpr uint32_t kMainBlockSize = 13;
inline constexpr uint32_t kEntryFixedSize = 32;  // file and service blocks before the name
inline constexpr uint32_t kSaltSize = 8;
// Blocks starting this far after the marker are encrypted in an archive with
// encrypted headers (marker plus the plain main block).
inline constexpr uint32_t kFirstEncryptedOffset = kMarkerSize + kMainBlockSize;

namespace BlockType {
enum : uint8_t {
  Main = 0x73,
  File = 0x74,
  OldComment = 0x75,
  Service = 0x7A,
  End = 0x7B,
};
}  // namespace BlockType

// Any block of a kind the reader does not know: a 4-byte data size follows the
// head and that many bytes follow the header.
inline constexpr uint16_t TrailingData = 0x8000;

namespace MainFlags {
enum : uint16_t {
  InlineComment = 0x0002,
  SolidArchive = 0x0008,
  NumberedVolumes = 0x0010,
  EncryptedHeaders = 0x0080,
  CipherVersionByte = 0x0200,
};
}  // namespace MainFlags

namespace EntryFlags {
enum : uint16_t {
  FromPreviousVolume = 0x0001,
  ToNextVolume = 0x0002,
  Encrypted = 0x0004,
  CrcOverFields = 0x0008,
  SolidLink = 0x0010,
  DirectoryMark = 0x00E0,
  Sizes64 = 0x0100,
  WideName = 0x0200,
  Salted = 0x0400,
  VersionSuffix = 0x0800,
  TimeExtra = 0x1000,
};
}  // namespace EntryFlags

namespace EndFlags {
enum : uint16_t {
  MoreVolumes = 0x0001,
  DataCrc = 0x0002,
  PaddedEnd = 0x0004,
  VolumeNumber = 0x0008,
};
}  // namespace EndFlags

// Host systems whose attributes use the MS-DOS/Windows bit layout are 0..2.
inline constexpr uint8_t kHostWindows = 2;
inline constexpr uint8_t kHostUnix = 3;

inline constexpr uint8_t kMethodStored = 0x30;
// Attribute bits of entries in the MS-DOS layout.
inline constexpr uint32_t kEntryAttrVolumeLabel = 0x08;
inline constexpr uint32_t kEntryAttrFolder = 0x10;
inline constexpr uint32_t kEntryAttrArchive = 0x20;

}  // namespace zub
