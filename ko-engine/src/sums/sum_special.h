// Double-precision pieces of the closed-form sums: digamma and Hurwitz zeta
// values, the Bernoulli numbers they rest on, and the two conversions between
// exact rationals and doubles.
//
// An approximate value enters an exact answer only through exact_from_f64,
// as the rational its shortest round-trip decimal text names. The special
// functions are evaluated in a fixed order, because the last bits of their
// doubles decide which rational that is.
#pragma once

#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <vector>

#include "py/result.h"

namespace ko::sums {

// numerator / denominator, each rounded to the nearest double first (an
// integer of 2^1024 or more becomes an infinity, so two huge parts give NaN).
double ratio_approx_f64(const mpq_class& q);

// The rational named by the shortest decimal text of x (0.1 gives 1/10);
// Unsupported "summation: a value that is not finite" for NaN and infinities.
Result<mpq_class> exact_from_f64(double x);

// B_0 .. B_m with B_1 = -1/2, recomputed on every call.
std::vector<mpq_class> bernoulli_numbers(uint32_t m);

// B_2k / (2k)! for k = 1..6 as doubles: the Euler-Maclaurin tail weights.
std::array<double, 6> bernoulli_em_coeffs();

// psi(x) for x > 0: shifted above 20, then the asymptotic series. NaN for
// any other x.
double digamma_f64(double x);

// sum over k >= 0 of (q + k)^(-s), for s > 1 and q > 0; NaN otherwise.
double hurwitz_zeta_f64(double s, double q);

}  // namespace ko::sums
