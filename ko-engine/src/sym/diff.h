// Symbolic differentiation.
#pragma once

#include <string_view>

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sym {

// The first derivative of e with respect to the symbol whose name is `name`
// (compared byte for byte), built through the canonical builders and with no
// simplification of its own: tan' is 1 + tan(u)**2, cot' is -(1 + cot(u)**2),
// tanh' is 1 - tanh(u)**2 and Abs' is u/Abs(u). zoo and nan give nan.
// The only failure is a derivative whose size passes kMaxBuiltExprSize
// (expr_size.h): Value "the expression is too complex to differentiate".
Result<Expr> sym_diff(const Expr& e, std::string_view name);

// sym_diff applied `times` times (0 gives e itself).
Result<Expr> sym_diff_n(const Expr& e, std::string_view name, uint64_t times);

}  // namespace ko::sym
