// Re-solving a capability at sample inputs for the figures of one request.
// All sample solves of a request share one SampleBudget, which caps their
// number, the work steps they may use (measured on the thread's
// WorkBudget) and the wall-clock time since the figures began; the kinds
// that run first get the budget first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/pack.h"
#include "engine/result.h"
#include "engine/solve.h"

namespace ko::figures {

// A monotonic clock. Tests script it and golden runs freeze it, so that the
// time limit never decides what a test sees.
using FigureClock = std::function<std::chrono::nanoseconds()>;
FigureClock steady_figure_clock();

// No sample solve starts this long after the figures began.
inline constexpr uint64_t kSampleTimeLimitUs = 250'000;
// The most sample solves of one request.
inline constexpr uint64_t kMaxSamples = 400;
// The least work a solve is taken to cost.
inline constexpr uint64_t kMinStepsPerSolve = 2000;

struct SampleBudget {
  std::optional<double> ms;      // the request's milliseconds per solve
  bool calibrated = false;       // steps_per_solve is known
  uint64_t steps_per_solve = 0;  // at least kMinStepsPerSolve once calibrated
  std::chrono::nanoseconds start{};
  const ModelPack* model = nullptr;
  std::string key;
  std::optional<std::string> target;
  uint64_t attempts = 0;        // solves started, the calibration solve included
  uint64_t sample_limit = kMaxSamples;
  uint64_t sample_steps = 0;    // steps of the limited solves together
  uint64_t samples = 0;         // limited solves made
  uint64_t steps_spent = 0;     // steps charged so far
  bool limit_hit = false;       // the last limited solve ran into its step limit
  // The samples kept for the figures after the current one (SampleReserve),
  // and the most steps each sample solve may take once the steps and time
  // left come down to them.
  uint64_t kept_samples = 0;
  uint64_t kept_most = UINT64_MAX;
  FigureClock clock;
};

// A budget for the request, started now: `budget` caps the sample solves
// (0 counts as 1, at most 400; none means 400).
SampleBudget sample_budget_new(const ModelPack& model, std::string key, std::optional<std::string> target,
                               std::optional<uint64_t> budget, std::optional<double> ms, FigureClock clock);

// Calibrates from the steps of an answer that is already known.
void sample_budget_calibrate(SampleBudget& b, uint64_t answer_steps);

// The count limit C, the step allowance T and the microseconds elapsed.
uint64_t sample_count_limit(const SampleBudget& b);
uint64_t sample_step_allowance(const SampleBudget& b);
uint64_t sample_elapsed_us(const SampleBudget& b);

// True when figures_sample_solve would refuse without solving: count,
// steps or time spent.
bool sample_budget_exhausted(const SampleBudget& b);

// Solves the capability at `inputs` as a sample solve (engine/sample_solve.h)
// within the budget, and within `most_steps` steps: the SOLVED result, or
// nothing when the budget is spent, the step limit was hit or the outcome
// is not SOLVED. The first solve of an uncalibrated budget runs unlimited
// and calibrates it.
std::optional<SolveResult> figures_sample_solve(SampleBudget& b, const InputList& inputs,
                                                uint64_t most_steps = UINT64_MAX);

// The steps a solve of the request usually takes: the larger of the
// answer's and the mean of the samples solved so far.
uint64_t sample_usual_steps(const SampleBudget& b);

// While it lives, the figures after the current one keep `samples` sample
// solves of the budget: no sample solve may take the steps those samples
// take at the cost of the samples so far (a costly one after a run of
// cheap ones, which bring that cost down, would), and once the steps and
// the time left allow no more than that many, each further sample solve
// may take only half as much again as a solve usually took when the
// reserve began (sample_usual_steps); one that needs more runs into its
// limit as too long. The usual samples go on; a stretch of samples far
// costlier than the usual (an arc length across a near-step, refused after
// millions of steps; the samples beside the jumps of asin(sin(x))) no
// longer leaves the next figure nothing. A reserve of no samples keeps
// nothing; where reserves nest, the larger count and the smaller cost hold.
class SampleReserve {
 public:
  SampleReserve(SampleBudget& b, uint64_t samples);
  ~SampleReserve();
  SampleReserve(const SampleReserve&) = delete;
  SampleReserve& operator=(const SampleReserve&) = delete;

 private:
  SampleBudget& b_;
  uint64_t outer_samples_, outer_most_;
};

// How many more sample solves the budget allows now.
uint64_t figures_samples_left(const SampleBudget& b);

}  // namespace ko::figures
