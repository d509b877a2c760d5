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

// Whether e is 0 as written: sym_vanishes_identically of e, or of its
// Pythagorean form. False says nothing; fails only with the work limit.
Result<bool> sym_vanishes_as_written(const Expr& e);

}  // namespace ko::sym
