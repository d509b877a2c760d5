// Roots shown as their nearest double, rounded once from the exact root:
// ties to even, subnormals included. A root is known by an interval that
// holds it alone and by the signs of its function at exact points; the
// interval is narrowed at short dyadic points (the halfway points between
// two doubles once it spans only those two) until every number in it has
// one nearest double, never through a decimal or a wider float rounded
// again (1 + 3 2^-53 to 30 digits, then to a double, is 1 + 2^-52; its
// nearest double is 1 + 2^-51). A root below the normal doubles is narrowed
// to 2^-80 of its own size as well, so that the note of its size is right.
//
// The checks' side: whether a shown double is the nearest of some root.
#pragma once

#include <gmpxx.h>

#include <functional>
#include <vector>

#include "py/value.h"
#include "sym/poly.h"
#include "sym/real_roots.h"

namespace ko::calculus {

// The sign (-1, 0 or 1) of a function at an exact point.
using SignAt = std::function<Result<int>(const mpq_class&)>;

// An exact rational as an output value: its nearest double where that is a
// normal double (or q is 0), otherwise a big float of q (rounded to odd at
// 256 bits, so that its own nearest double is q's) that the check finisher
// words by its size.
PyObj rational_output(const mpq_class& q);

// A rational whose nearest double is the root's, within 2^-80 of the root's
// size where that double is not a normal one: the root itself when exact.
// Its rational_output is the root's output value.
Result<mpq_class> rounded_root(mpq_class lo, mpq_class hi, int lo_sign, const SignAt& sign_at);

// rounded_root of a root isolated by sym (cs its square-free polynomial),
// the root's interval left narrowed to where the search ended (exact where
// it met the root): a root far below the doubles (1e-3000) is then known
// to 2^-80 of its own size for any later work at it, reached by halving
// exponents rather than by thousands of bisections.
Result<mpq_class> rounded_root(sym::RealRoot& root, sym::QSpan cs);

// The distinct real roots of p strictly inside (A, B), ascending, each in
// an interval within them, with p's square-free part (nothing for a
// constant p), whose only root in each interval is that root.
struct RootsInside {
  sym::Poly part;
  std::vector<sym::RealRoot> roots;
};
Result<RootsInside> isolated_inside(const sym::Poly& p, const mpq_class& A, const mpq_class& B);

// The output values of the distinct real roots of p strictly inside (A, B),
// ascending.
Result<std::vector<PyObj>> root_outputs_inside(const sym::Poly& p, const mpq_class& A, const mpq_class& B);

// The signs of a polynomial at exact points, its work charged.
SignAt poly_signs(sym::QSpan cs);

// Whether a root lies in [lo, hi] (closed) or (lo, hi) (open).
using RootWithin = std::function<Result<bool>(const mpq_class& lo, const mpq_class& hi, bool closed)>;

// RootWithin for a polynomial: a change of sign across the interval or
// its halves (its signs read by sign_at where given), or else the roots
// Sturm counts in it.
RootWithin roots_of(sym::Poly p, SignAt sign_at = {});

// Whether the output c is a root rounded once: a root lies among the
// numbers whose nearest double is c's (its halfway points included where
// c's last bit is even), and, where c is a big float past the normal
// doubles, within 2^-64 of its size as well.
Result<bool> rounds_a_root(const RootWithin& within, const PyObj& c);

// A check's residuals of shown roots: 0.0 for each point that rounds_a_root
// accepts, 1.0 for any other.
Result<std::vector<PyObj>> rounding_residuals(const RootWithin& within, const std::vector<PyObj>& points);

}  // namespace ko::calculus
