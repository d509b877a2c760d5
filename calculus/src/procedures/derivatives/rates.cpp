// The secant slope of f between two points, settled in balls past the
// cancellation of nearby values, and d/dx of the integral of f(t) from a
// constant to g(x) by the fundamental theorem of calculus, checked by Taylor
// arithmetic in balls. A value shown beyond the doubles is handed on as its
// settled value, for the answer to refuse or note in words, never shown as
// 0 or with a subnormal's few digits alone.
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/stable_sum.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "sym/ball_jets.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

// (fb - fa) / (b - a) in doubles where every step keeps its digits: the end
// values normal doubles or 0 (a settled 0 is below every double, nothing
// beside a normal value), their difference not cancelling (the values within
// a unit of their last place) and a normal double. A subnormal end value has
// lost digits to its rounding (pi * 1e-320 keeps four): that secant is
// settled in balls. The quotient rounds once. Nothing where a step leaves
// the doubles.
std::optional<double> plain_secant(double fa, double fb, const TypedNumber& a, const TypedNumber& b) {
  auto normal_or_zero = [](double v) { return v == 0 || std::isnormal(v); };
  if (!normal_or_zero(fa) || !normal_or_zero(fb)) return std::nullopt;
  std::optional<double> rise = stable_sum(fb - fa, {fb, fa});
  const double run = double_run(b, a);
  if (!rise || !std::isnormal(*rise) || !std::isfinite(run)) return std::nullopt;
  const double q = *rise / run;
  if (!std::isfinite(q) || q == 0) return std::nullopt;
  return q;
}

// f at an end as an output, settled in balls from `at` (whose jets the
// secant shares) and shown as at_shown shows it; where the balls give
// nothing, at_shown's own road (30 digits, and its refusals).
PyResult end_value(const PyObj& e, const PyObj& end, const BallsAt& at) {
  const BallValue settled = settled_ball(at);
  if (settled.ok())
    return shown_settled(settled.value(), at, [&] { return exactly_zero_at(e, names_of({"x"}), py_tuple_new({end})); });
  KO_TRY(PyObj x, sym_x());
  return at_shown(e, x, end);
}

}  // namespace

PyResult average_rate_of_change(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  // Checked before the text is read, on the numbers as typed.
  KO_TRY(TypedNumber ad, TypedNumber::of(a));
  KO_TRY(TypedNumber bd, TypedNumber::of(b));
  if (same_number(ad, bd)) return PyErr::value("the two points must differ");
  KO_TRY(PyObj e, parse(f));
  KO_TRY(sym::Expr fe, hw::expr_from_value(e));
  // The end values settled too: 30 digits do not hold cosh(x)^2 - sinh(x)^2
  // at 1e5.
  const BallsAt f_a(fe, ad), f_b(fe, bd);
  KO_TRY(PyObj fa, end_value(e, a, f_a));
  KO_TRY(PyObj fb, end_value(e, b, f_b));
  // A rate below the normal doubles is 0 only where f(b) = f(a) exactly
  // (sin(pi x) at 0 and 1).
  auto rise_is_zero = [&] {
    const PyObj names = names_of({"x"});
    PyResult fb_exact = exact_at_point(e, names, py_tuple_new({b}));
    PyResult fa_exact = exact_at_point(e, names, py_tuple_new({a}));
    return fb_exact.ok() && fa_exact.ok() && py_eq(*fb_exact, *fa_exact);
  };
  // Settled in balls at a and b as typed and rounded once: the doubles of
  // f(1) and f(1.00000001) for x^2 keep only half the digits of their
  // difference, and even where they keep them all their quotient can be a
  // unit off (x^2 on [0.3, 0.5] is 0.8, not 0.7999999999999999). In doubles
  // only where the balls give nothing, and their terms did not cancel.
  auto secant = [&](uint64_t p) { return ball_secant(f_a, f_b, ad, bd, p); };
  const BallValue settled = settled_ball(secant);
  PyObj rate;
  if (settled.ok()) {
    KO_TRY(rate, shown_settled(settled.value(), secant, rise_is_zero));
  } else {
    KO_TRY(double fa_d, output_double(fa));
    KO_TRY(double fb_d, output_double(fb));
    std::optional<double> q = plain_secant(fa_d, fb_d, ad, bd);
    if (!q) return settled_output(secant, rise_is_zero, "the average rate").err();
    KO_TRY(rate, shown_float(*q, secant, rise_is_zero));
  }
  return dict({{"average_rate", rate}, {"fa", fa}, {"fb", fb}});
}

namespace {

// g(x0), the upper limit of the integral. One past the doubles (x^2 at
// 1e300), which is finite, leaves f's continuity up to it untold in doubles,
// and is refused as too large, named; an infinity of g there (log x at 0)
// keeps the evaluation's words.
PyResult upper_limit(const PyObj& G, const PyObj& x, const PyObj& x0) {
  PyResult u = at(G, x, x0);
  // A rational g(x0) at the typed x0 (x^2 at 0.3 is 9/100) is carried as
  // typed, so that f's continuity up to it and its value there are f's at
  // that number, not at its double (sqrt(t - 0.09) has no real value at the
  // double below 0.09).
  if (u.ok() && u->is(Kind::Float)) {
    PyResult exact = exact_at_point(G, names_of({"x"}), py_tuple_new({x0}));
    std::optional<mpq_class> q = exact.ok() ? sym_value_as_rational(*exact) : std::nullopt;
    if (q) return typed_float_new(rational_to_double(*q), *q);
  }
  if (u.ok() || !is_not_finite_error(u.err())) return u;
  KO_TRY(PyObj settled, at_point_settled_or_beyond(G, names_of({"x"}), py_tuple_new({x0})));
  if (std::isinf(settled.as_float())) return err_too_large("g(x0)");
  return u;
}

}  // namespace

PyResult ftc_derivative(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& g = args[2];
  const PyObj& x0 = args[3];
  KO_TRY(PyObj F, parse(f, names_of({"t"})));
  KO_TRY(PyObj G, parse(g));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj t, sym_t());
  KO_TRY(PyObj u, upper_limit(G, x, x0));
  // f must be continuous and real between the lower limit and g(x0).
  KO_CHECK(hw("calculus:continuous_on", {F, t, a, u}));
  KO_CHECK(defined_at(F, t, u));
  // f at the exact g(x0), not at its double: with g = x^2 at 1e19 that is the
  // sine of 10^38 itself, which the nearest double does not share a digit of.
  KO_TRY(PyObj composed, method(F, "subs", {t, G}));
  KO_TRY(PyObj dG, sympy("diff", {G, x}));
  // The product settled whole in balls at x0 as typed: the product of the
  // two rounded factors may miss its last digit (t^3 and x^2 at 2.3 give
  // 680.9650894, not 680.9650893999999), and where a factor or the product
  // lies beyond the doubles (e^t at g(x0) = -800 is 0 in doubles, at 710
  // past them) the doubles do not hold it. An exact 0 of either factor is
  // asked of exact substitution.
  KO_TRY(TypedNumber at, TypedNumber::of(x0));
  KO_TRY(sym::Expr fe, hw::expr_from_value(composed));
  KO_TRY(sym::Expr de, hw::expr_from_value(dG));
  auto attempt = [&](uint64_t p) -> BallValue {
    BallValue fu = ball_value_at(fe, at, p);
    if (!fu.ok()) return fu;
    BallValue dg = ball_value_at(de, at, p);
    if (!dg.ok()) return dg;
    return ball_mul(fu.value(), dg.value(), p);
  };
  const BallValue settled = settled_ball(attempt);
  if (settled.ok()) {
    const PyObj names = names_of({"x"}), point = py_tuple_new({x0});
    auto zero_factor = [&] { return exactly_zero_at(composed, names, point) || exactly_zero_at(dG, names, point); };
    KO_TRY(PyObj derivative, shown_settled(settled.value(), attempt, zero_factor));
    return dict({{"derivative", derivative}});
  }
  // Where the balls give nothing, each factor as the evaluation shows it
  // (with its errors, f(g(x0)) first), and their product settled again.
  KO_TRY(PyObj fu, at_shown(composed, x, x0));
  KO_TRY(PyObj dg, at_shown(dG, x, x0));
  // A factor shown as a double of 0 is 0 itself, and so is the product.
  auto zero = [](const PyObj& v) { return !is_beyond_doubles(v) && v.as_float() == 0; };
  if (zero(fu) || zero(dg)) return dict({{"derivative", PyObj::flt(0.0)}});
  KO_TRY(PyObj product, py_mul(composed, dG));
  KO_TRY(PyObj derivative, at_shown(product, x, x0));
  return dict({{"derivative", derivative}});
}

// The end values against f settled in balls from a fresh reading of the
// text; the rate against the quotient of those values where their difference
// keeps every digit, and where it does not, against the secant settled again
// in balls.
PyResult residual_average_rate_of_change(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj rate, item(outputs, "average_rate"));
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(PyObj b_in, item(inputs, "b"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(TypedNumber a, TypedNumber::of(a_in));
  KO_TRY(TypedNumber b, TypedNumber::of(b_in));
  KO_TRY(sym::Expr fe, hw::parse_expr_with_names(f, nullptr));
  const BallsAt f_a(fe, a), f_b(fe, b);
  KO_TRY(double fa, value_reference(fe, a, f_a));
  KO_TRY(double fb, value_reference(fe, b, f_b));
  KO_TRY(PyObj fa_out, item(outputs, "fa"));
  KO_TRY(PyObj fb_out, item(outputs, "fb"));
  KO_TRY(PyObj r_fa, settled_residual(fa_out, PyObj::flt(fa), 1e-12));
  KO_TRY(PyObj r_fb, settled_residual(fb_out, PyObj::flt(fb), 1e-12));
  const sym::EvalResult<double, sym::BallIssue> secant =
      sym::sym_settle([&](uint64_t p) { return ball_secant(f_a, f_b, a, b, p); });
  double reference = 0.0;
  if (secant.ok()) {
    reference = secant.value();
  } else if (std::optional<double> q = plain_secant(fa, fb, a, b)) {
    reference = *q;
  } else {
    KO_TRY(reference, settled_reference(secant));
  }
  KO_TRY(PyObj r_rate, settled_residual(rate, PyObj::flt(reference), 0.0));
  return max_or_zero(py_tuple_new({r_rate, r_fa, r_fb}));
}

namespace {

// f(g(x0)) and g'(x0), each settled in balls at x0 as typed: f read in t,
// g in x, and f taken at g's expression, so that g(x0) is never rounded on
// the way.
Result<double> settled_at_x0(const sym::Expr& e, const TypedNumber& x0, uint64_t order) {
  return settled_reference(sym::sym_settled_derivative(e, sym::BallTaylorSeed{"x", x0.x(), x0.typed()}, order));
}

// f(g(x0)) settled, or where its balls have no value at x0 (sqrt(x^2 -
// 0.09) at 0.3, a square root of a ball about 0) its value by exact
// substitution of the typed x0 where that is a rational.
Result<double> integrand_at_x0(const sym::Expr& composed, const TypedNumber& x0) {
  Result<double> settled = settled_at_x0(composed, x0, 0);
  if (settled.ok()) return settled;
  PyResult exact = exact_at_point(sym::value_from_sym(composed), names_of({"x"}), py_tuple_new({x0.value()}));
  std::optional<mpq_class> q = exact.ok() ? sym_value_as_rational(*exact) : std::nullopt;
  if (!q) return settled;
  return rational_to_double(*q);
}

}  // namespace

PyResult residual_ftc_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj g, item(inputs, "g"));
  KO_TRY(PyObj x0_in, item(inputs, "x0"));
  KO_TRY(TypedNumber x0, TypedNumber::of(x0_in));
  const PyObj t_names = names_of({"t"});
  KO_TRY(sym::Expr F, hw::parse_expr_with_names(f, &t_names));
  KO_TRY(sym::Expr G, hw::parse_expr_with_names(g, nullptr));
  const sym::SubsPair t_is_g[] = {{"t", G}};
  KO_TRY(double fu, integrand_at_x0(sym::sym_subs(F, t_is_g), x0));
  KO_TRY(double dg, settled_at_x0(G, x0, 1));
  KO_TRY(PyObj got, item(outputs, "derivative"));
  return rel_residual(got, PyObj::flt(fu * dg), 1e-11);
}

}  // namespace ko::calculus
