// The check integral, the check's own search for where an integrand's mass
// lies, and the measure of how many bits an integrand loses to cancellation
// on an interval.
#include "procedures/integrals/gl_check.h"

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "procedures/helpers.h"
#include "procedures/integrals/short_interval.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/subs_expand.h"

namespace ko::calculus {

using namespace steps;

namespace {

constexpr uint64_t kMaxLostProbeBits = kProbeReachBits;
// Below this a ball's value counts as 0 to a probe that reaches `reach`
// bits: past every loss it tells, so that a value far below the doubles'
// range (sin(x) - x at 1e-160 is 1.7e-481, which 1024 bits give as
// 0 +- 2^-1555) is taken at the bits that hold it.
long probe_floor_exp(uint64_t reach) { return -long(reach) - sym::kSettledBits; }

// log2 of the growth, and of e's size there, which may lie far below the
// doubles (cos(x) - 1 at 1e-300 is 5e-601): -infinity for 0.
struct Growth {
  double log2_growth;
  double log2_size;
  bool signed_value = true;  // the ball tells the value from 0: exact, or narrower than it
};

double log2_size_of(double v) { return v == 0 ? -INFINITY : std::log2(std::fabs(v)); }

// The growth at a double's 53 bits, and the value there, while the ball
// holds its value to kHeldBits: an operation exact at more bits (1 + 1e-12
// at 128) but rounded in a double (log(1 + x)/x near 1e-12 loses 40 bits
// there) grows nothing at more bits, so a double's own growth is the one
// that counts. Nothing where the ball gives no value.
struct DoubleGrowth {
  double log2_growth;
  std::optional<double> held_value;  // none where the ball holds too little
};

// e's value at one point in balls at p bits (a jet of order 0).
using BallJetAt = sym::FnRef<sym::EvalResult<sym::BallJet, sym::BallIssue>(uint64_t p)>;

std::optional<DoubleGrowth> double_rounding_growth(BallJetAt jet_at) {
  constexpr uint64_t kDoubleBits = 53;
  constexpr long kHeldBits = 40;
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = jet_at(kDoubleBits);
  if (!jet.ok()) return std::nullopt;
  const Ball& ball = jet.value()[0];
  if (!mpfr_number_p(ball.rad.get()) || !mpfr_number_p(ball.mid.get())) return std::nullopt;
  const double value = mpfr_get_d(ball.mid.get(), MPFR_RNDN);
  // An exact ball (x^3 + x^2 at 0) holds its value whatever it is.
  if (mpfr_zero_p(ball.rad.get())) return DoubleGrowth{-INFINITY, value};
  long rad_exp = 0;
  const double rad_mant = mpfr_get_d_2exp(&rad_exp, ball.rad.get(), MPFR_RNDU);
  const double growth = std::log2(rad_mant) + double(rad_exp) + double(kDoubleBits);
  // A middle past the largest double (terms of e^750 whose rounding is
  // all the ball holds) tells no size a double holds.
  const bool held = value != 0 && std::isfinite(value) &&
                    std::log2(std::fabs(value)) - (growth - double(kDoubleBits)) >= double(kHeldBits);
  return DoubleGrowth{growth, held ? std::optional<double>(value) : std::nullopt};
}

// The error that one rounding unit of the working precision grows to in
// the value of e at x (log2, relative to 1), from the first ball that holds
// some of its own bits, and that value; nothing where e has no ball there
// (a pole, a value out of range) or none that holds any of its own bits
// within `reach` bits. That last, where the balls came back but wider
// than their value (not too imprecise to come back, as e^x at 1e20), sets
// `beyond` where given.
std::optional<Growth> settled_rounding_growth(BallJetAt jet_at, bool* beyond = nullptr,
                                              uint64_t reach = kMaxLostProbeBits) {
  bool too_wide = false;
  for (uint64_t p = sym::kFirstBallBits; p <= reach; p *= 2) {
    sym::EvalResult<sym::BallJet, sym::BallIssue> jet = jet_at(p);
    too_wide = false;
    if (!jet.ok()) {
      if (jet.issue() == sym::BallIssue::Imprecise) continue;
      return std::nullopt;
    }
    const Ball& ball = jet.value()[0];
    std::optional<long> excess = ball_excess_bits(ball, sym::kSettledBits, probe_floor_exp(reach));
    if (!excess) return std::nullopt;
    // A ball wider than its value (1 - cos(1e-30) at 128 bits) says too
    // little: more bits.
    too_wide = *excess >= sym::kSettledBits;
    if (too_wide) continue;
    double size = -INFINITY;
    if (!mpfr_zero_p(ball.mid.get())) {
      long mid_exp = 0;
      const double mid_mant = mpfr_get_d_2exp(&mid_exp, ball.mid.get(), MPFR_RNDN);
      size = std::log2(std::fabs(mid_mant)) + double(mid_exp);
    }
    if (mpfr_zero_p(ball.rad.get())) return Growth{-INFINITY, size};
    long rad_exp = 0;
    const double rad_mant = mpfr_get_d_2exp(&rad_exp, ball.rad.get(), MPFR_RNDU);
    // Below the probe's floor a ball may hold 0 within its radius.
    const bool signed_value = mpfr_cmpabs(ball.rad.get(), ball.mid.get()) < 0;
    return Growth{std::log2(rad_mant) + double(rad_exp) + double(p), size, signed_value};
  }
  if (beyond && too_wide) *beyond = true;
  return std::nullopt;
}

// The growth in a double's evaluation of e at x, and e's value there: from
// the ball at 53 bits where it holds the value well (most integrands, at
// the cost of one jet), else the larger of its growth and the settled
// ball's, with the settled value; `beyond` as settled_rounding_growth sets
// it, within `reach` bits.
std::optional<Growth> rounding_growth(BallJetAt jet_at, bool* beyond = nullptr, uint64_t reach = kMaxLostProbeBits) {
  const std::optional<DoubleGrowth> in_doubles = double_rounding_growth(jet_at);
  if (in_doubles && in_doubles->held_value)
    return Growth{in_doubles->log2_growth, log2_size_of(*in_doubles->held_value)};
  std::optional<Growth> g = settled_rounding_growth(jet_at, beyond, reach);
  if (g && in_doubles) g->log2_growth = std::max(g->log2_growth, in_doubles->log2_growth);
  return g;
}

// The bits lost against the largest size, from the growths at the points,
// at most `reach`.
uint64_t lost_bits(double worst_growth, double scale_log2, uint64_t reach = kMaxLostProbeBits) {
  if (!std::isfinite(scale_log2) || !std::isfinite(worst_growth)) return 0;
  const double lost = std::ceil(worst_growth - scale_log2);
  return lost > 0 ? uint64_t(std::min(lost, double(reach))) : uint64_t{0};
}

// Whether a constant holds a sum (cos(1e-20) - 1), which may cancel as any
// sum does: rationals alone are summed exactly into one.
bool constant_may_cancel(const sym::Expr& e) {
  if (e.is_add()) return true;
  if (e.is_mul())
    return std::any_of(e.args().begin(), e.args().end(), [](const sym::Expr& a) { return constant_may_cancel(a); });
  if (e.is_pow()) return constant_may_cancel(e.base()) || constant_may_cancel(e.exponent());
  if (e.is_func()) return constant_may_cancel(e.arg());
  return false;
}


// The sign that a term c var^k (c rational, k a natural number) keeps on
// [lo, hi]: +-1, or 0 where the term has another form or its sign changes
// there (an odd power across 0).
int monomial_sign(const sym::Expr& term, std::string_view var, double lo, double hi) {
  int sign = 1;
  mpz_class power = 0;
  const std::span<const sym::Expr> factors = term.is_mul() ? term.args() : std::span<const sym::Expr>(&term, 1);
  for (const sym::Expr& f : factors) {
    if (f.is_rational()) {
      sign *= sgn(f.rational());
    } else if (f.is_symbol() && f.name() == var) {
      power += 1;
    } else if (f.is_pow() && f.base().is_symbol() && f.base().name() == var && f.exponent().is_integer() &&
               f.exponent().rational() > 0) {
      power += f.exponent().rational().get_num();
    } else {
      return 0;
    }
  }
  if (mpz_even_p(power.get_mpz_t()) || lo >= 0) return sign;
  return hi <= 0 ? -sign : 0;
}

// Whether e is a sum of terms c var^k that all keep one sign on [lo, hi]
// (x^3 + x^2 on [0, 2]): such a sum loses no more than its terms' roundings,
// and needs no probe.
bool terms_keep_one_sign(const sym::Expr& e, std::string_view var, double lo, double hi) {
  if (!e.is_add()) return false;
  int common = 0;
  for (const sym::Expr& t : e.args()) {
    const int s = monomial_sign(t, var, lo, hi);
    if (s == 0 || (common != 0 && s != common)) return false;
    common = s;
  }
  return true;
}

// Whether a double holds every constant of e in all its digits: not one
// below the normal doubles (the 1e-320 of 1e-320 (x^2 - 10^40)), which it
// keeps with only some of them, or as 0.
bool constants_held_by_doubles(const sym::Expr& e) {
  if (e.is_rational()) return sgn(e.rational()) == 0 || !(std::fabs(e.rational().get_d()) < DBL_MIN);
  if (e.is_pow()) return constants_held_by_doubles(e.base()) && constants_held_by_doubles(e.exponent());
  if (e.is_func()) return constants_held_by_doubles(e.arg());
  for (const sym::Expr& part : e.args())
    if (!constants_held_by_doubles(part)) return false;
  return true;
}

// Whether this thread's probes may go on to kDeepProbeBits, and whether a
// deep probe of one variable in the present scope ran out of its work: an
// integrand 0 at every bit makes each of its foldings and pieces as costly.
struct DeepProbes {
  bool deep = false;
  bool line_spent = false;
};
DeepProbes& deep_probes() {
  static thread_local DeepProbes state;
  return state;
}

// A deep probe of one variable already made: a request probes the same
// integrand over the same interval in its quadrature, its settling and its
// check, each deep probe some 17 balls of up to kDeepProbeBits.
struct DeepLineProbe {
  PyObj e;
  double lo, hi;
  uint64_t lost;
  // Whether the deep balls too saw nothing but 0 at every point.
  bool only_zero;
};
constexpr size_t kDeepLineProbesKept = 4;
// The work a deep probe of one variable may take: those that tell a loss
// take under a million steps (cos(1e-300 x) - 1 + (1e-300 x)^2/2 over
// [0, 1e-300], 7,983 bits, some 700,000).
constexpr uint64_t kDeepLineProbeSteps = 1'000'000;

// The deep probes this thread made last, the latest first.
std::vector<DeepLineProbe>& deep_line_probes() {
  static thread_local std::vector<DeepLineProbe> made;
  return made;
}

// Where the one-variable probe looks on [lo, hi]: 9 points evenly spread,
// ends included, and two at the golden sections, which no simple fraction
// of the interval is: at every multiple of 1/8 of [0, 1], x + 1e15 is a
// double and tan(x + 1e15) loses nothing, and between them 50 bits.
std::vector<std::vector<double>> line_points(double lo, double hi) {
  constexpr int kPieces = 8;
  constexpr double kGoldenSection = 0.3819660112501051;
  std::vector<std::vector<double>> points;
  for (int i = 0; i <= kPieces; ++i) points.push_back({i == kPieces ? hi : lo + (hi - lo) * i / kPieces});
  for (double t : {kGoldenSection, 1 - kGoldenSection}) points.push_back({lo + (hi - lo) * t});
  return points;
}

// The precision, in bits, at which the integrand of a check keeps what a
// double would: 53 plus what cancellation takes plus a margin; nothing when
// doubles do.
std::optional<uint64_t> check_precision(const PyObj& e, const PyObj& names, const PyObj& a, const PyObj& b) {
  Result<PyObj> var = py_getitem(names, PyObj::integer(0));
  if (!var.ok()) return std::nullopt;
  Result<std::optional<uint64_t>> extra = cancellation_extra_bits(e, *var, a, b);
  if (!extra.ok() || !*extra) return std::nullopt;
  return 53 + **extra;
}

// The check's search for the mass, a road apart from the procedure's: other
// samples (the midpoints of kCheckCells equal cells, or a + S 2^((k + 1/2)/3)
// on [a, infinity)), each maximum followed to its top by Brent's parabolas
// rather than by golden sections, and a top kept where it stands
// kCheckNarrowBits above the samples on either side of it.
constexpr int kCheckCells = 200;
constexpr int kCheckStepsPerOctave = 3;
constexpr int kCheckFirstOctave = -16;
constexpr int kCheckLastOctave = 44;
constexpr double kCheckNarrowBits = 4;
// Tops this many bits below the largest carry nothing a double holds.
constexpr double kCheckSignificantBits = 64;
// More maxima than this in one part are a wave, seen by any rule.
constexpr size_t kCheckMaxPeaks = 16;
constexpr int kBrentSteps = 100;
// On a finite interval reaching 2^kCheckFarBits times the size of an end
// (or 1) beyond it, or beyond 0 inside it on both sides, the check samples
// geometrically toward that end or about 0 too, at its own offsets
// 2^((k + 1/2)/kCheckStepsPerOctave) of that size from 2^kCheckFirstOctave
// on: the equal cells of [0, 1e100] are 5e97 wide.
constexpr int kCheckFarBits = 30;
// Beside a top on a finite interval the check cuts at distances 2^j from
// it: at the first where the level has dropped kCheckCoreBits, then every
// kCheckCutOctaves octaves while the mass there (level + j) stands within
// kCheckNegligibleBits of the most met, and at the first where it does not,
// each while the way on is 2^kCheckLongBits times as long; the farthest
// distances are looked at first, kCheckJump octaves nearer at a time, until
// one has not faded.
constexpr double kCheckCoreBits = 16;
constexpr int kCheckCutOctaves = 16;
constexpr double kCheckNegligibleBits = 72;
constexpr int kCheckLongBits = 12;
constexpr int kCheckJump = 32;
// A level this high is the edge of the big floats' range, where f passes
// even them: no top of f's.
constexpr double kCheckBeyondBigFloats = 0x1p60;

std::vector<double> check_abscissae(double lo, double hi) {
  std::vector<double> xs{lo};
  if (std::isinf(hi)) {
    const double scale = std::ldexp(1.0, std::ilogb(std::max(1.0, std::fabs(lo))));
    for (int k = kCheckFirstOctave * kCheckStepsPerOctave; k <= kCheckLastOctave * kCheckStepsPerOctave; ++k) {
      const double x = lo + scale * std::exp2((k + 0.5) / kCheckStepsPerOctave);
      if (!std::isfinite(x)) break;
      if (x > xs.back()) xs.push_back(x);
    }
    return xs;
  }
  for (int i = 0; i < kCheckCells; ++i) xs.push_back(hw::interval_point(lo, hi, (i + 0.5) / kCheckCells));
  xs.push_back(hi);
  return xs;
}

// The check's geometric offsets from `from` below `reach`.
std::vector<double> check_far_offsets(double from, double reach) {
  std::vector<double> out;
  const double scale = std::ldexp(1.0, std::ilogb(std::max(1.0, std::fabs(from))));
  for (int k = kCheckFirstOctave * kCheckStepsPerOctave;; ++k) {
    const double offset = scale * std::exp2((k + 0.5) / kCheckStepsPerOctave);
    if (!(offset < reach)) return out;
    out.push_back(offset);
  }
}

bool check_far_from(double x, double reach) { return reach > std::ldexp(std::max(1.0, std::fabs(x)), kCheckFarBits); }

// The check's geometric families on a finite [lo, hi] (none on one of
// everyday length), each ascending: toward lo, toward hi, about 0.
std::vector<std::vector<double>> check_far_families(double lo, double hi) {
  std::vector<std::vector<double>> out;
  const double width = std::isfinite(hi - lo) ? hi - lo : INFINITY;
  // Each family holds both ends, whose maxima are the equal cells' own.
  if (check_far_from(lo, width)) {
    std::vector<double> xs{lo};
    for (double d : check_far_offsets(lo, width)) xs.push_back(lo + d);
    xs.push_back(hi);
    out.push_back(std::move(xs));
  }
  if (check_far_from(hi, width)) {
    std::vector<double> xs{hi};
    for (double d : check_far_offsets(hi, width)) xs.push_back(hi - d);
    xs.push_back(lo);
    std::reverse(xs.begin(), xs.end());
    out.push_back(std::move(xs));
  }
  if (lo < 0 && 0 < hi && check_far_from(0, -lo) && check_far_from(0, hi)) {
    std::vector<double> xs{hi};
    for (double d : check_far_offsets(0, hi)) xs.push_back(d);
    for (double d : check_far_offsets(0, -lo)) xs.push_back(-d);
    xs.push_back(lo);
    std::sort(xs.begin(), xs.end());
    out.push_back(std::move(xs));
  }
  return out;
}

// The cuts beside a top at x of level `level` toward `end` (kCheckCoreBits
// and after), the mass judged on `tail` where given: the whole integrand,
// of which the probed part is a factor.
std::vector<double> check_tail_cuts(const hw::LevelProbe& probe, const hw::LevelProbe* tail, double x, double level,
                                    double end) {
  std::vector<double> cuts;
  const double way = end - x;
  if (!(way != 0) || !std::isfinite(way)) return cuts;
  const int far_exp = std::ilogb(way) - kCheckLongBits;
  const int near_exp = std::ilogb(std::max(std::fabs(x), DBL_MIN)) - 50;
  auto at = [&](int j) { return x + std::copysign(std::ldexp(1.0, j), way); };
  int j = far_exp;
  while (j - kCheckJump >= near_exp && probe.at(at(j)) <= level - kCheckCoreBits) j -= kCheckJump;
  double most = -INFINITY;
  int last = 0;
  for (; j <= far_exp; ++j) {
    const double l = probe.at(at(j));
    const double mass = (tail ? tail->at(at(j)) : l) + j;
    most = std::max(most, mass);
    if (l > level - kCheckCoreBits) continue;
    const bool negligible = !(mass >= most - kCheckNegligibleBits);
    if (cuts.empty() || j - last >= kCheckCutOctaves || negligible) {
      cuts.push_back(at(j));
      last = j;
    }
    if (negligible) break;
  }
  return cuts;
}

struct Top {
  double x, level;
};

// The highest level on [lo, hi] by Brent's minimization of -level from the
// sampled maximum `start`: parabolas through the three best points, golden
// sections where a parabola cannot be trusted (a level beyond even the big
// floats counts as -inf and stops the parabolas).
Top brent_top(const hw::LevelProbe& probe, double lo, double hi, Top start) {
  constexpr double kGolden = 0.3819660112501051;
  const double tol = std::ldexp(hi - lo, -42);
  double x = start.x, w = x, v = x;
  double fx = -start.level, fw = fx, fv = fx;
  double d = 0, e = 0;
  for (int step = 0; step < kBrentSteps; ++step) {
    const double m = 0.5 * (lo + hi);
    if (std::fabs(x - m) <= 2 * tol - 0.5 * (hi - lo)) break;
    bool golden = true;
    if (std::fabs(e) > tol && std::isfinite(fx) && std::isfinite(fw) && std::isfinite(fv)) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const double before = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * before) && p > q * (lo - x) && p < q * (hi - x)) {
        d = p / q;
        const double u = x + d;
        if (u - lo < 2 * tol || hi - u < 2 * tol) d = std::copysign(tol, m - x);
        golden = false;
      }
    }
    if (golden) {
      e = (x >= m ? lo : hi) - x;
      d = kGolden * e;
    }
    const double u = std::fabs(d) >= tol ? x + d : x + std::copysign(tol, d);
    if (!(lo <= u && u <= hi)) break;
    const double fu = -probe.at(u);
    if (fu <= fx) {
      (u >= x ? lo : hi) = x;
      v = w, fv = fw, w = x, fw = fx, x = u, fx = fu;
    } else {
      (u < x ? lo : hi) = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw, w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
  return {x, -fx};
}

// The levels of the probe at xs: in doubles, and in big floats where the
// doubles see nothing at all or pass their largest value; elsewhere a
// sample without a double is below them.
std::vector<double> check_levels(const hw::LevelProbe& probe, const std::vector<double>& xs) {
  std::vector<double> levels;
  levels.reserve(xs.size());
  bool any_normal = false, any_overflow = false;
  for (double x : xs) {
    bool overflowed = false;
    std::optional<double> l = probe.in_doubles(x, overflowed);
    any_normal = any_normal || l.has_value();
    any_overflow = any_overflow || overflowed;
    levels.push_back(l.value_or(NAN));
  }
  const bool big = !any_normal || any_overflow;
  for (size_t i = 0; i < xs.size(); ++i)
    if (std::isnan(levels[i])) levels[i] = big ? probe.in_big_floats(xs[i]) : -INFINITY;
  return levels;
}

// The tops that the maxima of the samples xs (levels) lead to, into
// `tops`: on the equal cells those standing kCheckNarrowBits above the
// samples beside them, in a far family (`far`) every one away from the
// ends within kCheckSignificantBits of the family's highest sample; on a
// finite interval [lo, hi] with their cuts (check_tail_cuts) as tops of
// their own (their mass judged on `whole` where the part is a factor of
// it). `top` rises to the highest level seen.
void follow_check_tops(const hw::LevelProbe& probe, const hw::LevelProbe* whole, const std::vector<double>& xs,
                       const std::vector<double>& levels, double lo, double hi, bool far, bool to_infinity, double& top,
                       std::vector<Top>& tops) {
  double highest = -INFINITY;
  for (double l : levels) highest = std::max(highest, l);
  if (!far) top = std::max(top, highest);
  std::vector<size_t> maxima;
  const size_t n = xs.size();
  for (size_t i = 0; i < n; ++i) {
    if (levels[i] == -INFINITY || (far && (xs[i] == lo || xs[i] == hi))) continue;
    if ((i > 0 && levels[i - 1] > levels[i]) || (i + 1 < n && levels[i + 1] > levels[i])) continue;
    if (far && levels[i] < highest - kCheckSignificantBits) continue;
    if (maxima.size() == kCheckMaxPeaks) return;
    maxima.push_back(i);
  }
  for (size_t i : maxima) {
    const size_t l = i == 0 ? i : i - 1, r = i + 1 == n ? i : i + 1;
    // A far maximum beside a sample where f has no value at all stands
    // where its values end, not at a top.
    if (far && ((levels[l] == -INFINITY && !probe.has_value(xs[l])) || (levels[r] == -INFINITY && !probe.has_value(xs[r]))))
      continue;
    const Top t = brent_top(probe, xs[l], xs[r], {xs[i], levels[i]});
    top = std::max(top, t.level);
    const double beside = std::max(l == i ? -INFINITY : levels[l], r == i ? -INFINITY : levels[r]);
    if (!far && t.level - beside < kCheckNarrowBits) continue;
    if (far && !(t.level < kCheckBeyondBigFloats)) continue;
    tops.push_back(t);
    if (to_infinity) continue;
    for (double end : {lo, hi})
      for (double x : check_tail_cuts(probe, whole, t.x, t.level, end)) tops.push_back({x, t.level});
  }
}

// The tops of one part of the integrand on the samples xs, and on a finite
// interval on the far families too (follow_check_tops, with `whole`); `top`
// rises to the highest level seen.
Result<std::vector<Top>> part_tops(const sym::Expr& part, const std::string& var, const std::vector<double>& xs,
                                   const std::vector<std::vector<double>>& far, bool to_infinity, double& top,
                                   const hw::LevelProbe* whole) {
  KO_TRY(PyObj f, hw::compile_expr(part, std::span<const std::string>(&var, 1), true));
  const hw::LevelProbe probe(std::move(f));
  std::vector<Top> tops;
  const double lo = xs.front(), hi = xs.back();
  follow_check_tops(probe, whole, xs, check_levels(probe, xs), lo, hi, false, to_infinity, top, tops);
  for (const std::vector<double>& family : far)
    follow_check_tops(probe, whole, family, check_levels(probe, family), lo, hi, true, to_infinity, top, tops);
  return tops;
}

// Whether the rule's nodes on [a, b] are doubles with all their bits: not
// on an interval a few subnormals wide (1/x over [5e-324, 1e-320]), whose
// nodes the doubles place only roughly.
bool nodes_hold_their_bits(const PyObj& a, const PyObj& b) {
  Result<double> lo = py_to_float(a), hi = py_to_float(b);
  return lo.ok() && hi.ok() && std::fabs(*hi - *lo) >= 0x1p-960;
}

// The integrand of a check as the rule calls it: the compiled expression,
// or post(F, x) of it.
PyResult check_integrand(const PyObj& e, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj compiled, hw("calculus:_compile", {e, names}));
  return py_truth(post) ? apply_post_fn(post, std::move(compiled)) : std::move(compiled);
}

// The reference of an integrand whose values pass the largest double
// (e^x near 710, whose integral over [709, 710] is 1.4e308, a double; 1/x^3
// near 1e-110) or whose digits the doubles do not hold (rule_holds_its_digits):
// the rule's integral of it scaled to its size, evaluated with `extra` more
// bits where it cancels. `unscaled` where the samples tell nothing, or
// where `keep_unscaled` and the scaled rule gives nothing either (it does
// not settle on sin x over [0.1, 1e20], a refusal of its own).
PyResult gl_check_integral_scaled(const PyObj& integrand, const PyObj& a, const PyObj& b, const PyObj& names,
                                  const PyObj& post, std::optional<uint64_t> extra, PyResult unscaled,
                                  bool keep_unscaled) {
  // Compiled at the bits it is evaluated with: its rational constants are
  // rounded there, and 1 + 5e-156 inside a logarithm is 1 at a double's.
  PyObj F;
  {
    MpPrecGuard prec;
    mp_set_prec(prec.saved() + extra.value_or(0));
    KO_TRY(F, check_integrand(integrand, names, post));
  }
  // The samples that size the integral see its digits too.
  if (extra) F = with_added_bits(std::move(F), *extra);
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  std::optional<PyResult> scaled =
      integral_scaled_to_its_size(F, lo, hi, [&](const PyObj& G) { return hw("calculus:_gl", {G, a, b}); });
  if (!scaled || (keep_unscaled && !scaled->ok())) return unscaled;
  return std::move(*scaled);
}

// The work the scaled rule of held_or_scaled may take: a polynomial or a
// smooth integrand settles in a few hundred thousand steps; one that
// oscillates over a long interval (sin x over [0.1, 1e20]) never does, and
// its big floats would spend most of the request's work on finding that out.
constexpr uint64_t kScaledRetrySteps = 2'000'000;

// r, the rule's integral of the integrand, where it holds the digits of
// `probed`'s integral; else gl_check_integral_scaled, or r where that does
// not settle within kScaledRetrySteps.
PyResult held_or_scaled(PyResult r, const PyObj& integrand, const PyObj& probed, const PyObj& a, const PyObj& b,
                        const PyObj& names, const PyObj& post, std::optional<uint64_t> extra) {
  if (!r.ok() || rule_holds_its_digits(probed, *r) || !nodes_hold_their_bits(a, b)) return r;
  WorkLimitGuard bounded(kScaledRetrySteps);
  PyResult scaled = gl_check_integral_scaled(integrand, a, b, names, post, extra, r, true);
  return bounded.exhausted() ? std::move(r) : std::move(scaled);
}

// gl_check_integral_of the integrand at the precision that `probed` needs
// (check_precision). Where the doubles overflowed on the way (the sticky
// overflow flag tells), the integral is taken again in big floats: the
// overflow either failed it (log(e^(2x) + e^x) at 400 takes e^800) or,
// worse, left a value without its digits (1/(1 + e^x) is 0 past 709.8);
// where the values themselves pass the largest double, or the doubles do
// not hold the integral's digits (below the normal doubles), scaled by a
// power of two.
PyResult gl_check_integral_at_own_precision(const PyObj& integrand, const PyObj& probed, const PyObj& a,
                                            const PyObj& b, const PyObj& names, const PyObj& post) {
  MpPrecGuard prec;
  if (std::optional<uint64_t> bits = check_precision(probed, names, a, b)) {
    mp_set_prec(*bits);
    PyResult r = gl_check_integral_of(integrand, a, b, names, post);
    mp_set_prec(prec.saved());
    return held_or_scaled(std::move(r), integrand, probed, a, b, names, post, *bits - 53);
  }
  std::feclearexcept(FE_OVERFLOW);
  PyResult r = gl_check_integral_of(integrand, a, b, names, post);
  if (!std::fetestexcept(FE_OVERFLOW)) return held_or_scaled(std::move(r), integrand, probed, a, b, names, post, {});
  mp_set_prec(kBeyondDoublesBits);
  PyResult wide = gl_check_integral_of(integrand, a, b, names, post);
  if (wide.ok() || !nodes_hold_their_bits(a, b)) return wide;
  return gl_check_integral_scaled(integrand, a, b, names, post, {}, std::move(wide), false);
}

// The same through the break points where the check finds `probed`'s mass,
// each piece integrated alone and the pieces summed.
PyResult gl_check_integral_through_peaks(const PyObj& integrand, const PyObj& probed, const PyObj& a,
                                         const PyObj& b, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj var, py_getitem(names, PyObj::integer(0)));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  KO_TRY(std::vector<double> peaks, check_peaks(probed, var, lo, hi));
  if (peaks.empty()) return gl_check_integral_at_own_precision(integrand, probed, a, b, names, post);
  std::vector<PyObj> ends{a};
  for (double p : peaks) ends.push_back(PyObj::flt(p));
  ends.push_back(b);
  double sum = 0;
  for (size_t i = 0; i + 1 < ends.size(); ++i) {
    KO_TRY(PyObj piece, gl_check_integral_at_own_precision(integrand, probed, ends[i], ends[i + 1], names, post));
    KO_TRY(double v, py_to_float(piece));
    sum += v;
  }
  return PyObj::flt(sum);
}

}  // namespace

bool may_cancel(const sym::Expr& e, std::string_view var) {
  if (!sym::sym_has_symbol(e, var)) return constant_may_cancel(e);
  switch (e.kind()) {
    case sym::ExprKind::Add:
      return true;
    case sym::ExprKind::Mul:
      for (const sym::Expr& factor : e.args())
        if (may_cancel(factor, var)) return true;
      return false;
    case sym::ExprKind::Pow:
      return sym::sym_has_symbol(e.exponent(), var) || may_cancel(e.base(), var);
    case sym::ExprKind::Func:
      switch (e.func()) {
        case sym::FuncKind::Log:
        case sym::FuncKind::Asin:
        case sym::FuncKind::Acos:
        case sym::FuncKind::Tan:
        case sym::FuncKind::Sec:
        case sym::FuncKind::Csc:
        case sym::FuncKind::Cot:
          if (!e.arg().is_symbol()) return true;
          break;
        default:
          break;
      }
      return may_cancel(e.arg(), var);
    default:
      return false;
  }
}

Result<std::vector<double>> check_peaks(const PyObj& e, const PyObj& var, double a, double b) {
  if (!std::isfinite(a) || std::isnan(b) || b == -INFINITY || a == b) return std::vector<double>{};
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  KO_TRY(std::string name, hw::variable_from_value(var));
  const double lo = std::min(a, b), hi = std::max(a, b);
  const std::vector<double> xs = check_abscissae(lo, hi);
  MpPrecGuard prec;
  mp_set_prec(53);
  const bool to_infinity = std::isinf(hi);
  const std::vector<std::vector<double>> far =
      to_infinity ? std::vector<std::vector<double>>() : check_far_families(lo, hi);
  std::vector<double> out;
  auto inside = [&](double x) {
    return lo < x && x < hi && hw::break_points_apart(lo, x) && (to_infinity || hw::break_points_apart(x, hi));
  };
  // Levels compare within the parts of one factor: the factors of a
  // product multiply, and the mass in a factor's tail is the product's.
  const std::vector<std::vector<sym::Expr>> groups =
      hw::mass_part_groups(expr, std::span<const std::string>(&name, 1), !to_infinity);
  std::optional<hw::LevelProbe> whole;
  if (groups.size() > 1) {
    KO_TRY(PyObj f, hw::compile_expr(expr, std::span<const std::string>(&name, 1), true));
    whole.emplace(std::move(f));
  }
  for (const std::vector<sym::Expr>& group : groups) {
    double top = -INFINITY;
    std::vector<Top> tops;
    for (const sym::Expr& part : group) {
      KO_TRY(std::vector<Top> t, part_tops(part, name, xs, far, to_infinity, top, whole ? &*whole : nullptr));
      tops.insert(tops.end(), t.begin(), t.end());
    }
    for (const Top& t : tops)
      if (t.level >= top - kCheckSignificantBits && inside(t.x)) out.push_back(t.x);
  }
  // The kinks, sought at the check's own samples: a rule across one (a
  // root's argument touching 0) settles slowly or not at all.
  KO_TRY(std::vector<hw::KinkPoint> kinks, hw::kink_points(expr, name, lo, hi, xs));
  for (const hw::KinkPoint& k : kinks)
    if (inside(k.x)) out.push_back(k.x);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(), [](double p, double q) { return !hw::break_points_apart(p, q); }),
            out.end());
  if (a > b) std::reverse(out.begin(), out.end());
  return out;
}

Result<uint64_t> cancelled_bits(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                bool* saw_only_zero) {
  bool only_zero_seen = false;
  struct Told {
    bool* out;
    bool& seen;
    ~Told() {
      if (out) *out = seen;
    }
  } told_back{saw_only_zero, only_zero_seen};
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  KO_TRY(std::string name, hw::variable_from_value(var));
  if (!may_cancel(expr, name)) return uint64_t{0};
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  if (terms_keep_one_sign(expr, name, lo, hi)) return uint64_t{0};
  // What matters is the error against the integrand's size over the whole
  // interval: (1 + cos(t))^2 near pi loses its own digits, not the area's.
  bool out_of_reach = false;
  const std::vector<std::string> names{name};
  KO_TRY(uint64_t first, cancelled_bits_at(e, names, line_points(lo, hi), &out_of_reach));
  only_zero_seen = out_of_reach;
  if (!out_of_reach || !deep_probes_in_scope()) return first;
  std::vector<DeepLineProbe>& made = deep_line_probes();
  for (const DeepLineProbe& m : made)
    if (m.lo == lo && m.hi == hi && py_eq(m.e, e)) {
      only_zero_seen = m.only_zero;
      return m.lost;
    }
  // Where even those tell nothing (a narrow peak's flanks, e^(-10^16), past
  // the range of every ball; or 0 at every point), or they cost more than
  // kDeepLineProbeSteps (sin(sin(x))^2 + cos(sin(x))^2 - 1, 0 at every
  // bit), after which the scope probes no deeper, the first balls' word
  // stands.
  // Only a probe made is remembered: one skipped after another ran out
  // would give a later request the first balls' word where it would probe.
  if (deep_probes().line_spent) return first;
  uint64_t told = first;
  {
    WorkLimitGuard bounded(kDeepLineProbeSteps);
    Result<uint64_t> lost = cancelled_bits_at(e, names, line_points(lo, hi), &out_of_reach, kDeepProbeBits);
    if (bounded.exhausted()) {
      deep_probes().line_spent = true;
    } else {
      KO_TRY(uint64_t deep, std::move(lost));
      if (!out_of_reach) told = deep;
      only_zero_seen = out_of_reach;
    }
  }
  made.insert(made.begin(), DeepLineProbe{e, lo, hi, told, only_zero_seen});
  if (made.size() > kDeepLineProbesKept) made.pop_back();
  return made.front().lost;
}

DeepProbeScope::DeepProbeScope() : saved_(deep_probes().deep), saved_spent_(deep_probes().line_spent) {
  deep_probes() = {true, false};
}
DeepProbeScope::~DeepProbeScope() { deep_probes() = {saved_, saved_spent_}; }

bool deep_probes_in_scope() { return deep_probes().deep; }

Result<uint64_t> cancelled_bits_at(const PyObj& e, const std::vector<std::string>& names,
                                   const std::vector<std::vector<double>>& points, bool* out_of_reach,
                                   uint64_t reach, double least_scale_log2) {
  if (out_of_reach) *out_of_reach = false;
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  bool may = false;
  for (const std::string& name : names) may = may || may_cancel(expr, name);
  if (!may) return uint64_t{0};
  double worst_growth = -INFINITY, scale_log2 = -INFINITY;
  // Whether some point told a value other than 0, and whether some held no
  // bit of its value within the probe's reach, or held it below the
  // probe's floor only as a ball about 0 (a 0 the arithmetic did not make
  // exactly).
  bool told = false, unknown = false;
  for (const std::vector<double>& at : points) {
    const sym::BallPointSeed seed{names, at, {}};
    auto jet = [&](uint64_t p) { return sym::sym_taylor_jet_ball(expr, seed, 0, p); };
    if (std::optional<Growth> g = rounding_growth(jet, &unknown, reach)) {
      worst_growth = std::max(worst_growth, g->log2_growth);
      scale_log2 = std::max(scale_log2, g->log2_size);
      told = told || (g->signed_value && g->log2_size != -INFINITY);
      unknown = unknown || !g->signed_value;
    }
  }
  if (out_of_reach) *out_of_reach = !told && unknown;
  return lost_bits(worst_growth, std::max(scale_log2, least_scale_log2), reach);
}

Result<std::optional<uint64_t>> cancellation_extra_bits(const PyObj& e, const PyObj& var, const PyObj& a,
                                                        const PyObj& b, bool* saw_only_zero) {
  KO_TRY(uint64_t lost, cancelled_bits(e, var, a, b, saw_only_zero));
  if (lost <= kTolerableLostBits) return std::optional<uint64_t>{};
  return std::optional<uint64_t>{lost + kLostBitsMargin};
}

bool rule_holds_its_digits(const PyObj& e, const PyObj& I) {
  Result<double> v = py_to_float(I);
  if (v.ok() && *v != 0 && std::fabs(*v) < DBL_MIN) return false;
  Result<sym::Expr> expr = hw::expr_from_value(e);
  return !expr.ok() || constants_held_by_doubles(*expr);
}

PyResult gl_check_integral_in_its_digits(PyResult rule, const PyObj& e, const PyObj& a, const PyObj& b,
                                         std::optional<uint64_t> extra) {
  return held_or_scaled(std::move(rule), e, e, a, b, names_of({"x"}), PyObj::none(), extra);
}

PyResult gl_check_integral_scaled_to_its_size(const PyObj& e, const PyObj& a, const PyObj& b) {
  const PyObj names = names_of({"x"});
  KO_TRY(PyObj x, py_getitem(names, PyObj::integer(0)));
  KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(e, x, a, b));
  return gl_check_integral_scaled(e, a, b, names, PyObj::none(), extra,
                                  PyErr::value("the integral's size cannot be told"), false);
}

std::optional<PyResult> integral_scaled_to_its_size(const PyObj& F, double lo, double hi,
                                                    const std::function<PyResult(const PyObj&)>& integrate) {
  const double size = hw::sampled_log2_integral(F, lo, hi);
  if (!std::isfinite(size)) return std::nullopt;
  const long k = long(std::ceil(size));
  PyResult integral = integrate(hw::shifted_and_scaled(F, 0.0, 1.0, -k));
  if (!integral.ok()) return integral;
  Result<double> v = py_to_float(*integral);
  if (!v.ok()) return std::move(v).err();
  const double scaled_back = std::ldexp(*v, int(std::clamp(k, -4L * DBL_MAX_EXP, 4L * DBL_MAX_EXP)));
  if (std::isfinite(scaled_back) && !(scaled_back != 0 && std::fabs(scaled_back) < DBL_MIN))
    return PyObj::flt(scaled_back);
  // Past the largest double (the integral of f^2 behind a centroid's y
  // of 3e299) the reference is a big float, which a check can still divide;
  // below the normal doubles (a mean of -1.7e-321) one that keeps the
  // digits its double would round away.
  BigFloat beyond = BigFloat::from_d(*v, 53);
  mpfr_mul_2si(beyond.get(), beyond.get(), k, MPFR_RNDN);
  return mpf_obj_new(std::move(beyond));
}

double gl_check_magnitude(const PyObj& e, const PyObj& a, const PyObj& b) {
  PyResult abs_e = sympy("Abs", {e});
  if (!abs_e.ok()) return NAN;
  // |e| loses the bits e loses, and overflows where e does: e's probes set
  // the precision for both.
  PyResult magnitude = gl_check_integral_through_peaks(*abs_e, e, a, b, names_of({"x"}), PyObj::none());
  if (!magnitude.ok()) return NAN;
  Result<double> m = py_to_float(*magnitude);
  return m.ok() ? std::fabs(*m) : NAN;
}

PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj e, parse(text, names));
  return gl_check_integral_of(e, a, b, names, post);
}

PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj integrand, check_integrand(e, names, post));
  return hw("calculus:_gl", {integrand, a, b});
}

bool too_short_for_double_nodes(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || a == b) return false;
  return std::fabs(b - a) <= kShortIntervalWidth * std::max(std::fabs(a), std::fabs(b));
}

std::optional<Result<MovedToZero>> moved_to_zero(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  Result<double> lo = py_to_float(a), hi = py_to_float(b);
  if (!lo.ok() || !hi.ok() || !too_short_for_double_nodes(*lo, *hi)) return std::nullopt;
  return [&]() -> Result<MovedToZero> {
    KO_TRY(sym::Expr expr, hw::expr_from_value(e));
    KO_TRY(std::string name, hw::variable_from_value(var));
    // From the ends as typed (exact_number_of: a Float's typed number, else
    // its double), the width rounded once.
    std::optional<mpq_class> exact_a = exact_number_of(a), exact_b = exact_number_of(b);
    if (!exact_a || !exact_b) return PyErr::value("not a finite number");
    const sym::SubsPair moved[] = {{name, sym::sym_canonical_sum({sym::sym_rational(*exact_a), sym::sym_symbol(name)})}};
    KO_TRY(sym::Expr at_a, sym::sym_subs_within(expr, moved));
    KO_TRY(PyObj shifted, hw::value_from_expr(std::move(at_a)));
    return MovedToZero{std::move(shifted), PyObj::flt(0.0), PyObj::flt(rational_to_double(*exact_b - *exact_a))};
  }();
}

PyResult gl_check_integral_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names,
                                         const PyObj& post) {
  KO_TRY(PyObj var, py_getitem(names, PyObj::integer(0)));
  if (std::optional<Result<MovedToZero>> moved = moved_to_zero(e, var, a, b)) {
    KO_TRY(MovedToZero m, std::move(*moved));
    return gl_check_integral_through_peaks(m.e, m.e, m.a, m.b, names, post);
  }
  // The compiled integrand computes in big floats above 53 bits.
  return gl_check_integral_through_peaks(e, e, a, b, names, post);
}

PyResult gl_check_integral_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b) {
  return gl_check_integral_in_own_digits(e, a, b, names_of({"x"}), PyObj::none());
}

PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b) {
  return gl_check_integral(text, a, b, names_of({"x"}), PyObj::none());
}

PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b) {
  return gl_check_integral_of(e, a, b, names_of({"x"}), PyObj::none());
}

}  // namespace ko::calculus
