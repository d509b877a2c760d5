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
// identity between them (sin(2x) = 2 sin(x) cos(x)) is not made visible
// here (sym_trig_expanded makes it so).
Expr sym_pythagorean_form(const Expr& e);

// e with sin, cos, sinh, cosh and exp of each argument (of up to four
// terms) taken apart by the addition formulas into the values of the unit
// angles that all of e's arguments share: for each term's atom (the term
// without its rational coefficient, 1 for a constant), the greatest
// rational dividing every coefficient it takes, each argument then a sum of
// whole multiples (up to 8) of units. sin(2x) is 2 sin(x) cos(x), exp(x - y)
// is exp(x) exp(y)^-1, and sin(2x + 2) beside sin(x + 1) is written in
// sin(x), cos(x), sin(1) and cos(1); each sine or cosine of a multiple as a
// polynomial with each cosine at most once. Equal to e wherever e is
// defined.
Expr sym_trig_expanded(const Expr& e);

// Whether e is 0 as written: once positive constant factors come out of its
// roots (sym_constants_out_of_powers), sym_vanishes_identically of e, of
// its Pythagorean form, or of the Pythagorean form of its addition formulas
// taken apart (sym_trig_expanded), each multiplied-out term's powers of
// cosines beyond the first rewritten as the Pythagorean form writes them.
// False says nothing; fails only with the work limit.
Result<bool> sym_vanishes_as_written(const Expr& e);

}  // namespace ko::sym
