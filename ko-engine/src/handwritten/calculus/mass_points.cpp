// Where an integrand's mass lies on a long or infinite interval, found
// before the quadrature trusts a value. A rule spread over the whole of
// [-1000, 3000] or [a, infinity) puts its nodes where a narrow peak is not:
// e^(-x^2) is 0 in doubles past |x| = 27, so every node sees 0, every level
// agrees, and the rule reports 0 with no error at all. The integrand is
// sampled across the interval instead (evenly on [a, b], geometrically from
// a on [a, infinity)), each sampled maximum that stands well above its
// neighbours is followed to the peak it belongs to, and the peaks become
// break points, at which the rule's nodes cluster.
//
// The sizes are compared as log2 |f|, in doubles where they hold the value
// as a normal number and otherwise in big floats, whose exponents do not run
// out: e^(-(x - 377)^2) is 2^-7000 at x = 307, a slope that leads to the
// peak where the doubles see a flat 0. A sum is searched term by term, so a
// narrow peak on a background (1 + e^(-(x - c)^2/w^2), and sqrt(1 + f'^2)
// of an arc length, whose f' peaks where the integrand barely rises above
// 1) is found where the whole would hide it. The kinks of a root or an
// absolute value inside the interval (kink_points) are break points too.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "py/containers.h"
#include "py/repr.h"
#include "sym/compile.h"

namespace ko::hw {

namespace {

// Equal cells of a finite interval's sampling.
constexpr int kFiniteCells = 256;
// The sampling of [a, infinity): a, then a + S 2^(j / kStepsPerOctave) for
// offsets from 2^kFirstOctave S to 2^kLastOctave S, S the power of two
// nearest max(1, |a|).
constexpr int kStepsPerOctave = 4;
constexpr int kFirstOctave = -16;
constexpr int kLastOctave = 40;
// A peak counts as narrow when its top stands this many bits above the
// samples two steps away on either side, or above the sample that found it:
// nodes spread over the whole interval may step over it. (The sample next
// to the top may stand as high, a peak between two samples lifting both;
// a Lorentzian's slow flanks drop only 2 bits per doubling of the distance,
// so it shows as narrow by the rise from its sample to its top.)
constexpr double kNarrowBits = 4;
// Peaks this many bits below the largest carry no mass a double holds.
constexpr double kSignificantBits = 64;
// More maxima than this in one part are a wave seen between its samples,
// not isolated peaks: a rule over the interval sees it anyway.
constexpr size_t kMaxPeaksPerPart = 16;
// A sum of more terms is searched as a whole.
constexpr size_t kMaxParts = 8;
// Around a narrow top on a long interval, break points where its level has
// dropped by kFadeStepBits, twice and three times that, each while the way
// on to the last sample is more than 2^kLongBits times as long: the
// quadrature's nodes stop 2^-80 of a piece's length short of its ends,
// which over [0, 1e10] leaves out the first 4e-15 of e^-x.
constexpr double kFadeStepBits = 16;
constexpr int kFadeSteps = 3;
constexpr int kLongBits = 12;
// The distances from the top at which the level is looked at: the way to
// the end times 2^-k, k from kWalkSteps down to 1.
constexpr int kWalkSteps = 60;
// On a finite interval the walk from a top goes on past the fades for as
// long as the mass there, log2 |f| + log2 of the distance, stands within
// kNegligibleMassBits of the most met on the way, with a break point each
// time the level has dropped by kFadeStepBits more or the distance has
// grown kTailOctaves octaves: a slow tail (1/(1 + x^2) over [0, 1e100])
// holds 2^-24 of its integral past its fades, at every scale up to 2^24
// times as far, which a piece from the last fade to 1e100, whose nodes
// start 1e76 from its ends, would never see.
constexpr double kNegligibleMassBits = 72;
constexpr int kTailOctaves = 16;
// An interval's end, or 0 inside it, is far from the rest of it when the
// interval reaches 2^kFarSpanBits times its size (or 1) beyond it: the
// even samples there are too coarse for anything within a few units of it
// (a peak at 1e5 of width 1 over [0, 1e100], 3.9e97 between samples), and
// it is sampled geometrically too, kFarStepsPerOctave samples an octave.
constexpr int kFarSpanBits = 32;
constexpr int kFarStepsPerOctave = 4;

// On [a, infinity), the samples past which the integral is at most about
// 2^-kFadedBits of the whole, or which lie 2^kFadedOctaves times as far
// out as where the integrand's size peaks: the rule in doubles that takes
// it from there on, right to a few units in the last place of its own
// part, then errs far below the last digit of the whole, and the
// quadrature in big floats up to there spans few enough of the mass's
// widths that its nodes reach close enough to the ends (they stop 2^-80 of
// a piece's length short of them: over 2^40 widths, 1/(1 + x^2) would lose
// 2^-40 of its integral there).
constexpr double kFadedBits = 12;
constexpr int kFadedOctaves = 16;
// A top whose level has dropped kFadeStepBits within this many of the
// doubles beside it lies in a layer thinner than the doubles place:
// e^(x - 1e100) over [-1, 1e100] has its mass within a unit of 1e100,
// where the doubles stand 1.9e84 apart and read 1 at 1e100 alone.
constexpr double kThinDoubles = 8;
// A level this high is the edge of what the big floats hold, where f passes
// even them (sinh x near 3.2e18 over [0, 1e300]): no top of f's.
constexpr double kBeyondBigFloatsLevel = 0x1p60;
// Golden-section steps that narrow a peak's bracket by 2^-40.
constexpr int kRefineSteps = 58;
// Bits of the big floats that take over where the doubles hold no value.
constexpr uint64_t kBigFloatBits = 64;

void collect_parts(const sym::Expr& e, std::span<const std::string> vars, std::vector<sym::Expr>& out) {
  if (!varies_with(e, vars)) return;
  switch (e.kind()) {
    case sym::ExprKind::Add:
      for (const sym::Expr& term : e.args()) collect_parts(term, vars, out);
      return;
    case sym::ExprKind::Pow:
      // |u^p| for p > 0 peaks where |u| does (the root of 1 + f'^2).
      if (e.exponent().is_rational() && sgn(e.exponent().rational()) > 0) {
        collect_parts(e.base(), vars, out);
        return;
      }
      break;
    case sym::ExprKind::Mul: {
      // A constant factor moves no peak.
      const sym::Expr* varying = nullptr;
      for (const sym::Expr& factor : e.args()) {
        if (!varies_with(factor, vars)) continue;
        if (varying) {
          varying = nullptr;
          break;
        }
        varying = &factor;
      }
      if (varying) {
        collect_parts(*varying, vars, out);
        return;
      }
      break;
    }
    default: break;
  }
  out.push_back(e);
}

struct Sample {
  double x;
  double level;  // log2 |f(x)|; -inf where f is 0 or has no value
};

// The big floats' exponent range widened to its limits while it lives. The
// values made inside are read before it ends and gone when it does.
class WideExponents {
 public:
  WideExponents() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~WideExponents() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  WideExponents(const WideExponents&) = delete;
  WideExponents& operator=(const WideExponents&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

// The levels at xs: in doubles, and in big floats where the doubles hold no
// value and either none holds one (the whole of e^(-(x - 377)^2) below the
// doubles between the samples) or one overflowed (there the mass is).
std::vector<Sample> sampled_levels(const LevelProbe& probe, const std::vector<double>& xs) {
  std::vector<Sample> s;
  s.reserve(xs.size());
  bool any_normal = false, any_overflow = false;
  std::vector<size_t> dark;
  for (double x : xs) {
    bool overflowed = false;
    std::optional<double> l = probe.in_doubles(x, overflowed);
    any_overflow = any_overflow || overflowed;
    if (l) any_normal = true;
    else dark.push_back(s.size());
    s.push_back({x, l.value_or(-INFINITY)});
  }
  if (any_normal && !any_overflow) return s;
  for (size_t i : dark) s[i].level = probe.in_big_floats(s[i].x);
  return s;
}

// Whether sample i stands kNarrowBits above the samples two steps away (or
// the last one on that side).
bool sharp_at(const std::vector<Sample>& s, size_t i) {
  const size_t n = s.size();
  const double l = s[i].level;
  const bool left = i == 0 || l - s[i < 2 ? 0 : i - 2].level >= kNarrowBits;
  const bool right = i + 1 == n || l - s[std::min(i + 2, n - 1)].level >= kNarrowBits;
  return left && right;
}

// The sampled maxima (at least as high as each neighbour) worth following to
// their peaks: the sharp ones, whose peaks may stand far above the samples,
// and those within kSignificantBits of the highest sample. Nothing when
// there are more than kMaxPeaksPerPart.
std::vector<size_t> peak_candidates(const std::vector<Sample>& s) {
  double top = -INFINITY;
  for (const Sample& p : s) top = std::max(top, p.level);
  std::vector<size_t> out;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const double l = s[i].level;
    if (l == -INFINITY) continue;
    if ((i > 0 && s[i - 1].level > l) || (i + 1 < n && s[i + 1].level > l)) continue;
    if (!sharp_at(s, i) && l < top - kSignificantBits) continue;
    if (out.size() == kMaxPeaksPerPart) return {};
    out.push_back(i);
  }
  return out;
}

// The highest point of the level on [lo, hi] by golden sections, from the
// sampled maximum `best` inside (the lowest one, from the lowest point known,
// where `lowest`). Where the two probes tie (both beyond even the big
// floats, or on a top the doubles see as flat) the side holding the best
// point so far is kept.
Sample refine_extreme(const LevelProbe& probe, double lo, double hi, Sample best, bool lowest = false) {
  constexpr double r = 0.6180339887498949;
  const double sign = lowest ? -1 : 1;
  double c = hi - r * (hi - lo), d = lo + r * (hi - lo);
  double lc = sign * probe.at(c), ld = sign * probe.at(d);
  best.level *= sign;
  for (int step = 0; step < kRefineSteps && lo < c && c < d && d < hi; ++step) {
    if (lc > best.level) best = {c, lc};
    if (ld > best.level) best = {d, ld};
    const bool keep_left = lc > ld || (lc == ld && best.x <= (lo + hi) / 2);
    if (keep_left) {
      hi = d;
      d = c;
      ld = lc;
      c = hi - r * (hi - lo);
      lc = sign * probe.at(c);
    } else {
      lo = c;
      c = d;
      lc = ld;
      d = lo + r * (hi - lo);
      ld = sign * probe.at(d);
    }
  }
  if (lc > best.level) best = {c, lc};
  if (ld > best.level) best = {d, ld};
  best.level *= sign;
  return best;
}

// The bottoms of the valleys between neighbouring narrow peaks of a part,
// where it passes 0 or dips far below both: sqrt(1 + d^2) of a bump's slope
// d dips to 1 between the slope's two peaks over a width far narrower than
// theirs, which a rule resolves only with a break point at its bottom.
std::vector<double> valley_points(const LevelProbe& probe, std::vector<Sample> peaks) {
  std::sort(peaks.begin(), peaks.end(), [](const Sample& p, const Sample& q) { return p.x < q.x; });
  std::vector<double> out;
  for (size_t i = 0; i + 1 < peaks.size(); ++i) {
    const Sample& left = peaks[i];
    const Sample& right = peaks[i + 1];
    if (!(left.x < right.x)) continue;
    const double mid = 0.5 * (left.x + right.x);
    const Sample bottom = refine_extreme(probe, left.x, right.x, {mid, probe.at(mid)}, true);
    if (bottom.level <= std::min(left.level, right.level) - kNarrowBits) out.push_back(bottom.x);
  }
  return out;
}

}  // namespace

std::vector<double> sample_points(double lo, double hi) {
  std::vector<double> xs;
  if (std::isinf(hi)) {
    const double scale = std::ldexp(1.0, std::ilogb(std::max(1.0, std::fabs(lo))));
    xs.push_back(lo);
    for (int j = kFirstOctave * kStepsPerOctave; j <= kLastOctave * kStepsPerOctave; ++j) {
      const double x = lo + scale * std::exp2(double(j) / kStepsPerOctave);
      if (!std::isfinite(x)) break;
      if (x > xs.back()) xs.push_back(x);
    }
    return xs;
  }
  for (int i = 0; i <= kFiniteCells; ++i)
    xs.push_back(i == kFiniteCells ? hi : interval_point(lo, hi, double(i) / kFiniteCells));
  return xs;
}

namespace {

// The offsets S 2^(j / kFarStepsPerOctave) from 2^kFirstOctave S on, below
// `reach`, S the power of two nearest max(1, |from|).
std::vector<double> far_offsets(double from, double reach) {
  std::vector<double> out;
  const double scale = std::ldexp(1.0, std::ilogb(std::max(1.0, std::fabs(from))));
  for (int j = kFirstOctave * kFarStepsPerOctave;; ++j) {
    const double offset = scale * std::exp2(double(j) / kFarStepsPerOctave);
    if (!(offset < reach)) return out;
    out.push_back(offset);
  }
}

// Whether the interval reaches 2^kFarSpanBits times the size of x (or 1)
// beyond x, `reach` the way from x to its farther end.
bool far_from(double x, double reach) { return reach > std::ldexp(std::max(1.0, std::fabs(x)), kFarSpanBits); }

}  // namespace

std::vector<std::vector<double>> far_sample_families(double lo, double hi) {
  std::vector<std::vector<double>> out;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return out;
  // The width, which past the largest double is only compared.
  const double width = std::isfinite(hi - lo) ? hi - lo : INFINITY;
  // Each family holds both ends, whose maxima are the even samples' own.
  if (far_from(lo, width)) {
    std::vector<double> from_lo{lo};
    for (double d : far_offsets(lo, width)) from_lo.push_back(lo + d);
    from_lo.push_back(hi);
    out.push_back(std::move(from_lo));
  }
  if (far_from(hi, width)) {
    std::vector<double> to_hi{hi};
    for (double d : far_offsets(hi, width)) to_hi.push_back(hi - d);
    to_hi.push_back(lo);
    std::reverse(to_hi.begin(), to_hi.end());
    out.push_back(std::move(to_hi));
  }
  if (lo < 0 && 0 < hi && far_from(0, -lo) && far_from(0, hi)) {
    std::vector<double> about_zero{lo};
    const std::vector<double> below = far_offsets(0, -lo);
    for (auto d = below.rbegin(); d != below.rend(); ++d) about_zero.push_back(-*d);
    about_zero.push_back(0);
    for (double d : far_offsets(0, hi)) about_zero.push_back(d);
    about_zero.push_back(hi);
    out.push_back(std::move(about_zero));
  }
  return out;
}

namespace {

// The break points of a walk from a top toward an end: the fades first,
// then, on the whole tail, those past them.
struct TailWalk {
  std::vector<double> points;
  size_t fades = 0;
};

// Beside a top at top_x of level top_level, on the way to `end`: the fades
// (fade_points), and with `whole_tail` the break points past them where
// the tail still holds mass (kNegligibleMassBits), up to and with the first
// where it holds none, each while the way on is more than 2^long_bits times
// as long. The tail's mass and steps are those of `tail` where given, the
// whole integrand of which the probed part is a factor: x^3/(1 + x^2)^3
// fades as x^-3, not as its factor's x^-6.
TailWalk walk_from_top(const LevelProbe& probe, double top_x, double top_level, double end, int long_bits,
                       bool whole_tail, const LevelProbe* tail = nullptr) {
  const LevelProbe& tail_probe = tail ? *tail : probe;
  TailWalk out;
  const double way = end - top_x;
  int drops = 0;
  // Where even 2^-kWalkSteps of the way has faded past the last step (a
  // peak 1 wide on [-1e25, 1e25]), the walk starts closer, as close as the
  // doubles beside the top go, so that the first break point stands within
  // a few widths of the top.
  int first = kWalkSteps;
  const double nearest = std::ldexp(std::max(std::fabs(top_x), DBL_MIN), -52);
  while (std::fabs(std::ldexp(way, -first)) > nearest &&
         probe.at(top_x + std::ldexp(way, -first)) <= top_level - kFadeStepBits * kFadeSteps)
    first += kWalkSteps;
  // The whole tail is walked from where the level has not yet dropped a
  // step: a slow tail (1/(1 + x)^1.01, 16 bits down at 6e4) has not dropped
  // three at 1e11, which would leave its first 36 octaves to one piece.
  while (whole_tail && std::fabs(std::ldexp(way, -first)) > nearest &&
         probe.at(top_x + std::ldexp(way, -first)) <= top_level - kFadeStepBits)
    ++first;
  double last_level = top_level, last_distance = 0, most = -INFINITY;
  for (int k = first; k >= 1 && (whole_tail || drops < kFadeSteps); --k) {
    const double d = std::ldexp(way, -k);
    if (std::fabs(way) <= std::ldexp(std::fabs(d), long_bits)) break;
    const double part_level = probe.at(top_x + d);
    const double level = whole_tail && tail ? tail_probe.at(top_x + d) : part_level;
    const double mass = level + std::log2(std::fabs(d));
    most = std::max(most, mass);
    if (drops < kFadeSteps) {
      if (!(part_level <= top_level - kFadeStepBits * (drops + 1))) continue;
      out.points.push_back(top_x + d);
      while (drops < kFadeSteps && part_level <= top_level - kFadeStepBits * (drops + 1)) ++drops;
      out.fades = out.points.size();
    } else {
      const bool negligible = !(mass >= most - kNegligibleMassBits);
      if (!negligible && level > last_level - kFadeStepBits &&
          std::fabs(d) < std::ldexp(last_distance, kTailOctaves))
        continue;
      out.points.push_back(top_x + d);
    }
    last_level = level;
    last_distance = std::fabs(d);
    if (whole_tail && !(mass >= most - kNegligibleMassBits)) break;
  }
  return out;
}

// The other tops of a narrow peak's neighbourhood [lo, hi] (where it has
// faded), sampled as finely as the whole interval was: the samples that led
// to one top may have stepped over another beside it (a bump's slope peaks
// on both of its flanks, c -+ w/sqrt(2)), which the fades alone cut into
// pieces too coarse for its valley between them.
Result<std::vector<Sample>> peaks_beside(const LevelProbe& probe, const Sample& top, double lo, double hi) {
  std::vector<Sample> out;
  if (!(lo < top.x && top.x < hi)) return out;
  const std::vector<double> xs = sample_points(lo, hi);
  const std::vector<Sample> s = sampled_levels(probe, xs);
  const double apart = std::ldexp(hi - lo, -20);
  for (size_t i : peak_candidates(s)) {
    const double a = s[i == 0 ? i : i - 1].x;
    const double b = s[i + 1 == s.size() ? i : i + 1].x;
    const Sample p = refine_extreme(probe, a, b, s[i]);
    if (std::fabs(p.x - top.x) > apart && p.level >= top.level - kSignificantBits) out.push_back(p);
  }
  return out;
}

struct PartSearch {
  std::vector<Sample> samples;
  std::vector<Sample> peaks;
  // Break points where the narrow peaks fade on the way to the ends.
  std::vector<double> fades;
  // Where asked, every top the sampled maxima lead to, narrow or not, with
  // its half-height width (half_height_width).
  std::vector<Sample> tops;
  std::vector<double> widths;
  // The narrow tops (of peaks) whose level has dropped a fade step within
  // kThinDoubles doubles beside them.
  std::vector<Sample> thin;
};

// The distance from a top at which the level has dropped by a bit, to half
// the top's height, toward `end`: found by doublings from 2^-kWalkSteps of
// the way there, so within a factor of two; the whole way where it has not
// dropped.
double half_height_distance(const LevelProbe& probe, const Sample& top, double end) {
  const double way = end - top.x;
  for (int k = kWalkSteps; k >= 1; --k) {
    const double d = std::ldexp(way, -k);
    if (probe.at(top.x + d) <= top.level - 1) return std::fabs(d);
  }
  return std::fabs(way);
}

// A peak's width: the nearer of the distances at which it has dropped to
// half its height on either side within [lo, hi].
double half_height_width(const LevelProbe& probe, const Sample& top, double lo, double hi) {
  return std::min(half_height_distance(probe, top, lo), half_height_distance(probe, top, hi));
}

// Whether a sampled maximum of a far family stands beside a sample where f
// has no value at all, not even 0 (sin(cosh x) past 3017, beyond what its
// big floats reduce): its top is where f's values end, not where it turns
// down.
bool beside_the_end_of_values(const LevelProbe& probe, const std::vector<Sample>& s, size_t i) {
  for (size_t k : {i == 0 ? i : i - 1, i + 1 == s.size() ? i : i + 1})
    if (k != i && s[k].level == -INFINITY && !probe.has_value(s[k].x)) return true;
  return false;
}

// Follows the sampled maxima of s (samples of the part on [lo, hi]) to their
// tops into `out`: the narrow ones with the points where they fade (past
// the fades too, with `whole_tail`, judged on `whole` where the part is a
// factor of it), and `highest`, the highest other one.
// Samples of a far family (`far`) are geometric toward an end or about 0:
// every top they lead to away from the ends is narrow, as the even samples
// did not resolve it (a maximum there is the even samples' own).
Status follow_tops(const LevelProbe& probe, const std::vector<Sample>& s, double lo, double hi, bool far,
                   bool whole_tail, bool measure_widths, PartSearch& out, std::optional<Sample>& highest,
                   const LevelProbe* whole) {
  for (size_t i : peak_candidates(s)) {
    const Sample& found = s[i];
    if (far && (found.x == lo || found.x == hi)) continue;
    const Sample top = refine_extreme(probe, s[i == 0 ? i : i - 1].x, s[i + 1 == s.size() ? i : i + 1].x, found);
    if (far && (!(top.level < kBeyondBigFloatsLevel) || beside_the_end_of_values(probe, s, i) ||
                std::any_of(out.peaks.begin(), out.peaks.end(), [&](const Sample& p) { return !break_points_apart(p.x, top.x); })))
      continue;
    const bool narrow = far || sharp_at(s, i) || top.level - found.level >= kNarrowBits;
    if (measure_widths) out.tops.push_back(top);
    if (!narrow) {
      if (!highest || top.level > highest->level) highest = top;
      continue;
    }
    out.peaks.push_back(top);
    double window[2] = {top.x, top.x};
    const double doubles_apart = std::ldexp(std::fabs(top.x), -DBL_MANT_DIG + 1);
    for (double end : {lo, hi}) {
      const TailWalk walk = walk_from_top(probe, top.x, top.level, end, kLongBits, whole_tail, whole);
      out.fades.insert(out.fades.end(), walk.points.begin(), walk.points.end());
      if (walk.fades > 0) window[end < top.x ? 0 : 1] = walk.points[walk.fades - 1];
      if (walk.fades > 0 && std::fabs(walk.points[0] - top.x) <= kThinDoubles * doubles_apart) out.thin.push_back(top);
    }
    KO_TRY(std::vector<Sample> beside, peaks_beside(probe, top, window[0], window[1]));
    for (const Sample& p : beside)
      if (out.peaks.size() < kMaxPeaksPerPart) {
        out.peaks.push_back(p);
        if (measure_widths) out.tops.push_back(p);
      }
  }
  return {};
}

// The part's samples at xs and the tops its sampled maxima lead to
// (follow_tops, `whole_tail` as it takes it), those of the far families
// too, and on [a, infinity) the
// highest one too (the quadrature there works in pieces of many octaves,
// over which a peak the geometric sampling resolves is narrow all the same:
// 1/(1 + (x - 0.377)^2/0.1^2) from 0 over [0, 256]).
Result<PartSearch> search_part(const sym::Expr& part, std::string_view var, const std::vector<double>& xs,
                               bool to_infinity, bool measure_widths, uint64_t extra_bits = 0,
                               bool whole_tail = false, std::span<const std::vector<double>> far = {},
                               const LevelProbe* whole = nullptr) {
  const std::string name(var);
  KO_TRY(PyObj f, compile_expr(part, std::span<const std::string>(&name, 1), true));
  const LevelProbe probe(std::move(f), extra_bits);
  PartSearch out{sampled_levels(probe, xs), {}, {}, {}, {}, {}};
  std::optional<Sample> highest;
  const double lo = xs.front(), hi = xs.back();
  KO_CHECK(follow_tops(probe, out.samples, lo, hi, false, whole_tail, measure_widths, out, highest, whole));
  for (const std::vector<double>& family : far)
    KO_CHECK(follow_tops(probe, sampled_levels(probe, family), lo, hi, true, true, measure_widths, out, highest, whole));
  const std::vector<double> valleys = valley_points(probe, out.peaks);
  out.fades.insert(out.fades.end(), valleys.begin(), valleys.end());
  if (to_infinity && highest) out.peaks.push_back(*highest);
  if (measure_widths)
    for (const Sample& p : out.tops) out.widths.push_back(half_height_width(probe, p, xs.front(), xs.back()));
  return out;
}

// The first of the samples xs from lo on past `points` and past the last
// sample at which some part's |(x - lo) f(x)|, about the size of its
// integral from x on, is within 2^kFadedBits of the largest; or, for a slow
// decay (x^-1.5 fades by 2^-12 only at 2^24), the first 2^kFadedOctaves
// times as far out as that largest, past which the rest of a decay like
// x^-p is about 2^-(kFadedOctaves (p - 1)) of the whole (2^-8 for x^-1.5).
// NaN when there is none.
double faded_sample(const std::vector<PartSearch>& searches, const std::vector<double>& xs, double lo,
                    const std::vector<double>& points) {
  auto size_at = [&](const PartSearch& s, size_t j) { return s.samples[j].level + std::log2(xs[j] - lo); };
  double top = -INFINITY, top_offset = 0;
  for (const PartSearch& s : searches)
    for (size_t j = 1; j < xs.size(); ++j)
      if (size_at(s, j) > top) top = size_at(s, j), top_offset = xs[j] - lo;
  if (top == -INFINITY) return NAN;
  size_t last = 0;
  for (const PartSearch& s : searches)
    for (size_t j = 1; j < xs.size(); ++j)
      if (size_at(s, j) >= top - kFadedBits) last = std::max(last, j);
  const double beyond = points.empty() ? lo : points.back();
  for (size_t j = 1; j < xs.size(); ++j)
    if (xs[j] > beyond && (j > last || xs[j] - lo >= std::ldexp(top_offset, kFadedOctaves))) return xs[j];
  return NAN;
}

// The break points and the kinks inside (lo, hi) together, ascending. A
// kink is where it is, to its last bit: kept wherever it lies inside, however
// near an end or another point (|x - 1/8| over 1e-13 about 1/8 is 1e-26 only
// split there); a point not apart from a kink (break_points_apart), a peak's
// top refined to 2^-40 of itself, gives way to it.
std::vector<double> merged_break_points(const std::vector<double>& points, const std::vector<double>& kinks,
                                        double lo, double hi) {
  std::vector<double> out;
  auto near_kink = [&](double x) {
    auto at = std::lower_bound(kinks.begin(), kinks.end(), x);
    return (at != kinks.end() && !break_points_apart(*at, x)) ||
           (at != kinks.begin() && !break_points_apart(*(at - 1), x));
  };
  for (double x : points)
    if (!near_kink(x)) out.push_back(x);
  for (double x : kinks)
    if (lo < x && x < hi) out.push_back(x);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::pair<double, double> highest_level(const LevelProbe& probe, double lo, double hi, double x, double level) {
  const Sample top = refine_extreme(probe, lo, hi, {x, level});
  return {top.x, top.level};
}

std::vector<double> fade_points(const LevelProbe& probe, double top_x, double top_level, double end,
                                int long_bits) {
  return walk_from_top(probe, top_x, top_level, end, long_bits, false).points;
}

LevelProbe::LevelProbe(PyObj f, uint64_t extra_bits)
    : f_(std::move(f)), doubles_(sym::CompiledF64::of(f_)), extra_bits_(extra_bits) {}

LevelProbe::LevelProbe(PyObj f, std::vector<double> point, size_t axis)
    : f_(std::move(f)), doubles_(sym::CompiledF64::of(f_)), point_(std::move(point)), axis_(axis) {}

std::vector<double> LevelProbe::args_at(double x) const {
  if (point_.empty()) return {x};
  std::vector<double> args = point_;
  args[axis_] = x;
  return args;
}

namespace {

std::vector<PyObj> float_args(const std::vector<double>& xs) {
  std::vector<PyObj> args;
  for (double x : xs) args.push_back(PyObj::flt(x));
  return args;
}

}  // namespace

std::optional<double> LevelProbe::in_doubles(double x, bool& overflowed) const {
  // One number is passed as it is: the one-variable search samples
  // thousands of points.
  if (point_.empty()) return in_doubles_at(std::span<const double>(&x, 1), overflowed);
  return in_doubles_at(args_at(x), overflowed);
}

double LevelProbe::raw_in_doubles_at(std::span<const double> args, bool& overflowed) const {
  overflowed = false;
  if (extra_bits_ > 0) {
    // The doubles hold only the rounding of parts that cancel: f at more
    // bits, rounded once.
    MpPrecGuard prec;
    mp_set_prec(kBigFloatBits + extra_bits_);
    PyResult r = py_call(f_, float_args(std::vector<double>(args.begin(), args.end())));
    std::optional<BigFloat> v = r.ok() && !r->is(Kind::Complex) ? to_bigfloat(*r) : std::nullopt;
    return v ? mpf_to_f64(*v) : NAN;
  }
  if (doubles_) {
    Result<double> r = (*doubles_)(args);
    if (r.ok()) return *r;
    overflowed = r.err().kind == ErrKind::Overflow;
    return NAN;
  }
  const PyObj one = PyObj::flt(args[0]);
  const std::vector<PyObj> several =
      args.size() == 1 ? std::vector<PyObj>() : float_args(std::vector<double>(args.begin(), args.end()));
  PyResult r = args.size() == 1 ? py_call(f_, PyArgs(&one, 1)) : py_call(f_, several);
  if (!r.ok()) {
    overflowed = r.err().kind == ErrKind::Overflow;
    return NAN;
  }
  return r->is(Kind::Float) ? r->as_float() : NAN;
}

std::optional<double> LevelProbe::in_doubles_at(std::span<const double> args, bool& overflowed) const {
  const double y = raw_in_doubles_at(args, overflowed);
  if (std::isinf(y)) overflowed = true;
  if (!std::isnormal(y)) return std::nullopt;
  return std::log2(std::fabs(y));
}

std::optional<double> LevelProbe::value_in_doubles(double x) const {
  bool overflowed = false;
  const std::vector<double> args = args_at(x);
  const double y = raw_in_doubles_at(args, overflowed);
  if (!std::isfinite(y)) return std::nullopt;
  return y;
}

double LevelProbe::in_big_floats(double x) const {
  const WideExponents wide;
  MpPrecGuard prec;
  mp_set_prec(kBigFloatBits + extra_bits_);
  const std::vector<PyObj> args = float_args(args_at(x));
  PyResult r = py_call(f_, args);
  std::optional<BigFloat> v = r.ok() && !r->is(Kind::Complex) ? to_bigfloat(*r) : std::nullopt;
  if (!v || !mpfr_number_p(v->get()) || mpfr_zero_p(v->get())) return -INFINITY;
  long exp = 0;
  const double mant = mpfr_get_d_2exp(&exp, v->get(), MPFR_RNDN);
  return std::log2(std::fabs(mant)) + double(exp);
}

bool LevelProbe::has_value(double x) const {
  const WideExponents wide;
  MpPrecGuard prec;
  mp_set_prec(kBigFloatBits + extra_bits_);
  PyResult r = py_call(f_, float_args(args_at(x)));
  std::optional<BigFloat> v = r.ok() && !r->is(Kind::Complex) ? to_bigfloat(*r) : std::nullopt;
  return v && !mpfr_nan_p(v->get());
}

double LevelProbe::at(double x) const {
  bool overflowed = false;
  if (std::optional<double> l = in_doubles(x, overflowed)) return *l;
  return in_big_floats(x);
}

bool varies_with(const sym::Expr& e, std::span<const std::string> vars) {
  return std::any_of(vars.begin(), vars.end(), [&](const std::string& v) { return sym::sym_has_symbol(e, v); });
}

std::vector<std::vector<sym::Expr>> mass_part_groups(const sym::Expr& e, std::span<const std::string> vars,
                                                     bool split_product) {
  std::vector<std::vector<sym::Expr>> groups;
  size_t count = 0;
  auto add = [&](const sym::Expr& factor) {
    std::vector<sym::Expr> parts;
    collect_parts(factor, vars, parts);
    count += parts.size();
    if (!parts.empty()) groups.push_back(std::move(parts));
  };
  if (split_product && e.kind() == sym::ExprKind::Mul)
    for (const sym::Expr& factor : e.args()) add(factor);
  else add(e);
  if (count > kMaxParts) return {{e}};
  return groups;
}

std::vector<sym::Expr> mass_parts(const sym::Expr& e, std::span<const std::string> vars, bool split_product) {
  std::vector<sym::Expr> parts;
  for (std::vector<sym::Expr>& group : mass_part_groups(e, vars, split_product))
    parts.insert(parts.end(), group.begin(), group.end());
  return parts;
}

std::vector<sym::Expr> mass_parts(const sym::Expr& e, std::string_view var, bool split_product) {
  const std::string name(var);
  return mass_parts(e, std::span<const std::string>(&name, 1), split_product);
}

Result<MassLayout> mass_layout(const sym::Expr& e, std::string_view var, double a, double b, uint64_t extra_bits) {
  MassLayout out;
  if (!std::isfinite(a) || std::isnan(b) || b == -INFINITY || a == b) return out;
  const double lo = std::min(a, b), hi = std::max(a, b);
  const std::vector<double> xs = sample_points(lo, hi);
  MpPrecGuard prec;
  // The parts' constants at the bits their values are taken at.
  mp_set_prec(53 + extra_bits);
  const bool to_infinity = std::isinf(hi);
  const std::vector<std::vector<double>> far = to_infinity ? std::vector<std::vector<double>>() : far_sample_families(lo, hi);
  const std::string name(var);
  std::vector<PartSearch> searches;
  // Each part's peaks count beside the largest level of the parts of its
  // factor: the factors of a product multiply, and e^-x beside the 1e100 of
  // (1e100 - x) e^-x holds all of its mass.
  std::vector<double> group_top;
  std::vector<size_t> group_of;
  const std::vector<std::vector<sym::Expr>> groups =
      mass_part_groups(e, std::span<const std::string>(&name, 1), !to_infinity);
  std::optional<LevelProbe> whole;
  if (groups.size() > 1) {
    KO_TRY(PyObj f, compile_expr(e, std::span<const std::string>(&name, 1), true));
    whole.emplace(std::move(f), extra_bits);
  }
  for (const std::vector<sym::Expr>& group : groups) {
    group_top.push_back(-INFINITY);
    for (const sym::Expr& part : group) {
      KO_TRY(PartSearch s, search_part(part, var, xs, to_infinity, false, extra_bits, !to_infinity, far,
                                       whole ? &*whole : nullptr));
      for (const Sample& p : s.samples) group_top.back() = std::max(group_top.back(), p.level);
      for (const Sample& p : s.peaks) group_top.back() = std::max(group_top.back(), p.level);
      searches.push_back(std::move(s));
      group_of.push_back(group_top.size() - 1);
    }
    out.top_level = std::max(out.top_level, group_top.back());
  }
  std::vector<double> points;
  auto inside = [&](double x) { return lo < x && x < hi && break_points_apart(lo, x) && (to_infinity || break_points_apart(x, hi)); };
  for (size_t i = 0; i < searches.size(); ++i) {
    const PartSearch& s = searches[i];
    bool significant = false;
    for (const Sample& p : s.thin)
      if (p.level >= group_top[group_of[i]] - kSignificantBits) out.thin_at = p.x;
    for (const Sample& p : s.peaks) {
      if (p.level < group_top[group_of[i]] - kSignificantBits) continue;
      significant = true;
      if (inside(p.x)) points.push_back(p.x);
    }
    if (significant)
      for (double x : s.fades)
        if (inside(x)) points.push_back(x);
  }
  std::sort(points.begin(), points.end());
  for (double x : points)
    if (out.points.empty() || break_points_apart(out.points.back(), x)) out.points.push_back(x);
  if (to_infinity) out.faded_at = faded_sample(searches, xs, lo, out.points);
  // Kinks split the rule wherever they lie, past the faded point too; they
  // do not move it.
  KO_TRY(std::vector<KinkPoint> kinks, kink_points(e, var, lo, hi, xs));
  if (!kinks.empty()) {
    std::vector<double> at;
    for (const KinkPoint& k : kinks) at.push_back(k.x);
    out.points = merged_break_points(out.points, at, lo, hi);
    for (const KinkPoint& k : kinks)
      if (k.place && std::binary_search(out.points.begin(), out.points.end(), k.x)) out.places.emplace_back(k.x, *k.place);
  }
  if (a > b) std::reverse(out.points.begin(), out.points.end());
  return out;
}

Result<std::vector<MassTop>> tops_with_widths(const sym::Expr& e, std::string_view var, double a, double b,
                                              bool whole) {
  std::vector<MassTop> out;
  if (!std::isfinite(a) || !std::isfinite(b) || a == b) return out;
  const double lo = std::min(a, b), hi = std::max(a, b);
  const std::vector<double> xs = sample_points(lo, hi);
  MpPrecGuard prec;
  mp_set_prec(53);
  std::vector<PartSearch> searches;
  double top_level = -INFINITY;
  for (const sym::Expr& part : whole ? std::vector<sym::Expr>{e} : mass_parts(e, var, true)) {
    KO_TRY(PartSearch s, search_part(part, var, xs, false, true));
    for (const Sample& p : s.tops) top_level = std::max(top_level, p.level);
    searches.push_back(std::move(s));
  }
  for (const PartSearch& s : searches)
    for (size_t i = 0; i < s.tops.size(); ++i)
      if (s.tops[i].level >= top_level - kSignificantBits && lo < s.tops[i].x && s.tops[i].x < hi)
        out.push_back({s.tops[i].x, s.widths[i]});
  return out;
}

namespace {

// A step between two samples rises by at least this part of the span of
// the sampled values (two opposite steps of a sum each rise by half of it),
// while the cells beside it rise the same way by at most kLevelPart of that
// rise (a growth that steepens toward an end rises as much in each), and f
// halfway from its crossing to either sample is within kLevelPart of the
// rise of that sample's value: it has levelled off there, which a top
// caught by one sample (a bump's flank crossing its middle) has not. A cell
// beside it may fall back by as much: the other edge of a plateau a sample
// landed on (tanh(x - 450) - tanh(x + 225), 0 outside [-225, 450]).
constexpr double kStepPart = 0.25;
constexpr double kLevelPart = 0.125;
// Bisections that narrow a step's cell to 2^-64 of itself, past the
// doubles' resolution anywhere in it.
constexpr int kStepBisections = 64;

// Where f crosses `mid` between x0 (f below or above it as v0 is) and x1;
// nothing where f has no value on the way or jumps there (it is not within
// `slack` of mid on both sides of the last bracket).
std::optional<double> middle_crossing(const LevelProbe& probe, double x0, double v0, double x1, double mid,
                                      double slack) {
  double p = x0, q = x1, fp = v0, fq = NAN;
  for (int step = 0; step < kStepBisections; ++step) {
    const double m = 0.5 * (p + q);
    if (m == p || m == q) break;
    const std::optional<double> fm = probe.value_in_doubles(m);
    if (!fm) return std::nullopt;
    if ((*fm < mid) == (v0 < mid)) p = m, fp = *fm;
    else q = m, fq = *fm;
  }
  if (std::isnan(fq)) {
    const std::optional<double> at_q = probe.value_in_doubles(q);
    if (!at_q) return std::nullopt;
    fq = *at_q;
  }
  if (!(std::fabs(fp - mid) <= slack && std::fabs(fq - mid) <= slack)) return std::nullopt;
  return std::fabs(fp - mid) <= std::fabs(fq - mid) ? p : q;
}

// The distance from a step's crossing x at which f has gone half the way
// from `mid` on to `level`, the value at `end`: by doublings from
// 2^-kWalkSteps of the way, so within a factor of two; the whole way where
// it has not.
double half_rise_distance(const LevelProbe& probe, double x, double mid, double end, double level) {
  const double way = end - x;
  for (int k = kWalkSteps; k >= 1; --k) {
    const double d = std::ldexp(way, -k);
    const std::optional<double> v = probe.value_in_doubles(x + d);
    if (v && std::fabs(*v - mid) >= 0.5 * std::fabs(level - mid)) return std::fabs(d);
  }
  return std::fabs(way);
}

// Whether the neighbouring cell's rise `beside` keeps to kLevelPart of
// `rise` in its direction (NaN where a sample has no value: not level).
bool level_beside(double beside, double rise) {
  if (std::isnan(beside)) return false;
  return (beside > 0) != (rise > 0) || std::fabs(beside) <= kLevelPart * std::fabs(rise);
}

// Whether f halfway from the crossing x to the sample at `end` is within
// kLevelPart of the rise of the sample's value `level`.
bool levelled_toward(const LevelProbe& probe, double x, double end, double level, double rise) {
  const std::optional<double> v = probe.value_in_doubles(0.5 * (x + end));
  return v && std::fabs(*v - level) <= kLevelPart * std::fabs(rise);
}

// The step of the cell [x_i, x_i+1] of the samples v (NaN where f has no
// value), if it is one.
std::optional<MassTop> step_in_cell(const LevelProbe& probe, const std::vector<double>& xs,
                                    const std::vector<double>& v, size_t i, double span) {
  if (i == 0 || i + 2 >= xs.size()) return std::nullopt;
  const double rise = v[i + 1] - v[i];
  if (!(std::fabs(rise) >= kStepPart * span)) return std::nullopt;
  if (!level_beside(v[i] - v[i - 1], rise) || !level_beside(v[i + 2] - v[i + 1], rise)) return std::nullopt;
  const double mid = v[i] + 0.5 * rise;
  const std::optional<double> x = middle_crossing(probe, xs[i], v[i], xs[i + 1], mid, 0.25 * std::fabs(rise));
  if (!x || !levelled_toward(probe, *x, xs[i], v[i], rise) || !levelled_toward(probe, *x, xs[i + 1], v[i + 1], rise))
    return std::nullopt;
  const double width = std::min(half_rise_distance(probe, *x, mid, xs[i], v[i]),
                                half_rise_distance(probe, *x, mid, xs[i + 1], v[i + 1]));
  return MassTop{*x, width};
}

}  // namespace

Result<std::vector<MassTop>> steps_with_widths(const sym::Expr& e, std::string_view var, double a, double b) {
  std::vector<MassTop> out;
  if (!std::isfinite(a) || !std::isfinite(b) || a == b) return out;
  const std::vector<double> xs = sample_points(std::min(a, b), std::max(a, b));
  MpPrecGuard prec;
  mp_set_prec(53);
  const std::string name(var);
  KO_TRY(PyObj f, compile_expr(e, std::span<const std::string>(&name, 1), true));
  const LevelProbe probe(std::move(f));
  std::vector<double> v;
  double low = INFINITY, high = -INFINITY;
  for (double x : xs) {
    v.push_back(probe.value_in_doubles(x).value_or(NAN));
    if (!std::isnan(v.back())) low = std::min(low, v.back()), high = std::max(high, v.back());
  }
  if (!(high > low)) return out;
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    if (std::optional<MassTop> step = step_in_cell(probe, xs, v, i, high - low)) out.push_back(*step);
  return out;
}

double sampled_log2_integral(const PyObj& f, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || a == b) return -INFINITY;
  MpPrecGuard prec;
  mp_set_prec(53);
  const LevelProbe probe(f);
  const std::vector<Sample> s = sampled_levels(probe, sample_points(std::min(a, b), std::max(a, b)));
  double top = -INFINITY;
  for (const Sample& p : s) top = std::max(top, p.level);
  if (top == -INFINITY) return top;
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i) sum += std::exp2(s[i].level - top) * (i == 0 || i + 1 == s.size() ? 0.5 : 1.0);
  return top + std::log2(sum * std::fabs(b - a) / double(s.size() - 1));
}

PyErr err_mass_in_thin_layer(double x) {
  return PyErr::value("the integrand's mass near " + py_float_repr(x) +
                      " lies within a few doubles' spacing, finer than double precision places it");
}

PyResult hw_mass_points(const HwCall&, HwArgs args) {
  KO_TRY(MassLayout layout, mass_layout(args[0].expr, args[1].text, args[2].num, args[3].num));
  if (!std::isnan(layout.thin_at)) return err_mass_in_thin_layer(layout.thin_at);
  if (layout.points.empty()) return PyObj::none();
  // A point whose place a double does not hold carries it, as a typed
  // number does, for the quadrature to split at.
  std::vector<PyObj> out;
  for (double x : layout.points) {
    auto place = std::find_if(layout.places.begin(), layout.places.end(), [&](const auto& p) { return p.first == x; });
    out.push_back(place == layout.places.end() ? PyObj::flt(x) : typed_float_new(x, place->second));
  }
  return py_list_new(std::move(out));
}

}  // namespace ko::hw
