// The sweep plot (see sweep_plot.h).
#include "figures/sweep_plot.h"

#include <algorithm>
#include <cmath>

#include "figures/svg/line_chart.h"
#include "figures/sweep_values.h"
#include "figures/svg/text.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

struct SweepPoint {
  double x = 0;
  std::vector<std::optional<double>> values;  // one per plotted output
  std::optional<std::string> label;
  std::vector<std::optional<size_t>> list_lengths;  // per plotted list entry: its list's length
  bool meaningful() const {
    return label || std::any_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
  }
};

std::string sig(double x) { return figure_number(x, 4); }

// Collects the points of one sweep.
struct Sweep {
  SampleBudget& budget;
  const FigureContext& c;
  const SampleAxis& axis;
  std::vector<SweepPoint> points;
  std::vector<double> too_long;
  size_t solved = 0;

  SweepPoint read(double x, const std::vector<FigureValue>& values) const {
    SweepPoint p{x, {}, std::nullopt, {}};
    for (const OutputRef& ref : axis.outputs) {
      p.values.push_back(figures_plotted_number(values, ref));
      const FigureValue* list = ref.index ? figure_value_named(values, ref.name) : nullptr;
      p.list_lengths.push_back(list && list->value.is_array() ? std::optional<size_t>(list->value.items().size())
                                                              : std::nullopt);
    }
    if (axis.label_output)
      if (const FigureValue* v = figure_value_named(values, *axis.label_output)) p.label = input_value_short_text(v->value);
    return p;
  }

  void add_entered() { points.push_back(read(axis.value, c.values)); }

  void solve_at(double x) {
    ++solved;
    std::optional<SolveResult> r = figures_sample_solve(budget, sample_inputs_at(c.inputs, axis, x));
    if (r)
      points.push_back(read(x, figures_result_values(*budget.model, budget.key, *r)));
    else if (budget.limit_hit)
      too_long.push_back(x);
    else
      points.push_back(SweepPoint{x, std::vector<std::optional<double>>(axis.outputs.size()), std::nullopt, {}});
  }

  size_t meaningful() const {
    return std::count_if(points.begin(), points.end(), [](const SweepPoint& p) { return p.meaningful(); });
  }

  void sort_points() {
    std::stable_sort(points.begin(), points.end(), [](const SweepPoint& a, const SweepPoint& b) { return a.x < b.x; });
  }

  void step_through(size_t n) {
    add_entered();
    size_t max_solved = 4 * std::max<size_t>(n, 24);
    for (int k = 1; k <= 400; ++k) {
      for (double x : {axis.value - k, axis.value + k}) {
        if (meaningful() > 15 || sample_budget_exhausted(budget) || solved >= max_solved) {
          sort_points();
          return;
        }
        if ((axis.min && x < *axis.min) || (axis.max && x > *axis.max)) continue;
        solve_at(x);
      }
    }
    sort_points();
  }

  void pass(const std::vector<double>& xs) {
    double tol = std::max(std::fabs(axis.value), 1e-300) * 1e-12;
    for (size_t i : figures_bisection_order(xs.size())) {
      double x = xs[i];
      if (std::any_of(points.begin(), points.end(), [&](const SweepPoint& p) { return p.x == x; })) continue;
      if (std::find(too_long.begin(), too_long.end(), x) != too_long.end()) continue;
      if (std::fabs(x - axis.value) <= tol) {
        add_entered();
      } else if (!sample_budget_exhausted(budget)) {
        solve_at(x);
      }
    }
    sort_points();
  }

  // Once more between the neighbours of the stretch where answers exist,
  // when most samples gave none.
  void refine() {
    size_t m = meaningful(), total = points.size();
    if (m == 0 || 2 * m >= total || figures_samples_left(budget) < 8) return;
    size_t f = total, l = 0;
    for (size_t i = 0; i < total; ++i)
      if (points[i].meaningful()) f = std::min(f, i), l = i;
    double a = points[f > 0 ? f - 1 : 0].x;
    double b = points[std::min(l + 1, total - 1)].x;
    uint64_t s = figures_samples_left(budget);
    uint64_t count = std::min<uint64_t>(std::max<uint64_t>(std::min<uint64_t>(s, 8), s / 2), 25);
    if (count < 2) return;
    std::vector<double> xs;
    for (uint64_t i = 1; i < count; ++i)
      xs.push_back(a + static_cast<double>(i) * (b - a) / static_cast<double>(count));
    pass(xs);
  }

  // The point at x solved once more for a check: nothing when the budget
  // is spent or the solve ran too long, so that nothing can be concluded.
  std::optional<SweepPoint> check_at(double x) {
    if (sample_budget_exhausted(budget)) return std::nullopt;
    std::optional<SolveResult> r = figures_sample_solve(budget, sample_inputs_at(c.inputs, axis, x));
    if (r) return read(x, figures_result_values(*budget.model, budget.key, *r));
    if (budget.limit_hit) return std::nullopt;
    return SweepPoint{x, std::vector<std::optional<double>>(axis.outputs.size()), std::nullopt, {}};
  }

  void through_values(size_t n) {
    pass(figures_sweep_samples(axis, std::max<size_t>(n, 3)));
    if (!axis.integer && !axis.step && !axis.sample_values) refine();
  }
};

// Whether a plotted list entry changes meaning along the sweep: its list
// has another length at some sample than in the answer, so "entry 1" would
// join the first of two roots to the only root, or to nothing.
bool list_lengths_vary(const std::vector<SweepPoint>& points, const SampleAxis& axis, const FigureContext& c) {
  for (size_t k = 0; k < axis.outputs.size(); ++k) {
    if (!axis.outputs[k].index) continue;
    const FigureValue* list = figure_value_named(c.values, axis.outputs[k].name);
    std::optional<size_t> entered;
    if (list && list->value.is_array()) entered = list->value.items().size();
    for (const SweepPoint& p : points)
      if (k < p.list_lengths.size() && p.list_lengths[k] && p.list_lengths[k] != entered) return true;
  }
  return false;
}

// The number of fewest significant digits between lo and hi, the one
// nearest their middle among those; nothing when none is. It keeps a
// thousandth of the interval from either end: a sample's own value, a
// rounding away from 0.1 written as 0.1, is no other point.
std::optional<double> fewest_digits_between(double lo, double hi) {
  double w = hi - lo, mid = lo + w / 2;
  if (!(w > 0) || !std::isfinite(w)) return std::nullopt;
  double inner_lo = lo + w / 1000, inner_hi = hi - w / 1000;
  int e = static_cast<int>(std::floor(std::log10(std::max(std::fabs(lo), std::fabs(hi))))) + 1;
  for (; e > -330; --e) {
    // k / 10^-e rather than k x 10^e: 145 / 100 is the double nearest 1.45.
    double c = e >= 0 ? std::round(mid / std::pow(10.0, e)) * std::pow(10.0, e)
                      : std::round(mid * std::pow(10.0, -e)) / std::pow(10.0, -e);
    if (c > inner_lo && c < inner_hi) return c;
  }
  return std::nullopt;
}

// Where the search solves inside lo .. hi after its first solve: at the
// number of fewest digits in the middle half, so that each step keeps at
// most three quarters of the part and still lands where a formula's pole
// or hole sits (1.45 in |x - 1.45|, which halving from 1 .. 1.5 passes as
// 1.4500000000000002).
double middle_probe(double lo, double hi) {
  double w = hi - lo;
  return fewest_digits_between(lo + w / 4, hi - w / 4).value_or(lo + w / 2);
}

constexpr size_t kMaxBreakChecks = 40, kBisections = 5, kQuietDoubts = 6;

// What the answers say of a curve between two neighbouring samples.
enum class Span { kJoined, kBroken, kOpen };

// A point of the curve being checked: where, its value, and its value as
// drawn.
struct Probe {
  double x = 0, raw = 0, v = 0;
};

// A neighbouring pair of samples that the drawing alone would join or
// break doubtfully, and so asks the answers about.
struct Doubt {
  size_t i = 0;            // between present samples i and i + 1
  bool pole_like = false;  // sizes grow toward it from both sides, steeply or through a change of sign
  double jump = 0;         // the change between the two, as drawn
};

// The size of the slope between ps[j] and ps[j + 1], as drawn.
double slope_at(const std::vector<Probe>& ps, size_t j) {
  return std::fabs(ps[j + 1].v - ps[j].v) / (ps[j + 1].x - ps[j].x);
}

// Whether p lies beyond both a and b.
bool outside_of(const Probe& a, const Probe& p, const Probe& b) {
  return p.v > std::max(a.v, b.v) || p.v < std::min(a.v, b.v);
}

double smaller_size(const Probe& a, const Probe& b) { return std::min(std::fabs(a.raw), std::fabs(b.raw)); }

// Whether p takes the level of a or b (within a tenth of their change)
// and lies not between them.
bool at_a_level(const Probe& a, const Probe& p, const Probe& b) {
  double d = std::fabs(b.v - a.v), tol = d * 1e-9;
  bool between = p.v > std::min(a.v, b.v) + tol && p.v < std::max(a.v, b.v) - tol;
  return !between && std::min(std::fabs(p.v - a.v), std::fabs(p.v - b.v)) <= d / 10;
}

// A step: a change of more than a twentieth of the curve's range, at a
// slope more than three times the slope beside it.
bool looks_like_step(const std::vector<Probe>& ps, size_t i, double range) {
  double s = slope_at(ps, i);
  bool before = i > 0, after = i + 2 < ps.size();
  if (!(s > 0) || (!before && !after)) return false;
  if (!(std::fabs(ps[i + 1].v - ps[i].v) > range / 20)) return false;
  return s > 3 * std::max(before ? slope_at(ps, i - 1) : 0.0, after ? slope_at(ps, i + 1) : 0.0);
}

// Whether the change of sign between ps[i] and ps[i + 1] looks like a
// zero of a smooth curve: the sizes fall toward it from both sides, and
// the slope across it is no more than three times the slope beside it.
bool crosses_zero(const std::vector<Probe>& ps, size_t i) {
  if (i == 0 || i + 2 >= ps.size()) return false;
  if (!(std::fabs(ps[i - 1].raw) > std::fabs(ps[i].raw)) || !(std::fabs(ps[i + 2].raw) > std::fabs(ps[i + 1].raw)))
    return false;
  return slope_at(ps, i) <= 3 * std::max(slope_at(ps, i - 1), slope_at(ps, i + 1));
}

double median_size(const std::vector<Probe>& ps) {
  std::vector<double> sizes;
  for (const Probe& p : ps) sizes.push_back(std::fabs(p.raw));
  if (sizes.empty()) return 0;
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  return sizes[sizes.size() / 2];
}

// Where a sweep's curve is broken: where the answers between two samples
// break, and nowhere else. Only doubtful pairs are asked about (a change of
// sign that does not look like a smooth zero, a peak whose sizes grow
// toward the gap from both sides, a step, a line from inside the plot to
// past its range), the likeliest poles first, within kMaxBreakChecks
// solves a sweep. The capability is solved again between the two: first
// at the number of fewest digits between (where a formula's pole or hole
// sits: -3 for Gamma, 0.37 in 1/(x - 0.37)), then at such a number in the
// middle half of the part kept, kBisections times at most. The curve
// breaks at a refusal, a value that is not finite (or that a logarithmic
// scale cannot show), a value sixteen times the pair's and the curve's
// typical size, sizes that keep growing as the part shrinks (a pole, with
// or without a change of sign), or answers that keep to the two levels of
// the pair down to the smallest part (a step). It stays joined, however
// large its jump, where a value lies between its part's ends about where a
// straight line would put it (twice running for a pair that looks like a
// pole): an undersampled oscillation, tanh's steep rise, an exponential's
// last rise. The part kept is the one where the sign changes (a zero or a
// pole is inside), else the one toward the larger size when the value lay
// beyond both ends (a pole lies nearer the larger end), else the one of
// the larger change. A pair the budget leaves unasked breaks only where it
// looks like a pole and no pole-like pair of its curve was found joined.
struct BreakCheck {
  Sweep& sweep;
  bool log = false;                 // the values are drawn on a logarithmic scale
  std::pair<double, double> shown;  // the values the chart shows inside its frame
  size_t checks = 0;
  double typical = 0;  // the median size of the curve being checked

  double drawn(double v) const { return log ? std::log10(v) : v; }
  Probe probe_of(double x, double v) const { return Probe{x, v, drawn(v)}; }

  // Output k solved at x: open when the budget or a solve too long leaves
  // it unknown; broken when it has no value the curve can pass through.
  Span solve_at(double x, size_t k, Probe& out) {
    ++checks;
    std::optional<SweepPoint> m = sweep.check_at(x);
    if (!m) return Span::kOpen;
    const std::optional<double>& v = m->values[k];
    if (!v || (log && !(*v > 0))) return Span::kBroken;
    out = probe_of(x, *v);
    return Span::kJoined;
  }

  // Whether the search keeps the part from a to p (else from p to b).
  bool keep_left(const Probe& a, const Probe& p, const Probe& b) const {
    bool left = !log && a.raw * p.raw < 0, right = !log && p.raw * b.raw < 0;
    if (left != right) return left;
    if (outside_of(a, p, b)) return std::fabs(a.raw) >= std::fabs(b.raw);
    return std::fabs(p.v - a.v) >= std::fabs(b.v - p.v);
  }

  // What the search has seen of one pair: after each step, the smaller
  // size at the ends of the part kept; of each value solved, whether it lay
  // beyond both ends of its part; and whether every value took the level
  // of an end of its part.
  struct Trail {
    std::vector<double> least;
    std::vector<bool> beyond;
    bool levels = true;
  };

  // Whether the sizes keep growing toward a pole inside the part: doubled
  // over the last two steps, past four times both the first and the
  // curve's typical size, with a value beyond both ends of its part among
  // the last two (values that only climb toward one end are a pole beside
  // the part, or none).
  bool keeps_growing(const Trail& t) const {
    size_t n = t.least.size();
    double last = t.least.back();
    return n >= 3 && last >= 2 * t.least[n - 3] && last >= 4 * std::max(t.least.front(), typical) &&
           (t.beyond[n - 2] || t.beyond[n - 3]);
  }

  Span search(Probe a, Probe b, bool pole_like, size_t k) {
    std::optional<double> simple = fewest_digits_between(a.x, b.x);
    double tall = 16 * std::max({std::fabs(a.raw), std::fabs(b.raw), typical}), jump = std::fabs(b.v - a.v);
    Trail trail{{smaller_size(a, b)}, {}, true};
    int straight = 0;
    for (size_t step = 0; step <= kBisections; ++step) {
      if (checks >= kMaxBreakChecks) return Span::kOpen;
      Probe p;
      if (Span s = solve_at(step == 0 && simple ? *simple : middle_probe(a.x, b.x), k, p); s != Span::kJoined) return s;
      if (std::fabs(p.raw) >= tall) return Span::kBroken;
      double at = (p.x - a.x) / (b.x - a.x);
      double share = b.v != a.v ? (p.v - a.v) / (b.v - a.v) : at;
      trail.beyond.push_back(outside_of(a, p, b));
      trail.levels = trail.levels && at_a_level(a, p, b);
      straight = share > 0 && share < 1 && std::fabs(share - at) <= 0.25 ? straight + 1 : 0;
      if (straight == (pole_like ? 2 : 1)) return Span::kJoined;
      (keep_left(a, p, b) ? b : a) = p;
      trail.least.push_back(smaller_size(a, b));
    }
    if (keeps_growing(trail)) return Span::kBroken;
    if (trail.levels && jump > 0 && std::fabs(b.v - a.v) >= jump / 2) return Span::kBroken;
    simple = fewest_digits_between(a.x, b.x);
    Probe p;
    if (simple && checks < kMaxBreakChecks && solve_at(*simple, k, p) == Span::kBroken) return Span::kBroken;
    return Span::kJoined;
  }

  bool outside(double v) const { return !log && (v < shown.first || v > shown.second); }

  // The pair between ps[i] and ps[i + 1] as a doubt, when it is one.
  std::optional<Doubt> doubt_at(const std::vector<Probe>& ps, size_t i, double range) const {
    const Probe &a = ps[i], &b = ps[i + 1];
    bool before = i > 0, after = i + 2 < ps.size();
    bool grows = (before || after) && (!before || std::fabs(ps[i - 1].raw) < std::fabs(a.raw)) &&
                 (!after || std::fabs(ps[i + 2].raw) < std::fabs(b.raw));
    double steep = std::min(before ? std::fabs(a.raw) / std::fabs(ps[i - 1].raw) : HUGE_VAL,
                            after ? std::fabs(b.raw) / std::fabs(ps[i + 2].raw) : HUGE_VAL);
    bool sign = !log && a.raw * b.raw < 0;
    bool past = outside(a.raw) != outside(b.raw) || (outside(a.raw) && (a.raw < shown.first) != (b.raw < shown.first));
    bool pole_like = grows && (sign || (before && after && steep >= 2));
    if (!pole_like && !(sign && !crosses_zero(ps, i)) && !past && !looks_like_step(ps, i, range)) return std::nullopt;
    return Doubt{i, pole_like, std::fabs(b.v - a.v)};
  }

  // The doubtful pairs of the present samples ps (at[i]: the kept point of
  // ps[i]), the likeliest poles first, then the larger jumps.
  std::vector<Doubt> doubts_of(const std::vector<Probe>& ps, const std::vector<size_t>& at) const {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Probe& p : ps) lo = std::min(lo, p.v), hi = std::max(hi, p.v);
    std::vector<Doubt> out;
    for (size_t i = 0; i + 1 < ps.size(); ++i)
      if (at[i + 1] == at[i] + 1)
        if (std::optional<Doubt> d = doubt_at(ps, i, hi - lo)) out.push_back(*d);
    std::stable_sort(out.begin(), out.end(), [](const Doubt& a, const Doubt& b) {
      return a.pole_like != b.pole_like ? a.pole_like : a.jump > b.jump;
    });
    return out;
  }

  // For each kept point, whether output k's curve breaks right after it.
  // A curve whose doubts the answers keep joining, kQuietDoubts running,
  // is taken as continuous in the rest: an undersampled oscillation, every
  // pair of it doubtful, would spend the solves of the figures after it.
  std::vector<bool> breaks(const std::vector<SweepPoint>& kept, size_t k) {
    std::vector<Probe> ps;
    std::vector<size_t> at;
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i].values[k]) ps.push_back(probe_of(kept[i].x, *kept[i].values[k])), at.push_back(i);
    typical = median_size(ps);
    std::vector<bool> out(kept.size(), false);
    std::vector<Doubt> open;
    bool pole_like_joined = false;
    size_t joined_running = 0;
    for (const Doubt& d : doubts_of(ps, at)) {
      Span s = joined_running >= kQuietDoubts ? Span::kJoined : search(ps[d.i], ps[d.i + 1], d.pole_like, k);
      joined_running = s == Span::kJoined ? joined_running + 1 : 0;
      if (s == Span::kOpen) open.push_back(d);
      if (s == Span::kBroken) out[at[d.i]] = true;
      if (s == Span::kJoined && d.pole_like) pole_like_joined = true;
    }
    for (const Doubt& d : open)
      if (d.pole_like && !pole_like_joined) out[at[d.i]] = true;
    return out;
  }
};

// The answer's own value of the first plotted output: the marked point.
std::optional<double> y0_of(const FigureContext& c, const SampleAxis& axis) {
  if (axis.outputs.empty()) return std::nullopt;
  return figures_plotted_number(c.values, axis.outputs.front());
}

// The values the chart shows inside its frame, of these points and the
// marked answer.
std::pair<double, double> shown_values(const std::vector<SweepPoint>& points, std::optional<double> marked) {
  std::vector<double> ys;
  for (const SweepPoint& p : points)
    for (const auto& v : p.values)
      if (v) ys.push_back(*v);
  return figures_shown_values(ys, marked);
}

// Whether the chart will draw these points (and the marked answer) on a
// logarithmic value scale.
bool drawn_in_decades(const std::vector<SweepPoint>& points, std::optional<double> marked) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  if (marked && !std::isnan(*marked)) lo = hi = *marked;
  for (const SweepPoint& p : points)
    for (const auto& v : p.values)
      if (v && !std::isnan(*v)) lo = std::min(lo, *v), hi = std::max(hi, *v);
  return figures_log_values(lo, hi);
}

bool flat_values(const std::vector<SweepPoint>& points) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool any = false;
  for (const SweepPoint& p : points)
    if (p.meaningful())
      for (const auto& v : p.values)
        if (v) any = true, lo = std::min(lo, *v), hi = std::max(hi, *v);
  return !any || hi - lo <= std::max(std::fabs(hi), std::fabs(lo)) * 1e-12;
}

// The distinct labels of the meaningful points, in order of first appearance.
std::vector<std::string> distinct_labels(const std::vector<SweepPoint>& points) {
  std::vector<std::string> out;
  for (const SweepPoint& p : points)
    if (p.meaningful() && p.label && std::find(out.begin(), out.end(), *p.label) == out.end()) out.push_back(*p.label);
  return out;
}

std::string unit_in_answer(const std::vector<FigureValue>& values, const std::string& name) {
  const FigureValue* v = figure_value_named(values, name);
  return v ? v->unit : std::string();
}

std::string y_title_of(const FigureContext& c, const SampleAxis& axis, size_t series_count) {
  if (series_count == 0) return {};
  const OutputRef& first = axis.outputs.front();
  std::string unit = unit_in_answer(c.values, first.name);
  bool shown_unit = !unit.empty() && unit != "1";
  if (axis.outputs.size() == 1 || series_count == 1) {
    std::string l = output_ref_label(first, c.values);
    if (unicode::char_count(l) < 35) return l;
    return figures_series_name(first) + (shown_unit ? " (" + unit + ")" : "");
  }
  return !first.index && shown_unit ? "Value (" + unit + ")" : "Value";
}

bool has_as(std::string_view phrase) { return phrase.find(" as ") != std::string_view::npos; }

// "{Y} as {X} varies"; a Y that already says "as" ("the limit of f(x) as
// x -> a") is plotted "against" X instead, so that the title keeps one "as".
std::string sweep_title(const std::string& y, const std::string& x) {
  if (has_as(y)) return y + " against " + x;
  return close_apposition(y) + " as " + close_apposition(x) + " varies";
}

// The swept value as a formula names it: "a = 2", or "the number 3 in f".
std::string axis_value_text(const SampleAxis& axis, double v) {
  if (axis.text) return "the number " + sig(v) + " in " + axis.name;
  return figures_input_name(axis) + " = " + sig(v);
}

// The user's own value: "your a = 2 m", or "the number 3 in your f".
std::string your_value_text(const SampleAxis& axis, double v, const std::string& unit_suffix) {
  if (axis.text) return "the number " + sig(v) + " in your " + axis.name;
  return "your " + figures_input_name(axis) + " = " + sig(v) + unit_suffix;
}

}  // namespace

std::optional<FigureDrawing> figures_sweep_plot(SampleBudget& budget, const FigureContext& c, const SampleAxis& axis,
                                                size_t n) {
  if (axis.outputs.empty() && !axis.label_output) return std::nullopt;
  Sweep sweep{budget, c, axis, {}, {}, 0};
  if (axis.neighbourhood)
    sweep.step_through(n);
  else
    sweep.through_values(n);

  size_t m = sweep.meaningful();
  if (m < ((axis.integer || axis.step) ? 2u : 3u)) return std::nullopt;
  if (list_lengths_vary(sweep.points, axis, c)) return std::nullopt;
  std::vector<std::string> labels = distinct_labels(sweep.points);
  bool varied = labels.size() >= 2 && labels.size() <= 4;
  bool flat = flat_values(sweep.points);
  if (flat && !varied) return std::nullopt;

  double xmin = HUGE_VAL, xmax = -HUGE_VAL;
  for (const SweepPoint& p : sweep.points)
    if (p.meaningful()) xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
  double v = axis.value;
  double low = std::min(xmin, v), high = std::max(xmax, v);
  std::vector<SweepPoint> kept;
  for (SweepPoint& p : sweep.points)
    if (p.x >= low && p.x <= high) kept.push_back(std::move(p));

  LineChartSpec chart;
  if (!flat) {
    // Breaks are looked for only where the input varies continuously: an
    // order, or a list of values, has no answers between its samples, and
    // its curve is drawn joined throughout.
    bool continuous = !axis.integer && !axis.sample_values;
    BreakCheck jumps{sweep, drawn_in_decades(kept, y0_of(c, axis)), shown_values(kept, y0_of(c, axis))};
    for (size_t k = 0; k < axis.outputs.size(); ++k) {
      LineSeries s{figures_series_name(axis.outputs[k]), {}};
      std::vector<bool> breaks = continuous ? jumps.breaks(kept, k) : std::vector<bool>(kept.size(), false);
      size_t present = 0;
      for (size_t i = 0; i < kept.size(); ++i) {
        const SweepPoint& p = kept[i];
        if (p.values[k]) ++present, s.points.emplace_back(std::make_pair(p.x, *p.values[k]));
        else s.points.emplace_back(std::nullopt);
        if (breaks[i]) s.points.emplace_back(std::nullopt);
      }
      if (present >= 2) chart.series.push_back(std::move(s));
    }
  }
  if (varied)
    for (const SweepPoint& p : kept) chart.bands.push_back(BandMark{p.x, p.label});
  chart.x_min = low;
  chart.x_max = high;
  chart.x_title = figures_input_axis_title(axis);
  chart.y_title = y_title_of(c, axis, chart.series.size());

  std::string name = figures_input_name(axis);
  std::string unit_suffix = axis.unit.empty() || axis.unit == "1" ? std::string() : " " + axis.unit;
  std::optional<double> y0 = y0_of(c, axis);
  std::string ref_name = axis.outputs.empty() ? std::string() : figures_series_name(axis.outputs.front());
  if (!flat && y0) {
    chart.marker = ChartMarker{true, v, *y0};
    chart.marker_short_label = ref_name + " = " + sig(*y0);
    chart.marker_label = chart.marker_short_label + " at " + axis_value_text(axis, v);
  } else {
    chart.marker_label = your_value_text(axis, v, "");
  }
  chart.heading = c.answer_line;
  chart.discrete = axis.integer || axis.step;
  chart.log_x = axis.multiplicative;
  chart.breaks_marked = true;

  FigureDrawing d;
  if (!figures_line_chart(d.body, chart)) return std::nullopt;

  std::string y_text;
  if (!axis.outputs.empty() && !flat)
    y_text = output_ref_label(axis.outputs.front(), c.values);
  else if (axis.label_output)
    y_text = figures_output_label(c.values, *axis.label_output);
  d.title = sweep_title(capitalize_first(truncate_chars(strip_unit_suffix(y_text), 60)),
                        label_in_sentence(truncate_chars(axis.label, 50)));
  std::string y_lead = capitalize_first(strip_unit_suffix(y_text));
  d.description = (has_as(y_lead) ? y_lead + ", while " : close_apposition(y_lead) + " as ") + name + " runs from " +
                  sig(xmin) + " to " + sig(xmax) + unit_suffix + ", every other input as you entered it (" +
                  std::to_string(m) + " solutions).";
  size_t blank = std::count_if(kept.begin(), kept.end(), [](const SweepPoint& p) { return !p.meaningful(); });
  if (blank > 0)
    d.description += " Values in this range where the inputs admit no answer (" + std::to_string(blank) + " of " +
                     std::to_string(kept.size()) + ") are left out.";
  size_t slow = std::count_if(sweep.too_long.begin(), sweep.too_long.end(),
                              [&](double x) { return x >= low && x <= high; });
  if (slow > 0)
    d.description += " " + std::to_string(slow) + (slow == 1 ? " value" : " values") +
                     " that would take too long to compute here " + (slow == 1 ? "is" : "are") + " left out.";
  if (chart.marker.present)
    d.description += " Marked: " + your_value_text(axis, v, unit_suffix) + " gives " + ref_name + " = " + sig(*y0) + ".";
  if (varied) {
    std::string shown;
    for (size_t i = 0; i < labels.size() && i < 4; ++i) shown += (i ? ", " : "") + labels[i];
    d.description += " Shaded by " + lower_first_word(figures_output_label(c.values, axis.label_output.value_or(""))) +
                     ": " + shown + ".";
  }
  return d;
}

}  // namespace ko::figures
