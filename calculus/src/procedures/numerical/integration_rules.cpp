// The integration-rule capabilities: left and right Riemann sums, the
// composite midpoint, trapezoid and Simpson rules and the n-point
// Gauss-Legendre rule, with their checks. Values are formed in
// multiprecision; the checks recompute them in doubles from the same nodes,
// and the reference integral by a 32-point Gauss-Legendre rule.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "mp/node_within.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/constant_integrand.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/numerical/cubature.h"
#include "procedures/numerical/numerical.h"
#include "procedures/numerical/rules.h"
#include "procedures/square_bases.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/work_budget.h"

namespace ko::calculus {

namespace {

using namespace numerical;
using namespace steps;

constexpr int64_t kMaxGaussNodes = 64;
// The most nodes a sum is built from (100000 subintervals, both ends).
constexpr int64_t kMaxNodes = 100001;

PyObj key(const char* k) { return py_str_new(k); }

PyResult mp_fsum_of(std::vector<PyObj> values) {
  return mpmath("fsum", {py_list_new(std::move(values))});
}

// |error - (approximation - exact)|, reading the three in that order.
PyResult error_consistency(const PyObj& out) {
  KO_TRY(PyObj error, item(out, "error"));
  KO_TRY(PyObj approximation, item(out, "approximation"));
  KO_TRY(PyObj exact, item(out, "exact"));
  KO_TRY(PyObj diff, py_sub(approximation, exact));
  KO_TRY(PyObj gap, py_sub(error, diff));
  return py_abs(gap);
}

// A rule's value v (an mpf or a Float) as an output value (output_value):
// its Float where it rounds to a normal double, otherwise the mpf, which the
// check finisher words (x over [1e300, 1.1e300] sums to about 1e599, too
// large for double precision; log x at a node 0 is not finite).
PyResult rule_output(const PyObj& v) {
  std::optional<BigFloat> b = to_bigfloat(v);
  if (!b) return PyErr::type("a rule's value is not a number");
  return output_value(*b);
}

// approximation - exact as an output value: in doubles where both are
// Floats and so is their difference, otherwise in big floats (either may
// be an mpf beyond the doubles, and the difference of two doubles may pass
// the largest one).
PyResult rule_error(const PyObj& approximation, const PyObj& exact) {
  if (approximation.is(Kind::Float) && exact.is(Kind::Float)) {
    KO_TRY(PyObj error, py_sub(approximation, exact));
    const double d = error.as_float();
    if (d == 0 || (std::isfinite(d) && std::fabs(d) >= DBL_MIN)) return error;
  }
  BigFloatArg a(approximation), e(exact);
  if (!a || !e) return PyErr::type("a rule's value is not a number");
  BigFloat error(std::max(a->prec(), e->prec()) + 64);
  mpfr_sub(error.get(), a->get(), e->get(), MPFR_RNDN);
  return output_value(error);
}

PyResult largest_of(std::vector<PyObj> residuals) { return max_or_zero(py_tuple_new(std::move(residuals))); }

// A rule's value against its sum in doubles, on the scale of the products'
// sizes: a small sum in its own digits, one that cancels at the size of
// what cancels.
PyResult sum_residual(const PyObj& approximation, const WeightedSum& s) {
  return integral_residual(approximation, PyObj::flt(s.total), s.size, 1e-11);
}

// The same against the sum replayed from f's text at the nodes with their
// weights: in doubles, and where those do not pass the value, again with
// the bits that f's cancellation between the nodes takes ((1 - cos x)/x^2
// near 1e-5 keeps 19 bits in doubles), which the doubles' own rounding may
// be all that kept apart.
PyResult replayed_sum_residual(const PyObj& approximation, const PyObj& f, std::span<const double> xs,
                               std::span<const double> ws, const PyObj& a, const PyObj& b) {
  Result<WeightedSum> plain = float_weighted_sum(f, xs, ws, a, b, false);
  if (plain.ok()) {
    KO_TRY(PyObj r, sum_residual(approximation, *plain));
    KO_TRY(double residual, py_to_float(r));
    if (residual <= kAcceptResidual) return r;
  }
  PyResult probed = [&]() -> PyResult {
    KO_TRY(WeightedSum s, float_weighted_sum(f, xs, ws, a, b, true));
    return sum_residual(approximation, s);
  }();
  // A sum of an integrand 0 as written, which doubles keep only as rounding.
  KO_TRY(PyObj e, f.is(Kind::Expr) ? PyResult(f) : parse_squares_read(f));
  KO_TRY(PyObj x, sym_x());
  // Where every node has a value and the integrand is 0 as written on
  // [a, b], each term is 0 exactly: only 0 passes, as the multiple
  // integrals' checks judge theirs.
  if (plain.ok()) {
    KO_TRY(bool zero, vanishes_on(e, x, a, b));
    if (zero) return subnormal_residual(approximation, PyObj::flt(0.0), 1e-10);
  }
  return plain_or_ball_sum(std::move(probed), approximation, e, x, xs, ws, a, b, 1e-10);
}

// The reported integral against the check integral of e, the integrand
// read, judged as the definite integral's check judges it.
PyResult exact_integral_residual(const PyObj& exact, const PyObj& e, const PyObj& a, const PyObj& b) {
  PyResult plain = [&]() -> PyResult {
    KO_TRY(PyObj g, gl_check_integral_in_own_digits(e, a, b));
    return integral_residual(exact, g, [&] { return gl_check_magnitude(e, a, b); }, 1e-10);
  }();
  KO_TRY(PyObj x, sym_x());
  return plain_or_ball_rule(std::move(plain), exact, e, x, a, b, BigFloat::from_si(1, 53), 1e-10);
}

// The nodes each moved one double up (toward b) or down, within [a, b]; a
// node at an end stays, the number typed there.
std::vector<double> nodes_moved(std::span<const double> xs, double a, double b, bool up) {
  std::vector<double> moved;
  moved.reserve(xs.size());
  for (double x : xs) {
    if (x == a || x == b) {
      moved.push_back(x);
      continue;
    }
    moved.push_back(std::clamp(std::nextafter(x, up ? INFINITY : -INFINITY), std::min(a, b), std::max(a, b)));
  }
  return moved;
}

// Whether the sum's replay in doubles moves past the sum's tolerance where
// its nodes move by a rounding: each one double up, or down, or, where
// given, formed in `other`'s order of operations. Near 1e300 the doubles
// lie 1e284 apart and a sine there takes another value at each (or
// sin(x)^2 + cos(x)^2 - 1 there, whose values are rounding); tan(1e300 x)
// at the double nearest pi/4 takes another value at the double beside it;
// nodes 0.01 apart over [1e15, 1e15 + 1] fall on doubles 0.125 apart, and
// 1/cos(x) at them is another sum than at the points asked for.
bool sum_depends_on_rounding(const PyObj& f, std::span<const double> xs, std::span<const double> ws, const PyObj& a,
                             const PyObj& b, std::span<const double> other) {
  Result<WeightedSum> at_nodes = float_weighted_sum(f, xs, ws, a, b, false);
  if (!at_nodes.ok()) return false;
  auto apart = [&](std::span<const double> nodes) {
    Result<WeightedSum> moved = float_weighted_sum(f, nodes, ws, a, b, false);
    if (!moved.ok()) return false;
    Result<PyObj> r = rel_residual(PyObj::flt(moved->total), PyObj::flt(at_nodes->total), 1e-11);
    return r.ok() && !(r->as_float() <= kAcceptResidual);
  };
  if (!other.empty() && apart(other)) return true;
  Result<double> lo = py_to_float(a), hi = py_to_float(b);
  if (!lo.ok() || !hi.ok()) return false;
  return apart(nodes_moved(xs, *lo, *hi, true)) || apart(nodes_moved(xs, *lo, *hi, false));
}

// A residual that does not pass the sum, where the sum depends on how its
// nodes are rounded (sum_depends_on_rounding): refused in those words, a
// property of the question and not a fault; otherwise the residual stands.
PyResult placement_refusal_or(PyResult residual, const PyObj& f, std::span<const double> xs,
                              std::span<const double> ws, const PyObj& a, const PyObj& b,
                              std::span<const double> other) {
  if (!residual.ok() || xs.empty()) return residual;
  KO_TRY(double r, py_to_float(*residual));
  if (r <= kAcceptResidual) return residual;
  if (!sum_depends_on_rounding(f, xs, ws, a, b, other)) return residual;
  return hw::err_unverified_placement();
}

// Where nodes are placed: node i lies at a + (first + i + half) (b - a) / n,
// half being 1/2 for the midpoint rule.
struct NodePlan {
  double a, b;
  int64_t n, first;
  double half;
};

// How far the sum moves between the doubles' nodes and the points asked
// for, in f's replay in doubles: each node's move from its point, d, times
// the change of f over the double beside it toward the point, per unit of
// that double's distance, times its weight; a node that is its point
// counts nothing. NaN where f fails beside a node.
double moved_by_placing(const PyObj& f, std::span<const double> xs, std::span<const double> ws, const NodePlan& plan) {
  constexpr mpfr_prec_t kBits = 256;
  BigFloat point(kBits), gap(kBits);
  std::vector<double> moved, unmoved, weights;
  std::vector<double> scale;
  for (size_t i = 0; i < xs.size() && i < ws.size(); ++i) {
    // a + t (b - a) / n, t an integer or a half: exact to 2^-256 of it.
    mpfr_set_d(point.get(), plan.b, MPFR_RNDN);
    mpfr_sub_d(point.get(), point.get(), plan.a, MPFR_RNDN);
    mpfr_mul_d(point.get(), point.get(), double(plan.first + int64_t(i)) + plan.half, MPFR_RNDN);
    mpfr_div_si(point.get(), point.get(), long(plan.n), MPFR_RNDN);
    mpfr_add_d(point.get(), point.get(), plan.a, MPFR_RNDN);
    mpfr_sub_d(gap.get(), point.get(), xs[i], MPFR_RNDN);
    if (mpfr_zero_p(gap.get())) continue;
    const double beside = std::nextafter(xs[i], mpfr_sgn(gap.get()) > 0 ? INFINITY : -INFINITY);
    unmoved.push_back(xs[i]);
    moved.push_back(beside);
    weights.push_back(ws[i]);
    scale.push_back(std::fabs(mpfr_get_d(gap.get(), MPFR_RNDN) / (beside - xs[i])));
  }
  if (moved.empty()) return 0;
  const std::vector<double> ones(moved.size(), 1.0);
  double total = 0;
  for (size_t i = 0; i < moved.size(); ++i) {
    const PyObj none = PyObj::flt(NAN);
    Result<WeightedSum> at = float_weighted_sum(f, std::span(&unmoved[i], 1), std::span(&ones[i], 1), none, none, false);
    Result<WeightedSum> by = float_weighted_sum(f, std::span(&moved[i], 1), std::span(&ones[i], 1), none, none, false);
    if (!at.ok() || !by.ok()) return NAN;
    total += std::fabs(weights[i] * (by->total - at->total)) * scale[i];
  }
  return total;
}

// A sum over an interval too short for the doubles to place its nodes
// (too_short_for_double_nodes) that the rounding of its nodes moves past
// its tolerance: refused in the words of a check that finds so, since the
// sum at the doubles' nodes is another than the one asked for (1/cos(x) at
// 101 nodes 0.01 apart over [1e15, 1e15 + 1], which fall on its 9 doubles,
// sums to -1.2595, where the integral is -1.2548). Nodes that are their
// points (a quarter of [1e12, 1e12 + 1] is a double's multiple), or a sum
// their rounding leaves as it is (x^2 there), stand.
Status nodes_placed(const PyObj& f, std::span<const double> xs, std::span<const double> ws, const NodePlan& plan,
                    double sum) {
  if (!too_short_for_double_nodes(plan.a, plan.b)) return {};
  const double moved = moved_by_placing(f, xs, ws, plan);
  if (!(moved / std::max(1.0, std::fabs(sum)) > kAcceptResidual)) return {};
  return hw::err_unverified_placement();
}

// ---- A rule's sum of an integrand that may be 0 as written -------------------------

// What a rule knows of its integrand's 0 before it sums: whether it is 0 as
// written on [a, b] (zero_before_sums), else the bits its cancellation
// takes and whether the probe saw nothing but 0 (cancelled_between).
struct RuleZero {
  bool written = false;
  bool only_zero = false;
  uint64_t extra = 0;
};

Result<RuleZero> rule_zero(const PyObj& expr, const PyObj& a, const PyObj& b) {
  RuleZero z;
  KO_TRY(PyObj x, sym_x());
  KO_TRY(z.written, zero_before_sums(expr, x, a, b));
  if (z.written) return z;
  KO_TRY(z.extra, cancelled_between(expr, a, b, &z.only_zero));
  return z;
}

// A rule's sum as shown (shown_rule_sum, with weights `ws` or each value
// times `step`): of an integrand 0 as written, 0 once every node has a
// value (each term is 0 exactly, where its parts would sum to their
// rounding); a sum far below its weights that proves to be of one, 0; and
// where the probe saw f as nothing but 0 (sin(x)^2 + cos(x)^2 - 1 where it
// is not shown 0 as written), the sum settled in balls against the
// weights' total as the size of its parts.
PyResult rule_sum_shown(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                        const TypedEnds& ends, const RuleZero& zero, const std::optional<PyObj>& step, const PyObj& a,
                        const PyObj& b) {
  if (zero.written) {
    KO_TRY(PyObj ignored, mp_sum_at(expr, xs, ws, ends));
    (void)ignored;
    return PyObj::flt(0.0);
  }
  std::vector<double> weights_if_steps;
  if (step) weights_if_steps.assign(xs.size(), step->as_float());
  const std::span<const double> weights_of = step ? std::span<const double>(weights_if_steps) : ws;
  double weights = 0;
  for (double w : weights_of) weights += std::fabs(w);
  // Where the probe saw f as nothing but 0, an f one constant over [a, b]
  // bounds the sum by one ball, where the balls of each node would climb
  // through every bit for the sign of a 0 (atan(x) + atan(1/x) - pi/2).
  // Twice the weights' total in doubles bounds their sizes' sum.
  if (zero.only_zero && std::isfinite(2 * weights)) {
    KO_TRY(PyObj x, sym_x());
    KO_TRY(bool constant_zero, constant_within_zero(expr, x, a, b, mpq_class(2 * weights)));
    if (constant_zero) return PyObj::flt(0.0);
  }
  KO_TRY(PyObj settled, shown_rule_sum(expr, xs, ws, ends, zero.extra, step));
  KO_TRY(double shown, output_double(settled));
  KO_TRY(bool vanishes, rule_sum_of_zero_integrand(expr, a, b, shown, weights, zero.only_zero));
  if (vanishes) return PyObj::flt(0.0);
  if (zero.only_zero && !py_eq(settled, PyObj::flt(0.0)))
    return settled_where_cancelled(expr, xs, weights_of, ends, settled, weights);
  return settled;
}

// ---- Riemann sums ----------------------------------------------------------------

// The Riemann sum's node k: a + k h, and at k = n the end b itself, as
// typed (typed_ends), however a + n h rounds.
double riemann_node(double a, double b, int64_t k, int64_t n, double offset) {
  return k == n ? b : node_within(a + offset, a, b);
}

// h times the sum of f at a + k h, k = first .. first + n - 1, at 20 digits.
PyResult riemann_sum(PyArgs args, int64_t first) {
  const PyObj &f = args[0], &a_in = args[1], &b = args[2], &n_in = args[3];
  KO_TRY(RuleSetup setup, rule_setup(f, a_in, b, n_in));
  KO_TRY(int64_t n, py_to_i64(setup.n));
  KO_TRY(double a, py_to_float(a_in));
  const double h = setup.h.as_float();
  std::vector<double> nodes;
  nodes.reserve(static_cast<size_t>(std::clamp<int64_t>(n, 0, kMaxNodes)));
  KO_TRY(double b_end, py_to_float(b));
  for (int64_t k = first; k < first + n; ++k) nodes.push_back(riemann_node(a, b_end, k, n, double(k) * h));
  KO_CHECK(py_work_steps(2 * nodes.size()));  // k * h and a + k * h, as the runtime counts them
  KO_TRY(TypedEnds ends, typed_ends(setup.expr, a_in, b));
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
  KO_TRY(RuleZero zero, rule_zero(setup.expr, a_in, b));
  // The sum is formed first and multiplied by h once.
  KO_TRY(PyObj settled, rule_sum_shown(setup.expr, nodes, {}, ends, zero, setup.h, a_in, b));
  KO_TRY(PyObj approximation, rule_output(settled));
  const std::vector<double> weights(nodes.size(), h);
  KO_TRY(double sum, output_double(approximation));
  KO_CHECK(nodes_placed(setup.expr, nodes, weights, NodePlan{a, b_end, n, first, 0.0}, sum));
  return py_dict_new({{key("approximation"), std::move(approximation)}});
}

// (k * span) / n, or k * (span / n) where k * span overflows.
double riemann_offset(int64_t k, double span, int64_t n) {
  const double whole = double(k) * span;
  if (std::isfinite(whole)) return whole / double(n);
  return double(k) * (span / double(n));
}

// The Riemann sum's own nodes a + k h, a rounding or two from the check's.
std::vector<double> riemann_nodes(double a, double b, double span, int64_t first, int64_t n) {
  std::vector<double> own;
  own.reserve(static_cast<size_t>(std::clamp<int64_t>(n, 0, kMaxNodes)));
  const double h = span / double(n);
  for (int64_t k = first; k < first + n; ++k) own.push_back(riemann_node(a, b, k, n, double(k) * h));
  return own;
}

// The same sum in doubles over nodes a + (k * (b - a)) / n, weights (b - a) / n.
PyResult residual_riemann_sum(const PyObj& inputs, const PyObj& outputs, int64_t first) {
  KO_TRY(PyObj text, item(inputs, "f"));
  KO_TRY(PyObj f, parse_squares_read(text));
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(PyObj b_in, item(inputs, "b"));
  KO_TRY(PyObj n_obj, item(inputs, "n"));
  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(int64_t n, py_to_i64(n_obj));
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double b, py_to_float(b_in));
  KO_TRY(const double span, typed_span(a_in, b_in));
  std::vector<double> nodes;
  nodes.reserve(static_cast<size_t>(std::clamp<int64_t>(n, 0, kMaxNodes)));
  for (int64_t k = first; k < first + n; ++k) nodes.push_back(riemann_node(a, b, k, n, riemann_offset(k, span, n)));
  // b - a, three operations per node and the weight, as the runtime counts them.
  KO_CHECK(py_work_steps(1 + 3 * nodes.size() + 1));
  if (n == 0) return PyErr::zero_division();
  const std::vector<double> weights(nodes.size(), span / double(n));
  PyResult residual = replayed_sum_residual(approximation, f, nodes, weights, a_in, b_in);
  if (nodes.empty()) return residual;
  return placement_refusal_or(std::move(residual), f, nodes, weights, a_in, b_in, riemann_nodes(a, b, span, first, n));
}

// ---- Composite midpoint, trapezoid and Simpson rules -------------------------------

PyResult rule_procedure(RuleKind kind, PyArgs args) {
  const PyObj &f = args[0], &a = args[1], &b = args[2], &n_in = args[3];
  KO_TRY(RuleSetup setup, rule_setup(f, a, b, n_in));
  if (kind == RuleKind::Simpson) {
    KO_TRY(PyObj parity, py_mod(setup.n, PyObj::integer(2)));
    if (py_truth(parity)) return PyErr::value("Simpson's rule needs an even number of subintervals");
  }
  KO_TRY(NodesWeights rule, composite_rule(a, b, setup.n, kind));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  KO_TRY(TypedEnds ends, typed_ends(setup.expr, a, b));
  KO_TRY(RuleZero zero, rule_zero(setup.expr, a, b));
  PyObj approximation;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
    KO_TRY(PyObj settled, rule_sum_shown(setup.expr, rule.xs, rule.ws, ends, zero, std::nullopt, a, b));
    KO_TRY(approximation, rule_output(settled));
  }
  KO_TRY(int64_t n, py_to_i64(setup.n));
  KO_TRY(double sum, output_double(approximation));
  const NodePlan plan{lo, hi, n, 0, kind == RuleKind::Midpoint ? 0.5 : 0.0};
  KO_CHECK(nodes_placed(setup.expr, rule.xs, rule.ws, plan, sum));
  // The reference integral comes after the approximation, so a node where f
  // fails is reported before a discontinuity between nodes.
  KO_TRY(PyObj exact, exact_integral_quad(setup.expr, a, b));
  KO_TRY(PyObj error, rule_error(approximation, exact));
  return py_dict_new({{key("approximation"), std::move(approximation)},
                      {key("exact"), std::move(exact)},
                      {key("error"), std::move(error)}});
}

PyResult residual_rule(RuleKind kind, const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj text, item(inputs, "f"));
  // Read as the procedure read it; the nodes do not depend on it.
  KO_TRY(PyObj f, parse_squares_read(text));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj n_in, item(inputs, "n"));
  KO_TRY(PyObj n, py_int(n_in));
  KO_TRY(NodesWeights rule, composite_rule(a, b, n, kind));

  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(PyObj r_approx, replayed_sum_residual(approximation, f, rule.xs, rule.ws, a, b));

  KO_TRY(PyObj exact, item(outputs, "exact"));
  KO_TRY(PyObj r_exact, exact_integral_residual(exact, f, a, b));

  KO_TRY(PyObj r_error, error_consistency(outputs));
  KO_TRY(PyObj largest, largest_of({std::move(r_approx), std::move(r_exact), std::move(r_error)}));
  return placement_refusal_or(py_float(largest), f, rule.xs, rule.ws, a, b, {});
}

// ---- Gauss-Legendre rule ------------------------------------------------------------

// The n-point rule on [a, b] summed at 30 digits, with `extra` bits more
// where the integrand cancels there, e compiled at those bits: its rational
// constants rounded to a double would cost sin(x) - x + x^3/6 near 1e-50
// every digit; a node where its value is not a finite big float is refused
// as err_not_finite_at says.
PyResult gauss_legendre_sum(const PyObj& e, const PyObj& a, const PyObj& b, int64_t n, uint64_t extra) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  mp_set_prec(mp_get_prec() + extra);
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj ma, mpf(a));
  KO_TRY(PyObj sum_ab, py_add(ma, b));
  KO_TRY(PyObj mid, py_truediv(sum_ab, PyObj::integer(2)));
  KO_TRY(PyObj mb, mpf(b));
  KO_TRY(PyObj span, py_sub(mb, a));
  KO_TRY(PyObj half, py_truediv(span, PyObj::integer(2)));
  KO_TRY(PyObj nodes, gauss_legendre_nodes(PyObj::integer(n)));
  const ValueNodeBounds bounds(ma, mb);
  std::vector<PyObj> terms;
  terms.reserve(items_of(nodes).size());
  for (const PyObj& pair : items_of(nodes)) {
    KO_TRY(std::vector<PyObj> xw, unpack(pair, 2));
    KO_TRY(PyObj offset, py_mul(half, xw[0]));
    KO_TRY(PyObj sum, py_add(mid, offset));
    const PyObj at = bounds.keep(std::move(sum));
    PyResult called = call1(fn, at);
    std::optional<BigFloat> big = called.ok() ? to_bigfloat(*called) : std::nullopt;
    // The node's double tells why (the evaluation at a point reads doubles).
    if ((!called.ok() && is_not_finite_error(called.err())) || (big && !mpfr_number_p(big->get()))) {
      KO_TRY(double node, output_double(at));
      return err_not_finite_at(e, PyObj::flt(node));
    }
    KO_TRY(PyObj value, std::move(called));
    KO_TRY(PyObj term, py_mul(xw[1], value));
    terms.push_back(std::move(term));
  }
  KO_TRY(PyObj s, mp_fsum_of(std::move(terms)));
  KO_TRY(PyObj scaled, py_mul(half, s));
  return rule_output(scaled);
}

// The Legendre rule of order int(n) mapped onto [a, b] in doubles: nodes
// mid + half * float(x), weights half * float(w).
Result<NodesWeights> mapped_legendre(const PyObj& n_in, double a, double b) {
  KO_TRY(PyObj n, py_int(n_in));
  KO_TRY(PyObj pairs, gl_rule(n));
  // Per pair the runtime counted b - a and its half twice, a + b and its
  // half, and three products and sums.
  KO_CHECK(py_work_steps(9 * items_of(pairs).size()));
  const double half = (b - a) / 2, mid = (a + b) / 2;
  NodesWeights mapped;
  for (const PyObj& pair : items_of(pairs)) {
    const std::vector<PyObj>& xw = items_of(pair);
    mapped.xs.push_back(node_within(mid + half * xw[0].as_float(), a, b));
    mapped.ws.push_back(half * xw[1].as_float());
  }
  return mapped;
}

}  // namespace

PyResult left_riemann_sum(PyArgs args) { return riemann_sum(args, 0); }
PyResult right_riemann_sum(PyArgs args) { return riemann_sum(args, 1); }

PyResult residual_left_riemann_sum(const PyObj& inputs, const PyObj& outputs) {
  return residual_riemann_sum(inputs, outputs, 0);
}
PyResult residual_right_riemann_sum(const PyObj& inputs, const PyObj& outputs) {
  return residual_riemann_sum(inputs, outputs, 1);
}

PyResult midpoint_rule(PyArgs args) { return rule_procedure(RuleKind::Midpoint, args); }
PyResult trapezoid_rule(PyArgs args) { return rule_procedure(RuleKind::Trapezoid, args); }
PyResult simpson_rule(PyArgs args) { return rule_procedure(RuleKind::Simpson, args); }

PyResult residual_midpoint_rule(const PyObj& inputs, const PyObj& outputs) {
  return residual_rule(RuleKind::Midpoint, inputs, outputs);
}
PyResult residual_trapezoid_rule(const PyObj& inputs, const PyObj& outputs) {
  return residual_rule(RuleKind::Trapezoid, inputs, outputs);
}
PyResult residual_simpson_rule(const PyObj& inputs, const PyObj& outputs) {
  return residual_rule(RuleKind::Simpson, inputs, outputs);
}

PyResult gauss_legendre(PyArgs args) {
  const PyObj &f = args[0], &a = args[1], &b = args[2];
  KO_TRY(PyObj n_obj, py_int(args[3]));
  KO_TRY(bool at_least_one, py_le(PyObj::integer(1), n_obj));
  bool in_range = at_least_one;
  if (at_least_one) {
    KO_TRY(in_range, py_le(n_obj, PyObj::integer(kMaxGaussNodes)));
  }
  if (!in_range) return PyErr::value("the number of nodes must be between 1 and 64");
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(int64_t n, py_to_i64(n_obj));
  KO_TRY(PyObj e, parse_squares_read(f));
  KO_TRY(RuleZero known, rule_zero(e, a, b));
  const bool only_zero = known.only_zero;
  KO_TRY(PyObj approximation, gauss_legendre_sum(e, a, b, n, known.extra));
  // Of an integrand 0 as written every term is 0 exactly; its 30 digits
  // keep only the rounding of its parts.
  KO_TRY(double shown, output_double(approximation));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  bool zero = known.written;
  if (!zero) {
    KO_TRY(zero, rule_sum_of_zero_integrand(e, a, b, shown, std::fabs(hi - lo), only_zero));
  }
  if (zero) approximation = PyObj::flt(0.0);
  // Where the probe saw f as nothing but 0, the same rule in balls.
  if (only_zero && !py_eq(approximation, PyObj::flt(0.0))) {
    KO_TRY(PyObj x, sym_x());
    KO_TRY(BigFloat settled, ball_rule_integral(e, x, a, b, n));
    approximation = output_value(settled);
  }
  KO_TRY(PyObj exact, exact_integral_quad(e, a, b));
  KO_TRY(PyObj error, rule_error(approximation, exact));
  return py_dict_new({{key("approximation"), std::move(approximation)},
                      {key("exact"), std::move(exact)},
                      {key("error"), std::move(error)}});
}

PyResult residual_gauss_legendre(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj exact, item(outputs, "exact"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj e, parse_squares_read(f));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj r_exact, exact_integral_residual(exact, e, a, b));

  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(PyObj n, item(inputs, "n"));
  // The rule's nodes lie inside [a, b] and are evaluated as the doubles they
  // are; over an interval too short for the doubles to place them, the
  // rule runs over [0, b - a] of f moved there, as the procedure's nodes in
  // big floats place them.
  KO_TRY(PyObj x, sym_x());
  PyObj replayed = e, lo = a, hi = b;
  if (std::optional<Result<MovedToZero>> moved = moved_to_zero(e, x, a, b)) {
    KO_TRY(MovedToZero m, std::move(*moved));
    replayed = std::move(m.e), lo = std::move(m.a), hi = std::move(m.b);
  }
  KO_TRY(double lo_d, py_to_float(lo));
  KO_TRY(double hi_d, py_to_float(hi));
  KO_TRY(NodesWeights rule, mapped_legendre(n, lo_d, hi_d));
  KO_TRY(PyObj r_approx, replayed_sum_residual(approximation, replayed, rule.xs, rule.ws, PyObj::flt(NAN),
                                               PyObj::flt(NAN)));

  KO_TRY(PyObj r_error, error_consistency(outputs));
  return largest_of({std::move(r_exact), std::move(r_approx), std::move(r_error)});
}

}  // namespace ko::calculus
