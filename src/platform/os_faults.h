// A seam for tests: failures that the file calls act out, so that a full
// disk or a read error can be made to happen at any byte of a run. The
// shipped programs never set a plan; without one the calls are untouched.
#pragma once

#include <cstdint>

namespace zub {

struct OsFaultPlan {
  // Bytes all writes together may still put; a write that needs more puts
  // what fits and fails as a full disk. Negative: no limit.
  int64_t writeRoom = -1;
  // Bytes all reads together may still get. With readsFail, a read that
  // asks for more fails as a whole (as a bad sector fails the call); else
  // it gets what is left, and the reads after it find the end of the file.
  // Negative: no limit.
  int64_t readRoom = -1;
  bool readsFail = true;
  // When set, readRoom and `read` concern only files opened by a name that
  // ends with this text (one volume of a set); the others read as usual.
  const char* readsOf = nullptr;
  // Called with the name of every file about to be opened as an existing
  // one, so that a test can make it vanish or shrink at that moment.
  void (*beforeOpen)(const char* name, void* context) = nullptr;
  void* context = nullptr;
  // Counted by the calls while the plan is set.
  uint64_t written = 0;
  uint64_t read = 0;
};

// Sets the plan the file calls follow (null: none). The plan stays the
// caller's and may be changed while it is set.
void OsSetFaultPlan(OsFaultPlan* plan);

// For the file calls: how many of `count` bytes a write (or a read) may move
// now. Without a plan, all of them.
uint32_t OsFaultWriteAllowance(uint32_t count);
uint32_t OsFaultReadAllowance(intptr_t handle, uint32_t count);
// Whether a read of `count` bytes fails as a whole under the plan.
bool OsFaultReadFails(intptr_t handle, uint32_t count);
// Counts bytes moved under a plan.
void OsFaultCountWrite(uint32_t count);
void OsFaultCountRead(intptr_t handle, uint32_t count);
// For the open and close calls: the plan's hook, and which open files its
// reads concern.
void OsFaultBeforeOpen(const char* name);
void OsFaultOpened(const char* name, intptr_t handle);
void OsFaultClosed(intptr_t handle);

}  // namespace zub
