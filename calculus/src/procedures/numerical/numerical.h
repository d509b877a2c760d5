// The numerical-methods capabilities and their checks' verifications.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// Integrals by rules: f, a, b, n.
PyResult left_riemann_sum(PyArgs args);
PyResult right_riemann_sum(PyArgs args);
PyResult midpoint_rule(PyArgs args);
PyResult trapezoid_rule(PyArgs args);
PyResult simpson_rule(PyArgs args);
PyResult gauss_legendre(PyArgs args);
// f, x0, n.
PyResult newton_method(PyArgs args);
// f, a, h, method.
PyResult numerical_derivative(PyArgs args);

PyResult residual_left_riemann_sum(const PyObj& inputs, const PyObj& outputs);
PyResult residual_right_riemann_sum(const PyObj& inputs, const PyObj& outputs);
PyResult residual_midpoint_rule(const PyObj& inputs, const PyObj& outputs);
PyResult residual_trapezoid_rule(const PyObj& inputs, const PyObj& outputs);
PyResult residual_simpson_rule(const PyObj& inputs, const PyObj& outputs);
PyResult residual_gauss_legendre(const PyObj& inputs, const PyObj& outputs);
PyResult residual_newton_method(const PyObj& inputs, const PyObj& outputs);
PyResult residual_numerical_derivative(const PyObj& inputs, const PyObj& outputs);

}  // namespace ko::calculus
