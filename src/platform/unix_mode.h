// Unix permission bits for extracted files and folders. Entries packed on a
// Unix host carry their st_mode in the attributes field; on a POSIX system
// the permission bits are given back so that, for example, a packed Setup
// script stays executable. Windows has no such bits: the call does nothing
// there.
#pragma once

#include <cstdint>

namespace zub {

// Gives the existing file or folder `name` ("\"-separated ANSI name) the
// permission bits mode & 0777, less the bits of the process's file-creation
// mask (umask). A symbolic link at the name is left alone and
// is never followed (false). Setuid, setgid and sticky bits are never set.
bool OsSetUnixMode(const char* name, uint32_t mode);

}  // namespace zub
