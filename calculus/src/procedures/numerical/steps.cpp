#include "procedures/numerical/steps.h"

#include "handwritten/registry.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/helpers.h"
#include "py/containers.h"

namespace ko::calculus::numerical {

Result<std::vector<PyObj>> unpack(const PyObj& v, size_t count) {
  KO_TRY(std::vector<PyObj> items, py_iterate(v));
  if (items.size() != count) return PyErr::value("unpack");
  return items;
}

PyResult item(const PyObj& d, std::string_view key) { return py_getitem(d, py_str_new(key)); }

PyResult hw(std::string_view key, std::initializer_list<PyObj> args) {
  return hw::call_handwritten(key, PyArgs(args.begin(), args.size()));
}

PyResult mpf(const PyObj& v) { return call_mpmath("mpf", PyArgs(&v, 1), {}); }

PyResult names_x() {
  KO_TRY(PyObj x, sym_x());
  return py_tuple_new({std::move(x)});
}

PyResult call1(const PyObj& fn, const PyObj& arg) { return py_call(fn, PyArgs(&arg, 1)); }

}  // namespace ko::calculus::numerical
