// The runtime's view of Expr and Poly values (py/sym_bridge.h).
#include "py/sym_bridge.h"

#include "sym/eval.h"
#include "sym/values.h"

namespace ko {

using sym::expr_of;
using sym::poly_of;

std::optional<mpq_class> sym_value_as_rational(const PyObj& expr) {
  if (!expr.is(Kind::Expr) || !expr_of(expr).is_rational()) return std::nullopt;
  return expr_of(expr).rational();
}

bool poly_value_is_zero(const PyObj& poly) { return poly_of(poly).is_zero(); }

bool sym_value_eq(const PyObj& a, const PyObj& b) {
  if (a.is(Kind::Expr) && b.is(Kind::Expr)) return sym::sym_eq(expr_of(a), expr_of(b));
  if (a.is(Kind::Poly) && b.is(Kind::Poly)) return sym::poly_eq(poly_of(a), poly_of(b));
  return false;
}

std::string sym_value_to_str(const PyObj& v) {
  if (v.is(Kind::Poly)) return sym::poly_repr(poly_of(v));
  if (v.is(Kind::Expr)) return sym::sym_to_str(expr_of(v));
  return {};
}

std::string sym_value_repr(const PyObj& v) { return sym_value_to_str(v); }

std::optional<double> sym_value_to_f64(const PyObj& expr) {
  if (!expr.is(Kind::Expr)) return std::nullopt;
  auto r = sym::sym_to_f64(expr_of(expr), sym::no_symbol_lookup);
  if (!r.ok()) return std::nullopt;
  return r.value();
}

std::vector<std::string> sym_value_free_symbols(const PyObj& v) {
  std::vector<std::string> names;
  if (v.is(Kind::Expr)) sym::sym_free_symbols(expr_of(v), names);
  else if (v.is(Kind::Poly)) names = sym::poly_free_symbols(poly_of(v));
  return names;
}

PyResult sym_value_from_rational(const mpq_class& q) { return sym::value_from_sym(sym::sym_rational(q)); }

PyObj sym_value_neg(const PyObj& v) {
  if (v.is(Kind::Expr)) return sym::value_from_sym(sym::sym_neg(expr_of(v)));
  const sym::Poly& p = poly_of(v);
  if (!p.has_exprs()) return sym::value_from_poly(sym::poly_neg(p));
  sym::Poly n{{}, p.gen, {}};
  n.exprs.reserve(p.exprs.size());
  for (const sym::Expr& c : p.exprs) n.exprs.push_back(sym::sym_neg(c));
  return sym::value_from_poly(std::move(n));
}

std::optional<PyObj> py_to_sym(const PyObj& v) {
  if (v.is(Kind::Expr)) return v;
  auto e = sym::value_to_sym(v);
  if (!e) return std::nullopt;
  return sym::value_from_sym(std::move(*e));
}

}  // namespace ko
