// Replacing one named symbol of an expression.
#pragma once

#include <string_view>

#include "sym/expr.h"

namespace ko::limits {

// Every symbol called `name` (same bytes) replaced by `replacement`, the
// result rebuilt canonically; the replacement itself is not searched again.
// Never fails.
sym::Expr sym_subs1(const sym::Expr& expr, std::string_view name, const sym::Expr& replacement);

}  // namespace ko::limits
