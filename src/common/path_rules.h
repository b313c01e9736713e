// Rules that turn archived paths into destination names that stay inside the
// destination folder, decide which names are usable, split paths into folder,
// name and extension, and select names by file masks.
//
// Separators are '\' and '/'. Walks over ANSI names step over multi-byte
// characters (NextCharPos) unless a rule is byte-wise. Names live in buffers
// of kNameCapacity elements.
#pragma once

#include <cstdint>

namespace zub {

// The six characters no extracted name may hold, and the short set.
inline constexpr char kBadNameChars[] = "?*<>|\"";
inline constexpr char kWildcardChars[] = "?*";

inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}
inline bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Just after the last separator; else after a leading drive "X:"; else the start.
const char* NamePart(const char* path);
char* NamePart(char* path);
const char16_t* NamePart(const char16_t* path);
char16_t* NamePart(char16_t* path);
// The last character (the start for an empty string).
const char* LastCharPos(const char* s);
char* LastCharPos(char* s);
// The last '.' within the name part, or null.
const char* ExtensionPos(const char* path);
char* ExtensionPos(char* path);
// The extension exists and equals ext (without its dot), case-insensitively.
bool ExtensionEquals(const char* path, const char* ext);
// The wide name when it is not empty, else the ANSI name, holds '*' or '?'.
bool HasWildcards(const char* name, const char16_t* wideName);
// The text before NamePart (separator included), terminated.
void CopyFolderPart(const char* path, char* out);
// Cuts the name part and its separator off in place: C:\dir\name -> C:\dir,
// C:\name -> C:\, dir\name -> dir, \name -> \, name -> "".
void CutNamePart(char* path);

// Strips drives, UNC prefixes, leading separators and every part up to the
// last "\..\" so the result stays inside the destination folder. Returns a
// position inside name; when out is given the result (at most 1023
// characters) is also copied there, and out may equal name.
const char* SafeRelativeName(const char* name, char* out = nullptr);
char* SafeRelativeName(char* name, char* out = nullptr);
const char16_t* SafeRelativeName(const char16_t* name, char16_t* out = nullptr);
char16_t* SafeRelativeName(char16_t* name, char16_t* out = nullptr);

// True for a name made only of "." parts and separators ("." or ".\."):
// after the rules above it still names the destination folder itself.
bool NamesDestinationItself(const char* name);
bool NamesDestinationItself(const char16_t* name);
// True when the last part of the name is made only of dots and blanks ("."
// and "..", and what Windows reduces to them or to nothing): such a name is a folder the path
// already runs through (the destination itself for "x\.."), never a file of its own.
bool EndsInDotPart(const char* name);

// False for an empty name, a ':' from the third character on, a control
// character, or any of kBadNameChars.
bool IsAcceptableName(const char* name);
// In place, replaces by '_': characters of kBadNameChars (strict) or
// kWildcardChars (not strict), control characters (strict), and any ':' from
// the third character on.
void ReplaceBadChars(char* name, bool strict);
// Copies src to dst (when dst is given and differs) and turns '/' into '\' in
// the copy, or in src itself when dst is null. When src does not fit dstSize
// bytes, dst becomes empty. Returns the converted string.
char* SlashesToBackslashes(char* src, char* dst, int dstSize);
// A letter and a colon.
bool IsDriveLetterPath(const char* path);
// "X:\" for a drive path, "\\server\share\" for a UNC path, else empty.
void PathRootOf(const char* path, char* out);
// Reads the version of "name;number"; with cut, the ';' becomes a
// terminator. wideName may be null. Returns 0 when there is no version.
uint32_t SplitVersionSuffix(char* name, char16_t* wideName, bool cut);

// Case-insensitive wildcard match of a whole name ('*', '?', and the
// extension rules of "*." and ".*").
bool WildcardMatch(const char* pattern, const char* name);
// Whether the archived path name is selected by mask, which may name folders.
bool MatchNameToMask(const char* mask, const char* name);

}  // namespace zub
