// The Riemann zeta function for real s > 1: mpmath.zeta at 30 digits (1 from
// s = 10000 on, where the sum is 1 to double precision), checked against a
// direct sum with an Euler-Maclaurin tail in long double.
#include <cmath>

#include "mp/mp_calculus.h"
#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/series/special_functions.h"
#include "py/containers.h"
#include "py/ops.h"

namespace ko::calculus {

PyResult riemann_zeta(PyArgs args) {
  const PyObj& s = args[0];
  KO_TRY(bool above_one, py_lt(PyObj::integer(1), s));
  if (!above_one) return PyErr::value("this capability covers s > 1 (where the defining series converges)");
  KO_TRY(bool huge, py_lt(PyObj::flt(10000.0), s));
  if (huge) return py_dict_new({{py_str_new("zeta"), PyObj::flt(1.0)}});
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(double sv, py_to_float(s));
  KO_TRY(PyObj z, mpmath_zeta(sv));
  KO_TRY(PyObj value, require_finite(z, "the result"));
  return py_dict_new({{py_str_new("zeta"), value}});
}

namespace {

// sum_{n<N} n^-s plus the Euler-Maclaurin tail at N = 64 with three
// correction terms, in long double: shares nothing with the capability's own
// evaluation but the function it approximates.
long double zeta_by_tail(long double s) {
  constexpr int N = 64;
  long double sum = 0;
  for (int n = N - 1; n >= 1; --n) sum += std::pow(static_cast<long double>(n), -s);
  const long double n = N;
  long double tail = std::pow(n, 1 - s) / (s - 1) + std::pow(n, -s) / 2;
  tail += s * std::pow(n, -s - 1) / 12;
  tail -= s * (s + 1) * (s + 2) * std::pow(n, -s - 3) / 720;
  tail += s * (s + 1) * (s + 2) * (s + 3) * (s + 4) * std::pow(n, -s - 5) / 30240;
  return sum + tail;
}

}  // namespace

PyResult residual_riemann_zeta(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj s_value, py_getitem(inputs, py_str_new("s")));
  KO_TRY(PyObj zeta, py_getitem(outputs, py_str_new("zeta")));
  KO_TRY(double s, py_to_float(s_value));
  double expected = s > 10000.0 ? 1.0 : static_cast<double>(zeta_by_tail(s));
  return rel_residual(zeta, PyObj::flt(expected), 1e-12);
}

}  // namespace ko::calculus
