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
uint32_t OsFaultReadAllowance(uint32_t count);
// Whether a read of `count` bytes fails as a whole under the plan.
bool OsFaultReadFails(uint32_t count);
// Counts bytes moved under a plan.
void OsFaultCountWrite(uint32_t count);
void OsFaultCountRead(uint32_t count);

}  // namespace zub
