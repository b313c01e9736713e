// What the packer asks the system about a file or folder it packs: its
// modification time to 100 ns, and its attributes in the form of the host it
// runs on (Windows attribute bits, or the Unix st_mode); and where the packer
// itself lies, to find the module beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zub {

struct SourceTime {
  int64_t seconds = 0;    // since 1970-01-01 UTC
  uint32_t fraction = 0;  // 100 ns units within the second
};

// False with a reason (may be empty) when the time cannot be read.
bool ReadSourceTime(const std::filesystem::path& path, SourceTime* out, std::string* why);
// The host system byte and the attributes of the entry for path.
bool ReadSourceAttributes(const std::filesystem::path& path, bool folder, uint8_t* hostSystem,
                          uint32_t* attributes);

// A symbolic link itself, not what it points to: its own modification time,
// its mode (the Unix st_mode, link type included) and the text it points to.
// False where the system has no such links, or when it cannot be read.
bool ReadLinkSource(const std::filesystem::path& path, SourceTime* time, uint32_t* mode,
                    std::string* target);
// The identity of a folder (device and number), by which a walk that
// follows links knows the folders it is inside. False when unknown.
bool SourceFolderIdentity(const std::filesystem::path& path, uint64_t* device, uint64_t* number);

// The packer's own file, empty when the system does not say.
std::filesystem::path RunningProgramPath();
// The module's file name on this system.
extern const char* const kModuleFileName;

}  // namespace zub
