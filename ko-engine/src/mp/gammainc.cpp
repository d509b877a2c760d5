#include "mp/gammainc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "mp/double_double.h"
#include "mp/kernels.h"
#include "mp/mpf.h"
#include "py/pymath.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko {

const char* const kEulerGammaDigits =
    "0.5772156649015328606065120900824024310421593359399235988057672348848677267776646709369470632917467495";

namespace {

// Beyond this the 100 digits of Euler's constant no longer carry the series.
constexpr uint64_t kE1MaxPrec = 300;
constexpr int kE1MaxSeriesTerms = 100000;
constexpr int kE1MaxFractionSteps = 99999;
// Near x = a the incomplete gamma series needs some 10 sqrt(a) steps; this
// bounds the work at a around 10^12.
constexpr int64_t kGammaMaxSteps = 10'000'000;
// The continued fraction settles in about a^(1/3) steps at x = a + 1 (2.4
// million at a = 10^16, past which no check confirms its value), fewer
// further out.
constexpr int64_t kGammaMaxFractionSteps = 3'000'000;

PyErr err_e1(const char* what) { return PyErr::unsupported(std::string("mpmath.e1 ") + what); }

// E1(x) = -gamma - ln x - sum_{j>=1} (-x)^j / (j j!) at w bits, for x < 20,
// where the alternating terms cancel by at most 3 bits per unit of x.
Result<BigFloat> e1_series(const BigFloat& x, double xd, uint64_t w) {
  BigFloat s = BigFloat::from_si(0, w);
  BigFloat f = BigFloat::from_si(1, w);
  BigFloat m(w), t(w);
  mpfr_neg(m.get(), x.get(), MPFR_RNDN);
  const double rel = std::ldexp(1.0, -static_cast<int>(w + 4));
  for (int j = 1;; ++j) {
    mpfr_mul(f.get(), f.get(), m.get(), MPFR_RNDN);
    mpfr_div_ui(f.get(), f.get(), static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(t.get(), f.get(), static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_add(s.get(), s.get(), t.get(), MPFR_RNDN);
    if (j > xd) {
      const double td = std::fabs(mpf_to_f64(t));
      if (t.is_zero() || td <= std::fabs(mpf_to_f64(s)) * rel) break;
    }
    if (j >= kE1MaxSeriesTerms) return err_e1("series did not converge");
  }
  BigFloat v = mpf_from_decimal(kEulerGammaDigits, w);
  BigFloat ln(w);
  mp_consts_touch();
  mpfr_log(ln.get(), x.get(), MPFR_RNDN);
  mpfr_neg(v.get(), v.get(), MPFR_RNDN);
  mpfr_sub(v.get(), v.get(), ln.get(), MPFR_RNDN);
  mpfr_sub(v.get(), v.get(), s.get(), MPFR_RNDN);
  return v;
}

// E1(x) = e^-x / (x + 1 - 1/(x + 3 - 4/(x + 5 - ...))) by the modified
// Lentz recurrence at w bits, for x >= 20.
Result<BigFloat> e1_fraction(const BigFloat& x, uint64_t w, uint64_t q) {
  const double tol = std::ldexp(1.0, -static_cast<int>(q + 32));
  BigFloat b(w), c = BigFloat::from_d(1e300, w), d(w), h(w), r(w), tmp(w);
  mpfr_add_ui(b.get(), x.get(), 1, MPFR_RNDN);
  mpfr_ui_div(d.get(), 1, b.get(), MPFR_RNDN);
  mpfr_set(h.get(), d.get(), MPFR_RNDN);
  bool converged = false;
  for (int64_t i = 1; i <= kE1MaxFractionSteps; ++i) {
    const long ai = static_cast<long>(-i * i);
    mpfr_add_ui(b.get(), b.get(), 2, MPFR_RNDN);
    mpfr_mul_si(tmp.get(), d.get(), ai, MPFR_RNDN);
    mpfr_add(tmp.get(), tmp.get(), b.get(), MPFR_RNDN);
    mpfr_ui_div(d.get(), 1, tmp.get(), MPFR_RNDN);
    mpfr_si_div(tmp.get(), ai, c.get(), MPFR_RNDN);
    mpfr_add(c.get(), b.get(), tmp.get(), MPFR_RNDN);
    mpfr_mul(r.get(), c.get(), d.get(), MPFR_RNDN);
    mpfr_mul(h.get(), h.get(), r.get(), MPFR_RNDN);
    mpfr_sub_ui(tmp.get(), r.get(), 1, MPFR_RNDN);
    if (std::fabs(mpf_to_f64(tmp)) < tol) {
      converged = true;
      break;
    }
  }
  if (!converged) return err_e1("continued fraction did not converge");
  BigFloat negx(w);
  mpfr_neg(negx.get(), x.get(), MPFR_RNDN);
  BigFloat ex = mp_exp(negx, w);
  mpfr_mul(h.get(), h.get(), ex.get(), MPFR_RNDN);
  return h;
}

}  // namespace

PyResult mpmath_e1(const PyObj& xv) {
  BigFloatArg xa(xv);
  if (!xa) return PyErr::type("e1 of a non-number");
  const BigFloat& x = *xa;
  if (x.is_nan()) return mpf_value(x);
  if (x.is_zero()) return mpf_value(BigFloat::from_d(HUGE_VAL, 64));
  if (mpfr_sgn(x.get()) < 0) return err_e1("of a negative argument (complex)");
  if (x.is_inf()) return mpf_value(BigFloat::from_si(0, 64));
  const uint64_t prec = mp_get_prec();
  if (prec > kE1MaxPrec) return err_e1("above 300 bits");
  const uint64_t q = std::max<uint64_t>(prec, 64);
  const double xd = mpf_to_f64(x);
  Result<BigFloat> v = xd < 20 ? e1_series(x, xd, q + static_cast<uint64_t>(std::floor(3 * std::min(xd, 20.0))) + 64)
                               : e1_fraction(x, q + 32, q);
  if (!v.ok()) return std::move(v).err();
  BigFloat out(q);
  mpfr_set(out.get(), v->get(), MPFR_RNDN);
  // E1 of a finite positive x is finite and nonzero: a zero or an infinity
  // here means the value left the big floats' exponent range.
  if (out.is_zero() || out.is_inf()) return PyErr::overflow();
  return mpf_value(std::move(out));
}

BigFloat log_gamma(double a, uint64_t bits) { return log_gamma(BigFloat::from_d(a, bits), bits); }

BigFloat log_gamma(const BigFloat& a, uint64_t bits) {
  mp_consts_touch();
  (void)py_work_ticks(work_mp_log_gamma_steps(bits));
  BigFloat out(bits);
  mpfr_lngamma(out.get(), a.get(), MPFR_RNDN);
  return out;
}

namespace {

// x^a e^-x / Gamma(a), or / Gamma(a + 1) when `over_a`, in big floats with
// bits for an exponent of up to a ln x (ln a and ln Gamma(a) cancel to
// about -0.58 a for a tiny a, where 1/a itself would leave the doubles);
// 0 or infinite only beyond the big floats' own range. ln Gamma(a), at
// most a ln a < 2^(e + 11) for a below 2^e, is taken at the bits that leave
// it the same absolute error: MPFR's ln Gamma of an argument near 1 at a
// thousand bits costs milliseconds.
BigFloat gamma_log_common_factor(double a, double x, bool over_a) {
  const int ea = std::max(0, std::ilogb(std::max(a, 1.0)));
  const int e = std::max(ea, std::ilogb(std::max(x, 1.0)));
  const uint64_t bits = 128 + 2 * uint64_t(e);
  (void)py_work_ticks(3 * work_mp_function_steps(bits));
  BigFloat X = BigFloat::from_d(x, bits), A = BigFloat::from_d(a, bits), t(bits), log_a(bits);
  mpfr_log(t.get(), X.get(), MPFR_RNDN);
  mpfr_mul(t.get(), t.get(), A.get(), MPFR_RNDN);
  mpfr_sub(t.get(), t.get(), X.get(), MPFR_RNDN);
  mpfr_sub(t.get(), t.get(), log_gamma(a, 128 + uint64_t(ea) + 11).get(), MPFR_RNDN);
  if (over_a) {
    mpfr_log(log_a.get(), A.get(), MPFR_RNDN);
    mpfr_sub(t.get(), t.get(), log_a.get(), MPFR_RNDN);
  }
  return t;
}

BigFloat exp_of(const BigFloat& log) {
  BigFloat v(log.prec());
  mpfr_exp(v.get(), log.get(), MPFR_RNDN);
  return v;
}

// ln of factor * v, a loop's value v (positive) times its common factor
// taken as a logarithm: the size of a part beyond the big floats' range.
BigFloat log_of_part(BigFloat log_factor, double v) {
  BigFloat log_v(log_factor.prec());
  mpfr_set_d(log_v.get(), v, MPFR_RNDN);
  mpfr_log(log_v.get(), log_v.get(), MPFR_RNDN);
  mpfr_add(log_factor.get(), log_factor.get(), log_v.get(), MPFR_RNDN);
  return log_factor;
}

// The long loops below count their rounds in blocks, each round charged
// what it costs (py/work_cost.h); false once past the work limit.
class RoundCounter {
 public:
  explicit RoundCounter(uint64_t round_steps) : block_steps_(kBlock * round_steps) {}
  bool next() {
    if (++rounds_ % kBlock != 0) return true;
    return py_work_ticks(block_steps_).ok();
  }

 private:
  static constexpr int64_t kBlock = 256;
  uint64_t block_steps_;
  int64_t rounds_ = 0;
};

// Below this part of the sum the loops stop: far below a double's rounding,
// so that the roundings to come are the only ones the value sees.
constexpr double kSeriesStop = 1e-21;

// sum_{n >= 0} x^n / ((a + 1) ... (a + n)) for 0 < x < a + 1, in
// double-double: near x = a its some sqrt(a) terms of ratio near 1 would
// lose 1e-13 of the sum in doubles (P(1e8, 99990000) six units in its 14th
// digit). After the term t of ratio r = x / (a + n + 1) the rest is at most
// t r / (1 - r); the loop ends when that is below kSeriesStop of the sum.
// Nothing when that takes kGammaMaxSteps terms or passes the work limit,
// both bounds on its cost.
std::optional<DoubleDouble> gamma_series_dd(double a, double x) {
  DoubleDouble ap{a, 0}, term{1, 0}, sum{1, 0};
  RoundCounter rounds(kWorkGammaSeriesRoundSteps);
  for (int64_t n = 1; n < kGammaMaxSteps; ++n) {
    if (!rounds.next()) return std::nullopt;
    ap = dd_add(ap, 1.0);
    term = dd_mul(term, dd_div(x, ap));
    sum = dd_add(sum, term);
    // a + n + 1 - x > n: its rounding cannot matter to the test.
    if (term.hi * x < kSeriesStop * sum.hi * (ap.hi + 1 - x)) return sum;
  }
  return std::nullopt;
}

// The continued fraction h of Q = x^a e^-x / Gamma(a) h for x >= a + 1 by
// Lentz's method, in double-double for the same reason; nothing when it
// does not settle within kGammaMaxFractionSteps or passes the work limit
// (bounds on its cost, `costly` set), or meets a step without a value.
std::optional<DoubleDouble> gamma_fraction_dd(double a, double x, bool& costly) {
  constexpr double kTiny = 1e-300;
  auto away_from_zero = [](DoubleDouble v) { return std::fabs(v.hi) < kTiny ? DoubleDouble{kTiny, 0} : v; };
  DoubleDouble b = dd_add(dd_two_sum(x, 1), -a), c{1 / kTiny, 0};
  DoubleDouble d = dd_div(1.0, b), h = d;
  RoundCounter rounds(kWorkGammaFractionRoundSteps);
  costly = true;
  for (int64_t i = 1; i < kGammaMaxFractionSteps; ++i) {
    if (!rounds.next()) return std::nullopt;
    const DoubleDouble an = dd_mul(dd_two_sum(double(i), -a), -double(i));
    b = dd_add(b, 2.0);
    d = dd_div(1.0, away_from_zero(dd_add(dd_mul(an, d), b)));
    c = away_from_zero(dd_add(b, dd_div(an, c)));
    const DoubleDouble step = dd_mul(d, c);
    h = dd_mul(h, step);
    // i (i - a) past the largest double (a near 1e300) leaves no value.
    if (std::isnan(step.hi)) {
      costly = false;
      return std::nullopt;
    }
    if (std::fabs((step.hi - 1) + step.lo) < kSeriesStop) return h;
  }
  return std::nullopt;
}

// The part a loop gives directly, its prefactor times the loop's value, and
// 1 less it, in big floats at the prefactor's bits.
struct Parts {
  BigFloat direct, rest;
};
Parts times_factor(BigFloat factor, DoubleDouble v) {
  BigFloat low(factor.prec()), rest(factor.prec());
  mpfr_mul_d(low.get(), factor.get(), v.lo, MPFR_RNDN);
  mpfr_mul_d(factor.get(), factor.get(), v.hi, MPFR_RNDN);
  mpfr_add(factor.get(), factor.get(), low.get(), MPFR_RNDN);
  mpfr_ui_sub(rest.get(), 1, factor.get(), MPFR_RNDN);
  return {std::move(factor), std::move(rest)};
}

GammaPQ gamma_pq_series(double a, double x) {
  std::optional<DoubleDouble> sum = gamma_series_dd(a, x);
  if (!sum) return {0, 1, false, true};
  BigFloat log_factor = gamma_log_common_factor(a, x, true);
  Parts parts = times_factor(exp_of(log_factor), *sum);
  GammaPQ r{mpfr_get_d(parts.direct.get(), MPFR_RNDN), mpfr_get_d(parts.rest.get(), MPFR_RNDN)};
  r.q_from_p = true;
  r.direct = std::move(parts.direct);
  r.log_direct = log_of_part(std::move(log_factor), sum->hi);
  return r;
}

GammaPQ gamma_pq_fraction(double a, double x) {
  BigFloat log_pre = gamma_log_common_factor(a, x, false);
  BigFloat pre = exp_of(log_pre);
  // For x >= a + 1 the fraction's value is at most 1 / (x - a + 1) (below
  // 1/x for a < 1), so a prefactor below the big floats' range leaves Q
  // below it too. (Near the largest double, 1/x is subnormal and the
  // fraction's steps would never settle.) Such a prefactor needs x - a
  // beyond some sqrt(1e9 a), where the fraction is 1 / (x - a + 1) to nine
  // digits: Q's size is taken from that.
  if (pre.is_zero()) {
    GammaPQ r{1, 0};
    r.log_direct = log_of_part(std::move(log_pre), 1 / (x - a + 1));
    return r;
  }
  bool costly = false;
  std::optional<DoubleDouble> h = gamma_fraction_dd(a, x, costly);
  if (!h) return {0, 1, false, costly};
  Parts parts = times_factor(std::move(pre), *h);
  GammaPQ r{mpfr_get_d(parts.rest.get(), MPFR_RNDN), mpfr_get_d(parts.direct.get(), MPFR_RNDN)};
  r.direct = std::move(parts.direct);
  r.log_direct = log_of_part(std::move(log_pre), h->hi);
  return r;
}

}  // namespace

GammaPQ gamma_pq(double a, double x) {
  if (std::isnan(x)) return {x, x};
  if (x <= 0) return {0, 1};
  if (x == HUGE_VAL) return {1, 0};
  return x < a + 1 ? gamma_pq_series(a, x) : gamma_pq_fraction(a, x);
}

namespace {

// Below this a, ln Gamma(1 + a) is summed from its series.
constexpr double kLogGammaSeriesBelow = 0x1p-8;

// ln Gamma(1 + a) = -gamma a + sum_{k >= 2} (-1)^k zeta(k) a^k / k for
// a < 2^-8 (A its ball, a its double) as a ball at p bits: the terms stop
// once a^(k+1) is below 2^-(p + 8) (2^-1008 at most, where doubles still
// hold it), and the tail beyond, at most 2 a^(k+1) (zeta(k) < 2, a < 1/2),
// joins the radius. (MPFR's ln Gamma of 1 + a formed exactly takes the
// ~1000 bits of 1 + 1e-300 and some milliseconds.) Each term counts a zeta
// value as an elementary function at p bits, and its ball operations.
Ball log_gamma_1p_series_ball(const Ball& A, double a, uint64_t p) {
  mp_consts_touch();
  BigFloat euler(p);
  const int t = mpfr_const_euler(euler.get(), MPFR_RNDN);
  Ball sum = ball_neg(ball_mul(ball_rounded(std::move(euler), t), A, p));
  Ball power = A;
  const double stop = std::ldexp(1.0, -int(std::min<uint64_t>(p, 1000)) - 8);
  const uint64_t term_steps = work_mp_function_steps(p) + 3 * work_ball_mul_steps(p) + work_ball_add_steps(p);
  double power_d = a;
  for (unsigned long k = 2; power_d * a >= stop && power_d > 0; ++k) {
    if (!py_work_ticks(term_steps).ok()) return Ball{};
    power = ball_mul(power, A, p);
    power_d *= a;
    BigFloat zeta(p);
    const int tz = mpfr_zeta_ui(zeta.get(), k, MPFR_RNDN);
    Ball term = ball_div_ui(ball_mul(ball_rounded(std::move(zeta), tz), power, p), k, p);
    sum = k % 2 == 0 ? ball_add(sum, term, p) : ball_sub(sum, term, p);
  }
  // The tail: at most 2 a^(k+1) for the last power a^k taken.
  BigFloat tail(64);
  mpfr_abs(tail.get(), power.mid.get(), MPFR_RNDU);
  mpfr_add(tail.get(), tail.get(), power.rad.get(), MPFR_RNDU);
  mpfr_mul_d(tail.get(), tail.get(), 2 * a, MPFR_RNDU);
  mpfr_add(sum.rad.get(), sum.rad.get(), tail.get(), MPFR_RNDU);
  return sum;
}

// ln Gamma(1 + a) as a ball at p bits, A a's ball (a its double): the
// series for a below 2^-8, else MPFR's, correctly rounded, of 1 + mid(A)
// formed exactly (in its bits and those of a's exponent, fewer than p + 130
// for any a below 2^8), widened by A's radius times |psi(1 + a)|, at most
// max(Euler's gamma, ln(2 + a)) for a >= 0 (psi(1 + a) < ln(1 + a)). Not
// finite past the work limit.
Ball log_gamma_1p_ball(const Ball& A, double a, uint64_t p) {
  if (a < kLogGammaSeriesBelow) return log_gamma_1p_series_ball(A, a, p);
  if (!py_work_ticks(work_mp_log_gamma_steps(p)).ok()) return Ball{};
  const uint64_t exact_bits = 64 + uint64_t(mpfr_min_prec(A.mid.get())) + uint64_t(std::abs(std::ilogb(a)));
  BigFloat s(exact_bits);
  mpfr_set(s.get(), A.mid.get(), MPFR_RNDN);
  mpfr_add_ui(s.get(), s.get(), 1, MPFR_RNDN);
  BigFloat v(p);
  int sign = 0;
  const int rounded = mpfr_lgamma(v.get(), &sign, s.get(), MPFR_RNDN);
  Ball value = ball_rounded(std::move(v), rounded);
  if (!mpfr_zero_p(A.rad.get())) {
    BigFloat moved(64);
    mpfr_mul_d(moved.get(), A.rad.get(), std::max(0.5773, std::log(2 + a + 1)), MPFR_RNDU);
    mpfr_add(value.rad.get(), value.rad.get(), moved.get(), MPFR_RNDU);
  }
  return value;
}

// x^a e^-x / Gamma(a + 1) as a ball at p bits; not finite beyond the big
// floats' range or past the work limit.
std::optional<Ball> gamma_p_prefactor_ball(const Ball& a, const Ball& x, double ad, uint64_t p) {
  if (!py_work_ticks(2 * (kWorkBallSlopeSteps + work_mp_function_steps(p)) + 3 * work_ball_mul_steps(p)).ok())
    return std::nullopt;
  std::optional<Ball> log_x = ball_apply(BallFn::Log, x, p);
  if (!log_x) return std::nullopt;
  Ball exponent = ball_sub(ball_sub(ball_mul(a, *log_x, p), x, p), log_gamma_1p_ball(a, ad, p), p);
  return ball_apply(BallFn::Exp, exponent, p);
}

// sum_{n >= 0} x^n / ((a + 1) ... (a + n)) as a ball at p bits, for
// x < a + 1. After the term t of ratio r = x / (a + n + 1) < 1 the rest is
// at most t r / (1 - r) = t x / (a + n + 1 - x), whose double, doubled for
// its own rounding, joins the radius once it is 2^-(p + 4) of the sum. Each
// term counts its ball operations. Not finite past kGammaMaxSteps terms or
// the work limit.
Ball gamma_p_series_ball(const Ball& a, const Ball& x, double ad, double xd, uint64_t p) {
  Ball sum = ball_of_si(1, p), term = ball_of_si(1, p);
  const uint64_t term_steps = 2 * work_ball_add_steps(p) + 2 * work_ball_mul_steps(p) + kWorkBallRadiusSteps +
                              work_mp_div_steps(p);
  for (int64_t n = 1; n < kGammaMaxSteps; ++n) {
    if (!py_work_ticks(term_steps).ok()) return Ball{};
    std::optional<Ball> step = ball_recip(ball_add(a, ball_of_si(long(n), p), p), p);
    if (!step) return Ball{};
    term = ball_mul(term, ball_mul(x, *step, p), p);
    sum = ball_add(sum, term, p);
    // a - x is exact or far larger than n; the sum is at least n + 1.
    const double rest_factor = 2 * xd / ((ad - xd) + double(n + 1));
    BigFloat rest(64);
    mpfr_abs(rest.get(), term.mid.get(), MPFR_RNDU);
    mpfr_add(rest.get(), rest.get(), term.rad.get(), MPFR_RNDU);
    mpfr_mul_d(rest.get(), rest.get(), rest_factor, MPFR_RNDU);
    if (rest.is_zero() || mpfr_get_exp(rest.get()) < mpfr_get_exp(sum.mid.get()) - mpfr_exp_t(p + 4)) {
      mpfr_add(sum.rad.get(), sum.rad.get(), rest.get(), MPFR_RNDU);
      return sum;
    }
  }
  return Ball{};
}

}  // namespace

Ball gamma_p_ball(double a, double x, uint64_t p) { return gamma_p_ball(ball_of_d(a, p), ball_of_d(x, p), a, x, p); }

Ball gamma_p_ball(const Ball& A, const Ball& X, double a, double x, uint64_t p) {
  // X's own sign: x, its double, is 0 for an X below every double.
  if (ball_sign(X) != BallSign::Positive) return ball_of_si(0, p);
  std::optional<Ball> pre = gamma_p_prefactor_ball(A, X, a, p);
  if (!pre) return Ball{};
  // The series' tail is bounded with X's largest value rounded up.
  BigFloat top(64);
  mpfr_add(top.get(), X.mid.get(), X.rad.get(), MPFR_RNDU);
  const double x_up = std::max(x, mpfr_get_d(top.get(), MPFR_RNDU));
  return ball_mul(*pre, gamma_p_series_ball(A, X, a, x_up, p), p);
}

PyErr err_incomplete_gamma_not_converged() {
  return PyErr::value("the incomplete gamma function did not converge for these values");
}

Result<double> mpmath_gammainc(double z, double a, double b, bool regularized) {
  if (!(z > 0)) return PyErr::unsupported("mpmath.gammainc of an order <= 0");
  const GammaPQ lo = gamma_pq(z, a);
  const GammaPQ hi = gamma_pq(z, b);
  if (!lo.converged || !hi.converged) return err_incomplete_gamma_not_converged();
  const double r = lo.p < 0.5 ? hi.p - lo.p : lo.q - hi.q;
  if (regularized) return r;
  auto g = math::gamma(z);
  if (!g.ok()) return PyErr::overflow();
  return r * *g;
}

PyErr gamma_error() { return PyErr::value("gamma"); }
PyErr factorial_error() { return PyErr::value("factorial"); }

}  // namespace ko
