// A cheap bound in doubles on what an evaluation in big floats loses to
// rounding: the sizes of an expression's terms carried to its value, so
// that a caller can tell, without balls, that its p-bit value keeps its
// digits (x^3 - x - 2 near its root is 1e-31 beside terms of 6, where the
// step x - f/f' beside it keeps them all).
#pragma once

#include <optional>
#include <string_view>

#include "sym/expr.h"

namespace ko::calculus::numerical {

// e at var = x in doubles, and the scale of its rounding: evaluated at p
// bits (each operation and constant rounded once, x exact), e is off by
// about scale * 2^-p, to first order, with room for the few roundings of a
// sum or power. Nothing where the doubles cannot tell: a value or a slope
// that is not finite, a node other than the whole whose double holds fewer
// than a few bits of its own (a divisor that is a rounding), a symbol
// other than var, or past a count of nodes.
struct RoundingScale {
  double value;
  double scale;
};
std::optional<RoundingScale> rounding_scale_at(const sym::Expr& e, std::string_view var, double x);

}  // namespace ko::calculus::numerical
