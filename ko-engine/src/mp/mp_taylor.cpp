#include "mp/mp_taylor.h"

#include <utility>
#include <vector>

#include "sym/compile.h"
#include "sym/jets.h"

namespace ko {

PyResult mpmath_taylor(const PyObj& f, double x0, uint64_t n) {
  auto fe = sym::compiled_fn_lookup(f);
  if (!fe) return PyErr::unsupported("mpmath.taylor of a function with no expression");
  if (fe->names.size() != 1) return PyErr::unsupported("mpmath.taylor of several variables");
  // The jet evaluator bounds the order itself (kMaxJetOrder).
  const sym::TaylorSeed seed = sym::taylor_seed_lookup(fe->names, x0);
  auto jet = sym::sym_taylor_jet_f64(fe->expr, seed, n);
  if (!jet.ok()) return sym::err_from_eval_outcome(jet.issue());
  std::vector<double> coeffs = std::move(jet).value();
  return py_list_new(sym::values_from_f64s(std::move(coeffs)));
}

}  // namespace ko
