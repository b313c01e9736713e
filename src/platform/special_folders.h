// The system folders the installer script refers to: where programs are
// installed, the temp folder for the temp mode, and the removal of a whole
// folder tree. Names are in the system's own form, "\"-separated (on POSIX
// the "/" of the system becomes "\", as everywhere inside the installer).
#pragma once

#include <cstdint>

namespace zub {

// The folder programs are installed under, without a trailing separator
// added. Windows: the "ProgramFilesDir" value of the machine's current
// version key. POSIX: /opt for root, otherwise $XDG_DATA_HOME (an absolute
// path) or ~/.local/share. False, with out empty, when none is known.
bool ProgramFilesFolder(char* out, uint32_t capacity);

// The system's temp folder. Windows: as the system gives it. POSIX: $TMPDIR,
// or /tmp when it is not set.
bool SystemTempFolder(char* out, uint32_t capacity);

enum class TempClaim { Claimed, Taken, Failed };

// Claims a name for a fresh temp folder by creating the folder at once (on
// POSIX with owner-only access), so a name someone else has put there (a
// folder, a file or a link) is never reused: it is Taken.
TempClaim ClaimTempFolder(const char* name);

// Removes a folder and everything in it, silently and without asking. Links
// inside it are removed, never followed. True when the folder is gone.
bool RemoveFolderTree(const char* name);

}  // namespace zub
