// Tests that guard against unbounded work assert the steps the work budget
// counted, not the seconds it took: a busy machine never fails them, while a
// regression to quadratic or unbounded work shows in the count. Work that
// the budget does not count (a GMP power the builder declines) is guarded
// by what it leaves behind, and a runaway by the test's own timeout.
#pragma once

#include <cstdint>

#include "py/work_budget.h"

namespace kotest {

// Steps counted on this thread since it was made.
class CountedSteps {
 public:
  uint64_t steps() const { return ko::work_budget().counter - start_; }

 private:
  uint64_t start_ = ko::work_budget().counter;
};

}  // namespace kotest
