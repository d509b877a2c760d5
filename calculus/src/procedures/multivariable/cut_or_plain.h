// Which road a multiple integral's value comes from where the search of its
// box found peaks: the rules over the pieces cut at them, or the rules over
// the whole box. A found peak changes how the box is cut; it never refuses a
// value on its own. The plain road's value stands where the cut road gave
// none whose every digit holds and does not contradict it: e^(-1000 r^2)
// in a rectangle two wide is integrated right by both, though the cut
// road's orders leave its last digit open.
#pragma once

#include <optional>

#include "procedures/multivariable/box_mass.h"
#include "procedures/numerical/cubature.h"
#include "py/value.h"
#include "sym/eval.h"

namespace ko::calculus {

// What one road gave: the settled Tuple (value, scale) or its refusal, the
// difference of the two orders that agreed, and whether the value may be
// shown on this road's word alone.
struct RoadValue {
  PyResult settled = PyObj::none();
  double gap = 0;
  bool alone = false;
  // Where the orders did not settle, what they told.
  UnsettledEstimate estimate;
};

// A road that gave no value: `e`, its refusal.
inline RoadValue road_refused(PyErr e) {
  RoadValue r;
  r.settled = std::move(e);
  return r;
}
// A road whose settled Tuple (or refusal) stands on its own word.
inline RoadValue road_alone(PyResult settled, double gap = 0) {
  RoadValue r;
  r.settled = std::move(settled);
  r.gap = gap;
  r.alone = true;
  return r;
}

// The cut road over the pieces of `cuts`, the plain road, and the cuts at
// every top the search followed (broad_cuts).
using CutRoad = sym::FnRef<RoadValue(const BoxCuts&)>;
using PlainRoad = sym::FnRef<RoadValue()>;
using BroadCuts = sym::FnRef<std::optional<BoxCuts>()>;

// The settled Tuple of the integral: "did not settle" where the search
// found a narrow feature no cut resolves; the cut road's where the search
// cut the box at narrow peaks and that road's value stands alone; else the
// plain road's, unless the cut road's value, or where its orders did not
// settle their last value, contradicts it beyond both roads' gaps (a ridge
// on a background, 1 + e^(-10^8 (x - y - 0.1)^2), that the search meets
// only where it leaves the box: the rules over the whole box step over it
// and settle on 1, the cut road's orders see it); where the plain road
// does not settle, the cut road's value whose orders agree in every digit
// though its flanks' digits were not probed as held; and where the plain
// road does not settle and there were no narrow
// peaks, the cut road over the tops the search followed, narrow or not,
// where that stands alone. Refusals other than "did not settle" (a value
// that is not real, the work limit) come back from the road that met them.
PyResult value_over_roads(const BoxCuts& cuts, CutRoad cut, PlainRoad plain, BroadCuts broad);

}  // namespace ko::calculus
