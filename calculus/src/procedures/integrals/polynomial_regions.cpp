// Areas, volumes and the centroid of regions bounded by polynomial curves,
// all computed exactly: the curves are rational polynomials, their meeting
// points exact real roots (or the doubles nearest irrational ones, taken as
// exact binary rationals), and every integral an exact antiderivative
// difference; only the returned numbers become Floats. The checks integrate
// the same regions numerically with the Gauss-Legendre re-integration, with
// the bits a difference of nearly equal curves takes, over the interval the
// exact integration took (between the shortest decimals of the ends),
// scaled to the integral's size where the doubles do not hold its digits
// (a constant or a value below the normal doubles), and judge each value
// in its own digits.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "sym/ball_jets.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

// E(hi) - E(lo) for an expression E in x.
PyResult antiderivative_diff(const PyObj& E, const PyObj& x, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj up, method(E, "subs", {x, hi}));
  KO_TRY(PyObj down, method(E, "subs", {x, lo}));
  return py_sub(up, down);
}

// The exact integral of the Poly P over [lo, hi].
PyResult exact_poly_integral(const PyObj& P, const PyObj& x, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj antiderivative, method(P, "integrate"));
  KO_TRY(PyObj E, method(antiderivative, "as_expr"));
  return antiderivative_diff(E, x, lo, hi);
}

PyResult poly_of(const PyObj& text) { return hw("calculus:poly_of", {text}); }

// Whether the Poly P is the zero polynomial (a difference of curves that
// coincide, a radius 0 as written once multiplied out).
Result<bool> is_zero_poly(const PyObj& P) {
  KO_TRY(PyObj zero, get_attr(P, "is_zero"));
  return py_truth(zero);
}

// f - g, each curve read alone in x. The checks combine the expressions of
// several inputs, never their texts: a text is not a safe building block
// (a "#" in one input would comment out what follows it).
PyResult difference_of(const PyObj& f, const PyObj& g) {
  KO_TRY(PyObj ef, parse(f));
  KO_TRY(PyObj eg, parse(g));
  return py_sub(ef, eg);
}

// The check integral of e (in x) from lo to hi, exact rationals that the
// doubles do not both hold: e moved onto [0, 1], integrated there in its own
// digits, times hi - lo; where the doubles do not hold the digits of that
// integral (rule_holds_its_digits: 1e-320 over [0.1, 1e20] is 1e-320 on
// [0, 1], and 1e-300 once times the width), e moved and times hi - lo,
// whose integral over [0, 1] is e's over [lo, hi].
PyResult moved_check_integral(const PyObj& e, const mpq_class& lo, const mpq_class& hi) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj moved, moved_onto_unit(e, x, lo, hi));
  const PyObj zero = PyObj::flt(0.0), one = PyObj::flt(1.0);
  KO_TRY(PyObj I, gl_check_integral_in_own_digits(moved, zero, one));
  if (rule_holds_its_digits(moved, I)) return times_rational(I, hi - lo);
  KO_TRY(PyObj width, sym_value_from_rational(hi - lo));
  KO_TRY(PyObj stretched, py_mul(moved, width));
  return gl_check_integral_in_own_digits(stretched, zero, one);
}

// The check integral of e over the interval that the exact integration
// takes for the inputs a and b, between their shortest decimals: the rule
// between the doubles where they are those ends, else moved_check_integral.
PyResult exact_interval_integral(const PyObj& e, const PyObj& a, const PyObj& b) {
  // A region whose curves coincide, or a radius 0 as written: its integrand
  // multiplies out to 0, where the rule would keep the rounding of its parts.
  KO_TRY(PyObj x, sym_x());
  KO_TRY(bool zero, vanishes_on(e, x, a, b));
  if (zero) return PyObj::flt(0.0);
  KO_TRY(mpq_class lo, exact_rational_q(a));
  KO_TRY(mpq_class hi, exact_rational_q(b));
  if (is_a_double(lo) && is_a_double(hi)) return gl_check_integral_in_own_digits(e, a, b);
  return moved_check_integral(e, lo, hi);
}

// The integral of |e| over the same interval, as gl_check_magnitude gives it.
double exact_interval_magnitude(const PyObj& e, const PyObj& a, const PyObj& b) {
  Result<mpq_class> lo = exact_rational_q(a), hi = exact_rational_q(b);
  if (!lo.ok() || !hi.ok()) return NAN;
  if (is_a_double(*lo) && is_a_double(*hi)) return gl_check_magnitude(e, a, b);
  Result<PyObj> x = sym_x();
  Result<PyObj> moved = x.ok() ? moved_onto_unit(e, *x, *lo, *hi) : Result<PyObj>(x.err());
  if (!moved.ok()) return NAN;
  const mpq_class width = *hi - *lo;
  return gl_check_magnitude(*moved, PyObj::flt(0.0), PyObj::flt(1.0)) * std::fabs(width.get_d());
}

// The exact ends of the pieces between `points`, doubles as themselves;
// where `inputs_at_ends`, the first and the last are the inputs a and b,
// read as the exact integration reads them.
Result<std::vector<mpq_class>> piece_ends(const std::vector<PyObj>& points, bool inputs_at_ends) {
  std::vector<mpq_class> ends;
  for (size_t i = 0; i < points.size(); ++i) {
    if (inputs_at_ends && (i == 0 || i + 1 == points.size())) {
      KO_TRY(mpq_class q, exact_rational_q(points[i]));
      ends.push_back(std::move(q));
    } else {
      KO_TRY(double d, py_to_float(points[i]));
      KO_TRY(mpq_class q, fraction_from_float(d));
      ends.push_back(std::move(q));
    }
  }
  return ends;
}

// The sum of |integral of e| over consecutive pairs of points, with the bits
// e's cancellation over all of them takes: f - g keeps its digits where the
// curves nearly meet. The pieces run between the doubles of the points
// where those are their exact ends (piece_ends), else as
// moved_check_integral.
PyResult abs_pieces_integral(const PyObj& e, const std::vector<PyObj>& points, bool inputs_at_ends) {
  // Curves that coincide: |f - g| multiplies out to 0 on every piece.
  bool zero = false;
  if (points.size() >= 2) {
    KO_TRY(PyObj x, sym_x());
    KO_TRY(zero, vanishes_on(e, x, points.front(), points.back()));
  } else {
    KO_TRY(zero, vanishes_as_written(e));
  }
  if (zero) return PyObj::flt(0.0);
  KO_TRY(std::vector<mpq_class> ends, piece_ends(points, inputs_at_ends));
  MpPrecGuard prec;
  std::optional<uint64_t> extra;
  if (points.size() >= 2) {
    KO_TRY(PyObj x, sym_x());
    KO_TRY(extra, cancellation_extra_bits(e, x, points.front(), points.back()));
    if (extra) mp_set_prec(53 + *extra);
  }
  // A piece whose doubles do not hold its digits (1e-310 over [0, 1]) is
  // taken again scaled to its size, with the bits of the cancellation.
  auto piece_integral = [&](size_t i) -> PyResult {
    if (!is_a_double(ends[i]) || !is_a_double(ends[i + 1])) return moved_check_integral(e, ends[i], ends[i + 1]);
    PyResult rule = gl_check_integral_of(e, points[i], points[i + 1]);
    MpPrecGuard at_the_callers;
    mp_set_prec(prec.saved());
    return gl_check_integral_in_its_digits(std::move(rule), e, points[i], points[i + 1], extra);
  };
  std::vector<PyObj> pieces;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    KO_TRY(PyObj I, piece_integral(i));
    KO_TRY(PyObj piece, py_abs(I));
    pieces.push_back(std::move(piece));
  }
  return py_sum(py_list_new(std::move(pieces)));
}

// (area, crossings): |H| integrated exactly between a, the roots of H
// strictly inside (a, b), and b.
struct AreaSplit {
  PyObj area;
  PyObj crossings;
};

Result<AreaSplit> area_between_exact(const PyObj& H, const PyObj& a, const PyObj& b) {
  // Curves that coincide bound no area: 0, with no crossing to name.
  KO_TRY(bool coincide, is_zero_poly(H));
  if (coincide) return AreaSplit{PyObj::flt(0.0), py_list_new({})};
  KO_TRY(PyObj P, method(H, "integrate"));
  KO_TRY(PyObj lo, exact_rational(a));
  KO_TRY(PyObj roots, hw("calculus:real_roots_in", {H, a, b}));
  KO_TRY(PyObj hi, exact_rational(b));
  std::vector<PyObj> points;
  points.push_back(lo);
  for (const PyObj& r : items_of(roots)) points.push_back(r);
  points.push_back(hi);
  KO_TRY(PyObj gen, get_attr(H, "gen"));
  PyObj total = PyObj::integer(0);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    KO_TRY(PyObj E, method(P, "as_expr"));
    KO_TRY(PyObj piece, antiderivative_diff(E, gen, points[i], points[i + 1]));
    KO_TRY(PyObj abs_piece, sympy("Abs", {piece}));
    KO_TRY(total, py_add(total, abs_piece));
  }
  KO_TRY(PyObj area, n30_output(total));
  std::vector<PyObj> crossings;
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    KO_TRY(PyObj c, n30_output(points[i]));
    crossings.push_back(std::move(c));
  }
  return AreaSplit{std::move(area), py_list_new(std::move(crossings))};
}

PyErr err_interval() { return PyErr::value("the interval needs a < b"); }

// The coefficients of the Poly H, highest first, each its exact rational
// rounded once to a big float of the working precision: a quotient p / q
// formed through a double fails where q passes the doubles (1e-310 is
// 1/10^310) and leaves a coefficient below the normal doubles without its
// digits.
PyResult rounded_coefficients(const PyObj& H) {
  KO_TRY(PyObj all_coeffs, method(H, "all_coeffs"));
  std::vector<PyObj> coeffs;
  for (const PyObj& c : items_of(all_coeffs)) {
    std::optional<mpq_class> q = sym_value_as_rational(c);
    if (!q) return PyErr::type("an exact rational is required");
    BigFloat v(mp_get_prec());
    mpfr_set_q(v.get(), q->get_mpq_t(), MPFR_RNDN);
    coeffs.push_back(mpf_obj_new(std::move(v)));
  }
  return py_list_new(std::move(coeffs));
}

// k pi I for the exact rational I, a volume, as an output rounded once
// from big floats: 30 digits of sympy.N evaluate pi I in doubles, which
// leaves about one volume in six a unit off in its last digit (the shell
// of x^2 + 3 over [0, 3], 2 pi 135/4, is 212.05750411731105, not ...103).
// A Float, or beyond the normal doubles an mpf.
PyResult pi_times_output(const PyObj& I, long k) {
  std::optional<mpq_class> q = sym_value_as_rational(I);
  if (!q) return PyErr::type("an exact rational is required");
  mp_consts_touch();
  BigFloat pi(256);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  return times_rational(mpf_obj_new(std::move(pi)), *q * k);
}

}  // namespace

// ---- Sign test ----------------------------------------------------------------------

PyResult nonneg_on_interval(const PyObj& F, const PyObj& a, const PyObj& b) {
  // 0 is >= 0 everywhere: a radius or height that is 0 as written.
  KO_TRY(bool zero, is_zero_poly(F));
  if (zero) return PyObj::boolean(true);
  KO_TRY(PyObj lo, exact_rational(a));
  KO_TRY(PyObj roots, hw("calculus:real_roots_in", {F, a, b}));
  KO_TRY(PyObj hi, exact_rational(b));
  std::vector<PyObj> points;
  points.push_back(lo);
  for (const PyObj& r : items_of(roots)) points.push_back(r);
  points.push_back(hi);
  // Between consecutive points F has no root, so its sign at the midpoint is
  // its sign on the whole piece; the ends are probed themselves.
  std::vector<PyObj> probes = {points.front(), points.back()};
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    KO_TRY(PyObj sum, py_add(points[i], points[i + 1]));
    KO_TRY(PyObj mid, py_truediv(sum, PyObj::integer(2)));
    probes.push_back(std::move(mid));
  }
  bool all_nonneg = true;
  for (const PyObj& t : probes) {
    PyObj v;
    if (t.is(Kind::Expr) && sym_value_as_rational(t)) {
      KO_TRY(PyObj exact, sympy("nsimplify", {t}));
      KO_TRY(v, method(F, "eval", {exact}));
    } else {
      // A Float midpoint of two irrational roots.
      KO_TRY(PyObj e, method(F, "as_expr"));
      KO_TRY(PyObj gen, get_attr(F, "gen"));
      KO_TRY(PyObj at_t, method(e, "subs", {gen, t}));
      KO_TRY(v, n30_output(at_t));
    }
    // Exactly, whatever the size of the value (a double would overflow).
    bool flag = false;
    if (auto q = v.is(Kind::Expr) ? sym_value_as_rational(v) : std::nullopt) {
      flag = sgn(*q) >= 0;
    } else {
      KO_TRY(flag, py_le(PyObj::integer(0), v));
    }
    all_nonneg = all_nonneg && flag;
  }
  return PyObj::boolean(all_nonneg);
}

// ---- Area between two curves over an interval ------------------------------------------

PyResult area_between_curves(PyArgs args) {
  const PyObj& a = args[2];
  const PyObj& b = args[3];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_CHECK(exact_roots_degree_fits(args[0], args[1], 0));
  KO_TRY(PyObj F, poly_of(args[0]));
  KO_TRY(PyObj G, poly_of(args[1]));
  KO_TRY(PyObj H, py_sub(F, G));
  KO_TRY(AreaSplit split, area_between_exact(H, a, b));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj lo, exact_rational(a));
  KO_TRY(PyObj hi, exact_rational(b));
  KO_TRY(PyObj net, exact_poly_integral(H, x, lo, hi));
  KO_TRY(PyObj net_integral, n30_output(net));
  return dict({{"area", split.area}, {"net_integral", net_integral}, {"crossings", split.crossings}});
}

PyResult mp_real_poly_roots(const PyObj& coeffs, const PyObj& a, const PyObj& b) {
  PyObj all = py_list_new({});
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    KO_TRY(PyObj n, py_len(coeffs));
    KO_TRY(bool has_roots, py_lt(PyObj::integer(1), n));
    if (has_roots) {
      KO_TRY(all, mpmath("polyroots", {coeffs},
                         {{"maxsteps", PyObj::integer(400)}, {"extraprec", PyObj::integer(120)}}));
    }
  }
  KO_TRY(std::vector<PyObj> roots, py_iterate(all));
  std::vector<PyObj> kept;
  for (const PyObj& r : roots) {
    KO_TRY(PyObj im, mpmath("im", {r}));
    KO_TRY(PyObj abs_im, py_abs(im));
    KO_TRY(bool real, py_lt(abs_im, PyObj::flt(1e-20)));
    if (!real) continue;
    KO_TRY(PyObj re, mpmath("re", {r}));
    KO_TRY(PyObj x, py_float(re));
    KO_TRY(bool above, py_lt(a, x));
    if (!above) continue;
    KO_TRY(bool below, py_lt(x, b));
    if (below) kept.push_back(std::move(x));
  }
  return py_sorted(py_list_new(std::move(kept)));
}

PyResult residual_area_between_curves(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "area"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj g, item(inputs, "g"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj F, poly_of(f));
  KO_TRY(PyObj G, poly_of(g));
  KO_TRY(PyObj H, py_sub(F, G));
  KO_TRY(PyObj coeffs, rounded_coefficients(H));
  PyResult numeric = mp_real_poly_roots(coeffs, a, b);
  KO_TRY(PyObj diff, difference_of(f, g));
  std::vector<PyObj> points = {a};
  if (numeric.ok()) {
    for (const PyObj& s : items_of(*numeric)) points.push_back(s);
    points.push_back(b);
    KO_TRY(PyObj expected, abs_pieces_integral(diff, points, true));
    return one_sign_integral_residual(got, expected, 1e-10);
  }
  // Where the numeric roots fail (polyroots does not converge on
  // (x^3 + 3x + 1)^50 - x), the exact roots split the interval and |f - g|
  // is integrated on each piece: a sign change they missed stays inside a
  // piece, where |f - g| does not fold it away as |integral of f - g| would,
  // so the area is still judged apart from the roots the procedure used.
  KO_TRY(PyObj F2, poly_of(f));
  KO_TRY(PyObj G2, poly_of(g));
  KO_TRY(PyObj H2, py_sub(F2, G2));
  KO_TRY(bool coincide, is_zero_poly(H2));
  KO_TRY(PyObj exact, coincide ? PyResult(py_list_new({})) : hw("calculus:real_roots_in", {H2, a, b}));
  for (const PyObj& r : items_of(exact)) {
    KO_TRY(PyObj v, py_float(r));
    points.push_back(std::move(v));
  }
  points.push_back(b);
  KO_TRY(PyObj gap, sympy("Abs", {diff}));
  KO_TRY(PyObj expected, abs_pieces_integral(gap, points, true));
  return one_sign_integral_residual(got, expected, 1e-10);
}

// ---- Area enclosed by two curves ----------------------------------------------------------

namespace {

// How far a reported meeting point r is from one: |f - g| at r over 1000, or,
// where f - g is so steep that rounding r to a double alone leaves a larger
// gap (x^2 = 9123456789 at 95516.78...), Newton's estimate of r's relative
// error, |f - g| / (|(f - g)'| max(1, |r|)) at r.
Result<double> meeting_gap(const PyObj& diff, const PyObj& r) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj v, hw("calculus:at", {diff, py_tuple_new({x}), r}));
  KO_TRY(double gap, py_to_float(v));
  KO_TRY(double point, py_to_float(r));
  gap = std::fabs(gap);
  sym::EvalResult<double, sym::BallIssue> slope =
      sym::sym_settled_derivative(sym::expr_of(diff), sym::BallTaylorSeed{"x", point}, 1);
  const double newton = slope.ok() ? gap / (std::fabs(slope.value()) * std::max(1.0, std::fabs(point))) : NAN;
  return newton < gap / 1000 ? newton : gap / 1000;
}

}  // namespace

PyResult area_enclosed_curves(PyArgs args) {
  KO_TRY(PyObj F, poly_of(args[0]));
  KO_TRY(PyObj G, poly_of(args[1]));
  KO_TRY(PyObj H, py_sub(F, G));
  KO_TRY(PyObj zero, get_attr(H, "is_zero"));
  if (py_truth(zero)) return PyErr::value("the curves coincide");
  KO_TRY(PyObj sorted, sorted_real_roots(H));
  const std::vector<PyObj>& rts = items_of(sorted);
  if (rts.size() < 2) return PyErr::value("the curves meet in fewer than two points, so they enclose no bounded region");
  KO_TRY(PyObj antiderivative, method(H, "integrate"));
  KO_TRY(PyObj P, method(antiderivative, "as_expr"));
  KO_TRY(PyObj x, sym_x());
  // Each piece between consecutive meeting points counts positively,
  // whichever curve is above.
  std::vector<PyObj> pieces;
  for (size_t i = 0; i + 1 < rts.size(); ++i) {
    KO_TRY(PyObj piece, antiderivative_diff(P, x, rts[i], rts[i + 1]));
    KO_TRY(PyObj abs_piece, sympy("Abs", {piece}));
    pieces.push_back(std::move(abs_piece));
  }
  KO_TRY(PyObj total, py_sum(py_list_new(std::move(pieces))));
  KO_TRY(PyObj area, n30_output(total));
  KO_TRY(PyObj x_left, n30_output(rts.front()));
  KO_TRY(PyObj x_right, n30_output(rts.back()));
  std::vector<PyObj> intersections;
  for (const PyObj& r : rts) {
    KO_TRY(PyObj v, n30_output(r));
    intersections.push_back(std::move(v));
  }
  return dict({{"area", area},
               {"x_left", x_left},
               {"x_right", x_right},
               {"intersections", py_list_new(std::move(intersections))}});
}

PyResult residual_area_enclosed_curves(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "area"));
  KO_TRY(PyObj X, item(outputs, "intersections"));
  KO_TRY(std::vector<PyObj> xs, py_iterate(X));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj g, item(inputs, "g"));
  KO_TRY(PyObj diff, difference_of(f, g));
  KO_TRY(PyObj expected, abs_pieces_integral(diff, xs, false));
  KO_TRY(PyObj r_area, one_sign_integral_residual(got, expected, 1e-10));
  // The reported meeting points must be meeting points.
  double r_int = 0.0;
  for (const PyObj& r : xs) {
    KO_TRY(double gap, meeting_gap(diff, r));
    r_int = std::max(r_int, gap);
  }
  return max_or_zero(py_tuple_new({r_area, PyObj::flt(r_int)}));
}

// ---- Washer and shell volumes ---------------------------------------------------------

PyResult washer_volume(PyArgs args) {
  const PyObj& a = args[2];
  const PyObj& b = args[3];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj F, poly_of(args[0]));
  KO_CHECK(exact_roots_degree_fits(args[1], PyObj::none(), 0));
  KO_TRY(PyObj G, poly_of(args[1]));
  KO_TRY(PyObj inner_ok, nonneg_on_interval(G, a, b));
  bool ok = py_truth(inner_ok);
  if (ok) {
    KO_TRY(PyObj gap, py_sub(F, G));
    KO_TRY(PyObj outer_ok, nonneg_on_interval(gap, a, b));
    ok = py_truth(outer_ok);
  }
  if (!ok) return PyErr::value("the washer method needs outer radius f >= inner radius g >= 0 on [a, b]");
  KO_TRY(PyObj F2, py_pow(F, PyObj::integer(2)));
  KO_TRY(PyObj G2, py_pow(G, PyObj::integer(2)));
  KO_TRY(PyObj ring, py_sub(F2, G2));
  KO_TRY(PyObj antiderivative, method(ring, "integrate"));
  KO_TRY(PyObj E, method(antiderivative, "as_expr"));
  KO_TRY(PyObj lo, exact_rational(a));
  KO_TRY(PyObj hi, exact_rational(b));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj integral, antiderivative_diff(E, x, lo, hi));
  KO_TRY(PyObj volume, pi_times_output(integral, 1));
  return dict({{"volume", volume}});
}

PyResult residual_washer_volume(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "volume"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj g, item(inputs, "g"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj ef, parse(f));
  KO_TRY(PyObj eg, parse(g));
  KO_TRY(PyObj f2, py_pow(ef, PyObj::integer(2)));
  KO_TRY(PyObj g2, py_pow(eg, PyObj::integer(2)));
  KO_TRY(PyObj ring, py_sub(f2, g2));
  KO_TRY(PyObj I, exact_interval_integral(ring, a, b));
  KO_TRY(PyObj pi, mpmath_attr("pi"));
  KO_TRY(PyObj expected, py_mul(pi, I));
  return one_sign_integral_residual(got, expected, 1e-10);
}

PyResult shell_volume(PyArgs args) {
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool from_axis, py_le(PyObj::integer(0), a));
  bool ordered = false;
  if (from_axis) {
    KO_TRY(ordered, py_lt(a, b));
  }
  if (!ordered) return PyErr::value("the shell method about the y-axis needs 0 <= a < b");
  KO_CHECK(exact_roots_degree_fits(args[0], PyObj::none(), 0));
  KO_TRY(PyObj F, poly_of(args[0]));
  KO_TRY(PyObj nonneg, nonneg_on_interval(F, a, b));
  if (!py_truth(nonneg)) return PyErr::value("the shell method needs f(x) >= 0 on [a, b]");
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj X, sympy("Poly", {x, x}));
  KO_TRY(PyObj xF, py_mul(X, F));
  KO_TRY(PyObj antiderivative, method(xF, "integrate"));
  KO_TRY(PyObj E, method(antiderivative, "as_expr"));
  KO_TRY(PyObj lo, exact_rational(a));
  KO_TRY(PyObj hi, exact_rational(b));
  KO_TRY(PyObj integral, antiderivative_diff(E, x, lo, hi));
  KO_TRY(PyObj volume, pi_times_output(integral, 2));
  return dict({{"volume", volume}});
}

PyResult residual_shell_volume(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "volume"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj ef, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj xf, py_mul(x, ef));
  KO_TRY(PyObj I, exact_interval_integral(xf, a, b));
  KO_TRY(PyObj pi, mpmath_attr("pi"));
  KO_TRY(PyObj two_pi, py_mul(PyObj::integer(2), pi));
  KO_TRY(PyObj expected, py_mul(two_pi, I));
  return one_sign_integral_residual(got, expected, 1e-10);
}

// ---- Centroid of the region under a curve ----------------------------------------------

PyResult centroid_region(PyArgs args) {
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_CHECK(exact_roots_degree_fits(args[0], PyObj::none(), 0));
  KO_TRY(PyObj F, poly_of(args[0]));
  KO_TRY(PyObj nonneg, nonneg_on_interval(F, a, b));
  if (!py_truth(nonneg)) return PyErr::value("the region under the curve needs f(x) >= 0 on [a, b]");
  KO_TRY(PyObj lo, exact_rational(a));
  KO_TRY(PyObj hi, exact_rational(b));
  KO_TRY(PyObj x, sym_x());
  // A > 0 where F >= 0 on [lo, hi] with lo < hi, unless F is 0 itself:
  // then the region has no area, and no centroid.
  KO_TRY(bool flat, is_zero_poly(F));
  if (flat) return PyErr::value("f is 0 on [a, b]: the region under it has area 0 and no centroid");
  KO_TRY(PyObj A, exact_poly_integral(F, x, lo, hi));
  KO_TRY(PyObj X, sympy("Poly", {x, x}));
  KO_TRY(PyObj xF, py_mul(X, F));
  KO_TRY(PyObj Mx, exact_poly_integral(xF, x, lo, hi));
  KO_TRY(PyObj x_bar, py_truediv(Mx, A));
  KO_TRY(PyObj F2, py_pow(F, PyObj::integer(2)));
  KO_TRY(PyObj My, exact_poly_integral(F2, x, lo, hi));
  KO_TRY(PyObj twice_A, py_mul(PyObj::integer(2), A));
  KO_TRY(PyObj y_bar, py_truediv(My, twice_A));
  KO_TRY(PyObj area, exact_output(exact_float(A), A));
  KO_TRY(PyObj xb, exact_output(exact_float(x_bar), x_bar));
  KO_TRY(PyObj yb, exact_output(exact_float(y_bar), y_bar));
  return dict({{"area", area}, {"x_bar", xb}, {"y_bar", yb}});
}

namespace {

// The residual of y against the integral I2 of f^2: of its moment 2 y A, or
// where that moment passes the largest double while y does not (1e300 x^2
// on [0, 1] has y = 3e299), of y against I2 / (2 A); A is judged apart.
PyResult y_moment_residual(const PyObj& y_bar, const PyObj& moment_y, const PyObj& area, const PyObj& I2) {
  Result<double> moment = py_to_float(moment_y);
  if (moment.ok() && std::isfinite(*moment)) return one_sign_integral_residual(moment_y, I2, 1e-10);
  KO_TRY(PyObj twice_area, py_mul(PyObj::integer(2), area));
  KO_TRY(PyObj expected_y, py_truediv(I2, twice_area));
  return one_sign_integral_residual(y_bar, expected_y, 1e-10);
}

// The residual of x against the integral I1 of x f: of its moment x A on
// the scale of `magnitude`, the integral of |x f| (x f changes sign where
// a < 0 < b), or where that moment passes the largest double while x does
// not (x over [1e150, 1.0000001e150] has a moment near 1e443), of x against
// I1 / A on the scale of magnitude / A, or of its own size where that
// passes the doubles too.
PyResult x_moment_residual(const PyObj& x_bar, const PyObj& area, const PyObj& I1,
                           const std::function<double()>& magnitude) {
  KO_TRY(PyObj moment_x, py_mul(x_bar, area));
  Result<double> moment = py_to_float(moment_x);
  if (moment.ok() && std::isfinite(*moment)) return integral_residual(moment_x, I1, magnitude, 1e-10);
  KO_TRY(PyObj expected_x, py_truediv(I1, area));
  KO_TRY(double A, py_to_float(area));
  KO_TRY(double own, py_to_float(expected_x));
  return integral_residual(x_bar, expected_x, [&] {
    const double size = magnitude() / std::fabs(A);
    return std::isfinite(size) ? size : std::fabs(own);
  }, 1e-10);
}

}  // namespace

PyResult residual_centroid_region(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj area, item(outputs, "area"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj ef, parse(f));
  KO_TRY(PyObj I0, exact_interval_integral(ef, a, b));
  KO_TRY(PyObj r1, one_sign_integral_residual(area, I0, 1e-10));

  KO_TRY(PyObj x_bar, item(outputs, "x_bar"));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj xf, py_mul(x, ef));
  KO_TRY(PyObj I1, exact_interval_integral(xf, a, b));
  KO_TRY(PyObj r2, x_moment_residual(x_bar, area, I1, [&] { return exact_interval_magnitude(xf, a, b); }));

  KO_TRY(PyObj y_bar, item(outputs, "y_bar"));
  KO_TRY(PyObj f2, py_pow(ef, PyObj::integer(2)));
  KO_TRY(PyObj I2, exact_interval_integral(f2, a, b));
  KO_TRY(PyObj twice_y, py_mul(PyObj::integer(2), y_bar));
  KO_TRY(PyObj moment_y, py_mul(twice_y, area));
  KO_TRY(PyObj r3, y_moment_residual(y_bar, moment_y, area, I2));
  return max_or_zero(py_tuple_new({r1, r2, r3}));
}

}  // namespace ko::calculus
