// The test a multiple integral makes before any cubature: every factor of
// the integrand that must not vanish (a denominator, a logarithm's argument,
// the cosine under tan) keeps clear of zero on the whole closed domain.
// Product rules never place a node on the boundary or, for even orders, at
// the centre, so a singularity there goes unseen, and symmetric rules cancel
// it: 1/x over [-1, 1] x [0, 1] would "settle" on 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// Variables from outer to inner, each between two bounds that may depend on
// the variables before it (a region's curves in x).
struct IntegrationDomain {
  std::vector<std::string> vars;
  std::vector<sym::Expr> lo, hi;
};

// The box of the variables x, y[, z] between the exact rationals of their
// number bounds (lo, hi pairs in that order).
Result<IntegrationDomain> box_domain(std::initializer_list<std::pair<PyObj, PyObj>> sides);

// None when no must-not-vanish factor of the expression e vanishes, or is
// undefined, anywhere on the closed domain; else Value "the function is not
// continuous on the {where}". One-variable factors are decided by the
// continuity test of one variable (exactly for polynomials); a factor linear
// in a variable is decided by its values on the two bounds of that variable;
// any other by a sampled grid with its edges, refined at local minima of
// its magnitude.
Status require_nonvanishing_factors(const PyObj& e, const IntegrationDomain& domain, std::string_view where);

}  // namespace ko::calculus
