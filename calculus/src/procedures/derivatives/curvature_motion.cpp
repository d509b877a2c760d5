// The curvature of a graph and the velocity and acceleration of a position,
// from exact first and second derivatives evaluated at the point, settled in
// balls where 30 digits do not hold them (tanh'' at 30 is 1 - tanh^2 times
// tanh, some 1e-25 out of terms near 1). The curvature and its radius are
// formed in balls from the derivatives' balls and settled as a whole, so
// that f'' past the largest double on the way (sqrt(x) at 1e-310, whose
// curvature is 2) is no obstacle, and the quotient is rounded once. A value
// beyond the doubles is handed on as its settled value, for the answer to
// refuse or note in words. The checks take the derivatives from Taylor jets
// settled in balls and judge each value in its own digits.
#include <cfloat>
#include <cmath>
#include <optional>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/ops.h"
#include "sym/values.h"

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

// (1 + f'^2)^1.5 in balls, whose exponents have room for f' far past the
// doubles; its square root taken as e^(log / 2).
BallValue bend_denominator_ball(const Ball& fp, uint64_t p) {
  const Ball u = ball_add(ball_of_si(1, p), ball_mul(fp, fp, p), p);
  std::optional<Ball> log_u = ball_apply(BallFn::Log, u, p);
  if (!log_u) return sym::BallIssue::Imprecise;
  std::optional<Ball> root = ball_apply(BallFn::Exp, ball_div_ui(*log_u, 2, p), p);
  if (!root) return sym::BallIssue::Imprecise;
  return ball_mul(u, *root, p);
}

// f'' / (1 + f'^2)^1.5 in balls: the curvature with the sign of f''.
BallValue signed_curvature_ball(const Ball& fp, const Ball& fpp, uint64_t p) {
  BallValue den = bend_denominator_ball(fp, p);
  if (!den.ok()) return den;
  std::optional<Ball> per_den = ball_recip(den.value(), p);
  if (!per_den) return sym::BallIssue::Imprecise;
  return ball_mul(fpp, *per_den, p);
}

// (1 + f'^2)^1.5 / f'': the radius with the sign of f''; Imprecise while the
// ball of f'' holds 0.
BallValue signed_radius_ball(const Ball& fp, const Ball& fpp, uint64_t p) {
  BallValue den = bend_denominator_ball(fp, p);
  if (!den.ok()) return den;
  std::optional<Ball> per_fpp = ball_recip(fpp, p);
  if (!per_fpp) return sym::BallIssue::Imprecise;
  return ball_mul(den.value(), *per_fpp, p);
}

// The first and second derivatives of f at a from its Taylor jet in balls.
struct SlopeAndBend {
  Ball fp, fpp;
};
sym::EvalResult<SlopeAndBend, sym::BallIssue> jet_derivatives(const sym::Expr& f, const TypedNumber& a, uint64_t p) {
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = ball_jet_at(f, "x", a, 2, p);
  if (!jet.ok()) return jet.issue();
  sym::BallJet j = std::move(jet).value();
  return SlopeAndBend{std::move(j[1]), ball_mul_si(j[2], 2, p)};
}

// The same from the exact derivative expressions d1 and d2.
sym::EvalResult<SlopeAndBend, sym::BallIssue> exact_derivatives(const PyObj& d1, const PyObj& d2,
                                                                 const TypedNumber& a, uint64_t p) {
  BallValue fp = ball_value_at(sym::expr_of(d1), a, p);
  if (!fp.ok()) return fp.issue();
  BallValue fpp = ball_value_at(sym::expr_of(d2), a, p);
  if (!fpp.ok()) return fpp.issue();
  return SlopeAndBend{std::move(fp).value(), std::move(fpp).value()};
}

using BendBall = BallValue (*)(const Ball& fp, const Ball& fpp, uint64_t p);

// An attempt of `bend` from the derivatives that `derivatives` gives.
template <typename Derivatives>
auto bend_attempt(Derivatives derivatives, BendBall bend) {
  return [derivatives, bend](uint64_t p) -> BallValue {
    sym::EvalResult<SlopeAndBend, sym::BallIssue> d = derivatives(p);
    if (!d.ok()) return d.issue();
    return bend(d.value().fp, d.value().fpp, p);
  };
}

// The curvature and its radius settled in balls from the exact derivatives
// d1, d2 at a, each rounded once; the radius only where the curvature is not
// 0. Nothing where the balls cannot take d1 or d2 there.
std::optional<PyResult> curvature_in_balls(const PyObj& d1, const PyObj& d2, const PyObj& a) {
  const Result<TypedNumber> a_value = TypedNumber::of(a);
  if (!d1.is(Kind::Expr) || !d2.is(Kind::Expr) || !a_value.ok()) return std::nullopt;
  const TypedNumber& at = *a_value;
  auto derivatives = [&](uint64_t p) { return exact_derivatives(d1, d2, at, p); };
  auto kappa_attempt = bend_attempt(derivatives, signed_curvature_ball);
  const sym::BallValue kappa_ball = settled_ball(kappa_attempt);
  if (!kappa_ball.ok()) return std::nullopt;
  const PyObj names = names_of({"x"});
  const PyObj point = py_tuple_new({a});
  auto flat = [&] { return exactly_zero_at(d2, names, point); };
  PyResult signed_kappa = shown_settled(kappa_ball.value(), kappa_attempt, flat);
  if (!signed_kappa.ok()) return signed_kappa;
  PyResult kappa = output_abs(*signed_kappa);
  if (!kappa.ok()) return kappa;
  if (!is_beyond_doubles(*kappa) && kappa->as_float() == 0) return dict({{"curvature", *kappa}});
  auto radius_attempt = bend_attempt(derivatives, signed_radius_ball);
  const sym::BallValue radius_ball = settled_ball(radius_attempt);
  if (!radius_ball.ok()) return std::nullopt;
  PyResult signed_radius = shown_settled(radius_ball.value(), radius_attempt, [] { return false; });
  if (!signed_radius.ok()) return signed_radius;
  PyResult radius = output_abs(*signed_radius);
  if (!radius.ok()) return radius;
  return dict({{"curvature", *kappa}, {"radius_of_curvature", *radius}});
}

}  // namespace

PyResult curvature(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_CHECK(defined_at(e, x, a));
  KO_TRY(PyObj d1, sympy("diff", {e, x}));
  KO_TRY(PyObj d2, sympy("diff", {e, x, PyObj::integer(2)}));
  if (std::optional<PyResult> settled = curvature_in_balls(d1, d2, a)) return std::move(*settled);
  // Where the balls cannot take the derivatives, their 30-digit values.
  KO_TRY(PyObj fp, at_shown(d1, x, a));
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
  // The curvature settled in balls from f's own Taylor jet, a route apart
  // from the symbolic derivatives.
  KO_TRY(sym::Expr fe, hw::parse_expr_with_names(f, nullptr));
  KO_TRY(TypedNumber at, TypedNumber::of(a));
  auto derivatives = [&](uint64_t p) { return jet_derivatives(fe, at, p); };
  const sym::EvalResult<double, sym::BallIssue> kappa =
      sym::sym_settle(bend_attempt(derivatives, signed_curvature_ball));
  if (kappa.ok() || kappa.issue() == sym::BallIssue::Imprecise) {
    KO_TRY(double ref, settled_reference(kappa));
    return settled_residual(got, PyObj::flt(std::fabs(ref)), 1e-11);
  }
  // Where f has no jet there (x^1.5 at 0), from the derivatives' references.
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
