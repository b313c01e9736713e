// The extraction driver: one run over the archive(s) of a request. It walks
// the blocks from first to last, turns every file and folder entry into a
// safe output name below the current folder, creates the output, sends the
// packed data through the unpack stream (stored copy or LZ decoder), checks
// the CRC and restores time and attributes; service blocks that follow a
// written entry are applied to it.
//
// Problems are reported through the front end and recorded as exit codes;
// an output file is either finished (times, attributes) or deleted.
#pragma once

#include <cstdint>

#include "archive/data_key.h"
#include "common/front_end.h"
#include "common/string_list.h"
#include "platform/os_api.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_stream.h"

namespace zub {

class ArchiveReader;
class DiskFile;
struct FileEntry;

// What a run is asked to do. The front end builds one per run.
struct ExtractionRequest {
  ExtractionRequest() = default;
  ExtractionRequest(const ExtractionRequest&) = delete;
  ExtractionRequest& operator=(const ExtractionRequest&) = delete;
  ~ExtractionRequest();

  // "X": extract with full paths; "T": test, every file is decoded and its
  // CRC checked but nothing is created on disk. Handed to the volume switch.
  char command = 'X';
  // The run's single mask "*" selects every entry.
  StringList masks;
  // The archives to read (the module's own path).
  StringList archiveNames;
  // Filled by the block reader when headers are encrypted.
  char password[kPasswordCapacity] = {};
  // "ACL" service blocks are applied only while this is on.
  bool restoreSecurity = false;
};

// What happens to one entry's data, decided before any of it is read.
enum class EntryRoute {
  Skip,        // not read at all (outside solid archives)
  DecodeOnly,  // decoded to keep a solid archive's state in step; no output, no check
  Test,        // decoded and checked, written nowhere
  Write,       // decoded, checked and written to its output
};

// The driver's state for a whole run.
class Extractor final : private VolumeLink {
 public:
  explicit Extractor(ExtractionRequest& request);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // One archive from its first volume to its last.
  void ExtractArchive(const char* name, const char16_t* wideName);
  // Handles the block just read (headerSize 0: none could be read); false
  // ends the archive.
  bool ProcessBlock(uint32_t headerSize);
  // The data path of stored entries: all packed data is read, at most size
  // bytes are written.
  void CopyStored(uint64_t size);

  uint32_t extractedCount() const { return extractedCount_; }
  UnpackStream& stream() { return stream_; }

 private:
  bool ProcessOtherBlock();
  bool ProcessFileBlock();
  bool ExtractFolder(FileEntry& entry, uint32_t unixMode);
  // The entry's output names (ANSI and UTF-16, safe and relative); false when
  // the entry is not selected.
  bool PrepareNames(FileEntry& entry, char* name, char16_t* wideName);
  // The route of an entry that is not written.
  EntryRoute PassOverRoute() const;
  // The password for an encrypted entry, asked once per run; false (logged)
  // when the user gives none.
  bool ObtainPassword(const FileEntry& entry, const char* name);
  EntryRoute ChooseRoute(const FileEntry& entry, const char* name, bool selected);
  // Creates the output at destName_ (reporting a failure); false when the
  // entry is not written after all.
  bool CreateEntryOutput(const FileEntry& entry, DiskFile& output);
  // Sends the entry's data along its route and finishes the output.
  void DecodeEntry(const FileEntry& entry, EntryRoute route, DiskFile& output, const char* name,
                   uint32_t unixMode);
  // The FINISH step of a file block.
  bool FinishBlock(bool write);
  void SetDataKey(const FileEntry& entry);
  bool SwitchVolume(UnpackStream* stream);

  // VolumeLink: the stream crosses into the next volume through the driver.
  bool EntryContinuesInNextVolume() override;
  int64_t CurrentBlockStart() override;
  bool NextVolume(UnpackStream& stream, uint8_t command) override;

  UnpackStream stream_;
  AesBlockDecryptor dataDecryptor_;  // the stream decrypts entry data with it
  LzDecoder decoder_;                // its window lives for the whole run
  ExtractionRequest& request_;
  ArchiveReader* archive_ = nullptr;  // during ExtractArchive
  uint8_t* copyBuffer_ = nullptr;     // CopyStored
  char password_[kPasswordCapacity] = {};
  char archiveName_[kNameCapacity] = {};
  char16_t archiveNameWide_[kNameCapacity] = {};
  // The current volume's name in the set as first opened.
  char expectedVolume_[kNameCapacity] = {};
  // The open archive itself: no output may be written over it.
  OsFileId archiveId_;
  bool archiveIdKnown_ = false;
  uint32_t extractedCount_ = 0;
  bool lastExtracted_ = false;
  bool stopped_ = false;
  char destName_[kNameCapacity] = {};
  char16_t destNameWide_[kNameCapacity] = {};
};

// Creates the Extractor, extracts every archive of the request and records
// exit code 1 when nothing at all was extracted.
void RunExtraction(ExtractionRequest& request);

}  // namespace zub
