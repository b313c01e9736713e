// libFuzzer target: the translation block. The fuzz input is a module file
// with a block somewhere before an archive (or none): the search finds it
// or not, the block is decoded, and texts are translated through it into
// buffers of several sizes, in place too; every result must be terminated
// inside its buffer. The input is also decoded directly as block bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/message_catalog.h"
#include "fuzz/quiet_front_end.h"

namespace {

void TranslateAll(const zub::MessageCatalog& catalog, const uint8_t* data, size_t size) {
  // English texts: a few fixed ones and pieces of the input itself.
  const char* fixed[] = {"Close", "Install", "", "LTR", "Cancel"};
  char out[zub::kDialogTextCapacity];
  for (const char* text : fixed) {
    for (int capacity : {1, 2, 9, 256, zub::kDialogTextCapacity}) {
      catalog.Translate(text, out, capacity, "STARTDLG", '$');
      if (strnlen(out, capacity) >= static_cast<size_t>(capacity)) __builtin_trap();
      catalog.Translate(text, out, capacity, nullptr, 's');
      if (strnlen(out, capacity) >= static_cast<size_t>(capacity)) __builtin_trap();
    }
  }
  char inPlace[256] = {};
  std::memcpy(inPlace, data, size < 255 ? size : 255);
  catalog.Translate(inPlace, inPlace, sizeof inPlace, nullptr, 's');
  if (strnlen(inPlace, sizeof inPlace) >= sizeof inPlace) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = zub::fuzz::PrivateFile("lang");
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  zub::MessageCatalog fromFile;
  fromFile.Load(name.c_str());
  TranslateAll(fromFile, data, size);
  zub::MessageCatalog fromBytes;
  fromBytes.LoadBytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  TranslateAll(fromBytes, data, size);
  return 0;
}
