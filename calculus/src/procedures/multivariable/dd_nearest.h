// The nearest double of an integral over a rectangle or a box by product
// Gauss-Legendre rules in double-double (DdProductRules): each axis taken up
// its orders until two agree below the value's last place, seen on the
// lines through a few of the other axes' nodes (dd_axis_orders.h), and the
// rule at the orders each axis needs, within the sum of those differences
// and its own rounding bound, tells the double where one holds it. A
// smooth integrand over a unit box settles at 12 points a side, some 2,000
// values at a few thousand instructions each.
#pragma once

#include <optional>
#include <span>

#include "procedures/multivariable/dd_rules.h"
#include "py/result.h"

namespace ko::calculus {

// The part of the value within which an axis's next order agrees with the
// one before, in the rules that settle a nearest double: ten bits below its
// last place, which leaves few values on the edge between two doubles.
inline constexpr long kNearestAgreedBits = 62;

// What the double-double rules tell: the double, or that they leave it
// open where bigger floats could tell it (the rounding bound, not the
// orders, kept it open: an integrand that cancels inside itself or lies
// near a pole of a function's slope), or that the orders stopped short of
// settling for want of work (the work left could not pay for the next),
// or that the orders themselves did not settle (which bigger floats would
// not change).
struct DdVerdict {
  std::optional<double> value;
  bool wants_big_floats = false;
  bool short_of_work = false;
};

// The verdict of the rules over the pieces of a box (one, or the pieces
// the box was cut into at narrow peaks), the sum of whose values is about
// `size` in magnitude (the doubles' rules tell it to 1e-12): the work
// limit's error where the work runs out.
Result<DdVerdict> nearest_double_in_double_doubles(std::span<const DdProductRules> pieces, double size);

}  // namespace ko::calculus
