// Splits a finished single-volume archive into a set of volumes of at most a
// given size: every volume gets the marker and the main block, the blocks
// that fit, and an end block (MoreVolumes on all but the last). An entry whose
// data does not fit is split: each part carries a copy of its header, the
// parts before the last with ToNextVolume and the CRC of that part's packed
// data, the parts after the first with FromPreviousVolume; the last keeps the
// CRC of the whole file. Headers are never split.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace zub {

enum class VolumeNaming {
  Numbered,   // name.part1.exe, name.part2.zub, ...
  Extension,  // name.exe, name.z00, name.z01, ...
};

// The smallest volume size accepted.
inline constexpr uint64_t kMinVolumeSize = 64;

// "100000", "64k", "10M", "2G" (binary multiples). Throws PackError.
uint64_t ParseVolumeSize(const std::string& text);

// The first volume's name for an output name.
std::filesystem::path FirstVolumeName(const std::filesystem::path& output, VolumeNaming naming);
// The volume after `volume` under the module's naming rules. Throws PackError
// when the name cannot grow any further.
std::filesystem::path FollowingVolumeName(const std::filesystem::path& volume, VolumeNaming naming);

// Splits `single` (an archive that starts with the marker) into volumes
// named after `output`; `module` (may be empty) starts the first volume and
// counts into its size. An archive with encrypted headers needs `password`:
// its headers are opened and each volume's sealed again. Returns the volumes
// written. Throws PackError; the volumes written so far are removed then.
std::vector<std::filesystem::path> SplitIntoVolumes(const std::filesystem::path& single,
                                                    const std::filesystem::path& output,
                                                    uint64_t volumeSize, VolumeNaming naming,
                                                    const Bytes& module,
                                                    const std::string& password = {});

}  // namespace zub
