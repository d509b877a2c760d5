// A number as the unevaluated sum of two doubles, hi + lo with |lo| at most
// half a unit in the last place of hi: about 106 bits at the cost of a few
// double operations, for loops of millions of steps whose rounding in
// doubles would add up to digits of the result (a series of 10^5 terms near
// its ratio 1 loses some 1e-13 of itself in doubles, nothing in these). Each
// operation is exact but for a relative error of a few 2^-106; exponents are
// those of the doubles.
#pragma once

#include <cmath>

namespace ko {

struct DoubleDouble {
  double hi = 0, lo = 0;
};

// a + b exactly, as a sum and its rounding error (Knuth's two-sum).
inline DoubleDouble dd_two_sum(double a, double b) {
  const double s = a + b, v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// a * b exactly, as a product and its rounding error.
inline DoubleDouble dd_two_prod(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

// hi + lo renormalized, for |lo| no larger than about |hi|.
inline DoubleDouble dd_normalized(double hi, double lo) {
  const double s = hi + lo;
  return {s, lo - (s - hi)};
}

inline DoubleDouble dd_add(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble s = dd_two_sum(a.hi, b.hi), t = dd_two_sum(a.lo, b.lo);
  const DoubleDouble u = dd_normalized(s.hi, s.lo + t.hi);
  return dd_normalized(u.hi, u.lo + t.lo);
}

inline DoubleDouble dd_add(DoubleDouble a, double b) {
  const DoubleDouble s = dd_two_sum(a.hi, b);
  return dd_normalized(s.hi, s.lo + a.lo);
}

inline DoubleDouble dd_mul(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = dd_two_prod(a.hi, b.hi);
  return dd_normalized(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble dd_mul(DoubleDouble a, double b) {
  const DoubleDouble p = dd_two_prod(a.hi, b);
  return dd_normalized(p.hi, p.lo + a.lo * b);
}

// a / b: the quotient of the leading parts, corrected by the remainder
// a - q b, which is formed exactly to its leading bits.
inline DoubleDouble dd_div(DoubleDouble a, DoubleDouble b) {
  const double q = a.hi / b.hi;
  const DoubleDouble r = dd_add(a, dd_mul(b, -q));
  return dd_normalized(q, r.hi / b.hi);
}

// a / b of a double a, in fewer operations: a - q hi.b is exact.
inline DoubleDouble dd_div(double a, DoubleDouble b) {
  const double q = a / b.hi;
  const DoubleDouble p = dd_two_prod(q, b.hi);
  return dd_normalized(q, (((a - p.hi) - p.lo) - q * b.lo) / b.hi);
}

}  // namespace ko
