// A polynomial on a closed interval [a, b]: its absolute extrema by the
// closed-interval method, and the points the mean value theorem promises.
#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/level_roots.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/poly_helpers.h"
#include "procedures/rounded_roots.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_exact.h"
#include "sym/poly.h"
#include "sym/real_roots.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

constexpr const char* kNeedsInterval = "the interval needs a < b";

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

// The distinct roots of p strictly inside (a, b) as typed, each as an
// output value rounded once from the root (rational_output: one below the
// normal doubles, 1e-350, is shown with its size, not as a bare 0). A root
// inside may share its double with an end ([0.5, 1 + 10^-19] holds the
// critical point 1 of x^3 - 3x): it is shown as that double all the same,
// the interval being as wide as typed.
PyResult roots_inside(const PyObj& p, const PyObj& a, const PyObj& b) {
  KO_TRY(sym::Poly poly, sym::poly_coeffs_from_value(p));
  KO_TRY(mpq_class A, exact_rational_q(a));
  KO_TRY(mpq_class B, exact_rational_q(b));
  KO_TRY(std::vector<PyObj> roots, root_outputs_inside(poly, A, B));
  return py_list_new(std::move(roots));
}

// The exact secant slope where it is long (ends typed with hundreds of
// digits), for the roots of f' - slope from short brackets of it
// (level_roots.h); nothing where it is short, whose exact roots are cheap.
std::optional<mpq_class> long_slope(const PyObj& slope) {
  std::optional<mpq_class> s = sym_value_as_rational(slope);
  if (!s || !is_long_level(*s)) return std::nullopt;
  return s;
}

// The points c strictly inside (a, b) where f' is the slope, as output
// values: from the short brackets of a long slope where they settle them,
// otherwise the exact roots of g = f' - slope.
PyResult mvt_points(const PyObj& P, const PyObj& g, const PyObj& slope, const PyObj& a, const PyObj& b) {
  if (std::optional<mpq_class> s = long_slope(slope)) {
    KO_TRY(PyObj fp, poly_derivative(P));
    KO_TRY(mpq_class A, exact_rational_q(a));
    KO_TRY(mpq_class B, exact_rational_q(b));
    KO_TRY(std::optional<std::vector<PyObj>> roots, level_roots_inside(fp, *s, A, B));
    if (roots) return py_list_new(std::move(*roots));
  }
  return roots_inside(g, a, b);
}

// 1.0 unless `cs` has `expected` items, ascending, each within the doubles
// of the ends: the nearest double of a point strictly inside (a, b) as
// typed lies between theirs, and may be one of them.
Result<bool> structure_holds(const PyObj& cs, const PyObj& expected, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj n, py_len(cs));
  if (!py_eq(n, expected)) return false;
  KO_TRY(PyObj sorted, py_sorted(cs));
  if (!py_eq(sorted, cs)) return false;
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  for (const PyObj& c : items_of(cs)) {
    KO_TRY(double at, output_double(c));
    if (!(lo <= at && at <= hi)) return false;
  }
  return true;
}

// P at a number as an output (a value past the doubles in big floats).
PyResult value_output(const PyObj& P, const PyObj& exact) {
  KO_TRY(PyObj value, eval_at(P, exact));
  return exact_output(py_float(value), value);
}

// The bisections of a critical point's interval between evaluations (16,
// then twice as many each round, as the balls' bits double), raised
// together until P's ball there settles its output: a value that cancels
// far below the point's own size asks for many more bits of the point.
constexpr int kHalvingsPerRound = 16;
constexpr int kCriticalRounds = 48;

// P over [lo, hi] in balls at p bits, by Horner's rule, its balls charged
// before they are made: where the interval stays wide about a root far
// below the doubles, the bits climb without end, and the budget stops them.
Result<Ball> ball_of_poly(const sym::QCoeffs& cs, const mpq_class& lo, const mpq_class& hi, uint64_t p) {
  uint64_t steps = 2 * work_ball_of_rational_steps(p, limbs_of(hi.get_num()), den_limbs_of(hi));
  for (const mpq_class& c : cs)
    steps += work_ball_mul_steps(p) + work_ball_add_steps(p) +
             work_ball_of_rational_steps(p, limbs_of(c.get_num()), den_limbs_of(c));
  KO_CHECK(py_work_ticks(steps));
  Ball x = ball_of_q((lo + hi) / 2, p);
  const Ball half = ball_of_q((hi - lo) / 2, 64);
  mpfr_add(x.rad.get(), x.rad.get(), half.mid.get(), MPFR_RNDU);
  mpfr_add(x.rad.get(), x.rad.get(), half.rad.get(), MPFR_RNDU);
  Ball acc = ball_of_si(0, p);
  for (size_t i = cs.size(); i-- > 0;) acc = ball_add(ball_mul(acc, x, p), ball_of_q(cs[i], p), p);
  return acc;
}

// P at an irrational critical point r, the root of fp's square-free part
// `part` isolated in `root`: 0 where r is a root of P too (of gcd(P, fp),
// whose roots the interval holds only at r), else P over the interval
// narrowed by bisection, in balls, until it settles its output. At the
// point's double instead, P would be off by P''(r) (c - r)^2 / 2: the 0 of
// (x^2 - 2)^2 at sqrt(2) would show as 2.1e-32.
Result<PyObj> value_at_critical(const PyObj& Pv, const sym::Poly& P, const sym::Poly& fp, const sym::QCoeffs& part,
                                sym::RealRoot root) {
  KO_TRY(sym::Poly common, sym::poly_gcd(P, fp));
  if (common.coeffs.size() > 1) {
    KO_TRY(uint64_t shared, sym::poly_count_roots(common, root.lo, root.hi));
    if (shared > 0) return PyObj::flt(0.0);
  }
  uint64_t p = 128;
  for (int round = 0; round < kCriticalRounds && !root.exact; ++round, p *= 2) {
    KO_TRY(const Ball v, ball_of_poly(P.coeffs, root.lo, root.hi, p));
    if (ball_settles_output(v)) return output_value(v.mid);
    const uint64_t halvings = uint64_t(kHalvingsPerRound) << std::min(round, 20);
    for (uint64_t i = 0; i < halvings && !root.exact; ++i) {
      KO_TRY(int side, sym::real_root_cmp(root, part, (root.lo + root.hi) / 2));
      (void)side;
    }
  }
  if (root.exact) {
    KO_TRY(PyObj at, sym_value_from_rational(root.value()));
    return value_output(Pv, at);
  }
  return hw::err_unverified_at_point();
}

// The critical points strictly inside (a, b) as typed, as output values
// rounded once from the roots of fp, and the values of P at a, b and then
// at each of them, as outputs: an exact root's exactly, an irrational one's
// in balls at the root itself. fp's roots are isolated once for both, and
// each value starts from the interval that rounding the point narrowed.
Result<std::pair<PyObj, PyObj>> critical_points_and_values(const PyObj& Pv, const PyObj& fpv, const PyObj& a,
                                                           const PyObj& b) {
  KO_TRY(sym::Poly P, sym::poly_coeffs_from_value(Pv));
  KO_TRY(sym::Poly fp, sym::poly_coeffs_from_value(fpv));
  KO_TRY(mpq_class A, exact_rational_q(a));
  KO_TRY(mpq_class B, exact_rational_q(b));
  std::vector<PyObj> points, values;
  for (const PyObj* end : {&a, &b}) {
    KO_TRY(PyObj at, exact_rational(*end));
    KO_TRY(PyObj v, value_output(Pv, at));
    values.push_back(std::move(v));
  }
  KO_TRY(RootsInside inside, isolated_inside(fp, A, B));
  const sym::QCoeffs& part = inside.part.coeffs;
  for (sym::RealRoot& r : inside.roots) {
    KO_TRY(mpq_class near, rounded_root(r, part));
    points.push_back(rational_output(near));
    if (r.exact) {
      KO_TRY(PyObj at, sym_value_from_rational(r.value()));
      KO_TRY(PyObj v, value_output(Pv, at));
      values.push_back(std::move(v));
      continue;
    }
    KO_TRY(PyObj v, value_at_critical(Pv, P, fp, part, r));
    values.push_back(std::move(v));
  }
  return std::pair{py_list_new(std::move(points)), py_list_new(std::move(values))};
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
    KO_TRY(PyObj v, value_output(P, exact));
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
  PyObj values;
  if (has_critical) {
    KO_TRY(PyObj fp, poly_derivative(P));
    KO_TRY(auto found, critical_points_and_values(P, fp, a, b));
    cps = std::move(found.first);
    values = std::move(found.second);
  } else {
    KO_TRY(values, values_at(P, a, b, cps));
  }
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
  KO_TRY(sym::Poly fp_poly, sym::poly_coeffs_from_value(fp));
  KO_TRY(std::vector<PyObj> residuals, rounding_residuals(roots_of(std::move(fp_poly)), items_of(cps)));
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
  KO_TRY(PyObj cs, mvt_points(P, g, slope, a, b));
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
  // A long slope's roots are counted on the pieces between the roots of
  // f'', on each of which g is monotone, and each shown c is judged by g's
  // signs at short points, read without a Sturm sequence of g's long
  // coefficients where they settle it.
  const std::optional<mpq_class> s = long_slope(slope);
  std::optional<int64_t> level_count;
  RootWithin within;
  if (s) {
    KO_TRY(PyObj fp, poly_derivative(P));
    KO_TRY(mpq_class A, exact_rational_q(a));
    KO_TRY(mpq_class B, exact_rational_q(b));
    KO_TRY(level_count, level_count_inside(fp, *s, A, B));
    KO_TRY(within, level_roots_within(fp, *s));
  } else {
    KO_TRY(sym::Poly g_poly, sym::poly_coeffs_from_value(g));
    within = roots_of(std::move(g_poly));
  }
  PyObj n = level_count ? PyObj::integer(*level_count) : PyObj();
  if (!level_count) {
    KO_TRY(n, count_distinct_real_roots(g, a, b));
  }
  KO_TRY(bool holds, structure_holds(cs, n, a, b));
  if (!holds) return PyObj::flt(1.0);
  KO_TRY(PyObj secant, item(outputs, "secant_slope"));
  KO_TRY(PyObj r_slope, secant_residual(P, a, b, secant));
  KO_TRY(std::vector<PyObj> residuals, rounding_residuals(within, items_of(cs)));
  residuals.push_back(std::move(r_slope));
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
