// The integral over a short interval, and the mean over it, by the Taylor
// polynomial about the middle with a proven bound of its error.
#include "procedures/integrals/short_interval.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "handwritten/sym_access.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "py/numeric.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

namespace {

using sym::BallIssue;

// Bits of the interval's middle and half width: the sum and the difference
// of two doubles within a factor of two of each other hold in 55.
constexpr uint64_t kMiddleBits = 128;
// The bound must leave this many bits of the value to spare, so that the
// value it leaves settles within sym_settle's 2^-64.
constexpr long kBoundSpareBits = 66;

// The variable as the ball [mid - rad, mid + rad], slope 1: a jet taken on
// it holds the jet at every point of the interval.
struct IntervalSeed {
  std::string_view name;
  const BigFloat& mid;
  const BigFloat& rad;
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view n, uint64_t p) const {
    if (n != name) return std::nullopt;
    Ball x = ball_of(mid, p);
    mpfr_add(x.rad.get(), x.rad.get(), rad.get(), MPFR_RNDU);
    return std::make_pair(std::move(x), ball_of_si(1, p));
  }
};

// The order of the expansion: the error of its integral over [c - h, c + h]
// shrinks as h^(kOrder + 1), so an interval a thousand doubles wide near
// 1e10 (2e-3) still leaves every digit.
constexpr uint64_t kOrder = 8;

// An upper bound of |v| for every v in the ball.
BigFloat ball_magnitude(const Ball& b) {
  BigFloat m(64);
  mpfr_abs(m.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(m.get(), m.get(), b.rad.get(), MPFR_RNDU);
  return m;
}

// The error of integrating e's Taylor polynomial of degree kOrder - 1 about
// c instead of e over [c - h, c + h]: |e^(n)(x)| / n! <= M there (n = kOrder)
// gives at most M * 2 h^(n+1) / (n + 1).
std::optional<BigFloat> truncation_bound(const sym::Expr& e, std::string_view var, const BigFloat& mid,
                                         const BigFloat& half) {
  sym::EvalResult<sym::BallJet, BallIssue> jet =
      sym::sym_taylor_jet_ball(e, IntervalSeed{var, mid, half}, kOrder, sym::kFirstBallBits);
  if (!jet.ok() || jet.value().size() <= kOrder || !ball_finite(jet.value()[kOrder])) return std::nullopt;
  BigFloat bound = ball_magnitude(jet.value()[kOrder]);
  for (uint64_t i = 0; i <= kOrder; ++i) mpfr_mul(bound.get(), bound.get(), half.get(), MPFR_RNDU);
  mpfr_mul_2ui(bound.get(), bound.get(), 1, MPFR_RNDU);
  mpfr_div_ui(bound.get(), bound.get(), kOrder + 1, MPFR_RNDU);
  if (!mpfr_number_p(bound.get())) return std::nullopt;
  return bound;
}

// The interval as the expansions read it: the middle c and the half width
// h, exact, and the bound of what the Taylor polynomial about c leaves out
// of the integral.
struct ShortInterval {
  sym::Expr e;
  std::string var;
  BigFloat mid{kMiddleBits}, half{kMiddleBits}, bound{64};
  bool reversed = false;
};

// The integral of e's Taylor polynomial about c over [c - h, c + h], the sum
// of c_k 2 h^(k+1) / (k + 1) over even k, widened by the bound, at p bits;
// for the mean, that divided by 2 h: the sum of c_k h^k / (k + 1), so a
// mean of normal size keeps its digits where the integral is below the
// doubles.
sym::BallValue integral_ball(const ShortInterval& s, bool mean, uint64_t p) {
  const BigFloat zero = BigFloat::from_si(0, 64);
  sym::EvalResult<sym::BallJet, BallIssue> jet =
      sym::sym_taylor_jet_ball(s.e, IntervalSeed{s.var, s.mid, zero}, kOrder - 1, p);
  if (!jet.ok()) return jet.issue();
  const Ball h = ball_of(s.half, p);
  const Ball h2 = ball_mul(h, h, p);
  Ball power = mean ? ball_of_si(1, p) : ball_mul_si(h, 2, p);  // 2 h^(k+1), or h^k
  Ball I = ball_of_si(0, p);
  for (uint64_t k = 0; k < kOrder && k < jet.value().size(); k += 2) {
    I = ball_add(I, ball_div_ui(ball_mul(jet.value()[k], power, p), k + 1, p), p);
    power = ball_mul(power, h2, p);
  }
  BigFloat bound = s.bound;
  if (mean) {
    mpfr_div(bound.get(), bound.get(), s.half.get(), MPFR_RNDU);
    mpfr_div_2ui(bound.get(), bound.get(), 1, MPFR_RNDU);
  }
  mpfr_add(I.rad.get(), I.rad.get(), bound.get(), MPFR_RNDU);
  return I;
}

// [a, b] with the bound of its expansion, where it is short and the bound
// leaves the integral its digits.
std::optional<ShortInterval> short_interval_of(const PyObj& e, const PyObj& var, const PyObj& a_in,
                                               const PyObj& b_in) {
  Result<double> a_read = py_to_float(a_in), b_read = py_to_float(b_in);
  if (!a_read.ok() || !b_read.ok()) return std::nullopt;
  const double a = *a_read, b = *b_read;
  if (!std::isfinite(a) || !std::isfinite(b) || a == b) return std::nullopt;
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (!(hi - lo <= kShortIntervalWidth * std::max(std::fabs(lo), std::fabs(hi)))) return std::nullopt;
  Result<sym::Expr> expr = hw::expr_from_value(e);
  Result<std::string> name = hw::variable_from_value(var);
  if (!expr.ok() || !name.ok()) return std::nullopt;
  ShortInterval s{*expr, *name};
  s.reversed = a > b;

  if (typed_rational_of(a_in) || typed_rational_of(b_in)) {
    // Between the ends as typed: the middle and the half width of those
    // numbers, within 2^-kMiddleBits of themselves, far below what the
    // settling asks of the value.
    std::optional<mpq_class> A = exact_number_of(a_in), B = exact_number_of(b_in);
    if (!A || !B) return std::nullopt;
    const mpq_class mid = (*A + *B) / 2, half = (s.reversed ? *A - *B : *B - *A) / 2;
    mpfr_set_q(s.mid.get(), mid.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(s.half.get(), half.get_mpq_t(), MPFR_RNDN);
  } else {
    // The middle and the half width are exact: lo and hi lie within a factor
    // of two of each other.
    if (mpfr_set_d(s.mid.get(), lo, MPFR_RNDN) != 0 || mpfr_add_d(s.mid.get(), s.mid.get(), hi, MPFR_RNDN) != 0)
      return std::nullopt;
    mpfr_div_2ui(s.mid.get(), s.mid.get(), 1, MPFR_RNDN);
    if (mpfr_set_d(s.half.get(), hi, MPFR_RNDN) != 0 || mpfr_sub_d(s.half.get(), s.half.get(), lo, MPFR_RNDN) != 0)
      return std::nullopt;
    mpfr_div_2ui(s.half.get(), s.half.get(), 1, MPFR_RNDN);
  }

  std::optional<BigFloat> bound = truncation_bound(s.e, s.var, s.mid, s.half);
  if (!bound) return std::nullopt;
  s.bound = std::move(*bound);
  // Too loose a bound would only send the settling through every precision.
  sym::BallValue first = integral_ball(s, false, sym::kFirstBallBits);
  if (!first.ok()) return std::nullopt;
  BigFloat allowed(64);
  mpfr_abs(allowed.get(), first.value().mid.get(), MPFR_RNDD);
  mpfr_div_2ui(allowed.get(), allowed.get(), kBoundSpareBits, MPFR_RNDD);
  if (mpfr_zero_p(allowed.get()) || mpfr_greater_p(s.bound.get(), allowed.get())) return std::nullopt;
  return s;
}

// The integral or the mean settled, as an output (shown_float: below the
// normal doubles its settled value); nothing where it does not settle to a
// finite double (the quadrature then tells why).
std::optional<PyResult> settled(const ShortInterval& s, bool mean) {
  auto attempt = [&](uint64_t p) { return integral_ball(s, mean, p); };
  sym::EvalResult<double, BallIssue> v = sym::sym_settle(attempt);
  if (!v.ok() || !std::isfinite(v.value())) return std::nullopt;
  PyResult r = shown_float(v.value(), attempt);
  if (!r.ok() || !s.reversed || mean) return r;
  return output_neg(*r);
}

// The integral times `scale` (pi for a volume, 2 pi for a surface: a value
// rounded to its own bits, within one unit of its last place), settled in
// balls as one value: formed from the rounded integral it would be rounded
// twice (2 pi I of e^x over two doubles at 354.9 came out a unit low).
std::optional<PyResult> settled_scaled(const ShortInterval& s, const BigFloat& scale) {
  auto attempt = [&](uint64_t p) -> sym::BallValue {
    sym::BallValue I = integral_ball(s, false, p);
    if (!I.ok()) return I;
    Ball k = ball_of(scale, p);
    BigFloat unit(64);
    mpfr_abs(unit.get(), scale.get(), MPFR_RNDU);
    mpfr_mul_2si(unit.get(), unit.get(), 1 - long(scale.prec()), MPFR_RNDU);
    mpfr_add(k.rad.get(), k.rad.get(), unit.get(), MPFR_RNDU);
    return ball_mul(I.value(), k, p);
  };
  sym::EvalResult<double, BallIssue> v = sym::sym_settle(attempt);
  if (!v.ok()) return std::nullopt;
  PyResult r = shown_float(v.value(), attempt);
  if (!std::isfinite(v.value())) {
    // Past the largest double (pi I of an I near it): the ball's middle, for
    // the words of too large; never shown.
    sym::BallValue b = attempt(sym::kFirstBallBits);
    if (!b.ok() || !ball_finite(b.value())) return std::nullopt;
    r = output_value(b.value().mid);
  }
  if (!r.ok() || !s.reversed) return r;
  return output_neg(*r);
}

// The integral or the mean over [a, b] where the interval is short.
std::optional<PyResult> short_settled(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b, bool mean) {
  std::optional<ShortInterval> s = short_interval_of(e, var, a, b);
  if (!s) return std::nullopt;
  return settled(*s, mean);
}

}  // namespace

std::optional<PyResult> short_interval_quad(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  return short_settled(e, var, a, b, false);
}

std::optional<Result<std::pair<PyObj, PyObj>>> short_interval_scaled_quad(const PyObj& e, const PyObj& var,
                                                                          const PyObj& a, const PyObj& b,
                                                                          const BigFloat& s) {
  std::optional<ShortInterval> interval = short_interval_of(e, var, a, b);
  if (!interval) return std::nullopt;
  std::optional<PyResult> I = settled(*interval, false);
  if (!I) return std::nullopt;
  if (!I->ok()) return std::move(*I).err();
  // A scale of 1 (the integral alone) is exact, and I is its own product.
  if (mpfr_cmp_ui(s.get(), 1) == 0) return std::make_pair(**I, **I);
  std::optional<PyResult> scaled = settled_scaled(*interval, s);
  if (!scaled) return std::nullopt;
  if (!scaled->ok()) return std::move(*scaled).err();
  return std::make_pair(std::move(**I), std::move(**scaled));
}

std::optional<PyResult> short_interval_mean(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  return short_settled(e, var, a, b, true);
}

}  // namespace ko::calculus
