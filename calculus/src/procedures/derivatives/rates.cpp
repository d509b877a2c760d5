// The secant slope of f between two points, and d/dx of the integral of f(t)
// from a constant to g(x) by the fundamental theorem of calculus, checked by
// Taylor arithmetic in balls.
#include <cmath>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "sym/ball_jets.h"
#include "sym/subs_expand.h"

namespace ko::calculus {

using namespace steps;

namespace {

// (fb - fa, b - a) in doubles; both halved (fb/2 - fa/2, b/2 - a/2) when
// either difference overflows, so that their quotient keeps its size.
Result<std::pair<PyObj, PyObj>> rise_and_run(const PyObj& fa, const PyObj& fb, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj rise, py_sub(fb, fa));
  KO_TRY(PyObj run, py_sub(b, a));
  KO_TRY(double rise_d, py_to_float(rise));
  KO_TRY(double run_d, py_to_float(run));
  if (std::isfinite(rise_d) && std::isfinite(run_d)) return std::make_pair(rise, run);
  const PyObj two = PyObj::integer(2);
  KO_TRY(PyObj fb2, py_truediv(fb, two));
  KO_TRY(PyObj fa2, py_truediv(fa, two));
  KO_TRY(PyObj b2, py_truediv(b, two));
  KO_TRY(PyObj a2, py_truediv(a, two));
  KO_TRY(rise, py_sub(fb2, fa2));
  KO_TRY(run, py_sub(b2, a2));
  return std::make_pair(rise, run);
}

}  // namespace

PyResult average_rate_of_change(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  // Checked before the text is read.
  if (py_eq(a, b)) return PyErr::value("the two points must differ");
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj fa, at(e, x, a));
  KO_TRY(PyObj fb, at(e, x, b));
  KO_TRY(auto rise_run, rise_and_run(fa, fb, a, b));
  KO_TRY(PyObj quotient, py_truediv(rise_run.first, rise_run.second));
  KO_TRY(PyObj rate, require_finite(quotient, "the result"));
  return dict({{"average_rate", rate}, {"fa", fa}, {"fb", fb}});
}

PyResult ftc_derivative(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& g = args[2];
  const PyObj& x0 = args[3];
  KO_TRY(PyObj F, parse(f, names_of({"t"})));
  KO_TRY(PyObj G, parse(g));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj t, sym_t());
  KO_TRY(PyObj u, at(G, x, x0));
  // f must be continuous and real between the lower limit and g(x0).
  KO_CHECK(hw("calculus:continuous_on", {F, t, a, u}));
  KO_CHECK(at(F, t, u));
  // f at the exact g(x0), not at its double: with g = x^2 at 1e19 that is the
  // sine of 10^38 itself, which the nearest double does not share a digit of.
  KO_TRY(PyObj composed, method(F, "subs", {t, G}));
  KO_TRY(PyObj fu, at_settled(composed, x, x0));
  KO_TRY(PyObj dG, sympy("diff", {G, x}));
  KO_TRY(PyObj dg, at_settled(dG, x, x0));
  KO_TRY(PyObj derivative, py_mul(fu, dg));
  return dict({{"derivative", derivative}});
}

PyResult residual_average_rate_of_change(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj rate, item(outputs, "average_rate"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj fa, item(outputs, "fa"));
  KO_TRY(PyObj fb, item(outputs, "fb"));
  KO_TRY(auto rise_run, rise_and_run(fa, fb, a, b));
  KO_TRY(PyObj got, py_mul(rate, rise_run.second));
  return rel_residual(got, rise_run.first, 1e-13);
}

namespace {

// f(g(x0)) and g'(x0), each settled in balls: f read in t, g in x, and f
// taken at g's expression, so that g(x0) is never rounded on the way.
Result<double> settled_at_x0(const sym::Expr& e, double x0, uint64_t order) {
  sym::EvalResult<double, sym::BallIssue> v = sym::sym_settled_derivative(e, sym::BallTaylorSeed{"x", x0}, order);
  if (v.ok()) return v.value();
  if (v.issue() == sym::BallIssue::Imprecise) return hw::err_unverified_at_point();
  return hw::err_not_defined_there(sym::eval_issue_from_ball(v.issue()));
}

}  // namespace

PyResult residual_ftc_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj g, item(inputs, "g"));
  KO_TRY(PyObj x0_in, item(inputs, "x0"));
  KO_TRY(double x0, py_to_float(x0_in));
  const PyObj t_names = names_of({"t"});
  KO_TRY(sym::Expr F, hw::parse_expr_with_names(f, &t_names));
  KO_TRY(sym::Expr G, hw::parse_expr_with_names(g, nullptr));
  const sym::SubsPair t_is_g[] = {{"t", G}};
  KO_TRY(double fu, settled_at_x0(sym::sym_subs(F, t_is_g), x0, 0));
  KO_TRY(double dg, settled_at_x0(G, x0, 1));
  KO_TRY(PyObj got, item(outputs, "derivative"));
  return rel_residual(got, PyObj::flt(fu * dg), 1e-11);
}

}  // namespace ko::calculus
