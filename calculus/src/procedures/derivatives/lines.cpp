// Lines from the exact derivative at a point: the tangent and normal lines
// and the linear approximation. Values at points are settled past 30 digits
// where those cannot hold them (x sin(1/x) at 1e-300 needs 300 more); the
// outputs made of nearby terms (an intercept f(a) - m*a much smaller than
// f(a), the error f(x1) - L(x1)) are formed in balls and settled, and their
// checks settle them again with the slope from f's own Taylor jet. An
// output beyond the doubles (f(a) of e^x at -800, the error of x^2 + 1 at
// 1e-160, the intercept of e^x at 704.5, -6.4e308) is handed on as its
// settled value, for the answer to refuse or note in words, never shown as
// 0 or with a subnormal's few digits alone.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/poly_helpers.h"
#include "procedures/stable_sum.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pyfmt.h"

namespace ko::calculus {

using namespace steps;

namespace {

// "y = {m}*x + {b}" with 12 significant digits of the doubles shown, a
// negative intercept read as a subtraction.
PyResult line_equation(const PyObj& m_in, const PyObj& b_in) {
  KO_TRY(double m, output_double(m_in));
  KO_TRY(double b, output_double(b_in));
  // A value below the doubles shown as 0 is written 0, not -0.
  KO_TRY(PyObj mt, py_format(PyObj::flt(m + 0.0), ".12g"));
  KO_TRY(PyObj bt, py_format(PyObj::flt(b + 0.0), ".12g"));
  PyObj text = py_str_new("y = " + str_of(mt) + "*x + " + str_of(bt));
  return method(text, "replace", {py_str_new("+ -"), py_str_new("- ")});
}

// f and its exact derivative at a: the expressions, and f(a) and f'(a) as
// settled output values (beyond the doubles, mpf values).
struct TangentAt {
  PyObj y0, m;
  sym::Expr f, df;
  TypedNumber a;
  // The same expressions as values, and a as given.
  PyObj e, d, a_in;
};

// An expression in x at the exact x = value, as sympy evaluates it.
PyResult exact_at(const PyObj& e, const PyObj& value) {
  return exact_at_point(e, names_of({"x"}), py_tuple_new({value}));
}

// Whether the exact value that `form` builds is 0: the test a combination
// of values (an intercept e - e * 1) is put to before its balls climb.
template <class Form>
bool exactly_zero(Form form) {
  Result<PyObj> v = form();
  return v.ok() && py_eq(*v, PyObj::integer(0));
}

Result<TangentAt> tangent_at(const PyObj& f, const PyObj& a) {
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y0, at_shown(e, x, a));
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  KO_TRY(PyObj m, at_shown(d, x, a));
  KO_TRY(sym::Expr fe, hw::expr_from_value(e));
  KO_TRY(sym::Expr de, hw::expr_from_value(d));
  KO_TRY(TypedNumber ad, TypedNumber::of(a));
  return TangentAt{std::move(y0), std::move(m), std::move(fe), std::move(de), ad, std::move(e), std::move(d), a};
}

enum class LineKind : uint8_t { Tangent, Normal };

// The y-intercept f(a) - slope*a of the tangent or the normal, settled in
// balls and rounded once: formed in doubles from f(a) and the slope as
// rounded it could be a unit off in its last digit even where its terms do
// not cancel (x^(1/3) at 1e-300 is 2/3 1e-100, 6.666666666666667e-101, not
// ...666e-101), and where they cancel it could lose every digit (e^a (1 - a)
// at a = 1 + 1e-10 is -2.7e-10 although both terms are near 2.7); e^704.5
// (1 - 704.5) is past the doubles, and the slope -1e-600 of 1/x at 1e300
// still makes the intercept 2e-300. Handed on beyond the doubles unless it
// is 0 (x + e^-800 at 1 has the intercept e^-800).
PyResult line_intercept(const TangentAt& t, LineKind kind) {
  auto intercept = [&](uint64_t p) -> BallValue {
    BallLineValue line = ball_tangent(t.f, t.df, t.a, p);
    if (line.ok() && kind == LineKind::Normal) line = ball_normal_of(line.value(), p);
    if (!line.ok()) return line.issue();
    return ball_line_at(line.value(), t.a, 0, p);
  };
  // f(a) - f'(a) a, or f(a) + a / f'(a) for the normal, exactly.
  auto exact = [&]() -> Result<PyObj> {
    KO_TRY(PyObj fa, exact_at(t.e, t.a_in));
    KO_TRY(PyObj m, exact_at(t.d, t.a_in));
    KO_TRY(PyObj a, exact_rational(t.a_in));
    if (kind == LineKind::Normal) {
      KO_TRY(PyObj run, py_truediv(a, m));
      return py_add(fa, run);
    }
    KO_TRY(PyObj rise, py_mul(m, a));
    return py_sub(fa, rise);
  };
  KO_TRY(double y0, output_double(t.y0));
  KO_TRY(double m, output_double(t.m));
  const double slope = kind == LineKind::Normal ? -1 / m : m;
  const std::optional<double> plain =
      is_beyond_doubles(t.m) ? std::nullopt : stable_sum(y0 - slope * t.a.x(), {y0, slope * t.a.x()});
  return settled_or_plain(intercept, [&] { return exactly_zero(exact); }, "the intercept", plain);
}

// |m a| 2^-52 < max(1, |f(a)|), in big floats: the tangent's intercept keeps
// some digit of f(a).
bool keeps_digit_of_fa(const TangentAt& t) {
  const std::optional<BigFloat> m = to_bigfloat(t.m), y0 = to_bigfloat(t.y0);
  if (!m || !y0) return false;
  BigFloat lost(64), scale(64);
  mpfr_mul_d(lost.get(), m->get(), t.a.x(), MPFR_RNDN);
  mpfr_abs(lost.get(), lost.get(), MPFR_RNDN);
  mpfr_mul_2si(lost.get(), lost.get(), -52, MPFR_RNDN);
  mpfr_abs(scale.get(), y0->get(), MPFR_RNDN);
  if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
  return mpfr_less_p(lost.get(), scale.get());
}

// The tangent's intercept where it keeps some digit of f(a): where |m*a| is
// so large that one unit of its last place exceeds max(1, |f(a)|) (the
// tangent of sin at 1e19), the intercept says nothing of f(a) and is refused.
PyResult tangent_intercept(const TangentAt& t) {
  KO_TRY(PyObj b, line_intercept(t, LineKind::Tangent));
  if (!keeps_digit_of_fa(t))
    return PyErr::value("the intercept would lose every digit of f(a) to rounding (f'(a)*a is too large)");
  return b;
}

PyResult tangent_dict(const TangentAt& t) {
  KO_TRY(PyObj b, tangent_intercept(t));
  KO_TRY(PyObj equation, line_equation(t.m, b));
  return dict({{"slope", t.m}, {"intercept", b}, {"y0", t.y0}, {"equation", equation}});
}

// f'(a) is exactly 0: the ball of the exact derivative at a is 0 with no
// radius (2x at 0, -sin(x) at 0), or at a typed number no double holds the
// exact derivative there is 0 (2x - 3/5 at 0.3, whose balls keep a radius).
// Asked only where f'(a) settled to 0: a settled value that is not 0 is not
// 0.
bool exactly_flat(const TangentAt& t) {
  BallValue slope = ball_value_at(t.df, t.a, sym::kFirstBallBits);
  if (slope.ok() && ball_sign(slope.value()) == BallSign::Zero) return true;
  return exactly_zero_at(t.d, names_of({"x"}), py_tuple_new({t.a_in}));
}

// -1/f'(a) as an output, settled in balls from the exact derivative and
// rounded once: -1 over f'(a) as rounded could be a unit off (-1/4.6 at 2.3
// for x^2 is -0.21739130434782608, not ...261), and f'(a) may lie beyond
// the doubles, below them (the reciprocal, near the top of the doubles or
// past it, would show the digits a subnormal lost) or past them or near
// their top (the reciprocal is below the normal doubles). A slope of 0 (or
// one the balls cannot take, where f'(a) is a normal double: a power of a
// negative base) has its reciprocal in doubles, infinite for 0.
PyResult normal_slope(const TangentAt& t) {
  const bool plain = !is_beyond_doubles(t.m);
  if (plain && t.m.as_float() == 0) return PyObj::flt(-1.0 / t.m.as_float());
  auto slope = [&](uint64_t p) -> BallValue {
    BallValue m = ball_value_at(t.df, t.a, p);
    if (!m.ok()) return m;
    std::optional<Ball> per_m = ball_recip(m.value(), p);
    if (!per_m) return sym::BallIssue::Imprecise;
    return ball_neg(std::move(*per_m));
  };
  const BallValue settled = settled_ball(slope);
  if (settled.ok()) return shown_settled(settled.value(), slope, [] { return false; });
  if (plain && settled.issue() != sym::BallIssue::Imprecise) {
    const double m = t.m.as_float(), n = -1.0 / m;
    if (std::isnormal(m) && std::isnormal(n)) return PyObj::flt(n);
  }
  return settled_reference(sym::EvalResult<double, sym::BallIssue>(settled.issue())).err();
}

// The line a check judges an answer by: f(a) and the slope from f's own
// Taylor jet, turned to -1/f'(a) for the normal. Where f has no jet of order
// 1 at a (x^1.5 at 0) the reported slope, which the check verifies on its
// own against the one-sided derivative, stands in.
BallLineValue checked_line(const sym::Expr& f, const TypedNumber& a, double reported_slope, LineKind kind,
                           uint64_t p) {
  BallLineValue tangent = ball_tangent_by_jet(f, a, p);
  if (tangent.ok()) return kind == LineKind::Normal ? ball_normal_of(tangent.value(), p) : tangent;
  if (tangent.issue() == sym::BallIssue::Imprecise) return tangent;
  BallValue fa = ball_value_at(f, a, p);
  if (!fa.ok()) return fa.issue();
  return BallLine{std::move(fa).value(), ball_of_d(reported_slope, p)};
}

// The checked line's value at x: f(a) + slope*(x - a) in doubles from a
// fresh settled f(a) and the reported slope where the terms do not cancel
// and that slope is a normal double, else settled in balls with the slope
// from the jet. A slope shown below the normal doubles, or as 0, may have
// lost its digits (1/x at 1e300 has -1e-600); the doubles take it only
// where the balls cannot take f.
Result<double> checked_line_value(const sym::Expr& f, const TypedNumber& a, double reported_slope, LineKind kind,
                                  const TypedNumber& x) {
  KO_TRY(double fa, value_reference(f, a));
  const double step = reported_slope * double_run(x, a);
  const std::optional<double> plain = stable_sum(fa + step, {fa, step});
  const bool slope_held = std::isnormal(reported_slope);
  if (plain && slope_held) return *plain;
  auto value = [&](uint64_t p) -> BallValue {
    BallLineValue line = checked_line(f, a, reported_slope, kind, p);
    if (!line.ok()) return line.issue();
    return ball_line_at(line.value(), a, x, p);
  };
  const sym::EvalResult<double, sym::BallIssue> settled = sym::sym_settle(value);
  if (plain && !settled.ok() && settled.issue() != sym::BallIssue::Imprecise) return *plain;
  return settled_reference(settled);
}

// f(x) minus the checked tangent's value there, settled in balls.
Result<double> checked_gap(const sym::Expr& f, const TypedNumber& a, double reported_slope, const TypedNumber& x) {
  if (same_number(x, a)) return 0.0;
  auto gap = [&](uint64_t p) -> BallValue {
    BallValue fx = ball_value_at(f, x, p);
    if (!fx.ok()) return fx;
    BallLineValue line = checked_line(f, a, reported_slope, LineKind::Tangent, p);
    if (!line.ok()) return line.issue();
    return ball_sub(fx.value(), ball_line_at(line.value(), a, x, p), p);
  };
  const sym::EvalResult<double, sym::BallIssue> settled = sym::sym_settle(gap);
  if (settled.ok() || settled.issue() == sym::BallIssue::Imprecise) return settled_reference(settled);
  // The balls cannot take f at x (x^x at -2): its 30-digit value, the gap in
  // doubles where that keeps its digits.
  KO_TRY(double fx, value_reference(f, x));
  KO_TRY(double along, checked_line_value(f, a, reported_slope, LineKind::Tangent, x));
  if (std::optional<double> plain = stable_sum(fx - along, {fx, along})) return *plain;
  return hw::err_unverified_at_point();
}

// The reported intercept against the checked line's value at 0.
PyResult intercept_residual(const PyObj& inputs, const PyObj& outputs, LineKind kind) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj intercept, item(outputs, "intercept"));
  KO_TRY(sym::Expr fe, hw::parse_expr_with_names(f, nullptr));
  KO_TRY(TypedNumber ad, TypedNumber::of(a));
  KO_TRY(double m, py_to_float(slope));
  KO_TRY(double reference, checked_line_value(fe, ad, m, kind, 0));
  return settled_residual(intercept, PyObj::flt(reference), 0.0);
}

// The linear approximation of f at a evaluated at x1 != a: the expressions
// of f and f', and f(a), f'(a), f(x1) as settled doubles.
struct Linearization {
  const sym::Expr& f;
  const sym::Expr& df;
  TypedNumber a, x1;
  double fa, m, fx1;
  // f and f' as values, and a and x1 as given.
  const PyObj &e, &d, &a_in, &x1_in;
  // L(x1) in balls by precision: the approximation and its error settle
  // at the same precisions, and the jets of f are the costly part.
  mutable std::vector<std::pair<uint64_t, BallValue>> along_at = {};
};

// L(x1) in exact arithmetic.
PyResult exact_along(const Linearization& l) {
  KO_TRY(PyObj fa, exact_at(l.e, l.a_in));
  KO_TRY(PyObj m, exact_at(l.d, l.a_in));
  KO_TRY(PyObj a, exact_rational(l.a_in));
  KO_TRY(PyObj x1, exact_rational(l.x1_in));
  KO_TRY(PyObj run, py_sub(x1, a));
  KO_TRY(PyObj rise, py_mul(m, run));
  return py_add(fa, rise);
}

// L(x1) = f(a) + f'(a)(x1 - a) in balls.
BallValue ball_along_uncached(const Linearization& l, uint64_t p) {
  BallLineValue line = ball_tangent(l.f, l.df, l.a, p);
  if (!line.ok()) return line.issue();
  return ball_line_at(line.value(), l.a, l.x1, p);
}

BallValue ball_along(const Linearization& l, uint64_t p) {
  for (const auto& [bits, v] : l.along_at)
    if (bits == p) return v;
  BallValue v = ball_along_uncached(l, p);
  l.along_at.emplace_back(p, v);
  return v;
}

// L(x1) settled in balls and rounded once: formed in doubles from f(a) and
// f'(a) as rounded it could be a unit off in its last digit.
PyResult approximation_of(const Linearization& l) {
  auto along = [&](uint64_t p) { return ball_along(l, p); };
  auto exact_zero = [&] { return exactly_zero([&] { return exact_along(l); }); };
  const double step = l.m * double_run(l.x1, l.a);
  return settled_or_plain(along, exact_zero, "the approximation", stable_sum(l.fa + step, {l.fa, step}));
}

// f(x1) - L(x1), settled in balls and rounded once: where x1 is near a the
// doubles of f(x1) and L(x1) agree in every digit (x^2 at 1e8 and 1e8 + 1:
// both 1.00000002e16, the error 1).
PyResult error_of(const Linearization& l) {
  auto gap = [&](uint64_t p) -> BallValue {
    BallValue fx = ball_value_at(l.f, l.x1, p);
    if (!fx.ok()) return fx;
    BallValue along = ball_along(l, p);
    if (!along.ok()) return along;
    return ball_sub(fx.value(), along.value(), p);
  };
  auto exact = [&]() -> Result<PyObj> {
    KO_TRY(PyObj fx1, exact_at(l.e, l.x1_in));
    KO_TRY(PyObj along, exact_along(l));
    return py_sub(fx1, along);
  };
  auto exact_zero = [&] { return exactly_zero(exact); };
  const double step = l.m * double_run(l.x1, l.a);
  return settled_or_plain(gap, exact_zero, "the error of the approximation",
                          stable_sum(l.fx1 - (l.fa + step), {l.fx1, l.fa, step}));
}

}  // namespace

PyResult tangent_line(PyArgs args) {
  KO_TRY(TangentAt t, tangent_at(args[0], args[1]));
  return tangent_dict(t);
}

PyResult normal_line(PyArgs args) {
  KO_TRY(TangentAt t, tangent_at(args[0], args[1]));
  // The tangent's refusals are the normal's too; its intercept may lie past
  // the doubles where the normal's does not (e^x at 707.5).
  KO_CHECK(tangent_intercept(t));
  if (!is_beyond_doubles(t.m) && t.m.as_float() == 0 && exactly_flat(t))
    return PyErr::value("the tangent is horizontal there, so the normal line is vertical (x = a) and has no slope");
  // A slope of 0 not proved exact, or so small that -1/f'(a) overflows
  // (-4.8e-134 at 2.5 for exp(-50 x^2) is neither: its normal slope is
  // 2.08e133). A tangent steeper than 4.5e307 has a normal slope below the
  // doubles, shown with a note.
  KO_TRY(PyObj n, normal_slope(t));
  KO_TRY(double slope, output_double(n));
  if (!std::isfinite(slope))
    return PyErr::value(
        "the tangent is horizontal there, or so nearly that the normal slope -1/f'(a) is too large for double "
        "precision");
  KO_TRY(PyObj b, line_intercept(t, LineKind::Normal));
  return dict({{"slope", n}, {"intercept", b}, {"y0", t.y0}});
}

PyResult linear_approximation(PyArgs args) {
  const PyObj& a = args[1];
  const PyObj& x1 = args[2];
  KO_TRY(PyObj e, parse(args[0]));
  KO_TRY(PyObj x, sym_x());
  // f(a) only feeds L(x1); where x1 = a it is f(x1).
  KO_TRY(PyObj fa, at_shown(e, x, a));
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  KO_TRY(PyObj m, at_shown(d, x, a));
  KO_TRY(PyObj actual, at_shown(e, x, x1));
  KO_TRY(TypedNumber ad, TypedNumber::of(a));
  KO_TRY(TypedNumber xd, TypedNumber::of(x1));
  if (same_number(xd, ad)) return dict({{"approximation", actual}, {"actual", actual}, {"error", PyObj::flt(0.0)}, {"slope", m}});
  KO_TRY(sym::Expr fe, hw::expr_from_value(e));
  KO_TRY(sym::Expr de, hw::expr_from_value(d));
  KO_TRY(double fa_d, output_double(fa));
  KO_TRY(double m_d, output_double(m));
  KO_TRY(double actual_d, output_double(actual));
  const Linearization lin{fe, de, ad, xd, fa_d, m_d, actual_d, e, d, a, x1};
  KO_TRY(PyObj L, approximation_of(lin));
  KO_TRY(PyObj error, error_of(lin));
  return dict({{"approximation", L}, {"actual", actual}, {"error", error}, {"slope", m}});
}

PyResult residual_tangent_line(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(DerivativeReference ref, derivative_reference(f, a, 1, PyObj::none()));
  KO_TRY(PyObj r1, reference_residual(slope, ref, 1e-12));
  KO_TRY(PyObj r2, intercept_residual(inputs, outputs, LineKind::Tangent));
  return max_or_zero(py_tuple_new({r1, r2}));
}

// The reported normal slope against -1/f'(a) settled from f's own jet in
// balls (which keep f'(a) past the doubles: 1/x at 1e-160 has -1e320); where
// f has no jet there (x^1.5 at 0), its product with the one-sided f'(a)
// against -1.
PyResult normal_slope_residual(const PyObj& f, const PyObj& a, const PyObj& slope) {
  KO_TRY(sym::Expr fe, hw::parse_expr_with_names(f, nullptr));
  KO_TRY(TypedNumber ad, TypedNumber::of(a));
  const sym::EvalResult<double, sym::BallIssue> normal = sym::sym_settle([&](uint64_t p) -> BallValue {
    BallLineValue line = ball_tangent_by_jet(fe, ad, p);
    if (line.ok()) line = ball_normal_of(line.value(), p);
    if (!line.ok()) return line.issue();
    return line.value().slope;
  });
  if (normal.ok() && std::isfinite(normal.value())) return settled_residual(slope, PyObj::flt(normal.value()), 1e-11);
  KO_TRY(DerivativeReference ref, derivative_reference(f, a, 1, PyObj::none()));
  KO_TRY(PyObj df, py_float(ref.value));
  KO_TRY(PyObj product, py_mul(slope, df));
  return rel_residual(product, PyObj::flt(-1.0), 1e-11);
}

PyResult residual_normal_line(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj r1, normal_slope_residual(f, a, slope));
  KO_TRY(PyObj r2, intercept_residual(inputs, outputs, LineKind::Normal));
  return max_or_zero(py_tuple_new({r1, r2}));
}

PyResult residual_linear_approximation(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj slope, item(outputs, "slope"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj x1, item(inputs, "x1"));
  KO_TRY(DerivativeReference ref, derivative_reference(f, a, 1, PyObj::none()));
  KO_TRY(PyObj r1, reference_residual(slope, ref, 1e-12));
  KO_TRY(sym::Expr fe, hw::parse_expr_with_names(f, nullptr));
  KO_TRY(TypedNumber ad, TypedNumber::of(a));
  KO_TRY(TypedNumber xd, TypedNumber::of(x1));
  KO_TRY(double m, py_to_float(slope));
  KO_TRY(double along, checked_line_value(fe, ad, m, LineKind::Tangent, xd));
  KO_TRY(PyObj approximation, item(outputs, "approximation"));
  KO_TRY(PyObj r2, settled_residual(approximation, PyObj::flt(along), 0.0));
  KO_TRY(double gap, checked_gap(fe, ad, m, xd));
  KO_TRY(PyObj error, item(outputs, "error"));
  KO_TRY(PyObj r3, settled_residual(error, PyObj::flt(gap), 0.0));
  return max_or_zero(py_tuple_new({r1, r2, r3}));
}

}  // namespace ko::calculus
