#include "procedures/mp_partial.h"

#include "handwritten/registry.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "py/containers.h"

namespace ko::calculus {

PyResult mp_partial_at(PyObj expression, PyObj names, PyObj point, PyObj orders) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  const PyObj parse_args[] = {std::move(expression), names};
  KO_TRY(PyObj e, hw::call_handwritten("calculus:parse_expr", PyArgs(parse_args)));
  const PyObj compile_args[] = {std::move(e), std::move(names)};
  KO_TRY(PyObj f, hw::call_handwritten("calculus:_compile", PyArgs(compile_args)));
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  for (PyObj& c : coords) {
    const PyObj one[] = {std::move(c)};
    KO_TRY(c, call_mpmath("mpf", one, {}));
  }
  KO_TRY(std::vector<PyObj> ords, py_iterate(orders));
  const PyObj diff_args[] = {std::move(f), py_tuple_new(std::move(coords)), py_tuple_new(std::move(ords))};
  return call_mpmath("diff", diff_args, {});
}

}  // namespace ko::calculus
