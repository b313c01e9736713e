#include "archive/file_entry.h"

#include "archive/header_buffer.h"
#include "common/charset.h"

namespace zub {
namespace {

// Name bytes looked at; a longer name field is skipped past this much.
constexpr uint32_t kNameScratch = 4096;

void NormalizeEntry(FileEntry& e) {
  if (e.unpackVersion < 20 && (e.attributes & kEntryAttrFolder))
    e.flags |= EntryFlags::DirectoryMark;
  if (e.hostSystem >= 6) e.attributes = IsFolder(e) ? kEntryAttrFolder : kEntryAttrArchive;
  for (char* p = e.name; *p; p = NextCharPos(p))
    if (*p == '/') *p = '\\';
  for (char16_t* p = e.wideName; *p; p++)
    if (*p == u'/') *p = u'\\';
}

// One time of the extended-time field, in the order mtime, ctime, atime, arcTime.
void DecodeTime(HeaderBuffer& b, TimeFields& t, uint32_t group, bool withDosTime) {
  if (!(group & 0x8)) return;
  if (withDosTime) TimeFromDos(t, b.Get32());
  if (group & 0x4) t.second += 1;
  // The bytes given are the high-order bytes of a 24-bit count of 100 ns units.
  uint32_t count = group & 0x3;
  t.fraction = 0;
  for (uint32_t j = 0; j < count; j++) t.fraction += uint32_t(b.Get8()) << (8 * (j + 3 - count));
}

}  // namespace

void DecodeCompactName(const char* base, const uint8_t* encoded, uint32_t size, char16_t* out,
                       uint32_t capacity) {
  if (capacity == 0) return;
  // Bytes past the encoded run read as zero, as do base bytes past the name.
  auto at = [&](uint32_t i) -> uint32_t { return i < size ? encoded[i] : 0; };
  uint32_t baseLength = uint32_t(StrLength(base));
  auto baseAt = [&](uint32_t i) -> uint32_t { return i < baseLength ? uint8_t(base[i]) : 0; };

  uint32_t high = at(0);
  uint32_t p = 1, o = 0;
  uint32_t flags = 0, flagBits = 0;
  while (p < size && o < capacity) {
    if (flagBits == 0) {
      flags = at(p++);
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        out[o++] = char16_t(at(p++));
        break;
      case 1:
        out[o++] = char16_t(at(p++) + (high << 8));
        break;
      case 2:
        out[o++] = char16_t(at(p) + (at(p + 1) << 8));
        p += 2;
        break;
      default: {
        uint32_t length = at(p++);
        if (length & 0x80) {
          uint32_t delta = at(p++);
          for (length = (length & 0x7F) + 2; length > 0 && o < capacity; length--, o++)
            out[o] = char16_t(((baseAt(o) + delta) & 0xFF) + (high << 8));
        } else {
          for (length += 2; length > 0 && o < capacity; length--, o++) out[o] = char16_t(baseAt(o));
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  out[o < capacity ? o : capacity - 1] = 0;
}

bool DecodeEntry(HeaderBuffer& b, const BlockHeader& head, FileEntry& e, bool isFile) {
  e.headCrc = head.crc;
  e.type = head.type;
  e.flags = head.flags;
  e.headerSize = head.size;

  uint32_t packedLow = b.Get32();
  uint32_t unpackedLow = b.Get32();
  e.hostSystem = b.Get8();
  e.fileCrc = b.Get32();
  e.dosTime = b.Get32();
  e.unpackVersion = b.Get8();
  e.method = b.Get8();
  e.nameSize = b.Get16();
  e.attributes = b.Get32();
  uint32_t packedHigh = 0, unpackedHigh = 0;
  if (e.flags & EntryFlags::Sizes64) {
    packedHigh = b.Get32();
    unpackedHigh = b.Get32();
  } else if (unpackedLow == 0xFFFFFFFFu) {
    // An unknown size.
    unpackedLow = 0;
    unpackedHigh = 0x7FFFFFFF;
  }
  e.packedSize = uint64_t(packedHigh) << 32 | packedLow;
  e.unpackedSize = uint64_t(unpackedHigh) << 32 | unpackedLow;

  // The name field. Only its first 4,095 bytes are looked at; the rest of a
  // longer field is skipped so that the later fields come from their place.
  char scratch[kNameScratch];
  uint32_t taken = e.nameSize < kNameScratch - 1 ? e.nameSize : kNameScratch - 1;
  b.GetBytes(scratch, taken);
  b.Skip(e.nameSize - taken);
  scratch[taken] = 0;
  uint32_t n = uint32_t(StrLength(scratch));
  BoundedCopy(e.name, scratch, kNameCapacity - 1);
  e.name[kNameCapacity - 1] = 0;

  e.subData.Clear();
  if (!isFile) {
    int32_t subSize = int32_t(e.headerSize) - int32_t(e.nameSize) - int32_t(kEntryFixedSize);
    if (e.flags & EntryFlags::Salted) subSize -= int32_t(kSaltSize);
    if (subSize > 0) b.GetBytes(e.subData.Grow(uint32_t(subSize)), uint32_t(subSize));
  }

  e.wideName[0] = 0;
  if (isFile && (e.flags & EntryFlags::WideName)) {
    if (n == e.nameSize) {
      // UTF-8; the OEM name is derived from it (through the ANSI code page).
      DecodeUtf8(scratch, e.wideName, kNameCapacity - 1);
      if (WideToAnsi(e.wideName, scratch, kNameScratch))
        AnsiToOemText(scratch, e.name, kNameCapacity);
      else
        e.name[0] = 0;
    } else if (n + 1 < taken) {
      DecodeCompactName(e.name, reinterpret_cast<const uint8_t*>(scratch) + n + 1, taken - n - 1,
                        e.wideName, kNameCapacity);
    }
    if (e.wideName[0] == 0) e.flags &= uint16_t(~EntryFlags::WideName);
  }
  if (isFile) NormalizeEntry(e);

  if (e.flags & EntryFlags::Salted) b.GetBytes(e.salt, kSaltSize);

  TimeFromDos(e.mtime, e.dosTime);
  TimeClear(e.ctime);
  TimeClear(e.atime);
  TimeClear(e.arcTime);
  if (e.flags & EntryFlags::TimeExtra) {
    uint32_t groups = b.Get16();
    DecodeTime(b, e.mtime, groups >> 12, false);
    DecodeTime(b, e.ctime, (groups >> 8) & 0xF, true);
    DecodeTime(b, e.atime, (groups >> 4) & 0xF, true);
    DecodeTime(b, e.arcTime, groups & 0xF, true);
  }
  return !b.overrun();
}

void NormalizeForeignAttributes(FileEntry& e) {
  if (e.hostSystem >= kHostUnix) e.attributes = IsFolder(e) ? kEntryAttrFolder : kEntryAttrArchive;
}

}  // namespace zub
