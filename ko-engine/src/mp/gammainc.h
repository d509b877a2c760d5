// The exponential integral E1 in big floats and the generalized incomplete
// gamma integral in doubles, with the errors of mpmath.gamma and
// mpmath.factorial at the poles.
#pragma once

#include <cstdint>

#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko {

// Euler's constant to 100 significant digits (about 332 bits).
extern const char* const kEulerGammaDigits;

// mpmath.e1(x) for real x >= 0 at the working precision (at most 300 bits):
// a Float below 54 bits, an mpf from 54 bits on.
PyResult mpmath_e1(const PyObj& x);

// The regularized lower and upper incomplete gamma functions P(a, x) and
// Q(a, x) = 1 - P for a > 0, in doubles: the power series below x = a + 1
// and the Lentz continued fraction above, each computing the smaller of the
// two directly. Their common factor x^a e^-x / Gamma(a) is taken in big
// floats, since its exponent loses the relative precision of terms as large
// as a ln x. Near x = a both expansions need some sqrt(a) steps; converged is
// false when the bound on them (enough for a around 10^12) was reached.
struct GammaPQ {
  double p = 0, q = 1;
  bool converged = true;
};
GammaPQ gamma_pq(double a, double x);
// What a caller answers when gamma_pq did not converge.
PyErr err_incomplete_gamma_not_converged();

// ln Gamma(a) at the given precision.
BigFloat log_gamma(double a, uint64_t bits);

// The integral of t^(z-1) e^-t from a to b (a > b gives the negated swapped
// integral), divided by gamma(z) when regularized.
Result<double> mpmath_gammainc(double z, double a, double b, bool regularized);

// What mpmath.gamma and mpmath.factorial answer where math.gamma fails.
PyErr gamma_error();
PyErr factorial_error();

}  // namespace ko
