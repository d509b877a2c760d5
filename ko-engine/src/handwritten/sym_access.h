// The symbolic layer as the hand-written routines reach it: values to and
// from expressions and polynomials, the user-expression reader and the
// compiler of expressions into function values. Kept in one place so the
// routines depend on these few entry points only.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "py/value.h"
#include "sym/expr.h"
#include "sym/poly.h"

namespace ko::hw {

// An Expr stays, a Poly gives its expression, numbers become constants;
// else Type "cannot use {} as an expression".
Result<sym::Expr> expr_from_value(const PyObj& v);
PyResult value_from_expr(sym::Expr e);
// A Str's text or a symbol's name; else Type "a variable is expected".
Result<std::string> variable_from_value(const PyObj& v);
// A Poly or a polynomial expression with rational coefficients; else Type
// "a polynomial is expected".
Result<sym::Poly> poly_from_value(const PyObj& v);
PyResult value_from_poly(sym::Poly p);
// The user-expression reader with these allowed variable names; its
// failures are Value errors with the reader's message.
Result<sym::Expr> parse_user_expr(std::string_view text, std::span<const std::string> names);
// A Function value evaluating e with one number per name, in mpf at the
// working precision when use_mp is set and that precision exceeds 53 bits.
PyResult compile_expr(const sym::Expr& e, std::span<const std::string> names, bool use_mp);

}  // namespace ko::hw
