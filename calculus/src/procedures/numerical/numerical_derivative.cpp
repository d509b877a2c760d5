// Difference quotients: a forward, backward or central quotient at 30
// digits beside the exact derivative. The check compares the exact value
// with a Taylor-series derivative in doubles and replays the quotient in
// doubles, allowing the rounding that a small step magnifies.
#include <algorithm>
#include <cmath>
#include <utility>

#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/numerical/cubature.h"
#include "procedures/numerical/numerical.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"

namespace ko::calculus {

namespace {

using namespace steps;

PyObj arg_or_none(PyArgs args, size_t i) { return i < args.size() ? args[i] : PyObj::none(); }

// (F(a + h) - F(a)) / h, with F(a + h) evaluated first.
PyResult forward_quotient(const PyObj& F, const PyObj& a, const PyObj& h) {
  KO_TRY(PyObj ah, py_add(a, h));
  KO_TRY(PyObj f_right, call1(F, ah));
  KO_TRY(PyObj f_mid, call1(F, a));
  KO_TRY(PyObj diff, py_sub(f_right, f_mid));
  return py_truediv(diff, h);
}

// (F(a) - F(a - h)) / h, with F(a) evaluated first.
PyResult backward_quotient(const PyObj& F, const PyObj& a, const PyObj& h) {
  KO_TRY(PyObj f_mid, call1(F, a));
  KO_TRY(PyObj ah, py_sub(a, h));
  KO_TRY(PyObj f_left, call1(F, ah));
  KO_TRY(PyObj diff, py_sub(f_mid, f_left));
  return py_truediv(diff, h);
}

// (F(a + h) - F(a - h)) / (2 * h), with F(a + h) evaluated first.
PyResult central_quotient(const PyObj& F, const PyObj& a, const PyObj& h) {
  KO_TRY(PyObj right, py_add(a, h));
  KO_TRY(PyObj f_right, call1(F, right));
  KO_TRY(PyObj left, py_sub(a, h));
  KO_TRY(PyObj f_left, call1(F, left));
  KO_TRY(PyObj diff, py_sub(f_right, f_left));
  KO_TRY(PyObj twice, py_mul(PyObj::integer(2), h));
  return py_truediv(diff, twice);
}

// A function value holding the inputs dict: called with (f, a, h) it forms
// the quotient the inputs' method names (a Key error for any other method),
// and only that one, so that a point only another method would use (f(0)
// for 1/x at 0.05 forward with h = 0.05) cannot fail the replay.
PyObj difference_quotient_fn(const PyObj& inputs) {
  return py_function_new([inputs](PyArgs args) -> PyResult {
    const PyObj F = arg_or_none(args, 0), a = arg_or_none(args, 1), h = arg_or_none(args, 2);
    KO_TRY(PyObj method, item(inputs, "method"));
    if (py_eq(method, py_str_new("forward"))) return forward_quotient(F, a, h);
    if (py_eq(method, py_str_new("backward"))) return backward_quotient(F, a, h);
    if (py_eq(method, py_str_new("central"))) return central_quotient(F, a, h);
    return PyErr::key(py_repr(method));
  });
}

// What the double replay of the quotient may differ from the 30-digit one:
// the rounding of f at the method's points and of a +- h themselves, which
// the division by h magnifies (about 2.2e-16 |f| / h), with a margin of four.
PyResult replay_rounding(const PyObj& fn, const PyObj& a_in, const PyObj& h_in, const PyObj& method,
                         const PyObj& q_in) {
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double h, py_to_float(h_in));
  KO_TRY(double q, py_to_float(q_in));
  const bool forward = py_eq(method, py_str_new("forward")), backward = py_eq(method, py_str_new("backward"));
  double size = 0;
  for (double x : {a - h, a, a + h}) {
    if ((forward && x < a) || (backward && x > a)) continue;
    KO_TRY(PyObj y, call1(fn, PyObj::flt(x)));
    KO_TRY(double v, py_to_float(y));
    size = std::max(size, std::fabs(v));
  }
  const double step = forward || backward ? h : 2 * h;
  constexpr double eps = 0x1p-52;
  return PyObj::flt(4 * eps * (2 * size + std::fabs(q) * (std::fabs(a) + h)) / step);
}

}  // namespace

PyResult numerical_derivative(PyArgs args) {
  const PyObj &f = args[0], &a = args[1], &h = args[2], &method = args[3];
  KO_TRY(bool positive, py_lt(PyObj::integer(0), h));
  if (!positive) return PyErr::value("the step h must be positive");
  KO_TRY(PyObj e, hw("calculus:parse_expr", {f}));
  KO_TRY(PyObj x_sym, sym_x());
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));

  PyObj q;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    KO_TRY(PyObj A, mpf(a));
    KO_TRY(PyObj H, mpf(h));
    if (py_eq(method, py_str_new("forward"))) {
      KO_TRY(q, forward_quotient(F, A, H));
    } else if (py_eq(method, py_str_new("backward"))) {
      KO_TRY(q, backward_quotient(F, A, H));
    } else {
      KO_TRY(q, central_quotient(F, A, H));
    }
  }
  const PyObj diff_args[] = {e, x_sym};
  KO_TRY(PyObj D, call_sympy("diff", diff_args));
  KO_TRY(PyObj exact, hw("calculus:at", {D, names, a}));
  KO_TRY(PyObj approximation, py_float(q));
  KO_TRY(PyObj error, py_sub(approximation, exact));
  return py_dict_new({{py_str_new("approximation"), std::move(approximation)},
                      {py_str_new("exact"), std::move(exact)},
                      {py_str_new("error"), std::move(error)}});
}

PyResult residual_numerical_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj exact_got, item(outputs, "exact"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj exact_check, hw("calculus:_mp_diff", {f, a}));
  KO_TRY(PyObj r1, rel_residual(exact_got, exact_check, 1e-12));

  KO_TRY(PyObj error, item(outputs, "error"));
  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(PyObj diff, py_sub(approximation, exact_got));
  KO_TRY(PyObj gap, py_sub(error, diff));
  KO_TRY(PyObj r2, py_abs(gap));

  // The method's quotient again in doubles.
  PyObj quotient_fn = difference_quotient_fn(inputs);
  KO_TRY(PyObj g, hw("calculus:parse_expr", {f}));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, compile_double(g, names));
  KO_TRY(PyObj h, item(inputs, "h"));
  const PyObj quotient_args[] = {fn, a, h};
  KO_TRY(PyObj q, py_call(quotient_fn, quotient_args));
  KO_TRY(PyObj method, item(inputs, "method"));
  KO_TRY(PyObj rounding, replay_rounding(fn, a, h, method, q));
  KO_TRY(double q_size, py_to_float(q));
  KO_TRY(PyObj r3, rel_residual(approximation, q, 1e-9 + rounding.as_float() / std::max(1.0, std::fabs(q_size))));
  return max_or_zero(py_tuple_new({std::move(r1), std::move(r2), std::move(r3)}));
}

}  // namespace ko::calculus
