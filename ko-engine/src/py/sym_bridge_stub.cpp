// Temporary stand-in for the symbolic layer, so the runtime links before that
// layer exists. No Expr or Poly value can be made yet, so the functions that
// read such values are never reached; those that would make one answer
// Unsupported.
#include "py/sym_bridge.h"

namespace ko {

std::optional<mpq_class> sym_value_as_rational(const PyObj&) { return std::nullopt; }
bool poly_value_is_zero(const PyObj&) { return false; }
bool sym_value_eq(const PyObj&, const PyObj&) { return false; }
std::string sym_value_to_str(const PyObj&) { return {}; }
std::string sym_value_repr(const PyObj&) { return {}; }
std::optional<double> sym_value_to_f64(const PyObj&) { return std::nullopt; }
std::vector<std::string> sym_value_free_symbols(const PyObj&) { return {}; }
PyResult sym_value_from_rational(const mpq_class&) { return PyErr::unsupported("symbolic expressions"); }
PyObj sym_value_neg(const PyObj& v) { return v; }
std::optional<PyResult> sym_binary_op(const PyObj& a, const PyObj& b, std::string_view) {
  if (a.is(Kind::Expr) || a.is(Kind::Poly) || b.is(Kind::Expr) || b.is(Kind::Poly))
    return PyResult(PyErr::unsupported("symbolic expressions"));
  return std::nullopt;
}
PyResult sym_call_method(const PyObj&, std::string_view name, PyArgs) {
  return PyErr::unsupported("expression method ." + std::string(name));
}
PyResult call_sympy(std::string_view name, PyArgs) {
  return PyErr::unsupported("sympy." + std::string(name));
}
std::optional<PyObj> py_to_sym(const PyObj&) { return std::nullopt; }

}  // namespace ko
