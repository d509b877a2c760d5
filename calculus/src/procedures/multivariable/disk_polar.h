// A region between two curves that is a disk or an ellipse, or a half or a
// quarter of one, taken in polar coordinates where its integrand has a
// root that vanishes at the centre or on the rim: sqrt(r^2 - x^2 - y^2)
// (the hemisphere) and sqrt(x^2 + y^2) (the cone) over the disk of radius
// r. Over the region's strip (y = g1 + (g2 - g1) v) the cone's root
// vanishes at one point inside and the width's root on two faces, and the
// hemisphere's base is a product the face stretch does not read; the
// Gauss-Legendre orders settle a few units off, or not at all. In polar
// coordinates x = h + A rho cos(theta), y = k + B rho sin(theta) both
// roots lie on faces of the rectangle 0 <= rho <= 1 (the centre and the
// rim) once each base is multiplied out with cos^2 + sin^2 = 1: the
// hemisphere's r^2 - x^2 - y^2 is r^2 (1 - rho^2), the cone's x^2 + y^2 is
// r^2 rho^2, and the rectangle's roads (its face stretch) settle what is
// left to the nearest double.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <utility>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// The disk or ellipse centred at (h, k) with half axes A along x and B
// along y, or the part of it that the region keeps: its angle runs over
// `quarters` quarter turns from the start of quarter `first` (0 the
// quarter x >= h, y >= k, counted anticlockwise).
struct PolarDisk {
  mpq_class h, k, A, B;
  int first = 0;
  int quarters = 4;
};

// The disk whose part between the curves y = g1(x) and y = g2(x) over
// [a, b] the region is: each curve k, or k +- B sqrt(1 - (x - h)^2 / A^2)
// written in any form whose square multiplies out to that quadratic (with
// rational h, k, A, B), the same for both curves, a and b each an end or
// the centre of [h - A, h + A]. Nothing for any other region.
std::optional<PolarDisk> disk_between_curves(const sym::Expr& g1, const sym::Expr& g2, const mpq_class& a,
                                             const mpq_class& b);

// The integrand over the unit square in (rho, t), written in x and y as a
// rectangle's integrand is, whose integral is e's over the disk:
// e(h + A x cos(theta), k + B x sin(theta)) A B x times theta's length,
// theta running linearly in y over the disk's quarters. Each root of e
// whose base is a polynomial in x and y with rational coefficients is
// written as the product of a power of x, a polynomial in x and a
// polynomial in cos(theta) and sin(theta), where its base so multiplies
// out, so that the face stretch reads a root at the centre or on the rim.
// Nothing where no such root vanishes at the centre or on the rim, or where
// e, so written and stretched on its faces, is still kinked on the square.
std::optional<PyObj> polar_integrand(const PyObj& e, const PolarDisk& disk);

// The check of `got` as the integral over the disk whose strip's
// integrand (y = g1 + (g2 - g1) v over [a, b] x [0, 1]) is `strip`, taken
// where the procedure went to polar coordinates: on cells graded toward the
// centre (graded_cells.h) over the strip split at x = h, each half's roots
// on its faces stretched away (face_root_pieces), the centre then on a
// face; the reference knows nothing of the polar map. Where those cells do
// not pass it, the rectangle's check of the polar integrand `polar`.
// Nothing where neither passes it, which leaves the region's own checks.
std::optional<PyObj> disk_residual(const PyObj& strip, const PyObj& polar, const PolarDisk& disk,
                                   const std::pair<mpq_class, mpq_class>& ends, const PyObj& got);

}  // namespace ko::calculus
