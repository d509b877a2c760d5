// Stand-in for the limit and summation engines until they are built: the
// by-name front ends read and check their arguments, and the work itself is
// refused here. Replace this file with the engines.
#include "sym/limits_hook.h"

namespace ko::sym {

PyResult sympy_summation(const Expr&, std::string_view, int64_t) { return PyErr::unsupported("sympy.summation"); }

}  // namespace ko::sym
