// The installer script checked before it is packed: what the module would
// silently ignore or get wrong. The module reads the script with no syntax
// errors at all (a misspelt command is just another ignored line); this
// check reads it with the module's own line reader and keyword table and
// says, line by line:
// - a keyword that is no command (with the closest command), blanks around
//   a keyword;
// - a value the command ignores (SavePath=1, Overwrite=3, Silent=yes, a
//   seventh Shortcut field, ...) and a command that needs a value and has
//   none;
// - a block without its "}", a "{" or "}" outside a block, a "{" taken as
//   text, a block line that acts as a command;
// - with the packed names known: a file named by Setup or Shortcut that is
//   not packed, and a packed file named by Presetup (which runs before the
//   extraction, so the file is not there yet).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/source_tree.h"

namespace zub {

struct ScriptNotice {
  uint32_t line = 0;  // 1 for the first line
  std::string text;
};

// The names an archive will hold, as they are extracted (relative to the
// destination, "\"-separated).
class PackedNames {
 public:
  PackedNames() = default;
  explicit PackedNames(const std::vector<SourceItem>& items);
  void add(std::string_view name);
  // A name as a script writes it: "/" or "\" separated, "./" in front allowed.
  bool contains(std::string_view name) const;

 private:
  std::set<std::string> names_;
};

// Checks the bytes of a comment file (UTF-16 with its byte-order mark, or
// text in the system's code page). packed: the archive's names, or null
// when they are not known (then no file is looked for).
std::vector<ScriptNotice> CheckScript(const Bytes& file, const PackedNames* packed);

// The command closest to a keyword that is none, or empty when no command
// is close (for "Titel" it is "Title").
std::string ClosestScriptKeyword(std::string_view keyword);

}  // namespace zub
