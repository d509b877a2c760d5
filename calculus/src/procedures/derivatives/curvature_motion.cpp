// The curvature of a graph and the velocity and acceleration of a position,
// from exact first and second derivatives evaluated at the point, settled in
// balls where 30 digits do not hold them (tanh'' at 30 is 1 - tanh^2 times
// tanh, some 1e-25 out of terms near 1). A value below the normal doubles
// that is not 0 is refused, not shown as 0. The checks take the derivatives
// from Taylor jets settled in balls and judge each value in its own digits.
#include <cfloat>
#include <cmath>

#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/ops.h"

namespace ko::calculus {

using namespace steps;

namespace {

// |f''| / (1 + f'^2)^1.5. Where (1 + f'^2)^1.5 leaves the double range (f'
// beyond about 5.6e102) the same quotient is formed with f' scaled out,
// |f''| / m / m / m / ((1/m)^2 + (f'/m)^2)^1.5 with m = |f'|, whose every
// step is at least the result. A curvature below the normal doubles has lost
// its digits (and its radius would overflow): refused.
PyResult curvature_value(const PyObj& fp_in, const PyObj& fpp_in) {
  KO_TRY(double fp, py_to_float(fp_in));
  KO_TRY(double fpp, py_to_float(fpp_in));
  double kappa = std::fabs(fpp) / std::pow(1 + fp * fp, 1.5);
  if (!std::isfinite(std::pow(1 + fp * fp, 1.5))) {
    const double m = std::fabs(fp), u = fp / m, v = 1 / m;
    kappa = std::fabs(fpp) / m / m / m / std::pow(u * u + v * v, 1.5);
  }
  if (fpp != 0 && !(kappa >= DBL_MIN)) return PyErr::value("the curvature is too small for double precision");
  return PyObj::flt(kappa);
}

}  // namespace

PyResult curvature(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_CHECK(at(e, x, a));
  KO_TRY(PyObj d1, sympy("diff", {e, x}));
  KO_TRY(PyObj fp, at_settled(d1, x, a));
  KO_TRY(PyObj d2, sympy("diff", {e, x, PyObj::integer(2)}));
  // The curvature is at most |f''(a)|: an f'' below the normal doubles that
  // is not 0 leaves it there too.
  KO_TRY(PyObj fpp, at_settled(d2, x, a, "the curvature"));
  KO_TRY(PyObj kappa, curvature_value(fp, fpp));
  KO_TRY(bool positive, py_lt(PyObj::integer(0), kappa));
  if (!positive) return dict({{"curvature", kappa}});
  KO_TRY(PyObj radius, py_truediv(PyObj::integer(1), kappa));
  return dict({{"curvature", kappa}, {"radius_of_curvature", radius}});
}

PyResult velocity_acceleration(PyArgs args) {
  const PyObj& s = args[0];
  const PyObj& t0 = args[1];
  KO_TRY(PyObj e, parse(s, names_of({"t"})));
  KO_TRY(PyObj t, sym_t());
  KO_CHECK(at(e, t, t0));
  KO_TRY(PyObj ds, sympy("diff", {e, t}));
  KO_TRY(PyObj dds, sympy("diff", {e, t, PyObj::integer(2)}));
  KO_TRY(PyObj velocity, at_settled(ds, t, t0, "the velocity"));
  KO_TRY(PyObj acceleration, at_settled(dds, t, t0, "the acceleration"));
  KO_TRY(PyObj speed, py_abs(velocity));
  KO_TRY(PyObj position, at_settled(e, t, t0, "the position"));
  return dict({{"velocity", velocity}, {"acceleration", acceleration}, {"speed", speed}, {"position", position}});
}

PyResult residual_curvature(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "curvature"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(DerivativeReference second, derivative_reference(f, a, 2, PyObj::none()));
  KO_TRY(DerivativeReference first, derivative_reference(f, a, 1, PyObj::none()));
  KO_TRY(PyObj ref, curvature_value(first.value, second.value));
  return reference_residual(got, {ref, first.settled && second.settled}, 1e-11);
}

PyResult residual_velocity_acceleration(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj s, item(inputs, "s"));
  KO_TRY(PyObj t0, item(inputs, "t0"));
  const PyObj names = names_of({"t"});
  KO_TRY(PyObj velocity, item(outputs, "velocity"));
  KO_TRY(DerivativeReference v_ref, derivative_reference(s, t0, 1, names));
  KO_TRY(PyObj r1, reference_residual(velocity, v_ref, 1e-12));
  KO_TRY(PyObj acceleration, item(outputs, "acceleration"));
  KO_TRY(DerivativeReference a_ref, derivative_reference(s, t0, 2, names));
  KO_TRY(PyObj r2, reference_residual(acceleration, a_ref, 1e-11));
  return max_or_zero(py_tuple_new({r1, r2}));
}

}  // namespace ko::calculus
