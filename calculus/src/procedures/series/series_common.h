// What the limits, series and special-function procedures share: the guards
// on their number inputs, the reading of the symbolic engines' answers, and
// the evaluation of a fresh parse of an expression in big floats.
#pragma once

#include <cstdint>
#include <string_view>

#include "mp/bigfloat.h"
#include "procedures/typed_number.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus::series {

// float(v) when it is finite, else the Value error `refusal`.
Result<double> finite_number(const PyObj& v, const char* refusal);
// v as typed (TypedNumber) when it is finite, else the Value error `refusal`.
Result<TypedNumber> finite_typed(const PyObj& v, const char* refusal);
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

// A function of MPFR's of one argument, correctly rounded in the mode given.
using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
// What one evaluation of such a function costs at p bits, in work steps.
using StepsAtBits = uint64_t (*)(uint64_t p);

// fn at the number typed for x (x itself where it carries none), with every
// digit its nearest double shows: fn at the p-bit numbers on either side of
// the typed number (at the number itself where p bits hold it), with the
// roundings MPFR reports, encloses the value, widened by a unit of p bits
// for a turn of fn between them; from 64 bits, at twice as many until both
// ends of the enclosure have one nearest double, up to 4096 bits. The value
// as a big float, which may lie beyond the doubles (it is infinite only
// beyond the big floats' range); the work limit's error, or "the value
// cannot be verified at this point" where no precision decides (a pole
// lies inside).
Result<BigFloat> typed_function_value(MpfrUnary fn, const TypedNumber& x, StepsAtBits steps);

// e with the one symbol `name` bound to `at`, evaluated at the calling
// thread's working precision; false when it has no finite real value there.
bool eval_at_bigfloat(const sym::Expr& e, std::string_view name, const BigFloat& at, BigFloat& out);

}  // namespace ko::calculus::series
