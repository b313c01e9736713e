#include "platform/os_faults.h"

namespace zub {

namespace {

OsFaultPlan* plan = nullptr;

uint32_t Allowance(int64_t room, uint32_t count) {
  if (room < 0 || room >= count) return count;
  return static_cast<uint32_t>(room);
}

}  // namespace

void OsSetFaultPlan(OsFaultPlan* newPlan) {
  plan = newPlan;
}

uint32_t OsFaultWriteAllowance(uint32_t count) {
  return plan == nullptr ? count : Allowance(plan->writeRoom, count);
}

uint32_t OsFaultReadAllowance(uint32_t count) {
  return plan == nullptr ? count : Allowance(plan->readRoom, count);
}

bool OsFaultReadFails(uint32_t count) {
  return plan != nullptr && plan->readsFail && plan->readRoom >= 0 && plan->readRoom < count;
}

void OsFaultCountWrite(uint32_t count) {
  if (plan == nullptr) return;
  plan->written += count;
  if (plan->writeRoom >= 0) plan->writeRoom -= count;
}

void OsFaultCountRead(uint32_t count) {
  if (plan == nullptr) return;
  plan->read += count;
  if (plan->readRoom >= 0) plan->readRoom -= count;
}

}  // namespace zub
