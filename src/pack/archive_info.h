// zubpack info: what an archive or installer is made of, without extracting
// it: the module and its translation block in front of the archive, the
// volumes, solid and encrypted, the methods of the entries, and what the
// comment (the installer's script) holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace zub {

struct ArchiveInfo {
  uint64_t fileSize = 0;
  uint64_t archiveOffset = 0;    // where the archive starts in the file
  uint64_t moduleSize = 0;       // the installer module in front of it (0: plain archive)
  uint64_t translationSize = 0;  // the translation block between them
  uint32_t volumes = 1;
  bool solid = false;
  bool encryptedHeaders = false;
  uint32_t encryptedEntries = 0;
  uint64_t files = 0, folders = 0, links = 0;
  uint64_t size = 0, packed = 0;
  // Entries by how they are packed: "stored", "LZ", "PPMd", "solid
  // continuation" (an entry that goes on with the state before it, whose
  // method the start of its data does not show), "encrypted".
  std::map<std::string, uint64_t> methods;
  // Compressed entries by the level written in their header (1 to 5).
  std::map<int, uint64_t> levels;
  bool hasComment = false;
  uint64_t commentBytes = 0;
  uint32_t commentLines = 0;
  std::string commentFirstLine;       // UTF-8 as stored, control characters kept
  std::vector<std::string> commands;  // the script's commands, in order, each once
  bool damaged = false;
};

// Reads the archive or installer. Throws PackError when the file is no
// archive. `password` opens archives with encrypted headers.
ArchiveInfo ReadArchiveInfo(const std::filesystem::path& archive, const std::string& password = {});
void PrintArchiveInfo(const ArchiveInfo& info, std::ostream& out);

}  // namespace zub
