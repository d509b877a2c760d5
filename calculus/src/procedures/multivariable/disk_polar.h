// A region between two curves that is a disk or an ellipse, or a part of
// one cut off by lines x = a and x = b and by the line through its centre,
// taken in polar coordinates about the point its integrand's roots single
// out: the centre of sqrt(r^2 - x^2 - y^2) (the hemisphere) and of
// sqrt(1 + 4 x^2 + 4 y^2) (the paraboloid's area element), the tip of
// sqrt((x - 0.2)^2 + y^2), a cone's tip off the centre or on the rim.
// Over the region's strip (y = g1 + (g2 - g1) v) a cone's root vanishes at
// one point inside and the width's root on two faces, a rounded tip bends
// within a layer about a point, and the hemisphere's base is a product the
// face stretch does not read; the Gauss-Legendre orders settle a few
// units off, or not at all. In the disk's own coordinates
// X = (x - h) / A, Y = (y - k) / B the region is convex; about a point P
// of it each ray ends on one piece of its edge (the rim, a cut, the
// centre line), rho = s R(theta) with R the ray's length, and the sectors
// between the directions of the region's corners are each a rectangle in
// (s, theta). A root's base multiplied out with cos^2 + sin^2 = 1 is a
// power of rho times a polynomial in rho times one in cos(theta) and
// sin(theta) (the cone's x^2 + y^2 about its tip is rho^2, the
// hemisphere's r^2 - x^2 - y^2 about the centre r^2 (1 - rho^2)), so that
// every root lies on a face of the unit square in (s, u), and the
// rectangle's roads (its face stretch) settle what is left to the nearest
// double.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <utility>

#include "py/result.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// The disk or ellipse centred at (h, k) with half axes A along x and B
// along y, or the part of it that the region keeps: lo <= X <= hi, and
// below and above the centre line out to the rim where `below` and
// `above`, else up to the line y = k.
struct PolarDisk {
  mpq_class h, k, A, B;
  mpq_class lo = -1, hi = 1;
  bool below = true, above = true;
};

// The disk whose part between the curves y = g1(x) and y = g2(x) over
// [a, b] the region is: each curve k, or k +- B sqrt(1 - (x - h)^2 / A^2)
// written in any form whose square multiplies out to that quadratic (with
// rational h, k, A, B), the same for both curves, with
// h - A <= a < b <= h + A. Nothing for any other region.
std::optional<PolarDisk> disk_between_curves(const sym::Expr& g1, const sym::Expr& g2, const mpq_class& a,
                                             const mpq_class& b);

// The integrand over the unit square in (s, u), written in x and y as a
// rectangle's integrand is, whose integral is e's over the region, and the
// point (x, y) about which it runs: the sum over the sectors about the
// point of e(x0 + A rho cos(theta), y0 + B rho sin(theta)) A B rho R times
// the sector's angle, rho = s R(theta) and theta running linearly in u.
// The point is the least of a root's quadratic base that is positive
// definite and not negative there (a cone's tip or a rounded one), or a
// point where the base, read about the centre, vanishes as a power of
// rho; else the centre, where a root's base is the rim's own quadratic.
// Nothing where no root singles out a point of the region, roots single
// out two, the point lies inside within a hair's breadth of the rim
// (1 - X^2 - Y^2 below 1/2500, where the rules over the sectors settle
// short of the last digit), or e so written, each root's zeros on a face
// of the square and stretched there, is still kinked on the square.
struct PolarIntegrand {
  PyObj e;
  mpq_class x0, y0;
};
std::optional<PolarIntegrand> polar_integrand(const PyObj& e, const PolarDisk& disk);

// The refusal of a value the polar road gave whose last digit no pass
// to the nearest double settled.
PyErr err_polar_left_open();

// The check of `got` as the integral over the disk whose strip's
// integrand (y = g1 + (g2 - g1) v over [a, b] x [0, 1]) is `strip`, taken
// where the procedure went to polar coordinates: the rectangle's check of
// the polar integrand, and where that does not pass it, on cells graded
// toward the polar point over the strip split at its x, each half's roots
// on its faces stretched away (face_root_pieces), the point then on a
// face; the cells know nothing of the polar map. Nothing where neither
// passes it, which leaves the region's own checks.
std::optional<PyObj> disk_residual(const PyObj& strip, const PolarIntegrand& polar, const PolarDisk& disk,
                                   const std::pair<mpq_class, mpq_class>& ends, const PyObj& got);

}  // namespace ko::calculus
