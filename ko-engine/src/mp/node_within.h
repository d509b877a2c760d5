// A quadrature node kept inside the closed interval of its rule.
//
// A node formed as mid + half x, or as an end less a small offset, can round
// a step past the end it approaches, and an integrand real up to that end
// (sqrt(1 - x/1.5) on [0, 1.5]) is not real there. Every rule that maps its
// nodes onto an interval passes them through here.
#pragma once

#include <algorithm>
#include <optional>

#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko {

// x, or the end of the interval between a and b (in either order) that
// rounding carried it past; a NaN stays NaN.
inline double node_within(double x, double a, double b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  return x < lo ? lo : x > hi ? hi : x;
}

// The same in place for big floats, with lo <= hi; an end with more bits
// than x is rounded inward.
inline void node_within(BigFloat& x, const BigFloat& lo, const BigFloat& hi) {
  if (mpfr_less_p(x.get(), lo.get())) mpfr_set(x.get(), lo.get(), MPFR_RNDU);
  else if (mpfr_greater_p(x.get(), hi.get())) mpfr_set(x.get(), hi.get(), MPFR_RNDD);
}

// The same for the nodes the runtime's arithmetic forms between two ends,
// read once: a Float between Float ends, an mpf between any numbers; any
// other value as it is.
class ValueNodeBounds {
 public:
  ValueNodeBounds(const PyObj& a, const PyObj& b);
  PyObj keep(PyObj x) const;

 private:
  bool floats_;
  double lo_, hi_;
  std::optional<BigFloat> big_lo_, big_hi_;
};

}  // namespace ko
