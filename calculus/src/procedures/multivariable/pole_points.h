// Whether an integrand is bounded and continuous about a point where a
// factor of it that must not vanish (a denominator, a logarithm's
// argument) vanishes: the written form alone does not tell a pole from a
// removable point. x^2/sqrt(x^2 + y^2), the curl of (0, x sqrt(x^2 + y^2)),
// has a denominator 0 at the origin but tends to 0 there; 1/x, log(x^2 +
// y^2) and x/sqrt(x^2 + y^2) (a limit for each direction) have no value
// there that the integrand tends to. Balls along rays from the point, down
// to 2^-124 of the domain's width, tell which.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "sym/eval.h"
#include "sym/expr.h"

namespace ko::calculus {

// A point of the domain held to far more bits than a double: each
// coordinate a big float, in the order of the domain's variables (a zero
// of a factor found between two doubles is held to some 400 bits, so that
// the rays from it pass it by far less than their shortest step).
using ExactPoint = std::vector<BigFloat>;

// The point of doubles, exactly.
ExactPoint exact_point(const std::vector<double>& coords);
// The point a + s (b - a), at some 400 bits.
ExactPoint point_between(const ExactPoint& a, const ExactPoint& b, const BigFloat& s);
// The point's coordinates rounded to doubles.
std::vector<double> doubles_of(const ExactPoint& p);

// The sign of g (an expression in `vars`) at p in balls, at up to 1024
// bits; Unknown where none of them tells it from 0.
BallSign sign_at(const sym::Expr& g, const std::vector<std::string>& vars, const ExactPoint& p);

// The domain about a point as the rays see it: the widths along which
// each ray is scaled (one per variable), and whether a point of doubles
// lies in the closed domain.
struct RayFrame {
  std::vector<double> widths;
  sym::FnRef<bool(const std::vector<double>&)> inside;
};

// What e is about a point where a factor of it vanishes.
enum class AboutZero : uint8_t {
  // Unbounded there, or with no one limit.
  Pole,
  // Bounded and continuous, and its doubles near the point hold its value.
  Removable,
  // Bounded and continuous, but its doubles near the point lose the value
  // to the terms that cancel there ((1 - cos(x))/x^2 near x = 0, whose
  // 1 - cos(x) is 0 in doubles below 1e-8): the rules, whose nodes come
  // that near, would integrate that rounding.
  Cancels,
};

// What e (an expression in `vars`) is about p: a pole unless along each
// ray from p into the domain its values settle on one limit, the same
// along every ray, with no value far past `scale` (the size of e's values
// over the domain) on the way; removable where its doubles at the rays'
// points hold its value to 2^-40 of `scale`. A ray on which e has no real
// value is passed over; no ray with values, or a value the balls cannot
// settle, tells nothing, which counts as a pole.
AboutZero about_zero(const sym::Expr& e, const std::vector<std::string>& vars, const ExactPoint& p,
                     const RayFrame& frame, double scale);

}  // namespace ko::calculus
