// Loads and stores of fixed-width integers at any address, in a stated byte
// order. The archive's numbers are little-endian; the bit streams of the
// decoders are read most significant bit first, so their whole-word refills
// and the packer's word flushes are big-endian. Compilers turn each of these
// into a single (possibly byte-swapping) move.
#pragma once

#include <cstdint>
#include <cstring>

namespace zub {

namespace byte_order_detail {

inline constexpr bool kHostLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <typename T>
inline T LoadNative(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void StoreNative(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline uint16_t Swap(uint16_t v) {
  return __builtin_bswap16(v);
}
inline uint32_t Swap(uint32_t v) {
  return __builtin_bswap32(v);
}
inline uint64_t Swap(uint64_t v) {
  return __builtin_bswap64(v);
}

template <typename T>
inline T ToLittle(T v) {
  return kHostLittle ? v : Swap(v);
}

template <typename T>
inline T ToBig(T v) {
  return kHostLittle ? Swap(v) : v;
}

}  // namespace byte_order_detail

inline uint16_t LoadLE16(const void* p) {
  return byte_order_detail::ToLittle(byte_order_detail::LoadNative<uint16_t>(p));
}
inline uint32_t LoadLE32(const void* p) {
  return byte_order_detail::ToLittle(byte_order_detail::LoadNative<uint32_t>(p));
}
inline uint64_t LoadLE64(const void* p) {
  return byte_order_detail::ToLittle(byte_order_detail::LoadNative<uint64_t>(p));
}
inline void StoreLE16(void* p, uint16_t v) {
  byte_order_detail::StoreNative(p, byte_order_detail::ToLittle(v));
}
inline void StoreLE32(void* p, uint32_t v) {
  byte_order_detail::StoreNative(p, byte_order_detail::ToLittle(v));
}
inline void StoreLE64(void* p, uint64_t v) {
  byte_order_detail::StoreNative(p, byte_order_detail::ToLittle(v));
}

// Most significant byte first: the bit streams' word reads and writes.
inline uint64_t LoadBE64(const void* p) {
  return byte_order_detail::ToBig(byte_order_detail::LoadNative<uint64_t>(p));
}
inline void StoreBE32(void* p, uint32_t v) {
  byte_order_detail::StoreNative(p, byte_order_detail::ToBig(v));
}

}  // namespace zub
