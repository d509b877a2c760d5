// Absolute values, and logs of products and powers, settled by the sign of their argument
// over a box (see abs_signs.h).
#include "procedures/abs_signs.h"

#include <mpfr.h>

#include <cmath>
#include <functional>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "procedures/ball_bound.h"
#include "sym/bottom_up.h"
#include "sym/poly.h"
#include "sym/ratfunc.h"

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
// a ball holds 0, or none is finite over the cell (a reciprocal of a ball
// as wide as its middle: (1 + y^2)^-2 over [0, 1]), and `cells` are left:
// Positive or Negative where every cell shows that one, else Unknown.
BallSign sign_over(const Expr& e, const std::vector<std::string>& vars, std::vector<std::pair<double, double>> box,
                   int& cells) {
  --cells;
  const std::optional<Ball> v = ball_over(e, vars, box);
  const BallSign sign = v ? ball_sign(*v) : BallSign::Unknown;
  if (sign == BallSign::Positive || sign == BallSign::Negative || cells < 2) return sign;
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

// Whether e is a log whose argument is a product or a power to a rational
// exponent: signs hidden inside a log as |u| is inside sqrt(u^2).
bool is_log_to_split(const Expr& e) {
  if (!e.is_func(sym::FuncKind::Log)) return false;
  const Expr& u = e.arg();
  return u.is_mul() || (u.is_pow() && u.exponent().is_rational());
}

// log|u| written apart, and the sign of u, where balls show the sign of
// every factor u is made of over the box: log|f g| = log|f| + log|g|,
// log|v^p| = p log|v| (v positive where p is not an integer, or v^p is not
// real), and log|w| as log(w) or log(-w) for any other w, by its sign.
struct LogApart {
  BallSign sign;
  Expr log_abs;
};
// The sign an argument keeps all over the region resolved: Positive,
// Negative, or Unknown where that is not shown.
using SignOf = std::function<BallSign(const Expr&)>;

std::optional<LogApart> log_apart(const Expr& u, const SignOf& sign_of) {
  if (u.is_mul()) {
    LogApart whole{BallSign::Positive, sym::sym_rational(mpq_class(0))};
    for (const Expr& f : u.args()) {
      std::optional<LogApart> part = log_apart(f, sign_of);
      if (!part) return std::nullopt;
      if (part->sign == BallSign::Negative)
        whole.sign = whole.sign == BallSign::Positive ? BallSign::Negative : BallSign::Positive;
      whole.log_abs = sym::sym_add2(std::move(whole.log_abs), std::move(part->log_abs));
    }
    return whole;
  }
  if (u.is_pow() && u.exponent().is_rational()) {
    const mpq_class& p = u.exponent().rational();
    std::optional<LogApart> base = log_apart(u.base(), sign_of);
    if (!base || (p.get_den() != 1 && base->sign != BallSign::Positive)) return std::nullopt;
    const bool odd = p.get_den() == 1 && mpz_odd_p(p.get_num().get_mpz_t());
    return LogApart{odd ? base->sign : BallSign::Positive,
                    sym::sym_mul2(sym::sym_rational(p), std::move(base->log_abs))};
  }
  // A fraction's log is its numerator's less its denominator's, as
  // log(x/3) - log(x) + log(3) needs.
  if (u.is_rational() && u.rational().get_den() != 1 && sgn(u.rational()) != 0) {
    const BallSign sign = sgn(u.rational()) > 0 ? BallSign::Positive : BallSign::Negative;
    const mpq_class num(abs(u.rational().get_num())), den(u.rational().get_den());
    return LogApart{sign, sym::sym_sub(sym::sym_apply_func(sym::FuncKind::Log, sym::sym_rational(num)),
                                       sym::sym_apply_func(sym::FuncKind::Log, sym::sym_rational(den)))};
  }
  const BallSign sign = sign_of(u);
  if (sign == BallSign::Positive) return LogApart{sign, sym::sym_apply_func(sym::FuncKind::Log, u)};
  if (sign == BallSign::Negative) return LogApart{sign, sym::sym_apply_func(sym::FuncKind::Log, sym::sym_neg(u))};
  return std::nullopt;
}

// log(u) written apart by log_apart where u is positive all over the
// region; elsewhere (a sign not shown, or a log that is not real) the same
// log.
Expr log_split(const Expr& log, const SignOf& sign_of) {
  std::optional<LogApart> apart = log_apart(log.arg(), sign_of);
  if (!apart || apart->sign != BallSign::Positive) return log;
  return std::move(apart->log_abs);
}

// e with its absolute values and logs of products and powers settled by
// the signs `sign_of` shows.
Expr signs_resolved(const Expr& e, const SignOf& sign_of) {
  sym::BottomUp rewrite([&](const Expr&, const Expr& rebuilt) -> Expr {
    if (is_log_to_split(rebuilt)) return log_split(rebuilt, sign_of);
    if (!rebuilt.is_func(sym::FuncKind::Abs)) return rebuilt;
    const BallSign sign = sign_of(rebuilt.arg());
    if (sign == BallSign::Positive) return rebuilt.arg();
    if (sign == BallSign::Negative) return sym::sym_neg(rebuilt.arg());
    return rebuilt;
  });
  return rewrite(e);
}

}  // namespace

BallSign sign_over_box(const Expr& e, const std::vector<std::string>& vars,
                       const std::vector<std::pair<double, double>>& sides) {
  int cells = kMostSignCells;
  return sign_over(e, vars, sides, cells);
}

bool has_sign_to_settle(const Expr& e) {
  if (e.is_func(sym::FuncKind::Abs) || is_log_to_split(e)) return true;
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
  return signs_resolved(e, [&](const Expr& u) {
    int cells = kMostSignCells;
    return sign_over(u, vars, box, cells);
  });
}

namespace {

// The sign u keeps on [start, infinity) as hw::sign_from shows it: of u,
// or where u is a quotient of polynomials that of its numerator times its
// denominator, a polynomial decided exactly (1/x - 1/4 from 4 has the sign
// of (4 - x) 4x, where the sum of a reciprocal and a negative constant has
// none by the rule).
BallSign half_line_sign(const Expr& u, const std::string& var, const mpq_class& start) {
  auto sign_of = [&](const Expr& g) {
    if (hw::sign_from(g, var, start) != hw::HalfLineSign::Unknown) return BallSign::Positive;
    if (hw::sign_from(sym::sym_neg(g), var, start) != hw::HalfLineSign::Unknown) return BallSign::Negative;
    return BallSign::Unknown;
  };
  const BallSign sign = sign_of(u);
  if (sign != BallSign::Unknown) return sign;
  std::optional<sym::RationalFunction> rf = sym::sym_as_rational_function(u, var);
  if (!rf || rf->den.degree() < 1) return sign;
  Result<sym::Poly> product = sym::poly_mul_coeffs(rf->num, rf->den.coeffs);
  if (!product.ok()) return sign;
  return sign_of(sym::poly_as_expr(*product));
}

}  // namespace

Expr abs_signs_resolved_from(const Expr& e, const std::string& var, const mpq_class& start) {
  if (!has_sign_to_settle(e)) return e;
  return signs_resolved(e, [&](const Expr& u) { return half_line_sign(u, var, start); });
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
