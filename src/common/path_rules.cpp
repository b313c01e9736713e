#include "common/path_rules.h"

#include <cstring>

#include "common/charset.h"

namespace zub {
namespace {

bool IsSingleByteChar(const char* p) {
  return NextCharPos(p) == p + 1;
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters from `s` up to `end`.
size_t CharCount(const char* s, const char* end) {
  size_t n = 0;
  for (; s < end && *s != 0; s = NextCharPos(s)) n++;
  return n;
}

template <typename C>
const C* FindBackslash(const C* s) {
  for (; *s != 0; s++)
    if (*s == '\\') return s;
  return nullptr;
}

// The start of the part of an archived path that stays inside the destination.
// Shared by the byte and the UTF-16 form: every character it looks at is a
// single byte in any code page, and the first scan is byte-wise on purpose.
template <typename C>
const C* SafeStart(const C* name) {
  const C* start = name;
  // Everything up to the last "\..\" goes, whichever separators it uses.
  for (const C* p = name; *p != 0; p++) {
    if (IsSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsSeparator(p[3])) start = p + 4;
  }
  while (*start != 0) {
    const C* s = start;
    if (s[1] == ':') s += 2;  // a drive
    if (s[0] == '\\' && s[1] == '\\') {
      // \\server\share\ as a whole
      const C* first = FindBackslash(s + 2);
      const C* second = first != nullptr ? FindBackslash(first + 1) : nullptr;
      if (second != nullptr) s = second + 1;
    }
    // A leading run of separators and dots; ".name" keeps its dot.
    for (const C* q = s; *q != 0 && (IsSeparator(*q) || *q == '.'); q++) {
      if (IsSeparator(*q)) s = q + 1;
    }
    if (s == start) break;
    start = s;
  }
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

template <typename C>
void CopySafeResult(const C* start, C* out) {
  size_t length = 0;
  while (start[length] != 0 && length < static_cast<size_t>(kNameCapacity - 1)) length++;
  // out may be the name itself: the result is always a tail of it.
  MoveBytes(out, start, length * sizeof(C));
  out[length] = 0;
}

// Steps one unit of a name for matching: a whole character when the ANSI
// code page is UTF-8, otherwise one byte.
const char* MatchStep(const char* p) {
  return LeadBytes().utf8 ? NextCharPos(p) : p + 1;
}

// What the matching learnt: for the pattern text after a '*' at offset k,
// failedFrom[k] is a name offset from which on no position matched it, so a
// later try of the same text stops there. Without it a pattern of many
// '*' against a long name takes exponential time.
struct MatchMemo {
  static constexpr uint32_t kPatternOffsets = 4096;
  static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  const char* pattern;
  const char* name;
  uint32_t failedFrom[kPatternOffsets];
};

bool Match(const char* pattern, const char* name, MatchMemo& memo) {
  for (;;) {
    char pc = *pattern;
    if (pc == 0) return *name == 0;
    if (pc == '?') {
      if (*name == 0) return false;
      name = MatchStep(name);
      pattern++;
      continue;
    }
    if (pc == '*') {
      pattern++;
      if (*pattern == 0) return true;
      if (*pattern == '.') {
        if (pattern[1] == '*' && pattern[2] == 0) return true;
        const char* dot = FindCharFirst(name, '.');
        // "*." selects names without an extension (or with an empty one).
        if (pattern[1] == 0) return dot == nullptr || dot[1] == 0;
        if (dot != nullptr) {
          name = dot;
          const char* patternExt = pattern + 1;
          if (FindAnyOf(patternExt, kWildcardChars) == nullptr &&
              FindCharFirst(dot + 1, '.') == nullptr)
            return CompareNoCase(patternExt, dot + 1) == 0;
        }
      }
      const size_t key = static_cast<size_t>(pattern - memo.pattern);
      uint32_t* failedFrom = key < MatchMemo::kPatternOffsets ? &memo.failedFrom[key] : nullptr;
      const uint32_t start = static_cast<uint32_t>(name - memo.name);
      for (; *name != 0; name = MatchStep(name)) {
        if (failedFrom != nullptr && static_cast<uint32_t>(name - memo.name) >= *failedFrom) break;
        if (Match(pattern, name, memo)) return true;
      }
      if (failedFrom != nullptr && start < *failedFrom) *failedFrom = start;
      return false;
    }
    if (*name == 0) {
      // "readme" matches "readme." and "readme.*".
      if (pc == '.') {
        pattern++;
        continue;
      }
      return false;
    }
    const char* nextPattern = MatchStep(pattern);
    const char* nextName = MatchStep(name);
    if (!CharsEqualNoCase(pattern, static_cast<int>(nextPattern - pattern), name,
                          static_cast<int>(nextName - name)))
      return false;
    pattern = nextPattern;
    name = nextName;
  }
}

// The folder part of a path into a name buffer; false when it does not fit.
bool FolderPartFits(const char* path, char* out) {
  if (NamePart(path) - path >= kNameCapacity) return false;
  CopyFolderPart(path, out);
  return true;
}

}  // namespace

const char* NamePart(const char* path) {
  const char* result = path;
  bool found = false;
  for (const char* p = path; *p != 0; p = NextCharPos(p)) {
    if (IsSeparator(*p)) {
      result = p + 1;
      found = true;
    }
  }
  if (!found && path[0] != 0 && path[1] == ':' && IsSingleByteChar(path)) return path + 2;
  return result;
}

char* NamePart(char* path) {
  return const_cast<char*>(NamePart(static_cast<const char*>(path)));
}

const char16_t* NamePart(const char16_t* path) {
  for (size_t i = WideLength(path); i > 0; i--) {
    if (IsSeparator(path[i - 1])) return path + i;
  }
  if (path[0] != 0 && path[1] == u':') return path + 2;
  return path;
}

char16_t* NamePart(char16_t* path) {
  return const_cast<char16_t*>(NamePart(static_cast<const char16_t*>(path)));
}

const char* LastCharPos(const char* s) {
  const char* last = s;
  for (const char* p = s; *p != 0; p = NextCharPos(p)) last = p;
  return last;
}

char* LastCharPos(char* s) {
  return const_cast<char*>(LastCharPos(static_cast<const char*>(s)));
}

const char* ExtensionPos(const char* path) {
  return FindCharLast(NamePart(path), '.');
}

char* ExtensionPos(char* path) {
  return const_cast<char*>(ExtensionPos(static_cast<const char*>(path)));
}

bool ExtensionEquals(const char* path, const char* ext) {
  const char* dot = ExtensionPos(path);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

bool HasWildcards(const char* name, const char16_t* wideName) {
  if (wideName != nullptr && wideName[0] != 0) return FindAnyOf(wideName, u"*?") != nullptr;
  return name != nullptr && FindAnyOf(name, "*?") != nullptr;
}

void CopyFolderPart(const char* path, char* out) {
  size_t length = static_cast<size_t>(NamePart(path) - path);
  MoveBytes(out, path, length);
  out[length] = 0;
}

void CutNamePart(char* path) {
  char* cut = NamePart(path);
  size_t chars = CharCount(path, cut);
  bool driveRoot = IsAsciiLetter(path[0]) && path[1] == ':' && chars < 4;
  // The separator before the name is one byte in every code page.
  if (chars >= 2 && !driveRoot) cut--;
  *cut = 0;
}

const char* SafeRelativeName(const char* name, char* out) {
  const char* start = SafeStart(name);
  if (out != nullptr) CopySafeResult(start, out);
  return start;
}

char* SafeRelativeName(char* name, char* out) {
  return const_cast<char*>(SafeRelativeName(static_cast<const char*>(name), out));
}

const char16_t* SafeRelativeName(const char16_t* name, char16_t* out) {
  const char16_t* start = SafeStart(name);
  if (out != nullptr) CopySafeResult(start, out);
  return start;
}

char16_t* SafeRelativeName(char16_t* name, char16_t* out) {
  return const_cast<char16_t*>(SafeRelativeName(static_cast<const char16_t*>(name), out));
}

namespace {

template <typename Char>
bool OnlyDotParts(const Char* name) {
  bool dot = false;
  for (const Char* p = name; *p != 0; p++) {
    if (*p == '.') {
      // ".." never remains here, and "..." is a name.
      if (p[1] != 0 && !IsSeparator(p[1])) return false;
      dot = true;
    } else if (!IsSeparator(*p)) {
      return false;
    }
  }
  return dot;
}

}  // namespace

bool NamesDestinationItself(const char* name) {
  return OnlyDotParts(name);
}

bool NamesDestinationItself(const char16_t* name) {
  return OnlyDotParts(name);
}

bool EndsInDotPart(const char* name) {
  // Windows drops dots and blanks that end a name: "...", ".. " and " ."
  // are "..", "." or nothing there.
  const char* last = NamePart(name);
  if (last[0] == 0) return false;
  for (const char* p = last; *p != 0; p++) {
    if (*p != '.' && *p != ' ') return false;
  }
  return true;
}

bool IsAcceptableName(const char* name) {
  if (name[0] == 0) return false;
  if (FindAnyOf(name, kBadNameChars) != nullptr) return false;
  size_t index = 0;
  for (const char* p = name; *p != 0; p = NextCharPos(p), index++) {
    if (static_cast<uint8_t>(*p) < 0x20) return false;
    if (*p == ':' && index >= 2) return false;
  }
  return true;
}

void ReplaceBadChars(char* name, bool strict) {
  const char* set = strict ? kBadNameChars : kWildcardChars;
  size_t index = 0;
  for (char* p = name; *p != 0; p = NextCharPos(p), index++) {
    if (!IsSingleByteChar(p)) continue;
    char c = *p;
    if (FindByte(set, c) != nullptr || (strict && static_cast<uint8_t>(c) < 0x20) ||
        (c == ':' && index >= 2))
      *p = '_';
  }
}

char* SlashesToBackslashes(char* src, char* dst, int dstSize) {
  char* target = src;
  if (dst != nullptr && dst != src) {
    if (dstSize <= 0) return dst;
    if (StrLength(src) >= static_cast<size_t>(dstSize)) {
      dst[0] = 0;
      return dst;
    }
    StrCopy(dst, src);
    target = dst;
  }
  for (char* p = target; *p != 0; p = NextCharPos(p)) {
    if (*p == '/') *p = '\\';
  }
  return target;
}

bool IsDriveLetterPath(const char* path) {
  if (path[0] == 0) return false;
  char upper = UpperOemChar(path[0]);
  return upper >= 'A' && upper <= 'Z' && path[1] == ':';
}

void PathRootOf(const char* path, char* out) {
  out[0] = 0;
  if (IsDriveLetterPath(path)) {
    out[0] = path[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
    return;
  }
  // A network path: \\server\share\, written with backslashes only.
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* third = nullptr;
  for (const char* p = path + 2; *p != 0; p = NextCharPos(p)) {
    if (*p != '\\') continue;
    if (third == nullptr) {
      third = p;
      continue;
    }
    size_t length = static_cast<size_t>(p + 1 - path);
    CopyBytes(out, path, length);
    out[length] = 0;
    return;
  }
  if (third != nullptr) StrCopy(out, path);
}

uint32_t SplitVersionSuffix(char* name, char16_t* wideName, bool cut) {
  uint32_t version = 0;
  char* semicolon = name != nullptr ? FindCharLast(name, ';') : nullptr;
  if (semicolon != nullptr) {
    version = ParseDecimal(semicolon + 1);
    if (cut) *semicolon = 0;
  }
  char16_t* wideSemicolon = wideName != nullptr ? FindUnitLast(wideName, u';') : nullptr;
  if (wideSemicolon != nullptr) {
    if (version == 0) version = ParseDecimal(wideSemicolon + 1);
    if (cut) *wideSemicolon = 0;
  }
  return version;
}

bool WildcardMatch(const char* pattern, const char* name) {
  MatchMemo memo;
  memo.pattern = pattern;
  memo.name = name;
  const size_t offsets = strnlen(pattern, MatchMemo::kPatternOffsets - 1) + 1;
  for (size_t i = 0; i < offsets; i++) memo.failedFrom[i] = MatchMemo::kUnknown;
  return Match(pattern, name, memo);
}

bool MatchNameToMask(const char* mask, const char* name) {
  size_t maskLength = StrLength(mask);
  // The mask names the file itself or one of its parent folders.
  if (strnlen(name, maskLength) == maskLength && CompareNoCaseN(name, mask, maskLength) == 0) {
    char next = name[maskLength];
    if (next == 0 || IsSeparator(next)) return true;
  }
  char maskFolder[kNameCapacity];
  char nameFolder[kNameCapacity];
  if (!FolderPartFits(mask, maskFolder) || !FolderPartFits(name, nameFolder)) return false;
  if (CompareNoCase(mask, nameFolder) == 0) return true;
  if (HasWildcards(maskFolder, nullptr)) return WildcardMatch(mask, name);
  if (HasWildcards(mask, nullptr)) {
    // A mask with wildcards selects in its folder and in every folder below it.
    size_t folderLength = StrLength(maskFolder);
    if (folderLength != 0 && CompareNoCaseN(nameFolder, maskFolder, folderLength) != 0)
      return false;
  } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  // The system's own service names are never selected.
  const char* namePart = NamePart(name);
  if (CompareNoCaseN(namePart, "__zub_", 6) == 0) return false;
  return WildcardMatch(NamePart(mask), namePart);
}

}  // namespace zub
