// The operating-system interface on POSIX systems (Linux).
//
// There is no UTF-16 file interface: names are UTF-8 "ANSI" names. Inside
// the system "\" separates folders; it becomes "/" here, on the way to the
// system, and paths that come from the system (full paths, the current
// folder, the module path) come back with "\". Attributes are derived from
// the permissions: read-only = no write bit, hidden = a name starting with
// ".", folders from the file type, and the archive bit for every file.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os_api.h"
#include "platform/os_faults.h"
#include "platform/posix/native_names.h"

namespace zub {
namespace {

// Native paths: the system's names hold at most 1023 characters.
constexpr int kNativeCapacity = 1024;
// 1601-01-01 to 1970-01-01 in 100-nanosecond units.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

uint32_t lastError = kOsErrorNone;
// The system's own error number behind lastError, or 0 when the failure was
// found here rather than reported by the system.
int lastErrno = 0;
RetryPromptHook retryHook = nullptr;
void* retryHookContext = nullptr;

uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kOsErrorNone;
    case ENOENT:
      return kOsErrorFileNotFound;
    case ENOTDIR:
      return kOsErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case ETXTBSY:
      return kOsErrorAccessDenied;
    case EBADF:
      return kOsErrorInvalidHandle;
    case ENOMEM:
      return kOsErrorNotEnoughMemory;
    case EBUSY:
      return kOsErrorSharingViolation;
    case EEXIST:
      return kOsErrorAlreadyExists;
    case EINVAL:
    case ESPIPE:
      return kOsErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kOsErrorDiskFull;
    case ENOTEMPTY:
      return kOsErrorDirNotEmpty;
    case ENAMETOOLONG:
      return kOsErrorNameTooLong;
    default:
      return kOsErrorGeneralFailure;
  }
}

bool FailWith(uint32_t error) {
  lastError = error;
  lastErrno = 0;
  return false;
}

bool FailFromErrno() {
  const int error = errno;
  FailWith(ErrorFromErrno(error));
  lastErrno = error;
  return false;
}

// An error number that stands for a failure found here.
int ErrnoFromError(uint32_t error) {
  switch (error) {
    case kOsErrorFileNotFound:
      return ENOENT;
    case kOsErrorAccessDenied:
      return EACCES;
    case kOsErrorNotEnoughMemory:
      return ENOMEM;
    case kOsErrorFileExists:
    case kOsErrorAlreadyExists:
      return EEXIST;
    case kOsErrorInvalidParameter:
      return EINVAL;
    case kOsErrorDiskFull:
      return ENOSPC;
    case kOsErrorDirNotEmpty:
      return ENOTEMPTY;
    case kOsErrorNameTooLong:
      return ENAMETOOLONG;
    default:
      return 0;
  }
}

// The name as the system wants it: "\" becomes "/". False (with the last
// error set) when the name does not fit.
bool ToNative(const char* name, char* out) {
  if (name == nullptr) name = "";
  return ToNativeName(name, out, kNativeCapacity) || FailWith(kOsErrorNameTooLong);
}

// A path from the system in the system's own form, "/" turned into "\".
// Returns the length, or the needed size when it does not fit.
uint32_t FromNative(const char* path, char* out, uint32_t capacity) {
  const size_t length = std::strlen(path);
  if (length + 1 > capacity) return static_cast<uint32_t>(length + 1);
  FromNativeName(path, out, capacity);
  return static_cast<uint32_t>(length);
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

uint32_t AttributesOf(const struct stat& info, const char* nativePath) {
  uint32_t attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= kAttrDirectory;
  } else {
    attributes |= kAttrArchive;
  }
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttrReadOnly;
  const char* base = BaseName(nativePath);
  if (base[0] == '.' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0) {
    attributes |= kAttrHidden;
  }
  return attributes;
}

// stat that reports a dangling symbolic link as the link itself.
bool StatOrLink(const char* nativePath, struct stat* info) {
  if (stat(nativePath, info) == 0) return true;
  const int error = errno;
  if (lstat(nativePath, info) == 0) return true;
  errno = error;
  return false;
}

uint64_t ToFileTime(const struct timespec& t) {
  return static_cast<uint64_t>(static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100 +
                               kUnixEpochAsFileTime);
}

struct timespec FromFileTime(uint64_t fileTime) {
  const int64_t sinceEpoch = static_cast<int64_t>(fileTime) - kUnixEpochAsFileTime;
  int64_t seconds = sinceEpoch / 10000000;
  int64_t rest = sinceEpoch % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds--;
  }
  struct timespec t;
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest * 100);
  return t;
}

int Descriptor(OsHandle handle) {
  return static_cast<int>(handle);
}

// ---- Directory search --------------------------------------------------

struct PosixSearch {
  DIR* dir;  // null for a search of one name without wildcards
  char folder[kNativeCapacity];
  char mask[kNativeCapacity];
};

bool HasWildcard(const char* s) {
  return std::strpbrk(s, "*?") != nullptr;
}

// "*" matches any run, "?" one byte; case-sensitive like the file system.
// "*.*" matches every name, as the Windows search does.
bool MatchMask(const char* mask, const char* name) {
  if (std::strcmp(mask, "*.*") == 0) return true;
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*name != 0) {
    if (*mask == '*') {
      starMask = ++mask;
      starName = name;
    } else if (*mask == '?' || *mask == *name) {
      mask++;
      name++;
    } else if (starMask != nullptr) {
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == '*') mask++;
  return *mask == 0;
}

bool FillFound(const char* folder, const char* name, OsFindData& out) {
  char path[kNativeCapacity];
  if (std::snprintf(path, sizeof path, "%s/%s", folder, name) >= kNativeCapacity) {
    return FailWith(kOsErrorNameTooLong);
  }
  if (std::strlen(name) >= sizeof out.name) return FailWith(kOsErrorNameTooLong);
  struct stat info;
  if (!StatOrLink(path, &info)) return FailFromErrno();
  out.attributes = AttributesOf(info, path);
  out.size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  out.writeTime = ToFileTime(info.st_mtim);
  out.accessTime = ToFileTime(info.st_atim);
  out.creationTime = out.writeTime;
  struct statx extended;
  if (statx(AT_FDCWD, path, 0, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME) != 0) {
    struct timespec birth;
    birth.tv_sec = static_cast<time_t>(extended.stx_btime.tv_sec);
    birth.tv_nsec = static_cast<long>(extended.stx_btime.tv_nsec);
    out.creationTime = ToFileTime(birth);
  }
  out.wide = false;
  std::strcpy(out.name, name);
  out.shortName[0] = 0;
  out.wideName[0] = 0;
  out.wideShortName[0] = 0;
  return true;
}

// Reads on until a name matches; false with "no more files" at the end.
bool ReadMatching(PosixSearch& search, OsFindData& out) {
  if (search.dir == nullptr) return FailWith(kOsErrorNoMoreFiles);
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(search.dir);
    if (entry == nullptr) {
      return errno != 0 ? FailFromErrno() : FailWith(kOsErrorNoMoreFiles);
    }
    if (MatchMask(search.mask, entry->d_name) && FillFound(search.folder, entry->d_name, out)) {
      return true;
    }
  }
}

}  // namespace

bool IsWideApiAvailable() {
  return false;
}

uint32_t OsLastError() {
  return lastError;
}

void OsSetLastError(uint32_t error) {
  // Putting back the same error keeps its system reason.
  if (error != lastError) lastErrno = 0;
  lastError = error;
}

bool OsLastErrorReason(char* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = 0;
  if (lastError == kOsErrorNone) return false;
  const int error = lastErrno != 0 ? lastErrno : ErrnoFromError(lastError);
  if (error == 0) return false;
  std::snprintf(out, capacity, "%s", std::strerror(error));
  return out[0] != 0;
}

// ---- Files -------------------------------------------------------------

// Sharing modes have no counterpart here: POSIX files are not locked.
OsHandle OsOpenExisting(const char* name, const char16_t*, bool forWrite, bool) {
  OsFaultBeforeOpen(name);
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return kInvalidHandle;
  const int fd = open(native, (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    FailFromErrno();
    return kInvalidHandle;
  }
  // A folder is not a file that can be opened.
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    FailWith(kOsErrorAccessDenied);
    return kInvalidHandle;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  OsFaultOpened(name, fd);
  return fd;
}

OsHandle OsCreateAlways(const char* name, const char16_t*) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return kInvalidHandle;
  // O_NOFOLLOW: a symbolic link planted at the output name is not followed;
  // the creation fails instead of writing through the link.
  const int fd = open(native, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    FailFromErrno();
    return kInvalidHandle;
  }
  return fd;
}

bool OsCanSetFolderTimes() {
  return true;
}

OsHandle OsOpenFolderForTimes(const char* name) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return kInvalidHandle;
  // A link in place of the folder is not followed to set another's times.
  const int fd = open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    FailFromErrno();
    return kInvalidHandle;
  }
  return fd;
}

bool OsCloseFile(OsHandle handle) {
  OsFaultClosed(handle);
  if (close(Descriptor(handle)) != 0) return FailFromErrno();
  return true;
}

bool OsReadFile(OsHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  // A test's plan may fail the read, or end the file early.
  if (OsFaultReadFails(handle, count)) return FailWith(kOsErrorGeneralFailure);
  const uint32_t allowed = OsFaultReadAllowance(handle, count);
  ssize_t got;
  do {
    got = read(Descriptor(handle), buffer, allowed);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return FailFromErrno();
  *done = static_cast<uint32_t>(got);
  OsFaultCountRead(handle, *done);
  return true;
}

bool OsWriteFile(OsHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  const char* p = static_cast<const char*>(buffer);
  // A test's plan may leave room for only part of the buffer.
  const uint32_t allowed = OsFaultWriteAllowance(count);
  while (*done < allowed) {
    const ssize_t put = write(Descriptor(handle), p + *done, allowed - *done);
    if (put < 0) {
      if (errno == EINTR) continue;
      OsFaultCountWrite(*done);
      return FailFromErrno();
    }
    if (put == 0) break;
    *done += static_cast<uint32_t>(put);
  }
  OsFaultCountWrite(*done);
  if (*done < count) return FailWith(kOsErrorDiskFull);
  return true;
}

bool OsSeekFile(OsHandle handle, int64_t offset, OsSeekOrigin origin, uint64_t* position) {
  int whence = SEEK_SET;
  if (origin == OsSeekOrigin::Current) whence = SEEK_CUR;
  if (origin == OsSeekOrigin::End) whence = SEEK_END;
  const off_t result = lseek(Descriptor(handle), static_cast<off_t>(offset), whence);
  if (result < 0) return FailFromErrno();
  if (position != nullptr) *position = static_cast<uint64_t>(result);
  return true;
}

bool OsSetEndOfFile(OsHandle handle) {
  const off_t position = lseek(Descriptor(handle), 0, SEEK_CUR);
  if (position < 0 || ftruncate(Descriptor(handle), position) != 0) return FailFromErrno();
  return true;
}

bool OsSetFileTimes(OsHandle handle, const uint64_t*, const uint64_t* access,
                    const uint64_t* write) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (access != nullptr) times[0] = FromFileTime(*access);
  if (write != nullptr) times[1] = FromFileTime(*write);
  if (futimens(Descriptor(handle), times) != 0) return FailFromErrno();
  return true;
}

bool OsIsDeviceHandle(OsHandle handle) {
  struct stat info;
  if (fstat(Descriptor(handle), &info) != 0) return FailFromErrno();
  return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

// ---- Names -------------------------------------------------------------

uint32_t OsGetAttributes(const char* name, const char16_t*) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return kInvalidAttributes;
  struct stat info;
  if (!StatOrLink(native, &info)) {
    FailFromErrno();
    return kInvalidAttributes;
  }
  return AttributesOf(info, native);
}

bool OsSetAttributes(const char* name, const char16_t*, uint32_t attributes) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return false;
  struct stat info;
  if (lstat(native, &info) != 0) return FailFromErrno();
  if (S_ISLNK(info.st_mode)) {
    // Permissions are not changed through a symbolic link; a link to a folder
    // is treated as the folder, which has nothing to change (below).
    if (stat(native, &info) != 0 || !S_ISDIR(info.st_mode)) {
      return FailWith(kOsErrorAccessDenied);
    }
  }
  // On folders the read-only attribute does not keep files from being made
  // inside, so it is not turned into permissions there.
  if (S_ISDIR(info.st_mode)) return true;
  mode_t mode = info.st_mode & 07777;
  if ((attributes & kAttrReadOnly) != 0) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    mode |= S_IWUSR;
  }
  if (mode == (info.st_mode & 07777)) return true;
  if (chmod(native, mode) != 0) return FailFromErrno();
  return true;
}

bool OsDeleteFile(const char* name, const char16_t*) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return false;
  if (unlink(native) != 0) return FailFromErrno();
  return true;
}

bool OsCreateDirectory(const char* name, const char16_t*) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return false;
  if (mkdir(native, 0777) != 0) return FailFromErrno();
  return true;
}

bool OsRemoveDirectory(const char* name, const char16_t*) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return false;
  if (rmdir(native) != 0) return FailFromErrno();
  return true;
}

bool OsNameIdentity(const char* name, const char16_t*, OsFileId* out) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return false;
  struct stat info;
  if (lstat(native, &info) != 0) return FailFromErrno();
  out->volume = static_cast<uint64_t>(info.st_dev);
  out->index = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool OsHandleIdentity(OsHandle handle, OsFileId* out) {
  struct stat info;
  if (fstat(Descriptor(handle), &info) != 0) return FailFromErrno();
  out->volume = static_cast<uint64_t>(info.st_dev);
  out->index = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool OsIsLink(const char* name, const char16_t*) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return false;
  struct stat info;
  return lstat(native, &info) == 0 && S_ISLNK(info.st_mode);
}

bool OsMoveFile(const char* oldName, const char16_t*, const char* newName, const char16_t*) {
  char oldNative[kNativeCapacity];
  char newNative[kNativeCapacity];
  if (!ToNative(oldName, oldNative) || !ToNative(newName, newNative)) return false;
  if (renameat2(AT_FDCWD, oldNative, AT_FDCWD, newNative, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return FailFromErrno();
  // The file system cannot refuse the replacement itself.
  struct stat info;
  if (lstat(newNative, &info) == 0) return FailWith(kOsErrorAlreadyExists);
  if (rename(oldNative, newNative) != 0) return FailFromErrno();
  return true;
}

uint32_t OsFullPathName(const char* name, char* out, uint32_t capacity) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return 0;
  if (native[0] == 0) return FailWith(kOsErrorInvalidParameter);
  // Joined with the current folder and resolved by the text alone, as the
  // system's full-path call does: "." and ".." parts and doubled separators
  // go, links are not looked at.
  char joined[kNativeCapacity * 2];
  if (native[0] == '/') {
    std::strcpy(joined, native);
  } else {
    char current[kNativeCapacity];
    if (getcwd(current, sizeof current) == nullptr) return FailFromErrno();
    std::snprintf(joined, sizeof joined, "%s/%s", current, native);
  }
  const size_t joinedLength = std::strlen(joined);
  const bool trailingSeparator = joinedLength > 1 && joined[joinedLength - 1] == '/';
  char result[kNativeCapacity * 2];
  size_t length = 0;
  const char* p = joined;
  while (*p != 0) {
    while (*p == '/') p++;
    const char* end = p;
    while (*end != 0 && *end != '/') end++;
    const size_t partLength = static_cast<size_t>(end - p);
    if (partLength == 0 || (partLength == 1 && p[0] == '.')) {
      // nothing to add
    } else if (partLength == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 0 && result[length - 1] != '/') length--;
      if (length > 0) length--;
    } else {
      result[length++] = '/';
      std::memcpy(result + length, p, partLength);
      length += partLength;
    }
    p = end;
  }
  if (length == 0 || trailingSeparator) result[length++] = '/';
  result[length] = 0;
  return FromNative(result, out, capacity);
}

uint32_t OsGetCurrentDirectory(char* out, uint32_t capacity) {
  char current[kNativeCapacity];
  if (getcwd(current, sizeof current) == nullptr) {
    FailFromErrno();
    return 0;
  }
  return FromNative(current, out, capacity);
}

bool OsSetCurrentDirectory(const char* name, const char16_t*) {
  char native[kNativeCapacity];
  if (!ToNative(name, native)) return false;
  if (chdir(native) != 0) return FailFromErrno();
  return true;
}

uint32_t OsModulePath(char* out, uint32_t capacity) {
  char path[kNativeCapacity];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    FailFromErrno();
    return 0;
  }
  path[length] = 0;
  const uint32_t result = FromNative(path, out, capacity);
  return result < capacity ? result : 0;
}

// ---- Directory search --------------------------------------------------

OsHandle OsFindFirst(const char* pattern, const char16_t*, OsFindData& out) {
  char native[kNativeCapacity];
  if (!ToNative(pattern, native)) return kInvalidHandle;
  PosixSearch* search = static_cast<PosixSearch*>(std::malloc(sizeof(PosixSearch)));
  if (search == nullptr) {
    FailWith(kOsErrorNotEnoughMemory);
    return kInvalidHandle;
  }
  search->dir = nullptr;
  char* slash = std::strrchr(native, '/');
  if (slash == nullptr) {
    std::strcpy(search->folder, ".");
    std::strcpy(search->mask, native);
  } else {
    std::strcpy(search->mask, slash + 1);
    if (slash == native) {
      std::strcpy(search->folder, "/");
    } else {
      *slash = 0;
      std::strcpy(search->folder, native);
    }
  }
  bool found;
  if (search->mask[0] == 0) {
    found = FailWith(kOsErrorFileNotFound);
  } else if (!HasWildcard(search->mask)) {
    // One name: looked up directly, the search then has nothing more.
    found = FillFound(search->folder, search->mask, out);
  } else {
    search->dir = opendir(search->folder);
    if (search->dir == nullptr) {
      found = FailWith(errno == ENOENT || errno == ENOTDIR ? kOsErrorPathNotFound
                                                           : ErrorFromErrno(errno));
    } else {
      found = ReadMatching(*search, out);
      if (!found && lastError == kOsErrorNoMoreFiles) lastError = kOsErrorFileNotFound;
    }
  }
  if (!found) {
    const uint32_t error = lastError;
    OsFindClose(reinterpret_cast<OsHandle>(search));
    lastError = error;
    return kInvalidHandle;
  }
  return reinterpret_cast<OsHandle>(search);
}

bool OsFindNext(OsHandle handle, OsFindData& out) {
  if (handle == kInvalidHandle) return FailWith(kOsErrorInvalidHandle);
  return ReadMatching(*reinterpret_cast<PosixSearch*>(handle), out);
}

void OsFindClose(OsHandle handle) {
  if (handle == kInvalidHandle) return;
  PosixSearch* search = reinterpret_cast<PosixSearch*>(handle);
  if (search->dir != nullptr) closedir(search->dir);
  std::free(search);
}

// ---- Security descriptors ----------------------------------------------

bool OsEnableSecurityPrivileges() {
  return false;
}

bool OsSetFileSecurity(const char*, const char16_t*, const void*, bool) {
  return FailWith(kOsErrorInvalidParameter);
}

// ---- Process -----------------------------------------------------------

bool OsGetEnv(const char* name, char* out, uint32_t capacity) {
  const char* value = getenv(name);
  if (value == nullptr) return FailWith(kOsErrorFileNotFound);
  const size_t length = std::strlen(value);
  if (length + 1 > capacity) return FailWith(kOsErrorNameTooLong);
  std::memcpy(out, value, length + 1);
  return true;
}

bool OsSetEnv(const char* name, const char* value) {
  const int result = value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  if (result != 0) return FailFromErrno();
  return true;
}

uint32_t OsTickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

void OsExitProcess(uint32_t code) {
  // Like the system's process exit: no destructors of static objects run
  // while the caller is still in the middle of its work.
  std::fflush(nullptr);
  _exit(static_cast<int>(code & 0xFF));
}

// ---- The write-retry prompt --------------------------------------------

void SetRetryPromptHook(RetryPromptHook hook, void* context) {
  retryHook = hook;
  retryHookContext = context;
}

void SetPromptOwnerWindow(void*) {}

bool OsAskRetryCancel(const char* text, const char* caption) {
  // Without a front end to ask there is nobody to free the disk: Cancel.
  return retryHook != nullptr && retryHook(retryHookContext, text, caption);
}

}  // namespace zub
