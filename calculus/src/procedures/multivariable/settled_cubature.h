// Multiple integrals whose parts cancel far below their size: sin(x) over
// [0, 2 pi as a double] x [0, 1] is 3.0e-32 beside parts of 4, which the
// product rules in doubles leave as their rounding (-1.9e-17), and which a
// check on the scale of the parts passes. Here the same product rules run
// again in big floats at rising precision, each precision well past the
// parts' cancellation, until two successive orders agree in the value's own
// digits and a second precision confirms it; within a bounded share of the
// work ceiling, and refused past it in the quadrature's words
// (hw::err_cancels_too_far). Ordinary integrals never come here and pay
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/eval.h"

namespace ko::calculus {

// A product rule in big floats at the working precision in force: called
// with one order per axis (an Int, or a composite order), its value, an
// mpf. Its integrand is compiled for that precision (CompiledAtPrecision),
// so that its constants are rounded there too.
using AxisRule = sym::FnRef<PyResult(const std::vector<PyObj>& orders)>;

// The integral over `axes` axes settled in its own digits by `rule`,
// `abs_rule` being the same rule of |f| (the size of the parts, taken at
// the first orders), at a precision some 112 bits past the parts'
// cancellation: each axis in turn is taken through the levels of `orders`
// until its next level agrees with the value to 2^-64 of it (so an
// integrand that needs many nodes along one axis only, sin(x) over
// [0, 2 pi] x [0, 1]^2, pays for them along that axis alone); the value at
// the levels reached is run again 32 bits finer and stands when the two
// agree as well. Precisions at which the rules hold nothing but their
// rounding, or are exactly 0, are left for finer ones. 0 where the rules
// are exactly 0 at every precision up to 2048 bits (each node's value met
// by its negative).
// hw::err_cancels_too_far where an axis's levels differ beyond the rounding
// to the last (they do not resolve the integrand that finely), where even
// 2048 bits hold only rounding, or where the settling passes its third of
// the work ceiling.
Result<BigFloat> settled_in_own_digits(AxisRule rule, AxisRule abs_rule, const PyObj& orders, size_t axes);

// An expression compiled for big floats at the working precision in force,
// compiled again when that precision changes; each value taken with `extra`
// bits past it where the expression's terms cancel (bits_for_digits).
class CompiledAtPrecision {
 public:
  CompiledAtPrecision(PyObj expr, PyObj names, std::optional<uint64_t> extra = {})
      : expr_(std::move(expr)), names_(std::move(names)), extra_(extra) {}
  PyResult get();

 private:
  PyObj expr_, names_;
  std::optional<uint64_t> extra_;
  std::optional<PyObj> compiled_;
  uint64_t bits_ = 0;
};

// Product rules in big floats over a rectangle or a box: the bounds as mpf
// at the working precision (a typed decimal as typed), the integrand
// compiled there, `orders` along the axes; of |f| where `absolute`.
PyResult rule_over_sides(CompiledAtPrecision& compiled, const std::vector<PyObj>& bounds, bool absolute,
                         const std::vector<PyObj>& orders);

// The residual of `got` against `reference`, an integral settled in its own
// digits: relative to the reference with the tolerance 1e-10; below the
// normal doubles only the reference's nearest double passes (within half a
// unit of their last place); a reference of 0 passes only 0; 1.0 for a
// value that is not a number.
PyResult own_digits_residual(const PyObj& got, const BigFloat& reference);

// The integral of e (in x, y) over [a, b] x [c, d], or over the box of
// `bounds` (x0, x1, y0, y1, z0, z1) of e in x, y, z, the bounds Floats
// taken as they are, settled in its own digits by the product rules of
// `orders` in big floats; a polynomial whose integral is a rational,
// exactly.
Result<BigFloat> rectangle_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                         const PyObj& orders);
Result<BigFloat> box_in_own_digits(const PyObj& e, const std::vector<PyObj>& bounds, const PyObj& orders);

// The exact integral of e over the sides of `bounds` (lo, hi per axis) as
// typed (typed_sides_of) where e is a polynomial in the first `axes` of x,
// y, z whose integral there is a rational (x^2 - 1/3 over [0, 1]^2 is
// exactly 0, which rules at any precision leave as their rounding); nothing
// where it is not, its expansion is too large to try, or its integration
// runs past a bounded work. Whether e is a polynomial is read from its
// tree: extracting its coefficients as it stands, (x - y + 1)^30 in x,
// builds coefficients that are sums of products of sums, which the
// expansion of the integration never builds.
std::optional<mpq_class> polynomial_integral_over(const PyObj& e, const std::vector<PyObj>& bounds, size_t axes);

// The exact integral of the polynomial e over the sides of `bounds` (lo, hi
// per axis of x, y, z in turn) as typed, rounded once, as a value shown
// (output_value): x y over [1.3, 1.5] x [0, 1] is 0.14, where rules in
// doubles between the typed ends keep the rounding of their middle and half
// width (0.13999999999999999); x y^2 over the strip of the region under
// y = x on [0, 3] is 81/5; and (x - 10^6)^12 over [10^6, 10^6 + 1] x [0, 1]
// is 1/13, whose values in doubles at nodes near 10^6 keep a few of their
// digits. Nothing where e is not such a polynomial or too large to
// integrate within a bounded work.
Result<std::optional<PyObj>> polynomial_over_sides(const PyObj& e, const std::vector<PyObj>& bounds);
// The same where a bound carries a typed number; nothing where every bound
// is its double.
Result<std::optional<PyObj>> polynomial_over_typed_sides(const PyObj& e, const std::vector<PyObj>& bounds);

// The same as a value shown: its Float, or below the normal doubles its mpf
// (output_value), for the answer to show with a note or refuse as too small.
PyResult shown_own_digits(Result<BigFloat> settled);

// The same against a reference that may not have settled: 1.0 where it did
// not, which verifies nothing.
PyResult own_digits_residual(const PyObj& got, const Result<BigFloat>& reference);

}  // namespace ko::calculus
