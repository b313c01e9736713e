/*
 * Configures where packed bytes come from and where decoded bytes go, then moves data through both
 * sides. ReadPacked loops over volume parts: it limits each read to packedLeft, checksums the
 * part's packed bytes, asks the VolumeLink to cross into the next volume when a part runs out, and
 * decrypts what it gathered at the end. WriteUnpacked sends each decoded chunk to memory, a file
 * or nowhere, and always counts and checksums it.
 */
#include "unpack/unpack_stream.h"

#include <cstring>

#include "common/disk_file.h"
#include "common/front_end.h"

namespace zub {

void UnpackStream::Reset() {
  toMemory = false;
  memoryLeft = 0;
  memoryPos = nullptr;
  packedLeft = 0;
  progressOn = true;
  discardOutput = false;
  skipCrc = false;
  archive = nullptr;
  destination = nullptr;
  volumeLink = nullptr;
  operationCommand = 0;
  volumeContinues = false;
  volumeSwitchFailed = false;
  packedRead = 0;
  unpackedWritten = 0;
  unpackedCrc = kCrcInit;
  packedCrc = kCrcInit;
  dataEncryptionVersion = 0;
  dataDecryptor = nullptr;
  fromMemory = false;
  memoryInput = nullptr;
  memoryInputLeft = 0;
}

void UnpackStream::Attach(DiskFile* archiveFile, DiskFile* destinationFile) {
  if (archiveFile != nullptr) archive = archiveFile;
  if (destinationFile != nullptr) destination = destinationFile;
}

void UnpackStream::SetMemoryOutput(uint8_t* buffer, uint32_t size) {
  toMemory = true;
  memoryPos = buffer;
  memoryLeft = size;
}

void UnpackStream::SetMemoryInput(const uint8_t* data, uint32_t size) {
  fromMemory = true;
  memoryInput = data;
  memoryInputLeft = size;
}

void UnpackStream::SetDataDecryptor(BlockDecryptor* decryptor, uint32_t version) {
  dataDecryptor = decryptor;
  dataEncryptionVersion = decryptor != nullptr ? version : 0;
}

int32_t UnpackStream::ReadSource(uint8_t* buffer, int32_t count) {
  if (fromMemory) {
    // toRead from ReadPacked is never negative, so the cast only compares sizes; the copy stops at
    // what memory still holds.
    const uint32_t n = static_cast<uint32_t>(count) < memoryInputLeft ? count : memoryInputLeft;
    if (n != 0) std::memcpy(buffer, memoryInput, n);
    memoryInput += n;
    memoryInputLeft -= n;
    return static_cast<int32_t>(n);
  }
  return archive->Read(buffer, static_cast<uint32_t>(count));
}

int32_t UnpackStream::ReadPacked(uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  uint8_t* at = buffer;
  bool failed = false;
  while (count > 0) {
    // A damaged header can give a packed size beyond the signed range; such
    // a part holds nothing more to read.
    int32_t toRead = count;
    // For example, count 4096 with packedLeft 100 reads 100; a negative packedLeft reads 0, and
    // the loop then breaks because packedLeft is still not 0.
    if (packedLeft < toRead) toRead = packedLeft > 0 ? static_cast<int32_t>(packedLeft) : 0;
    if (!fromMemory && (archive == nullptr || !archive->IsOpen())) return -1;
    const int32_t last = ReadSource(at, toRead);
    if (last < 0) {
      // A failed read delivers nothing: the counters and the packed CRC
      // stay as they were.
      failed = true;
      break;
    }
    // When a link is present its answer replaces volumeContinues for checksumming.
    const bool entryContinues =
        volumeLink != nullptr ? volumeLink->EntryContinuesInNextVolume() : volumeContinues;
    if (entryContinues) packedCrc = Crc32Update(packedCrc, at, static_cast<size_t>(last));
    packedRead += last;
    total += last;
    at += last;
    count -= last;
    packedLeft -= last;
    // The loop goes on only when this part is used up and the entry continues in the next volume.
    if (packedLeft != 0 || !volumeContinues) break;
    if (volumeLink == nullptr) break;  // no way into the next volume: the data ends here
    // On success the link has set packedLeft anew, so the next pass reads the rest of count from
    // the new part.
    if (!volumeLink->NextVolume(*this, operationCommand)) {
      volumeSwitchFailed = true;
      return -1;
    }
  }
  if (archive != nullptr) ReportProgress();
  if (!failed && dataEncryptionVersion != 0 && dataDecryptor != nullptr) {
    // The whole buffer from its start is decrypted, rounded up: 20 bytes read become 32 decrypted.
    dataDecryptor->DecryptBlocks(buffer, (total + 15) & ~15);
  }
  FrontEnd().checkForStop();
  return failed ? -1 : total;
}

void UnpackStream::WriteUnpacked(const uint8_t* data, uint32_t size) {
  if (toMemory) {
    // A chunk larger than the room left is dropped whole.
    if (size <= memoryLeft && size != 0) {
      std::memcpy(memoryPos, data, size);
      memoryPos += size;
      memoryLeft -= size;
    }
  } else if (!discardOutput && destination != nullptr) {
    destination->Write(data, size);
  }
  unpackedWritten += size;
  if (!skipCrc) unpackedCrc = Crc32Update(unpackedCrc, data, size);
  FrontEnd().checkForStop();
}

void UnpackStream::ReportProgress() {
  if (!progressOn) return;
  // The position shown is the current block start plus the bytes read from this part.
  const int64_t base = volumeLink != nullptr ? volumeLink->CurrentBlockStart() : 0;
  FrontEnd().showProgress(static_cast<uint64_t>(base + packedRead),
                          static_cast<uint64_t>(archiveSize));
}

}  // namespace zub
