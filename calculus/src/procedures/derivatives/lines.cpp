// Lines from the exact derivative at a point: the tangent and normal lines
// and the linear approximation. Values at points are settled past 30 digits
// where those cannot hold them (x sin(1/x) at 1e-300 needs 300 more).
#include <algorithm>
#include <cmath>

#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pyfmt.h"

namespace ko::calculus {

using namespace steps;

namespace {

// "y = {m}*x + {b}" with 12 significant digits, a negative intercept read as
// a subtraction.
PyResult line_equation(const PyObj& m, const PyObj& b) {
  KO_TRY(PyObj mt, py_format(m, ".12g"));
  KO_TRY(PyObj bt, py_format(b, ".12g"));
  PyObj text = py_str_new("y = " + str_of(mt) + "*x + " + str_of(bt));
  return method(text, "replace", {py_str_new("+ -"), py_str_new("- ")});
}

constexpr double kEps = 0x1p-52;

// The rounding that b = f(a) - m*a and its replay b + m*a carry: a few units
// of the last place of the larger of |m*a| and |b|.
double intercept_rounding(double m, double a, double b) { return 4 * kEps * (std::fabs(m * a) + std::fabs(b)); }

// The intercept f(a) - m*a as a finite Float that keeps some digit of f(a):
// where |m*a| is so large that its rounding alone exceeds max(1, |f(a)|)
// (the tangent of sin at 1e19), or beyond the double range, it is refused.
PyResult intercept_of(const PyObj& y0, const PyObj& m, const PyObj& a) {
  KO_TRY(PyObj ma, py_mul(m, a));
  KO_TRY(PyObj b, py_sub(y0, ma));
  KO_TRY(PyObj finite, require_finite(b, "the result"));
  const double scale = std::max(1.0, std::fabs(y0.as_float()));
  if (!(kEps * std::fabs(ma.as_float()) < scale))
    return PyErr::value("the intercept would lose every digit of f(a) to rounding (f'(a)*a is too large)");
  return finite;
}

// intercept + slope * a against f(a) from a fresh parse of the text, within
// the rounding of forming the intercept and of this replay.
PyResult intercept_residual(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj intercept, item(outputs, "intercept"));
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj sa, py_mul(slope, a));
  KO_TRY(PyObj got, py_add(intercept, sa));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj fa, at_settled(e, x, a));
  KO_TRY(double m, py_to_float(slope));
  KO_TRY(double ad, py_to_float(a));
  KO_TRY(double b, py_to_float(intercept));
  KO_TRY(double fad, py_to_float(fa));
  return rel_residual(got, fa, 1e-12 + intercept_rounding(m, ad, b) / std::max(1.0, std::fabs(fad)));
}

// y0 + m * (x1 - a) in doubles; where a step of that overflows, the same
// steps in 20-digit big floats (which hold any exponent), so that a value
// within the doubles is not lost to an intermediate overflow.
PyResult along_line(const PyObj& y0, const PyObj& m, const PyObj& a, const PyObj& x1) {
  KO_TRY(PyObj dx, py_sub(x1, a));
  KO_TRY(PyObj step, py_mul(m, dx));
  KO_TRY(PyObj y, py_add(y0, step));
  KO_TRY(double value, py_to_float(y));
  if (std::isfinite(value)) return y;
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
  KO_TRY(PyObj big_x1, mpf(x1));
  KO_TRY(PyObj big_dx, py_sub(big_x1, a));
  KO_TRY(PyObj big_step, py_mul(m, big_dx));
  KO_TRY(PyObj big_y, py_add(big_step, y0));
  return require_finite(big_y, "the result");
}

}  // namespace

PyResult tangent_line(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y0, at_settled(e, x, a));
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  KO_TRY(PyObj m, at_settled(d, x, a));
  KO_TRY(PyObj b, intercept_of(y0, m, a));
  KO_TRY(PyObj equation, line_equation(m, b));
  return dict({{"slope", m}, {"intercept", b}, {"y0", y0}, {"equation", equation}});
}

PyResult normal_line(PyArgs args) {
  KO_TRY(PyObj t, tangent_line(args));
  const PyObj& a = args[1];
  KO_TRY(PyObj m, item(t, "slope"));
  KO_TRY(PyObj am, py_abs(m));
  KO_TRY(bool horizontal, py_lt(am, PyObj::flt(1e-12)));
  if (horizontal) return PyErr::value("the tangent is horizontal there, so the normal line is vertical (x = a) and has no slope");
  KO_TRY(PyObj n, py_truediv(PyObj::flt(-1.0), m));
  KO_TRY(PyObj y0, item(t, "y0"));
  KO_TRY(PyObj b, intercept_of(y0, n, a));
  return dict({{"slope", n}, {"intercept", b}, {"y0", y0}});
}

PyResult linear_approximation(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& x1 = args[2];
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj fa, at_settled(e, x, a));
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  KO_TRY(PyObj m, at_settled(d, x, a));
  KO_TRY(PyObj actual, at_settled(e, x, x1));
  KO_TRY(PyObj L, along_line(fa, m, a, x1));
  KO_TRY(PyObj difference, py_sub(actual, L));
  KO_TRY(PyObj error, require_finite(difference, "the error of the approximation"));
  return dict({{"approximation", L}, {"actual", actual}, {"error", error}, {"slope", m}});
}

PyResult residual_tangent_line(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj ref, hw("calculus:_mp_diff", {f, a}));
  KO_TRY(PyObj r1, rel_residual(slope, ref, 1e-12));
  KO_TRY(PyObj r2, intercept_residual(inputs, outputs));
  return max_or_zero(py_tuple_new({r1, r2}));
}

PyResult residual_normal_line(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj d, hw("calculus:_mp_diff", {f, a}));
  KO_TRY(PyObj df, py_float(d));
  KO_TRY(PyObj product, py_mul(slope, df));
  KO_TRY(PyObj r1, rel_residual(product, PyObj::flt(-1.0), 1e-11));
  KO_TRY(PyObj r2, intercept_residual(inputs, outputs));
  return max_or_zero(py_tuple_new({r1, r2}));
}

PyResult residual_linear_approximation(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj x1, item(inputs, "x1"));
  KO_TRY(PyObj ref, hw("calculus:_mp_diff", {f, a}));
  KO_TRY(PyObj r1, rel_residual(slope, ref, 1e-12));
  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj fa, at_settled(e, x, a));
  KO_TRY(PyObj expected, along_line(fa, slope, a, x1));
  KO_TRY(PyObj r2, rel_residual(approximation, expected, 1e-13));
  return max_or_zero(py_tuple_new({r1, r2}));
}

}  // namespace ko::calculus
