/*
 * Reads what the packer needs from the file system on POSIX hosts: modification times, Unix mode
 * bits, symbolic link targets, folder identities and the running program's path. Each reader
 * reports failure by returning false (or an empty path) and sets its outputs only when it
 * succeeds.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "archive/block_format.h"
#include "pack/source_file.h"

namespace zub {

bool ReadSourceTime(const std::filesystem::path& path, SourceTime* out, std::string* why) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) {
    *why = ec.message();
    return false;
  }
  // The file clock is converted to the system clock so the seconds count from the Unix epoch.
  // Flooring, not truncating, keeps the fraction non-negative before 1970. Example: 1.2345678 s
  // gives seconds 1 and fraction 2345678, in units of 100 ns.
  const auto sys = std::chrono::file_clock::to_sys(written);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sys);
  out->seconds =
      std::chrono::duration_cast<std::chrono::seconds>(seconds.time_since_epoch()).count();
  out->fraction = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sys - seconds).count() / 100);
  return true;
}

// The bool parameter is not used here. The mask keeps the 16 bits of st_mode, the file type
// together with the permission bits.
bool ReadSourceAttributes(const std::filesystem::path& path, bool, uint8_t* hostSystem,
                          uint32_t* attributes) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *hostSystem = kHostUnix;
  *attributes = uint32_t(st.st_mode) & 0177777;
  return true;
}

bool ReadLinkSource(const std::filesystem::path& path, SourceTime* time, uint32_t* mode,
                    std::string* target) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  // One byte more than lstat reported, or 257 when it reports no size. If readlink fills the whole
  // buffer, the target may have been cut off.
  std::string text(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
  const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  // A target that grew since the lstat is read again by the next run.
  if (n < 0 || size_t(n) >= text.size()) return false;
  text.resize(size_t(n));
  *target = std::move(text);
  *mode = uint32_t(st.st_mode) & 0177777;
  time->seconds = st.st_mtim.tv_sec;
  time->fraction = uint32_t(st.st_mtim.tv_nsec / 100);
  return true;
}

// Device and inode together: two paths that reach the same folder, through links included since
// stat follows them, give the same pair.
bool SourceFolderIdentity(const std::filesystem::path& path, uint64_t* device, uint64_t* number) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *device = uint64_t(st.st_dev);
  *number = uint64_t(st.st_ino);
  return true;
}

std::filesystem::path RunningProgramPath() {
  std::error_code ec;
  // On error read_symlink returns an empty path, which the caller gets unchanged.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// The module's name on this host, with no extension.
const char* const kModuleFileName = "zubsfx";

}  // namespace zub
