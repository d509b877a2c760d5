// Infinite series of a term a_n: the exact sum from n = k on, checked by a
// numeric summation with a tail estimate (in big floats by Euler-Maclaurin
// where the doubles' tail integral cannot converge, as for 1/n^1.01); and
// the ratio test, whose limit is checked by the ratio of two terms far out.
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "sums/sum_special.h"
#include "sym/ball_jets.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using namespace steps;

constexpr const char* kNoClosedForm = "no closed form was found for this series";
constexpr const char* kStartRange = "the first index k must be between 0 and 1000";

PyObj sym_n() { return sym_symbol_value("n"); }

// A term whose denominator vanishes at an integer n >= k is undefined there;
// the summation engine would only answer complex infinity for it. Terms whose
// denominator is not a polynomial in n are left to the engine, and their
// first terms taken exactly before a divergence is reported
// (first_terms_defined).
Status defined_from(const PyObj& term, const PyObj& n, int64_t k) {
  KO_TRY(PyObj parts, sympy("fraction", {term}));
  KO_TRY(PyObj den, py_getitem(parts, PyObj::integer(1)));
  PyResult poly = sympy("Poly", {den, n});
  if (!poly.ok()) return {};
  PyResult roots = sympy("real_roots", {*poly});
  if (!roots.ok()) return {};
  KO_TRY(std::vector<PyObj> items, py_iterate(*roots));
  for (const PyObj& r : items) {
    std::optional<mpq_class> q = r.is(Kind::Expr) ? sym_value_as_rational(r) : std::nullopt;
    if (!q || q->get_den() != 1 || *q < k) continue;
    return PyErr::value("a_n is not defined at n = " + q->get_num().get_str());
  }
  return {};
}

// The summation engine answers complex infinity for a term undefined at an
// index as for a divergent series; a denominator that is no polynomial (n^1.01
// at n = 0) escapes defined_from, so the first terms are taken exactly
// before the series is called divergent.
Status first_terms_defined(const PyObj& term, const PyObj& n, int64_t k) {
  constexpr int64_t kFirstTerms = 64;
  for (int64_t i = k; i < k + kFirstTerms; ++i) {
    KO_TRY(PyObj value, method(term, "subs", {n, PyObj::integer(i)}));
    if (series::is_complex_infinity(value) || series::is_undefined_value(value))
      return PyErr::value("a_n is not defined at n = " + std::to_string(i));
  }
  return {};
}

// The term is exactly 0 at n = 10^6 and at n = 10^6 + 1, evaluated in big
// floats (exact values would hold millions of digits for n^n or n!); a 0 of
// an underflow is not.
Result<bool> vanishes_far_out(const PyObj& term) {
  if (!term.is(Kind::Expr)) return false;
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workprec", PyObj::integer(64)));
  for (long at : {1000000L, 1000001L}) {
    BigFloat value(64);
    mpfr_clear_underflow();
    if (!series::eval_at_bigfloat(sym::expr_of(term), "n", BigFloat::from_si(at, 64), value) || !value.is_zero())
      return false;
    // A value below even the big floats' exponents (10^(-700 n) there is
    // 2^-2.3e9) reads 0 without being 0.
    if (mpfr_underflow_p()) return false;
  }
  return true;
}

// The Euler-Maclaurin reference of a slowly converging sum: the terms from
// k to M - 1 = k + 63 added in big floats, the integral of the term from M
// to infinity, f(M)/2 and five derivative corrections at M. A term that
// decays like n^-s with s near 1 leaves a tail of 1/(s - 1) beyond any
// number of terms, which only the integral carries; the corrections at
// M = k + 64 shrink like (2 pi M)^-2j, so the sixth (not added) bounds what
// is left.
constexpr uint64_t kReferenceBits = 192;
constexpr int64_t kHeadTerms = 64;
// The reference is used only when its error estimate is within this part
// of its value; otherwise the answer is withheld as not verified.
constexpr double kReferenceTol = 1e-13;

// The integral of the term from M to infinity by the exp-sinh rule:
// x = M + exp((pi/2) sinh t), trapezoids in t of half the step each level
// until two levels agree to 2^-80. The integrand in t falls doubly
// exponentially at both ends for any algebraic decay of the term, however
// slow, so a few hundred nodes carry all of 1/n^1.0001's tail of 10^4.
class ExpSinhTail {
 public:
  ExpSinhTail(const sym::Expr& e, double M) : e_(e), M_(M), pi_half_(kReferenceBits) {
    mpfr_const_pi(pi_half_.get(), MPFR_RNDN);
    mpfr_div_ui(pi_half_.get(), pi_half_.get(), 2, MPFR_RNDN);
  }
  // The integral with the difference of its last two levels, or nothing.
  std::optional<std::pair<BigFloat, double>> integral();

 private:
  static constexpr double kMaxT = 20;  // x up to e^(4e8): within MPFR's exponents
  static constexpr int kLevels = 8;
  bool node(double t, BigFloat& out) const;
  std::optional<BigFloat> sweep(double h, int first, int step, const BigFloat& scale) const;

  const sym::Expr& e_;
  double M_;
  BigFloat pi_half_;
};

// f(x(t)) x'(t) at t.
bool ExpSinhTail::node(double t, BigFloat& out) const {
  BigFloat s(kReferenceBits), c(kReferenceBits), ex(kReferenceBits), x(kReferenceBits);
  mpfr_sinh_cosh(s.get(), c.get(), BigFloat::from_d(t, kReferenceBits).get(), MPFR_RNDN);
  mpfr_mul(ex.get(), s.get(), pi_half_.get(), MPFR_RNDN);
  mpfr_exp(ex.get(), ex.get(), MPFR_RNDN);
  mpfr_add_d(x.get(), ex.get(), M_, MPFR_RNDN);
  if (!series::eval_at_bigfloat(e_, "n", x, out)) return false;
  mpfr_mul(out.get(), out.get(), ex.get(), MPFR_RNDN);
  mpfr_mul(out.get(), out.get(), c.get(), MPFR_RNDN);
  mpfr_mul(out.get(), out.get(), pi_half_.get(), MPFR_RNDN);
  return !out.is_nan() && !out.is_inf();
}

// Whether |x| is below 2^-bits of |size|, compared in big floats: a term
// of 1e-300 / n^2 far out is below the doubles, where both would read 0.
bool below_part_of(const BigFloat& x, const BigFloat& size, long bits) {
  if (x.is_zero()) return true;
  if (size.is_zero()) return false;
  return mpfr_get_exp(x.get()) < mpfr_get_exp(size.get()) - bits;
}

// h times the nodes t = +-j h for j = first, first + step, ..., each way
// until two nodes in a row past |t| = 2 are below 2^-200 of the scale (or of
// the sum so far); nothing when the term cannot be evaluated or has not
// faded by |t| = kMaxT.
std::optional<BigFloat> ExpSinhTail::sweep(double h, int first, int step, const BigFloat& scale) const {
  BigFloat sum = BigFloat::from_si(0, kReferenceBits), v(kReferenceBits), size(kReferenceBits);
  for (int side : {1, -1}) {
    int faint = 0;
    for (int j = (side < 0 && first == 0) ? step : first; faint < 2; j += step) {
      const double t = side * j * h;
      if (std::fabs(t) > kMaxT || !node(t, v)) return std::nullopt;
      mpfr_add(sum.get(), sum.get(), v.get(), MPFR_RNDN);
      // v h against max(scale, |sum| h): h cancels out of the comparison.
      mpfr_div_d(size.get(), scale.get(), h, MPFR_RNDN);
      if (mpfr_cmpabs(sum.get(), size.get()) > 0) mpfr_set(size.get(), sum.get(), MPFR_RNDN);
      const bool negligible = below_part_of(v, size, 200);
      faint = (std::fabs(t) > 2 && negligible) ? faint + 1 : 0;
    }
  }
  mpfr_mul_d(sum.get(), sum.get(), h, MPFR_RNDN);
  return sum;
}

std::optional<std::pair<BigFloat, double>> ExpSinhTail::integral() {
  double h = 0.5;
  std::optional<BigFloat> level = sweep(h, 0, 1, BigFloat::from_si(0, kReferenceBits));
  for (int i = 1; level && i < kLevels; ++i) {
    h /= 2;
    std::optional<BigFloat> odd = sweep(h, 1, 2, *level);
    if (!odd) return std::nullopt;
    BigFloat next(kReferenceBits);
    mpfr_div_ui(next.get(), level->get(), 2, MPFR_RNDN);
    mpfr_add(next.get(), next.get(), odd->get(), MPFR_RNDN);
    mpfr_sub(odd->get(), next.get(), level->get(), MPFR_RNDN);
    if (below_part_of(*odd, next, 80)) {
      const double diff = std::fabs(mpfr_get_d(odd->get(), MPFR_RNDN));
      return std::pair{std::move(next), diff};
    }
    level = std::move(next);
  }
  return std::nullopt;
}

// f(M)/2 - sum of B_2j/(2j)! f^(2j-1)(M) for j = 1..5, and the size of the
// sixth term as the estimate of what the five leave; the derivatives are
// settled in balls.
std::optional<std::pair<double, double>> euler_maclaurin_corrections(const sym::Expr& e, double M) {
  const std::array<double, 6> coeffs = sums::bernoulli_em_coeffs();
  std::array<double, 7> d{};
  for (uint64_t order : {0, 1, 3, 5, 7, 9, 11}) {
    sym::EvalResult<double, sym::BallIssue> v = sym::sym_settled_derivative(e, sym::BallTaylorSeed{"n", M}, order);
    if (!v.ok()) return std::nullopt;
    d[(order + 1) / 2] = v.value();
  }
  double correction = d[0] / 2;
  for (size_t j = 1; j <= 5; ++j) correction -= coeffs[j - 1] * d[j];
  return std::pair{correction, std::fabs(coeffs[5] * d[6])};
}

// The sum of the term from k on, or err_unverified() when the reference
// cannot be formed within kReferenceTol of itself.
PyResult euler_maclaurin_sum(const PyObj& term, int64_t k) {
  if (!term.is(Kind::Expr)) return hw::err_unverified();
  const sym::Expr& e = sym::expr_of(term);
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workprec", PyObj::integer(int64_t(kReferenceBits))));
  const double M = double(k + kHeadTerms);
  BigFloat total = BigFloat::from_si(0, kReferenceBits), v(kReferenceBits);
  for (int64_t n = k; n < k + kHeadTerms; ++n) {
    if (!series::eval_at_bigfloat(e, "n", BigFloat::from_si(long(n), kReferenceBits), v))
      return hw::err_unverified();
    mpfr_add(total.get(), total.get(), v.get(), MPFR_RNDN);
  }
  std::optional<std::pair<BigFloat, double>> tail = ExpSinhTail(e, M).integral();
  std::optional<std::pair<double, double>> corr = euler_maclaurin_corrections(e, M);
  if (!tail || !corr) return hw::err_unverified();
  mpfr_add(total.get(), total.get(), tail->first.get(), MPFR_RNDN);
  mpfr_add_d(total.get(), total.get(), corr->first, MPFR_RNDN);
  const double sum = mpfr_get_d(total.get(), MPFR_RNDN);
  const double err = tail->second + corr->second;
  if (!std::isfinite(sum) || !(err <= kReferenceTol * std::fabs(sum))) return hw::err_unverified();
  return PyObj::flt(sum);
}

}  // namespace

PyResult series_sum(PyArgs args) {
  KO_TRY(int64_t k, series::int_in_range(args[1], 0, 1000, kStartRange));
  KO_TRY(PyObj term, parse(args[0], names_of({"n"})));
  const PyObj n = sym_n();
  KO_CHECK(defined_from(term, n, k));
  PyObj limits = py_tuple_new({n, PyObj::integer(k), PyObj::flt(INFINITY)});
  KO_TRY(PyObj sum, series::uncovered_as_refusal(sympy("summation", {term, limits}), kNoClosedForm));
  if (series::is_complex_infinity(sum)) {
    KO_CHECK(first_terms_defined(term, n, k));
    return PyErr::value("the series diverges");
  }
  if (series::is_undefined_value(sum)) return PyErr::value(kNoClosedForm);
  PyResult at_30_digits = series::value_at_30_digits(sum);
  // A sum past the largest double (10^700 pi^2/6) is finite: handed on in
  // big floats, for the answer to refuse in words.
  if (!at_30_digits.ok() && is_not_finite_error(at_30_digits.err())) {
    KO_TRY(PyObj big, exact_output(std::move(at_30_digits), sum));
    return dict({{"sum", std::move(big)}});
  }
  KO_TRY(PyObj value, std::move(at_30_digits));
  // A sum below the normal doubles would read 0 (of 4^-n from 600) or keep
  // only some of its digits (1e-310 2^-n from 0 is 2e-310): it is handed on
  // in big floats.
  KO_TRY(PyObj shown, exact_output(std::move(value), sum));
  return dict({{"sum", std::move(shown)}});
}

namespace {

// Below this the doubles' sum is not right in its own digits: it stops
// adding terms below 1e-48 and its tail integral's error at 1e-300.
constexpr double kSmallestDoubleSum = 1e-30;

// The big-float reference from k on, as the term text reads.
PyResult big_float_sum(const PyObj& a, const PyObj& k) {
  KO_TRY(int64_t start, series::int_in_range(k, 0, 1000, kStartRange));
  KO_TRY(PyObj term, parse(a, names_of({"n"})));
  return euler_maclaurin_sum(term, start);
}

}  // namespace

// Judged in its own digits against the doubles' sum, or the big floats'
// where the doubles cannot give it so (a sum below kSmallestDoubleSum, a
// tail integral of n^-1.01 that does not converge in them).
PyResult residual_series_sum(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "sum"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj k, item(inputs, "k"));
  PyResult ref = hw("calculus:_nsum", {a, k});
  if (!ref.ok() && ref.err().kind == ErrKind::Value) {
    KO_TRY(PyObj value, big_float_sum(a, k));
    return settled_residual(got, value, 1e-11);
  }
  KO_TRY(PyObj value, std::move(ref));
  KO_TRY(double v, py_to_float(value));
  if (std::fabs(v) >= kSmallestDoubleSum) return settled_residual(got, value, 1e-11);
  // A term the big floats cannot integrate ((-1)^n between the integers)
  // keeps the doubles' sum, which its method (alternation, a geometric
  // part) gives in its own digits.
  PyResult big = big_float_sum(a, k);
  if (!big.ok() && hw::is_unverified(big.err())) return settled_residual(got, value, 1e-11);
  KO_TRY(PyObj reference, std::move(big));
  return settled_residual(got, reference, 1e-11);
}

PyResult ratio_test(PyArgs args) {
  KO_TRY(PyObj term, parse(args[0], names_of({"n"})));
  const PyObj n = sym_n();
  constexpr const char* kZeroTerm = "a_n must be nonzero for all large n";
  if (py_eq(term, PyObj::integer(0))) return PyErr::value(kZeroTerm);
  // A term that is 0 at integers without being 0 as an expression (0^n):
  // two consecutive zeros far out leave no ratio to take.
  KO_TRY(bool vanishes, vanishes_far_out(term));
  if (vanishes) return PyErr::value(kZeroTerm);
  KO_TRY(PyObj next_n, py_add(n, PyObj::integer(1)));
  KO_TRY(PyObj next, method(term, "subs", {n, next_n}));
  PyResult quotient = py_truediv(next, term);
  if (!quotient.ok() && quotient.err().kind == ErrKind::ZeroDivision) return PyErr::value(kZeroTerm);
  KO_TRY(PyObj q, std::move(quotient));
  KO_TRY(PyObj ratio, sympy("simplify", {q}));
  KO_TRY(PyObj limit, series::uncovered_as_refusal(sympy("limit", {ratio, n, PyObj::flt(INFINITY)}),
                                                   "the limit of |a_(n+1)/a_n| could not be determined"));
  if (series::is_complex_infinity(limit))
    return PyErr::value("|a_(n+1)/a_n| grows without bound (L is infinite), so the series diverges");
  if (series::is_undefined_value(limit)) return PyErr::value("the limit of |a_(n+1)/a_n| does not exist");
  if (py_eq(limit, PyObj::integer(1)) || py_eq(limit, PyObj::integer(-1)))
    return PyErr::value("the ratio test is inconclusive because L = 1");
  // L as an output value: one beyond the doubles is handed on in big floats.
  KO_TRY(PyObj value, exact_output(series::value_at_30_digits(limit), limit));
  KO_TRY(PyObj L, output_abs(value));
  KO_TRY(double size, output_double(L));
  return dict({{"ratio_limit", std::move(L)}, {"verdict", py_str_new(size < 1 ? "converges" : "diverges")}});
}

PyResult residual_ratio_test(const PyObj& inputs, const PyObj& outputs) {
  return hw("calculus:_verify_ratio", {inputs, outputs});
}

}  // namespace ko::calculus
