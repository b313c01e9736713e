// What the packer packs: the inputs walked into one list of files, folders
// and links, in a fixed order (each folder before its contents, the entries
// of a folder sorted by the bytes of their names), so that the same tree
// gives the same archive whatever order the system lists it in.
//
// Links and names the archive cannot hold are decided here, once: a
// symbolic link is skipped, stored as a link entry, or followed (never into
// a folder the walk is already inside); a name that is not valid UTF-8 is
// skipped with a warning that shows its bytes, or stops the walk when asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zub {

enum class LinkPolicy {
  Skip,    // warned about, not packed
  Store,   // a link entry: the Unix host, the link's mode, its target as data
  Follow,  // what it points to, under the link's name
};

enum class SourceKind { File, Folder, Link };

struct SourceItem {
  std::filesystem::path path;      // where it is read from
  std::filesystem::path relative;  // its name in the archive
  SourceKind kind = SourceKind::File;
  uint64_t size = 0;  // file data; for a link, the length of its target
};

struct SourceWalkOptions {
  LinkPolicy links = LinkPolicy::Skip;
  // A name that cannot be converted stops the walk (PackError) instead of
  // being skipped.
  bool strictNames = false;
  // Receives each warning (without a prefix); none: warnings are dropped.
  std::function<void(const std::string&)> warn;
};

// Walks every input (files, and folders recursively); each input is named
// relative to its parent folder. Throws PackError for an input that does not
// exist, a folder that cannot be listed, and (strictNames) a bad name.
std::vector<SourceItem> WalkSources(const std::vector<std::filesystem::path>& inputs,
                                    const SourceWalkOptions& options);

// A path as the user reads it in a message: UTF-8 as it is, every byte that
// is no part of a valid UTF-8 character and every control character as \xNN.
std::string ShownPath(const std::filesystem::path& path);

// The name in the archive's form: "\" between the parts.
std::string ArchiveStyleName(const std::filesystem::path& relative);

}  // namespace zub
