// Digamma, Hurwitz zeta and Bernoulli numbers in doubles, and the exact
// rational of a double's shortest decimal text.
#include "sums/sum_special.h"

#include <cmath>

#include "py/numeric.h"
#include "py/value.h"
#include "sums/summand.h"

namespace ko::sums {

double ratio_approx_f64(const mpq_class& q) {
  return bigint_to_double(q.get_num()) / bigint_to_double(q.get_den());
}

Result<mpq_class> exact_from_f64(double x) {
  std::optional<mpq_class> q = fraction_from_float_repr(x);
  if (!q) return summation_error("a value that is not finite");
  return std::move(*q);
}

std::vector<mpq_class> bernoulli_numbers(uint32_t m) {
  std::vector<mpq_class> b;
  b.reserve(size_t(m) + 1);
  b.emplace_back(1);
  for (uint32_t i = 1; i <= m; ++i) {
    // binomial(i + 1, k) for k = 0, 1, ..., built as we go.
    mpz_class binom = 1;
    mpq_class acc = 0;
    for (uint32_t k = 0; k < i; ++k) {
      acc += binom * b[k];
      binom = binom * (i + 1 - k) / (k + 1);
    }
    mpq_class bi = -acc / (i + 1);
    bi.canonicalize();
    b.push_back(std::move(bi));
  }
  return b;
}

std::array<double, 6> bernoulli_em_coeffs() {
  const std::vector<mpq_class> b = bernoulli_numbers(12);
  std::array<double, 6> out{};
  mpz_class fact = 1;
  for (uint32_t k = 1; k <= 6; ++k) {
    fact *= (2 * k - 1) * (2 * k);
    mpq_class c = b[2 * k] / mpq_class(fact);
    c.canonicalize();
    out[k - 1] = ratio_approx_f64(c);
  }
  return out;
}

double digamma_f64(double x) {
  // The shift below counts up from x; at and below 0 the series does not apply.
  if (!(x > 0)) return std::nan("");
  double s = 0;
  if (x < 20) {
    const double count = std::ceil(20 - x);
    const uint64_t c = static_cast<uint64_t>(count);
    for (uint64_t i = 0; i < c; ++i) s -= 1 / (static_cast<double>(i) + x);
    x = x + static_cast<double>(c);
  }
  const std::vector<mpq_class> b = bernoulli_numbers(12);
  const double b2 = ratio_approx_f64(b[2]), b4 = ratio_approx_f64(b[4]), b6 = ratio_approx_f64(b[6]);
  const double b8 = ratio_approx_f64(b[8]), b10 = ratio_approx_f64(b[10]), b12 = ratio_approx_f64(b[12]);
  const double x2 = x * x, x4 = x2 * x2, x6 = x2 * x4, x8 = x4 * x4;
  const double x10 = x2 * (x4 * x4), x12 = x4 * x4 * x4;
  return std::log(x) + (-1 / (x + x)) + s - b2 / (x2 * 2) - b4 / (x4 * 4) - b6 / (x6 * 6) - b8 / (x8 * 8) -
         b10 / (x10 * 10) - b12 / (x12 * 12);
}

double hurwitz_zeta_f64(double s, double q) {
  if (!(q > 0) || !(s > 1)) return std::nan("");
  double c = 0;
  if (q < 20) {
    const uint64_t g = static_cast<uint64_t>(std::ceil(20 - q));
    for (uint64_t i = 0; i < g; ++i) c += std::pow(static_cast<double>(i) + q, -s);
    q = q + static_cast<double>(g);
  }
  double r = std::pow(q, -s) * 0.5 + std::pow(q, 1 - s) / (s - 1) + c;
  const std::array<double, 6> coeff = bernoulli_em_coeffs();
  double t = s;
  for (int i = 1; i <= 6; ++i) {
    r = r + std::pow(q, (-s - 2 * i) + 1) * (coeff[i - 1] * t);
    t = (2 * i + s - 1) * (2 * i + s) * t;
  }
  return r;
}

}  // namespace ko::sums
