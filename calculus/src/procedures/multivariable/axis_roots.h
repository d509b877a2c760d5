// Arguments of absolute values that are polynomials in one axis (y^2 - 0.3
// over a rectangle, z^3 - z + 0.1 over a box): their kinks lie on planes
// across that axis at their real roots, which no rational cut places where
// they are irrational (y = +-sqrt(0.3)). Each such root is taken within
// 2^-120 of itself (hw::root_place), and the polynomial moved by less than
// its own value there so that those places are its roots exactly: then it
// is a product of linear factors, one per root, and a polynomial with no
// root inside, which the cut along lines and planes (linear_kinks.h) reads
// as any other product, its roots' pieces meeting at those planes, and a
// root of it on a piece's face read there. The integral moves by some
// 2^-120 of itself, far below any double.
#pragma once

#include <cstddef>
#include <optional>

#include "procedures/multivariable/box_fold.h"
#include "sym/expr.h"

namespace ko::calculus {

// u, a polynomial in one of the first d axes with rational coefficients and
// a real root strictly inside that axis's side, as c (a - r_1)^m_1 ... q(a):
// its rational roots inside with their multiplicities, its irrational ones
// (simple) at their places, and q with no root inside. Nothing where u is
// no such polynomial, has none or a multiple irrational root inside, or
// passes a degree of 64.
std::optional<sym::Expr> factored_at_roots(const sym::Expr& u, size_t d, const ExactSides& sides);

// The sign of f, a polynomial in one of the first d axes with rational
// coefficients and no real root strictly inside that axis's side, all over
// that side (0 only at its ends); nothing where f is no such polynomial.
std::optional<int> rootless_sign(const sym::Expr& f, size_t d, const ExactSides& sides);

}  // namespace ko::calculus
