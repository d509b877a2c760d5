// Root finding by bisection, the zeta and beta functions, and orthogonal
// polynomials.
#include "mp/mp_calculus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "py/containers.h"
#include "py/pymath.h"
#include "py/work_exact.h"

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

// With x = m / d, the recurrences run on integers: N_k = d^k T_k gives
// N_(k+1) = 2 m N_k - d^2 N_(k-1), and R_k = k! d^k P_k gives
// R_(k+1) = (2k + 1) m R_k - k^2 d^2 R_(k-1); the value is one fraction,
// reduced once. (In fractions each round reduced its own, and at x = 1e-300,
// over 2^1049, the numbers grow by a thousand bits a round.) Each round
// counts its products, by m, by d^2 and by small integers, and its
// difference, at the sizes they have.
Result<double> orthogonal_poly_value(OrthoPoly kind, uint64_t n, const mpq_class& x) {
  if (n == 0) return 1.0;
  if (n == 1) return rational_to_double(x);
  const mpz_class& m = x.get_num();
  const mpz_class d2 = x.get_den() * x.get_den();
  const bool legendre = kind == OrthoPoly::Legendre;
  mpz_class prev = 1, cur = m, next;
  ExactWork work;
  for (uint64_t k = 1; k < n; ++k) {
    const uint64_t lc = limbs_of(cur), lp = limbs_of(prev);
    KO_CHECK(work.charge(work_int_mul_units(lc, limbs_of(m)) + work_int_mul_units(lp, limbs_of(d2)) +
                         2 * work_int_mul_units(std::max(lc, lp) + limbs_of(d2), 1) +
                         work_int_add_units(std::max(lc + limbs_of(m), lp + limbs_of(d2)))));
    next = cur * m;
    next *= legendre ? mpz_class(2 * k + 1) : mpz_class(2);
    const mpz_class back = legendre ? mpz_class(k * k) * d2 : d2;
    next -= back * prev;
    prev = std::move(cur);
    cur = std::move(next);
  }
  // d^n, times n! for Legendre.
  KO_CHECK(work.charge(work_pow_units(x.get_den(), n) + work_pow_units(mpz_class(n), n)));
  mpz_class scale, factorial = 1;
  mpz_pow_ui(scale.get_mpz_t(), x.get_den_mpz_t(), n);
  if (legendre) mpz_fac_ui(factorial.get_mpz_t(), n);
  KO_CHECK(work.charge(work_int_mul_units(limbs_of(scale), limbs_of(factorial)) +
                       work_int_gcd_units(limbs_of(cur), limbs_of(scale) + limbs_of(factorial)) +
                       2 * work_int_div_units(limbs_of(cur), 1)));
  scale *= factorial;
  mpq_class value(cur, scale);
  value.canonicalize();
  return rational_to_double(value);
}

}  // namespace ko
