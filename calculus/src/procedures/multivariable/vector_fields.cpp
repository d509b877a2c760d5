// Divergence and curl of a field F = (P, Q, R) at a point (x, y, z): exact
// partial derivatives of the parsed components evaluated at the point; the
// checks differentiate fresh parses of the texts with mp_partial_at.
#include <array>
#include <utility>
#include <vector>

#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/mp_partial.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The point must have three coordinates; tested before any text is read.
Status require_point3(const PyObj& p) {
  KO_TRY(PyObj n, py_len(p));
  if (!py_eq(n, PyObj::integer(3))) return PyErr::value("the point needs 3 coordinates (x, y, z)");
  return {};
}

struct Field3 {
  std::vector<PyObj> components;  // P, Q, R parsed
  PyObj names;
};

Result<Field3> read_field(const PyObj& P, const PyObj& Q, const PyObj& R) {
  KO_TRY(PyObj parsed, parse_field3(P, Q, R));
  KO_TRY(std::vector<PyObj> pair, unpack(parsed, 2));
  KO_TRY(std::vector<PyObj> components, py_iterate(pair[0]));
  return Field3{std::move(components), std::move(pair[1])};
}

// Every component must be defined at the point, even where the derivatives
// the capability needs are.
Status evaluate_each(const Field3& field, const PyObj& p) {
  for (const PyObj& c : field.components) KO_CHECK(at_point(c, field.names, p));
  return {};
}

// The unit order (1 at position j) over three variables.
PyObj unit_order3(int j) {
  return py_list_new({PyObj::integer(j == 0), PyObj::integer(j == 1), PyObj::integer(j == 2)});
}

// d(component i)/d(variable j) at the input point, from the component's text.
PyResult text_partial(const PyObj& inputs, int i, int j) {
  static constexpr std::array<const char*, 3> kKeys = {"P", "Q", "R"};
  KO_TRY(PyObj text, item(inputs, kKeys[static_cast<size_t>(i)]));
  KO_TRY(PyObj names, names_xyz());
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj d, mp_partial_at(text, names, p, unit_order3(j)));
  return py_float(d);
}

}  // namespace

// ---- Divergence ------------------------------------------------------------------

PyResult divergence(PyArgs args) {
  const PyObj& p = args[3];
  KO_CHECK(require_point3(p));
  KO_TRY(Field3 field, read_field(args[0], args[1], args[2]));
  if (field.components.size() != 3) return PyErr::value("unpack");
  KO_CHECK(evaluate_each(field, p));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  const PyObj symbols[] = {x, y, z};
  std::vector<PyObj> values;
  values.reserve(3);
  for (size_t i = 0; i < 3; ++i) {
    KO_TRY(PyObj d, sympy("diff", {field.components[i], symbols[i]}));
    KO_TRY(PyObj v, at_point(d, field.names, p));
    values.push_back(std::move(v));
  }
  KO_TRY(PyObj sum, py_fsum(py_list_new(std::move(values))));
  return dict({{"divergence", std::move(sum)}});
}

PyResult residual_divergence(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "divergence"));
  std::vector<PyObj> values;
  values.reserve(3);
  for (int i = 0; i < 3; ++i) {
    KO_TRY(PyObj v, text_partial(inputs, i, i));
    values.push_back(std::move(v));
  }
  KO_TRY(PyObj expected, py_fsum(py_list_new(std::move(values))));
  return rel_residual(got, expected, 1e-11);
}

// ---- Curl ------------------------------------------------------------------------

namespace {

// d(a, s) - d(b, t), the two calls in this order.
PyResult partial_difference(const PyObj& d, const PyObj& a, const PyObj& s, const PyObj& b, const PyObj& t) {
  const PyObj first_args[] = {a, s};
  KO_TRY(PyObj first, py_call(d, first_args));
  const PyObj second_args[] = {b, t};
  KO_TRY(PyObj second, py_call(d, second_args));
  return py_sub(first, second);
}

// c(i1, j1) - c(i2, j2) from the component texts.
PyResult text_difference(const PyObj& inputs, int i1, int j1, int i2, int j2) {
  KO_TRY(PyObj first, text_partial(inputs, i1, j1));
  KO_TRY(PyObj second, text_partial(inputs, i2, j2));
  return py_sub(first, second);
}

}  // namespace

PyResult curl(PyArgs args) {
  const PyObj& p = args[3];
  KO_CHECK(require_point3(p));
  KO_TRY(Field3 field, read_field(args[0], args[1], args[2]));
  if (field.components.size() != 3) return PyErr::value("unpack");
  KO_CHECK(evaluate_each(field, p));
  const PyObj& Pe = field.components[0];
  const PyObj& Qe = field.components[1];
  const PyObj& Re = field.components[2];
  PyObj d = partial_at_fn(field.names, p);
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  KO_TRY(PyObj c1, partial_difference(d, Re, y, Qe, z));
  KO_TRY(PyObj c2, partial_difference(d, Pe, z, Re, x));
  KO_TRY(PyObj c3, partial_difference(d, Qe, x, Pe, y));
  return dict({{"curl", py_list_new({std::move(c1), std::move(c2), std::move(c3)})}});
}

PyResult residual_curl(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "curl"));
  KO_TRY(PyObj e1, text_difference(inputs, 2, 1, 1, 2));
  KO_TRY(PyObj e2, text_difference(inputs, 0, 2, 2, 0));
  KO_TRY(PyObj e3, text_difference(inputs, 1, 0, 0, 1));
  const PyObj expected = py_list_new({std::move(e1), std::move(e2), std::move(e3)});
  return vector_residual(got, expected, PyObj::flt(1e-11));
}

}  // namespace ko::calculus
