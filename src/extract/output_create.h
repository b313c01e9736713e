// Creating the output of an entry at its output name: what already stands
// there is put to the user (replace, keep, rename, cancel); missing parent
// folders and read-only files are dealt with; an archived name that is only
// the short alias of an unrelated existing file does not overwrite it.
#pragma once

#include <cstdint>

#include "platform/os_api.h"

namespace zub {

class DiskFile;

// Creates `file` at `name` (kNameCapacity bytes; a rename changes it and
// clears nameWide). Without a file only the decision is made and, on
// replace, the object in the way is removed so that a folder can be made
// there. skipped is set when the user kept the existing object. Reports
// nothing; a cancel is the fatal user break.
//
// A name that passes through a symbolic link (or a Windows reparse point),
// or that is the archive being read (`source`, when given), is refused
// without a question: false with skipped unset.
bool CreateOutput(DiskFile* file, char* name, uint32_t dosTime, uint64_t size, bool* skipped,
                  char16_t* nameWide, const OsFileId* source = nullptr);

// When `name` is only the short (8.3) alias of an existing file with another
// long name, that file is given a new alias so that the name is free; true
// when it was. Names have no short alias on POSIX: always false there.
bool ResolveShortNameClash(const char* name, const char16_t* nameWide);

}  // namespace zub
