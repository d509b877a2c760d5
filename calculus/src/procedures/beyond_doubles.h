// Values at a point that a double cannot hold although they are finite:
// exp(710) sin(1) is about 1.9e308, past the largest double, yet the
// divergence of (e^x sin y, e^x cos y, z) there is 1. The 30-digit
// evaluation rounds such a value to an infinite double and calls it "not
// finite"; these helpers ask the balls (whose exponent range is far wider)
// only then, so an ordinary point pays nothing, and let the capability go on
// with what the value is needed for. At the other end, a value below the
// smallest normal double (e^-800) would be shown with only some of its
// digits or as 0: the balls tell such a value from a true 0, and it is
// refused in words.
#pragma once

#include <optional>
#include <string_view>

#include "mp/ball.h"
#include "py/value.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

// Whether an error is the 30-digit evaluation's "the result is not finite":
// a value that overflowed the doubles, or one that is truly infinite.
bool is_not_finite_error(const PyErr& e);

// Value "{subject} is too large for double precision": a finite value,
// settled in balls or big floats, beyond the largest double.
PyErr err_too_large(std::string_view subject = "the result");
// Value "{subject} is too small for double precision": a value that is not
// 0 but lies below the smallest normal double, which holds it with only
// some of its digits (a subnormal) or as 0.
PyErr err_too_small(std::string_view subject = "the result");

// The sign of the value of an attempt in balls: at sym::kFirstBallBits and
// then at four times as many bits while its ball holds 0 and other values,
// up to sym::kMaxBallBits or the work limit; Unknown where none decides,
// nothing where no precision gives a ball (e^(-1e308) is beyond the big
// floats' exponents). e^-1490 (a Hessian's D at x = -745) is Negative at
// the first bits, although its double is 0.
std::optional<BallSign> settled_sign(sym::BallAttempt attempt);

// A value v settled from `attempt` (within 2^-64 of its size, or of
// 2^-1100 below that) as a Float: v where it is a normal double or beyond
// the doubles; below the smallest normal double err_too_small(subject), but
// 0.0 where the balls show the value is 0 or cannot tell it from 0 at any
// precision, and the refusal that it cannot be verified where they give
// no value.
PyResult float_unless_too_small(double v, sym::BallAttempt attempt, std::string_view subject);
// Whether a value is 0 in exact arithmetic, where that tells it at once:
// e - e * 1, cos(pi/2) at the exact point are 0 to sympy, whose balls hold
// 0 at every precision. False says only that it did not tell.
using ExactZero = sym::FnRef<bool()>;
// The same, where a 0 whose ball holds 0 and other values at the first bits
// is asked of `exact_zero` before the balls climb: a textbook 0 of pi or e
// is then shown at once.
PyResult float_unless_too_small(double v, sym::BallAttempt attempt, ExactZero exact_zero, std::string_view subject);

// Value "an intermediate value is too large for the arithmetic used": a
// value on the way to the result that overflows the doubles and that the
// balls cannot settle either (exp(1e154) is beyond their exponent range).
PyErr err_intermediate_too_large();

// "calculus:at"(e, names, c1, ..., ck) as a test that e is defined (and
// real) at the point: where its value is finite but beyond the doubles
// (the balls settle it), e is defined there; where the balls cannot decide,
// err_intermediate_too_large; every other error of the evaluation passes on,
// "the result is not finite" of a true infinity (log at 0) among them.
Status defined_at_point(const PyObj& e, const PyObj& names, const PyObj& point);

// at_point_settled, except that a value the balls settle beyond the doubles
// comes back as an infinite Float of its sign, to be tested against 0 or
// combined in balls (quotient_at_point settles the quotient then). Where
// the balls give nothing, the 30-digit value or its error, but
// err_intermediate_too_large for an overflow the balls cannot decide.
PyResult at_point_settled_or_beyond(const PyObj& e, const PyObj& names, const PyObj& point);

// The 30-digit evaluation's error where the balls gave no value: its "not
// finite" of a value they could not decide is err_intermediate_too_large.
PyErr unsettled_error(PyErr evaluation, bool undecided);

// e at the point with 30 significant digits, as "calculus:at" evaluates it
// (and with its errors, err_intermediate_too_large for an overflow the balls
// cannot decide), but kept as an mpf, whose exponent range has room for
// values beyond the doubles: for comparisons of such values, made at a
// working precision above 53 bits (below it mpf arithmetic gives doubles).
PyResult at_point_mpf(const PyObj& e, const PyObj& names, const PyObj& point);

}  // namespace ko::calculus
