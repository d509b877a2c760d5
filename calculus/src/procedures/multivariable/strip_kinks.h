// A region between two curves is integrated over its strip [a, b] x [0, 1],
// whose integrand f(x, g1 + y (g2 - g1)) (g2 - g1) is only as smooth in x as
// the curves are: between y = x and y = sqrt(x^2) it is |x| - x, kinked at
// 0, where rules across the kink settle on a value wrong in its 7th digit
// (0.99800075 for 0.998001 over [-0.999, 1]) and a check by the same rules
// passes it. Cut at its kinks, the strip is smooth on each slice between
// them: |x| is -x on [-0.999, 0] and x on [0, 1]. The slices moved onto
// [0, 1] and summed are one integrand over the unit square, whose integral
// is the region's, for the rectangle's roads to settle and to check.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "mp/ball.h"
#include "py/result.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// The strip's integrand h (in x and y) over [a, b] x [0, 1], cut at the x
// strictly inside (a, b) where it kinks along the whole line x = p: where
// the argument of an absolute value or a root, a factor of it in x alone,
// or what all its coefficients in y share in x, crosses or touches 0 (a
// curve's kink; the width g2 - g1 touching 0 under a root of f). Each slice
// between neighbouring points, its ends exact (a typed end as typed, a
// polynomial's root as its rational or, where irrational, its double), and
// its absolute values of an argument in x alone written without bars by
// their sign there, is moved onto [0, 1] in x, and the slices summed: an
// integrand over the unit square whose integral is h's over the strip; 0
// where every slice is 0 as written (the width |x| - x on [0, 1]). Nothing
// where h kinks at no such point. Refused in words where balls show that a
// factor found to kink does not keep its sign over a slice: the search
// missed a zero of it (|sin(30 x)| over [0, 10], whose zeros lie closer
// than its samples), and a kink is left unplaced.
Result<std::optional<PyObj>> strip_cut_at_kinks(const PyObj& h, const PyObj& a, const PyObj& b);

// [a, b] (its ends as typed) cut at the zeros strictly inside of the
// functions gs of x, placed as the strip's kinks are (exactly where a
// polynomial's, else their doubles): the slices' exact ends, and on each
// slice the sign each g keeps all over it, 0 allowed at its ends. Zero for
// a g that is 0 as written; Unknown where balls do not show a sign held (a
// zero that the search missed turns it inside). Nothing where an end is
// not a typed number or a >= b.
struct SignedSlices {
  std::vector<mpq_class> ends;
  std::vector<std::vector<BallSign>> signs;
};
Result<std::optional<SignedSlices>> slices_between_zeros(const std::vector<sym::Expr>& gs, const PyObj& a,
                                                        const PyObj& b);

}  // namespace ko::calculus
