// The Taylor road to a Fourier coefficient: with t = x / L, f folded about
// 0 into g(x) = f(x) + f(-x) against the even weights (1, cos) and
// f(x) - f(-x) against the odd one (sin), and |c x| written c x there,
//   integral_{-1}^{1} f(L t) w(t) dt = integral_0^1 g(L t) w(t) dt
//                                    = sum_{j<n} c_j L^j M_j + E_n,
// c_j = g^(j)(0)/j! from g's jet at 0 (so |x| e^x, whose g is x (e^x +
// e^-x), has one), M_j the moments of the weight over [0, 1], and
// |E_n| <= max|g^(n)/n!| L^n over [0, L], which the jet of g at the ball
// [0, L] bounds. The order is the first at which the remainder and the
// rounding are far below the sum; the precision climbs where the rounding
// is what keeps it from that.
#include "procedures/series/fourier_small_interval.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "sym/ball_jets.h"
#include "sym/subs_expand.h"

namespace ko::calculus::series {

namespace {

// The highest order of the Taylor polynomial tried.
constexpr uint64_t kMaxOrder = 32;
// The precisions tried, the last one included.
constexpr uint64_t kFirstBits = 128, kLastBits = 4096;
// Below 2^kZeroExp a value that no precision tells from 0 is taken as 0:
// far below the smallest double.
constexpr long kZeroExp = -1100;

// M_j = integral_0^1 t^j w(t) dt for j < count, in balls at p bits.
// Against cos(m t) and sin(m t), m = k pi (sin m = 0, cos m = (-1)^k), by
// parts: D_j = -(j/m) E_{j-1}, E_j = ([j = 0] - (-1)^k)/m + (j/m) D_{j-1}.
std::optional<std::vector<Ball>> moments(Harmonic h, long k, size_t count, uint64_t p) {
  std::vector<Ball> out;
  out.reserve(count);
  if (h == Harmonic::Constant) {
    for (size_t j = 0; j < count; ++j) out.push_back(ball_of_q(mpq_class(1, long(j + 1)), p));
    return out;
  }
  std::optional<Ball> inv_m = ball_recip(ball_mul_si(ball_pi(p), k, p), p);
  if (!inv_m) return std::nullopt;
  const long sign = k % 2 ? -1 : 1;
  Ball D = ball_of_si(0, p), E = ball_mul_si(*inv_m, 1 - sign, p);
  for (size_t j = 0; j < count; ++j) {
    if (j > 0) {
      Ball next_D = ball_neg(ball_mul(ball_mul_si(*inv_m, long(j), p), E, p));
      E = ball_add(ball_mul_si(*inv_m, -sign, p), ball_mul(ball_mul_si(*inv_m, long(j), p), D, p), p);
      D = std::move(next_D);
    }
    out.push_back(h == Harmonic::Cosine ? D : E);
  }
  return out;
}

// f folded about 0 for harmonic h, on x >= 0, and whether it is still even
// (odd for the sine) as a function of x: then its Taylor coefficients of the
// other parity are exactly 0, which the balls would hold only as some
// rounding (log(2 + x) + log(2 - x) has c_1 = 1/2 - 1/2). Writing |c x| as
// c x makes it neither.
struct Folded {
  sym::Expr g;
  bool has_parity;
};
Folded folded(const sym::Expr& f, Harmonic h) {
  const sym::SubsPair mirror[] = {{"x", sym::sym_neg(sym::sym_symbol("x"))}};
  sym::Expr f_minus = sym::sym_subs(f, mirror);
  sym::Expr g = h == Harmonic::Sine ? sym::sym_sub(f, std::move(f_minus)) : sym::sym_add2(f, std::move(f_minus));
  // acos(x) + acos(-x) is pi: reflected, the arc cosine's halves cancel
  // in g itself.
  g = sym::sym_arc_cosines_reflected(g);
  sym::Expr on_half = sym::sym_on_nonnegative(g, "x");
  const bool untouched = sym::sym_eq(on_half, g);
  return {std::move(on_half), untouched};
}

// An upper bound of |b|.
BigFloat magnitude_up(const Ball& b, uint64_t p) {
  BigFloat m(p);
  mpfr_abs(m.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(m.get(), m.get(), b.rad.get(), MPFR_RNDU);
  return m;
}

// Whether a nonnegative bound lies below 2^e.
bool below_exp(const BigFloat& bound, long e) {
  return mpfr_zero_p(bound.get()) || (mpfr_number_p(bound.get()) && mpfr_get_exp(bound.get()) <= e);
}

enum class Outcome { Settled, Zero, MoreBits, Fails };
struct Attempt {
  Outcome outcome;
  BigFloat value{53};
};

// One attempt at p bits, f folded.
Attempt attempt_at(const Folded& folded_f, const TypedNumber& L, Harmonic h, long k, uint64_t p) {
  const sym::Expr& g = folded_f.g;
  auto at_interval = [&](std::string_view name, uint64_t bits) -> std::optional<std::pair<Ball, Ball>> {
    if (name != "x") return std::nullopt;
    // [0, L] within [0, u] as u/2 +- u/2, u = m + r the top of L's ball m
    // +- r (u = L, exact in binary, where L is a double).
    const Ball Lb = L.ball(bits);
    Ball X;
    X.mid = BigFloat(bits);
    mpfr_add(X.mid.get(), Lb.mid.get(), Lb.rad.get(), MPFR_RNDU);
    mpfr_div_2ui(X.mid.get(), X.mid.get(), 1, MPFR_RNDN);
    X.rad = X.mid;
    return std::make_pair(std::move(X), ball_of_si(1, bits));
  };
  auto at_zero = sym::BallTaylorSeed{"x", 0.0};
  auto c = sym::sym_taylor_jet_ball(g, at_zero, kMaxOrder, p);
  auto C = sym::sym_taylor_jet_ball(g, at_interval, kMaxOrder, p);
  if (!c.ok() || !C.ok()) return {Outcome::Fails};
  std::optional<std::vector<Ball>> M = moments(h, k, kMaxOrder + 1, p);
  if (!M || c.value().size() <= kMaxOrder || C.value().size() <= kMaxOrder) return {Outcome::Fails};

  const Ball Lb = L.ball(p);
  Ball sum = ball_of_si(0, p), Lpow = ball_of_si(1, p);
  bool tiny = false, rounding_bound = false;
  for (uint64_t n = 0; n <= kMaxOrder; ++n) {
    // E_n = |C_n| L^n against the sum of the terms below n.
    BigFloat E = magnitude_up(C.value()[n], p), Lup = magnitude_up(Lpow, p);
    mpfr_mul(E.get(), E.get(), Lup.get(), MPFR_RNDU);
    BigFloat rad(p);
    mpfr_add(rad.get(), sum.rad.get(), E.get(), MPFR_RNDU);
    if (mpfr_number_p(rad.get()) && !mpfr_zero_p(sum.mid.get()) &&
        mpfr_get_exp(rad.get()) <= mpfr_get_exp(sum.mid.get()) - sym::kSettledBits - 2) {
      return {Outcome::Settled, sum.mid};
    }
    BigFloat whole = magnitude_up(sum, p);
    mpfr_add(whole.get(), whole.get(), E.get(), MPFR_RNDU);
    tiny = tiny || below_exp(whole, kZeroExp);
    // The rounding, not the remainder, is what holds the sum back.
    if (mpfr_number_p(E.get()) && mpfr_cmp(sum.rad.get(), E.get()) > 0) rounding_bound = true;
    if (n == kMaxOrder) break;
    if (folded_f.has_parity && (n % 2 == 0) == (h == Harmonic::Sine)) {
      Lpow = ball_mul(Lpow, Lb, p);
      continue;
    }
    Ball term = ball_mul(ball_mul(c.value()[n], Lpow, p), (*M)[n], p);
    sum = ball_add(sum, term, p);
    Lpow = ball_mul(Lpow, Lb, p);
  }
  if (tiny) return {Outcome::Zero};
  return {rounding_bound ? Outcome::MoreBits : Outcome::Fails};
}

}  // namespace

std::optional<BigFloat> small_interval_integral(const sym::Expr& f, const TypedNumber& L, Harmonic h, long k) {
  if (!(L.x() > 0) || k < 0) return std::nullopt;
  const Folded g = folded(f, h);
  if (g.g.is_zero()) return BigFloat::from_si(0, 53);
  for (uint64_t p = kFirstBits; p <= kLastBits; p *= 2) {
    Attempt a = attempt_at(g, L, h, k, p);
    if (a.outcome == Outcome::Settled) return std::move(a.value);
    if (a.outcome == Outcome::Zero) return BigFloat::from_si(0, 53);
    if (a.outcome == Outcome::Fails) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ko::calculus::series
