// The choice between the road over the pieces cut at a box's peaks and the
// road over the whole box.
#include "procedures/multivariable/cut_or_plain.h"

#include <algorithm>
#include <cmath>

#include "procedures/numerical/cubature.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

namespace {

bool not_settled(const PyResult& r) { return !r.ok() && is_not_settled(r.err()); }

double value_of(const PyObj& settled) {
  Result<PyObj> v = py_getitem(settled, PyObj::integer(0));
  Result<double> d = v.ok() ? py_to_float(*v) : Result<double>(v.err());
  return d.ok() ? *d : NAN;
}

// Whether the cut road's value, or its orders' last where they did not
// settle, lies further from the plain road's than the gaps of the orders
// that told each, and the doubles' rounding of the larger.
bool contradicts(const RoadValue& cut, const RoadValue& plain) {
  const double b = value_of(*plain.settled);
  const double a = cut.settled.ok() ? value_of(*cut.settled) : cut.estimate.value;
  const double spread = cut.settled.ok() ? cut.gap : cut.estimate.spread;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(spread)) return false;
  const double slack = spread + plain.gap + std::ldexp(std::max(std::fabs(a), std::fabs(b)), -kSettledDigitsBits);
  return std::fabs(a - b) > slack;
}

}  // namespace

PyResult value_over_roads(const BoxCuts& cuts, CutRoad cut, PlainRoad plain, BroadCuts broad) {
  if (cuts.unresolved) return err_not_settled();
  std::optional<RoadValue> first;
  if (cuts.any()) {
    first = cut(cuts);
    if (first->settled.ok() && first->alone) return first->settled;
    if (!first->settled.ok() && !not_settled(first->settled)) return first->settled;
  }
  RoadValue whole = plain();
  if (whole.settled.ok()) {
    if (first && contradicts(*first, whole)) return err_not_settled();
    return whole.settled;
  }
  // Where the whole does not settle, the cut road's orders stand as the
  // whole's would have where they agree in every digit: its pieces put the
  // peak on their edges (a peak just past a side, e^(-10^5 (x - 1.01)^2)).
  if (first && first->settled.ok() && not_settled(whole.settled) &&
      first->gap <= std::ldexp(std::fabs(value_of(*first->settled)), -kSettledDigitsBits))
    return first->settled;
  if (!not_settled(whole.settled) || first || cuts.followed.empty()) return whole.settled;
  const std::optional<BoxCuts> at = broad();
  if (!at) return whole.settled;
  RoadValue second = cut(*at);
  if (second.settled.ok() && second.alone) return second.settled;
  if (!second.settled.ok() && !not_settled(second.settled)) return second.settled;
  return whole.settled;
}

}  // namespace ko::calculus
