// The per-thread work budget: every +, -, *, / and every < and <= counts one
// step, and the engine's long loops (expansion, coefficient folds, series
// products, big-float evaluation, quadrature and sampling) count theirs in
// bulk, costly operations by what they cost (py/work_cost.h); a step past
// the thread's limit fails with Unsupported "work limit".
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "py/result.h"

namespace ko {

struct WorkBudget {
  uint64_t counter = 0;  // steps counted on this thread; never reset
  uint64_t limit = std::numeric_limits<uint64_t>::max();  // largest counter that passes
  bool limit_hit = false;  // set by a failing tick; cleared by whoever reads it
  // Solves begun on this thread (work_begin_solve): work that a process
  // keeps once done for every solve after (a table made once and cached)
  // is charged once a solve by it, so that a solve counts the same steps
  // whatever ran before it.
  uint64_t solves = 0;
  // The counter where the solve running now began (work_begin_solve): a
  // pass that refines what the solve computed may be held to a share of
  // the work the solve has done.
  uint64_t solve_start = 0;
};

// This thread's budget cells.
inline WorkBudget& work_budget() {
  static thread_local WorkBudget b;
  return b;
}

PyErr err_work_limit();

// Marks the start of a solve on this thread (WorkBudget::solves).
inline void work_begin_solve() {
  WorkBudget& b = work_budget();
  b.solves += 1;
  b.solve_start = b.counter;
}

// The steps counted since the solve running now began.
inline uint64_t work_spent_in_solve() {
  const WorkBudget& b = work_budget();
  return b.counter > b.solve_start ? b.counter - b.solve_start : 0;
}

// Counts n steps at once; fails once the counter passes the limit (the
// counter saturates instead of wrapping).
inline Status py_work_ticks(uint64_t n) {
  WorkBudget& b = work_budget();
  const uint64_t c = b.counter + n;
  b.counter = c < b.counter ? std::numeric_limits<uint64_t>::max() : c;
  if (b.counter <= b.limit) [[likely]]
    return {};
  b.limit_hit = true;
  return err_work_limit();
}

// Counts one step; fails once the counter passes the limit.
inline Status py_work_tick() {
  WorkBudget& b = work_budget();
  if (++b.counter <= b.limit) [[likely]]
    return {};
  b.limit_hit = true;
  return err_work_limit();
}

// Counts n steps as n calls of py_work_tick would: when the limit is passed
// part way, the counter stops one step past it, where the failing tick left
// it. Loops over plain numbers count the arithmetic the runtime's operators
// would have counted, so that limits fall where they always fell.
inline Status py_work_steps(uint64_t n) {
  WorkBudget& b = work_budget();
  if (n == 0) return {};
  if (b.counter < b.limit && b.limit - b.counter >= n) [[likely]] {
    b.counter += n;
    return {};
  }
  if (b.counter <= b.limit) b.counter = b.limit == std::numeric_limits<uint64_t>::max() ? b.limit : b.limit + 1;
  else if (b.counter < std::numeric_limits<uint64_t>::max()) b.counter += 1;
  if (b.counter <= b.limit) return {};
  b.limit_hit = true;
  return err_work_limit();
}

// True once this thread's counter has passed its limit: loops that cannot
// report an error stop early on it.
inline bool work_exhausted() {
  const WorkBudget& b = work_budget();
  return b.counter > b.limit;
}

// Bounds the work of a nested computation to `budget` more steps, within
// any bound already in force, and puts that bound back when it ends (with
// the limit-hit flag set when the outer bound was passed as well).
// `exhausted()` reads and clears the flag.
class WorkLimitGuard {
 public:
  explicit WorkLimitGuard(uint64_t budget) {
    WorkBudget& b = work_budget();
    outer_limit_ = b.limit;
    outer_hit_ = b.limit_hit;
    const uint64_t lim = b.counter + budget;
    b.limit = std::min(outer_limit_, lim < b.counter ? std::numeric_limits<uint64_t>::max() : lim);
    b.limit_hit = false;
  }
  ~WorkLimitGuard() {
    WorkBudget& b = work_budget();
    b.limit = outer_limit_;
    b.limit_hit = outer_hit_ || b.counter > outer_limit_;
  }
  WorkLimitGuard(const WorkLimitGuard&) = delete;
  WorkLimitGuard& operator=(const WorkLimitGuard&) = delete;
  bool exhausted() {
    WorkBudget& b = work_budget();
    bool hit = b.limit_hit;
    b.limit_hit = false;
    return hit;
  }

 private:
  uint64_t outer_limit_;
  bool outer_hit_;
};

}  // namespace ko
