// Expressions in one variable as quotients of polynomials.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "sym/expr.h"
#include "sym/poly.h"

namespace ko::sym {

struct RationalFunction {
  Poly num;
  Poly den;
};

// e = num / den with num and den coprime, integer coefficients without a
// common factor, and den's leading coefficient positive; 0 gives (0, 1).
// Nothing when e is not a quotient of polynomials in gen with rational
// coefficients (another symbol, pi, E, a function, a power other than an
// integer of magnitude at most 64), when the polynomials would pass the
// size bounds of polynomials, or when the work budget is spent.
std::optional<RationalFunction> sym_as_rational_function(const Expr& e, std::string_view gen);

}  // namespace ko::sym
