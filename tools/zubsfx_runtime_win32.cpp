// Linked into the Windows module only: the runtime's printf family, routed
// to the formatting of the system's C library. Without these the static
// runtime brings its own complete printf engine (floating-point conversion
// included) into the module, which only ever formats texts and integers.
//
// No C++ standard header here: they switch every printf call to the bundled
// engine. The system functions are declared by hand.
#include <stdarg.h>
#include <stddef.h>

extern "C" {

int _vsnprintf(char* buffer, size_t capacity, const char* format, va_list args);
int _vscprintf(const char* format, va_list args);
int vfprintf(void* stream, const char* format, va_list args);

// As C99 vsnprintf: the output is always terminated (when capacity > 0) and
// the result is the length the whole text would have.
int __mingw_vsnprintf(char* buffer, size_t capacity, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = capacity > 0 ? _vsnprintf(buffer, capacity, format, args) : -1;
  if (length < 0 || size_t(length) >= capacity) {
    if (capacity > 0) buffer[capacity - 1] = 0;
    length = _vscprintf(format, again);
  }
  va_end(again);
  return length;
}

int __mingw_vfprintf(void* stream, const char* format, va_list args) {
  return vfprintf(stream, format, args);
}

}  // extern "C"
