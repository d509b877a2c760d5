// Polynomials in x, y and z with rational coefficients, as a root's base
// at a point is read: from an expression, shifted to a point, valued
// there, written back, and bounded on the unit box by their Bernstein
// coefficients (a polynomial lies between the least and the largest of
// them there, and they close in on its range as the box is halved).
#pragma once

#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sym/expr.h"

namespace ko::calculus {

inline constexpr size_t kXyzAxes = 3;
// The names of the axes in order, as a box's integrands and these
// polynomials are written in them.
inline constexpr const char* kAxisNames[kXyzAxes] = {"x", "y", "z"};
// The powers of x, y and z of a term.
using XyzExponents = std::array<uint32_t, kXyzAxes>;
// Each term's coefficient by its powers; no term is 0.
using XyzPoly = std::map<XyzExponents, mpq_class>;
using XyzPoint = std::array<mpq_class, kXyzAxes>;

uint32_t total_degree(const XyzExponents& k);
// c added to the term k of p, which goes where that makes it 0.
void add_term(XyzPoly& p, const XyzExponents& k, const mpq_class& c);
// e as a polynomial in the first `axes` of x, y, z with rational
// coefficients; nothing where it is not one, or passes a degree of 12 or
// 256 terms (each part of a map costs the product of their terms and
// degrees in big rationals).
std::optional<XyzPoly> read_xyz_polynomial(const sym::Expr& e, size_t axes);
// Whether p holds each axis.
std::vector<bool> axes_held(const XyzPoly& p);
// a^n.
mpq_class rational_power(const mpq_class& a, uint32_t n);
// p(at + h) as a polynomial in h.
XyzPoly shifted_to(const XyzPoly& p, const XyzPoint& at);
// p's value at the point.
mpq_class value_at(const XyzPoly& p, const XyzPoint& at);
// Bounds of p over the unit box, the lower one positive: its Bernstein
// coefficients' range there, or the widest over its halves along every
// axis it holds, up to `halvings` times; nothing where they do not show it
// positive.
std::optional<std::pair<mpq_class, mpq_class>> positive_range_on_unit_box(const XyzPoly& p, int halvings);
// Bounds of q^r where q lies within `range` (positive), widened outward
// past the doubles' rounding.
std::pair<double, double> power_bounds(const std::pair<mpq_class, mpq_class>& range, const mpq_class& r);
// p as an expression in x, y, z.
sym::Expr expression_of(const XyzPoly& p);
// p as a(v) r, v the axis i and r free of it, a's coefficient of its
// lowest power of v 1, where p so splits: each of p's parts at a power of
// v (p = sum over j of v^j r_j) a multiple of one r. Nothing for p = 0.
std::optional<std::pair<XyzPoly, XyzPoly>> split_off_axis(const XyzPoly& p, size_t i);
// p as c q^2, c a positive rational, q's coefficients whole numbers with no
// common factor and its leading term positive (x^2 - 2 x y + y^2 is
// (x - y)^2, 0.25 x^2 - 0.5 x + 0.25 is 1/4 (x - 1)^2); nothing where p is
// no such square.
std::optional<std::pair<mpq_class, XyzPoly>> square_of(const XyzPoly& p);

}  // namespace ko::calculus
