// What the archive records about an entry beyond its contents: the
// modification time and attributes (from the entry), and from service blocks
// that follow it the security descriptor ("ACL") and alternate data streams
// ("STM"). Security descriptors and streams exist only on the NT family;
// elsewhere those blocks are skipped.
//
// On POSIX the attributes become permissions: read-only clears the write
// bits, and an entry packed on a Unix host gets back its own permission bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub {

class ArchiveReader;
class DiskFile;
struct FileEntry;

// No Unix permission bits to restore.
inline constexpr uint32_t kNoUnixMode = 0xFFFFFFFFu;

// The permission bits (mode & 0777) of an entry packed on a Unix host, whose
// attributes field holds its st_mode; kNoUnixMode for other hosts. To be
// taken before NormalizeForeignAttributes replaces the attributes.
uint32_t ArchivedUnixMode(const FileEntry& entry);

// A written file: modification time, Close, attributes, then the Unix
// permission bits (unless kNoUnixMode).
void FinishFile(DiskFile& file, const FileEntry& entry, uint32_t unixMode);
// A created or existing folder: its modification time, then the Unix
// permission bits, with owner access kept so that the entries that follow can
// be written into it.
void FinishFolder(const char* name, const FileEntry& entry, uint32_t unixMode);

// Applies the archive's current service block to the entry written last:
// "ACL" (only with restoreSecurity) and "STM"; other names do nothing.
// destNameWide may be null. expectedVolume is the driver's record of the
// volume it expects next, moved along when the block's data goes on into
// further volumes.
void ApplyServiceBlock(ArchiveReader& archive, bool restoreSecurity, const char* destName,
                       const char16_t* destNameWide, char* expectedVolume);

// The path an "STM" block writes to: `base` (the file's name; ".\" goes before
// a one-letter name, which would otherwise read as a drive) followed by the
// stream name held in the block's sub-data as UTF-16 little-endian text. That
// name must be a named stream of the file itself (":name", optionally
// ":name:type"): with a separator in it the path could lead out of the
// destination, and without a name it would be the file's own data.
enum class StreamPathResult { Ready, TooLong, NotAStream };
StreamPathResult BuildStreamPath(const char16_t* base, const uint8_t* subData, size_t subBytes,
                                 char16_t* path);

// Enables the security and restore privileges, once per process.
void EnablePrivileges();
void RestoreSecurity(ArchiveReader& archive, const char* destName, const char16_t* destNameWide,
                     char* expectedVolume);
void RestoreStream(ArchiveReader& archive, const char* destName, const char16_t* destNameWide,
                   char* expectedVolume);

}  // namespace zub
