// The mpmath functions reached by name: call_mpmath converts the arguments,
// applies each name's defaults and keyword rules, and hands the work to the
// routine that owns it.
#pragma once

#include <cstdint>
#include <string_view>

#include "mp/mp_calculus.h"
#include "py/value.h"

namespace ko {

// mpmath.<name>(args..., kwargs...). The name may carry the "mpmath." prefix
// or not; it is compared byte for byte. An unknown name fails with
// Unsupported "mpmath.<name>", a call without positional arguments with Type
// "<name>() missing an argument".
PyResult call_mpmath(std::string_view name, PyArgs args, MpKwargs kwargs);

// Whether the calling thread's working precision is above 53 bits.
bool mp_prec_above_double();

// The n points x_i = (i * (b - a)) / (n - 1) + a, i = 0 .. n - 1; empty for
// n = 0. The caller bounds n (kMaxLinspacePoints).
PyObj linspace_values(double a, double b, uint64_t n);
constexpr uint64_t kMaxLinspacePoints = 1'000'000;

// A count: float() of the value truncated toward zero, NaN and negatives
// giving 0, 2^64 and beyond giving 2^64 - 1.
Result<uint64_t> mp_count(const PyObj& v);

}  // namespace ko
