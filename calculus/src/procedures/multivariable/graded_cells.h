// A check's reference for an integrand that is not smooth at one point of a
// box or rectangle (a root whose base vanishes there, point_roots.h), taken
// on the integrand as typed: the box split at the point, each part's cells
// graded toward it (the corner box of 2^-k of the part's sides less the one
// of 2^-(k+1), layer by layer), each cell by a product Gauss-Legendre rule.
// A cell of a layer lies about as far from the point as it is wide, where
// rules of 10 and 14 points a side hold its integral to far below the
// check's tolerance; the layers' shares of the integral fall by 2^-d a
// layer at least (d the point's axes), and the box left at the point is
// taken by the same rules once its share of the parts lies below 2^-60.
// The reference knows nothing of the road's map (its parts, its
// derivative, its stretch), so that a fault there shows in the check, and
// its cells crowd where the root is: it sees the point.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "procedures/multivariable/point_roots.h"
#include "py/value.h"

namespace ko::calculus {

// The integral of F (e compiled for doubles, in x, y[, z]) over the box of
// `bounds` (lo, hi of each axis in turn, Floats) and the integral of |F|
// by the same cells (value, scale), on cells graded toward `point`, where
// the two orders agree within 1e-12 of the larger of the value and a
// thousandth of the scale; nothing where they do not, or a rule fails.
std::optional<std::pair<double, double>> graded_toward_point(const PyObj& F, const std::vector<PyObj>& bounds,
                                                             const RootPoint& point);

// The residual of `got` as the integral of e (in `names`) over the box of
// `bounds` against that reference, on the scale of its parts
// (cubature_residual); nothing where the reference does not settle.
Result<std::optional<PyObj>> graded_residual(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds,
                                             const RootPoint& point, const PyObj& got);

}  // namespace ko::calculus
