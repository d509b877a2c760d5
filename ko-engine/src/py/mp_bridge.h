// What the value runtime asks of the multiprecision layer for Mpf values.
#pragma once

#include <optional>
#include <string_view>

#include "py/value.h"

namespace ko {

// Whether an Mpf value is zero (NaN and infinities are not).
bool mpf_value_is_zero(const PyObj& m);
// Nearest double of an Mpf value (+0.0 for a negative zero). Never fails.
double mpf_to_f64(const PyObj& m);
// Compare a and b as big floats when either is an Mpf: -1, 0, 1, or nothing
// when unordered (a NaN, or an operand that does not convert).
std::optional<int> mpf_compare(const PyObj& a, const PyObj& b);
// a OP b when a or b is an Mpf and neither is a Complex, with OP one of
// + - * / **; nothing otherwise. Tried before every other operator rule.
std::optional<PyResult> mpf_binop(const PyObj& a, const PyObj& b, std::string_view op);
// Unary minus and abs() of an Mpf value, through the working-precision rule.
PyObj mpf_value_neg(const PyObj& m);
PyObj mpf_value_abs(const PyObj& m);

}  // namespace ko
