// Values and partial derivatives of expressions at a point in ball
// arithmetic, for the capabilities that combine several partial derivatives
// (a Laplacian's sum, a curl's differences, a Jacobian's or a Hessian's
// determinant). Each term carries a bound of its own error, so where large
// terms cancel the combination is run again at more bits until the digits
// that survive are settled, instead of keeping the rounding of its terms.
// The point is the one typed (0.3, not its double), so a combination that
// is 0 there is told as 0 by exact arithmetic, where its balls never can.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mp/ball.h"
#include "procedures/beyond_doubles.h"
#include "procedures/typed_number.h"
#include "py/value.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

// A point as the ball seeds read it: the variable names and, one per name,
// the coordinate as given (a Float that may carry the number typed for it),
// its double and that typed number (nullptr where the double is the number
// itself). The typed numbers live in the values' payloads, which the point
// holds, so they live as long as the point (and its copies).
struct BallPoint {
  std::vector<std::string> names;
  std::vector<PyObj> values;
  std::vector<double> coords;
  std::vector<const mpq_class*> typed;

  // The seed of a jet at the point, along `direction` (none: fixed).
  sym::BallPointSeed seed(std::span<const double> direction = {}) const {
    return sym::BallPointSeed{names, coords, direction, typed};
  }
  // Coordinate i as typed, at p bits.
  Ball coordinate(size_t i, uint64_t p) const { return sym::ball_of_coordinate(coords[i], typed[i], p); }
  // The coordinates as given, a Tuple, for exact substitution
  // (steps::exactly_zero_at).
  PyObj point() const;
  // The Tuple of the names.
  PyObj name_tuple() const;
};
// From a Tuple of Str names and a sequence of numbers, one per name.
Result<BallPoint> ball_point(const PyObj& names, const PyObj& point);
// The items of a sequence of numbers as typed.
Result<std::vector<TypedNumber>> typed_numbers_of(const PyObj& values);

using sym::BallValue;
using BallValues = sym::EvalResult<std::vector<Ball>, sym::BallIssue>;

// The sum of expressions formed symbolically, where identical terms cancel
// exactly (the second derivatives of exp(x) sin(y)); the Int 0 for none.
PyResult symbolic_sum(std::span<const PyObj> terms);

// The expression (an Expr value) at the point, at p bits.
BallValue ball_value_at(const PyObj& e, const BallPoint& at, uint64_t p);
// Each expression at the point, at p bits; the first issue ends the list.
BallValues ball_values_at(std::span<const PyObj> exprs, const BallPoint& at, uint64_t p);
// The partial derivative of e of the given orders (one per variable of the
// point; at most one of them nonzero) at p bits, as a check recomputes it from
// the input text: by a Taylor jet along that axis, automatic differentiation
// that shares nothing with the symbolic derivatives of the capability; where
// the jet has no value because e is not smooth at the point (x^(3/2) at 0),
// the symbolic derivative of e evaluated in balls.
BallValue ball_text_partial(const PyObj& e, const BallPoint& at, std::span<const uint64_t> orders, uint64_t p);
// The same for [fxx, fyy, fxy] of e over (x, y): jets along (1, 0), (0, 1)
// and (1, 1), the mixed derivative by polarization,
// (d^2/dt^2 e(point + t (1, 1)) - fxx - fyy) / 2.
BallValues ball_text_hessian(const PyObj& e, const BallPoint& at, uint64_t p);
// The orders of a first partial derivative in variable i of n.
std::vector<uint64_t> first_order(size_t n, size_t i);

// Several values at the point settled together (sym::sym_settle_all), with
// those known to be 0: an exact 0 at the first bits, or a value whose ball
// there holds 0 and other values that `exact_zero(i)` finds 0 in exact
// arithmetic at the point as typed ((x - 0.3)^2 at the typed 0.3, whose
// balls hold 0 and other values at every precision). `make` takes the
// known zeros (none at first) and gives those values as exact 0 balls
// (zero_or); the first balls are not made twice where no zero changed them.
using KnownZeros = std::vector<bool>;
using BallsKnowingZeros = sym::FnRef<BallValues(uint64_t, const KnownZeros&)>;
struct SettledValues {
  std::vector<double> values;
  KnownZeros zero;  // one per value
};
sym::EvalResult<SettledValues, sym::BallIssue> settle_knowing_zeros(BallsKnowingZeros make,
                                                                    sym::FnRef<bool(size_t)> exact_zero);
// An exact 0 ball where value i is known to be 0, else b.
Ball zero_or(const KnownZeros& zero, size_t i, Ball b, uint64_t p);

// The sum of the terms at p bits (0 for none).
Ball ball_total(std::span<const Ball> terms, uint64_t p);

// The attempt settled as an output (settled_ball, shown_settled): a Float,
// or beyond the doubles (past the largest, or below the smallest normal one
// and not 0, e^-800) the mpf of its settled value, for the answer to refuse
// or note in words. Where the balls do not settle the error is
// err_not_reliable(subject) ("the Laplacian"); where they meet a pole, a
// value that is not real or no value, the error the 30-digit evaluation
// gives for it.
PyResult settle_output(sym::BallAttempt attempt, std::string_view subject);
// The same, where a first ball that holds 0 and other values asks
// `exact_zero` before the balls climb: a 0 of exact arithmetic (the
// Laplacian of 1/r) holds 0 at every precision, and would climb to the top
// for a sign it has not.
PyResult settle_output(sym::BallAttempt attempt, ExactZero exact_zero, std::string_view subject);

// The expression's value at the point, settled as settle_output does, an
// exact 0 told by the expression at the point as typed.
PyResult settled_value(const PyObj& e, const BallPoint& at, std::string_view subject);

// A check's reference settled in full, to be judged with settled_residual on
// its own scale (a small combination must be right in its own digits);
// balls that do not settle give err_unverified_at_point, a value past the
// doubles err_too_large. A reference below the normal doubles is kept as its
// double.
PyResult settle_for_check(sym::BallAttempt attempt);

// Value "<what> cannot be computed reliably at this point": a combination
// whose terms cancel beyond the precision the balls may climb to.
PyErr err_not_reliable(std::string_view what);

}  // namespace ko::calculus
