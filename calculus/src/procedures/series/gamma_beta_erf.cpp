// The gamma, beta and error functions. Gamma and erf come from the double
// library; gamma is checked against the C library's own gamma function and
// erf against big-float evaluations; beta is evaluated
// as exp(ln Gamma(a) + ln Gamma(b) - ln Gamma(a + b)) in big floats, with
// bits enough for the cancellation of the logarithms, and checked against
// the double library's gamma or log-gamma functions.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "mp/bigfloat.h"
#include "mp/gammainc.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/series/series_common.h"
#include "procedures/series/special_functions.h"
#include "procedures/steps.h"
#include "py/pymath.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko::calculus {

namespace {

using namespace steps;

// Checks evaluate at this many bits and round once.
constexpr uint64_t kRefBits = 128;

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);


Result<double> input_number(const PyObj& inputs, const char* key) {
  KO_TRY(PyObj v, item(inputs, key));
  return py_to_float(v);
}

// A value of a function of x in big floats at kRefBits, for what the
// doubles cannot hold.
BigFloat mpfr_big(MpfrUnary fn, double x) {
  mp_consts_touch();
  BigFloat in = BigFloat::from_d(x, kRefBits), out(kRefBits);
  fn(out.get(), in.get(), MPFR_RNDN);
  return out;
}

// math.<name>(x) as an output: its Float where the double library gives a
// normal double, and a value it would give past the largest double or
// below the smallest normal one (Gamma(172.63), erfc(27) is 5.23705e-319
// with only some of its digits, erfc(28) reads 0) as the big-float value of
// `big`, which the answer shows or refuses in words. The functions here
// have no zeros but at 0 (erf), where the library's 0 is exact.
PyResult double_library(const char* name, double x, MpfrUnary big) {
  PyResult r = call_math(name, PyObj::flt(x));
  if (!r.ok() && r.err().kind != ErrKind::Overflow) return std::move(r).err();
  const double v = r.ok() ? r->as_float() : HUGE_VAL;
  if (std::isfinite(v) && (std::fabs(v) >= DBL_MIN || x == 0)) return PyObj::flt(v);
  const BigFloat value = mpfr_big(big, x);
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
  KO_TRY(double x, series::finite_number(args[0], "x must be a finite number"));
  if (x <= 0 && x == std::trunc(x)) return PyErr::value("x = 0 and the negative integers are poles of the gamma function");
  KO_TRY(PyObj g, double_library("gamma", x, mpfr_gamma));
  return dict({{"gamma", std::move(g)}});
}

// The C library's gamma function is an implementation of its own (the
// answer comes from the runtime's math.gamma) and keeps within a few units
// in the last place, well inside the check's 1e-13.
PyResult residual_gamma_function(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(double x, input_number(inputs, "x"));
  KO_TRY(PyObj got, item(outputs, "gamma"));
  return settled_residual(got, PyObj::flt(std::tgamma(x)), 1e-13);
}

PyResult beta_function(PyArgs args) {
  KO_TRY(double a, series::finite_number(args[0], "a must be a finite number"));
  KO_TRY(double b, series::finite_number(args[1], "b must be a finite number"));
  if (!(a > 0 && b > 0)) return PyErr::value("the beta function is defined here for a > 0 and b > 0");
  // ln Gamma(a) is about a ln a: its integer part takes up to e + 11 bits
  // for a below 2^e, and the difference must keep 30 digits beyond those.
  // Each ln Gamma is taken at the bits its own size needs for that absolute
  // error: MPFR's ln Gamma of 1e-300 at a thousand bits takes tens of
  // milliseconds.
  auto bits_for = [](double v) { return 128 + uint64_t(std::max(0, std::ilogb(std::max(v, 1.0)))) + 12; };
  // a + b lies below 2 max(a, b), and may pass the largest double.
  const uint64_t bits = bits_for(std::max(a, b));
  BigFloat sum(bits), lab(bits + 1), t(bits);
  mpfr_add(sum.get(), BigFloat::from_d(a, bits).get(), BigFloat::from_d(b, bits).get(), MPFR_RNDN);
  KO_CHECK(py_work_ticks(work_mp_log_gamma_steps(lab.prec()) + work_mp_function_steps(bits)));
  mp_consts_touch();
  mpfr_lngamma(lab.get(), sum.get(), MPFR_RNDN);
  mpfr_add(t.get(), ko::log_gamma(a, bits_for(a)).get(), ko::log_gamma(b, bits_for(b)).get(), MPFR_RNDN);
  mpfr_sub(t.get(), t.get(), lab.get(), MPFR_RNDN);
  BigFloat beta(bits);
  mpfr_exp(beta.get(), t.get(), MPFR_RNDN);
  // B is positive: a 0 here lies below even the big floats' range, and its
  // logarithm gives its size.
  if (beta.is_zero()) return err_too_small_by_log(output_words("beta_function", "beta"), t);
  return dict({{"beta", output_value(beta)}});
}

PyResult residual_beta_function(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(double a_in, input_number(inputs, "a"));
  KO_TRY(double b_in, input_number(inputs, "b"));
  KO_TRY(PyObj got, item(outputs, "beta"));
  const double direct = std::tgamma(a_in) * std::tgamma(b_in) / std::tgamma(a_in + b_in);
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
  KO_TRY(double x, series::finite_number(args[0], "x must be a finite number"));
  KO_TRY(PyObj erf, double_library("erf", x, mpfr_erf));
  KO_TRY(PyObj erfc, double_library("erfc", x, mpfr_erfc));
  return dict({{"erf", std::move(erf)}, {"erfc", std::move(erfc)}});
}

PyResult residual_error_function(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(double x, input_number(inputs, "x"));
  KO_TRY(PyObj erf, item(outputs, "erf"));
  KO_TRY(PyObj erfc, item(outputs, "erfc"));
  KO_TRY(PyObj r_erf, settled_residual(erf, PyObj::flt(nearest_double(mpfr_big(mpfr_erf, x))), 1e-14));
  KO_TRY(PyObj r_erfc, settled_residual(erfc, PyObj::flt(nearest_double(mpfr_big(mpfr_erfc, x))), 1e-14));
  return max_or_zero(py_tuple_new({r_erf, r_erfc}));
}

}  // namespace ko::calculus
