// A polynomial on a closed interval [a, b]: its absolute extrema by the
// closed-interval method, and the points the mean value theorem promises.
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"

namespace ko::calculus {

using namespace steps;

namespace {

constexpr const char* kNeedsInterval = "the interval needs a < b";
constexpr const char* kTooNarrow =
    "the interval [a, b] is too narrow: a point strictly between a and b cannot be written apart from its ends";

// a < b as typed: 0.1 and 0.10000000000000000001 share a double.
Result<bool> in_order(const PyObj& a, const PyObj& b) {
  KO_TRY(TypedNumber lo, TypedNumber::of(a));
  KO_TRY(TypedNumber hi, TypedNumber::of(b));
  if (!lo.typed() && !hi.typed()) return py_lt(a, b);
  return lo.exact() < hi.exact();
}

PyResult eval_at(const PyObj& P, const PyObj& point) {
  return method(P, "eval", {point});
}

// The distinct roots of p strictly inside (a, b), each as an output value
// (n30_output: one below the normal doubles, 1e-350, is shown with its size,
// not as a bare 0). An interval only a few doubles wide (1 to the next
// double, 0 to the smallest subnormal) can hold a root that no double
// strictly inside it writes: the answer would name an end as the point, so
// it is refused.
PyResult roots_inside(const PyObj& p, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj roots, hw("calculus:real_roots_in", {p, a, b}));
  KO_TRY(std::vector<PyObj> items, py_iterate(roots));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  for (PyObj& r : items) {
    KO_TRY(r, n30_output(r));
    KO_TRY(double written, output_double(r));
    if (!(lo < written && written < hi)) return PyErr::value(kTooNarrow);
  }
  return py_list_new(std::move(items));
}

// 1.0 unless `cs` has `expected` items, ascending, each strictly in (a, b).
Result<bool> structure_holds(const PyObj& cs, const PyObj& expected, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj n, py_len(cs));
  if (!py_eq(n, expected)) return false;
  KO_TRY(PyObj sorted, py_sorted(cs));
  if (!py_eq(sorted, cs)) return false;
  for (const PyObj& c : items_of(cs)) {
    KO_TRY(bool after_a, py_lt(a, c));
    if (!after_a) return false;
    KO_TRY(bool before_b, py_lt(c, b));
    if (!before_b) return false;
  }
  return true;
}

// The values of P at a, b and then each critical point, as outputs (a
// value past the doubles in big floats).
PyResult values_at(const PyObj& P, const PyObj& a, const PyObj& b, const PyObj& cps) {
  std::vector<PyObj> values;
  const std::vector<PyObj>& cs = items_of(cps);
  values.reserve(cs.size() + 2);
  std::vector<PyObj> points{a, b};
  points.insert(points.end(), cs.begin(), cs.end());
  for (const PyObj& t : points) {
    KO_TRY(PyObj exact, exact_rational(t));
    KO_TRY(PyObj value, eval_at(P, exact));
    KO_TRY(PyObj v, exact_output(py_float(value), value));
    values.push_back(std::move(v));
  }
  return py_list_new(std::move(values));
}

PyResult extreme_of(const PyObj& values, bool is_max) {
  const PyObj arg[] = {values};
  return py_min_max(arg, is_max);
}

// The exact secant slope (P(B) - P(A)) / (B - A) at the exact ends.
PyResult exact_secant_slope(const PyObj& P, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj A, exact_rational(a));
  KO_TRY(PyObj B, exact_rational(b));
  KO_TRY(PyObj pb, eval_at(P, B));
  KO_TRY(PyObj pa, eval_at(P, A));
  KO_TRY(PyObj rise, py_sub(pb, pa));
  KO_TRY(PyObj run, py_sub(B, A));
  return py_truediv(rise, run);
}

// (P(B) - P(A)) / (B - A) in exact rationals by a road that shares nothing
// with exact_secant_slope: P(x) - P(A) = (x - A) Q(x), Q's coefficients from
// synthetic division by x - A, and Q at B by Horner's rule.
PyResult divided_difference(const PyObj& P, const PyObj& A, const PyObj& B) {
  KO_TRY(PyObj coeffs, method(P, "all_coeffs"));
  KO_TRY(std::vector<PyObj> cs, py_iterate(coeffs));
  PyObj quotient_coeff = PyObj::integer(0);
  PyObj q_at_b = PyObj::integer(0);
  // Every coefficient but the constant term, highest first.
  for (size_t i = 0; i + 1 < cs.size(); ++i) {
    KO_TRY(PyObj carried, py_mul(quotient_coeff, A));
    KO_TRY(quotient_coeff, py_add(cs[i], carried));
    KO_TRY(PyObj scaled, py_mul(q_at_b, B));
    KO_TRY(q_at_b, py_add(scaled, quotient_coeff));
  }
  return q_at_b;
}

// The reported secant slope against the divided difference at the exact
// ends, digit by digit.
PyResult secant_residual(const PyObj& P, const PyObj& a, const PyObj& b, const PyObj& secant) {
  KO_TRY(PyObj A, exact_rational(a));
  KO_TRY(PyObj B, exact_rational(b));
  KO_TRY(PyObj slope, divided_difference(P, A, B));
  KO_TRY(PyObj reference, exact_float(slope));
  return settled_residual(secant, reference, 0.0);
}

// f'(x) - slope, a polynomial.
PyResult mvt_polynomial(const PyObj& P, const PyObj& slope) {
  KO_TRY(PyObj fp, poly_derivative(P));
  return py_sub(fp, slope);
}

}  // namespace

PyResult extrema_on_interval(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, in_order(a, b));
  if (!ordered) return PyErr::value(kNeedsInterval);
  KO_CHECK(exact_roots_degree_fits(f, PyObj::none(), 1));
  KO_TRY(PyObj P, hw("calculus:poly_of", {f}));
  KO_TRY(PyObj d, method(P, "degree"));
  KO_TRY(bool has_critical, py_le(PyObj::integer(2), d));
  PyObj cps = py_list_new({});
  if (has_critical) {
    KO_TRY(PyObj fp, poly_derivative(P));
    KO_TRY(cps, roots_inside(fp, a, b));
  }
  KO_TRY(PyObj values, values_at(P, a, b, cps));
  KO_TRY(PyObj hi, extreme_of(values, true));
  KO_TRY(PyObj lo, extreme_of(values, false));
  return dict({{"absolute_max", hi}, {"absolute_min", lo}, {"critical_points", cps}});
}

PyResult residual_extrema_on_interval(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj P, hw("calculus:poly_of", {f}));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj reported, item(outputs, "critical_points"));
  KO_TRY(std::vector<PyObj> cp_items, py_iterate(reported));
  const PyObj cps = py_list_new(std::move(cp_items));
  KO_TRY(PyObj fp, poly_derivative(P));
  KO_TRY(PyObj d, method(P, "degree"));
  KO_TRY(bool has_critical, py_le(PyObj::integer(2), d));
  PyObj n = PyObj::integer(0);
  if (has_critical) {
    KO_TRY(n, count_distinct_real_roots(fp, a, b));
  }
  KO_TRY(bool holds, structure_holds(cps, n, a, b));
  if (!holds) return PyObj::flt(1.0);
  KO_TRY(PyObj values, values_at(P, a, b, cps));
  std::vector<PyObj> residuals;
  for (const PyObj& c : items_of(cps)) {
    KO_TRY(PyObj r, poly_root_residual(fp, c));
    residuals.push_back(std::move(r));
  }
  KO_TRY(PyObj hi, extreme_of(values, true));
  KO_TRY(PyObj got_hi, item(outputs, "absolute_max"));
  KO_TRY(PyObj r_hi, rel_residual(got_hi, hi, 1e-12));
  residuals.push_back(std::move(r_hi));
  KO_TRY(PyObj lo, extreme_of(values, false));
  KO_TRY(PyObj got_lo, item(outputs, "absolute_min"));
  KO_TRY(PyObj r_lo, rel_residual(got_lo, lo, 1e-12));
  residuals.push_back(std::move(r_lo));
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

PyResult mean_value_theorem(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, in_order(a, b));
  if (!ordered) return PyErr::value(kNeedsInterval);
  KO_CHECK(exact_roots_degree_fits(f, PyObj::none(), 1));
  KO_TRY(PyObj P, hw("calculus:poly_of", {f}));
  KO_TRY(PyObj slope, exact_secant_slope(P, a, b));
  KO_TRY(PyObj g, mvt_polynomial(P, slope));
  KO_TRY(PyObj zero, get_attr(g, "is_zero"));
  if (py_truth(zero)) return PyErr::value("f is linear: every c in (a, b) satisfies the mean value theorem");
  KO_TRY(PyObj secant, exact_output(exact_float(slope), slope));
  KO_TRY(PyObj cs, roots_inside(g, a, b));
  return dict({{"secant_slope", secant}, {"c_values", cs}});
}

PyResult residual_mean_value_theorem(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj P, hw("calculus:poly_of", {f}));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj slope, exact_secant_slope(P, a, b));
  KO_TRY(PyObj g, mvt_polynomial(P, slope));
  KO_TRY(PyObj reported, item(outputs, "c_values"));
  KO_TRY(std::vector<PyObj> c_items, py_iterate(reported));
  const PyObj cs = py_list_new(std::move(c_items));
  KO_TRY(PyObj n, count_distinct_real_roots(g, a, b));
  KO_TRY(bool holds, structure_holds(cs, n, a, b));
  if (!holds) return PyObj::flt(1.0);
  std::vector<PyObj> residuals;
  KO_TRY(PyObj secant, item(outputs, "secant_slope"));
  KO_TRY(PyObj r_slope, secant_residual(P, a, b, secant));
  residuals.push_back(std::move(r_slope));
  for (const PyObj& c : items_of(cs)) {
    KO_TRY(PyObj r, poly_root_residual(g, c));
    residuals.push_back(std::move(r));
  }
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
