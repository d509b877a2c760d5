// The orders of the double-double product rules that settle an integral's
// nearest double.
#include "procedures/multivariable/dd_nearest.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "py/work_budget.h"
#include "sym/expr_size.h"

namespace ko::calculus {

namespace {

// The orders along an axis in double-double, in turn: a rule at 8 points a
// side agrees with the next to the value's last bits for most smooth
// integrands over moderate sides, and each is cheap; the steps are small so
// that an axis is taken no further than it needs. Past 64 points the side
// is cut into two and four pieces.
constexpr DdOrder kDdOrders[] = {{8},  {12}, {16}, {20}, {24},    {28},    {32},    {40},
                                 {48}, {56}, {64}, {48, 2}, {64, 2}, {48, 4}, {64, 4}};
constexpr size_t kDdOrderCount = sizeof(kDdOrders) / sizeof(kDdOrders[0]);
// The points along the other axes on which an axis's orders are compared:
// each line of those axes' nodes sees the axis's error there, which
// varies slowly across them.
constexpr DdOrder kAcrossOrder{6};
// Over a box, where the lines are the product of two such rules.
constexpr DdOrder kAcrossBoxOrder{4};
// The lines' distance bounds the axis's error over the whole box within
// this factor: their nodes sample its size across the other axes.
constexpr double kAcrossSafety = 4;
// The bits by which each of an axis's distances must fall below the one
// before for its orders to go on. The distance that ends them must lie
// 2^-kNearestAgreedBits below the value, far below its last place, and
// bounds the later rule's error wherever the rules close in at all: an analytic
// integrand whose nearest singularity lies close to its box (atan(x - y)
// over [0.1, 2] x [0.25, 3]) gains only a few bits an order; rules that do
// not close in are not worth their points.
constexpr long kDdConvergingBits = 1;
// The part of the value below which the lines' distances are held to
// closing in.
constexpr long kResolvedBits = 10;

std::vector<DdOrder> orders_at(const std::vector<size_t>& at) {
  std::vector<DdOrder> orders;
  for (size_t i : at) orders.push_back(kDdOrders[i]);
  return orders;
}

Result<std::optional<DdRuleValue>> dd_rule_at(const DdProductRules& rules, const std::vector<size_t>& at) {
  return rules.at(orders_at(at));
}

// The work of the two whole rules that end the settling (at the orders of
// `at` and an order lower), at the least orders an axis not yet taken up
// may need.
uint64_t whole_rules_steps(const DdProductRules& rules, std::vector<size_t> at) {
  for (size_t& i : at) i = std::max<size_t>(i, 1);
  std::vector<size_t> lower = at;
  for (size_t& i : lower) i -= 1;
  return sym::size_add(rules.steps_of(orders_at(at)), rules.steps_of(orders_at(lower)));
}

// Whether the whole rules with `axis` at kDdOrders[at] fit the work left:
// an axis taken further than that could tell nothing.
bool affordable(const DdProductRules& rules, std::vector<size_t> needs, size_t axis, size_t at) {
  const WorkBudget& work = work_budget();
  const uint64_t left = work.limit > work.counter ? work.limit - work.counter : 0;
  needs[axis] = at;
  return whole_rules_steps(rules, needs) <= left;
}

// The orders an axis needs, taken up its orders from the first on the
// lines through the other axes' nodes (DdProductRules::lines; a product
// rule's error is the sum of its axes' errors, each nearly independent of
// the others' orders): the order at which the lines at the next agree with
// those before to 2^-kNearestAgreedBits of the value, or lie apart by no
// more than their rounding (the axis's error is then below the rounding,
// which the value carries anyway), and that distance (times
// kAcrossSafety), which bounds the error along this axis of the rule before
// and far more that of the later one. Nothing where the axis runs out of
// orders, past the orders whose whole rules (with the axes before at the
// orders they need, in `needs`) the work left can pay for, or where its
// distances stop falling; `failed` where the integrand has no ball at a
// node.
struct AxisNeed {
  size_t at = 0;
  double truncation = 0;
};
Result<std::optional<AxisNeed>> axis_need(const DdProductRules& rules, const std::vector<size_t>& needs, size_t axis,
                                          double size, bool& failed) {
  const size_t axes = rules.axes();
  const DdOrder across = axes == 3 ? kAcrossBoxOrder : kAcrossOrder;
  KO_TRY(std::optional<DdLines> v, rules.lines(axis, kDdOrders[0], across));
  if (!v) {
    failed = true;
    return std::optional<AxisNeed>();
  }
  std::optional<double> before;
  for (size_t at = 1; at < kDdOrderCount; ++at) {
    if (!affordable(rules, needs, axis, at)) break;
    KO_TRY(std::optional<DdLines> w, rules.lines(axis, kDdOrders[at], across));
    if (!w) {
      failed = true;
      return std::optional<AxisNeed>();
    }
    const LinesDistance d = lines_distance(*w, *v);
    const double apart = kAcrossSafety * d.apart;
    if (apart <= std::ldexp(size, -kNearestAgreedBits) || d.apart <= d.rounding)
      return std::optional<AxisNeed>(AxisNeed{at, apart});
    // Far from settled (a side of many periods that the first orders do
    // not resolve), the distances may rise and fall before they close in.
    const bool resolved = apart <= std::ldexp(size, -kResolvedBits);
    if (resolved && before && !(apart <= std::ldexp(*before, -kDdConvergingBits))) break;
    before = apart;
    v = std::move(w);
  }
  return std::optional<AxisNeed>();
}

// |w - v| from above.
double rules_apart(const DdRuleValue& w, const DdRuleValue& v) {
  const dd_real d = w.value - v.value;
  return std::fabs(d.x[0]) * (1 + 0x1p-40) + std::ldexp(std::fabs(w.value.x[0]) + std::fabs(v.value.x[0]), -100);
}

}  // namespace

// Each axis finds the orders it needs (axis_need); the rule at those orders
// is then held against the rule an order lower along every axis. The lines
// see each axis's error through a few nodes of the others, which keep away
// from the box's edges: a root at a corner (sqrt(x + y) at the origin) makes
// the rules close in slowly only near it, where the whole rules' nodes come
// as they rise. Where the two whole rules agree to 2^-kNearestAgreedBits of
// the value, their difference bounds the later one's error, and with its
// rounding tells the double.
Result<DdVerdict> nearest_double_in_double_doubles(const DdProductRules& rules, double size) {
  const size_t axes = rules.axes();
  std::vector<size_t> at(axes, 0);
  double truncation = 0;
  for (size_t axis = 0; axis < axes; ++axis) {
    bool failed = false;
    KO_TRY(std::optional<AxisNeed> need, axis_need(rules, at, axis, size, failed));
    if (!need) return DdVerdict{std::nullopt, failed};
    at[axis] = need->at;
    truncation += need->truncation;
  }
  std::vector<size_t> lower = at;
  for (size_t& i : lower) i -= 1;
  KO_TRY(std::optional<DdRuleValue> v, dd_rule_at(rules, at));
  if (!v) return DdVerdict{std::nullopt, true};
  KO_TRY(std::optional<DdRuleValue> w, dd_rule_at(rules, lower));
  if (!w) return DdVerdict{std::nullopt, true};
  const double whole = rules_apart(*v, *w);
  if (!(whole <= std::ldexp(size, -kNearestAgreedBits)) && !(whole <= v->rounding + w->rounding)) return DdVerdict{};
  truncation = std::max(truncation, whole);
  std::optional<double> decided = sym::dd_nearest_double(v->value, v->rounding + truncation);
  if (decided) return DdVerdict{decided, false};
  // Open: bigger floats tell it where the rounding, not the orders, kept
  // it so.
  return DdVerdict{std::nullopt, v->rounding > truncation};
}

}  // namespace ko::calculus
