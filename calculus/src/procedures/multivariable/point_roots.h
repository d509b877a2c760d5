// An integrand whose trouble on a box or rectangle is a root whose base
// vanishes at one point: sqrt(x^2 + y^2 + z^2) at a corner of [0, 1]^3 or
// inside [-1, 1]^3, sqrt(x^2 + y^2) along an edge of a box. The
// Gauss-Legendre orders gain a few digits an order there and agree to
// 1e-12 on values a hundred units off in their last place, and no nearer
// road closes in. The box is split at the point, so that it is a corner of
// each part, and each part is mapped onto the unit box with that corner
// blown up into a face (on the part of a square where x is the larger
// scaled coordinate, x = t and y = t u; alike for the others): a
// polynomial base that vanishes there to order m becomes t^m times a
// polynomial positive on the unit box, so that sqrt(x^2 + y^2 + z^2) dx dy dz
// becomes t^3 sqrt(1 + u^2 + v^2) dt du dv, smooth, and every road a smooth
// integrand takes settles it. A root the map leaves on a face of the unit
// box ((x^2 + y^2)^(1/4) leaves t^(1/2)) is stretched away there (t = T^2),
// as face_roots.h stretches a root on a face.
//
// A root whose base only nearly vanishes there, c + q with q a
// quadratic least at the point and c tiny beside q's rise over the box
// (sqrt(1 + x^2 + y^2) over [0, 1e6]^2, a cone's tip rounded within 1e-6
// of its side), is mapped alike over a rectangle: its base becomes c +
// t^2 Q(u), a bend within a thin layer in t alone, which each part then
// writes through (thin_layers.h). The rules over the box as typed step
// over both the tip and its rounding; over a wider tip, within a tenth of
// the rise (over [0, 100]^2), they close in on it too slowly to settle
// its last digit, and the map takes it as well.
#pragma once

#include <gmpxx.h>

#include <cmath>

#include <optional>
#include <vector>

#include "procedures/multivariable/box_fold.h"
#include "py/result.h"
#include "py/value.h"
#include "sym/expr.h"
#include "sym/eval.h"

namespace ko::calculus {

// The point where a root's base vanishes, on the axes its bases hold.
struct RootPoint {
  std::vector<bool> axes;         // the axes the point is taken on
  std::vector<mpq_class> at;      // its coordinate on each of those axes
  // Whether the base only nearly vanishes there (rounded_tip_map), and
  // whether within a layer so thin that the rules over the box as typed
  // step over it and stand in for no road over the map.
  bool tip = false;
  bool rounded = false;
};

// The integrand whose integral over the box with `moved` axes [0, 1] (the
// others the box's sides) is e's over the box, free of the root at `point`.
struct PointRootMap {
  PyObj e;
  std::vector<bool> moved;
  RootPoint point;
};

// The map of e (in x, y and z in turn, one per side of `sides`: a
// rectangle's two or a box's three) where a power of e with a rational
// exponent that is not whole has a base that is a polynomial with rational
// coefficients vanishing at a point of the box (a corner, or the least of
// a quadratic, or the centre of a sum of powers in one variable each),
// found on two or more axes. Nothing where e has no such root, where the
// point's parts leave a base that is not positive on the unit box (a root
// that vanishes along a line through the point, sqrt((x - y)^2 + z^2)),
// where a root left on a face would take a stretch past T^64, or where the
// mapped integrand is still kinked on its box (another root that vanishes
// elsewhere, sqrt(1 - x) beside sqrt(x^2 + y^2), or a log of 0).
std::optional<PointRootMap> point_root_map(const PyObj& e, const ExactSides& sides);

// The map of e over the unit square, both sides moved, where a root of e
// has a quadratic base with rational coefficients in x and y,
// least at a point of the rectangle with a least value c > 0 below a
// hundredth of its rise to the farthest corner, so that it bends within
// a layer a tenth of the side or thinner about the point: each part's
// layer in t written through (t = c' sinh(s)) where it is thinner than
// some third of the part, as thin_layers.h writes one, and left as the
// point's map gives it where its effect no double keeps. Nothing where e
// has no such base, where the base is not positive on the unit box of
// every part once t^2 is taken out of its rise (no least: x^2 - y^2), or
// where a part's layer is thin over only some of it or the part is far
// longer than wide (the roads as typed then take it, as they did; so do
// logs of such bases, whose layers cut along s about a point inside ran
// past what the pass to the nearest double affords). Refused in words
// where the layer is thinner than kThinLayer but cannot be written
// through: a part's layer that thin_layers.h refuses, a root left at the
// point that would need a stretch, a map still kinked elsewhere; a wider
// tip is left to the roads as typed there, which close in on it. A box's
// tip is refused where thinner than kThinLayer, but where its layer's
// effect no double keeps (e = 3 + 2 p of negligible_layer: nothing then).
Result<std::optional<PointRootMap>> rounded_tip_map(const PyObj& e, const ExactSides& sides);

// Whether the rules as typed over the rectangle of `sides` take e's
// rounded tips before their map: each root's base, read as a polynomial
// holding both axes, a tip at a corner of the rectangle, its layer a
// fiftieth of the rise or wider (sqrt(1 + x^2 + y^2) over [0, 30] x
// [0, 40]). The rules' nodes crowd toward the corners, and settle such a
// tip's last digit at a fraction of the map's work (a fifth over [0, 15] x
// [0, 20]); a thinner tip, or one inside or on an edge, most leave open or
// settle at more work than the map.
bool typed_roads_before_tip_map(const PyObj& e, const ExactSides& sides);

// The value of `road`, the roads as typed over the box of `sides`,
// refused in words where e has a rounded tip there, its layer a tenth of
// the side or thinner and its effect one a double keeps, that no map took
// (a box's wider than kThinLayer, or a rectangle's whose parts are far
// longer than wide: sqrt(1 + x^2 + y^2 + z^2) over [0, 500]^3 was 1188
// units off), and a pass to the nearest double left the road's value as
// the doubles gave it: the rules close in on the tip too slowly to settle
// its last digit, and a value they happen to show right is no more
// settled than one a unit off. A layer no double sees leaves the rules
// its smooth limit, whose value stands as before.
PyResult refused_where_tip_left_open(const PyObj& e, const ExactSides& sides, sym::FnRef<PyResult()> road);
// Its refusal.
PyErr err_tip_left_open();

// Cut points on each side of the rectangle of `sides` (ascending, strictly
// inside, none on a side the tip's base does not hold) that grade it
// toward a rounded tip a tenth of the side or thinner: at the point and at
// twice, four times, ... the layer's width along that axis, sqrt(c / h) of
// the least c and the axis's quadratic coefficient h. On such pieces the
// tip sits at a corner or a piece's distance from each, and the rules
// settle every piece in a few orders, where over the rectangle whole, or
// its parts far longer than wide that no map takes, they close in on it
// too slowly to settle the last digit. Where the part of `value`, the
// integral's, within some multiple of that width is one no double keeps
// (a layer no double sees, about the point of the power 3/2), the grading
// stops at that multiple. Nothing where e has no such tip, or the grading
// would take more than some forty cuts a side.
std::optional<std::vector<std::vector<double>>> cuts_toward_rounded_tip(const PyObj& e, const ExactSides& sides,
                                                                        double value = NAN);

// The one point of the box of `sides` where g, a polynomial in x, y, z in
// turn with rational coefficients (or a power of one), vanishes, on every
// axis of the box, where it vanishes there alone: its root mapped at that
// point leaves a base positive on the unit box of every part. A root's
// base that touches 0 between the points of a sampled grid
// ((x - 0.3)^2 + y^2) is found so. Nothing else.
std::optional<std::vector<mpq_class>> lone_zero(const sym::Expr& g, const ExactSides& sides);

}  // namespace ko::calculus
