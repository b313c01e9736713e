#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unix_mode.h"

namespace zub {
namespace {

constexpr int kNativeCapacity = 4096;

}  // namespace

bool OsSetUnixMode(const char* name, uint32_t mode) {
  char native[kNativeCapacity];
  int i = 0;
  for (; name[i] != 0; i++) {
    if (i == kNativeCapacity - 1) return false;
    native[i] = name[i] == '\\' ? '/' : name[i];
  }
  native[i] = 0;
  const mode_t bits = static_cast<mode_t>(mode & 0777);
  if (fchmodat(AT_FDCWD, native, bits, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // The library cannot change a name without following it (or the name is a
  // link): look first, and never change what a link points to.
  struct stat info;
  if (lstat(native, &info) != 0 || S_ISLNK(info.st_mode)) return false;
  return chmod(native, bits) == 0;
}

}  // namespace zub
