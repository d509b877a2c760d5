// The points where a polynomial f' of short coefficients takes a long exact
// value s, as the mean value theorem asks of the secant slope of ends typed
// with hundreds of digits: the roots of g = f' - s.
//
// g's exact roots carry s's size through every step of a Sturm sequence
// (a slope of 1600 digits makes its members and their values thousands of
// digits long; one of 10^-6000 makes its isolation run for seconds). Here
// g is only ever evaluated: g' = f'' has short coefficients, and between
// the roots of f'' g is strictly monotone, so its signs at the ends of each
// such piece (at a root of f'', at a short point of an interval on which
// g's sign cannot change) tell whether the piece holds a root of g, and
// its signs at short points inside narrow that root to its double.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "procedures/rounded_roots.h"
#include "py/value.h"

namespace ko::calculus {

// Whether s is long enough for this road: more than 256 bits in its
// numerator and denominator together, past which a Sturm sequence of g
// costs more than evaluating g at short points.
bool is_long_level(const mpq_class& s);

// The distinct real roots of fp - s strictly inside (A, B), ascending, each
// as an output value rounded once from the root (rounded_roots.h); nothing
// where g's sign at a root of f'' does not settle (g 0 there, or nearer it
// than the bisections reach), and the caller takes the exact road. fp is a
// Poly value of degree 1 or more.
Result<std::optional<std::vector<PyObj>>> level_roots_inside(const PyObj& fp, const mpq_class& s, const mpq_class& A,
                                                            const mpq_class& B);

// The number of distinct real roots of fp - s strictly inside (A, B),
// counted on the same pieces: a root where g's signs at a piece's ends
// differ, or at a root of f'' where g is 0. Nothing where the pieces do not
// settle.
Result<std::optional<int64_t>> level_count_inside(const PyObj& fp, const mpq_class& s, const mpq_class& A,
                                                  const mpq_class& B);

// Where the roots of fp - s lie, for the check of a shown root
// (rounds_a_root): g's signs at the two ends, which tell all where no root
// of f'' lies between them; only where one does, Sturm's count of g's own
// roots.
Result<RootWithin> level_roots_within(const PyObj& fp, const mpq_class& s);

}  // namespace ko::calculus
