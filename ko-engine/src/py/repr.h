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
// A text the user gave, as a message shows it: its repr, followed by the
// code points of its characters beyond ASCII ("'ф' (U+0444)"; the first 8
// distinct ones, then how many more), since a screen may lack the glyph or
// draw one that looks like another (Cyrillic а and Latin a). Pure ASCII is
// the repr alone.
std::string quote_naming_code_points(std::string_view text);
Result<std::string> py_bigint_decimal(const mpz_class& v);  // with the 4300-digit limit
std::string py_complex_part_repr(double x);
// Value "Exceeds the limit (4300 digits) for integer string conversion; ..."
PyErr err_int_digit_limit();

}  // namespace ko
