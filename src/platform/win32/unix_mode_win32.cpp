#include "platform/unix_mode.h"

namespace zub {

// Windows keeps no Unix permission bits; the read-only attribute is restored
// through the attributes instead.
bool OsSetUnixMode(const char*, uint32_t) {
  return true;
}

}  // namespace zub
