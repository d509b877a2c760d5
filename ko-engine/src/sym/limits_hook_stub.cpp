// Stand-in for the limit engine until it is built: the by-name front end
// reads and checks its arguments, and the work itself is refused here.
// Replace this file with the engine. (The summation engine lives in sums/.)
#include "sym/limits_hook.h"

namespace ko::sym {

PyResult sympy_limit(const Expr&, std::string_view, const PyObj&, std::string_view) {
  return PyErr::unsupported("sympy.limit");
}

}  // namespace ko::sym
