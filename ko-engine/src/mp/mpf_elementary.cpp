#include "mp/mpf_elementary.h"

#include <cmath>
#include <string>

#include "mp/kernels.h"
#include "mp/mpf.h"

namespace ko {

namespace {

enum class Fn { Ln, Exp, Sin, Cos, Tan, Sec, Csc, Cot, Sqrt, Asin, Acos, Atan, Sinh, Cosh, Tanh, Fabs, Expm1, Log1p };

std::optional<Fn> fn_by_name(std::string_view n) {
  static constexpr std::pair<std::string_view, Fn> kNames[] = {
      {"ln", Fn::Ln},     {"log", Fn::Ln},     {"exp", Fn::Exp},     {"sin", Fn::Sin},      {"cos", Fn::Cos},
      {"tan", Fn::Tan},   {"sec", Fn::Sec},    {"csc", Fn::Csc},     {"cot", Fn::Cot},      {"sqrt", Fn::Sqrt},
      {"asin", Fn::Asin}, {"acos", Fn::Acos},  {"atan", Fn::Atan},   {"sinh", Fn::Sinh},    {"cosh", Fn::Cosh},
      {"tanh", Fn::Tanh}, {"fabs", Fn::Fabs},  {"expm1", Fn::Expm1}, {"log1p", Fn::Log1p},
  };
  for (const auto& [name, fn] : kNames)
    if (name == n) return fn;
  return std::nullopt;
}

PyErr err_complex() { return PyErr::unsupported("mpc"); }

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

PyResult facility(MpfrUnary f, const BigFloat& x, uint64_t p) {
  BigFloat r(p);
  f(r.get(), x.get(), MPFR_RNDN);
  return mpf_value(std::move(r));
}

// num / den at p bits; a finite zero denominator has no quotient.
PyResult divide(const BigFloat& num, const BigFloat& den, uint64_t p) {
  if (den.is_zero()) return PyErr::zero_division();
  BigFloat r(p);
  mpfr_div(r.get(), num.get(), den.get(), MPFR_RNDN);
  return mpf_value(std::move(r));
}

// expm1 and log1p near 0 lose the leading bits to cancellation; they run with
// as many guard bits as the argument has leading zero bits.
PyResult guarded(Fn fn, const BigFloat& x, uint64_t p) {
  const char* name = fn == Fn::Expm1 ? "expm1" : "log1p";
  if (x.is_zero()) return mpf_value(x);
  uint64_t g = 16;
  if (!x.is_nan() && !x.is_inf() && mpfr_cmpabs_ui(x.get(), 1) < 0) {
    // ceil(-log2 |x|) = 1 - e for |x| = m 2^e with m in [1/2, 1).
    g = 16 + static_cast<uint64_t>(1 - mpfr_get_exp(x.get()));
  }
  if (g > 4096) return PyErr::unsupported("mpmath." + std::string(name) + " of a tiny argument");
  const uint64_t w = p + g + 64;
  BigFloat one = BigFloat::from_si(1, w);
  BigFloat t(w);
  if (fn == Fn::Expm1) {
    BigFloat e = mp_exp(x, w);
    mpfr_sub(t.get(), e.get(), one.get(), MPFR_RNDN);
  } else {
    mpfr_add(t.get(), x.get(), one.get(), MPFR_RNDN);
    if (t.is_zero()) {
      mpfr_set_inf(t.get(), -1);
      return mpf_value(std::move(t));
    }
    if (t.sign_bit()) return err_complex();
    mpfr_log(t.get(), t.get(), MPFR_RNDN);
  }
  BigFloat r(p);
  mpfr_set(r.get(), t.get(), MPFR_RNDN);
  if (r.is_inf() && !t.is_inf()) return PyErr::overflow();
  return mpf_value(std::move(r));
}

PyResult evaluate(Fn fn, const BigFloat& x, uint64_t p) {
  switch (fn) {
    case Fn::Ln: {
      if (x.is_zero()) {
        BigFloat r(p);
        mpfr_set_inf(r.get(), -1);
        return mpf_value(std::move(r));
      }
      if (!x.is_nan() && x.sign_bit()) return err_complex();
      return facility(mpfr_log, x, p);
    }
    case Fn::Exp: return mpf_value(mp_exp(x, p));
    case Fn::Sin: return mpf_value(mp_sin(x, p));
    case Fn::Cos: return mpf_value(mp_cos(x, p));
    case Fn::Tan: return mpf_value(mp_tan(x, p));
    case Fn::Sec:
    case Fn::Csc:
    case Fn::Cot: {
      BigFloat s = mp_sin(x, p);
      BigFloat c = mp_cos(x, p);
      if (fn == Fn::Cot) return divide(c, s, p);
      BigFloat one = BigFloat::from_si(1, p);
      return divide(one, fn == Fn::Sec ? c : s, p);
    }
    case Fn::Sqrt:
      if (!x.is_nan() && x.sign_bit()) return err_complex();
      return facility(mpfr_sqrt, x, p);
    case Fn::Asin:
    case Fn::Acos:
      if (std::fabs(mpf_to_f64(x)) > 1) return err_complex();
      return facility(fn == Fn::Asin ? mpfr_asin : mpfr_acos, x, p);
    case Fn::Atan: return facility(mpfr_atan, x, p);
    case Fn::Sinh: return facility(mpfr_sinh, x, p);
    case Fn::Cosh: return facility(mpfr_cosh, x, p);
    case Fn::Tanh: return facility(mpfr_tanh, x, p);
    case Fn::Fabs: {
      BigFloat r(static_cast<uint64_t>(x.prec()));
      mpfr_abs(r.get(), x.get(), MPFR_RNDN);
      return mpf_value(std::move(r));
    }
    case Fn::Expm1:
    case Fn::Log1p: return guarded(fn, x, p);
  }
  return PyErr::other("unreachable");
}

}  // namespace

std::optional<PyResult> mp_elementary(std::string_view name, const PyObj& x) {
  const uint64_t p = mp_get_prec();
  if (p <= 53) return std::nullopt;
  auto fn = fn_by_name(name);
  if (!fn) return std::nullopt;
  BigFloatArg b(x);
  if (!b) return std::nullopt;
  mp_consts_touch();
  return evaluate(*fn, *b, p);
}

}  // namespace ko
