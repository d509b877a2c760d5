// Substitution of symbols and expansion of products and integer powers of
// sums. Both rebuild every node they pass through with the canonical
// builders, so a substituted value can collapse an expression (x*y with
// y = 0 is 0, sin(x) with x = pi is 0).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sym {

// (symbol name, replacement) pairs; the first pair naming a symbol wins.
using SubsPair = std::pair<std::string, Expr>;

// Every symbol named in `pairs` replaced by its expression, all at once: the
// inserted expressions are not searched again. Never fails.
Expr sym_subs(const Expr& e, std::span<const SubsPair> pairs);

// The same, stopped where its work passes the thread's work limit, inside
// the sums it rebuilds too (sym_canonical_sum_within): the error of the
// work limit then.
Result<Expr> sym_subs_within(const Expr& e, std::span<const SubsPair> pairs);

// e where the symbol `name` takes only values >= 0: each |c x^p|, c
// rational and p a positive rational, is |c| x^p. Never fails.
Expr sym_on_nonnegative(const Expr& e, std::string_view name);

// e with each acos(u) whose u looks negative (sym_try_negate) written
// pi - acos(-u), so that acos(u) + acos(-u) sums to pi. Not a canonical
// rule: where -u is near 1, pi - acos(-u) is a difference of near-equal
// values, so only callers that prove identities with it (a folding that
// shows an integrand odd) ask for it. Never fails.
Expr sym_arc_cosines_reflected(const Expr& e);

// Products distributed over sums and integer powers 1..64 of sums multiplied
// out. The only failure is a result whose size would pass kMaxBuiltExprSize
// (expr_size.h): Value "the expression is too complex to expand", reported
// before the oversized product is built.
Result<Expr> sym_expand(const Expr& e);

// The expanded product of two expanded expressions: every term of a times
// every term of b, a's terms in the outer loop, summed canonically.
Result<Expr> sym_expand_mul(const Expr& a, const Expr& b);

// The largest integer power of a sum that expansion multiplies out.
constexpr long kMaxExpandPower = 64;

}  // namespace ko::sym
