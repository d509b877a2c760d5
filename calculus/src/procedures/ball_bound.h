// An upper bound of the integral of |e| over a box that balls prove. A
// rule's nodes tell only what e is at them; a narrow peak between them lifts
// the bound of its cell, so that an integral the rules put below the
// doubles is said to be so only where the balls bound it there.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// The coefficient of t^order in the Taylor expansion of e along the
// half-widths of a cell (`sides`, one (lo, hi) per variable of `vars`),
// each signed by `signs` (-1, 0 or 1 per variable), about the cell's middle,
// or about any point of it where `whole` (then a bound over the cell: the
// derivative of that order along those half-widths, over the order's
// factorial); nothing where e has no finite ball there.
std::optional<Ball> cell_jet(const sym::Expr& e, const std::vector<std::string>& vars,
                             const std::vector<std::pair<double, double>>& sides, bool whole,
                             const std::vector<int>& signs, uint64_t order, uint64_t bits);

// |mid| + rad of the ball, rounded up: how far from 0 it reaches.
BigFloat ball_reach(const Ball& b);

// e over cells of the box (`sides`, one (lo, hi) per variable of `vars`),
// each variable the ball of its cell's side, the sum of each cell's largest
// |e| times its volume; the cell of the largest share split across its
// widest side until the bound is at most `target` or kMostBallCells cells
// are taken. Nothing where some cell has no ball (a value past the big
// floats' range, or a divisor whose ball holds 0).
Result<std::optional<BigFloat>> ball_bound(const PyObj& e, const std::vector<std::string>& vars,
                                           const std::vector<std::pair<double, double>>& sides,
                                           const BigFloat& target);

// Whether balls bound the integral of |e| over the box below the normal
// doubles: an integral that no enclosure sizes is then too small for them,
// with no size stated.
Result<bool> abs_integral_below_doubles(const PyObj& e, const std::vector<std::string>& vars,
                                        const std::vector<std::pair<double, double>>& sides);

// Whether e takes a root (a power whose exponent is not an integer) or an
// absolute value of a sum whose ball over the box holds 0: where the sum
// vanishes, e is not smooth (sqrt(x + y + z) at a corner of [0, 1]^3), and
// a product rule's orders may agree while their last digits are wrong.
bool kinked_on(const sym::Expr& e, const std::vector<std::string>& vars,
               const std::vector<std::pair<double, double>>& sides);

// Whether e is so kinked on a face of the box (kinked_on over the face): a
// root there (sqrt(x y) on x = 0 of [0, 1]^2) costs the Gauss-Legendre
// orders a few digits an order, where the tanh-sinh rule, whose nodes crowd
// toward the faces, resolves it.
bool kinked_on_face(const sym::Expr& e, const std::vector<std::string>& vars,
                    const std::vector<std::pair<double, double>>& sides);

// An enclosure of the integral of e itself over the box that balls prove:
// a ball whose radius is at most `relative` of its middle, from cells each
// integrated by the three-point Gauss rule along each axis and widened by
// that rule's error, which the sixth derivatives along the axes over the
// cell bound; the widest cell split along the axis of its largest error.
// Its values at `extra_bits` past the balls' first: what the integrand's own
// cancellation takes, as the caller's probe tells it (a sum that cancels,
// x - sin(x) near 0, takes the bits it loses; a tiny value whose terms do
// not cancel, e^(-x - y - z) at 250, none). Nothing where no enclosure so tight is
// reached within the balls' work and cells, or some cell has no ball. A
// rule's value below the doubles is stated only within such an enclosure.
Result<std::optional<Ball>> ball_enclosure(const PyObj& e, const std::vector<std::string>& vars,
                                           const std::vector<std::pair<double, double>>& sides, double relative,
                                           uint64_t extra_bits);

// An enclosure of the integral of e over the box as ball_enclosure makes
// it, at `bits`, its cells split until the ball reaches no farther from 0
// than `target` (|mid| + rad): that ball; where the cells or `work` steps
// run out first, the ball that reached least far of those looked at, a
// true enclosure still. Nothing where no sum of cells each with a ball was
// reached (e is not smooth on the box, or not defined). An integral that is 0 (sin(x)^2 +
// cos(x)^2 - 1) is enclosed so to the error bounds of its cells, which
// shrink with their width but never reach 0.
Result<std::optional<Ball>> ball_enclosure_near_zero(const PyObj& e, const std::vector<std::string>& vars,
                                                     const std::vector<std::pair<double, double>>& sides,
                                                     const BigFloat& target, uint64_t bits, uint64_t work);

// The value below the normal doubles that a rule's value `v` (an output
// value in big floats) stands for, where balls enclose the integral of e
// over the box within the digits it is stated with (two in words, and its
// nearest double): the enclosure's middle, as an output value; nothing
// where they do not. The rules' nodes may see only the flank of a peak past
// the box's edge (e^(-10^4 (x - 1.3)^2) over [0, 1] is 2.27e-395, where
// they say 2.4e-395).
Result<std::optional<PyObj>> enclosed_below_the_doubles(const PyObj& v, const PyObj& e,
                                                         const std::vector<std::string>& vars,
                                                         const std::vector<std::pair<double, double>>& sides,
                                                         uint64_t extra_bits);

}  // namespace ko::calculus
