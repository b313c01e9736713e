// The archive comment and the data of service blocks.
//
// The comment is the installer's script. It lives in a service block named
// "CMT" among the service blocks right after the main block, packed like a
// file's data, as ANSI text or (attribute bit 0x01) as UTF-16 little-endian.
// The same unpacking serves every service block: its data goes either into
// memory or into an open file (security descriptors and alternate streams).
#pragma once

#include <cstdint>

#include "common/growable.h"

namespace zub {

class ArchiveReader;
class DiskFile;

// The memory form refuses service data whose header claims more than this:
// real comments and security descriptors stay far below it, and a damaged
// header must not make the module allocate gigabytes.
inline constexpr uint32_t kServiceDataMemoryLimit = 16u << 20;

// Reads the archive's comment into text as ANSI bytes (not terminated; the
// count is the length). True when at least one byte was obtained. The file
// position of the archive is the same afterwards.
bool ReadComment(ArchiveReader& archive, ByteArray& text);

// Unpacks the data of the archive's current service entry into bytes (when
// file is null) or into the open file. A damaged header or a CRC mismatch
// records exit code 3; an unknown method or version, an encrypted entry
// without a password and an absurd size in the memory form fail quietly.
// expectedVolume, when given, is the caller's record of the volume it
// expects next: data that goes on into further volumes moves it along.
bool UnpackServiceData(ArchiveReader& archive, ByteArray* bytes, DiskFile* file,
                       char* expectedVolume = nullptr);

}  // namespace zub
