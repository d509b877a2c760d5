// Newton's method: a fixed number of Newton-Raphson steps with the exact
// derivative at 30 digits, checked by replaying every step from the reported
// iterates. The 30-digit values keep their exponent beyond the doubles, so
// an iterate or f(x_n) there is handed on as its value, for the answer to
// refuse or note in words, and a root hit exactly (f(x_n) = 0) is told from
// a residual too small for the doubles, which is settled in balls at the
// iterate (30 digits of e^-x - 1e-300 near its root are all rounding).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/numerical/numerical.h"
#include "procedures/numerical/rounding_scale.h"
#include "procedures/steps.h"
#include "sym/ball_jets.h"
#include "sym/values.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"

namespace ko::calculus {

namespace {

using namespace steps;

constexpr int64_t kMaxIterations = 50;

// A finite 30-digit value as an output.
PyResult shown_value(const PyObj& v) {
  std::optional<BigFloat> big = to_bigfloat(v);
  if (!big || big->is_nan() || big->is_inf()) return PyErr::value("the result is not finite");
  return output_value(*big);
}

// The value of e at the iterate x (a 30-digit mpf, taken exactly), in balls.
sym::BallValue ball_at_iterate(const sym::Expr& e, const BigFloat& x, uint64_t p) {
  auto seed = [&](std::string_view name, uint64_t bits) -> std::optional<std::pair<Ball, Ball>> {
    if (name != "x") return std::nullopt;
    return std::make_pair(ball_of(x, bits), ball_of_si(1, bits));
  };
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(e, seed, 0, p);
  if (!jet.ok()) return jet.issue();
  return std::move(jet).value()[0];
}

// Bits of its own that a value taken at the working precision keeps for it
// to be taken as it is: a double's and more.
constexpr long kHeldBits = numerical::kScaleHeldBits;

// Whether the value of e at x in balls at p bits holds fewer than kHeldBits
// of its own bits (of 2^-1100 below that), or the balls at p bits cannot
// tell it at all (a divisor whose ball holds 0): the digits a p-bit
// evaluation gives are partly rounding (log(1 + x) - x at 1e-14 keeps 9 of
// 103 bits, and Newton's step from there half of x less 20 %; the slope of
// sin(x - 0.7)/(x - 0.7) at the double nearest 0.7 is a difference of
// terms of 2e16). Not where the balls find no value for another reason (a
// pole, a value that is not real); the p-bit road then says what it finds.
bool loses_digits_at(const sym::Expr& e, const BigFloat& x, uint64_t p) {
  const sym::BallValue v = ball_at_iterate(e, x, p);
  if (!v.ok()) return v.issue() == sym::BallIssue::Imprecise;
  const std::optional<long> excess = ball_excess_bits(v.value(), kHeldBits, sym::kSettledFloorExp);
  return excess && *excess > 0;
}

// f and f' at a point with their rounding scales.
struct StepScales {
  numerical::RoundingScale f, d;
};
std::optional<StepScales> step_scales(const PyObj& f, const PyObj& df, double x) {
  if (!f.is(Kind::Expr) || !df.is(Kind::Expr)) return std::nullopt;
  std::optional<numerical::RoundingScale> sf = numerical::rounding_scale_at(sym::expr_of(f), "x", x);
  if (!sf) return std::nullopt;
  std::optional<numerical::RoundingScale> sd = numerical::rounding_scale_at(sym::expr_of(df), "x", x);
  if (!sd) return std::nullopt;
  return StepScales{*sf, *sd};
}

// Whether the step x - fx/d = next, taken at p bits, holds its digits by
// the rounding scales of f and f' at x: f's rounding over |d|, d's
// carried through the quotient, and the roundings of the quotient and the
// difference (the step that lands far nearer 0 than x is the caller's).
bool step_holds(const StepScales& s, double x, double fx, double d, double next, uint64_t p) {
  if (!numerical::scale_holds(d, s.d.scale, p) || !std::isfinite(fx)) return false;
  const double r = std::fabs(fx / d);
  const double scale = (s.f.scale + r * s.d.scale) / std::fabs(d) + r + std::fabs(x) + std::fabs(next);
  return numerical::scale_holds(next, scale, p);
}

// A 30-digit value's nearest double (NaN where it has none).
double double_of(const PyObj& v) {
  const std::optional<BigFloat> big = to_bigfloat(v);
  return big ? nearest_double(*big) : NAN;
}

// f(x_n) as an output from its 30-digit value: that value where it is a
// normal double or 0 itself and holds its digits (by f's rounding scale at
// x_n, or where that tells nothing, loses_digits_at); where it does not (f
// at a converged iterate is the rounding of terms that cancel), below the
// normal doubles and past the 30-digit range, settled in balls at the
// iterate; a value past the balls' range too is finite but too large (e^x
// at 2.65e39).
PyResult shown_residual(const PyObj& e, const PyObj& x, const PyObj& f_last) {
  const std::optional<BigFloat> value = to_bigfloat(f_last);
  const bool finite = value && !value->is_nan() && !value->is_inf();
  const std::optional<BigFloat> at = to_bigfloat(x);
  if (!at || !e.is(Kind::Expr)) return shown_value(f_last);
  const sym::Expr& f = sym::expr_of(e);
  if (finite && (value->is_zero() || !(std::fabs(nearest_double(*value)) < DBL_MIN))) {
    const std::optional<numerical::RoundingScale> s = numerical::rounding_scale_at(f, "x", nearest_double(*at));
    const bool holds = s ? (value->is_zero() ? s->scale == 0
                                             : numerical::scale_holds(nearest_double(*value), s->scale, mp_get_prec()))
                         : !loses_digits_at(f, *at, mp_get_prec());
    if (holds) return shown_value(f_last);
  }
  auto attempt = [&](uint64_t p) { return ball_at_iterate(f, *at, p); };
  const sym::BallValue settled = settled_ball(attempt);
  if (settled.ok()) return shown_settled(settled.value(), attempt, [] { return false; });
  if (finite) return shown_value(f_last);
  if (settled.issue() == sym::BallIssue::Imprecise && value && value->is_inf())
    return output_past_range(value->sign_bit());
  return PyErr::value("the result is not finite");
}

// The iterate after x, x - f(x)/f'(x) as the 30-digit step `next` gave
// it, unless that step lost its digits: where it cancelled (landing far
// nearer 0 than x: from 1 to the root of x - 1e-320 the 30 digits give 0)
// or its terms did (the step from 1e-14 toward the double root of
// log(1 + x) - x, whose value there the 30 digits hold to 9 bits), the step
// `step` (an expression in x) is settled in balls at the exact x. A step
// that `holds` (step_holds) needs no balls to tell it keeps its digits.
PyResult unless_cancelled(const PyObj& step, const PyObj& x, PyObj next, bool holds) {
  const std::optional<BigFloat> from = to_bigfloat(x), to = to_bigfloat(next);
  if (!from || !to || from->is_zero() || !step.is(Kind::Expr)) return next;
  const sym::Expr& expr = sym::expr_of(step);
  const bool cancelled = to->is_zero() || mpfr_get_exp(to->get()) <= mpfr_get_exp(from->get()) - 30;
  if (!cancelled && (holds || !loses_digits_at(expr, *from, mp_get_prec()))) return next;
  auto attempt = [&](uint64_t p) { return ball_at_iterate(expr, *from, p); };
  const sym::BallValue settled = settled_ball(attempt);
  if (!settled.ok()) return next;
  return mpf_value(settled.value().mid);
}

}  // namespace

PyResult newton_method(PyArgs args) {
  const PyObj &f = args[0], &x0 = args[1];
  KO_TRY(PyObj n_obj, py_int(args[2]));
  KO_TRY(bool at_least_one, py_le(PyObj::integer(1), n_obj));
  bool in_range = at_least_one;
  if (at_least_one) {
    KO_TRY(in_range, py_le(n_obj, PyObj::integer(kMaxIterations)));
  }
  if (!in_range) return PyErr::value("the number of iterations must be between 1 and 50");
  KO_TRY(int64_t n, py_to_i64(n_obj));

  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x_sym, sym_x());
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj D, sympy("diff", {e, x_sym}));
  KO_TRY(PyObj ratio_expr, py_truediv(e, D));
  KO_TRY(PyObj step_expr, py_sub(x_sym, ratio_expr));

  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  // Compiled at 30 digits, so that a constant of f is its typed decimal
  // (1e-300 is 10^-300, not the double beside it, which would move the
  // root by 2.5e-17 and leave f(x_n) 2.5e-317 where it is 2.7e-324).
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj dF, hw("calculus:_compile", {D, names}));
  KO_TRY(PyObj x, mpf(x0));
  std::vector<PyObj> iterates;
  iterates.reserve(static_cast<size_t>(n));
  for (int64_t step = 0; step < n; ++step) {
    KO_TRY(PyObj d, call1(dF, x));
    if (py_eq(d, PyObj::integer(0))) {
      return PyErr::value("f'(x) = 0 at an iterate, so Newton's method cannot continue");
    }
    KO_TRY(PyObj fx, call1(F, x));
    // A step through a value past the 30-digit range (e^x at 2.65e39) has
    // no value to take.
    if (!shown_value(fx).ok() || !shown_value(d).ok()) return err_intermediate_too_large();
    KO_TRY(PyObj ratio, py_truediv(fx, d));
    KO_TRY(PyObj next, py_sub(x, ratio));
    const double at = double_of(x), to = double_of(next);
    const std::optional<StepScales> scales = step_scales(e, D, at);
    const bool holds = scales && step_holds(*scales, at, double_of(fx), double_of(d), to, mp_get_prec());
    KO_TRY(x, unless_cancelled(step_expr, x, std::move(next), holds));
    // An iterate beyond the double range (x0 = 1e-320 for x^2 - 2 jumps to
    // 1e320) is handed on as its value.
    KO_TRY(PyObj shown, shown_value(x));
    iterates.push_back(std::move(shown));
  }
  KO_TRY(PyObj f_last, call1(F, x));
  KO_TRY(PyObj f_x_n, shown_residual(e, x, f_last));
  KO_TRY(PyObj x_n, shown_value(x));
  return py_dict_new({{py_str_new("x_n"), std::move(x_n)},
                      {py_str_new("f_x_n"), std::move(f_x_n)},
                      {py_str_new("iterates"), py_list_new(std::move(iterates))}});
}

namespace {

// The replay of a step at 30 digits is right to about 1e-30 of the point it
// steps from: an iterate is judged in its own digits, down to 1e-20 of that
// point where it lands much nearer 0 (from 1 to a root at 1e-20).
PyResult step_residual(const PyObj& got, const PyObj& expected, const PyObj& from) {
  KO_TRY(double p, py_to_float(from));
  KO_TRY(double e, py_to_float(expected));
  return integral_residual(got, expected, std::max(std::fabs(e), 1e-20 * std::fabs(p)), 1e-10);
}

// The working precision at which the check replays a step from the double
// p: 30 digits, and where f or f' loses more than kTolerableLostBits of
// them to cancellation there (cancelled_bits_at: log(1 + x) - x at 1e-14
// loses 94), as many more bits and a margin, so that the replay holds the
// step in its own digits.
Result<uint64_t> replay_bits(const PyObj& e, const PyObj& d, double p, uint64_t base) {
  // A step whose rounding scales show it holds its digits at 30 digits
  // needs no probe; f's double there may be a rounding, whose size its
  // scale bounds.
  if (const std::optional<StepScales> s = step_scales(e, d, p)) {
    const double fx = std::fabs(s->f.value) + std::ldexp(s->f.scale, -50);
    if (step_holds(*s, p, fx, s->d.value, p - s->f.value / s->d.value, base)) return base;
  }
  const std::vector<std::string> names{"x"};
  const std::vector<std::vector<double>> point{{p}};
  KO_TRY(uint64_t lost_f, cancelled_bits_at(e, names, point));
  KO_TRY(uint64_t lost_d, cancelled_bits_at(d, names, point));
  const uint64_t lost = std::max(lost_f, lost_d);
  return lost > kTolerableLostBits ? base + lost + kLostBitsMargin : base;
}

// Whether the step `replay` takes from the double beside `from`, on either
// side, lands past the check's tolerance from `expected`, its landing from
// `from` itself: tan(x) - 1e10 from 1.5 leaps to 5e7, where a step moves by
// 1e10 times what its start does, and no replay from the reported doubles
// confirms the steps after it.
Result<bool> step_depends_on_rounding(const std::function<PyResult(const PyObj&)>& replay, const PyObj& expected,
                                      double from) {
  for (double beside : {std::nextafter(from, INFINITY), std::nextafter(from, -INFINITY)}) {
    if (!std::isfinite(beside)) continue;
    PyResult moved = replay(PyObj::flt(beside));
    if (!moved.ok()) {
      if (moved.err() == err_work_limit()) return moved.err();
      continue;
    }
    KO_TRY(PyObj r, step_residual(*moved, expected, PyObj::flt(from)));
    KO_TRY(double residual, py_to_float(r));
    if (!(residual <= kAcceptResidual)) return true;
  }
  return false;
}

}  // namespace

PyResult residual_newton_method(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj x0, item(inputs, "x0"));
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj x_sym, sym_x());
  KO_TRY(PyObj D, sympy("diff", {e, x_sym}));
  KO_TRY(PyObj its, item(outputs, "iterates"));

  // Each step is replayed from the reported double, not the 30-digit value.
  KO_TRY(PyObj head, py_slice(its, std::nullopt, -1));
  KO_TRY(PyObj starts, py_add(py_list_new({x0}), head));
  KO_TRY(PyObj pairs, py_zip(starts, its));
  std::vector<PyObj> residuals;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    const uint64_t base = mp_get_prec();
    KO_TRY(PyObj F30, hw("calculus:_compile", {e, names}));
    KO_TRY(std::vector<PyObj> steps, py_iterate(pairs));
    residuals.reserve(steps.size() + 1);
    for (const PyObj& pair : steps) {
      KO_TRY(std::vector<PyObj> kn, unpack(pair, 2));
      KO_TRY(double from, py_to_float(kn[0]));
      KO_TRY(uint64_t bits, replay_bits(e, D, from, base));
      mp_set_prec(bits);
      // Compiled at the replay's bits, whose constants it rounds there.
      PyObj F = F30;
      if (bits != base) {
        KO_TRY(F, hw("calculus:_compile", {e, names}));
      }
      // The step replayed from a double at the replay's bits.
      auto replay = [&](const PyObj& from_obj) -> PyResult {
        KO_TRY(PyObj p, mpf(from_obj));
        KO_TRY(PyObj at_v, mpf(from_obj));
        KO_TRY(PyObj v, call1(F, at_v));
        KO_TRY(PyObj at_s, mpf(from_obj));
        KO_TRY(PyObj s, mpmath("diff", {F, at_s}));
        KO_TRY(PyObj ratio, py_truediv(v, s));
        KO_TRY(PyObj next, py_sub(p, ratio));
        return py_float(next);
      };
      KO_TRY(PyObj expected, replay(kn[0]));
      KO_TRY(PyObj r, step_residual(kn[1], expected, kn[0]));
      KO_TRY(double residual, py_to_float(r));
      if (!(residual <= kAcceptResidual)) {
        KO_TRY(bool depends, step_depends_on_rounding(replay, expected, from));
        if (depends) return hw::err_unverified_iterates();
      }
      residuals.push_back(std::move(r));
      mp_set_prec(base);
    }
  }
  KO_TRY(PyObj last_iterate, py_getitem(its, PyObj::integer(-1)));
  KO_TRY(PyObj x_n, item(outputs, "x_n"));
  KO_TRY(PyObj last, settled_residual(last_iterate, x_n, 0.0));
  residuals.push_back(std::move(last));
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
