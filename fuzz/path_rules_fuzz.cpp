// libFuzzer target: the path rules and the mask matching. The fuzz input is
// "mask" NUL "name" (a missing NUL makes the whole input the name). The
// name goes through every rule in the narrow and the UTF-16 forms; the safe
// relative name must stay relative (no drive, no root, and its ".." parts
// never climb above the destination) and every call must stay inside its
// buffers. Names are cut at the module's name capacity, as the driver cuts
// them.
#include <cstdint>
#include <cstring>

#include "common/front_end.h"
#include "common/path_rules.h"

namespace {

constexpr size_t kCapacity = zub::kNameCapacity;

// Whether the parts, resolved in order ("." stays, ".." goes up), ever go
// above the folder they start in.
template <typename Char>
bool LeavesFolder(const Char* s) {
  int depth = 0;
  const Char* part = s;
  for (const Char* p = s;; p++) {
    if (*p != 0 && !zub::IsSeparator(*p)) continue;
    const size_t length = static_cast<size_t>(p - part);
    if (length == 2 && part[0] == '.' && part[1] == '.') {
      if (--depth < 0) return true;
    } else if (length > 0 && !(length == 1 && part[0] == '.')) {
      depth++;
    }
    if (*p == 0) return false;
    part = p + 1;
  }
}

template <typename Char>
void CheckSafe(const Char* safe) {
  if (zub::IsSeparator(safe[0])) __builtin_trap();
  const bool letter = (safe[0] | 0x20) >= 'a' && (safe[0] | 0x20) <= 'z';
  if (letter && safe[1] == ':') __builtin_trap();
  if (LeavesFolder(safe)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t maskLength = zero != nullptr ? static_cast<size_t>(zero - data) : 0;
  const uint8_t* nameData = zero != nullptr ? zero + 1 : data;
  const size_t nameLength = size - static_cast<size_t>(nameData - data);

  char mask[kCapacity] = {}, name[kCapacity] = {}, work[kCapacity], out[kCapacity];
  std::memcpy(mask, data, maskLength < kCapacity - 1 ? maskLength : kCapacity - 1);
  const size_t n = nameLength < kCapacity - 1 ? nameLength : kCapacity - 1;
  std::memcpy(name, nameData, n);
  // Both separators and the slash conversion.
  std::strcpy(work, name);
  zub::SlashesToBackslashes(work, out, sizeof(out));
  std::strcpy(work, name);
  CheckSafe(zub::SafeRelativeName(work, out));
  CheckSafe(out);
  zub::NamesDestinationItself(out);
  zub::IsAcceptableName(out);
  zub::ReplaceBadChars(out, true);
  zub::ReplaceBadChars(out, false);
  zub::SplitVersionSuffix(out, nullptr, true);
  zub::PathRootOf(name, out);
  std::strcpy(work, name);
  zub::CutNamePart(work);
  zub::CopyFolderPart(name, out);
  zub::ExtensionPos(name);
  zub::HasWildcards(name, nullptr);
  zub::WildcardMatch(mask, name);
  zub::MatchNameToMask(mask, name);

  // The UTF-16 form: byte pairs of the name, little-endian.
  char16_t wide[kCapacity] = {}, wideOut[kCapacity];
  for (size_t i = 0; 2 * i + 1 < nameLength && i < kCapacity - 1; i++) {
    wide[i] = static_cast<char16_t>(nameData[2 * i] | nameData[2 * i + 1] << 8);
  }
  CheckSafe(zub::SafeRelativeName(wide, wideOut));
  CheckSafe(wideOut);
  zub::NamesDestinationItself(wideOut);
  zub::SplitVersionSuffix(name, wide, true);
  return 0;
}
