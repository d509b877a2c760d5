// Expressions and polynomials as runtime values, and the conversions between
// the two worlds that the by-name functions, the attributes, the operators
// and the methods share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"
#include "sym/expr.h"
#include "sym/poly.h"
#include "sym/subs_expand.h"

namespace ko::sym {

// The heap payloads of the Expr and Poly kinds: one immutable value each.
struct ExprObj final : PyHeap {
  Expr e;
  explicit ExprObj(Expr x) : e(std::move(x)) {}
};
struct PolyObj final : PyHeap {
  Poly p;
  explicit PolyObj(Poly x) : p(std::move(x)) {}
};

// The caller has checked the kind.
inline const Expr& expr_of(const PyObj& v) { return v.payload<ExprObj>().e; }
inline const Poly& poly_of(const PyObj& v) { return v.payload<PolyObj>().p; }

PyObj value_from_sym(Expr e);
PyObj value_from_poly(Poly p);

// The exact conversion: Bool, Int, BigInt, a finite Float (its binary value),
// Fraction, Expr; nothing for every other kind.
std::optional<Expr> value_to_sym(const PyObj& v);
// value_to_sym, with a Poly read as its expression; any other kind fails with
// Type "cannot use {} as an expression".
Result<Expr> sym_from_value(const PyObj& v);
PyErr err_not_expression(const PyObj& v);

// A Str's text or the name of a single-symbol Expr; else Type "a variable is
// expected".
Result<std::string> variable_name_of(const PyObj& v);
Result<std::vector<std::string>> variable_names_from_args(PyArgs args);
// The (name, replacement) pairs of a subs dict.
Result<std::vector<SubsPair>> subs_pairs_from_args(std::span<const std::pair<PyObj, PyObj>> pairs);
// The first free symbol met depth first, or "x" for a constant.
std::string sym_main_variable(const Expr& e);

// The operand of polynomial arithmetic: a Poly value as it stands, or a value
// that converts exactly and has rational coefficients in gen.
std::optional<Poly> value_as_poly(std::string_view gen, const PyObj& v);
// A copy of a Poly value's polynomial; any other kind fails with Type "a
// polynomial is expected".
Result<Poly> poly_coeffs_from_value(const PyObj& v);

std::vector<PyObj> values_from_sym_list(std::span<const Expr> es);
std::vector<PyObj> values_from_rationals(std::span<const mpq_class> qs);
// The List of (factor as a Poly value, multiplicity) Tuples.
PyObj values_from_sqf_list(const SqfList& sqf);

// The free symbols of a Poly: its generator when it has degree 1 or more,
// then the symbols of its expression coefficients.
std::vector<std::string> poly_free_symbols(const Poly& p);
// Poly(<expression>, <generator>, domain='QQ').
std::string poly_repr(const Poly& p);
// Same generator name, same rational coefficients, same expression
// coefficients.
bool poly_eq(const Poly& a, const Poly& b);

PyErr err_type(std::string_view text);

}  // namespace ko::sym
