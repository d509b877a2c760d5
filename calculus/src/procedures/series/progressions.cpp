// Arithmetic and geometric progressions, summed exactly in the numbers the
// user typed (0.1 is 1/10, not its double) by their closed forms and rounded
// once. The checks
// add the terms one by one, exactly, or for the infinite geometric series
// multiply out 1/(1 - r) = (1 + r)(1 + r^2)(1 + r^4)... in big floats. A
// sum beyond the doubles is handed on in big floats, for the answer to
// refuse or note in words. The exact arithmetic, whose rounds grow with n
// and whose numbers with the exponents typed (r = 1e-300 to the 500th has
// 150,000 digits), counts its work by the sizes of its numbers
// (py/work_exact.h).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mp/bigfloat.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/poly_helpers.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/work_exact.h"

namespace ko::calculus {

namespace {

using namespace steps;

// An exact sum as an output: its nearest double, or where that is not a
// normal double (a sum past the largest double, or three terms of 1e-320)
// and the sum is not 0, the sum in big floats, for the answer to refuse or
// note in words.
BigFloat rounded_to(const mpq_class& q, uint64_t bits) {
  BigFloat big(bits);
  mpfr_set_q(big.get(), q.get_mpq_t(), MPFR_RNDN);
  return big;
}
PyObj rounded(const mpq_class& q) {
  const double d = rational_to_double(q);
  if (q == 0 || (std::isfinite(d) && std::fabs(d) >= DBL_MIN)) return PyObj::flt(d);
  return output_value(rounded_to(q, 256));
}

// A number input as typed (exact_rational_q); a Value error where it is
// not finite.
Result<mpq_class> input_number(const PyObj& inputs, const char* key) {
  KO_TRY(PyObj v, item(inputs, key));
  KO_TRY(double d, py_to_float(v));
  if (!std::isfinite(d)) return PyErr::value("inputs out of range");
  return exact_rational_q(v);
}

// A number argument as typed, or the refusal where it is not finite.
Result<mpq_class> typed_argument(const PyObj& v, const char* refusal) {
  KO_TRY(double unused, series::finite_number(v, refusal));
  (void)unused;
  return exact_rational_q(v);
}

Result<int64_t> input_count(const PyObj& inputs, const char* key) {
  KO_TRY(PyObj v, item(inputs, key));
  KO_TRY(PyObj n, py_int(v));
  if (!n.is(Kind::Int)) return PyErr::value("the number of terms is out of range");
  return n.as_int();
}

// num/den in lowest terms (den > 0), its gcd and divisions counted.
Result<mpq_class> fraction(const mpz_class& num, const mpz_class& den) {
  const uint64_t ln = limbs_of(num), ld = limbs_of(den);
  KO_CHECK(work_charge_units(work_int_gcd_units(ln, ld) + work_int_div_units(ln, 1) + work_int_div_units(ld, 1)));
  mpq_class q(num, den);
  q.canonicalize();
  return q;
}

// a * b, a / b and a - b of fractions, counted before they are formed.
Result<mpq_class> product(const mpq_class& a, const mpq_class& b) {
  KO_CHECK(work_charge_units(work_ratio_mul_units(a, b)));
  return a * b;
}
Result<mpq_class> quotient(const mpq_class& a, const mpq_class& b) {
  KO_CHECK(work_charge_units(work_ratio_mul_units(a, b)));
  return a / b;
}
Result<mpq_class> difference(const mpq_class& a, const mpq_class& b) {
  KO_CHECK(work_charge_units(work_ratio_add_units(a, b)));
  return a - b;
}

// Two terms with one common denominator: a = A/den and d = D/den.
struct CommonDenominator {
  mpz_class A, D, den;
};
CommonDenominator over_common_denominator(const mpq_class& a, const mpq_class& d) {
  mpz_class den;
  mpz_lcm(den.get_mpz_t(), a.get_den_mpz_t(), d.get_den_mpz_t());
  return {a.get_num() * (den / a.get_den()), d.get_num() * (den / d.get_den()), den};
}

// (1 + r)(1 + r^2)(1 + r^4)... for |r| < 1: each factor squares the power,
// so even r = 1 - 1e-16 needs only some sixty factors.
constexpr uint64_t kProductBits = 320;
constexpr int kMaxFactors = 200;

}  // namespace

PyResult arithmetic_series_sum(PyArgs args) {
  KO_TRY(mpq_class A, typed_argument(args[0], "the first term a1 must be a finite number"));
  KO_TRY(mpq_class D, typed_argument(args[1], "the common difference d must be a finite number"));
  KO_TRY(int64_t n, series::int_in_range(args[2], 1, 1000000, "the number of terms n must be between 1 and 1000000"));
  const mpq_class last = A + mpq_class(n - 1) * D;
  const mpq_class sum = mpq_class(n) * (2 * A + mpq_class(n - 1) * D) / 2;
  return dict({{"sum", rounded(sum)}, {"last_term", rounded(last)}});
}

PyResult residual_arithmetic_series_sum(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(mpq_class a1, input_number(inputs, "a1"));
  KO_TRY(mpq_class d, input_number(inputs, "d"));
  KO_TRY(int64_t n, input_count(inputs, "n"));
  if (n < 1 || n > 1000000) return PyErr::value("inputs out of range");
  // Term by term in integers over the common denominator.
  CommonDenominator c = over_common_denominator(a1, d);
  mpz_class term = c.A, total = 0;
  ExactWork work;
  for (int64_t i = 0; i < n; ++i) {
    KO_CHECK(work.charge(work_int_add_units(limbs_of(total)) + work_int_add_units(limbs_of(term))));
    total += term;
    if (i + 1 < n) term += c.D;
  }
  KO_TRY(mpq_class exact_sum, fraction(total, c.den));
  KO_TRY(mpq_class exact_last, fraction(term, c.den));
  KO_TRY(PyObj sum, item(outputs, "sum"));
  KO_TRY(PyObj last, item(outputs, "last_term"));
  KO_TRY(PyObj r_sum, settled_residual(sum, PyObj::flt(rational_to_double(exact_sum)), 0.0));
  KO_TRY(PyObj r_last, settled_residual(last, PyObj::flt(rational_to_double(exact_last)), 0.0));
  return max_or_zero(py_tuple_new({r_sum, r_last}));
}

PyResult geometric_series_sum(PyArgs args) {
  KO_TRY(mpq_class A, typed_argument(args[0], "the first term a must be a finite number"));
  KO_TRY(mpq_class R, typed_argument(args[1], "the common ratio r must be a finite number"));
  if (!(abs(R) < 1)) return PyErr::value("the series converges only for |r| < 1");
  const mpq_class sum = A / (1 - R);
  return dict({{"sum", rounded(sum)}});
}

PyResult residual_geometric_series_sum(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(mpq_class a, input_number(inputs, "a"));
  KO_TRY(mpq_class r, input_number(inputs, "r"));
  if (!(abs(r) < 1)) return PyErr::value("inputs out of range");
  BigFloat power = rounded_to(r, kProductBits), product = rounded_to(a, kProductBits);
  BigFloat factor(kProductBits);
  for (int j = 0; j < kMaxFactors && !power.is_zero(); ++j) {
    mpfr_add_ui(factor.get(), power.get(), 1, MPFR_RNDN);
    mpfr_mul(product.get(), product.get(), factor.get(), MPFR_RNDN);
    if (mpfr_get_exp(power.get()) < -int64_t(kProductBits)) break;
    mpfr_sqr(power.get(), power.get(), MPFR_RNDN);
  }
  KO_TRY(PyObj sum, item(outputs, "sum"));
  return settled_residual(sum, PyObj::flt(mpfr_get_d(product.get(), MPFR_RNDN)), 0.0);
}

PyResult geometric_partial_sum(PyArgs args) {
  KO_TRY(mpq_class A, typed_argument(args[0], "the first term a must be a finite number"));
  KO_TRY(mpq_class R, typed_argument(args[1], "the common ratio r must be a finite number"));
  KO_TRY(int64_t n, series::int_in_range(args[2], 1, 500, "the number of terms n must be between 1 and 500"));
  mpq_class sum;
  if (R == 1) {
    sum = mpq_class(n) * A;
  } else {
    const auto count = static_cast<unsigned long>(n);
    KO_CHECK(work_charge_units(work_pow_units(R.get_num(), count) + work_pow_units(R.get_den(), count)));
    mpq_class power;
    mpz_pow_ui(power.get_num_mpz_t(), R.get_num_mpz_t(), count);
    mpz_pow_ui(power.get_den_mpz_t(), R.get_den_mpz_t(), count);
    KO_TRY(mpq_class rest, difference(1, power));
    KO_TRY(mpq_class scaled, product(A, rest));
    KO_TRY(sum, quotient(scaled, 1 - R));
  }
  return dict({{"sum", rounded(sum)}});
}

PyResult residual_geometric_partial_sum(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(mpq_class a, input_number(inputs, "a"));
  KO_TRY(mpq_class R, input_number(inputs, "r"));
  KO_TRY(int64_t n, input_count(inputs, "n"));
  if (n < 1 || n > 500) return PyErr::value("inputs out of range");
  // With r = p/q: the sum of p^j q^(n-1-j) for j < n, by Horner's rule in
  // integers, over q^(n-1).
  const mpz_class& p = R.get_num();
  const mpz_class& q = R.get_den();
  mpz_class terms = 1, q_power = 1;
  ExactWork work;
  for (int64_t j = 1; j < n; ++j) {
    const uint64_t lq = limbs_of(q_power), lt = limbs_of(terms);
    KO_CHECK(work.charge(work_int_mul_units(lq, limbs_of(q)) + work_int_mul_units(lt, limbs_of(p)) +
                         work_int_add_units(std::max(lq + limbs_of(q), lt + limbs_of(p)))));
    q_power *= q;
    terms = terms * p + q_power;
  }
  KO_TRY(mpq_class power_sum, fraction(terms, q_power));
  KO_TRY(mpq_class total, product(a, power_sum));
  KO_TRY(PyObj sum, item(outputs, "sum"));
  return settled_residual(sum, PyObj::flt(rational_to_double(total)), 0.0);
}

}  // namespace ko::calculus
