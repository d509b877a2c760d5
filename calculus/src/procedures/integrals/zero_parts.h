// Parts of a sum that are 0 as written beside parts that are not:
// sqrt(4x) - 2 sqrt(x) beside e^-x, log(x^2) - 2 log(x) beside 1/(1 + x^2)
// once the log is split. Their values are only the rounding of terms that
// cancel, which a decay test cannot take to a limit and which a probe of
// cancellation chases through every bit it has, while the rest of the sum
// is the whole integrand.
#pragma once

#include <string>

#include "py/result.h"
#include "sym/expr.h"

namespace ko::calculus {

// e with the terms of each of its sums that add up to 0 as written
// (vanishes_as_written) taken out: (sqrt(4x) - 2 sqrt(x) + 1e-20) e^-x is
// 1e-20 e^-x, and sqrt(9x) - 3 sqrt(x) + x e^-x is x e^-x. The terms are
// found by their values in doubles at two points of var past `from`, where
// some of them cancel to a share of their sizes no rounding leaves, and
// then shown 0 as written; a sum of more terms than a search takes, or
// whose terms have no value there, stays as it is. Equal to e wherever
// the terms taken out have a value.
Result<sym::Expr> zero_parts_dropped(const sym::Expr& e, const std::string& var, double from);

}  // namespace ko::calculus
