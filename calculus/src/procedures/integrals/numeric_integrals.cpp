// Integrals of a user function over an interval, computed by tanh-sinh
// quadrature at 20 digits once the integrand is proved continuous there:
// the definite integral, the average value, the disk volume, the polar area,
// the arc length of a graph and the improper integral to infinity. Each check
// integrates the same text again by Gauss-Legendre in double precision, or
// in as many more bits as an integrand that cancels needs; the quadrature
// gives such an integrand those bits too.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "handwritten/calculus/calculus.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/short_interval.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

using namespace steps;

namespace {

// F evaluated with `extra` more bits than the precision it is called at,
// its value handed back at those bits: the quadrature's sums see the
// digits that a cancelling integrand keeps only there.
PyObj with_extra_bits(PyObj F, uint64_t extra) {
  return py_function_new([F = std::move(F), extra](PyArgs args) -> PyResult {
    MpPrecGuard prec;
    mp_set_prec(prec.saved() + extra);
    return py_call(F, args);
  });
}

}  // namespace

// 1/(1 - cos(x)) near 0 loses 60 bits at 1e-9.
PyResult quad_integrand(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj F, hw("calculus:_compile", {integrand, py_tuple_new({var})}));
  KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(integrand, var, a, b));
  if (!extra) return F;
  return with_extra_bits(std::move(F), *extra);
}

namespace {

// None when e is continuous and real in var on the closed interval, else
// the refusal.
PyResult continuous_on(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  return hw("calculus:continuous_on", {e, var, a, b});
}

// The 20-digit quadrature of `integrand` (an expression in var) from a to b.
// The integrand is continuous on the closed interval, so an integral that
// is not finite as a double is one too large for it.
PyResult quad_of(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b) {
  if (std::optional<PyResult> v = short_interval_quad(integrand, var, a, b)) return std::move(*v);
  KO_TRY(PyObj F, quad_integrand(integrand, var, a, b));
  PyResult I = hw("calculus:quad", {F, a, b});
  if (!I.ok() && I.err() == PyErr::value("the integral is not finite")) return err_too_large("the integral");
  return I;
}

PyErr err_interval() { return PyErr::value("the interval needs a < b"); }

constexpr int64_t kSlopeSamples = 400;

// Where the slope d changes sign inside (a, b), as break points for the
// arc-length quadrature: sqrt(1 + d^2) has a narrow valley there when d is
// steep around it (e^x sin x far out: about e^-x wide), which the
// quadrature resolves only with a break point at its bottom. None when d
// keeps its sign.
PyResult slope_turns(const PyObj& d, const PyObj& x, const PyObj& a, const PyObj& b) {
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  KO_TRY(std::vector<double> turns, sign_changes_of(d, x, lo, hi, kSlopeSamples));
  if (turns.empty()) return PyObj::none();
  return py_float_list_new(turns);
}

// sympy.sqrt(1 + d ** 2): the arc-length integrand of a graph with slope d.
PyResult arc_integrand(const PyObj& d) {
  KO_TRY(PyObj d2, py_pow(d, PyObj::integer(2)));
  KO_TRY(PyObj s, py_add(PyObj::integer(1), d2));
  return sympy("sqrt", {s});
}

// A Function squaring the value of the compiled integrand: post(F, x) = F(x) ** 2.
PyObj disk_post_fn() {
  return py_function_new([](PyArgs args) -> PyResult {
    const PyObj F = args.empty() ? PyObj::none() : args[0];
    const PyObj x[] = {args.size() > 1 ? args[1] : PyObj::none()};
    KO_TRY(PyObj y, py_call(F, x));
    return py_pow(y, PyObj::integer(2));
  });
}

}  // namespace

// ---- Definite integral and average value ------------------------------------------

PyResult definite_integral(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(PyObj e, parse(f));
  // An empty interval needs neither continuity nor quadrature.
  if (py_eq(a, b)) return dict({{"integral", PyObj::flt(0.0)}});
  KO_TRY(PyObj x, sym_x());
  KO_CHECK(continuous_on(e, x, a, b));
  KO_TRY(PyObj I, quad_of(e, x, a, b));
  return dict({{"integral", I}});
}

namespace {

// The mean of e over [a, b] given its integral I there: on a short interval
// settled in its own digits (I / (b - a) would round twice), else
// I / (b - a); refused where a nonzero mean lies below the normal doubles
// (e^-x over [705, 1e10] has the mean 6.7e-317).
PyResult mean_value(const PyObj& e, const PyObj& I, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj x, sym_x());
  if (std::optional<PyResult> m = short_interval_mean(e, x, a, b)) return std::move(*m);
  KO_TRY(PyObj width, py_sub(b, a));
  KO_TRY(PyObj avg, py_truediv(I, width));
  KO_TRY(double v, py_to_float(avg));
  if (std::fabs(v) < DBL_MIN && !py_eq(I, PyObj::flt(0.0))) return err_too_small("the average value");
  return avg;
}

// e with x replaced by a + (b - a) x: its integral over [0, 1] is e's mean
// over [a, b], with no product by the width that could leave the doubles.
PyResult over_unit_interval(const PyObj& e, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj width, py_sub(b, a));
  KO_TRY(PyObj stretched, py_mul(width, x));
  KO_TRY(PyObj moved, py_add(a, stretched));
  return method(e, "subs", {x, moved});
}

}  // namespace

// An integral below the normal doubles is refused as definite_integral
// refuses it, although the mean may be a normal double: the result shows
// both.
PyResult average_value(PyArgs args) {
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj r, definite_integral(args));
  KO_TRY(PyObj I, item(r, "integral"));
  KO_TRY(PyObj e, parse(args[0]));
  KO_TRY(PyObj avg, mean_value(e, I, a, b));
  return dict({{"average_value", avg}, {"integral", I}});
}

PyResult residual_definite_integral(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "integral"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj expected, gl_check_integral_in_own_digits(e, a, b));
  return integral_residual(got, expected, [&] { return gl_check_magnitude(e, a, b); }, 1e-10);
}

// The mean judged in its own digits: the integral over [0, 1] of f moved
// there, so a mean of 1e-300 over an interval two doubles wide is not
// recomputed as an integral below the doubles divided by the width.
PyResult residual_average_value(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "average_value"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj unit, over_unit_interval(e, a, b));
  const PyObj zero = PyObj::flt(0.0), one = PyObj::flt(1.0);
  KO_TRY(PyObj expected, gl_check_integral_in_own_digits(unit, zero, one));
  return integral_residual(got, expected, [&] { return gl_check_magnitude(unit, zero, one); }, 1e-10);
}

// ---- Disk volume and polar area ---------------------------------------------------

PyResult disk_volume(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  // Continuity is asked of f itself; the square is formed symbolically.
  KO_CHECK(continuous_on(e, x, a, b));
  KO_TRY(PyObj pi, mpmath_attr("pi"));
  KO_TRY(PyObj p, py_float(pi));
  KO_TRY(PyObj square, py_pow(e, PyObj::integer(2)));
  KO_TRY(PyObj I, quad_of(square, x, a, b));
  KO_TRY(PyObj volume, py_mul(p, I));
  return dict({{"volume", volume}});
}

PyResult residual_disk_volume(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "volume"));
  KO_TRY(PyObj p, mpmath_attr("pi"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  // Here the text is compiled unsquared and each value squared numerically.
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj I, gl_check_integral_in_own_digits(e, a, b, names_of({"x"}), disk_post_fn()));
  KO_TRY(PyObj expected, py_mul(p, I));
  // An integrand of one sign: its reference is right in its own digits.
  return one_sign_integral_residual(got, expected, 1e-10);
}

PyResult polar_area(PyArgs args) {
  const PyObj& r = args[0];
  const PyObj& al = args[1];
  const PyObj& be = args[2];
  KO_TRY(bool ordered, py_lt(al, be));
  if (!ordered) return PyErr::value("the angle interval needs alpha < beta");
  KO_TRY(PyObj span, py_sub(be, al));
  // 2 pi plus an allowance for a span that passes it only by rounding.
  KO_TRY(PyObj two_pi, py_mul(PyObj::integer(2), PyObj::flt(3.141592653589793)));
  KO_TRY(PyObj limit, py_add(two_pi, PyObj::flt(1e-12)));
  KO_TRY(bool too_wide, py_lt(limit, span));
  if (too_wide) return PyErr::value("the angle interval may span at most one full turn (2 pi)");
  KO_TRY(PyObj e, parse(r, names_of({"theta"})));
  KO_TRY(PyObj theta, sym_theta());
  KO_CHECK(continuous_on(e, theta, al, be));
  KO_TRY(PyObj square, py_pow(e, PyObj::integer(2)));
  KO_TRY(PyObj half_square, py_truediv(square, PyObj::integer(2)));
  KO_TRY(PyObj A, quad_of(half_square, theta, al, be));
  return dict({{"area", A}});
}

PyResult residual_polar_area(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "area"));
  KO_TRY(PyObj r, item(inputs, "r"));
  // r read alone and squared as an expression, never as pasted text.
  const PyObj names = names_of({"theta"});
  KO_TRY(PyObj e, parse(r, names));
  KO_TRY(PyObj square, py_pow(e, PyObj::integer(2)));
  KO_TRY(PyObj half_square, py_truediv(square, PyObj::integer(2)));
  KO_TRY(PyObj al, item(inputs, "al"));
  KO_TRY(PyObj be, item(inputs, "be"));
  KO_TRY(PyObj I, gl_check_integral_in_own_digits(half_square, al, be, names, PyObj::none()));
  return one_sign_integral_residual(got, I, 1e-10);
}

// ---- Arc length of a graph ----------------------------------------------------------

PyResult arc_length(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  // The integrand needs a continuous derivative, whatever f itself does.
  KO_CHECK(continuous_on(d, x, a, b));
  KO_TRY(PyObj g, arc_integrand(d));
  if (std::optional<PyResult> L = short_interval_quad(g, x, a, b)) {
    KO_TRY(PyObj length, std::move(*L));
    return dict({{"arc_length", std::move(length)}});
  }
  KO_TRY(PyObj G, quad_integrand(g, x, a, b));
  KO_TRY(PyObj turns, slope_turns(d, x, a, b));
  KO_TRY(PyObj L, turns.is_none() ? hw("calculus:quad", {G, a, b}) : hw("calculus:quad", {G, a, b}, {{"points", turns}}));
  return dict({{"arc_length", L}});
}

PyResult residual_arc_length(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "arc_length"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  KO_TRY(PyObj g, arc_integrand(d));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj I, gl_check_integral_in_own_digits(g, a, b));
  return one_sign_integral_residual(got, I, 1e-10);
}

// ---- Improper integral ----------------------------------------------------------------

PyResult improper_integral(PyArgs args) { return hw("calculus:improper_integral", {args[0], args[1]}); }

namespace {

// mpmath.quad's tanh-sinh pieces stop at an absolute error of about 2^-55
// and its Gauss-Kronrod tail at 1e-300, and an integrand's tail near the
// ends of the doubles turns subnormal: where the reported integral is below
// 2^kSmallestPlainExp or above 2^kLargestPlainExp, or the integral's size
// sampled near a is far from 1 (hw::tail_scaling), the check integrates
// f(a + w t) w 2^k over t instead (hw::shifted_and_scaled), k bringing the
// integral near 1.
constexpr int kSmallestPlainExp = -16;
constexpr int kLargestPlainExp = 512;

struct CheckScaling {
  bool scaled = false;
  long k = 0;
  double stretch = 1.0;
};

// Nothing to scale by for a reported 0: its reference is taken as it is.
CheckScaling improper_check_scaling(double got, const PyObj& F, double a) {
  if (got == 0 || !std::isfinite(got)) return {};
  int got_exp = 0;
  std::frexp(got, &got_exp);
  const bool plain_size = got_exp >= kSmallestPlainExp && got_exp <= kLargestPlainExp;
  const hw::TailScaling near_a = hw::tail_scaling(F, a);
  if (plain_size && !near_a.needed) return {};
  return CheckScaling{true, -got_exp, near_a.stretch};
}

// The integral of G from a to infinity times 2^k by mpmath.quad, through the
// break points a + w and a + 10 w: they put any sharp feature near a into a
// finite piece, where the procedure's own quadrature has none.
PyResult improper_check_quad(const PyObj& G, const PyObj& inputs, const CheckScaling& s) {
  KO_TRY(PyObj inf, mpmath_attr("inf"));
  if (s.scaled) {
    KO_TRY(PyObj a_in, item(inputs, "a"));
    KO_TRY(double a, py_to_float(a_in));
    const PyObj points = py_list_new({PyObj::flt(0), PyObj::flt(1), PyObj::flt(10), inf});
    return mpmath("quad", {hw::shifted_and_scaled(G, a, s.stretch, s.k), points});
  }
  KO_TRY(PyObj a0, item(inputs, "a"));
  KO_TRY(PyObj a1, item(inputs, "a"));
  KO_TRY(PyObj p1, py_add(a1, PyObj::integer(1)));
  KO_TRY(PyObj a2, item(inputs, "a"));
  KO_TRY(PyObj p10, py_add(a2, PyObj::integer(10)));
  PyObj points = py_list_new({a0, p1, p10, inf});
  return mpmath("quad", {G, points});
}

}  // namespace

// Judged in its own digits where the integrand keeps one sign, and on the
// scale of the integral of |f| where it cancels.
PyResult residual_improper_integral(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "integral"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  const PyObj names = py_tuple_new({x});
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double g, py_to_float(got));
  CheckScaling s = improper_check_scaling(g, F, a);
  PyResult scaled = improper_check_quad(F, inputs, s);
  Result<double> reference = scaled.ok() ? py_to_float(*scaled) : Result<double>(scaled.err());
  // Scaled values past the doubles: f is largest where the samples near a
  // did not look (e^(-x^2) from -1000 peaks at 0), and is taken as it is.
  if (s.scaled && !(reference.ok() && std::isfinite(*reference))) {
    s = CheckScaling{};
    KO_TRY(scaled, improper_check_quad(F, inputs, s));
    reference = py_to_float(*scaled);
  }
  KO_TRY(double ref, std::move(reference));
  // Back from 2^k times the integral; beyond the doubles it is 0 or infinite.
  const int back = int(std::clamp(-s.k, -4L * DBL_MAX_EXP, 4L * DBL_MAX_EXP));
  auto magnitude = [&]() -> double {
    PyResult abs_e = sympy("Abs", {e});
    PyResult abs_F = abs_e.ok() ? hw("calculus:_compile", {*abs_e, names}) : abs_e;
    PyResult m = abs_F.ok() ? improper_check_quad(*abs_F, inputs, s) : abs_F;
    Result<double> size = m.ok() ? py_to_float(*m) : Result<double>(m.err());
    return size.ok() ? std::ldexp(std::fabs(*size), back) : NAN;
  };
  return integral_residual(got, PyObj::flt(std::ldexp(ref, back)), magnitude, 1e-10);
}

}  // namespace ko::calculus
