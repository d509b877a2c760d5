// The thread's sample-solve mark and its tally of last-digit work (see
// sample_solve.h).
#include "engine/sample_solve.h"

#include "py/work_budget.h"

namespace ko {

namespace {

struct SampleSolveCells {
  bool sample = false;
  bool in_last_digits = false;
  uint64_t last_digits = 0;
};

SampleSolveCells& cells() {
  static thread_local SampleSolveCells c;
  return c;
}

}  // namespace

SampleSolveScope::SampleSolveScope() : outer_(cells().sample) { cells().sample = true; }
SampleSolveScope::~SampleSolveScope() { cells().sample = outer_; }

bool in_sample_solve() { return cells().sample; }

LastDigitsWork::LastDigitsWork() : start_(work_budget().counter), outermost_(!cells().in_last_digits) {
  cells().in_last_digits = true;
}

LastDigitsWork::~LastDigitsWork() {
  if (!outermost_) return;
  cells().in_last_digits = false;
  cells().last_digits += work_budget().counter - start_;
}

uint64_t last_digits_steps() { return cells().last_digits; }

}  // namespace ko
