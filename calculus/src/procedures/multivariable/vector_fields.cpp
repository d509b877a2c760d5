// Divergence and curl of a field F = (P, Q, R) at a point (x, y, z): exact
// partial derivatives of the parsed components, summed or subtracted
// symbolically (identical terms cancel exactly) and evaluated at the point
// as typed in balls, settled at the precision their cancellation needs; a
// value exact arithmetic finds 0 at the typed point is 0. The checks
// differentiate fresh parses of the texts by Taylor jets in balls along the
// axes.
#include <array>
#include <utility>
#include <vector>

#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/ball_partials.h"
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
// the capability needs are; a value beyond the doubles is defined.
Status evaluate_each(const Field3& field, const PyObj& p) {
  for (const PyObj& c : field.components) KO_CHECK(defined_at_point(c, field.names, p));
  return {};
}

// The components parsed again from their texts, with the point as balls
// read it: what the checks' jets start from.
struct TextField {
  std::array<PyObj, 3> components;
  BallPoint at;
};

Result<TextField> text_field(const PyObj& inputs) {
  static constexpr std::array<const char*, 3> kKeys = {"P", "Q", "R"};
  KO_TRY(PyObj names, names_xyz());
  TextField field;
  for (size_t i = 0; i < 3; ++i) {
    KO_TRY(PyObj text, item(inputs, kKeys[i]));
    KO_TRY(field.components[i], parse(text, names));
  }
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(field.at, ball_point(names, p));
  return field;
}

// d(component i)/d(variable j) at p bits, by a jet along axis j.
BallValue text_partial(const TextField& field, size_t i, size_t j, uint64_t p) {
  return ball_text_partial(field.components[i], field.at, first_order(3, j), p);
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
  std::vector<PyObj> partials;
  partials.reserve(3);
  for (size_t i = 0; i < 3; ++i) {
    KO_TRY(PyObj d, partial_defined_at(field.components[i], symbols[i], field.names, p));
    partials.push_back(std::move(d));
  }
  // Summed symbolically, where identical terms cancel exactly, and settled
  // in balls at the point.
  KO_TRY(PyObj total, symbolic_sum(partials));
  KO_TRY(BallPoint at, ball_point(field.names, p));
  KO_TRY(PyObj sum, settled_value(total, at, "the divergence"));
  return dict({{"divergence", std::move(sum)}});
}

PyResult residual_divergence(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "divergence"));
  KO_TRY(TextField field, text_field(inputs));
  auto attempt = [&](uint64_t bits) -> BallValue {
    std::vector<Ball> terms;
    for (size_t i = 0; i < 3; ++i) {
      BallValue d = text_partial(field, i, i, bits);
      if (!d.ok()) return d;
      terms.push_back(std::move(d).value());
    }
    return ball_total(terms, bits);
  };
  KO_TRY(PyObj expected, settle_for_check(attempt));
  return settled_residual(got, expected, 1e-11);
}

// ---- Curl ------------------------------------------------------------------------

namespace {

// d(a)/d(s) - d(b)/d(t) at the point: both derivatives evaluated (in this
// order), then their difference formed symbolically (identical terms cancel
// exactly) and settled in balls.
PyResult partial_difference(const Field3& field, const PyObj& p, const BallPoint& at, const PyObj& a,
                            const PyObj& s, const PyObj& b, const PyObj& t) {
  KO_TRY(PyObj first, partial_defined_at(a, s, field.names, p));
  KO_TRY(PyObj second, partial_defined_at(b, t, field.names, p));
  KO_TRY(PyObj difference, py_sub(first, second));
  return settled_value(difference, at, "the curl");
}

// c(i1, j1) - c(i2, j2) recomputed from the component texts.
PyResult text_difference(const TextField& field, size_t i1, size_t j1, size_t i2, size_t j2) {
  auto attempt = [&](uint64_t bits) -> BallValue {
    BallValue first = text_partial(field, i1, j1, bits);
    if (!first.ok()) return first;
    BallValue second = text_partial(field, i2, j2, bits);
    if (!second.ok()) return second;
    return ball_sub(first.value(), second.value(), bits);
  };
  return settle_for_check(attempt);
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
  KO_TRY(BallPoint at, ball_point(field.names, p));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  KO_TRY(PyObj c1, partial_difference(field, p, at, Re, y, Qe, z));
  KO_TRY(PyObj c2, partial_difference(field, p, at, Pe, z, Re, x));
  KO_TRY(PyObj c3, partial_difference(field, p, at, Qe, x, Pe, y));
  return dict({{"curl", py_list_new({std::move(c1), std::move(c2), std::move(c3)})}});
}

PyResult residual_curl(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "curl"));
  KO_TRY(TextField field, text_field(inputs));
  KO_TRY(PyObj e1, text_difference(field, 2, 1, 1, 2));
  KO_TRY(PyObj e2, text_difference(field, 0, 2, 2, 0));
  KO_TRY(PyObj e3, text_difference(field, 1, 0, 0, 1));
  const PyObj expected = py_list_new({std::move(e1), std::move(e2), std::move(e3)});
  return settled_vector_residual(got, expected, 1e-11);
}

}  // namespace ko::calculus
