// The sample budget and the limited solve (see sampling.h).
#include "figures/sampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/sample_solve.h"
#include "py/work_budget.h"

namespace ko::figures {

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

uint64_t sat_add(uint64_t a, uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return (a != 0 && b > kU64Max / a) ? kU64Max : a * b; }

// A non-negative double as an unsigned count, saturating beyond the range.
uint64_t sat_from_double(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return kU64Max;
  return static_cast<uint64_t>(x);
}

// The steps a sample solve has taken on average so far (the answer's steps
// before the first), and the steps the allowance has left.
uint64_t average_sample_steps(const SampleBudget& b) {
  return std::max<uint64_t>(b.samples > 0 ? b.sample_steps / b.samples : b.steps_per_solve, 1);
}
uint64_t steps_left(const SampleBudget& b) {
  uint64_t t = sample_step_allowance(b);
  return t > b.steps_spent ? t - b.steps_spent : 0;
}

// The samples that the steps and the time left allow, at the steps and
// the time the samples so far took each.
uint64_t samples_left_by_work(const SampleBudget& b) {
  uint64_t left = kU64Max;
  if (b.calibrated) left = steps_left(b) / average_sample_steps(b);
  uint64_t e = sample_elapsed_us(b);
  if (e >= kSampleTimeLimitUs) return 0;
  if (b.attempts > 0) {
    uint64_t per = std::max<uint64_t>(e / b.attempts, 1);
    left = std::min(left, (kSampleTimeLimitUs - e) / per);
  }
  return left;
}

// The most steps the next sample solve may take under the reserve kept for
// the later figures: the steps left beyond what the kept samples take at
// the cost of the samples so far, so that one costly sample after a run of
// cheap ones (which bring that cost down) cannot spend them; and once the
// work left comes down to the kept samples, what the reserve allows each.
uint64_t reserve_allowance(const SampleBudget& b) {
  if (b.kept_samples == 0) return kU64Max;
  if (samples_left_by_work(b) <= b.kept_samples) return b.kept_most;
  if (!b.calibrated) return kU64Max;
  uint64_t held = sat_mul(b.kept_samples, average_sample_steps(b)), left = steps_left(b);
  return std::max(left > held ? left - held : 0, b.kept_most);
}

}  // namespace

FigureClock steady_figure_clock() {
  return [] { return std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch()); };
}

SampleBudget sample_budget_new(const ModelPack& model, std::string key, std::optional<std::string> target,
                               std::optional<uint64_t> budget, std::optional<double> ms, FigureClock clock) {
  SampleBudget b;
  b.ms = ms;
  b.model = &model;
  b.key = std::move(key);
  b.target = std::move(target);
  b.sample_limit = !budget ? kMaxSamples : *budget == 0 ? 1 : std::min(*budget, kMaxSamples);
  b.clock = std::move(clock);
  b.start = b.clock();
  return b;
}

void sample_budget_calibrate(SampleBudget& b, uint64_t answer_steps) {
  b.calibrated = true;
  b.steps_per_solve = std::max(answer_steps, kMinStepsPerSolve);
}

uint64_t sample_count_limit(const SampleBudget& b) {
  if (b.ms && b.calibrated && b.steps_per_solve >= 20000) return kMaxSamples;
  return b.sample_limit;
}

uint64_t sample_step_allowance(const SampleBudget& b) {
  if (b.ms) return sat_from_double(std::min(450.0 / *b.ms, 400.0) * static_cast<double>(b.steps_per_solve));
  return sat_mul(sat_mul(b.steps_per_solve, b.sample_limit), 3) / 2;
}

uint64_t sample_elapsed_us(const SampleBudget& b) {
  auto d = b.clock() - b.start;
  return d.count() <= 0 ? 0 : static_cast<uint64_t>(d.count()) / 1000;
}

bool sample_budget_exhausted(const SampleBudget& b) {
  if (b.attempts >= sample_count_limit(b)) return true;
  if (b.calibrated && b.steps_spent >= sample_step_allowance(b)) return true;
  return sample_elapsed_us(b) >= kSampleTimeLimitUs;
}

std::optional<SolveResult> figures_sample_solve(SampleBudget& b, const InputList& inputs, uint64_t most_steps) {
  b.limit_hit = false;
  if (sample_budget_exhausted(b)) return std::nullopt;
  b.attempts += 1;
  // A figure shows a few digits of each sample: its solves skip the passes
  // that settle only the last ones.
  SampleSolveScope sample;
  WorkBudget& work = work_budget();
  uint64_t c0 = work.counter;
  SolveResult r;
  if (!b.calibrated) {
    r = solve(*b.model, b.key, inputs, b.target);
    sample_budget_calibrate(b, work.counter - c0);
    b.steps_spent = b.steps_per_solve;
  } else {
    uint64_t t = sample_step_allowance(b);
    uint64_t per = sat_add(b.steps_per_solve, b.steps_per_solve / 2);
    uint64_t allowance =
        std::max<uint64_t>(std::min({std::max(t / 8, per), steps_left(b), most_steps, reserve_allowance(b)}), 1);
    {
      WorkLimitGuard guard(allowance);
      r = solve(*b.model, b.key, inputs, b.target);
      b.limit_hit = guard.exhausted();
    }
    uint64_t d = work.counter - c0;
    b.steps_spent = sat_add(b.steps_spent, d);
    b.sample_steps = sat_add(b.sample_steps, d);
    b.samples += 1;
    if (b.limit_hit) return std::nullopt;
  }
  if (r.outcome != kSolved) return std::nullopt;
  return r;
}

uint64_t sample_usual_steps(const SampleBudget& b) {
  uint64_t mean = b.samples > 0 ? b.sample_steps / b.samples : 0;
  return std::max(b.steps_per_solve, mean);
}

SampleReserve::SampleReserve(SampleBudget& b, uint64_t samples)
    : b_(b), outer_samples_(b.kept_samples), outer_most_(b.kept_most) {
  if (samples == 0) return;
  uint64_t usual = sample_usual_steps(b);
  b.kept_samples = std::max(outer_samples_, samples);
  b.kept_most = std::min(outer_most_, sat_add(usual, usual / 2));
}

SampleReserve::~SampleReserve() {
  b_.kept_samples = outer_samples_;
  b_.kept_most = outer_most_;
}

uint64_t figures_samples_left(const SampleBudget& b) {
  uint64_t c = sample_count_limit(b);
  uint64_t left = b.attempts >= c ? 0 : c - b.attempts;
  return std::min(left, samples_left_by_work(b));
}

}  // namespace ko::figures
