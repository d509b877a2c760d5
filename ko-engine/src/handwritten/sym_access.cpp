#include "handwritten/sym_access.h"

#include "sym/coeffs.h"
#include "sym/compile.h"
#include "sym/read/parse_expr.h"
#include "sym/values.h"

namespace ko::hw {

Result<sym::Expr> expr_from_value(const PyObj& v) { return sym::sym_from_value(v); }
PyResult value_from_expr(sym::Expr e) { return sym::value_from_sym(std::move(e)); }
Result<std::string> variable_from_value(const PyObj& v) { return sym::variable_name_of(v); }

Result<sym::Poly> poly_from_value(const PyObj& v) {
  if (v.is(Kind::Poly)) {
    const sym::Poly& p = sym::poly_of(v);
    if (!p.has_exprs()) return p;
  } else if (std::optional<sym::Expr> e = sym::value_to_sym(v)) {
    // An expression is read as a polynomial in its first free symbol.
    sym::PolyCoeffs pc = sym::sym_poly_coeffs(*e, sym::sym_main_variable(*e));
    if (pc.outcome == sym::PolyCoeffs::Outcome::Poly) return std::move(pc.poly);
    if (pc.outcome == sym::PolyCoeffs::Outcome::TooLarge) return sym::err_poly_too_large();
  }
  return PyErr::type("a polynomial is expected");
}

PyResult value_from_poly(sym::Poly p) { return sym::value_from_poly(std::move(p)); }

Result<sym::Expr> parse_user_expr(std::string_view text, std::span<const std::string> names) {
  return sym::parse_expr(text, names);
}

PyResult compile_expr(const sym::Expr& e, std::span<const std::string> names, bool use_mp) {
  return sym::sym_compile(e, std::vector<std::string>(names.begin(), names.end()), use_mp);
}

}  // namespace ko::hw
