#include "extract/extractor.h"

#include "archive/archive_reader.h"
#include "archive/file_entry.h"
#include "archive/volume_switch.h"
#include "common/charset.h"
#include "common/disk_file.h"
#include "common/file_system.h"
#include "common/heap.h"
#include "common/messages.h"
#include "common/path_rules.h"
#include "extract/metadata.h"
#include "extract/output_create.h"

namespace zub {
namespace {

// Block types after which nothing more is extracted (the next file block ends
// the run), like a service block named "AV".
constexpr uint8_t kStopBlock1 = 0x76;
constexpr uint8_t kStopBlock2 = 0x79;

constexpr uint32_t kCopyBufferSize = 256 << 10;

constexpr char kCommandTest = 'T';

// Preallocation limits: at most this expansion of the packed size, and large
// outputs only where the archive can hold that much.
constexpr uint64_t kMaxExpansion = 2048;
constexpr uint64_t kLargeOutput = 100000000;

bool IsDecodableVersion(uint8_t version) {
  return version == 29 || version == 36;
}

bool HasFlag(const FileEntry& entry, uint16_t flag) {
  return (entry.flags & flag) != 0;
}

}  // namespace

ExtractionRequest::~ExtractionRequest() {
  FillBytes(password, 0, sizeof password);
}

Extractor::Extractor(ExtractionRequest& request) : decoder_(stream_), request_(request) {
  decoder_.AllocateWindow();
  copyBuffer_ = static_cast<uint8_t*>(MemAlloc(kCopyBufferSize));
  if (copyBuffer_ == nullptr) FailMemory();
}

Extractor::~Extractor() {
  MemFree(copyBuffer_);
  FillBytes(password_, 0, sizeof password_);
}

void RunExtraction(ExtractionRequest& request) {
  Extractor extractor(request);
  extractor.stream().operationCommand = static_cast<uint8_t>(request.command);
  char name[kNameCapacity];
  char16_t wideName[kNameCapacity];
  request.archiveNames.Rewind();
  while (request.archiveNames.GetNextCopy(name, wideName, kNameCapacity)) {
    extractor.ExtractArchive(name, wideName);
  }
  // A run the user stopped before its first entry ended by the user's
  // break, not for want of files: the front end records that.
  if (extractor.extractedCount() == 0 && FrontEnd().isRunning()) {
    reportError("%s", messageText(kMsgNothingExtracted));
    SetExitCode(kExitWarning);
  }
}

void Extractor::ExtractArchive(const char* name, const char16_t* wideName) {
  ArchiveReader archive(request_.password);
  if (!archive.OpenForRead(name, wideName)) {
    SetExitCode(kExitOpenError);
    return;
  }
  if (!archive.Identify(true)) {
    if (ExtensionEquals(name, "zub")) SetExitCode(kExitWarning);
    return;
  }
  if (!archive.IsOpen()) return;

  BoundedCopy(archiveName_, name, kNameCapacity);
  archiveName_[kNameCapacity - 1] = 0;
  archiveNameWide_[0] = 0;
  if (wideName != nullptr) {
    BoundedCopy(archiveNameWide_, wideName, kNameCapacity);
    archiveNameWide_[kNameCapacity - 1] = 0;
  }
  StrCopy(expectedVolume_, archiveName_);
  stream_.archiveSize = archive.Length();
  archiveIdKnown_ = OsHandleIdentity(archive.handle, &archiveId_);
  if (request_.password[0] != 0) StrCopy(password_, request_.password);
  stream_.volumeContinues = false;
  lastExtracted_ = false;
  stopped_ = false;

  archive_ = &archive;
  while (ProcessBlock(archive.ReadBlock())) {
  }
  archive_ = nullptr;
  stream_.archive = nullptr;
  stream_.destination = nullptr;
}

bool Extractor::ProcessBlock(uint32_t headerSize) {
  if (headerSize == 0) {
    // No further block: the end, unless the last entry goes on in the next
    // volume. A reader that closed its file (a header that did not decrypt,
    // already reported) ends the archive there.
    if (!stream_.volumeContinues || !archive_->IsOpen()) return false;
    if (!SwitchVolume(nullptr)) {
      SetExitCode(kExitWarning);
      return false;
    }
    stopped_ = false;
  }
  if (archive_->currentBlockType() == BlockType::File) return ProcessFileBlock();
  return ProcessOtherBlock();
}

bool Extractor::ProcessOtherBlock() {
  ArchiveReader& archive = *archive_;
  const uint8_t type = archive.currentBlockType();
  if (type == kStopBlock1 || type == kStopBlock2) {
    stopped_ = true;
  } else if (type == BlockType::Service) {
    if (CompareExact(archive.serviceEntry().name, "AV") == 0) stopped_ = true;
    if (lastExtracted_) {
      ApplyServiceBlock(archive, request_.restoreSecurity, destName_,
                        destNameWide_[0] != 0 ? destNameWide_ : nullptr, expectedVolume_);
      // Its data may have gone on into the next volume: the output guard
      // follows the volume now open.
      archiveIdKnown_ = OsHandleIdentity(archive.handle, &archiveId_);
    }
  } else if (type == BlockType::End) {
    if ((archive.endFlags() & EndFlags::MoreVolumes) == 0) return false;
    if (!SwitchVolume(nullptr)) {
      SetExitCode(kExitWarning);
      return false;
    }
    stopped_ = false;
    // The loop reads the new volume's first block again.
    archive.Seek(static_cast<int64_t>(archive.blockStart()), SeekOrigin::Begin);
    return true;
  }
  archive.SeekToNextBlock();
  return true;
}

bool Extractor::ProcessFileBlock() {
  ArchiveReader& archive = *archive_;
  FileEntry& entry = archive.fileEntry();
  lastExtracted_ = false;
  if (stopped_) return false;

  char name[kNameCapacity];
  char16_t wideName[kNameCapacity];
  bool selected = PrepareNames(entry, name, wideName);
  if (IsVolumeLabel(entry)) {
    archive.SeekToNextBlock();
    return true;
  }
  if (HasFlag(entry, EntryFlags::VersionSuffix)) selected = false;
  const uint32_t unixMode = ArchivedUnixMode(entry);
  NormalizeForeignAttributes(entry);

  stream_.volumeContinues = HasFlag(entry, EntryFlags::ToNextVolume);
  stream_.volumeSwitchFailed = false;
  archive.Seek(static_cast<int64_t>(archive.nextBlock() - entry.packedSize), SeekOrigin::Begin);

  if (!selected && PassOverRoute() == EntryRoute::Skip) return FinishBlock(false);
  if (!FrontEnd().announceFile(name, !selected)) return false;
  if (!ObtainPassword(entry, name)) return false;
  StrCopy(destName_, name);
  WideCopy(destNameWide_, wideName);

  EntryRoute route = ChooseRoute(entry, name, selected);
  if (IsFolder(entry)) {
    if (route == EntryRoute::Write) return ExtractFolder(entry, unixMode);
    if (route == EntryRoute::Test) extractedCount_++;
    archive.SeekToNextBlock();
    return true;
  }
  DiskFile output;
  if (route == EntryRoute::Write && !CreateEntryOutput(entry, output)) route = PassOverRoute();
  if (route == EntryRoute::Skip) return FinishBlock(false);
  DecodeEntry(entry, route, output, name, unixMode);
  // Leaving the scope destroys the output: a file still open is deleted.
  return FinishBlock(true);
}

bool Extractor::PrepareNames(FileEntry& entry, char* name, char16_t* wideName) {
  OemToAnsiText(entry.name, entry.name);
  StrCopy(name, entry.name);
  // The run's mask "*" selects every name that fits the name buffers.
  bool selected = StrLength(entry.name) < static_cast<size_t>(kNameCapacity) &&
                  WideLength(entry.wideName) < static_cast<size_t>(kNameCapacity);

  // The UTF-16 name is preferred when it gives a usable ANSI name.
  wideName[0] = 0;
  if (HasFlag(entry, EntryFlags::WideName)) {
    SafeRelativeName(entry.wideName, wideName);
    char converted[kNameCapacity];
    if (WideToAnsi(wideName, converted, kNameCapacity) && IsAcceptableName(converted)) {
      StrCopy(name, converted);
    }
  }
  SafeRelativeName(name, name);
  // "." and the like would be the destination folder itself, whose mode and
  // times are the user's, not the archive's.
  if (NamesDestinationItself(name) || NamesDestinationItself(wideName)) selected = false;
  return selected;
}

EntryRoute Extractor::PassOverRoute() const {
  // In a solid archive every entry's data passes the decoder to keep its
  // state in step with the packer's.
  return archive_->solid() ? EntryRoute::DecodeOnly : EntryRoute::Skip;
}

bool Extractor::ObtainPassword(const FileEntry& entry, const char* name) {
  if (!HasFlag(entry, EntryFlags::Encrypted) || password_[0] != 0) return true;
  if (FrontEnd().askPassword(name, password_)) return true;
  password_[0] = 0;
  logError(messageText(kMsgWrongPassword), name);
  return false;
}

EntryRoute Extractor::ChooseRoute(const FileEntry& entry, const char* name, bool selected) {
  EntryRoute route = PassOverRoute();
  // A file whose beginning lies in an earlier volume is not written.
  if (selected && !HasFlag(entry, EntryFlags::FromPreviousVolume)) {
    route = request_.command == kCommandTest ? EntryRoute::Test : EntryRoute::Write;
  }
  if (!IsDecodableVersion(entry.unpackVersion) && entry.method != kMethodStored) {
    reportError(messageText(kMsgUnknownMethod), name);
    SetExitCode(kExitWarning);
    route = PassOverRoute();
  }
  return route;
}

bool Extractor::CreateEntryOutput(const FileEntry& entry, DiskFile& output) {
  const OsFileId* source = archiveIdKnown_ ? &archiveId_ : nullptr;
  bool skipped = false;
  if (CreateOutput(&output, destName_, entry.dosTime, entry.unpackedSize, &skipped, destNameWide_,
                   source)) {
    return true;
  }
  if (skipped) return false;
  ReportFileError(kMsgCannotCreate, destName_);
  SetExitCode(kExitCreateError);
  if (IsAcceptableName(destName_)) return false;
  // A name the system refuses: once more with its bad characters replaced.
  reportError(messageText(kMsgBadOutputName), destName_);
  ReplaceBadChars(destName_, true);
  CreateFolderChain(destName_, nullptr, true);
  if (CreateOutput(&output, destName_, entry.dosTime, entry.unpackedSize, &skipped, nullptr,
                   source)) {
    return true;
  }
  ReportFileError(kMsgCannotCreate, destName_);
  return false;
}

void Extractor::DecodeEntry(const FileEntry& entry, EntryRoute route, DiskFile& output,
                            const char* name, uint32_t unixMode) {
  ArchiveReader& archive = *archive_;
  const bool writing = route == EntryRoute::Write;
  if (writing && output.IsDevice()) {
    reportError(messageText(kMsgOutputIsDevice), destName_);
    FailWrite(destName_);
  }
  if (route != EntryRoute::DecodeOnly) extractedCount_++;

  stream_.packedRead = 0;
  stream_.unpackedWritten = 0;
  stream_.unpackedCrc = kCrcInit;
  stream_.packedCrc = kCrcInit;
  SetDataKey(entry);
  stream_.packedLeft = static_cast<int64_t>(entry.packedSize);
  stream_.archive = &archive;
  stream_.destination = &output;
  stream_.volumeLink = this;
  stream_.discardOutput = !writing;
  stream_.skipCrc = route == EntryRoute::DecodeOnly;

  const uint64_t packed = entry.packedSize;
  const uint64_t unpacked = entry.unpackedSize;
  // Preallocation is skipped for sizes the packed data cannot plausibly hold.
  if (writing && !archive.brokenHeader() && packed <= UINT64_MAX / kMaxExpansion &&
      unpacked < packed * kMaxExpansion &&
      (unpacked < kLargeOutput || static_cast<uint64_t>(stream_.archiveSize) > packed)) {
    output.Preallocate(unpacked);
  }
  output.deleteOnAbort = true;

  if (!HasFlag(entry, EntryFlags::FromPreviousVolume)) {
    if (entry.method == kMethodStored) {
      CopyStored(unpacked);
    } else {
      decoder_.destUnpackedSize = static_cast<int64_t>(unpacked);
      decoder_.Decode(entry.unpackVersion, HasFlag(entry, EntryFlags::SolidLink));
    }
  }
  if (archive.IsOpen()) archive.SeekToNextBlock();
  stream_.destination = nullptr;
  if (route == EntryRoute::DecodeOnly) return;

  // A volume switch has overwritten the entry with the last part's, whose
  // CRC covers the whole file. A file whose next volume could not be had is
  // incomplete whatever its check says: the entry may still hold a part's
  // CRC, or fields of a header the failed volume cut short.
  if (stream_.volumeSwitchFailed || ~stream_.unpackedCrc != entry.fileCrc) {
    reportError(
        messageText(HasFlag(entry, EntryFlags::Encrypted) ? kMsgEncryptedCrcFailed : kMsgCrcFailed),
        name);
    SetExitCode(kExitDamaged);
    return;
  }
  if (writing) {
    FinishFile(output, entry, unixMode);
    lastExtracted_ = true;
  }
}

bool Extractor::ExtractFolder(FileEntry& entry, uint32_t unixMode) {
  extractedCount_++;
  const char16_t* wide = destNameWide_[0] != 0 ? destNameWide_ : nullptr;
  if (PathCrossesLink(destName_, wide)) {
    ReportFileError(kMsgCannotCreateFolder, destName_);
    SetExitCode(kExitCreateError);
    archive_->SeekToNextBlock();
    return true;
  }
  bool created = CreateFolder(destName_, wide, entry.attributes) == kFolderCreated;
  bool exists = false;
  if (!created) {
    exists = NameExists(destName_, wide);
    if (exists && !IsFolderAttr(GetAttributes(destName_, wide))) {
      // Something other than a folder is in the way: the user decides, and
      // on replace it is removed.
      bool skipped = false;
      CreateOutput(nullptr, destName_, entry.dosTime, entry.unpackedSize, &skipped, destNameWide_);
      wide = destNameWide_[0] != 0 ? destNameWide_ : nullptr;
      exists = false;
    }
    CreateFolderChain(destName_, wide, true);
    created = CreateFolder(destName_, wide, entry.attributes) == kFolderCreated;
  }
  if (created) {
    lastExtracted_ = true;
  } else if (exists) {
    SetAttributes(destName_, wide, entry.attributes);
    lastExtracted_ = true;
  } else {
    ReportFileError(kMsgCannotCreateFolder, destName_);
    SetExitCode(kExitCreateError);
  }
  // A folder that was there before keeps its permissions: only one this
  // entry made takes the archived mode.
  if (lastExtracted_) FinishFolder(destName_, entry, created ? unixMode : kNoUnixMode);
  return true;
}

bool Extractor::FinishBlock(bool write) {
  ArchiveReader& archive = *archive_;
  if (stream_.volumeSwitchFailed || !archive.IsOpen()) return false;
  if (!write && !archive.solid()) archive.SeekToNextBlock();
  return true;
}

void Extractor::CopyStored(uint64_t size) {
  uint64_t left = size;
  for (;;) {
    const int32_t n = stream_.ReadPacked(copyBuffer_, static_cast<int32_t>(kCopyBufferSize));
    if (n <= 0) break;
    const uint32_t give =
        static_cast<uint64_t>(n) < left ? static_cast<uint32_t>(n) : static_cast<uint32_t>(left);
    if (give != 0) stream_.WriteUnpacked(copyBuffer_, give);
    left -= give;
  }
}

void Extractor::SetDataKey(const FileEntry& entry) {
  SetEntryDataKey(stream_, dataDecryptor_, entry, password_);
}

bool Extractor::SwitchVolume(UnpackStream* stream) {
  if (!zub::NextVolume(*archive_, stream, stream_.operationCommand, expectedVolume_)) return false;
  // The output guard and the progress follow the volume now open.
  archiveIdKnown_ = OsHandleIdentity(archive_->handle, &archiveId_);
  if (stream == nullptr) stream_.archiveSize = archive_->Length();
  return true;
}

bool Extractor::EntryContinuesInNextVolume() {
  return archive_ != nullptr && HasFlag(archive_->fileEntry(), EntryFlags::ToNextVolume);
}

int64_t Extractor::CurrentBlockStart() {
  return archive_ != nullptr ? static_cast<int64_t>(archive_->blockStart()) : 0;
}

bool Extractor::NextVolume(UnpackStream& stream, uint8_t) {
  return SwitchVolume(&stream);
}

}  // namespace zub
