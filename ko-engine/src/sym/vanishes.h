// Whether an expression is 0 as a rational function of what it is built
// of: its sums multiplied out over their common denominators, with every
// function value, root and constant taken as an atom (whose argument is
// multiplied out as well). An integrand written
// as (x + 1)^2 - x^2 - 2x - 1, or a curl such as Q_x - P_y of the vortex
// field, is then 0 itself, and its integral 0 exactly, where sums of its
// values would keep only the rounding of parts that cancel.
#pragma once

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sym {

// True where e is 0 wherever it is defined, as the multiplied-out numerator
// of e over its denominators shows. False says nothing: sin(x)^2 + cos(x)^2
// - 1 is 0 too, by an identity this test does not know, and a sum too large
// to multiply out is not judged. Fails only with the work limit.
// With `reduce`, each term of the multiplied-out numerator is rewritten by
// it and the numerator multiplied out again before it is judged: a
// rewrite that holds wherever e is defined and brings each term to one
// form of several (cos(x)^2 as 1 - sin(x)^2, sym_pythagorean_form) makes
// the test see identities between those forms, however the products that
// give rise to them were written.
using TermRewrite = Expr (*)(const Expr&);
Result<bool> sym_vanishes_identically(const Expr& e, TermRewrite reduce = nullptr);

// Whether e may be 0 as written, as its shape tells: a sum may be; a
// product only where a factor may be, a power where its base may be (a
// negative power never); e^u and cosh(u) never are, |u|, sinh(u), tanh(u),
// asin(u) and atan(u) only where u may be, and another function's value
// only where its argument holds a sum (cos(x) is 0 only at points). A test
// of a zero as written need look no further where this is false.
bool sym_may_vanish(const Expr& e);

}  // namespace ko::sym
