// mpmath.fsum at a working precision above double precision. (The float
// callback of the root finder, call_float_fn, lives in mp_calculus.h.)
#pragma once

#include <optional>

#include "py/value.h"

namespace ko {

// The sum of the items in big floats with 64 guard bits, rounded once to the
// working precision P: an mpf. Nothing when P is below 54 bits, where the
// caller takes math.fsum instead; an item that is not a real number fails
// with Type "fsum of a non-number".
std::optional<PyResult> mp_fsum(PyArgs items);

}  // namespace ko
