// Integrals that are 0 or nearly, where the quadrature's sums resolve
// nothing, and the check's road in balls (see vanishing_integral.h).
#include "procedures/integrals/vanishing_integral.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/abs_signs.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/cancelled_integral.h"
#include "procedures/integrals/constant_integrand.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/numerical/cubature.h"
#include "procedures/taylor_integral.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/ball_jets.h"
#include "sym/pythagorean.h"
#include "sym/values.h"
#include "sym/vanishes.h"

namespace ko::calculus {

namespace {

// The work the proof that an integrand multiplies out to 0 may take.
constexpr uint64_t kVanishProofSteps = 200'000;
// The work the Taylor models may take, and what they leave the check of
// the work left.
constexpr uint64_t kTaylorWork = 15'000'000;
// The share they may take before the sums, which are left the rest.
constexpr uint64_t kEarlyTaylorWork = 10'000'000;
// The first look the models take before the rest of their share.
constexpr uint64_t kFirstLookWork = 600'000;
constexpr uint64_t kCheckReserve = 2'000'000;

// The nodes of the check's rule in balls.
constexpr int64_t kBallRuleNodes = 32;
// Its bits at first, and the value's own bits it settles to, down to
// 2^kBallRuleFloorExp.
constexpr uint64_t kBallRuleFirstBits = 128;
constexpr long kBallRuleSettledBits = 64;
constexpr long kBallRuleFloorExp = -1100;

// v to two digits rounded `up` (away from 0) or down (toward it).
std::string two_digits(const BigFloat& v, bool up) {
  char* text = nullptr;
  BigFloat m(v.prec());
  mpfr_abs(m.get(), v.get(), MPFR_RNDN);
  if (mpfr_asprintf(&text, up ? "%.1RUe" : "%.1RDe", m.get()) < 0 || !text) return "?";
  std::string out(text);
  mpfr_free_str(text);
  // "3.1e-40", as size_text writes a size.
  const size_t e = out.find('e');
  if (e != std::string::npos && e + 2 < out.size() && out[e + 1] == '-') {
    size_t digits = e + 2;
    while (digits + 1 < out.size() && out[digits] == '0') out.erase(digits, 1);
  } else if (e != std::string::npos && e + 1 < out.size() && out[e + 1] == '+') {
    out.erase(e + 1, 1);
    while (e + 2 < out.size() && out[e + 1] == '0') out.erase(e + 1, 1);
  }
  return out;
}

// The work left to this thread's ceiling.
uint64_t work_left() {
  const WorkBudget& b = work_budget();
  return b.counter < b.limit ? b.limit - b.counter : 0;
}

// The variable's name where it is a symbol.
std::optional<std::string> symbol_name(const PyObj& var) {
  Result<std::string> name = hw::variable_from_value(var);
  if (!name.ok()) return std::nullopt;
  return *name;
}

// The value of e at the ball x, at p bits.
sym::EvalResult<Ball, sym::BallIssue> ball_at(const sym::Expr& e, const std::string& name, const Ball& x,
                                              uint64_t p) {
  auto lookup = [&](std::string_view n, uint64_t bits) -> std::optional<std::pair<Ball, Ball>> {
    if (n != name) return std::nullopt;
    return std::make_pair(x, ball_of_si(0, bits));
  };
  auto jet = sym::sym_taylor_jet_ball(e, lookup, 0, p);
  if (!jet.ok()) return jet.issue();
  return std::move(jet).value()[0];
}

// The rule's sum over the pieces between `ends` (exact, in order), at p
// bits: each piece's half width times its weighted values.
sym::EvalResult<Ball, sym::BallIssue> ball_rule_at(const sym::Expr& e, const std::string& name,
                                                   const std::vector<mpq_class>& ends, const PyObj& nodes,
                                                   uint64_t p) {
  Ball total = ball_of_si(0, p);
  for (size_t k = 0; k + 1 < ends.size(); ++k) {
    const Ball mid = ball_of_q((ends[k] + ends[k + 1]) / 2, p), half = ball_of_q((ends[k + 1] - ends[k]) / 2, p);
    Ball piece = ball_of_si(0, p);
    for (const PyObj& pair : items_of(nodes)) {
      const std::vector<PyObj>& xw = items_of(pair);
      const Ball t = ball_of(mpf_of(xw[0]), p), w = ball_of(mpf_of(xw[1]), p);
      if (!py_work_ticks(3 * work_ball_mul_steps(p)).ok()) return sym::BallIssue::Imprecise;
      auto v = ball_at(e, name, ball_add(mid, ball_mul(half, t, p), p), p);
      if (!v.ok()) return v.issue();
      piece = ball_add(piece, ball_mul(w, v.value(), p), p);
    }
    total = ball_add(total, ball_mul(piece, half, p), p);
  }
  return total;
}

// A settled ball's value: its middle, or 0 where the whole ball lies within
// half the smallest double of 0 (its middle is then only rounding).
BigFloat nearest_or_zero(const Ball& b) {
  BigFloat whole(64);
  mpfr_abs(whole.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(whole.get(), whole.get(), b.rad.get(), MPFR_RNDU);
  if (mpfr_zero_p(whole.get()) || mpfr_get_exp(whole.get()) <= -1075) return BigFloat::from_si(0, 53);
  return b.mid;
}

}  // namespace

PyErr err_bound_reached(const Ball& enclosure) {
  const std::string prefix = "the integral cannot be computed reliably: ";
  const std::string suffix = ", and it could not be settled further within the work allowed";
  BigFloat high(64), low(64);
  mpfr_abs(high.get(), enclosure.mid.get(), MPFR_RNDU);
  mpfr_add(high.get(), high.get(), enclosure.rad.get(), MPFR_RNDU);
  mpfr_abs(low.get(), enclosure.mid.get(), MPFR_RNDD);
  mpfr_sub(low.get(), low.get(), enclosure.rad.get(), MPFR_RNDD);
  if (!(mpfr_sgn(low.get()) > 0)) return PyErr::value(prefix + "its size is below " + two_digits(high, true) + suffix);
  const char* sign = mpfr_sgn(enclosure.mid.get()) < 0 ? "-" : "";
  return PyErr::value(prefix + "it lies between " + sign + two_digits(low, false) + " and " + sign +
                      two_digits(high, true) + suffix);
}

Result<bool> vanishes_as_written(const sym::Expr& e) {
  WorkLimitGuard bounded(kVanishProofSteps);
  Result<bool> zero = sym::sym_vanishes_as_written(e);
  if (bounded.exhausted() || !zero.ok()) return false;
  return *zero;
}

Result<bool> vanishes_as_written(const PyObj& e) {
  if (!e.is(Kind::Expr)) return false;
  return vanishes_as_written(sym::expr_of(e));
}

namespace {

// The sign of e's ball at a point inside [lo, hi] of no particular kind:
// Positive or Negative show e not 0 as written, at the cost of one ball
// and no multiplying out; nothing where e has no ball there.
std::optional<BallSign> sign_inside(const sym::Expr& e, const std::string& name, double lo, double hi) {
  double at = NAN;
  if (std::isfinite(lo) && std::isfinite(hi)) at = lo + 0.3819660112501051 * (hi - lo);
  else if (std::isfinite(lo)) at = lo + 1.3819660112501051;
  else if (std::isfinite(hi)) at = hi - 1.3819660112501051;
  if (!std::isfinite(at)) return std::nullopt;
  const std::string names[] = {name};
  return sym::sym_ball_sign_at(e, names, std::span<const double>(&at, 1));
}

bool is_nonzero(std::optional<BallSign> sign) {
  return sign && (*sign == BallSign::Positive || *sign == BallSign::Negative);
}

// vanishes_on's test, and whether its ball had a value inside [a, b]
// (`real_inside`); false where e is no expression or its interval no
// numbers.
Result<bool> vanishes_inside(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b, bool* real_inside) {
  *real_inside = false;
  if (!e.is(Kind::Expr)) return false;
  if (!sym::sym_may_vanish(sym::expr_of(e))) return sym::expr_of(e).is_zero();
  std::optional<std::string> name = symbol_name(var);
  Result<double> lo = py_to_float(a), hi = py_to_float(b);
  if (!name || !lo.ok() || !hi.ok()) return vanishes_as_written(e);
  const sym::Expr resolved = abs_signs_resolved(sym::expr_of(e), {*name}, {{*lo, *hi}});
  const std::optional<BallSign> sign = sign_inside(resolved, *name, std::min(*lo, *hi), std::max(*lo, *hi));
  *real_inside = sign.has_value();
  if (is_nonzero(sign)) return false;
  return vanishes_as_written(resolved);
}

}  // namespace

Result<bool> vanishes_on(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  bool real_inside = false;
  return vanishes_inside(e, var, a, b, &real_inside);
}

Result<bool> zero_before_sums(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  bool real_inside = false;
  KO_TRY(bool zero, vanishes_inside(e, var, a, b, &real_inside));
  return zero && real_inside;
}

namespace {

bool has_function(const sym::Expr& e) {
  if (e.is_func()) return true;
  if (e.is_add() || e.is_mul()) {
    for (const sym::Expr& a : e.args())
      if (has_function(a)) return true;
    return false;
  }
  if (e.is_pow()) return has_function(e.base()) || has_function(e.exponent());
  return false;
}

}  // namespace

Result<bool> rule_sum_of_zero_integrand(const PyObj& e, const PyObj& a, const PyObj& b, double shown, double weights,
                                        bool only_zero) {
  if (!(std::fabs(shown) < 0x1p-40 * weights) || !e.is(Kind::Expr)) return false;
  if (!only_zero && has_function(sym::expr_of(e))) return false;
  KO_TRY(PyObj x, sym_x());
  return vanishes_on(e, x, a, b);
}

bool unresolved_by_sums(const PyErr& why) { return why == hw::err_not_converged() || why == hw::err_cancels_too_far(); }

namespace {

// Whether an enclosure that did not reach its goal still holds 0 and lies
// within 2^-40 of the interval's width: the integrand is small all over on
// average, and the bound is worth stating.
bool small_beside(const Ball& enclosure, const mpq_class& width) {
  if (mpfr_cmpabs(enclosure.mid.get(), enclosure.rad.get()) > 0) return false;
  BigFloat whole(64), limit(64);
  mpfr_abs(whole.get(), enclosure.mid.get(), MPFR_RNDU);
  mpfr_add(whole.get(), whole.get(), enclosure.rad.get(), MPFR_RNDU);
  mpfr_set_q(limit.get(), width.get_mpq_t(), MPFR_RNDD);
  mpfr_mul_2si(limit.get(), limit.get(), -40, MPFR_RNDD);
  return mpfr_number_p(whole.get()) && mpfr_lessequal_p(whole.get(), limit.get());
}

// The Taylor models' attempt: the value where they reach their goal,
// `why` where they take no ball of e, and `road.reached` where they fall
// short.
Result<std::optional<BigFloat>> by_taylor_models(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                                 const PyErr& why, uint64_t most_work, EarlyRoad& road) {
  road.taken = true;
  std::optional<std::string> name = symbol_name(var);
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!name || !lo || !hi || *lo == *hi || !e.is(Kind::Expr)) return why;
  const bool reversed = *hi < *lo;
  if (reversed) std::swap(*lo, *hi);
  TaylorIntegralGoal goal;
  const uint64_t left = work_left();
  goal.work = std::min(most_work, left > kCheckReserve ? left - kCheckReserve : 0);
  // A first look within a small share of the work: an integral that is not
  // small (sin(1e20 x)^2, whose sums did not converge either) is left to
  // the sums' word at once.
  TaylorIntegralGoal first = goal;
  first.work = std::min(goal.work, kFirstLookWork);
  std::optional<TaylorIntegral> t = taylor_model_integral(sym::expr_of(e), *name, *lo, *hi, first);
  if (!t) return why;
  const mpq_class width = *hi - *lo;
  if (!t->done && !small_beside(t->enclosure, width)) return why;
  if (!t->done && goal.work > first.work) t = taylor_model_integral(sym::expr_of(e), *name, *lo, *hi, goal);
  if (!t) return why;
  if (!t->done) {
    if (small_beside(t->enclosure, width)) road.reached = t->enclosure;
    return std::optional<BigFloat>();
  }
  BigFloat whole(64);
  mpfr_abs(whole.get(), t->enclosure.mid.get(), MPFR_RNDU);
  mpfr_add(whole.get(), whole.get(), t->enclosure.rad.get(), MPFR_RNDU);
  // Within half the smallest double of 0 the nearest double is 0.
  if (mpfr_zero_p(whole.get()) || mpfr_get_exp(whole.get()) <= goal.zero_exp)
    return std::optional<BigFloat>(BigFloat::from_si(0, 53));
  BigFloat value = t->enclosure.mid;
  if (reversed) mpfr_neg(value.get(), value.get(), MPFR_RNDN);
  return std::optional<BigFloat>(std::move(value));
}

}  // namespace

Result<std::optional<BigFloat>> integral_before_sums(const PyObj& e, const PyObj& var, const PyObj& a,
                                                     const PyObj& b, EarlyRoad& road) {
  KO_TRY(bool zero, vanishes_on(e, var, a, b));
  if (!zero && !py_eq(a, b)) {
    KO_TRY(zero, folds_to_zero(e, a, b));
  }
  if (zero) return std::optional<BigFloat>(BigFloat::from_si(0, 53));
  KO_TRY(std::optional<BigFloat> constant, constant_integral(e, var, a, b));
  if (constant) return constant;
  Result<std::optional<BigFloat>> v = by_taylor_models(e, var, a, b, hw::err_cancels_too_far(), kEarlyTaylorWork, road);
  if (!v.ok()) return std::optional<BigFloat>();
  return v;
}

Result<BigFloat> unresolved_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                     const PyErr& why, const EarlyRoad& road) {
  EarlyRoad now = road;
  if (!now.taken) {
    KO_TRY(bool zero, vanishes_on(e, var, a, b));
    if (zero) return BigFloat::from_si(0, 53);
    KO_TRY(std::optional<BigFloat> constant, constant_integral(e, var, a, b));
    if (constant) return std::move(*constant);
    KO_TRY(std::optional<BigFloat> v, by_taylor_models(e, var, a, b, why, kTaylorWork, now));
    if (v) return std::move(*v);
  }
  if (now.reached) return err_bound_reached(*now.reached);
  return why;
}

Result<BigFloat> ball_rule_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                    int64_t nodes_given, const BigFloat* factor) {
  std::optional<std::string> name = symbol_name(var);
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!name || !lo || !hi || !e.is(Kind::Expr)) return hw::err_unverified();
  const sym::Expr& expr = sym::expr_of(e);
  // Pieces at the peaks the check's own search finds, as its plain rule
  // takes them: a rule over the whole would step over a narrow one.
  std::vector<mpq_class> ends{*lo};
  if (*lo < *hi && nodes_given == 0) {
    KO_TRY(std::vector<double> peaks, check_peaks(e, var, lo->get_d(), hi->get_d()));
    for (double p : peaks)
      if (*lo < p && p < *hi && mpq_class(p) > ends.back()) ends.emplace_back(p);
  }
  ends.push_back(*hi);
  KO_TRY(PyObj nodes, gauss_legendre_nodes(PyObj::integer(nodes_given > 0 ? nodes_given : kBallRuleNodes)));
  for (uint64_t p = kBallRuleFirstBits;;) {
    auto sum = ball_rule_at(expr, *name, ends, nodes, p);
    if (!sum.ok() && sum.issue() != sym::BallIssue::Imprecise) return hw::err_unverified();
    if (sum.ok() && factor) sum = ball_mul(sum.value(), ball_of(*factor, p), p);
    std::optional<long> excess;
    if (sum.ok()) excess = ball_excess_bits(sum.value(), kBallRuleSettledBits, kBallRuleFloorExp);
    if (excess && *excess <= 0) return nearest_or_zero(sum.value());
    if (p >= sym::kMaxBallBits || work_exhausted()) return hw::err_unverified();
    p = std::min(sym::kMaxBallBits, excess ? std::max(2 * p, p + uint64_t(*excess) + 32) : 4 * p);
  }
}

PyResult ball_rule_residual(const PyObj& got, const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                            const BigFloat& factor, double tol) {
  Result<BigFloat> I = ball_rule_integral(e, var, a, b, 0, &factor);
  if (!I.ok()) return PyObj::flt(1.0);
  BigFloat ref = std::move(*I);
  const double r = mpfr_get_d(ref.get(), MPFR_RNDN);
  if (!(std::fabs(r) >= DBL_MIN)) return subnormal_residual(got, mpf_obj_new(std::move(ref)), tol);
  return settled_residual(got, PyObj::flt(r), tol);
}

PyResult zero_integrand_residual(const PyObj& got, const PyObj& e, const PyObj& var, double a) {
  Result<double> g = py_to_float(got);
  std::optional<std::string> name = symbol_name(var);
  if (!g.ok() || *g != 0 || !name || !e.is(Kind::Expr)) return PyObj::flt(1.0);
  const sym::Expr& expr = sym::expr_of(e);
  // Points spread from a, and the tops the check's own search finds: a
  // narrow peak far out (e^(-(x - 500)^2)) lies between any spread points.
  std::vector<double> xs;
  for (double d : {0.0, 0.125, 0.5, 1.0, 2.0, 5.0, 10.0, 100.0, 1000.0}) xs.push_back(a + d);
  KO_TRY(std::vector<double> peaks, check_peaks(e, var, a, INFINITY));
  xs.insert(xs.end(), peaks.begin(), peaks.end());
  size_t told = 0;
  for (double x : xs) {
    for (uint64_t p = kBallRuleFirstBits;;) {
      auto v = ball_at(expr, *name, ball_of_d(x, std::max<uint64_t>(p, 64)), p);
      if (!v.ok() && v.issue() != sym::BallIssue::Imprecise) break;
      std::optional<long> excess;
      if (v.ok()) excess = ball_excess_bits(v.value(), kBallRuleSettledBits, kBallRuleFloorExp);
      if (excess && *excess <= 0) {
        BigFloat whole(64);
        mpfr_abs(whole.get(), v.value().mid.get(), MPFR_RNDU);
        if (!mpfr_zero_p(whole.get()) && mpfr_get_exp(whole.get()) > -1075) return PyObj::flt(1.0);
        ++told;
        break;
      }
      if (p >= sym::kMaxBallBits || work_exhausted()) return PyObj::flt(1.0);
      p = std::min(sym::kMaxBallBits, excess ? std::max(2 * p, p + uint64_t(*excess) + 32) : 4 * p);
    }
  }
  return PyObj::flt(told > 0 ? 0.0 : 1.0);
}

PyResult plain_or_ball_sum(PyResult plain, const PyObj& got, const PyObj& e, const PyObj& var,
                           std::span<const double> xs, std::span<const double> ws, const PyObj& a, const PyObj& b,
                           double tol) {
  Result<double> r = plain.ok() ? py_to_float(*plain) : Result<double>(plain.err());
  if (r.ok() && *r <= kAcceptResidual) return plain;
  Result<double> g = py_to_float(got);
  std::optional<std::string> name = symbol_name(var);
  if (!g.ok() || (*g != 0 && std::fabs(*g) >= DBL_MIN) || !name || !e.is(Kind::Expr)) return plain;
  const sym::Expr& expr = sym::expr_of(e);
  Result<double> lo = py_to_float(a), hi = py_to_float(b);
  const std::optional<mpq_class> typed_lo = exact_number_of(a), typed_hi = exact_number_of(b);
  auto node_ball = [&](double x, uint64_t p) {
    if (lo.ok() && x == *lo && typed_lo) return ball_of_q(*typed_lo, p);
    if (hi.ok() && x == *hi && typed_hi) return ball_of_q(*typed_hi, p);
    return ball_of_d(x, std::max<uint64_t>(p, 64));
  };
  const size_t count = std::min(xs.size(), ws.size());
  for (uint64_t p = kBallRuleFirstBits;;) {
    Ball sum = ball_of_si(0, p);
    bool decided = true;
    for (size_t k = 0; k < count && decided; ++k) {
      if (!py_work_ticks(2 * work_ball_mul_steps(p)).ok()) return plain;
      auto v = ball_at(expr, *name, node_ball(xs[k], p), p);
      if (!v.ok() && v.issue() != sym::BallIssue::Imprecise) return plain;
      if (!v.ok()) decided = false;
      else sum = ball_add(sum, ball_mul(ball_of_d(ws[k], std::max<uint64_t>(p, 64)), v.value(), p), p);
    }
    std::optional<long> excess;
    if (decided) excess = ball_excess_bits(sum, kBallRuleSettledBits, kBallRuleFloorExp);
    if (excess && *excess <= 0) {
      BigFloat settled = nearest_or_zero(sum);
      const double ref = mpfr_get_d(settled.get(), MPFR_RNDN);
      PyResult balls = std::fabs(ref) >= DBL_MIN ? settled_residual(got, PyObj::flt(ref), tol)
                                                 : subnormal_residual(got, mpf_obj_new(std::move(settled)), tol);
      if (balls.ok() && balls->is(Kind::Float) && balls->as_float() <= kAcceptResidual) return balls;
      return plain;
    }
    if (p >= sym::kMaxBallBits || work_exhausted()) return plain;
    p = std::min(sym::kMaxBallBits, excess ? std::max(2 * p, p + uint64_t(*excess) + 32) : 4 * p);
  }
}

BigFloat inverse_typed_width(const PyObj& a, const PyObj& b) {
  BigFloat w(256);
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!lo || !hi || *lo == *hi) return BigFloat::from_si(0, 53);
  const mpq_class inverse = 1 / mpq_class(*hi - *lo);
  mpfr_set_q(w.get(), inverse.get_mpq_t(), MPFR_RNDN);
  return w;
}

PyResult plain_or_ball_rule(PyResult plain, const PyObj& got, const PyObj& e, const PyObj& var, const PyObj& a,
                            const PyObj& b, const BigFloat& factor, double tol) {
  Result<double> r = plain.ok() ? py_to_float(*plain) : Result<double>(plain.err());
  if (r.ok() && *r <= kAcceptResidual) return plain;
  // Only a value the sums could not resolve takes the balls' road: 0, one
  // below the normal doubles, or one whose plain reference failed; where
  // that road does not pass it either, the plain road's word stands.
  Result<double> g = py_to_float(got);
  if (!g.ok()) return plain;
  if (*g != 0 && std::fabs(*g) >= DBL_MIN && r.ok()) return plain;
  PyResult balls = ball_rule_residual(got, e, var, a, b, factor, tol);
  if (balls.ok() && balls->is(Kind::Float) && balls->as_float() <= kAcceptResidual) return balls;
  return plain;
}

}  // namespace ko::calculus
