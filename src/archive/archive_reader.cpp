#include "archive/archive_reader.h"

#include "archive/header_decryptor.h"
#include "common/charset.h"
#include "common/heap.h"
#include "common/messages.h"

namespace zub {
namespace {

// The marker search reads one block of this size minus 16 after the first
// seven bytes, so only markers within the first 524,279 bytes are found.
constexpr uint32_t kSearchBuffer = 524288;
constexpr uint32_t kSearchRead = kSearchBuffer - 16;
// Positions beyond this cannot be sought to.
constexpr uint64_t kLargestPosition = 0x7FFFFFFFFFFFFFFFull;
constexpr uint8_t kCipherVersionLimit = 36;

// The marker is compared byte by byte against separate constants: the module
// must never hold its seven bytes in one run, or the search would find the
// module's own image instead of the appended archive.
bool IsMarker(const uint8_t* p) {
  return p[0] == 0x5A && p[1] == 0x75 && p[2] == 0x62 && p[3] == 0x21 && p[4] == 0x1A &&
         p[5] == 0x07 && p[6] == 0x00;
}

void ReadHead(HeaderBuffer& b, BlockHeader& head) {
  head.crc = b.Get16();
  head.type = b.Get8();
  head.flags = b.Get16();
  head.size = b.Get16();
}

}  // namespace

ArchiveReader::ArchiveReader(char* password)
    : password_(password ? password : ownPassword_), buffer_(*this) {}

ArchiveReader::~ArchiveReader() {
  FillBytes(ownPassword_, 0, sizeof ownPassword_);
}

bool ArchiveReader::Open(const char* nameAnsi, const char16_t* nameWide) {
  if (!OpenForRead(nameAnsi, nameWide)) return false;
  if (!Identify(false)) {
    reportError("%s", messageText(kMsgUnknownFormat));
    Close();
    return false;
  }
  return true;
}

void ArchiveReader::Reidentify(bool tolerateMainCrc) {
  if (!Identify(tolerateMainCrc)) {
    reportError("%s", messageText(kMsgUnknownFormat));
    FatalStop(kExitFatal);
  }
}

bool ArchiveReader::FindMarker() {
  markerOffset_ = 0;
  if (IsMarker(marker_)) return true;
  uint8_t* search = static_cast<uint8_t*>(MemAlloc(kSearchBuffer));
  if (search == nullptr) FailMemory();
  int64_t start = Tell();
  int32_t got = Read(search, kSearchRead);
  bool found = false;
  for (int32_t i = 0; i + int32_t(kMarkerSize) <= got; i++) {
    if (search[i] == 0x5A && IsMarker(search + i)) {
      markerOffset_ = uint32_t(start + i);
      Seek(markerOffset_, SeekOrigin::Begin);
      found = Read(marker_, kMarkerSize) == int32_t(kMarkerSize);
      break;
    }
  }
  MemFree(search);
  return found;
}

bool ArchiveReader::Identify(bool tolerateMainCrc) {
  encryptedHeaders_ = false;
  main_ = MainHeader();
  if (!IsOpen()) return false;
  if (Read(marker_, kMarkerSize) != int32_t(kMarkerSize)) return false;
  if (!FindMarker()) return false;

  // A file whose first block cannot be read at all holds no archive.
  if (ReadBlock() == 0) return false;
  SeekToNextBlock();
  if (lastHeaderCrc_ != main_.head.crc) {
    reportError("%s", messageText(kMsgArchiveHeaderCorrupt));
    if (!tolerateMainCrc) return false;
  }
  solid_ = (main_.head.flags & MainFlags::SolidArchive) != 0;
  hasComment_ = (main_.head.flags & MainFlags::InlineComment) != 0;
  encryptedHeaders_ = (main_.head.flags & MainFlags::EncryptedHeaders) != 0;
  if (main_.cipherVersion > kCipherVersionLimit) {
    SetExitCode(kExitWarning);
    return false;
  }

  // Probe for a comment among the service blocks right after the main block.
  uint64_t savedStart = blockStart_, savedNext = nextBlock_;
  {
    PositionGuard guard(*this);
    while (ReadBlock() != 0 && currentType_ == BlockType::Service) {
      if (CompareExact(serviceEntry_.name, "CMT") == 0) hasComment_ = true;
      SeekToNextBlock();
    }
  }
  blockStart_ = savedStart;
  nextBlock_ = savedNext;
  return true;
}

uint32_t ArchiveReader::CorruptHeader() {
  reportError(messageText(kMsgFileHeaderCorrupt), "???");
  brokenHeader_ = true;
  SetExitCode(kExitDamaged);
  return 0;
}

uint32_t ArchiveReader::EncryptedHeaderFailed() {
  reportError(messageText(kMsgEncryptedCrcFailed), nameAnsi);
  Close();
  brokenHeader_ = true;
  SetExitCode(kExitDamaged);
  return 0;
}

bool ArchiveReader::ZerosBeforePosition() {
  int64_t position = Tell();
  if (position < int64_t(kMarkerSize)) return false;
  uint8_t before[kMarkerSize];
  PositionGuard guard(*this);
  Seek(position - int64_t(kMarkerSize), SeekOrigin::Begin);
  if (Read(before, kMarkerSize) != int32_t(kMarkerSize)) return false;
  for (uint8_t b : before)
    if (b != 0) return false;
  return true;
}

uint32_t ArchiveReader::ReadBlock() {
  // A reader whose file was closed (an encrypted header that did not
  // decrypt) has no further blocks.
  if (!IsOpen()) return 0;
  uint64_t start = uint64_t(Tell());
  buffer_.Reset();

  bool encrypted = encryptedHeaders_ && start >= uint64_t(markerOffset_) + kFirstEncryptedOffset;
  if (encrypted) {
    if (Read(salt_, kSaltSize) != int32_t(kSaltSize)) return 0;
    if (password_[0] == 0 && !FrontEnd().askPassword(nameAnsi, password_)) {
      Close();
      FatalStop(kExitUserBreak);
    }
    password_[kPasswordCapacity - 1] = 0;
    // The password is asked for first, so that a refusal is the user's break
    // whether or not this reader can decrypt.
    if (headerDecryptor_ == nullptr) return EncryptedHeaderFailed();
    // Every block may carry a salt of its own and so cost a full key
    // derivation: the user can stop between any two of them.
    FrontEnd().checkForStop();
    if (!FrontEnd().isRunning()) return 0;
    headerDecryptor_->SetBlockKey(password_, salt_, main_.cipherVersion >= 36);
    buffer_.SetDecryptor(headerDecryptor_);
  }

  buffer_.Read(kBlockHeadSize);
  if (buffer_.loaded() < kBlockHeadSize) {
    uint64_t length = uint64_t(Length());
    if (start > length || nextBlock_ > length) {
      reportError("%s", messageText(kMsgUnexpectedEnd));
      SetExitCode(kExitWarning);
    }
    return 0;
  }
  BlockHeader head;
  ReadHead(buffer_, head);
  if (head.size < kBlockHeadSize) return CorruptHeader();

  bool inlineComment = head.type == BlockType::Main && (head.flags & MainFlags::InlineComment) != 0;
  if (head.type == BlockType::OldComment || inlineComment)
    buffer_.Read(kMainBlockSize - kBlockHeadSize);
  else
    buffer_.Read(head.size - kBlockHeadSize);

  uint64_t next = start + head.size;
  bool tooFar = false;  // the data would end beyond any file position
  switch (head.type) {
    case BlockType::Main:
      main_.head = head;
      main_.reserved1 = buffer_.Get16();
      main_.reserved2 = buffer_.Get32();
      main_.cipherVersion = 0;
      if (head.flags & MainFlags::CipherVersionByte) main_.cipherVersion = buffer_.Get8();
      break;
    case BlockType::File:
    case BlockType::Service: {
      bool isFile = head.type == BlockType::File;
      FileEntry& entry = isFile ? fileEntry_ : serviceEntry_;
      if (!DecodeEntry(buffer_, head, entry, isFile)) break;
      if (entry.packedSize > kLargestPosition - next) {
        tooFar = true;
        break;
      }
      next += entry.packedSize;
      lastHeaderCrc_ = buffer_.Crc((head.flags & EntryFlags::CrcOverFields) != 0);
      if (lastHeaderCrc_ != head.crc) {
        if (!isFile) {
          size_t length = StrLength(entry.name);
          BoundedCopy(entry.name + length, "- ???", kNameCapacity - 1 - length);
          entry.name[kNameCapacity - 1] = 0;
        }
        brokenHeader_ = true;
        SetExitCode(kExitWarning);
        reportError(messageText(kMsgFileHeaderCorrupt), OemToAnsiScratch(entry.name));
      }
      break;
    }
    case BlockType::End:
      end_ = EndHeader();
      end_.head = head;
      if (head.flags & EndFlags::DataCrc) end_.dataCrc = buffer_.Get32();
      if (head.flags & EndFlags::VolumeNumber) end_.volumeNumber = buffer_.Get16();
      break;
    default:
      if (head.flags & TrailingData) next += buffer_.Get32();
      break;
  }
  // A field beyond the header bytes: the block cannot be trusted. With
  // encrypted headers this is what a wrong password usually looks like.
  if (buffer_.overrun()) return encrypted ? EncryptedHeaderFailed() : CorruptHeader();

  lastHeaderCrc_ = buffer_.Crc(false);
  current_ = head;
  currentType_ = head.type;

  if (encrypted) {
    next += kSaltSize + (buffer_.held() - buffer_.loaded());
    if (head.crc != lastHeaderCrc_ &&
        !(head.type == BlockType::End && (head.flags & EndFlags::PaddedEnd) &&
          ZerosBeforePosition()))
      return EncryptedHeaderFailed();
  }
  if (tooFar || next <= start || next > kLargestPosition) return CorruptHeader();

  blockStart_ = start;
  nextBlock_ = next;
  return buffer_.loaded();
}

void ArchiveReader::SeekToNextBlock() {
  // A next block beyond the end of the file (damaged sizes, a missing
  // volume) is met at the end: the next ReadBlock reads nothing and reports
  // the unexpected end. Some file systems refuse positions far beyond their
  // largest file, so such a position itself is not sought. A file closed
  // after a header that did not decrypt has no position to move.
  if (!IsOpen()) return;
  int64_t length = Length();
  Seek(nextBlock_ > uint64_t(length) ? length : int64_t(nextBlock_), SeekOrigin::Begin);
}

uint32_t ArchiveReader::FindBlock(uint8_t type) {
  for (uint32_t count = 0;; count++) {
    if (count % 128 == 127) FrontEnd().checkForStop();
    uint32_t size = ReadBlock();
    if (size == 0) return 0;
    if (currentType_ == type) return size;
    if (currentType_ == BlockType::End) return 0;
    SeekToNextBlock();
  }
}

uint32_t ArchiveReader::FindServiceBlock(const char* name) {
  for (;;) {
    uint32_t size = ReadBlock();
    if (size == 0 || currentType_ == BlockType::End) return 0;
    if (currentType_ == BlockType::Service && CompareExact(serviceEntry_.name, name) == 0)
      return size;
    SeekToNextBlock();
  }
}

}  // namespace zub
