// Growable arrays of plain elements (bytes, UTF-16 units, records): data,
// count and capacity. Growing past the capacity reallocates to
// capacity + capacity / 4 + 32 elements, or to the needed count when that is
// larger; running out of memory is the fatal out-of-memory stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/heap.h"

namespace zub {

template <typename T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved with realloc");

 public:
  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  ~GrowArray() { Release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t count() const { return count_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return count_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  // Makes room for `n` more elements, adds them to the count and returns the
  // first of them. The new elements are not initialised.
  T* Grow(size_t n) {
    Reserve(count_ + n);
    T* first = data_ + count_;
    count_ += n;
    return first;
  }
  // Sets the count; new elements are not initialised.
  void Resize(size_t n) {
    Reserve(n);
    count_ = n;
  }
  // Ensures room for `n` elements in all, by the growth rule.
  void Reserve(size_t n) {
    if (n > capacity_) data_ = static_cast<T*>(GrowStorage(data_, sizeof(T), &capacity_, n));
  }
  void Push(const T& value) { *Grow(1) = value; }
  void Append(const T* values, size_t n) {
    if (n == 0) return;
    T* dst = Grow(n);
    for (size_t i = 0; i < n; i++) dst[i] = values[i];
  }
  // Empties the array but keeps its storage.
  void Clear() { count_ = 0; }
  // Frees the storage.
  void Release() {
    MemFree(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

 private:
  T* data_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

using ByteArray = GrowArray<uint8_t>;
using WideArray = GrowArray<char16_t>;

}  // namespace zub
