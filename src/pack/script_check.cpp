/*
 * Checks an installer script before packing and returns notices, each tied to a script line. The
 * text is read through the module's own ReadScriptLine, and a Checker moves between three states:
 * outside any block, inside a Text or License block, or skipping lines after a stray "{". Command
 * values are checked against how the module reads them. Program, shortcut target and icon names
 * are looked up in PackedNames, which holds the packed names in one form for comparison. An
 * unknown word-like keyword gets the closest command keyword by edit distance.
 */
#include "pack/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "frontend/post_actions.h"
#include "frontend/script_executor.h"

namespace zub {
namespace {

// Every command value comes before None, so None's value is the number of commands that
// ClosestScriptKeyword loops over.
constexpr int kCommandCount = static_cast<int>(ScriptCommand::None);

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The edits (insert, delete, replace, swap of neighbours) from a to b.
size_t EditDistance(const std::string& a, const std::string& b) {
  // A table of (a.size()+1) by (b.size()+1) cells. The extra test counts a swap of neighbours as
  // one edit, so "slient" is 1 from "silent".
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// A keyword-like word: what an author meant as a command, not a line of text.
bool IsWord(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

bool IsAbsoluteName(std::string_view name) {
  // A leading "/" or "\", or a colon as the second character, as in "C:\tools".
  return !name.empty() &&
         (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
}

// A program the system finds by its name alone (sh, xdg-open, notepad.exe).
bool FoundOnSearchPath(const std::string& name) {
  // A name with a separator is a path and is not looked up on the search path.
  if (name.find_first_of("/\\") != std::string::npos) return false;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
#ifdef _WIN32
  const char separator = ';';
#else
  const char separator = ':';
#endif
  std::string_view rest(path);
  while (!rest.empty()) {
    // PATH is cut at each separator and empty parts are skipped: "/usr/bin::/bin" tries "/usr/bin"
    // and then "/bin". Each folder is tried with the name and with ".exe" added.
    const size_t end = std::min(rest.find(separator), rest.size());
    const std::filesystem::path folder(std::string(rest.substr(0, end)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (folder.empty()) continue;
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / name, ec)) return true;
    if (std::filesystem::is_regular_file(folder / (name + ".exe"), ec)) return true;
  }
  return false;
}

// The script as text: a UTF-16 comment is read in UTF-8.
std::string ScriptText(const Bytes& file) {
  // FF FE marks UTF-16 little-endian. Each pair of bytes becomes one unit, low byte first, and an
  // odd last byte is left out.
  if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE) {
    std::u16string wide;
    for (size_t i = 2; i + 1 < file.size(); i += 2)
      wide.push_back(static_cast<char16_t>(file[i] | (file[i + 1] << 8)));
    const Bytes utf8 = EncodeUtf8(wide);
    return std::string(utf8.begin(), utf8.end());
  }
  return std::string(file.begin(), file.end());
}

// The fields of a value as the module cuts them; more than six are counted.
struct Fields {
  std::vector<std::string> items;  // at least six
};

Fields CutFields(const std::string& value) {
  Fields fields;
  std::unique_ptr<char[]> field(new char[kScriptItemCapacity]);
  const char* next = value.c_str();
  // A seventh field and later ones are cut too, to be reported.
  while (next != nullptr || fields.items.size() < size_t(kScriptFieldCount)) {
    next = CutScriptField(next, field.get());
    fields.items.emplace_back(field.get());
  }
  return fields;
}

class Checker {
 public:
  explicit Checker(const PackedNames* packed) : packed_(packed) {}

  // The raw text of a line runs from where the cursor stood up to the first NUL, CR or LF. It
  // gives the first character and the value, while the parsed ScriptLine gives the keyword. At the
  // end, a block still open is reported as empty if it collected nothing, and as unclosed
  // otherwise.
  std::vector<ScriptNotice> Run(const std::string& text) {
    ScriptCursor cursor{text.data(), text.data() + text.size()};
    std::unique_ptr<ScriptLine> line(new ScriptLine);
    uint32_t number = 0;
    for (;;) {
      const char* start = cursor.pos;
      if (!ReadScriptLine(cursor, *line)) break;
      number++;
      const char* end = start;
      while (end < cursor.end && *end != 0 && *end != '\r' && *end != '\n') end++;
      Line(number, std::string_view(start, size_t(end - start)), *line);
    }
    if (state_ == State::Block) {
      if (!blockCollected_) {
        Note(blockLine_, blockCommand_ + " has no block after it: its text is empty");
      } else {
        Note(blockLine_, "the block of " + blockCommand_ +
                             " has no closing \"}\" line: it runs to the end of the script");
      }
    }
    return std::move(notices_);
  }

 private:
  enum class State { Outside, Block, Stray };

  void Note(uint32_t line, std::string text) { notices_.push_back({line, std::move(text)}); }

  void Line(uint32_t number, std::string_view raw, const ScriptLine& line) {
    // Only the first character of the raw line counts, so a "{" or "}" after a blank is not a
    // brace line. An empty line gives 0.
    const char first = raw.empty() ? 0 : raw[0];
    switch (state_) {
      case State::Block:
        BlockLine(number, first, line);
        return;
      case State::Stray:
        // After a stray "{", lines are skipped without notices until a "}" line.
        if (first == '}') state_ = State::Outside;
        return;
      case State::Outside:
        break;
    }
    if (first == '{') {
      Note(number,
           "\"{\" without a block: only Text without \"=\" and License take one; "
           "the lines up to \"}\" are read as commands");
      state_ = State::Stray;
      return;
    }
    if (first == '}') {
      Note(number, "\"}\" without a block");
      return;
    }
    const std::string_view trimmed = Trim(raw);
    // Lines starting with ";", "#" or "//" after the blanks are comments.
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || trimmed.starts_with("//"))
      return;
    const ScriptCommand command = FindScriptCommand(line.keyword);
    if (command == ScriptCommand::None) {
      UnknownKeyword(number, line.keyword);
      return;
    }
    // The value is everything after the first "=" in the raw line, blanks included. It is empty
    // when there is no "=".
    const size_t equals = raw.find('=');
    const std::string value(equals == std::string_view::npos ? std::string_view()
                                                             : raw.substr(equals + 1));
    Command(number, command, line.hasValue, value);
  }

  // A line of a Text or License block: the module reads it again as an
  // ordinary line, so one in the form of a command acts as one.
  void BlockLine(uint32_t number, char first, const ScriptLine& line) {
    if (first == '}') {
      state_ = State::Outside;
      return;
    }
    // Before any text of the block, a "{" line opens it quietly. Later, a "{" is text of the block
    // and gets a notice.
    if (!blockCollected_ && first == '{') return;
    if (first == '{') {
      Note(number, "this \"{\" is text of the block of line " + std::to_string(blockLine_) +
                       ": the block had begun before it (is there an empty line before it?)");
    }
    blockCollected_ = true;
    const ScriptCommand command = FindScriptCommand(line.keyword);
    if (command != ScriptCommand::None) {
      Note(number, std::string("this line of the block of line ") + std::to_string(blockLine_) +
                       " also acts as the command " + ScriptKeyword(command) +
                       "; start it with a blank if it is text");
    }
  }

  void UnknownKeyword(uint32_t number, std::string_view keyword) {
    const std::string trimmed(Trim(keyword));
    // If the keyword matches a command once trimmed, the author wrote blanks around it. For
    // example "Silent " is not Silent.
    const ScriptCommand meant = FindScriptCommand(trimmed.c_str());
    if (meant != ScriptCommand::None) {
      Note(number, Quoted(keyword) + " is not the command " + ScriptKeyword(meant) +
                       ": blanks around a keyword are part of it; write " + ScriptKeyword(meant) +
                       "=...");
      return;
    }
    // A line of text (several words, other signs) is a comment.
    if (!IsWord(trimmed)) return;
    const std::string closest = ClosestScriptKeyword(trimmed);
    Note(number, "unknown command " + Quoted(trimmed) +
                     (closest.empty() ? "" : " (did you mean " + closest + "?)") +
                     "; the line is ignored");
  }

  void Command(uint32_t number, ScriptCommand command, bool hasValue, const std::string& value) {
    const std::string name = ScriptKeyword(command);
    switch (command) {
      case ScriptCommand::SavePath:
      case ScriptCommand::ExtSign:
        if (!value.empty())
          Note(number, name + " takes no value: " + Quoted(value) + " is ignored");
        break;
      case ScriptCommand::Silent:
        // Only the first character counts: "Silent=12" acts as Silent=1, and a value not starting
        // with a digit acts as Silent=2.
        if (value.empty()) break;
        if (!std::isdigit(static_cast<unsigned char>(value[0]))) {
          Note(number, "Silent takes a digit: " + Quoted(value) + " acts as Silent=2");
        } else if (value.size() > 1) {
          Note(number,
               "Silent uses only the first character: this is Silent=" + value.substr(0, 1));
        }
        break;
      case ScriptCommand::Overwrite:
        if (value.empty()) break;
        if (value[0] < '0' || value[0] > '2') {
          Note(number, "Overwrite takes 0, 1 or 2: " + Quoted(value) + " changes nothing");
        } else if (value.size() > 1) {
          Note(number,
               "Overwrite uses only the first character: this is Overwrite=" + value.substr(0, 1));
        }
        break;
      case ScriptCommand::Text:
        // Text opens a block only without a value (no "="). License always opens one.
        if (!hasValue) StartBlock(number, name);
        break;
      case ScriptCommand::License:
        StartBlock(number, name);
        break;
      case ScriptCommand::TempMode: {
        // Only a value with a comma is cut into fields. For "Extract?,Title,x", the third field
        // "x" is reported as ignored.
        if (value.find(',') == std::string::npos) break;
        const Fields fields = CutFields(value);
        if (fields.items.size() > 2 && !fields.items[2].empty()) {
          Note(number, "TempMode uses two fields (question, title): the rest, from " +
                           Quoted(fields.items[2]) + ", is ignored");
        }
        break;
      }
      case ScriptCommand::Setup:
      case ScriptCommand::Presetup:
        if (value.empty()) {
          Note(number, name + " without a command line runs nothing");
          break;
        }
        Program(number, command, value);
        break;
      case ScriptCommand::Delete:
        if (Trim(value).empty()) Note(number, "Delete without a name deletes nothing");
        break;
      case ScriptCommand::Shortcut:
        Shortcut(number, value);
        break;
      case ScriptCommand::Title:
      case ScriptCommand::Path:
      case ScriptCommand::None:
        break;
    }
  }

  void StartBlock(uint32_t number, const std::string& command) {
    state_ = State::Block;
    blockLine_ = number;
    blockCommand_ = command;
    blockCollected_ = false;
  }

  bool Packed(const std::string& name) const {
    // A name without ".exe" also matches the packed ".exe" file, so "setup" finds "setup.exe".
    return packed_->contains(name) || packed_->contains(name + ".exe");
  }

  // A name to look for among the packed files: not absolute, and not made
  // by the environment of the installer's run.
  static bool Checkable(const std::string& name) {
    return !name.empty() && !IsAbsoluteName(name) && name.find('%') == std::string::npos;
  }

  void Program(uint32_t number, ScriptCommand command, const std::string& value) {
    // Without packed names (null), program names are not checked.
    if (packed_ == nullptr) return;
    std::string buffer = value;
    // The value is copied into a writable buffer of at least kProgramCommandCapacity bytes, padded
    // with NULs and always ending in at least one, for SplitProgramCommand.
    buffer.resize(std::max<size_t>(buffer.size() + 1, kProgramCommandCapacity), '\0');
    const ProgramCommand split = SplitProgramCommand(buffer.data());
    const std::string file = split.file;
    if (!Checkable(file)) return;
    // Presetup runs before extraction, so the notice is given when the file is packed, the
    // opposite of the Setup check.
    if (command == ScriptCommand::Presetup) {
      if (Packed(file)) {
        Note(number, "Presetup runs before the files are extracted: " + Quoted(file) +
                         " is packed but not there yet when it runs");
      }
      return;
    }
    // A Setup program is accepted if it is packed or found on this system's search path.
    if (!Packed(file) && !FoundOnSearchPath(file))
      Note(number, "Setup runs " + Quoted(file) + ", which is not among the packed files");
  }

  void Shortcut(uint32_t number, const std::string& value) {
    const Fields fields = CutFields(value);
    const std::vector<std::string>& f = fields.items;
    // Safe to index: CutFields always gives at least six items, and the seventh field and later
    // are reported.
    if (f.size() > size_t(kScriptFieldCount)) {
      Note(number, "Shortcut has six fields: the rest, from " + Quoted(f[kScriptFieldCount]) +
                       ", is ignored");
    }
    if (f[1].empty()) {
      Note(number, "Shortcut without a target (its second field) makes nothing");
      return;
    }
    if (packed_ == nullptr) return;
    std::string target = f[1];
    // A quoted target keeps only the text between the quotes, or everything after the opening
    // quote if it is never closed: "\"app.exe\" -x" gives "app.exe".
    if (target[0] == '"') {
      const size_t close = target.find('"', 1);
      target = target.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (Checkable(target) && !Packed(target)) {
      // The target may be followed by arguments after a blank.
      bool found = false;
      // Each part before a blank is tried in turn: "tool.exe --fast" finds "tool.exe", while "My
      // Tool.exe" was already tried whole.
      for (size_t blank = target.find(' '); blank != std::string::npos && !found;
           blank = target.find(' ', blank + 1)) {
        found = Packed(target.substr(0, blank));
      }
      if (!found) {
        Note(number, "the Shortcut's target " + Quoted(target) + " is not among the packed files");
      }
    }
    // The sixth field is the icon, checked the same way but without the split at blanks.
    if (Checkable(f[5]) && !Packed(f[5]))
      Note(number, "the Shortcut's icon " + Quoted(f[5]) + " is not among the packed files");
  }

  const PackedNames* packed_;
  std::vector<ScriptNotice> notices_;
  State state_ = State::Outside;
  uint32_t blockLine_ = 0;
  std::string blockCommand_;
  bool blockCollected_ = false;
};

// The form names are compared in: "\" between parts, no "./" in front, and
// on Windows without case.
std::string PackedForm(std::string_view name) {
  // "./dir/a.exe" becomes "dir\a.exe"; on Windows it is also lowercased, so names compare without
  // case.
  std::string form(name);
  std::replace(form.begin(), form.end(), '/', '\\');
  while (form.starts_with(".\\")) form.erase(0, 2);
#ifdef _WIN32
  form = Lower(form);
#endif
  return form;
}

}  // namespace

PackedNames::PackedNames(const std::vector<SourceItem>& items) {
  // Each item's relative path is added in its archive-style form.
  for (const SourceItem& item : items) add(ArchiveStyleName(item.relative));
}

void PackedNames::add(std::string_view name) {
  names_.insert(PackedForm(name));
}

bool PackedNames::contains(std::string_view name) const {
  return names_.count(PackedForm(name)) != 0;
}

std::vector<ScriptNotice> CheckScript(const Bytes& file, const PackedNames* packed) {
  return Checker(packed).Run(ScriptText(file));
}

std::string ClosestScriptKeyword(std::string_view keyword) {
  const std::string lower = Lower(keyword);
  std::string best;
  // A keyword is suggested only if its distance is below max(1, length/3) + 1. "slient" (6
  // letters) allows up to 2 edits, and a 2-letter word allows 1. With strict "<", the first
  // keyword with the best distance is the one kept.
  size_t bestDistance = std::max<size_t>(1, lower.size() / 3) + 1;
  for (int i = 0; i < kCommandCount; i++) {
    const char* candidate = ScriptKeyword(static_cast<ScriptCommand>(i));
    const size_t distance = EditDistance(lower, Lower(candidate));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace zub
