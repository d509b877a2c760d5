// The summand of a numeric series split into geometric parts ratio^n * rest,
// by the analysis the closed-form summation uses.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "sym/expr.h"

namespace ko::hw {

struct GeometricPart {
  mpq_class ratio;
  sym::Expr rest;
};

// The parts of a summand in n, or nothing when it does not split (the
// caller then sums the term as a whole).
std::optional<std::vector<GeometricPart>> split_geometric_parts(const sym::Expr& summand);

}  // namespace ko::hw
