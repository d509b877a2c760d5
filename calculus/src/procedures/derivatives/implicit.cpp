// dy/dx of a curve F(x, y) = 0 at a point of it: -F_x / F_y with exact
// partial derivatives of lhs - rhs.
#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/helpers.h"
#include "procedures/mp_partial.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pyfmt.h"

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

  // How far F may be from 0 at a point of the curve scales with its largest
  // term: the largest absolute term of the expanded F, at least 1.
  KO_TRY(PyObj expanded, sympy("expand", {G}));
  KO_TRY(PyObj terms, sympy("Add.make_args", {expanded}));
  KO_TRY(std::vector<PyObj> term_list, py_iterate(terms));
  std::vector<PyObj> sizes{PyObj::flt(1.0)};
  sizes.reserve(term_list.size() + 1);
  for (const PyObj& term : term_list) {
    KO_TRY(PyObj v, at_xy(term, names, x0, y0));
    KO_TRY(PyObj av, py_abs(v));
    sizes.push_back(std::move(av));
  }
  const PyObj size_list[] = {py_list_new(std::move(sizes))};
  KO_TRY(PyObj scale, py_min_max(size_list, true));
  KO_TRY(PyObj g0, at_xy(G, names, x0, y0));
  KO_TRY(PyObj r, py_abs(g0));
  KO_TRY(PyObj tol, py_mul(PyObj::flt(1e-9), scale));
  KO_TRY(bool off_curve, py_lt(tol, r));
  if (off_curve) {
    KO_TRY(PyObj xt, py_format(x0, "g"));
    KO_TRY(PyObj yt, py_format(y0, "g"));
    return PyErr::value("the point (" + str_of(xt) + ", " + str_of(yt) + ") is not on the curve");
  }

  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj Gx, sympy("diff", {G, x}));
  KO_TRY(PyObj fx, at_xy(Gx, names, x0, y0));
  KO_TRY(PyObj Gy, sympy("diff", {G, y}));
  KO_TRY(PyObj fy, at_xy(Gy, names, x0, y0));
  KO_TRY(PyObj afy, py_abs(fy));
  KO_TRY(PyObj afx, py_abs(fx));
  const PyObj candidates[] = {PyObj::flt(1.0), afx};
  KO_TRY(PyObj big, py_min_max(candidates, true));
  KO_TRY(PyObj limit, py_mul(PyObj::flt(1e-12), big));
  KO_TRY(bool vertical, py_le(afy, limit));
  if (vertical) return PyErr::value("F_y = 0 at this point: the tangent is vertical (dy/dx is undefined)");
  KO_TRY(PyObj nfx, py_neg(fx));
  KO_TRY(PyObj slope, py_truediv(nfx, fy));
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

PyResult residual_implicit_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj F, item(inputs, "F"));
  KO_TRY(auto sides, equation_sides(F));
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj p, item(inputs, "p"));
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
  KO_TRY(PyObj got, item(outputs, "dy_dx"));
  return rel_residual(got, expected, 1e-11);
}

}  // namespace ko::calculus
