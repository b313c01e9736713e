// The console module's wording, carried as a translation block of its own.
#include "common/charset.h"
#include "common/heap.h"
#include "common/message_catalog.h"
#include "common/messages.h"
#include "frontend/console_texts.h"

namespace zub {
namespace {

// Appends while room is left; false once something did not fit.
struct BlockText {
  char* text;
  size_t capacity;
  size_t length = 0;
  bool whole = true;
  void Put(char c) {
    if (length + 1 < capacity) {
      text[length++] = c;
    } else {
      whole = false;
    }
  }
  void Put(const char* s) {
    while (*s != 0) Put(*s++);
  }
  // A translation's text with the block's escapes, so that its line breaks
  // and quotes survive the block's decoding.
  void PutEscaped(const char* s) {
    for (; *s != 0; s++) {
      if (*s == '\n') {
        Put("\\n");
      } else if (*s == '\r') {
        Put("\\r");
      } else if (*s == '"' || *s == '\\') {
        Put('\\');
        Put(*s);
      } else {
        Put(*s);
      }
    }
  }
};

}  // namespace

void UseConsoleWording() {
  size_t capacity = 1;
  for (const ConsoleWording& w : kConsoleWordings) {
    capacity += kTranslationKeyLength + 4 + 2 * StrLength(w.console);
  }
  char* block = static_cast<char*>(MemAlloc(capacity));
  if (block == nullptr) FailMemory();
  BlockText out{block, capacity};
  for (const ConsoleWording& w : kConsoleWordings) {
    char key[kTranslationKeyLength + 1];
    TranslationKey(kKindMessage, nullptr, w.windows, key);
    out.Put(key);
    out.Put("=\"");
    out.PutEscaped(w.console);
    out.Put("\"\n");
  }
  block[out.length] = 0;
  if (out.whole) LoadBuiltInBlock(block, int(out.length));
  MemFree(block);
  SetSystemReasonShown(true);
}

}  // namespace zub
