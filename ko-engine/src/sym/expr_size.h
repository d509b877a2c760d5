// The size bound on expressions that differentiation and expansion build.
//
// Repeated differentiation and expansion can grow an expression without
// bound (the 12th derivative of tan(tan(tan(x))), a sum of seven symbols to
// the 64th power), and every later step (printing, comparing, evaluating)
// walks the whole tree. Builders that multiply terms check this bound while
// their result grows and refuse once it would pass it, so a caller gets a
// plain error instead of a frozen program.
#pragma once

#include <cstdint>
#include <string_view>

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sym {

// The largest tree size (nodes counted once per occurrence, shared subtrees
// included each time they occur) that diff and expand build. A rational
// counts one node per 512 bits of its numerator and denominator beyond the
// first, since its arithmetic costs that much more.
constexpr uint64_t kMaxBuiltExprSize = 200000;
// The bound on the pieces of one result before the sum builder merges them
// (the contributions of the product rule, the pairwise products of an
// expansion). Merging like terms shrinks them a lot, so the pieces may add
// up to more than a result may hold; their total is checked as they are
// made, before they are combined.
constexpr uint64_t kMaxTransientExprSize = 5 * kMaxBuiltExprSize;

// The tree size of e, counted only up to `cap`: anything larger gives cap + 1
// after visiting at most about cap nodes.
uint64_t sym_tree_size(const Expr& e, uint64_t cap = kMaxBuiltExprSize);

// Addition that saturates instead of wrapping.
inline uint64_t size_add(uint64_t a, uint64_t b) {
  uint64_t s = a + b;
  return s < a ? UINT64_MAX : s;
}
inline uint64_t size_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// Value "the expression is too complex to {what}" (what: "differentiate",
// "expand").
PyErr err_expr_too_complex(std::string_view what);

}  // namespace ko::sym
