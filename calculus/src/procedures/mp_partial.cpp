#include "procedures/mp_partial.h"

#include "mp/mpf.h"
#include "procedures/steps.h"
#include "py/containers.h"

namespace ko::calculus {

using namespace steps;

PyResult mp_partial_at(PyObj expression, PyObj names, PyObj point, PyObj orders) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(PyObj e, parse(expression, names));
  KO_TRY(PyObj f, hw("calculus:_compile", {std::move(e), std::move(names)}));
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  for (PyObj& c : coords) {
    KO_TRY(c, mpf(c));
  }
  KO_TRY(std::vector<PyObj> ords, py_iterate(orders));
  return mpmath("diff", {std::move(f), py_tuple_new(std::move(coords)), py_tuple_new(std::move(ords))});
}

}  // namespace ko::calculus
