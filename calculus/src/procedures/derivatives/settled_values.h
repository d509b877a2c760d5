// Values of one expression in x at points as typed (exact doubles, or the
// decimals typed for them), combined in ball arithmetic and settled: a
// difference of nearby values (f(x1) - L(x1), f(b) - f(a), f(a) - f'(a)*a)
// keeps the digits that survive its cancellation, which doubles rounded
// before the subtraction do not. Also the residual that judges such a value
// digit by digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "procedures/beyond_doubles.h"
#include "procedures/typed_number.h"
#include "py/value.h"
#include "sym/ball_jets.h"
#include "sym/expr.h"

namespace ko::calculus {

using sym::BallValue;

// The Taylor jet of e of the given order in `var` at a as typed, in balls at
// p bits. Where a is a typed number at which the balls cannot decide it (the
// edge of e's domain: sqrt(x - 0.3) at 0.3), the jet of e there exactly: its
// value with a substituted, or of e about a (var replaced by a + var) at the
// exact 0.
sym::EvalResult<sym::BallJet, sym::BallIssue> ball_jet_at(const sym::Expr& e, std::string_view var,
                                                          const TypedNumber& a, uint64_t order, uint64_t p);
// e (an expression in x) at x0 as typed, as a ball at p bits.
BallValue ball_value_at(const sym::Expr& e, const TypedNumber& x0, uint64_t p);
// hi - lo as a ball at p bits: exact once p holds it, where both are
// doubles.
Ball ball_run(const TypedNumber& hi, const TypedNumber& lo, uint64_t p);

// f at x as typed in balls, evaluated once at each precision: the settled
// quantities that share it (f(a), f(b) and the secant between them settle
// at the same precisions) pay for its jet once.
class BallsAt {
 public:
  BallsAt(const sym::Expr& f, TypedNumber x) : f_(f), x_(std::move(x)) {}
  BallValue operator()(uint64_t p) const;

 private:
  const sym::Expr& f_;
  TypedNumber x_;
  mutable std::vector<std::pair<uint64_t, BallValue>> memo_;
};
// (fb - fa) / (b - a) for a != b, fa and fb f at a and b, at p bits.
BallValue ball_secant(const BallsAt& fa, const BallsAt& fb, const TypedNumber& a, const TypedNumber& b, uint64_t p);

// The line through (a, f(a)) with the given slope, in balls.
struct BallLine {
  Ball fa;
  Ball slope;
};
using BallLineValue = sym::EvalResult<BallLine, sym::BallIssue>;
// The tangent of f at a with the slope df(a), df the exact derivative.
BallLineValue ball_tangent(const sym::Expr& f, const sym::Expr& df, const TypedNumber& a, uint64_t p);
// The tangent of f at a with the slope from f's own Taylor jet, a route that
// shares nothing with symbolic differentiation; an issue other than
// Imprecise where f has no jet of order 1 at a (x^1.5 at 0).
BallLineValue ball_tangent_by_jet(const sym::Expr& f, const TypedNumber& a, uint64_t p);
// The line turned about (a, f(a)) to the slope -1/slope; Imprecise unless
// the ball of the slope excludes 0.
BallLineValue ball_normal_of(const BallLine& tangent, uint64_t p);
// fa + slope * (x - a).
Ball ball_line_at(const BallLine& line, const TypedNumber& a, const TypedNumber& x, uint64_t p);

// The value of an attempt in balls as an output (shown_settled): a Float,
// or beyond the doubles the mpf of its settled value; Value "{what} cannot
// be computed reliably at this point" where the balls do not settle, the
// evaluation's not-defined error for any other issue.
PyResult settled_output(sym::BallAttempt attempt, ExactZero exact_zero, std::string_view what);
// The same; where the balls cannot take f at all (x^x at -2, a negative base
// to a power), its doubles `plain`, where their terms did not cancel.
PyResult settled_or_plain(sym::BallAttempt attempt, ExactZero exact_zero, std::string_view what,
                          std::optional<double> plain);
// The same outcome as a check's reference: the double, or the refusal that
// the value cannot be verified at this point where it does not settle.
Result<double> settled_reference(const sym::EvalResult<double, sym::BallIssue>& v);

// f (an expression in x) at x0 as a check's reference: settled in balls,
// every digit right; where the balls cannot take f there but the 30-digit
// evaluation can (a power of a negative base to an integer: x^x at -2), that
// value, right to its 30 digits; the refusal of settled_reference where the
// balls do not settle.
Result<double> value_reference(const sym::Expr& f, const TypedNumber& x0);
// The same from `at_x0`, f at x0 in balls.
Result<double> value_reference(const sym::Expr& f, const TypedNumber& x0, sym::BallAttempt at_x0);

// The n-th derivative of a typed expression at a (as typed), as a check's reference:
// settled in balls from the Taylor jet of a fresh parse of the text, every
// digit right (judged with settled_residual); where f has no jet there (x^1.5
// at 0) the one-sided estimate of "calculus:_mp_diff", right to its own
// tolerance only (judged with rel_residual). `names` is the names value the
// text is read with (None: x alone); its first name is the variable.
struct DerivativeReference {
  PyObj value;
  bool settled;
};
Result<DerivativeReference> derivative_reference(const PyObj& text, const PyObj& a, int64_t n, const PyObj& names);
// got against the reference, by the residual its kind allows.
PyResult reference_residual(const PyObj& got, const DerivativeReference& ref, double tol);

}  // namespace ko::calculus
