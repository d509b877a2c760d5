// Bases that are squares, read as squares (see square_bases.h).
#include "procedures/square_bases.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "procedures/steps.h"
#include "procedures/xyz_polynomials.h"
#include "py/containers.h"
#include "sym/bottom_up.h"
#include "sym/poly.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// A root or fractional power whose base is multiplied out: a sum, or a
// product holding one (x^2 - 2 x y + y^2, 2 (x^2 + y^2)). A base already a
// power (x - y)^2 is read as a square where it is built.
bool may_hide_a_square(const Expr& t) {
  if (!t.is_pow() || !t.exponent().is_rational() || t.exponent().is_integer()) return false;
  const Expr& b = t.base();
  if (b.is_add()) return true;
  return b.is_mul() && std::any_of(b.args().begin(), b.args().end(), [](const Expr& f) { return f.is_add(); });
}

bool holds_one(const Expr& e) {
  if (may_hide_a_square(e)) return true;
  if (e.is_pow()) return holds_one(e.base()) || holds_one(e.exponent());
  if (e.is_add() || e.is_mul()) return std::any_of(e.args().begin(), e.args().end(), holds_one);
  if (e.is_func()) return holds_one(e.arg());
  return false;
}

// q's kinks lie along a line or plane, or along planes across one axis.
bool cut_reaches(const XyzPoly& q) {
  uint32_t degree = 0;
  for (const auto& [k, c] : q) degree = std::max(degree, total_degree(k));
  const std::vector<bool> held = axes_held(q);
  return degree == 1 || std::count(held.begin(), held.end(), true) == 1;
}

// (f^2)^s, which the builder writes |f| for s = 1/2 and f^(2 s) for a
// whole s.
Expr square_to(const Expr& f, const mpq_class& s) {
  mpq_class power = s;
  power.canonicalize();
  return sym::sym_canonical_power(sym::sym_canonical_power(f, sym::sym_integer(2L)), sym::sym_rational(power));
}

// (c q^2)^r with q in the one axis i, written by q's square-free parts f_j
// of multiplicity m_j as (c b^2)^r times each (f_j^2)^(r m_j), b the
// leading coefficient: (x^2 - 2 x + 1)^2 under a root is (x - 1)^2, with no
// kink, and (x - 1)^6 is ((x - 1)^2)^(3/2), whose slope 3 (x - 1) |x - 1|
// has no quotient that vanishes there, where |x^3 - 3 x^2 + 3 x - 1|'s
// has. Nothing where q has no repeated part, or its parts are not found
// within the work.
std::optional<Expr> repeated_parts_read(const mpq_class& c, const XyzPoly& q, size_t i, const mpq_class& r) {
  sym::QCoeffs coeffs;
  for (const auto& [k, a] : q) {
    if (coeffs.size() <= k[i]) coeffs.resize(k[i] + 1);
    coeffs[k[i]] = a;
  }
  Result<sym::SqfList> parts = sym::poly_sqf_list(sym::poly_from_coeffs(sym::poly_gen(kAxisNames[i]), coeffs));
  if (!parts.ok()) return std::nullopt;
  const bool repeated =
      std::any_of(parts->factors.begin(), parts->factors.end(), [](const auto& f) { return f.second > 1; });
  if (!repeated) return std::nullopt;
  mpq_class scale = c * parts->coeff * parts->coeff;
  scale.canonicalize();
  std::vector<Expr> factors = {sym::sym_canonical_power(sym::sym_rational(scale), sym::sym_rational(r))};
  for (const auto& [f, m] : parts->factors) factors.push_back(square_to(sym::poly_as_expr(f), r * m));
  return sym::sym_canonical_product(std::move(factors));
}

// t (a power that may hide a square) as c^r (q^2)^r, or by q's repeated
// parts where q holds one axis alone (repeated_parts_read); nothing where
// its base is no such square.
std::optional<Expr> read_as_square(const Expr& t, size_t axes) {
  const std::optional<XyzPoly> p = read_xyz_polynomial(t.base(), axes);
  if (!p) return std::nullopt;
  std::optional<std::pair<mpq_class, XyzPoly>> square = square_of(*p);
  if (!square || !cut_reaches(square->second)) return std::nullopt;
  square->first.canonicalize();
  const mpq_class& r = t.exponent().rational();
  const std::vector<bool> held = axes_held(square->second);
  if (std::count(held.begin(), held.end(), true) == 1) {
    const size_t axis = size_t(std::find(held.begin(), held.end(), true) - held.begin());
    if (std::optional<Expr> parts = repeated_parts_read(square->first, square->second, axis, r)) return parts;
  }
  return sym::sym_canonical_product({sym::sym_canonical_power(sym::sym_rational(square->first), t.exponent()),
                                     square_to(expression_of(square->second), r)});
}

// e, which holds a power that may hide a square, with each such power
// read.
Expr each_square_read(const Expr& e, size_t axes) {
  sym::BottomUp rewrite([&](const Expr&, const Expr& rebuilt) -> Expr {
    if (!may_hide_a_square(rebuilt)) return rebuilt;
    return read_as_square(rebuilt, axes).value_or(rebuilt);
  });
  return rewrite(e);
}

// e with its squares read in the first `axes` of x, y, z; e itself where
// it holds none.
PyResult read_value(PyObj e, size_t axes) {
  if (!e.is(Kind::Expr) || !holds_one(sym::expr_of(e))) return e;
  return sym::value_from_sym(each_square_read(sym::expr_of(e), axes));
}

}  // namespace

Expr squares_read(const Expr& e, size_t axes) {
  if (!holds_one(e)) return e;
  return each_square_read(e, axes);
}

PyResult parse_squares_read(const PyObj& text, const PyObj& names) {
  KO_TRY(PyObj e, steps::parse(text, names));
  KO_TRY(PyObj n, py_len(names));
  KO_TRY(int64_t axes, py_to_i64(n));
  return read_value(std::move(e), size_t(axes));
}

PyResult parse_squares_read(const PyObj& text) {
  KO_TRY(PyObj e, steps::parse(text));
  return read_value(std::move(e), 1);
}

}  // namespace ko::calculus
