// Temporary stand-in for the multiprecision layer, so the runtime links before
// that layer exists. No Mpf value can be made yet, so these are never reached
// except to say that an operand is not an Mpf.
#include "py/mp_bridge.h"

namespace ko {
bool mpf_value_is_zero(const PyObj&) { return false; }
double mpf_to_f64(const PyObj&) { return 0.0; }
std::optional<int> mpf_compare(const PyObj&, const PyObj&) { return std::nullopt; }
std::optional<PyResult> mpf_binop(const PyObj& a, const PyObj& b, std::string_view) {
  if (a.is(Kind::Mpf) || b.is(Kind::Mpf)) return PyResult(PyErr::unsupported("mpf"));
  return std::nullopt;
}
PyObj mpf_value_neg(const PyObj& m) { return m; }
PyObj mpf_value_abs(const PyObj& m) { return m; }

}  // namespace ko
