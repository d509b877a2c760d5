// An integrand over a region between two curves kinked along a line inside
// it: |L| of a linear L in x and y (typed sqrt(L^2), or (L^2)^(3/2), as
// abs() cannot be typed). Its strip f(x, g1 + y (g2 - g1)) (g2 - g1) kinks
// along the line's image, askew to the strip's axes, where rules settle on
// a last digit wrong (|x - y| between 0 and 3 x on [0, 1] gave
// 0.8333333333333335 for 5/6) or not at all. The region is split along
// each such line into subregions on which every |L| is +L or -L; each is
// mapped onto the unit square and the mapped subregions summed into one smooth
// integrand there, for the rectangle's roads to settle and to check.
#pragma once

#include <optional>

#include "py/result.h"
#include "py/value.h"

namespace ko::calculus {

// The integrand over [0, 1]^2 whose integral is f's over the region
// between y = g1(x) and y = g2(x) on [a, b] (typed ends), where a line
// along which an absolute value in f kinks crosses the inside of the
// region: [a, b] cut where a line meets a curve or another line, each
// x-slice split at the lines crossing it, each subregion
// x = p + (q - p) u, y = lo + (hi - lo) v with f's bars written by its
// signs there and its own kinks along x = c cut away (strip_cut_at_kinks).
// Nothing where no such line crosses the region (f's road is then its
// own). Refused in words where a line's crossings with the curves cannot
// all be placed (a sign not held by the balls over a slice), or where the
// cut takes more subregions than a bounded number.
// Whether f kinks along a line that is not x = c (kink_lines): the only
// integrands that region_cut_at_line_kinks may cut, told without placing
// a crossing.
bool kinked_along_askew_lines(const PyObj& f);

Result<std::optional<PyObj>> region_cut_at_line_kinks(const PyObj& f, const PyObj& g1, const PyObj& g2, const PyObj& a,
                                                      const PyObj& b);

}  // namespace ko::calculus
