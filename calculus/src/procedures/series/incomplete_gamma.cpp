// The regularized incomplete gamma functions P(a, x) and Q(a, x) = 1 - P,
// computed by the multiprecision layer's gamma_pq, the smaller of the two
// directly: where the series leaves Q = 1 - P with P near 1 (a far below 1,
// Q about a), that difference is taken in balls at the bits it cancels. At
// numbers typed that no double holds (0.3), below x = a + 1 P's series in
// balls at the typed numbers, above it MPFR's incomplete gamma there (or,
// where that is slow, the balls' roads of upper_gamma_balls.h), each
// enclosed to every digit shown; past the arguments those take quickly
// (10^4), the values at the doubles of the inputs. The
// check integrates t^(a-1) e^-t / Gamma(a) in doubles by the graded
// Gauss-Legendre reference, the smaller value on its own, and judges each
// value against its own size.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/solve.h"
#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "mp/gammainc.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/series/series_common.h"
#include "procedures/series/special_functions.h"
#include "procedures/series/upper_gamma_balls.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

namespace {

using namespace steps;

// ln Gamma(a) - ((a - 1/2) ln a - a + ln(2 pi) / 2), Stirling's remainder,
// by its asymptotic series: from a = 10 on the terms kept leave less than
// 1e-17.
double stirling_remainder(double a) {
  const double r = 1 / a, r2 = r * r;
  return r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 * (1.0 / 1680 - r2 * (1.0 / 1188 -
         r2 * (691.0 / 360360 - r2 * (1.0 / 156 - r2 * 3617.0 / 122400)))))));
}

// log1p(u) - u without the cancellation of its two terms for small u: with
// s = u / (2 + u), log1p(u) = 2 atanh(s) and u = 2s / (1 - s), so the
// difference is -s u + 2 (s^3/3 + s^5/5 + ...).
double log1p_minus(double u) {
  if (std::fabs(u) >= 0.5) return std::log1p(u) - u;
  const double s = u / (2 + u), s2 = s * s;
  double term = s * s2, series = 0;
  for (int k = 3; std::fabs(term) > 1e-18 * std::fabs(s * u); k += 2) {
    series += term / k;
    term *= s2;
  }
  return 2 * series - s * u;
}

// ln Gamma(a) for a > 0, without the C library's shared sign variable.
double log_gamma_of(double a) {
  int sign = 0;
  return ::lgamma_r(a, &sign);
}

// The gamma density t^(a-1) e^-t / Gamma(a) of t > 0 in doubles (t >= 1
// where a < 1).
// Beyond a = 10 it is written around the peak, with u = (t - a) / a:
// ln f = a (log1p(u) - u) - log1p(u) - ln(2 pi a) / 2 - remainder(a), so no
// term as large as a ln a cancels; the rounding left is that of
// a (log1p(u) - u), which is small wherever the density is not.
class GammaDensity {
 public:
  explicit GammaDensity(double a)
      : a_(a),
        stirling_(a > 10),
        norm_(stirling_ ? -0.5 * std::log(2 * M_PI * a) - stirling_remainder(a) : -log_gamma_of(a)) {}

  double operator()(double t) const {
    if (t <= 0) return a_ == 1 ? 1.0 : 0.0;
    if (!stirling_) return std::exp((a_ - 1) * std::log(t) - t + norm_);
    const double u = (t - a_) / a_;
    if (u <= -1) return 0.0;  // t is nothing beside a: t^(a-1) underflows
    return std::exp(a_ * log1p_minus(u) - std::log1p(u) + norm_);
  }

 private:
  double a_;
  bool stirling_;
  double norm_;
};

// For a < 1, where t^(a-1) is too singular at 0 to integrate as it stands,
// below x = 1: the lower integral is x^a / Gamma(a + 1) less the integral
// over [0, x] of t^(a-1) (1 - e^-t) / Gamma(a), whose integrand, written
// t^a (1 - e^-t) / t, is bounded. (Substituting v = t^a instead leaves a
// step of width about a at v = 1, which no rule in doubles resolves for a
// near 1e-8.) The subtracted part is at most x a / (a + 1) of the first,
// so nothing cancels.
class LowerRemainderDensity {
 public:
  explicit LowerRemainderDensity(double a) : a_(a), log_gamma_(log_gamma_of(a)) {}
  double operator()(double t) const {
    if (t <= 0) return 0.0;
    return std::exp(a_ * std::log(t) - log_gamma_) * (-std::expm1(-t) / t);
  }

 private:
  double a_;
  double log_gamma_;
};

// What one value of a density costs: two or three functions of the C
// library and a few operations.
constexpr uint64_t kDensitySteps = 2;

// The integral of `density` over [lo, hi] by the graded Gauss-Legendre
// reference, piece by piece between the break points, each value counted
// as work.
template <class Density>
Result<double> integral_through(const Density& density, double lo, double hi, const std::vector<double>& breaks) {
  auto at = [&](double t) -> Result<double> {
    KO_CHECK(py_work_ticks(kDensitySteps));
    return density(t);
  };
  double total = 0, from = lo;
  for (size_t i = 0; i <= breaks.size(); ++i) {
    const double to = i < breaks.size() ? breaks[i] : hi;
    KO_TRY(double piece, hw::gl32_integrate_f64(at, from, to, 1));
    total += piece;
    from = to;
  }
  return total;
}

// For a < 1 and x < 1, the upper integral on its own, where Q can be as
// small as a (and 1 - P keeps none of its digits): with t = e^u, Q is
// a / Gamma(a + 1) times the integral of exp(a u - e^u) from ln x on, whose
// integrand is smooth, positive and at most 1; past u = 4.4 (e^u = 80) it is
// below 1e-34 of the integral's size.
Result<double> upper_below_one(double a, double x) {
  if (x <= 0) return 1.0;
  const double from = std::log(x);
  auto density = [a](double u) { return std::exp(a * u - std::exp(u)); };
  std::vector<double> breaks;
  for (double u : {-40.0, -10.0, -3.0, -1.0, 0.0, 1.0, 2.0, 3.0})
    if (u > from) breaks.push_back(u);
  KO_TRY(double integral, integral_through(density, from, 4.4, breaks));
  return a * std::exp(-log_gamma_of(a + 1)) * integral;
}

// got against want on want's own scale: P or Q can be as small as 1e-300,
// where a residual on the scale of 1 would pass anything. Below the
// smallest normal double, where doubles hold fewer digits, that is the
// scale.
PyResult own_scale_residual(const PyObj& got, double want) {
  KO_TRY(double g, py_to_float(got));
  const double scale = std::max(std::fabs(want), DBL_MIN);
  return rel_residual(PyObj::flt(g / scale), PyObj::flt(want / scale), 1e-12);
}

// The reported P and Q against the integrals' values.
PyResult residual_of(const PyObj& outputs, double p_ref, double q_ref) {
  KO_TRY(PyObj p, item(outputs, "P"));
  KO_TRY(PyObj q, item(outputs, "Q"));
  KO_TRY(PyObj r_p, own_scale_residual(p, p_ref));
  KO_TRY(PyObj r_q, own_scale_residual(q, q_ref));
  return max_or_zero(py_tuple_new({r_p, r_q}));
}

// Q = 1 - P where the series has P near 1 (gamma_pq's q_from_p): in balls,
// at as many bits as the difference cancels (some 1000 for a = 1e-300),
// kept in big floats (Q is about a, which may lie below the doubles).
Result<BigFloat> upper_by_cancellation(double a, double x) {
  auto attempt = [&](uint64_t p) -> sym::EvalResult<Ball, sym::BallIssue> {
    Ball lower = gamma_p_ball(a, x, p);
    if (!ball_finite(lower)) return sym::BallIssue::Imprecise;
    return ball_sub(ball_of_si(1, p), lower, p);
  };
  sym::BallValue q = settled_ball(attempt);
  if (!q.ok()) return err_incomplete_gamma_not_converged();
  return std::move(q).value().mid;
}

// Below this Q, 1 - P in doubles would lose several of Q's last digits.
constexpr double kSmallUpper = 1.0 / 16;

// P or Q as shown: Q is not 0 for any finite x, nor P for x > 0, so one
// below the normal doubles is handed over in big floats (`small`, of a size
// from its prefactor's logarithm at a cost that does not grow with a), for
// the answer to show as its nearest double with a note; one beyond even the
// big floats' range (Q(1, 1e300) = e^-1e300) is refused in words, with the
// size its logarithm `log_small` gives.
Result<PyObj> shown_part(double v, bool nonzero, const char* name, const BigFloat* small, const BigFloat* log_small) {
  if (!(std::fabs(v) < DBL_MIN) || !nonzero) return PyObj::flt(v);
  if (small && small->is_zero() && log_small && mpfr_number_p(log_small->get()))
    return err_too_small_by_log(name, *log_small);
  if (!small || small->is_zero() || small->is_nan()) return err_too_small(name);
  return output_value(*small);
}

}  // namespace

namespace {

// P and Q at the doubles a > 0 and x >= 0 as outputs.
PyResult pq_outputs(double a, double x) {
  const GammaPQ r = gamma_pq(a, x);
  // Near x = a from a around 2e12 on, the series' some 10 sqrt(a) terms
  // pass its bound on rounds, which bounds its cost as the work ceiling
  // does: the value exists, the computation is too large.
  if (!r.converged) return r.too_costly ? PyErr::value(kTooLargeMessage) : err_incomplete_gamma_not_converged();
  double p = r.p, q = r.q;
  std::optional<BigFloat> q_big;
  if (r.q_from_p && r.q < kSmallUpper) {
    KO_TRY(q_big, upper_by_cancellation(a, x));
    q = nearest_double(*q_big);
    p = 1 - q;
  }
  KO_TRY(PyObj shown_p, shown_part(p, x > 0, "P", r.q_from_p ? &r.direct : nullptr, &r.log_direct));
  const BigFloat* small_q = q_big ? &*q_big : r.q_from_p ? nullptr : &r.direct;
  KO_TRY(PyObj shown_q, shown_part(q, true, "Q", small_q, q_big ? nullptr : &r.log_direct));
  return dict({{"P", std::move(shown_p)}, {"Q", std::move(shown_q)}});
}

// ---- At the numbers typed ----------------------------------------------------------

// The p-bit numbers on either side of a typed number (the number itself
// twice where p bits hold it).
std::pair<BigFloat, BigFloat> bits_bracket(const TypedNumber& v, uint64_t p) {
  BigFloat lo(p), hi(p);
  if (const mpq_class* q = v.typed()) {
    mpfr_set_q(lo.get(), q->get_mpq_t(), MPFR_RNDD);
    mpfr_set_q(hi.get(), q->get_mpq_t(), MPFR_RNDU);
  } else {
    mpfr_set_d(lo.get(), v.x(), MPFR_RNDN);
    mpfr_set_d(hi.get(), v.x(), MPFR_RNDN);
  }
  return {std::move(lo), std::move(hi)};
}

// What MPFR's incomplete gamma and gamma cost, growing with x.
uint64_t typed_upper_steps(double x, uint64_t p) { return uint64_t(2 + x / 10) * work_mp_log_gamma_steps(p); }

// Q = Gamma(a, x) / Gamma(a) at p bits, rounded toward `rnd` (down or up):
// by the balls' roads where MPFR would be slow (upper_gamma_ball), the end
// of their ball; else by MPFR through every step, both being positive.
Result<BigFloat> upper_rounded(const BigFloat& a, const BigFloat& x, uint64_t p, mpfr_rnd_t rnd) {
  KO_TRY(std::optional<Ball> ball, upper_gamma_ball(a, x, p));
  BigFloat q(p);
  if (ball) {
    if (rnd == MPFR_RNDD) {
      mpfr_sub(q.get(), ball->mid.get(), ball->rad.get(), MPFR_RNDD);
    } else {
      mpfr_add(q.get(), ball->mid.get(), ball->rad.get(), MPFR_RNDU);
    }
    return q;
  }
  KO_CHECK(py_work_ticks(typed_upper_steps(mpfr_get_d(x.get(), MPFR_RNDU), p)));
  const mpfr_rnd_t other = rnd == MPFR_RNDD ? MPFR_RNDU : MPFR_RNDD;
  BigFloat num(p), den(p);
  mpfr_gamma_inc(num.get(), a.get(), x.get(), rnd);
  mpfr_gamma(den.get(), a.get(), other);
  mpfr_div(q.get(), num.get(), den.get(), rnd);
  return q;
}

// Up to these a and x the typed roads below take at most some milliseconds
// (MPFR's incomplete gamma 10 ms at a = x = 10^4, 7 ms at x = 700 and a =
// 1/2; the series some x terms).
constexpr double kTypedMaxArgument = 1e4;

// Below this a, P's series climbs through the bits of a's exponent (at
// 1e-5000 past the work ceiling), while Q is about a E1(x) at any x, which
// the balls' road of upper_gamma_balls.h encloses at once.
constexpr double kTinyA = 0x1p-96;

// P and Q at the typed numbers where x < a + 1: P from its power series in
// balls (gamma_p_ball) and Q = 1 - P, each settled at the bits it takes (Q
// cancels where P is near 1). Nothing where the balls give no value (one
// beyond the big floats' range).
Result<std::optional<PyObj>> typed_series_outputs(const TypedNumber& a, const TypedNumber& x) {
  auto lower = [&](uint64_t p) -> sym::BallValue {
    Ball v = gamma_p_ball(a.ball(p), x.ball(p), a.x(), x.x(), p);
    if (!ball_finite(v)) return sym::BallIssue::Imprecise;
    return v;
  };
  auto upper = [&](uint64_t p) -> sym::BallValue {
    sym::BallValue v = lower(p);
    if (!v.ok()) return v;
    return ball_sub(ball_of_si(1, p), v.value(), p);
  };
  const sym::BallValue p_ball = settled_ball(lower);
  if (!p_ball.ok()) return std::optional<PyObj>{};
  const sym::BallValue q_ball = settled_ball(upper);
  if (!q_ball.ok()) return std::optional<PyObj>{};
  auto nonzero = [] { return false; };
  KO_TRY(PyObj shown_p, shown_settled(p_ball.value(), lower, nonzero));
  KO_TRY(PyObj shown_q, shown_settled(q_ball.value(), upper, nonzero));
  return std::optional<PyObj>(dict({{"P", std::move(shown_p)}, {"Q", std::move(shown_q)}}));
}

constexpr uint64_t kTypedMaxBits = 1024;

// P and Q at the numbers typed, each with every digit its double shows: Q
// falls as x grows and rises with a, so the p-bit numbers on either side of
// them give Q's least and greatest value, and 1 - Q P's; at twice the bits
// until each pair has one nearest double (P near 0 takes the bits 1 - Q
// cancels). Nothing where no precision up to kTypedMaxBits decides.
Result<std::optional<PyObj>> typed_pq_outputs(const TypedNumber& a, const TypedNumber& x) {
  mp_consts_touch();
  for (uint64_t p = 64; p <= kTypedMaxBits; p *= 2) {
    const auto [a_lo, a_hi] = bits_bracket(a, p);
    const auto [x_lo, x_hi] = bits_bracket(x, p);
    KO_TRY(const BigFloat q_lo, upper_rounded(a_lo, x_hi, p, MPFR_RNDD));
    KO_TRY(const BigFloat q_hi, upper_rounded(a_hi, x_lo, p, MPFR_RNDU));
    BigFloat p_lo(p), p_hi(p);
    mpfr_ui_sub(p_lo.get(), 1, q_hi.get(), MPFR_RNDD);
    mpfr_ui_sub(p_hi.get(), 1, q_lo.get(), MPFR_RNDU);
    if (nearest_double(q_lo) != nearest_double(q_hi) || nearest_double(p_lo) != nearest_double(p_hi)) continue;
    return std::optional<PyObj>(dict({{"P", output_value(p_hi)}, {"Q", output_value(q_hi)}}));
  }
  return std::optional<PyObj>{};
}

// x^a / Gamma(a + 1) in big floats at a and x as typed, a > 0 and x > 0.
BigFloat small_x_lower(const TypedNumber& a, const TypedNumber& x) {
  constexpr uint64_t bits = 128;
  const BigFloat A = a.ball(bits).mid, X = x.ball(bits).mid;
  BigFloat t(bits), one_more(bits);
  mpfr_log(t.get(), X.get(), MPFR_RNDN);
  mpfr_mul(t.get(), t.get(), A.get(), MPFR_RNDN);
  mpfr_add_ui(one_more.get(), A.get(), 1, MPFR_RNDN);
  mpfr_sub(t.get(), t.get(), log_gamma(one_more, bits).get(), MPFR_RNDN);
  mpfr_exp(t.get(), t.get(), MPFR_RNDN);
  return t;
}

}  // namespace

PyResult regularized_gamma(PyArgs args) {
  KO_TRY(TypedNumber a, series::finite_typed(args[0], "a must be a finite number"));
  KO_TRY(TypedNumber x, series::finite_typed(args[1], "x must be a finite number"));
  if (!(a.exact() > 0)) return PyErr::value("the parameter a must be positive");
  if (x.exact() < 0) return PyErr::value("the argument x must not be negative");
  if (!a.typed() && !x.typed()) return pq_outputs(a.x(), x.x());
  // P's series in balls below x = a + 1 (P directly, however small), else
  // MPFR's incomplete gamma for Q; past the arguments those take quickly,
  // the values at the doubles of the inputs.
  if (a.x() <= kTypedMaxArgument && x.x() <= kTypedMaxArgument) {
    std::optional<PyObj> typed;
    if (x.x() < a.x() + 1 && !(a.x() < kTinyA)) {
      KO_TRY(typed, typed_series_outputs(a, x));
    } else {
      KO_TRY(typed, typed_pq_outputs(a, x));
    }
    if (typed) return std::move(*typed);
  }
  return pq_outputs(a.x(), x.x());
}

PyResult residual_regularized_gamma(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(PyObj x_in, item(inputs, "x"));
  KO_TRY(TypedNumber a_typed, TypedNumber::of(a_in));
  KO_TRY(TypedNumber x_typed, TypedNumber::of(x_in));
  const double a = a_typed.x(), x = x_typed.x();
  if (!(a_typed.exact() > 0) || !(x >= 0) || !std::isfinite(a) || !std::isfinite(x))
    return PyErr::value("inputs out of range");
  // An a typed below every double (1e-400): P is 1 to every digit a double
  // holds and Q below every double, about a E1(x), for any x > 0.
  if (a == 0) return x_typed.exact() > 0 ? residual_of(outputs, 1.0, 0.0) : residual_of(outputs, 0.0, 1.0);
  // An x typed below every double (1e-400): P = x^a / Gamma(a + 1) times 1
  // + O(x), to every digit a double holds, in big floats.
  if (x == 0 && x_typed.exact() > 0) {
    const double p_ref = nearest_double(small_x_lower(a_typed, x_typed));
    return residual_of(outputs, p_ref, 1 - p_ref);
  }
  // The lower integral up to x below the peak, else the upper one from x
  // on; for a < 1 the peak is taken as t = 1, where the singularity at 0 no
  // longer matters. The density holds far less than 1e-15 beyond 40 +
  // 40 sqrt(a) past the peak or past x.
  const bool small_a = a < 1;
  const bool lower = small_a ? x < 1 : x < a;
  if (small_a && lower) {
    KO_TRY(double remainder, integral_through(LowerRemainderDensity(a), 0.0, x, {}));
    const double p_ref = std::exp(a * std::log(x) - log_gamma_of(a + 1)) - remainder;
    KO_TRY(double q_ref, upper_below_one(a, x));
    return residual_of(outputs, p_ref, q_ref);
  }
  const double spread = std::sqrt(std::max(a, 1.0));
  const double peak = std::max(a - 1, 0.0);
  const double lo = lower ? 0.0 : x;
  const double hi = lower ? std::min(x, peak + 40 + 40 * spread) : x + 40 + 40 * spread;
  double integral = 0.0;
  if (hi > lo) {
    std::vector<double> breaks;
    for (double offset : {-8.0, -2.0, 0.0, 2.0, 8.0}) {
      const double p = peak + offset * spread;
      if (p > lo && p < hi) breaks.push_back(p);
    }
    KO_TRY(integral, integral_through(GammaDensity(a), lo, hi, breaks));
  }
  return lower ? residual_of(outputs, integral, 1 - integral) : residual_of(outputs, 1 - integral, integral);
}

}  // namespace ko::calculus
