// Node makers that skip canonicalisation. Only the canonical builders and the
// few places that form an already canonical node directly may use them; every
// other caller goes through the builders of expr.h.
#pragma once

#include <span>
#include <vector>

#include "sym/expr.h"

namespace ko::sym::detail {

// An Add or Mul of the given operands, taken over or copied as they stand.
Expr make_list(ExprKind kind, std::vector<Expr>&& ops);
Expr make_list(ExprKind kind, std::span<const Expr> ops);
Expr make_pow(Expr base, Expr exponent);
Expr make_func(FuncKind kind, Expr arg);

}  // namespace ko::sym::detail
