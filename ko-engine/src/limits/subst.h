// Replacing one named symbol of an expression.
#pragma once

#include <string_view>

#include "sym/expr.h"

namespace ko::sym {

// Every symbol called `name` (same bytes) replaced by `replacement`, the
// result rebuilt canonically; the replacement itself is not searched again.
// Never fails.
Expr sym_subs1(const Expr& expr, std::string_view name, const Expr& replacement);

// True when zoo or nan occurs anywhere in e: a substituted value that has no
// finite meaning.
inline bool holds_undefined(const Expr& e) { return sym_has(e, sym_zoo()) || sym_has(e, sym_nan()); }

}  // namespace ko::sym
