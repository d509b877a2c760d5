// What sympy.limit and sympy.summation hand to the limit and summation
// engines, once their arguments have been read.
#pragma once

#include <cstdint>
#include <string_view>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::sym {

// The limit of e as the named variable goes to `point`: a Float plus or
// minus infinity is a limit at that infinity (dir is then not used), any
// other point is converted to an expression. dir "-" is the limit from below,
// "+" from above, any other text both one-sided limits, which must agree.
PyResult sympy_limit(const Expr& e, std::string_view var, const PyObj& point, std::string_view dir);

// Type "summation() missing its limits".
inline PyErr err_summation_missing_limits() { return PyErr::type("summation() missing its limits"); }

// The closed-form value of the infinite sum of term over var = start, start+1, ...
PyResult sympy_summation(const Expr& term, std::string_view var, int64_t start);

}  // namespace ko::sym
