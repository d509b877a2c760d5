// Where an integrand is continuous but its slope jumps or grows without
// bound: the places inside an interval where the argument of a root, a
// fractional power or an absolute value touches or crosses 0. sqrt(9 x^4 +
// 4 x^2) is |x| sqrt(9 x^2 + 4) (the speed of the curve (t^3, t^2) through
// its cusp), sqrt(1 - cos x) is sqrt(2) |sin(x/2)|, (x^2)^(1/3) has a cusp
// at 0. tanh-sinh sums across such a point gain a digit or two per level
// and never settle at 20 digits; with the point a break point each piece is
// smooth up to its ends, where the rule's nodes crowd.
//
// An argument that is a quotient of rational polynomials gives the zeros
// of its numerator exactly (isolated real roots, rounded to the nearest
// double). Any other argument is sampled: a sign change is bisected to
// neighbouring doubles, and a sampled minimum of its size is followed by
// bisecting the sign change of its derivative there, and kept only where
// the argument is 0 at the point found to within 2^-40 of its sampled
// size: a touching zero, not a valley of the argument.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/continuity_internal.h"
#include "handwritten/sym_access.h"
#include "mp/ball.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/diff.h"
#include "sym/ratfunc.h"
#include "sym/real_roots.h"

namespace ko::hw {

namespace {

using sym::Expr;
using sym::ExprKind;

// More kinks than this on a finite interval are a wave seen between the
// samples (sqrt(sin(x)^2) over thousands of periods), whose pieces would
// cost more than the work allows: none is taken. On [a, infinity) the
// first ones from a are taken, where the integrand has not yet faded.
constexpr size_t kMaxKinks = 64;
// On [a, infinity) each geometric sample step is cut into this many, so
// that kinks a period apart (sqrt(sin(x)^2) e^-x) are told apart some way
// out: the steps grow by about 1% of x, not 19%.
constexpr int kInfiniteSubsteps = 16;
// A touching zero: the argument at the point found lies this many bits
// below its largest sampled size.
constexpr int kTouchBits = 40;
// A sampled minimum is followed only where it lies below this part of the
// largest sampled size: an argument that stays near its size (sin^2 + cos^2
// in doubles, whose rounding makes minima everywhere) has no zero to touch.
constexpr double kMinimumShare = 0.25;
// Bisection rounds: halving the doubles between two points (not their
// distance) reaches neighbouring doubles from any bracket in 64.
constexpr int kBisectRounds = 66;

bool is_fractional_exponent(const Expr& ex) {
  if (ex.is_rational()) return !ex.is_integer();
  return sym::sym_is_constant(ex);
}

// The arguments of e's roots, fractional powers and absolute values that
// vary with var and are not positive by their form (1 + f'^2 of an arc
// length is not looked at), each once.
void collect_kink_arguments(const Expr& e, std::string_view var, std::vector<Expr>& out) {
  if (!sym::sym_has_symbol(e, var)) return;
  auto keep = [&](const Expr& g) {
    if (!sym::sym_has_symbol(g, var) || positive_by_form(g)) return;
    for (const Expr& seen : out)
      if (sym::sym_eq(seen, g)) return;
    out.push_back(g);
  };
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& op : e.args()) collect_kink_arguments(op, var, out);
      return;
    case ExprKind::Pow:
      if (is_fractional_exponent(e.exponent())) keep(e.base());
      collect_kink_arguments(e.base(), var, out);
      collect_kink_arguments(e.exponent(), var, out);
      return;
    case ExprKind::Func:
      if (e.func() == sym::FuncKind::Abs) keep(e.arg());
      collect_kink_arguments(e.arg(), var, out);
      return;
    default: return;
  }
}

// Whether g, evaluated in balls over the whole of [lo, hi] (x the ball
// about its middle reaching both ends), is away from 0 there: 5 - x^2 over
// [-2, 2] lies in [1, 9], and needs no search for zeros. Costs a few dozen
// steps where the root isolation costs hundreds.
bool ball_clear_of_zero(const Expr& g, std::string_view var, double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  constexpr uint64_t p = 64;
  Ball x = ball_scale_q(ball_add(ball_of_d(lo, p), ball_of_d(hi, p), p), mpq_class(1, 2), p);
  BigFloat half(p);
  mpfr_set_d(half.get(), hi, MPFR_RNDU);
  mpfr_sub_d(half.get(), half.get(), lo, MPFR_RNDU);
  mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDU);
  mpfr_add(x.rad.get(), x.rad.get(), half.get(), MPFR_RNDU);
  auto whole = [&](std::string_view name, uint64_t) -> std::optional<std::pair<Ball, Ball>> {
    if (name != var) return std::nullopt;
    return std::make_pair(x, ball_of_si(1, p));
  };
  sym::EvalResult<sym::BallJet, sym::BallIssue> v = sym::sym_taylor_jet_ball(g, whole, 0, p);
  if (!v.ok() || v.value().empty()) return false;
  const BallSign s = ball_sign(v.value()[0]);
  return s == BallSign::Positive || s == BallSign::Negative;
}

// An irrational root's place to 2^-kPlaceBits of itself, where an end of
// the interval lies within 2^kNearEndBits of the spacing of the doubles
// about it: its double would leave the kink up to half that spacing inside
// a piece of that width, a part of 2^-2 kNearEndBits of the piece's integral
// taken on the wrong side of the kink.
constexpr int kNearEndBits = 28;

bool end_near(double x, double lo, double hi) {
  const double spacing = std::ldexp(std::nextafter(std::fabs(x), INFINITY) - std::fabs(x), kNearEndBits);
  return x - lo < spacing || (std::isfinite(hi) && hi - x < spacing);
}

// The zeros of g strictly inside (lo, hi) where g is a quotient of rational
// polynomials whose roots can be isolated, each with its place where its
// double is not that (a rational zero, or an irrational one beside an end:
// end_near); nothing where g is no such quotient.
Result<std::optional<std::vector<KinkPoint>>> exact_zeros(const Expr& g, std::string_view var, double lo,
                                                          double hi) {
  std::optional<sym::RationalFunction> rf = sym::sym_as_rational_function(g, var);
  if (!rf || uint64_t(std::max(0L, rf->num.degree())) > sym::kMaxRootDegree) return std::nullopt;
  std::vector<KinkPoint> out;
  if (rf->num.degree() < 1) return std::optional(out);
  Result<std::vector<sym::RealRoot>> roots = sym::isolate_real_roots(rf->num);
  if (!roots.ok()) {
    if (roots.err() == sym::err_roots_too_large()) return std::nullopt;
    return roots.err();
  }
  KO_TRY(sym::Poly part, sym::poly_sqf_part(rf->num));
  const mpq_class lo_q(lo);
  const std::optional<mpq_class> hi_q = std::isinf(hi) ? std::nullopt : std::optional<mpq_class>(hi);
  for (sym::RealRoot& r : *roots) {
    // Only a root inside is refined to a double, the costly part.
    KO_TRY(int from_lo, sym::real_root_cmp(r, part.coeffs, lo_q));
    if (from_lo <= 0) continue;
    if (hi_q) {
      KO_TRY(int from_hi, sym::real_root_cmp(r, part.coeffs, *hi_q));
      if (from_hi >= 0) continue;
    }
    KinkPoint k{0, std::nullopt};
    if (r.exact) {
      k.x = rational_to_double(r.value());
      if (mpq_class(k.x) != r.value()) k.place = r.value();
    } else {
      KO_TRY(k.x, sym::real_root_to_f64(r, part.coeffs));
      if (lo < k.x && k.x < hi && end_near(k.x, lo, hi)) {
        KO_TRY(mpq_class place, root_place(r, part.coeffs, k.x));
        k.place = std::move(place);
      }
    }
    if (lo < k.x && k.x < hi) out.push_back(std::move(k));
  }
  return std::optional(out);
}

// The double halfway between l and h in their order as doubles: a
// bracket about 0 is halved at 0 first, so that a kink at 0 is found at 0,
// not at 2^-60 of the bracket.
double middle_double(double l, double h) {
  auto order = [](double x) {
    const int64_t bits = std::bit_cast<int64_t>(x);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
  };
  auto from_order = [](int64_t k) {
    return std::bit_cast<double>(k < 0 ? std::numeric_limits<int64_t>::min() - k : k);
  };
  const int64_t a = order(l), b = order(h);
  return from_order((a >> 1) + (b >> 1) + (a & b & 1));
}

// Where f changes sign on [l, h], f positive at l where `positive_at_l`:
// halved until l and h are neighbouring doubles, and of the two the one
// where |g| is smaller. Nothing where a value is missing on the way.
std::optional<double> bisected(const DoubleValue& f, const DoubleValue& g, double l, double h, bool positive_at_l) {
  for (int round = 0; round < kBisectRounds; ++round) {
    const double mid = middle_double(l, h);
    if (!(l < mid && mid < h)) break;
    std::optional<double> v = f(mid);
    if (!v) return std::nullopt;
    if (*v == 0) return mid;
    ((*v > 0) == positive_at_l ? l : h) = mid;
  }
  std::optional<double> gl = g(l), gh = g(h);
  if (!gl || !gh) return std::nullopt;
  return std::fabs(*gl) <= std::fabs(*gh) ? l : h;
}

// The zeros of g between the samples xs (ascending): where it is 0 at an
// inner sample, where it changes sign, and where its size has a sampled
// minimum that its derivative's sign change places at a touching zero.
Result<std::vector<double>> sampled_zeros(const Expr& g, std::string_view var, std::span<const double> xs) {
  std::vector<double> out;
  Result<Expr> dg = sym::sym_diff(g, var);
  if (!dg.ok()) return out;
  const DoubleValue at(g, var), slope_at(*dg, var);
  std::vector<double> v(xs.size(), NAN);
  double scale = 0;
  for (size_t i = 0; i < xs.size(); ++i)
    if (std::optional<double> y = at(xs[i])) {
      v[i] = *y;
      scale = std::max(scale, std::fabs(*y));
    }
  if (!(scale > 0)) return out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (i > 0 && v[i] == 0) out.push_back(xs[i]);
    if ((v[i] < 0 && v[i + 1] > 0) || (v[i] > 0 && v[i + 1] < 0))
      if (std::optional<double> x = bisected(at, at, xs[i], xs[i + 1], v[i] > 0)) out.push_back(*x);
  }
  for (const MinimumCandidate& c : minimum_candidates(v)) {
    const double least = v[size_t(c.first)];
    if (least == 0 || !(std::fabs(least) <= kMinimumShare * scale)) continue;
    const double l = xs[size_t(c.first - 1)], h = xs[size_t(c.last + 1)];
    // |g| falls toward the minimum from l and rises past it toward h.
    std::optional<double> sl = slope_at(l), sh = slope_at(h);
    const double sign = least > 0 ? 1 : -1;
    if (!sl || !sh || !(sign * *sl < 0 && sign * *sh > 0)) continue;
    std::optional<double> x = bisected(slope_at, at, l, h, *sl > 0);
    if (!x) continue;
    std::optional<double> there = at(*x);
    if (there && std::fabs(*there) <= std::ldexp(scale, -kTouchBits)) out.push_back(*x);
  }
  return out;
}

// The kinks beside which e is within 2^kSignificantKinkBits of its largest
// sampled size, that size taken as the larger at the two samples about the
// kink: one where e has faded past that holds nothing a double holds of the
// integral, and on [a, infinity) a break point far out leaves a piece too
// long for its rule (|x - 10^6| e^-x from 0, whose mass lies near 0).
constexpr double kSignificantKinkBits = 64;

}  // namespace

Result<std::vector<KinkPoint>> significant_kinks(std::vector<KinkPoint> points, const Expr& e, std::string_view var,
                                                 std::span<const double> samples, bool kept_unsized) {
  const std::string name(var);
  KO_TRY(PyObj f, compile_expr(e, std::span<const std::string>(&name, 1), true));
  const LevelProbe probe(std::move(f));
  // Each sample's level, taken where it is asked for and once.
  std::vector<std::optional<double>> levels(samples.size());
  auto level = [&](size_t i) {
    if (!levels[i]) levels[i] = probe.at(samples[i]);
    return *levels[i];
  };
  // Whether some sample stands more than kSignificantKinkBits above `floor`:
  // in doubles, and in big floats only where a level below the doubles'
  // could (e^-x far out, whose big floats cost the most, beside a kink
  // where e is near 1 is no matter).
  auto some_sample_above = [&](double floor) {
    const double bar = floor + kSignificantKinkBits;
    for (size_t i = 0; i < samples.size(); ++i) {
      if (!levels[i]) {
        bool overflowed = false;
        if (std::optional<double> l = probe.in_doubles(samples[i], overflowed)) levels[i] = *l;
        else if (overflowed && bar < DBL_MAX_EXP) return true;
        else if (!overflowed && bar >= DBL_MIN_EXP - 1) continue;
      }
      if (level(i) > bar) return true;
    }
    return false;
  };
  bool unsized = false;
  std::erase_if(points, [&](const KinkPoint& k) {
    // The samples on either side, not one at the kink itself, where e is
    // often 0 (|x| - x at 0, a sample of [-2, infinity)).
    const size_t below = size_t(std::lower_bound(samples.begin(), samples.end(), k.x) - samples.begin());
    const size_t above = size_t(std::upper_bound(samples.begin(), samples.end(), k.x) - samples.begin());
    double beside = -INFINITY;
    if (below > 0) beside = std::max(beside, level(below - 1));
    if (above < samples.size()) beside = std::max(beside, level(above));
    if (some_sample_above(beside)) return true;
    unsized = unsized || beside == -INFINITY;
    return false;
  });
  // No sample with a size: e's largest is none the samples tell.
  if (unsized) return kept_unsized ? points : std::vector<KinkPoint>();
  return points;
}

namespace {

// The samples with each step cut into kInfiniteSubsteps equal ones.
std::vector<double> substeps(std::span<const double> samples) {
  std::vector<double> out;
  for (size_t i = 0; i + 1 < samples.size(); ++i)
    for (int k = 0; k < kInfiniteSubsteps; ++k) {
      const double x = samples[i] + (samples[i + 1] - samples[i]) * k / kInfiniteSubsteps;
      if (out.empty() || x > out.back()) out.push_back(x);
    }
  if (!samples.empty()) out.push_back(samples.back());
  return out;
}

}  // namespace

Result<mpq_class> root_place(sym::RealRoot r, sym::QSpan cs, double x) {
  const mpq_class width(std::ldexp(std::max(std::fabs(x), DBL_MIN), -kPlaceBits));
  while (!r.exact && r.hi - r.lo > width) {
    const mpq_class mid = (r.lo + r.hi) / 2;
    KO_TRY(int side, sym::real_root_cmp(r, cs, mid));
    (void)side;
  }
  if (r.exact) return r.value();
  return mpq_class((r.lo + r.hi) / 2);
}

Result<std::vector<KinkPoint>> kink_points(const sym::Expr& e, std::string_view var, double lo, double hi,
                                           std::span<const double> samples) {
  std::vector<Expr> arguments;
  collect_kink_arguments(e, var, arguments);
  std::vector<KinkPoint> points;
  if (arguments.empty()) return points;
  const bool to_infinity = std::isinf(hi);
  const std::vector<double> xs = to_infinity ? substeps(samples) : std::vector<double>(samples.begin(), samples.end());
  for (const Expr& g : arguments) {
    if (ball_clear_of_zero(g, var, lo, hi)) continue;
    KO_TRY(std::optional<std::vector<KinkPoint>> exact, exact_zeros(g, var, lo, hi));
    if (exact) {
      points.insert(points.end(), exact->begin(), exact->end());
      continue;
    }
    KO_TRY(std::vector<double> zeros, sampled_zeros(g, var, xs));
    for (double x : zeros)
      if (lo < x && x < hi) points.push_back({x, std::nullopt});
  }
  if (work_exhausted()) return err_work_limit();
  if (points.empty()) return points;
  KO_TRY(points, significant_kinks(std::move(points), e, var, samples));
  // In order, each double once, the one with a place kept.
  std::sort(points.begin(), points.end(), [](const KinkPoint& p, const KinkPoint& q) {
    return p.x < q.x || (p.x == q.x && p.place.has_value() > q.place.has_value());
  });
  points.erase(std::unique(points.begin(), points.end(), [](const KinkPoint& p, const KinkPoint& q) { return p.x == q.x; }),
               points.end());
  if (points.size() > kMaxKinks) {
    if (!to_infinity) return std::vector<KinkPoint>();
    points.resize(kMaxKinks);
  }
  return points;
}

}  // namespace ko::hw
