// Numbers as the user typed them. A number input arrives as a Float that
// may carry the exact number typed for it (0.3, where the double is
// 0.29999999999999998890; typed_rational_of). Exact arithmetic substitutes
// that number, balls enclose it at their precision and big floats round it
// at theirs (to_bigfloat does): f'(x) = 2x - 3/5 is 0 at 0.3 as typed, not
// -2.2e-17 at its double. Only arithmetic in doubles takes the double.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <string>

#include "mp/ball.h"
#include "py/value.h"
#include "sym/ball_jets.h"
#include "sym/expr.h"

namespace ko::calculus {

class TypedNumber {
 public:
  // A point computed on the way (a + h, a midpoint) is the double it is.
  TypedNumber(double x) : x_(x), value_(PyObj::flt(x)) {}  // NOLINT: implicit on purpose
  // A number value as typed: float(v), with the number v carries.
  static Result<TypedNumber> of(const PyObj& v);

  double x() const { return x_; }
  // The Float, carrying the typed number, for routines that take values.
  const PyObj& value() const { return value_; }
  // The typed number where the double does not hold it, else nullptr.
  const mpq_class* typed() const { return typed_rational_of(value_); }
  // The number at p bits: exact where the double is the number (or p holds
  // the typed number), else its ball.
  Ball ball(uint64_t p) const;
  // The number exactly: the typed one, or the double (which must be finite).
  mpq_class exact() const;

 private:
  TypedNumber(double x, PyObj value) : x_(x), value_(std::move(value)) {}
  double x_;
  PyObj value_;
};

// hi - lo rounded once to a double: the difference of the numbers as typed,
// not of their doubles (1.0000003 - 1.0000001 is 2e-7, while their doubles
// differ by 2.0000000000575113e-07); where both are doubles, their double
// difference.
double double_run(const TypedNumber& hi, const TypedNumber& lo);
// Whether two numbers are the same as typed (0.1 and 0.10000000000000000001
// share a double but differ).
bool same_number(const TypedNumber& u, const TypedNumber& v);

// e at a point given exactly (numbers[i] for names[i]), in balls at p bits:
// e with the numbers substituted, whose constant parts exact arithmetic
// folds. Asked where the balls of a typed number cannot decide e there: at
// the edge of e's domain (sqrt(0.09 - x^2) at 0.3) every ball of the inner
// value holds numbers on both sides of it, while at 3/10 exactly
// sqrt(0.09 - x^2) is sqrt(0), 0. Imprecise where the substitution passes
// the work limit.
sym::BallValue ball_at_exact_point(const sym::Expr& e, std::span<const std::string> names,
                                   std::span<const mpq_class> numbers, uint64_t p);

// double_run(b, a) of two number values: [1, 1.000000000001] as typed is
// 1e-12 wide, its doubles 1.0000889e-12 apart.
Result<double> typed_span(const PyObj& a, const PyObj& b);

}  // namespace ko::calculus
