// An integrand over a box compiled for the cubature rules in doubles so that
// each of its values keeps its digits, and the probe that it does. Terms that
// cancel inside it (cos(x) - 1 over [0, 1e-20] is 0 in doubles, exp(x) - 1 - x
// over [0, 0.01] keeps 36 of its 53 bits) would leave the rules with the
// rounding's digits, shown as the integral's, and their check would agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "procedures/integrals/gl_check.h"
#include "py/value.h"
#include "sym/eval.h"

namespace ko::calculus {

// Bits an integrand may lose to cancellation and still be evaluated in
// doubles: the probe's balls bound the loss from above, and a nested
// function of no cancellation (the derivative of 1/(3 + cos(1/(2 + sin x))))
// grows their radius by a few bits where a double's value keeps all but
// its last; past this bound the loss is cancellation, which the rules in
// doubles would show as the integral's digits. Below it they keep some 40
// bits, far past what the rules settle on (1e-12 of the parts).
constexpr uint64_t kDoublesLostBits = 12;

// Bits past the working precision at which an integrand is evaluated;
// nothing for the plain compilation.
using ExtraBits = std::optional<uint64_t>;

// The bits past the working precision that the values of e (an expression
// in `names`) take over the box of `bounds` (lo, hi of each axis in turn,
// numbers) to keep their digits: the bits it loses to cancellation at the
// probe's points (ProbeSet) and a margin; nothing where it loses no more
// than kDoublesLostBits; hw::err_cancels_too_far where no point tells its
// loss within the probe's reach.
Result<ExtraBits> bits_for_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds);

// Bits an integrand may lose in doubles and still be taken for holding
// its value's digits to a few units in their last place (x^2/sqrt(x^2 +
// y^2) + 2 sqrt(x^2 + y^2) loses 3 to its operations' roundings).
constexpr uint64_t kHeldLostBits = 4;
// Whether e's values in doubles over the box of `bounds` keep all but
// kHeldLostBits of their bits at the probe's points: where they keep
// fewer (cos(x y) - 1 + (x y)^2/2 over [0, 1]^2 loses 8), the integral's
// last digits are their rounding's, which no finer rule settles.
Result<bool> holds_its_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds);
// The same at the given points (the tops of narrow peaks, where e^(-(x -
// 30)^2) multiplied out as e^(-x^2 + 60 x - 900) cancels its exponent).
Result<bool> holds_its_digits_at(const PyObj& e, const PyObj& names, const std::vector<std::vector<double>>& points);
// The same, the bits lost at each point weighed against `size` where that
// is larger than the values met: the integral's value over the volume of
// the peak the points lie on, the size its values' rounding would have to
// reach to move the integral's last digits. A peak at a corner of [0, 1]^3
// on a background of 2, its top cut off by the faces, loses bits of its
// own value to the rounding of its exponent, not of the integral's.
Result<bool> holds_its_digits_weighed(const PyObj& e, const PyObj& names,
                                      const std::vector<std::vector<double>>& points, double size);

// Which points the probe looks at over a box: its centre and the points a
// quarter of the way in from its corners (Simple), or the same shape at
// fractions of the sides that no simple fraction is near, along each axis
// its own (Offset), which the probe joins where every simple point tells
// only a 0 (sin(pi x)^2 + sin(pi y)^2 over [0, 4]^2 is a multiple of pi's
// rounding at each, and loses nothing).
enum class ProbeSet : uint8_t { Simple, Offset };

// The probe's points of `set` over the box of `sides` (lo, hi of each
// axis).
std::vector<std::vector<double>> probe_points(const std::vector<std::pair<double, double>>& sides,
                                              ProbeSet set = ProbeSet::Simple);
// The probe's points of a set in the caller's domain, each a value for
// every one of the names: a region's, carried from its strip.
using ProbePointsFn = sym::FnRef<Result<std::vector<std::vector<double>>>(ProbeSet set)>;
// bits_for_digits at the points that `points` gives.
Result<ExtraBits> bits_for_digits_at(const PyObj& e, const PyObj& names, ProbePointsFn points);

// e compiled for the rules in doubles: plainly, or each value taken in big
// floats at 53 + `extra` bits and rounded to a double.
PyResult compile_with_bits(const PyObj& e, const PyObj& names, ExtraBits extra);
// e compiled for the rules in big floats (compile_wide), each value taken
// with `extra` bits past the working precision and remembered by its point
// for the rules of |e| and e^2 that meet it again.
PyResult compile_wide_with_bits(const PyObj& e, const PyObj& names, ExtraBits extra);

// The two with the bits that e takes over the box of `bounds`.
PyResult compile_holding_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds);
PyResult compile_wide_holding_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds);

// The sides (lo, hi) of bounds (lo, hi, lo, hi, ...), each as a double.
Result<std::vector<std::pair<double, double>>> sides_of(const std::vector<PyObj>& bounds);

// e compiled for the rules in doubles as compile_holding_digits compiles
// it, and whether those rules would sum nothing but underflow: where its
// terms cancel, so that each of its values is a big-float evaluation, and
// it lies near the bottom of the doubles at every probed point
// (near_the_bottom_at_probe). The rules in big floats take the value at
// once there: cos(x y z) - 1 + (x y z)^2/2 over [0, 1e-100]^3 is 1e-1200 at
// some 2,700 bits a value, and the rules in doubles ran out of the work
// before the big floats told its size.
struct CompiledForDoubles {
  PyObj F;
  bool underflows = false;
};
Result<CompiledForDoubles> compile_for_doubles(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds);

// None when e compiled so is within 2^-26 of the largest of its values
// settled in balls at the probe's points; else Value "the integrand loses
// its digits to cancellation in double precision on the {where}". Points
// where the balls settle no value are passed over.
Status require_digits_in_doubles(const PyObj& e, const PyObj& names, const std::vector<std::pair<double, double>>& sides,
                                 std::string_view where);

}  // namespace ko::calculus
