/*
 * Turns the packer's inputs into one flat list of SourceItems and renders paths for messages and
 * archive names. WalkSources runs one Walker per call: Input resolves an input's own name, Visit
 * checks the name and its link status, VisitLink applies the link policy, Place sorts files from
 * folders, and Folder lists, sorts and recurses back into Visit. The walker appends to the
 * caller's vector as it goes, so each folder comes before its contents. Its inside_ set holds the
 * identities of the folders the walk is currently inside.
 */
#include "pack/source_tree.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>

#include "pack/packer.h"
#include "pack/source_file.h"

namespace zub {
namespace fs = std::filesystem;
namespace {

// The length of the UTF-8 character at text[i], or 0 when the bytes there
// are none (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8CharLength(const std::string& text, size_t i) {
  // Worked example: "é" is C3 A9; the lead C3 gives length 2 and value 3, then (3 << 6) | 0x29 =
  // 0xE9, so the result is 2. The leads C0 and C1 can only start overlong forms, so they fall
  // through to 0.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as invalid, not as a short read past the
  // end.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; k++) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong three- and four-byte forms are rejected here (E0 80 80 decodes to 0 < 0x800), as are
  // surrogates and values past U+10FFFF.
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// The bytes of a name on this system: UTF-8 where names are bytes.
std::string NameBytes(const fs::path& path) {
#ifdef _WIN32
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    // A lone surrogate: every unit that is not ASCII as \uXXXX.
    std::string text;
    char unit[8];
    // The fallback is readable, but it is not the UTF-8 of the name.
    for (const wchar_t c : path.native()) {
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else {
        std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(c));
        text += unit;
      }
    }
    return text;
  }
#else
  // Here names are already bytes and are returned unchanged, valid or not.
  return path.native();
#endif
}

bool ValidName(const fs::path& name) {
#ifdef _WIN32
  // UTF-16 names: the conversion itself says whether the name is whole.
  try {
    (void)name.u8string();
    return true;
  } catch (const std::exception&) {
    return false;
  }
#else
  // An empty name passes; any byte sequence that Utf8CharLength rejects fails the whole name.
  const std::string& text = name.native();
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8CharLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
#endif
}

struct FolderId {
  uint64_t device = 0, number = 0;
  auto operator<=>(const FolderId&) const = default;
};

class Walker {
 public:
  Walker(const SourceWalkOptions& options, std::vector<SourceItem>& items)
      : options_(options), items_(items) {}

  void Input(const fs::path& input) {
    fs::path base = input.lexically_normal();
    // A trailing separator leaves an empty filename after normalizing, so the parent is used
    // instead.
    if (!base.has_filename()) base = base.parent_path();  // "dir/" -> "dir"
    fs::path relative = base.filename();
    // For "." or "..", the absolute folder's own name is used; "." in /home/x/proj becomes "proj".
    if (relative.empty() || relative == "." || relative == "..")
      relative = fs::absolute(base).lexically_normal().filename();
    // A root such as "/" has no filename even as an absolute path.
    if (relative.empty()) throw PackError("cannot pack a root folder: " + ShownPath(input));
    std::error_code ec;
    // symlink_status lets a dangling link count as present, so it reaches the link policy instead
    // of failing here.
    if (!fs::exists(fs::symlink_status(base, ec))) {
      throw PackError("input not found: " + ShownPath(input));
    }
    Visit(base, relative);
  }

 private:
  void Warn(const std::string& text) {
    if (options_.warn) options_.warn(text);
  }

  void Visit(const fs::path& path, const fs::path& relative) {
    // Only the last part is checked; the parts above it were checked when their folders were
    // visited.
    if (!ValidName(relative.filename())) {
      const std::string text =
          "the name of " + ShownPath(path) + " is not valid UTF-8 and cannot be stored";
      if (options_.strictNames) throw PackError(text);
      Warn(text + "; skipped");
      return;
    }
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    if (ec) throw PackError("cannot read " + ShownPath(path) + ": " + ec.message());
    if (fs::is_symlink(own)) {
      VisitLink(path, relative);
      return;
    }
    Place(path, relative, own);
  }

  void VisitLink(const fs::path& path, const fs::path& relative) {
    switch (options_.links) {
      case LinkPolicy::Skip:
        Warn("skipped the symbolic link " + ShownPath(path) +
             " (--links store keeps it, --links follow packs what it points to)");
        return;
      case LinkPolicy::Store: {
        SourceTime time;
        uint32_t mode = 0;
        std::string target;
        if (!ReadLinkSource(path, &time, &mode, &target)) {
          Warn("skipped the symbolic link " + ShownPath(path) + ": it cannot be stored here");
          return;
        }
        // The size recorded for a link is the length of its target text.
        items_.push_back({path, relative, SourceKind::Link, target.size()});
        return;
      }
      case LinkPolicy::Follow: {
        std::error_code ec;
        // fs::status follows the link, unlike the symlink_status used in Visit.
        const fs::file_status target = fs::status(path, ec);
        if (ec || !fs::exists(target)) {
          Warn("skipped the symbolic link " + ShownPath(path) + ": what it points to is missing");
          return;
        }
        // A followed link to a folder reaches Folder under the link's name, where the cycle check
        // applies.
        Place(path, relative, target);
        return;
      }
    }
  }

  void Place(const fs::path& path, const fs::path& relative, const fs::file_status& status) {
    if (fs::is_regular_file(status)) {
      std::error_code ec;
      const uint64_t size = fs::file_size(path, ec);
      if (ec) throw PackError("cannot read " + ShownPath(path) + ": " + ec.message());
      items_.push_back({path, relative, SourceKind::File, size});
    } else if (fs::is_directory(status)) {
      Folder(path, relative);
    } else {
      Warn("skipped " + ShownPath(path) + ": not a file, folder or link");
    }
  }

  void Folder(const fs::path& path, const fs::path& relative) {
    FolderId id;
    // When the identity is unknown, this folder is neither checked against nor added to inside_.
    const bool known = SourceFolderIdentity(path, &id.device, &id.number);
    // Example: a link at a/b/up pointing to a finds a's identity in inside_ and is skipped.
    if (known && inside_.count(id) != 0) {
      Warn("skipped the symbolic link " + ShownPath(path) +
           ": it leads back into a folder that contains it");
      return;
    }
    items_.push_back({path, relative, SourceKind::Folder, 0});
    std::vector<fs::path> children;
    std::error_code ec;
    // Listing stops at the first error; that error is thrown after the loop.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      children.push_back(it->path().filename());
    if (ec) throw PackError("cannot list " + ShownPath(path) + ": " + ec.message());
    // By the bytes of the names: the same order on every system and run.
    std::sort(children.begin(), children.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    // The folder is inserted only while its children are walked and erased afterwards. Two sibling
    // links to the same folder are therefore both packed; only a path back into an ancestor is
    // refused.
    if (known) inside_.insert(id);
    for (const fs::path& child : children) Visit(path / child, relative / child);
    if (known) inside_.erase(id);
  }

  const SourceWalkOptions& options_;
  std::vector<SourceItem>& items_;
  std::set<FolderId> inside_;  // the folders the walk is in
};

}  // namespace

std::vector<SourceItem> WalkSources(const std::vector<fs::path>& inputs,
                                    const SourceWalkOptions& options) {
  std::vector<SourceItem> items;
  Walker walker(options, items);
  // Inputs keep the caller's order; only the entries inside folders are sorted.
  for (const fs::path& input : inputs) walker.Input(input);
  return items;
}

std::string ShownPath(const fs::path& path) {
  const std::string text = NameBytes(path);
  std::string shown;
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const size_t length = Utf8CharLength(text, i);
    // Invalid and control bytes are escaped one byte at a time, so a lone FF becomes "\xff" and
    // the scan resumes at the next byte.
    if (length == 0 || c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
      i++;
      continue;
    }
    shown.append(text, i, length);
    i += length;
  }
  return shown;
}

std::string ArchiveStyleName(const fs::path& relative) {
  std::string name;
  for (const fs::path& part : relative) {
    // The separator goes only between parts, never in front or at the end.
    if (!name.empty()) name += '\\';
    name += NameBytes(part);
  }
  return name;
}

}  // namespace zub
