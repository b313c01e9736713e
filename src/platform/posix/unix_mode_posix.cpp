#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/native_names.h"
#include "platform/unix_mode.h"

namespace zub {
namespace {

constexpr int kNativeCapacity = 4096;

// The process's file-creation mask, read once (reading it means setting it).
mode_t CreationMask() {
  static const mode_t mask = [] {
    const mode_t current = umask(022);
    umask(current);
    return current;
  }();
  return mask;
}

}  // namespace

bool OsSetUnixMode(const char* name, uint32_t mode) {
  char native[kNativeCapacity];
  if (!ToNativeName(name, native, kNativeCapacity)) return false;
  // Stored modes pass the creation mask, as new files do: an archive cannot
  // hand out more access than the user allows.
  const mode_t bits = static_cast<mode_t>(mode & 0777) & ~CreationMask();
  if (fchmodat(AT_FDCWD, native, bits, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // The library cannot change a name without following it (or the name is a
  // link): look first, and never change what a link points to.
  struct stat info;
  if (lstat(native, &info) != 0 || S_ISLNK(info.st_mode)) return false;
  return chmod(native, bits) == 0;
}

}  // namespace zub
