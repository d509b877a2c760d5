// Where the curves of a sweep are broken (see sweep_breaks.h).
#include "figures/sweep_breaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "figures/svg/line_chart.h"
#include "figures/svg/plot.h"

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

// Where the search solves inside lo .. hi after its first solve: at the
// number of fewest digits in the middle half, so that each step keeps at
// most three quarters of the part and still lands where a formula's pole
// or hole sits (1.45 in |x - 1.45|, which halving from 1 .. 1.5 passes as
// 1.4500000000000002).
double middle_probe(double lo, double hi) {
  double w = hi - lo;
  return fewest_digits_between(lo + w / 4, hi - w / 4).value_or(lo + w / 2);
}

constexpr size_t kMaxBreakChecks = 128, kBisections = 5;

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
  bool peak = false;       // pole-like without a change of sign
  double jump = 0;         // the change between the two, as drawn
  double steep = 0;        // the larger of its ends' sizes over those of the samples beyond them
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

// Where a sweep's curve is broken. The chart's own rule is the default: a
// pair of samples of opposite signs drawn more than 0.6 of the plot height
// apart is split as a pole, every other pair joined. The answers are asked
// about the doubtful pairs (those the rule splits, a change of sign that
// does not look like a smooth zero, a peak whose sizes grow toward the gap
// from both sides, steeply on one side at least, a step, a line from inside
// the plot to past its range). The capability is solved again between the
// two: first, for a pair that looks like a pole, near where its pole would
// lie, else at the number of fewest digits between (where a formula's pole
// or hole sits: -3 for Gamma, 0.37 in 1/(x - 0.37)); then at such a number
// in the middle half of the part kept, kBisections times at most. The curve
// breaks at a refusal, a value that is not finite (or that a logarithmic
// scale cannot show), a value sixteen times the pair's and the curve's
// typical size, sizes that keep growing as the part shrinks (a pole, with
// or without a change of sign), or, but for a peak, a change across the
// part that stays as large as the pair's while the part narrows (a step,
// between two levels or on a slope). It is proved joined where values lie
// between their parts' ends about where a line would put them, at parts
// that carry a quarter of the pair's jump at least: twice for a pair the
// chart splits or that looks like a pole (a value beyond its part's ends
// starts the count again), once for another; never for a peak, whose pole
// hides beside its larger end where a line through the far side of the
// pole can pass for the curve, and which the search narrows toward that
// end. A pair that the search leaves without proof either way, that its
// share of solves leaves unasked, or whose solves run too long, is drawn
// by the chart's rule.
struct BreakCheck {
  SampleBudget& budget;
  const SweepResolve& resolve;
  PlotAxis axis;                    // the chart's value scale
  std::pair<double, double> shown;  // the values the chart shows inside its frame
  uint64_t floor = 0;               // the samples left that the checks leave to the later figures
  size_t checks = 0;
  double typical = 0;  // the median size of the curve being checked

  BreakCheck(SampleBudget& b, const SweepResolve& r, PlotAxis y, std::pair<double, double> inside)
      : budget(b), resolve(r), axis(y), shown(inside) {
    // A third of what is left, so that the figures after this one keep
    // their samples: more checks would draw one figure better and lose the
    // next.
    uint64_t left = figures_samples_left(budget);
    floor = left - std::min<uint64_t>(kMaxBreakChecks, left / 3);
  }

  bool log() const { return axis.log; }
  double drawn(double v) const { return log() ? std::log10(v) : v; }
  Probe probe_of(double x, double v) const { return Probe{x, v, drawn(v)}; }
  bool may_check() const { return checks < kMaxBreakChecks && figures_samples_left(budget) > floor; }

  // Whether the chart's own rule splits the curve between a and b.
  bool splits(const Probe& a, const Probe& b) const {
    return figures_pole_jump(a.raw, plot_map(axis, a.raw), b.raw, plot_map(axis, b.raw));
  }

  // Output k solved at x, or at `beside` when that solve runs too long (on
  // a formula's pole a solve can work on a hundred times as long toward a
  // value it cannot verify, where a number beside it answers at once with
  // the pole's size): open when the share, the budget or solves too long
  // leave it unknown; broken when it has no value the curve can pass
  // through.
  Span solve_at(double x, double beside, size_t k, Probe& out) {
    for (double at : {x, beside}) {
      if (!may_check()) return Span::kOpen;
      ++checks;
      bool ran_long = false;
      std::optional<std::vector<std::optional<double>>> m = resolve(at, ran_long);
      if (ran_long) continue;
      if (!m) return Span::kOpen;
      const std::optional<double>& v = (*m)[k];
      if (!v || (log() && !(*v > 0))) return Span::kBroken;
      out = probe_of(at, *v);
      return Span::kJoined;
    }
    return Span::kOpen;
  }

  bool sign_in(const Probe& a, const Probe& b) const { return !log() && a.raw * b.raw < 0; }

  // Whether the search keeps the part from a to p (else from p to b): the
  // one where the sign changes (a zero or a pole is inside); else, past a
  // value beyond both ends, the one its pole lies in; else the one of the
  // larger change, or with `peak` the one toward the larger end.
  bool keep_left(const Probe& a, const Probe& p, const Probe& b, bool peak) const {
    bool left = sign_in(a, p), right = sign_in(p, b);
    if (left != right) return left;
    if (exceeds(a, p, b)) return pole_on_left(a, p, b);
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

  // Whether the sizes at big, q and far (q between the two) can lie on one
  // flank of a pole beyond big, falling as c / distance^k: past big they
  // fall, in logarithms, at least q - big to far - q as fast from big to q
  // as from q to far (the ratio of a pole far away; a nearer one makes the
  // first fall the steeper). 1/sin(x)'s slope at 9.42, 9.43 and 9.4375,
  // 43804, 36671 and 6178, is no flank: its pole lies at 9.4248.
  static bool one_flank(const Probe& big, const Probe& q, const Probe& far) {
    double sb = std::fabs(big.raw), sq = std::fabs(q.raw), sf = std::fabs(far.raw);
    if (!(sb > sq && sq > sf && sf > 0)) return true;
    return std::log(sb / sq) >= std::log(sq / sf) * std::fabs(q.x - big.x) / std::fabs(far.x - q.x);
  }

  // What the search has seen of one pair: after each step, the smaller
  // size at the ends of the part kept and the change across it; of each
  // value solved, whether it lay beyond both ends of its part.
  struct Trail {
    std::vector<double> least;
    std::vector<double> change;
    std::vector<bool> beyond;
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

  // Whether the change across the part keeps the pair's jump as the part
  // narrows: between half and twice the pair's, and hardly less (by under
  // a tenth) than two steps before, where a continuous curve's change
  // shrinks with its part. A step between two levels, or on a sloped curve;
  // not the flank of a pole at one end of the pair, whose values climb
  // toward that end (the smaller size at the part's ends grows by half at
  // each of the last three steps).
  static bool keeps_its_jump(const Trail& t) {
    size_t n = t.change.size();
    double last = t.change.back(), jump = t.change.front();
    if (!(n >= 4 && last > jump / 2 && last < 2 * jump && last >= 0.9 * t.change[n - 3])) return false;
    bool climbs = true;
    for (size_t j = n - 3; j < n; ++j) climbs = climbs && t.least[j] > 1.5 * t.least[j - 1];
    return !climbs;
  }

  // Where a pole-like pair is first solved again: at the number of fewest
  // digits near where its pole would lie if the curve were c / (x - p)
  // there (c / (x - p)^2 for a peak, which keeps its sign), so that a pole
  // is met at the first solve; within the pair's middle seven eighths.
  // The number of fewest digits within a sixty-fourth of the pair around
  // it lands on a pole at such a number (tan(pi x) at 2.5) and keeps near
  // any other.
  static std::optional<double> first_pole_probe(const Probe& a, const Probe& b, bool peak) {
    double wa = std::fabs(a.raw), wb = std::fabs(b.raw), w = b.x - a.x;
    if (peak) wa = std::sqrt(wa), wb = std::sqrt(wb);
    double guess = wa + wb > 0 && std::isfinite(wa + wb) ? a.x + w * wb / (wa + wb) : a.x + w / 2;
    guess = std::clamp(guess, a.x + w / 16, b.x - w / 16);
    return fewest_digits_between(guess - w / 64, guess + w / 64).value_or(guess);
  }

  // A number just beside x inside the part from a to b.
  static double beside(const Probe& a, double x, const Probe& b) { return x + (b.x - a.x) / 1024; }

  // What the answers say of the doubt d, whose ends are a and b (see
  // above). For a pair the chart splits only a proof of a line changes
  // what is drawn: its search ends once too few steps are left for one.
  Span search(const Doubt& d, Probe a, Probe b, size_t k) {
    size_t needed = d.peak ? SIZE_MAX : d.split || d.pole_like ? 2 : 1;
    std::optional<double> simple = d.pole_like ? first_pole_probe(a, b, d.peak) : fewest_digits_between(a.x, b.x);
    double tall = 16 * std::max({std::fabs(a.raw), std::fabs(b.raw), typical}), jump = std::fabs(b.v - a.v);
    Trail trail{{smaller_size(a, b)}, {std::fabs(b.v - a.v)}, {}};
    size_t straight = 0;
    // A value beyond both ends of its part, with no change of sign, points
    // to a pole on either side of it: the search takes the likelier side,
    // and the other (other_a .. other_b) when the next value shows none.
    enum class Other { kNone, kNext, kTried } other = Other::kNone;
    Probe other_a, other_b;
    for (size_t step = 0; step <= kBisections; ++step) {
      Probe p;
      double x = step == 0 && simple ? *simple : middle_probe(a.x, b.x);
      if (Span s = solve_at(x, beside(a, x, b), k, p); s != Span::kJoined) return s;
      if (std::fabs(p.raw) >= tall) return Span::kBroken;
      double at = (p.x - a.x) / (b.x - a.x);
      double share = b.v != a.v ? (p.v - a.v) / (b.v - a.v) : at;
      trail.beyond.push_back(exceeds(a, p, b));
      bool carries = std::fabs(b.v - a.v) >= jump / 4;
      if (!(share > 0 && share < 1)) straight = 0;
      else if (carries && std::fabs(share - at) <= 0.25) ++straight;
      if (straight == needed) return Span::kJoined;
      if (d.split && straight + (kBisections - step) < needed) return Span::kOpen;
      if (other == Other::kNext && !exceeds(a, p, b)) {
        // The part taken for a pole's holds values between its ends: the
        // pole lies between its larger end and p where the three sizes
        // fall too unevenly for one flank of a pole, else in the other part.
        bool big_left = std::fabs(a.raw) > std::fabs(b.raw);
        if (!one_flank(big_left ? a : b, p, big_left ? b : a)) (big_left ? b : a) = p;
        else a = other_a, b = other_b;
        other = Other::kTried;
        trail.least.push_back(smaller_size(a, b));
        trail.change.push_back(std::fabs(b.v - a.v));
        continue;
      }
      bool left = keep_left(a, p, b, d.peak);
      if (!d.split && other == Other::kNone && exceeds(a, p, b) && !sign_in(a, p) && !sign_in(p, b)) {
        other_a = left ? p : a, other_b = left ? b : p, other = Other::kNext;
      } else if (other == Other::kNext) {
        other = Other::kTried;
      }
      (left ? b : a) = p;
      trail.least.push_back(smaller_size(a, b));
      trail.change.push_back(std::fabs(b.v - a.v));
    }
    if (keeps_growing(trail) || (!d.peak && keeps_its_jump(trail))) return Span::kBroken;
    simple = fewest_digits_between(a.x, b.x);
    Probe p;
    if (simple && solve_at(*simple, beside(a, *simple, b), k, p) == Span::kBroken) return Span::kBroken;
    return Span::kOpen;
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
    if (!split && !pole_like && !(sign && !crosses_zero(ps, i)) && !past && !looks_like_step(ps, i, range))
      return std::nullopt;
    return Doubt{i, split, pole_like, sign, pole_like && !sign, std::fabs(b.v - a.v), steep};
  }

  // Which doubts are asked first: pairs the chart splits, where only the
  // answers' proof of a line keeps a curve whole (those that look like no
  // pole first: an undersampled zero, whose line is likely); then the pairs
  // the chart would join across a change of sign that does not look like a
  // smooth zero; then the peaks, steepest first; then the rest. The first
  // three are cheap to settle: a pole is met at the first solve near where
  // it would lie, a line within a few.
  static int rank(const Doubt& d) {
    if (d.split) return d.pole_like ? 1 : 0;
    if (d.peak) return 3;
    return d.sign ? 2 : 4;
  }

  // The doubtful pairs of the present samples ps (at[i]: the kept point of
  // ps[i]) in the order they are asked: by rank, the likeliest poles
  // first (both ends large), then the larger jumps.
  std::vector<Doubt> doubts_of(const std::vector<Probe>& ps, const std::vector<size_t>& at) const {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Probe& p : ps) lo = std::min(lo, p.v), hi = std::max(hi, p.v);
    std::vector<Doubt> out;
    for (size_t i = 0; i + 1 < ps.size(); ++i)
      if (at[i + 1] == at[i] + 1)
        if (std::optional<Doubt> d = doubt_at(ps, i, hi - lo)) out.push_back(*d);
    std::stable_sort(out.begin(), out.end(), [&](const Doubt& a, const Doubt& b) {
      if (rank(a) != rank(b)) return rank(a) < rank(b);
      if (a.peak) return a.steep > b.steep;
      if (a.pole_like) return smaller_size(ps[a.i], ps[a.i + 1]) > smaller_size(ps[b.i], ps[b.i + 1]);
      return a.jump > b.jump;
    });
    return out;
  }

  // Whether the curve breaks at the doubt d: where the answers break it,
  // or where they prove nothing and the chart's rule splits it.
  bool decide(const std::vector<Probe>& ps, const Doubt& d, size_t k) {
    Span s = search(d, ps[d.i], ps[d.i + 1], k);
    return s == Span::kBroken || (s == Span::kOpen && d.split);
  }

  // For each kept point, whether output k's curve breaks right after it.
  std::vector<bool> breaks(const std::vector<double>& xs, const std::vector<std::optional<double>>& curve, size_t k) {
    std::vector<Probe> ps;
    std::vector<size_t> at;
    for (size_t i = 0; i < xs.size(); ++i)
      if (curve[i]) ps.push_back(probe_of(xs[i], *curve[i])), at.push_back(i);
    typical = median_size(ps);
    std::vector<bool> out(xs.size(), false);
    // A pole-like pair beside a pair found broken, the other flank of one
    // peak, is asked last: two poles between three samples are rare.
    std::vector<Doubt> later;
    for (const Doubt& d : doubts_of(ps, at)) {
      bool beside_a_break = (d.i > 0 && out[at[d.i - 1]]) || (d.i + 2 < ps.size() && out[at[d.i + 1]]);
      if (d.pole_like && !d.split && beside_a_break) later.push_back(d);
      else out[at[d.i]] = decide(ps, d, k);
    }
    for (const Doubt& d : later) out[at[d.i]] = decide(ps, d, k);
    return out;
  }
};

}  // namespace

std::vector<std::vector<bool>> figures_sweep_breaks(SampleBudget& budget, const SweepResolve& resolve,
                                                    const std::vector<double>& xs,
                                                    const std::vector<std::vector<std::optional<double>>>& curves,
                                                    std::optional<double> marked) {
  std::vector<double> ys;
  for (const auto& curve : curves)
    for (const auto& y : curve)
      if (y) ys.push_back(*y);
  BreakCheck check{budget, resolve, figures_value_axis(ys, marked), figures_shown_values(ys, marked)};
  std::vector<std::vector<bool>> out;
  for (size_t k = 0; k < curves.size(); ++k) out.push_back(check.breaks(xs, curves[k], k));
  return out;
}

}  // namespace ko::figures
