// DiskFile: the one wrapper through which the system opens, reads, writes,
// positions and closes files (the archive, its volumes and every output
// file). Failures become the run's error reports and exit codes; a failed
// write offers Retry/Cancel. Every open file is entered in a process-wide
// table so that a fatal stop can close them all and delete half-written
// output.
#pragma once

#include <cstdint>

#include "common/front_end.h"
#include "platform/os_api.h"

namespace zub {

struct TimeFields;

enum class SeekOrigin { Begin, Current, End };

class DiskFile {
 public:
  DiskFile() = default;
  // A created file that is still open is deleted (when deleteOnAbort);
  // any other open file is closed.
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens for reading (and writing when forWrite); write sharing when
  // shareWrite or the shareWrite field is set. Reports nothing.
  bool OpenExisting(const char* nameAnsi, const char16_t* nameWide, bool forWrite = false,
                    bool shareWrite = false);
  // OpenExisting for reading; reports "Cannot open %s" on failure.
  bool OpenForRead(const char* nameAnsi, const char16_t* nameWide = nullptr);
  // Creates (or truncates) an output file. Reports nothing.
  bool Create(const char* nameAnsi, const char16_t* nameWide = nullptr);
  // Create; on failure records exit code 9 and reports "Cannot create %s".
  bool CreateReporting(const char* nameAnsi, const char16_t* nameWide = nullptr);
  // True when there was nothing to close or the close worked.
  bool Close();
  // False when deleteOnAbort is cleared; otherwise closes and deletes the
  // file by name and returns whether the deletion worked.
  bool CloseAndDelete();

  // Bytes read (0 at the end), or -1 on failure with reportErrors cleared.
  int32_t Read(void* buffer, uint32_t count);
  // Writes the whole buffer, offering Retry/Cancel on failure. Returns false
  // only when the write failed with reportErrors cleared.
  bool Write(const void* buffer, uint32_t count);
  // False only on failure with reportErrors cleared.
  bool Seek(int64_t offset, SeekOrigin origin);
  // -1 on failure with reportErrors cleared.
  int64_t Tell();
  // Size of the file; the position is left unchanged.
  int64_t Length();
  // One byte; 0 when nothing could be read.
  uint8_t ReadByte();
  bool Truncate();
  // Reserves size bytes (quietly), then moves to the beginning.
  void Preallocate(uint64_t size);
  // Each time may be null; a time whose year is 0 counts as none.
  bool SetTimes(const TimeFields* mtime, const TimeFields* ctime, const TimeFields* atime);
  bool ApplyAttributes(uint32_t attributes);
  // The handle is valid and is a character device or a pipe.
  bool IsDevice() const;
  bool IsOpen() const { return handle != kInvalidHandle; }

  OsHandle handle = kInvalidHandle;
  char nameAnsi[kNameCapacity] = {};
  char16_t nameWide[kNameCapacity] = {};  // empty when opened by the ANSI name
  bool created = false;                   // made by Create: it is output
  bool deleteOnAbort = true;
  bool reportErrors = true;
  bool shareWrite = false;
  uint32_t closeCount = 0;  // advanced by every Close

 private:
  void TakeHandle(OsHandle newHandle, const char* nameAnsi, const char16_t* nameWide);
};

// Remembers a file's position and restores it when released, unless the
// file was closed (or switched to another volume) in the meantime.
class PositionGuard {
 public:
  explicit PositionGuard(DiskFile& file);
  ~PositionGuard();
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  DiskFile& file_;
  int64_t position_;
  uint32_t closeCount_;
};

// The fatal close-all: switches error reporting off for every file in the
// open-files table, deletes the created ones (when deleteOnAbort) and closes
// the others. Returns whether all could be closed.
bool CloseAllOpenFiles();

// Number of files currently in the open-files table (256 slots).
int OpenFileCount();
inline constexpr int kOpenFileSlots = 256;

}  // namespace zub
