// Special-function capabilities of the limits, series and special functions
// group: each implementation takes its inputs in the pack record's order and
// returns its outputs Dict or a refusal; each residual_<key> recomputes the
// value by another route for finish_with_check.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// zeta(s) for s > 1 at 30 digits, as a Float.
PyResult riemann_zeta(PyArgs args);
// Recomputes zeta(s) by a separate Euler-Maclaurin sum in extended precision.
PyResult residual_riemann_zeta(const PyObj& inputs, const PyObj& outputs);

// The gamma family and the error function.
PyResult gamma_function(PyArgs args);     // x
PyResult beta_function(PyArgs args);      // a, b
PyResult regularized_gamma(PyArgs args);  // a, x
PyResult error_function(PyArgs args);     // x
PyResult residual_gamma_function(const PyObj& inputs, const PyObj& outputs);
PyResult residual_beta_function(const PyObj& inputs, const PyObj& outputs);
PyResult residual_regularized_gamma(const PyObj& inputs, const PyObj& outputs);
PyResult residual_error_function(const PyObj& inputs, const PyObj& outputs);

// Bessel functions and orthogonal polynomials.
PyResult bessel_j(PyArgs args);              // n, x
PyResult legendre_polynomial(PyArgs args);   // n, x
PyResult chebyshev_polynomial(PyArgs args);  // n, x
PyResult residual_bessel_j(const PyObj& inputs, const PyObj& outputs);
PyResult residual_legendre_polynomial(const PyObj& inputs, const PyObj& outputs);
PyResult residual_chebyshev_polynomial(const PyObj& inputs, const PyObj& outputs);

}  // namespace ko::calculus
