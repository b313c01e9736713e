// Name-based file-system helpers: existence and attribute queries, attribute
// changes, removal, folder creation (single folders and whole chains),
// folder times, full paths, and a directory search that returns everything
// extraction and the front end need to know about an existing file.
//
// Every helper takes a name pair: the ANSI name and an optional UTF-16 name
// (null or empty for none). The helpers report nothing; callers do.
#pragma once

#include <cstdint>

#include "common/front_end.h"
#include "common/times.h"
#include "platform/os_api.h"

namespace zub {

// The attribute query does not fail.
bool NameExists(const char* name, const char16_t* wideName);
// The system's attributes, kInvalidAttributes on failure.
uint32_t GetAttributes(const char* name, const char16_t* wideName);
bool SetAttributes(const char* name, const char16_t* wideName, uint32_t attributes);
bool ClearAttributes(const char* name, const char16_t* wideName);
// Valid attributes with the folder bit.
bool IsFolderAttr(uint32_t attributes);
bool RemoveFile(const char* name, const char16_t* wideName);
// The full path of name (out holds kNameCapacity bytes); name itself when
// the system cannot give one that fits. out may be name.
void FullPathOf(const char* name, char* out);

// True when a relative name passes through, or ends in, a symbolic link (on
// Windows any reparse point: junctions and mount points too). Output below
// the destination never goes through one, whoever put it there. Absolute
// names are not examined: they are not archived names.
bool PathCrossesLink(const char* name, const char16_t* wideName);

// Results of CreateFolder.
inline constexpr int kFolderCreated = 0;
inline constexpr int kFolderFailed = 1;
inline constexpr int kFolderParentMissing = 2;

// Creates one folder and gives it attributes.
int CreateFolder(const char* name, const char16_t* wideName, uint32_t attributes);
// Creates every folder along a "\"-separated path; with skipLast the last
// part is left alone (it names a file). Results are ignored.
void CreateFolderChain(const char* name, const char16_t* wideName, bool skipLast);
// Sets the times of an open handle; a null or unset time (year 0), or one
// that is no calendar date, leaves that time of the file alone.
bool SetHandleTimes(OsHandle handle, const TimeFields* mtime, const TimeFields* ctime,
                    const TimeFields* atime);
// Sets the times of a folder by its ANSI name; each time may be null, and a
// time whose year is 0 counts as absent. A read-only folder keeps its
// attribute. Silently does nothing when the folder cannot be opened.
void SetFolderTimes(const char* name, const TimeFields* mtime, const TimeFields* ctime,
                    const TimeFields* atime);

// The result of one directory search step.
struct FoundEntry {
  char name[kNameCapacity];          // folder part of the mask + found name
  char16_t wideName[kNameCapacity];  // the same; empty for plain names
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;
  bool isFolder;
  TimeFields mtime, ctime, atime;             // local times
  char shortName[14];                         // alternate 8.3 name; empty when none
  FileTime rawCreation, rawAccess, rawWrite;  // UTC, as the system gave them
  bool error;  // the step failed for a reason other than an empty result
};

// An open directory search.
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  char mask[kNameCapacity];
  char16_t wideMask[kNameCapacity];
  bool first;
  OsHandle handle;
  // wideMask was derived from mask by SetMask (not given by the caller), so
  // the next SetMask derives it again instead of searching the old mask.
  bool wideMaskDerived;
};

// Sets the mask (its UTF-16 twin is filled when empty or when an earlier
// SetMask filled it); the next step starts a new search.
void SetMask(DirSearch& search, const char* mask);
// The next entry, never "." or ".."; false at the end or on failure.
bool NextEntry(DirSearch& search, FoundEntry& out);
// Looks up one existing name without wildcards.
bool FindOne(const char* name, const char16_t* wideName, FoundEntry& out);

}  // namespace zub
