// Until the summation engine's summand analysis is part of the build, no
// summand splits, and every series takes the general numeric strategy.
#include "handwritten/nsum_split.h"

namespace ko::hw {

std::optional<std::vector<GeometricPart>> split_geometric_parts(const sym::Expr&) { return std::nullopt; }

}  // namespace ko::hw
