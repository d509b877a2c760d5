#include "procedures/mp_partial.h"

#include "mp/mpf.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/sym_bridge.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The partial derivative of the given orders of e, formed symbolically.
PyResult derivative_of(PyObj e, const PyObj& names, const std::vector<PyObj>& orders) {
  KO_TRY(std::vector<PyObj> name_items, py_iterate(names));
  for (size_t i = 0; i < name_items.size() && i < orders.size(); ++i) {
    KO_TRY(int64_t k, py_to_i64(orders[i]));
    if (k <= 0) continue;
    if (!name_items[i].is(Kind::Str)) return PyErr::type("a variable name must be a text");
    KO_TRY(e, sympy("diff", {e, sym_symbol_value(str_of(name_items[i])), PyObj::integer(k)}));
  }
  return e;
}

}  // namespace

PyResult mp_partial_at(PyObj expression, PyObj names, PyObj point, PyObj orders) {
  KO_TRY(PyObj e, parse(expression, names));
  KO_TRY(std::vector<PyObj> ords, py_iterate(orders));
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  // The derivative settled in balls first: where its terms cancel past 30
  // digits ((1 - cos x)/x^2 near 0) it keeps the digits, and an mpf at 30
  // digits holds the settled double exactly. Where the balls give nothing,
  // the 30-digit evaluation answers (or gives the error).
  KO_TRY(std::vector<PyObj> name_items, py_iterate(names));
  if (ords.size() == name_items.size()) {
    PyResult d = derivative_of(e, names, ords);
    if (d.ok()) {
      if (std::optional<double> settled = settled_value_at(*d, names, point)) return mpf(PyObj::flt(*settled));
    }
  }
  KO_TRY(PyObj f, hw("calculus:_compile", {e, names}));
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  for (PyObj& c : coords) {
    KO_TRY(c, mpf(c));
  }
  return mpmath("diff", {std::move(f), py_tuple_new(std::move(coords)), py_tuple_new(std::move(ords))});
}

}  // namespace ko::calculus
