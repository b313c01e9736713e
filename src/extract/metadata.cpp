/*
 * Restores what an extracted entry carries besides its data: times, attributes and Unix permission
 * bits on files and folders, and the security descriptors and named streams held in service blocks
 * that follow a written entry. ApplyServiceBlock picks the restore by service name, and both
 * restores unpack the service data through the archive, which may move on into later volumes.
 * Privileges are requested at most once per process, and that one result serves every later
 * security restore. A stream restore clears a read-only attribute for the write and then puts back
 * the file's earlier times and attributes.
 */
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
// The result of the single attempt, handed to every OsSetFileSecurity call afterwards.
bool securityPrivilegeHeld = false;

constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerAccess = 0700;

bool IsEmpty(const char16_t* s) {
  return s == nullptr || *s == 0;
}

}  // namespace

// Only entries from a Unix host carry a mode, and only its permission bits are kept: attributes
// 0100644 give 0644. Other hosts give kNoUnixMode, and the finish steps skip that value.
uint32_t ArchivedUnixMode(const FileEntry& entry) {
  if (entry.hostSystem != kHostUnix) return kNoUnixMode;
  return entry.attributes & kPermissionBits;
}

void FinishFile(DiskFile& file, const FileEntry& entry, uint32_t unixMode) {
  // The times go through the open handle, so they are set before Close.
  file.SetTimes(&entry.mtime, nullptr, nullptr);
  file.Close();
  file.ApplyAttributes(entry.attributes);
  // After the close, so that permissions without write access do not hinder
  // the last writes, and by name without following a link there.
  if (unixMode != kNoUnixMode) OsSetUnixMode(file.nameAnsi, unixMode);
}

void FinishFolder(const char* name, const FileEntry& entry, uint32_t unixMode) {
  SetFolderTimes(name, &entry.mtime, nullptr, nullptr);
  // The owner always gets full access on top of the archived mode: 0555 becomes 0755.
  if (unixMode != kNoUnixMode) OsSetUnixMode(name, unixMode | kOwnerAccess);
}

void ApplyServiceBlock(ArchiveReader& archive, bool restoreSecurity, const char* destName,
                       const char16_t* destNameWide, char* expectedVolume) {
  const char* name = archive.serviceEntry().name;
  if (CompareExact(name, "ACL") == 0) {
    if (restoreSecurity) RestoreSecurity(archive, destName, destNameWide, expectedVolume);
  } else if (CompareExact(name, "STM") == 0) {
    RestoreStream(archive, destName, destNameWide, expectedVolume);
  }
}

// Example: base "a" and subData holding ":s" give ".\a:s". baseLength is then 3, and the name
// begins at path + 3. An odd trailing byte of subData is dropped.
StreamPathResult BuildStreamPath(const char16_t* base, const uint8_t* subData, size_t subBytes,
                                 char16_t* path) {
  // A one-letter name followed by the stream's colon would read as a drive.
  path[0] = 0;
  if (WideLength(base) == 1) WideCopy(path, u".\\");
  const size_t baseLength = WideLength(path) + WideLength(base);
  const size_t units = subBytes / 2;
  // The terminator needs one unit, so base plus name may fill at most kNameCapacity - 1 units.
  if (baseLength + units > static_cast<size_t>(kNameCapacity - 1)) return StreamPathResult::TooLong;
  WideAppend(path, base);
  char16_t* name = path + baseLength;
  if (units != 0) LeBytesToWide(subData, name, static_cast<int>(units));
  name[units] = 0;
  // ":name" or ":name:type", with no separator anywhere.
  if (name[0] != u':' || name[1] == 0 || name[1] == u':') return StreamPathResult::NotAStream;
  for (const char16_t* p = name; *p != 0; p++) {
    if (*p == u'\\' || *p == u'/') return StreamPathResult::NotAStream;
  }
  return StreamPathResult::Ready;
}

void EnablePrivileges() {
  // A failed attempt is not repeated; later calls reuse the stored result.
  if (privilegesTried) return;
  privilegesTried = true;
  securityPrivilegeHeld = OsEnableSecurityPrivileges();
}

void RestoreSecurity(ArchiveReader& archive, const char* destName, const char16_t* destNameWide,
                     char* expectedVolume) {
  // Without the wide API nothing is restored and nothing is reported.
  if (!IsWideApiAvailable()) return;
  ByteArray descriptor;
  if (!UnpackServiceData(archive, &descriptor, nullptr, expectedVolume)) return;
  EnablePrivileges();
  if (!OsSetFileSecurity(destName, destNameWide, descriptor.data(), securityPrivilegeHeld)) {
    reportError(messageText(kMsgSecurityNotApplied), destName);
    SetExitCode(kExitWarning);
  }
}

void RestoreStream(ArchiveReader& archive, const char* destName, const char16_t* destNameWide,
                   char* expectedVolume) {
  if (!IsWideApiAvailable()) return;
  char16_t base[kNameCapacity];
  if (!IsEmpty(destNameWide)) {
    WideCopy(base, destNameWide);
  } else if (!AnsiToWide(destName, base, kNameCapacity)) {
    return;
  }
  const ByteArray& subData = archive.serviceEntry().subData;
  char16_t path[kNameCapacity];
  const StreamPathResult built = BuildStreamPath(base, subData.data(), subData.count(), path);
  // A name too long for the buffer is counted as damaged data.
  if (built == StreamPathResult::TooLong) {
    SetExitCode(kExitDamaged);
    return;
  }
  char ansiPath[kNameCapacity];
  // The ANSI form serves the report and the create call; it stays empty when the conversion fails.
  if (!WideToAnsi(path, ansiPath, kNameCapacity)) ansiPath[0] = 0;
  if (built == StreamPathResult::NotAStream) {
    // Not created: the file and everything outside it stay as they are.
    OsSetLastError(kOsErrorInvalidParameter);
    ReportCreateError(ansiPath);
    SetExitCode(kExitCreateError);
    return;
  }

  FoundEntry found;
  // The file's attributes and raw times are taken before the stream write changes them.
  const bool haveFile = FindOne(destName, destNameWide, found);
  const bool wasReadOnly = haveFile && (found.attributes & kAttrReadOnly) != 0;
  // The read-only bit is lifted so the stream can be written; the original attributes are set
  // again at the end.
  if (wasReadOnly) SetAttributes(destName, destNameWide, found.attributes & ~kAttrReadOnly);

  {
    // Data that fails leaves the stream open: its destruction deletes it.
    DiskFile stream;
    if (stream.CreateReporting(ansiPath, path) &&
        UnpackServiceData(archive, nullptr, &stream, expectedVolume)) {
      stream.Close();
    }
  }
  // Writing a stream changes the file's times: put back what they were.
  if (haveFile) {
    DiskFile file;
    // The times can be restored only when the file opens again; otherwise they stay as the stream
    // write left them.
    if (file.OpenExisting(destName, destNameWide, true, true)) {
      OsSetFileTimes(file.handle, &found.rawCreation, &found.rawAccess, &found.rawWrite);
      file.Close();
    }
  }
  if (wasReadOnly) SetAttributes(destName, destNameWide, found.attributes);
}

}  // namespace zub
