// Limits, series, Taylor polynomials and Fourier coefficients: each
// implementation takes its inputs in the pack record's order and returns its
// outputs Dict or a refusal; each residual_<key> is the capability's own
// verification for finish_with_check.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// Limits at a point (both sides) and at +infinity.
PyResult limit_at_point(PyArgs args);     // f, a
PyResult limit_at_infinity(PyArgs args);  // f
PyResult residual_limit_at_point(const PyObj& inputs, const PyObj& outputs);
PyResult residual_limit_at_infinity(const PyObj& inputs, const PyObj& outputs);

// Infinite series of a term in n.
PyResult series_sum(PyArgs args);  // a, k
PyResult ratio_test(PyArgs args);  // a
PyResult residual_series_sum(const PyObj& inputs, const PyObj& outputs);
PyResult residual_ratio_test(const PyObj& inputs, const PyObj& outputs);

// Arithmetic and geometric progressions.
PyResult arithmetic_series_sum(PyArgs args);  // a1, d, n
PyResult geometric_series_sum(PyArgs args);   // a, r
PyResult geometric_partial_sum(PyArgs args);  // a, r, n
PyResult residual_arithmetic_series_sum(const PyObj& inputs, const PyObj& outputs);
PyResult residual_geometric_series_sum(const PyObj& inputs, const PyObj& outputs);
PyResult residual_geometric_partial_sum(const PyObj& inputs, const PyObj& outputs);

// Taylor polynomials and Fourier coefficients.
PyResult taylor_polynomial(PyArgs args);     // f, a, n, x1
PyResult fourier_coefficients(PyArgs args);  // f, L, k
PyResult residual_taylor_polynomial(const PyObj& inputs, const PyObj& outputs);
PyResult residual_fourier_coefficients(const PyObj& inputs, const PyObj& outputs);

}  // namespace ko::calculus
