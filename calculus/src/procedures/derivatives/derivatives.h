// The derivative capabilities: each implementation takes its inputs in the
// pack record's order and returns its outputs Dict or a refusal; each
// residual_<key> is the capability's own verification for finish_with_check.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// Derivatives at a point.
PyResult derivative_at_point(PyArgs args);         // f, a
PyResult second_derivative_at_point(PyArgs args);  // f, a
PyResult nth_derivative_at_point(PyArgs args);     // f, n, a
PyResult residual_derivative_at_point(const PyObj& inputs, const PyObj& outputs);
PyResult residual_second_derivative_at_point(const PyObj& inputs, const PyObj& outputs);
PyResult residual_nth_derivative_at_point(const PyObj& inputs, const PyObj& outputs);

// Curvature and motion.
PyResult curvature(PyArgs args);              // f, a
PyResult velocity_acceleration(PyArgs args);  // s, t0
PyResult residual_curvature(const PyObj& inputs, const PyObj& outputs);
PyResult residual_velocity_acceleration(const PyObj& inputs, const PyObj& outputs);

// Tangent, normal and linear approximation.
PyResult tangent_line(PyArgs args);          // f, a
PyResult normal_line(PyArgs args);           // f, a
PyResult linear_approximation(PyArgs args);  // f, a, x1
PyResult residual_tangent_line(const PyObj& inputs, const PyObj& outputs);
PyResult residual_normal_line(const PyObj& inputs, const PyObj& outputs);
PyResult residual_linear_approximation(const PyObj& inputs, const PyObj& outputs);

// Implicit differentiation.
PyResult implicit_derivative(PyArgs args);  // F, p
PyResult residual_implicit_derivative(const PyObj& inputs, const PyObj& outputs);

// Rates: the secant slope and the derivative of an integral.
PyResult average_rate_of_change(PyArgs args);  // f, a, b
PyResult ftc_derivative(PyArgs args);          // f, a, g, x0
PyResult residual_average_rate_of_change(const PyObj& inputs, const PyObj& outputs);
PyResult residual_ftc_derivative(const PyObj& inputs, const PyObj& outputs);

// Polynomial critical and inflection points.
PyResult critical_points_classify(PyArgs args);  // f
PyResult inflection_points(PyArgs args);         // f
PyResult residual_critical_points_classify(const PyObj& inputs, const PyObj& outputs);
PyResult residual_inflection_points(const PyObj& inputs, const PyObj& outputs);

// Polynomials on a closed interval.
PyResult extrema_on_interval(PyArgs args);  // f, a, b
PyResult mean_value_theorem(PyArgs args);   // f, a, b
PyResult residual_extrema_on_interval(const PyObj& inputs, const PyObj& outputs);
PyResult residual_mean_value_theorem(const PyObj& inputs, const PyObj& outputs);

}  // namespace ko::calculus
