// UnpackStream: the pipe between the archive and the decoders.
//
// Input side: hands out the packed bytes of the current entry, limited to
// its packed size, checksums the packed bytes of each volume part, crosses
// into the next volume when the entry continues there, decrypts whole
// 16-byte blocks and reports progress. Output side: writes the decoded bytes
// to the destination file, into a caller's memory buffer, or nowhere (test
// mode), counting them and keeping a running CRC-32.
//
// The caller sets the plain fields directly before each entry; CRC registers
// are raw (no inversion), the caller compares their complement.
#pragma once

#include <cstdint>

#include "common/crc32.h"

namespace zub {

class DiskFile;
class UnpackStream;

// Decrypts packed data in place, in whole 16-byte blocks, carrying its chain
// from call to call. Returns the number of bytes processed.
class BlockDecryptor {
 public:
  virtual int32_t DecryptBlocks(uint8_t* data, int32_t length) = 0;

 protected:
  ~BlockDecryptor() = default;
};

// What the stream needs from the archive side while it reads a split entry.
// Without a link the entry's data ends with the current part, packed bytes
// are checksummed while `volumeContinues` is set, and progress counts from
// the start of the entry's data.
class VolumeLink {
 public:
  // The entry in use carries ToNextVolume (its packed bytes are checksummed
  // per volume part).
  virtual bool EntryContinuesInNextVolume() = 0;
  // File offset of the archive's current block: the base of the progress position.
  virtual int64_t CurrentBlockStart() = 0;
  // Crosses into the next volume. On success the link has checked
  // `packedCrc` of the finished part, positioned the archive file at the
  // continuation and set `packedLeft`, `volumeContinues`, `archiveSize`,
  // `packedRead` (0) and `packedCrc` (kCrcInit).
  virtual bool NextVolume(UnpackStream& stream, uint8_t command) = 0;

 protected:
  ~VolumeLink() = default;
};

class UnpackStream {
 public:
  UnpackStream() { Reset(); }

  // Every field back to its default.
  void Reset();
  // Stores each argument that is given; a null one leaves its field as it is.
  void Attach(DiskFile* archiveFile, DiskFile* destinationFile);
  void SetMemoryOutput(uint8_t* buffer, uint32_t size);
  // Packed bytes come from memory instead of the archive file (the comment
  // of a header, tests). `packedLeft` still limits the reading.
  void SetMemoryInput(const uint8_t* data, uint32_t size);
  // Decrypts packed data with decryptor (kept by the caller) when version is
  // not 0; a null decryptor or version 0 reads plain data.
  void SetDataDecryptor(BlockDecryptor* decryptor, uint32_t version);

  // Bytes placed in buffer (0 at the end of the entry's packed data), or -1
  // on failure. With decryption the buffer needs room for count rounded up
  // to 16; callers ask for multiples of 16 so the chain continues.
  int32_t ReadPacked(uint8_t* buffer, int32_t count);
  void WriteUnpacked(const uint8_t* data, uint32_t size);

  bool toMemory;
  uint32_t memoryLeft;
  uint8_t* memoryPos;
  int64_t packedLeft;  // of the current entry in the current volume
  bool progressOn;
  bool discardOutput;  // test mode: counted and checksummed, not written
  bool skipCrc;
  DiskFile* archive;      // source of packed bytes
  DiskFile* destination;  // null: output goes nowhere (unless to memory)
  VolumeLink* volumeLink;
  uint8_t operationCommand;
  bool volumeContinues;
  bool volumeSwitchFailed;
  int64_t archiveSize = 0;  // progress total; Reset leaves it
  int64_t packedRead;       // from the current volume part
  uint64_t unpackedWritten;
  uint32_t unpackedCrc;
  uint32_t packedCrc;  // of the current volume part
  uint32_t dataEncryptionVersion;
  BlockDecryptor* dataDecryptor;

 private:
  int32_t ReadSource(uint8_t* buffer, int32_t count);
  void ReportProgress();

  bool fromMemory;
  const uint8_t* memoryInput;
  uint32_t memoryInputLeft;
};

}  // namespace zub
