// Closed-form integration of the integrands the model's procedures need:
// polynomials in the variable (coefficients may hold other symbols) and sin,
// cos and exp of a linear argument times a polynomial (integrated by parts,
// degree up to 64) and a factor free of the variable, and sums of such
// terms. Everything else is refused with one message, and the
// callers fall back to numerical quadrature.
#pragma once

#include <span>
#include <string_view>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::sym {

// An antiderivative of e in the named variable, without a constant; or
// Unsupported "integrate of a non-polynomial".
Result<Expr> sym_antiderivative(const Expr& e, std::string_view name);

// The sum of c_i/(i+1) * x**(i+1) over the coefficients c_i (free of x).
Expr sym_integrate_poly_coeffs(std::span<const Expr> coeffs, std::string_view name);

// sympy.integrate(f, args...): each argument a variable or a (variable,
// lower, upper) Tuple, applied left to right; the result expanded.
PyResult sympy_integrate(const Expr& f, PyArgs args);

}  // namespace ko::sym
