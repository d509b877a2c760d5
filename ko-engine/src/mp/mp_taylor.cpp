#include "mp/mp_taylor.h"

#include <utility>
#include <vector>

#include "mp/diff_sym_bridge.h"

namespace ko {

PyResult mpmath_taylor(const PyObj& f, double x0, uint64_t n) {
  std::optional<CompiledFnExpr> fe = compiled_fn_expr(f);
  if (!fe) return PyErr::unsupported("mpmath.taylor of a function with no expression");
  if (fe->names.size() != 1) return PyErr::unsupported("mpmath.taylor of several variables");
  KO_TRY(std::vector<double> coeffs, sym_taylor_coefficients(fe->expr, fe->names[0], x0, n));
  return py_float_list_new(std::move(coeffs));
}

}  // namespace ko
