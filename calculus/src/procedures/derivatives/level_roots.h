// The points where a polynomial f' of short coefficients takes a long exact
// value s, as the mean value theorem asks of the secant slope of ends typed
// with hundreds of digits: the roots of g = f' - s.
//
// g's exact roots carry s's size through every step of a Sturm sequence
// (a slope of 1600 digits makes its members and their values thousands of
// digits long). Here the roots come from short rationals s_lo < s < s_hi
// of p bits instead: f' - s_lo and f' - s_hi have short coefficients, and
// where their roots pair up into bands [r_i, q_i] that hold no root of f'',
// f' is strictly monotone on each band and runs from s_lo to s_hi there, so
// g has exactly one root in each band and none elsewhere. Each root is then
// settled at s itself by the signs of g at short points (its double, its
// place against the typed ends), a product by s each.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "py/value.h"

namespace ko::calculus {

// Whether s is long enough for the short road: more bits in its numerator
// and denominator than the first brackets carry.
bool is_long_level(const mpq_class& s);

// The distinct real roots of fp - s strictly inside (A, B), ascending, each
// as calculus:real_roots_in gives one (an exact root as its Rational, any
// other as its nearest double); nothing where no bracket short of s's own
// size settles them (a root of f'' closer to one of g's than the brackets
// resolve), and the caller takes the exact road. fp is a Poly value of
// degree 1 or more.
Result<std::optional<std::vector<PyObj>>> level_roots_inside(const PyObj& fp, const mpq_class& s, const mpq_class& A,
                                                            const mpq_class& B);

// The number of distinct real roots of fp - s strictly inside (A, B),
// counted on the pieces between the roots of f'' (g' = f''), on each of
// which g is strictly monotone: a root where g changes sign across a
// piece, or is 0 at one of f'''s roots. g's sign at such a root t is read
// at a short point u near it, once |g(u)| passes what f'' bounded on the
// interval can move g between u and t. Nothing where that does not settle
// within its bisections (g 0 at t, or closer to it than they reach).
Result<std::optional<int64_t>> level_count_inside(const PyObj& fp, const mpq_class& s, const mpq_class& A,
                                                  const mpq_class& B);

// Whether the double c is the nearest double of a root of fp - s: g is 0 at
// c, or its signs at the points halfway to c's neighbours differ (or one is
// 0, a root at a tie).
Result<bool> rounds_a_level_root(const PyObj& fp, const mpq_class& s, double c);

}  // namespace ko::calculus
