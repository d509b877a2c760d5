// Whether the solve running on this thread is a figure's sample solve. A
// figure shows some four digits of each sample, so the passes that only
// settle the last digits of a value the solve already holds to far more
// are skipped there. The steps those passes take in the other solves are
// tallied, so that the figures, which size their sample budget by an
// answer's steps, count only the work a sample repeats.
#pragma once

#include <cstdint>

namespace ko {

// While it lives, the solves on this thread are sample solves.
class SampleSolveScope {
 public:
  SampleSolveScope();
  ~SampleSolveScope();
  SampleSolveScope(const SampleSolveScope&) = delete;
  SampleSolveScope& operator=(const SampleSolveScope&) = delete;

 private:
  bool outer_;
};

// True inside a SampleSolveScope on this thread.
bool in_sample_solve();

// While it lives, the steps counted on this thread are last-digit work,
// which a sample solve skips (an inner one inside an outer counts once).
class LastDigitsWork {
 public:
  LastDigitsWork();
  ~LastDigitsWork();
  LastDigitsWork(const LastDigitsWork&) = delete;
  LastDigitsWork& operator=(const LastDigitsWork&) = delete;

 private:
  uint64_t start_;
  bool outermost_;
};

// The steps of last-digit work on this thread so far; never reset.
uint64_t last_digits_steps();

}  // namespace ko
