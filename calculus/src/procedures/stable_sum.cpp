// The test that a sum formed in doubles kept every digit.
#include "procedures/stable_sum.h"

#include <cfloat>
#include <cmath>

namespace ko::calculus {

std::optional<double> stable_sum(double sum, std::initializer_list<double> terms) {
  // Each term off by at most 4 units of 2^-52 of its size, and each of the
  // additions by 2^-53 of the sizes: about 1.1e-15 of the sizes in all for
  // up to three terms, which kStableRatio keeps below 1e-12 of the sum.
  static_assert(kStableRatio * 5 * 0x1p-52 < 1e-12);
  // Below the normal range a double keeps fewer bits than that (a term of
  // e^-745 has none to spare): such terms and sums go to balls.
  auto subnormal = [](double v) { return v != 0 && std::fabs(v) < DBL_MIN; };
  double size = 0;
  for (double t : terms) {
    if (subnormal(t)) return std::nullopt;
    size += std::fabs(t);
  }
  if (subnormal(sum) || !std::isfinite(sum) || !std::isfinite(size) || !(size <= kStableRatio * std::fabs(sum)))
    return std::nullopt;
  return sum;
}

}  // namespace ko::calculus
