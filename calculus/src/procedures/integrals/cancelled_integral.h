// Integrals over an interval whose parts cancel far below their size
// (x^3 + 1e-20 over [-1, 1] is 2e-20 beside parts of 0.5): the value in its
// own digits where the quadrature's first sums leave it unresolved, and the
// check's road that judges such a value in its own digits too.
#pragma once

#include <utility>

#include "handwritten/calculus/calculus.h"
#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko::calculus {

// The integral I of e (an expression in var) over [a, b], between the
// doubles a and b as they are, and s I, each an output value, where the
// quadrature's sums `first` did not resolve I: 0 where e folded about the
// middle of [a, b] is 0 itself (an odd integrand on a symmetric interval),
// the exact integral of that folded integrand where it is a polynomial (f a
// polynomial, or an odd part beside one: sin(x) + 1e-30 folds to 2e-30),
// the folded integrand's own sums where they resolve it (the folding took
// away what cancels: e^x - 1 over [-1e-150, 1e-150] folds to one sign),
// else the quadrature settled (hw::quad_settled) through `peaks`. Its
// refusal where it does not settle.
Result<std::pair<PyObj, PyObj>> cancelled_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                                   const PyObj& peaks, const hw::ScaledQuad& first,
                                                   const BigFloat& s);

// e over [a, b] folded about the middle m of the interval, h being half its
// width, as an expression in x over [0, 1]: h (e(m + h x) + e(m - h x)),
// whose integral is e's over [a, b], or with `mean` (e(m + h x) + e(m - h x))
// / 2, whose integral is e's mean there. The parts of e that cancel about m
// (an odd integrand on a symmetric interval) cancel in the expression
// itself: sin(x) + 1e-30 folds to 2e-30.
PyResult folded_integrand(const PyObj& e, const PyObj& a, const PyObj& b, bool mean);

// Whether e's integral over [a, b] is exactly 0 as e folded about the middle
// of the interval shows: the folded integrand is 0 itself, once multiplied
// out or as it is (an odd integrand on a symmetric interval), or its closed
// form integral is (cos(k pi x) over [-1, 1]). Sums of its pieces would
// keep only the rounding of parts that cancel.
Result<bool> folds_to_zero(const PyObj& e, const PyObj& a, const PyObj& b);

// What e's folding about the middle m of [a, b] shows exactly of its
// symmetry there, with the rules folds_to_zero applies (an arc cosine
// reflected, a product multiplied out): sums of e would keep the rounding
// of the parts that cancel, not the 0 they cancel to.
struct FoldedSymmetry {
  bool even = false;                 // e(m + x) - e(m - x) is 0
  bool odd = false;                  // e(m + x) + e(m - x) is 0
  bool odd_beside_constant = false;  // that sum is a constant: e is one plus an odd part (acos(x))
};
Result<FoldedSymmetry> folded_symmetry(const PyObj& e, const PyObj& a, const PyObj& b);

// A check's residual of `got`, an integral of e over [a, b] (or with `mean`
// its mean), which the check's plain road found off its reference by more
// than tol of it: judged on the folded integrand's road, in its own digits
// where the folding cancels what cancels in e.
PyResult folded_residual(const PyObj& got, const PyObj& e, const PyObj& a, const PyObj& b, bool mean, double tol);

}  // namespace ko::calculus
