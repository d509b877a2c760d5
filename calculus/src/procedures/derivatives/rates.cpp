// The secant slope of f between two points, and d/dx of the integral of f(t)
// from a constant to g(x) by the fundamental theorem of calculus.
#include <cmath>
#include <utility>

#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"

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
  KO_TRY(PyObj fu, at(F, t, u));
  KO_TRY(PyObj dG, sympy("diff", {G, x}));
  KO_TRY(PyObj dg, at(dG, x, x0));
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

// f(g(x0)) * g'(x0) with compiled callables and mpmath's derivative, at the
// working precision the caller has entered.
PyResult ftc_by_compiled(const PyObj& inputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj g, item(inputs, "g"));
  KO_TRY(PyObj x0, item(inputs, "x0"));
  KO_TRY(PyObj t, sym_t());
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj F, parse(f, names_of({"t"})));
  KO_TRY(PyObj Ff, hw("calculus:_compile", {F, py_tuple_new({t})}));
  KO_TRY(PyObj G, parse(g));
  KO_TRY(PyObj Gf, hw("calculus:_compile", {G, py_tuple_new({x})}));
  const PyObj x0_arg[] = {x0};
  KO_TRY(PyObj X, call_mpmath("mpf", x0_arg, {}));
  const PyObj X_arg[] = {X};
  KO_TRY(PyObj u, py_call(Gf, X_arg));
  const PyObj u_arg[] = {u};
  KO_TRY(PyObj fu, py_call(Ff, u_arg));
  const PyObj diff_args[] = {Gf, X};
  KO_TRY(PyObj dg, call_mpmath("diff", diff_args, {}));
  return py_mul(fu, dg);
}

}  // namespace

PyResult residual_ftc_derivative(const PyObj& inputs, const PyObj& outputs) {
  PyObj e;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    KO_TRY(e, ftc_by_compiled(inputs));
  }
  KO_TRY(PyObj got, item(outputs, "derivative"));
  KO_TRY(PyObj expected, py_float(e));
  return rel_residual(got, expected, 1e-11);
}

}  // namespace ko::calculus
