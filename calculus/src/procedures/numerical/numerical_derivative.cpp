// Difference quotients: a forward, backward or central quotient at 30
// digits, and more where the point and the step lie orders of magnitude
// apart, beside the exact derivative with its digits settled. The check compares the exact value
// with a Taylor-series derivative in doubles and replays the quotient in
// doubles, allowing the rounding that a small step magnifies, or in big
// floats where the doubles cannot judge it.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "handwritten/calculus/calculus.h"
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

// The method's quotient of the expression e at a with step h, in big floats
// of `digits` decimal digits. e is compiled at those digits, so that its
// decimal constants are read as written (0.1 as 1/10, not the double
// nearest it, which sin(0.1 x) at 1e20 magnifies into another value).
PyResult quotient_at_digits(const PyObj& e, const PyObj& a, const PyObj& h, const PyObj& method, int64_t digits) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(digits)));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj A, mpf(a));
  KO_TRY(PyObj H, mpf(h));
  if (py_eq(method, py_str_new("forward"))) return forward_quotient(F, A, H);
  if (py_eq(method, py_str_new("backward"))) return backward_quotient(F, A, H);
  return central_quotient(F, A, H);
}

// The digits a quotient starts from: 30, and as many more as the sizes of a
// and h lie apart, so that a +- h keeps the digits of both and the
// difference of f at points so near (or so far) keeps 30 of its own.
int64_t start_digits(const PyObj& a_in, const PyObj& h_in) {
  auto a = py_to_float(a_in);
  auto h = py_to_float(h_in);
  if (!a.ok() || !h.ok() || !(*a != 0) || !(*h != 0) || !std::isfinite(*a) || !std::isfinite(*h)) return 30;
  return 30 + static_cast<int64_t>(std::ceil(std::fabs(std::log10(std::fabs(*h)) - std::log10(std::fabs(*a)))));
}

constexpr int64_t kMaxQuotientDigits = 4000;

// The quotient at the first of `digits`, twice that, four times that ...
// (up to kMaxQuotientDigits) that one 20 digits finer confirms to 1e-20 of
// max(1, |q|); none when no precision settles it. A quotient whose steps
// cancel more than the sizes of a and h foretell still comes out right.
std::optional<PyObj> settled_quotient(const PyObj& e, const PyObj& a, const PyObj& h, const PyObj& method,
                                      int64_t digits, PyErr* failure) {
  for (; digits <= kMaxQuotientDigits; digits *= 2) {
    PyResult q = quotient_at_digits(e, a, h, method, digits);
    PyResult finer = q.ok() ? quotient_at_digits(e, a, h, method, digits + 20) : q;
    if (!finer.ok()) {
      *failure = std::move(finer).err();
      return std::nullopt;
    }
    auto coarse_d = py_to_float(*q);
    auto finer_d = py_to_float(*finer);
    if (!coarse_d.ok() || !finer_d.ok()) break;
    if (!std::isfinite(*coarse_d)) return *q;  // beyond the doubles: refused by the caller
    if (std::fabs(*coarse_d - *finer_d) <= 1e-20 * std::max(1.0, std::fabs(*finer_d))) return *q;
  }
  *failure = PyErr::value("the difference quotient does not settle at any working precision for this step h");
  return std::nullopt;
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

// The method's quotient again in doubles, within the rounding that replay
// carries; where that rounding (a tiny step) or an overflow leaves the
// doubles unable to judge to the check's threshold, or where they disagree
// (f magnifies the rounding of its own argument, as sin(1e300 x) does far
// past what the allowance counts), the quotient again in big
// floats settled from twice the procedure's starting digits.
PyResult replay_residual(const PyObj& inputs, const PyObj& approximation) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj h, item(inputs, "h"));
  KO_TRY(PyObj method, item(inputs, "method"));
  PyObj quotient_fn = difference_quotient_fn(inputs);
  KO_TRY(PyObj g, parse(f));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, compile_double(g, names));
  const PyObj quotient_args[] = {fn, a, h};
  PyResult q = py_call(quotient_fn, quotient_args);
  if (!q.ok() && q.err().kind != ErrKind::Value) return std::move(q).err();
  if (q.ok()) {
    KO_TRY(PyObj rounding, replay_rounding(fn, a, h, method, *q));
    KO_TRY(double q_size, py_to_float(*q));
    const double allowance = rounding.as_float() / std::max(1.0, std::fabs(q_size));
    if (std::isfinite(q_size) && allowance <= kAcceptResidual) {
      KO_TRY(PyObj r, rel_residual(approximation, *q, kAcceptResidual + allowance));
      KO_TRY(double judged, py_to_float(r));
      if (judged <= kAcceptResidual) return r;
    }
  }
  PyErr failure;
  std::optional<PyObj> reference = settled_quotient(g, a, h, method, 2 * start_digits(a, h), &failure);
  if (!reference) return hw::err_unverified();
  return rel_residual(approximation, *reference, 1e-12);
}

}  // namespace

PyResult numerical_derivative(PyArgs args) {
  const PyObj &f = args[0], &a = args[1], &h = args[2], &method = args[3];
  KO_TRY(bool positive, py_lt(PyObj::integer(0), h));
  if (!positive) return PyErr::value("the step h must be positive");
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x_sym, sym_x());

  PyErr failure;
  std::optional<PyObj> q = settled_quotient(e, a, h, method, start_digits(a, h), &failure);
  if (!q) return failure;
  KO_TRY(PyObj D, sympy("diff", {e, x_sym}));
  KO_TRY(PyObj exact, at_settled(D, x_sym, a));
  KO_TRY(PyObj approximation, require_finite(*q, "the result"));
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

  KO_TRY(PyObj r3, replay_residual(inputs, approximation));
  return max_or_zero(py_tuple_new({std::move(r1), std::move(r2), std::move(r3)}));
}

}  // namespace ko::calculus
