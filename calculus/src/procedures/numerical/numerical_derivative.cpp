// Difference quotients: a forward, backward or central quotient of f at the
// points a + h, a, a - h of a and h as typed (0.3 and 0.1, not their
// doubles), settled in balls to every digit it keeps past the cancellation
// of nearby values (and of f's own terms), or at 30 digits and more where
// the balls cannot evaluate f, beside the exact derivative with its digits
// settled and the error, their difference, settled too. The check compares
// the exact value with the derivative settled from a Taylor jet in balls and
// judges the quotient against the balls' settled one on its own scale;
// where the balls give nothing it replays the quotient in doubles, allowing
// the rounding that a small step magnifies, or in big floats where the
// doubles cannot judge it.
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
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/numerical/cubature.h"
#include "procedures/numerical/numerical.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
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

// x = a + k h for a and h as typed (0.3 and 0.1, not their doubles): the
// ball of their exact sum, which p bits hold once they reach from the
// larger to the last bit of the smaller where both are doubles (a narrower p
// gives a ball as wide as the sum's rounding, and the settling asks for more
// bits).
struct StepSeed {
  const TypedNumber& a;
  const TypedNumber& h;
  long k;
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view name, uint64_t p) const {
    if (name != "x") return std::nullopt;
    Ball x = ball_add(a.ball(p), ball_mul_si(h.ball(p), k, p), p);
    return std::make_pair(std::move(x), ball_of_si(1, p));
  }
};

sym::BallValue ball_value_at_step(const sym::Expr& f, const StepSeed& seed, uint64_t p) {
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(f, seed, 0, p);
  if (!jet.ok()) return jet.issue();
  return std::move(jet).value()[0];
}

// The stencil's quotient of f at a with step h > 0, in balls at p bits.
sym::BallValue ball_quotient(const sym::Expr& f, const TypedNumber& a, const TypedNumber& h, Stencil s, uint64_t p) {
  sym::BallValue hi = ball_value_at_step(f, StepSeed{a, h, s.hi}, p);
  if (!hi.ok()) return hi;
  sym::BallValue lo = ball_value_at_step(f, StepSeed{a, h, s.lo}, p);
  if (!lo.ok()) return lo;
  std::optional<Ball> per_h = ball_recip(h.ball(p), p);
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
  Result<TypedNumber> a = TypedNumber::of(a_in), h = TypedNumber::of(h_in);
  if (!a.ok() || !h.ok() || !std::isfinite(a->x()) || !std::isfinite(h->x())) return sym::BallIssue::Undefined;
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

// The point a + k h of a stencil as a Float that carries its exact value.
PyObj stencil_point(const TypedNumber& a, const TypedNumber& h, long k) {
  const mpq_class q = a.exact() + k * h.exact();
  return typed_float_new(rational_to_double(q), q);
}

// The stencil's quotient of e at a with step h by exact substitution of the
// numbers typed, less e's derivative D at a where given: whether it is 0
// itself, which balls would hold only as 0 give or take their rounding
// (the central quotient of (x - 0.3)^2 at 0.3; that of x^2 less its slope).
bool exactly_zero_quotient(const PyObj& e, const TypedNumber& a, const TypedNumber& h, Stencil s,
                           const PyObj* D = nullptr) {
  const PyObj names = names_of({"x"});
  auto at = [&](const PyObj& g, long k) { return exact_at_point(g, names, py_tuple_new({stencil_point(a, h, k)})); };
  auto quotient = [&]() -> PyResult {
    KO_TRY(PyObj hi, at(e, s.hi));
    KO_TRY(PyObj lo, at(e, s.lo));
    KO_TRY(PyObj rise, py_sub(hi, lo));
    KO_TRY(PyObj run, sym_value_from_rational(h.exact() * long(s.width)));
    KO_TRY(PyObj q, py_truediv(rise, run));
    if (!D) return q;
    KO_TRY(PyObj slope, at(*D, 0));
    return py_sub(q, slope);
  };
  PyResult v = quotient();
  return v.ok() && py_eq(*v, PyObj::integer(0));
}

// An attempt in balls whose last ball is kept: the quotient and f'(a) are
// settled as outputs and then again, at the same bits, in their difference.
class KeptAttempt {
 public:
  explicit KeptAttempt(sym::BallAttempt attempt) : attempt_(attempt) {}
  sym::BallValue operator()(uint64_t p) {
    if (!last_ || last_->first != p) last_.emplace(p, attempt_(p));
    return last_->second;
  }

 private:
  sym::BallAttempt attempt_;
  std::optional<std::pair<uint64_t, sym::BallValue>> last_;
};

// The value of an attempt as an output (shown_settled), where it settles:
// a 0 whose first ball holds 0 asked of `exact_zero` before the balls climb
// toward their floor (the central quotient of x^2 less its slope, at h =
// 0.1 as typed, holds 0 at every precision). Nothing where the balls give
// no value.
std::optional<PyResult> settled_or_exact_zero(sym::BallAttempt attempt, ExactZero exact_zero) {
  const sym::BallValue first = attempt(sym::kFirstBallBits);
  if (first.ok() && ball_sign(first.value()) == BallSign::Unknown && ball_finite(first.value()) && exact_zero())
    return PyResult(PyObj::flt(0.0));
  const sym::BallValue settled = settled_ball(attempt);
  if (!settled.ok()) return std::nullopt;
  return shown_settled(settled.value(), attempt, exact_zero);
}

// The method's quotient of e at a with step h as an output: settled in
// balls (`quotient`, at a and h as typed), or where the balls cannot
// evaluate f at a point (a function they do not know, a pole, a value past
// their range) or do not settle, in big floats at rising digits (which take
// the typed numbers too), with the errors of that evaluation. A quotient
// beyond the doubles is handed on as its settled value.
PyResult quotient_of(const PyObj& e, const PyObj& a, const PyObj& h, const PyObj& method, KeptAttempt* quotient,
                     ExactZero exact_zero) {
  if (quotient) {
    if (std::optional<PyResult> q = settled_or_exact_zero(*quotient, exact_zero)) return std::move(*q);
  }
  PyErr failure;
  std::optional<PyObj> mp_q = settled_quotient(e, a, h, method, start_digits(a, h), &failure);
  if (!mp_q) return failure;
  if (std::optional<BigFloat> wide = mp_q->is(Kind::Mpf) ? to_bigfloat(*mp_q) : std::nullopt)
    return output_value(*wide);
  return require_finite(*mp_q, "the result");
}

// approximation - exact from their values as shown: in doubles from
// doubles, else in big floats, whose difference of two values below the
// doubles stays there.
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

// The request's numbers as typed, f and f' in balls, and the stencil.
struct QuotientParts {
  TypedNumber a, h;
  sym::Expr f, df;
  Stencil stencil;
};
std::optional<QuotientParts> quotient_parts(const PyObj& e, const PyObj& D, const PyObj& a, const PyObj& h,
                                            const PyObj& method) {
  Result<TypedNumber> at = TypedNumber::of(a), step = TypedNumber::of(h);
  Result<sym::Expr> f = hw::expr_from_value(e), df = hw::expr_from_value(D);
  if (!at.ok() || !step.ok() || !f.ok() || !df.ok() || !std::isfinite(at->x()) || !std::isfinite(step->x()))
    return std::nullopt;
  return QuotientParts{std::move(*at), std::move(*step), std::move(*f), std::move(*df),
                       stencil_named(method).value_or(Stencil{1, -1, 2})};
}

}  // namespace

// The quotient, f'(a) and the error, the quotient less f'(a), each settled
// in balls at a and h as typed where they take them: the difference of the
// two values as shown may be off in its last digits (0.7 - 0.6 is
// 0.09999999999999998 in doubles; the error of the forward quotient of x^2
// at 0.3 with h = 0.1 is 0.1). An exact 0 of each is asked of exact
// substitution. Where the balls give nothing, the 30-digit roads and the
// difference of the values shown.
PyResult numerical_derivative(PyArgs args) {
  const PyObj &f = args[0], &a = args[1], &h = args[2], &method = args[3];
  // h as typed: 1e-400 is positive, though its double is 0.
  const std::optional<mpq_class> typed_h = exact_number_of(h);
  bool positive = typed_h && *typed_h > 0;
  if (!typed_h) {
    KO_TRY(positive, py_lt(PyObj::integer(0), h));
  }
  if (!positive) return PyErr::value("the step h must be positive");
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x_sym, sym_x());
  KO_TRY(PyObj D, sympy("diff", {e, x_sym}));
  const std::optional<QuotientParts> parts = quotient_parts(e, D, a, h, method);
  std::optional<KeptAttempt> quotient, slope;
  auto quotient_balls = [&](uint64_t p) { return ball_quotient(parts->f, parts->a, parts->h, parts->stencil, p); };
  auto slope_balls = [&](uint64_t p) { return ball_value_at(parts->df, parts->a, p); };
  if (parts) {
    quotient.emplace(quotient_balls);
    slope.emplace(slope_balls);
  }
  auto quotient_zero = [&] { return exactly_zero_quotient(e, parts->a, parts->h, parts->stencil); };
  KO_TRY(PyObj approximation, quotient_of(e, a, h, method, quotient ? &*quotient : nullptr, quotient_zero));
  const PyObj names = names_of({"x"}), point = py_tuple_new({a});
  auto slope_zero = [&] { return exactly_zero_at(D, names, point); };
  std::optional<PyResult> settled_slope = slope ? settled_or_exact_zero(*slope, slope_zero) : std::nullopt;
  KO_TRY(PyObj exact, settled_slope ? std::move(*settled_slope) : at_shown(D, x_sym, a));
  auto difference = [&](uint64_t p) -> sym::BallValue {
    sym::BallValue q = (*quotient)(p);
    if (!q.ok()) return q;
    sym::BallValue d = (*slope)(p);
    if (!d.ok()) return d;
    return ball_sub(q.value(), d.value(), p);
  };
  auto error_zero = [&] { return exactly_zero_quotient(e, parts->a, parts->h, parts->stencil, &D); };
  std::optional<PyResult> settled_error = parts ? settled_or_exact_zero(difference, error_zero) : std::nullopt;
  KO_TRY(PyObj error, settled_error ? std::move(*settled_error) : shown_difference(approximation, exact));
  return py_dict_new({{py_str_new("approximation"), std::move(approximation)},
                      {py_str_new("exact"), std::move(exact)},
                      {py_str_new("error"), std::move(error)}});
}

PyResult residual_numerical_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj exact_got, item(outputs, "exact"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  // Where f is smooth at a the reference is settled in balls at a as typed
  // and the derivative judged in its own digits; where it is not (x^1.5 at
  // 0) the reference is a one-sided estimate, right to the tolerance.
  KO_TRY(DerivativeReference exact_check, derivative_reference(f, a, 1, PyObj::none()));
  KO_TRY(PyObj r1, reference_residual(exact_got, exact_check, 1e-12));

  // The error against the difference of the values shown, on the scale of
  // those values: each is rounded once, the error from their exact values.
  KO_TRY(PyObj error, item(outputs, "error"));
  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(PyObj diff, py_sub(approximation, exact_got));
  KO_TRY(double approximation_d, output_double(approximation));
  KO_TRY(double exact_d, output_double(exact_got));
  const double scale = std::fabs(approximation_d) + std::fabs(exact_d);
  KO_TRY(PyObj r2, scaled_residual(error, diff, PyObj::flt(scale), 1e-15));

  KO_TRY(PyObj r3, quotient_residual(inputs, approximation));
  return max_or_zero(py_tuple_new({std::move(r1), std::move(r2), std::move(r3)}));
}

}  // namespace ko::calculus
