// The integral over an interval so short that the integrand's Taylor
// polynomial about the middle integrates to it in every digit a double
// holds: shown so by a bound of the next derivative over the whole interval,
// not assumed. An interval one or two doubles wide cancels every digit of x - a
// in the quadrature's nodes, which can drive its error estimate and the
// integrand's evaluation through thousands of bits; here two ball
// evaluations answer instead.
#pragma once

#include <optional>
#include <utility>

#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko::calculus {

// The integral of e (an expression in the variable var, a symbol or its
// name) from a to b (oriented: a > b gives the negated value), when [a, b]
// is at most kShortIntervalWidth of its own magnitude wide and the integral
// of e's Taylor polynomial about the middle, with the bound of what it
// leaves out (from e's Taylor jet taken in balls over the whole interval)
// and its own rounding, is within 2^-64 of its value, as an output: a Float,
// or where it is not 0 but lies below the smallest normal double (sin(x)
// over two doubles at 1e-300 is 2e-616) its settled value (output_value).
// Nothing otherwise (a wider interval, e not smooth or not defined on all
// of [a, b], a bound too loose, an end that is not a number), and the
// caller integrates as usual.
std::optional<PyResult> short_interval_quad(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b);

// short_interval_quad's integral I with s I beside it (a volume pi I, a
// surface 2 pi I), each an output settled in balls on its own, so that s I
// is rounded once. Nothing where short_interval_quad gives nothing.
std::optional<Result<std::pair<PyObj, PyObj>>> short_interval_scaled_quad(const PyObj& e, const PyObj& var,
                                                                          const PyObj& a, const PyObj& b,
                                                                          const BigFloat& s);

// The mean of e over [a, b], the integral divided by b - a, settled in its
// own digits where short_interval_quad gives the integral: the mean of
// sin(x) over two doubles at 1e-300 is 1e-300 although the integral is
// below the doubles. Nothing as above.
std::optional<PyResult> short_interval_mean(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b);

// Relative width below which an interval counts as short.
inline constexpr double kShortIntervalWidth = 0x1p-24;

}  // namespace ko::calculus
