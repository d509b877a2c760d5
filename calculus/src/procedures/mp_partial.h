// A partial derivative of any order of an expression typed by the user, at a
// point, at 30 decimal digits: the checks' independent derivative.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// The expression text parsed with `names`, differentiated exactly orders[i]
// times in names[i] and evaluated at `point` (one coordinate per name) while
// the working precision is 30 digits; the caller's precision is restored on
// every path; where the derivative's terms cancel past those digits, the same
// derivative settled in ball arithmetic takes their place. The first error of
// a called routine passes on unchanged.
PyResult mp_partial_at(PyObj expression, PyObj names, PyObj point, PyObj orders);

}  // namespace ko::calculus
