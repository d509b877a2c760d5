// The multiple integrals near the ends of the doubles: e^(-x-y) over
// [370, 371]^2 is 1.7e-322, and at the nodes of a rule its values are
// subnormal themselves, as are the products of a rule over a region 1e-160
// wide; e^(x+y) over [345, 346]^2 is 1.36e300, a double, but its square,
// which tells whether the rules settled, is not, and over [354, 355]^2 the
// integrand itself passes the largest double at some nodes. The double
// rules lose digits to underflow or overflow there, so they run again with
// the integrand compiled for 30-digit big floats, whose exponent has room;
// a value below the normal doubles is then refused unless it is 0, and one
// past the largest double is refused. Ordinary integrals never come near
// and pay nothing.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/eval.h"

namespace ko::calculus {

// Rules run again in big floats, inside the 30-digit context that the
// callers below open: their Tuple (value, scale) of mpf.
using WideRules = sym::FnRef<PyResult()>;

// The part of the integral of |f| below which an integral cancelled: a check
// judges such a value on the scale of the parts (cubature_residual's 0.001
// * scale), not in its own digits.
inline constexpr double kCancelledPart = 1e-3;

// Whether a rule's value v, beside s, the rule of |f| (the size of its
// parts), may have lost digits to underflow: |v| below 2^-900, where the
// 2^-1074 that each of a rule's terms may lose can reach its last digits, or
// v = 0 of parts that small.
bool near_the_bottom(double v, double s);

// Whether F, an integrand compiled for the rules in doubles, lies
// near_the_bottom at each of the probe's points of the box of `sides`
// (probe_points), each value a finite double: rules in doubles, each value
// of which costs a big-float evaluation where the integrand cancels, would
// only sum their underflow there. Between 1 - cos(x) and x^2/2 over
// [0, 1e-100] the width x^4/24 is 1e-401; cos(x y z) - 1 + (x y z)^2/2
// over [0, 1e-100]^3 is 1e-1200, each value taken at some 2,700 bits.
// Where `plain` (the integrand in plain doubles, cheap) is given, F must
// lie there too at the point of a grid over the box where plain is
// largest: the mass of e^(-10^4 (x - 1.01)^2) over [0, 1] lies at x = 1,
// past every probe point, each below 1e-290.
Result<bool> near_the_bottom_at_probe(const PyObj& F, const std::vector<std::pair<double, double>>& sides,
                                      const std::optional<PyObj>& plain = std::nullopt);

// The settled Tuple (0.0, 0.0) of rules in doubles that would hold nothing
// but underflow, and are not run: shown_integral takes the value up in big
// floats.
PyObj left_to_big_floats();

// Whether an error of the double rules says a value overflowed the doubles
// on the way: an integrand evaluated past the largest double
// (exp(x + y) at x = y = 355, "not defined there (OverflowError)"), a sum
// that overflowed, or rules whose values or f^2 were infinities
// (is_beyond_doubles).
bool beyond_the_doubles(const PyErr& e);

// The value shown from `settled`, the settled Tuple (value, scale) of the
// double rules: their value unchanged unless they could not tell it, that
// is unless it lies near_the_bottom, or was refused because the doubles'
// rules of f^2 were too small to judge (is_square_below_doubles), or a
// value on the way overflowed them (beyond_the_doubles). There `wide` gives
// the same rules' Tuple in big floats, and the value is its double where
// that is a normal double, 0.0 where it is 0 or cancels to within 1e-10 of
// its scale (what the rules resolve), the mpf of its value below the normal
// doubles (for the answer to show with a note, or refuse as too small),
// err_too_large(subject) past the largest double, and
// err_intermediate_too_large where even the big floats overflow. Where the
// integral `vanishes` as an expression (its integrand is 0, as the curl of
// a conservative field, or its region has no width) nothing is run again,
// and rules that overflowed give that 0. Any other refusal comes back as it
// is. Where `cancelled` is given it tells whether the rules that decided
// (the doubles, else the big floats) cancelled: their value is 0 or lies
// below kCancelledPart of their scale, so that all they tell of it is their
// rounding of the parts (x y + 1 over [-1e10, 1e10]^2 is 4e20 beside parts
// of 1e40, which the doubles' rules read as 0).
//
// A value below the normal doubles is stated (shown with its size, or
// refused as too small with it) only where balls of the integrand over
// `box`, where given, enclose the integral itself within the size's two
// digits (ball_enclosure), and then at the enclosure's middle: the rules'
// nodes may all see tiny values where the integrand is large between them
// (e^(-x^2 - y^2) over [-1000, 1000]^2 is pi, not 4.3e-1302), or see only
// the flank of a peak past the box's edge (e^(-10^4 (x - 1.3)^2) over the
// unit square is 2.25e-395, where the rules say 1.5e-396). Where the balls
// bound only the integral of |f| below the normal doubles (the roundings of
// a sum that cancels, cos(x y) - 1 + (x y)^2/2 near 0, hold none of its
// digits), it is refused as too small with no size; else as unverified.
struct BallBox {
  PyObj e;
  std::vector<std::string> vars;
  std::vector<std::pair<double, double>> sides;
};
PyResult shown_integral(const PyResult& settled, WideRules wide, bool vanishes, std::string_view subject,
                        bool* cancelled = nullptr, const BallBox* bound = nullptr);
// The value shown from `wide` alone, as shown_integral shows it where the
// doubles cannot tell.
PyResult shown_wide(WideRules wide, std::string_view subject, bool* cancelled = nullptr,
                    const BallBox* bound = nullptr);

// A check's verdict where its double rules, `rules` (the Tuple (expected,
// scale), scale the rule of |f|, or their error), cannot judge as
// shown_integral takes it: `got` against the same rules in big floats
// (`wide`, a Tuple (value, scale)) as shown_integral shows them, and where
// it does not pass those, against `settled`, the rules at higher orders
// that agree (a steep integrand, e^(720 x y), which the check's fixed order
// does not resolve): a normal double judged in its own digits on the scale
// of its parts (scaled_residual), a cancellation to 0 passed only by 0, a
// value below the normal doubles on the scale of their floor
// (settled_residual), and no value at all past the largest double
// (residual 1). Nothing where the doubles
// judge, nor where the integral `vanishes` as shown_integral takes it.
std::optional<PyResult> wide_check(const PyObj& got, const PyResult& rules, WideRules wide, WideRules settled,
                                   bool vanishes);

// An integrand compiled for big floats with the bounds of its region as
// mpf, for a check's rules in big floats: x from a to b, y from lo(x) to
// hi(x).
struct WideRegion {
  PyObj F, a, b, lo, hi;
};
using WideRegionFn = sym::FnRef<Result<WideRegion>()>;

// The digits at which the rules in big floats run.
constexpr long kWideDigits = 30;

// The expression compiled over `names` for the rules in big floats: called
// at a working precision above 53 bits it gives mpf values.
PyResult compile_wide(const PyObj& expr, const PyObj& names);
// The bounds as mpf, for the rules in big floats.
Result<std::vector<PyObj>> wide_bounds(std::initializer_list<PyObj> bounds);

}  // namespace ko::calculus
