// A debug check of the canonical form: every builder result must pass it.
// Most faults of the builders give a result that is almost canonical (a
// missed merge, an unsorted operand, a power that should have folded), which
// prints plausibly; this check names the first broken rule instead.
#pragma once

#include <string>

#include "sym/expr.h"

namespace ko::sym {

// Empty when e and all its sub-expressions are canonical; otherwise a short
// description of the first violation found, naming the offending node.
std::string sym_check_canonical(const Expr& e);

}  // namespace ko::sym
