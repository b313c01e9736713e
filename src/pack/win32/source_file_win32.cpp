/*
 * Reads, through the Win32 API, what the packer stores about a source on this platform: the
 * last-write time as Unix seconds plus a 100 ns remainder, the attribute bits, a folder's identity
 * (volume serial and file index) and the running program's path. Each call returns false when the
 * system call fails. Links always report false.
 */
#include <windows.h>

#include <iterator>
#include <string>

#include "archive/block_format.h"
#include "pack/source_file.h"

namespace zub {

bool ReadSourceTime(const std::filesystem::path& path, SourceTime* out, std::string*) {
  // The system's own 100 ns count: the standard library's file clock keeps
  // whole seconds only on this platform.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  const uint64_t ticks =
      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  // Ticks between 1601 and 1970. For example, ticks = kTicksTo1970 + 15000000 gives seconds 1 and
  // fraction 5000000.
  constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
  // Every time before 1970 collapses to seconds -1 with fraction 0 rather than a negative count.
  if (ticks < kTicksTo1970) {
    out->seconds = -1;
    out->fraction = 0;
    return true;
  }
  out->seconds = static_cast<int64_t>((ticks - kTicksTo1970) / 10000000);
  out->fraction = static_cast<uint32_t>((ticks - kTicksTo1970) % 10000000);
  return true;
}

bool ReadSourceAttributes(const std::filesystem::path& path, bool folder, uint8_t* hostSystem,
                          uint32_t* attributes) {
  const DWORD found = GetFileAttributesW(path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return false;
  *hostSystem = kHostWindows;
  *attributes = found & 0x37;  // read-only, hidden, system, folder, archive
  if (folder) *attributes |= kEntryAttrFolder;
  return true;
}

// Links are not stored from this system: the walk skips them.
bool ReadLinkSource(const std::filesystem::path&, SourceTime*, uint32_t*, std::string*) {
  return false;
}

bool SourceFolderIdentity(const std::filesystem::path& path, uint64_t* device, uint64_t* number) {
  // Access 0 asks for metadata only. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a
  // folder. Full sharing keeps other open handles from blocking the call.
  const HANDLE h =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  // The handle is closed before the result is checked, so a failed query does not leak it.
  CloseHandle(h);
  if (!ok) return false;
  *device = info.dwVolumeSerialNumber;
  *number = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

std::filesystem::path RunningProgramPath() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  // A count equal to the buffer size means the path was cut short, so an empty path is returned,
  // as on failure.
  if (n == 0 || n >= std::size(buffer)) return {};
  return std::filesystem::path(std::wstring(buffer, n));
}

const char* const kModuleFileName = "zubsfx.exe";

}  // namespace zub
