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
// Q(a, x) = 1 - P for a > 0: the power series below x = a + 1 and the Lentz
// continued fraction above, each computing the smaller of the two directly,
// in double-double, times their common factor x^a e^-x / Gamma(a) taken in
// big floats (its exponent loses the relative precision of terms as large
// as a ln x), so that each comes out as the double nearest its value. Near
// x = a both expansions need some sqrt(a) steps, counted as work;
// converged is false when the bound on them (enough for a around 10^12) or
// the work limit was reached, and then `too_costly` says so: the value
// exists, but taking it costs more than a request may spend (a step that
// has no value, i (i - a) past the largest double, leaves it false).
// q_from_p marks a Q formed as 1 - P (the series), whose relative digits
// are lost where P is near 1 (a far below 1): see gamma_p_ball. `direct`
// is the part computed directly (P where q_from_p, else Q) in big floats,
// which hold it below the doubles too (P of 1e6 at 5e5 is 1.4e-83886); it
// is 0 only beyond their range, where `log_direct`, its natural logarithm,
// still gives its size (P of 2e12 at 1e12 is about 1.1e-167765509431).
struct GammaPQ {
  double p = 0, q = 1;
  bool converged = true;
  bool too_costly = false;
  bool q_from_p = false;
  BigFloat direct = BigFloat::from_si(0, 64);
  BigFloat log_direct = BigFloat::from_si(0, 64);
};
GammaPQ gamma_pq(double a, double x);

// P(a, x) as a ball at p bits, by the same power series,
// P = x^a e^-x / Gamma(a + 1) * sum_{n >= 0} x^n / ((a + 1) ... (a + n)),
// with the bound of the series' tail in the radius; for 0 < x < a + 1,
// where each term after the first shrinks. A caller near P = 1 takes 1 - P
// from it at the bits that cancellation needs. Its operations count as
// work; a ball that is not finite when the series runs past gamma_pq's
// bound on its steps or the work limit.
Ball gamma_p_ball(double a, double x, uint64_t p);
// The same with a and x given as balls A and X (numbers no double holds,
// 0.3 as typed), a and x their doubles, which steer the series.
Ball gamma_p_ball(const Ball& A, const Ball& X, double a, double x, uint64_t p);
// What a caller answers when gamma_pq did not converge.
PyErr err_incomplete_gamma_not_converged();

// ln Gamma(a) at the given precision, counted as work.
BigFloat log_gamma(double a, uint64_t bits);
BigFloat log_gamma(const BigFloat& a, uint64_t bits);

// The integral of t^(z-1) e^-t from a to b (a > b gives the negated swapped
// integral), divided by gamma(z) when regularized.
Result<double> mpmath_gammainc(double z, double a, double b, bool regularized);

// What mpmath.gamma and mpmath.factorial answer where math.gamma fails.
PyErr gamma_error();
PyErr factorial_error();

}  // namespace ko
