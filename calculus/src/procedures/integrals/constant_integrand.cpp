// Integrands whose derivative is 0 as written, or that have such a factor,
// taken as the constant they are (see constant_integrand.h).
#include "procedures/integrals/constant_integrand.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/sym_access.h"
#include "procedures/ball_bound.h"
#include "procedures/beyond_doubles.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/steps.h"
#include "sym/ball_jets.h"
#include "sym/diff.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

// Whether e's derivative in `name` is 0 as written: false where it is too
// large to form, or the test runs out of its work.
Result<bool> derivative_vanishes(const sym::Expr& e, const std::string& name) {
  Result<sym::Expr> d = sym::sym_diff(e, name);
  if (!d.ok()) return false;
  return vanishes_as_written(*d);
}

// e as c g, c the product of the factors of e whose derivative is 0 as
// written (all of e where its own is, g then 1): nothing where e has no
// such factor in var.
struct ConstantFactor {
  sym::Expr c, g;
};
Result<std::optional<ConstantFactor>> constant_factor(const sym::Expr& e, const std::string& name) {
  KO_TRY(bool whole, derivative_vanishes(e, name));
  if (whole) return std::optional<ConstantFactor>(ConstantFactor{e, sym::sym_rational(mpq_class(1))});
  if (!e.is_mul()) return std::optional<ConstantFactor>();
  std::vector<sym::Expr> constant, rest;
  bool in_var = false;
  for (const sym::Expr& f : e.args()) {
    KO_TRY(bool flat, derivative_vanishes(f, name));
    (flat ? constant : rest).push_back(f);
    in_var = in_var || (flat && sym::sym_has_symbol(f, name));
  }
  if (!in_var) return std::optional<ConstantFactor>();
  return std::optional<ConstantFactor>(
      ConstantFactor{sym::sym_canonical_product(std::move(constant)), sym::sym_canonical_product(std::move(rest))});
}

// `scale` times e at the middle of [lo, hi], settled as settled_ball
// settles it; nothing where e has no ball there or it does not settle.
std::optional<Ball> scaled_middle(const sym::Expr& e, const std::string& name, const mpq_class& lo,
                                  const mpq_class& hi, const mpq_class& scale) {
  const mpq_class middle = (lo + hi) / 2;
  const sym::BallTaylorSeed seed{name, middle.get_d(), &middle};
  sym::BallValue settled = settled_ball([&](uint64_t p) -> sym::BallValue {
    sym::EvalResult<sym::BallJet, sym::BallIssue> v = sym::sym_taylor_jet_ball(e, seed, 0, p);
    if (!v.ok()) return v.issue();
    return ball_mul(v.value()[0], ball_of_q(scale, p), p);
  });
  if (!settled.ok()) return std::nullopt;
  return std::move(settled).value();
}

// An upper bound of the integral of |g| over [lo, hi] that balls prove
// (ball_bound), as an exact number; nothing where they give none.
Result<std::optional<mpq_class>> abs_integral_bound(const sym::Expr& g, const std::string& name, double lo,
                                                    double hi) {
  const BigFloat any = BigFloat::from_d(0x1p1000, 64);
  KO_TRY(std::optional<BigFloat> bound, ball_bound(sym::value_from_sym(g), {name}, {{lo, hi}}, any));
  if (!bound || !mpfr_number_p(bound->get())) return std::optional<mpq_class>();
  mpq_class q;
  mpfr_get_q(q.get_mpq_t(), bound->get());
  return std::optional<mpq_class>(std::move(q));
}

}  // namespace

Result<std::optional<BigFloat>> constant_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  Result<std::string> name = hw::variable_from_value(var);
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!e.is(Kind::Expr) || !name.ok() || !lo || !hi) return std::optional<BigFloat>();
  KO_TRY(std::optional<ConstantFactor> split, constant_factor(sym::expr_of(e), *name));
  if (!split) return std::optional<BigFloat>();
  if (split->g.is_one()) {
    std::optional<Ball> I = scaled_middle(split->c, *name, *lo, *hi, mpq_class(*hi - *lo));
    if (!I) return std::optional<BigFloat>();
    if (ball_rounds_to_zero(*I)) return std::optional<BigFloat>(BigFloat::from_si(0, 53));
    // A value is shown only where the ball holds every digit it shows.
    if (!ball_settles_output(*I)) return std::optional<BigFloat>();
    return std::optional<BigFloat>(I->mid);
  }
  // c g with c one constant over [a, b] only where c itself is continuous
  // there: e may be, where g is 0 at a jump of c.
  const PyObj c = sym::value_from_sym(split->c);
  if (!steps::hw("calculus:continuous_on", {c, var, a, b}).ok()) return std::optional<BigFloat>();
  const double l = std::min(lo->get_d(), hi->get_d()), h = std::max(lo->get_d(), hi->get_d());
  KO_TRY(std::optional<mpq_class> g_size, abs_integral_bound(split->g, *name, l, h));
  if (!g_size) return std::optional<BigFloat>();
  std::optional<Ball> bound = scaled_middle(split->c, *name, *lo, *hi, *g_size);
  if (!bound || !ball_rounds_to_zero(*bound)) return std::optional<BigFloat>();
  return std::optional<BigFloat>(BigFloat::from_si(0, 53));
}

Result<bool> constant_within_zero(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                  const mpq_class& scale) {
  Result<std::string> name = hw::variable_from_value(var);
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!e.is(Kind::Expr) || !name.ok() || !lo || !hi) return false;
  // The ball first: an everyday e is shown away from 0 at its first bits,
  // with no derivative taken.
  std::optional<Ball> scaled = scaled_middle(sym::expr_of(e), *name, *lo, *hi, scale);
  if (!scaled || !ball_rounds_to_zero(*scaled)) return false;
  KO_TRY(bool constant, derivative_vanishes(sym::expr_of(e), *name));
  if (!constant) return false;
  // Only where e is one constant over the whole interval does its middle
  // stand for every point: atan(x) + atan(1/x) - pi/2 is -pi left of 0.
  return steps::hw("calculus:continuous_on", {e, var, a, b}).ok();
}

}  // namespace ko::calculus
