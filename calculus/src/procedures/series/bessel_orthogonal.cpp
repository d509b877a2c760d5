// The Bessel function J_n(x) of integer order and the Legendre and Chebyshev
// polynomials. J_n is summed from its hypergeometric series in big floats
// with bits added for the cancellation of its alternating terms, and checked
// against Bessel's integral by the trapezoidal rule, which is exact to
// rounding for a periodic integrand once it takes enough points. The
// polynomials come from their three-term recurrences in doubles, checked
// against an exact evaluation (Legendre) and cos(n acos x) or
// cosh(n acosh x) (Chebyshev).
#include <algorithm>
#include <cmath>

#include "mp/bigfloat.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/check.h"
#include "procedures/series/series_common.h"
#include "procedures/series/special_functions.h"
#include "procedures/steps.h"
#include "py/numeric.h"

namespace ko::calculus {

namespace {

using namespace steps;

// The series' largest term is about e^|x|, so the bits grow with |x|; this
// bounds them near 15000.
constexpr double kMaxBesselArgument = 10000;
// 30 digits and a margin beyond the cancellation.
constexpr uint64_t kBesselBits = 100 + 64;

Result<std::pair<int64_t, double>> order_and_point(const PyObj& inputs) {
  KO_TRY(PyObj n_in, item(inputs, "n"));
  KO_TRY(PyObj x_in, item(inputs, "x"));
  KO_TRY(PyObj n, py_int(n_in));
  KO_TRY(double x, py_to_float(x_in));
  if (!n.is(Kind::Int) || n.as_int() < 0 || n.as_int() > 500 || !std::isfinite(x))
    return PyErr::value("inputs out of range");
  return std::make_pair(n.as_int(), x);
}

// The rounding of a recurrence grows with the square of its length at worst.
double recurrence_tolerance(int64_t n) { return 1e-16 * double((n + 1) * (n + 1)); }

}  // namespace

PyResult bessel_j(PyArgs args) {
  KO_TRY(int64_t n, series::int_in_range(args[0], 0, 50, "the order n must be between 0 and 50"));
  KO_TRY(double x, series::finite_number(args[1], "x must be a finite number"));
  if (std::fabs(x) > kMaxBesselArgument) return PyErr::value("the series covers |x| <= 10000");
  // sum over m of (-1)^m (x/2)^(2m+n) / (m! (m+n)!)
  const uint64_t bits = kBesselBits + uint64_t(std::ceil(1.4427 * std::fabs(x)));
  BigFloat half = BigFloat::from_d(x, bits), q(bits), term = BigFloat::from_si(1, bits);
  mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDN);
  mpfr_sqr(q.get(), half.get(), MPFR_RNDN);
  mpfr_neg(q.get(), q.get(), MPFR_RNDN);
  for (int64_t i = 1; i <= n; ++i) {
    mpfr_mul(term.get(), term.get(), half.get(), MPFR_RNDN);
    mpfr_div_ui(term.get(), term.get(), static_cast<unsigned long>(i), MPFR_RNDN);
  }
  BigFloat sum = term;
  const double past_peak = std::fabs(x) / 2 + 1;
  for (int64_t m = 1;; ++m) {
    mpfr_mul(term.get(), term.get(), q.get(), MPFR_RNDN);
    mpfr_div_ui(term.get(), term.get(), static_cast<unsigned long>(m), MPFR_RNDN);
    mpfr_div_ui(term.get(), term.get(), static_cast<unsigned long>(m + n), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    if (term.is_zero() || (double(m) > past_peak && mpfr_get_exp(term.get()) < -170)) break;
  }
  return dict({{"J", PyObj::flt(mpfr_get_d(sum.get(), MPFR_RNDN))}});
}

PyResult residual_bessel_j(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(auto nx, order_and_point(inputs));
  const auto [n, x] = nx;
  // J_n(x) = (1/2pi) * integral over one period of cos(n t - x sin t); the
  // trapezoidal rule's error is of the size of J_(M-n)(x), negligible once
  // M exceeds n + |x| by a few dozen. Doubles suffice: each term's phase
  // carries at most |x| 2^-53 of rounding (1e-12 at |x| = 10^4), far below
  // the agreement the check asks for, and those roundings average out.
  const int64_t M = 2 * (n + int64_t(std::ceil(std::fabs(x)))) + 64;
  const double step = 2 * M_PI / double(M);
  double sum = 0;
  for (int64_t j = 0; j < M; ++j) {
    const double t = step * double(j);
    sum += std::cos(double(n) * t - x * std::sin(t));
  }
  KO_TRY(PyObj got, item(outputs, "J"));
  return rel_residual(got, PyObj::flt(sum / double(M)), 1e-13);
}

PyResult legendre_polynomial(PyArgs args) {
  KO_TRY(int64_t n, series::int_in_range(args[0], 0, 200, "the degree n must be between 0 and 200"));
  KO_TRY(double x, series::finite_number(args[1], "x must be a finite number"));
  // (k+1) P_(k+1) = (2k+1) x P_k - k P_(k-1)
  double prev = 1.0, cur = x;
  if (n == 0) cur = 1.0;
  for (int64_t k = 1; k < n; ++k) {
    const double next = ((2 * k + 1) * x * cur - k * prev) / (k + 1);
    prev = cur;
    cur = next;
  }
  KO_TRY(PyObj P, require_finite(PyObj::flt(cur), "the result"));
  return dict({{"P", std::move(P)}});
}

PyResult residual_legendre_polynomial(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(auto nx, order_and_point(inputs));
  KO_TRY(PyObj exact, mpmath("legendre", {PyObj::integer(nx.first), PyObj::flt(nx.second)}));
  KO_TRY(PyObj got, item(outputs, "P"));
  return rel_residual(got, exact, recurrence_tolerance(nx.first));
}

PyResult chebyshev_polynomial(PyArgs args) {
  KO_TRY(int64_t n, series::int_in_range(args[0], 0, 500, "the degree n must be between 0 and 500"));
  KO_TRY(double x, series::finite_number(args[1], "x must be a finite number"));
  // T_(k+1) = 2x T_k - T_(k-1)
  double prev = 1.0, cur = x;
  if (n == 0) cur = 1.0;
  for (int64_t k = 1; k < n; ++k) {
    const double next = 2 * x * cur - prev;
    prev = cur;
    cur = next;
  }
  KO_TRY(PyObj T, require_finite(PyObj::flt(cur), "the result"));
  return dict({{"T", std::move(T)}});
}

PyResult residual_chebyshev_polynomial(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(auto nx, order_and_point(inputs));
  const auto [n, x] = nx;
  const long double xl = x;
  long double direct;
  if (std::fabs(x) <= 1) {
    direct = std::cos(n * std::acos(xl));
  } else {
    direct = std::cosh(n * std::acosh(std::fabs(xl)));
    if (x < 0 && n % 2 == 1) direct = -direct;
  }
  KO_TRY(PyObj got, item(outputs, "T"));
  return rel_residual(got, PyObj::flt(double(direct)), recurrence_tolerance(n));
}

}  // namespace ko::calculus
