// The independent re-integration that the integral checks share: the
// integrand text is read and compiled again and integrated by the composite
// Gauss-Legendre rule in double precision, a rule and a precision that the
// procedures' own tanh-sinh quadrature does not use.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// The integral of `text` over [a, b] (oriented: a > b gives the negated
// value). `names` lists the variable names of the text (a Tuple of Str);
// `post`, when true, is a function value post(F, x) whose result is
// integrated in place of F(x), F being the compiled integrand. Errors of any
// step come back unchanged.
PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post);

// The common case: the text in x, no post-processing.
PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b);

// The same integral of an expression already read in the variables `names`.
// Checks that combine several inputs read each text alone and combine the
// expressions, so no input can change the structure of another.
PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post);
PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b);

}  // namespace ko::calculus
