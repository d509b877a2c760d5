// Exact real roots of polynomials with rational coefficients.
//
// Every distinct real root comes out once, as an exact rational when it is
// one, otherwise as an interval with rational ends that holds exactly that
// root; the list ascends. Sturm sequences count the roots, bisection
// separates and narrows them.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <vector>

#include "py/result.h"
#include "py/value.h"
#include "sym/poly.h"

namespace ko::sym {

struct RealRoot {
  bool exact = false;
  mpq_class lo;  // the root itself when exact
  mpq_class hi;  // an interval's upper end; the polynomial is nonzero here and at lo

  static RealRoot make_exact(mpq_class r) { return RealRoot{true, std::move(r), mpq_class()}; }
  static RealRoot make_interval(mpq_class lo, mpq_class hi) { return RealRoot{false, std::move(lo), std::move(hi)}; }
  const mpq_class& value() const { return lo; }  // exact roots only
};

// Square-free parts above this degree are refused: the Sturm sequence alone
// costs about the cube of the degree in big-number products.
constexpr uint64_t kMaxRootDegree = 512;

// Unsupported "the polynomial is too large for exact real roots": the
// degree is above kMaxRootDegree or the isolation ran past its own work
// bound (roots too close together for their coefficients' sizes). Its
// exact arithmetic is charged to the thread's work budget as well, whose
// error passes on when the budget is spent first.
PyErr err_roots_too_large();

// The distinct real roots of p, ascending. Polynomials of degree below 1
// have none.
Result<std::vector<RealRoot>> isolate_real_roots(const Poly& p);

// The root's value as the nearest double (NaN beyond the double range). cs
// has the root as its only root in an Interval root's interval and changes
// sign there (the monic square-free part of the root's polynomial).
Result<double> real_root_to_f64(const RealRoot& root, QSpan cs);

// Sign of root - x. An interval may be narrowed, or become exact, in place.
Result<int> real_root_cmp(RealRoot& root, QSpan cs, const mpq_class& x);

// The number of distinct real roots r with lo <= r <= hi.
Result<uint64_t> poly_count_roots(const Poly& p, const mpq_class& lo, const mpq_class& hi);

// A bound of count_roots as an exact rational: a bool, an integer, a
// Fraction, a finite float or a rational expression; anything else is
// Unsupported "count_roots bounds".
Result<mpq_class> count_roots_bound(const PyObj& v);

// The count_roots method: no argument counts every real root; otherwise
// two bounds, both included.
PyResult poly_method_count_roots(const Poly& p, PyArgs args);

// The closest fraction to x with a denominator at most max_den (>= 1), by
// continued fractions, the nearer candidate winning and a tie going to the
// last convergent, as Python's Fraction.limit_denominator does.
mpq_class limit_denominator(const mpq_class& x, const mpz_class& max_den);

}  // namespace ko::sym
