#include "extract/metadata.h"

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "archive/file_entry.h"
#include "common/charset.h"
#include "common/disk_file.h"
#include "common/file_system.h"
#include "common/growable.h"
#include "common/messages.h"
#include "platform/os_api.h"
#include "platform/unix_mode.h"

namespace zub {
namespace {

// The privilege state of the process.
bool privilegesTried = false;
bool securityPrivilegeHeld = false;

constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerAccess = 0700;

bool IsEmpty(const char16_t* s) {
  return s == nullptr || *s == 0;
}

}  // namespace

uint32_t ArchivedUnixMode(const FileEntry& entry) {
  if (entry.hostSystem != kHostUnix) return kNoUnixMode;
  return entry.attributes & kPermissionBits;
}

void FinishFile(DiskFile& file, const FileEntry& entry, uint32_t unixMode) {
  file.SetTimes(&entry.mtime, nullptr, nullptr);
  file.Close();
  file.ApplyAttributes(entry.attributes);
  // After the close, so that permissions without write access do not hinder
  // the last writes, and by name without following a link there.
  if (unixMode != kNoUnixMode) OsSetUnixMode(file.nameAnsi, unixMode);
}

void FinishFolder(const char* name, const FileEntry& entry, uint32_t unixMode) {
  SetFolderTimes(name, &entry.mtime, nullptr, nullptr);
  if (unixMode != kNoUnixMode) OsSetUnixMode(name, unixMode | kOwnerAccess);
}

void ApplyServiceBlock(ArchiveReader& archive, bool restoreSecurity, const char* destName,
                       const char16_t* destNameWide) {
  const char* name = archive.serviceEntry().name;
  if (CompareExact(name, "ACL") == 0) {
    if (restoreSecurity) RestoreSecurity(archive, destName, destNameWide);
  } else if (CompareExact(name, "STM") == 0) {
    RestoreStream(archive, destName, destNameWide);
  }
}

void EnablePrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  securityPrivilegeHeld = OsEnableSecurityPrivileges();
}

void RestoreSecurity(ArchiveReader& archive, const char* destName, const char16_t* destNameWide) {
  if (!IsWideApiAvailable()) return;
  ByteArray descriptor;
  if (!UnpackServiceData(archive, &descriptor, nullptr)) return;
  EnablePrivileges();
  if (!OsSetFileSecurity(destName, destNameWide, descriptor.data(), securityPrivilegeHeld)) {
    reportError(messageText(kMsgSecurityNotApplied), destName);
    SetExitCode(kExitWarning);
  }
}

void RestoreStream(ArchiveReader& archive, const char* destName, const char16_t* destNameWide) {
  if (!IsWideApiAvailable()) return;
  char16_t base[kNameCapacity];
  if (!IsEmpty(destNameWide)) {
    WideCopy(base, destNameWide);
  } else if (!AnsiToWide(destName, base, kNameCapacity)) {
    return;
  }
  // A one-letter name followed by the stream's colon would read as a drive.
  char16_t path[kNameCapacity];
  path[0] = 0;
  if (WideLength(base) == 1) WideCopy(path, u".\\");
  const size_t baseLength = WideLength(path) + WideLength(base);
  if (baseLength >= static_cast<size_t>(kNameCapacity)) return;
  WideAppend(path, base);

  // The stream's name (with its colon) is held in the sub-data as UTF-16.
  const ByteArray& subData = archive.serviceEntry().subData;
  const size_t units = subData.count() / 2;
  if (baseLength + units > static_cast<size_t>(kNameCapacity - 1)) {
    SetExitCode(kExitDamaged);
    return;
  }
  if (units != 0) LeBytesToWide(subData.data(), path + baseLength, static_cast<int>(units));
  path[baseLength + units] = 0;

  FoundEntry found;
  const bool haveFile = FindOne(destName, destNameWide, found);
  const bool wasReadOnly = haveFile && (found.attributes & kAttrReadOnly) != 0;
  if (wasReadOnly) SetAttributes(destName, destNameWide, found.attributes & ~kAttrReadOnly);

  char ansiPath[kNameCapacity];
  if (!WideToAnsi(path, ansiPath, kNameCapacity)) ansiPath[0] = 0;
  {
    // Data that fails leaves the stream open: its destruction deletes it.
    DiskFile stream;
    if (stream.CreateReporting(ansiPath, path) && UnpackServiceData(archive, nullptr, &stream)) {
      stream.Close();
    }
  }
  // Writing a stream changes the file's times: put back what they were.
  if (haveFile) {
    DiskFile file;
    if (file.OpenExisting(destName, destNameWide, true, true)) {
      OsSetFileTimes(file.handle, &found.rawCreation, &found.rawAccess, &found.rawWrite);
      file.Close();
    }
  }
  if (wasReadOnly) SetAttributes(destName, destNameWide, found.attributes);
}

}  // namespace zub
