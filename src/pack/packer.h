// The packer's commands behind zubpack: create an archive (or an installer:
// module followed by the archive) from files and folders, and list an
// archive through the module's own block reader. Failures are thrown as
// PackError with a message for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/pack_method.h"
#include "pack/source_tree.h"

namespace zub {

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a create run tells while it works; every call is optional.
struct CreateProgress {
  virtual ~CreateProgress() = default;
  // Before the first entry: the bytes of file data to come.
  virtual void begin(uint64_t /*totalBytes*/) {}
  // An entry is about to be packed (its archive name, "\"-separated).
  virtual void entry(const std::string& /*name*/, SourceKind /*kind*/) {}
  // This many more bytes of file data are done; a negative count takes back
  // bytes that are packed again (a file stored after all).
  virtual void advance(int64_t /*bytes*/) {}
  virtual void end() {}
};

struct CreateOptions {
  std::filesystem::path output;
  std::vector<std::filesystem::path> inputs;
  std::optional<std::filesystem::path> commentFile;
  // When set, this module is written first and the output made executable.
  std::optional<std::filesystem::path> module;
  // With a module: a translation block written between the module and the
  // archive.
  std::optional<std::filesystem::path> langFile;
  // 0 stores everything; 1 (fastest) to 5 (best) compress. (zubpack's
  // default is 3; callers of the library get stored entries unless they ask.)
  int level = 0;
  // One solid stream: every file after the first continues the decoder
  // state of the files before it.
  bool solid = false;
  // Nonzero: the archive is written as a set of volumes of at most this
  // many bytes each (the first one holds the module).
  uint64_t volumeSize = 0;
  bool numberedVolumes = true;  // name.part1.exe, ...; else name.exe, name.z00, ...
  // Filters for executable code and fixed-width records, at levels 3 and up.
  bool filters = true;
  // Not empty: every file's data is encrypted with a key from this password.
  std::string password;
  // With a password: the headers too (names and sizes are hidden; the
  // password is asked for before anything can be listed).
  bool encryptHeaders = false;
  // 36 (the newer encryption version) or 29 (the older one).
  uint8_t cryptVersion = 36;
  // LZ, PPMd, or auto: from level 3 on, each entry (in a solid archive, the
  // first compressed one for all) by a trial of both on its start.
  MethodOptions method;
  // Symbolic links among the inputs, and names that cannot be converted.
  LinkPolicy links = LinkPolicy::Skip;
  // Warnings (skipped links and names, the script's notices) stop the run
  // before anything is written.
  bool strict = false;
  // Receives each warning; none: they are dropped.
  std::function<void(const std::string&)> warn;
  CreateProgress* progress = nullptr;
  // Set (SOURCE_DATE_EPOCH): the time of what has no time of its own (the
  // comment, the folders), in seconds since 1970-01-01 UTC.
  std::optional<int64_t> sourceDateEpoch;
  // Threads that compress files: 0 takes one per processor, 1 packs on the
  // calling thread alone. The archive is the same for every count. Non-solid
  // archives share their files out; a solid one is coded on the calling
  // thread, the others reading and trying the files ahead of it.
  int threads = 0;
};

struct CreateSummary {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t bytes = 0;                          // file data
  uint64_t packed = 0;                         // file data as written (compressed or stored)
  std::vector<std::filesystem::path> volumes;  // the files written, when split
};

// Packs every input (files, and folders recursively) under its name relative
// to its parent folder. Files and the comment are compressed at the level
// asked for and stored when that does not make them smaller. Throws
// PackError; a partly written output is removed.
CreateSummary CreateArchive(const CreateOptions& options);

// The archive name of a relative path: "\" separators; the UTF-16 form is
// returned when the name is not plain ASCII, with the OEM rendering in `name`.
void ArchiveName(const std::filesystem::path& relative, std::string& name,
                 std::u16string& wideName);

// The module zubpack uses by default: zubsfx (zubsfx.exe on Windows) beside
// the running packer.
std::filesystem::path DefaultModulePath(const char* argv0);

struct ListedEntry {
  std::string name;  // UTF-8
  bool folder = false;
  uint64_t size = 0;
  uint64_t packed = 0;
  std::string time;        // local modification time, "YYYY-MM-DD hh:mm:ss"
  std::string attributes;  // "drwxr-xr-x" for Unix hosts, "DRHSA" letters otherwise
  uint8_t hostSystem = 0;
  uint32_t crc = 0;
};

struct Listing {
  uint32_t markerOffset = 0;
  bool hasComment = false;
  bool solid = false;
  std::vector<ListedEntry> entries;
  bool damaged = false;  // the reader met a damaged or truncated header
};

// Reads a plain archive or an installer. Throws PackError when the file is
// no archive.
// `password` opens archives with encrypted headers (empty: none is given and
// such an archive cannot be listed).
Listing ListArchive(const std::filesystem::path& archive, const std::string& password = {});
void PrintListing(const Listing& listing, std::ostream& out);

}  // namespace zub
