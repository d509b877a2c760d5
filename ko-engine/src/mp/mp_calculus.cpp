// Root finding by bisection, the zeta and beta functions, and orthogonal
// polynomials.
#include "mp/mp_calculus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "py/containers.h"
#include "py/pymath.h"

namespace ko {

Result<double> call_float_fn(const PyObj& f, double x) {
  PyObj arg = PyObj::flt(x);
  KO_TRY(PyObj r, py_call(f, PyArgs(&arg, 1)));
  return py_to_float(r);
}

namespace {

PyErr err_mpmath(std::string_view what) { return PyErr::unsupported("mpmath." + std::string(what)); }

// copysign(1, v), and NaN for NaN so that it never compares equal.
double sign_of(double v) { return std::isnan(v) ? v : std::copysign(1.0, v); }

}  // namespace

PyResult mpmath_findroot(const PyObj& f, const PyObj& bracket) {
  KO_TRY(std::vector<PyObj> ends, py_iterate(bracket));
  if (ends.size() != 2) return err_mpmath("findroot without a bracket");
  KO_TRY(double a, py_to_float(ends[0]));
  KO_TRY(double b, py_to_float(ends[1]));
  KO_TRY(double fa, call_float_fn(f, a));
  KO_TRY(double fb, call_float_fn(f, b));
  if (fa == 0) return PyObj::flt(a);
  if (fb == 0) return PyObj::flt(b);
  if (sign_of(fa) == sign_of(fb)) return err_mpmath("findroot: no sign change in the bracket");
  double lo = a, hi = b;
  for (int evals = 0; evals < 200; ++evals) {
    const double t = (hi + lo) * 0.5;
    if (t <= std::min(lo, hi) || t >= std::max(lo, hi)) return PyObj::flt(t);
    KO_TRY(double ft, call_float_fn(f, t));
    if (ft == 0) return PyObj::flt(t);
    if (sign_of(ft) == sign_of(fa)) {
      fa = ft;
      lo = t;
    } else {
      hi = t;
    }
  }
  return PyObj::flt((hi + lo) * 0.5);
}

PyResult mpmath_zeta(double s) {
  if (s == 1) return PyErr::value("zeta(1) is a pole");
  if (s < 1) return err_mpmath("zeta for s <= 1");
  if (s > 60) return PyObj::flt((std::pow(2.0, -s) + 1) + std::pow(3.0, -s));
  // Euler-Maclaurin with N = 12: c_k = B_2k / (2k)!, kept as these exact
  // doubles (c_3 and c_7 are one unit away from the nearest double of the
  // fraction; the sums are tuned to these values).
  static constexpr double kC[10] = {0.08333333333333333,     -0.001388888888888889,   3.3068783068783064e-05,
                                    -8.267195767195768e-07,  2.08767569878681e-08,    -5.284190138687493e-10,
                                    1.338253653068468e-11,   -3.3896802963225827e-13, 8.586062056277845e-15,
                                    -2.174868698558062e-16};
  double sum = 0;
  for (int n = 11; n >= 1; --n) sum += std::pow(static_cast<double>(n), -s);
  const double w = std::pow(12.0, 1 - s);
  const double a = 0.5 * std::pow(12.0, -s);
  const double b = std::pow(12.0, -1 - s);
  double r = (a + w / (s - 1)) + sum;
  r = r + kC[0] * s * b;
  double c = b, p = s;
  for (int k = 2; k <= 10; ++k) {
    c /= 144;
    p *= (s + 2 * k - 3) * (s + 2 * k - 2);
    r = kC[k - 1] * p * c + r;
  }
  return PyObj::flt(r);
}

Result<double> beta_log_gamma(double v) {
  auto r = math::lgamma(v);
  if (!r.ok()) return PyErr::value("beta");
  return *r;
}

PyResult mpmath_beta(double x, double y) {
  const double xy = x + y;
  double sign = 1;
  for (double v : {x, y, xy}) {
    auto g = math::gamma(v);
    if (g.ok()) sign *= std::copysign(1.0, *g);
  }
  KO_TRY(double lx, beta_log_gamma(x));
  KO_TRY(double ly, beta_log_gamma(y));
  KO_TRY(double lxy, beta_log_gamma(xy));
  return PyObj::flt(sign * std::exp((lx + ly) - lxy));
}

double orthogonal_poly_value(OrthoPoly kind, uint64_t n, const mpq_class& x) {
  if (n == 0) return 1.0;
  if (n == 1) return rational_to_double(x);
  mpq_class p0(1), p1 = x, next;
  for (uint64_t k = 1; k < n; ++k) {
    if (kind == OrthoPoly::Legendre) {
      next = (mpq_class(2 * k + 1) * x * p1 - mpq_class(k) * p0) / mpq_class(k + 1);
    } else {
      next = 2 * x * p1 - p0;
    }
    p0 = std::move(p1);
    p1 = std::move(next);
  }
  return rational_to_double(p1);
}

}  // namespace ko
