// Tables filled on first use, safely when threads of the packer meet them
// at once: one caller fills, the others wait until it has finished, and
// every later caller sees the filled table. Plain words and the compiler's
// atomic built-ins keep the module free of the threads runtime.
#pragma once

namespace zub {

// The state of a table: kNotFilled, then kFilling while one caller fills it,
// then kFilled.
enum : int { kNotFilled = 0, kFilling = 1, kFilled = 2 };

// True when the caller must fill the table now and then call EndFill;
// false once it is filled (by this or another caller).
inline bool BeginFill(int* state) {
  for (;;) {
    int seen = __atomic_load_n(state, __ATOMIC_ACQUIRE);
    if (seen == kFilled) return false;
    if (seen == kNotFilled && __atomic_compare_exchange_n(state, &seen, kFilling, false,
                                                          __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return true;
  }
}

inline void EndFill(int* state) {
  __atomic_store_n(state, kFilled, __ATOMIC_RELEASE);
}

}  // namespace zub
