#include "procedures/integrals/gl_check.h"

#include "procedures/helpers.h"
#include "procedures/steps.h"

namespace ko::calculus {

using namespace steps;

PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj e, parse(text, names));
  return gl_check_integral_of(e, a, b, names, post);
}

PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj compiled, hw("calculus:_compile", {e, names}));
  PyObj integrand = py_truth(post) ? apply_post_fn(post, std::move(compiled)) : std::move(compiled);
  return hw("calculus:_gl", {integrand, a, b});
}

PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b) {
  return gl_check_integral(text, a, b, names_of({"x"}), PyObj::none());
}

PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b) {
  return gl_check_integral_of(e, a, b, names_of({"x"}), PyObj::none());
}

}  // namespace ko::calculus
