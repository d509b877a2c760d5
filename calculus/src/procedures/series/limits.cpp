// The limit of f(x) at a point, from both sides, and at +infinity: the limit
// engine's exact answer evaluated at 30 digits, or at more where those do not
// hold its digits (sin(10^300)); where the engine does not cover a limit at
// a point at which f is continuous, f's value there. Before the engine runs,
// f must have real values where the limit looks: a hair's breadth beside
// the point on each side, or very far out. The checks share nothing with
// the engine: they parse the text again and evaluate it in big floats at
// those same places (in balls, at the bits its cancellation takes), and
// where f is continuous at the point, over the whole neighbourhood between.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/registry.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/poly_helpers.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using namespace steps;
using series::eval_at_bigfloat;

constexpr const char* kNotCovered = "this limit is outside what the series expansion method covers";

// The engine's exact limit as the outputs Dict, or the refusal that fits it.
PyResult limit_outputs(PyResult limit, const char* infinite_refusal) {
  KO_TRY(PyObj value, series::uncovered_as_refusal(std::move(limit), kNotCovered));
  if (series::is_complex_infinity(value)) return PyErr::value(infinite_refusal);
  if (series::is_undefined_value(value)) return PyErr::value("the limit does not exist or could not be determined");
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj number, at_shown(value, x, PyObj::flt(0.0)));
  return dict({{"limit", std::move(number)}});
}

PyErr err_not_evaluated(const char* where) {
  return PyErr::value(std::string("f could not be evaluated ") + where);
}

// Beside the point: 2^-200 of its scale (beside_scale) away, evaluated in
// balls at as many bits as the cancellations there take ((sin(tan(x)) -
// tan(sin(x)))/x^7 keeps its leading digit only past 1400 bits).
constexpr int kNearExponent = -200;

// How far from a "beside" it reaches, as a multiple of a distance: |a|
// itself below 1 (to a double's bits, in the big floats' exponent range), so
// that 1/x at 1e-300 is looked at near 1e-300 and not across 0, and 1 above
// it, so that sin(x) at 1e300 is looked at within 2^-200 of the point and
// not 6e239 away (in balls, at the bits it takes).
BigFloat beside_scale(const mpq_class& a) {
  BigFloat scale(53);
  if (a == 0 || abs(a) >= 1) return BigFloat::from_si(1, 53);
  mpfr_set_q(scale.get(), mpq_class(abs(a)).get_mpq_t(), MPFR_RNDN);
  return scale;
}

// x = a + side * 2^-200 * beside_scale(a), a the number typed for the point
// (exact_rational_q), which must outlive the seed; with side 0, x anywhere
// within that distance of a, the points beside it and all between.
struct BesideSeed {
  const mpq_class& centre;
  BigFloat h;  // 2^-200 * beside_scale(a)
  int side;
  BesideSeed(const mpq_class& a, int beside) : centre(a), h(beside_scale(a)), side(beside) {
    mpfr_mul_2si(h.get(), h.get(), kNearExponent, MPFR_RNDN);
  }
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view name, uint64_t p) const {
    if (name != "x") return std::nullopt;
    Ball offset = ball_of(h, p);
    if (side < 0) offset = ball_neg(std::move(offset));
    if (side == 0) std::swap(offset.mid, offset.rad);  // 0, give or take |h|
    return std::make_pair(ball_add(ball_of_q(centre, p), offset, p), ball_of_si(1, p));
  }
};

// What an evaluation of f in balls finds at one point, at as many bits as
// it takes to decide (cos(x) - 1 beside 0 needs some 400), up to
// kRealnessMaxBits: a real value, no real value (not real, undefined, a
// pole), or no decision, where the bits do not decide or the value is
// beyond the big floats (exp(1/x) beside 0, which more bits do not mend).
enum class Realness : uint8_t { Real, NotReal, Undecided };
constexpr uint64_t kRealnessMaxBits = 2048;

Realness realness_at(const sym::Expr& e, sym::BallLookup seed) {
  for (uint64_t p = sym::kFirstBallBits; p <= kRealnessMaxBits && !work_exhausted(); p *= 4) {
    sym::EvalResult<sym::BallJet, sym::BallIssue> v = sym::sym_taylor_jet_ball(e, seed, 0, p);
    if (v.ok()) return Realness::Real;  // the value's own digits do not matter here
    switch (v.issue()) {
      case sym::BallIssue::NotReal:
      case sym::BallIssue::Undefined:
      case sym::BallIssue::Pole: return Realness::NotReal;
      case sym::BallIssue::Imprecise: continue;
      default: return Realness::Undecided;
    }
  }
  return Realness::Undecided;
}

// f must have real values on both sides of a, looked at where the check
// looks: 2^-200 of the point's scale away, not a fixed distance, so that
// asin at 0.9999999 is looked at inside its domain and not across its edge
// at 1. That edge would have to lie within 2^-200 of a's scale to be
// missed, which for a typed decimal means a itself.
Status defined_on_both_sides(const sym::Expr& e, const mpq_class& a) {
  for (int side : {-1, 1}) {
    const BesideSeed seed(a, side);
    if (realness_at(e, seed) == Realness::NotReal)
      return PyErr::value("f(x) is not defined on both sides of x = a, so the two-sided limit does not exist");
  }
  return {};
}

// f over the whole neighbourhood of a whose ends the checks look at, in
// balls at rising bits until the ball is within 2^-64 of its size (or the
// bits run out, where the width f takes over the neighbourhood is what
// stays): nothing where f is not real and finite all over it. The elementary
// functions are continuous wherever they are defined, so there f is
// continuous at a, its limit is f(a), and that lies in the ball. Past
// kEnclosureMaxBits, far finer than the neighbourhood's 2^-200, more bits
// do not mend a ball that holds a pole or a 0 of a divisor: sin(x)/x over
// a neighbourhood of 0 is undecided at any precision.
constexpr uint64_t kEnclosureMaxBits = 512;

std::optional<Ball> enclosure_near(const sym::Expr& e, const mpq_class& a) {
  const BesideSeed seed(a, 0);
  std::optional<Ball> held;
  for (uint64_t p = sym::kFirstBallBits; p <= kEnclosureMaxBits && !work_exhausted(); p *= 4) {
    sym::EvalResult<sym::BallJet, sym::BallIssue> v = sym::sym_taylor_jet_ball(e, seed, 0, p);
    if (!v.ok()) {
      if (v.issue() == sym::BallIssue::Imprecise) continue;
      return std::nullopt;
    }
    held = std::move(v).value()[0];
    if (!ball_finite(*held)) return std::nullopt;
    std::optional<long> excess = ball_excess_bits(*held, 64, sym::kSettledFloorExp);
    if (excess && *excess <= 0) break;
  }
  return held;
}

// How far `got`, the value as shown, lies outside the ball that holds the
// limit, on the scale of the ball's size (its midpoint, or its radius where
// it holds 0), less tol: 0 within it. Below the normal doubles the value
// shown is right to half a unit of their last place, 2^-1075, and no more:
// e^-740 must show as 4.2e-322, not as a unit beside it or as 0.
Result<double> outside_enclosure(const PyObj& got, const Ball& limit, double tol) {
  std::optional<BigFloat> g = to_bigfloat(got);
  if (!g) return PyErr::type("a number is required");
  const uint64_t bits = std::max(g->prec(), limit.mid.prec()) + 64;
  BigFloat off(bits), scale(64), half_unit(64);
  mpfr_sub(off.get(), g->get(), limit.mid.get(), MPFR_RNDN);
  mpfr_abs(off.get(), off.get(), MPFR_RNDN);
  mpfr_sub(off.get(), off.get(), limit.rad.get(), MPFR_RNDD);
  mpfr_set_ui_2exp(half_unit.get(), 1, -1075, MPFR_RNDN);
  mpfr_sub(off.get(), off.get(), half_unit.get(), MPFR_RNDD);
  if (mpfr_sgn(off.get()) <= 0) return 0.0;
  mpfr_abs(scale.get(), limit.mid.get(), MPFR_RNDN);
  mpfr_max(scale.get(), scale.get(), limit.rad.get(), MPFR_RNDN);
  if (mpfr_zero_p(scale.get())) return 1.0;
  mpfr_div(off.get(), off.get(), scale.get(), MPFR_RNDN);
  return std::max(0.0, mpfr_get_d(off.get(), MPFR_RNDN) - tol);
}

// The point as typed and every number within a unit of its p-th bit (of
// 2^-p where it is 0), on both sides: the ball holds a neighbourhood of the
// point however near something special it lies (2 + 10^-2999 beside the 2
// of (x^2 - 4)/(x - 2)), where BesideSeed's 2^-200 of its scale reaches
// across that.
struct TypedNeighbourhood {
  const mpq_class& centre;
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view name, uint64_t p) const {
    if (name != "x") return std::nullopt;
    Ball at = ball_of_q(centre, p);
    const long unit = at.mid.is_zero() ? -long(p) : long(mpfr_get_exp(at.mid.get())) - long(p);
    Ball reach{BigFloat::from_si(0, p), BigFloat(64)};
    mpfr_set_ui_2exp(reach.rad.get(), 1, unit, MPFR_RNDU);
    return std::make_pair(ball_add(at, reach, p), ball_of_si(1, p));
  }
};

// The bits up to which the neighbourhood shrinks: enough to part the point
// from the numbers written with as many digits after its point, or fewer
// (2 + 10^-2999 lies 2^-9962 from 2, pi/2 typed to 10000 digits about
// 2^-33220 from pi/2), its size's bits above those, and room past that for
// the value's rounding.
constexpr uint64_t kContinuityLeastBits = 1024;
constexpr uint64_t kContinuityRoomBits = 256;
// The work the road may take before the others have theirs: a sixth of a
// solve's, which the sines of a point typed to 10000 digits need.
constexpr uint64_t kContinuityWork = 5'000'000;

uint64_t continuity_bits(const mpq_class& a) {
  const uint64_t fraction = mpz_sizeinbase(a.get_den_mpz_t(), 2);
  const uint64_t whole = a.get_num() == 0 ? 0 : mpz_sizeinbase(a.get_num_mpz_t(), 2) - std::min(fraction, mpz_sizeinbase(a.get_num_mpz_t(), 2));
  return std::max(kContinuityLeastBits, fraction + whole + kContinuityRoomBits);
}

// The bits after p for the neighbourhood's ball b (nothing where no more
// are taken): where f is defined all over it, as many more as its value
// lacks of 2^-kSettledBits of itself, up to kContinuityMostBits (the sine
// of 1/(x - 2) at 2 + 10^-9999 takes 66,500); where its value is settled
// that far but has no one nearest double (it holds 0, which the other
// roads tell from a small value, or a halfway point), four times p up to
// `most`, as where f was not decided over it.
constexpr uint64_t kContinuityMostBits = uint64_t{1} << 17;

std::optional<uint64_t> next_bits(const std::optional<Ball>& b, uint64_t p, uint64_t most) {
  if (b) {
    std::optional<long> excess = ball_excess_bits(*b, sym::kSettledBits, sym::kSettledFloorExp);
    if (!excess) return std::nullopt;
    if (*excess > 0) {
      if (p >= kContinuityMostBits) return std::nullopt;
      return std::min(kContinuityMostBits, std::max(2 * p, p + uint64_t(*excess) + sym::kSettledBits));
    }
  }
  if (p >= most) return std::nullopt;
  return std::min(4 * p, most);
}

// f over a neighbourhood of the point as typed, in balls at rising bits
// until every number the ball holds has one nearest double: the elementary
// functions are continuous wherever they are defined, so where f is real
// and finite over a neighbourhood of a, it is continuous at a and its limit
// there is f(a), which the ball holds. Nothing where no neighbourhood up to
// continuity_bits(a) decides: f is not defined all round a (a pole or an
// edge of its domain at a itself, as at a = 2 for (x^2 - 4)/(x - 2)), the
// value's nearest double is not settled (it lies halfway between two, or
// is 0 and the ball still wider than 2^-1075 about it), or the road's work
// runs out; the other roads decide those.
std::optional<Ball> continuous_value(const sym::Expr& e, const mpq_class& a) {
  WorkLimitGuard bounded(kContinuityWork);
  const TypedNeighbourhood seed{a};
  const uint64_t most = continuity_bits(a);
  for (std::optional<uint64_t> p = sym::kFirstBallBits; p; ) {
    sym::EvalResult<sym::BallJet, sym::BallIssue> v = sym::sym_taylor_jet_ball(e, seed, 0, *p);
    if (!v.ok() && v.issue() != sym::BallIssue::Imprecise) return std::nullopt;
    std::optional<Ball> held;
    if (v.ok()) held = std::move(v).value()[0];
    if (held && ball_has_one_nearest_double(*held)) return held;
    // f real and finite all round a within 2^-1075 of 0: its value there,
    // the limit, rounds to 0.0 (x - atan(tan(x)) at 0.5), which more bits
    // would never tell from 0 however high they climbed.
    if (held && ball_sign(*held) == BallSign::Unknown && ball_rounds_to_zero(*held)) return ball_of_si(0, *p);
    if (bounded.exhausted()) return std::nullopt;
    p = next_bits(held, *p, most);
  }
  return std::nullopt;
}

// f at the point as typed by a road of its own: the number substituted
// (exact arithmetic folds what it can) and evaluated in balls at rising
// bits until it holds 2^-kSettledBits of itself; nothing where it does not
// within the bits the neighbourhood took.
std::optional<Ball> value_at_typed_point(const sym::Expr& e, const mpq_class& a) {
  WorkLimitGuard bounded(kContinuityWork);
  const std::string names[] = {"x"};
  const mpq_class numbers[] = {a};
  const uint64_t most = continuity_bits(a);
  for (uint64_t p = sym::kFirstBallBits;; p = std::min(4 * p, most)) {
    sym::BallValue v = ball_at_exact_point(e, names, numbers, p);
    if (v.ok()) {
      std::optional<long> excess = ball_excess_bits(v.value(), sym::kSettledBits, sym::kSettledFloorExp);
      if (excess && *excess <= 0) return std::move(v).value();
    }
    if (p >= most || bounded.exhausted()) return std::nullopt;
  }
}

// f beside a as a double whose digits have settled.
Result<double> value_beside(const sym::Expr& e, const mpq_class& a, int side) {
  const BesideSeed seed(a, side);
  sym::EvalResult<double, sym::BallIssue> v = sym::sym_settled_derivative(e, seed, 0);
  if (v.ok()) return v.value();
  if (v.issue() == sym::BallIssue::Imprecise) return hw::err_unverified_at_point();
  return err_not_evaluated("beside the point");
}

// Far out: x = 2^k for the first k whose evaluation stays within the big
// floats' exponent range (exp(x) at 2^1000 does not), with bits for the
// cancellations that grow with x, such as sqrt(x^2 + 4x) - x.
constexpr int kFarExponents[] = {1000, 100, 24};
// The farthest point the check takes past a large constant: its evaluation
// runs at 4k + 256 bits.
constexpr long kMaxFarExponent = 1 << 14;

// f must have real values for large x, looked at where the check looks: at
// the first of its far points where the evaluation decides (exp(x) is beyond
// the big floats at 2^1000 and 2^100), not at a fixed point that the place
// where f starts to be defined (10^7 for log(x - 10^7)) may lie beyond.
// Where none decides, the limit itself tells growth from a finite value.
Status defined_far_out(const sym::Expr& e) {
  for (int k : kFarExponents) {
    switch (realness_at(e, sym::BallTaylorSeed{"x", std::ldexp(1.0, k)})) {
      case Realness::Real: return {};
      case Realness::NotReal: return PyErr::value("f(x) is not defined for large x, so it has no limit at infinity");
      case Realness::Undecided: break;
    }
  }
  return {};
}

}  // namespace

PyResult limit_at_point(PyArgs args) {
  KO_TRY(double unused, series::finite_number(args[1], "the point a must be a finite number"));
  (void)unused;
  // The point as typed: the limit at 0.3 is the limit at 3/10.
  KO_TRY(mpq_class a, exact_rational_q(args[1]));
  KO_TRY(PyObj e, parse(args[0]));
  KO_TRY(PyObj x, sym_x());
  // Where f is continuous at the point as typed, the limit is f there,
  // rounded once, however many digits were typed.
  if (e.is(Kind::Expr)) {
    if (std::optional<Ball> value = continuous_value(sym::expr_of(e), a))
      return dict({{"limit", output_value(value->mid)}});
  }
  // Both sides must carry real values: sqrt(x) at 0 has no left side, and
  // the two-sided limit does not exist however the series reads it.
  if (e.is(Kind::Expr)) KO_CHECK(defined_on_both_sides(sym::expr_of(e), a));
  KO_TRY(PyObj point, sym_value_from_rational(a));
  PyResult limit = sympy("limit", {e, x, point, py_str_new("+-")});
  // The series method leaves out what it cannot tell from 0 in doubles:
  // e^x at -740 has the coefficients e^-740 / m!, all inside its dead band
  // of 1e-25. Where f is continuous at a, its limit is its value there.
  if (series::is_uncovered(limit) && e.is(Kind::Expr) && enclosure_near(sym::expr_of(e), a))
    limit = method(e, "subs", {x, point});
  return limit_outputs(std::move(limit), "f(x) grows without bound near x = a, so the limit is not finite");
}

PyResult limit_at_infinity(PyArgs args) {
  KO_TRY(PyObj e, parse(args[0]));
  KO_TRY(PyObj x, sym_x());
  if (e.is(Kind::Expr)) KO_CHECK(defined_far_out(sym::expr_of(e)));
  return limit_outputs(sympy("limit", {e, x, PyObj::flt(INFINITY)}),
                       "f(x) grows without bound as x -> infinity, so the limit is not finite");
}

PyResult residual_limit_at_point(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "limit"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(mpq_class a, exact_rational_q(a_in));
  KO_TRY(sym::Expr e, hw::parse_expr_with_names(f, nullptr));
  // Where f is continuous at a, the limit is f(a), judged in every digit
  // against f at a computed again with a substituted; where that road runs
  // out, against the neighbourhood's ball.
  if (std::optional<Ball> near = continuous_value(e, a)) {
    // f within 2^-1075 of 0 all round a: 0.0 alone is its rounded value,
    // which f at a substituted would not tell from 0 either.
    if (near->mid.is_zero() && near->rad.is_zero()) return last_digit_residual(got, near->mid, sym::kSettledBits);
    std::optional<Ball> at = value_at_typed_point(e, a);
    const Ball& reference = at ? *at : *near;
    std::optional<long> excess = ball_excess_bits(reference, sym::kSettledBits, sym::kSettledFloorExp);
    const long held = sym::kSettledBits - std::max(0L, excess.value_or(sym::kSettledBits));
    return last_digit_residual(got, reference.mid, held);
  }
  double worst = 0.0;
  for (int side : {-1, 1}) {
    KO_TRY(double beside, value_beside(e, a, side));
    KO_TRY(PyObj r, rel_residual(got, PyObj::flt(beside), 1e-12));
    KO_TRY(double rd, py_to_float(r));
    worst = std::max(worst, rd);
  }
  // Beside the point a limit below 1 is judged only on the scale of 1
  // (e^-50 and 0 alike pass there); where f is continuous at a, the ball of
  // f over the neighbourhood holds the limit and judges it in its own digits.
  KO_TRY(double size, output_double(got));
  if (!(std::fabs(size) < 1)) return PyObj::flt(worst);
  if (std::optional<Ball> near = enclosure_near(e, a)) {
    KO_TRY(double outside, outside_enclosure(got, *near, 1e-12));
    worst = std::max(worst, outside);
  }
  return PyObj::flt(worst);
}

namespace {

// The binary size of e's largest constant, numerator or denominator (997
// for 1e300 and for 1e-300 alike).
long constant_size_exp(const sym::Expr& e) {
  switch (e.kind()) {
    case sym::ExprKind::Rational: {
      const mpq_class& q = e.rational();
      return long(std::max(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2)));
    }
    case sym::ExprKind::Add:
    case sym::ExprKind::Mul: {
      long size = 0;
      for (const sym::Expr& op : e.args()) size = std::max(size, constant_size_exp(op));
      return size;
    }
    case sym::ExprKind::Pow: return std::max(constant_size_exp(e.base()), constant_size_exp(e.exponent()));
    case sym::ExprKind::Func: return constant_size_exp(e.arg());
    default: return 0;
  }
}

// Where the check looks far out: the far points, led by one past the square
// of e's largest constant where that lies beyond them. f approaches its
// limit only once x has left its constants behind: sqrt(x^2 + 1e300 x) - x
// at 2^1000 is still 2% below its limit of 5e299.
std::vector<int> far_exponents_for(const sym::Expr& e) {
  std::vector<int> ks(std::begin(kFarExponents), std::end(kFarExponents));
  const long beyond_constants = 2 * constant_size_exp(e) + 64;
  if (beyond_constants > ks.front() && beyond_constants <= kMaxFarExponent)
    ks.insert(ks.begin(), int(beyond_constants));
  return ks;
}

}  // namespace

PyResult residual_limit_at_infinity(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "limit"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(sym::Expr e, hw::parse_expr_with_names(f, nullptr));
  for (int k : far_exponents_for(e)) {
    const uint64_t bits = 4 * uint64_t(k) + 256;
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workprec", PyObj::integer(int64_t(bits))));
    BigFloat far = BigFloat::from_si(1, bits), farther = BigFloat::from_si(1, bits);
    mpfr_mul_2si(far.get(), far.get(), k, MPFR_RNDN);
    mpfr_mul_2si(farther.get(), farther.get(), k + 1, MPFR_RNDN);
    BigFloat at_far(bits), at_farther(bits);
    if (!eval_at_bigfloat(e, "x", far, at_far) || !eval_at_bigfloat(e, "x", farther, at_farther)) continue;
    // At 2^24 a 1/x term is still 6e-8: Richardson's step removes it.
    double estimate = mpf_to_f64(at_farther);
    if (k < 100) estimate = 2 * estimate - mpf_to_f64(at_far);
    return rel_residual(got, PyObj::flt(estimate), 1e-12);
  }
  return err_not_evaluated("far out");
}

}  // namespace ko::calculus
