// The orders of the double-double product rules that settle an integral's
// nearest double.
#include "procedures/multivariable/dd_nearest.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "procedures/multivariable/dd_axis_orders.h"
#include "py/work_budget.h"
#include "sym/expr_size.h"

namespace ko::calculus {

namespace {

// The bits by which the whole rules' difference must fall at each order
// further for the orders to go on where it was above kDdSettledBits (a
// root at a corner closes in by a few bits an order, and never settles).
constexpr long kWholeConvergingBits = 8;

// |w - v| from above.
double rules_apart(const DdRuleValue& w, const DdRuleValue& v) {
  const dd_real d = w.value - v.value;
  return std::fabs(d.x[0]) * (1 + 0x1p-40) + std::ldexp(std::fabs(w.value.x[0]) + std::fabs(v.value.x[0]), -100);
}

// Most integrands take at least an order more along some axis than the
// least their settling takes, which about doubles it: the pieces are
// settled only where their least is at most 1/kLeastShare of the work
// left. A box cut into many pieces at a narrow peak (64 for a bump in the
// middle of a box) may not afford that, and is left as the doubles' rules
// gave it at no cost.
constexpr uint64_t kLeastShare = 2;

// Where one piece's rules stand: each axis's need, and the whole rules at
// the orders they reached (v) and an order lower along every axis (w).
struct PieceRules {
  const DdProductRules* rules = nullptr;
  std::vector<AxisNeed> needs;
  DdRuleValue v, w;
};

// The piece's axes taken to the orders they need, and its whole rules
// there; nothing, and the verdict in `stopped`, where an axis or a rule
// tells nothing.
Result<std::optional<PieceRules>> piece_rules(const DdProductRules& rules, double size,
                                              std::optional<DdVerdict>& stopped) {
  PieceRules piece{&rules, {}, {}, {}};
  for (size_t axis = 0; axis < rules.axes(); ++axis) {
    bool failed = false, short_of_work = false;
    KO_TRY(std::optional<AxisNeed> need, axis_need(rules, piece.needs, axis, size, failed, short_of_work));
    if (!need) {
      stopped = DdVerdict{std::nullopt, failed, short_of_work};
      return std::optional<PieceRules>();
    }
    piece.needs.push_back(std::move(*need));
  }
  stopped = DdVerdict{std::nullopt, true};
  KO_TRY(std::optional<DdRuleValue> w, rules.at(lowers_of(piece.needs, rules.axes())));
  if (!w) return std::optional<PieceRules>();
  KO_TRY(std::optional<DdRuleValue> v, rules.at(orders_of(piece.needs, rules.axes())));
  if (!v) return std::optional<PieceRules>();
  stopped.reset();
  piece.w = *w;
  piece.v = *v;
  return std::optional<PieceRules>(std::move(piece));
}

// Every axis of the piece one order further, its rule at the orders before
// now the lower; a verdict where an axis cannot go further or a rule tells
// nothing.
Result<std::optional<DdVerdict>> every_axis_further(PieceRules& piece, double size) {
  const std::vector<DdOrder> before = orders_of(piece.needs, piece.needs.size());
  for (size_t axis = 0; axis < piece.needs.size(); ++axis) {
    KO_TRY(AxisStep step, one_order_further(*piece.rules, piece.needs, axis, size));
    if (step == AxisStep::Failed) return std::optional<DdVerdict>(DdVerdict{std::nullopt, true});
    if (step == AxisStep::Stopped || step == AxisStep::Unaffordable)
      return std::optional<DdVerdict>(DdVerdict{std::nullopt, false, step == AxisStep::Unaffordable});
  }
  // The whole rules an order apart along every axis: on the ladder the
  // lower is the rule reached before, past it the same pieces at fewer
  // points.
  const std::vector<DdOrder> lowers = lowers_of(piece.needs, piece.needs.size());
  if (lowers == before) {
    piece.w = piece.v;
  } else {
    KO_TRY(std::optional<DdRuleValue> w, piece.rules->at(lowers));
    if (!w) return std::optional<DdVerdict>(DdVerdict{std::nullopt, true});
    piece.w = *w;
  }
  KO_TRY(std::optional<DdRuleValue> v, piece.rules->at(orders_of(piece.needs, piece.needs.size())));
  if (!v) return std::optional<DdVerdict>(DdVerdict{std::nullopt, true});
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
  for (const DdProductRules& rules : pieces) least = sym::size_add(least, least_settling_steps(rules));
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
      KO_TRY(std::optional<DdVerdict> stopped, every_axis_further(p, size));
      if (stopped) return *stopped;
    }
  }
}

}  // namespace ko::calculus
