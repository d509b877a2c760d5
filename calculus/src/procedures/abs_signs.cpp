// Absolute values, and logs of powers, settled by the sign of their argument
// over a box (see abs_signs.h).
#include "procedures/abs_signs.h"

#include <mpfr.h>

#include <cmath>

#include "mp/ball.h"
#include "procedures/ball_bound.h"
#include "sym/bottom_up.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The bits of the balls that tell a sign or bound a side.
constexpr uint64_t kSignBits = 64;

// The ball of e over the box, or nothing where balls do not take e there.
std::optional<Ball> ball_over(const Expr& e, const std::vector<std::string>& vars,
                              const std::vector<std::pair<double, double>>& sides) {
  return cell_jet(e, vars, sides, true, std::vector<int>(vars.size(), 0), 0, kSignBits);
}

// The most cells the sign of an absolute value's argument is sought over:
// a ball over the whole box is as wide as the box, and sin(x) over
// [0.5, 3] takes eight.
constexpr int kMostSignCells = 16;

// The sign balls show e of all over the box, its widest side halved while
// a ball holds 0 and `cells` are left: Positive or Negative where every
// cell shows that one, else Unknown.
BallSign sign_over(const Expr& e, const std::vector<std::string>& vars, std::vector<std::pair<double, double>> box,
                   int& cells) {
  --cells;
  const std::optional<Ball> v = ball_over(e, vars, box);
  const BallSign sign = v ? ball_sign(*v) : BallSign::Unknown;
  if (sign == BallSign::Positive || sign == BallSign::Negative || !v || cells < 2) return sign;
  size_t widest = 0;
  for (size_t k = 1; k < box.size(); ++k)
    if (box[k].second - box[k].first > box[widest].second - box[widest].first) widest = k;
  const auto [lo, hi] = box[widest];
  const double mid = lo + (hi - lo) / 2;
  if (!(lo < mid && mid < hi)) return BallSign::Unknown;
  std::vector<std::pair<double, double>> upper = box;
  box[widest].second = mid;
  upper[widest].first = mid;
  const BallSign low = sign_over(e, vars, std::move(box), cells);
  if (low != BallSign::Positive && low != BallSign::Negative) return BallSign::Unknown;
  return sign_over(e, vars, std::move(upper), cells) == low ? low : BallSign::Unknown;
}

// The box with each side moved out by a double.
std::vector<std::pair<double, double>> widened(const std::vector<std::pair<double, double>>& sides) {
  std::vector<std::pair<double, double>> out;
  out.reserve(sides.size());
  for (const auto& [lo, hi] : sides)
    out.emplace_back(std::nextafter(std::min(lo, hi), -INFINITY), std::nextafter(std::max(lo, hi), INFINITY));
  return out;
}

// The least (`low`) or greatest value of a ball, rounded outward to a double.
double ball_end(const Ball& b, bool low) {
  BigFloat end(64);
  if (low) mpfr_sub(end.get(), b.mid.get(), b.rad.get(), MPFR_RNDD);
  else mpfr_add(end.get(), b.mid.get(), b.rad.get(), MPFR_RNDU);
  return mpfr_get_d(end.get(), low ? MPFR_RNDD : MPFR_RNDU);
}

}  // namespace

namespace {

// Whether e is log(u^p), p a rational other than 1: a power's sign hidden
// inside a log as |u| is inside sqrt(u^2).
bool is_log_of_power(const Expr& e) {
  return e.is_func(sym::FuncKind::Log) && e.arg().is_pow() && e.arg().exponent().is_rational();
}

// log(u^p) as p log(u) where u is positive all over the box, and as
// p log(-u) where u is negative there and p an even integer; the same log
// elsewhere. Only where the sign is shown is the rewrite equal to e, and a
// log of a power that is not real stays as it is.
Expr log_of_power_apart(const Expr& log, const std::vector<std::string>& vars,
                        const std::vector<std::pair<double, double>>& box) {
  const Expr& base = log.arg().base();
  const mpq_class& p = log.arg().exponent().rational();
  int cells = kMostSignCells;
  const BallSign sign = sign_over(base, vars, box, cells);
  const bool even = p.get_den() == 1 && mpz_even_p(p.get_num().get_mpz_t());
  if (sign == BallSign::Positive) return sym::sym_mul2(sym::sym_rational(p), sym::sym_apply_func(sym::FuncKind::Log, base));
  if (sign == BallSign::Negative && even)
    return sym::sym_mul2(sym::sym_rational(p), sym::sym_apply_func(sym::FuncKind::Log, sym::sym_neg(base)));
  return log;
}

}  // namespace

bool has_sign_to_settle(const Expr& e) {
  if (e.is_func(sym::FuncKind::Abs) || is_log_of_power(e)) return true;
  if (e.is_add() || e.is_mul()) {
    for (const Expr& a : e.args())
      if (has_sign_to_settle(a)) return true;
    return false;
  }
  if (e.is_pow()) return has_sign_to_settle(e.base()) || has_sign_to_settle(e.exponent());
  return e.is_func() && has_sign_to_settle(e.arg());
}

Expr abs_signs_resolved(const Expr& e, const std::vector<std::string>& vars,
                        const std::vector<std::pair<double, double>>& sides) {
  if (vars.size() != sides.size() || !has_sign_to_settle(e)) return e;
  const std::vector<std::pair<double, double>> box = widened(sides);
  sym::BottomUp rewrite([&](const Expr&, const Expr& rebuilt) -> Expr {
    if (is_log_of_power(rebuilt)) return log_of_power_apart(rebuilt, vars, box);
    if (!rebuilt.is_func(sym::FuncKind::Abs)) return rebuilt;
    int cells = kMostSignCells;
    const BallSign sign = sign_over(rebuilt.arg(), vars, box, cells);
    if (sign == BallSign::Positive) return rebuilt.arg();
    if (sign == BallSign::Negative) return sym::sym_neg(rebuilt.arg());
    return rebuilt;
  });
  return rewrite(e);
}

std::optional<std::vector<std::pair<double, double>>> bounding_box(const std::vector<std::string>& vars,
                                                                   const std::vector<Expr>& lo,
                                                                   const std::vector<Expr>& hi) {
  if (lo.size() != vars.size() || hi.size() != vars.size()) return std::nullopt;
  std::vector<std::pair<double, double>> box;
  for (size_t i = 0; i < vars.size(); ++i) {
    const std::vector<std::string> before(vars.begin(), vars.begin() + long(i));
    const std::optional<Ball> low = ball_over(lo[i], before, box), high = ball_over(hi[i], before, box);
    if (!low || !high) return std::nullopt;
    const double l = ball_end(*low, true), h = ball_end(*high, false);
    if (!std::isfinite(l) || !std::isfinite(h)) return std::nullopt;
    box.emplace_back(std::min(l, h), std::max(l, h));
  }
  return box;
}

}  // namespace ko::calculus
