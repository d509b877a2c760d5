// The runtime's + - * / ** when an mpf takes part.
//
// Every operation runs at d = max(P, 53) + 64 bits and is rounded once more
// to P bits (or to a double) when handed back; the extra 64 bits make that
// second rounding come from a value far more precise than the result. Each
// counts its work at d bits beside its operator's step.
#include <cmath>
#include <string>

#include "mp/mpf.h"
#include "py/mp_bridge.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko {

namespace {

PyErr err_operand_types(std::string_view op) {
  return PyErr::type("unsupported operand type(s) for " + std::string(op));
}

PyErr err_negative_power() { return PyErr::unsupported("a complex power (mpc) of a negative mpf"); }

// Exponents below this magnitude take the integer power.
constexpr double kIntPowLimit = 1e9;

PyResult mpf_pow(const BigFloat& a, const BigFloat& b, uint64_t d) {
  BigFloat r(d);
  if (!b.is_nan() && !b.is_inf() && mpfr_integer_p(b.get())) {
    double n = mpfr_get_d(b.get(), MPFR_RNDN);
    if (std::fabs(n) < kIntPowLimit) {
      long k = static_cast<long>(n);
      if (a.is_zero() && k < 0) return PyErr::zero_division();
      if (k >= 0) {
        mpfr_pow_si(r.get(), a.get(), k, MPFR_RNDN);
      } else {
        // 1 / a^(-n), each step rounded at d bits.
        BigFloat t(d);
        mpfr_pow_ui(t.get(), a.get(), static_cast<unsigned long>(-k), MPFR_RNDN);
        BigFloat one = BigFloat::from_si(1, d);
        mpfr_div(r.get(), one.get(), t.get(), MPFR_RNDN);
      }
      return mpf_value(std::move(r));
    }
  }
  // NaN, or a positive nonzero base (plus infinity included).
  if (a.is_nan() || (!a.is_zero() && !a.sign_bit())) {
    mp_consts_touch();
    mpfr_pow(r.get(), a.get(), b.get(), MPFR_RNDN);
    return mpf_value(std::move(r));
  }
  if (a.is_zero() && !a.sign_bit()) {
    if (!b.is_nan() && mpfr_sgn(b.get()) < 0) return PyErr::zero_division();
    mpfr_set_zero(r.get(), 1);
    return mpf_value(std::move(r));
  }
  return err_negative_power();
}

// What an operation at d bits costs beyond its operator's step
// (py/work_cost.h): a product or quotient by a short number (a double, a
// small integer) as one pass over the long one, a power as repeated squaring
// for an integer exponent and as a slow function otherwise.
uint64_t extra_steps(std::string_view op, const BigFloat& x, const BigFloat& y, uint64_t d) {
  constexpr uint64_t kShortBits = 64;
  if (op == "+" || op == "-") return work_mpf_add_extra_steps(d);
  auto is_short = [](const BigFloat& v) { return !mpfr_regular_p(v.get()) || uint64_t(mpfr_min_prec(v.get())) <= kShortBits; };
  const bool short_y = is_short(y);
  if (op == "*") return short_y || is_short(x) ? work_mpf_add_extra_steps(d) : work_mpf_mul_extra_steps(d);
  if (op == "/") return short_y ? kWorkMpfValueSteps + work_mp_div_small_steps(d) - 1 : work_mpf_div_extra_steps(d);
  if (!y.is_nan() && !y.is_inf() && mpfr_integer_p(y.get())) {
    const double n = mpfr_get_d(y.get(), MPFR_RNDN);
    if (std::fabs(n) < kIntPowLimit)
      return kWorkMpfValueSteps + work_mp_int_power_steps(d, uint64_t(std::fabs(n)), n < 0) - 1;
  }
  return kWorkMpfValueSteps + work_mp_slow_function_steps(d) - 1;
}

}  // namespace

std::optional<PyResult> mpf_binop(const PyObj& a, const PyObj& b, std::string_view op) {
  if (!a.is(Kind::Mpf) && !b.is(Kind::Mpf)) return std::nullopt;
  if (a.is(Kind::Complex) || b.is(Kind::Complex)) return std::nullopt;
  BigFloatArg x(a);
  if (!x) return PyResult(err_operand_types(op));
  BigFloatArg y(b);
  if (!y) return PyResult(err_operand_types(op));
  const uint64_t d = std::max<uint64_t>(mp_get_prec(), 53) + 64;
  if (Status charged = py_work_ticks(extra_steps(op, *x, *y, d)); !charged.ok()) return PyResult(std::move(charged).err());
  if (op == "**") return mpf_pow(*x, *y, d);
  BigFloat r(d);
  if (op == "+") {
    mpfr_add(r.get(), x->get(), y->get(), MPFR_RNDN);
  } else if (op == "-") {
    mpfr_sub(r.get(), x->get(), y->get(), MPFR_RNDN);
  } else if (op == "*") {
    mpfr_mul(r.get(), x->get(), y->get(), MPFR_RNDN);
  } else if (op == "/") {
    if (y->is_zero()) return PyResult(PyErr::zero_division());
    mpfr_div(r.get(), x->get(), y->get(), MPFR_RNDN);
  } else {
    return mpf_pow(*x, *y, d);
  }
  return PyResult(mpf_value(std::move(r)));
}

}  // namespace ko
