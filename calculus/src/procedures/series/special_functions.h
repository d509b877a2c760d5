// Special-function capabilities of the limits, series and special functions group.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// zeta(s) for s > 1 at 30 digits, as a Float.
PyResult riemann_zeta(PyArgs args);
// Recomputes zeta(s) by a separate Euler-Maclaurin sum in extended precision.
PyResult residual_riemann_zeta(const PyObj& inputs, const PyObj& outputs);

}  // namespace ko::calculus
