#include "procedures/beyond_doubles.h"

#include <cmath>
#include <optional>
#include <vector>

#include "mp/mpf.h"
#include "procedures/steps.h"
#include "py/containers.h"

namespace ko::calculus {

using namespace steps;

namespace {

constexpr const char* kNotFiniteText = "the result is not finite";

}  // namespace

bool is_not_finite_error(const PyErr& e) { return e.kind == ErrKind::Value && e.msg == kNotFiniteText; }

PyErr err_intermediate_too_large() { return PyErr::value("an intermediate value is too large for double precision"); }

Status defined_at_point(const PyObj& e, const PyObj& names, const PyObj& point) {
  PyResult v = at_point_30_digits(e, names, point);
  if (v.ok()) return {};
  if (is_not_finite_error(v.err()) && settled_or_beyond_at(e, names, point)) return {};
  return std::move(v).err();
}

PyResult at_point_settled_or_beyond(const PyObj& e, const PyObj& names, const PyObj& point) {
  if (std::optional<double> v = settled_or_beyond_at(e, names, point)) return PyObj::flt(*v);
  return at_point_30_digits(e, names, point);
}

PyResult at_point_mpf(const PyObj& e, const PyObj& names, const PyObj& point) {
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(PyObj fn, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj y, py_call(fn, coords));
  std::optional<BigFloat> b = to_bigfloat(y);
  if (!b || !mpfr_number_p(b->get())) return PyErr::value(kNotFiniteText);
  return y;
}

}  // namespace ko::calculus
