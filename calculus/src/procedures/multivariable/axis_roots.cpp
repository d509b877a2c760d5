// Polynomials in one axis factored at their roots inside the box (see
// axis_roots.h).
#include "procedures/multivariable/axis_roots.h"

#include <gmpxx.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/rounded_roots.h"
#include "sym/coeffs.h"
#include "sym/poly.h"
#include "sym/real_roots.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The most degree of a polynomial whose roots are placed.
constexpr long kMostDegree = 64;

// u as a polynomial in the one axis it holds, and that axis.
struct AxisPoly {
  sym::Poly p;
  size_t axis = 0;
};
std::optional<AxisPoly> axis_poly(const Expr& u, size_t d) {
  std::vector<std::string> names;
  sym::sym_free_symbols(u, names);
  if (names.size() != 1) return std::nullopt;
  const size_t axis = size_t(std::find(kAxisNames, kAxisNames + d, names[0]) - kAxisNames);
  if (axis == d) return std::nullopt;
  sym::PolyCoeffs read = sym::sym_poly_coeffs(u, names[0]);
  if (read.outcome != sym::PolyCoeffs::Outcome::Poly || read.poly.degree() < 1 || read.poly.degree() > kMostDegree)
    return std::nullopt;
  return AxisPoly{std::move(read.poly), axis};
}

// a - r, as coefficients.
sym::QCoeffs linear(const mpq_class& r) { return {-r, mpq_class(1)}; }

// p divided by a - r as often as it divides; how often.
Result<unsigned> divided_out(sym::Poly& p, const mpq_class& r) {
  unsigned m = 0;
  while (true) {
    KO_TRY(sym::PolyDivMod qr, sym::poly_divmod(p, linear(r)));
    if (!qr.remainder.is_zero()) return m;
    p = std::move(qr.quotient);
    ++m;
  }
}

// The polynomial through (xs_i, ys_i), by Newton's divided differences.
Result<sym::Poly> interpolant(const Expr& gen, const std::vector<mpq_class>& xs, std::vector<mpq_class> ys) {
  for (size_t j = 1; j < xs.size(); ++j)
    for (size_t i = xs.size() - 1; i >= j; --i) ys[i] = (ys[i] - ys[i - 1]) / (xs[i] - xs[i - j]);
  sym::Poly out = sym::poly_from_constant(gen, 0);
  for (size_t i = xs.size(); i-- > 0;) {
    KO_TRY(out, sym::poly_mul_coeffs(out, linear(xs[i])));
    out = sym::poly_add_coeffs(out, sym::QCoeffs{ys[i]});
  }
  return out;
}

Result<std::optional<Expr>> factored(const AxisPoly& u, const ExactSides& sides) {
  const auto& [lo, hi] = sides[u.axis];
  KO_TRY(RootsInside inside, isolated_inside(u.p, lo, hi));
  if (inside.roots.empty()) return std::optional<Expr>();
  // An irrational root inside that is multiple would leave q a root beside
  // its place once moved.
  KO_TRY(sym::Poly twice, sym::poly_gcd(u.p, sym::poly_diff(u.p)));
  KO_TRY(RootsInside multiple, isolated_inside(twice, lo, hi));
  for (const sym::RealRoot& r : multiple.roots)
    if (!r.exact) return std::optional<Expr>();
  const Expr a = u.p.gen;
  std::vector<Expr> factors;
  sym::Poly rest = u.p;
  std::vector<mpq_class> places, values;
  for (sym::RealRoot& r : inside.roots) {
    if (r.exact) {
      KO_TRY(unsigned m, divided_out(rest, r.value()));
      factors.push_back(sym::sym_canonical_power(sym::poly_as_expr(sym::poly_from_coeffs(a, linear(r.value()))),
                                                 sym::sym_integer(long(m))));
      continue;
    }
    KO_TRY(double x, sym::real_root_to_f64(r, inside.part.coeffs));
    KO_TRY(mpq_class place, hw::root_place(r, inside.part.coeffs, x));
    places.push_back(std::move(place));
  }
  for (const mpq_class& x : places) {
    KO_TRY(mpq_class v, sym::poly_eval_exact(rest.coeffs, x));
    values.push_back(std::move(v));
  }
  // rest moved by the polynomial through its values at the places, which
  // are then its roots.
  if (!places.empty()) {
    KO_TRY(sym::Poly moved, interpolant(a, places, values));
    rest = sym::poly_sub_coeffs(rest, moved.coeffs);
  }
  for (const mpq_class& x : places) {
    KO_TRY(sym::PolyDivMod qr, sym::poly_divmod(rest, linear(x)));
    if (!qr.remainder.is_zero()) return std::optional<Expr>();
    rest = std::move(qr.quotient);
    factors.push_back(sym::poly_as_expr(sym::poly_from_coeffs(a, linear(x))));
  }
  KO_TRY(RootsInside left, isolated_inside(rest, lo, hi));
  if (!left.roots.empty()) return std::optional<Expr>();
  factors.push_back(sym::poly_as_expr(rest));
  return std::optional(sym::sym_canonical_product(std::move(factors)));
}

}  // namespace

std::optional<Expr> factored_at_roots(const Expr& u, size_t d, const ExactSides& sides) {
  const std::optional<AxisPoly> p = axis_poly(u, d);
  if (!p || p->p.degree() < 2) return std::nullopt;
  Result<std::optional<Expr>> out = factored(*p, sides);
  if (!out.ok()) return std::nullopt;
  return std::move(*out);
}

std::optional<int> rootless_sign(const Expr& f, size_t d, const ExactSides& sides) {
  const std::optional<AxisPoly> p = axis_poly(f, d);
  if (!p) return std::nullopt;
  const auto& [lo, hi] = sides[p->axis];
  Result<RootsInside> inside = isolated_inside(p->p, lo, hi);
  if (!inside.ok() || !inside->roots.empty()) return std::nullopt;
  const Result<mpq_class> middle = sym::poly_eval_exact(p->p.coeffs, mpq_class((lo + hi) / 2));
  if (!middle.ok() || sgn(*middle) == 0) return std::nullopt;
  return sgn(*middle);
}

}  // namespace ko::calculus
