// Numeric kernels of ** and %: exact integer and fraction powers under a size
// limit, the double and complex powers with Python's special cases, and
// Python's floored modulo of doubles. The complex power also serves the
// multiprecision layer's complex powers in doubles.
#pragma once

#include <cstdint>

#include "py/ops.h"
#include "py/value.h"

namespace ko {

// base ** n exactly; Unsupported "an integer beyond 64 bits" when
// (bit length of |base| - 1) * n exceeds 4194304.
PyResult int_pow(const mpz_class& base, uint64_t n);
// x ** y: a Float, or a Complex for a negative base and a fractional exponent;
// ZeroDivision for 0.0 to a negative power, Overflow from finite operands.
PyResult float_pow(double x, double y);
// a ** b in doubles; ZeroDivision for zero to a negative or complex power,
// Overflow when finite operands give an infinite or NaN part.
Result<ComplexPair> complex_pow(ComplexPair a, ComplexPair b);
// q ** e exactly, reduced; Unsupported "an exact power beyond 100000" when
// |e| > 100000, ZeroDivision for zero to a negative power.
Result<mpq_class> ratio_pow(const mpq_class& q, int64_t e);
// x % y with the sign of y; ZeroDivision when y is zero.
Result<double> float_mod(double x, double y);

}  // namespace ko
