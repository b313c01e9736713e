#include "archive/archive_comment.h"

#include "archive/archive_reader.h"
#include "archive/data_key.h"
#include "archive/file_entry.h"
#include "archive/volume_switch.h"
#include "common/charset.h"
#include "common/disk_file.h"
#include "common/heap.h"
#include "common/messages.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_stream.h"

namespace zub {
namespace {

constexpr uint32_t kCommentAttrWide = 0x01;
constexpr uint8_t kHighestMethod = 0x35;
constexpr uint8_t kHighestVersion = 36;
constexpr int32_t kCopyChunk = 16384;

bool HasFlag(const FileEntry& entry, uint16_t flag) {
  return (entry.flags & flag) != 0;
}

// Stored data: every packed byte is read, at most size bytes are written.
void CopyStoredData(UnpackStream& stream, uint32_t size) {
  uint8_t chunk[kCopyChunk];
  uint32_t left = size;
  for (;;) {
    const int32_t n = stream.ReadPacked(chunk, kCopyChunk);
    if (n <= 0) break;
    const uint32_t give = static_cast<uint32_t>(n) < left ? static_cast<uint32_t>(n) : left;
    if (give != 0) stream.WriteUnpacked(chunk, give);
    left -= give;
  }
}

// Packed data through a decoder of its own (the caller's stream has none).
void DecodePacked(UnpackStream& stream, uint8_t version, uint32_t size) {
  LzDecoder decoder(stream);
  decoder.AllocateWindow();
  decoder.destUnpackedSize = size;
  decoder.Decode(version, false);
}

// UTF-16 comment bytes to ANSI text, cut at the first zero byte.
bool WideCommentToAnsi(ByteArray& text) {
  const size_t units = text.count() / 2;
  char16_t* wide = static_cast<char16_t*>(MemAlloc((units + 1) * sizeof(char16_t)));
  if (wide == nullptr) FailMemory();
  LeBytesToWide(text.data(), wide, static_cast<int>(units));
  wide[units] = 0;
  // Room for 4 bytes per unit: every unit fits in any code page.
  const size_t capacity = units * 4 + 1;
  char* ansi = static_cast<char*>(MemAlloc(capacity));
  if (ansi == nullptr) FailMemory();
  const bool converted = WideToAnsi(wide, ansi, static_cast<int>(capacity));
  MemFree(wide);
  if (!converted) ansi[0] = 0;
  const size_t length = StrLength(ansi);
  text.Clear();
  text.Append(reinterpret_cast<const uint8_t*>(ansi), length);
  MemFree(ansi);
  return converted;
}

}  // namespace

bool UnpackServiceData(ArchiveReader& archive, ByteArray* bytes, DiskFile* file,
                       char* expectedVolume) {
  FileEntry& entry = archive.serviceEntry();
  if (bytes != nullptr) bytes->Clear();
  if (entry.headCrc != archive.lastHeaderCrc()) {
    reportError("%s", messageText(kMsgServiceData1135));
    SetExitCode(kExitDamaged);
    return false;
  }
  if (entry.method < kMethodStored || entry.method > kHighestMethod ||
      entry.unpackVersion > kHighestVersion) {
    reportError("%s", messageText(kMsgServiceData1136));
    return false;
  }
  const uint32_t packedSize = static_cast<uint32_t>(entry.packedSize);
  const uint32_t unpackedSize = static_cast<uint32_t>(entry.unpackedSize);
  if (packedSize == 0 && !HasFlag(entry, EntryFlags::ToNextVolume)) return true;
  const bool toMemory = file == nullptr;
  if (toMemory && (bytes == nullptr || unpackedSize > kServiceDataMemoryLimit)) return false;
  if (HasFlag(entry, EntryFlags::Encrypted) && archive.password()[0] == 0) return false;

  AesBlockDecryptor decryptor;  // outlives the stream's reads
  UnpackStream stream;
  if (toMemory) {
    bytes->Resize(unpackedSize);
    stream.SetMemoryOutput(bytes->data(), unpackedSize);
  }
  SetEntryDataKey(stream, decryptor, entry, archive.password());
  stream.packedLeft = packedSize;
  stream.progressOn = false;
  stream.Attach(&archive, file);
  stream.volumeContinues = HasFlag(entry, EntryFlags::ToNextVolume);
  // Data split across volumes goes on in the next one.
  ServiceVolumeLink volumeLink(archive, expectedVolume);
  stream.volumeLink = &volumeLink;

  // Stored data needs no window.
  if (entry.method == kMethodStored) {
    CopyStoredData(stream, unpackedSize);
  } else {
    DecodePacked(stream, entry.unpackVersion, unpackedSize);
  }
  if (~stream.unpackedCrc != entry.fileCrc) {
    reportError(messageText(kMsgServiceData1137), OemToAnsiScratch(entry.name));
    SetExitCode(kExitDamaged);
    if (toMemory) bytes->Clear();
    return false;
  }
  // Data shorter than the header said keeps only what was written: the rest
  // of the buffer was never filled.
  if (toMemory) bytes->Resize(unpackedSize - stream.memoryLeft);
  return true;
}

bool ReadComment(ArchiveReader& archive, ByteArray& text) {
  text.Clear();
  // The comment probe may have met a header that did not decrypt after the
  // comment block: the reader has closed the file and has nothing to read.
  if (!archive.hasComment() || !archive.IsOpen()) return false;
  PositionGuard guard(archive);
  // Such archives show no comment. The old comment lies inside the main
  // block and is skipped with it; its bytes are never read as a block of
  // their own.
  if ((archive.mainFlags() & MainFlags::InlineComment) != 0) return false;
  archive.Seek(
      static_cast<int64_t>(archive.markerOffset()) + kMarkerSize + archive.mainBlock().head.size,
      SeekOrigin::Begin);
  if (archive.FindServiceBlock("CMT") == 0) return false;
  if (!UnpackServiceData(archive, &text, nullptr)) return false;
  if ((archive.serviceEntry().attributes & kCommentAttrWide) != 0 && !WideCommentToAnsi(text)) {
    return false;
  }
  return text.count() > 0;
}

}  // namespace zub
