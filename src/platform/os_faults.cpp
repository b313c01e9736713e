/*
 * Keeps one process-wide fault plan and up to eight handles opened by its readsOf name. The file
 * calls ask for an allowance before each read or write, count the bytes moved afterwards, and
 * report opens and closes so the watched list stays current.
 */
#include "platform/os_faults.h"

namespace zub {

namespace {

OsFaultPlan* plan = nullptr;
// The open files the plan's reads concern (those opened by its name).
constexpr int kWatchedFiles = 8;
intptr_t watched[kWatchedFiles];
int watchedCount = 0;

// Negative room means no limit. For example, room 10 and count 64 allow 10, while room 100 allows
// all 64.
uint32_t Allowance(int64_t room, uint32_t count) {
  if (room < 0 || room >= count) return count;
  return static_cast<uint32_t>(room);
}

// Walks both strings backwards from their ends. An empty tail always matches, and a tail longer
// than the text fails.
bool EndsWith(const char* text, const char* tail) {
  const char* t = text;
  const char* e = tail;
  while (*t != 0) t++;
  while (*e != 0) e++;
  while (e > tail) {
    if (t == text || *--t != *--e) return false;
  }
  return true;
}

// Whether the plan's reads concern this file.
bool Concerns(intptr_t handle) {
  if (plan == nullptr) return false;
  if (plan->readsOf == nullptr) return true;
  for (int i = 0; i < watchedCount; i++)
    if (watched[i] == handle) return true;
  return false;
}

}  // namespace

void OsSetFaultPlan(OsFaultPlan* newPlan) {
  // The watched handles belonged to the previous plan's readsOf, so they are forgotten.
  plan = newPlan;
  watchedCount = 0;
}

uint32_t OsFaultWriteAllowance(uint32_t count) {
  return plan == nullptr ? count : Allowance(plan->writeRoom, count);
}

uint32_t OsFaultReadAllowance(intptr_t handle, uint32_t count) {
  return Concerns(handle) ? Allowance(plan->readRoom, count) : count;
}

bool OsFaultReadFails(intptr_t handle, uint32_t count) {
  // With room 10, a 64-byte read fails whole, while a 10-byte read passes.
  return Concerns(handle) && plan->readsFail && plan->readRoom >= 0 && plan->readRoom < count;
}

void OsFaultCountWrite(uint32_t count) {
  if (plan == nullptr) return;
  plan->written += count;
  if (plan->writeRoom >= 0) plan->writeRoom -= count;
}

void OsFaultCountRead(intptr_t handle, uint32_t count) {
  if (!Concerns(handle)) return;
  plan->read += count;
  if (plan->readRoom >= 0) plan->readRoom -= count;
}

void OsFaultBeforeOpen(const char* name) {
  if (plan != nullptr && plan->beforeOpen != nullptr) plan->beforeOpen(name, plan->context);
}

void OsFaultOpened(const char* name, intptr_t handle) {
  if (plan == nullptr || plan->readsOf == nullptr || !EndsWith(name, plan->readsOf)) return;
  // Beyond eight handles, later matching opens go untracked and read without limits.
  if (watchedCount < kWatchedFiles) watched[watchedCount++] = handle;
}

void OsFaultClosed(intptr_t handle) {
  for (int i = 0; i < watchedCount; i++) {
    if (watched[i] == handle) {
      // The last entry fills the gap, so order is not kept.
      watched[i] = watched[--watchedCount];
      return;
    }
  }
}

}  // namespace zub
