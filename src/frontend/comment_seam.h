// Reading the archive comment for the run.
//
// PENDING: the comment reader of the archive side is not built yet; until
// it is, ReadArchiveComment reports that the archive has no comment, so the
// installer runs without a script.
#pragma once

#include <cstdint>

namespace zub {

class ArchiveReader;

// Reads the comment of the open archive into a heap text of *length + 1
// bytes with a terminating NUL (freed with MemFree). False, with *text null
// and *length 0, when there is no comment.
bool ReadArchiveComment(ArchiveReader& reader, char** text, uint32_t* length);

}  // namespace zub
