// The numeric builtins that procedures call directly: float(), int(), abs(),
// complex(), Fraction(), factorial(), the number attributes and atan2, with
// the text readers behind float(text), int(text) and Fraction(text).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "py/float_text.h"
#include "py/value.h"

namespace ko {

// float(x): a Str through py_parse_float_text, any other kind through
// py_to_float.
PyResult py_float(const PyObj& x);
// py_parse_float_text, Python's float() of a text, is declared with the one
// float-text reader (py/float_text.h).

// int(x) in base 10 (truncation toward zero for Float, Fraction and Expr).
PyResult py_int(const PyObj& x);
// The integer that int() gives for a double: an Int below 9.2e18 in
// magnitude, else the exact big integer; NaN and infinities fail.
PyResult py_int_from_double(double d);

// py_abs(x) is declared with the operators (py/ops.h).

// Euclidean norm of two components, exact to within one rounding and free of
// intermediate overflow or underflow. `max` is the larger magnitude and
// `found_nan` whether a component is NaN (an infinite max wins over NaN).
double vector_norm(double v1, double v2, double max, bool found_nan);
// Modulus of the complex re + im*j as abs() gives it; Overflow when it is
// infinite while both parts are finite.
Result<double> complex_modulus(double re, double im);

// complex(x) or complex(re, im).
PyResult py_complex_new(PyArgs args);

// Fraction(x) or Fraction(n, d); always a Fraction.
PyResult fraction_new(PyArgs args);
// A rational from the text syntax of Python's Fraction constructor: an
// optional sign, then "n/d" or a decimal with an optional exponent.
Result<mpq_class> fraction_from_str(std::string_view text);
// The rational named by the shortest decimal text of x (0.1 gives 1/10);
// nothing for an infinity or NaN.
std::optional<mpq_class> fraction_from_float_repr(double x);
// The number a value was written as: a Float's typed number where it
// carries one (typed_rational_of), else the rational of its shortest
// decimal (fraction_from_float_repr: a double written by hand reads back
// as it); an Int or BigInt exactly; nothing for any other kind, an
// infinity or NaN.
std::optional<mpq_class> written_number_of(const PyObj& v);

// math.factorial(n) for an Int n in 0..200000.
PyResult py_factorial(const PyObj& n);
// first * (first+1) * ... * last, balanced so the partial products stay of
// similar size; 1 when last < first. Callers bound the range: the product is
// built without a size check.
mpz_class range_product(int64_t first, int64_t last);

// The attributes .numerator, .denominator, .real and .imag.
PyResult py_attr_numerator(const PyObj& v);
PyResult py_attr_denominator(const PyObj& v);
PyResult py_attr_real(const PyObj& v);
PyResult py_attr_imag(const PyObj& v);

// atan2(y, x) of two real values, as a Float.
PyResult float_atan2(const PyObj& y, const PyObj& x);

}  // namespace ko
