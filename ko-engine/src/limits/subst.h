// Replacing one named symbol of an expression.
#pragma once

#include <string_view>

#include "sym/expr.h"

namespace ko::sym {

// Every symbol called `name` (same bytes) replaced by `replacement`, the
// result rebuilt canonically; the replacement itself is not searched again.
// Never fails.
Expr sym_subs1(const Expr& expr, std::string_view name, const Expr& replacement);

}  // namespace ko::sym
