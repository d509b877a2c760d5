// The constants of the mpmath module (pi, inf, nan, eps) and big-float
// constants at a given precision, with pi cached per thread and precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko {

// mpmath.<name> for the attributes pi, inf, nan and eps: pi at the working
// precision (an mpf above 53 bits, else the Float), the others Floats.
// Any other name fails with Unsupported "mpmath.<name>".
PyResult mpmath_attr(std::string_view name);

// pi at the working precision as an mpf, from this thread's cache of at most
// kPiCacheCapacity precisions; nothing when the name is not "pi" or the
// working precision is below 54 bits.
std::optional<PyObj> mp_pi_cached(std::string_view name);
constexpr size_t kPiCacheCapacity = 32;
size_t mp_pi_cache_size();

// pi and e at p bits; NaN when p is beyond what can be allocated.
BigFloat mp_const_pi(uint64_t p);
BigFloat mp_const_e(uint64_t p);

}  // namespace ko
