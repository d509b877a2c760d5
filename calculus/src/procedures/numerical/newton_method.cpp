// Newton's method: a fixed number of Newton-Raphson steps with the exact
// derivative at 30 digits, checked by replaying every step from the reported
// iterates. An iterate or f(x_n) that is not 0 but lies below the normal
// doubles is refused, not shown as 0 or with a subnormal's few digits: the
// 30-digit values keep their exponent there, so a root hit exactly (f(x_n)
// = 0) is told from a residual too small for the doubles.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/numerical/numerical.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"

namespace ko::calculus {

namespace {

using namespace steps;

constexpr int64_t kMaxIterations = 50;

// A 30-digit value v as the double shown: refused as too small in the
// words of `subject` where it is not 0 but its double is below the normal
// doubles.
PyResult shown_double(const PyObj& v, const std::string& subject) {
  KO_TRY(PyObj rounded, py_float(v));
  KO_TRY(PyObj finite, require_finite(rounded, "the result"));
  if (std::fabs(finite.as_float()) < DBL_MIN && !py_eq(v, PyObj::integer(0))) return err_too_small(subject);
  return finite;
}

}  // namespace

PyResult newton_method(PyArgs args) {
  const PyObj &f = args[0], &x0 = args[1];
  KO_TRY(PyObj n_obj, py_int(args[2]));
  KO_TRY(bool at_least_one, py_le(PyObj::integer(1), n_obj));
  bool in_range = at_least_one;
  if (at_least_one) {
    KO_TRY(in_range, py_le(n_obj, PyObj::integer(kMaxIterations)));
  }
  if (!in_range) return PyErr::value("the number of iterations must be between 1 and 50");
  KO_TRY(int64_t n, py_to_i64(n_obj));

  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x_sym, sym_x());
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj D, sympy("diff", {e, x_sym}));
  KO_TRY(PyObj dF, hw("calculus:_compile", {D, names}));

  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(PyObj x, mpf(x0));
  std::vector<PyObj> iterates;
  iterates.reserve(static_cast<size_t>(n));
  for (int64_t step = 0; step < n; ++step) {
    KO_TRY(PyObj d, call1(dF, x));
    if (py_eq(d, PyObj::integer(0))) {
      return PyErr::value("f'(x) = 0 at an iterate, so Newton's method cannot continue");
    }
    KO_TRY(PyObj fx, call1(F, x));
    KO_TRY(PyObj ratio, py_truediv(fx, d));
    KO_TRY(x, py_sub(x, ratio));
    // An iterate beyond the double range (x0 = 1e-320 for x^2 - 2 jumps to
    // 1e320) cannot be reported, nor any step after it.
    KO_TRY(PyObj shown, shown_double(x, "the iterate x_" + std::to_string(step + 1)));
    iterates.push_back(std::move(shown));
  }
  KO_TRY(PyObj f_last, call1(F, x));
  KO_TRY(PyObj f_x_n, shown_double(f_last, "f(x_n)"));
  KO_TRY(PyObj x_n, py_float(x));
  return py_dict_new({{py_str_new("x_n"), std::move(x_n)},
                      {py_str_new("f_x_n"), std::move(f_x_n)},
                      {py_str_new("iterates"), py_list_new(std::move(iterates))}});
}

namespace {

// The replay of a step at 30 digits is right to about 1e-30 of the point it
// steps from: an iterate is judged in its own digits, down to 1e-20 of that
// point where it lands much nearer 0 (from 1 to a root at 1e-20).
PyResult step_residual(const PyObj& got, const PyObj& expected, const PyObj& from) {
  KO_TRY(double p, py_to_float(from));
  KO_TRY(double e, py_to_float(expected));
  return integral_residual(got, expected, std::max(std::fabs(e), 1e-20 * std::fabs(p)), 1e-10);
}

}  // namespace

PyResult residual_newton_method(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj x0, item(inputs, "x0"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj its, item(outputs, "iterates"));

  // Each step is replayed from the reported double, not the 30-digit value.
  KO_TRY(PyObj head, py_slice(its, std::nullopt, -1));
  KO_TRY(PyObj starts, py_add(py_list_new({x0}), head));
  KO_TRY(PyObj pairs, py_zip(starts, its));
  std::vector<PyObj> residuals;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    KO_TRY(std::vector<PyObj> steps, py_iterate(pairs));
    residuals.reserve(steps.size() + 1);
    for (const PyObj& pair : steps) {
      KO_TRY(std::vector<PyObj> kn, unpack(pair, 2));
      KO_TRY(PyObj p, mpf(kn[0]));
      KO_TRY(PyObj at_v, mpf(kn[0]));
      KO_TRY(PyObj v, call1(F, at_v));
      KO_TRY(PyObj at_s, mpf(kn[0]));
      KO_TRY(PyObj s, mpmath("diff", {F, at_s}));
      KO_TRY(PyObj ratio, py_truediv(v, s));
      KO_TRY(PyObj next, py_sub(p, ratio));
      KO_TRY(PyObj expected, py_float(next));
      KO_TRY(PyObj r, step_residual(kn[1], expected, kn[0]));
      residuals.push_back(std::move(r));
    }
  }
  KO_TRY(PyObj last_iterate, py_getitem(its, PyObj::integer(-1)));
  KO_TRY(PyObj x_n, item(outputs, "x_n"));
  KO_TRY(PyObj last, settled_residual(last_iterate, x_n, 0.0));
  residuals.push_back(std::move(last));
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
