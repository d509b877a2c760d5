// An integrand whose trouble on a box or rectangle is a root on a face:
// sqrt(x) sin(5 y) on [0, 1]^2 is smooth but at x = 0, where the
// Gauss-Legendre orders gain a few digits an order and the closings that
// resolve it in doubles (tanh-sinh, cells) hold its value's digits only
// where the parts do not cancel; the divergence 1/(2 sqrt(x)) of the field
// (sqrt(x), 0, 0) is integrable on [0, 1]^3, though unbounded at x = 0,
// and product rules, whose weights are cut where the integrand is taken
// bounded, cannot sum it. Each such face is moved onto 0 and stretched
// (x = u^k), which leaves an integrand smooth at the face whose integral
// over the new box is the same: sqrt(x) becomes 2 u^2. acos(g) and asin(g)
// where g reaches 1 or -1 on a face hide such a root (acos(1 - t) is
// sqrt(2 t) times a series in t) and are stretched alike.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <utility>
#include <vector>

#include "py/value.h"

namespace ko::calculus {

// A part of the box with its integrand: along each axis either the box's
// side (`moved` false) or [0, 1], the stretched half or whole side.
struct FacePiece {
  PyObj e;
  std::vector<bool> moved;
};

// Pieces of the box of `sides` (exact ends, one per variable of x, y, z in
// turn: two for a rectangle, three for a box) whose integrals sum to e's,
// each free of the roots that e has on a face: every such power's base a
// product of polynomials in one variable each, with rational coefficients,
// vanishing on the face, and e's order there (the least over its terms of
// the sum over their factors of multiplicity times exponent) above -1, so
// that e is integrable there; likewise acos(g) and asin(g) of a
// polynomial g in one variable, with rational coefficients, that is
// exactly 1 or -1 on the face to an odd multiplicity, read there as the
// root sqrt((1 -+ g)/2) whose stretch leaves them smooth (a side with such
// a face is halved, the arc as typed on the other half). Nothing where e
// has no such face, where a
// root's stretch would pass u^64 (x^(1/3) + x^(1/5) + x^(1/7)), or a face
// where e is not integrable (1/x, x^(-3/2) at x = 0).
std::optional<std::vector<FacePiece>> face_root_pieces(const PyObj& e,
                                                        const std::vector<std::pair<mpq_class, mpq_class>>& sides);

// The same pieces as one integrand, their sum, over the one box they all
// lie on: a root at both ends of a side (sqrt(x (1 - x))) splits it at its
// middle, and the two halves, each stretched onto [0, 1], are summed
// pointwise, so that what cancels between them cancels in the integrand,
// which the rules' own roads settle (a fold, big floats), rather than in a
// sum of two rounded values. Nothing where face_root_pieces gives nothing,
// its pieces lie on different boxes, or the sum is still kinked on a face
// of its box: a root whose base this does not read vanishes there as well
// (sqrt(1 - x^2 - y^2) on x = 1), and the roads that resolve a root on a
// face keep the integrand as typed.
std::optional<FacePiece> face_root_stretch(const PyObj& e, const std::vector<std::pair<mpq_class, mpq_class>>& sides);

}  // namespace ko::calculus
