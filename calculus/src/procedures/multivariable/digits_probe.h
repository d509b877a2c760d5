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

#include "py/value.h"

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
// probe's points (the centre and the points a quarter of the way in from
// the corners) and a margin; nothing where it loses no more than
// kDoublesLostBits.
Result<ExtraBits> bits_for_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds);

// The probe's points over the box of `sides` (lo, hi of each axis): its
// centre, then the points a quarter of the way in from its corners.
std::vector<std::vector<double>> probe_points(const std::vector<std::pair<double, double>>& sides);
// bits_for_digits at the points given, each a value for every one of
// `names`.
Result<ExtraBits> bits_for_digits_at(const PyObj& e, const PyObj& names, const std::vector<std::vector<double>>& points);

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

// None when e compiled so is within 2^-26 of the largest of its values
// settled in balls at the probe's points; else Value "the integrand loses
// its digits to cancellation in double precision on the {where}". Points
// where the balls settle no value are passed over.
Status require_digits_in_doubles(const PyObj& e, const PyObj& names, const std::vector<std::pair<double, double>>& sides,
                                 std::string_view where);

}  // namespace ko::calculus
