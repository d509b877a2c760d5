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

// True when multiplying the canonical term t by a number rebuilds its
// factors into another form (a root of a rational with a negative exponent,
// or two roots of one rational base side by side); product_form(t) is that
// form. The sum builder keys such terms by it when it merges like terms.
bool changes_under_product(const Expr& t);
Expr product_form(const Expr& t);

}  // namespace ko::sym::detail
