// The multivariable and vector calculus capabilities: each implementation
// takes its inputs in the pack record's order and returns its outputs Dict or
// a refusal; each residual_<key> is the capability's own verification for
// finish_with_check. The input helpers at the top are shared by several of
// them.
#pragma once

#include "procedures/xyz_polynomials.h"
#include "py/value.h"

namespace ko::calculus {

// ---- Shared input helpers ------------------------------------------------------

// ("x", "y") for a point of two coordinates, ("x", "y", "z") for three, else
// Value "the point needs 2 or 3 coordinates". The point itself is untouched.
PyResult parse_point(const PyObj& p);
// The Tuple (List of parsed components, names): P and Q over ("x", "y") when
// R is None, all three over ("x", "y", "z") otherwise. The first component
// that does not parse ends the call with its error.
PyResult parse_field3(const PyObj& P, const PyObj& Q, const PyObj& R);
// The per-thread Dict from "x", "y", "z", "t", "u", "v", "r", "theta", "n" to
// their symbols.
PyResult sym_table();
// The per-thread symbol z.
PyResult sym_z();
// The per-thread Tuple ("x", "y", "z").
PyResult names_xyz();
// A Function value that, called with (expr, var), answers the exact
// derivative of expr in var evaluated at `point` (coordinates in the order of
// `names`) by "calculus:at".
PyObj partial_at_fn(PyObj names, PyObj point);
// The exact derivative of expr in var, once defined_at_point has found it
// defined at the point (its errors pass on; a value beyond the doubles is
// defined): a term that a combination then takes in balls.
PyResult partial_defined_at(const PyObj& expr, const PyObj& var, const PyObj& names, const PyObj& point);

// ---- Derivatives at a point ----------------------------------------------------

PyResult partial_derivative(PyArgs args);      // f, var, p
PyResult gradient(PyArgs args);                // f, p
PyResult directional_derivative(PyArgs args);  // f, p, u
PyResult tangent_plane(PyArgs args);           // f, p
PyResult laplacian(PyArgs args);               // f, p
PyResult residual_partial_derivative(const PyObj& inputs, const PyObj& outputs);
PyResult residual_gradient(const PyObj& inputs, const PyObj& outputs);
PyResult residual_directional_derivative(const PyObj& inputs, const PyObj& outputs);
PyResult residual_tangent_plane(const PyObj& inputs, const PyObj& outputs);
PyResult residual_laplacian(const PyObj& inputs, const PyObj& outputs);

// The gradient implementation as the directional derivative and the tangent
// plane call it.
PyResult gradient_of(const PyObj& f, const PyObj& p);

// ---- Vector fields ---------------------------------------------------------------

PyResult divergence(PyArgs args);  // P, Q, R, p
PyResult curl(PyArgs args);        // P, Q, R, p
PyResult residual_divergence(const PyObj& inputs, const PyObj& outputs);
PyResult residual_curl(const PyObj& inputs, const PyObj& outputs);

// ---- Jacobian and the second derivative test -----------------------------------

PyResult jacobian_determinant(PyArgs args);    // xu, yv, p
PyResult hessian_classification(PyArgs args);  // f, p
PyResult residual_jacobian_determinant(const PyObj& inputs, const PyObj& outputs);
PyResult residual_hessian_classification(const PyObj& inputs, const PyObj& outputs);
// 0.0 when a == b, else 1.0.
PyObj classification_mismatch(const PyObj& a, const PyObj& b);

// ---- Double integrals ------------------------------------------------------------

PyResult double_integral_rectangle(PyArgs args);  // f, a, b, c, d
PyResult double_integral_region(PyArgs args);     // f, a, b, g1, g2
PyResult surface_area_graph(PyArgs args);         // f, a, b, c, d
PyResult greens_theorem(PyArgs args);             // P, Q, a, b, c, d
PyResult residual_double_integral_rectangle(const PyObj& inputs, const PyObj& outputs);
PyResult residual_double_integral_region(const PyObj& inputs, const PyObj& outputs);
PyResult residual_surface_area_graph(const PyObj& inputs, const PyObj& outputs);
PyResult residual_greens_theorem(const PyObj& inputs, const PyObj& outputs);

// ---- Integrals over a box --------------------------------------------------------

PyResult triple_integral_box(PyArgs args);     // f, x0, x1, y0, y1, z0, z1
PyResult divergence_theorem_box(PyArgs args);  // P, Q, R, x0, x1, y0, y1, z0, z1
PyResult residual_triple_integral_box(const PyObj& inputs, const PyObj& outputs);
PyResult residual_divergence_theorem_box(const PyObj& inputs, const PyObj& outputs);

}  // namespace ko::calculus
