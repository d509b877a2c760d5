// Plane curves given by two texts x(t) and y(t): their arc length, the line
// integrals of a scalar function and of a vector field along them, and their
// slope and concavity at a parameter value. Integrands are built exactly,
// with exact derivatives in t, and integrated numerically only at the end;
// the checks judge the integrals in their own digits, or on the scale of
// the integral of the integrand's size where it changes sign;
// the slope's derivatives are settled in balls at the parameter value as
// typed (0.3, not its double), and its check replays them from Taylor jets
// in balls there.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/cancelled_integral.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/integrals/short_interval.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

using namespace steps;

namespace {

// d/dt of an expression in t.
PyResult diff_t(const PyObj& e) {
  KO_TRY(PyObj t, sym_t());
  return sympy("diff", {e, t});
}

// sqrt(x'(t)^2 + y'(t)^2): the speed along the curve.
PyResult speed(const PyObj& X, const PyObj& Y) {
  KO_TRY(PyObj dX, diff_t(X));
  KO_TRY(PyObj dX2, py_pow(dX, PyObj::integer(2)));
  KO_TRY(PyObj dY, diff_t(Y));
  KO_TRY(PyObj dY2, py_pow(dY, PyObj::integer(2)));
  KO_TRY(PyObj S, py_add(dX2, dY2));
  return sympy("sqrt", {S});
}

// A field text in x and y read and moved onto the curve: field(X(t), Y(t)).
PyResult field_on_curve(const PyObj& text, const PyObj& X, const PyObj& Y) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj F, parse(text, names));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  PyObj map = py_dict_new({{x, X}, {y, Y}});
  return method(F, "subs", {map});
}

// f(r(t)) |r'(t)|.
PyResult scalar_integrand(const PyObj& f, const PyObj& curve) {
  const PyObj& X = items_of(curve)[0];
  const PyObj& Y = items_of(curve)[1];
  KO_TRY(PyObj G, field_on_curve(f, X, Y));
  KO_TRY(PyObj s, speed(X, Y));
  return py_mul(G, s);
}

// P(r(t)) x'(t) + Q(r(t)) y'(t); P is read and moved onto the curve before Q
// is read.
PyResult vector_integrand(const PyObj& P, const PyObj& Q, const PyObj& curve) {
  const PyObj& X = items_of(curve)[0];
  const PyObj& Y = items_of(curve)[1];
  KO_TRY(PyObj Pt, field_on_curve(P, X, Y));
  KO_TRY(PyObj Qt, field_on_curve(Q, X, Y));
  KO_TRY(PyObj dX, diff_t(X));
  KO_TRY(PyObj A, py_mul(Pt, dX));
  KO_TRY(PyObj dY, diff_t(Y));
  KO_TRY(PyObj B, py_mul(Qt, dY));
  return py_add(A, B);
}

// The checks' integral of D (an expression in t) over [t0, t1] in either
// order: the integral of e split at the tops of the bumps the checks find
// on their own road, in e itself and in the speed of the curve, whose bump
// (e^(-(t - c)^2/w^2) in y(t)) hides in a product f(r(t)) |r'(t)| beside
// the size of f. Each piece is integrated by gl_check_integral_in_own_digits.
PyResult gl_pieces_in_t(const PyObj& e, const PyObj& curve, const PyObj& t0, const PyObj& t1) {
  KO_TRY(double lo, py_to_float(t0));
  KO_TRY(double hi, py_to_float(t1));
  const PyObj names = names_of({"t"});
  KO_TRY(PyObj t, sym_t());
  KO_TRY(PyObj s, speed(items_of(curve)[0], items_of(curve)[1]));
  KO_TRY(std::vector<double> cuts, check_peaks(s, t, std::min(lo, hi), std::max(lo, hi)));
  if (cuts.empty()) return gl_check_integral_in_own_digits(e, t0, t1, names, PyObj::none());
  if (hi < lo) std::reverse(cuts.begin(), cuts.end());
  PyObj total = PyObj::flt(0.0);
  PyObj from = t0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    PyObj to = k < cuts.size() ? PyObj::flt(cuts[k]) : t1;
    KO_TRY(PyObj piece, gl_check_integral_in_own_digits(e, from, to, names, PyObj::none()));
    KO_TRY(PyObj piece_float, py_float(piece));
    KO_TRY(total, py_add(total, piece_float));
    from = std::move(to);
  }
  return total;
}

// The reference of the parametric checks, read as a double.
PyResult gl_reference_in_t(const PyObj& D, const PyObj& curve, const PyObj& t0, const PyObj& t1) {
  KO_TRY(PyObj reference, gl_pieces_in_t(D, curve, t0, t1));
  return py_float(reference);
}

// The same reference for |D|, at the same 20 digits: the size to which the
// reference is right where D changes sign; NaN where it gives nothing.
double magnitude_in_t(const PyObj& D, const PyObj& curve, const PyObj& t0, const PyObj& t1) {
  MpPrecGuard prec;
  if (!prec.enter("workdps", PyObj::integer(20)).ok()) return NAN;
  PyResult abs_d = sympy("Abs", {D});
  PyResult m = abs_d.ok() ? gl_reference_in_t(*abs_d, curve, t0, t1) : abs_d;
  Result<double> size = m.ok() ? py_to_float(*m) : Result<double>(m.err());
  return size.ok() ? std::fabs(*size) : NAN;
}

// A line integral's residual: `got` against the reference of D (an
// expression in t) over [t0, t1] on the plain road, judged on the scale of
// the integral of |D|; where that road has no finite reference (its rule's
// terms pass the largest double and cancel: x + y along (t, t) over
// [-1e300, 1e300]), on D folded about the middle of [t0, t1], where parts
// that cancel about it cancel in the expression itself (an odd integrand on
// a symmetric interval folds to 0).
PyResult plain_curve_residual(const PyObj& got, const PyObj& D, const PyObj& curve, const PyObj& t0,
                              const PyObj& t1);

// The plain roads' residual, or where they do not resolve a 0 or a value
// below the doubles (an integrand 0 as written along the curve), the rule
// in balls (plain_or_ball_rule).
PyResult curve_integral_residual(const PyObj& got, const PyObj& D, const PyObj& curve, const PyObj& t0,
                                 const PyObj& t1) {
  KO_TRY(PyObj t, sym_t());
  return plain_or_ball_rule(plain_curve_residual(got, D, curve, t0, t1), got, D, t, t0, t1, BigFloat::from_si(1, 53),
                            1e-10);
}

PyResult plain_curve_residual(const PyObj& got, const PyObj& D, const PyObj& curve, const PyObj& t0,
                              const PyObj& t1) {
  std::optional<double> reference;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
    PyResult r = gl_reference_in_t(D, curve, t0, t1);
    if (r.ok() && r->is(Kind::Float) && std::isfinite(r->as_float())) reference = r->as_float();
  }
  if (reference)
    return integral_residual(got, PyObj::flt(*reference), [&] { return magnitude_in_t(D, curve, t0, t1); }, 1e-10);
  KO_TRY(PyObj t, sym_t());
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj in_x, method(D, "subs", {t, x}));
  return folded_residual(got, in_x, t0, t1, false, 1e-10);
}

}  // namespace

// ---- Shared routines -------------------------------------------------------------------

PyResult parse_curve(const PyObj& xt, const PyObj& yt) {
  KO_TRY(PyObj X, parse(xt, names_of({"t"})));
  KO_TRY(PyObj Y, parse(yt, names_of({"t"})));
  return py_tuple_new({std::move(X), std::move(Y)});
}

PyResult curve_quad(const PyObj& integrand, const PyObj& curve, const PyObj& t0, const PyObj& t1) {
  // Equal ends need no test of the integrand, which may be undefined there.
  if (py_eq(t0, t1)) return PyObj::flt(0.0);
  KO_TRY(PyObj t, sym_t());
  KO_CHECK(hw("calculus:continuous_on", {integrand, t, t0, t1}));
  if (std::optional<PyResult> v = short_interval_quad(integrand, t, t0, t1)) return std::move(*v);
  // An integrand the probe saw as nothing but 0 takes the definite
  // integral's road before the sums, which would only climb through its
  // rounding ((atan(x) + atan(1/x) - pi/2) along a curve).
  bool only_zero = false;
  KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(integrand, t, t0, t1, &only_zero));
  EarlyRoad road;
  if (only_zero) {
    KO_TRY(std::optional<BigFloat> early, integral_before_sums(integrand, t, t0, t1, road));
    if (early) return output_value(*early);
  }
  KO_TRY(PyObj fn, quad_integrand_at(integrand, t, extra, 0));
  // A bump of the curve or of the integrand narrower than the nodes'
  // spacing over [t0, t1] adds what the nodes would step over: its top is a
  // break point. The curve's bumps and valleys are looked for in its speed,
  // which a product f(r(t)) |r'(t)| hides beside the size of f.
  KO_TRY(PyObj dX, diff_t(items_of(curve)[0]));
  KO_TRY(PyObj dY, diff_t(items_of(curve)[1]));
  KO_TRY(PyObj s, speed(items_of(curve)[0], items_of(curve)[1]));
  KO_TRY(bool forward, py_lt(t0, t1));
  const PyObj& lo = forward ? t0 : t1;
  const PyObj& hi = forward ? t1 : t0;
  KO_TRY(std::vector<PyObj> points, bump_break_points({dX, dY}, s, t, lo, hi));
  // An arc length integrates the speed itself.
  if (!py_eq(integrand, s)) {
    KO_TRY(std::vector<PyObj> of_integrand, bump_break_points({dX, dY}, integrand, t, lo, hi));
    KO_TRY(points, merged_points(std::move(points), of_integrand));
  }
  if (points.empty()) return quad_output_settled(integrand, t, fn, t0, t1, PyObj::none(), road);
  // The quadrature takes its break points in the order it meets them.
  if (!forward) std::reverse(points.begin(), points.end());
  return quad_output_settled(integrand, t, fn, t0, t1, py_list_new(std::move(points)), road);
}

// ---- Parametric arc length --------------------------------------------------------------

PyResult parametric_arc_length(PyArgs args) {
  const PyObj& t0 = args[2];
  const PyObj& t1 = args[3];
  KO_TRY(bool forward, py_lt(t0, t1));
  if (!forward) return PyErr::value("the parameter interval needs t0 < t1");
  KO_TRY(PyObj curve, parse_curve(args[0], args[1]));
  // The speed holds only the derivatives, which may be real where the curve
  // is not (t + log(t - 5)).
  KO_TRY(PyObj t, sym_t());
  for (const PyObj& c : items_of(curve)) KO_CHECK(real_beside_its_derivative(c, t, t0, t1));
  KO_TRY(PyObj D, speed(items_of(curve)[0], items_of(curve)[1]));
  KO_TRY(PyObj v, quad_within_doubles(curve_quad(D, curve, t0, t1), "parametric_arc_length", "arc_length"));
  return dict({{"arc_length", v}});
}

PyResult residual_parametric_arc_length(const PyObj& inputs, const PyObj& outputs) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
  KO_TRY(PyObj t0, item(inputs, "t0"));
  KO_TRY(PyObj t1, item(inputs, "t1"));
  KO_TRY(PyObj xt, item(inputs, "xt"));
  KO_TRY(PyObj yt, item(inputs, "yt"));
  KO_TRY(PyObj curve, parse_curve(xt, yt));
  KO_TRY(PyObj D, speed(items_of(curve)[0], items_of(curve)[1]));
  KO_TRY(PyObj reference, gl_reference_in_t(D, curve, t0, t1));
  mp_set_prec(prec.saved());
  KO_TRY(PyObj got, item(outputs, "arc_length"));
  // A speed of one sign: the reference is right in its own digits.
  return one_sign_integral_residual(got, reference, 1e-10);
}

// ---- Line integrals ----------------------------------------------------------------------

PyResult line_integral_scalar(PyArgs args) {
  const PyObj& t0 = args[3];
  const PyObj& t1 = args[4];
  KO_TRY(bool forward, py_lt(t0, t1));
  if (!forward) return PyErr::value("the parameter must run forward (t0 < t1) for an integral with respect to arc length");
  KO_TRY(PyObj curve, parse_curve(args[1], args[2]));
  KO_TRY(PyObj D, scalar_integrand(args[0], curve));
  KO_TRY(PyObj v, quad_within_doubles(curve_quad(D, curve, t0, t1), "line_integral_scalar", "line_integral"));
  return dict({{"line_integral", v}});
}

PyResult line_integral_vector(PyArgs args) {
  // Any order of the ends: reversed ends negate the value, equal ends give 0.
  KO_TRY(PyObj curve, parse_curve(args[2], args[3]));
  KO_TRY(PyObj D, vector_integrand(args[0], args[1], curve));
  KO_TRY(PyObj v,
         quad_within_doubles(curve_quad(D, curve, args[4], args[5]), "line_integral_vector", "line_integral"));
  return dict({{"line_integral", v}});
}

PyResult residual_line_integral_scalar(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj t0, item(inputs, "t0"));
  KO_TRY(PyObj t1, item(inputs, "t1"));
  KO_TRY(PyObj xt, item(inputs, "xt"));
  KO_TRY(PyObj yt, item(inputs, "yt"));
  PyObj D, curve;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
    KO_TRY(curve, parse_curve(xt, yt));
    KO_TRY(PyObj f, item(inputs, "f"));
    KO_TRY(D, scalar_integrand(f, curve));
  }
  KO_TRY(PyObj got, item(outputs, "line_integral"));
  return curve_integral_residual(got, D, curve, t0, t1);
}

PyResult residual_line_integral_vector(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj t0, item(inputs, "t0"));
  KO_TRY(PyObj t1, item(inputs, "t1"));
  KO_TRY(PyObj got, item(outputs, "line_integral"));
  // Equal ends have no integrand: their 0 is judged as it was.
  if (py_eq(t0, t1)) return integral_residual(got, PyObj::flt(0.0), NAN, 1e-10);
  KO_TRY(PyObj xt, item(inputs, "xt"));
  KO_TRY(PyObj yt, item(inputs, "yt"));
  PyObj D, curve;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
    KO_TRY(curve, parse_curve(xt, yt));
    KO_TRY(PyObj P, item(inputs, "P"));
    KO_TRY(PyObj Q, item(inputs, "Q"));
    KO_TRY(D, vector_integrand(P, Q, curve));
  }
  return curve_integral_residual(got, D, curve, t0, t1);
}

// ---- Parametric slope --------------------------------------------------------------------

PyResult parametric_slope(PyArgs args) {
  const PyObj& t0 = args[2];
  KO_TRY(PyObj curve, parse_curve(args[0], args[1]));
  const PyObj& X = items_of(curve)[0];
  const PyObj& Y = items_of(curve)[1];
  KO_TRY(PyObj t, sym_t());
  const PyObj names = names_of({"t"});
  const PyObj point = py_tuple_new({t0});
  // The curve itself must be defined (and real) at t0, even where its
  // derivatives are: log(t) has the derivative 1/t at t = -1. A value beyond
  // the doubles (e^t at 710) is defined.
  KO_CHECK(defined_at_point(X, names, point));
  KO_CHECK(defined_at_point(Y, names, point));
  KO_TRY(PyObj dX, sympy("diff", {X, t}));
  KO_TRY(PyObj dY, sympy("diff", {Y, t}));
  // Settled in balls: 30 digits of 1 - tanh(40)^2 are all rounding. A
  // derivative beyond the doubles is infinite here; the slope is then
  // settled in balls.
  KO_TRY(PyObj xd, at_point_settled_or_beyond(dX, names, point));
  KO_CHECK(at_point_settled_or_beyond(dY, names, point));
  // Vertical only where x'(t0) is 0, however large y'(t0) is: x = t, y =
  // 1e20 t has the slope 1e20. An x'(t0) below every double that the balls
  // tell from 0 (2 e^-750 of x = e^-750 t^2 at 1) is not 0: the slope is
  // then past the doubles, and is worded so.
  if (xd.as_float() == 0) {
    KO_TRY(PyObj shown, at_point_shown(dX, names, point));
    if (!is_beyond_doubles(shown))
      return PyErr::value("dx/dt = 0 at this parameter: the tangent is vertical (dy/dx undefined)");
  }
  // The quotient formed symbolically and settled at t0: the nearest double
  // of dy/dx, which a quotient of two rounded derivatives may miss.
  KO_TRY(PyObj Qs, py_truediv(dY, dX));
  KO_TRY(PyObj dy_dx, at_point_shown(Qs, names, point));
  KO_TRY(PyObj dQ, sympy("diff", {Qs, t}));
  KO_TRY(PyObj R, py_truediv(dQ, dX));
  // R settled in balls: at sinh and cosh at 40 it is 1/cosh^3, what is left
  // of terms near 1e34 that cancel.
  KO_TRY(PyObj d2y_dx2, at_point_shown(R, names, point));
  return dict({{"dy_dx", dy_dx}, {"d2y_dx2", d2y_dx2}});
}

namespace {

// The slope and d2y/dx2 = (y'' x' - y' x'') / x'^3 from Taylor jets of x(t)
// and y(t) at t0 in balls: derivatives that share nothing with the
// procedure's symbolic ones, and a combination whose terms cancel where the
// curve is nearly straight (sinh and cosh at 40: y''x' - y'x'' is 1 out of
// terms near 1e34) formed with a bound of its error.
sym::EvalResult<std::vector<Ball>, sym::BallIssue> ball_slopes(const sym::Expr& X, const sym::Expr& Y,
                                                              const TypedNumber& t0, uint64_t p) {
  const sym::BallTaylorSeed seed{"t", t0.x(), t0.typed()};
  sym::EvalResult<sym::BallJet, sym::BallIssue> jx = sym::sym_taylor_jet_ball(X, seed, 2, p);
  if (!jx.ok()) return jx.issue();
  sym::EvalResult<sym::BallJet, sym::BallIssue> jy = sym::sym_taylor_jet_ball(Y, seed, 2, p);
  if (!jy.ok()) return jy.issue();
  const Ball& x1 = jx.value()[1];
  const Ball& y1 = jy.value()[1];
  const Ball x2 = ball_mul_si(jx.value()[2], 2, p);
  const Ball y2 = ball_mul_si(jy.value()[2], 2, p);
  std::optional<Ball> per_x1 = ball_recip(x1, p);
  if (!per_x1) return sym::BallIssue::Imprecise;
  Ball slope = ball_mul(y1, *per_x1, p);
  const Ball bend = ball_sub(ball_mul(y2, x1, p), ball_mul(y1, x2, p), p);
  const Ball per_cube = ball_mul(ball_mul(*per_x1, *per_x1, p), *per_x1, p);
  return std::vector<Ball>{std::move(slope), ball_mul(bend, per_cube, p)};
}

// The replay at 30 digits with mpmath.diff, right to its own tolerance only:
// the check where x(t) or y(t) has no Taylor jet at t0.
PyResult residual_slope_30_digits(const PyObj& curve, const PyObj& t0, const PyObj& outputs) {
  PyObj s1, s2;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    KO_TRY(PyObj t, sym_t());
    PyObj ts = py_tuple_new({t});
    KO_TRY(PyObj fx, hw("calculus:_compile", {items_of(curve)[0], ts}));
    KO_TRY(PyObj fy, hw("calculus:_compile", {items_of(curve)[1], ts}));
    KO_TRY(PyObj T, mpmath("mpf", {t0}));
    KO_TRY(PyObj dy, mpmath("diff", {fy, T}));
    KO_TRY(PyObj dx, mpmath("diff", {fx, T}));
    KO_TRY(s1, py_truediv(dy, dx));
    // d2y/dx2 = (y'' x' - y' x'') / x'^3, each derivative exact at t0: no
    // step around t0 that a tiny t0 would cross 0 with.
    KO_TRY(PyObj ddy, mpmath("diff", {fy, T, PyObj::integer(2)}));
    KO_TRY(PyObj ddx, mpmath("diff", {fx, T, PyObj::integer(2)}));
    KO_TRY(PyObj ddy_dx, py_mul(ddy, dx));
    KO_TRY(PyObj dy_ddx, py_mul(dy, ddx));
    KO_TRY(PyObj numerator, py_sub(ddy_dx, dy_ddx));
    KO_TRY(PyObj dx_squared, py_mul(dx, dx));
    KO_TRY(PyObj dx_cubed, py_mul(dx_squared, dx));
    KO_TRY(s2, py_truediv(numerator, dx_cubed));
  }
  KO_TRY(PyObj dy_dx, item(outputs, "dy_dx"));
  KO_TRY(PyObj s1f, py_float(s1));
  KO_TRY(PyObj r1, rel_residual(dy_dx, s1f, 1e-11));
  KO_TRY(PyObj d2y_dx2, item(outputs, "d2y_dx2"));
  KO_TRY(PyObj s2f, py_float(s2));
  KO_TRY(PyObj r2, rel_residual(d2y_dx2, s2f, 1e-9));
  return max_or_zero(py_tuple_new({r1, r2}));
}

}  // namespace

// Both values against the jets' settled in balls, each judged in its own
// digits (a slope of 9e-37 must be right in its digits, not within 1e-9 of
// 1); where a component has no jet at t0, against the 30-digit replay.
PyResult residual_parametric_slope(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj xt, item(inputs, "xt"));
  KO_TRY(PyObj yt, item(inputs, "yt"));
  KO_TRY(PyObj t0, item(inputs, "t0"));
  KO_TRY(PyObj curve, parse_curve(xt, yt));
  KO_TRY(sym::Expr X, hw::expr_from_value(items_of(curve)[0]));
  KO_TRY(sym::Expr Y, hw::expr_from_value(items_of(curve)[1]));
  KO_TRY(TypedNumber t0_typed, TypedNumber::of(t0));
  auto slopes = [&](uint64_t p) { return ball_slopes(X, Y, t0_typed, p); };
  sym::EvalResult<std::vector<double>, sym::BallIssue> settled = sym::sym_settle_all(slopes);
  if (!settled.ok() && settled.issue() == sym::BallIssue::Imprecise) return hw::err_unverified_at_point();
  if (!settled.ok()) return residual_slope_30_digits(curve, t0, outputs);
  KO_TRY(PyObj dy_dx, item(outputs, "dy_dx"));
  KO_TRY(PyObj r1, settled_residual(dy_dx, PyObj::flt(settled.value()[0]), 1e-11));
  KO_TRY(PyObj d2y_dx2, item(outputs, "d2y_dx2"));
  KO_TRY(PyObj r2, settled_residual(d2y_dx2, PyObj::flt(settled.value()[1]), 1e-9));
  return max_or_zero(py_tuple_new({r1, r2}));
}

}  // namespace ko::calculus
