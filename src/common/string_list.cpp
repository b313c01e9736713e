/*
 * Appends strings to one byte buffer and their optional UTF-16 twins to another. It records each
 * twinned string's byte offset so that a forward cursor can pair them again. Reading follows
 * Rewind and a run of GetNext calls, and Clear returns the list to empty.
 */
#include "common/string_list.h"

#include "common/charset.h"

namespace zub {

uint32_t StringList::AddString(const char* text, const char16_t* wideText) {
  uint32_t offset = static_cast<uint32_t>(text_.count());
  size_t length = StrLength(text);
  char* dst = text_.Grow(length + 1);
  CopyBytes(dst, text != nullptr ? text : "", length);
  dst[length] = 0;
  size_t wideLength = WideLength(wideText);
  // An empty twin is not stored, so it reads back as null. Offsets only grow, which keeps
  // twinIndex_ ascending.
  if (wideLength != 0) {
    twinIndex_.Push(offset);
    char16_t* wideDst = wideText_.Grow(wideLength + 1);
    for (size_t i = 0; i < wideLength; i++) wideDst[i] = wideText[i];
    wideDst[wideLength] = 0;
  }
  count_++;
  return offset;
}

void StringList::Rewind() {
  readPos_ = 0;
  wideReadPos_ = 0;
  twinReadPos_ = 0;
}

bool StringList::GetNext(const char** text, const char16_t** wideText) {
  if (readPos_ >= text_.count()) {
    *text = nullptr;
    if (wideText != nullptr) *wideText = nullptr;
    return false;
  }
  const char* current = text_.data() + readPos_;
  const char16_t* twin = nullptr;
  // Example: "a" without a twin sits at offset 0 and "bc" with a twin at offset 2, giving
  // twinIndex_ [2]. Only the second read matches, and only it advances the wide cursor.
  if (twinReadPos_ < twinIndex_.count() && twinIndex_[twinReadPos_] == readPos_) {
    twin = wideText_.data() + wideReadPos_;
    twinReadPos_++;
    wideReadPos_ += WideLength(twin) + 1;
  }
  readPos_ += StrLength(current) + 1;
  *text = current;
  if (wideText != nullptr) *wideText = twin;
  return true;
}

bool StringList::GetNextCopy(char* textOut, char16_t* wideOut, size_t n) {
  const char* text;
  const char16_t* wideText;
  if (!GetNext(&text, &wideText)) return false;
  if (textOut != nullptr) BoundedCopy(textOut, text, n);
  if (wideOut != nullptr) BoundedCopy(wideOut, wideText != nullptr ? wideText : u"", n);
  return true;
}

void StringList::Clear() {
  text_.Release();
  wideText_.Release();
  twinIndex_.Release();
  readPos_ = 0;
  wideReadPos_ = 0;
  twinReadPos_ = 0;
  count_ = 0;
}

}  // namespace zub
