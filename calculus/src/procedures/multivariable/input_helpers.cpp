// What the multivariable capabilities share: the variable names of a point,
// the parsed components of a vector field, the per-thread symbols and name
// tuples, the closure that evaluates an exact partial derivative at a point
// it holds, and the exact partial derivative refused where it cannot be
// evaluated.
#include <utility>
#include <vector>

#include "handwritten/registry.h"
#include "procedures/beyond_doubles.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/sym_bridge.h"

namespace ko::calculus {

using namespace steps;

PyResult parse_point(const PyObj& p) {
  KO_TRY(PyObj n, py_len(p));
  if (py_eq(n, PyObj::integer(2))) return names_xy();
  KO_TRY(PyObj again, py_len(p));
  if (py_eq(again, PyObj::integer(3))) return names_xyz();
  return PyErr::value("the point needs 2 or 3 coordinates");
}

PyResult parse_field3(const PyObj& P, const PyObj& Q, const PyObj& R) {
  const bool three = !R.is_none();
  KO_TRY(PyObj names, three ? names_xyz() : names_xy());
  std::vector<PyObj> fields;
  fields.reserve(3);
  for (const PyObj* component : {&P, &Q, &R}) {
    if (component == &R && !three) break;
    KO_TRY(PyObj e, parse(*component, names));
    fields.push_back(std::move(e));
  }
  return py_tuple_new({py_list_new(std::move(fields)), std::move(names)});
}

// Each cell is built on its thread's first call; later calls hand out copies
// that share the cell's payload.

PyResult sym_table() {
  thread_local const PyResult cell = [] {
    std::vector<std::pair<PyObj, PyObj>> pairs;
    for (const char* name : {"x", "y", "z", "t", "u", "v", "r", "theta", "n"})
      pairs.emplace_back(py_str_new(name), sym_symbol_value(name));
    return PyResult(py_dict_new(std::move(pairs)));
  }();
  return cell;
}

PyResult sym_z() {
  thread_local const PyResult cell = sym_symbol_value("z");
  return cell;
}

PyResult names_xyz() {
  thread_local const PyResult cell = py_tuple_new({py_str_new("x"), py_str_new("y"), py_str_new("z")});
  return cell;
}

PyResult partial_defined_at(const PyObj& expr, const PyObj& var, const PyObj& names, const PyObj& point) {
  KO_TRY(PyObj d, sympy("diff", {expr, var}));
  KO_CHECK(defined_at_point(d, names, point));
  return d;
}

PyObj partial_at_fn(PyObj names, PyObj point) {
  return py_function_new([names = std::move(names), point = std::move(point)](PyArgs args) -> PyResult {
    const PyObj expr = args.size() > 0 ? args[0] : PyObj::none();
    const PyObj var = args.size() > 1 ? args[1] : PyObj::none();
    KO_TRY(PyObj d, sympy("diff", {expr, var}));
    return at_point_30_digits(d, names, point);
  });
}

}  // namespace ko::calculus
