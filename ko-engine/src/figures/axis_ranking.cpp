// Ranking the sample axes by probing (see axis_ranking.h).
#include "figures/axis_ranking.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ko::figures {

namespace {

enum class ProbeTag { Local, Wide, Multiplicative, Neighbourhood };

struct AxisProbe {
  std::optional<double> step;  // a stepped probe
  std::vector<double> values;
  ProbeTag tag = ProbeTag::Local;
};

double nearest(double x) { return std::round(x); }

// The smallest non-zero size among an answer's numbers other than the one
// `ref` points at: its number outputs and the entries of its lists of
// numbers (0 when there is none: nothing to be small beside).
double smallest_other_size(const std::vector<FigureValue>& values, const OutputRef& ref) {
  double m = HUGE_VAL;
  auto take = [&](const JsonValue& item) {
    if (std::optional<double> x = json_finite_number(item); x && *x != 0) m = std::min(m, std::fabs(*x));
  };
  for (const FigureValue& v : values) {
    bool own = v.name == ref.name;
    if (!own || ref.index) take(v.value);
    if (!v.value.is_array()) continue;
    for (size_t k = 0; k < v.value.items().size(); ++k)
      if (!own || ref.index != k) take(v.value.items()[k]);
  }
  return m == HUGE_VAL ? 0 : m;
}

// One output's values over the probes of an axis, each beside the smallest
// other number of its own answer.
struct ProbeReadings {
  std::vector<std::pair<double, double>> read;  // (value, smallest other size)

  void add(const std::vector<FigureValue>& values, const OutputRef& ref, double v) {
    read.emplace_back(v, smallest_other_size(values, ref));
  }

  // Whether the output shows only the rounding of its answers: every value
  // 0 or within 1e-12 of each other number of its answer, and values of
  // both signs among them. A residual flipping sign at the thirtieth digit
  // (f(x_n) of a converged Newton iteration) moves by its whole size from
  // sample to sample, yet would draw nothing but noise. An exact 0 beside
  // another number of its answer may be what rounding leaves of it and
  // counts as either sign: a tail that underflows to 0 beside erf = 1
  // (erfc at 40) would draw one stroke beside a flat line. A 0 alone in its
  // answer has no sign: the curvature of a line, which has no radius, is
  // a value beside the 1e-8 of a parabola. A tiny value of one sign
  // (P = 3e-15 beside Q = 1) is a value, and so is one as large as another
  // number of its answer (the smallest value -2 of x^3 - 3x beside the
  // largest, 8e18).
  bool only_rounding() const {
    bool below = false, above = false;
    for (auto [v, other] : read) {
      if (!(v == 0 || std::fabs(v) <= 1e-12 * other)) return false;
      const bool rounded_zero = v == 0 && other > 0;
      below = below || v < 0 || rounded_zero, above = above || v > 0 || rounded_zero;
    }
    return below && above;
  }
};

// What the answer is read for while probing.
struct Tracked {
  std::vector<OutputRef> numbers;          // tracked outputs
  std::vector<std::string> categories;     // categorical outputs
  std::vector<std::optional<double>> old_numbers;
  std::vector<std::optional<std::string>> old_texts;
};

std::optional<std::string> short_text_of(const std::vector<FigureValue>& values, const std::string& name) {
  for (const FigureValue& v : values)
    if (v.name == name) return input_value_short_text(v.value);
  return std::nullopt;
}

Tracked tracked_of(const FigureContext& c) {
  Tracked t;
  if (!c.output_refs.empty() && c.output_refs.front().index) {
    t.numbers = c.output_refs;
  } else {
    for (const FigureValue& v : c.values)
      if (t.numbers.size() < 12 && json_finite_number(v.value)) t.numbers.push_back(OutputRef{v.name, std::nullopt});
  }
  auto add = [&](const std::string& name) {
    if (t.categories.size() < 4 && std::find(t.categories.begin(), t.categories.end(), name) == t.categories.end())
      t.categories.push_back(name);
  };
  if (c.verdict_output) add(*c.verdict_output);
  for (const FigureValue& v : c.values)
    if (figures_is_category(v)) add(v.name);
  for (const OutputRef& r : t.numbers) t.old_numbers.push_back(figures_plotted_number(c.values, r));
  for (const std::string& n : t.categories) t.old_texts.push_back(short_text_of(c.values, n));
  return t;
}

// The whole-number range an integer axis is probed in.
std::pair<double, double> integer_bounds(const SampleAxis& a) {
  double v = a.value, lo, hi;
  if (v >= 10) {
    lo = v - 20, hi = v + 20;
  } else {
    double d = std::max(std::ceil(0.75 * std::fabs(v)), 4.0);
    hi = v + d;
    lo = v >= 0 && v - d <= 0 ? 0 : v - d;
  }
  if (a.min) lo = std::max(lo, *a.min);
  if (a.max) hi = std::min(hi, *a.max);
  if (lo >= hi) hi = lo + 4;
  return {lo, hi};
}

std::vector<AxisProbe> probes_of(const SampleAxis& a) {
  double v = a.value;
  bool plain = !a.entry && !a.text;
  std::vector<AxisProbe> p;
  auto local = [&](std::vector<double> xs) { p.push_back(AxisProbe{std::nullopt, std::move(xs), ProbeTag::Local}); };
  if (!a.integer && v != 0) {
    local({v * 0.6, v * 1.4});
    local({v * 0.9, v * 1.1});
    local({v * 0.99, v * 1.01});
  } else if (!a.integer) {
    local({-0.5, 0.5});
    local({-0.05, 0.05});
  } else {
    double d = std::max(nearest(0.4 * std::fabs(v)), 1.0);
    for (double k : {d, 1.0, 2.0, 3.0, 4.0, 6.0}) local({v - k, v + k});
  }
  if (!a.integer && plain && std::fabs(v) <= 50 && 2 * v == std::floor(2 * v)) {
    p.push_back(AxisProbe{0.5, {v - 0.5, v + 0.5}, ProbeTag::Local});
    p.push_back(AxisProbe{1.0, {v - 1, v + 1}, ProbeTag::Local});
  }
  if (!a.integer) {
    double w = v == 0 ? 3 : 2 * std::fabs(v);
    p.push_back(AxisProbe{std::nullopt, {v - w, v + w}, ProbeTag::Wide});
  }
  if (!a.integer && v > 0 && !a.text && !a.matrix)
    p.push_back(AxisProbe{std::nullopt, {v / 10, v * 10, v / 3, v * 3}, ProbeTag::Multiplicative});
  if (a.integer && plain && std::fabs(v) >= 10) {
    AxisProbe n{std::nullopt, {}, ProbeTag::Neighbourhood};
    for (int k = 1; k <= 40; ++k) n.values.insert(n.values.end(), {v - k, v + k});
    p.push_back(std::move(n));
  }
  return p;
}

struct ProbeEffect {
  double total = 0;                      // the probe's effect e
  std::vector<double> per_output;        // per tracked output
  std::optional<std::string> flipped;    // first categorical output that changed
};

// One probe's samples measured against the answer.
struct ProbeRun {
  const FigureContext& c;
  SampleBudget& budget;
  const Tracked& t;
  size_t attempts = 0;  // sample solves attempted for this axis
  // Per tracked output, its values at every sample of the axis's probes so
  // far and in the answer: a narrow probe that finds a smooth change in a
  // value a wider one saw drop to 0 would lead a sweep over that wider
  // range, where it is one stroke beside a flat line.
  std::vector<ProbeReadings> readings;

  ProbeEffect run(const SampleAxis& axis, const AxisProbe& probe) {
    ProbeEffect e;
    e.per_output.assign(t.numbers.size(), 0.0);
    if (readings.empty()) {
      readings.resize(t.numbers.size());
      for (size_t i = 0; i < t.numbers.size(); ++i)
        if (t.old_numbers[i]) readings[i].add(c.values, t.numbers[i], *t.old_numbers[i]);
    }
    std::vector<bool> changed(t.categories.size(), false);
    bool neighbourhood = probe.tag == ProbeTag::Neighbourhood;
    auto [lo, hi] = integer_bounds(axis);
    size_t successes = 0;
    for (double x : probe.values) {
      if (axis.integer && !neighbourhood && (x < lo || x > hi || x == axis.value)) continue;
      if (neighbourhood) {
        if (successes >= 8 || figures_samples_left(budget) < 3) break;
        if ((axis.min && x < *axis.min) || (axis.max && x > *axis.max)) continue;
      }
      ++attempts;
      std::optional<SolveResult> r = figures_sample_solve(budget, sample_inputs_at(c.inputs, axis, x));
      if (!r) continue;
      ++successes;
      std::vector<FigureValue> values = figures_result_values(*budget.model, budget.key, *r);
      for (size_t i = 0; i < t.numbers.size(); ++i) {
        std::optional<double> now = figures_plotted_number(values, t.numbers[i]);
        if (!now || !t.old_numbers[i]) continue;
        readings[i].add(values, t.numbers[i], *now);
        double old = *t.old_numbers[i];
        double d = std::fabs(*now - old) / (std::fabs(old) + std::fabs(*now) + 1e-300);
        if (d > e.per_output[i]) e.per_output[i] = d;
      }
      for (size_t i = 0; i < t.categories.size(); ++i)
        if (short_text_of(values, t.categories[i]) != t.old_texts[i]) changed[i] = true;
    }
    for (size_t i = 0; i < t.numbers.size(); ++i)
      if (readings[i].only_rounding()) e.per_output[i] = 0;
    for (double d : e.per_output)
      if (d > e.total) e.total = d;
    for (size_t i = 0; i < changed.size(); ++i)
      if (changed[i]) {
        e.total += 1;
        e.flipped = t.categories[i];
        break;
      }
    return e;
  }
};

// The outputs a sweep of the axis plots, from the deciding probe's effects.
std::vector<OutputRef> plotted_outputs(const FigureContext& c, const Tracked& t, const ProbeEffect& e) {
  if (!c.output_refs.empty()) {
    const OutputRef& first = c.output_refs.front();
    if (first.index) return c.output_refs;
    std::string first_name = figures_series_name(first);
    for (size_t i = 0; i < t.numbers.size(); ++i)
      if (figures_series_name(t.numbers[i]) == first_name && e.per_output[i] > 1e-9) return c.output_refs;
  }
  std::optional<size_t> best;
  for (size_t i = 0; i < t.numbers.size(); ++i)
    if (e.per_output[i] > 1e-9 && (!best || e.per_output[i] >= e.per_output[*best])) best = i;
  if (!best) return {};
  return {t.numbers[*best]};
}

// The one axis kept, unprobed, when fewer than ten samples are left.
std::vector<SampleAxis> unprobed_first_axis(const FigureContext& c, std::vector<SampleAxis> axes, uint64_t s) {
  if (axes.empty()) return {};
  SampleAxis a = std::move(axes.front());
  a.outputs = c.output_refs;
  a.label_output = c.verdict_output;
  double v = a.value;
  if (!a.entry && a.integer && !a.text && v >= 16 && s <= 2) {
    double lo = a.min.value_or(0.0);
    std::vector<double> xs;
    for (double f : {0.5, 0.25, 0.75, 0.125, 0.375, 0.0625, 0.875, 0.03125}) {
      double x = nearest(f * v);
      if (lo <= x && x < v && std::find(xs.begin(), xs.end(), x) == xs.end()) xs.push_back(x);
    }
    a.sample_values = std::move(xs);
    a.multiplicative = true;
  } else if (!a.integer && v != 0 && s <= 5) {
    a.sample_values = std::vector<double>{0.7 * v, 1.3 * v};
  }
  return {std::move(a)};
}

}  // namespace

void sort_axis_candidates(std::vector<AxisCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const AxisCandidate& a, const AxisCandidate& b) { return a.key > b.key; });
}

std::vector<SampleAxis> rank_axes(const FigureContext& c, SampleBudget& budget) {
  std::vector<SampleAxis> axes = build_sample_axes(c);
  uint64_t s = figures_samples_left(budget);
  size_t cap = std::max<uint64_t>(1, s / 10);
  if (axes.size() > cap) axes.resize(cap);
  if (s <= 9) return unprobed_first_axis(c, std::move(axes), s);

  Tracked t = tracked_of(c);
  std::vector<AxisCandidate> candidates;
  for (SampleAxis& axis : axes) {
    if (figures_samples_left(budget) < 3) break;
    ProbeRun run{c, budget, t, 0, {}};
    for (const AxisProbe& probe : probes_of(axis)) {
      bool neighbourhood = probe.tag == ProbeTag::Neighbourhood;
      if (figures_samples_left(budget) <= 2 || (!neighbourhood && run.attempts >= 14)) break;
      ProbeEffect e = run.run(axis, probe);
      if (!(e.total > 1e-9)) continue;
      axis.wide = probe.tag == ProbeTag::Wide;
      axis.multiplicative = probe.tag == ProbeTag::Multiplicative;
      axis.neighbourhood = neighbourhood;
      axis.step = probe.step;
      axis.outputs = plotted_outputs(c, t, e);
      axis.label_output = e.flipped ? e.flipped : c.verdict_output;
      candidates.push_back(AxisCandidate{e.total, std::move(axis)});
      break;
    }
  }
  sort_axis_candidates(candidates);
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const AxisCandidate& cand) { return !cand.axis.text; });
  std::vector<SampleAxis> out;
  out.reserve(candidates.size());
  for (AxisCandidate& cand : candidates) out.push_back(std::move(cand.axis));
  return out;
}

}  // namespace ko::figures
