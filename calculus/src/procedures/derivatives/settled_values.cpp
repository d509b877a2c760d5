// Values of one expression at points as typed combined in balls and settled,
// and the digit-by-digit residual that judges them.
#include "procedures/derivatives/settled_values.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "sym/subs_expand.h"

namespace ko::calculus {

namespace {

// The value of a jet of order 0, or its issue.
BallValue value_of(sym::EvalResult<sym::BallJet, sym::BallIssue> jet) {
  if (!jet.ok()) return jet.issue();
  return std::move(jet).value()[0];
}

// e about the number q: `var` replaced by q + var, rebuilt by exact
// arithmetic and multiplied out where that stays small ((x - 3/10)^2
// sqrt(x - 3/10) about 3/10 is x^2 sqrt(x), (49/100 - x^2)^(3/2) about 7/10
// is (-x^2 - 7/5 x)^(3/2)). Its jet at the exact var = 0 is e's at q, also
// where q is the edge of e's domain, which no ball of q lies on one side of.
Result<sym::Expr> about(const sym::Expr& e, std::string_view var, const mpq_class& q) {
  const sym::SubsPair shift[] = {{std::string(var), sym::sym_add2(sym::sym_rational(q), sym::sym_symbol(var))}};
  KO_TRY(sym::Expr shifted, sym::sym_subs_within(e, shift));
  Result<sym::Expr> expanded = sym::sym_expand(shifted);
  return expanded.ok() ? std::move(expanded).value() : shifted;
}

// The seed of the exact 0 in `var`.
sym::BallTaylorSeed at_zero(std::string_view var) { return sym::BallTaylorSeed{var, 0.0}; }

// The one-sided n-th derivative at 0 of f about a typed number, where f has
// no jet there ((x - 0.3)^2.5 at 0.3 is x^2.5 at 0): an estimate, as
// "calculus:_mp_diff" gives at a double; `issue` the refusal where f is real
// on neither side.
Result<DerivativeReference> one_sided_about(const sym::Expr& shifted, std::string_view var, int64_t n,
                                            sym::BallIssue issue) {
  KO_TRY(std::optional<double> one_sided, hw::one_sided_derivative(shifted, var, 0.0, uint64_t(n)));
  if (!one_sided) return hw::err_not_defined_there(sym::eval_issue_from_ball(issue));
  KO_TRY(PyObj value, hw::finite_float_or_error(*one_sided, "the result"));
  return DerivativeReference{std::move(value), false};
}

}  // namespace

sym::EvalResult<sym::BallJet, sym::BallIssue> ball_jet_at(const sym::Expr& e, std::string_view var,
                                                          const TypedNumber& a, uint64_t order, uint64_t p) {
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet =
      sym::sym_taylor_jet_ball(e, sym::BallTaylorSeed{var, a.x(), a.typed()}, order, p);
  if (jet.ok() || jet.issue() != sym::BallIssue::Imprecise || !a.typed()) return jet;
  // Every ball of 0.09 - x^2 or of x - 3/10 at 0.3 holds negative numbers
  // too, while at 3/10 exactly sqrt(0.09 - x^2) is sqrt(0), 0, and about it
  // (x - 3/10)^2 sqrt(x - 3/10) is x^2 sqrt(x), whose jet at 0 is known.
  const mpq_class& q = *a.typed();
  if (order == 0) {
    const std::string name[] = {std::string(var)};
    BallValue v = ball_at_exact_point(e, name, {&q, 1}, p);
    if (!v.ok()) return v.issue();
    return sym::BallJet{std::move(v).value()};
  }
  Result<sym::Expr> shifted = about(e, var, q);
  if (!shifted.ok()) return sym::BallIssue::Imprecise;
  return sym::sym_taylor_jet_ball(*shifted, at_zero(var), order, p);
}

BallValue ball_value_at(const sym::Expr& e, const TypedNumber& x0, uint64_t p) {
  return value_of(ball_jet_at(e, "x", x0, 0, p));
}

Ball ball_run(const TypedNumber& hi, const TypedNumber& lo, uint64_t p) {
  return ball_sub(hi.ball(p), lo.ball(p), p);
}

BallValue BallsAt::operator()(uint64_t p) const {
  for (const auto& [bits, v] : memo_)
    if (bits == p) return v;
  BallValue v = ball_value_at(f_, x_, p);
  memo_.emplace_back(p, v);
  return v;
}

BallValue ball_secant(const BallsAt& f_a, const BallsAt& f_b, const TypedNumber& a, const TypedNumber& b, uint64_t p) {
  BallValue fa = f_a(p);
  if (!fa.ok()) return fa;
  BallValue fb = f_b(p);
  if (!fb.ok()) return fb;
  std::optional<Ball> per_run = ball_recip(ball_run(b, a, p), p);
  if (!per_run) return sym::BallIssue::Imprecise;
  return ball_mul(ball_sub(fb.value(), fa.value(), p), *per_run, p);
}

BallLineValue ball_tangent(const sym::Expr& f, const sym::Expr& df, const TypedNumber& a, uint64_t p) {
  BallValue fa = ball_value_at(f, a, p);
  if (!fa.ok()) return fa.issue();
  BallValue slope = ball_value_at(df, a, p);
  if (!slope.ok()) return slope.issue();
  return BallLine{std::move(fa).value(), std::move(slope).value()};
}

BallLineValue ball_tangent_by_jet(const sym::Expr& f, const TypedNumber& a, uint64_t p) {
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = ball_jet_at(f, "x", a, 1, p);
  if (!jet.ok()) return jet.issue();
  sym::BallJet j = std::move(jet).value();
  return BallLine{std::move(j[0]), std::move(j[1])};
}

BallLineValue ball_normal_of(const BallLine& tangent, uint64_t p) {
  std::optional<Ball> per_slope = ball_recip(tangent.slope, p);
  if (!per_slope) return sym::BallIssue::Imprecise;
  return BallLine{tangent.fa, ball_neg(std::move(*per_slope))};
}

Ball ball_line_at(const BallLine& line, const TypedNumber& a, const TypedNumber& x, uint64_t p) {
  return ball_add(line.fa, ball_mul(line.slope, ball_run(x, a, p), p), p);
}

PyResult settled_output(sym::BallAttempt attempt, ExactZero exact_zero, std::string_view what) {
  return settled_or_plain(attempt, exact_zero, what, std::nullopt);
}

PyResult settled_or_plain(sym::BallAttempt attempt, ExactZero exact_zero, std::string_view what,
                          std::optional<double> plain) {
  const BallValue v = settled_ball(attempt);
  if (v.ok()) return shown_settled(v.value(), attempt, exact_zero);
  if (v.issue() == sym::BallIssue::Imprecise)
    return PyErr::value(std::string(what) + " cannot be computed reliably at this point");
  if (plain) return shown_float(*plain, attempt, exact_zero);
  return hw::err_not_defined_there(sym::eval_issue_from_ball(v.issue()));
}

Result<double> settled_reference(const sym::EvalResult<double, sym::BallIssue>& v) {
  if (v.ok()) return v.value();
  if (v.issue() == sym::BallIssue::Imprecise) return hw::err_unverified_at_point();
  return hw::err_not_defined_there(sym::eval_issue_from_ball(v.issue()));
}

Result<double> value_reference(const sym::Expr& f, const TypedNumber& x0) {
  return value_reference(f, x0, [&](uint64_t p) { return ball_value_at(f, x0, p); });
}

Result<double> value_reference(const sym::Expr& f, const TypedNumber& x0, sym::BallAttempt at_x0) {
  sym::EvalResult<double, sym::BallIssue> v = sym::sym_settle(at_x0);
  if (v.ok() || v.issue() == sym::BallIssue::Imprecise) return settled_reference(v);
  KO_TRY(PyObj e, hw::value_from_expr(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj value, steps::at(e, x, x0.value()));
  return py_to_float(value);
}

Result<DerivativeReference> derivative_reference(const PyObj& text, const PyObj& a, int64_t n, const PyObj& names) {
  const PyObj* names_in = names.is_none() ? nullptr : &names;
  KO_TRY(sym::Expr e, hw::parse_expr_with_names(text, names_in));
  std::string var = "x";
  if (names_in) {
    KO_TRY(std::vector<std::string> list, hw::names_from_value(names));
    if (!list.empty()) var = list.front();
  }
  KO_TRY(TypedNumber at, TypedNumber::of(a));
  sym::EvalResult<double, sym::BallIssue> v =
      sym::sym_settled_derivative(e, sym::BallTaylorSeed{var, at.x(), at.typed()}, uint64_t(n));
  // At a typed number where the balls cannot decide (the edge of f's domain
  // there: (x - 0.3)^2.5 at 0.3), f about it, at the exact 0.
  std::optional<sym::Expr> shifted;
  if (!v.ok() && v.issue() == sym::BallIssue::Imprecise && at.typed()) {
    KO_TRY(shifted, about(e, var, *at.typed()));
    v = sym::sym_settled_derivative(*shifted, at_zero(var), uint64_t(n));
  }
  if (v.ok() && std::isfinite(v.value())) return DerivativeReference{PyObj::flt(v.value()), true};
  if (!v.ok() && v.issue() == sym::BallIssue::Imprecise) return hw::err_unverified_at_point();
  if (shifted) return one_sided_about(*shifted, var, n, v.ok() ? sym::BallIssue::Infinite : v.issue());
  KO_TRY(PyObj one_sided, names_in ? steps::hw("calculus:_mp_diff", {text, a, PyObj::integer(n), names})
                                   : steps::hw("calculus:_mp_diff", {text, a, PyObj::integer(n)}));
  return DerivativeReference{std::move(one_sided), false};
}

PyResult reference_residual(const PyObj& got, const DerivativeReference& ref, double tol) {
  return ref.settled ? settled_residual(got, ref.value, tol) : rel_residual(got, ref.value, tol);
}

}  // namespace ko::calculus
