// The orders one axis of the double-double product rules needs, seen on the
// lines through a few nodes of the other axes (DdProductRules::lines; a
// product rule's error is the sum of its axes' errors, each nearly
// independent of the others' orders): up a ladder of Gauss-Legendre rules
// from 8 points to 64 and to 64 on each of four equal pieces, and past it
// on pieces halved where their own lines disagree (a peak or a pole a unit
// wide on a side 1000 long, which equal pieces would need thousands of to
// resolve).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "procedures/multivariable/dd_rules.h"
#include "py/result.h"

namespace ko::calculus {

// The part of the value within which an axis's next order, and the whole
// rules an order apart, must agree before the double is read from their
// bound: an eighth of its last place. The bound then tells the double for
// most values; where a value lies nearer the edge between two doubles than
// its bound, every axis goes one order further, which costs less than
// taking every integral that far.
inline constexpr long kDdSettledBits = 56;

// Where an axis's orders stand: the rule reached, a bound of the axis's
// error of the rule an order lower (and far more of the one reached), and
// what the next order is held against.
struct AxisNeed {
  // The place on the ladder; past its end, the side is cut into `pieces`.
  size_t rung = 0;
  double truncation = 0;
  // On the ladder, the lines at the rung reached.
  DdLines lines;
  // Past it, each piece's ends on [-1, 1] and how far its two rules' lines
  // lie apart (times the lines' safety), and their rounding.
  struct Piece {
    double lo = -1, hi = 1, apart = 0, rounding = 0;
  };
  std::vector<Piece> pieces;
  // The rules of the other axes through whose nodes its lines run, fixed
  // when the axis is first taken up so that each order's lines meet the
  // last's: a few nodes over each side, and a few on each piece of an axis
  // before it that went to pieces, whose lines then pass by the peak those
  // pieces close in on.
  std::vector<DdOrder> across;

  // The rule reached along the axis, and the one an order lower that the
  // whole rules are held against.
  DdOrder order() const;
  DdOrder lower() const;
};

// The orders each axis has reached (the axes not yet taken up at the least
// they may need), and the work of the whole rules at them and an order
// lower.
std::vector<DdOrder> orders_of(const std::vector<AxisNeed>& needs, size_t axes);
std::vector<DdOrder> lowers_of(const std::vector<AxisNeed>& needs, size_t axes);
uint64_t whole_rules_steps(const DdProductRules& rules, const std::vector<AxisNeed>& needs);

// The work left under the limit in force.
uint64_t work_left();

// The least work the settling of a box takes: each axis's first two orders
// on its lines, and the whole rules at them.
uint64_t least_settling_steps(const DdProductRules& rules);

// How one order further along an axis went: its lines agree with those
// before (the need moved up, its truncation theirs), or they came closer
// (moved up too), or they could not be taken (past the last order or
// piece), or not within the work left, or the integrand has no ball at a
// node.
enum class AxisStep : uint8_t { Agreed, Closer, Stopped, Unaffordable, Failed };

// Axis `axis` (needs[axis]) one order further, the other axes at the
// orders of `needs` (the work of the whole rules is weighed at them), for a
// value of about `size`.
Result<AxisStep> one_order_further(const DdProductRules& rules, std::vector<AxisNeed>& needs, size_t axis,
                                   double size);

// The orders axis `axis` needs, taken up from the first (`needs` holds the
// axes before it): the first whose lines agree with those before. Nothing
// where the axis runs out of orders, past the orders whose whole rules the
// work left can pay for (`short_of_work`), or where its distances stop
// falling; `failed` where the integrand has no ball at a node.
Result<std::optional<AxisNeed>> axis_need(const DdProductRules& rules, const std::vector<AxisNeed>& needs, size_t axis,
                                          double size, bool& failed, bool& short_of_work);

}  // namespace ko::calculus
