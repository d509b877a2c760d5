// Coefficients of an expression that is a polynomial in one generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sym/expr.h"
#include "sym/poly.h"

namespace ko::sym {

// Index i holds the coefficient of gen**i; the list may end in zeros.
using ExprCoeffs = std::vector<Expr>;

// The coefficients of e as a polynomial in gen, or nothing when e is not
// one: gen inside a function, under a negative, fractional or symbolic
// exponent. Nothing too when the polynomial would pass the degree bound of
// polynomials (kMaxPolyDegree), so that any Poly written as an expression
// reads back.
std::optional<ExprCoeffs> sym_coeffs(const Expr& e, std::string_view gen);

// An upper bound of e's degree in gen, read from the tree, or nothing when
// e is no polynomial in gen.
std::optional<uint64_t> sym_degree_bound(const Expr& e, std::string_view gen);

// e's degree in gen as its expansion would show it, read from the tree
// without expanding (sym/leading_term.h), when it can be proved so: nothing
// for the zero polynomial, for coefficients that are not all rational, or
// where the leading terms of a sum might cancel.
std::optional<uint64_t> sym_proven_degree(const Expr& e, std::string_view gen);

// The product of two coefficient lists (each of at least one element);
// fails only when the work budget is spent.
Result<ExprCoeffs> sym_coeffs_mul(const ExprCoeffs& a, const ExprCoeffs& b);

struct PolyCoeffs {
  enum class Outcome { Poly, NotPolynomial, NotRational, TooLarge };
  Outcome outcome = Outcome::NotPolynomial;
  Poly poly;           // Outcome::Poly
  ExprCoeffs exprs;    // Outcome::NotRational: the coefficients as found
};

// e as a Poly in gen when its coefficients are all rational.
PolyCoeffs sym_poly_coeffs(const Expr& e, std::string_view gen);

}  // namespace ko::sym
