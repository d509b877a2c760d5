// Where the curves of a sweep are broken (see sweep_breaks.h).
#include "figures/sweep_breaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "figures/svg/line_chart.h"
#include "figures/svg/plot.h"
#include "py/pymath.h"

namespace ko::figures {

namespace {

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

// The number of fewest significant digits past `end` toward `far` (within
// that stretch, the end itself left out), the one nearest end among
// those: where a pole sits a hair past a sample, the simple number it
// sits at (0.3183 past 0.318299 toward 0.3185).
std::optional<double> fewest_digits_beside(double end, double far) {
  double w = std::fabs(far - end);
  if (!(w > 0) || !std::isfinite(w)) return std::nullopt;
  int e = static_cast<int>(std::floor(std::log10(std::max(std::fabs(end), std::fabs(far))))) + 1;
  for (; e > -330; --e) {
    double scale = std::pow(10.0, std::abs(e));
    double k = e >= 0 ? end / scale : end * scale;
    k = far > end ? std::floor(k) + 1 : std::ceil(k) - 1;
    double c = e >= 0 ? k * scale : k / scale;
    if (std::fabs(c - end) <= w && c != end) return c;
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

// A number where formulas break, which a search asks first: `pi`, a
// multiple of pi / d; `simple`, a whole number or one of one significant
// digit, or a multiple of pi or pi / 2.
struct Candidate {
  double x = 0;
  bool pi = false;
  bool simple = false;
  bool hair = false;  // asked only for a refusal there (see candidates)
};

// Whether x is a whole number or has one significant digit.
bool simple_number(double x) {
  if (x == std::round(x)) return true;
  double scale = std::pow(10.0, std::floor(std::log10(std::fabs(x))));
  return x / scale == std::round(x / scale);
}

// Of the multiples of pi, pi/2, pi/3, pi/4 and pi/6 between lo and hi (a
// thousandth of the interval kept from either end), the one nearest
// `near`, the simpler of two as near; nothing when none is. Formulas break
// there: tan and sec at the odd multiples of pi/2, atan(tan(2x)) at those
// of pi/4, 1/sin(3x) at those of pi/3, 1/(sin(x) - 0.5) at pi/6 + 2 k pi.
std::optional<Candidate> pi_multiple_between(double lo, double hi, double near) {
  double w = hi - lo;
  if (!(w > 0) || !std::isfinite(w) || !(std::fabs(near) < 1e15)) return std::nullopt;
  double inner_lo = lo + w / 1000, inner_hi = hi - w / 1000;
  std::optional<Candidate> best;
  for (double d : {1.0, 2.0, 3.0, 4.0, 6.0}) {
    double k0 = std::round(near * d / std::numbers::pi);
    for (double k : {k0 - 1, k0, k0 + 1}) {
      double c = pi_multiple(k, d);
      if (c > inner_lo && c < inner_hi && (!best || std::fabs(c - near) < std::fabs(best->x - near)))
        best = Candidate{c, true, d <= 2 || std::fmod(k, d / 2) == 0};
    }
  }
  return best;
}

constexpr size_t kMaxBreakChecks = 128, kLeastChecks = 10;
// The samples a later sweep needs at the least to be drawn.
constexpr uint64_t kFewestSweepSamples = 4;
// The solves a pair may have used by the end of each round of the checks,
// in which every pair left without a verdict has its turn: the first
// settles most poles and zeros, the last takes a jump on to the doubles'
// resolution, some fifty halvings of a pair. A pair the chart splits has
// fewer: its search can only end in a line through a steep stretch, which
// a few more halvings than the pair's steepness show.
constexpr size_t kRounds[] = {8, 16, 64}, kMostSplitSolves = 24;
// Halvings at numbers of few digits before exact halving takes over.
constexpr size_t kDigitSteps = 6;
// Probes beside a peak for the side its pole lies on, in one search.
constexpr size_t kSlopeTests = 2;
// The least jump, in units of the plot, that shows a break at the
// doubles' resolution: a smaller one is not seen.
constexpr double kLeastDrawnJump = 0.5;
// How many times the pair's size the sizes toward a point must pass to
// show growth without bound.
constexpr double kUnboundedTimes = 1e6;
// The named breaks asked in one pair at most.
constexpr size_t kNamedPerPair = 3;
// Ends of a pair this many times apart in size differ by orders of
// magnitude: a pole or a step is likelier there than between alike ends.
constexpr double kOrdersApart = 100;

// What the answers say of a curve between two neighbouring samples: joined
// (proved continuous), broken, or nothing for certain.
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
  bool split = false;      // the chart's own rule takes it for a pole: split unless the answers prove a line
  bool pole_like = false;  // sizes grow toward it from both sides, through a change of sign or steeply
  bool sign = false;       // the two are of opposite signs
  bool peak = false;       // pole-like, or beside a sample far larger than its neighbours, without a change of sign
  double jump = 0;         // the change between the two, as drawn
  double steep = 0;        // the larger of its ends' sizes over those of the samples beyond them
  bool orders = false;     // one end a hundred times the other's size or more
};

// The size of the slope between ps[j] and ps[j + 1], as drawn.
double slope_at(const std::vector<Probe>& ps, size_t j) {
  return std::fabs(ps[j + 1].v - ps[j].v) / (ps[j + 1].x - ps[j].x);
}

// Whether p lies beyond a and b, away from both: a value that points to a
// pole beside it. Between ends of one sign, larger in size than both (one
// smaller than both lies in a smooth dip); across a change of sign, above
// both or below both.
bool exceeds(const Probe& a, const Probe& p, const Probe& b) {
  if (a.raw * b.raw < 0) return p.v > std::max(a.v, b.v) || p.v < std::min(a.v, b.v);
  return std::fabs(p.raw) > std::max(std::fabs(a.raw), std::fabs(b.raw));
}

// Whether p lies well beyond a and b, so that the search looks for a pole
// beside it: across a change of sign as `exceeds` has it; between ends of
// one sign, half as large again as the larger (the sloped level beside a
// step passes its far end a little).
bool well_beyond(const Probe& a, const Probe& p, const Probe& b) {
  if (a.raw * b.raw < 0) return exceeds(a, p, b);
  return std::fabs(p.raw) > 1.5 * std::max(std::fabs(a.raw), std::fabs(b.raw));
}

double smaller_size(const Probe& a, const Probe& b) { return std::min(std::fabs(a.raw), std::fabs(b.raw)); }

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

// Plot units per unit of a drawn value (v) on the scale y; 0 when the
// scale has no finite one.
double drawn_unit_of(const PlotAxis& y) {
  double span = std::fabs(y.pixel_max - y.pixel_min);
  double unit = y.log ? span / (std::log10(y.max) - std::log10(y.min)) : times_pow10(span / (y.max - y.min), y.exp10);
  return unit > 0 && std::isfinite(unit) ? unit : 0;
}

// What the search has seen of one pair: after each step, the smaller
// size at the ends of the part kept and the change across it; of each
// value solved, whether it lay beyond both ends of its part.
struct Trail {
  std::vector<double> least;
  std::vector<double> change;
  std::vector<bool> beyond;
};

// The search between the two samples of one doubt, kept from one round of
// the checks to the next.
struct PairSearch {
  Doubt d;
  Probe a0, b0;  // the pair
  Probe a, b;    // the part kept
  Trail trail;
  size_t solves = 0, halvings = 0, straight = 0, slope_tests = 0;
  size_t same_end = 0;  // the steps in a row that moved the same end of the part kept
  bool left_moved = false;
  bool started = false;
  std::vector<Candidate> candidates;  // those not yet asked
  std::vector<double> unchecked;      // candidates solved whose neighbouring double is not yet asked
  std::optional<Span> verdict;

  double jump() const { return std::fabs(b0.v - a0.v); }
  // Whether the curve breaks here: where the answers break it, or where
  // they prove nothing and the chart's rule splits it.
  bool broken() const { return verdict == Span::kBroken || (d.split && verdict != Span::kJoined); }
};

// Where a sweep's curve is broken. The chart's own rule is the default
// both ways: a pair of samples of opposite signs drawn more than 0.6 of the
// plot height apart is split as a pole, every other pair joined. The
// answers are asked about the doubtful pairs (those the rule splits, a
// change of sign that does not look like a smooth zero, a peak whose sizes
// grow toward the gap from both sides, steeply on one side at least, a
// step, a line from inside the plot to past its range), solving the
// capability again between the two samples.
//
// A pair the rule joins is broken only on proof of a break: a refusal or a
// value that is not finite (or that a logarithmic scale cannot show)
// between the two; sizes that keep growing toward a point inside, past the
// pair's own; or a jump that stays as the part narrows down to the
// doubles' resolution, where two neighbouring doubles still carry a
// quarter of the pair's jump. A steep smooth rise (tanh(500 x)) is no
// step: its middle values show up as the part narrows, its change falls
// below a quarter of the pair's, and the search ends with the curve
// joined. A pair the rule splits is joined only where values lie between
// their parts' ends about where a line would put them, at parts that carry
// a quarter of the pair's jump at least, twice (a value beyond its part's
// ends starts the count again). A pair left unproved either way, because
// its share of solves is spent or its solves run too long, is drawn by the
// rule.
//
// The search asks first at the numbers where formulas break: the number
// of fewest digits (Gamma's -3, 0.37 in 1/(x - 0.37), 2.5 where tan(pi x)
// has a pole) and the nearest multiple of pi / d for small d (tan at odd
// multiples of pi / 2); where the value there sits at one end's level or
// far beyond both, at the double beside it too, so that a break at such a
// number is proved at the doubles' resolution in two solves. Then it
// halves the part that holds a change of sign (a pole or a zero) near
// where a pole would lie, else the part toward a peak's pole (the side
// the sizes just beside the peak rise toward), else the part of the
// larger change: at numbers of fewest digits in its middle half first,
// then exactly.
struct BreakCheck {
  SampleBudget& budget;
  const SweepResolve& resolve;
  PlotAxis axis;                    // the chart's value scale
  std::pair<double, double> shown;  // the values the chart shows inside its frame
  double drawn_unit = 0;            // plot units per unit of a drawn value
  uint64_t floor = 0;               // the samples left that the checks leave to the later figures
  size_t checks = 0;
  double typical = 0;  // the median size of the curve being checked
  // The answers solved so far, by where: every curve of a sweep reads its
  // own output of one solve.
  std::vector<std::pair<double, std::vector<std::optional<double>>>> answers;

  BreakCheck(SampleBudget& b, const SweepResolve& r, PlotAxis y, std::pair<double, double> inside)
      : budget(b), resolve(r), axis(y), shown(inside), drawn_unit(drawn_unit_of(y)) {
    // A third of what is left, so that the figures after this one keep
    // their samples: more checks would draw one figure better and lose the
    // next. Where a third is fewer than kLeastChecks, as many (half of what
    // is left at most): four steps proved at the numbers where they lie.
    uint64_t left = figures_samples_left(budget);
    uint64_t share = std::max<uint64_t>(left / 3, std::min<uint64_t>(left / 2, kLeastChecks));
    floor = left - std::min<uint64_t>(kMaxBreakChecks, share);
    // A later sweep takes more than four samples; fewer kept for one
    // would draw nothing, and serve the checks here better.
    if (floor <= kFewestSweepSamples) floor = 0;
  }

  bool log() const { return axis.log; }
  double drawn(double v) const { return log() ? std::log10(v) : v; }
  Probe probe_of(double x, double v) const { return Probe{x, v, drawn(v)}; }
  bool may_check() const { return checks < kMaxBreakChecks && figures_samples_left(budget) > floor; }

  // Whether the chart's own rule splits the curve between a and b.
  bool splits(const Probe& a, const Probe& b) const {
    return figures_pole_jump(a.raw, plot_map(axis, a.raw), b.raw, plot_map(axis, b.raw));
  }

  // Output k solved once at x for the search s: joined with its value in
  // `out`; broken where it has no value the curve can pass through; open
  // when the share or the budget allows no solve or the solve ran too long
  // (`ran_long`).
  Span solve_once(PairSearch& s, double x, size_t k, Probe& out, bool& ran_long) {
    ran_long = false;
    auto known = std::find_if(answers.begin(), answers.end(), [&](const auto& a) { return a.first == x; });
    if (known == answers.end()) {
      if (!may_check()) return Span::kOpen;
      ++checks;
      std::optional<std::vector<std::optional<double>>> m = resolve(x, ran_long);
      if (ran_long || !m) return ++s.solves, Span::kOpen;
      known = answers.insert(answers.end(), {x, std::move(*m)});
    }
    ++s.solves;
    const std::optional<double>& v = known->second[k];
    if (!v || (log() && !(*v > 0))) return Span::kBroken;
    out = probe_of(x, *v);
    return Span::kJoined;
  }

  // Output k solved at x, or at `beside` when that solve runs too long (on
  // a formula's pole a solve can work a hundred times as long toward a
  // value it cannot verify, where a number beside it answers at once with
  // the pole's size).
  Span solve_at(PairSearch& s, double x, double beside, size_t k, Probe& out) {
    for (double at : {x, beside}) {
      bool ran_long = false;
      Span r = solve_once(s, at, k, out, ran_long);
      if (!ran_long) return r;
    }
    return Span::kOpen;
  }

  // Whether the curve changes sign between a and b: not where one of them
  // is a billionth of the other or less, a zero the curve passes (sin(x)^3
  // at the double nearest pi is 3e-19), where halving would creep toward it.
  bool sign_in(const Probe& a, const Probe& b) const {
    double small = smaller_size(a, b), large = std::max(std::fabs(a.raw), std::fabs(b.raw));
    return !log() && a.raw * b.raw < 0 && small > 1e-9 * large;
  }

  // The pair's larger size, or the curve's typical one: sizes that grow
  // toward a point past four times this point to a pole inside the pair,
  // not to one beside it, toward which a flank only climbs to its end.
  double pair_size(const PairSearch& s) const {
    return std::max({std::fabs(s.a0.raw), std::fabs(s.b0.raw), typical});
  }

  // The least change between two neighbouring doubles that breaks the
  // curve: a quarter of the pair's jump, and one that is seen.
  double least_jump(const PairSearch& s) const {
    return std::max(s.jump() / 4, drawn_unit > 0 ? kLeastDrawnJump / drawn_unit : 0.0);
  }

  // Whether the part kept is down to the doubles' resolution at the pair:
  // no more than two steps of the doubles near its larger end.
  static bool at_resolution(const PairSearch& s) {
    double scale = std::max(std::fabs(s.a0.x), std::fabs(s.b0.x));
    return s.b.x - s.a.x <= 2 * (std::nextafter(scale, HUGE_VAL) - scale);
  }

  // Whether the search keeps the part from a to p (else from p to b): the
  // one where the sign changes (a zero or a pole is inside); else, past a
  // value well beyond both ends, the one its pole lies in; else the one of
  // the larger change, or with `peak` the one toward the larger end.
  bool keep_left(const Probe& a, const Probe& p, const Probe& b, bool peak) const {
    bool left = sign_in(a, p), right = sign_in(p, b);
    if (left != right) return left;
    if (well_beyond(a, p, b)) return pole_on_left(a, p, b);
    if (peak) return std::fabs(a.raw) >= std::fabs(b.raw);
    return std::fabs(p.v - a.v) >= std::fabs(b.v - p.v);
  }

  // Of a value p beyond both ends of its part, whether the pole it points
  // to lies between a and p (else between p and b). Sizes grow at least as
  // fast as 1 / distance toward a pole: a pole between p and b, nearer p
  // than b lies, makes p at least (b - a) / (b - p) times a's size; one
  // between a and p makes it (b - a) / (p - a) times b's. When the sizes
  // allow both, or neither, the pole is taken to lie nearer the larger end.
  static bool pole_on_left(const Probe& a, const Probe& p, const Probe& b) {
    double w = b.x - a.x, size = std::fabs(p.raw);
    bool left = size >= std::fabs(b.raw) * w / (p.x - a.x), right = size >= std::fabs(a.raw) * w / (b.x - p.x);
    if (left != right) return left;
    return std::fabs(a.raw) >= std::fabs(b.raw);
  }

  // Whether the sizes grow without bound toward a point inside the part,
  // as |1 / (x - p)| does: doubled over the last two steps, with a value
  // beyond both ends of its part among the last two (values that only
  // climb toward one end are a pole beside the part, or none), and by now
  // a million times the pair's size, or still growing where the part is
  // down to the doubles' resolution. A smooth peak many times its
  // neighbours (the curvature of sin(30 x), 900 between 94 and 7) passes
  // the first test for a few steps and stops growing long before the
  // second.
  bool keeps_growing(const PairSearch& s) const {
    const Trail& t = s.trail;
    size_t n = t.least.size();
    if (n < 3) return false;
    double last = t.least.back();
    bool growing = last >= 2 * t.least[n - 3] && (t.beyond[n - 2] || t.beyond[n - 3]);
    return growing && (last >= kUnboundedTimes * pair_size(s) || at_resolution(s));
  }

  // Whether the sizes stopped growing round a maximum inside a part of one
  // sign (across a change of sign the smaller end can stay on a pole's
  // far side while the other climbs): a value beyond both ends among the
  // last three, the smaller size at the
  // ends less than doubled over the last three steps, which a pole's
  // doubles at every halving, and a change across the part under a quarter
  // of the pair's jump (a step is chased by its change, not its sizes). A
  // bounded maximum, no pole.
  bool stopped_growing(const PairSearch& s) const {
    const Trail& t = s.trail;
    size_t n = t.least.size();
    if (n < 4 || s.d.split || !s.candidates.empty() || sign_in(s.a, s.b)) return false;
    bool peak_inside = t.beyond[n - 2] || t.beyond[n - 3] || t.beyond[n - 4];
    return peak_inside && t.least.back() < 2 * t.least[n - 4] && t.change.back() < s.jump() / 4;
  }

  // Where a pole would lie between a and b if the curve were c / (x - p)
  // there (c / (x - p)^2 for a peak, which keeps its sign), within the
  // pair's middle seven eighths.
  static double pole_guess(const Probe& a, const Probe& b, bool peak) {
    double wa = std::fabs(a.raw), wb = std::fabs(b.raw), w = b.x - a.x;
    if (peak) wa = std::sqrt(wa), wb = std::sqrt(wb);
    double guess = wa + wb > 0 && std::isfinite(wa + wb) ? a.x + w * wb / (wa + wb) : a.x + w / 2;
    return std::clamp(guess, a.x + w / 16, b.x - w / 16);
  }

  // The numbers the search asks first, the simple ones first, then those
  // nearest the pole guess: the number of fewest digits (for a pole-like
  // pair, also the one within a sixty-fourth of the pair around the guess,
  // which lands on a pole at such a number and keeps near any other) and
  // the nearest multiple of pi / d. A pair the
  // chart splits that looks like no pole (an undersampled zero, whose line
  // is likely) is asked at the first only: a value far beyond the pair's
  // ends is all a candidate could tell of it.
  static std::vector<Candidate> candidates(const PairSearch& s) {
    double guess = pole_guess(s.a0, s.b0, s.d.peak), w = s.b0.x - s.a0.x;
    std::optional<double> digits = s.d.pole_like ? fewest_digits_between(guess - w / 64, guess + w / 64).value_or(guess)
                                                 : fewest_digits_between(s.a0.x, s.b0.x);
    std::vector<Candidate> out;
    if (digits) out.push_back({*digits, false, simple_number(*digits)});
    if (s.d.split && !s.d.pole_like) return out;
    // Near a pole guess that misses it, the pair's own number of fewest
    // digits (0.3 for a pole of 1/(x - 0.3) guessed at 0.299).
    if (std::optional<double> whole = fewest_digits_between(s.a0.x, s.b0.x); whole && whole != digits)
      out.push_back({*whole, false, simple_number(*whole)});
    // A peak's pole may lie a hair inside its larger end, where the
    // halvings, which keep to the middle of the part, never reach: the
    // number of fewest digits nearest that end within a sixty-fourth of
    // the pair (0.3183 for 1/(x - 0.3183)^2 sampled at 0.318299). Only a
    // refusal there counts, or a value a million times the larger end's,
    // which a pole at the number itself gives; any other value so near
    // the end, on either side of a pole, would lead the halvings astray.
    if (s.d.peak) {
      bool at_a = std::fabs(s.a0.raw) >= std::fabs(s.b0.raw);
      std::optional<double> hair = at_a ? fewest_digits_beside(s.a0.x, s.a0.x + w / 64)
                                        : fewest_digits_beside(s.b0.x, s.b0.x - w / 64);
      if (hair && std::none_of(out.begin(), out.end(), [&](const Candidate& c) { return c.x == *hair; }))
        out.push_back({*hair, false, simple_number(*hair), true});
    }
    if (std::optional<Candidate> pi = pi_multiple_between(s.a0.x, s.b0.x, guess); pi && (!digits || pi->x != *digits))
      out.push_back(*pi);
    std::sort(out.begin(), out.end(), [&](const Candidate& x, const Candidate& y) {
      if (x.simple != y.simple) return x.simple;
      return std::fabs(x.x - guess) < std::fabs(y.x - guess);
    });
    return out;
  }

  // A value far beyond the pair's sizes: a pole is near.
  bool tall(const PairSearch& s, const Probe& p) const { return std::fabs(p.raw) >= 16 * pair_size(s); }

  // A value at one end's level to a billionth, where the pair's jump is
  // seen: a step between flat levels may lie right beside it (a sloped
  // level is asked once the search has narrowed to it, see jump_at_end).
  bool at_level(const PairSearch& s, const Probe& p) const {
    double level = std::min(std::fabs(p.v - s.a0.v), std::fabs(p.v - s.b0.v));
    double scale = std::max({std::fabs(s.a0.v), std::fabs(s.b0.v), s.jump()});
    return level <= 1e-9 * scale && s.jump() * drawn_unit >= kLeastDrawnJump;
  }

  // Output k at the double beside p on its right (else its left), in
  // `q`: broken when it has no value, or one that differs from p's by the
  // least jump; open when the budget is spent; nothing proved otherwise.
  std::optional<Span> jump_beside(PairSearch& s, const Probe& p, bool right, size_t k, Probe& q) {
    std::erase(s.unchecked, p.x);
    bool ran_long = false;
    q = p;
    Span r = solve_once(s, std::nextafter(p.x, right ? HUGE_VAL : -HUGE_VAL), k, q, ran_long);
    if (r == Span::kJoined) return std::fabs(q.v - p.v) >= least_jump(s) ? std::optional(Span::kBroken) : std::nullopt;
    if (r == Span::kOpen && ran_long) return std::nullopt;
    return r;
  }

  // The same on the side of the other level (or of the pole), for a
  // candidate's value p.
  std::optional<Span> jump_beside(PairSearch& s, const Probe& p, size_t k) {
    bool right = sign_in(p, s.b0) || (!sign_in(s.a0, p) && std::fabs(p.v - s.a0.v) <= std::fabs(p.v - s.b0.v));
    Probe q;
    return jump_beside(s, p, right, k, q);
  }

  // A step at a candidate on a sloped curve, whose value there sits at no
  // level: once the part kept ends at the candidate, is down to a
  // sixteenth of the pair and still carries half the pair's jump, the
  // double beside it inside the part is asked. Where that shows no jump,
  // it becomes the part's end.
  std::optional<Span> jump_at_end(PairSearch& s, size_t k) {
    bool at_a = std::find(s.unchecked.begin(), s.unchecked.end(), s.a.x) != s.unchecked.end();
    bool at_b = std::find(s.unchecked.begin(), s.unchecked.end(), s.b.x) != s.unchecked.end();
    if ((!at_a && !at_b) || s.b.x - s.a.x > (s.b0.x - s.a0.x) / 16 || std::fabs(s.b.v - s.a.v) < s.jump() / 2)
      return std::nullopt;
    Probe q;
    std::optional<Span> r = jump_beside(s, at_a ? s.a : s.b, at_a, k, q);
    if (!r && q.x > s.a.x && q.x < s.b.x) (at_a ? s.a : s.b) = q;
    return r;
  }

  // Growth toward c, whose solve ran too long, from p beside it (sixteen
  // times the pair's size): eight times nearer c the size at least
  // doubles, or there is no value. Open when the budget is spent; nothing
  // proved otherwise.
  std::optional<Span> ladder(PairSearch& s, double c, const Probe& p, size_t k) {
    Probe q;
    bool ran_long = false;
    Span r = solve_once(s, c + (p.x - c) / 8, k, q, ran_long);
    if (r == Span::kJoined) return std::fabs(q.raw) >= 2 * std::fabs(p.raw) ? std::optional(Span::kBroken) : std::nullopt;
    if (r == Span::kOpen && ran_long) return std::nullopt;
    return r;
  }

  // What the value p at the candidate c settles: a jump to the double
  // beside c where c's value sits at one end's level or is a million times
  // the pair's size at a multiple of pi / d, which a pole at the number
  // itself gives (tan at the double nearest pi / 2 is 1.6e16, beside it
  // -6.2e15) and one a little away from it does not. Of a pair the chart
  // splits, which a proof of a break leaves as it is, nothing more is
  // asked.
  std::optional<Span> at_candidate(PairSearch& s, const Candidate& c, const Probe& p, size_t k) {
    if (s.d.split || p.x != c.x) return std::nullopt;
    s.unchecked.push_back(c.x);
    if (at_level(s, p) || (c.pi && std::fabs(p.raw) >= 1e6 * pair_size(s))) return jump_beside(s, p, k);
    return std::nullopt;
  }

  // Narrows the search to the side of p (a value beyond the ends l and r
  // of its part, with no change of sign) where its pole would lie: toward
  // the larger of the sizes just beside p (a four-thousandth of the part
  // away), which rise toward a pole; where both are smaller, to the few
  // doubles between them.
  std::optional<Span> toward_pole(PairSearch& s, const Probe& l, const Probe& p, const Probe& r, size_t k) {
    ++s.slope_tests;
    double h = (r.x - l.x) / 4096;
    Probe beside[2] = {p, p};
    for (int side = 0; side < 2; ++side) {
      bool ran_long = false;
      Span res = solve_once(s, side == 0 ? p.x + h : p.x - h, k, beside[side], ran_long);
      if (res == Span::kOpen && ran_long) continue;
      if (res != Span::kJoined) return res;
      if (std::fabs(beside[side].raw) > std::fabs(p.raw)) {
        s.a = side == 0 ? p : l, s.b = side == 0 ? r : p;
        return std::nullopt;
      }
    }
    s.a = beside[1], s.b = beside[0];
    return std::nullopt;
  }

  // Values where a line proves the pair continuous: none for a peak,
  // whose pole hides beside its larger end where a line through the far
  // side of the pole can pass for the curve; two for another (a value on
  // the far side of a pole, or on one level of a staircase, can lie where
  // a line puts it).
  static size_t lines_needed(const Doubt& d) { return d.peak ? SIZE_MAX : 2; }

  // Counts p toward a line through the part from a to b (see above); a
  // value within an eighth of the part from an end (a candidate can lie
  // there) shows no line: any curve passes near its end there.
  void count_line(PairSearch& s, const Probe& p) const {
    const Probe &a = s.a, &b = s.b;
    double at = (p.x - a.x) / (b.x - a.x);
    double share = b.v != a.v ? (p.v - a.v) / (b.v - a.v) : at;
    bool carries = std::fabs(b.v - a.v) >= s.jump() / 4;
    // A value at an end's level as drawn (within half a unit of the plot)
    // is a staircase's flat step, which a line passes within its tolerance
    // a quarter from that end: no line.
    double off = std::min(std::fabs(p.v - a.v), std::fabs(p.v - b.v));
    bool level = drawn_unit > 0 ? off * drawn_unit < kLeastDrawnJump : off <= 1e-9 * std::fabs(b.v - a.v);
    if (!(share > 0 && share < 1)) s.straight = 0;
    else if (carries && !level && at >= 0.125 && at <= 0.875 && std::fabs(share - at) <= 0.25) ++s.straight;
  }

  // Narrows the part to a or b's side of p (see keep_left); the side of a
  // value well beyond both ends with no change of sign is asked of the
  // values beside it, the first few times (see toward_pole).
  std::optional<Span> narrow(PairSearch& s, const Probe& p, size_t k) {
    Probe &a = s.a, &b = s.b;
    if (!sign_in(a, p) && !sign_in(p, b) && well_beyond(a, p, b) && s.slope_tests < kSlopeTests)
      return toward_pole(s, a, p, b, k);
    bool left = !keep_left(a, p, b, s.d.peak);
    s.same_end = left == s.left_moved ? s.same_end + 1 : 1;
    s.left_moved = left;
    (left ? a : b) = p;
    return std::nullopt;
  }

  // Whether a search without a verdict has sizes in view that grow toward
  // a pole: the smaller size at its part's ends doubled at the last step,
  // or sixteen times the pair's size.
  bool pole_in_view(const PairSearch& s) const {
    const std::vector<double>& least = s.trail.least;
    if (s.verdict || least.size() < 2) return false;
    return least.back() >= 2 * least[least.size() - 2] || least.back() >= 16 * pair_size(s);
  }

  // Where the part from a to b is halved: across a change of sign, unless
  // the sizes at its ends fell at the last step (toward a zero), in its
  // middle half nearest where a pole would lie (so that the sizes at both
  // ends grow within a few steps where there is one), and once they have
  // doubled at the last step, a pole in view, within a sixty-fourth of the
  // part from its ends: the guess, exact for c / (x - p), takes the sizes
  // past a million times the pair's in a few steps where halving would
  // take twenty. Else at the number of fewest digits in its middle half
  // for the first few steps, then exactly in the middle.
  double halving_point(const PairSearch& s) const {
    const Probe &a = s.a, &b = s.b;
    double w = b.x - a.x;
    if (sign_in(a, b) && !falling(s, 1)) {
      // Where the guess has moved the same end three times in a row, the
      // far end's size is no pole's (it lies past a zero beyond the pole),
      // and the guess, which takes both sizes for the pole's, creeps a
      // quarter of the part at a time: the middle, which halves it.
      if (s.same_end >= 3 && !pole_in_view(s)) return a.x + w / 2;
      double keep = pole_in_view(s) ? w / 64 : w / 4;
      return std::clamp(pole_guess(a, b, false), a.x + keep, b.x - keep);
    }
    return s.halvings < kDigitSteps ? middle_probe(a.x, b.x) : a.x + w / 2;
  }

  // Whether the smaller size at the ends of the part kept fell at each of
  // the last `steps` steps.
  static bool falling(const PairSearch& s, size_t steps) {
    const std::vector<double>& least = s.trail.least;
    if (least.size() <= steps) return false;
    for (size_t j = least.size() - steps; j < least.size(); ++j)
      if (!(least[j] < least[j - 1])) return false;
    return true;
  }

  // Narrows the search of a peak to between its larger end and the value p
  // a hair inside it, where p is half that end's size or more and of the other
  // sign: the change of sign between two such sizes so close together is a
  // pole's (an odd one, 1/(x - p) past a peak of the samples), which the
  // halvings across it reach in a few steps where halving the whole pair
  // would spend the share. The candidates left outside that part are
  // dropped.
  static void across_hair(PairSearch& s, const Probe& p) {
    bool at_a = std::fabs(s.a0.raw) >= std::fabs(s.b0.raw);
    const Probe& end = at_a ? s.a0 : s.b0;
    if (!(end.raw * p.raw < 0) || !(2 * std::fabs(p.raw) >= std::fabs(end.raw))) return;
    if (!(p.x > s.a.x && p.x < s.b.x) || (at_a ? s.a.x != end.x : s.b.x != end.x)) return;
    (at_a ? s.b : s.a) = p;
    std::erase_if(s.candidates, [&](const Candidate& c) { return !(c.x > s.a.x && c.x < s.b.x); });
  }

  // One step of the search: a verdict, or nothing to go on. It asks at the
  // next candidate, or halves the part kept. A candidate outside that part
  // (after another has narrowed it) is asked for what it proves alone.
  std::optional<Span> step(PairSearch& s, size_t k) {
    std::optional<Candidate> c;
    if (!s.candidates.empty()) c = s.candidates.front(), s.candidates.erase(s.candidates.begin());
    if (c && c->hair) {
      Probe p;
      bool ran_long = false;
      Span r = solve_once(s, c->x, k, p, ran_long);
      double end = std::max(std::fabs(s.a0.raw), std::fabs(s.b0.raw));
      if (r == Span::kJoined && std::fabs(p.raw) >= 1e6 * end) return Span::kBroken;
      if (r == Span::kJoined) across_hair(s, p);
      return r == Span::kBroken ? std::optional(r) : std::nullopt;
    }
    double x = c ? c->x : halving_point(s);
    if (!c) {
      bool whole = std::fabs(s.b.v - s.a.v) >= least_jump(s);
      if (at_resolution(s) || !(x > s.a.x && x < s.b.x)) return whole ? Span::kBroken : Span::kOpen;
      // A number of few digits the halving lands on is asked like a
      // candidate once the part ends there (a step at 0.37 in |x - 0.37|).
      if (!s.d.split && s.halvings < kDigitSteps && !sign_in(s.a, s.b)) s.unchecked.push_back(x);
      ++s.halvings;
    }
    Probe p;
    double w = c ? s.b0.x - s.a0.x : s.b.x - s.a.x;
    if (Span r = solve_at(s, x, x + w / 1024, k, p); r != Span::kJoined) return r;
    // A pair the chart splits keeps its split once a pole is in view: no
    // line joins it.
    if (s.d.split && tall(s, p)) return Span::kOpen;
    // Where the solve at x ran too long and the value beside it is a
    // pole's size, x may hold the pole (tan(pi x) at 2.5).
    if (p.x != x && tall(s, p))
      if (std::optional<Span> r = ladder(s, x, p, k)) return r;
    if (c)
      if (std::optional<Span> r = at_candidate(s, *c, p, k)) return r;
    if (!(p.x > s.a.x && p.x < s.b.x)) return std::nullopt;
    // A line through a pair the chart splits is looked for in parts that
    // carry much of its jump: a candidate near an end of the part would
    // narrow it to where no line can be shown.
    double at = (p.x - s.a.x) / (s.b.x - s.a.x);
    if (c && s.d.split && (at < 0.25 || at > 0.75)) return std::nullopt;
    return take(s, p, k);
  }

  // What the value p inside the part kept settles: a line, growth toward a
  // pole, or a stop where the rule stands; else the part narrows to p.
  std::optional<Span> take(PairSearch& s, const Probe& p, size_t k) {
    size_t straight = s.straight;
    count_line(s, p);
    bool on_line = s.straight > straight;
    if (s.straight >= lines_needed(s.d) && (s.d.split || s.candidates.empty())) return Span::kJoined;
    s.trail.beyond.push_back(exceeds(s.a, p, s.b));
    if (std::optional<Span> r = narrow(s, p, k)) return r;
    if (std::optional<Span> r = jump_at_end(s, k)) return r;
    s.trail.least.push_back(smaller_size(s.a, s.b));
    s.trail.change.push_back(std::fabs(s.b.v - s.a.v));
    if (keeps_growing(s)) return Span::kBroken;
    if (stopped_growing(s) || rule_stands(s, on_line)) return Span::kOpen;
    return std::nullopt;
  }

  // Whether the search ends with the rule standing. A pair the chart
  // splits whose part kept carries under a quarter of its jump can no
  // longer be proved a line. A pair it joins stays joined once its change
  // has shrunk to under a quarter of the pair's with no pole in view: what
  // is left of it is no break a reader would see. Across a change of sign
  // only at what looks like a zero, where the sizes at the ends of the
  // part kept fall (at a value where a line puts it, or twice over): the
  // small change of a part round a pole of tiny values (Gamma at -34,
  // between -9e-38 and 6e-38) is no sign of one. For a peak only once the
  // part is down to a sixty-fourth of the pair beside its larger end,
  // where a pole would show: a pole's flank changes little as drawn on a
  // logarithmic scale. Never before the candidates are asked.
  bool rule_stands(const PairSearch& s, bool on_line) const {
    double change = s.trail.change.back();
    if (s.d.split) return change < s.jump() / 4;
    if (!s.candidates.empty()) return false;
    if (sign_in(s.a, s.b)) return (on_line && falling(s, 1)) || (change < s.jump() / 4 && falling(s, 2));
    bool near_end = !s.d.peak || s.b.x - s.a.x <= (s.b0.x - s.a0.x) / 64;
    return near_end && !s.trail.beyond.back() && change < s.jump() / 4;
  }

  // Goes on with the search s until it has a verdict or has used `until`
  // solves.
  void advance(PairSearch& s, size_t until, size_t k) {
    while (!s.verdict && s.solves < until) {
      if (!may_check()) {
        s.verdict = Span::kOpen;
        return;
      }
      if (!s.started) {
        s.started = true;
        s.candidates = candidates(s);
        s.trail = Trail{{smaller_size(s.a, s.b)}, {std::fabs(s.b.v - s.a.v)}, {}};
      }
      s.verdict = step(s, k);
    }
  }

  bool outside(double v) const { return !log() && (v < shown.first || v > shown.second); }

  // The pair between ps[i] and ps[i + 1] as a doubt, when it is one.
  std::optional<Doubt> doubt_at(const std::vector<Probe>& ps, size_t i, double range) const {
    const Probe &a = ps[i], &b = ps[i + 1];
    bool before = i > 0, after = i + 2 < ps.size();
    bool grows = (before || after) && (!before || std::fabs(ps[i - 1].raw) < std::fabs(a.raw)) &&
                 (!after || std::fabs(ps[i + 2].raw) < std::fabs(b.raw));
    double rise_a = before ? std::fabs(a.raw) / std::fabs(ps[i - 1].raw) : 0.0;
    double rise_b = after ? std::fabs(b.raw) / std::fabs(ps[i + 2].raw) : 0.0;
    double steep = std::max(rise_a, rise_b), flatter = std::min(rise_a, rise_b);
    bool sign = !log() && a.raw * b.raw < 0;
    bool past = outside(a.raw) != outside(b.raw) || (outside(a.raw) && (a.raw < shown.first) != (b.raw < shown.first));
    bool split = splits(a, b);
    bool pole_like = grows && (sign || (before && after && (steep >= 4 || flatter >= 2)));
    // A sample sixteen times the size of both its neighbours: a pole lies
    // on one side of it, or a narrow bump under it.
    bool spike = (before && std::fabs(a.raw) > 16 * std::max(std::fabs(ps[i - 1].raw), std::fabs(b.raw))) ||
                 (after && std::fabs(b.raw) > 16 * std::max(std::fabs(ps[i + 2].raw), std::fabs(a.raw)));
    if (!split && !pole_like && !spike && !(sign && !crosses_zero(ps, i)) && !past && !looks_like_step(ps, i, range))
      return std::nullopt;
    double small = smaller_size(a, b), large = std::max(std::fabs(a.raw), std::fabs(b.raw));
    bool orders = large >= kOrdersApart * small;
    return Doubt{i, split, pole_like, sign, (pole_like || spike) && !sign, std::fabs(b.v - a.v), steep, orders};
  }

  // Which doubts are asked first: pairs the chart splits, where only the
  // answers' proof of a line keeps a curve whole (those that look like no
  // pole first: an undersampled zero, whose line is likely); then the pairs
  // the chart would join across a change of sign that does not look like a
  // smooth zero; then those whose ends differ by orders of magnitude; then
  // the peaks; then the rest.
  static int rank(const Doubt& d) {
    if (d.split) return d.pole_like ? 1 : 0;
    if (d.sign) return 2;
    if (d.orders) return 3;
    return d.peak ? 4 : 5;
  }

  // The doubtful pairs of the present samples ps (at[i]: the kept point of
  // ps[i]) in the order they are asked: by rank; within one, the pairs
  // that look like poles first, the likeliest first (a peak by its
  // steepness, another by both ends large), then the larger jumps.
  std::vector<Doubt> doubts_of(const std::vector<Probe>& ps, const std::vector<size_t>& at) const {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Probe& p : ps) lo = std::min(lo, p.v), hi = std::max(hi, p.v);
    std::vector<Doubt> out;
    for (size_t i = 0; i + 1 < ps.size(); ++i)
      if (at[i + 1] == at[i] + 1)
        if (std::optional<Doubt> d = doubt_at(ps, i, hi - lo)) out.push_back(*d);
    auto likelihood = [&](const Doubt& d) {
      // Across a change of sign, a pole leaves both ends large and a zero
      // leaves one small: in a train of poles each sampled twice a period
      // (tan(x) over [10, 70]) the pairs that hold the poles come first.
      if (!d.pole_like) return d.sign ? smaller_size(ps[d.i], ps[d.i + 1]) : d.jump;
      return d.peak ? d.steep : smaller_size(ps[d.i], ps[d.i + 1]);
    };
    std::stable_sort(out.begin(), out.end(), [&](const Doubt& a, const Doubt& b) {
      if (rank(a) != rank(b)) return rank(a) < rank(b);
      if (a.pole_like != b.pole_like) return a.pole_like;
      return likelihood(a) > likelihood(b);
    });
    return out;
  }

  // What the answers at a named break x between a and b settle: broken
  // where x or a double beside it has no value the curve can pass through,
  // a value a million times the pair's size, or a jump of the least jump
  // from its neighbouring double; nothing otherwise. The double above x is
  // asked first: at x itself a solve can run long on the pole's exact
  // value (tan(pi x) at 25.5, a thousand times the work of the double
  // beside it, which refuses at once), and a train of such poles would
  // spend the share on a few. A solve that runs too long leaves the
  // doubles beside it to tell.
  Span named_at(PairSearch& s, double x, size_t k) {
    std::optional<Probe> last;
    double down = std::nextafter(x, -HUGE_VAL);
    for (double at : {std::nextafter(x, HUGE_VAL), x, down}) {
      if (!(at > s.a0.x && at < s.b0.x)) continue;
      Probe p;
      bool ran_long = false;
      Span r = solve_once(s, at, k, p, ran_long);
      if (r == Span::kBroken || (r == Span::kOpen && !ran_long)) return r;
      if (r == Span::kOpen) continue;
      if (std::fabs(p.raw) >= kUnboundedTimes * pair_size(s)) return Span::kBroken;
      if (last && std::fabs(p.v - last->v) >= least_jump(s)) return Span::kBroken;
      // The double below x is compared with x's own value, the one above
      // being on x's other side.
      if (at != down || !last) last = p;
    }
    return Span::kOpen;
  }

  // Whether the curve breaks between present samples a and b (of the pair
  // i) at one of the named breaks between them: broken when the answers
  // show it at one; else as the chart's rule draws it.
  bool named_pair_breaks(const Probe& a, const Probe& b, size_t i, const std::vector<double>& inside, size_t k) {
    PairSearch s;
    s.d.i = i, s.a0 = s.a = a, s.b0 = s.b = b;
    // A train denser than the samples puts several in one pair: the first
    // few tell, and the rest of the share goes to the pairs after it.
    for (size_t j = 0; j < inside.size() && j < kNamedPerPair; ++j)
      if (named_at(s, inside[j], k) == Span::kBroken) return true;
    return splits(a, b);
  }

  // For each kept point, whether output k's curve breaks right after it.
  // Every doubt has a first round of a few solves, in order; a pole-like
  // pair beside a pair found broken, the other flank of one peak, comes
  // last in it (two poles between three samples are rare). Then the
  // searches left without a verdict (a jump still whole, a steep stretch
  // not yet narrowed to its middle) go on, in the same order, as far as
  // the share of solves allows.
  std::vector<bool> breaks(const std::vector<double>& xs, const std::vector<std::optional<double>>& curve, size_t k,
                           const std::vector<NamedBreak>& named) {
    std::vector<Probe> ps;
    std::vector<size_t> at;
    for (size_t i = 0; i < xs.size(); ++i)
      if (curve[i]) ps.push_back(probe_of(xs[i], *curve[i])), at.push_back(i);
    typical = median_size(ps);
    std::vector<bool> out(xs.size(), false);
    // The pairs that hold a named break are settled before any search,
    // and are not searched: one that holds a certain pole is cut, with no
    // solve (no share of the budget decides it), the others are asked at
    // their breaks.
    std::vector<bool> settled(ps.size(), false);
    for (size_t i = 0; i + 1 < ps.size(); ++i) {
      if (at[i + 1] != at[i] + 1) continue;
      std::vector<double> inside;
      bool pole = false;
      for (const NamedBreak& b : named)
        if (b.x > ps[i].x && b.x < ps[i + 1].x) {
          if (b.pole) pole = true;
          else inside.push_back(b.x);
        }
      if (!pole && inside.empty()) continue;
      settled[i] = true;
      out[at[i]] = pole || named_pair_breaks(ps[i], ps[i + 1], i, inside, k);
    }
    std::vector<PairSearch> searches, later;
    size_t first = kRounds[0];
    for (const Doubt& d : doubts_of(ps, at)) {
      if (settled[d.i]) continue;
      PairSearch s;
      s.d = d, s.a0 = s.a = ps[d.i], s.b0 = s.b = ps[d.i + 1];
      bool beside_a_break = (d.i > 0 && out[at[d.i - 1]]) || (d.i + 2 < ps.size() && out[at[d.i + 1]]);
      if (d.pole_like && !d.split && beside_a_break) {
        later.push_back(s);
        continue;
      }
      advance(s, first, k);
      out[at[d.i]] = s.broken();
      searches.push_back(s);
    }
    for (PairSearch& s : later) advance(s, first, k), searches.push_back(s);
    // The searches that have a pole in view go on first: what is left of
    // the share proves those, where a stretch still to narrow would spend it.
    std::stable_sort(searches.begin(), searches.end(),
                     [&](const PairSearch& x, const PairSearch& y) { return pole_in_view(x) && !pole_in_view(y); });
    for (size_t round : {kRounds[1], kRounds[2]})
      for (PairSearch& s : searches) advance(s, s.d.split ? std::min(round, kMostSplitSolves) : round, k);
    for (PairSearch& s : searches) {
      out[at[s.d.i]] = s.broken();
    }
    return out;
  }
};

}  // namespace

std::vector<std::vector<bool>> figures_sweep_breaks(SampleBudget& budget, const SweepResolve& resolve,
                                                    const std::vector<double>& xs,
                                                    const std::vector<std::vector<std::optional<double>>>& curves,
                                                    std::optional<double> marked,
                                                    const std::vector<NamedBreak>& named) {
  std::vector<double> ys;
  for (const auto& curve : curves)
    for (const auto& y : curve)
      if (y) ys.push_back(*y);
  BreakCheck check{budget, resolve, figures_value_axis(ys, marked), figures_shown_values(ys, marked)};
  std::vector<std::vector<bool>> out;
  for (size_t k = 0; k < curves.size(); ++k) out.push_back(check.breaks(xs, curves[k], k, named));
  return out;
}

}  // namespace ko::figures
