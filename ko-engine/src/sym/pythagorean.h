// An expression rewritten so that the Pythagorean identities become
// cancellations of a rational function: tan, sec, csc and cot as quotients
// of sin and cos, tanh as sinh / cosh, and every whole power of a cosine
// beyond the first as powers of 1 - sin^2 (of cosh, 1 + sinh^2). What is 0
// by those identities (sin(x)^2 + cos(x)^2 - 1, tan(x) cos(x) - sin(x),
// cosh(x)^2 - sinh(x)^2 - 1) then multiplies out to 0 (sym_vanishes_identically).
#pragma once

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sym {

// e with the rewrites above applied at every level, equal to e wherever e
// is defined; a sine or cosine of another argument is another atom, and an
// identity between them (sin(2x) = 2 sin(x) cos(x)) is not made visible.
Expr sym_pythagorean_form(const Expr& e);

// e with sin, cos, sinh, cosh and exp of a sum (of up to four terms) or of
// a whole multiple (up to 8) taken apart by the addition formulas: sin(2x)
// is 2 sin(x) cos(x), exp(x - y) is exp(x) exp(y)^-1. Equal to e wherever e
// is defined.
Expr sym_trig_expanded(const Expr& e);

// Whether e is 0 as written: sym_vanishes_identically of e, of its
// Pythagorean form, or of the Pythagorean form of its addition formulas
// taken apart (sym_trig_expanded). False says nothing; fails only with the
// work limit.
Result<bool> sym_vanishes_as_written(const Expr& e);

}  // namespace ko::sym
