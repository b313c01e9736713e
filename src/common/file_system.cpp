/*
 * Provides name-based file system operations: attributes, deletion, full paths, folder creation,
 * link checks, setting times, and directory search. SearchStep does one find-first or find-next
 * step, using the UTF-16 API when IsWideApiAvailable says so and the ANSI API otherwise. It fills
 * a FoundEntry with full names in both forms, the short name, size, attributes and times.
 * DirSearch keeps the mask, the open search handle and a restart flag between calls. SetMask must
 * come before NextEntry, which returns one entry per call and skips "." and "..". FindOne does a
 * single lookup of a name that contains no wildcards.
 */
#include "common/file_system.h"

#include "common/charset.h"
#include "common/path_rules.h"

namespace zub {
namespace {

bool IsEmpty(const char16_t* s) {
  return s == nullptr || *s == 0;
}

// Copies at most capacity - 1 elements and always terminates.
void CopyCut(char* dst, const char* src, int capacity) {
  int i = 0;
  for (; src[i] != 0 && i < capacity - 1; i++) dst[i] = src[i];
  dst[i] = 0;
}

void CopyCut(char16_t* dst, const char16_t* src, int capacity) {
  int i = 0;
  for (; src[i] != 0 && i < capacity - 1; i++) dst[i] = src[i];
  dst[i] = 0;
}

// folder part of pattern (up to its name part) followed by found, cut to fit.
template <typename Char>
void JoinFolderAndName(const Char* pattern, const Char* found, Char* out) {
  const Char* namePart = NamePart(pattern);
  int length = 0;
  for (const Char* p = pattern; p < namePart && length < kNameCapacity - 1; p++) {
    out[length++] = *p;
  }
  out[length] = 0;
  CopyCut(out + length, found, kNameCapacity - length);
}

// True only when the name part is exactly "." or "..".
bool IsDotName(const char* name) {
  const char* part = NamePart(name);
  return part[0] == '.' && (part[1] == 0 || (part[1] == '.' && part[2] == 0));
}

// One search step: starts a search when *handle is invalid (storing the new
// handle), otherwise continues it.
bool SearchStep(const char* mask, const char16_t* wideMask, OsHandle* handle, FoundEntry& out) {
  const bool starting = *handle == kInvalidHandle;
  OsFindData data;
  bool found;
  char16_t widePattern[kNameCapacity];
  char ansiPattern[kNameCapacity];
  const bool wide = IsWideApiAvailable();
  if (wide) {
    if (!IsEmpty(wideMask)) {
      CopyCut(widePattern, wideMask, kNameCapacity);
    } else if (!AnsiToWide(mask, widePattern, kNameCapacity)) {
      widePattern[0] = 0;
    }
    ansiPattern[0] = 0;
  } else {
    if (mask != nullptr && *mask != 0) {
      CopyCut(ansiPattern, mask, kNameCapacity);
    } else if (IsEmpty(wideMask) || !WideToAnsi(wideMask, ansiPattern, kNameCapacity)) {
      ansiPattern[0] = 0;
    }
  }
  if (starting) {
    *handle = OsFindFirst(ansiPattern, wide ? widePattern : nullptr, data);
    found = *handle != kInvalidHandle;
    if (!found) {
      const uint32_t error = OsLastError();
      // The ANSI search counts "no more files" at the start as a failure.
      out.error = !(error == kOsErrorFileNotFound || error == kOsErrorPathNotFound ||
                    (wide && error == kOsErrorNoMoreFiles));
    }
  } else {
    found = OsFindNext(*handle, data);
    if (!found) out.error = OsLastError() != kOsErrorNoMoreFiles;
  }
  if (!found) return false;

  // The form the OS returned is kept as it is, and the other form is converted from it.
  if (data.wide) {
    JoinFolderAndName<char16_t>(widePattern, data.wideName, out.wideName);
    if (!WideToAnsi(out.wideName, out.name, kNameCapacity)) out.name[0] = 0;
    if (!WideToAnsi(data.wideShortName, out.shortName, sizeof out.shortName)) {
      out.shortName[0] = 0;
    }
  } else {
    JoinFolderAndName<char>(ansiPattern, data.name, out.name);
    if (!AnsiToWide(out.name, out.wideName, kNameCapacity)) out.wideName[0] = 0;
    CopyCut(out.shortName, data.shortName, sizeof out.shortName);
  }
  out.size = data.size;
  out.attributes = data.attributes;
  out.rawCreation = data.creationTime;
  out.rawAccess = data.accessTime;
  out.rawWrite = data.writeTime;
  TimeFromFileTime(out.mtime, data.writeTime);
  TimeFromFileTime(out.ctime, data.creationTime);
  TimeFromFileTime(out.atime, data.accessTime);
  // The DOS-format time is taken from the modification time.
  out.dosTime = TimeToDos(out.mtime);
  // Plain names travel in ANSI form only.
  if (data.wide ? IsPlainAscii(out.wideName) : IsPlainAscii(out.name)) out.wideName[0] = 0;
  return true;
}

// Tests every leading part of a relative wide name that ends before a
// separator or at the end, and the whole name.
bool WidePathCrossesLink(const char16_t* name) {
  // Names that start with a separator or a drive letter are not checked. For "a\b\c", OsIsLink is
  // asked about "a", "a\b" and "a\b\c".
  if (IsSeparator(name[0]) || name[1] == u':') return false;
  char16_t prefix[kNameCapacity];
  for (int i = 0; i < kNameCapacity; i++) {
    const char16_t c = name[i];
    // A separator right after another separator (or at the start) tests no prefix, so "a\\b" does
    // not test "a\" again.
    if ((c == 0 || IsSeparator(c)) && i > 0 && !IsSeparator(name[i - 1])) {
      prefix[i] = 0;
      if (OsIsLink("", prefix)) return true;
    }
    if (c == 0) break;
    prefix[i] = c;
  }
  return false;
}

// The same over an ANSI name, by characters (a trail byte may equal "\").
bool AnsiPathCrossesLink(const char* name) {
  if (IsSeparator(name[0]) || (name[0] != 0 && name[1] == ':')) return false;
  char prefix[kNameCapacity];
  bool afterSeparator = true;
  for (const char* p = name;;) {
    const char* next = *p != 0 ? NextCharPos(p) : p;
    // A byte counts as a separator only when it is a whole one-byte character.
    const bool separator = next == p + 1 && IsSeparator(*p);
    if ((*p == 0 || separator) && !afterSeparator) {
      const size_t length = static_cast<size_t>(p - name);
      // A prefix that would not fit the buffer ends the check with false.
      if (length >= static_cast<size_t>(kNameCapacity)) return false;
      CopyBytes(prefix, name, length);
      prefix[length] = 0;
      if (OsIsLink(prefix, nullptr)) return true;
    }
    if (*p == 0) return false;
    afterSeparator = separator;
    p = next;
  }
}

}  // namespace

bool NameExists(const char* name, const char16_t* wideName) {
  return GetAttributes(name, wideName) != kInvalidAttributes;
}

uint32_t GetAttributes(const char* name, const char16_t* wideName) {
  return OsGetAttributes(name, wideName);
}

bool SetAttributes(const char* name, const char16_t* wideName, uint32_t attributes) {
  return OsSetAttributes(name, wideName, attributes);
}

bool ClearAttributes(const char* name, const char16_t* wideName) {
  return SetAttributes(name, wideName, 0);
}

// kInvalidAttributes, the result of a failed query, counts as not a folder.
bool IsFolderAttr(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}

bool RemoveFile(const char* name, const char16_t* wideName) {
  return OsDeleteFile(name, wideName);
}

void FullPathOf(const char* name, char* out) {
  char full[kNameCapacity];
  const uint32_t length = OsFullPathName(name, full, kNameCapacity);
  // A length of 0 means failure, and a length of kNameCapacity or more means the full path did not
  // fit the buffer.
  if (length > 0 && length < kNameCapacity) {
    CopyCut(out, full, kNameCapacity);
  } else if (out != name) {
    // No full path that fits: the name stays as it is.
    CopyCut(out, name, kNameCapacity);
  }
}

int CreateFolder(const char* name, const char16_t* wideName, uint32_t attributes) {
  // Attributes are applied only to a folder this call created.
  if (OsCreateDirectory(name, wideName)) {
    SetAttributes(name, wideName, attributes);
    return kFolderCreated;
  }
  const uint32_t error = OsLastError();
  // A missing parent is reported separately from other failures, such as a folder that already
  // exists.
  if (error == kOsErrorFileNotFound || error == kOsErrorPathNotFound) {
    return kFolderParentMissing;
  }
  return kFolderFailed;
}

// The UTF-16 check is used when a wide name is given and the wide API is available; otherwise the
// ANSI name is checked, and a null name crosses nothing.
bool PathCrossesLink(const char* name, const char16_t* wideName) {
  if (!IsEmpty(wideName) && IsWideApiAvailable()) return WidePathCrossesLink(wideName);
  return name != nullptr && AnsiPathCrossesLink(name);
}

// Creates each folder up to every backslash in turn, ignoring failures. With skipLast set,
// "a\b\c.txt" creates "a" and then "a\b".
void CreateFolderChain(const char* name, const char16_t* wideName, bool skipLast) {
  char ansiPrefix[kNameCapacity];
  if (!IsEmpty(wideName)) {
    // The ANSI name is walked alongside, one character per unit, until it ends.
    char16_t widePrefix[kNameCapacity];
    const char* ansi = name != nullptr ? name : "";
    for (int i = 0; i < kNameCapacity && wideName[i] != 0; i++) {
      if (wideName[i] == u'\\') {
        for (int k = 0; k < i; k++) widePrefix[k] = wideName[k];
        widePrefix[i] = 0;
        if (*ansi != 0) {
          // The ANSI cut point is where the ANSI walk has got to, which matches the wide prefix
          // only when each character takes one unit.
          const int cut = static_cast<int>(ansi - name);
          for (int k = 0; k < cut; k++) ansiPrefix[k] = name[k];
          ansiPrefix[cut] = 0;
        } else if (!WideToAnsi(widePrefix, ansiPrefix, kNameCapacity)) {
          ansiPrefix[0] = 0;
        }
        CreateFolder(ansiPrefix, widePrefix, 0);
      }
      if (*ansi != 0) ansi = NextCharPos(ansi);
    }
  } else if (name != nullptr) {
    for (const char* p = name; *p != 0 && p - name < kNameCapacity; p = NextCharPos(p)) {
      if (*p == '\\') {
        const int cut = static_cast<int>(p - name);
        for (int k = 0; k < cut; k++) ansiPrefix[k] = name[k];
        ansiPrefix[cut] = 0;
        CreateFolder(ansiPrefix, nullptr, 0);
      }
    }
  }
  // The whole path is made unless it ends in a separator (either kind here).
  if (!skipLast && name != nullptr && !IsSeparator(*LastCharPos(name))) {
    CreateFolder(name, wideName, 0);
  }
}

bool SetHandleTimes(OsHandle handle, const TimeFields* mtime, const TimeFields* ctime,
                    const TimeFields* atime) {
  FileTime values[3];
  const FileTime* chosen[3] = {};
  const TimeFields* given[3] = {mtime, ctime, atime};
  for (int i = 0; i < 3; i++) {
    // A time is used only when it is given, has a nonzero year and converts; otherwise a null
    // pointer is passed for it.
    if (given[i] != nullptr && given[i]->year != 0 && TimeToFileTime(*given[i], &values[i])) {
      chosen[i] = &values[i];
    }
  }
  // The OS call takes the times in the order creation, access, write, so the array entries are
  // passed reordered.
  return OsSetFileTimes(handle, chosen[1], chosen[2], chosen[0]);
}

void SetFolderTimes(const char* name, const TimeFields* mtime, const TimeFields* ctime,
                    const TimeFields* atime) {
  if (!OsCanSetFolderTimes()) return;
  const uint32_t attributes = GetAttributes(name, nullptr);
  const bool readOnly = attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0;
  // A read-only folder has its attributes cleared while its times are set, then gets its original
  // attributes back.
  if (readOnly) SetAttributes(name, nullptr, 0);
  const OsHandle folder = OsOpenFolderForTimes(name);
  if (folder != kInvalidHandle) {
    SetHandleTimes(folder, mtime, ctime, atime);
    OsCloseFile(folder);
  }
  if (readOnly) SetAttributes(name, nullptr, attributes);
}

DirSearch::DirSearch() : first(true), handle(kInvalidHandle), wideMaskDerived(false) {
  mask[0] = 0;
  wideMask[0] = 0;
}

DirSearch::~DirSearch() {
  if (handle != kInvalidHandle) OsFindClose(handle);
}

// A wideMask that the caller filled in directly (wideMaskDerived false) is kept as it is.
// wideMaskDerived becomes true even when the conversion fails.
void SetMask(DirSearch& search, const char* mask) {
  CopyCut(search.mask, mask, kNameCapacity);
  // A twin derived from an earlier mask would keep the UTF-16 search on that
  // old mask: it is derived again from the new one.
  if (search.wideMaskDerived) search.wideMask[0] = 0;
  if (search.wideMask[0] == 0) {
    search.wideMaskDerived = true;
    if (!AnsiToWide(search.mask, search.wideMask, kNameCapacity)) search.wideMask[0] = 0;
  }
  // The next NextEntry call closes any handle still open and starts a new search.
  search.first = true;
}

bool NextEntry(DirSearch& search, FoundEntry& out) {
  for (;;) {
    // Reset on every step, so after a false return out.error tells a failure apart from the end of
    // the entries.
    out.error = false;
    if (search.mask[0] == 0) return false;
    if (search.first && search.handle != kInvalidHandle) {
      // A search started again: the earlier one is finished with.
      OsFindClose(search.handle);
      search.handle = kInvalidHandle;
    }
    if (!SearchStep(search.mask, search.wideMask, &search.handle, out)) return false;
    out.isFolder = IsFolderAttr(out.attributes);
    search.first = false;
    // "." and ".." are skipped by looping to the next step.
    if (!IsDotName(out.name)) return true;
  }
}

bool FindOne(const char* name, const char16_t* wideName, FoundEntry& out) {
  out.error = false;
  // A name containing wildcards is refused with out.error false.
  if (HasWildcards(name, wideName)) return false;
  OsHandle handle = kInvalidHandle;
  if (!SearchStep(name, wideName, &handle, out)) return false;
  // A failed step never opened a handle, so there is only something to close after success.
  OsFindClose(handle);
  out.isFolder = IsFolderAttr(out.attributes);
  return true;
}

}  // namespace zub
