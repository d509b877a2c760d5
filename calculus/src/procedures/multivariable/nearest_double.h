// The last digits of an integral over a rectangle or a box that the product
// rules in doubles settled: their nodes, weights, products and the
// integrand's values each round by a unit in the last place, so that the
// value they agree on may stand some units from the nearest double of the
// integral where its parts are larger than it (cos(-x + 3 y + z/2) over
// [0, 3] x [1, 3] x [-1, 1] is -0.0759 beside parts of 4, 25 units off).
// The nearest double comes from the cheapest road that tells it: a
// polynomial's exact integral, a constant times the volume, the same rules
// in double-double (dd_nearest.h, some fifty times cheaper than big floats),
// and the rules in big floats only where double-double leaves it open or
// stops short of its orders for want of work.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "py/result.h"
#include "py/value.h"
#include "sym/eval.h"

namespace ko::calculus {

// The points strictly inside each side (ascending, one list per axis, or
// none) at which the rules in doubles cut the box at narrow peaks
// (BoxCuts::at): rules over the whole box may step over such a peak, and
// the pass takes the rules on each piece of the grid they make.
using SideCuts = std::vector<std::vector<double>>;

// The integral of e (in `names`, two or three of them) over the box of
// `bounds` (lo, hi of each axis in turn) that the rules in doubles settled
// on `shown` beside parts of `scale` (their rule of |f|), as its nearest
// double: exactly for a polynomial in x, y (and z) or a constant; else the
// product rules on each piece of the box cut at `cuts` at rising orders
// until the higher of two, within their difference and its own rounding,
// rounds to one double, in double-double and, where its rounding leaves
// that open or its orders ran out of work, in big floats (over an uncut
// box). `shown` itself where no road decides one within its orders and
// work (an integrand the orders do not resolve, whose value the doubles'
// refinement gave; at most half the work the solve has left), where it is
// 0, not a normal double, or less than kCancelledPart of its parts (the
// fold and the settling in its own digits take those).
// Where no road over the box as `cuts` leaves it decides, an uncut rectangle
// with a rounded tip is taken again graded toward the tip
// (cuts_toward_rounded_tip), within a work of its own: its pieces settle in
// a few orders where the rectangle whole, or the map's parts far longer
// than wide, close in on the tip too slowly; not under without_tip_grading.
double nearest_double_of_rules(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds, double shown,
                               double scale, const SideCuts& cuts = {});

// `road`'s value, its passes to the nearest double grading no rectangle
// toward its rounded tip (nearest_double_of_rules), and whether they
// settled its last digit: a pass told the nearest double and none left
// one open (in a figure's sample solve, which takes no pass, whether the
// road answered). A caller that maps the tip where the rules as typed
// leave it open takes their value first.
struct UngradedValue {
  PyResult value;
  bool settled = false;
};
UngradedValue without_tip_grading(sym::FnRef<PyResult()> road);

// The passes on this thread that left a value as the doubles' rules gave
// it, no road deciding its nearest double (nearest_double_of_rules): a
// road whose integrand it knows the rules close in on slowly counts them
// before and after, and refuses a value whose last digit none settled.
uint64_t last_digits_left_open();

// The value shown from `shown`, the value of the rules that settled on the
// Tuple `settled` (value, scale), its last digits settled by
// nearest_double_of_rules where the doubles' rules gave it as it stands
// (not the big floats' near the ends of the doubles, nor a refusal).
PyResult with_nearest_double(PyResult shown, const PyResult& settled, const PyObj& e, const PyObj& names,
                             const std::vector<PyObj>& bounds, const SideCuts& cuts = {});

}  // namespace ko::calculus
