// Bases that are squares, read as squares (see square_bases.h).
#include "procedures/multivariable/square_bases.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "procedures/multivariable/xyz_polynomials.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "sym/bottom_up.h"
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

// t (a power that may hide a square) as c^r (q^2)^r; nothing where its
// base is no such square.
std::optional<Expr> read_as_square(const Expr& t, size_t axes) {
  const std::optional<XyzPoly> p = read_xyz_polynomial(t.base(), axes);
  if (!p) return std::nullopt;
  std::optional<std::pair<mpq_class, XyzPoly>> square = square_of(*p);
  if (!square || !cut_reaches(square->second)) return std::nullopt;
  square->first.canonicalize();
  const Expr& r = t.exponent();
  Expr q2 = sym::sym_canonical_power(expression_of(square->second), sym::sym_integer(2L));
  return sym::sym_canonical_product({sym::sym_canonical_power(sym::sym_rational(square->first), r),
                                     sym::sym_canonical_power(std::move(q2), r)});
}

}  // namespace

Expr squares_read(const Expr& e, size_t axes) {
  if (!holds_one(e)) return e;
  sym::BottomUp rewrite([&](const Expr&, const Expr& rebuilt) -> Expr {
    if (!may_hide_a_square(rebuilt)) return rebuilt;
    return read_as_square(rebuilt, axes).value_or(rebuilt);
  });
  return rewrite(e);
}

PyResult parse_squares_read(const PyObj& text, const PyObj& names) {
  KO_TRY(PyObj e, steps::parse(text, names));
  if (!e.is(Kind::Expr)) return e;
  KO_TRY(PyObj n, py_len(names));
  KO_TRY(int64_t axes, py_to_i64(n));
  return sym::value_from_sym(squares_read(sym::expr_of(e), size_t(axes)));
}

}  // namespace ko::calculus
