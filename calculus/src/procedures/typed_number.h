// Numbers as the user typed them. A number input arrives as a Float that
// may carry the exact number typed for it (0.3, where the double is
// 0.29999999999999998890; typed_rational_of). Exact arithmetic substitutes
// that number, balls enclose it at their precision and big floats round it
// at theirs (to_bigfloat does): f'(x) = 2x - 3/5 is 0 at 0.3 as typed, not
// -2.2e-17 at its double. Only arithmetic in doubles takes the double.
#pragma once

#include <gmpxx.h>

#include <cstdint>

#include "mp/ball.h"
#include "py/value.h"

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

// b - a between two number values as typed, rounded once; where neither
// carries a typed number, the doubles' own difference. [1, 1.000000000001]
// as typed is 1e-12 wide, its doubles 1.0000889e-12 apart.
Result<double> typed_span(const PyObj& a, const PyObj& b);

}  // namespace ko::calculus
