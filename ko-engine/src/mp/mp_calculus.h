// The numeric routines behind mpmath.diff, findroot, zeta, beta, legendre
// and chebyt. They receive arguments already converted by the dispatcher
// where it converts them, and return runtime results.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "py/value.h"

namespace ko {

// Keyword arguments of an mpmath call, in the caller's order.
using MpKwargs = std::span<const std::pair<std::string, PyObj>>;

// f called with one Float, the result converted to a double.
Result<double> call_float_fn(const PyObj& f, double x);

// mpmath.diff(f, point[, orders]) with the keyword n. The positional
// arguments are the dispatcher's slice (f first).
PyResult mpmath_diff(PyArgs args, MpKwargs kwargs);
// Bisection on a two-item bracket with a sign change; a Float.
PyResult mpmath_findroot(const PyObj& f, const PyObj& bracket);
// The Riemann zeta function for real s > 1, in doubles.
PyResult mpmath_zeta(double s);
// B(x, y) = sign * exp(lgamma(x) + lgamma(y) - lgamma(x + y)) with the
// runtime's math.lgamma, the sign taken from those math.gamma values that
// exist; a Float, or Value "beta" when a log-gamma fails.
PyResult mpmath_beta(double x, double y);
// math.lgamma(v), or Value "beta".
Result<double> beta_log_gamma(double v);

enum class OrthoPoly { Legendre, Chebyshev };
// P_n(x) or T_n(x) computed exactly and rounded once to a double; its
// rounds count their work by the sizes of their fractions.
Result<double> orthogonal_poly_value(OrthoPoly kind, uint64_t n, const mpq_class& x);

}  // namespace ko
