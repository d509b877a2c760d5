// The math and cmath modules by function name, with the runtime's own gamma,
// log-gamma and complex elementary functions.
#pragma once

#include <string_view>
#include <utility>

#include "py/value.h"

namespace ko {

// math.<name>(x) for the one-argument functions of Python's math module.
PyResult call_math(std::string_view name, const PyObj& x);
// cmath.<name>(z); only the first argument is read.
PyResult call_cmath(std::string_view name, PyArgs args);

// The Lanczos sum of the gamma approximation (x > 0).
double lanczos_sum(double x);
// sin(pi * x) for finite x, exact at the integers and half-integers.
double sin_pi(double x);

// The double nearest k pi / d, for a whole number k: pi is carried in two
// doubles, so that the multiple is right to its last digit and a break of a
// formula at the number itself lies between this double and one beside it.
double pi_multiple(double k, double d);

// A complex number as (real part, imaginary part).
using ComplexParts = std::pair<double, double>;

namespace math {

// Gamma and the logarithm of its magnitude, with the digits of Python's math
// module. A pole or a negative integer fails with Value "math domain error",
// a result beyond the double range with Overflow.
Result<double> gamma(double x);
Result<double> lgamma(double x);

}  // namespace math

namespace cmath {

// The complex kernels. Each refuses an infinite or NaN part with Unsupported
// "cmath.<name> of an infinite or nan argument".
Result<ComplexParts> exp(double re, double im);
Result<ComplexParts> log(double re, double im);
Result<ComplexParts> sqrt(double re, double im);
Result<ComplexParts> sinh(double re, double im);
Result<ComplexParts> cosh(double re, double im);
Result<ComplexParts> tanh(double re, double im);
Result<ComplexParts> asinh(double re, double im);
Result<ComplexParts> acosh(double re, double im);
Result<ComplexParts> atanh(double re, double im);
Result<ComplexParts> acos(double re, double im);

}  // namespace cmath

}  // namespace ko
