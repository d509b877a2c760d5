// Integrands over a rectangle or a box with a kink along a line or a plane
// inside it: |L| of a linear L (typed sqrt(L^2), or (L^2)^(3/2), as abs()
// cannot be typed), whose slope turns where L changes sign. Product rules
// settle slowly or not at all across such a kink. The box is cut where each
// such L changes sign into pieces on which every |L| is +L or -L, so that
// the integrand is smooth on each (a polynomial where it was one but for
// the bars); each piece, bounded along each axis in turn by linear
// functions of the axes before it, is moved onto [0, 1]^d, and the moved
// pieces are summed into one integrand there, which the box's own roads
// then take as any other: exactly, to the nearest double, and checked. An
// argument that is a polynomial in one axis is first factored at its roots
// inside (axis_roots.h), and a sum of terms kinked along planes of their
// own, more than one cut takes, is cut term by term.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <utility>
#include <vector>

#include "procedures/multivariable/box_fold.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// Which cut: the road's, along the order of axes that leaves the fewest
// pieces, or the check's, along another order, so that the check's pieces
// and their nodes are not the road's and its rules still see every kink.
enum class KinkCut { Road, Check };

// The integrand in x, y (and z) over [0, 1]^d whose integral there is e's
// over the box of `bounds` (lo, hi of x, y and z in turn, the sides as
// typed), with e's absolute values of linear arguments written as +L or -L
// on each piece. Nothing where no absolute value in e has an argument
// linear in the variables, with rational coefficients, or a polynomial in
// one of them, that changes sign inside the box, where a bound is not
// finite, or where the cut, whole or term by term, would take more pieces
// or planes than a bounded number.
std::optional<PyObj> cut_at_linear_kinks(const PyObj& e, const std::vector<PyObj>& bounds, KinkCut cut);

// Whether e has such a kink inside the box of `bounds`, however many
// pieces or planes a cut would take.
bool kinked_along_planes(const PyObj& e, const std::vector<PyObj>& bounds);

// Where the rules did not settle e's integral over the box of `bounds` (2
// axes: a rectangle, 3: a box), the refusal in words that say why, where e
// is kinked where they cannot reach: along a curve or a surface (an
// absolute value whose argument is not a product of linear factors and
// changes sign inside, as balls at the middles of a grid's cells show), or
// along more lines or planes than a cut takes. Nothing where it is not.
std::optional<PyErr> unsettled_kink(const PyObj& e, const std::vector<PyObj>& bounds);

// Where such a cut integrand g is a polynomial (|x - y| (x + 1)), its
// integral over [0, 1]^d exactly as the value shown: the nearest double of
// the rational (rational_output); nothing where g is no polynomial or its
// integration passes its bounded work.
std::optional<PyObj> exact_over_unit_box(const PyObj& g, size_t d);

// The residual of `got` against that exact integral, in its own digits
// (own_digits_residual); nothing where there is none.
std::optional<PyResult> exact_residual_over_unit_box(const PyObj& g, size_t d, const PyObj& got);

// A line c0 + c1 x + c2 y = 0 as {c0, c1, c2}, scaled so that its first
// coefficient of an axis is 1: one form for each line.
using KinkLine = std::vector<mpq_class>;

// The lines along which an argument whose sign e (in x and y) hides, a
// product of linear factors, changes sign, wherever they lie, each once;
// none where e hides no sign; nothing where there are more than a cut of a
// rectangle takes.
std::optional<std::vector<KinkLine>> kink_lines(const PyObj& e);

// e on a piece where each of `lines` keeps the sign of `signs` (+1 or -1;
// no piece lies across a line): the absolute values of products of their
// factors written as +L or -L; those of other arguments as they are.
PyObj signs_written_on_piece(const PyObj& e, const std::vector<KinkLine>& lines, const std::vector<int>& signs);

// u as an affine form {c0, c1, c2[, c3]}, c0 + c1 x + c2 y (+ c3 z), in
// the first d axes, with rational coefficients; nothing where u is no such
// form or is a constant.
std::optional<std::vector<mpq_class>> affine_in_axes(const sym::Expr& u, size_t d);

// Such a form scaled so that its first coefficient of an axis is 1: one
// form for each line or plane; nothing for a constant.
std::optional<std::vector<mpq_class>> affine_normalized(std::vector<mpq_class> f);

// The least and the greatest value of such a form over the box of `sides`.
std::pair<mpq_class, mpq_class> affine_range(const std::vector<mpq_class>& f, const ExactSides& sides);

// A piece of a box cut along planes, moved onto [0, 1]^d: each axis as a
// polynomial in the unit coordinates (named x, y, z from the outermost
// axis of the cut), the factor of the piece's volume, and each plane's
// sign inside it.
struct UnitPiece {
  std::vector<sym::Expr> axes;
  sym::Expr factor;
  std::vector<int> signs;
};

// The pieces of the box of `sides` cut along `planes` (affine forms as
// affine_in_axes writes them) along `order` (its axes from the outermost):
// along each axis a piece lies between bounds affine in the axes before it.
// Nothing where the cut passes its bounded number of pieces.
std::optional<std::vector<UnitPiece>> pieces_onto_unit_box(const std::vector<std::vector<mpq_class>>& planes,
                                                           const ExactSides& sides, const std::vector<size_t>& order);

}  // namespace ko::calculus
