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
#include "sym/diff.h"
#include "sym/poly.h"
#include "sym/ratfunc.h"
#include "sym/real_roots.h"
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

// The ball of g (in x alone) over [lo, hi], a point where lo = hi.
std::optional<Ball> ball_over(const Expr& g, double lo, double hi) {
  return cell_jet(g, {"x"}, {{lo, hi}}, true, {0}, 0, 64);
}

// The sign balls show g of over [lo, hi]: Unknown where one holds 0 or is
// missing.
BallSign sign_over(const Expr& g, double lo, double hi) {
  const std::optional<Ball> v = ball_over(g, lo, hi);
  return v ? ball_sign(*v) : BallSign::Unknown;
}

// A factor in x whose zeros kink the strip, its slope, and the doubles of
// the kinks found for it; `every_zero` where those are all its zeros
// inside, as a polynomial's roots counted exactly show.
struct KinkFactor {
  Expr g, slope;
  std::vector<double> zeros;
  bool every_zero = false;
};

// Whether g is a quotient of polynomials whose numerator has exactly
// `found` distinct roots strictly inside the exact (lo, hi): its kinks are
// then all its zeros there, touching ones too ((x - 1/2)^2), which no
// slope shows monotone beside them.
bool all_zeros_found(const Expr& g, const mpq_class& lo, const mpq_class& hi, size_t found) {
  std::optional<sym::RationalFunction> q = sym::sym_as_rational_function(g, "x");
  if (!q || q->num.degree() < 1 || uint64_t(q->num.degree()) > sym::kMaxRootDegree) return false;
  Result<uint64_t> closed = sym::poly_count_roots(q->num, lo, hi);
  Result<mpq_class> at_lo = sym::poly_eval_exact(q->num.coeffs, lo), at_hi = sym::poly_eval_exact(q->num.coeffs, hi);
  if (!closed.ok() || !at_lo.ok() || !at_hi.ok()) return false;
  const uint64_t inside = *closed - (sgn(*at_lo) == 0) - (sgn(*at_hi) == 0 && lo != hi);
  return inside == found;
}

// The functions of x in `found` that balls do not show clear of 0 over
// [lo, hi] (exactly `ends`), each with its zeros strictly inside as kinks
// (hw::kink_points, exact for a polynomial); `kinks` gets them all, in
// order, each double once (the one that carries its exact place kept).
Result<std::vector<KinkFactor>> kink_factors_of(const std::vector<Expr>& found, double lo, double hi,
                                                const std::pair<mpq_class, mpq_class>& ends,
                                                std::vector<hw::KinkPoint>& kinks) {
  std::vector<double> samples;
  for (int i = 0; i <= kKinkSampleCells; ++i) samples.push_back(hw::interval_point(lo, hi, double(i) / kKinkSampleCells));
  std::vector<KinkFactor> out;
  for (const Expr& g : found) {
    const BallSign clear = sign_over(g, lo, hi);
    if (clear == BallSign::Positive || clear == BallSign::Negative) continue;
    if (std::any_of(out.begin(), out.end(), [&](const KinkFactor& f) { return sym::sym_eq(f.g, g); })) continue;
    Result<Expr> slope = sym::sym_diff(g, "x");
    if (!slope.ok()) return slope.err();
    KO_TRY(std::vector<hw::KinkPoint> points, hw::kink_points(zeros_as_kinks(g), "x", lo, hi, samples));
    KinkFactor f{g, std::move(*slope), {}};
    for (const hw::KinkPoint& k : points) f.zeros.push_back(k.x);
    f.every_zero = all_zeros_found(g, ends.first, ends.second, points.size());
    kinks.insert(kinks.end(), points.begin(), points.end());
    out.push_back(std::move(f));
  }
  std::sort(kinks.begin(), kinks.end(), [](const hw::KinkPoint& p, const hw::KinkPoint& q) {
    return p.x < q.x || (p.x == q.x && p.place.has_value() > q.place.has_value());
  });
  kinks.erase(std::unique(kinks.begin(), kinks.end(),
                          [](const hw::KinkPoint& p, const hw::KinkPoint& q) { return p.x == q.x; }),
              kinks.end());
  return out;
}

// The factors of e's arguments in x whose zeros kink it (kink_factors_of).
Result<std::vector<KinkFactor>> kink_factors(const Expr& e, double lo, double hi,
                                             const std::pair<mpq_class, mpq_class>& ends,
                                             std::vector<hw::KinkPoint>& kinks) {
  std::vector<Expr> arguments, found;
  collect_root_arguments(e, arguments);
  for (const Expr& g : arguments) factors_in_x(g, found);
  return kink_factors_of(found, lo, hi, ends, kinks);
}

// Whether g is not negative wherever it is defined by its form: an
// absolute value, an even power, or a product of such (|x - 1/2| under a
// root, whose slope has no ball at its zero).
bool not_negative_by_form(const Expr& g) {
  if (g.is_func(sym::FuncKind::Abs)) return true;
  if (g.is_pow()) return g.exponent().is_integer() && mpz_even_p(g.exponent().rational().get_num_mpz_t());
  return g.is_mul() && std::all_of(g.args().begin(), g.args().end(), not_negative_by_form);
}

// The most cells over which a factor's sign over a slice is sought: a
// sliver at each end is reached in kSliverBits halvings.
constexpr int kMostSignCells = 256;

// The sliver at an end of a slice, 2^-kSliverBits of its width, over which
// balls that show no sign (a curve's root whose argument touches 0 at the
// end, sqrt(1 - x^2) at 1, whose ball there is as wide as its slope is
// steep, and has no value at the end itself) are passed where the sliver's
// inner end keeps the sign: a change of sign hidden in the sliver misplaces
// a line's crossing with the curve by less than the sliver, which moves the
// integral by its width times the gap between line and curve, which closes
// with it: far past the doubles.
constexpr int kSliverBits = 48;

// Whether the factor keeps the sign s (Positive or Negative) all over the
// slice [lo, hi], 0 allowed, by balls over cells of it: a cell whose ball
// holds 0 and where the slope keeps one sign is monotone, and keeps s where
// its end nearest 0 is not of the other sign (0 there, within its ball),
// or where that end is one of the factor's own kinks (whose double may lie
// a rounding to either side of the zero). A zero that the kinks missed
// (two between neighbouring samples) changes the sign inside, which no
// cell shows.
bool keeps_sign(const KinkFactor& f, double lo, double hi, BallSign s) {
  if (f.every_zero || not_negative_by_form(f.g)) return true;
  std::vector<std::pair<double, double>> cells = {{lo, hi}};
  int left = kMostSignCells;
  auto own_zero = [&](double p) { return std::find(f.zeros.begin(), f.zeros.end(), p) != f.zeros.end(); };
  while (!cells.empty()) {
    const auto [c0, c1] = cells.back();
    cells.pop_back();
    const BallSign whole = sign_over(f.g, c0, c1);
    if (whole == s || whole == BallSign::Zero) continue;
    if ((c0 == lo || c1 == hi) && c1 - c0 <= std::ldexp(hi - lo, -kSliverBits)) {
      const double inner = c0 == lo ? c1 : c0;
      const BallSign at = sign_over(f.g, inner, inner);
      if (at == s || at == BallSign::Zero || own_zero(inner)) continue;
    }
    const BallSign rising = sign_over(f.slope, c0, c1);
    if (rising == BallSign::Positive || rising == BallSign::Negative) {
      const bool low_end = (rising == BallSign::Positive) == (s == BallSign::Positive);
      const double p = low_end ? c0 : c1;
      const BallSign at = sign_over(f.g, p, p);
      const BallSign opposite = s == BallSign::Positive ? BallSign::Negative : BallSign::Positive;
      if (at != opposite || own_zero(p)) continue;
    }
    const double mid = c0 + (c1 - c0) / 2;
    if (--left <= 0 || !(c0 < mid && mid < c1)) return false;
    cells.push_back({c0, mid});
    cells.push_back({mid, c1});
  }
  return true;
}

// The sign the factor keeps over the slice [lo, hi], read at its middle m;
// Unknown where balls do not show it held.
BallSign held_sign(const KinkFactor& f, double lo, double hi, double m) {
  const BallSign s = sign_over(f.g, m, m);
  if ((s != BallSign::Positive && s != BallSign::Negative) || !keeps_sign(f, lo, hi, s)) return BallSign::Unknown;
  return s;
}

// The sign each factor keeps over the slice [lo, hi] (about its middle m),
// Unknown for one without kinks whose sign the balls do not prove (one
// positive by its form whose balls overflow, 1 + 9/cosh(10^4 x)^4): its
// bars stay. Nothing where a factor with kinks keeps no sign there: a zero
// of it was missed, which leaves a kink unplaced.
std::optional<std::vector<BallSign>> slice_signs(const std::vector<KinkFactor>& factors, double lo, double hi,
                                                 double m) {
  std::vector<BallSign> signs;
  for (const KinkFactor& f : factors) {
    const BallSign s = held_sign(f, lo, hi, m);
    if (s == BallSign::Unknown && !f.zeros.empty()) return std::nullopt;
    signs.push_back(s);
  }
  return signs;
}

// h on a slice with the absolute values of its factors in x (arguments in
// x alone, and such factors of a product) written without bars by the
// signs they keep there.
Expr bars_settled(const Expr& h, const std::vector<KinkFactor>& factors, const std::vector<BallSign>& signs) {
  auto settled = [&](const Expr& g) -> Expr {
    for (size_t i = 0; i < factors.size(); ++i)
      if (signs[i] != BallSign::Unknown && sym::sym_eq(factors[i].g, g))
        return signs[i] == BallSign::Positive ? g : sym::sym_neg(g);
    return sym::sym_apply_func(sym::FuncKind::Abs, g);
  };
  sym::BottomUp rewrite([&](const Expr&, const Expr& rebuilt) -> Expr {
    if (!rebuilt.is_func(sym::FuncKind::Abs) || !sym::sym_has_symbol(rebuilt.arg(), "x")) return rebuilt;
    const Expr& g = rebuilt.arg();
    if (!g.is_mul()) return settled(g);
    std::vector<Expr> parts;
    for (const Expr& factor : g.args()) parts.push_back(settled(factor));
    return sym::sym_canonical_product(std::move(parts));
  });
  return rewrite(h);
}

// The slices' ends between the typed ends and the kinks: exactly (a
// kink's exact place where it has one), and as doubles.
void slice_ends(const std::vector<hw::KinkPoint>& kinks, const std::pair<mpq_class, mpq_class>& ends, double lo,
                double hi, std::vector<mpq_class>& at, std::vector<double>& near) {
  at = {ends.first};
  near = {lo};
  for (const hw::KinkPoint& k : kinks) {
    at.push_back(k.place ? *k.place : mpq_class(k.x));
    near.push_back(k.x);
  }
  at.push_back(ends.second);
  near.push_back(hi);
}

PyErr err_kink_unplaced() {
  return PyErr::value(
      "the integrand kinks along x at places that cannot all be found (an absolute value or a root whose argument "
      "turns sign too often)");
}

}  // namespace

Result<std::optional<PyObj>> strip_cut_at_kinks(const PyObj& h, const PyObj& a, const PyObj& b) {
  using Cut = std::optional<PyObj>;
  if (!h.is(Kind::Expr)) return Cut();
  const Expr& e = sym::expr_of(h);
  const std::optional<ExactSides> ends = typed_sides_of({a, b});
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  if (!ends || !(lo < hi)) return Cut();
  std::vector<hw::KinkPoint> kinks;
  KO_TRY(std::vector<KinkFactor> factors, kink_factors(e, lo, hi, ends->front(), kinks));
  if (kinks.empty()) return Cut();
  std::vector<mpq_class> at;
  std::vector<double> near;
  slice_ends(kinks, ends->front(), lo, hi, at, near);
  const PyObj x = sym_symbol_value("x");
  PyObj sum = PyObj::integer(0);
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    const double m = mpq_class((at[i] + at[i + 1]) / 2).get_d();
    const std::optional<std::vector<BallSign>> signs = slice_signs(factors, near[i], near[i + 1], m);
    if (!signs) return err_kink_unplaced();
    const PyObj slice = sym::value_from_sym(bars_settled(e, factors, *signs));
    if (is_exact_zero(slice)) continue;
    KO_TRY(PyObj moved, moved_onto_unit(slice, x, at[i], at[i + 1]));
    KO_TRY(PyObj width, sym_value_from_rational(at[i + 1] - at[i]));
    KO_TRY(PyObj scaled, py_mul(width, moved));
    KO_TRY(sum, py_add(sum, scaled));
  }
  return Cut(std::move(sum));
}

Result<std::optional<SignedSlices>> slices_between_zeros(const std::vector<sym::Expr>& gs, const PyObj& a,
                                                        const PyObj& b) {
  using Slices = std::optional<SignedSlices>;
  const std::optional<ExactSides> ends = typed_sides_of({a, b});
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  if (!ends || !(lo < hi)) return Slices();
  std::vector<Expr> live;
  for (const Expr& g : gs)
    if (!g.is_zero()) live.push_back(g);
  std::vector<hw::KinkPoint> kinks;
  KO_TRY(std::vector<KinkFactor> factors, kink_factors_of(live, lo, hi, ends->front(), kinks));
  SignedSlices out;
  std::vector<double> near;
  slice_ends(kinks, ends->front(), lo, hi, out.ends, near);
  for (size_t i = 0; i + 1 < out.ends.size(); ++i) {
    const double m = mpq_class((out.ends[i] + out.ends[i + 1]) / 2).get_d();
    std::vector<BallSign> signs;
    for (const Expr& g : gs) {
      auto f = std::find_if(factors.begin(), factors.end(), [&](const KinkFactor& k) { return sym::sym_eq(k.g, g); });
      signs.push_back(g.is_zero()               ? BallSign::Zero
                      : f != factors.end()      ? held_sign(*f, near[i], near[i + 1], m)
                                                : sign_over(g, lo, hi));
    }
    out.signs.push_back(std::move(signs));
  }
  return Slices(std::move(out));
}

}  // namespace ko::calculus
