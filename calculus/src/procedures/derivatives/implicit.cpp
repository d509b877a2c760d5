// dy/dx of a curve F(x, y) = 0 at a point of it: -F_x / F_y with exact
// partial derivatives of lhs - rhs, settled in balls at the point; checked
// against Taylor jets of the two sides in balls. A slope below the normal
// doubles that is not 0 is refused, not shown as 0.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/helpers.h"
#include "procedures/mp_partial.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pyfmt.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The two sides of "lhs = rhs", each stripped; Value "unpack" unless the
// text splits into exactly two pieces.
Result<std::pair<PyObj, PyObj>> equation_sides(const PyObj& F) {
  KO_TRY(PyObj pieces, method(F, "split", {py_str_new("=")}));
  KO_TRY(std::vector<PyObj> parts, py_iterate(pieces));
  if (parts.size() != 2) return PyErr::value("unpack");
  KO_TRY(PyObj lhs, method(parts[0], "strip"));
  KO_TRY(PyObj rhs, method(parts[1], "strip"));
  return std::pair{std::move(lhs), std::move(rhs)};
}

PyResult at_xy(const PyObj& e, const PyObj& names, const PyObj& x0, const PyObj& y0) {
  return hw("calculus:at", {e, names, x0, y0});
}

// Whether F is off the curve at the point: |F| above 1e-9 times the largest
// absolute term of the expanded F (at least 1), each value from value_at.
template <class ValueAt>
Result<bool> off_curve_by(ValueAt value_at, const std::vector<PyObj>& terms, const PyObj& G) {
  std::vector<PyObj> sizes{PyObj::flt(1.0)};
  sizes.reserve(terms.size() + 1);
  for (const PyObj& term : terms) {
    KO_TRY(PyObj v, value_at(term));
    KO_TRY(PyObj av, py_abs(v));
    sizes.push_back(std::move(av));
  }
  const PyObj size_list[] = {py_list_new(std::move(sizes))};
  KO_TRY(PyObj scale, py_min_max(size_list, true));
  KO_TRY(PyObj g0, value_at(G));
  KO_TRY(PyObj r, py_abs(g0));
  KO_TRY(PyObj tol, py_mul(PyObj::flt(1e-9), scale));
  return py_lt(tol, r);
}

}  // namespace

PyResult implicit_derivative(PyArgs args) {
  const PyObj& F = args[0];
  const PyObj& p = args[1];
  KO_TRY(PyObj names, names_xy());
  bool one_equation = F.is(Kind::Str);
  if (one_equation) {
    KO_TRY(PyObj count, method(F, "count", {py_str_new("=")}));
    one_equation = py_eq(count, PyObj::integer(1));
  }
  if (!one_equation) return PyErr::value("write the curve as one equation, e.g. x^2 + y^2 = 25");
  KO_TRY(auto sides, equation_sides(F));
  KO_TRY(PyObj left, parse(sides.first, names));
  KO_TRY(PyObj right, parse(sides.second, names));
  KO_TRY(PyObj G, py_sub(left, right));
  KO_TRY(std::vector<PyObj> point, py_iterate(p));
  if (point.size() != 2) return PyErr::value("unpack");
  const PyObj& x0 = point[0];
  const PyObj& y0 = point[1];

  // Where a term overflows the doubles (e^x y - e^x at x = 710), the test
  // is taken again on the 30-digit values themselves, which have room for it.
  KO_TRY(PyObj expanded, sympy("expand", {G}));
  KO_TRY(PyObj terms, sympy("Add.make_args", {expanded}));
  KO_TRY(std::vector<PyObj> term_list, py_iterate(terms));
  const PyObj xy = py_tuple_new({x0, y0});
  Result<bool> off_curve = off_curve_by([&](const PyObj& e) { return at_xy(e, names, x0, y0); }, term_list, G);
  if (!off_curve.ok() && is_not_finite_error(off_curve.err())) {
    // The comparison too at 30 digits, where an mpf keeps its range.
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    off_curve = off_curve_by([&](const PyObj& e) { return at_point_mpf(e, names, xy); }, term_list, G);
  }
  if (!off_curve.ok()) return std::move(off_curve).err();
  if (*off_curve) {
    KO_TRY(PyObj xt, py_format(x0, "g"));
    KO_TRY(PyObj yt, py_format(y0, "g"));
    return PyErr::value("the point (" + str_of(xt) + ", " + str_of(yt) + ") is not on the curve");
  }

  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  // Settled in balls: 30 digits of 1 - tanh(30)^2 are all rounding. A
  // partial beyond the doubles is infinite here; the quotient is then
  // settled in balls.
  KO_TRY(PyObj Gx, sympy("diff", {G, x}));
  KO_CHECK(at_point_settled_or_beyond(Gx, names, xy));
  KO_TRY(PyObj Gy, sympy("diff", {G, y}));
  KO_TRY(PyObj fy, at_point_settled_or_beyond(Gy, names, xy));
  // Vertical only where F_y is 0 itself, however large F_x is: y + 1e13 x =
  // 0 has the slope -1e13. An F_y below every double that is not 0 (e^y at
  // y = -800) leaves the tangent steep, not vertical: the quotient tells how.
  if (fy.as_float() == 0) {
    KO_TRY(PyObj zero, shown_at_point(fy, Gy, names, xy));
    if (!is_beyond_doubles(zero))
      return PyErr::value("F_y = 0 at this point: the tangent is vertical (dy/dx is undefined)");
  }
  // The quotient formed symbolically and settled at the point: the nearest
  // double of dy/dx, which a quotient of two rounded partials may miss.
  KO_TRY(PyObj minus_gx, py_neg(Gx));
  KO_TRY(PyObj Q, py_truediv(minus_gx, Gy));
  KO_TRY(PyObj slope, at_point_shown(Q, names, xy));
  return dict({{"dy_dx", slope}});
}

namespace {

// A partial derivative of lhs - rhs at the point, each side differentiated
// on its own: the check then reads exactly what the implementation read, and
// a side at the parser's length or size limit stays within it.
PyResult side_partial(const PyObj& lhs, const PyObj& rhs, const PyObj& names, const PyObj& point, int64_t ox,
                      int64_t oy) {
  const PyObj orders = py_tuple_new({PyObj::integer(ox), PyObj::integer(oy)});
  KO_TRY(PyObj l, mp_partial_at(lhs, names, point, orders));
  KO_TRY(PyObj r, mp_partial_at(rhs, names, point, orders));
  return py_sub(l, r);
}

}  // namespace

namespace {

// -F_x / F_y at p bits from Taylor jets of each side along the axes through
// the point (its coordinates the numbers typed for them where they carry
// one): derivatives that share nothing with the procedure's symbolic ones,
// the sides' difference and the quotient formed with a bound of their error.
sym::BallValue ball_implicit_slope(const sym::Expr& lhs, const sym::Expr& rhs, std::span<const double> point,
                                   std::span<const mpq_class* const> typed, uint64_t p) {
  static const std::string kNames[] = {"x", "y"};
  auto partial = [&](std::span<const double> axis) -> sym::BallValue {
    const sym::BallPointSeed seed{kNames, point, axis, typed};
    sym::EvalResult<sym::BallJet, sym::BallIssue> l = sym::sym_taylor_jet_ball(lhs, seed, 1, p);
    if (!l.ok()) return l.issue();
    sym::EvalResult<sym::BallJet, sym::BallIssue> r = sym::sym_taylor_jet_ball(rhs, seed, 1, p);
    if (!r.ok()) return r.issue();
    return ball_sub(l.value()[1], r.value()[1], p);
  };
  const double along_x[] = {1, 0};
  const double along_y[] = {0, 1};
  sym::BallValue fx = partial(along_x);
  if (!fx.ok()) return fx;
  sym::BallValue fy = partial(along_y);
  if (!fy.ok()) return fy;
  std::optional<Ball> per_fy = ball_recip(fy.value(), p);
  if (!per_fy) return sym::BallIssue::Imprecise;
  return ball_neg(ball_mul(fx.value(), *per_fy, p));
}

// The replay with mp_partial_at at 30 digits, right to its own tolerance
// only: the check where a side has no Taylor jet at the point.
PyResult residual_slope_30_digits(const std::pair<PyObj, PyObj>& sides, const PyObj& names, const PyObj& p,
                                  const PyObj& got) {
  PyObj expected;
  {
    // The difference of the two sides and the quotient are taken at the
    // partials' own precision, then rounded once.
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    KO_TRY(PyObj Fx, side_partial(sides.first, sides.second, names, p, 1, 0));
    KO_TRY(PyObj Fy, side_partial(sides.first, sides.second, names, p, 0, 1));
    KO_TRY(PyObj nfx, py_neg(Fx));
    KO_TRY(PyObj q, py_truediv(nfx, Fy));
    KO_TRY(expected, py_float(q));
  }
  return rel_residual(got, expected, 1e-11);
}

}  // namespace

// The slope against -F_x/F_y settled in balls from the sides read afresh,
// judged in its own digits (-3.5e-26 must be right in its digits, not within
// 1e-9 of 1); where a side has no jet at the point, against the 30-digit
// replay.
PyResult residual_implicit_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj F, item(inputs, "F"));
  KO_TRY(auto sides, equation_sides(F));
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj got, item(outputs, "dy_dx"));
  KO_TRY(sym::Expr lhs, hw::parse_expr_with_names(sides.first, &names));
  KO_TRY(sym::Expr rhs, hw::parse_expr_with_names(sides.second, &names));
  KO_TRY(std::vector<PyObj> coords, unpack(p, 2));
  KO_TRY(double x0, py_to_float(coords[0]));
  KO_TRY(double y0, py_to_float(coords[1]));
  const double point[] = {x0, y0};
  const mpq_class* const typed[] = {typed_rational_of(coords[0]), typed_rational_of(coords[1])};
  auto slope = [&](uint64_t bits) { return ball_implicit_slope(lhs, rhs, point, typed, bits); };
  sym::EvalResult<double, sym::BallIssue> settled = sym::sym_settle(slope);
  if (settled.ok()) return settled_residual(got, PyObj::flt(settled.value()), 1e-11);
  if (settled.issue() == sym::BallIssue::Imprecise) return hw::err_unverified_at_point();
  return residual_slope_30_digits(sides, names, p, got);
}

}  // namespace ko::calculus
