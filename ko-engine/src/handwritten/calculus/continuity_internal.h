// Pieces of the continuity analysis that the improper-integral routine
// reuses on [a, infinity).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string_view>

#include "handwritten/calculus/calculus.h"

namespace ko::hw {

// Can the zeros of g be found exactly or by sampling?
bool is_root_tractable(const sym::Expr& g, std::string_view var);
// A polynomial-shaped expression (integer powers, any constant factors).
bool is_polynomial_in(const sym::Expr& g, std::string_view var);
// Does the condition hold at every point of [lo, hi] (lo <= hi)? Undecided
// where the values that would decide it are too small for their digits to
// be held (1 - cos(x) on [1e-300, 2e-300]).
enum class Verdict : uint8_t { Holds, Fails, Undecided };
Verdict condition_holds(const DomainCondition& c, std::string_view var, const mpq_class& lo, const mpq_class& hi);

}  // namespace ko::hw
