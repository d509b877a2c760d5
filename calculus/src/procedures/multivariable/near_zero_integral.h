// Multiple integrals that the rules refuse because their parts cancel below
// what the rules resolve, or because their orders never settle on the
// rounding that is all their values hold: sin(x)^2 + cos(x)^2 - 1 is 0,
// and no rule in doubles or big floats sums more than the rounding of its
// parts. Balls enclose such an integral (ball_enclosure_near_zero,
// procedures/ball_bound.h): where the enclosure lies within half the
// smallest double of 0 (|I| < 2^-1075), 0.0 is its correctly rounded
// value; where the work allowed ends first, the refusal states how small
// the integral was shown to be, rather than calling a smooth integrand
// singular or oscillating. Integrals that the rules settle never come here
// and pay nothing.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko::calculus {

// The box of a multiple integral: its variables' names and, for each in
// turn, its low and high bound as typed.
struct NamedBox {
  std::vector<std::string> vars;
  std::vector<PyObj> bounds;
};

// An upper bound of |integral of e over the box| that balls prove within
// `work` steps, rounded up, their cells split until it is at most `target`
// where they can: the enclosure over the box between the bounds' doubles,
// and, where a bound's typed number is not its double, the sliver between
// them weighed by e's ball over the box that holds both. An integrand of
// one variable alone is the widths of the others (exact, as typed) times
// its integral between its own side's typed ends (one_variable_enclosure).
// Nothing where e has no ball over the box (it is not smooth there).
Result<std::optional<BigFloat>> enclosed_size(const PyObj& e, const NamedBox& box, uint64_t work,
                                              const BigFloat& target);

// Whether `refusal` is one whose integral the balls may still tell: the
// rules did not settle, or settled only on the rounding of parts that
// cancel (hw::err_cancels_too_far).
bool refused_as_unresolved(const PyErr& refusal);

// The answer where the rules refused the integral of e over the box with
// `refusal` (refused_as_unresolved): where enclosed_size, within a little
// work, shows it far below the size of e's parts (kCancelledPart of the
// box's volume times the largest sum of e's terms' sizes at the probe's
// points, where what the rules missed is the cancellation), the enclosure
// within a share of the work left: 0.0 where it proves the integral below
// 2^-1075, else the refusal that states the bound it reached
// (err_bound_reached, as the definite integral words it: "its size is
// below {bound}, and it could not be settled further within the work
// allowed"); `refusal` itself where the balls do not show it small.
PyResult near_zero_or(const PyErr& refusal, const PyObj& e, const NamedBox& box);

// Whether `refusal` is near_zero_or's statement of the bound it reached.
bool is_near_zero_bound(const PyErr& refusal);

// A check's proof of a 0 that near_zero_or gave: for an integrand of one
// variable alone, the Gauss-Legendre rule in balls along it
// (ball_rule_integral) settles to 0; else enclosed_size, within the
// check's share of the work, proves the integral below 2^-1075.
Result<bool> enclosed_as_zero(const PyObj& e, const NamedBox& box);

// A check's residual of `got`, where `judged` is the check's verdict on its
// own roads: that verdict where it passes or `got` is not 0, else 0.0 where
// the balls prove the integral of e over the box 0 (enclosed_as_zero),
// which no rule resolves either; the verdict where they do not.
PyResult or_enclosed_zero(PyResult judged, const PyObj& got, const PyObj& e, const NamedBox& box);

// The largest sum of the sizes of e's terms (e multiplied out, within a
// bounded work) at the probe's points of the box of `sides` (one per
// variable of `vars`): the size of the parts that cancel in e's values,
// which its own values, 0 as written or nearly, do not tell. Nothing where
// no point has a value.
std::optional<double> largest_terms_size(const PyObj& e, const std::vector<std::string>& vars,
                                         const std::vector<std::pair<double, double>>& sides);

// The one-variable integral of g over [lo, hi] (exact), enclosed within
// `work` steps and reaching no farther from 0 than `target` where it can:
// the Taylor models of taylor_integral.h, whose jets at each cell's middle
// cancel what a ball over the cell cannot (sin(x)^2 + cos(x)^2 - 1 down to
// below the smallest double). Nothing where g has no ball over some cell.
Result<std::optional<Ball>> one_variable_enclosure(const PyObj& g, const std::string& var, const mpq_class& lo,
                                                   const mpq_class& hi, const BigFloat& target, uint64_t work);

}  // namespace ko::calculus
