// Routines that the polynomial capabilities share: exact rationals of
// numbers, double values of exact quantities, the distinct real roots of a
// polynomial and their count, the signs of a polynomial around its roots,
// exact evaluation and differentiation, and how far a number is from being
// a root, and the checks' view of the exact interval that the polynomial
// integrals take.
//
// Every error of a called routine passes on unchanged; their own refusals
// are of values without a finite double (eval_n30, exact_float).
#pragma once

#include <gmpxx.h>

#include <utility>

#include "py/value.h"

namespace ko::calculus {

// The number typed for x where x carries one (typed_rational_of), else the
// exact rational of the shortest decimal of float(x): 0.1 gives 1/10.
PyResult exact_rational(const PyObj& x);
// exact_rational(x) as a GMP rational.
Result<mpq_class> exact_rational_q(const PyObj& x);
// Whether a double holds q exactly (0, 3, 0.5; not 1/10).
bool is_a_double(const mpq_class& q);
// e with the variable var moved onto [0, 1] from the exact [lo, hi]:
// e(lo + (hi - lo) var). Its integral over [0, 1] times hi - lo is e's over
// [lo, hi], the interval the exact integration of the polynomial
// capabilities takes between the shortest decimals of the ends; no rule in
// doubles runs between those, and the doubles' own interval differs from
// it (1 to 1.0000000000000002 is 2e-16 wide, its doubles 2.2e-16).
PyResult moved_onto_unit(const PyObj& e, const PyObj& var, const mpq_class& lo, const mpq_class& hi);
// e folded about the middle m of the exact [lo, hi] along var, h being half
// its width: e(m + h var) + e(m - h var), whose integral over [0, 1] times h
// is e's over [lo, hi]. What is odd about m cancels in the sum itself, as it
// stands or once multiplied out (x^3 + 1 on [-1, 1] folds to 2); a rule's
// rounding of those parts would keep nothing of what is left.
PyResult folded_about_middle(const PyObj& e, const PyObj& var, const mpq_class& lo, const mpq_class& hi);
// The two halves that sum to it, e(m + h var) and e(m - h var); their
// difference is 0 where e is even about m.
Result<std::pair<PyObj, PyObj>> halves_about_middle(const PyObj& e, const PyObj& var, const mpq_class& lo,
                                                    const mpq_class& hi);
// Whether v is an exact rational 0 (not a Float 0.0, nor an expression).
bool is_exact_zero(const PyObj& v);
// v (a number, or an mpf beyond the doubles) times q, formed in big floats
// far wider than a double and then rounded to one: a Float, or an mpf
// where the product lies beyond the normal doubles (output_value).
PyResult times_rational(const PyObj& v, const mpq_class& q);
// sympy.N(x, 30) as a finite Float, or Value "the result is not finite"
// (Value "the expression is not real there" for a complex value).
PyResult eval_n30(const PyObj& x);
// float(v) of an exact number; err_too_large() ("the result is too large
// for double precision") when it is beyond the double range.
PyResult exact_float(const PyObj& v);
// An exact number v as an output value: eval_n30(v) taken by exact_output,
// so that a value past the largest double or below the smallest normal one
// is handed on in big floats for the check finisher to word.
PyResult n30_output(const PyObj& v);
// Before the polynomial f (or f - g, when g is not None) is expanded: its
// degree less `derivatives`, where the expression proves it without the
// expansion (sym_proven_degree), against the limit of exact real roots;
// past it, the refusal that the roots of the expanded polynomial would give
// (Unsupported "the polynomial is too large for exact real roots"). Texts
// that do not read as polynomials of at most the largest degree pass, and
// are refused by calculus:poly_of as before.
Status exact_roots_degree_fits(const PyObj& f, const PyObj& g, int64_t derivatives);
// The distinct real roots of a polynomial, ascending by their exact values:
// a rational root as itself, an irrational one as its nearest double where
// that is a normal double, otherwise (past the largest double, or below the
// smallest normal one) as an exact rational within 2^-80 of its size whose
// nearest double is the root's, which root_output hands on in big floats.
// Two roots one double writes are one.
PyResult sorted_real_roots(const PyObj& p);
// A root as sorted_real_roots writes it, as an output value rounded once
// from the root: a Float as it is, a rational by rational_output (never
// through 30 digits first, which would round a root near the halfway point
// between two doubles twice).
PyResult root_output(const PyObj& root);
// The distinct real roots of p: on the whole line when lo is None, else
// strictly between exact_rational(lo) and exact_rational(hi). The zero
// polynomial gives -1.
PyResult count_distinct_real_roots(const PyObj& p, const PyObj& lo, const PyObj& hi);
// For each root of the ascending, non-empty `roots`, the Tuple (sign of fp
// just left of it, sign just right of it), the signs as Ints -1, 0 or 1.
PyResult classify_critical_points(const PyObj& fp, const PyObj& roots);
// p at exact_rational(x), exactly, then as a Float (exact_float).
PyResult poly_value_at(const PyObj& p, const PyObj& x);
// The derivative of a polynomial in x, exactly.
PyResult poly_derivative(const PyObj& p);
// max(0, |p(x)| / S - 1e-12), S the absolute coefficients weighted by
// max(1, |x|) to their degrees: 0 for a root correct to double precision.
PyResult poly_root_residual(const PyObj& p, const PyObj& x);

}  // namespace ko::calculus
