// The exponential integral E1 in big floats and the generalized incomplete
// gamma integral in doubles, with the errors of mpmath.gamma and
// mpmath.factorial at the poles.
#pragma once

#include "py/value.h"

namespace ko {

// Euler's constant to 100 significant digits (about 332 bits).
extern const char* const kEulerGammaDigits;

// mpmath.e1(x) for real x >= 0 at the working precision (at most 300 bits):
// a Float below 54 bits, an mpf from 54 bits on.
PyResult mpmath_e1(const PyObj& x);

// The regularized lower and upper incomplete gamma functions P(a, x) and
// Q(a, x) in doubles; P + Q = 1 up to rounding.
struct GammaPQ {
  double p = 0, q = 1;
};
GammaPQ gamma_pq(double a, double x);

// The integral of t^(z-1) e^-t from a to b (a > b gives the negated swapped
// integral), divided by gamma(z) when regularized.
Result<double> mpmath_gammainc(double z, double a, double b, bool regularized);

// What mpmath.gamma and mpmath.factorial answer where math.gamma fails.
PyErr gamma_error();
PyErr factorial_error();

}  // namespace ko
