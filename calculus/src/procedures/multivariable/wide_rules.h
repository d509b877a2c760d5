// The multiple integrals near the bottom of the doubles: e^(-x-y) over
// [370, 371]^2 is 1.7e-322, and at the nodes of a rule its values are
// subnormal themselves, as are the products of a rule over a region 1e-160
// wide. The double rules lose digits to underflow there, so they run again
// with the integrand compiled for 30-digit big floats, whose exponent has
// room; a value below the normal doubles is then refused unless it is 0.
// Ordinary integrals never come near and pay nothing.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "py/value.h"
#include "sym/eval.h"

namespace ko::calculus {

// Rules run again in big floats, inside the 30-digit context that the
// callers below open: their Tuple (value, scale) of mpf.
using WideRules = sym::FnRef<PyResult()>;

// Whether a rule's value v, beside s, the rule of |f| (the size of its
// parts), may have lost digits to underflow: |v| below 2^-900, where the
// 2^-1074 that each of a rule's terms may lose can reach its last digits, or
// v = 0 of parts that small.
bool near_the_bottom(double v, double s);

// The settled Tuple (value, scale) of the double rules as shown: the value
// unchanged unless near_the_bottom; there `wide` gives the same rules'
// Tuple in big floats, and the value is its double where that is a normal
// double, 0.0 where it is 0 or cancels to within 1e-10 of its scale (what
// the rules resolve), else err_too_small(subject). Where the integral
// `vanishes` as an expression (its integrand is 0, as the curl of a
// conservative field, or its region has no width) nothing is run again.
// A `settled` refused because the doubles' rules of f^2 were too small to
// judge (is_square_below_doubles) goes to `wide` the same way; any other
// refusal comes back as it is.
PyResult shown_integral(const PyResult& settled, WideRules wide, bool vanishes, std::string_view subject);

// A check's verdict where its double reference (expected, beside scale, the
// rule of |f|) is near_the_bottom: `got` against the same rule in big floats
// (`wide`, a Tuple (value, scale)) as shown_integral shows it: a normal
// double judged in its own digits on the scale of its parts
// (scaled_residual), a cancellation to 0 passed only by 0, and no value at
// all where the rules lie below the normal doubles and are not 0 (residual
// 1). Nothing elsewhere, nor where the integral `vanishes` as
// shown_integral takes it.
std::optional<PyResult> wide_check(const PyObj& got, const PyObj& expected, const PyObj& scale, WideRules wide,
                                   bool vanishes);

// The expression compiled over `names` for the rules in big floats: called
// at a working precision above 53 bits it gives mpf values.
PyResult compile_wide(const PyObj& expr, const PyObj& names);
// The bounds as mpf, for the rules in big floats.
Result<std::vector<PyObj>> wide_bounds(std::initializer_list<PyObj> bounds);

}  // namespace ko::calculus
