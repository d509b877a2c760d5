// One-argument elementary functions of the mpmath names at the working
// precision, when that precision is above 53 bits.
#pragma once

#include <optional>
#include <string_view>

#include "py/value.h"

namespace ko {

// name(x) as an mpf at the working precision P, or its error; nothing (the
// caller computes in doubles) when P <= 53, the name is not one of ln, log,
// exp, sin, cos, tan, sec, csc, cot, sqrt, asin, acos, atan, sinh, cosh,
// tanh, fabs, expm1, log1p, or x is not a number.
std::optional<PyResult> mp_elementary(std::string_view name, const PyObj& x);

}  // namespace ko
