// Names between the installer's form ("\" separators) and the system's ("/").
#pragma once

#include <cstddef>
#include <cstring>

namespace zub {

// The system's form of `name`; false when it does not fit `capacity` bytes
// with its terminator (out is then left unfinished).
inline bool ToNativeName(const char* name, char* out, size_t capacity) {
  const size_t length = std::strlen(name);
  if (length + 1 > capacity) return false;
  for (size_t i = 0; i <= length; i++) out[i] = name[i] == '\\' ? '/' : name[i];
  return true;
}

// The installer's form of a system path; false, with out empty, when it
// does not fit `capacity` bytes with its terminator.
inline bool FromNativeName(const char* path, char* out, size_t capacity) {
  const size_t length = std::strlen(path);
  if (length + 1 > capacity) {
    if (capacity > 0) out[0] = 0;
    return false;
  }
  for (size_t i = 0; i <= length; i++) out[i] = path[i] == '/' ? '\\' : path[i];
  return true;
}

}  // namespace zub
