// The Fourier coefficients of order k of f(x) on [-L, L], for the series
// f(x) ~ a0 + sum of (a_k cos(k pi x/L) + b_k sin(k pi x/L)): a0 is the mean
// of f, a_k and b_k the cosine and sine coefficients. Each is taken over
// [-1, 1] with x = L t, a0 = 1/2 the integral of f(L t), a_k and b_k the
// integrals of f(L t) cos(k pi t) and f(L t) sin(k pi t): the integral is
// then the coefficient itself, and its size is the coefficient's, not L
// times it (the sine coefficient of x on [-1e300, 1e300] is 6.4e299, its
// integral over x 1.3e600). The integrals run by tanh-sinh quadrature at 20
// digits on the 2k subintervals that each hold one half-wave of the k-th
// harmonic, split further near t = 0 where a large L squeezes f's middle
// there, and about each narrow feature of f that L squeezes as well (a
// peak of |f| or |f'| away from 0: 1/(1 + (x - 300)^2), the step of
// atan(x - 300)), and at each of f's kinks (|x - 1|, |sin x|), and scaled
// by a power of two where their size is far from 1; each
// coefficient is rounded once. A coefficient whose parts cancel below what
// those sums resolve (b_2 of sin x on [-L, L], L the double below pi, is
// 5.2e-17 beside parts near 1) is 0 where its integrand folded about t = 0
// is 0 itself, and otherwise settled: from f's Taylor series where it
// converges fast on [-L, L] (a small L, a polynomial f;
// fourier_small_interval.h), else summed again at rising precision scaled to
// its own size until two precisions agree, or refused where that takes too
// much. So is one whose sums leave its nearest double open (they hold fewer
// than kShownBits of it, or it lies near halfway between two doubles):
// where that does not settle within its work, one they hold to kShownBits
// is shown as they give it, and one they hold to fewer refused. An f that
// cancels inside itself at the scale of L (cos x - 1,
// log(1 + x) - x near 0, which the 20 digits hold as 0 or as -x) is taken
// by its Taylor series first, and otherwise evaluated with the bits it
// loses added. The check integrates each half-wave again
// (each quarter-wave for the cosine, whose half-waves are shifted by a
// quarter period) in doubles by the Gauss-Legendre reference, f in big
// floats scaled by a power of two where its values leave the doubles, and
// compares on the scale of the piece integrals, since a coefficient that
// cancels to zero (the sine coefficients of an even f, the cosine
// coefficients of a constant) keeps the rounding of its largest parts;
// where that scale, not the coefficient's own, would judge it (below a
// thousandth of it), the check settles the coefficient again on its own
// pieces and judges it in its own digits, to its last. Where f cancels
// inside itself, the check integrates its exact
// power series from the series engine term by term against the harmonic,
// or else evaluates f in big floats with the bits it loses added.
#include <gmpxx.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/calculus_quad.h"
#include "handwritten/sym_access.h"
#include "mp/double_double.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/cancelled_integral.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/series/fourier_small_interval.h"
#include "procedures/series/power_series_about_zero.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/square_bases.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using namespace steps;

using series::Harmonic;
constexpr Harmonic kHarmonics[] = {Harmonic::Constant, Harmonic::Cosine, Harmonic::Sine};
constexpr const char* kKeys[] = {"a0", "a_k", "b_k"};

double harmonic_weight(Harmonic h, double w, double x) {
  return h == Harmonic::Constant ? 1.0 : h == Harmonic::Cosine ? std::cos(w * x) : std::sin(w * x);
}

// The coefficient is the integral over [-1, 1] divided by this.
double harmonic_norm(Harmonic h) { return h == Harmonic::Constant ? 2.0 : 1.0; }

// Bits below the quadrature's integral of |integrand| under which its value
// of a coefficient is the rounding of parts that cancel (its sums keep some
// 86 bits): no scale to sum it again at.
constexpr double kCancelledBits = 80;

// f(L t) as an expression in x standing for t: L the exact number typed
// (0.3, not its double), so that the coefficients are those of the L given.
PyResult moved_onto_unit_interval(const PyObj& e, const PyObj& x, const TypedNumber& L) {
  KO_TRY(PyObj Lx, py_mul(sym::value_from_sym(sym::sym_rational(L.exact())), x));
  return method(e, "subs", {x, Lx});
}

// -v as a Float that carries the negated number typed for v.
PyObj typed_negated(const TypedNumber& v) {
  if (const mpq_class* q = v.typed()) return typed_float_new(-v.x(), -*q);
  return PyObj::flt(-v.x());
}

// The integrand of harmonic h over [-1, 1]: f(L t) (`moved`, in x standing
// for t) times cos(k pi t), sin(k pi t) or 1.
PyResult harmonic_integrand(const PyObj& moved, Harmonic h, int64_t k) {
  if (h == Harmonic::Constant) return moved;
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj pi, sympy_attr("pi"));
  KO_TRY(PyObj kpi, py_mul(PyObj::integer(k), pi));
  KO_TRY(PyObj phase, py_mul(kpi, x));
  KO_TRY(PyObj weight, sympy(h == Harmonic::Cosine ? "cos" : "sin", {phase}));
  return py_mul(moved, weight);
}

// The bits that f(L t) loses to cancellation beyond the quadrature's own
// (cos x - 1 at L = 1e-8 is 5e-17 beside the 1 its terms are near), which
// every evaluation of an integrand is given added; none where f does not
// cancel at this scale.
using ExtraBits = std::optional<uint64_t>;

// e compiled for big floats with its rational constants (L^2 of x^2 moved,
// L = 0.1 the double) at the quadrature's precision, or at `bits` where
// given, not rounded to doubles, and evaluated with `extra` more bits.
PyResult quadrature_integrand(const PyObj& e, ExtraBits extra, uint64_t bits = 0) {
  return quad_integrand_at(e, py_str_new("x"), extra, bits);
}

// Within 2^+-kNearOneBits of 1 the quadrature judges a coefficient's
// integrals as they are; farther away, scaled by a power of two to that size:
// its error is judged against 1 above it, so an integral of parts of 1e10
// that cancel (the mean of x on [-1e10, 1e10]) would have to come out within
// 1e-15 of 0, and against 2^-1000 at least below it.
constexpr double kNearOneBits = 16;

// The power of two s under which the quadrature takes the integrals of a
// coefficient: the exponent of the integral of |f(L t)| over [-1, 1] as its
// samples tell, or 0 near 1 (or where every sample is 0).
Result<long> unit_scale_exp(const PyObj& moved, ExtraBits extra) {
  KO_TRY(PyObj fn, quadrature_integrand(moved, extra));
  const double size = hw::sampled_log2_integral(fn, -1.0, 1.0);
  const bool far = std::isfinite(size) && std::fabs(size) > kNearOneBits;
  return far ? long(std::ceil(size)) : 0L;
}

// The integral of e over [-1, 1] through the points, taken of e 2^-s and
// scaled back exactly, at the quadrature's 90 bits, beside log2 of the
// quadrature's integral of |e|, and whether the sums hold the value in its
// own digits (judged as they were taken, scaled). The factor is applied to
// e's values in big floats, not written into e: 2^-s as a rational would
// hold s bits (e^x on [-1e10, 1e10] has s = 1.4e10).
struct UnitIntegral {
  BigFloat value;
  double size_log2;
  bool cancels;     // far below its parts (hw::quad_value_cancels)
  bool unresolved;  // the sums leave its nearest double open
  bool held_to_shown_bits;  // they hold kShownBits of it all the same
};

// The bits of a quadrature's value above the larger of its error estimate
// and the rounding of its terms.
double bits_held(const hw::SizedQuad& q) {
  if (!mpfr_regular_p(q.value.get())) return 0;
  double noise = -INFINITY;
  if (q.error != 0) noise = std::log2(std::fabs(q.error));
  if (q.magnitude != 0) noise = std::max(noise, std::log2(q.magnitude) - double(q.bits + hw::kSumRoundingBits));
  return double(mpfr_get_exp(q.value.get()) - 1) - noise;
}

// The bits of its own a value needs in the sums to be shown in every digit
// of its nearest double: a double's 53, and room for the estimate's error.
constexpr double kShownBits = 60;
// How far the sums' error may lie beyond their estimate of it: an estimate
// extrapolated from the levels has been seen some 2^7 below the error
// (1/(1 + (x - 300)^2) at L = 1e3 over [0.256, 1], with its pole 1e-3 from
// the axis).
constexpr double kEstimateSlackBits = 8;

// Whether every number within 2^noise_log2 of v has v's nearest double: a
// value that close to halfway between two doubles is not shown as its
// sums' estimate holds it (atan(x - 7) at L = 1e3, a0, lies 0.0015 of a
// unit of its last place from halfway).
bool nearest_double_decided(const BigFloat& v, double noise_log2) {
  if (!mpfr_regular_p(v.get())) return true;
  if (!(noise_log2 < double(mpfr_get_exp(v.get())))) return false;
  const uint64_t prec = uint64_t(std::max(64.0, double(mpfr_get_exp(v.get())) - noise_log2 + 8));
  BigFloat noise(64), lo(prec), hi(prec);
  mpfr_set_ui_2exp(noise.get(), 1, long(std::ceil(noise_log2)), MPFR_RNDU);
  mpfr_sub(lo.get(), v.get(), noise.get(), MPFR_RNDD);
  mpfr_add(hi.get(), v.get(), noise.get(), MPFR_RNDU);
  return nearest_double(lo) == nearest_double(hi);
}

Result<UnitIntegral> unit_integral(const PyObj& e, ExtraBits extra, const PyObj& points, long s) {
  KO_TRY(PyObj fn, quadrature_integrand(e, extra));
  if (s != 0) fn = hw::shifted_and_scaled(std::move(fn), 0.0, 1.0, -s);
  KO_TRY(hw::SizedQuad q, hw::quad_rising_big_sized(fn, -1.0, 1.0, points));
  const double held = bits_held(q);
  const bool cancels = hw::quad_value_cancels(q.value, q.error, q.magnitude, q.bits);
  mpfr_mul_2si(q.value.get(), q.value.get(), s, MPFR_RNDN);
  const double noise_log2 = double(mpfr_get_exp(q.value.get()) - 1) - held + kEstimateSlackBits;
  const bool unresolved = held < kShownBits || !nearest_double_decided(q.value, noise_log2);
  return UnitIntegral{std::move(q.value), std::log2(q.magnitude) + double(s), cancels, unresolved,
                      held >= kShownBits};
}

// The integral of harmonic h of f over [-L, L] in t = x / L by f's Taylor
// series (series::small_interval_integral), where f has one there.
std::optional<BigFloat> integral_by_taylor(const PyObj& f, const TypedNumber& L, Harmonic h, long k) {
  Result<sym::Expr> expr = hw::expr_from_value(f);
  if (!expr.ok()) return std::nullopt;
  return series::small_interval_integral(*expr, L, h, k);
}

// A coefficient's harmonic of f on [-L, L].
struct HarmonicOf {
  const PyObj& f;
  const TypedNumber& L;
  Harmonic h;
  long k;
};

// The integral over [-1, 1] of e (f(L t) times a harmonic's weight), whose
// sums `first` do not hold it in its own digits beside parts of 2^size_log2,
// the integral of |e|: 0 where e folded about t = 0 is 0 itself (the sine
// coefficients of an even f, whose sums keep the rounding of the parts that
// cancel); else by f's Taylor series (integral_by_taylor) where it has one;
// otherwise the sums again through the points at rising precision, e
// compiled at each and scaled by 2^-s, s the exponent of its parts, so that
// the settling judges the value against parts near 1 (hw::quad_settled), or
// its refusal. Sums that saw no part of e (every node 0) give 0.
Result<BigFloat> settled_unit_integral(const PyObj& e, const HarmonicOf& of, ExtraBits extra, const PyObj& points,
                                       const BigFloat& first, double size_log2) {
  KO_TRY(bool zero, folds_to_zero(e, PyObj::flt(-1.0), PyObj::flt(1.0)));
  if (zero || !std::isfinite(size_log2)) return BigFloat::from_si(0, 53);
  if (std::optional<BigFloat> by_taylor = integral_by_taylor(of.f, of.L, of.h, of.k)) return std::move(*by_taylor);
  const long s = long(std::ceil(size_log2));
  BigFloat scaled(first.prec());
  mpfr_mul_2si(scaled.get(), first.get(), -s, MPFR_RNDN);
  auto integrand_at = [&](uint64_t bits) -> PyResult {
    KO_TRY(PyObj fn, quadrature_integrand(e, extra, bits));
    return s == 0 ? fn : hw::shifted_and_scaled(std::move(fn), 0.0, 1.0, -s);
  };
  const double magnitude = std::exp2(size_log2 - double(s));
  KO_TRY(BigFloat v, hw::quad_settled(integrand_at, -1.0, 1.0, points, scaled, magnitude));
  mpfr_mul_2si(v.get(), v.get(), s, MPFR_RNDN);
  return v;
}

// The work a coefficient whose parts do not cancel is given to settle
// where its first sums leave its last digit open (a pole 1e-3 from the axis
// inside a piece, 1/(1 + (x - 300)^2) at L = 1e3): some 0.15 s; past it the
// sums did not converge to the digits shown.
constexpr uint64_t kUnresolvedSettleSteps = 4'000'000;

// The integral I of `of`'s harmonic (e, over [-1, 1]) settled where its
// first sums do not hold its last digit: by settled_unit_integral, within
// kUnresolvedSettleSteps where its parts do not cancel. Where that does not
// settle it, a value the first sums hold to kShownBits of itself is theirs,
// only its nearest double left open by their estimate's slack (settling
// a_50 of atan((x - 300)/5) at L = 1e3, 2.9e-7 beside parts near 1, to its
// 64 bits at 188 bits and again at 220 takes some 20 M steps); one they hold
// to fewer is refused, as not converged where its parts do not cancel.
Result<BigFloat> settled_coefficient_integral(const PyObj& e, const HarmonicOf& of, ExtraBits extra,
                                              const PyObj& points, const UnitIntegral& I) {
  bool exhausted = false;
  Result<BigFloat> settled = [&]() -> Result<BigFloat> {
    WorkLimitGuard bounded(I.cancels ? std::numeric_limits<uint64_t>::max() : kUnresolvedSettleSteps);
    Result<BigFloat> v = settled_unit_integral(e, of, extra, points, I.value, I.size_log2);
    exhausted = bounded.exhausted();
    return v;
  }();
  const bool unsettled = exhausted || (!settled.ok() && settled.err() == hw::err_cancels_too_far());
  if (!unsettled || work_exhausted()) return settled;
  if (I.held_to_shown_bits) return I.value;
  return I.cancels ? hw::err_cancels_too_far() : hw::err_not_converged();
}

// Whether harmonic h's coefficient is 0 by f's symmetry on [-L, L]: the
// mean and cosine coefficients of an odd f, the cosine ones of a constant
// plus an odd f (acos(x/L) is pi/2 - asin(x/L), and a constant integrates
// to 0 against cos(k pi t)), the sine ones of an even f.
bool zero_by_symmetry(const FoldedSymmetry& s, Harmonic h) {
  switch (h) {
    case Harmonic::Constant: return s.odd;
    case Harmonic::Cosine: return s.odd || s.odd_beside_constant;
    case Harmonic::Sine: return s.even;
  }
  return false;
}

// The coefficient I / norm of an integral I as an output, rounded once.
PyObj coefficient_output(BigFloat v, Harmonic h) {
  if (h == Harmonic::Constant) mpfr_div_2ui(v.get(), v.get(), 1, MPFR_RNDN);
  return output_value(v);
}

// The end j of the n equal pieces that tile [-1, 1]: 2k half-waves of the
// k-th harmonic, on each of which its sine keeps its sign; the cosine's
// half-waves are shifted by a quarter period, so it takes the 4k quarter-waves.
double piece_end(int j, int n) { return j == n ? 1.0 : -1.0 + 2.0 * double(j) / double(n); }

// Beyond this half-period the map x = L t squeezes what f does near x = 0
// (e^(-(x - 0.3)^2), 1/(1 + x^2)) closer to t = 0 than the nodes of a rule
// over a half-wave reach: ends at t = +-r^j/L (|x| = 1, r, r^2, ...) below
// the first half-wave end split it into pieces that each rule resolves, r
// being 4 for the quadrature and 2^8 for the check's graded rule. The
// quadrature's nodes crowd toward a piece's ends and reach a feature far
// closer to one than the piece is long, but their sums then settle at a
// rate that changes from one level to the next, which the level-to-level
// estimate does not foresee: with atan's branch points at +-i/L a piece
// 2^16 times longer than that (atan(x) at L = 1e5, b_2) left its last two
// digits wrong where the estimate said 1e-23, and the check's rule, without these
// ends below L = 2^16, missed b_2 at L = 5e4 by 8.5e-12.
constexpr double kSqueezedHalfPeriod = 0x1p8;
constexpr double kQuadratureMiddleRatio = 4;
constexpr double kReferenceMiddleRatio = 0x1p8;

// A narrow feature of f away from x = 0, which the map squeezes as it
// squeezes the middle: where |f| or |f'| peaks (a bump, 1/(1 + (x - c)^2);
// the step of atan(x - c), whose slope peaks where its branch points c -+ i
// lie nearest the axis), with the distance at which that peak has dropped
// to half its height, both in x.
struct NarrowFeature {
  double x, width;
};

// The places x = L t squeezes: the middle from L = kSqueezedHalfPeriod on,
// and there f's narrow features (narrow_features) besides; and f's kinks
// in t (kinks_in_t), where every piece ends too.
struct Squeezed {
  double L;
  int64_t k;
  std::vector<NarrowFeature> features;
  std::vector<double> kinks;
};

// The ends about the squeezed places at a rule's ratio, in increasing
// order, each within the first half-wave end's distance (1/(2k)) of its
// place: t = +-r^j/L about the middle (|x| = 1, r, r^2, ...), and t_c and
// t_c +- (w/L) r^j about a feature at c of width w; none for L up to
// kSqueezedHalfPeriod. The kinks besides, at every L.
std::vector<double> squeezed_ends(const Squeezed& s, double ratio) {
  std::vector<double> ends = s.kinks;
  if (!(s.L > kSqueezedHalfPeriod)) return ends;
  const double reach = 0.5 / double(s.k);
  for (double t = 1 / s.L; t < reach; t *= ratio) ends.insert(ends.end(), {-t, t});
  for (const NarrowFeature& f : s.features) {
    const double at = f.x / s.L;
    ends.push_back(at);
    for (double t = f.width / s.L; t < reach; t *= ratio) ends.insert(ends.end(), {at - t, at + t});
  }
  std::erase_if(ends, [](double t) { return !(-1 < t && t < 1); });
  std::sort(ends.begin(), ends.end());
  return ends;
}

// Peaks at least this many widths from x = 0 are features of their own; the
// middle's ends reach those nearer (e^(-(x - 0.3)^2), atan(x - 1)).
constexpr double kFeatureFromMiddleWidths = 2;
// A feature narrower than this part of L is narrow for the halves a
// coefficient is settled on (atan((x - 300)/5) at L = 800, 1/160 of it).
constexpr double kNarrowFeaturePart = 1.0 / 16;

// f's narrow features on [-L, L] from L = kSqueezedHalfPeriod on: the tops
// of |f| (its parts searched apart) and of |f'| (searched whole), and the
// steps of f between neighbouring samples that no such top marks (the
// slope of tanh(x - 1500), 1 - tanh^2, is 0 in doubles at every sample
// over [-1e5, 1e5]), narrower than kNarrowFeaturePart of L and away from
// the middle, one of those within a width of each other. An f or f' whose
// tops are not found has none.
Result<std::vector<NarrowFeature>> narrow_features(const PyObj& e, double L) {
  std::vector<NarrowFeature> found;
  if (!(L > kSqueezedHalfPeriod)) return found;
  KO_TRY(PyObj x, sym_x());
  PyResult slope = sympy("diff", {e, x});
  if (!slope.ok() && work_exhausted()) return std::move(slope).err();
  auto keep = [&](const std::vector<hw::MassTop>& tops, bool narrow_width) {
    for (const hw::MassTop& p : tops) {
      if (!(p.width < kNarrowFeaturePart * L) || !(std::fabs(p.x) > kFeatureFromMiddleWidths * p.width)) continue;
      auto near = [&](const NarrowFeature& f) { return std::fabs(f.x - p.x) <= std::max(f.width, p.width); };
      auto same = std::find_if(found.begin(), found.end(), near);
      if (same == found.end()) found.push_back({p.x, p.width});
      else if (narrow_width) same->width = std::min(same->width, p.width);
    }
  };
  for (const bool of_slope : {false, true}) {
    if (of_slope && !slope.ok()) continue;
    Result<sym::Expr> expr = hw::expr_from_value(of_slope ? *slope : e);
    if (!expr.ok()) continue;
    Result<std::vector<hw::MassTop>> tops = hw::tops_with_widths(*expr, "x", -L, L, of_slope);
    if (!tops.ok() && work_exhausted()) return std::move(tops).err();
    if (tops.ok()) keep(*tops, true);
  }
  Result<sym::Expr> expr = hw::expr_from_value(e);
  if (!expr.ok()) return found;
  Result<std::vector<hw::MassTop>> steps = hw::steps_with_widths(*expr, "x", -L, L);
  if (!steps.ok() && work_exhausted()) return std::move(steps).err();
  if (steps.ok()) keep(*steps, false);
  return found;
}

// The ends in increasing order, each once: a kink may fall on a half-wave's
// end (|x| at 0).
std::vector<double> in_order(std::vector<double> ends) {
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return ends;
}

// Samples of f over [-L, L] from which its kinks are sought where its
// roots' arguments are no quotients of polynomials.
constexpr int kKinkSamples = 256;

// f's kinks inside (-L, L) (hw::kink_points), in t = x / L: a rule's sums
// across one gain a digit or two a level and never settle (|x - 1|, typed
// sqrt(x^2 - 2 x + 1), at L = 3 did not converge in 0.5 M steps), so the
// pieces of the procedure and of the check end there.
Result<std::vector<double>> kinks_in_t(const PyObj& e, double L) {
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  std::vector<double> xs;
  for (int i = 0; i <= kKinkSamples; ++i) xs.push_back(hw::interval_point(-L, L, double(i) / kKinkSamples));
  KO_TRY(std::vector<hw::KinkPoint> kinks, hw::kink_points(expr, "x", -L, L, xs));
  std::vector<double> ts;
  for (const hw::KinkPoint& k : kinks)
    if (const double t = k.x / L; -1 < t && t < 1) ts.push_back(t);
  return ts;
}

// The ends of the check's pieces for harmonic h: the half-waves (or
// quarter-waves), and the squeezed places'.
std::vector<double> reference_piece_ends(Harmonic h, const Squeezed& s) {
  const int pieces = (h == Harmonic::Cosine ? 4 : 2) * int(s.k);
  std::vector<double> ends = squeezed_ends(s, kReferenceMiddleRatio);
  for (int j = 0; j <= pieces; ++j) ends.push_back(piece_end(j, pieces));
  return in_order(std::move(ends));
}

// The integral over the half-waves, and the rule's integral of the size of
// what it summed, which is what the rounding of a cancelling total is
// proportional to (sin(3000 t) over a half-wave of sin(pi t) cancels to
// 1.5e-7 of parts near 6e-4); both in units of 2^scale_exp / stretch where
// the integrand was scaled.
struct HalfWaveSums {
  double total = 0, size = 0;
  long scale_exp = 0;
  double stretch = 1.0;
  // A sum in units of the coefficient, rounded once from the scaled double.
  double in_units(double v, double norm) const {
    BigFloat b = BigFloat::from_d(v, 64);
    mpfr_mul_2si(b.get(), b.get(), scale_exp, MPFR_RNDN);
    mpfr_div_d(b.get(), b.get(), stretch * norm, MPFR_RNDN);
    return nearest_double(b);
  }
};

// The half-wave (quarter-wave) integrals of `value`(t) times the harmonic's
// weight, in doubles by the Gauss-Legendre reference.
using ValueAt = std::function<Result<double>(double)>;
Result<HalfWaveSums> half_wave_sums(const ValueAt& value, Harmonic h, const Squeezed& squeezed) {
  const double w = double(squeezed.k) * M_PI;
  auto weighted = [&](double t) -> Result<double> {
    KO_TRY(double v, value(t));
    return v * harmonic_weight(h, w, t);
  };
  HalfWaveSums sums;
  DoubleDouble total;
  const std::vector<double> ends = reference_piece_ends(h, squeezed);
  for (size_t j = 0; j + 1 < ends.size(); ++j) {
    KO_TRY(hw::GlIntegral piece, hw::gl32_integrate_sized(weighted, ends[j], ends[j + 1], 1));
    total = dd_add(total, piece.sum);
    sums.size += piece.magnitude;
  }
  sums.total = total.hi + total.lo;
  return sums;
}

// The same of a function value.
Result<HalfWaveSums> half_wave_sums(const PyObj& value, Harmonic h, const Squeezed& squeezed) {
  return half_wave_sums(
      [&](double t) -> Result<double> {
        const PyObj arg = PyObj::flt(t);
        KO_TRY(PyObj ft, py_call(value, PyArgs(&arg, 1)));
        return py_to_float(ft);
      },
      h, squeezed);
}

// f(L t) in doubles, or its errors.
PyObj moved_in_doubles(PyObj fn, double L) {
  return py_function_new([fn = std::move(fn), L](PyArgs a) -> PyResult {
    KO_TRY(double t, py_to_float(a[0]));
    const PyObj x = PyObj::flt(L * t);
    return py_call(fn, PyArgs(&x, 1));
  });
}

// Whether the doubles held what the half-wave sums were formed of: no
// overflow on the way, and sizes well above the subnormals.
bool held_in_doubles(const Result<HalfWaveSums>& sums, bool overflowed) {
  if (overflowed || !sums.ok()) return false;
  return std::isfinite(sums->size) && !(sums->size < std::ldexp(1.0, -(DBL_MAX_EXP - 2 * DBL_MANT_DIG)));
}

// f compiled for big floats at 53 bits and `extra` more, with which it is
// evaluated where it cancels at the interval's scale.
PyResult reference_in_big_floats(const PyObj& e, ExtraBits extra) {
  PyObj wide;
  {
    MpPrecGuard prec;
    mp_set_prec(53 + extra.value_or(0));
    KO_TRY(wide, hw("calculus:_compile", {e, names_of({"x"})}));
  }
  if (!extra) return wide;
  return with_added_bits(std::move(wide), *extra);
}

// The half-wave sums of f(L t) L 2^-s for harmonic h, f in big floats
// (reference_in_big_floats) and s the exponent of the integral's size;
// `unsized` where f's samples tell no size.
Result<HalfWaveSums> scaled_reference_sums(const PyObj& e, const Squeezed& squeezed, Harmonic h, ExtraBits extra,
                                           Result<HalfWaveSums> unsized) {
  const double L = squeezed.L;
  KO_TRY(PyObj wide, reference_in_big_floats(e, extra));
  const PyObj moved = hw::shifted_and_scaled(wide, 0.0, L, 0);
  const double size = hw::sampled_log2_integral(moved, -1.0, 1.0);
  if (!std::isfinite(size)) return unsized;
  const long s = long(std::ceil(size));
  KO_TRY(HalfWaveSums scaled, half_wave_sums(hw::shifted_and_scaled(std::move(wide), 0.0, L, -s), h, squeezed));
  scaled.scale_exp = s;
  scaled.stretch = L;
  return scaled;
}

// The half-wave sums of f(L t) for harmonic h: in doubles, or where f's
// values leave them (x^2 on [-1.5e154, 1.5e154] passes the largest double
// although a0 is 7.5e307; e^x on [-710, 710] too) or f cancels at this
// scale (`extra`: the doubles see cos x - 1 at L = 1e-20 as 0, log(1 + x) - x
// as -x), scaled_reference_sums.
Result<HalfWaveSums> reference_sums(const PyObj& e, const Squeezed& squeezed, Harmonic h, ExtraBits extra) {
  if (extra) return scaled_reference_sums(e, squeezed, h, extra, hw::err_unverified());
  KO_TRY(PyObj plain, hw("calculus:_compile", {e, names_of({"x"}), PyObj::boolean(false)}));
  std::feclearexcept(FE_OVERFLOW);
  Result<HalfWaveSums> sums = half_wave_sums(moved_in_doubles(std::move(plain), squeezed.L), h, squeezed);
  if (held_in_doubles(sums, std::fetestexcept(FE_OVERFLOW) != 0)) return sums;
  if (!sums.ok() && sums.err().kind != ErrKind::Overflow && sums.err().kind != ErrKind::Value) return sums;
  return scaled_reference_sums(e, squeezed, h, {}, std::move(sums));
}

// The integral of e over [-1, 1] at its own scale, starting from the scale
// s of f(L t): the quadrature resolves a value only to its tolerance times
// the scale, and f(L t) sin(pi t) of a bump squeezed near t = 0 lies 300
// decimal orders below f(L t), where the samples of either miss the bump.
// The quadrature's own value then gives the scale, and it runs again there
// until the two agree.
Result<UnitIntegral> integral_at_its_scale(const PyObj& e, ExtraBits extra, const PyObj& points, long s) {
  for (int pass = 0;; ++pass) {
    Result<UnitIntegral> integral = unit_integral(e, extra, points, s);
    // Past even the big floats' range (e^x over [-1e10, 1e10]).
    if (!integral.ok() && integral.err() == PyErr::value("the integral is not finite"))
      return err_intermediate_too_large();
    KO_TRY(UnitIntegral I, std::move(integral));
    if (I.value.is_zero() || pass == 2) return I;
    // The scale of what the quadrature summed, the integral of |e| (of its
    // value where that integral passes below the doubles it is kept in): a
    // value whose parts cancel (sin 3x against sin(pi t) over a half-wave)
    // is resolved only on their scale.
    const long exp = long(mpfr_get_exp(I.value.get()));
    if (std::isfinite(I.size_log2) && double(exp) < I.size_log2 - kCancelledBits) return I;
    const long scale = std::isfinite(I.size_log2) ? long(std::ceil(I.size_log2)) : exp;
    if (std::fabs(double(scale - s)) <= kNearOneBits) return I;
    s = scale;
  }
}

// Below this part of the size of what the check's rule summed, a
// coefficient's parts cancel so far that the doubles' reference, which
// holds about 1e-16 of that size, judges it on that size (scaled_residual,
// within 1e-9 of a thousandth of it) and not on its own: it would pass b_2
// of atan(x) at L = 1e5, 2.8e-5 beside parts near 2, some 1e-7 of itself
// off, where the procedure's sums hold fewer of its digits than of its
// parts'. Such a coefficient is judged again in its own digits, each digit
// shown.
constexpr double kCancelsInParts = 1e-3;
// The bits of itself to which the check's settled reference holds a
// coefficient: quad_settled's two precisions agree to 2^-64 of it, and a
// Taylor series is settled in balls.
constexpr long kOwnReferenceBits = 60;
// Below this part of the size of its parts, a coefficient's power series
// sums parts that cancel further than its moments, each within 2^-49 of
// its size, hold.
constexpr double kOwnScaleInParts = 0x1p-26;
// The part of itself by which a coefficient may be off its series
// reference beside what that reference holds of its parts: the shown
// value's rounding (1e-16) and room for the moments' own.
constexpr double kOwnDigitsTol = 1e-13;
// The part of the size of its parts within which the doubles' reference
// holds a coefficient.
constexpr double kPartsScaleTol = 1e-11;

// The ends inside [-1, 1] of the pieces the check settles a coefficient on:
// its quarters, and the squeezed places' at the check's ratio, apart from
// the halves the procedure settles on.
PyObj settling_points_of_the_check(const Squeezed& squeezed) {
  std::vector<double> ends = squeezed_ends(squeezed, kReferenceMiddleRatio);
  ends.insert(ends.end(), {-0.5, 0.0, 0.5});
  return py_float_list_new(in_order(std::move(ends)));
}

// The residual of `got`, a coefficient of harmonic h whose check's sums in
// doubles (`expected` beside parts of `scale`, both in the coefficient's
// units) hold too little of it to judge it in its own digits: judged to its
// last digit (last_digit_residual) against the coefficient again from the
// text, by f's Taylor series where it has one on [-L, L], else settled on
// the check's own pieces; a coefficient proved 0 must be 0.
PyResult own_digits_residual(const PyObj& e, const TypedNumber& L, const Squeezed& squeezed, Harmonic h,
                             const PyObj& got, double expected, double scale, ExtraBits extra) {
  const auto k = int(squeezed.k);
  const double norm = harmonic_norm(h);
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj moved, moved_onto_unit_interval(e, x, L));
  KO_TRY(PyObj integrand, harmonic_integrand(moved, h, k));
  const BigFloat first = BigFloat::from_d(expected * norm, 64);
  KO_TRY(BigFloat I, settled_unit_integral(integrand, HarmonicOf{e, L, h, k}, extra,
                                           settling_points_of_the_check(squeezed), first, std::log2(scale * norm)));
  if (h == Harmonic::Constant) mpfr_div_2ui(I.get(), I.get(), 1, MPFR_RNDN);
  return last_digit_residual(got, I, kOwnReferenceBits);
}

// Where f cancels, its power series stands in for it where it converges
// fast (series_reference): f in big floats at each of the tens of thousands
// of nodes of the check's rule for k = 50 costs a third of a second at a
// few hundred bits (a logarithm's), and far more past this many bits lost
// (cos x - 1 at L = 1e-300 loses some 2000); there the big floats are
// given at most kWideReferenceSteps of work.
constexpr uint64_t kBigFloatReferenceBits = 128;
constexpr uint64_t kWideReferenceSteps = 8'000'000;

// reference_sums, within kWideReferenceSteps where f loses more than
// kBigFloatReferenceBits; past them the answer is unverified.
Result<HalfWaveSums> bounded_reference_sums(const PyObj& e, const Squeezed& squeezed, Harmonic h, ExtraBits extra) {
  if (!extra || *extra <= kBigFloatReferenceBits) return reference_sums(e, squeezed, h, extra);
  WorkLimitGuard bounded(kWideReferenceSteps);
  Result<HalfWaveSums> sums = reference_sums(e, squeezed, h, extra);
  if (bounded.exhausted()) return hw::err_unverified();
  return sums;
}

// The series stands in for f where each power of it is at least this many
// bits below the one before at |x| = L, and what it leaves out lies this
// many bits below the size of what it integrates.
constexpr double kSeriesStepBits = 8;
constexpr double kNegligibleBits = 60;

// The bits below the size of its parts within which the check's series
// reference holds a coefficient: each moment of the weight is summed from
// pieces within 2^-49 of their sizes, and the pieces added in twice the
// doubles' bits.
constexpr long kSeriesMomentBits = 46;

// The check's integral of harmonic h over [-1, 1] from f's power series:
// each power t^j of the harmonic's parity (the others integrate to 0
// against its weight, as the constant does against cos and sin) integrated
// over the check's pieces by the Gauss-Legendre rule in doubles, and
// c_j L^j times it summed in big floats, beside the size of its parts and a
// bound (log2) of what the series leaves out. Nothing where the series does
// not converge fast on [-L, L], leaves out what the value's digits would
// see, or sums parts that cancel far below their size.
struct SeriesReference {
  BigFloat value, size;
  double remainder_log2;
};
Result<std::optional<SeriesReference>> series_reference(const series::PowerSeries& ps, const TypedNumber& L_typed,
                                                        const Squeezed& squeezed, Harmonic h) {
  const double L = L_typed.x();
  if (ps.growth_log2 + std::log2(L) > -kSeriesStepBits) return std::optional<SeriesReference>{};
  constexpr uint64_t bits = series::kPowerSeriesBits;
  SeriesReference ref{BigFloat::from_si(0, bits), BigFloat::from_si(0, bits), series::remainder_log2(ps, L)};
  const BigFloat Lb = L_typed.ball(bits).mid;
  BigFloat term(bits), part(bits);
  for (const series::PowerTerm& t : ps.terms) {
    if ((t.power % 2 == 1) != (h == Harmonic::Sine) || (h != Harmonic::Constant && t.power == 0)) continue;
    const auto j = double(t.power);
    KO_TRY(HalfWaveSums m, half_wave_sums([j](double x) -> Result<double> { return std::pow(x, j); }, h, squeezed));
    mpfr_pow_ui(term.get(), Lb.get(), t.power, MPFR_RNDN);
    mpfr_mul(term.get(), term.get(), t.coefficient.get(), MPFR_RNDN);
    mpfr_mul_d(part.get(), term.get(), m.total, MPFR_RNDN);
    mpfr_add(ref.value.get(), ref.value.get(), part.get(), MPFR_RNDN);
    mpfr_abs(term.get(), term.get(), MPFR_RNDN);
    mpfr_mul_d(part.get(), term.get(), m.size, MPFR_RNDN);
    mpfr_add(ref.size.get(), ref.size.get(), part.get(), MPFR_RNDN);
  }
  if (ref.size.is_zero()) return std::optional<SeriesReference>(std::move(ref));
  const long s = long(mpfr_get_exp(ref.size.get()));
  const bool cancels = ref.value.is_zero() || long(mpfr_get_exp(ref.value.get())) < s + std::ilogb(kOwnScaleInParts);
  if (ref.remainder_log2 > double(s) - kNegligibleBits || cancels) return std::optional<SeriesReference>{};
  return std::optional<SeriesReference>(std::move(ref));
}

// How far an integral may lie from its series reference and still be taken
// as right: what the reference holds (2^-kSeriesMomentBits of the size of
// its parts, and what the series leaves out), kOwnDigitsTol of itself, and
// the rounding of a subnormal coefficient (a multiple `norm` of it).
BigFloat series_tolerance(const SeriesReference& ref, double norm) {
  constexpr uint64_t bits = series::kPowerSeriesBits;
  BigFloat allowed(bits), part(bits);
  mpfr_mul_2si(allowed.get(), ref.size.get(), -kSeriesMomentBits, MPFR_RNDU);
  mpfr_abs(part.get(), ref.value.get(), MPFR_RNDU);
  mpfr_mul_d(part.get(), part.get(), kOwnDigitsTol, MPFR_RNDU);
  mpfr_add(allowed.get(), allowed.get(), part.get(), MPFR_RNDU);
  mpfr_set_d(part.get(), std::numeric_limits<double>::denorm_min() * norm, MPFR_RNDU);
  mpfr_add(allowed.get(), allowed.get(), part.get(), MPFR_RNDU);
  if (std::isfinite(ref.remainder_log2)) {
    mpfr_set_ui_2exp(part.get(), 1, long(std::ceil(ref.remainder_log2)), MPFR_RNDU);
    mpfr_add(allowed.get(), allowed.get(), part.get(), MPFR_RNDU);
  }
  return allowed;
}

// The residual of `got`, a coefficient of harmonic h, against its series
// reference: at most the acceptance threshold within series_tolerance,
// above it outside. Where every term of the harmonic's parity is 0, got
// must lie within what the series leaves out.
PyResult series_residual(const PyObj& got, const SeriesReference& ref, Harmonic h) {
  KO_TRY(double g, py_to_float(got));
  if (!std::isfinite(g)) return PyObj::flt(1.0);
  const double norm = harmonic_norm(h);
  BigFloat off = BigFloat::from_d(g, series::kPowerSeriesBits);
  mpfr_mul_d(off.get(), off.get(), norm, MPFR_RNDN);
  mpfr_sub(off.get(), off.get(), ref.value.get(), MPFR_RNDN);
  mpfr_abs(off.get(), off.get(), MPFR_RNDN);
  mpfr_div(off.get(), off.get(), series_tolerance(ref, norm).get(), MPFR_RNDU);
  return PyObj::flt(kAcceptResidual * mpfr_get_d(off.get(), MPFR_RNDU));
}

// The residual of `got`, a coefficient of harmonic h, against the check's
// half-wave sums: on the scale of their parts, and where its parts cancel,
// in its own digits instead, against a reference that holds them (the
// doubles' sums, right to about 1e-16 of the parts, may then lie further
// from it than the value does: b_2 of atan(x) at L = 5e4 by 8.5e-12).
PyResult coefficient_residual(const PyObj& e, const TypedNumber& L, const Squeezed& squeezed, Harmonic h,
                              const PyObj& got, ExtraBits extra) {
  KO_TRY(HalfWaveSums sums, bounded_reference_sums(e, squeezed, h, extra));
  const double norm = harmonic_norm(h);
  const double expected = sums.in_units(sums.total, norm), scale = sums.in_units(sums.size, norm);
  KO_TRY(PyObj r, scaled_residual(got, PyObj::flt(expected), PyObj::flt(scale), kPartsScaleTol));
  // Where the check's own settling gives up (an f that swings far more
  // often than the harmonic, whose first sums the procedure showed as they
  // held it), the judgement on the parts' scale stands.
  if (std::isfinite(scale) && scale > 0 && !(std::fabs(expected) >= kCancelsInParts * scale)) {
    PyResult own = own_digits_residual(e, L, squeezed, h, got, expected, scale, extra);
    if (own.ok() || own.err() != hw::err_cancels_too_far()) return own;
  }
  return r;
}

}  // namespace

PyResult fourier_coefficients(PyArgs args) {
  KO_TRY(TypedNumber L_typed, series::finite_typed(args[1], "the half-period L must be a positive finite number"));
  const double L = L_typed.x();
  if (!(L_typed.exact() > 0)) return PyErr::value("the half-period L must be a positive finite number");
  KO_TRY(int64_t k, series::int_in_range(args[2], 1, 50, "the order k must be between 1 and 50"));
  KO_TRY(PyObj e, parse_squares_read(args[0]));
  KO_CHECK(hw("calculus:continuous_on", {e, py_str_new("x"), typed_negated(L_typed), L_typed.value()}));

  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj moved, moved_onto_unit_interval(e, x, L_typed));
  // A coefficient that f's symmetry makes 0 is 0, decided on f folded
  // about 0: the sums would keep the rounding of the parts that cancel,
  // and where these have no closed form (acos(x/L) against cos(k pi t))
  // would not settle at all.
  KO_TRY(FoldedSymmetry symmetry, folded_symmetry(moved, PyObj::flt(-1.0), PyObj::flt(1.0)));
  // Where f cancels at this scale, its Taylor series is tried first for
  // each coefficient: settled in balls, it costs a few jets, and for a tiny
  // L it is the only road the work allows (cos x - 1 at L = 1e-300 would
  // need some 2000 bits at every node).
  KO_TRY(ExtraBits extra, cancellation_extra_bits(e, x, PyObj::flt(-L), PyObj::flt(L)));

  // The half-wave ends m/k, each the negative of its mirror image, so that
  // the pieces of an odd or even integrand pair up exactly, and the
  // squeezed places'.
  KO_TRY(std::vector<NarrowFeature> features, narrow_features(e, L));
  KO_TRY(std::vector<double> kinks, kinks_in_t(e, L));
  const Squeezed squeezed{L, k, std::move(features), std::move(kinks)};
  std::vector<double> ends = squeezed_ends(squeezed, kQuadratureMiddleRatio);
  for (int64_t m = 1 - k; m < k; ++m) ends.push_back(double(m) / double(k));
  const PyObj points = py_float_list_new(in_order(std::move(ends)));
  std::vector<double> halves = squeezed_ends(squeezed, kQuadratureMiddleRatio);
  halves.push_back(0.0);
  const PyObj settle_points = py_float_list_new(in_order(std::move(halves)));
  std::optional<long> s;
  PyObj coefficients[3];
  for (int i = 0; i < 3; ++i) {
    const HarmonicOf of{e, L_typed, kHarmonics[i], k};
    if (zero_by_symmetry(symmetry, of.h)) {
      coefficients[i] = PyObj::flt(0.0);
      continue;
    }
    if (extra) {
      if (std::optional<BigFloat> by_taylor = integral_by_taylor(e, L_typed, of.h, k)) {
        coefficients[i] = coefficient_output(std::move(*by_taylor), of.h);
        continue;
      }
    }
    if (!s) {
      KO_TRY(long scale, unit_scale_exp(moved, extra));
      s = scale;
    }
    KO_TRY(PyObj integrand, harmonic_integrand(moved, of.h, k));
    KO_TRY(UnitIntegral I, integral_at_its_scale(integrand, extra, points, *s));
    if (I.unresolved) {
      KO_TRY(I.value, settled_coefficient_integral(integrand, of, extra, settle_points, I));
    }
    coefficients[i] = coefficient_output(std::move(I.value), of.h);
  }
  return dict({{"a0", coefficients[0]}, {"a_k", coefficients[1]}, {"b_k", coefficients[2]}});
}

PyResult residual_fourier_coefficients(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj L_in, item(inputs, "L"));
  KO_TRY(PyObj k_in, item(inputs, "k"));
  KO_TRY(TypedNumber L_typed, TypedNumber::of(L_in));
  const double L = L_typed.x();
  KO_TRY(double k, py_to_float(k_in));
  if (!(L > 0) || !std::isfinite(L) || !(k >= 1 && k <= 50)) return PyErr::value("inputs out of range");
  KO_TRY(PyObj e, parse_squares_read(f));
  // Where f cancels at this scale, it is judged by its power series, or
  // else with the bits it loses, as the procedure evaluates it.
  KO_TRY(ExtraBits extra, cancellation_extra_bits(e, py_str_new("x"), PyObj::flt(-L), PyObj::flt(L)));
  std::optional<series::PowerSeries> power_series;
  if (extra) {
    Result<sym::Expr> expr = hw::expr_from_value(e);
    if (expr.ok()) power_series = series::power_series_about_zero(*expr);
  }
  KO_TRY(std::vector<NarrowFeature> features, narrow_features(e, L));
  KO_TRY(std::vector<double> kinks, kinks_in_t(e, L));
  const Squeezed squeezed{L, int64_t(k), std::move(features), std::move(kinks)};
  std::vector<PyObj> residuals;
  for (int i = 0; i < 3; ++i) {
    const Harmonic h = kHarmonics[i];
    KO_TRY(PyObj got, item(outputs, kKeys[i]));
    std::optional<SeriesReference> by_series;
    if (power_series) {
      KO_TRY(by_series, series_reference(*power_series, L_typed, squeezed, h));
    }
    if (by_series) {
      KO_TRY(PyObj r, series_residual(got, *by_series, h));
      residuals.push_back(std::move(r));
      continue;
    }
    KO_TRY(PyObj r, coefficient_residual(e, L_typed, squeezed, h, got, extra));
    residuals.push_back(std::move(r));
  }
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
