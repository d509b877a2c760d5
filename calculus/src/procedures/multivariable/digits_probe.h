// Whether an integrand over a box keeps its digits when evaluated in
// doubles, as the cubature rules evaluate it. Nested functions whose terms
// cancel (log(cosh(u)) of a u near 1e-19, where cosh(u) rounds to 1) are 0
// in doubles although their value is not: the rules and their check would
// agree on an integral of 0.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"

namespace ko::calculus {

// None when e (an expression in `names`) evaluated in doubles at the centre
// of the box and at the points a quarter of the way in from its corners is
// within 2^-26 of the largest of its values settled in balls there; else
// Value "the integrand loses its digits to cancellation in double precision
// on the {where}". Points where the balls settle no value are passed over.
Status require_digits_in_doubles(const PyObj& e, const PyObj& names, const std::vector<std::pair<double, double>>& sides,
                                 std::string_view where);

}  // namespace ko::calculus
