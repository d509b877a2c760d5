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
// is cut into equal pieces, up to 64 of them: a side 100 or 1000 wide
// holds a peak some units wide (e^(-x^2/2) over [0.3, 100.3]), or a pole
// near it a unit away (1/(1 + x^2 + y^2) over [0, 100]), which 64 points
// over the whole side do not resolve to the last bits.
constexpr DdOrder kDdOrders[] = {{8},     {12},    {16},    {20},     {24},     {28},     {32},     {40},
                                 {48},    {56},    {64},    {48, 2},  {64, 2},  {48, 4},  {64, 4},  {48, 8},
                                 {64, 8}, {48, 16}, {64, 16}, {48, 32}, {64, 32}, {48, 64}, {64, 64}};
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
// 2^-kDdSettledBits below the value, below its last place, and bounds
// the later rule's error wherever the rules close in at all: an analytic
// integrand whose nearest singularity lies close to its box (atan(x - y)
// over [0.1, 2] x [0.25, 3]) gains only a few bits an order; rules that do
// not close in are not worth their points.
constexpr long kDdConvergingBits = 1;
// The orders in turn that may come no closer before an axis stops.
constexpr int kMissedOrders = 2;
// The bits by which an axis's distances must fall over kSlowOrders orders
// once resolved: an analytic integrand's gain some five bits an order or
// more, a root's only a few.
constexpr long kSlowBits = 12;
constexpr size_t kSlowOrders = 4;
// The part of the value below which the lines' distances are held to
// closing in.
constexpr long kResolvedBits = 10;
// The part of the value within which an axis's next order, and the whole
// rules an order apart, must agree before the double is read from their
// bound: an eighth of its last place. The bound then tells the double for
// most values; where a value lies nearer the edge between two doubles than
// its bound, every axis goes one order further, which costs less than
// taking every integral that far.
constexpr long kDdSettledBits = 56;
// The bits by which the whole rules' difference must fall at each order
// further for the orders to go on where it was above kDdSettledBits (a
// root at a corner closes in by a few bits an order, and never settles).
constexpr long kWholeConvergingBits = 8;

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

uint64_t work_left() {
  const WorkBudget& work = work_budget();
  return work.limit > work.counter ? work.limit - work.counter : 0;
}

// Whether the whole rules with `axis` at kDdOrders[at] fit the work left:
// an axis taken further than that could tell nothing.
bool affordable(const DdProductRules& rules, std::vector<size_t> needs, size_t axis, size_t at) {
  needs[axis] = at;
  return whole_rules_steps(rules, needs) <= work_left();
}

// Where an axis's orders stand: the order reached, the bound of the
// error along the axis of the rule an order lower (and far more of this
// one's), and the lines at the order reached, against which the next is
// held.
struct AxisNeed {
  size_t at = 0;
  double truncation = 0;
  DdLines lines;
};

// How one order further along an axis went: its lines agree with those
// before (the need moved up, its truncation theirs), or they came closer
// (moved up too), or they could not be taken (past the last order, or its
// whole rules past the work left), or the integrand has no ball at a node.
enum class AxisStep : uint8_t { Agreed, Closer, Stopped, Failed };

// The axis's lines at its next order, held against need.lines: the
// distance (times kAcrossSafety) bounds the axis's error of the rule
// before. They agree where that lies 2^-kDdSettledBits below the value,
// or they lie apart by no more than their rounding (the axis's error is
// then below the rounding, which the value carries anyway).
Result<AxisStep> one_order_further(const DdProductRules& rules, const std::vector<size_t>& needs, size_t axis,
                                   double size, AxisNeed& need) {
  const size_t next = need.at + 1;
  if (next >= kDdOrderCount || !affordable(rules, needs, axis, next)) return AxisStep::Stopped;
  const DdOrder across = rules.axes() == 3 ? kAcrossBoxOrder : kAcrossOrder;
  KO_TRY(std::optional<DdLines> w, rules.lines(axis, kDdOrders[next], across));
  if (!w) return AxisStep::Failed;
  const LinesDistance d = lines_distance(*w, need.lines);
  need.at = next;
  need.truncation = kAcrossSafety * d.apart;
  need.lines = std::move(*w);
  const bool agreed = need.truncation <= std::ldexp(size, -kDdSettledBits) || d.apart <= d.rounding;
  return agreed ? AxisStep::Agreed : AxisStep::Closer;
}

// The orders an axis needs, taken up its orders from the first on the
// lines through the other axes' nodes (DdProductRules::lines; a product
// rule's error is the sum of its axes' errors, each nearly independent of
// the others' orders): the first order whose lines agree with those
// before (one_order_further). Nothing where the axis runs out of orders,
// past the orders whose whole rules (with the axes before at the orders
// they need, in `needs`) the work left can pay for (`short_of_work`), or
// where its distances stop falling; `failed` where the integrand has no
// ball at a node.
Result<std::optional<AxisNeed>> axis_need(const DdProductRules& rules, const std::vector<size_t>& needs, size_t axis,
                                          double size, bool& failed, bool& short_of_work) {
  const DdOrder across = rules.axes() == 3 ? kAcrossBoxOrder : kAcrossOrder;
  KO_TRY(std::optional<DdLines> first, rules.lines(axis, kDdOrders[0], across));
  if (!first) {
    failed = true;
    return std::optional<AxisNeed>();
  }
  AxisNeed need{0, 0, std::move(*first)};
  std::optional<double> least;
  int missed = 0;
  std::vector<double> resolved_aparts;
  while (true) {
    KO_TRY(AxisStep step, one_order_further(rules, needs, axis, size, need));
    if (step == AxisStep::Agreed) return std::optional<AxisNeed>(std::move(need));
    failed = step == AxisStep::Failed;
    short_of_work = step == AxisStep::Stopped && need.at + 1 < kDdOrderCount;
    if (step != AxisStep::Closer) return std::optional<AxisNeed>();
    // Far from settled (a side of many periods that the first orders do
    // not resolve), the distances may rise and fall before they close in;
    // once resolved, a peak's nodes may fall on its flanks by chance at one
    // order (e^(-(x - 70)^2/50) over [0, 100] at 24 and 28 points), and an
    // axis stops where two orders in turn come no closer than the least
    // distance yet.
    const double apart = need.truncation;
    const bool resolved = apart <= std::ldexp(size, -kResolvedBits);
    const bool closer = !least || apart <= std::ldexp(*least, -kDdConvergingBits);
    missed = resolved && !closer ? missed + 1 : 0;
    if (missed >= kMissedOrders) return std::optional<AxisNeed>();
    if (closer) least = apart;
    // A root on a face (sqrt(sin(x)) at x = 0) closes in by a power of
    // the nodes' spacing, a few bits an order, and would take every order
    // there is.
    if (!resolved) continue;
    resolved_aparts.push_back(apart);
    const size_t n = resolved_aparts.size();
    if (n > kSlowOrders && !(apart <= std::ldexp(resolved_aparts[n - 1 - kSlowOrders], -kSlowBits)))
      return std::optional<AxisNeed>();
  }
}

// |w - v| from above.
double rules_apart(const DdRuleValue& w, const DdRuleValue& v) {
  const dd_real d = w.value - v.value;
  return std::fabs(d.x[0]) * (1 + 0x1p-40) + std::ldexp(std::fabs(w.value.x[0]) + std::fabs(v.value.x[0]), -100);
}

}  // namespace

namespace {

// The least work a piece's settling takes: each axis's first two orders on
// its lines, and the whole rules at them. Most integrands take at least an
// order more along some axis, which about doubles it: the pieces are
// settled only where their least is at most 1/kLeastShare of the work
// left. A box cut into many pieces at a narrow peak (64 for a bump in the
// middle of a box) may not afford that, and is left as the doubles' rules
// gave it at no cost.
constexpr uint64_t kLeastShare = 2;
uint64_t least_steps(const DdProductRules& rules) {
  const size_t axes = rules.axes();
  const DdOrder across = axes == 3 ? kAcrossBoxOrder : kAcrossOrder;
  uint64_t steps = whole_rules_steps(rules, std::vector<size_t>(axes, 1));
  for (size_t axis = 0; axis < axes; ++axis)
    for (size_t at : {0, 1}) {
      std::vector<DdOrder> orders(axes, across);
      orders[axis] = kDdOrders[at];
      steps = sym::size_add(steps, rules.steps_of(orders));
    }
  return steps;
}

// Where one piece's rules stand: each axis's need, and the whole rules at
// the orders they reached (v) and an order lower along every axis (w).
struct PieceRules {
  const DdProductRules* rules = nullptr;
  std::vector<AxisNeed> needs;
  std::vector<size_t> at;
  DdRuleValue v, w;
};

// The piece's axes taken to the orders they need, and its whole rules
// there; nothing, and the verdict in `stopped`, where an axis or a rule
// tells nothing.
Result<std::optional<PieceRules>> piece_rules(const DdProductRules& rules, double size,
                                              std::optional<DdVerdict>& stopped) {
  PieceRules piece{&rules, {}, std::vector<size_t>(rules.axes(), 0), {}, {}};
  for (size_t axis = 0; axis < rules.axes(); ++axis) {
    bool failed = false, short_of_work = false;
    KO_TRY(std::optional<AxisNeed> need, axis_need(rules, piece.at, axis, size, failed, short_of_work));
    if (!need) {
      stopped = DdVerdict{std::nullopt, failed, short_of_work};
      return std::optional<PieceRules>();
    }
    piece.at[axis] = need->at;
    piece.needs.push_back(std::move(*need));
  }
  std::vector<size_t> lower = piece.at;
  for (size_t& i : lower) i -= 1;
  stopped = DdVerdict{std::nullopt, true};
  KO_TRY(std::optional<DdRuleValue> w, dd_rule_at(rules, lower));
  if (!w) return std::optional<PieceRules>();
  KO_TRY(std::optional<DdRuleValue> v, dd_rule_at(rules, piece.at));
  if (!v) return std::optional<PieceRules>();
  stopped.reset();
  piece.w = *w;
  piece.v = *v;
  return std::optional<PieceRules>(std::move(piece));
}

// Every axis of the piece one order further, its rule at the orders before
// now the lower; a verdict where an axis cannot go further or a rule tells
// nothing.
Result<std::optional<DdVerdict>> one_order_further(PieceRules& piece, double size) {
  for (size_t axis = 0; axis < piece.at.size(); ++axis) {
    KO_TRY(AxisStep step, one_order_further(*piece.rules, piece.at, axis, size, piece.needs[axis]));
    if (step == AxisStep::Failed) return std::optional<DdVerdict>(DdVerdict{std::nullopt, true});
    if (step == AxisStep::Stopped)
      return std::optional<DdVerdict>(DdVerdict{std::nullopt, false, piece.needs[axis].at + 1 < kDdOrderCount});
    piece.at[axis] = piece.needs[axis].at;
  }
  KO_TRY(std::optional<DdRuleValue> v, dd_rule_at(*piece.rules, piece.at));
  if (!v) return std::optional<DdVerdict>(DdVerdict{std::nullopt, true});
  piece.w = piece.v;
  piece.v = *v;
  return std::optional<DdVerdict>();
}

// The bound of a piece's truncation: its axes' (each bounding the error
// along it of the rule an order lower, and far more of the later one's),
// or the whole rules' difference where that is larger.
double truncation_of(const PieceRules& piece) {
  double along_axes = 0;
  for (const AxisNeed& n : piece.needs) along_axes += n.truncation;
  return std::max(along_axes, rules_apart(piece.v, piece.w));
}

}  // namespace

// Each axis of each piece finds the orders it needs (axis_need); the rule
// at those orders is then held against the rule an order lower along every
// axis. The lines see each axis's error through a few nodes of the others,
// which keep away from the box's edges: a root at a corner (sqrt(x + y) at
// the origin) makes the rules close in slowly only near it, where the whole
// rules' nodes come as they rise. Where the two whole rules agree to
// 2^-kDdSettledBits of the value, their difference bounds the later one's
// error, and with its rounding tells the double. Where that bound leaves
// the double open (the value lies near the edge between two doubles, or the
// whole rules did not yet agree), the pieces that hold most of the bound go
// one order further along every axis, within the work left, and the rules
// are held against each other again.
Result<DdVerdict> nearest_double_in_double_doubles(std::span<const DdProductRules> pieces, double size) {
  if (pieces.empty()) return DdVerdict{};
  uint64_t least = 0;
  for (const DdProductRules& rules : pieces) least = sym::size_add(least, least_steps(rules));
  if (least > work_left() / kLeastShare) return DdVerdict{std::nullopt, false, true};
  std::vector<PieceRules> states;
  for (const DdProductRules& rules : pieces) {
    std::optional<DdVerdict> stopped;
    KO_TRY(std::optional<PieceRules> state, piece_rules(rules, size, stopped));
    if (!state) return *stopped;
    states.push_back(std::move(*state));
  }
  std::optional<double> whole_before;
  while (true) {
    dd_real value = 0.0;
    double rounding = 0, lower_rounding = 0, whole = 0, truncation = 0, parts = 0;
    for (const PieceRules& p : states) {
      value += p.v.value;
      parts += std::fabs(p.v.value.x[0]);
      rounding += p.v.rounding;
      lower_rounding += p.w.rounding;
      whole += rules_apart(p.v, p.w);
      truncation += truncation_of(p);
    }
    // The sum of the pieces' values rounds once an addition.
    rounding = (rounding + std::ldexp(parts, -100) * double(states.size())) * (1 + 0x1p-40);
    const bool agreed = whole <= std::ldexp(size, -kDdSettledBits) || whole <= rounding + lower_rounding;
    if (agreed) {
      std::optional<double> decided = sym::dd_nearest_double(value, rounding + truncation);
      if (decided) return DdVerdict{decided, false};
      // Open: bigger floats tell it where the rounding, not the orders,
      // kept it so.
      if (rounding > truncation) return DdVerdict{std::nullopt, true};
    } else if (whole_before && !(whole <= std::ldexp(*whole_before, -kWholeConvergingBits))) {
      return DdVerdict{};
    }
    whole_before = whole;
    // The pieces that hold a fair share of the bound or more go further.
    const double share = truncation / double(2 * states.size());
    for (PieceRules& p : states) {
      if (truncation_of(p) < share) continue;
      KO_TRY(std::optional<DdVerdict> stopped, one_order_further(p, size));
      if (stopped) return *stopped;
    }
  }
}

}  // namespace ko::calculus
