#include "procedures/helpers.h"

#include "py/sym_bridge.h"

namespace ko::calculus {

// Each cell is filled on its thread's first call and copied afterwards; the
// copies share the cell's payload, so a caller that drops its copy leaves the
// cell intact.

PyResult sym_x() {
  thread_local const PyResult cell = sym_symbol_value("x");
  return cell;
}

PyResult sym_y() {
  thread_local const PyResult cell = sym_symbol_value("y");
  return cell;
}

PyResult sym_t() {
  thread_local const PyResult cell = sym_symbol_value("t");
  return cell;
}

PyResult sym_theta() {
  thread_local const PyResult cell = sym_symbol_value("theta");
  return cell;
}

PyResult names_xy() {
  thread_local const PyResult cell = py_tuple_new({py_str_new("x"), py_str_new("y")});
  return cell;
}

PyObj apply_post_fn(PyObj post, PyObj f) {
  return py_function_new([post = std::move(post), f = std::move(f)](PyArgs args) -> PyResult {
    PyObj x = args.empty() ? PyObj::none() : args[0];
    const PyObj call_args[] = {f, std::move(x)};
    return py_call(post, call_args);
  });
}

}  // namespace ko::calculus
