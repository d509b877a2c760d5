// Truncated Taylor series ("jets") of expressions in ball arithmetic: the
// recurrences of sym/jets.h with every coefficient a Ball, so a result comes
// with a bound of its own error, and the evaluation runs again at more bits
// until that bound is small. Where doubles lose the digits a check judges
// ((1 - cos(x))/x^2 near 0 cancels, tanh(x) at 711 overflows, sin(x^x) at 9
// takes the sine of 387420489) the settled value still has them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "sym/eval.h"
#include "sym/expr.h"

namespace ko::sym {

using BallJet = std::vector<Ball>;

// Why a ball evaluation has no value: the issues of the double jets, and
// Imprecise when the precision does not decide (a divisor or a logarithm's
// argument whose ball holds 0, a value beyond the big floats' range).
enum class BallIssue : uint8_t { Pole, Infinite, Undefined, NotReal, TooLarge, Imprecise };
// The double evaluation's issue of the same meaning (Imprecise: Undefined).
EvalIssue eval_issue_from_ball(BallIssue issue);

// (value, slope) of a symbol by name at p bits, or nothing.
using BallLookup = FnRef<std::optional<std::pair<Ball, Ball>>(std::string_view, uint64_t)>;

// The jet of e of order `order` at p bits, or the first issue met. The
// double jets' bound of the order (kMaxJetOrder) applies, not theirs of an
// integer power: a power is taken by repeated squaring. Every operation
// counts its work; past the work limit the issue is Imprecise.
EvalResult<BallJet, BallIssue> sym_taylor_jet_ball(const Expr& e, BallLookup lookup, uint64_t order, uint64_t p);

// The order-th derivative of e (order! times the coefficient) as a double,
// its ball within 2^-kSettledBits of max(|value|, 2^kSettledFloorExp): the
// jet is evaluated at kFirstBallBits and then at more bits, as many more as
// the radius says are missing, up to kMaxBallBits, past which the issue is
// Imprecise.
EvalResult<double, BallIssue> sym_settled_derivative(const Expr& e, BallLookup lookup, uint64_t order);
constexpr long kSettledBits = 64;
constexpr long kSettledFloorExp = -1100;
constexpr uint64_t kFirstBallBits = 128;
constexpr uint64_t kMaxBallBits = uint64_t{1} << 15;

// One attempt of a computation in balls at p bits: its ball, or why it has
// none (Imprecise when the precision did not decide).
using BallValue = EvalResult<Ball, BallIssue>;
using BallAttempt = FnRef<BallValue(uint64_t)>;

// The attempt's ball as a double, within 2^-kSettledBits of
// max(|value|, 2^kSettledFloorExp): run at kFirstBallBits and then at more
// bits, as many more as the radius says are missing, up to kMaxBallBits,
// past which (or past the work limit) the issue is Imprecise. An issue other
// than Imprecise ends the loop at once. A combination of large terms that
// cancel (a Laplacian of e^40 cos y + x^2, a difference of nearby values)
// comes out with the digits that survive the cancellation, or not at all.
EvalResult<double, BallIssue> sym_settle(BallAttempt attempt);

// The same for several balls computed together (the entries of a Hessian
// and its determinant): each comes out settled, the precision raised for
// the one that needs the most bits.
using BallsAttempt = FnRef<EvalResult<std::vector<Ball>, BallIssue>(uint64_t)>;
EvalResult<std::vector<double>, BallIssue> sym_settle_all(BallsAttempt attempt);

// A coordinate as the balls take it: the exact double x, or where a number
// was typed for it that the double does not hold (0.3), that number,
// enclosed at each precision (typed_rational_of).
Ball ball_of_coordinate(double x, const mpq_class* typed, uint64_t p);

// The seed of an expansion at a point of several variables along a line:
// names[i] takes the value point[i] + t * direction[i] (slope 0 for every
// name when direction is empty), point[i] being the number typed[i] where
// that is given and not nullptr; names not listed have none. The spans (and
// the numbers) must outlive the seed.
struct BallPointSeed {
  std::span<const std::string> names;
  std::span<const double> point;
  std::span<const double> direction;
  std::span<const mpq_class* const> typed = {};
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view n, uint64_t p) const;
};

// The sign of e's value at the point (names[i] taking point[i]) in balls
// of `bits`: Positive or Negative show e away from 0 there, at the cost of
// one evaluation (a test of whether e is 0 as written asks this first);
// nothing where e has no ball there (a pole, a value not real).
std::optional<BallSign> sym_ball_sign_at(const Expr& e, std::span<const std::string> names,
                                         std::span<const double> point, uint64_t bits = 64);

// The seed of a one-variable expansion at an exact double, or at the number
// typed for it (which must outlive the seed): the name's value is x0 with
// slope 1, every other name has none.
struct BallTaylorSeed {
  std::string_view name;
  double x0;
  const mpq_class* typed = nullptr;
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view n, uint64_t p) const {
    if (n != name) return std::nullopt;
    return std::make_pair(ball_of_coordinate(x0, typed, p), ball_of_si(1, p));
  }
};

}  // namespace ko::sym
