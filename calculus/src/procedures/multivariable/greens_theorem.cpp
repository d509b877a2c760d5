// Green's theorem on a rectangle: the counter-clockwise circulation of
// F = (P, Q) as the signed sum of its four sides, against the double
// integral of the exact Q_x - P_y; refused where the curl has a pole on the
// rectangle, and when the two disagree beyond the rounding of the larger of
// the area integral and the side integrals. Near the bottom of the doubles
// the area integral runs again in big floats (wide_rules.h), a constant
// side is integrated exactly, and a value below the normal doubles is
// refused unless it is 0. A curl whose parts cancel about the rectangle's
// middle is integrated, and judged, folded about that middle (box_fold.h);
// where the fold leaves it cancelled too, in its own digits
// (settled_cubature.h); where its own rules refuse it, by the rectangle's
// roads (integral_over_rectangle). Sides whose sum cancels below their
// size are settled in their own digits the same way, and a conservative
// field's are its 0; beside a double integral below every double they are
// that integral, refused as too small at its size.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/sample_solve.h"
#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/abs_signs.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/multivariable/double_rules.h"
#include "procedures/multivariable/linear_kinks.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/near_zero_integral.h"
#include "procedures/multivariable/nearest_double.h"
#include "procedures/multivariable/region_continuity.h"
#include "procedures/multivariable/settled_cubature.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/multivariable/zero_integrand.h"
#include "procedures/numerical/cubature.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The parsed components and Q_x - P_y.
struct Curl2 {
  PyObj Pe, Qe, curl;
};

Result<Curl2> read_curl(const PyObj& P, const PyObj& Q) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj Pe, parse(P, names));
  KO_TRY(PyObj Qe, parse(Q, names));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj Qx, sympy("diff", {Qe, x}));
  KO_TRY(PyObj Py, sympy("diff", {Pe, y}));
  KO_TRY(PyObj curl, py_sub(Qx, Py));
  return Curl2{std::move(Pe), std::move(Qe), std::move(curl)};
}

// One side of the rectangle: the integrand in v alone, its limits and the
// sign that makes its integral in increasing v counter-clockwise.
struct Side {
  PyObj g, v, lo, hi, sign;
};

// Whether the side's integrand is 0 as written (vanishes_with_roots) once
// its absolute values and logs of products and powers are settled by their
// arguments' signs along it (abs_signs_resolved).
Result<bool> side_zero_as_written(const Side& side) {
  if (!side.g.is(Kind::Expr)) return false;
  const sym::Expr& g = sym::expr_of(side.g);
  Result<double> lo = py_to_float(side.lo), hi = py_to_float(side.hi);
  if (!has_sign_to_settle(g) || !lo.ok() || !hi.ok() || !side.v.is(Kind::Expr)) return vanishes_with_roots(g);
  return vanishes_with_roots(abs_signs_resolved(g, {sym::expr_of(side.v).name()}, {{*lo, *hi}}));
}

// The component with one variable fixed at the exact rational of a bound.
PyResult fixed(const PyObj& e, const PyObj& var, const PyObj& bound) {
  KO_TRY(PyObj r, exact_rational(bound));
  return method(e, "subs", {var, r});
}

// A constant side integrand's integral g (hi - lo) formed exactly, as an
// output value (a side below the normal doubles in big floats); a side past
// the largest double (e^1000 along a side of length 1) is refused as too
// large, named.
PyResult exact_const_side(const PyObj& g, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj exact_hi, exact_rational(hi));
  KO_TRY(PyObj exact_lo, exact_rational(lo));
  KO_TRY(PyObj exact_length, py_sub(exact_hi, exact_lo));
  KO_TRY(PyObj exact, py_mul(g, exact_length));
  KO_TRY(PyObj side, n30_output(exact));
  KO_TRY(double d, output_double(side));
  if (std::isinf(d)) return err_too_large("the line integral along a side");
  return side;
}

// Where a side is typed, the circulation of a field whose sides are
// polynomials with rational coefficients, summed exactly from the sides'
// exact integrals between the typed numbers and rounded once (4.4, where
// the sides' doubles -0.1, 2.86, 2.3 and -0.66 sum to 4.3999999999999995);
// nothing where a side is not such a polynomial or its integration passes
// its work.
std::optional<PyObj> exact_circulation(std::span<const Side> sides) {
  if (std::none_of(sides.begin(), sides.end(),
                   [](const Side& s) { return typed_rational_of(s.lo) || typed_rational_of(s.hi); }))
    return std::nullopt;
  PyResult x = sym_x();
  if (!x.ok()) return std::nullopt;
  mpq_class sum = 0;
  for (const Side& side : sides) {
    // A side along y integrated as the same polynomial in x.
    PyResult g = method(side.g, "subs", {side.v, *x});
    if (!g.ok()) return std::nullopt;
    std::optional<mpq_class> q = polynomial_integral_over(*g, {side.lo, side.hi}, 1);
    if (!q) return std::nullopt;
    sum += py_eq(side.sign, PyObj::integer(1)) ? *q : mpq_class(-*q);
  }
  BigFloat v(128);
  mpfr_set_q(v.get(), sum.get_mpq_t(), MPFR_RNDN);
  return output_value(v);
}

// A side's signed integral as shown (a Float, or an output value beyond the
// doubles) and, where the quadrature summed it in big floats, that sum
// with the same sign, which the circulation adds before rounding once.
struct SideIntegral {
  PyObj value;
  std::optional<BigFloat> summed;
};

// The side counted forward, or backward (its value and sum negated).
Result<SideIntegral> signed_side(SideIntegral side, bool forward) {
  if (forward) return side;
  KO_TRY(PyObj value, output_neg(side.value));
  if (side.summed) mpfr_neg(side.summed->get(), side.summed->get(), MPFR_RNDN);
  return SideIntegral{std::move(value), std::move(side.summed)};
}

// The sides' terms in big floats: each one's sum where the quadrature kept
// it, else its value exactly as it stands. Nothing where a value is not a
// number.
std::optional<std::vector<BigFloat>> side_terms(const std::vector<SideIntegral>& sides) {
  std::vector<BigFloat> terms;
  for (const SideIntegral& s : sides) {
    std::optional<BigFloat> b = s.summed ? s.summed : to_bigfloat(s.value);
    if (!b) return std::nullopt;
    terms.push_back(std::move(*b));
  }
  return terms;
}

// The circulation, the sum of the sides' signed integrals: where a side's
// quadrature kept its sum in big floats, or a side lies beyond the doubles,
// the sides added in big floats and rounded once as an output value (the
// sides of exp(x/2 + 2 y) over [0, 1] x [1, 3] rounded first sum to
// 128.4597008449269, the total rounds to 128.45970084492694); else the
// exactly rounded sum of their doubles.
PyResult circulation_of(const std::vector<SideIntegral>& sides) {
  const bool big = std::any_of(sides.begin(), sides.end(),
                               [](const SideIntegral& s) { return s.summed || is_beyond_doubles(s.value); });
  if (!big) {
    std::vector<PyObj> values;
    for (const SideIntegral& s : sides) values.push_back(s.value);
    return py_fsum(py_list_new(values));
  }
  std::optional<std::vector<BigFloat>> terms = side_terms(sides);
  if (!terms) return PyErr::type("a side's integral is not a number");
  std::vector<mpfr_ptr> pointers;
  mpfr_prec_t bits = 64;
  for (BigFloat& t : *terms) {
    bits = std::max(bits, mpfr_get_prec(t.get()));
    pointers.push_back(t.get());
  }
  BigFloat total(bits + 64);
  mpfr_sum(total.get(), pointers.data(), pointers.size(), MPFR_RNDN);
  return output_value(total);
}

// A constant side integrand in closed form; None when it holds a variable.
// A constant without a real value (log(-1)) is refused as the quadrature of
// a side refuses such values; one without a double value (exp(1000)) is
// integrated exactly.
PyResult greens_const_side_fn(const PyObj& g, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj free, get_attr(g, "free_symbols"));
  if (py_truth(free)) return PyObj::none();
  PyResult as_float = py_float(g);
  if (!as_float.ok()) {
    KO_TRY(PyObj numeric, sympy("N", {g}));
    if (numeric.is(Kind::Complex)) return PyErr::value("the expression is not real there");
    return exact_const_side(g, lo, hi);
  }
  // A constant whose terms cancel ((1 + x) log(1 + x) - x - x^2/2 at
  // x = 0.001) keeps its digits only in balls.
  const std::optional<double> settled = steps::settled_value_at(g, py_tuple_new({}), py_tuple_new({}));
  const PyObj value = settled ? PyObj::flt(*settled) : *as_float;
  // The side's length as typed: [1, 1.000000000001] is 1e-12 long, its
  // doubles 1.0000889e-12 apart.
  KO_TRY(double run, typed_span(lo, hi));
  KO_TRY(PyObj product, py_mul(value, PyObj::flt(run)));
  // Near the bottom of the doubles the constant may be a subnormal with few
  // digits, or the product may lose them; past the top, the product
  // overflows: it is formed exactly.
  const bool normal = std::isfinite(value.as_float()) && std::fabs(value.as_float()) >= DBL_MIN &&
                      std::isfinite(product.as_float()) && std::fabs(product.as_float()) >= 0x1p-900;
  if (!normal && !py_eq(g, PyObj::integer(0))) return exact_const_side(g, lo, hi);
  return product;
}

// The integral of F over [lo, hi] through `points` (a List, or None) as
// the definite integral's quadrature gives it (quad_beyond_doubles), with
// its sum in big floats where it lies within the doubles.
Result<SideIntegral> side_quadrature(const PyObj& F, const PyObj& lo, const PyObj& hi, const PyObj& points) {
  KO_TRY(hw::QuadEnd l, hw::quad_end_of(lo));
  KO_TRY(hw::QuadEnd h, hw::quad_end_of(hi));
  Result<hw::ScaledQuad> q = hw::quad_rising_scaled(F, l, h, points, BigFloat::from_d(1.0, 53));
  if (q.ok() && q->value.is(Kind::Float)) return SideIntegral{std::move(q->value), std::move(q->summed)};
  // Beyond the doubles, or refused: the definite integral's road as it
  // stands, which takes a value beyond them in big floats.
  KO_TRY(PyObj value, quad_beyond_doubles(F, lo, hi, points));
  return SideIntegral{std::move(value), std::nullopt};
}

// The same through the kinks and narrow peaks the definite integral breaks
// at (calculus:mass_points) where g holds an absolute value, or where the
// sums over the whole side do not converge: a field kinked along a line
// inside the rectangle (y sqrt((x - 0.3)^2), (x - y) sqrt((x - y)^2)) is
// kinked where the line crosses a side, where the sums settle slowly or
// not at all, and may agree to 1e-12 with their last digits wrong.
Result<SideIntegral> side_through_kinks(const PyObj& g, const PyObj& v, const PyObj& F, const PyObj& lo,
                                        const PyObj& hi) {
  const bool absolute = g.is(Kind::Expr) && has_sign_to_settle(sym::expr_of(g));
  std::optional<Result<SideIntegral>> whole;
  if (!absolute) {
    whole = side_quadrature(F, lo, hi, PyObj::none());
    if (whole->ok() || !(whole->err() == hw::err_not_converged())) return std::move(*whole);
  }
  KO_TRY(PyObj points, hw("calculus:mass_points", {g, v, lo, hi}));
  if (points.is_none() && whole) return std::move(*whole);
  return side_quadrature(F, lo, hi, points);
}

// A constant side integrand's integral g (hi - lo) between the typed ends,
// settled in balls to some 64 bits past its rounding, for the circulation
// to add before rounding once: the double product of g's value and the
// side's length rounds twice (sin(y) along y = -1.19363 and y = -1.11475
// over [1.56851, 1.57903] sums to 7 units off). Nothing where the balls do
// not settle it.
std::optional<BigFloat> const_side_in_balls(const PyObj& g, const PyObj& lo, const PyObj& hi) {
  Result<PyObj> exact_hi = exact_rational(hi), exact_lo = exact_rational(lo);
  if (!exact_hi.ok() || !exact_lo.ok()) return std::nullopt;
  PyResult length = py_sub(*exact_hi, *exact_lo);
  PyResult product = length.ok() ? py_mul(g, *length) : length;
  if (!product.ok() || !product->is(Kind::Expr)) return std::nullopt;
  const sym::Expr& e = sym::expr_of(*product);
  auto attempt = [&](uint64_t p) -> sym::BallValue {
    sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(e, sym::BallPointSeed{}, 0, p);
    if (!jet.ok()) return jet.issue();
    return std::move(jet).value()[0];
  };
  sym::BallValue settled = settled_ball(attempt);
  if (!settled.ok()) return std::nullopt;
  return settled.value().mid;
}

// A side's integral, its integrand compiled with the bits its cancellation
// takes there ((cos(1e-20) - 1) x along the top). Where that comes to 0 or
// below the normal doubles from values near the bottom of the doubles at
// every probed point, those values may lie below the floor of the
// quadrature's own probe, which then sees no loss, and hold only their
// rounding: cos(y/10^200) - 1 + (y/10^200)^2/2 is 1e-1600 beside terms of
// 1 along [0, 1e-200], and its integral, 8.3e-1803, came to 0. The side's
// probe then reaches as deep as the area's (digits_probe.h), and the side
// is integrated again with the bits it finds, or refused
// (hw::err_cancels_too_far) where they reach no value either.
Result<SideIntegral> greens_side_fn(const PyObj& g, const PyObj& v, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj F, quad_integrand(g, v, lo, hi));
  KO_TRY(SideIntegral side, side_through_kinks(g, v, F, lo, hi));
  KO_TRY(double shown, output_double(side.value));
  if (std::fabs(shown) >= DBL_MIN) return side;
  KO_TRY(double l, py_to_float(lo));
  KO_TRY(double h, py_to_float(hi));
  KO_TRY(bool bottom, near_the_bottom_at_probe(F, {{l, h}}));
  if (!bottom) return side;
  const PyObj names = names_of({py_str(v) == "x" ? "x" : "y"});
  KO_TRY(ExtraBits extra, bits_for_digits(g, names, {lo, hi}));
  if (!extra) return side;
  KO_TRY(PyObj deep, quad_integrand_at(g, v, extra, 0));
  KO_TRY(PyObj again, quad_beyond_doubles(deep, lo, hi, PyObj::none()));
  return SideIntegral{std::move(again), std::nullopt};
}

// |F| along a side: at (t, fixed) when the side runs in x, else (fixed, t).
PyObj abs_along_fn(const PyObj& F, const PyObj& fixed, bool runs_in_x) {
  return py_function_new([F, fixed, runs_in_x](PyArgs args) -> PyResult {
    const PyObj t = args.empty() ? PyObj::none() : args[0];
    const PyObj xy[] = {runs_in_x ? t : fixed, runs_in_x ? fixed : t};
    KO_TRY(PyObj v, py_call(F, xy));
    return py_abs(v);
  });
}

// The size of the boundary integrals: |P| integrated along the bottom and
// top, |Q| along the right and left side, by the 32-point rule in doubles.
// The circulation is their signed sum and keeps their rounding, so a
// circulation of 0 (a conservative field) is compared on this size; the
// double integral of a curl that vanishes has no size of its own.
PyResult boundary_size_of(const PyObj& P2, const PyObj& Q2, const PyObj& a, const PyObj& b, const PyObj& c,
                          const PyObj& d) {
  const PyObj order = PyObj::integer(32);
  KO_TRY(PyObj bottom, gl_integrate(abs_along_fn(P2, c, true), a, b, order));
  KO_TRY(PyObj top, gl_integrate(abs_along_fn(P2, d, true), a, b, order));
  KO_TRY(PyObj right, gl_integrate(abs_along_fn(Q2, b, false), c, d, order));
  KO_TRY(PyObj left, gl_integrate(abs_along_fn(Q2, a, false), c, d, order));
  return py_fsum(py_list_new({bottom, top, right, left}));
}

// Where a side passes the largest double on the way (e^(x + y) at x = y =
// 355), the same rules in 30-digit big floats, the size as a double (the
// largest one past it).
PyResult boundary_size(const PyObj& Pe, const PyObj& Qe, const PyObj& a, const PyObj& b, const PyObj& c,
                       const PyObj& d) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj P2, compile_double(Pe, names));
  KO_TRY(PyObj Q2, compile_double(Qe, names));
  PyResult size = boundary_size_of(P2, Q2, a, b, c, d);
  const bool overflowed = size.ok() ? std::isinf(size->as_float()) : beyond_the_doubles(size.err());
  if (!overflowed) return size;
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(PyObj PW, compile_wide(Pe, names));
  KO_TRY(PyObj QW, compile_wide(Qe, names));
  KO_TRY(std::vector<PyObj> w, wide_bounds({a, b, c, d}));
  KO_TRY(PyObj big, boundary_size_of(PW, QW, w[0], w[1], w[2], w[3]));
  KO_TRY(PyObj as_double, py_float(big));
  return PyObj::flt(std::min(as_double.as_float(), DBL_MAX));
}

// The size of the area integral's parts, the rule of |Q_x - P_y|: from the
// double rules where they settled within the doubles, else the size of the
// value itself, which the big floats settled.
PyResult area_scale(const PyResult& settled, const PyObj& double_integral) {
  if (settled.ok()) {
    KO_TRY(PyObj scale, py_getitem(*settled, PyObj::integer(1)));
    if (std::isfinite(scale.as_float())) return scale;
  }
  return py_abs(double_integral);
}

// g(t, fixed) along a side running in x (runs_in_x), else g(fixed, t); |g|
// where `absolute`.
PyObj along_fn(const PyObj& g, const PyObj& fixed, bool runs_in_x, bool absolute) {
  return py_function_new([g, fixed, runs_in_x, absolute](PyArgs args) -> PyResult {
    const PyObj t = args.empty() ? PyObj::none() : args[0];
    const PyObj xy[] = {runs_in_x ? t : fixed, runs_in_x ? fixed : t};
    KO_TRY(PyObj v, py_call(g, xy));
    return absolute ? py_abs(v) : PyResult(v);
  });
}

// The circulation by the n-point rule along each side, in big floats at the
// working precision: the bottom and the right side counted forward, the top
// and the left side backward; with `absolute`, the size of the four side
// integrals instead.
PyResult boundary_rule(const PyObj& P, const PyObj& Q, const std::vector<PyObj>& w, const PyObj& n,
                       bool absolute) {
  KO_TRY(PyObj bottom, gl_integrate(along_fn(P, w[2], true, absolute), w[0], w[1], n));
  KO_TRY(PyObj right, gl_integrate(along_fn(Q, w[1], false, absolute), w[2], w[3], n));
  KO_TRY(PyObj top, gl_integrate(along_fn(P, w[3], true, absolute), w[0], w[1], n));
  KO_TRY(PyObj left, gl_integrate(along_fn(Q, w[0], false, absolute), w[2], w[3], n));
  KO_TRY(PyObj forward, py_add(bottom, right));
  KO_TRY(PyObj backward, py_add(top, left));
  return absolute ? py_add(forward, backward) : py_sub(forward, backward);
}

// The circulation, whose sides' integrals cancel far below their size
// (Q = -cos(x) over [0, 2 pi as a double] x [0, 1]: 1 - cos(2 pi) = 3e-32
// beside sides of 1), settled in its own digits by the sides' rules in big
// floats at rising precision (settled_in_own_digits). The sides run between
// the doubles' corners, as the double integral's rectangle does. P and Q
// are taken with the bits their own terms lose over the rectangle: log(1 +
// x y) - x y over [0, 1e-50]^2 reads as -x y at any precision short of some
// 700 bits, where two precisions agree on a wrong value.
Result<BigFloat> circulation_in_own_digits(const Curl2& field, const std::vector<PyObj>& rectangle) {
  KO_TRY(PyObj names, names_xy());
  auto own_bits = [&](const PyObj& e) {
    Result<ExtraBits> extra = bits_for_digits(e, names, rectangle);
    return extra.ok() ? *extra : ExtraBits{};
  };
  CompiledAtPrecision P(field.Pe, names, own_bits(field.Pe)), Q(field.Qe, names, own_bits(field.Qe));
  auto rule_of = [&](const std::vector<PyObj>& orders, bool absolute) -> PyResult {
    KO_TRY(PyObj p, P.get());
    KO_TRY(PyObj q, Q.get());
    KO_TRY(std::vector<PyObj> w, wide_bounds({rectangle[0], rectangle[1], rectangle[2], rectangle[3]}));
    return boundary_rule(p, q, w, orders[0], absolute);
  };
  auto rule = [&](const std::vector<PyObj>& orders) { return rule_of(orders, false); };
  auto abs_rule = [&](const std::vector<PyObj>& orders) { return rule_of(orders, true); };
  return settled_in_own_digits(rule, abs_rule, orders_2d(), 1);
}

// Whether the sides' sum cancelled below kCancelledPart of their size: the
// larger of `boundary` and the sides' own sizes summed in big floats, which
// never pass the boundary's. The rules of |P| and |Q| in doubles lose the
// values whose terms cancel there or lie below the doubles (Q = cos(x y) -
// 1 + (x y)^2/2 + y^2 over [0, 1e-100]^2 reads as 0 along both sides in
// doubles), and the sides 3.3e-301 and -3.3e-301 sum to 0 beside them.
Result<bool> sides_cancelled(const std::vector<PyObj>& sides, const PyObj& sum, const PyObj& boundary) {
  BigFloat size = BigFloat::from_si(0, 64), part(64);
  for (const PyObj& s : sides) {
    std::optional<BigFloat> side = to_bigfloat(s);
    if (!side) return PyErr::type("a side's integral is not a number");
    mpfr_abs(part.get(), side->get(), MPFR_RNDN);
    mpfr_add(size.get(), size.get(), part.get(), MPFR_RNDU);
  }
  KO_TRY(double in_doubles, py_to_float(boundary));
  if (mpfr_cmp_d(size.get(), in_doubles) < 0) mpfr_set_d(size.get(), in_doubles, MPFR_RNDN);
  std::optional<BigFloat> total = to_bigfloat(sum);
  if (!total) return PyErr::type("the sides' sum is not a number");
  mpfr_abs(part.get(), total->get(), MPFR_RNDN);
  mpfr_mul_d(size.get(), size.get(), kCancelledPart, MPFR_RNDN);
  return bool(mpfr_less_p(part.get(), size.get()));
}

// Whether an output value is not 0 but has the nearest double 0: a value
// that the answer refuses as too small, at its size.
Result<bool> below_every_double(const PyObj& v) {
  KO_TRY(double nearest, output_double(v));
  if (nearest != 0) return false;
  std::optional<BigFloat> big = to_bigfloat(v);
  return big && mpfr_regular_p(big->get());
}

// The circulation shown: the sum of the sides, unless it cancels below
// kCancelledPart of their size (sides_cancelled), where it holds only their
// rounding: there 0 where the curl is 0 as an expression (a conservative
// field, whose circulation Green's theorem makes 0; a field that is not
// smooth on the rectangle shows a sum far from 0, which the theorem's test
// refuses); the double integral where that lies below every double, which
// the theorem makes the circulation, and which the answer refuses as too
// small at its size (cos(x y) - 1 + (x y)^2/2 + y over [0, 1e-200]^2 is
// 8.3e-1803 beside sides of 5e-401, which no precision the settling takes
// resolves); 0 where the curl's integral is exactly 0 by the rectangle's
// symmetry (`curl_integral_zero`, the curl g'(x) - g'(y) over a square);
// else the circulation settled in its own digits, but refused where that
// is 0 at every precision it takes beside a double integral that is not 0.
PyResult shown_circulation(const Curl2& field, const std::vector<PyObj>& rectangle, const std::vector<PyObj>& sides,
                           PyObj circulation, const PyObj& boundary, const PyObj& double_integral,
                           sym::FnRef<Result<bool>()> curl_integral_zero) {
  KO_TRY(bool cancelled, sides_cancelled(sides, circulation, boundary));
  if (!cancelled) return circulation;
  if (py_eq(field.curl, PyObj::integer(0))) return PyObj::flt(0.0);
  KO_TRY(bool too_small, below_every_double(double_integral));
  if (too_small) return double_integral;
  KO_TRY(bool zero, curl_integral_zero());
  if (zero) return PyObj::flt(0.0);
  KO_TRY(BigFloat settled, circulation_in_own_digits(field, rectangle));
  std::optional<BigFloat> area = to_bigfloat(double_integral);
  if (settled.is_zero() && !(area && area->is_zero())) return hw::err_cancels_too_far();
  return output_value(settled);
}

// Whether two outputs agree within 2^-kSettledDigitsBits of the second:
// in every digit the settling holds.
Result<bool> digits_agree(const PyObj& one, const PyObj& other) {
  KO_TRY(double u, output_double(one));
  KO_TRY(double v, output_double(other));
  return std::fabs(u - v) <= std::ldexp(std::fabs(v), -kSettledDigitsBits);
}

// The circulation shown and the size of the boundary integrals
// (boundary_size) that the theorem's test compares it on.
struct Circulation {
  PyObj value, boundary;
};

// The circulation as the signed sum of the four sides of the rectangle (a,
// b, c, d), shown as shown_circulation shows it. Where a side's values lie
// beyond every probe's reach (hw::err_cancels_too_far of its integral),
// the double integral where that lies below every double, which Green's
// theorem makes the circulation, and which the answer refuses as too small
// at its size (the boundary's size then 0, which nothing compares); else
// that refusal.
Result<Circulation> circulation_by_sides(const Curl2& field, const std::vector<PyObj>& rectangle,
                                         const PyObj& double_integral, sym::FnRef<Result<bool>()> curl_integral_zero) {
  const PyObj &a = rectangle[0], &b = rectangle[1], &c = rectangle[2], &d = rectangle[3];
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  const PyObj plus = PyObj::integer(1);
  KO_TRY(PyObj minus, py_neg(plus));
  KO_TRY(PyObj bottom, fixed(field.Pe, y, c));
  KO_TRY(PyObj right, fixed(field.Qe, x, b));
  KO_TRY(PyObj top, fixed(field.Pe, y, d));
  KO_TRY(PyObj left, fixed(field.Qe, x, a));
  const Side sides[] = {
      {bottom, x, a, b, plus},
      {right, y, c, d, plus},
      {top, x, a, b, minus},
      {left, y, c, d, minus},
  };
  std::vector<SideIntegral> contributions;
  contributions.reserve(4);
  for (const Side& side : sides) {
    // A side 0 as written (x (sin(x)^2 + cos(x)^2 - 1) at x = 1, or
    // log(y^2) - 2 log(y) along y > 0 once the log's sign is settled), whose
    // values are the rounding of parts that cancel, is 0.
    KO_TRY(bool zero_side, side_zero_as_written(side));
    KO_TRY(PyObj val, zero_side ? PyResult(PyObj::flt(0.0)) : greens_const_side_fn(side.g, side.lo, side.hi));
    SideIntegral integral{std::move(val), std::nullopt};
    if (!zero_side && integral.value.is(Kind::Float) && integral.value.as_float() != 0)
      integral.summed = const_side_in_balls(side.g, side.lo, side.hi);
    if (integral.value.is_none()) {
      Result<SideIntegral> along = greens_side_fn(side.g, side.v, side.lo, side.hi);
      if (!along.ok() && along.err() == hw::err_cancels_too_far()) {
        KO_TRY(bool too_small, below_every_double(double_integral));
        if (too_small) return Circulation{double_integral, PyObj::flt(0.0)};
      }
      // A side whose sums do not resolve it (sin(y)^2 + cos(y)^2 - 1 along
      // it) takes the definite integral's road past them: 0 as written, or
      // the Taylor models.
      if (!along.ok() && unresolved_by_sums(along.err())) {
        Result<BigFloat> I = unresolved_integral(side.g, side.v, side.lo, side.hi, along.err());
        along = I.ok() ? Result<SideIntegral>(SideIntegral{output_value(*I), std::nullopt})
                       : Result<SideIntegral>(I.err());
      }
      KO_TRY(integral, std::move(along));
    }
    KO_TRY(SideIntegral signed_integral, signed_side(std::move(integral), py_eq(side.sign, PyObj::integer(1))));
    contributions.push_back(std::move(signed_integral));
  }
  std::vector<PyObj> signed_values;
  for (const SideIntegral& s : contributions) signed_values.push_back(s.value);
  KO_TRY(PyObj boundary, boundary_size(field.Pe, field.Qe, a, b, c, d));
  if (std::optional<PyObj> exact = exact_circulation(sides))
    return Circulation{std::move(*exact), std::move(boundary)};
  KO_TRY(PyObj sides_sum, circulation_of(contributions));
  KO_TRY(PyObj shown, shown_circulation(field, rectangle, signed_values, std::move(sides_sum), boundary,
                                        double_integral, curl_integral_zero));
  return Circulation{std::move(shown), std::move(boundary)};
}

}  // namespace

PyResult greens_theorem(PyArgs args) {
  const DeepProbeScope deep_probe;
  const PyObj& a = args[2];
  const PyObj& b = args[3];
  const PyObj& c = args[4];
  const PyObj& d = args[5];
  KO_CHECK(require_rectangle(a, b, c, d));
  KO_TRY(Curl2 field, read_curl(args[0], args[1]));
  // A curl with a pole on the rectangle has no integral, which the rules,
  // blind to its boundary and its centre, and the fold about its middle
  // (2/x over [-1, 1]^2 folds to 0) would not tell. Nor does the theorem
  // hold for a field with a pole there, whose curl may have none (the
  // vortex -y/(x^2 + y^2), x/(x^2 + y^2) has the curl 0 wherever it has
  // one); a point where a denominator vanishes but the field and its curl
  // tend to one value (x sqrt(x^2 + y^2), whose curl x^2/sqrt(x^2 + y^2) +
  // sqrt(x^2 + y^2) tends to 0 at the origin) is no pole.
  // Nor for a field with no real value there, whose curl may have one
  // (P = (sin(x)^2 + cos(x)^2 - 1) sqrt(-y) has the curl 0 as written).
  KO_TRY(IntegrationDomain rectangle, box_domain({{a, b}, {c, d}}));
  for (const PyObj* part : {&field.Pe, &field.Qe}) KO_CHECK(require_real_as_written(*part, rectangle, "rectangle"));
  KO_CHECK(require_nonvanishing_factors(field.curl, rectangle, "rectangle"));
  // A curl 0 as written (the vortex's away from its pole: 1/r^2 - 2 x^2/r^4
  // + 1/r^2 - 2 y^2/r^4), or odd under the swap of x and y over a square
  // (P = g(y), Q = g(x)), integrates to an exact 0, which no rule need
  // tell; the sides' circulation is weighed against it.
  KO_TRY(const bool swap_zero, rectangle_zero_by_swap(field.curl, a, b, c, d));
  KO_TRY(const bool exact_zero, swap_zero ? Result<bool>(true) : zero_as_written(field.curl, rectangle, "rectangle"));
  KO_TRY(PyObj xy, names_xy());
  PyResult settled = py_tuple_new({PyObj::flt(0.0), PyObj::flt(0.0)});
  // A curl with a root at a point (x^2/sqrt(x^2 + y^2) + sqrt(x^2 + y^2))
  // takes the rectangle's roads after its own, which map the root away: the
  // own orders agree there on values wrong in their last digits; not where
  // the own search found narrow peaks, which the map bends beyond the
  // search's reach. Where the rectangle's roads refuse within their share
  // of the work, the own road's value stands.
  const bool at_point = !exact_zero && root_at_a_point(field.curl, a, b, c, d);
  // A rounded tip the rules as typed take first takes the rectangle's
  // roads, which map it, only where the own pass left its last digit open.
  const bool tip_first = !exact_zero && !at_point && tip_typed_first(field.curl, a, b, c, d);
  bool tip_left_open = tip_first;
  bool by_map = false;
  // The probe's refusal of a curl whose cancellation passes its reach,
  // which the balls below may still tell.
  std::optional<PyErr> unprobed;
  // The search for narrow peaks that the rules in doubles cut at, where it
  // found none: a root at a point is mapped away only then.
  bool whole_rectangle = false;
  // The cuts of the search for narrow peaks that the rules in doubles took,
  // where it resolved what it found away from the corners: the pass to the
  // nearest double takes the same pieces.
  std::optional<SideCuts> nearest_cuts;
  // A curl kinked along a line inside (P = y sqrt((x - y)^2)) takes the
  // rectangle's roads first, which cut it there: the own rules would step
  // across the kink. Where those refuse, the own rules run as before.
  std::optional<PyObj> cut_value;
  if (!exact_zero && kinked_along_planes(field.curl, {a, b, c, d})) {
    PyResult by_cut =
        within_share_of_work_left([&] { return integral_over_rectangle(field.curl, a, b, c, d, "rectangle"); });
    if (by_cut.ok()) cut_value = std::move(*by_cut);
  }
  // A polynomial curl over the sides as typed, exactly, before any test of
  // the rules' digits refuses it: the rules keep the rounding of the typed
  // middle and half width (4.3999999999999995 for 4.4), and the values in
  // doubles of (x - 10^6)^12 near 10^6 only a few of their digits.
  std::optional<PyObj> exact_polynomial;
  if (!exact_zero && !cut_value) {
    KO_TRY(exact_polynomial, polynomial_over_sides(field.curl, {a, b, c, d}));
  }
  if (cut_value) {
    settled = err_not_settled();
  } else if (!exact_zero && !exact_polynomial) {
    Result<CompiledForDoubles> compiled = compile_for_doubles(field.curl, xy, {a, b, c, d});
    if (!compiled.ok() && !refused_as_unresolved(compiled.err())) return compiled.err();
    if (!compiled.ok()) {
      unprobed = compiled.err();
    } else if (compiled->underflows) {
      settled = left_to_big_floats();
    } else {
      Result<BoxCuts> cuts = rectangle_cuts(field.curl, {a, b, c, d}, MassSearch::Rule);
      whole_rectangle = cuts.ok() && !cuts->any() && !cuts->unresolved && !cuts->edge_peak;
      if (cuts.ok() && !cuts->unresolved && !cuts->edge_peak) nearest_cuts = cuts->at;
      settled = settled_over_rectangle(field.curl, compiled->F, {a, b, c, d}, false, 1e-300,
                                       cuts.ok() ? &*cuts : nullptr);
    }
  }
  auto wide = [&]() -> PyResult {
    KO_TRY(PyObj names, names_xy());
    KO_TRY(PyObj W, compile_wide_holding_digits(field.curl, names, {a, b, c, d}));
    KO_TRY(std::vector<PyObj> w, wide_bounds({a, b, c, d}));
    PyObj wide_value = rule2_fn(W, w[0], w[1], const_fn(w[2]), const_fn(w[3]), false);
    PyObj wide_scale = rule2_fn(W, w[0], w[1], const_fn(w[2]), const_fn(w[3]), true);
    return cubature_until_settled(wide_value, wide_scale, orders_2d(), 0.0);
  };
  bool cancelled = false;
  PyResult shown = exact_polynomial ? PyResult(*exact_polynomial)
                   : unprobed       ? PyResult(*unprobed)
                                    : shown_integral(settled, wide, exact_zero || py_eq(field.curl, PyObj::integer(0)),
                                                     "the double integral", &cancelled);
  if (nearest_cuts) {
    LastDigitsWork last_digits;
    auto pass = [&] {
      return with_nearest_double(std::move(shown), settled, field.curl, xy, {a, b, c, d}, *nearest_cuts);
    };
    UngradedValue passed = tip_first ? without_tip_grading(pass) : UngradedValue{pass(), false};
    shown = std::move(passed.value);
    tip_left_open = tip_first && !passed.settled;
  }
  // A curl whose parts cancel about the rectangle's middle (x y + 1 over
  // [-1e10, 1e10]^2 is 4e20 beside parts of 1e40, which the rules read as
  // 0) is integrated again folded about that middle.
  std::optional<Result<std::optional<PyObj>>> folded_curl;
  auto fold = [&]() -> Result<std::optional<PyObj>> {
    if (!folded_curl) folded_curl = folded_over_rectangle(field.curl, a, b, c, d);
    return *folded_curl;
  };
  // Whether balls enclosed the curl's integral within 2^-1075 of 0.
  bool enclosed_zero = false;
  auto curl_integral_zero = [&]() -> Result<bool> {
    if (exact_zero || enclosed_zero) return true;
    KO_TRY(std::optional<PyObj> folded, fold());
    return folded && is_exact_zero(*folded);
  };
  const std::vector<PyObj> unit = unit_box_bounds(2);
  auto on_unit_square = [&](const PyObj& g, bool* folded_cancelled) {
    return shown_over_rectangle(g, unit[0], unit[1], unit[2], unit[3], "the double integral", folded_cancelled);
  };
  // Where the folded curl cancels too (sin(x) over [0, 2 pi as a double]),
  // in big floats until settled in its own digits.
  auto own = [&] { return rectangle_in_own_digits(field.curl, a, b, c, d, orders_2d()); };
  PyResult area_integral = unprobed ? std::move(shown) : shown_folded(std::move(shown), cancelled, fold, on_unit_square, own);
  // Where the curl's own rules do not settle it, the curl is a rectangle's
  // integrand and takes the rectangle's roads (whose rules must settle its
  // square too, a second witness across a ridge); where those refuse too,
  // the own road's words stand. Parts that cancel past what the rules
  // resolve the rectangle's roads meet in the same words.
  // A curl whose parts cancel past what the rules resolve, smooth and
  // tiny (the curl of a field built on sin^2 + cos^2 - 1), balls enclose;
  // where the rectangle's roads were taken, they did, and the bound they
  // reached is told rather than the own road's words.
  std::optional<PyErr> own_refusal;
  if ((at_point || tip_left_open) && whole_rectangle && area_integral.ok()) {
    std::optional<TipLeftOpenByOwnRoad> told;
    if (tip_left_open) told.emplace(field.curl, std::vector<PyObj>{a, b, c, d});
    PyResult mapped =
        within_share_of_work_left([&] { return integral_over_rectangle(field.curl, a, b, c, d, "rectangle"); });
    by_map = mapped.ok();
    if (by_map) area_integral = std::move(mapped);
  }
  if (!area_integral.ok() && is_not_settled(area_integral.err())) {
    auto on_rectangle = [&] { return integral_over_rectangle(field.curl, a, b, c, d, "rectangle"); };
    PyResult by_rectangle = cut_value ? PyResult(*cut_value) : within_share_of_work_left(on_rectangle);
    if (by_rectangle.ok()) {
      own_refusal = area_integral.err();
      area_integral = std::move(by_rectangle);
    } else if (is_near_zero_bound(by_rectangle.err())) {
      area_integral = std::move(by_rectangle);
    }
  } else if (!area_integral.ok() && refused_as_unresolved(area_integral.err())) {
    area_integral = near_zero_or(area_integral.err(), field.curl, NamedBox{{"x", "y"}, {a, b, c, d}});
    enclosed_zero = area_integral.ok();
  }
  note_road_taken(field.curl, {a, b, c, d}, own_refusal.has_value() || by_map);
  KO_TRY(PyObj double_integral, std::move(area_integral));
  KO_TRY(PyObj scale, area_scale(settled, double_integral));

  KO_TRY(Circulation by_sides, circulation_by_sides(field, {a, b, c, d}, double_integral, curl_integral_zero));
  const PyObj &circulation = by_sides.value, &boundary = by_sides.boundary;
  // The rectangle's rules settle a curl whose parts cancel to a part of the
  // size of those parts (x e^(-10^4 (x + y - 1)^2) leaves 3e-14 of its
  // value open): its value stands only where the sides confirm its digits.
  if (own_refusal) {
    KO_TRY(bool confirmed, digits_agree(circulation, double_integral));
    if (!confirmed) return *own_refusal;
  }

  KO_TRY(PyObj gap, py_sub(circulation, double_integral));
  KO_TRY(PyObj diff, py_abs(gap));
  KO_TRY(PyObj size, py_abs(double_integral));
  KO_TRY(PyObj scaled, py_mul(PyObj::flt(0.001), scale));
  KO_TRY(PyObj sides_scaled, py_mul(PyObj::flt(0.001), boundary));
  const PyObj candidates[] = {size, scaled, sides_scaled, PyObj::flt(1e-12)};
  KO_TRY(PyObj reference, py_min_max(candidates, true));
  KO_TRY(PyObj allowed, py_mul(PyObj::flt(1e-8), reference));
  KO_TRY(bool disagree, py_lt(allowed, diff));
  if (disagree)
    return PyErr::value("the two sides of Green's theorem disagree numerically (is the field smooth on the rectangle?)");
  return dict({{"circulation", circulation}, {"double_integral", std::move(double_integral)}});
}

namespace {

// The two outputs, and the rectangle whose sides the circulation integrates.
struct GreensOutputs {
  PyObj got_double, got_circulation;
  PyObj a, b, c, d;
};

// The check's verdict on both outputs against the order-32 rule of `curl`
// over [r0, r1] x [r2, r3] (the inputs' rectangle, or [0, 1]^2 for the
// curl folded about its middle), with the higher orders that agree where
// `high_orders` asks for them: both outputs on the scale of the curl's
// parts, and a conservative field's circulation as its exact 0. Judged on
// the parts where the double integral is (judged_on_parts).
Result<Verdict> greens_verdict(const PyObj& curl, const std::vector<PyObj>& r,
                               const GreensOutputs& out, bool high_orders) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj G, compile_holding_digits(curl, names, r));
  KO_TRY(BoxCuts cuts, rectangle_cuts(curl, r, MassSearch::Check));
  if (cuts.unresolved) return unresolved_verdict();
  PyResult judged = rectangle_rules32(G, r, cuts);
  const PyObj tol = PyObj::flt(1e-10);
  // Near the bottom of the doubles both outputs are judged against the
  // curl's rule in big floats: the order-32 rules, and the higher orders
  // that agree, each run once.
  std::optional<PyResult> wide_rules[2];
  auto wide_at = [&](bool settled) -> PyResult {
    if (!high_orders) settled = false;
    std::optional<PyResult>& kept = wide_rules[settled ? 1 : 0];
    if (!kept) {
      kept = [&]() -> PyResult {
        KO_TRY(PyObj W, compile_wide_holding_digits(curl, names, r));
        KO_TRY(std::vector<PyObj> w, wide_bounds({r[0], r[1], r[2], r[3]}));
        if (settled) return settled_rules2(W, w[0], w[1], const_fn(w[2]), const_fn(w[3]));
        return order32_rules(W, w[0], w[1], const_fn(w[2]), const_fn(w[3]));
      }();
    }
    return *kept;
  };
  auto wide = [&] { return wide_at(false); };
  auto wide_settled = [&] { return wide_at(true); };
  // Where the doubles hold no scale, only a 0 that the rules cancelled to is
  // judged on the parts.
  PyObj parts = PyObj::flt(INFINITY);
  if (judged.ok()) {
    KO_TRY(parts, py_getitem(*judged, PyObj::integer(1)));
  }
  // A curl that is 0 as an expression (a conservative field) is judged
  // exactly as it stands.
  const bool vanishes = py_eq(curl, PyObj::integer(0));
  const bool on_parts = !vanishes && judged_on_parts(out.got_double, parts);
  const bool held = vanishes || parts_held(parts);
  if (std::optional<PyResult> r1 = wide_check(out.got_double, judged, wide, wide_settled, vanishes)) {
    KO_TRY(PyObj on_area, std::move(*r1));
    KO_TRY(PyObj on_sides, *wide_check(out.got_circulation, judged, wide, wide_settled, vanishes));
    KO_TRY(PyObj worst, max_or_zero(py_tuple_new({std::move(on_area), std::move(on_sides)})));
    return Verdict{std::move(worst), on_parts, held};
  }
  KO_TRY(PyObj rules, std::move(judged));
  KO_TRY(std::vector<PyObj> pair, unpack(rules, 2));
  const PyObj &expected = pair[0], &scale = pair[1];
  // The circulation in its own digits as the double integral is, which it
  // equals: the procedure settles sides that cancel. A conservative field's
  // is its 0, exactly.
  auto against = [&](const PyObj& reference) -> PyResult {
    KO_TRY(PyObj r1, cubature_residual(out.got_double, reference, scale, tol));
    PyObj r2 = exact_zero_verdict({out.got_circulation}).residual;
    if (!vanishes) {
      KO_TRY(r2, cubature_residual(out.got_circulation, reference, scale, tol));
    }
    return max_or_zero(py_tuple_new({std::move(r1), std::move(r2)}));
  };
  KO_TRY(PyObj residual, against(expected));
  KO_TRY(double first, py_to_float(residual));
  if (first <= kAcceptResidual || !high_orders) return Verdict{std::move(residual), on_parts, held};
  // Order 32 does not resolve every curl (sin(y) over 15 periods is off by
  // 3e-6): the settled higher orders judge then.
  KO_TRY(double size, py_to_float(scale));
  PyResult reference = rectangle_settled_rules(G, r, cuts, size);
  PyResult high = reference.ok() ? against(*reference) : reference;
  if (high.ok() && residual_passes(*high)) return Verdict{std::move(*high), on_parts, held};
  // Where no order resolves the curl (x sqrt(x^2 + y^2) is not smooth at
  // the middle of [-1, 1]^2), its rules refined where they differ, on cells
  // of the check's own orders.
  if (std::optional<double> refined = cuts.any() ? std::nullopt : check_refinement(G, r, cuts)) {
    KO_TRY(PyObj fine, against(PyObj::flt(*refined)));
    return Verdict{std::move(fine), on_parts, held};
  }
  KO_TRY(PyObj judged_high, std::move(high));
  return Verdict{std::move(judged_high), on_parts, held};
}

// The circulation on the check's own road, for outputs whose area rules
// cancel below what they resolve: Green's theorem makes the double integral
// the circulation of the field the procedure proved smooth, and the four
// sides are integrals of one variable, each right in its own digits by the
// checks' rule (gl_check_integral_in_own_digits). The curl of a Gaussian
// vortex off the middle of [0, 1]^2 cancels to the 4.1e-17 that the top
// side carries, which the area's rules in big floats reach only past the
// check's work. Nothing where a side fails, or the sides cancel among
// themselves below kCancelledPart of their sizes (their sum then holds
// only their rounding).
std::optional<double> boundary_reference(const Curl2& field, const std::vector<PyObj>& r) {
  Result<PyObj> x = sym_x(), y = sym_y();
  if (!x.ok() || !y.ok()) return std::nullopt;
  struct SideOf {
    const PyObj& component;
    const PyObj& fixed_var;
    const PyObj& at;
    const PyObj& lo;
    const PyObj& hi;
    const char* runs_in;
    double sign;
  };
  const SideOf sides[] = {
      {field.Pe, *y, r[2], r[0], r[1], "x", 1.0},
      {field.Qe, *x, r[1], r[2], r[3], "y", 1.0},
      {field.Pe, *y, r[3], r[0], r[1], "x", -1.0},
      {field.Qe, *x, r[0], r[2], r[3], "y", -1.0},
  };
  std::vector<double> terms;
  double size = 0;
  for (const SideOf& side : sides) {
    PyResult g = fixed(side.component, side.fixed_var, side.at);
    PyResult I = g.ok() ? gl_check_integral_in_own_digits(*g, side.lo, side.hi, names_of({side.runs_in}),
                                                           PyObj::none())
                        : g;
    Result<double> v = I.ok() ? py_to_float(*I) : Result<double>(I.err());
    if (!v.ok() || !std::isfinite(*v)) return std::nullopt;
    terms.push_back(side.sign * *v);
    size += std::fabs(*v);
  }
  const double total = fsum_doubles(terms);
  if (!(size > 0) || !(std::fabs(total) >= kCancelledPart * size)) return std::nullopt;
  return total;
}

// The residual of both outputs where the curl is 0 as written: only 0
// passes, and the sides' circulation by the 32- and 64-point rules in
// doubles is weighed against the size of their parts (the same rules of
// |P| and |Q|, or the sizes of their terms where those cancel): it passes where either rule cancels to 1e-9 of that size,
// and fails where both agree on more, as a field with a pole inside the
// rectangle would (the vortex's circulation about the origin is 2 pi).
// Where the rules neither cancel nor agree (sides too wavy for them, or
// whose values are the rounding of parts that cancel), the 0 stands on the
// curl as written.
PyResult zero_curl_residual(const Curl2& field, const std::vector<PyObj>& r, const GreensOutputs& out) {
  const Verdict zero = exact_zero_verdict({out.got_double, out.got_circulation});
  if (!residual_passes(zero.residual)) return zero.residual;
  const Result<std::optional<double>> sides = [&]() -> Result<std::optional<double>> {
    KO_TRY(PyObj names, names_xy());
    KO_TRY(PyObj P2, compile_double(field.Pe, names));
    KO_TRY(PyObj Q2, compile_double(field.Qe, names));
    auto at = [&](int64_t n, bool absolute) -> Result<double> {
      KO_TRY(PyObj v, boundary_rule(P2, Q2, r, PyObj::integer(n), absolute));
      return py_to_float(v);
    };
    KO_TRY(double size, at(32, true));
    KO_TRY(double coarse, at(32, false));
    KO_TRY(double fine, at(64, false));
    // The sides' parts where their own values are only the rounding of
    // parts that cancel (x (sin(x)^2 + cos(x)^2 - 1) along x = 1).
    using Sides = std::vector<std::pair<double, double>>;
    KO_TRY(Sides sides, sides_of(r));
    const std::optional<double> p = largest_terms_size(field.Pe, {"x", "y"}, sides);
    const std::optional<double> q = largest_terms_size(field.Qe, {"x", "y"}, sides);
    if (p && q) {
      const double widths = 2 * (sides[0].second - sides[0].first), heights = 2 * (sides[1].second - sides[1].first);
      size = std::max(size, *p * widths + *q * heights);
    }
    return zero_witness(coarse, fine, size);
  }();
  if (!sides.ok() || !*sides) return zero.residual;
  return PyObj::flt(**sides);
}

// Both outputs judged by the rectangle's check of the curl
// (rectangle_residual), which judges the values the rectangle's roads give:
// the larger of their residuals, the circulation's taken apart only where
// it is not the double integral's double.
PyResult outputs_on_rectangle_check(const PyObj& curl, const GreensOutputs& out) {
  KO_TRY(PyObj on_area, rectangle_residual(curl, out.a, out.b, out.c, out.d, out.got_double));
  if (!residual_passes(on_area) || py_eq(out.got_circulation, out.got_double)) return on_area;
  KO_TRY(PyObj on_sides, rectangle_residual(curl, out.a, out.b, out.c, out.d, out.got_circulation));
  return max_or_zero(py_tuple_new({std::move(on_area), std::move(on_sides)}));
}

}  // namespace

// Both outputs judged at order 32 over the rectangle, and where that does
// not pass the double integral in its own digits, against the curl folded
// about the rectangle's middle, and where both judge it on the parts,
// against the curl's integral settled in its own digits
// (plain_or_folded_residual).
PyResult residual_greens_theorem(const PyObj& inputs, const PyObj& outputs) {
  const DeepProbeScope deep_probe;
  KO_TRY(PyObj P, item(inputs, "P"));
  KO_TRY(PyObj Q, item(inputs, "Q"));
  KO_TRY(Curl2 field, read_curl(P, Q));
  GreensOutputs out;
  KO_TRY(out.c, item(inputs, "c"));
  KO_TRY(out.d, item(inputs, "d"));
  KO_TRY(out.a, item(inputs, "a"));
  KO_TRY(out.b, item(inputs, "b"));
  KO_TRY(out.got_double, item(outputs, "double_integral"));
  KO_TRY(out.got_circulation, item(outputs, "circulation"));
  const std::vector<PyObj> rectangle = {out.a, out.b, out.c, out.d};
  // Both outputs of a curl whose integral a swap shows 0 pass only as 0.
  KO_TRY(bool swap_zero, rectangle_zero_by_swap(field.curl, out.a, out.b, out.c, out.d));
  if (swap_zero) return exact_zero_verdict({out.got_double, out.got_circulation}).residual;
  // Nor do those of a curl 0 as written, which the sides witness.
  KO_TRY(IntegrationDomain domain, box_domain({{out.a, out.b}, {out.c, out.d}}));
  KO_TRY(bool written_zero, zero_as_written(field.curl, domain, "rectangle"));
  if (written_zero) return zero_curl_residual(field, rectangle, out);
  auto plain = [&](bool high_orders) { return greens_verdict(field.curl, rectangle, out, high_orders); };
  auto on_fold = [&]() -> std::optional<Result<Verdict>> {
    Result<std::optional<PyObj>> folded = folded_over_rectangle(field.curl, out.a, out.b, out.c, out.d);
    if (!folded.ok() || !*folded) return std::nullopt;
    if (is_exact_zero(**folded)) return Result<Verdict>(exact_zero_verdict({out.got_double, out.got_circulation}));
    return greens_verdict(**folded, unit_box_bounds(2), out, true);
  };
  // Both outputs against the circulation on the check's own road, or where
  // that has none, against the curl's integral settled in its own digits.
  auto own = [&]() -> PyResult {
    if (std::optional<double> boundary = boundary_reference(field, rectangle)) {
      const BigFloat circulation = BigFloat::from_d(*boundary, 53);
      KO_TRY(PyObj on_area, own_digits_residual(out.got_double, circulation));
      KO_TRY(PyObj on_sides, own_digits_residual(out.got_circulation, circulation));
      return max_or_zero(py_tuple_new({std::move(on_area), std::move(on_sides)}));
    }
    const Result<BigFloat> reference =
        rectangle_in_own_digits(field.curl, out.a, out.b, out.c, out.d, check_orders_2d());
    KO_TRY(PyObj on_area, own_digits_residual(out.got_double, reference));
    KO_TRY(PyObj on_sides, own_digits_residual(out.got_circulation, reference));
    return max_or_zero(py_tuple_new({std::move(on_area), std::move(on_sides)}));
  };
  // The own road's check, and the rectangle's, which judges the values the
  // rectangle's roads give: the one of the road the procedure took first.
  auto on_own_road = [&] { return plain_or_folded_residual(plain, on_fold, own); };
  auto by_rectangle = [&] { return outputs_on_rectangle_check(field.curl, out); };
  PyResult judged = residual_by_road(other_road_taken(field.curl, rectangle), on_own_road, by_rectangle);
  // Outputs of 0 that balls proved, where no rule resolves the curl: the
  // balls judge the area, and the sides witness the circulation.
  if (judged.ok() && residual_passes(*judged)) return judged;
  const bool zeros = exact_zero_verdict({out.got_double, out.got_circulation}).residual.as_float() == 0;
  if (!zeros || work_exhausted()) return judged;
  Result<bool> enclosed = enclosed_as_zero(field.curl, NamedBox{{"x", "y"}, rectangle});
  if (!enclosed.ok() || !*enclosed) return judged;
  return zero_curl_residual(field, rectangle, out);
}

}  // namespace ko::calculus
