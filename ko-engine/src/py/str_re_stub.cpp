// Temporary stand-ins for the string methods and regular expressions, so the
// runtime links before they exist.
#include "py/pyre.h"
#include "py/str_methods.h"

namespace ko {

PyResult str_method(const PyObj&, std::string_view name, PyArgs) {
  return PyErr::unsupported("str." + std::string(name));
}
PyResult call_re(std::string_view name, PyArgs) { return PyErr::unsupported("re." + std::string(name)); }
PyResult re_value_method(const PyObj&, std::string_view name, PyArgs) {
  return PyErr::unsupported("re." + std::string(name));
}
std::string re_value_repr(const PyObj&) { return {}; }

}  // namespace ko
