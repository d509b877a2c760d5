// Small helpers that the Calculus model's procedures share: the per-thread
// symbols and variable names that almost every procedure needs, and the
// closure that post-processes a compiled integrand.
#pragma once

#include "py/value.h"

namespace ko::calculus {

// The symbols x, y, t and theta, built once per thread; each call hands out
// a copy that shares the thread's payload.
PyResult sym_x();
PyResult sym_y();
PyResult sym_t();
PyResult sym_theta();
// The Tuple ("x", "y"): the variable names of two-variable expressions.
PyResult names_xy();

// A Function value that, called with (x, ...), answers post(f, x); with no
// argument it answers post(f, None). A post that is not callable fails with
// Type "object is not callable" at the call.
PyObj apply_post_fn(PyObj post, PyObj f);

}  // namespace ko::calculus
