// The regularized incomplete gamma functions P(a, x) and Q(a, x) = 1 - P,
// computed by the multiprecision layer's gamma_pq. The check integrates
// t^(a-1) e^-t / Gamma(a) by tanh-sinh quadrature.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "mp/bigfloat.h"
#include "mp/gammainc.h"
#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/series/series_common.h"
#include "procedures/series/special_functions.h"
#include "procedures/steps.h"

namespace ko::calculus {

namespace {

using namespace steps;

constexpr uint64_t kLogGammaBits = 256;

// The integrands of the check as Functions for the quadrature, evaluated in
// big floats a few bits beyond its working precision: the density
// t^(a-1) e^-t / Gamma(a) of t > 0, or for a < 1, where that density is too
// singular at 0 for the quadrature, the same integral after u = t^a:
// e^(-u^(1/a)) / Gamma(a + 1) on [0, x^a].
PyObj gamma_density(double a, bool substituted) {
  auto log_norm = std::make_shared<BigFloat>(log_gamma(substituted ? a + 1 : a, kLogGammaBits));
  return py_function_new([a, substituted, log_norm](PyArgs args) -> PyResult {
    if (args.empty()) return PyErr::type("the density needs a point");
    BigFloatArg t(args[0]);
    if (!t) return PyErr::type("a number is required");
    const uint64_t bits = mp_get_prec() + 32;
    mp_consts_touch();
    BigFloat v(bits), power = BigFloat::from_d(a, bits);
    mpfr_log(v.get(), t->get(), MPFR_RNDN);
    if (substituted) {
      // -u^(1/a) = -exp(ln u / a)
      mpfr_div(v.get(), v.get(), power.get(), MPFR_RNDN);
      mpfr_exp(v.get(), v.get(), MPFR_RNDN);
      mpfr_neg(v.get(), v.get(), MPFR_RNDN);
    } else {
      mpfr_sub_ui(power.get(), power.get(), 1, MPFR_RNDN);
      mpfr_mul(v.get(), v.get(), power.get(), MPFR_RNDN);
      mpfr_sub(v.get(), v.get(), t->get(), MPFR_RNDN);
    }
    mpfr_sub(v.get(), v.get(), log_norm->get(), MPFR_RNDN);
    mpfr_exp(v.get(), v.get(), MPFR_RNDN);
    return mpf_value(std::move(v));
  });
}

}  // namespace

PyResult regularized_gamma(PyArgs args) {
  KO_TRY(double a, series::finite_number(args[0], "a must be a finite number"));
  KO_TRY(double x, series::finite_number(args[1], "x must be a finite number"));
  if (!(a > 0)) return PyErr::value("the parameter a must be positive");
  if (x < 0) return PyErr::value("the argument x must not be negative");
  const GammaPQ r = gamma_pq(a, x);
  if (!r.converged) return err_incomplete_gamma_not_converged();
  return dict({{"P", PyObj::flt(r.p)}, {"Q", PyObj::flt(r.q)}});
}

PyResult residual_regularized_gamma(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(PyObj x_in, item(inputs, "x"));
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double x, py_to_float(x_in));
  if (!(a > 0) || !(x >= 0) || !std::isfinite(a) || !std::isfinite(x)) return PyErr::value("inputs out of range");
  // The lower integral up to x below the peak (and always for a < 1), else
  // the upper one from x on. The density holds far less than 1e-15 beyond
  // 40 + 40 sqrt(a) past the peak or past x.
  const bool substituted = a < 1;
  const bool lower = substituted || x < a;
  const double spread = std::sqrt(std::max(a, 1.0));
  const double peak = std::max(a - 1, 0.0);
  const double lo = lower ? 0.0 : x;
  double hi = lower ? std::min(x, peak + 40 + 40 * spread) : x + 40 + 40 * spread;
  if (substituted) hi = std::pow(hi, a);
  double integral = 0.0;
  if (hi > lo) {
    std::vector<PyObj> breaks;
    for (double offset : {-8.0, -2.0, 0.0, 2.0, 8.0}) {
      const double p = substituted ? 1.0 + offset / 8 : peak + offset * spread;
      if (p > lo && p < hi) breaks.push_back(PyObj::flt(p));
    }
    KO_TRY(PyObj v, hw("calculus:quad", {gamma_density(a, substituted), PyObj::flt(lo), PyObj::flt(hi), PyObj::none(),
                                          py_list_new(std::move(breaks))}));
    KO_TRY(integral, py_to_float(v));
  }
  const double p_ref = lower ? integral : 1 - integral;
  const double q_ref = lower ? 1 - integral : integral;
  KO_TRY(PyObj p, item(outputs, "P"));
  KO_TRY(PyObj q, item(outputs, "Q"));
  KO_TRY(PyObj r_p, rel_residual(p, PyObj::flt(p_ref), 1e-12));
  KO_TRY(PyObj r_q, rel_residual(q, PyObj::flt(q_ref), 1e-12));
  return max_or_zero(py_tuple_new({r_p, r_q}));
}

}  // namespace ko::calculus
