// Powers of a positive constant multiple taken apart: (c u)^p written as
// c^p u^p, so that sqrt(4x) is 2 sqrt(x), (8x)^(1/3) is 2 x^(1/3) and
// sqrt(2x + 2) is sqrt(2) sqrt(x + 1), and an expression that is 0 once
// they are (sqrt(4x) - 2 sqrt(x)) multiplies out to 0.
//
// For c > 0 the rewrite holds for the principal branch wherever the power
// is defined, whatever the sign of u: the argument of c u is that of u, so
// log(c u) = log(c) + log(u) and (c u)^p = e^(p log c) e^(p log u). Where u
// is negative and p not an integer neither side is real, and neither is
// called real by the rewrite; at u = 0 both are 0 (p > 0) or both
// undefined. A negative c keeps its sign inside: (-4x)^(1/2) is
// 2 (-x)^(1/2).
#pragma once

#include "sym/expr.h"

namespace ko::sym {

// e with each power whose exponent is a constant other than an integer,
// and whose base is a product with a positive constant factor (a rational
// other than 1 or -1, pi, e, a positive constant's root) or a sum whose
// rational coefficients share a factor other than 1, written as that
// factor's power times the rest's; at every level, inner powers first.
Expr sym_constants_out_of_powers(const Expr& e);

}  // namespace ko::sym
