// The per-thread work budget: every +, -, *, / and every < and <= counts one
// step; a step past the thread's limit fails with Unsupported "work limit".
#pragma once

#include <cstdint>
#include <limits>

#include "py/result.h"

namespace ko {

struct WorkBudget {
  uint64_t counter = 0;  // steps counted on this thread; never reset
  uint64_t limit = std::numeric_limits<uint64_t>::max();  // largest counter that passes
  bool limit_hit = false;  // set by a failing tick; cleared by whoever reads it
};

// This thread's budget cells.
inline WorkBudget& work_budget() {
  static thread_local WorkBudget b;
  return b;
}

PyErr err_work_limit();

// Counts one step; fails once the counter passes the limit.
inline Status py_work_tick() {
  WorkBudget& b = work_budget();
  if (++b.counter <= b.limit) [[likely]]
    return {};
  b.limit_hit = true;
  return err_work_limit();
}

// Bounds the work of a nested computation to `budget` steps and restores the
// unlimited state when it ends; `exhausted()` reads and clears the flag.
class WorkLimitGuard {
 public:
  explicit WorkLimitGuard(uint64_t budget) {
    WorkBudget& b = work_budget();
    uint64_t lim = b.counter + budget;
    b.limit = lim < b.counter ? std::numeric_limits<uint64_t>::max() : lim;
    b.limit_hit = false;
  }
  ~WorkLimitGuard() { work_budget().limit = std::numeric_limits<uint64_t>::max(); }
  WorkLimitGuard(const WorkLimitGuard&) = delete;
  WorkLimitGuard& operator=(const WorkLimitGuard&) = delete;
  bool exhausted() {
    WorkBudget& b = work_budget();
    bool hit = b.limit_hit;
    b.limit_hit = false;
    return hit;
  }
};

}  // namespace ko
