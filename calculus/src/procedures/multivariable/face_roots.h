// A divergence whose only trouble on a box is a root on a face: the field
// (sqrt(x), 0, 0) is continuous on [0, 1]^3, and its divergence 1/(2
// sqrt(x)) is integrable there, though unbounded at x = 0. Product rules,
// whose weights are cut where the integrand is taken bounded, cannot sum
// it, so each such face is moved onto 0 and stretched (x = u^k), which
// leaves a bounded integrand whose integral over the new box is the same.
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

// Pieces of the box of `sides` (exact ends, one per variable of x, y, z)
// whose integrals sum to e's, each free of the powers that make e unbounded
// on a face: every such power's base a product of polynomials in one
// variable each, with rational coefficients, and its order at the face
// (the sum over a term's factors of multiplicity times exponent) above -1,
// so that e is integrable there. Nothing where e has no such face, or a
// power unbounded on a face that this does not read, or a face where e is
// not integrable (1/x, x^(-3/2) at x = 0).
std::optional<std::vector<FacePiece>> face_root_pieces(const PyObj& e,
                                                        const std::vector<std::pair<mpq_class, mpq_class>>& sides);

}  // namespace ko::calculus
