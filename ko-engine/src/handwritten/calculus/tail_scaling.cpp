// Integrals to infinity near the ends of the doubles: how large the integral
// of f from a on is, sampled in big floats, and the change of variable
// x = a + w t with the factor 2^k under which its quadrature in doubles
// keeps every digit. e^-x from 690 is 2e-300, its tail subnormal in doubles
// and below the quadrature's error floor of 1e-300; 1/x^2 from 1e307 spreads
// over so wide a range that the quadrature's map of [a, infinity) onto
// [0, 1] would square numbers below 1e-307. And an integrand taken at more
// bits than its caller's, where its parts cancel below a double's.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko::hw {

namespace {

// Past 2^20 the doubles next to a are 2^-32 apart, which an integrand of
// x - c (e^(c - x) from c = 1e8 + 0.1) would take as 2^-32 of its value,
// and past 2^53 more than 1: a + t is formed in big floats.
constexpr double kFarStart = 0x1p20;

// The offsets from a at which the size is sampled: 0 and 2^-6, 2^-3, ...,
// 2^30, which reach the decay of x^-50 from 1e6 as well as e^-x's.
constexpr int kSizeSamples = 13;
double sample_offset(int j) { return j == 0 ? 0.0 : std::ldexp(1.0, 3 * j - 9); }

// Below this part of its largest sampled size the integrand is taken as
// faded.
constexpr long kFadedExp = 40;

// The binary exponent of f(x) (frexp's), in doubles where they hold it as a
// normal number and otherwise in big floats, whose exponents neither
// underflow nor overflow where a double's would; nothing where f has no
// finite nonzero value there.
std::optional<long> value_exponent(const PyObj& f, double x) {
  MpPrecGuard prec;
  const PyObj arg = PyObj::flt(x);
  mp_set_prec(53);
  PyResult y = py_call(f, PyArgs(&arg, 1));
  if (y.ok() && y->is(Kind::Float) && std::isnormal(y->as_float())) return std::ilogb(y->as_float()) + 1;
  mp_set_prec(64);
  y = py_call(f, PyArgs(&arg, 1));
  std::optional<BigFloat> v = y.ok() ? to_bigfloat(*y) : std::nullopt;
  if (!v || !mpfr_number_p(v->get()) || mpfr_zero_p(v->get())) return std::nullopt;
  return mpfr_get_exp(v->get());
}

// The size of the integral from x on of an integrand that decays like a
// power of x is about |x f(x)|, and of one that decays faster, less (within
// 2^+-kOrdinarySizeExp of 1 it is taken as it is):
// |f(a + t)| max(1, |a + t|) at the sample offsets, to a factor of 2: its
// largest binary exponent and the first offset past that where it has
// faded. Nothing where no sampled value is finite and nonzero.
std::optional<TailScaling> sampled_size(const PyObj& f, double a) {
  std::optional<TailScaling> size;
  for (int j = 0; j < kSizeSamples; ++j) {
    const double t = sample_offset(j);
    std::optional<long> fe = value_exponent(f, a + t);
    if (!fe) continue;
    const long e = *fe + std::ilogb(std::max(1.0, std::fabs(a + t))) + 1;
    if (!size || e > size->exponent) {
      size = TailScaling{true, e, 1.0, NAN};
    } else if (std::isnan(size->faded_at) && e < size->exponent - kFadedExp) {
      size->faded_at = t;
    }
  }
  return size;
}

}  // namespace

TailScaling tail_scaling(const PyObj& f, double a, double peak_level) {
  std::optional<TailScaling> size = sampled_size(f, a);
  // A peak far above all the samples near a (e^(-x^2) from -1000 peaks at
  // 0, where it is 1 and the samples 2^-(3.4e5)): the integral's size is the
  // peak's, and nothing fades within the samples' reach.
  if (std::isfinite(peak_level) && (!size || peak_level > double(size->exponent) + double(kFadedExp)))
    size = TailScaling{true, long(std::ceil(peak_level)), 1.0, NAN};
  if (!size || (std::labs(size->exponent) <= kOrdinarySizeExp && std::fabs(a) < kFarStart)) return TailScaling{};
  // What has not faded within 2^30 of a spreads over a range as wide as a
  // (1/x^2 from 1e307): t counts in units of a.
  if (std::isnan(size->faded_at)) size->stretch = std::ldexp(1.0, std::ilogb(std::max(1.0, std::fabs(a))));
  size->far_start = std::fabs(a) >= kFarStart;
  return *size;
}

PyObj shifted_and_scaled(PyObj f, double shift, double stretch, long k, const mpq_class* typed_shift) {
  // shift + stretch t keeps 64 bits of t beside a shift far larger than
  // the stretch (1e8 + t).
  const int shift_bits = shift != 0 && stretch != 0 && std::isfinite(shift) && std::isfinite(stretch)
                             ? std::clamp(std::ilogb(shift) - std::ilogb(stretch), 0, DBL_MAX_EXP - DBL_MIN_EXP)
                             : 0;
  std::optional<mpq_class> typed;
  if (typed_shift) typed = *typed_shift;
  return py_function_new([f = std::move(f), shift, stretch, k, shift_bits, typed](PyArgs args) -> PyResult {
    MpPrecGuard prec;
    const uint64_t bits = std::max<uint64_t>(prec.saved(), 64 + shift_bits);
    mp_set_prec(bits);
    if (args.size() != 1) return PyErr::type("the integrand takes one argument");
    KO_CHECK(py_work_ticks(work_scaled_call_steps(bits)));
    const BigFloatArg t(args[0]);
    if (!t) return PyErr::type("a number is required");
    // A stretch of 1 (a factor alone, as a Fourier coefficient's sums take
    // theirs) leaves t as it is, without a product by it.
    BigFloat x(bits);
    if (stretch == 1.0) mpfr_set(x.get(), t->get(), MPFR_RNDN);
    else mpfr_mul_d(x.get(), t->get(), stretch, MPFR_RNDN);
    if (typed) {
      BigFloat from(bits);
      mpfr_set_q(from.get(), typed->get_mpq_t(), MPFR_RNDN);
      mpfr_add(x.get(), x.get(), from.get(), MPFR_RNDN);
    } else {
      mpfr_add_d(x.get(), x.get(), shift, MPFR_RNDN);
    }
    const PyObj arg = mpf_obj_new(std::move(x));
    KO_TRY(PyObj y, py_call(f, PyArgs(&arg, 1)));
    std::optional<BigFloat> v = y.is(Kind::Complex) ? std::nullopt : to_bigfloat(y);
    if (!v) return y;
    if (stretch != 1.0) mpfr_mul_d(v->get(), v->get(), stretch, MPFR_RNDN);
    mpfr_mul_2si(v->get(), v->get(), k, MPFR_RNDN);
    // A caller in big floats keeps the value's bits; one in doubles gets
    // them rounded once.
    if (prec.saved() > 53) return mpf_obj_new(std::move(*v));
    return PyObj::flt(mpf_to_f64(*v));
  });
}

PyObj with_added_bits(PyObj F, uint64_t extra) {
  return py_function_new([F = std::move(F), extra](PyArgs args) -> PyResult {
    MpPrecGuard prec;
    mp_set_prec(prec.saved() + extra);
    return py_call(F, args);
  });
}

}  // namespace ko::hw
