// str() and repr() texts, exactly as Python writes them.
#pragma once

#include <string>
#include <string_view>

#include "py/value.h"

namespace ko {

std::string py_str(const PyObj& v);   // str(v); never fails
std::string py_repr(const PyObj& v);  // repr(v); never fails
std::string py_float_repr(double x);  // repr of a double ("0.1", "1e+16", "inf")
std::string py_str_quote(std::string_view text);  // repr of a text, quotes included
Result<std::string> py_bigint_decimal(const mpz_class& v);  // with the 4300-digit limit
std::string py_complex_part_repr(double x);
// Value "Exceeds the limit (4300 digits) for integer string conversion; ..."
PyErr err_int_digit_limit();

}  // namespace ko
