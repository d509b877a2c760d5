// The order in which mpmath.polyroots returns its roots.
#include <bit>
#include <cstdint>

#include "mp/polyroots.h"

namespace ko {

namespace {

// Keys whose signed integer order is IEEE 754 totalOrder: negative values
// have their magnitude bits flipped so that larger magnitudes sort lower.
int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<int64_t>(x);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// |x| as its bit pattern: numeric order for magnitudes, NaN after infinity.
uint64_t magnitude_key(double x) { return std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63); }

// -1, 0 or 1; 0 also when either side is NaN.
int compare_or_equal(int c, bool unordered) { return unordered ? 0 : (c > 0) - (c < 0); }

}  // namespace

bool f64_root_order(const F64Root& a, const F64Root& b) {
  const uint64_t ia = magnitude_key(a.im), ib = magnitude_key(b.im);
  if (ia != ib) return ia < ib;
  return total_order_key(a.re) < total_order_key(b.re);
}

bool mp_root_order(const MpRoot& a, const MpRoot& b) {
  const bool im_unordered = a.im.is_nan() || b.im.is_nan();
  int c = compare_or_equal(im_unordered ? 0 : mpfr_cmpabs(a.im.get(), b.im.get()), im_unordered);
  if (c == 0) {
    const bool re_unordered = a.re.is_nan() || b.re.is_nan();
    c = compare_or_equal(re_unordered ? 0 : mpfr_cmp(a.re.get(), b.re.get()), re_unordered);
  }
  return c < 0;
}

}  // namespace ko
