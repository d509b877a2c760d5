// The nodes an expression tree reaches more than once. A derivative's
// chain-rule factors share the nest inside them; a program that flattens the
// tree computes such a node once and takes its value again where the tree
// meets it later.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "sym/expr.h"

namespace ko::sym {

// Whether e has no operands (a number, a constant, a symbol).
inline bool sym_is_leaf(const Expr& e) { return !(e.is_add() || e.is_mul() || e.is_pow() || e.is_func()); }

// How often the tree reaches each inner node (by Expr::id), descending into
// a node only the first time, so that a tree of shared nodes is walked once.
void sym_count_reached(const Expr& e, std::unordered_map<const void*, uint32_t>& reached);

}  // namespace ko::sym
