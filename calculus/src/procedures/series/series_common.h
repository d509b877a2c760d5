// What the limits, series and special-function procedures share: the guards
// on their number inputs, the reading of the symbolic engines' answers, the
// exact rationals of typed decimals, and the evaluation of a fresh parse of
// an expression in big floats.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string_view>

#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus::series {

// float(v) when it is finite, else the Value error `refusal`.
Result<double> finite_number(const PyObj& v, const char* refusal);
// int(v) when lo <= v <= hi, else the Value error `refusal`.
Result<int64_t> int_in_range(const PyObj& v, int64_t lo, int64_t hi, const char* refusal);

// The symbolic engines answer a case their method does not model with an
// Unsupported error (is_uncovered); for the user that is a refusal with
// `refusal` as its text. The work limit and every other result pass
// unchanged.
bool is_uncovered(const PyResult& r);
PyResult uncovered_as_refusal(PyResult r, const char* refusal);

// Whether a value is the expression zoo (complex infinity), or nan.
bool is_complex_infinity(const PyObj& v);
bool is_undefined_value(const PyObj& v);

// A constant expression evaluated at 30 digits and rounded once, as a
// finite Float ("the result is not finite" otherwise).
PyResult value_at_30_digits(const PyObj& constant);

// The exact rational of the shortest decimal that reads back as x (0.1 is
// 1/10): a typed decimal taken at its word. x must be finite.
mpq_class decimal_rational(double x);

// The shortest decimal of x as a big float of `bits` precision, so that a
// check sees the same point as an exact computation that read the decimal.
BigFloat decimal_bigfloat(double x, uint64_t bits);

// e with the one symbol `name` bound to `at`, evaluated at the calling
// thread's working precision; false when it has no finite real value there.
bool eval_at_bigfloat(const sym::Expr& e, std::string_view name, const BigFloat& at, BigFloat& out);

}  // namespace ko::calculus::series
