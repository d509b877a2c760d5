// Integrands whose derivative is 0 as written: on an interval where such an
// integrand is continuous it is one constant, whatever identity makes it so
// (atan(x) + atan(1/x) - pi/2 is 0 for x > 0 and -pi for x < 0, asin(x) +
// acos(x) - pi/2 is 0 on [-1, 1], and their derivatives are rational
// functions that multiply out to 0). Its integral over [a, b] is (b - a)
// f(c) and a rule's sum f(c) times its weights' total, for any c there, so
// a ball of f at one point bounds either: where f is 0, within half the
// smallest double of 0 at a little over a thousand bits, where sums of its
// values keep only the rounding of parts that cancel and never settle. A
// factor of the integrand that is such a constant comes out of its
// integral the same way.
#pragma once

#include <gmpxx.h>

#include <optional>

#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko::calculus {

// The integral of e (in var) from a to b, the ends as typed, where e is
// known continuous on the interval and its derivative is 0 as written:
// (b - a) e(m) at the middle m, 0 where its ball lies within 2^-1075 of 0
// (the nearest double of an integral of a 0 is 0), else the ball's middle
// where the ball holds every digit it shows (ball_settles_output). Where e is c g, c the factors of e whose
// derivative is 0 as written ((atan(x) + atan(1/x) - pi/2) e^x), and c is
// continuous on the interval too: 0 where c(m) times a bound of the
// integral of |g| that balls prove lies within 2^-1075 of 0. Nothing
// otherwise.
Result<std::optional<BigFloat>> constant_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b);

// Whether e (in var) is one constant over [a, b] (the ends as typed) that
// `scale` times lies within 2^-1075 of 0: e's derivative is 0 as written,
// e is continuous on [a, b], and the ball of scale times e at the middle
// lies there. A rule's sum of e with weights whose sizes add up to at most
// `scale` then lies there too, and so does any integral of e that scale
// bounds.
Result<bool> constant_within_zero(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                  const mpq_class& scale);

}  // namespace ko::calculus
