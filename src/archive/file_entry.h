// A decoded file or service block: names, 64-bit sizes, CRC, host system,
// attributes, times, unpack version, method, flags, salt and sub-data. The
// block reader keeps one entry for the current file block and one for the
// current service block; each is overwritten by the next block of its kind.
#pragma once

#include <cstdint>

#include "archive/block_format.h"
#include "common/front_end.h"
#include "common/growable.h"
#include "common/times.h"

namespace zub {

class HeaderBuffer;

// The 7-byte head of every block.
struct BlockHeader {
  uint16_t crc = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t size = 0;
};

struct FileEntry {
  // head
  uint16_t headCrc = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t headerSize = 0;

  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = 0;
  uint32_t fileCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpackVersion = 0;
  uint8_t method = 0;
  uint16_t nameSize = 0;
  uint32_t attributes = 0;

  char name[kNameCapacity] = {};          // OEM code page
  char16_t wideName[kNameCapacity] = {};  // empty when the entry has no UTF-16 name
  ByteArray subData;                      // service blocks
  uint8_t salt[kSaltSize] = {};
  TimeFields mtime, ctime, atime, arcTime;  // year 0: not set
};

// Decodes the fields after the head (at the buffer's cursor) into entry.
// Returns false when a field would lie beyond the loaded header bytes.
bool DecodeEntry(HeaderBuffer& buffer, const BlockHeader& head, FileEntry& entry, bool isFile);

// Decodes the compact UTF-16 name form: `encoded` holds `size` bytes, `base`
// is the entry's name (read as zeros past its end). Writes at most
// `capacity` units, the terminator included.
void DecodeCompactName(const char* base, const uint8_t* encoded, uint32_t size, char16_t* out,
                       uint32_t capacity);

inline bool IsFolder(const FileEntry& entry) {
  return (entry.flags & EntryFlags::DirectoryMark) == EntryFlags::DirectoryMark;
}
inline bool IsVolumeLabel(const FileEntry& entry) {
  return entry.hostSystem <= kHostWindows && (entry.attributes & kEntryAttrVolumeLabel) != 0;
}
// Attributes of systems other than MS-DOS, OS/2 and Windows become 0x10 for a
// folder and 0x20 for a file.
void NormalizeForeignAttributes(FileEntry& entry);

}  // namespace zub
