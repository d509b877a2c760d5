// An enclosure of the integral of an expression of one variable between
// exact ends by Taylor models. On a cell [m - w, m + w] the jet of f at m to
// order n integrates exactly, and what it leaves out is bounded by the
// coefficient of order n + 1 of f's jet taken over the whole cell as a
// ball. A ball of f over a cell does not cancel (sin(x)^2 + cos(x)^2 - 1
// over a ball of radius w is bounded only by about w); the jet at m does, to
// its bits, so the enclosure of an integrand that is 0 shrinks with the
// bits and the order to below the smallest double, where 0 is the
// integral's correctly rounded value. One variable here; a multiple
// integral can take it along one axis at a time.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>

#include "mp/ball.h"
#include "sym/expr.h"

namespace ko::calculus {

// When an enclosure is enough.
struct TaylorIntegralGoal {
  // It lies within 2^zero_exp of 0: 2^-1075, half the smallest double, is
  // the widest from which the integral's nearest double is 0.
  long zero_exp = -1075;
  // Or its radius is within 2^-settled_bits of its middle.
  long settled_bits = 64;
  // The work steps the models may take (within the thread's ceiling).
  uint64_t work = 12'000'000;
};

struct TaylorIntegral {
  Ball enclosure;     // holds the integral
  bool done = false;  // the goal was met
};

// An enclosure of the integral of e (an expression in `var` alone) from lo
// to hi, lo < hi exact: the interval cut into cells, each cell's order,
// bits and width refined where its share of the radius is largest, until
// the goal is met or its work is spent, and then the tightest enclosure
// reached (done false). Nothing where e has no ball over some cell (a
// pole, a value not real or past the big floats' range), or the work ran
// out before every cell had an enclosure. The ball jets count the work, as
// they do everywhere.
std::optional<TaylorIntegral> taylor_model_integral(const sym::Expr& e, const std::string& var, const mpq_class& lo,
                                                    const mpq_class& hi, const TaylorIntegralGoal& goal);

}  // namespace ko::calculus
