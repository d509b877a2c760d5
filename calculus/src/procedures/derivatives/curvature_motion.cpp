// The curvature of a graph and the velocity and acceleration of a position,
// from exact first and second derivatives evaluated at the point, settled in
// balls where 30 digits do not hold them (tanh'' at 30 is 1 - tanh^2 times
// tanh, some 1e-25 out of terms near 1). A value beyond the doubles is
// handed on as its settled value, for the answer to refuse or note in words.
// The checks take the derivatives from Taylor jets settled in balls and
// judge each value in its own digits.
#include <cfloat>
#include <cmath>
#include <optional>

#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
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
// step is at least the result.
Result<double> curvature_in_doubles(double fp, double fpp) {
  double kappa = std::fabs(fpp) / std::pow(1 + fp * fp, 1.5);
  if (!std::isfinite(std::pow(1 + fp * fp, 1.5))) {
    const double m = std::fabs(fp), u = fp / m, v = 1 / m;
    kappa = std::fabs(fpp) / m / m / m / std::pow(u * u + v * v, 1.5);
  }
  return kappa;
}

// The same in big floats, whose exponents reach far beyond the doubles'.
BigFloat curvature_in_big_floats(const BigFloat& fp, const BigFloat& fpp) {
  constexpr uint64_t kBits = 128;
  BigFloat den(kBits), kappa(kBits);
  mpfr_sqr(den.get(), fp.get(), MPFR_RNDN);
  mpfr_add_ui(den.get(), den.get(), 1, MPFR_RNDN);
  mpfr_pow_ui(kappa.get(), den.get(), 3, MPFR_RNDN);
  mpfr_sqrt(den.get(), kappa.get(), MPFR_RNDN);
  mpfr_abs(kappa.get(), fpp.get(), MPFR_RNDN);
  mpfr_div(kappa.get(), kappa.get(), den.get(), MPFR_RNDN);
  return kappa;
}

// The curvature as an output: in doubles where f', f'' and the curvature
// are doubles and the curvature a normal one, otherwise in big floats,
// handed on beyond the doubles (a curvature of 1.2e-618 is shown as 0 with
// a note, if its radius, 8e617, did not refuse the answer).
PyResult curvature_value(const PyObj& fp_in, const PyObj& fpp_in) {
  if (!is_beyond_doubles(fp_in) && !is_beyond_doubles(fpp_in)) {
    KO_TRY(double fp, py_to_float(fp_in));
    KO_TRY(double fpp, py_to_float(fpp_in));
    KO_TRY(double kappa, curvature_in_doubles(fp, fpp));
    if (fpp == 0 || kappa >= DBL_MIN) return PyObj::flt(kappa);
  }
  const std::optional<BigFloat> fp = to_bigfloat(fp_in), fpp = to_bigfloat(fpp_in);
  if (!fp || !fpp) return PyErr::type("the derivatives are not numbers");
  return output_value(curvature_in_big_floats(*fp, *fpp));
}

// 1/kappa for kappa > 0, handed on beyond the doubles.
PyResult radius_of(const PyObj& kappa) {
  if (!is_beyond_doubles(kappa)) return py_truediv(PyObj::integer(1), kappa);
  BigFloat radius(128);
  mpfr_ui_div(radius.get(), 1, mpf_of(kappa).get(), MPFR_RNDN);
  return output_value(radius);
}

}  // namespace

PyResult curvature(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_CHECK(defined_at(e, x, a));
  KO_TRY(PyObj d1, sympy("diff", {e, x}));
  KO_TRY(PyObj fp, at_shown(d1, x, a));
  KO_TRY(PyObj d2, sympy("diff", {e, x, PyObj::integer(2)}));
  KO_TRY(PyObj fpp, at_shown(d2, x, a));
  KO_TRY(PyObj kappa, curvature_value(fp, fpp));
  if (!is_beyond_doubles(kappa) && kappa.as_float() == 0) return dict({{"curvature", kappa}});
  KO_TRY(PyObj radius, radius_of(kappa));
  return dict({{"curvature", kappa}, {"radius_of_curvature", radius}});
}

PyResult velocity_acceleration(PyArgs args) {
  const PyObj& s = args[0];
  const PyObj& t0 = args[1];
  KO_TRY(PyObj e, parse(s, names_of({"t"})));
  KO_TRY(PyObj t, sym_t());
  KO_CHECK(defined_at(e, t, t0));
  KO_TRY(PyObj ds, sympy("diff", {e, t}));
  KO_TRY(PyObj dds, sympy("diff", {e, t, PyObj::integer(2)}));
  KO_TRY(PyObj velocity, at_shown(ds, t, t0));
  KO_TRY(PyObj acceleration, at_shown(dds, t, t0));
  KO_TRY(PyObj speed, output_abs(velocity));
  KO_TRY(PyObj position, at_shown(e, t, t0));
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
