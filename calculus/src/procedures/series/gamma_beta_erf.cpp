// The gamma, beta and error functions at the numbers typed (0.1, not the
// double beside it). Gamma, erf and erfc are MPFR's correctly rounded
// functions at the typed number, enclosed at the bits it takes for every
// digit of the double shown (series::typed_function_value); gamma is checked
// against the C library's gamma function after an exact shift away from the
// poles, erf and erfc against the double library where their values are
// normal doubles and big-float evaluations below; beta is evaluated as
// exp(ln Gamma(a) + ln Gamma(b) - ln Gamma(a + b)) in big floats, with bits
// enough for the cancellation of the logarithms, and checked against the
// double library's gamma or log-gamma functions.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "handwritten/calculus/calculus.h"
#include "mp/bigfloat.h"
#include "mp/gammainc.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/series/series_common.h"
#include "procedures/series/special_functions.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/pymath.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko::calculus {

namespace {

using namespace steps;

// Checks evaluate at this many bits and round once.
constexpr uint64_t kRefBits = 128;

using series::MpfrUnary;
using series::StepsAtBits;

// A number input as typed.
Result<TypedNumber> input_number(const PyObj& inputs, const char* key) {
  KO_TRY(PyObj v, item(inputs, key));
  return TypedNumber::of(v);
}

// A value of a function of x as typed in big floats at kRefBits, for what
// the doubles cannot hold.
BigFloat mpfr_big(MpfrUnary fn, const TypedNumber& x) {
  mp_consts_touch();
  BigFloat in(kRefBits), out(kRefBits);
  if (const mpq_class* q = x.typed()) mpfr_set_q(in.get(), q->get_mpq_t(), MPFR_RNDN);
  else mpfr_set_d(in.get(), x.x(), MPFR_RNDN);
  fn(out.get(), in.get(), MPFR_RNDN);
  return out;
}

// What MPFR's gamma costs: its log-gamma's charge. Its erf and erfc, some
// 3 to 30 us at 64 to 256 bits, about eight elementary functions.
uint64_t gamma_steps(uint64_t p) { return work_mp_log_gamma_steps(p); }
uint64_t erf_steps(uint64_t p) { return 8 * work_mp_function_steps(p); }

// fn at x as typed as an output: its Float where the value is a normal
// double, and one past the largest double or below the smallest normal one
// (Gamma(172.63), erfc(27) is 5.23705e-319) as its big-float value, which
// the answer shows or refuses in words.
PyResult typed_library(MpfrUnary fn, const TypedNumber& x, StepsAtBits steps) {
  KO_TRY(BigFloat value, series::typed_function_value(fn, x, steps));
  // Past even the big floats' range (Gamma(1e10)), and still finite.
  if (value.is_inf()) return output_past_range(value.sign_bit());
  return output_value(value);
}

// ln |Gamma(x)| by the C library's reentrant form: std::lgamma stores the
// sign in the process-wide signgam, a data race when checks run on several
// threads at once.
double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

}  // namespace

PyResult gamma_function(PyArgs args) {
  KO_TRY(TypedNumber x, series::finite_typed(args[0], "x must be a finite number"));
  // A pole where the number typed is one: -2.0000000000000000001 is not.
  const mpq_class q = x.exact();
  if (q <= 0 && q.get_den() == 1)
    return PyErr::value("x = 0 and the negative integers are poles of the gamma function");
  KO_TRY(PyObj g, typed_library(mpfr_gamma, x, gamma_steps));
  return dict({{"gamma", std::move(g)}});
}

namespace {

// Below this, Gamma is below the smallest normal double.
constexpr double kGammaShiftFloor = -180;

// Gamma at the typed q by the C library's gamma function, an implementation
// of its own within a few units in the last place, after an exact shift
// past 1: Gamma(q) = Gamma(q + m) / (q (q + 1) ... (q + m - 1)), each
// factor the double nearest its exact value, so that a q beside a pole
// (-2 + 1e-20, whose double is the pole) keeps its distance from it.
double gamma_by_shift(const mpq_class& q) {
  if (q < kGammaShiftFloor) return std::tgamma(rational_to_double(q));
  mpq_class z = q;
  long double product = 1;
  for (; z < 1; z += 1) product *= rational_to_double(z);
  return double(std::tgamma(static_cast<long double>(rational_to_double(z))) / product);
}

}  // namespace

PyResult residual_gamma_function(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(TypedNumber x, input_number(inputs, "x"));
  KO_TRY(PyObj got, item(outputs, "gamma"));
  return settled_residual(got, PyObj::flt(gamma_by_shift(x.exact())), 1e-13);
}

PyResult beta_function(PyArgs args) {
  KO_TRY(TypedNumber a_in, series::finite_typed(args[0], "a must be a finite number"));
  KO_TRY(TypedNumber b_in, series::finite_typed(args[1], "b must be a finite number"));
  const mpq_class qa = a_in.exact(), qb = b_in.exact();
  if (!(qa > 0 && qb > 0)) return PyErr::value("the beta function is defined here for a > 0 and b > 0");
  const double a = a_in.x(), b = b_in.x();
  // ln Gamma(a) is about a ln a: its integer part takes up to e + 11 bits
  // for a below 2^e, and the difference must keep 30 digits beyond those.
  // Each ln Gamma is taken at the bits its own size needs for that absolute
  // error: MPFR's ln Gamma of 1e-300 at a thousand bits takes tens of
  // milliseconds.
  auto bits_for = [](double v) { return 128 + uint64_t(std::max(0, std::ilogb(std::max(v, 1.0)))) + 12; };
  // a + b lies below 2 max(a, b), and may pass the largest double.
  const uint64_t bits = bits_for(std::max(a, b));
  // Each argument and the sum as typed, rounded to the bits taken.
  auto typed_at = [](const mpq_class& q, uint64_t p) {
    BigFloat v(p);
    mpfr_set_q(v.get(), q.get_mpq_t(), MPFR_RNDN);
    return v;
  };
  BigFloat lab(bits + 1), t(bits);
  KO_CHECK(py_work_ticks(work_mp_log_gamma_steps(lab.prec()) + work_mp_function_steps(bits)));
  mp_consts_touch();
  mpfr_lngamma(lab.get(), typed_at(qa + qb, bits).get(), MPFR_RNDN);
  const uint64_t bits_a = bits_for(a), bits_b = bits_for(b);
  mpfr_add(t.get(), ko::log_gamma(typed_at(qa, bits_a), bits_a).get(),
           ko::log_gamma(typed_at(qb, bits_b), bits_b).get(), MPFR_RNDN);
  mpfr_sub(t.get(), t.get(), lab.get(), MPFR_RNDN);
  BigFloat beta(bits);
  mpfr_exp(beta.get(), t.get(), MPFR_RNDN);
  // B is positive: a 0 here lies below even the big floats' range, and its
  // logarithm gives its size.
  if (beta.is_zero()) return err_too_small_by_log(output_words("beta_function", "beta"), t);
  return dict({{"beta", output_value(beta)}});
}

PyResult residual_beta_function(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(TypedNumber a_typed, input_number(inputs, "a"));
  KO_TRY(TypedNumber b_typed, input_number(inputs, "b"));
  KO_TRY(PyObj got, item(outputs, "beta"));
  const double a_in = a_typed.x(), b_in = b_typed.x();
  // a + b as the double nearest the sum of the numbers typed.
  const double sum = rational_to_double(a_typed.exact() + b_typed.exact());
  const double direct = std::tgamma(a_in) * std::tgamma(b_in) / std::tgamma(sum);
  if (std::isfinite(direct) && direct > 0) return settled_residual(got, PyObj::flt(direct), 1e-13);
  // In logarithms, with the larger argument a: ln B = ln Gamma(b) + D and
  // D = ln Gamma(a) - ln Gamma(a + b). For a large, Stirling's series gives
  // D without forming either log-gamma, which may overflow when the other
  // does not: D = -(a + b - 1/2) log1p(b/a) - b ln a + b + the difference
  // of 1/(12a) - 1/(360a^3) at a and a + b.
  const double a = std::max(a_in, b_in), b = std::min(a_in, b_in);
  const double lb = log_gamma(b);
  // ln Gamma(b) overflows only for b beyond 10^305, where B(a, b) <= 4^-b.
  if (!std::isfinite(lb)) return rel_residual(got, PyObj::flt(0.0), 0.0);
  double D;
  if (a >= 1000) {
    auto tail = [](double z) { return 1 / (12 * z) - 1 / (360 * z * z * z); };
    D = -(a + b - 0.5) * std::log1p(b / a) - b * std::log(a) + b + (tail(a) - tail(a + b));
  } else {
    D = log_gamma(a) - log_gamma(a + b);
  }
  // The rounding of the larger logarithms is what the double route loses.
  const double tol = 1e-13 + 4e-16 * (std::fabs(lb) + std::fabs(D));
  return settled_residual(got, PyObj::flt(std::exp(lb + D)), tol);
}

PyResult error_function(PyArgs args) {
  KO_TRY(TypedNumber x, series::finite_typed(args[0], "x must be a finite number"));
  KO_TRY(PyObj erf, typed_library(mpfr_erf, x, erf_steps));
  KO_TRY(PyObj erfc, typed_library(mpfr_erfc, x, erf_steps));
  return dict({{"erf", std::move(erf)}, {"erfc", std::move(erfc)}});
}

namespace {

// The double library's value at the double beside the typed x (math.erf,
// math.erfc: implementations of their own, within a few units in the last
// place), where it is a normal double; else fn in big floats at x as typed.
// Between the double and the typed number, erf moves by at most 1.13 times
// their distance and erfc by some 2 x^2 times it of itself, far inside
// the tolerance.
Result<double> erf_reference(const char* name, MpfrUnary fn, const TypedNumber& x) {
  KO_TRY(PyObj v, call_math(name, PyObj::flt(x.x())));
  KO_TRY(double library, py_to_float(v));
  if (std::fabs(library) >= DBL_MIN) return library;
  return nearest_double(mpfr_big(fn, x));
}

}  // namespace

PyResult residual_error_function(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(TypedNumber x, input_number(inputs, "x"));
  KO_TRY(PyObj erf, item(outputs, "erf"));
  KO_TRY(PyObj erfc, item(outputs, "erfc"));
  KO_TRY(double erf_ref, erf_reference("erf", mpfr_erf, x));
  KO_TRY(double erfc_ref, erf_reference("erfc", mpfr_erfc, x));
  KO_TRY(PyObj r_erf, settled_residual(erf, PyObj::flt(erf_ref), 1e-13));
  KO_TRY(PyObj r_erfc, settled_residual(erfc, PyObj::flt(erfc_ref), 1e-13));
  return max_or_zero(py_tuple_new({r_erf, r_erfc}));
}

}  // namespace ko::calculus
