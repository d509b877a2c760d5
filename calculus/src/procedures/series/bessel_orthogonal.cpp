// The Bessel function J_n(x) of integer order and the Legendre and Chebyshev
// polynomials, each right in every digit a double holds. J_n is summed from
// its hypergeometric series in big floats with bits added for the
// cancellation of its alternating terms, until a term no longer reaches the
// sum's own last digits, and checked against Bessel's integral by the
// trapezoidal rule, which is exact to rounding for a periodic integrand once
// it takes enough points: in doubles or long doubles where their bounded
// rounding is far below the value, otherwise (a tiny J, or one beside a
// zero) in balls settled to the value's own digits. The polynomials come
// from their three-term recurrences in long double with each step's
// rounding carried, where that decides the double, otherwise (beside a
// root, where the terms cancel) in balls settled as far as it takes; a
// value below the normal doubles that is not 0 is refused. They
// are checked against an exact evaluation (Legendre) and cos(n acos x),
// bounded in long double or settled in balls, or cosh(n acosh x) beyond
// +-1 (Chebyshev).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "mp/kernels.h"
#include "mp/mpf.h"
#include "mp/mp_calculus.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/series/series_common.h"
#include "procedures/series/special_functions.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/numeric.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

namespace {

using namespace steps;
using sym::BallIssue;
using sym::BallValue;

// The series' largest term is about e^|x|, so the bits grow with |x|; this
// bounds them near 15000.
constexpr double kMaxBesselArgument = 10000;
// 30 digits and a margin beyond the cancellation.
constexpr uint64_t kBesselBits = 100 + 64;
// A reference in doubles or long doubles judges a value only where its
// rounding bound stays below this part of it; a value off by 1e-8 of itself
// is still caught.
constexpr double kFastShare = 1e-11;
// Two values settled in balls and each rounded to a double differ by a unit
// in the last place or two.
constexpr double kSettledTolerance = 1e-15;
// pi to the last bit of a long double.
constexpr long double kPiLong = 3.14159265358979323846264338327950288L;

Result<std::pair<int64_t, TypedNumber>> order_and_point(const PyObj& inputs) {
  KO_TRY(PyObj n_in, item(inputs, "n"));
  KO_TRY(PyObj x_in, item(inputs, "x"));
  KO_TRY(PyObj n, py_int(n_in));
  KO_TRY(TypedNumber x, TypedNumber::of(x_in));
  if (!n.is(Kind::Int) || n.as_int() < 0 || n.as_int() > 500 || !std::isfinite(x.x()))
    return PyErr::value("inputs out of range");
  return std::make_pair(n.as_int(), std::move(x));
}

// How far the double of x lies from the number typed for it, as a double
// rounded up (0 where x is its double).
double typed_gap(const TypedNumber& x) {
  const mpq_class* q = x.typed();
  if (!q) return 0.0;
  Result<mpq_class> d = fraction_from_float(x.x());
  if (!d.ok()) return HUGE_VAL;
  return std::nextafter(rational_to_double(abs(*q - *d)), HUGE_VAL);
}

// x as typed in long double, and a bound of its distance from the typed
// number (0 where x is its double).
struct LongPoint {
  long double x, e;
};
LongPoint long_point(const TypedNumber& x) {
  const mpq_class* q = x.typed();
  if (!q) return {x.x(), 0};
  BigFloat v(64);
  mpfr_set_q(v.get(), q->get_mpq_t(), MPFR_RNDN);
  const long double xl = mpfr_get_ld(v.get(), MPFR_RNDN);
  return {xl, std::fabs(xl) * (std::numeric_limits<long double>::epsilon() / 2)};
}


// v widened by 2^log2_bound: a bound of what the computation left out.
Ball widened(const Ball& v, double log2_bound, uint64_t p) {
  Ball more;
  more.mid = BigFloat::from_si(0, 64);
  const long e = long(std::ceil(std::max(log2_bound, -1e6)));
  mpfr_set_ui_2exp(more.rad.get(), 1, e, MPFR_RNDU);
  return ball_add(v, more, p);
}

// ---- Bessel's integral by the trapezoidal rule --------------------------------------

// With M points the rule gives J_n plus J_(jM+n) and +-J_(jM-n) for every
// j >= 1. As |J_k(x)| <= (|x|/2)^k / k! and past k + 1 >= |x| each bound is
// at most half the one before, all of them add up to at most
// 4 (|x|/2)^K / K! with K = M - n. Its log2 (with a bit of margin for its
// own rounding), K by K.
class AliasingBound {
 public:
  explicit AliasingBound(double x) : half_(std::log2(std::fabs(x) / 2)) {}
  void step() {
    ++K_;
    log2_ += half_ - std::log2(double(K_));
  }
  int64_t K() const { return K_; }
  double log2() const { return log2_; }

 private:
  double half_;
  int64_t K_ = 0;
  double log2_ = 3;
};

// The bound for M points; M - n must be at least |x| - 1.
double aliasing_log2(int64_t n, double x, int64_t M) {
  AliasingBound bound(x);
  while (bound.K() < M - n) bound.step();
  return bound.log2();
}

// The fewest points (an even number) whose aliasing stays below 2^-(p + 8).
int64_t ball_rule_points(int64_t n, double x, uint64_t p) {
  AliasingBound bound(x);
  while (double(bound.K()) + 1 < std::fabs(x) || bound.log2() > -double(p + 8)) bound.step();
  const int64_t M = bound.K() + n;
  return M + M % 2;
}

// (1/M) sum over j of cos(n t_j - x sin t_j), t_j = 2 pi j / M, in F, for
// an even M: the points j and M - j give the same term.
template <class F>
F bessel_rule(int64_t n, double x, int64_t M) {
  const F step = 2 * static_cast<F>(kPiLong) / static_cast<F>(M);
  auto term = [&](int64_t j) {
    const F t = step * static_cast<F>(j);
    return std::cos(static_cast<F>(n) * t - static_cast<F>(x) * std::sin(t));
  };
  F inner = 0;
  for (int64_t j = 1; 2 * j < M; ++j) inner += term(j);
  return (term(0) + 2 * inner + term(M / 2)) / static_cast<F>(M);
}

// What the rule in F can be off by at most, with sin and cos within two
// units in the last place: t_j carries 3 roundings (6 pi u at most), so the
// phase carries 8 pi n u from n t, 22 |x| u from x sin t and |phase| u from
// its own subtraction, (10 pi n + 23 |x| + 2) u with the cosine's rounding;
// the running sum of M / 2 terms at most 1 in size adds M u / 4 to the
// mean, the ends, the doubling and the division a few u more.
template <class F>
double bessel_rule_error(int64_t n, double x, int64_t M) {
  constexpr double u = std::numeric_limits<F>::epsilon() / 2;
  const double rounding = (10 * M_PI * double(n) + 23 * std::fabs(x) + double(M) / 2 + 8) * u;
  return rounding + std::exp2(aliasing_log2(n, x, M));
}

// The residual against the rule in F at the double x, when the rule's bound
// is a small enough part of its value to judge it. J_n moves by at most
// `gap` between x and the number typed for it (|J_n'| <= 1), which the
// bound takes in.
template <class F>
std::optional<PyResult> judged_by_rule(int64_t n, double x, double gap, int64_t M, const PyObj& got) {
  const double error = bessel_rule_error<F>(n, x, M) + gap;
  // |J_n| <= 1: a bound above kFastShare cannot be a small enough part.
  if (!(error <= kFastShare)) return std::nullopt;
  const double rough = double(bessel_rule<F>(n, x, M));
  if (!(error <= kFastShare * std::fabs(rough))) return std::nullopt;
  return settled_residual(got, PyObj::flt(rough), error / std::fabs(rough) + kSettledTolerance);
}

// The same rule in balls for p bits, with as many points as keep its
// aliasing below 2^-p; the points j and M - j give the same term. The
// phase's rounding grows with |x| and the sum's with M, so those bits are
// carried beyond p and a first attempt does not lose them.
BallValue bessel_rule_ball(int64_t n, const TypedNumber& x_in, uint64_t target) {
  const double x = x_in.x();
  const int64_t M = ball_rule_points(n, x, target);
  const uint64_t p = target + uint64_t(std::ceil(std::log2(double(M)) + std::log2(1 + std::fabs(x))));
  const Ball step = ball_div_ui(ball_mul_si(ball_pi(p), 2, p), static_cast<unsigned long>(M), p);
  const Ball xb = x_in.ball(p);
  Ball ends = ball_of_si(0, p), inner = ball_of_si(0, p);
  // A sine and a cosine cost about the square of their limbs, and more
  // near a multiple of pi/2 (t = pi/2 where 4 divides M).
  const uint64_t limbs = 1 + p / 64, work = limbs * limbs;
  for (int64_t j = 0; 2 * j <= M; ++j) {
    const Ball t = ball_mul_si(step, long(j), p);
    if (!py_work_ticks(work + mp_trig_near_extra_steps(WorkTrig::Sine, t.mid, p)).ok()) return BallIssue::Imprecise;
    std::optional<Ball> s = ball_apply(BallFn::Sin, t, p);
    if (!s) return BallIssue::Imprecise;
    const Ball phase = ball_sub(ball_mul_si(t, long(n), p), ball_mul(xb, *s, p), p);
    if (!py_work_ticks(mp_trig_near_extra_steps(WorkTrig::Cosine, phase.mid, p)).ok()) return BallIssue::Imprecise;
    std::optional<Ball> c = ball_apply(BallFn::Cos, phase, p);
    if (!c) return BallIssue::Imprecise;
    Ball& into = j == 0 || 2 * j == M ? ends : inner;
    into = ball_add(into, *c, p);
  }
  const Ball mean = ball_div_ui(ball_add(ends, ball_mul_si(inner, 2, p), p), static_cast<unsigned long>(M), p);
  return widened(mean, aliasing_log2(n, x, M), p);
}

// ---- The three-term recurrences -------------------------------------------------------

// A long double and a bound of its distance from the exact value.
struct Carried {
  long double v, e;
};

// Every operation of a long double rounds by at most this part of its result.
constexpr long double kUnitLong = std::numeric_limits<long double>::epsilon() / 2;

// The recurrence in long double (each step's rounding carried into the
// bound) and in balls at p bits, with what a step of it in balls costs.
struct Recurrence {
  Carried (*carried)(int64_t n, LongPoint x);
  Ball (*ball)(int64_t n, const Ball& x, uint64_t p);
  uint64_t (*ball_step_steps)(uint64_t p);
};

// (k+1) P_(k+1) = (2k+1) x P_k - k P_(k-1). With a = (2k+1) x, b = a P_k,
// c = k P_(k-1), d = b - c each rounded, the step's error is
// (u (2|b| + |c| + |d|) + |a| e_k + (2k+1) e_x |P_k| + k e_(k-1)) / (k+1)
// and the division's, e_x being x's own distance from the typed number.
Carried legendre_long(int64_t n, LongPoint x) {
  const long double xl = x.x;
  long double prev = 1, cur = n == 0 ? 1 : xl, e_prev = 0, e_cur = n == 0 ? 0 : x.e;
  for (int64_t k = 1; k < n; ++k) {
    const long double kl = static_cast<long double>(k);
    const long double a = (2 * kl + 1) * xl, b = a * cur, c = kl * prev, d = b - c;
    const long double next = d / (kl + 1);
    const long double rounding = kUnitLong * (2 * std::fabs(b) + std::fabs(c) + std::fabs(d));
    const long double moved = (2 * kl + 1) * x.e * std::fabs(cur);
    const long double e_next =
        (rounding + std::fabs(a) * e_cur + moved + kl * e_prev) / (kl + 1) + kUnitLong * std::fabs(next);
    prev = cur, e_prev = e_cur;
    cur = next, e_cur = e_next;
  }
  return {cur, e_cur};
}

// A product, two products and a quotient by small integers, a difference.
uint64_t legendre_ball_step_steps(uint64_t p) { return work_ball_mul_steps(p) + 4 * work_ball_add_steps(p); }

Ball legendre_ball(int64_t n, const Ball& x, uint64_t p) {
  Ball prev = ball_of_si(1, p), cur = n == 0 ? ball_of_si(1, p) : x;
  for (int64_t k = 1; k < n; ++k) {
    const Ball up = ball_mul_si(ball_mul(x, cur, p), long(2 * k + 1), p);
    Ball next = ball_div_ui(ball_sub(up, ball_mul_si(prev, long(k), p), p), static_cast<unsigned long>(k + 1), p);
    prev = std::move(cur);
    cur = std::move(next);
  }
  return cur;
}

// T_(k+1) = 2x T_k - T_(k-1): the product and the difference round, and
// x's own distance e_x from the typed number moves the product by 2 e_x |T_k|.
Carried chebyshev_long(int64_t n, LongPoint x) {
  const long double twice_x = 2 * x.x;
  long double prev = 1, cur = n == 0 ? 1 : x.x, e_prev = 0, e_cur = n == 0 ? 0 : x.e;
  for (int64_t k = 1; k < n; ++k) {
    const long double t = twice_x * cur, next = t - prev;
    const long double e_next = std::fabs(twice_x) * e_cur + 2 * x.e * std::fabs(cur) + e_prev +
                               kUnitLong * (std::fabs(t) + std::fabs(next));
    prev = cur, e_prev = e_cur;
    cur = next, e_cur = e_next;
  }
  return {cur, e_cur};
}

uint64_t chebyshev_ball_step_steps(uint64_t p) { return work_ball_mul_steps(p) + work_ball_add_steps(p); }

Ball chebyshev_ball(int64_t n, const Ball& x, uint64_t p) {
  const Ball twice_x = ball_mul_si(x, 2, p);
  Ball prev = ball_of_si(1, p), cur = n == 0 ? ball_of_si(1, p) : x;
  for (int64_t k = 1; k < n; ++k) {
    Ball next = ball_sub(ball_mul(twice_x, cur, p), prev, p);
    prev = std::move(cur);
    cur = std::move(next);
  }
  return cur;
}

// The double nearest every value within c's bound, when they all share it:
// the one a settled ball gives too. The midpoints to the neighbouring
// doubles are exact in long double, and so are the differences to them.
std::optional<double> decided_double(const Carried& c) {
  const double d = double(c.v);
  if (!std::isnormal(d)) return std::nullopt;
  const long double below = (static_cast<long double>(std::nextafter(d, -HUGE_VAL)) + d) / 2;
  const long double above = (static_cast<long double>(std::nextafter(d, HUGE_VAL)) + d) / 2;
  // The bound's own roundings stay far below this margin.
  const long double margin = c.e * (1 + 1e-6L);
  if (c.v - below > margin && above - c.v > margin) return d;
  return std::nullopt;
}

// The recurrence at x as typed with every digit a double holds: in long
// double where that decides the double, otherwise (near a root, where its
// terms cancel) in balls, again at the bits the radius asks for. A value
// beyond the doubles (T_3 at 1e-320 or at 1e103) is handed on as its settled
// value. Each pass of n steps counts its work: a step in long double (a few
// operations and the bound's) as one, in balls by its operations.
PyResult settled_recurrence(Recurrence recurrence, PyArgs args, int64_t max_degree, const char* refusal,
                            const char* key) {
  KO_TRY(int64_t n, series::int_in_range(args[0], 0, max_degree, refusal));
  KO_TRY(TypedNumber x, series::finite_typed(args[1], "x must be a finite number"));
  KO_CHECK(py_work_ticks(uint64_t(n)));
  if (std::optional<double> fast = decided_double(recurrence.carried(n, long_point(x))))
    return dict({{key, PyObj::flt(*fast)}});
  auto attempt = [&](uint64_t p) -> BallValue {
    if (!py_work_ticks(uint64_t(n) * recurrence.ball_step_steps(p)).ok()) return BallIssue::Imprecise;
    return recurrence.ball(n, x.ball(p), p);
  };
  const BallValue v = settled_ball(attempt);
  if (!v.ok()) return hw::err_unverified_at_point();
  KO_TRY(PyObj shown, shown_settled(v.value(), attempt, [] { return false; }));
  return dict({{key, std::move(shown)}});
}

// ---- T_n(x) = cos(n acos x) ---------------------------------------------------------

// cos(n acos x) for |x| < 1 in long double, and the most it can be off by
// with acos and cos within two units in the last place: 4 pi u from the
// angle, n times that and pi n u from the product's own rounding, 2 u from
// the cosine's; and n e_x / sqrt(1 - x^2) from x's own distance e_x from
// the typed number (the slope of cos(n acos x) is at most that).
std::pair<double, double> chebyshev_by_angle_long(int64_t n, LongPoint x) {
  constexpr double u = std::numeric_limits<long double>::epsilon() / 2;
  const long double angle = std::acos(x.x);
  const double value = double(std::cos(static_cast<long double>(n) * angle));
  const double moved = x.e == 0 ? 0.0 : double(n * x.e / std::sqrt(1 - x.x * x.x));
  return {value, (5 * M_PI * double(n) + 4) * u + moved};
}

// The same settled in balls: near a root of T_n the cosine is small and its
// digits come from the bits of n acos x.
Result<double> chebyshev_by_angle(int64_t n, const TypedNumber& x) {
  sym::EvalResult<double, BallIssue> v = sym::sym_settle([&](uint64_t p) -> BallValue {
    std::optional<Ball> angle = ball_apply(BallFn::Acos, x.ball(p), p);
    if (!angle) return BallIssue::Imprecise;
    std::optional<Ball> c = ball_apply(BallFn::Cos, ball_mul_si(*angle, long(n), p), p);
    if (!c) return BallIssue::Imprecise;
    return *c;
  });
  if (!v.ok()) return hw::err_unverified_at_point();
  return v.value();
}

}  // namespace

PyResult bessel_j(PyArgs args) {
  KO_TRY(int64_t n, series::int_in_range(args[0], 0, 50, "the order n must be between 0 and 50"));
  KO_TRY(TypedNumber x_in, series::finite_typed(args[1], "x must be a finite number"));
  const double x = x_in.x();
  if (std::fabs(x) > kMaxBesselArgument) return PyErr::value("the series covers |x| <= 10000");
  // sum over m of (-1)^m (x/2)^(2m+n) / (m! (m+n)!), x the number typed
  // (beside a zero of J its double would give another value)
  const uint64_t bits = kBesselBits + uint64_t(std::ceil(1.4427 * std::fabs(x)));
  BigFloat half(bits), q(bits), term = BigFloat::from_si(1, bits);
  if (const mpq_class* typed = x_in.typed()) mpfr_set_q(half.get(), typed->get_mpq_t(), MPFR_RNDN);
  else mpfr_set_d(half.get(), x, MPFR_RNDN);
  mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDN);
  mpfr_sqr(q.get(), half.get(), MPFR_RNDN);
  mpfr_neg(q.get(), q.get(), MPFR_RNDN);
  // The terms, some e |x| / 2 of them at bits that grow with |x|, count
  // their product by the short (x/2)^2, their divisions by small integers
  // and their sum.
  const uint64_t term_steps =
      work_mp_short_mul_steps(bits) + 2 * work_mp_div_small_steps(bits) + work_mp_add_steps(bits);
  for (int64_t i = 1; i <= n; ++i) {
    mpfr_mul(term.get(), term.get(), half.get(), MPFR_RNDN);
    mpfr_div_ui(term.get(), term.get(), static_cast<unsigned long>(i), MPFR_RNDN);
  }
  BigFloat sum = term;
  const double past_peak = std::fabs(x) / 2 + 1;
  // Past the peak the terms fall faster than geometrically; once one is
  // below the sum's own last digits (a tiny J_50(1) included) the rest are.
  for (int64_t m = 1;; ++m) {
    KO_CHECK(py_work_ticks(term_steps));
    mpfr_mul(term.get(), term.get(), q.get(), MPFR_RNDN);
    mpfr_div_ui(term.get(), term.get(), static_cast<unsigned long>(m), MPFR_RNDN);
    mpfr_div_ui(term.get(), term.get(), static_cast<unsigned long>(m + n), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    if (term.is_zero()) break;
    if (double(m) > past_peak && !sum.is_zero() &&
        mpfr_get_exp(term.get()) < mpfr_get_exp(sum.get()) - mpfr_exp_t(kBesselBits))
      break;
  }
  // A J below the normal doubles that is not 0 (J_5 at 1e-70 is 2.6e-355)
  // is handed on in big floats rather than shown as 0 or with few digits.
  return dict({{"J", output_value(sum)}});
}

PyResult residual_bessel_j(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(auto nx, order_and_point(inputs));
  const int64_t n = nx.first;
  const TypedNumber& typed = nx.second;
  const double x = typed.x(), gap = typed_gap(typed);
  KO_TRY(PyObj got, item(outputs, "J"));
  if (typed.exact() == 0) return settled_residual(got, PyObj::flt(n == 0 ? 1.0 : 0.0), 0.0);
  // J_n(x) = (1/2pi) * integral over one period of cos(n t - x sin t); the
  // rule with M = 2 (n + |x|) + 64 points adds the aliased J_(jM+-n)(x),
  // which aliasing_log2 bounds.
  const int64_t M = 2 * (n + int64_t(std::ceil(std::fabs(x)))) + 64;
  // In doubles where their rounding is far below the value, in long
  // doubles where theirs is (|x| up to 10^4 keeps most values there).
  if (auto r = judged_by_rule<double>(n, x, gap, M, got)) return std::move(*r);
  if (auto r = judged_by_rule<long double>(n, x, gap, M, got)) return std::move(*r);
  // A small J (far beyond the order, or near a zero) is judged on its own
  // scale. The rule's error is absolute, so a value of 2^-k needs some k
  // more bits: the size of the answer sets where the settling starts (only
  // how soon it ends, never what it ends at).
  KO_TRY(double size, py_to_float(got));
  const uint64_t start = std::isnormal(size) ? uint64_t(std::max(0, -std::ilogb(size))) + 80 : 0;
  sym::EvalResult<double, BallIssue> settled =
      sym::sym_settle([&](uint64_t p) { return bessel_rule_ball(n, typed, std::max(p, start)); });
  if (!settled.ok()) return hw::err_unverified_at_point();
  return settled_residual(got, PyObj::flt(settled.value()), kSettledTolerance);
}

PyResult legendre_polynomial(PyArgs args) {
  return settled_recurrence({legendre_long, legendre_ball, legendre_ball_step_steps}, args, 200,
                            "the degree n must be between 0 and 200", "P");
}

PyResult residual_legendre_polynomial(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(auto nx, order_and_point(inputs));
  // The recurrence in exact rationals at the typed number, rounded once.
  KO_TRY(double exact, orthogonal_poly_value(OrthoPoly::Legendre, uint64_t(nx.first), nx.second.exact()));
  KO_TRY(PyObj got, item(outputs, "P"));
  return settled_residual(got, PyObj::flt(exact), kSettledTolerance);
}

PyResult chebyshev_polynomial(PyArgs args) {
  return settled_recurrence({chebyshev_long, chebyshev_ball, chebyshev_ball_step_steps}, args, 500,
                            "the degree n must be between 0 and 500", "T");
}

PyResult residual_chebyshev_polynomial(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(auto nx, order_and_point(inputs));
  const int64_t n = nx.first;
  const TypedNumber& typed = nx.second;
  const mpq_class q = typed.exact();
  KO_TRY(PyObj got, item(outputs, "T"));
  if (abs(q) == 1) return settled_residual(got, PyObj::flt(q < 0 && n % 2 == 1 ? -1.0 : 1.0), 0.0);
  const LongPoint x = long_point(typed);
  if (abs(q) < 1) {
    const auto [rough, error] = chebyshev_by_angle_long(n, x);
    if (error <= kFastShare * std::fabs(rough))
      return settled_residual(got, PyObj::flt(rough), error / std::fabs(rough) + kSettledTolerance);
    KO_TRY(double direct, chebyshev_by_angle(n, typed));
    return settled_residual(got, PyObj::flt(direct), kSettledTolerance);
  }
  // Beyond +-1 nothing cancels: |T_n| >= 1 and cosh(n acosh |x|) in long
  // double holds it to a relative rounding, which the argument n acosh |x|
  // carries into the cosine's value as many times over as it is large, and
  // x's own distance e_x from the typed number n e_x / sqrt(x^2 - 1) times.
  const long double angle = n * std::acosh(std::fabs(x.x));
  long double direct = std::cosh(angle);
  if (x.x < 0 && n % 2 == 1) direct = -direct;
  const double moved = x.e == 0 ? 0.0 : double(n * x.e / std::sqrt(x.x * x.x - 1));
  const double bound = 2 * (double(angle) + 4) * double(std::numeric_limits<long double>::epsilon()) + moved;
  return settled_residual(got, PyObj::flt(double(direct)), bound + kSettledTolerance);
}

}  // namespace ko::calculus
