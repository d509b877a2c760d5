// Gauss-Legendre rules of any order and the product rules built on them: the
// node generator in multiprecision (once per order and process), the
// per-thread table of double rules,
// the one-dimensional rule on an interval, the product rules over a box and
// over a region between two curves, the loop that raises the order until two
// successive orders agree, and the check measure of the multiple integrals.
//
// Everything takes and returns runtime values; integrands are Function
// values, and their errors come back unchanged.
#pragma once

#include <cmath>

#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "py/value.h"

namespace ko::calculus {

// The n roots of P_n with their weights, at 136 bits (40 digits): a Tuple of
// n 2-Tuples (x, w) of mpf, ascending in x; n <= 0 gives the empty Tuple.
// n must be an integer kind: a BigInt is Unsupported "an integer beyond 64
// bits", a number that is not an integer Type "an integer is required". The
// caller's working precision is back on return, on every path.
PyResult gauss_legendre_nodes(const PyObj& n);

// The same rule with its nodes and weights right to at least `bits` bits,
// for rules in big floats of more bits than 40 digits: nodes rounded there
// would move an integral by some 2^-136 of its parts, all there is of an
// integral whose parts cancel that far.
PyResult gauss_legendre_nodes_at(const PyObj& n, uint64_t bits);

// The same rule with every item rounded to the nearest double: a List of n
// (x, w) Tuples of Floats, made once per order and thread and then handed out
// as the same shared List.
PyResult gl_rule(const PyObj& n);

// How many orders this process has computed nodes for: each order is
// computed once and shared by every thread.
uint64_t gauss_legendre_rules_built();

// The n-point rule mapped onto [a, b] and applied to fn (one argument):
// half * fsum(w * fn(mid + half * x)) with mid = (a + b) / 2, half = (b - a) / 2;
// where fn gives mpf values (a function compiled for big floats, at a
// working precision above 53 bits) the sum is taken in big floats too.
// An order may also be composite, composite_order(n, pieces): the n-point
// rule on each of `pieces` equal parts of [a, b], the parts summed with
// fsum. The product rules below pass their order to every axis, so a
// composite order splits a box into pieces^dimension sub-boxes.
PyResult gl_integrate(const PyObj& fn, const PyObj& a, const PyObj& b, const PyObj& n);
// The sum of a rule's terms or parts: fsum in doubles, or, where any is an
// mpf (an integrand compiled for big floats, at a working precision above
// 53 bits), in big floats, whose exponent has room below the doubles.
PyResult sum_of_terms(std::vector<PyObj> terms);
PyObj composite_order(const PyObj& n, int64_t pieces);

// The orders followed by the composite rules of the last of them on each
// count of parts per axis in `pieces`: where the integrand's nearest complex
// singularity lies close to the region no fixed order settles, while the
// same rule on smaller parts does.
PyObj with_subdivisions(const PyObj& orders, std::initializer_list<int64_t> pieces);

// The order-n product rule over box = ((x0, x1), (y0, y1), (z0, z1)) for
// f(x, y, z): x outermost, z innermost. A box of another shape is Value
// "unpack".
PyResult gl_rule3(const PyObj& f, const PyObj& box, const PyObj& n);

// The product rule over the box of `sides` ((lo, hi) per axis, first axis
// outermost) for f of as many arguments, with orders[i] nodes (or a
// composite order) along axis i: the rule of an integrand that needs many
// nodes along one axis and few along the others (sin(x) over
// [0, 2 pi] x [0, 1]^2).
PyResult gl_rule_by_axis(const PyObj& f, const std::vector<std::pair<PyObj, PyObj>>& sides,
                         const std::vector<PyObj>& orders);

// The order-n product rule for the integral over x in [a, b] of the integral
// over y in [lo(x), hi(x)] of f(x, y); lo and hi are functions of x.
PyResult gl_rule2(const PyObj& f, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                  const PyObj& n);
// The order-128 rule of f when it agrees with the order-64 one within 1e-12
// of the larger of its size and 0.001 * scale: a check's reference where
// order 32 does not resolve the integrand (sin(y) over 15 periods); else the
// refusal of a reference that does not settle.
PyResult gl_rule2_settled(const PyObj& f, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                          double scale);

// A check's reference where its fixed order does not resolve the integrand:
// the rule (n -> value) at the first order of `orders` after the first that
// agrees with the one before within 1e-12 of the larger of its size and
// 0.001 * scale; else the refusal of a reference that does not settle.
PyResult settled_check_reference(const PyObj& rule, const PyObj& orders, double scale);

// Calls value_rule (and once, first, scale_rule) with the orders in turn
// until two successive values differ by at most 1e-12 * max(scale, floor):
// the Tuple (value, scale), or Value "the integral did not settle
// numerically (singular or strongly oscillating integrand)". The floor
// keeps doubles whose scale underflowed from never agreeing; rules in big
// floats, whose scale does not underflow, take 0.
// `gap`, where given, receives the difference of the two orders that agreed
// (as a double), which tells how many of the value's digits they settled:
// all of them where it is at most 2^-kSettledDigitsBits of the value.
// `unsettled`, where given, receives, where no two orders agreed, the last
// order's value and its difference from the one before (as doubles): what
// the orders tell of the integral though they do not settle it.
struct UnsettledEstimate {
  double value = NAN, spread = INFINITY;
};
PyResult cubature_until_settled(const PyObj& value_rule, const PyObj& scale_rule, const PyObj& orders,
                                double floor = 1e-300, double* gap = nullptr, UnsettledEstimate* unsettled = nullptr);
constexpr int kSettledDigitsBits = 50;
// The error, 2^-k of the value, within which a value whose orders leave
// its last digits open is refined (refined_rule).
constexpr int kRefinedDigitsBits = 50;
// That refusal, Value "the integral did not settle numerically (singular
// or strongly oscillating integrand)": no two successive orders agreed.
PyErr err_not_settled();
bool is_not_settled(const PyErr& e);
// The error is the refusal of cubature_until_settled_in_square where the
// rules of f^2 were doubles below about 2^-1000 (f near e^-370), which keep
// too few digits to tell whether they agree; rules in big floats can.
bool is_square_below_doubles(const PyErr& e);
// The error is the refusal of the settling loops where a rule's value, or
// of f^2, overflowed the doubles (exp(x + y) near x = y = 345, whose square
// is e^1380): rules in big floats can tell whether they agree.
bool is_beyond_doubles(const PyErr& e);

// cubature_until_settled, where two successive orders agree only when their
// rules of f^2 (square_rule) agree as well, within kSquareSettling
// (relative). Signed values that cancel by symmetry around a singularity
// (1/x over [-1, 1] x [0, 1]) agree at once while the integral of f^2 keeps
// growing with the order; a finite integrand that oscillates too fast for
// the lower order to see is taken to the next. f^2 and not |f|: the kinks
// of |f| where f changes sign cost its rule up to a sixth at these orders
// even where f itself is resolved.
inline constexpr double kSquareSettling = 1e-3;
PyResult cubature_until_settled_in_square(const PyObj& value_rule, const PyObj& scale_rule, const PyObj& square_rule,
                                          const PyObj& orders, double floor = 1e-300, double* gap = nullptr,
                                          UnsettledEstimate* unsettled = nullptr);

// cubature_until_settled, or where `square_rule` is given
// cubature_until_settled_in_square, taken on past the two orders that
// agree within 1e-12 of the scale through the orders left, until two
// successive ones agree within 2^-kSettledDigitsBits of the value (`gap`
// then their difference): where the first agreement leaves the last digits
// open, an order more often closes them. Where none do (the orders run
// out, or their work; a later order lies further off), the first agreement
// stands.
PyResult cubature_settled_in_every_digit(const PyObj& value_rule, const PyObj& scale_rule, const PyObj* square_rule,
                                         const PyObj& orders, double floor, double* gap,
                                         UnsettledEstimate* unsettled);

// The integral of f (of two or three arguments, taken over doubles) over
// the rectangle or box of `bounds` (lo and hi of each axis in turn,
// Floats) within `relative` of itself, by product rules refined where they
// differ, with the integral of |f| by the same rules: each cell's rule of
// `orders.cell` points along each axis, its error told by the rule of
// `orders.error` points along each axis in turn (less the rounding of its
// sums), and the cell of the largest error halved along the axis that
// tells most, until the errors sum to at most `relative` of the value; the
// cells start halved toward a corner or a side (a face of a box; an edge
// or corner of a box only where the feature is narrow) where f has a
// feature too narrow for any rule's nodes there. Orders that agree
// to 1e-12 of the integral's size may still differ in its last digits
// where the integrand is not smooth at a point (x^2/sqrt(x^2 + y^2) at the
// corner of [0, 1]^2) or varies on a scale far below the rectangle's
// (1/(1 + x^2 + y^2) over [0, 1e7]^2), and where that point lies inside
// the rectangle, or on a side (sqrt(x) over [0, 1]^3), may not agree at
// all: the cells close in on the place. Nothing where f is not taken over
// doubles, has no value at a node, the errors stop halving as the cells
// double (the integrand's own rounding), or kRefinementWork steps pass
// first.
// The orders of a refinement's cells: each cell's rule, and the rule that
// tells its error; a check refines on orders of its own, higher ones
// first (sin(x) over 160 periods takes fewer cells of them), then lower
// (y/(1 + x y) near x = 0 takes cheaper ones).
struct RefinementOrders {
  int64_t cell, error;
};
inline constexpr RefinementOrders kRuleRefinement{16, 10};
inline constexpr RefinementOrders kCheckRefinements[] = {{20, 12}, {12, 8}};
// A box's cell costs the cube of its nodes, and a cell on a face where f
// is not smooth (sqrt(x) at x = 0) is resolved by as many nodes spent on
// more, smaller cells: lower orders, as the box's settling orders are
// lower than the rectangle's, and its check refines on one set of its own.
inline constexpr RefinementOrders kBoxRuleRefinement{8, 5};
inline constexpr RefinementOrders kBoxCheckRefinements[] = {{10, 6}};
// The procedure's orders over cells of `axes` axes (two: a rectangle's,
// three: a box's), and the check's, in turn.
constexpr RefinementOrders rule_refinement(size_t axes) { return axes == 3 ? kBoxRuleRefinement : kRuleRefinement; }
constexpr std::span<const RefinementOrders> check_refinements(size_t axes) {
  if (axes == 3) return kBoxCheckRefinements;
  return kCheckRefinements;
}
// `cuts`, where given (per axis, points strictly inside its side), split
// the rectangle into the pieces the cells start from, each halved toward
// its own features: a narrow peak found there stands on their edges.
Result<std::optional<std::pair<double, double>>> refined_rule(const PyObj& f, const std::vector<PyObj>& bounds,
                                                             double relative, RefinementOrders orders,
                                                             const std::vector<std::vector<double>>& cuts = {});

// The integral of f (of two or three arguments, taken over doubles) over
// the rectangle or box of `bounds`, cut into the pieces `cuts` makes, by
// the product of the tanh-sinh (double-exponential) rule along every axis
// of each piece, its step halved from 1/2 until two steps agree within
// 1e-12 of the integral of |f|; the pair (value, integral of |f|).
// Its nodes crowd toward every face, so that a root on a face (sqrt(x y)
// over [0, 1]^2, x^(1/3) at x = 0), where the Gauss-Legendre orders gain
// a few digits an order, is resolved in a few dozen nodes per axis, and
// halving the step roughly doubles the digits the rule holds: where two
// steps agree to 1e-12 the last holds every digit. `shifted` takes the
// lattices halfway between the nodes of the procedure's, which share none
// of them: a check's. Nothing where f is not taken over doubles, has no
// finite value at a node (the middle of x^2/sqrt(x^2 + y^2) over
// [-1, 1]^2, where no Gauss node lies), or no two steps agree within the
// work and the nodes a step may have (some 6 M steps, 200,000 nodes).
Result<std::optional<std::pair<double, double>>> tanh_sinh_product(const PyObj& f, const std::vector<PyObj>& bounds,
                                                                   const std::vector<std::vector<double>>& cuts,
                                                                   bool shifted);

// Closures for building integrands and limits.
// (args...) -> f(args...) ** 2.
PyObj square_fn(const PyObj& f);
// (x, y) -> abs(f(x, y)), and (x, y, z) -> abs(f(x, y, z)).
PyObj abs2_fn(const PyObj& f);
PyObj abs3_fn(const PyObj& f);
// Anything -> c itself.
PyObj const_fn(const PyObj& c);
// z -> f(x, y, z).
PyObj f_at_xyz_fn(const PyObj& f, const PyObj& x, const PyObj& y);

// The expression compiled over `names` for evaluation in doubles, whatever
// the working precision at the call.
PyResult compile_double(const PyObj& expr, const PyObj& names);
// The name the multiple integrals know the same compilation by.
inline PyResult compile_mp(const PyObj& expr, const PyObj& names) { return compile_double(expr, names); }

// max(0, |got - expected| / max(|expected|, 0.001 * scale, 1e-300) - tol).
// A NaN on either side gives 1.0, so a broken value never passes.
PyResult cubature_residual(const PyObj& got, const PyObj& expected, const PyObj& scale, const PyObj& tol);
inline PyResult cubature_residual(const PyObj& got, const PyObj& expected, const PyObj& scale, double tol) {
  return cubature_residual(got, expected, scale, PyObj::flt(tol));
}

}  // namespace ko::calculus
