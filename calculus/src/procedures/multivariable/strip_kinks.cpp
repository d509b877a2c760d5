// A region's strip cut at the lines x = p where its integrand kinks, and its
// smooth slices summed over the unit square (see strip_kinks.h).
#include "procedures/multivariable/strip_kinks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/poly_helpers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "sym/bottom_up.h"
#include "sym/coeffs.h"
#include "sym/poly.h"
#include "sym/ratfunc.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The arguments of e's absolute values and fractional powers that vary
// with x, each once: where one of them is 0 along a line x = p, the
// integrand may be continuous while its slope jumps there.
void collect_root_arguments(const Expr& e, std::vector<Expr>& out) {
  if (!sym::sym_has_symbol(e, "x")) return;
  auto keep = [&](const Expr& g) {
    if (!sym::sym_has_symbol(g, "x")) return;
    for (const Expr& seen : out)
      if (sym::sym_eq(seen, g)) return;
    out.push_back(g);
  };
  if (e.is_add() || e.is_mul()) {
    for (const Expr& op : e.args()) collect_root_arguments(op, out);
  } else if (e.is_pow()) {
    if (!e.exponent().is_integer()) keep(e.base());
    collect_root_arguments(e.base(), out);
    collect_root_arguments(e.exponent(), out);
  } else if (e.is_func()) {
    if (e.func() == sym::FuncKind::Abs) keep(e.arg());
    collect_root_arguments(e.arg(), out);
  }
}

// What the coefficients of f as a polynomial in y share as polynomials in
// x (their greatest common divisor): f is 0 along x = p for every y where
// that is 0 at p (y (x^2 - 2 x + 1), a root of f's argument y - g1 times
// the width, which touches 0 at 1). Nothing where f is no such polynomial
// or its coefficients share nothing in x.
std::optional<Expr> shared_in_x(const Expr& f) {
  std::optional<sym::ExprCoeffs> coeffs = sym::sym_coeffs(f, "y");
  if (!coeffs) return std::nullopt;
  std::optional<sym::Poly> shared;
  for (const Expr& c : *coeffs) {
    if (c.is_zero()) continue;
    std::optional<sym::RationalFunction> q = sym::sym_as_rational_function(c, "x");
    if (!q) return std::nullopt;
    if (!shared) {
      shared = q->num;
      continue;
    }
    Result<sym::Poly> g = sym::poly_gcd(*shared, q->num);
    if (!g.ok()) return std::nullopt;
    shared = std::move(*g);
  }
  if (!shared || shared->degree() < 1) return std::nullopt;
  return sym::poly_as_expr(*shared);
}

// The factors of the argument g whose zeros are whole lines x = p: g
// itself where it holds x alone, the factors of a product that do, and
// what a factor in y and x shares in x (shared_in_x).
void factors_in_x(const Expr& g, std::vector<Expr>& out) {
  if (!sym::sym_has_symbol(g, "x")) return;
  if (!sym::sym_has_symbol(g, "y")) {
    out.push_back(g);
  } else if (g.is_mul()) {
    for (const Expr& factor : g.args()) factors_in_x(factor, out);
  } else if (std::optional<Expr> shared = shared_in_x(g)) {
    out.push_back(*shared);
  }
}

// An expression in x whose kinks (hw::kink_points) are the zeros of g:
// |g|, or where g is not negative by its form (x^2, whose bars fall away)
// its cube root, which keeps the touching zero.
Expr zeros_as_kinks(const Expr& g) {
  Expr bars = sym::sym_apply_func(sym::FuncKind::Abs, g);
  if (bars.is_func(sym::FuncKind::Abs)) return bars;
  return sym::sym_canonical_power(g, sym::sym_fraction(1, 3));
}

// Samples of [lo, hi] at which the kinks of a sampled argument are sought.
constexpr int kKinkSampleCells = 64;

// The zeros strictly inside (lo, hi) of the factors, as kinks, in order,
// each double once (the one that carries its exact place kept).
Result<std::vector<hw::KinkPoint>> kinks_of(const std::vector<Expr>& factors, double lo, double hi) {
  std::vector<double> samples;
  for (int i = 0; i <= kKinkSampleCells; ++i) samples.push_back(hw::interval_point(lo, hi, double(i) / kKinkSampleCells));
  std::vector<hw::KinkPoint> points;
  for (const Expr& g : factors) {
    KO_TRY(std::vector<hw::KinkPoint> found, hw::kink_points(zeros_as_kinks(g), "x", lo, hi, samples));
    points.insert(points.end(), found.begin(), found.end());
  }
  std::sort(points.begin(), points.end(), [](const hw::KinkPoint& p, const hw::KinkPoint& q) {
    return p.x < q.x || (p.x == q.x && p.place.has_value() > q.place.has_value());
  });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const hw::KinkPoint& p, const hw::KinkPoint& q) { return p.x == q.x; }),
               points.end());
  return points;
}

// The sign of g (in x alone) at the point m, by a ball: Unknown where it
// holds 0.
BallSign sign_at(const Expr& g, double m) {
  const std::optional<Ball> v = cell_jet(g, {"x"}, {{m, m}}, true, {0}, 0, 64);
  return v ? ball_sign(*v) : BallSign::Unknown;
}

// h on the slice of x about m, with the absolute values of its arguments
// in x alone (and of such factors of a product) written without bars: no
// such argument is 0 inside the slice, whose ends are all their zeros, so
// its sign at m is its sign all over the slice.
Expr bars_settled(const Expr& h, double m) {
  auto settled = [&](const Expr& g) -> Expr {
    if (sym::sym_has_symbol(g, "y")) return sym::sym_apply_func(sym::FuncKind::Abs, g);
    const BallSign s = sign_at(g, m);
    if (s == BallSign::Positive) return g;
    if (s == BallSign::Negative) return sym::sym_neg(g);
    return sym::sym_apply_func(sym::FuncKind::Abs, g);
  };
  sym::BottomUp rewrite([&](const Expr&, const Expr& rebuilt) -> Expr {
    if (!rebuilt.is_func(sym::FuncKind::Abs) || !sym::sym_has_symbol(rebuilt.arg(), "x")) return rebuilt;
    const Expr& g = rebuilt.arg();
    if (!g.is_mul()) return settled(g);
    std::vector<Expr> factors;
    for (const Expr& factor : g.args()) factors.push_back(settled(factor));
    return sym::sym_canonical_product(std::move(factors));
  });
  return rewrite(h);
}

}  // namespace

Result<std::optional<PyObj>> strip_cut_at_kinks(const PyObj& h, const PyObj& a, const PyObj& b) {
  using Cut = std::optional<PyObj>;
  if (!h.is(Kind::Expr)) return Cut();
  const Expr& e = sym::expr_of(h);
  std::vector<Expr> arguments, factors;
  collect_root_arguments(e, arguments);
  for (const Expr& g : arguments) factors_in_x(g, factors);
  if (factors.empty()) return Cut();
  const std::optional<ExactSides> ends = typed_sides_of({a, b});
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  if (!ends || !(lo < hi)) return Cut();
  KO_TRY(std::vector<hw::KinkPoint> kinks, kinks_of(factors, lo, hi));
  if (kinks.empty()) return Cut();
  // The slices' ends exactly, and a double inside each.
  std::vector<mpq_class> at = {ends->front().first};
  for (const hw::KinkPoint& k : kinks) at.push_back(k.place ? *k.place : mpq_class(k.x));
  at.push_back(ends->front().second);
  const PyObj x = sym_symbol_value("x");
  PyObj sum = PyObj::integer(0);
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    const double m = mpq_class((at[i] + at[i + 1]) / 2).get_d();
    const PyObj slice = sym::value_from_sym(bars_settled(e, m));
    if (is_exact_zero(slice)) continue;
    KO_TRY(PyObj moved, moved_onto_unit(slice, x, at[i], at[i + 1]));
    KO_TRY(PyObj width, sym_value_from_rational(at[i + 1] - at[i]));
    KO_TRY(PyObj scaled, py_mul(width, moved));
    KO_TRY(sum, py_add(sum, scaled));
  }
  return Cut(std::move(sum));
}

}  // namespace ko::calculus
