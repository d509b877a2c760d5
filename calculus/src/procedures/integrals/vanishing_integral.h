// Integrals of one variable that the quadrature's sums cannot resolve
// because they are 0 or nearly: an integrand that is 0 as written
// ((x + 1)^2 - x^2 - 2x - 1, sin(x)^2 + cos(x)^2 - 1) leaves the sums only
// the rounding of its parts, which never converges and never settles. Such
// an integral is 0 where the integrand multiplies out to 0, else where the
// Taylor models' enclosure (taylor_integral.h) lies within half the
// smallest double of 0; and the check's road that judges such a value in
// balls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// Whether e (an expression) is 0 as written (sym_vanishes_as_written),
// within a bounded share of the work: a sum too large to multiply out says
// nothing.
Result<bool> vanishes_as_written(const PyObj& e);
Result<bool> vanishes_as_written(const sym::Expr& e);

// Whether e (an expression in var, a symbol) is 0 as written on [a, b]:
// vanishes_as_written of e with each absolute value whose argument keeps
// one sign there written as that argument or its negative
// (abs_signs_resolved): sqrt(x^2) - x over [0.5, 3.6].
// A ball of e at a point inside [a, b] that lies away from 0 shows e not 0
// at the cost of one evaluation, with nothing multiplied out.
Result<bool> vanishes_on(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b);

// The same, asked before a quadrature's probes and sums or a rule's sum:
// true only where e also has a real value at that point, so that an
// integrand with no real value there (sqrt(4x) - 2 sqrt(x) over [-2, -1])
// is left to the roads that refuse it in their own words. Its integral is
// then 0 once e is known continuous on [a, b], and a rule's sum 0 once its
// nodes have values. An everyday integrand pays one ball.
Result<bool> zero_before_sums(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b);

// The refusal of an enclosure that did not reach its goal within the work
// allowed, stating where it got: "its size is below {bound}" where it holds
// 0, else "it lies between {low} and {high}", both ", and it could not be
// settled further within the work allowed".
PyErr err_bound_reached(const Ball& enclosure);

// Whether a rule's sum `shown` far below its weights' total `weights`, of
// e (in x) over [a, b], may be of an integrand 0 as written: where the
// probe saw nothing but 0 (`only_zero`), or e is rational (no function in
// it, whose multiplying out is cheap); then vanishes_on tells. Sums of
// everyday integrands that are small for other reasons (sin(3x) cos(x)
// over a period) pay nothing.
Result<bool> rule_sum_of_zero_integrand(const PyObj& e, const PyObj& a, const PyObj& b, double shown, double weights,
                                        bool only_zero);

// Whether `why`, a quadrature's refusal, says that its sums did not
// resolve the value (they did not converge, or their parts cancel below
// what they resolve): the refusals unresolved_integral may answer.
bool unresolved_by_sums(const PyErr& why);

// What the road before the sums found: whether it was taken, and the
// enclosure its Taylor models reached where they fell short of their goal.
struct EarlyRoad {
  bool taken = false;
  std::optional<Ball> reached;
};

// The integral of e (an expression in var, a symbol) from a to b, the ends
// as typed, tried before the quadrature's sums where the probe of its
// cancellation saw nothing but 0 (cancelled_bits), once e is shown continuous there: 0
// where e is 0 as written or folds to 0 about the middle (folds_to_zero);
// else the Taylor models' value where they reach their goal (0 within half
// the smallest double of 0, or the value to 2^-64 of it); nothing
// otherwise, `road` telling what the models reached.
Result<std::optional<BigFloat>> integral_before_sums(const PyObj& e, const PyObj& var, const PyObj& a,
                                                     const PyObj& b, EarlyRoad& road);

// The same where the quadrature refused the integral with `why`
// (unresolved_by_sums): 0 where e is 0 as written; else from the Taylor
// models as above, or the refusal that states the bound they reached
// within the work allowed; `why` where they take no ball of e. Where the
// road before the sums was taken, its models are not run again.
Result<BigFloat> unresolved_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                     const PyErr& why, const EarlyRoad& road = {});

// The integral of e (in var) from a to b (the ends as typed) by the
// 32-point Gauss-Legendre rule in balls, at rising bits until its value is
// settled to 2^-64 of max(|I|, 2^-1100): a reference that holds the value of
// an integrand whose parts cancel to nothing or nearly, where doubles hold
// only their rounding. Value "the integral cannot be verified" where the
// balls take no value of e at a node or do not settle.
// With `nodes` given, the rule of so many nodes over the whole of [a, b]:
// the Gauss-Legendre capability's own sum of an integrand 0 as written,
// whose 30 digits keep only the rounding of its parts.
// With `factor`, factor times the integral is what is settled (a mean's
// 1 / (b - a): its own digits, not the integral's).
Result<BigFloat> ball_rule_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                    int64_t nodes = 0, const BigFloat* factor = nullptr);

// The residual of `got`, `factor` times the integral of e over [a, b] (a
// mean's 1 / (b - a), a volume's pi, or 1), against factor times
// ball_rule_integral: in its own digits, and below the normal doubles
// within half their spacing (subnormal_residual); 1.0 where the balls give
// no reference.
PyResult ball_rule_residual(const PyObj& got, const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                            const BigFloat& factor, double tol);

// `plain`, a check's residual on its own road, where it passes; else, for
// a value that the quadrature's sums could not resolve (0, one below the
// normal doubles, or one whose plain reference failed),
// ball_rule_residual's.
PyResult plain_or_ball_rule(PyResult plain, const PyObj& got, const PyObj& e, const PyObj& var, const PyObj& a,
                            const PyObj& b, const BigFloat& factor, double tol);

// The residual of got = 0, an integral of e (in var) from a to infinity
// that the check's own road does not resolve: 0 where e in balls, settled
// to 2^-64 of max(|e|, 2^-1100), is within half the smallest double of 0 at
// points spread from a over [a, a + 1000] (a check that e is 0 there, on a
// road apart from the procedure's multiplying out); 1.0 otherwise.
PyResult zero_integrand_residual(const PyObj& got, const PyObj& e, const PyObj& var, double a);

// The residual of `got`, a rule's sum of w_i f(x_i) (f the expression e in
// var), where its plain replay in doubles does not pass it and it is 0 or
// below the normal doubles (an integrand 0 as written, whose doubles keep
// only rounding): the sum in balls at the exact nodes and weights, a node
// at the double of an end a or b taken as the number typed there, settled
// to 2^-64 of max(|sum|, 2^-1100); `plain` where that does not pass it.
PyResult plain_or_ball_sum(PyResult plain, const PyObj& got, const PyObj& e, const PyObj& var,
                           std::span<const double> xs, std::span<const double> ws, const PyObj& a, const PyObj& b,
                           double tol);

// 1 / (b - a) of the ends as typed, the factor of a mean; 0 where they are
// not finite or equal.
BigFloat inverse_typed_width(const PyObj& a, const PyObj& b);

}  // namespace ko::calculus
