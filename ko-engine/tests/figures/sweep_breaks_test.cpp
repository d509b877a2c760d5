// Where a sweep's curve is cut: a fake re-solve stands in for the solver,
// so that each row states a function, its samples, the breaks its formula
// names (to ask, or certain poles) and the points that must lie in cut pairs
// (every other pair joined).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "figures/sampling.h"
#include "figures/sweep_breaks.h"

namespace ko::figures {
namespace {

using Fn = std::function<std::optional<double>(double)>;

struct BreakRow {
  std::string name;
  Fn f;
  std::vector<double> xs;
  std::vector<NamedBreak> named;
  std::vector<double> cut_at;  // each lies in a cut pair; no other pair is cut
  uint64_t samples = kMaxSamples;  // the request's samples: the checks get a share of them
  uint64_t most_solves = kMaxSamples;  // the checks' solves at most
};

std::vector<double> even_samples(double lo, double hi, int steps) {
  std::vector<double> xs;
  for (int i = 0; i <= steps; ++i) xs.push_back(lo + i * (hi - lo) / steps);
  return xs;
}

// |f''| / (1 + f'^2)^1.5 of sin(30 x): peaks of 900 at the odd multiples of pi / 60.
std::optional<double> curvature_of_sin30(double x) {
  double c = std::cos(30 * x);
  return 900 * std::fabs(std::sin(30 * x)) / std::pow(1 + 900 * c * c, 1.5);
}

std::optional<double> refused_at(double x, double at) {
  if (x == at) return std::nullopt;
  return x * x;
}

// Gamma's poles from -35 to -6, as its model names them: certain.
std::vector<NamedBreak> gamma_poles() {
  std::vector<NamedBreak> out;
  for (int m = -35; m <= -6; ++m) out.push_back({static_cast<double>(m), true});
  return out;
}
std::vector<double> gamma_pole_points() {
  std::vector<double> out;
  for (const NamedBreak& b : gamma_poles()) out.push_back(b.x);
  return out;
}

const double kPi = std::numbers::pi;

std::vector<BreakRow> rows() {
  return {
      {"smooth peak of 900 between samples of 94 and 7", curvature_of_sin30, even_samples(0.05, 0.35, 40), {}, {}},
      {"the flank right of an even pole",
       [](double x) { return std::optional(6 / std::pow(x - 0.3183, 4)); },
       {0.28, 0.3, 0.31, 0.318299, 0.318312, 0.333, 0.35, 0.37},
       {},
       {0.3183}},
      {"the same pole named", [](double x) { return std::optional(6 / std::pow(x - 0.3183, 4)); },
       {0.28, 0.3, 0.31, 0.318299, 0.318312, 0.333, 0.35, 0.37}, {{0.3183}}, {0.3183}},
      {"tan(10x) sampled 9 times a period",
       [](double x) { return std::optional(std::tan(10 * x)); },
       even_samples(0.05, 1.05, 28),
       {},
       {kPi / 20, 3 * kPi / 20, 5 * kPi / 20}},
      {"tan(10x) with its poles named",
       [](double x) { return std::optional(std::tan(10 * x)); },
       even_samples(0.05, 1.05, 28),
       {{kPi / 20}, {3 * kPi / 20}, {5 * kPi / 20}},
       {kPi / 20, 3 * kPi / 20, 5 * kPi / 20}},
      {"an odd pole a hair right of a peak sample",
       [](double x) { return std::optional(0.01 / (1.25049 - x) + 40 * (x - 1.25049) * (x - 1.25049)); },
       even_samples(0.5, 2, 20),
       {},
       {1.25049},
       36},
      {"sawtooth step", [](double x) { return std::optional(x + 0.0123 - std::floor(x + 0.0123)); },
       even_samples(0.05, 1.95, 19), {}, {0.9877}},
      {"lone refusal at a named point", [](double x) { return refused_at(x, 0.4321); }, even_samples(0, 1, 10),
       {{0.4321}}, {0.4321}},
      {"a named point with nothing there", [](double x) { return std::optional(x * x); }, even_samples(0, 1, 10),
       {{0.5}}, {}},
      // Gamma between -35.9 and -5.1: most pairs around a pole are of sizes
      // the chart's rule draws joined, and no solve is left to ask them.
      {"Gamma's poles, certain, cut with no solve left", [](double x) { return std::optional(std::tgamma(x)); },
       even_samples(-35.875, -5.125, 40), gamma_poles(), gamma_pole_points(), 0, 0},
      {"a certain pole is cut on the model's word, with no solve",
       [](double x) { return std::optional(x * x); }, even_samples(0, 1, 10), {{0.55, true}}, {0.55}, kMaxSamples,
       0},
  };
}

SampleBudget idle_budget() {
  SampleBudget b;
  b.clock = [] { return std::chrono::nanoseconds(0); };
  return b;
}

TEST(SweepBreaks, CutsExactlyThePairsThatHoldABreak) {
  for (const BreakRow& row : rows()) {
    SCOPED_TRACE(row.name);
    std::vector<std::optional<double>> curve;
    for (double x : row.xs) curve.push_back(row.f(x));
    // A value that is not finite is refused, as the solver refuses it.
    SampleBudget budget = idle_budget();
    budget.sample_limit = row.samples;
    SweepResolve resolve = [&](double x, bool& ran_long) {
      ran_long = false;
      ++budget.attempts;
      std::optional<double> v = row.f(x);
      if (v && !std::isfinite(*v)) v.reset();
      return std::optional(std::vector<std::optional<double>>{v});
    };
    std::vector<bool> cut = figures_sweep_breaks(budget, resolve, row.xs, {curve}, std::nullopt, row.named).at(0);
    EXPECT_LE(budget.attempts, row.most_solves);
    for (size_t i = 0; i + 1 < row.xs.size(); ++i) {
      bool holds = false;
      for (double p : row.cut_at) holds = holds || (row.xs[i] < p && p < row.xs[i + 1]);
      EXPECT_EQ(cut[i], holds) << "between " << row.xs[i] << " and " << row.xs[i + 1];
    }
  }
}

}  // namespace
}  // namespace ko::figures
