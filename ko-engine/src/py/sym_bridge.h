// What the value runtime asks of the symbolic layer for Expr and Poly values.
//
// The runtime never looks inside an expression or a polynomial: it hands
// them over through these functions, which the symbolic layer implements.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/value.h"

namespace ko {

// The rational value of an Expr that is an exact rational, else nothing.
std::optional<mpq_class> sym_value_as_rational(const PyObj& expr);
// A Poly value with no coefficients (the zero polynomial).
bool poly_value_is_zero(const PyObj& poly);
// Structural equality of two Exprs, or of two Polys. Never fails.
bool sym_value_eq(const PyObj& a, const PyObj& b);
// str() text of an Expr or a Poly. Never fails.
std::string sym_value_to_str(const PyObj& v);
// repr() text of an Expr or a Poly. Never fails.
std::string sym_value_repr(const PyObj& v);
// Numeric value of an Expr in doubles with no symbol bound; nothing when a
// free symbol, a pole or an unsupported function stops the evaluation.
std::optional<double> sym_value_to_f64(const PyObj& expr);
// The distinct free symbol names, depth first, in order of first appearance.
std::vector<std::string> sym_value_free_symbols(const PyObj& v);
// An exact rational Expr value from a runtime rational (integers as n/1).
PyResult sym_value_from_rational(const mpq_class& q);
// Negation of an Expr (-1 * e) or a Poly (coefficients negated).
PyObj sym_value_neg(const PyObj& v);
// a OP b when a or b is an Expr or a Poly, with OP one of + - * / **;
// nothing when neither is. Tried after the multiprecision hand-over.
std::optional<PyResult> sym_binary_op(const PyObj& a, const PyObj& b, std::string_view op);
// obj.name(args) for an Expr or a Poly receiver.
PyResult sym_call_method(const PyObj& obj, std::string_view name, PyArgs args);
// The sympy-named function `name` applied to the arguments.
PyResult call_sympy(std::string_view name, PyArgs args);
// value.name for an Expr or a Poly value (Type "'{}' object has no attribute
// '{}'" for any other kind).
PyResult get_attr(const PyObj& value, std::string_view name);
// sympy.name for the module's values (pi, oo, zoo, nan, and None for the
// kinds of unevaluated object this layer never makes).
PyResult sympy_attr(std::string_view name);
// The symbol of that name as an Expr value.
PyObj sym_symbol_value(std::string_view name);

// py_to_sym: Bool/Int/BigInt/Fraction exactly, Float as its exact binary value
// (NaN and infinities are not convertible), Expr itself; else nothing.
std::optional<PyObj> py_to_sym(const PyObj& v);

}  // namespace ko
