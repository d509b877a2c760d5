// The Taylor polynomial of degree n of f(x) about a: exact symbolic
// derivatives evaluated at a at 30 digits, settled at more where those
// cancel ((exp(x) - 1)/x near 0), and divided by k!, then Horner's rule in
// (x1 - a). The check takes the coefficients from Taylor arithmetic
// in doubles on a fresh parse of the text, with no symbolic differentiation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

namespace {

using namespace steps;

// Taylor coefficients of degree 12 come from derivatives of order 12 in
// doubles, as the n-th derivative's check accepts them.
constexpr double kCoefficientTolerance = 1e-9;

double horner(const std::vector<double>& c, double t) {
  double v = 0.0;
  for (size_t k = c.size(); k-- > 0;) v = v * t + c[k];
  return v;
}

}  // namespace

PyResult taylor_polynomial(PyArgs args) {
  KO_TRY(int64_t n, series::int_in_range(args[2], 0, 12, "the degree n must be between 0 and 12"));
  KO_TRY(double a, series::finite_number(args[1], "the centre a must be a finite number"));
  KO_TRY(double x1, series::finite_number(args[3], "the point x1 must be a finite number"));
  KO_TRY(PyObj e, parse(args[0]));
  KO_TRY(PyObj x, sym_x());
  std::vector<double> c;
  std::vector<PyObj> coefficients;
  PyObj derivative = e;
  double factorial = 1.0;
  for (int64_t k = 0; k <= n; ++k) {
    if (k > 0) {
      KO_TRY(derivative, sympy("diff", {derivative, x}));
      factorial *= double(k);
    }
    KO_TRY(PyObj value, at_settled(derivative, x, args[1]));
    c.push_back(value.as_float() / factorial);
    coefficients.push_back(PyObj::flt(c.back()));
  }
  const double value = horner(c, x1 - a);
  KO_TRY(PyObj fx1, at_settled(e, x, args[3]));
  if (!std::isfinite(value) || !std::isfinite(fx1.as_float() - value)) return PyErr::value("the result is not finite");
  return dict({{"coefficients", py_list_new(std::move(coefficients))},
               {"value", PyObj::flt(value)},
               {"function_value", fx1},
               {"error", PyObj::flt(fx1.as_float() - value)}});
}

PyResult residual_taylor_polynomial(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj x1, item(inputs, "x1"));
  KO_TRY(PyObj n_in, item(inputs, "n"));
  KO_TRY(PyObj n_obj, py_int(n_in));
  const int64_t n = n_obj.as_int();
  if (n < 0 || n > 12) return PyErr::value("the degree is out of range");
  std::vector<double> ref;
  double factorial = 1.0;
  for (int64_t k = 0; k <= n; ++k) {
    if (k > 0) factorial *= double(k);
    KO_TRY(PyObj d, hw("calculus:_mp_diff", {f, a, PyObj::integer(k)}));
    KO_TRY(double dk, py_to_float(d));
    ref.push_back(dk / factorial);
  }
  std::vector<PyObj> ref_values;
  for (double v : ref) ref_values.push_back(PyObj::flt(v));
  KO_TRY(PyObj coefficients, item(outputs, "coefficients"));
  KO_TRY(PyObj r_coeffs, vector_residual(coefficients, py_list_new(std::move(ref_values)), PyObj::flt(kCoefficientTolerance)));

  KO_TRY(double ad, py_to_float(a));
  KO_TRY(double x1d, py_to_float(x1));
  const double value_ref = horner(ref, x1d - ad);
  KO_TRY(PyObj f_at, hw("calculus:_mp_diff", {f, x1, PyObj::integer(0)}));
  KO_TRY(double fx1_ref, py_to_float(f_at));
  KO_TRY(PyObj value, item(outputs, "value"));
  KO_TRY(PyObj fx1, item(outputs, "function_value"));
  KO_TRY(PyObj error, item(outputs, "error"));
  KO_TRY(PyObj r_value, rel_residual(value, PyObj::flt(value_ref), kCoefficientTolerance));
  KO_TRY(PyObj r_fx1, rel_residual(fx1, PyObj::flt(fx1_ref), 1e-12));
  KO_TRY(PyObj r_error, rel_residual(error, PyObj::flt(fx1_ref - value_ref), kCoefficientTolerance));
  return max_or_zero(py_tuple_new({r_coeffs, r_value, r_fx1, r_error}));
}

}  // namespace ko::calculus
