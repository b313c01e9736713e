// Opens an archive, reads its comment and every block, checking what must
// hold for any input however damaged: the comment leaves the position as it
// was, names stay terminated within their buffers and every block read starts
// the next one further on. Shared by the mutation test and the fuzz targets.
#pragma once

#include <cstdint>
#include <cstring>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"

namespace zub::test {

struct WalkResult {
  bool opened = false;
  int blocks = 0;
  bool reachedEnd = false;  // an end block was read
  bool consistent = true;   // every invariant held
};

inline bool EntryIsSane(const FileEntry& e) {
  return std::memchr(e.name, 0, sizeof e.name) != nullptr &&
         std::char_traits<char16_t>::find(e.wideName, kNameCapacity, u'\0') != nullptr;
}

// `password` may be null (the reader's own empty password).
inline WalkResult WalkArchive(const char* name, char* password, HeaderDecryptor* decryptor,
                              int maxBlocks = 20000) {
  WalkResult result;
  ArchiveReader reader(password);
  reader.SetHeaderDecryptor(decryptor);
  if (!reader.Open(name)) return result;
  result.opened = true;
  // The comment first, as the installer reads it; the position is kept.
  {
    const int64_t before = reader.IsOpen() ? reader.Tell() : -1;
    ByteArray comment;
    ReadComment(reader, comment);
    if (reader.IsOpen() && reader.Tell() != before) result.consistent = false;
  }
  uint64_t lastStart = 0;
  while (result.blocks < maxBlocks) {
    uint32_t size = reader.ReadBlock();
    if (size == 0) break;
    result.blocks++;
    bool ok = reader.nextBlock() > reader.blockStart() && size <= 0x10000 + 16 &&
              reader.currentBlockType() == reader.currentBlock().type &&
              (result.blocks == 1 || reader.blockStart() > lastStart) &&
              EntryIsSane(reader.fileEntry()) && EntryIsSane(reader.serviceEntry());
    if (!ok) result.consistent = false;
    lastStart = reader.blockStart();
    if (reader.currentBlockType() == BlockType::End) result.reachedEnd = true;
    reader.SeekToNextBlock();
  }
  // The searches over the same blocks, from the first block after the main block.
  if (reader.IsOpen()) {
    reader.Seek(int64_t(reader.markerOffset()) + kMarkerSize + reader.mainBlock().head.size,
                SeekOrigin::Begin);
    reader.FindServiceBlock("CMT");
    if (reader.IsOpen()) {
      reader.Seek(int64_t(reader.markerOffset()) + kMarkerSize + reader.mainBlock().head.size,
                  SeekOrigin::Begin);
      reader.FindBlock(BlockType::End);
    }
  }
  return result;
}

}  // namespace zub::test
