// Q(a, x) = Gamma(a, x) / Gamma(a) in balls at exact a > 0 and x > 0, by
// the roads that stand where MPFR's incomplete gamma slows past any bound
// its cost could be charged by: x in the thousands against a far smaller a
// (a = 1/2 at x = 9999 takes it five seconds) and an a so small that its
// exponent runs to thousands of bits (1e-2000 at x = 3, five seconds; at
// 1e-10000 the memory grows for minutes). Each road encloses Q with a
// proven bound on what it leaves out, so its ball holds the exact value.
#pragma once

#include <cstdint>
#include <optional>

#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "py/result.h"

namespace ko::calculus {

// Q at the exact numbers a and x, at p bits: for x past some dozens and at
// least twice a, by the asymptotic series of Gamma(a, x), whose remainder
// is at most its first neglected term once past a - 1 terms; for a far
// below 2^-p, between x^a E1(x) / Gamma(a) and e^-a E1((1 - a) x) /
// Gamma(a), as t^a lies between x^a and e^(a (t - 1)) for t >= x. Nothing
// where neither road stands (MPFR's incomplete gamma is then quick), or the
// series does not close in. Each term and function is charged as work.
Result<std::optional<Ball>> upper_gamma_ball(const BigFloat& a, const BigFloat& x, uint64_t p);

}  // namespace ko::calculus
