// The exponential integral E1 in big floats, the regularized incomplete
// gamma functions and the generalized incomplete gamma integral in doubles
// (P also in balls), with the errors of mpmath.gamma and mpmath.factorial
// at the poles.
#pragma once

#include <cstdint>

#include "mp/ball.h"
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
// q_from_p marks a Q formed as 1 - P (the series), whose relative digits
// are lost where P is near 1 (a far below 1): see gamma_p_ball.
struct GammaPQ {
  double p = 0, q = 1;
  bool converged = true;
  bool q_from_p = false;
};
GammaPQ gamma_pq(double a, double x);
// x^a e^-x / Gamma(a), or / Gamma(a + 1) when `over_a`, in big floats with
// bits for an exponent of up to a ln x; 0 or infinite only beyond the big
// floats' own range.
BigFloat gamma_common_factor(double a, double x, bool over_a);
// The continued fraction h of Q = x^a e^-x / Gamma(a) h for x >= a + 1 (a
// double near 1/x), by Lentz's method as gamma_pq takes it, so that a Q
// below the doubles can be formed in big floats; NaN where it does not
// settle within gamma_pq's bound on its steps.
double gamma_q_fraction(double a, double x);

// P(a, x) as a ball at p bits, by the same power series,
// P = x^a e^-x / Gamma(a + 1) * sum_{n >= 0} x^n / ((a + 1) ... (a + n)),
// with the bound of the series' tail in the radius; for 0 < x < a + 1,
// where each term after the first shrinks. A caller near P = 1 takes 1 - P
// from it at the bits that cancellation needs. A ball that is not finite
// when the series runs past gamma_pq's bound on its steps.
Ball gamma_p_ball(double a, double x, uint64_t p);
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
