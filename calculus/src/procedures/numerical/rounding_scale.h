// A cheap bound in doubles on what an evaluation in big floats loses to
// rounding: the sizes of an expression's terms carried to its value, so
// that a caller can tell, without balls, that its p-bit value keeps its
// digits (x^3 - x - 2 near its root is 1e-31 beside terms of 6, where the
// step x - f/f' beside it keeps them all).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sym/expr.h"

namespace ko::calculus::numerical {

// e at var = x in doubles, and the scale of its rounding: evaluated at p
// bits (each operation and constant rounded once, x exact), e is off by
// about scale * 2^-p, to first order, with room for the few roundings of a
// sum or power. Nothing where the doubles cannot tell: a value or a slope
// that is not finite, a node other than the whole whose double holds fewer
// than a few bits of its own (a divisor that is a rounding), a symbol
// other than var, or past a count of nodes.
struct RoundingScale {
  double value;
  double scale;
};
std::optional<RoundingScale> rounding_scale_at(const sym::Expr& e, std::string_view var, double x);

// The same made ready to be taken at many points (the nodes of a sum): the
// expression flattened once, each point a pass over it in doubles. Nothing
// where the expression holds a symbol other than var or past a count of
// nodes.
class RoundingScaleProgram {
 public:
  struct Op;
  static std::optional<RoundingScaleProgram> of(const sym::Expr& e, std::string_view var);
  // rounding_scale_at(e, var, x); nothing where the work limit is reached.
  std::optional<RoundingScale> at(double x) const;
  // The same, but where an inner value is mostly rounding, e's value in
  // doubles all the same, with a NaN scale.
  std::optional<RoundingScale> at_or_unscaled(double x) const;

  RoundingScaleProgram(RoundingScaleProgram&&) noexcept;
  RoundingScaleProgram& operator=(RoundingScaleProgram&&) noexcept;
  ~RoundingScaleProgram();

 private:
  RoundingScaleProgram();
  std::vector<Op> ops_;
  uint64_t steps_ = 0;
  mutable std::vector<RoundingScale> stack_;
};

// Bits of its own that a value taken at a working precision keeps for it to
// be shown as it is (a double's and more), and the margin beyond them that a
// rounding scale, a first-order bound, asks before the balls are spared.
constexpr long kScaleHeldBits = 64;
constexpr long kScaleMarginBits = 16;

// Whether a value taken at p bits, off by about scale 2^-p, holds
// kScaleHeldBits and that margin of its own.
bool scale_holds(double value, double scale, uint64_t p);

// The bits at which a value of size at least `least`, off by about scale
// 2^-p, holds them (scale_holds): infinite where `least` is not above 0.
double bits_to_hold(double least, double scale);

}  // namespace ko::calculus::numerical
