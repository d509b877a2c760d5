// One axis of the double-double product rules taken up its orders: the
// ladder of rules, and past it pieces halved where they need it.
#include "procedures/multivariable/dd_axis_orders.h"

#include <algorithm>
#include <cmath>

#include "py/work_budget.h"
#include "sym/expr_size.h"

namespace ko::calculus {

namespace {

// The orders along an axis in double-double, in turn: a rule at 8 points a
// side agrees with the next to the value's last bits for most smooth
// integrands over moderate sides, and each is cheap; the steps are small so
// that an axis is taken no further than it needs. Past 64 points the side
// is cut into two and four pieces.
const DdOrder kDdOrders[] = {{8},  {12}, {16}, {20}, {24},    {28},    {32},    {40},
                             {48}, {56}, {64}, {48, 2}, {64, 2}, {48, 4}, {64, 4}};
constexpr size_t kDdOrderCount = sizeof(kDdOrders) / sizeof(kDdOrders[0]);
// Past the ladder, the side is cut into kFirstPieces equal pieces, each
// taken at kFinePoints and held against kCoarsePoints, and each piece
// whose two rules lie apart by more than its share of what the value
// allows is halved, until all agree: a peak or a pole a unit wide on a
// side 100 or 1000 long (e^(-x^2/2) over [0.3, 100.3], 1/(1 + (x - 200)^2)
// over [0, 1000]) gets pieces a unit long around it, and the rest few.
constexpr int64_t kFirstPieces = 8;
constexpr int64_t kFinePoints = 32;
constexpr int64_t kCoarsePoints = 24;
// At most this many pieces, none shorter than 2^-kDeepestHalving of the
// side.
constexpr size_t kMostPieces = 256;
constexpr int kDeepestHalving = 32;
// The points along the other axes on which an axis's orders are compared:
// each line of those axes' nodes sees the axis's error there, which
// varies slowly across them.
const DdOrder kAcrossOrder{6};
// Over a box, where the lines are the product of two such rules.
const DdOrder kAcrossBoxOrder{4};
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

const DdOrder& across_order(const DdProductRules& rules) {
  return rules.axes() == 3 ? kAcrossBoxOrder : kAcrossOrder;
}

// The rule of `points` on each of the pieces.
DdOrder on_pieces(const std::vector<AxisNeed::Piece>& pieces, int64_t points) {
  DdOrder order{points, 1, {}};
  for (const AxisNeed::Piece& p : pieces) order.edges.push_back(p.lo);
  order.edges.push_back(pieces.back().hi);
  return order;
}

// The nodes per piece of an axis before, past its ladder, through which
// the later axes' lines run.
constexpr int64_t kAcrossPiecePoints = 2;

// The rules through whose nodes the lines of axis `axis` run, the axes
// before it at `needs` (AxisNeed::across).
std::vector<DdOrder> across_orders(const DdProductRules& rules, const std::vector<AxisNeed>& needs, size_t axis) {
  std::vector<DdOrder> across(rules.axes(), across_order(rules));
  for (size_t i = 0; i < axis && i < needs.size(); ++i)
    if (needs[i].rung >= kDdOrderCount && !needs[i].pieces.empty())
      across[i] = on_pieces(needs[i].pieces, kAcrossPiecePoints);
  return across;
}

// Whether the whole rules with the axis at `need` fit the work left: an
// axis taken further than that could tell nothing.
bool affordable(const DdProductRules& rules, std::vector<AxisNeed> needs, size_t axis, AxisNeed need) {
  needs.resize(std::max(needs.size(), axis + 1));
  needs[axis] = std::move(need);
  return whole_rules_steps(rules, needs) <= work_left();
}

// Whether the axis's distance `apart` (of rounding `rounding`) settles it.
bool settles(double apart, double rounding, double size) {
  return apart <= std::ldexp(size, -kDdSettledBits) || apart <= kAcrossSafety * rounding;
}

// The lines of one piece at `points`, held against those at kCoarsePoints:
// the piece's distance and rounding; nothing where the integrand has no
// ball at a node.
Result<std::optional<AxisNeed::Piece>> piece_lines(const DdProductRules& rules, size_t axis,
                                                   const std::vector<DdOrder>& across, double lo, double hi) {
  KO_TRY(std::optional<DdLines> fine, rules.lines(axis, DdOrder{kFinePoints, 1, {lo, hi}}, across));
  if (!fine) return std::optional<AxisNeed::Piece>();
  KO_TRY(std::optional<DdLines> coarse, rules.lines(axis, DdOrder{kCoarsePoints, 1, {lo, hi}}, across));
  if (!coarse) return std::optional<AxisNeed::Piece>();
  const LinesDistance d = lines_distance(*fine, *coarse);
  return std::optional<AxisNeed::Piece>(AxisNeed::Piece{lo, hi, kAcrossSafety * d.apart, d.rounding});
}

// The need's truncation from its pieces, and whether it settles.
AxisStep of_pieces(AxisNeed& need, double size) {
  double apart = 0, rounding = 0;
  for (const AxisNeed::Piece& p : need.pieces) {
    apart += p.apart;
    rounding += p.rounding;
  }
  need.truncation = apart;
  return settles(apart, rounding, size) ? AxisStep::Agreed : AxisStep::Closer;
}

// Past the ladder: the side cut into kFirstPieces equal pieces.
Result<AxisStep> first_pieces(const DdProductRules& rules, const std::vector<AxisNeed>& needs, size_t axis,
                              double size, AxisNeed& need) {
  AxisNeed next{kDdOrderCount, 0, {}, {}, need.across};
  for (int64_t k = 0; k < kFirstPieces; ++k)
    next.pieces.push_back({-1 + 2 * double(k) / kFirstPieces, -1 + 2 * double(k + 1) / kFirstPieces, 0, 0});
  if (!affordable(rules, needs, axis, next)) return AxisStep::Unaffordable;
  for (AxisNeed::Piece& p : next.pieces) {
    KO_TRY(std::optional<AxisNeed::Piece> taken, piece_lines(rules, axis, next.across, p.lo, p.hi));
    if (!taken) return AxisStep::Failed;
    p = *taken;
  }
  need = std::move(next);
  return of_pieces(need, size);
}

// The pieces that lie apart by more than their share of what the value
// allows (at least the farthest apart) halved, each half taken on its own.
Result<AxisStep> halved_pieces(const DdProductRules& rules, const std::vector<AxisNeed>& needs, size_t axis,
                               double size, AxisNeed& need) {
  const double share = std::ldexp(size, -kDdSettledBits) / double(need.pieces.size());
  const double farthest = std::max_element(need.pieces.begin(), need.pieces.end(), [](const auto& a, const auto& b) {
                            return a.apart < b.apart;
                          })->apart;
  AxisNeed next = need;
  next.pieces.clear();
  std::vector<size_t> halved;
  for (const AxisNeed::Piece& p : need.pieces) {
    const bool halve = (p.apart > share || p.apart == farthest) && p.apart > kAcrossSafety * p.rounding;
    if (!halve || std::ldexp(p.hi - p.lo, kDeepestHalving) < 2) {
      next.pieces.push_back(p);
      continue;
    }
    const double mid = p.lo / 2 + p.hi / 2;
    halved.push_back(next.pieces.size());
    next.pieces.push_back({p.lo, mid, 0, 0});
    next.pieces.push_back({mid, p.hi, 0, 0});
  }
  if (halved.empty() || next.pieces.size() > kMostPieces) return AxisStep::Stopped;
  if (!affordable(rules, needs, axis, next)) return AxisStep::Unaffordable;
  for (size_t k : halved)
    for (size_t j : {k, k + 1}) {
      KO_TRY(std::optional<AxisNeed::Piece> taken,
             piece_lines(rules, axis, next.across, next.pieces[j].lo, next.pieces[j].hi));
      if (!taken) return AxisStep::Failed;
      next.pieces[j] = *taken;
    }
  need = std::move(next);
  return of_pieces(need, size);
}

// The axis's lines at its next rung, held against need.lines: the
// distance (times kAcrossSafety) bounds the axis's error of the rule
// before. They agree where that lies 2^-kDdSettledBits below the value,
// or they lie apart by no more than their rounding (the axis's error is
// then below the rounding, which the value carries anyway).
Result<AxisStep> next_rung(const DdProductRules& rules, const std::vector<AxisNeed>& needs, size_t axis, double size,
                           AxisNeed& need) {
  AxisNeed next{need.rung + 1, 0, {}, {}, need.across};
  if (!affordable(rules, needs, axis, next)) return AxisStep::Unaffordable;
  KO_TRY(std::optional<DdLines> w, rules.lines(axis, kDdOrders[next.rung], next.across));
  if (!w) return AxisStep::Failed;
  const LinesDistance d = lines_distance(*w, need.lines);
  next.truncation = kAcrossSafety * d.apart;
  next.lines = std::move(*w);
  need = std::move(next);
  return settles(need.truncation, d.rounding, size) ? AxisStep::Agreed : AxisStep::Closer;
}

}  // namespace

DdOrder AxisNeed::order() const {
  if (rung < kDdOrderCount) return kDdOrders[rung];
  return on_pieces(pieces, kFinePoints);
}

DdOrder AxisNeed::lower() const {
  if (rung < kDdOrderCount) return kDdOrders[rung > 0 ? rung - 1 : 0];
  return on_pieces(pieces, kCoarsePoints);
}

std::vector<DdOrder> orders_of(const std::vector<AxisNeed>& needs, size_t axes) {
  std::vector<DdOrder> orders;
  for (size_t i = 0; i < axes; ++i) orders.push_back(i < needs.size() ? needs[i].order() : kDdOrders[1]);
  return orders;
}

std::vector<DdOrder> lowers_of(const std::vector<AxisNeed>& needs, size_t axes) {
  std::vector<DdOrder> orders;
  for (size_t i = 0; i < axes; ++i) orders.push_back(i < needs.size() ? needs[i].lower() : kDdOrders[0]);
  return orders;
}

uint64_t whole_rules_steps(const DdProductRules& rules, const std::vector<AxisNeed>& needs) {
  // An axis at its first rung is held against the second.
  std::vector<AxisNeed> at_least = needs;
  for (AxisNeed& n : at_least) n.rung = n.rung == 0 ? 1 : n.rung;
  return sym::size_add(rules.steps_of(orders_of(at_least, rules.axes())),
                       rules.steps_of(lowers_of(at_least, rules.axes())));
}

uint64_t work_left() {
  const WorkBudget& work = work_budget();
  return work.limit > work.counter ? work.limit - work.counter : 0;
}

uint64_t least_settling_steps(const DdProductRules& rules) {
  const size_t axes = rules.axes();
  uint64_t steps = whole_rules_steps(rules, {});
  for (size_t axis = 0; axis < axes; ++axis)
    for (size_t rung : {0, 1}) {
      std::vector<DdOrder> orders(axes, across_order(rules));
      orders[axis] = kDdOrders[rung];
      steps = sym::size_add(steps, rules.steps_of(orders));
    }
  return steps;
}

Result<AxisStep> one_order_further(const DdProductRules& rules, std::vector<AxisNeed>& needs, size_t axis,
                                   double size) {
  AxisNeed& need = needs[axis];
  if (need.rung + 1 < kDdOrderCount) return next_rung(rules, needs, axis, size, need);
  if (need.rung + 1 == kDdOrderCount) return first_pieces(rules, needs, axis, size, need);
  return halved_pieces(rules, needs, axis, size, need);
}

namespace {

// Where an axis still on the ladder stops closing in, its next step the
// pieces: whole-side rules step across a peak narrower than the side
// (e^(-1000 r^2) over [0, 1]^2, 1/(1 + 1000 r^2)) by chance, or close in
// on it a few bits an order, where pieces halved toward it settle. Whether
// it went there (an axis past the ladder stops).
bool to_pieces(AxisNeed& need) {
  if (need.rung + 1 >= kDdOrderCount) return false;
  need.rung = kDdOrderCount - 1;
  return true;
}

}  // namespace

Result<std::optional<AxisNeed>> axis_need(const DdProductRules& rules, const std::vector<AxisNeed>& needs, size_t axis,
                                          double size, bool& failed, bool& short_of_work) {
  std::vector<DdOrder> across = across_orders(rules, needs, axis);
  KO_TRY(std::optional<DdLines> first, rules.lines(axis, kDdOrders[0], across));
  if (!first) {
    failed = true;
    return std::optional<AxisNeed>();
  }
  std::vector<AxisNeed> with = needs;
  with.resize(axis + 1);
  with[axis] = AxisNeed{0, 0, std::move(*first), {}, std::move(across)};
  std::optional<double> least;
  int missed = 0;
  std::vector<double> resolved_aparts;
  while (true) {
    KO_TRY(AxisStep step, one_order_further(rules, with, axis, size));
    if (step == AxisStep::Agreed) return std::optional<AxisNeed>(std::move(with[axis]));
    failed = step == AxisStep::Failed;
    short_of_work = step == AxisStep::Unaffordable;
    if (step != AxisStep::Closer) return std::optional<AxisNeed>();
    // Far from settled (a side of many periods that the first orders do
    // not resolve), the distances may rise and fall before they close in;
    // once resolved, a peak's nodes may fall on its flanks by chance at one
    // order (e^(-(x - 70)^2/50) over [0, 100] at 24 and 28 points), and an
    // axis stops where two orders in turn come no closer than the least
    // distance yet.
    // Past the ladder the pieces start afresh, coarser than its last rung.
    if (with[axis].rung == kDdOrderCount && with[axis].pieces.size() == size_t(kFirstPieces)) {
      least.reset();
      missed = 0;
      resolved_aparts.clear();
    }
    const double apart = with[axis].truncation;
    const bool resolved = apart <= std::ldexp(size, -kResolvedBits);
    const bool closer = !least || apart <= std::ldexp(*least, -kDdConvergingBits);
    missed = resolved && !closer ? missed + 1 : 0;
    if (missed >= kMissedOrders && to_pieces(with[axis])) continue;
    if (missed >= kMissedOrders) return std::optional<AxisNeed>();
    if (closer) least = apart;
    // A root on a face (sqrt(sin(x)) at x = 0) closes in by a power of
    // the nodes' spacing, a few bits an order, and would take every order
    // there is.
    if (!resolved) continue;
    resolved_aparts.push_back(apart);
    const size_t n = resolved_aparts.size();
    if (n > kSlowOrders && !(apart <= std::ldexp(resolved_aparts[n - 1 - kSlowOrders], -kSlowBits))) {
      if (to_pieces(with[axis])) continue;
      return std::optional<AxisNeed>();
    }
  }
}

}  // namespace ko::calculus
