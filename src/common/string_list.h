// A growable list of ANSI strings, each with an optional UTF-16 twin. The
// strings are kept one after another in one byte buffer; the twins in a
// second buffer; a third holds the byte offsets of the strings that have a
// twin, in ascending order, so iteration can pair them up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/growable.h"

namespace zub {

class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList() { Clear(); }

  // Appends `text` (null reads as empty) and, when `wideText` is not empty,
  // its twin. Returns the byte offset of the new string.
  uint32_t AddString(const char* text, const char16_t* wideText = nullptr);
  void Rewind();
  // The next string and its twin (null when it has none). At the end: text
  // null and false.
  bool GetNext(const char** text, const char16_t** wideText);
  // GetNext, then bounded copies (n elements) into textOut and, when given,
  // wideOut (an empty string when there is no twin). A null textOut or
  // wideOut is skipped. On false the outputs are untouched.
  bool GetNextCopy(char* textOut, char16_t* wideOut, size_t n);
  // Frees the buffers and resets every size, cursor and the count.
  void Clear();

  uint32_t count() const { return count_; }

 private:
  GrowArray<char> text_;
  GrowArray<char16_t> wideText_;
  GrowArray<uint32_t> twinIndex_;
  size_t readPos_ = 0;
  size_t wideReadPos_ = 0;
  size_t twinReadPos_ = 0;
  uint32_t count_ = 0;
};

}  // namespace zub
