// The block reader: an open archive file. It finds the archive marker (at
// the start of the file or appended to a module), reads and checks the main
// block, and then reads one block at a time on request: the head, the fields
// of the kinds it knows, the header CRC, decryption of encrypted headers, and
// where the next block starts. It knows nothing about extraction.
//
// Calling order: construct, Open (or OpenExisting then Identify), then loops
// of ReadBlock followed by processing the block's data or SeekToNextBlock.
#pragma once

#include <cstdint>

#include "archive/block_format.h"
#include "archive/file_entry.h"
#include "archive/header_buffer.h"
#include "archive/header_decryptor.h"
#include "common/disk_file.h"

namespace zub {

struct MainHeader {
  BlockHeader head{0, BlockType::Main, 0, kMainBlockSize};
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t cipherVersion = 0;
};

struct EndHeader {
  BlockHeader head;
  uint32_t dataCrc = 0;
  uint16_t volumeNumber = 0;
};

class ArchiveReader : public DiskFile {
 public:
  // `password` is the run's password field (kPasswordCapacity bytes) that
  // the reader uses and fills when headers are encrypted; without one the
  // reader keeps a private, empty password.
  explicit ArchiveReader(char* password = nullptr);
  ~ArchiveReader() override;

  // Opens the file for reading and identifies it; reports "Cannot open %s" or
  // "The archive is either in unknown format or damaged" on failure.
  bool Open(const char* nameAnsi, const char16_t* nameWide = nullptr);
  // Finds the marker and reads the main block (the file has just been opened).
  bool Identify(bool tolerateMainCrc);
  // Identify; a failure is fatal (code 2).
  void Reidentify(bool tolerateMainCrc);
  // Reads the block at the current position; the number of header bytes
  // read, or 0 when there is no further block or it could not be read.
  uint32_t ReadBlock();
  void SeekToNextBlock();
  // Reads blocks until one of `type` (its header size) or the end block (0,
  // unless the end block is sought). The position is left after its header.
  uint32_t FindBlock(uint8_t type);
  // Reads blocks until a service block with exactly this name; 0 at the end
  // block or when no block can be read.
  uint32_t FindServiceBlock(const char* name);

  // The decryptor for archives with encrypted headers: the reader's own AES
  // decryptor unless another is set; none fails every encrypted header.
  void SetHeaderDecryptor(HeaderDecryptor* decryptor) { headerDecryptor_ = decryptor; }
  char* password() { return password_; }

  uint8_t currentBlockType() const { return currentType_; }
  const BlockHeader& currentBlock() const { return current_; }
  FileEntry& fileEntry() { return fileEntry_; }
  FileEntry& serviceEntry() { return serviceEntry_; }
  const MainHeader& mainBlock() const { return main_; }
  uint16_t mainFlags() const { return main_.head.flags; }
  const EndHeader& endBlock() const { return end_; }
  uint16_t endFlags() const { return end_.head.flags; }
  uint64_t blockStart() const { return blockStart_; }
  uint64_t nextBlock() const { return nextBlock_; }
  uint32_t markerOffset() const { return markerOffset_; }
  bool brokenHeader() const { return brokenHeader_; }
  uint16_t lastHeaderCrc() const { return lastHeaderCrc_; }
  bool solid() const { return solid_; }
  bool hasComment() const { return hasComment_; }
  bool encryptedHeaders() const { return encryptedHeaders_; }

 private:
  bool FindMarker();
  // Reports a damaged header ("???" for the name) and records code 3.
  uint32_t CorruptHeader();
  uint32_t EncryptedHeaderFailed();
  bool ZerosBeforePosition();

  char ownPassword_[kPasswordCapacity] = {};
  char* password_;
  AesHeaderDecryptor ownDecryptor_;
  HeaderDecryptor* headerDecryptor_ = &ownDecryptor_;
  uint8_t salt_[kSaltSize] = {};
  HeaderBuffer buffer_;

  uint8_t marker_[kMarkerSize] = {};
  uint32_t markerOffset_ = 0;
  BlockHeader current_;
  uint8_t currentType_ = 0;
  MainHeader main_;
  bool solid_ = false;
  bool hasComment_ = false;
  bool encryptedHeaders_ = false;
  FileEntry fileEntry_;
  FileEntry serviceEntry_;
  EndHeader end_;
  uint64_t blockStart_ = 0;
  uint64_t nextBlock_ = 0;
  uint16_t lastHeaderCrc_ = 0;
  bool brokenHeader_ = false;
};

}  // namespace zub
