// mpmath.taylor: the Taylor coefficients of a compiled one-variable function
// about a point, from its expression, in doubles.
#pragma once

#include <cstdint>

#include "py/value.h"

namespace ko {

// [c_0, ..., c_n] as Floats, c_k = f^(k)(x0) / k!. A function value with no
// expression, or one of several variables, is refused; a failed evaluation
// gives the evaluator's error.
PyResult mpmath_taylor(const PyObj& f, double x0, uint64_t n);

}  // namespace ko
