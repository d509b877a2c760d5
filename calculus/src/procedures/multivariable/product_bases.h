// A root's base that multiplies out to a product of polynomials in one
// variable each, written as that product: over a disk's strip
// (y = -sqrt(1 - x^2) + 2 sqrt(1 - x^2) v) the hemisphere's base
// 1 - x^2 - y^2 is (1 - x^2) (4 v - 4 v^2) once multiplied out, which
// vanishes on the faces x = +-1, v = 0 and v = 1, where the face stretch
// (face_roots.h) reads each factor's zero; as a sum it reads none.
#pragma once

#include <cstddef>

#include "sym/expr.h"

namespace ko::calculus {

// e with each power whose exponent is a rational but not whole, and whose
// base multiplies out to a polynomial with rational coefficients in the
// first `axes` of x, y, z that is the product of two or more polynomials
// in one of them each, with that product for its base. Other parts as
// they were.
sym::Expr with_product_bases(const sym::Expr& e, size_t axes);

}  // namespace ko::calculus
