// mpmath.polyroots: all complex roots of a polynomial given by its
// coefficients (highest degree first), by a simultaneous (Durand-Kerner)
// iteration, either in complex doubles or at the working precision.
//
// Both engines return the roots in one order: ascending absolute imaginary
// part, then ascending real part, ties kept in the order the iteration left
// them, so real roots come first in ascending order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mp/bigfloat.h"
#include "mp/mp_calculus.h"
#include "py/value.h"

namespace ko {

// The largest degree either engine takes: one sweep costs degree^2 complex
// divisions, and the double engine's coefficients overflow long before.
constexpr size_t kPolyrootsMaxDegree = 1000;

// mpmath.polyroots(coefficients, maxsteps=50, extraprec=10, error=False).
// The first positional argument is iterated; further ones are not read.
PyResult mpmath_polyroots(PyArgs args, MpKwargs kwargs);

// True when every keyword is named "maxsteps", "extraprec" or "error".
bool polyroots_kwargs_known(MpKwargs kwargs);

// The double engine: a List of Float and Complex roots, or with `error` (and
// at least two coefficients) the Tuple (roots, Float error estimate).
PyResult polyroots_f64(std::span<const PyObj> items, int64_t maxsteps, bool error);

// The working-precision engine: real roots as mpf values, the others as
// Complex. Nothing when it declines the call (extraprec above 4096, maxsteps
// above 100000, a coefficient it does not take, a working precision above
// 1000 bits, a degree above kPolyrootsMaxDegree, or a degree and precision
// whose sweeps would take too long); the double engine then answers.
std::optional<PyResult> polyroots_mp(std::span<const PyObj> items, uint64_t maxsteps, uint64_t extraprec,
                                     bool error);

// ---- Root order --------------------------------------------------------------

struct F64Root {
  double re;
  double im;
};

// A root of the working-precision engine; real_root is set by its cleanup.
struct MpRoot {
  BigFloat re;
  BigFloat im;
  bool real_root = false;
};

// Whether a goes before b: |im| first, then re, both in IEEE 754 total order
// (-0.0 before +0.0, NaN magnitudes last).
bool f64_root_order(const F64Root& a, const F64Root& b);
// Whether a goes before b: |im| first, then re, compared exactly; a
// comparison with a NaN counts as equal, so this is not a strict weak order
// when NaN parts occur and must only be used with stable_sort_tolerant.
bool mp_root_order(const MpRoot& a, const MpRoot& b);

// A stable merge sort that stays well defined for any comparator: an element
// of the right run moves ahead of the left run's head only when before(right,
// left) holds. With a strict weak order it gives std::stable_sort's result.
template <class T, class Before>
void stable_sort_tolerant(std::vector<T>& v, Before before) {
  const size_t n = v.size();
  if (n < 2) return;
  std::vector<T> buf;
  buf.reserve(n);
  for (size_t width = 1; width < n; width *= 2) {
    buf.clear();
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid;
      while (i < mid && j < hi) {
        if (before(v[j], v[i])) buf.push_back(std::move(v[j++]));
        else buf.push_back(std::move(v[i++]));
      }
      while (i < mid) buf.push_back(std::move(v[i++]));
      while (j < hi) buf.push_back(std::move(v[j++]));
    }
    v.swap(buf);
  }
}

}  // namespace ko
