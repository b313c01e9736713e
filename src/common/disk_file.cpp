/*
 * Wraps one OS file handle with its ANSI and UTF-16 names, and turns failed reads, writes, seeks
 * and closes into reports unless reportErrors is cleared. A successful open goes through
 * TakeHandle, which enters the file in a fixed 256-slot table, and Close takes it out again.
 * CloseAllOpenFiles walks that table with reporting switched off. closeCount lets PositionGuard
 * tell whether the handle it measured is still the one in use.
 */
#include "common/disk_file.h"

#include "common/charset.h"
#include "common/file_system.h"
#include "common/messages.h"
#include "common/times.h"

namespace zub {
namespace {

// The process-wide table of open files, for the fatal close-all.
DiskFile* openFiles[kOpenFileSlots];
// A counter, so that a close-all started inside another stays marked.
int closeAllDepth = 0;

// Some devices refuse large requests; a failed read from one is retried once
// with this many bytes.
constexpr uint32_t kDeviceReadLimit = 20000;

// Takes the first free slot; a file entered twice occupies two slots.
void Enter(DiskFile* file) {
  for (DiskFile*& slot : openFiles) {
    if (slot == nullptr) {
      slot = file;
      return;
    }
  }
  // All slots taken: the file is simply not tracked.
}

// Clears every slot that holds this file, not just the first.
void Remove(DiskFile* file) {
  for (DiskFile*& slot : openFiles) {
    if (slot == file) slot = nullptr;
  }
}

// Any origin other than Begin or Current maps to End.
OsSeekOrigin ToOsOrigin(SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Begin:
      return OsSeekOrigin::Begin;
    case SeekOrigin::Current:
      return OsSeekOrigin::Current;
    case SeekOrigin::End:
      break;
  }
  return OsSeekOrigin::End;
}

bool IsEmpty(const char16_t* s) {
  return s == nullptr || *s == 0;
}

}  // namespace

// With deleteOnAbort cleared, CloseAndDelete returns without closing, which is why the handle is
// checked again below.
DiskFile::~DiskFile() {
  if (handle == kInvalidHandle) return;
  if (created) {
    CloseAndDelete();
  } else {
    Close();
  }
  // A created file kept by a cleared deleteOnAbort is still open here.
  if (handle != kInvalidHandle) Close();
}

// Each name is cut to 1023 elements plus terminator. When no ANSI name is given it is converted
// from the wide one, and a failed conversion leaves it empty.
void DiskFile::TakeHandle(OsHandle newHandle, const char* ansi, const char16_t* wide) {
  handle = newHandle;
  if (IsEmpty(wide)) {
    nameWide[0] = 0;
  } else {
    BoundedCopy(nameWide, wide, kNameCapacity);
    nameWide[kNameCapacity - 1] = 0;
  }
  if (ansi != nullptr) {
    BoundedCopy(nameAnsi, ansi, kNameCapacity);
    nameAnsi[kNameCapacity - 1] = 0;
  } else if (!WideToAnsi(nameWide, nameAnsi, kNameCapacity)) {
    nameAnsi[0] = 0;
  }
  Enter(this);
}

bool DiskFile::OpenExisting(const char* ansi, const char16_t* wide, bool forWrite,
                            bool shareWriteNow) {
  created = false;
  const OsHandle opened =
      OsOpenExisting(ansi != nullptr ? ansi : "", wide, forWrite, shareWriteNow || shareWrite);
  if (opened == kInvalidHandle) return false;
  TakeHandle(opened, ansi, wide);
  return true;
}

bool DiskFile::OpenForRead(const char* ansi, const char16_t* wide) {
  if (OpenExisting(ansi, wide, false, false)) return true;
  ReportOpenError(ansi);
  return false;
}

bool DiskFile::Create(const char* ansi, const char16_t* wide) {
  // Set before the attempt, so a failed Create still leaves created true; the handle stays
  // invalid, so the destructor does nothing.
  created = true;
  const OsHandle opened = OsCreateAlways(ansi != nullptr ? ansi : "", wide);
  if (opened == kInvalidHandle) return false;
  TakeHandle(opened, ansi, wide);
  return true;
}

bool DiskFile::CreateReporting(const char* ansi, const char16_t* wide) {
  if (Create(ansi, wide)) return true;
  SetExitCode(kExitCreateError);
  ReportCreateError(ansi);
  return false;
}

bool DiskFile::Close() {
  bool closed = true;
  if (handle != kInvalidHandle) {
    closed = OsCloseFile(handle);
    // While a close-all runs, a file whose close failed keeps its slot, so CloseAllOpenFiles can
    // count it as not closed.
    if (closed || closeAllDepth == 0) Remove(this);
    handle = kInvalidHandle;
    if (!closed && reportErrors) FailClose(nameAnsi);
  }
  // Advanced even when nothing was open, so a PositionGuard on this file will not restore its
  // position afterwards.
  closeCount++;
  return closed;
}

bool DiskFile::CloseAndDelete() {
  if (!deleteOnAbort) return false;
  if (handle != kInvalidHandle) Close();
  return RemoveFile(nameAnsi, nameWide);
}

int32_t DiskFile::Read(void* buffer, uint32_t count) {
  uint32_t done = 0;
  int32_t result = -1;
  if (OsReadFile(handle, buffer, count, &done)) {
    result = static_cast<int32_t>(done);
  } else if (IsDevice() && count > kDeviceReadLimit) {
    if (OsReadFile(handle, buffer, kDeviceReadLimit, &done)) result = static_cast<int32_t>(done);
  }
  if (result == -1 && reportErrors) FailRead(nameAnsi);
  return result;
}

bool DiskFile::Write(const void* buffer, uint32_t count) {
  if (count == 0) return true;
  for (;;) {
    uint32_t written = 0;
    if (OsWriteFile(handle, buffer, count, &written) && written == count) return true;
    if (!reportErrors) return false;
    if (!AskWriteRetry(nameAnsi)) FailWrite(nameAnsi);
    // Retry rewrites the whole buffer from where this call started.
    if (written > 0 && written < count) Seek(-static_cast<int64_t>(written), SeekOrigin::Current);
  }
}

bool DiskFile::Seek(int64_t offset, SeekOrigin origin) {
  if (handle == kInvalidHandle) return true;
  // A negative offset from Current or End becomes an absolute one: with length 1000, Seek(-10,
  // End) becomes Seek(990, Begin).
  if (offset < 0 && origin != SeekOrigin::Begin) {
    const int64_t base = origin == SeekOrigin::Current ? Tell() : Length();
    offset += base;
    origin = SeekOrigin::Begin;
  }
  if (OsSeekFile(handle, offset, ToOsOrigin(origin), nullptr)) return true;
  if (reportErrors) FailSeek(nameAnsi);
  return false;
}

int64_t DiskFile::Tell() {
  uint64_t position = 0;
  if (OsSeekFile(handle, 0, OsSeekOrigin::Current, &position)) {
    return static_cast<int64_t>(position);
  }
  if (reportErrors) FailSeek(nameAnsi);
  return -1;
}

int64_t DiskFile::Length() {
  PositionGuard guard(*this);
  Seek(0, SeekOrigin::End);
  return Tell();
}

uint8_t DiskFile::ReadByte() {
  uint8_t byte = 0;
  if (Read(&byte, 1) != 1) return 0;
  return byte;
}

bool DiskFile::Truncate() {
  return OsSetEndOfFile(handle);
}

// A failed seek to size skips the truncation and the return to the start, and nothing is reported.
void DiskFile::Preallocate(uint64_t size) {
  if (handle == kInvalidHandle) return;
  if (OsSeekFile(handle, static_cast<int64_t>(size), OsSeekOrigin::Begin, nullptr)) {
    OsSetEndOfFile(handle);
    Seek(0, SeekOrigin::Begin);
  }
}

bool DiskFile::SetTimes(const TimeFields* mtime, const TimeFields* ctime, const TimeFields* atime) {
  return SetHandleTimes(handle, mtime, ctime, atime);
}

bool DiskFile::ApplyAttributes(uint32_t attributes) {
  return SetAttributes(nameAnsi, nameWide, attributes);
}

bool DiskFile::IsDevice() const {
  return handle != kInvalidHandle && OsIsDeviceHandle(handle);
}

// Tell may return -1, which the destructor takes as nothing to restore.
PositionGuard::PositionGuard(DiskFile& file)
    : file_(file), position_(file.Tell()), closeCount_(file.closeCount) {}

PositionGuard::~PositionGuard() {
  if (file_.closeCount == closeCount_ && position_ >= 0) file_.Seek(position_, SeekOrigin::Begin);
}

bool CloseAllOpenFiles() {
  closeAllDepth++;
  bool allClosed = true;
  for (DiskFile*& slot : openFiles) {
    DiskFile* file = slot;
    if (file == nullptr) continue;
    file->reportErrors = false;
    // A created file with deleteOnAbort cleared is neither closed nor deleted, keeps its slot and
    // makes the result false.
    const bool closed = file->created ? file->CloseAndDelete() : file->Close();
    if (closed) {
      slot = nullptr;
    } else {
      allClosed = false;
    }
  }
  closeAllDepth--;
  return allClosed;
}

int OpenFileCount() {
  int count = 0;
  for (DiskFile* slot : openFiles) count += slot != nullptr;
  return count;
}

}  // namespace zub
