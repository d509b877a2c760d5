// Q(a, x) in balls where MPFR's incomplete gamma is too slow to wait for:
// the asymptotic series for x large against a, and the bounds by E1 for a
// tiny a (see upper_gamma_balls.h).
#include "procedures/series/upper_gamma_balls.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>

#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko::calculus {

namespace {

// From this x on, the asymptotic series of Gamma(a, x) for a <= x / 2
// closes in by a bit or more a term once past a: its terms shrink by
// |a - k| / x <= 1/2 until k passes x / 2, by which point they have fallen
// below 2^-(x / 2), past any precision the caller asks at this x.
constexpr double kAsymptoticFromX = 64;

// Below 2^-(p + kTinyMarginBits) the bounds by E1 are a (x + |ln x| + 1)
// apart relative to Q, which lies some bits below p's last one for the x
// the caller takes (up to 10^4).
constexpr long kTinyMarginBits = 32;

// A value MPFR computed to the nearest, as the ball that holds the exact
// one: `fn` fills `out` and answers its ternary flag.
template <class Fn>
Ball rounded_ball(uint64_t p, Fn fn) {
  BigFloat out(p);
  const int ternary = fn(out.get());
  return ball_rounded(std::move(out), ternary);
}

Ball exact_ball(const BigFloat& v, uint64_t p) { return ball_of(v, std::max<uint64_t>(p, uint64_t(v.prec()))); }

// The greatest |value| a ball holds, rounded up.
BigFloat magnitude_bound(const Ball& b) {
  BigFloat m(64);
  mpfr_abs(m.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(m.get(), m.get(), b.rad.get(), MPFR_RNDU);
  return m;
}

// The least ball that holds both balls.
Ball hull_of(const Ball& u, const Ball& v, uint64_t p) {
  BigFloat lo(p + 64), hi(p + 64), other(p + 64);
  mpfr_sub(lo.get(), u.mid.get(), u.rad.get(), MPFR_RNDD);
  mpfr_sub(other.get(), v.mid.get(), v.rad.get(), MPFR_RNDD);
  mpfr_min(lo.get(), lo.get(), other.get(), MPFR_RNDD);
  mpfr_add(hi.get(), u.mid.get(), u.rad.get(), MPFR_RNDU);
  mpfr_add(other.get(), v.mid.get(), v.rad.get(), MPFR_RNDU);
  mpfr_max(hi.get(), hi.get(), other.get(), MPFR_RNDU);
  Ball h{BigFloat(p), BigFloat(64)};
  mpfr_add(h.mid.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_div_2ui(h.mid.get(), h.mid.get(), 1, MPFR_RNDN);
  mpfr_sub(h.rad.get(), hi.get(), h.mid.get(), MPFR_RNDU);
  mpfr_sub(other.get(), h.mid.get(), lo.get(), MPFR_RNDU);
  mpfr_max(h.rad.get(), h.rad.get(), other.get(), MPFR_RNDU);
  return h;
}

// E1(y) = Gamma(0, y) for y > 0, as a ball.
Ball exp_integral_e1(const BigFloat& y, uint64_t p) {
  return rounded_ball(p, [&](mpfr_ptr out) {
    const BigFloat zero = BigFloat::from_si(0, 64);
    return mpfr_gamma_inc(out, zero.get(), y.get(), MPFR_RNDN);
  });
}

// The E1 road for a below 2^-(p + kTinyMarginBits): Gamma(a, x) lies
// between x^a E1(x) and e^-a E1((1 - a) x), and Q is that over Gamma(a).
Result<std::optional<Ball>> upper_for_tiny_a(const BigFloat& a, const BigFloat& x, uint64_t p) {
  KO_CHECK(py_work_ticks(3 * work_mp_log_gamma_steps(p) + 4 * work_mp_function_steps(p)));
  // E1 falls as its argument grows: (1 - a) x rounded down bounds it above.
  BigFloat shrunk(p + 64);
  mpfr_ui_sub(shrunk.get(), 1, a.get(), MPFR_RNDD);
  mpfr_mul(shrunk.get(), shrunk.get(), x.get(), MPFR_RNDD);
  const Ball low_factor = rounded_ball(p, [&](mpfr_ptr out) { return mpfr_pow(out, x.get(), a.get(), MPFR_RNDN); });
  const Ball high_factor = rounded_ball(p, [&](mpfr_ptr out) {
    mpfr_neg(out, a.get(), MPFR_RNDN);
    return mpfr_exp(out, out, MPFR_RNDN);
  });
  const Ball low = ball_mul(low_factor, exp_integral_e1(x, p), p);
  const Ball high = ball_mul(high_factor, exp_integral_e1(shrunk, p), p);
  const std::optional<Ball> inverse_gamma =
      ball_recip(rounded_ball(p, [&](mpfr_ptr out) { return mpfr_gamma(out, a.get(), MPFR_RNDN); }), p);
  if (!inverse_gamma || !ball_finite(low) || !ball_finite(high)) return std::optional<Ball>{};
  return std::optional<Ball>(ball_mul(hull_of(low, high, p), *inverse_gamma, p));
}

// Whether a term bounded by `term` leaves the sum `sum` (away from 0)
// unmoved past p + 8 bits.
bool below_sum(const Ball& term, const Ball& sum, uint64_t p) {
  const BigFloat t = magnitude_bound(term);
  if (mpfr_zero_p(t.get())) return true;
  const BallSign s = ball_sign(sum);
  if (s != BallSign::Positive && s != BallSign::Negative) return false;
  return mpfr_get_exp(t.get()) < mpfr_get_exp(sum.mid.get()) - long(p) - 8;
}

// The asymptotic road for x >= kAsymptoticFromX and a <= x / 2:
// Gamma(a, x) = x^(a-1) e^-x (sum over k < n of (a-1)...(a-k) / x^k + R),
// |R| at most the first neglected term once n >= a - 1; Q is that times
// 1 / Gamma(a), the factor taken as exp((a - 1) ln x - x - ln Gamma(a)).
Result<std::optional<Ball>> upper_for_large_x(const BigFloat& a, const BigFloat& x, uint64_t p) {
  const Ball A = exact_ball(a, p), X = exact_ball(x, p);
  const std::optional<Ball> inverse_x = ball_recip(X, p);
  if (!inverse_x) return std::optional<Ball>{};
  // Past a's terms, at most one term for each bit asked for and a margin:
  // each shrinks by half at least.
  const double a_up = mpfr_get_d(a.get(), MPFR_RNDU);
  const uint64_t most_terms = uint64_t(std::ceil(a_up)) + p + 64;
  const uint64_t term_steps = 2 * work_ball_mul_steps(p) + 2 * work_ball_add_steps(p);
  Ball sum = ball_of_si(1, p), term = ball_of_si(1, p);
  bool closed = false;
  for (uint64_t k = 1; k <= most_terms && !closed; ++k) {
    KO_CHECK(py_work_ticks(term_steps));
    term = ball_mul(ball_mul(term, ball_sub(A, ball_of_si(long(k), p), p), p), *inverse_x, p);
    if (!ball_finite(term)) return std::optional<Ball>{};
    // After k terms (0 to k - 1) `term` is the first one left out.
    closed = double(k) >= a_up - 1 && below_sum(term, sum, p);
    if (closed) {
      mpfr_add(sum.rad.get(), sum.rad.get(), magnitude_bound(term).get(), MPFR_RNDU);
    } else {
      sum = ball_add(sum, term, p);
    }
  }
  if (!closed) return std::optional<Ball>{};
  KO_CHECK(py_work_ticks(work_mp_log_gamma_steps(p) + 3 * work_mp_function_steps(p)));
  const std::optional<Ball> log_x = ball_apply(BallFn::Log, X, p);
  if (!log_x) return std::optional<Ball>{};
  const Ball log_gamma = rounded_ball(p, [&](mpfr_ptr out) {
    int sign = 0;
    return mpfr_lgamma(out, &sign, a.get(), MPFR_RNDN);
  });
  const Ball exponent =
      ball_sub(ball_sub(ball_mul(ball_sub(A, ball_of_si(1, p), p), *log_x, p), X, p), log_gamma, p);
  const std::optional<Ball> factor = ball_apply(BallFn::Exp, exponent, p);
  if (!factor) return std::optional<Ball>{};
  return std::optional<Ball>(ball_mul(*factor, sum, p));
}

bool tiny(const BigFloat& a, uint64_t p) { return mpfr_get_exp(a.get()) < -long(p) - kTinyMarginBits; }

bool large_against(const BigFloat& x, const BigFloat& a) {
  if (mpfr_cmp_d(x.get(), kAsymptoticFromX) < 0) return false;
  BigFloat half(x.prec());
  mpfr_div_2ui(half.get(), x.get(), 1, MPFR_RNDD);
  return mpfr_cmp(a.get(), half.get()) <= 0;
}

}  // namespace

Result<std::optional<Ball>> upper_gamma_ball(const BigFloat& a, const BigFloat& x, uint64_t p) {
  if (!(mpfr_sgn(a.get()) > 0) || !(mpfr_sgn(x.get()) > 0) || !mpfr_number_p(a.get()) || !mpfr_number_p(x.get()))
    return std::optional<Ball>{};
  if (large_against(x, a)) {
    KO_TRY(std::optional<Ball> q, upper_for_large_x(a, x, p));
    if (q) return q;
  }
  if (tiny(a, p)) return upper_for_tiny_a(a, x, p);
  return std::optional<Ball>{};
}

}  // namespace ko::calculus
