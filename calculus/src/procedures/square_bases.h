// Roots and fractional powers of a polynomial that is a positive constant
// times the square of another, read as that square: sqrt(x^2 - 2 x y + y^2)
// is |x - y|, (4 x^2 - 4 x y + y^2)^(3/2) is |2 x - y|^3, sqrt(x^2 - 6 x +
// 9) is |x - 3|. Typed multiplied out, such a base is never negative, but
// its values round below 0 beside where it touches 0, and a domain's
// samples or a rule's nodes there would call it not real; read as the
// square, its kink is where the cuts along lines and planes
// (multivariable/linear_kinks.h) and the kinks of one variable find it. The
// integrand is read so once, as typed, so that the domain's tests, the road
// and the check see the same one.
#pragma once

#include <cstddef>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// e with each root or fractional power whose base, a polynomial in the
// first `axes` of x, y, z with rational coefficients, is c q^2 (c > 0)
// written as c^r (q^2)^r, where q is linear or holds one axis alone: the
// kinks a cut reaches. A q in one axis with a repeated part is written by
// its square-free parts f_j of multiplicity m_j, each (f_j^2)^(r m_j): under
// a root x^4 - 4 x^3 + 6 x^2 - 4 x + 1 is (x - 1)^2. Other bases as they
// are.
sym::Expr squares_read(const sym::Expr& e, size_t axes);

// The integrand typed in the variables `names` (x, y or x, y, z), its
// squares read (squares_read).
PyResult parse_squares_read(const PyObj& text, const PyObj& names);
// The integrand typed in x alone, its squares read.
PyResult parse_squares_read(const PyObj& text);

}  // namespace ko::calculus
