// Pieces of the continuity analysis that the improper-integral routine
// reuses on [a, infinity).
#pragma once

#include <gmpxx.h>

#include <string_view>

#include "handwritten/calculus/calculus.h"

namespace ko::hw {

// Can the zeros of g be found exactly or by sampling?
bool is_root_tractable(const sym::Expr& g, std::string_view var);
// A polynomial-shaped expression (integer powers, any constant factors).
bool is_polynomial_in(const sym::Expr& g, std::string_view var);
// Does the condition hold at every point of [lo, hi] (lo <= hi)?
bool condition_holds(const DomainCondition& c, std::string_view var, const mpq_class& lo, const mpq_class& hi);

}  // namespace ko::hw
