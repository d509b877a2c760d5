// The quadrature of an integral whose parts cancel far below their size
// (x^3 + 1e-20 over [-1, 1] is 2e-20 beside parts of 0.5), settled in its
// own digits: the tanh-sinh sums again at rising working precision, each
// scaled by a power of two to the value's size so that their tolerance is
// relative to it, until two precisions agree.
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/calculus_quad.h"
#include "mp/mpf.h"
#include "py/work_budget.h"

namespace ko::hw {

namespace {

// The bits of the first sums, 20 digits.
constexpr uint64_t kFirstSumBits = 70;
// Bits beyond the cancellation that a settling sum is given: the value's
// own kQuadSettledBits, the rounding below the integral of |f|, and room.
constexpr uint64_t kSettleMarginBits = kQuadSettledBits + kSumRoundingBits + 16;
// Scaled by more than this below the integral of |f| its terms' sizes would
// pass the largest double in the sums' estimate of it.
constexpr long kMaxScaleBelowMagnitude = 900;
// The work the settling may take, a third of the ceiling: an integrand whose
// parts cancel to 0 itself (e^x - e + 1 over [0, 1]) never settles, and
// its sums at thousands of bits would spend the request's whole second.
constexpr uint64_t kSettleWorkSteps = 10'000'000;
// The step of precision at which a resolved value is summed once more.
constexpr uint64_t kConfirmStepBits = 32;

// The sums at P bits of f 2^-k through the points, k bringing the value
// near 1 (or as near as the terms' sizes allow): value, error and
// magnitude in that scale.
Result<TanhSinhSum> scaled_sums(const PyObj& f, const QuadPoints& pts, uint64_t P, long k, uint64_t degree) {
  MpPrecGuard guard;
  mp_set_prec(P);
  return tanh_sinh_summation(f, pts.at(P), degree, SumTerms{.scale_exp = -k});
}

// Whether a sum's error estimate, not its rounding, is what keeps it from
// its value: its levels had not settled.
bool levels_unsettled(const TanhSinhSum& s, uint64_t P) {
  if (s.error == 0) return false;
  if (s.magnitude == 0) return true;
  return std::log2(std::fabs(s.error)) > std::log2(std::fabs(s.magnitude)) - double(P + kSumRoundingBits);
}

// The binary exponent of the largest of a sum's error and its rounding, in
// f's scale (k added back).
long noise_exp(const TanhSinhSum& s, uint64_t P, long k) {
  double noise = -INFINITY;
  if (s.error != 0) noise = std::log2(std::fabs(s.error));
  if (s.magnitude != 0) noise = std::max(noise, std::log2(std::fabs(s.magnitude)) - double(P + kSumRoundingBits));
  if (!std::isfinite(noise)) return std::isnan(noise) || noise > 0 ? LONG_MAX / 4 : LONG_MIN / 4;
  return long(std::ceil(noise)) + k;
}

// Precision for a value of size 2^size beside parts of 2^magnitude_exp.
uint64_t bits_for(long magnitude_exp, long size) {
  const long gap = std::max(0L, magnitude_exp - size);
  return kFirstSumBits + uint64_t(std::min(gap, long(kQuadMaxSettleBits))) + kSettleMarginBits;
}

// The binary exponent of the integral of |f|: the doubles' estimate of it,
// or where that is 0 or not finite the first sums' own size; where those are
// 0 too (a 0 has no exponent) nothing tells it, and it is taken as 1.
long parts_exp(const BigFloat& first, double magnitude) {
  if (std::isfinite(magnitude) && magnitude > 0) return long(std::ilogb(magnitude)) + 1;
  return mpfr_regular_p(first.get()) ? long(mpfr_get_exp(first.get())) : 0;
}

bool agree(const BigFloat& x, const BigFloat& y) {
  BigFloat diff(std::max(x.prec(), y.prec()));
  mpfr_sub(diff.get(), x.get(), y.get(), MPFR_RNDN);
  if (mpfr_zero_p(diff.get())) return true;
  return mpfr_get_exp(diff.get()) <= mpfr_get_exp(y.get()) - kQuadSettledBits;
}

}  // namespace

PyErr err_cancels_too_far() {
  return PyErr::value("the integral cannot be computed reliably: its parts cancel below what the quadrature resolves");
}

namespace {

Result<BigFloat> settled_sums(const std::function<PyResult(uint64_t bits)>& integrand_at, QuadEnd a, QuadEnd b,
                              const PyObj& points, const BigFloat& first, double magnitude) {
  KO_TRY(QuadPoints pts, quad_point_list(a, b, points));
  const long magnitude_exp = parts_exp(first, magnitude);
  // The value's size as far as it is known: at most its parts', and where
  // the first sums hold nothing of it, at most their rounding.
  long size = mpfr_regular_p(first.get()) ? std::min(long(mpfr_get_exp(first.get())), magnitude_exp)
                                          : magnitude_exp - long(kFirstSumBits);
  uint64_t P = bits_for(magnitude_exp, size);
  std::optional<BigFloat> previous;
  bool only_zeros = true;
  while (P <= kQuadMaxSettleBits) {
    KO_TRY(PyObj f, integrand_at(P));
    const long k = std::max(size, magnitude_exp - kMaxScaleBelowMagnitude);
    KO_TRY(TanhSinhSum s, scaled_sums(f, pts, P, k, tanh_sinh_degree_for(P)));
    // Levels that did not settle at this degree (an integrand that swings
    // more often than its steps follow: sin(3000 t) sin(pi t)) are summed
    // again at the retry degree before more bits are tried.
    if (!quad_value_resolved(s.value, s.error, s.magnitude, P) && levels_unsettled(s, P) &&
        tanh_sinh_degree_for(P) < kQuadRetryDegree) {
      KO_TRY(s, scaled_sums(f, pts, P, k, kQuadRetryDegree));
    }
    if (!mpfr_number_p(s.value.get())) return err_cancels_too_far();
    BigFloat v = s.value;
    mpfr_mul_2si(v.get(), v.get(), k, MPFR_RNDN);
    only_zeros = only_zeros && v.is_zero();
    if (quad_value_resolved(s.value, s.error, s.magnitude, P)) {
      if (previous && agree(*previous, v)) return v;
      size = long(mpfr_get_exp(v.get()));
      previous = std::move(v);
      P += kConfirmStepBits;
      continue;
    }
    previous.reset();
    // Above its noise the value tells its size; below it the noise bounds it.
    const long noise = noise_exp(s, P, k);
    const long below = mpfr_regular_p(v.get()) && long(mpfr_get_exp(v.get())) > noise ? long(mpfr_get_exp(v.get()))
                                                                                       : noise;
    size = std::min(size, below);
    P = std::max(2 * P, bits_for(magnitude_exp, size));
  }
  // Sums that are exactly 0 at every precision (each node's value met by
  // its negative, or a sum whose terms cancel in every node's rounding:
  // sin(x)^2 + cos(x)^2 - 1 near 1e-300) hold no part that does not cancel.
  if (only_zeros) return BigFloat::from_si(0, 53);
  return err_cancels_too_far();
}

}  // namespace

Result<BigFloat> quad_settled(const std::function<PyResult(uint64_t bits)>& integrand_at, QuadEnd a, QuadEnd b,
                              const PyObj& points, const BigFloat& first, double magnitude) {
  WorkLimitGuard bounded(kSettleWorkSteps);
  Result<BigFloat> v = settled_sums(integrand_at, a, b, points, first, magnitude);
  if (bounded.exhausted()) return err_cancels_too_far();
  return v;
}

}  // namespace ko::hw
