// Product Gauss-Legendre rules over a rectangle or a box in double-double
// arithmetic, with a bound of their rounding: the integrand's values as
// balls (sym::DdProgram), the nodes mapped from the sides as typed, the
// weights and the sum each carried with their own error. A rule at a few
// hundred to a few thousand points costs about what the same rule costs in
// doubles times the double-double functions' cost, some fifty times less
// than in big floats, and its value holds some 100 bits where the integrand
// does not cancel inside itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "procedures/multivariable/box_fold.h"
#include "py/result.h"
#include "sym/dd_program.h"

namespace ko::calculus {

// A rule along one axis: the Gauss-Legendre rule of `points` nodes on each
// of `pieces` equal parts of the side (an integrand that oscillates over a
// long side, cos(6 x) over [0, 10], settles on pieces where 64 points over
// the whole side do not), or where `edges` holds any, on each piece between
// them: dyadic points of [-1, 1] (the side mapped there), ascending, each
// piece a power of two long (a pole a unit from a side 1000 long is met by
// pieces halved toward it).
struct DdOrder {
  int64_t points = 0;
  int64_t pieces = 1;
  std::vector<double> edges = {};

  int64_t piece_count() const { return edges.empty() ? pieces : int64_t(edges.size()) - 1; }
  bool operator==(const DdOrder&) const = default;
};

// A rule's value, a bound of its distance from the same rule in exact
// arithmetic, and the rule of |f| (the size of its parts).
struct DdRuleValue {
  dd_real value;
  double rounding = 0;
  double parts = 0;
};

// The integrals along one axis on the lines through a grid of the other
// axes' nodes: each line's value and a bound of its rounding, and its
// weight (the product of the other axes' weights, positive).
struct DdLines {
  std::vector<dd_real> value;
  std::vector<double> rounding, weight;
};

// How far two rules' integrals along an axis lie apart on the same lines,
// from above: the sum over the lines of weight times |a - b| (`apart`,
// which cannot cancel across the lines), and of weight times the two
// values' rounding bounds (`rounding`). Infinite where the two do not hold
// the same lines.
struct LinesDistance {
  double apart = 0, rounding = 0;
};
LinesDistance lines_distance(const DdLines& a, const DdLines& b);

class DdProductRules {
 public:
  // e in `names` (one per axis) over `sides`; nothing where a side's ends
  // lie beyond the double-doubles' range.
  static std::optional<DdProductRules> over(const sym::Expr& e, std::span<const std::string> names,
                                            const ExactSides& sides);

  size_t axes() const { return sides_.size(); }

  // The rule of orders[i] along axis i; nothing where the integrand
  // has no ball at a node (a bound it cannot follow); the work limit's
  // error where the work runs out (each value charged its program's steps).
  Result<std::optional<DdRuleValue>> at(std::span<const DdOrder> orders) const;

  // The work steps at() charges for the rule of `orders`.
  uint64_t steps_of(std::span<const DdOrder> orders) const;

  // The integral along `axis` by the rule of `order` on each line through
  // the nodes of the other axes' rules of `across`: how an
  // axis's rule closes in, seen apart from the others at a fraction of a
  // whole rule's points. Nothing and errors as at().
  Result<std::optional<DdLines>> lines(size_t axis, const DdOrder& order, const DdOrder& across) const;
  // The same through the nodes of each other axis's own rule of
  // `across_each` (one per axis; the entry at `axis` is not read).
  Result<std::optional<DdLines>> lines(size_t axis, const DdOrder& order,
                                       const std::vector<DdOrder>& across_each) const;

  // A side's middle and half width.
  struct SideBalls {
    sym::DdBall mid, half;
  };
  // The nodes of one axis's rule on its side (defined with the rules).
  struct AxisPoints;

 private:
  DdProductRules(const sym::Expr& e, std::span<const std::string> names, std::vector<SideBalls> sides);

  // The nodes of the rules of `orders` along each axis mapped onto the
  // sides, with the parts each carries; nothing where an order has no rule
  // or a part no ball at a node.
  Result<std::optional<std::vector<AxisPoints>>> mapped(std::span<const DdOrder> orders) const;

  // A part of the integrand that uses one axis's name alone (hoisted by
  // the program), taken once for each node of that axis.
  struct Part {
    sym::DdProgram program;
    size_t axis;
  };
  sym::DdProgram program_;
  std::vector<Part> parts_;
  std::vector<SideBalls> sides_;
};

}  // namespace ko::calculus
