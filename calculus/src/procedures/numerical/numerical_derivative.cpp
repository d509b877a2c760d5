// Difference quotients: a forward, backward or central quotient of f at the
// exact points a + h, a, a - h, settled in balls to every digit it keeps
// past the cancellation of nearby values (and of f's own terms), or at 30
// digits and more where the balls cannot evaluate f, beside the exact
// derivative with its digits settled. The check compares the exact value
// with a Taylor-series derivative in doubles and judges the quotient against
// the balls' settled one on its own scale; where the balls give nothing it
// replays the quotient in doubles, allowing the rounding that a small step
// magnifies, or in big floats where the doubles cannot judge it.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/numerical/cubature.h"
#include "procedures/numerical/numerical.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

namespace {

using namespace steps;

PyObj arg_or_none(PyArgs args, size_t i) { return i < args.size() ? args[i] : PyObj::none(); }

// (F(a + h) - F(a)) / h, with F(a + h) evaluated first.
PyResult forward_quotient(const PyObj& F, const PyObj& a, const PyObj& h) {
  KO_TRY(PyObj ah, py_add(a, h));
  KO_TRY(PyObj f_right, call1(F, ah));
  KO_TRY(PyObj f_mid, call1(F, a));
  KO_TRY(PyObj diff, py_sub(f_right, f_mid));
  return py_truediv(diff, h);
}

// (F(a) - F(a - h)) / h, with F(a) evaluated first.
PyResult backward_quotient(const PyObj& F, const PyObj& a, const PyObj& h) {
  KO_TRY(PyObj f_mid, call1(F, a));
  KO_TRY(PyObj ah, py_sub(a, h));
  KO_TRY(PyObj f_left, call1(F, ah));
  KO_TRY(PyObj diff, py_sub(f_mid, f_left));
  return py_truediv(diff, h);
}

// (F(a + h) - F(a - h)) / (2 * h), with F(a + h) evaluated first.
PyResult central_quotient(const PyObj& F, const PyObj& a, const PyObj& h) {
  KO_TRY(PyObj right, py_add(a, h));
  KO_TRY(PyObj f_right, call1(F, right));
  KO_TRY(PyObj left, py_sub(a, h));
  KO_TRY(PyObj f_left, call1(F, left));
  KO_TRY(PyObj diff, py_sub(f_right, f_left));
  KO_TRY(PyObj twice, py_mul(PyObj::integer(2), h));
  return py_truediv(diff, twice);
}

// The method's quotient of the expression e at a with step h, in big floats
// of `digits` decimal digits. e is compiled at those digits, so that its
// decimal constants are read as written (0.1 as 1/10, not the double
// nearest it, which sin(0.1 x) at 1e20 magnifies into another value).
PyResult quotient_at_digits(const PyObj& e, const PyObj& a, const PyObj& h, const PyObj& method, int64_t digits) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(digits)));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj A, mpf(a));
  KO_TRY(PyObj H, mpf(h));
  if (py_eq(method, py_str_new("forward"))) return forward_quotient(F, A, H);
  if (py_eq(method, py_str_new("backward"))) return backward_quotient(F, A, H);
  return central_quotient(F, A, H);
}

// The digits a quotient starts from: 30, and as many more as the sizes of a
// and h lie apart, so that a +- h keeps the digits of both and the
// difference of f at points so near (or so far) keeps 30 of its own.
int64_t start_digits(const PyObj& a_in, const PyObj& h_in) {
  auto a = py_to_float(a_in);
  auto h = py_to_float(h_in);
  if (!a.ok() || !h.ok() || !(*a != 0) || !(*h != 0) || !std::isfinite(*a) || !std::isfinite(*h)) return 30;
  return 30 + static_cast<int64_t>(std::ceil(std::fabs(std::log10(std::fabs(*h)) - std::log10(std::fabs(*a)))));
}

constexpr int64_t kMaxQuotientDigits = 4000;

// The quotient at the first of `digits`, twice that, four times that ...
// (up to kMaxQuotientDigits) that one 20 digits finer confirms to 1e-20 of
// its own size (or equals: an exact 0); none when no precision settles it.
// The comparison is relative because a quotient far below 1 (the slope of
// sech(x)^2 near 40, about 1e-32) is made of f's values that 30 digits lose
// entirely: two such roundings agree to 1e-20 absolutely while sharing no
// digit.
std::optional<PyObj> settled_quotient(const PyObj& e, const PyObj& a, const PyObj& h, const PyObj& method,
                                      int64_t digits, PyErr* failure) {
  for (; digits <= kMaxQuotientDigits; digits *= 2) {
    PyResult q = quotient_at_digits(e, a, h, method, digits);
    PyResult finer = q.ok() ? quotient_at_digits(e, a, h, method, digits + 20) : q;
    if (!finer.ok()) {
      *failure = std::move(finer).err();
      return std::nullopt;
    }
    auto coarse_d = py_to_float(*q);
    auto finer_d = py_to_float(*finer);
    if (!coarse_d.ok() || !finer_d.ok()) break;
    if (!std::isfinite(*coarse_d)) return *q;  // beyond the doubles: refused by the caller
    if (std::fabs(*coarse_d - *finer_d) <= 1e-20 * std::fabs(*finer_d)) return *q;
  }
  *failure = PyErr::value("the difference quotient does not settle at any working precision for this step h");
  return std::nullopt;
}

// The points of a method's quotient as multiples of h from a (hi first, as
// the quotient evaluates them) and its divisor as a multiple of h.
struct Stencil {
  long hi, lo;
  unsigned long width;
};

// The stencil the method names; none for a name that is not a method.
std::optional<Stencil> stencil_named(const PyObj& method) {
  if (py_eq(method, py_str_new("forward"))) return Stencil{1, 0, 1};
  if (py_eq(method, py_str_new("backward"))) return Stencil{0, -1, 1};
  if (py_eq(method, py_str_new("central"))) return Stencil{1, -1, 2};
  return std::nullopt;
}

// x = a + k h for doubles a and h: the ball of their exact sum, which p bits
// hold once they reach from the larger to the last bit of the smaller (a
// narrower p gives a ball as wide as the sum's rounding, and the settling
// asks for more bits).
struct StepSeed {
  double a, h;
  long k;
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view name, uint64_t p) const {
    if (name != "x") return std::nullopt;
    Ball x = ball_add(ball_of_d(a, p), ball_mul_si(ball_of_d(h, p), k, p), p);
    return std::make_pair(std::move(x), ball_of_si(1, p));
  }
};

sym::BallValue ball_value_at_step(const sym::Expr& f, const StepSeed& seed, uint64_t p) {
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(f, seed, 0, p);
  if (!jet.ok()) return jet.issue();
  return std::move(jet).value()[0];
}

// The stencil's quotient of f at a with step h > 0, in balls at p bits.
sym::BallValue ball_quotient(const sym::Expr& f, double a, double h, Stencil s, uint64_t p) {
  sym::BallValue hi = ball_value_at_step(f, StepSeed{a, h, s.hi}, p);
  if (!hi.ok()) return hi;
  sym::BallValue lo = ball_value_at_step(f, StepSeed{a, h, s.lo}, p);
  if (!lo.ok()) return lo;
  std::optional<Ball> per_h = ball_recip(ball_of_d(h, p), p);
  if (!per_h) return sym::BallIssue::Imprecise;
  return ball_div_ui(ball_mul(ball_sub(hi.value(), lo.value(), p), *per_h, p), s.width, p);
}

// The quotient settled to every digit a double holds: a difference of f at
// nearby points, or of f's own terms that cancel (1 - tanh(x)^2 near 40,
// sqrt(x^2 + 1) - x near 1e15), keeps what survives in any number of bits.
// An issue where the balls cannot evaluate f there or do not settle, or a
// or h is not a finite number.
sym::EvalResult<double, sym::BallIssue> settled_ball_quotient(const sym::Expr& f, const PyObj& a_in,
                                                              const PyObj& h_in, Stencil s) {
  Result<double> a = py_to_float(a_in), h = py_to_float(h_in);
  if (!a.ok() || !h.ok() || !std::isfinite(*a) || !std::isfinite(*h)) return sym::BallIssue::Undefined;
  return sym::sym_settle([&](uint64_t p) { return ball_quotient(f, *a, *h, s, p); });
}

// A function value holding the inputs dict: called with (f, a, h) it forms
// the quotient the inputs' method names (a Key error for any other method),
// and only that one, so that a point only another method would use (f(0)
// for 1/x at 0.05 forward with h = 0.05) cannot fail the replay.
PyObj difference_quotient_fn(const PyObj& inputs) {
  return py_function_new([inputs](PyArgs args) -> PyResult {
    const PyObj F = arg_or_none(args, 0), a = arg_or_none(args, 1), h = arg_or_none(args, 2);
    KO_TRY(PyObj method, item(inputs, "method"));
    if (py_eq(method, py_str_new("forward"))) return forward_quotient(F, a, h);
    if (py_eq(method, py_str_new("backward"))) return backward_quotient(F, a, h);
    if (py_eq(method, py_str_new("central"))) return central_quotient(F, a, h);
    return PyErr::key(py_repr(method));
  });
}

// What the double replay of the quotient may differ from the 30-digit one:
// the rounding of f at the method's points and of a +- h themselves, which
// the division by h magnifies (about 2.2e-16 |f| / h), with a margin of four.
PyResult replay_rounding(const PyObj& fn, const PyObj& a_in, const PyObj& h_in, const PyObj& method,
                         const PyObj& q_in) {
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double h, py_to_float(h_in));
  KO_TRY(double q, py_to_float(q_in));
  const bool forward = py_eq(method, py_str_new("forward")), backward = py_eq(method, py_str_new("backward"));
  double size = 0;
  for (double x : {a - h, a, a + h}) {
    if ((forward && x < a) || (backward && x > a)) continue;
    KO_TRY(PyObj y, call1(fn, PyObj::flt(x)));
    KO_TRY(double v, py_to_float(y));
    size = std::max(size, std::fabs(v));
  }
  const double step = forward || backward ? h : 2 * h;
  constexpr double eps = 0x1p-52;
  return PyObj::flt(4 * eps * (2 * size + std::fabs(q) * (std::fabs(a) + h)) / step);
}

// The method's quotient again in doubles, within the rounding that replay
// carries; where that rounding (a tiny step) or an overflow leaves the
// doubles unable to judge to the check's threshold, or where they disagree
// (f magnifies the rounding of its own argument, as sin(1e300 x) does far
// past what the allowance counts), the quotient again in big
// floats settled from twice the procedure's starting digits.
PyResult replay_residual(const PyObj& inputs, const PyObj& approximation) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj h, item(inputs, "h"));
  KO_TRY(PyObj method, item(inputs, "method"));
  PyObj quotient_fn = difference_quotient_fn(inputs);
  KO_TRY(PyObj g, parse(f));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, compile_double(g, names));
  const PyObj quotient_args[] = {fn, a, h};
  PyResult q = py_call(quotient_fn, quotient_args);
  if (!q.ok() && q.err().kind != ErrKind::Value) return std::move(q).err();
  if (q.ok()) {
    KO_TRY(PyObj rounding, replay_rounding(fn, a, h, method, *q));
    KO_TRY(double q_size, py_to_float(*q));
    const double allowance = rounding.as_float() / std::max(1.0, std::fabs(q_size));
    if (std::isfinite(q_size) && allowance <= kAcceptResidual) {
      KO_TRY(PyObj r, rel_residual(approximation, *q, kAcceptResidual + allowance));
      KO_TRY(double judged, py_to_float(r));
      if (judged <= kAcceptResidual) return r;
    }
  }
  PyErr failure;
  std::optional<PyObj> reference = settled_quotient(g, a, h, method, 2 * start_digits(a, h), &failure);
  if (!reference) return hw::err_unverified();
  return rel_residual(approximation, *reference, 1e-12);
}

// The method's quotient of e at a with step h as an output: settled in
// balls, or where the balls cannot evaluate f at a point (a function they do
// not know, a pole, a value past their range) or do not settle, in big
// floats at rising digits, with the errors of that evaluation. A quotient
// beyond the doubles is handed on as its settled value.
PyResult quotient_of(const PyObj& e, const PyObj& a, const PyObj& h, const PyObj& method) {
  KO_TRY(sym::Expr f, hw::expr_from_value(e));
  const Stencil stencil = stencil_named(method).value_or(Stencil{1, -1, 2});
  Result<double> ad = py_to_float(a), hd = py_to_float(h);
  if (ad.ok() && hd.ok() && std::isfinite(*ad) && std::isfinite(*hd)) {
    auto attempt = [&](uint64_t p) { return ball_quotient(f, *ad, *hd, stencil, p); };
    const sym::BallValue q = settled_ball(attempt);
    if (q.ok()) return shown_settled(q.value(), attempt, [] { return false; });
  }
  PyErr failure;
  std::optional<PyObj> mp_q = settled_quotient(e, a, h, method, start_digits(a, h), &failure);
  if (!mp_q) return failure;
  if (std::optional<BigFloat> wide = mp_q->is(Kind::Mpf) ? to_bigfloat(*mp_q) : std::nullopt)
    return output_value(*wide);
  return require_finite(*mp_q, "the result");
}

// approximation - exact as shown: in doubles from doubles, else in big
// floats, whose difference of two values below the doubles stays there.
PyResult shown_difference(const PyObj& approximation, const PyObj& exact) {
  if (!is_beyond_doubles(approximation) && !is_beyond_doubles(exact)) return py_sub(approximation, exact);
  const std::optional<BigFloat> x = to_bigfloat(approximation), y = to_bigfloat(exact);
  if (!x || !y) return PyErr::type("a number is required");
  BigFloat d(std::max<uint64_t>(x->prec(), y->prec()) + 64);
  mpfr_sub(d.get(), x->get(), y->get(), MPFR_RNDN);
  return output_value(d);
}

// The approximation against the quotient settled in balls from a fresh
// reading of the text, on the quotient's own scale (a slope of 1e-32 must be
// right in its own digits); where the balls give nothing, the replay in
// doubles or big floats. A name that is not a method is a Key error.
PyResult quotient_residual(const PyObj& inputs, const PyObj& approximation) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj h, item(inputs, "h"));
  KO_TRY(PyObj method, item(inputs, "method"));
  std::optional<Stencil> stencil = stencil_named(method);
  if (!stencil) return PyErr::key(py_repr(method));
  KO_TRY(sym::Expr fe, hw::parse_expr_with_names(f, nullptr));
  sym::EvalResult<double, sym::BallIssue> reference = settled_ball_quotient(fe, a, h, *stencil);
  if (reference.ok() && std::isfinite(reference.value()))
    return settled_residual(approximation, PyObj::flt(reference.value()), 1e-12);
  return replay_residual(inputs, approximation);
}

}  // namespace

PyResult numerical_derivative(PyArgs args) {
  const PyObj &f = args[0], &a = args[1], &h = args[2], &method = args[3];
  KO_TRY(bool positive, py_lt(PyObj::integer(0), h));
  if (!positive) return PyErr::value("the step h must be positive");
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x_sym, sym_x());

  KO_TRY(PyObj approximation, quotient_of(e, a, h, method));
  KO_TRY(PyObj D, sympy("diff", {e, x_sym}));
  KO_TRY(PyObj exact, at_shown(D, x_sym, a));
  KO_TRY(PyObj error, shown_difference(approximation, exact));
  return py_dict_new({{py_str_new("approximation"), std::move(approximation)},
                      {py_str_new("exact"), std::move(exact)},
                      {py_str_new("error"), std::move(error)}});
}

PyResult residual_numerical_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj exact_got, item(outputs, "exact"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj exact_check, hw("calculus:_mp_diff", {f, a}));
  // Where f is smooth at a the reference is settled in balls and the
  // derivative judged in its own digits; where it is not (x^1.5 at 0) the
  // reference is a one-sided estimate, right to the tolerance.
  KO_TRY(sym::Expr fe, hw::parse_expr_with_names(f, nullptr));
  KO_TRY(double at, py_to_float(a));
  const bool smooth = hw::jet_derivative(fe, "x", at, 1).ok();
  KO_TRY(PyObj r1, smooth ? settled_residual(exact_got, exact_check, 1e-12) : rel_residual(exact_got, exact_check, 1e-12));

  KO_TRY(PyObj error, item(outputs, "error"));
  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(PyObj diff, py_sub(approximation, exact_got));
  KO_TRY(PyObj gap, py_sub(error, diff));
  KO_TRY(PyObj r2, py_abs(gap));

  KO_TRY(PyObj r3, quotient_residual(inputs, approximation));
  return max_or_zero(py_tuple_new({std::move(r1), std::move(r2), std::move(r3)}));
}

}  // namespace ko::calculus
