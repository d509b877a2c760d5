// The n-th derivative at a point where f is finite but not smooth (x^1.5 at
// 0), which Taylor jets cannot expand: the n-th forward difference at tiny
// steps in big floats from each side on which f is real, taken at two steps
// h and h^2 (relative to a) so that the value is only trusted once it has
// settled.
#include <cmath>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/bigfloat.h"
#include "mp/mpf.h"
#include "sym/eval_mp.h"

namespace ko::hw {

namespace {

// Steps 2^-200 and 2^-400 times the scale of a: a one-sided expansion
// f(a) + c h^q settles to 1e-9 between them for any q - n down to 1/4.
constexpr long kFirstStepBits = 200;
constexpr long kSecondStepBits = 400;
constexpr double kSettled = 1e-9;

enum class Side : int { Right = 1, Left = -1 };

// The n-th difference quotient from one side with h = scale * 2^-step_bits;
// nothing when f is not real or not defined at one of its points.
std::optional<BigFloat> difference_quotient(const sym::Expr& e, const std::string& name, double a, uint64_t n,
                                            Side side, long step_bits) {
  // Every point a + k h is exact, and the cancellation of n orders of h
  // leaves about 100 bits.
  const uint64_t prec = (n + 1) * uint64_t(step_bits) + 1200;
  MpPrecGuard guard;
  mp_set_prec(prec);
  int scale_exp = 0;
  std::frexp(std::max(std::fabs(a), 1.0), &scale_exp);
  BigFloat h = BigFloat::from_si(int(side), prec);
  mpfr_mul_2si(h.get(), h.get(), scale_exp - step_bits, MPFR_RNDN);

  BigFloat sum = BigFloat::from_si(0, prec), binom = BigFloat::from_si(1, prec);
  const std::string names[] = {name};
  for (uint64_t k = 0; k <= n; ++k) {
    BigFloat x = BigFloat::from_d(a, prec), step(prec);
    mpfr_mul_ui(step.get(), h.get(), k, MPFR_RNDN);
    mpfr_add(x.get(), x.get(), step.get(), MPFR_RNDN);
    EvalOr<BigFloat> y = sym_eval_mp(e, ResolveByName(names, std::span<const BigFloat>(&x, 1)), prec);
    if (!y.ok() || y.value().is_nan() || y.value().is_inf()) return std::nullopt;
    // (-1)^(n - k) C(n, k) f(a + k h)
    BigFloat term(prec);
    mpfr_mul(term.get(), y.value().get(), binom.get(), MPFR_RNDN);
    if ((n - k) % 2 == 1) mpfr_neg(term.get(), term.get(), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    mpfr_mul_ui(binom.get(), binom.get(), n - k, MPFR_RNDN);
    mpfr_div_ui(binom.get(), binom.get(), k + 1, MPFR_RNDN);
  }
  BigFloat hn(prec);
  mpfr_pow_ui(hn.get(), h.get(), n, MPFR_RNDN);
  mpfr_div(sum.get(), sum.get(), hn.get(), MPFR_RNDN);
  return sum;
}

struct SideResult {
  bool real = false;     // f is real at every point used
  bool settled = false;  // the two steps agree
  double value = NAN;
};

SideResult one_side(const sym::Expr& e, const std::string& name, double a, uint64_t n, Side side) {
  std::optional<BigFloat> coarse = difference_quotient(e, name, a, n, side, kFirstStepBits);
  std::optional<BigFloat> fine = difference_quotient(e, name, a, n, side, kSecondStepBits);
  if (!coarse || !fine) return {};
  const double c = mpfr_get_d(coarse->get(), MPFR_RNDN), f = mpfr_get_d(fine->get(), MPFR_RNDN);
  const bool settled = std::isfinite(f) && std::fabs(c - f) <= kSettled * std::max(1.0, std::fabs(f));
  return {true, settled, f};
}

}  // namespace

Result<std::optional<double>> one_sided_derivative(const sym::Expr& e, std::string_view name, double a, uint64_t n) {
  const std::string var(name);
  const SideResult right = one_side(e, var, a, n, Side::Right);
  const SideResult left = one_side(e, var, a, n, Side::Left);
  if (!right.real && !left.real) return std::optional<double>();
  // A side that does not settle, or two sides that differ, leave the value
  // unknown: there may be no derivative at all.
  if ((right.real && !right.settled) || (left.real && !left.settled)) return err_unverified();
  if (right.real && left.real &&
      std::fabs(right.value - left.value) > kSettled * std::max(1.0, std::fabs(right.value)))
    return err_unverified();
  return std::optional<double>(right.real ? right.value : left.value);
}

}  // namespace ko::hw
