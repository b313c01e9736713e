#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_names.h"
#include "platform/special_folders.h"

namespace zub {
namespace {

constexpr size_t kPathCapacity = 4096;

bool FromSystem(const char* path, char* out, uint32_t capacity) {
  return FromNativeName(path, out, capacity);
}

bool ToSystem(const char* name, char* out) {
  return ToNativeName(name, out, kPathCapacity);
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  // Depth first: the contents of a folder are gone before the folder.
  return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

bool ProgramFilesFolder(char* out, uint32_t capacity) {
  if (geteuid() == 0) return FromSystem("/opt", out, capacity);
  const char* dataHome = getenv("XDG_DATA_HOME");
  // Relative values are invalid and ignored, as the base-directory rules say.
  if (dataHome != nullptr && dataHome[0] == '/') return FromSystem(dataHome, out, capacity);
  const char* home = getenv("HOME");
  char path[kPathCapacity];
  if (home == nullptr || home[0] == 0 ||
      snprintf(path, sizeof path, "%s/.local/share", home) >= int(sizeof path)) {
    if (capacity > 0) out[0] = 0;
    return false;
  }
  return FromSystem(path, out, capacity);
}

bool SystemTempFolder(char* out, uint32_t capacity) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  return FromSystem(folder, out, capacity);
}

TempClaim ClaimTempFolder(const char* name) {
  char path[kPathCapacity];
  if (!ToSystem(name, path)) return TempClaim::Failed;
  // Creating is the claim: it fails for anything already there, links included.
  if (mkdir(path, 0700) == 0) return TempClaim::Claimed;
  return errno == EEXIST ? TempClaim::Taken : TempClaim::Failed;
}

bool RemoveFolderTree(const char* name) {
  char path[kPathCapacity];
  if (!ToSystem(name, path)) return false;
  nftw(path, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  struct stat info;
  return lstat(path, &info) != 0;
}

}  // namespace zub
