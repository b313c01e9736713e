// The volume switch of multi-volume sets. Every volume is an archive of its
// own (marker, main block, blocks, end block); an entry's packed data may end
// in one volume and go on in the next, where a block of the same name with
// FromPreviousVolume carries the continuation. The switch closes the current
// volume, works out the next one's name, opens it (asking the user when it is
// missing), identifies it and positions the reader at the continuation.
//
// Names: with the main block's NumberedVolumes the number in the file name
// counts up (set.part1.exe, set.part2.zub, ... set.part10.zub); otherwise
// the extension does (set.exe, set.z00, set.z01, ...).
#pragma once

#include <cstddef>
#include <cstdint>

#include "unpack/unpack_stream.h"

namespace zub {

class ArchiveReader;

// Switches `archive` to its next volume. `stream` is the unpack stream that
// reads a split entry's data (null for the extraction driver's own calls);
// on success its per-part fields are set up for the new part. On failure
// ("The required volume is absent") the reader is back on the previous
// volume at its previous position.
//
// `expectedName` (a kNameCapacity buffer, may be null) holds the name the
// current volume has in the set as first opened; it is advanced on success.
// When the user supplied a volume from elsewhere, the volume after it is
// looked for there first and then under this name, beside the others.
bool NextVolume(ArchiveReader& archive, UnpackStream* stream, uint8_t command,
                char* expectedName = nullptr);

// Changes `name` (a kNameCapacity buffer) into the next volume's name. False,
// with `name` unchanged, when the result would not fit the buffer.
bool NextVolumeName(char* name, bool extensionScheme);

// Offset of the last digit of the volume number in `name`; only the file
// name counts (digits of folders never do). -1 when the file name holds no
// digit.
ptrdiff_t VolumeNumberPos(const char* name);

// Lets an unpack stream reading a service block's data cross volumes.
class ServiceVolumeLink final : public VolumeLink {
 public:
  explicit ServiceVolumeLink(ArchiveReader& archive, char* expectedName = nullptr)
      : archive_(archive), expectedName_(expectedName) {}
  bool EntryContinuesInNextVolume() override;
  int64_t CurrentBlockStart() override;
  bool NextVolume(UnpackStream& stream, uint8_t command) override;

 private:
  ArchiveReader& archive_;
  char* expectedName_;
};

}  // namespace zub
