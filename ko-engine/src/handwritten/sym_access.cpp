// Until the value bridge of the symbolic layer is part of the build, no
// expression value can be made or read: these entry points refuse.
#include "handwritten/sym_access.h"

#include "handwritten/registry.h"

namespace ko::hw {

namespace {
PyErr no_bridge() { return err_hw_unavailable("the symbolic value bridge"); }
}  // namespace

Result<sym::Expr> expr_from_value(const PyObj&) { return no_bridge(); }
PyResult value_from_expr(sym::Expr) { return no_bridge(); }
Result<std::string> variable_from_value(const PyObj& v) {
  if (v.is(Kind::Str)) return str_of(v);
  return no_bridge();
}
Result<sym::Poly> poly_from_value(const PyObj&) { return no_bridge(); }
PyResult value_from_poly(sym::Poly) { return no_bridge(); }
Result<sym::Expr> parse_user_expr(std::string_view, std::span<const std::string>) { return no_bridge(); }
PyResult compile_expr(const sym::Expr&, std::span<const std::string>, bool) { return no_bridge(); }

}  // namespace ko::hw
