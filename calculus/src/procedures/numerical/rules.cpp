#include "procedures/numerical/rules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "mp/node_within.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/numerical/cubature.h"
#include "procedures/numerical/rounding_scale.h"
#include "procedures/square_bases.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/compile.h"
#include "sym/eval.h"
#include "sym/values.h"

namespace ko::calculus::numerical {

using namespace steps;

namespace {

constexpr int64_t kMaxSubintervals = 100000;

PyErr err_subinterval_count() {
  return PyErr::value("n must be a whole number of subintervals between 1 and 100000");
}

// Storage for up to `count` items without trusting a huge count.
void reserve_for(std::vector<double>& v, int64_t count) {
  v.reserve(static_cast<size_t>(std::clamp<int64_t>(count, 0, kMaxSubintervals + 1)));
}

// Ends within the doubles whose distance is not: refused in words (ends
// beyond the doubles are the caller's to refuse).
Status require_finite_span(const PyObj& a, const PyObj& b, const PyObj& span) {
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  KO_TRY(double length, py_to_float(span));
  if (!std::isfinite(length)) return err_too_large("the interval length b - a");
  return {};
}

// f with x the number typed at the end `end` (typed_ends): nothing to
// substitute where the double is that number itself (0, 2.5, 1e15), nor
// where f does not depend on x.
std::optional<PyResult> at_typed_end(const PyObj& expr, const PyObj& end_value, double end) {
  std::optional<mpq_class> typed = std::isfinite(end) ? written_number_of(end_value) : std::nullopt;
  Result<mpq_class> exact_end = fraction_from_float(end);
  if (!typed || !exact_end.ok() || *typed == *exact_end || !expr.is(Kind::Expr)) return std::nullopt;
  if (!sym::sym_has_symbol(sym::expr_of(expr), "x")) return std::nullopt;
  return [&]() -> PyResult {
    KO_TRY(PyObj x, sym_x());
    KO_TRY(PyObj number, sym_value_from_rational(*typed));
    KO_TRY(PyObj at, method(expr, "subs", {x, number}));
    if (!at.is(Kind::Expr) || !sym::sym_undefined_name(sym::expr_of(at))) return at;
    // A pole at the end (log(x - 0.7) at 0.7 is log 0): f's own error at
    // that number, taken at 30 digits, as the point's evaluation words it.
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
    BigFloat at_end(mp_get_prec());
    mpfr_set_q(at_end.get(), typed->get_mpq_t(), MPFR_RNDN);
    Status defined = defined_at(expr, x, mpf_value(std::move(at_end)));
    if (!defined.ok()) return std::move(defined).err();
    return PyErr::value("the result is not finite");
  }();
}

// Bits beyond the working precision at which f is taken at an end as
// typed: those of the end's size before its point, so that a function that
// reduces its argument (sin at the end 1e308) sees the number typed, not
// the one its rounding at the working precision leaves (1e308 at 70 bits
// is 8e286 off it).
uint64_t end_bits(double end) {
  return end == 0 || !std::isfinite(end) ? 0 : uint64_t(std::max(0, std::ilogb(end)));
}

// f at a node: at an end as typed there, compiled in the mode `compile`
// gives at the bits end_bits adds (its constant needs no x, which it is
// called with all the same).
struct EndFns {
  std::optional<PyResult> a, b;
};
EndFns compiled_ends(const TypedEnds& ends, const std::function<PyResult(const PyObj&)>& compile) {
  EndFns fns;
  auto one = [&](const PyResult& at, double end) -> std::optional<PyResult> {
    if (at.ok() && at->is_none()) return std::nullopt;
    if (!at.ok()) return PyResult(at.err());
    MpPrecGuard prec;
    mp_set_prec(prec.saved() + end_bits(end));
    return compile(*at);
  };
  fns.a = one(ends.at_a, ends.a);
  fns.b = one(ends.at_b, ends.b);
  return fns;
}

// f at a node x in big floats: at an end as typed (`end`), at the bits
// end_bits adds.
Result<BigFloat> value_at(const sym::CompiledMp& f, const BigFloat& x, const PyResult* end) {
  if (!end) return f(std::span<const BigFloat>(&x, 1));
  MpPrecGuard prec;
  mp_set_prec(prec.saved() + end_bits(mpfr_get_d(x.get(), MPFR_RNDN)));
  return f(std::span<const BigFloat>(&x, 1));
}
const PyResult* end_fn_at(const EndFns& fns, const TypedEnds& ends, double x) {
  if (x == ends.a && fns.a) return &*fns.a;
  if (x == ends.b && fns.b) return &*fns.b;
  return nullptr;
}
// Whether x is an end that takes the number typed there.
bool typed_end_at(const TypedEnds& ends, double x) {
  auto typed = [](const PyResult& at) { return !at.ok() || !at->is_none(); };
  return (x == ends.a && typed(ends.at_a)) || (x == ends.b && typed(ends.at_b));
}

// The bits that evaluations of expr at nodes between the smallest and the
// largest of xs lose beyond what a precision keeps: cancelled_between.
Result<uint64_t> cancelled_at_nodes(const PyObj& expr, std::span<const double> xs) {
  if (xs.empty()) return uint64_t{0};
  const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
  return cancelled_between(expr, PyObj::flt(*lo), PyObj::flt(*hi));
}

// Every node is 0 or a normal double.
bool all_nodes_normal(std::span<const double> xs) {
  return std::all_of(xs.begin(), xs.end(), [](double x) { return x == 0 || std::fabs(x) >= DBL_MIN; });
}

// f at each node in big floats at `bits`; the first failure's error.
Result<std::vector<BigFloat>> values_in_big_floats(const PyObj& expr, std::span<const double> xs,
                                                   const TypedEnds& ends, uint64_t bits) {
  KO_TRY(PyObj names, names_x());
  MpPrecGuard prec;
  mp_set_prec(bits);
  auto compile = [&](const PyObj& e) { return hw("calculus:_compile", {e, names}); };
  KO_TRY(PyObj fn, compile(expr));
  const EndFns at_ends = compiled_ends(ends, compile);
  BigFloat at(bits);
  std::vector<BigFloat> values;
  values.reserve(xs.size());
  for (double x : xs) {
    const PyResult* end = end_fn_at(at_ends, ends, x);
    if (end && !end->ok()) return end->err();
    std::optional<sym::CompiledMp> f = sym::CompiledMp::of(end ? **end : fn);
    if (!f) return PyErr::type("object is not callable");
    mpfr_set_d(at.get(), x, MPFR_RNDN);
    KO_TRY(BigFloat v, value_at(*f, at, end));
    values.push_back(std::move(v));
  }
  return values;
}

// w * f(x) at each pair in big floats at `bits`, each product rounded once
// to a double; the first failure's error.
Result<std::vector<double>> products_in_big_floats(const PyObj& expr, std::span<const double> xs,
                                                   std::span<const double> ws, const TypedEnds& ends,
                                                   uint64_t bits) {
  KO_TRY(std::vector<BigFloat> values, values_in_big_floats(expr, xs, ends, bits));
  std::vector<double> products;
  products.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    KO_CHECK(py_work_tick());  // w * f(x)
    mpfr_mul_d(values[i].get(), values[i].get(), ws[i], MPFR_RNDN);
    products.push_back(mpfr_get_d(values[i].get(), MPFR_RNDN));
  }
  return products;
}

// w * f(x) at each pair (as many as xs holds), as doubles: in doubles; where
// f cancels there, in big floats at 53 + `extra` bits, each product rounded
// once; and where the doubles overflow on the way (e^x past 709.78, whose
// product with a small weight is a double), at kBeyondDoublesBits, unless a
// node is subnormal: such nodes keep only some of their bits, and a replay
// that forms them its own way holds other points. f at an end as typed is
// a constant taken at kBeyondDoublesBits and rounded once: in doubles its
// exact numbers may pass them (sqrt(2 - x^2) at 1e-160 is sqrt(2 10^320 -
// 1)/10^160). The first failure's error.
Result<std::vector<double>> products_as_doubles(const PyObj& expr, std::span<const double> xs,
                                                std::span<const double> ws, const TypedEnds& ends, uint64_t extra) {
  if (extra > 0) return products_in_big_floats(expr, xs, ws, ends, 53 + extra);
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, compile_double(expr, names));
  const PyErr overflow = sym::err_from_eval_outcome(sym::EvalIssue::Infinite);
  std::vector<double> products;
  products.reserve(xs.size());
  // f at each end, taken once however many nodes the doubles put there.
  std::optional<BigFloat> at_a, at_b;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (typed_end_at(ends, xs[i])) {
      std::optional<BigFloat>& at = xs[i] == ends.a ? at_a : at_b;
      if (!at) {
        KO_TRY(std::vector<BigFloat> v, values_in_big_floats(expr, xs.subspan(i, 1), ends, kBeyondDoublesBits));
        at = std::move(v.at(0));
      }
      KO_CHECK(py_work_tick());  // w * f(x)
      BigFloat product(kBeyondDoublesBits);
      mpfr_mul_d(product.get(), at->get(), ws[i], MPFR_RNDN);
      products.push_back(mpfr_get_d(product.get(), MPFR_RNDN));
      continue;
    }
    std::optional<sym::CompiledF64> f = sym::CompiledF64::of(fn);
    if (!f) return PyErr::type("object is not callable");
    Result<double> v = (*f)(xs[i]);
    if (!v.ok() && v.err() == overflow && all_nodes_normal(xs))
      return products_in_big_floats(expr, xs, ws, ends, kBeyondDoublesBits);
    KO_TRY(double value, std::move(v));
    KO_CHECK(py_work_tick());  // w * f(x)
    products.push_back(ws[i] * value);
  }
  return products;
}

// Adds |v| to a size, rounded up.
void add_size(BigFloat& size, const BigFloat& v) {
  if (!mpfr_number_p(v.get())) return;
  if (mpfr_sgn(v.get()) < 0) mpfr_sub(size.get(), size.get(), v.get(), MPFR_RNDU);
  else mpfr_add(size.get(), size.get(), v.get(), MPFR_RNDU);
}

// Whether terms whose sizes add up to `size` leave a 20-digit sum v fewer
// digits than its double shows: each term is off by a few units of its
// 70th bit, and past 16 times the sum's size their roundings reach its
// 64th (a sum that is 0 from terms that are not may be anything).
bool cancels_past_digits(double v, double size) {
  constexpr double kHeldRatio = 16;
  return std::isfinite(v) && size > kHeldRatio * std::fabs(v);
}

// f as the balls take it at a node: in x, and at each end as typed its
// constant (none where the end is the double itself).
struct NodeExprs {
  sym::Expr f;
  std::optional<sym::Expr> at_a, at_b;
  double a, b;
};
std::optional<NodeExprs> node_exprs(const PyObj& expr, const TypedEnds& ends) {
  if (!expr.is(Kind::Expr)) return std::nullopt;
  NodeExprs e{sym::expr_of(expr), std::nullopt, std::nullopt, ends.a, ends.b};
  auto one = [](const PyResult& at, std::optional<sym::Expr>& into) {
    if (!at.ok()) return false;
    if (at->is_none()) return true;
    if (!at->is(Kind::Expr)) return false;
    into = sym::expr_of(*at);
    return true;
  };
  if (!one(ends.at_a, e.at_a) || !one(ends.at_b, e.at_b)) return std::nullopt;
  return e;
}

// f at the node x: its constant at an end as typed, otherwise f in x.
const sym::Expr& node_expr(const NodeExprs& f, double x) {
  if (x == f.a && f.at_a) return *f.at_a;
  if (x == f.b && f.at_b) return *f.at_b;
  return f.f;
}

// The sum of w_i f(x_i) (f(x_i) alone without weights) in balls at p bits
// over the nodes `at` picks (all where it is empty), every node and weight
// the exact double it is.
sym::BallValue ball_weighted_sum(const NodeExprs& f, std::span<const double> xs, std::span<const double> ws,
                                 uint64_t p, std::span<const size_t> at = {}) {
  Ball total = ball_of_si(0, p);
  auto add = [&](size_t i) -> std::optional<sym::BallIssue> {
    sym::EvalResult<sym::BallJet, sym::BallIssue> v =
        sym::sym_taylor_jet_ball(node_expr(f, xs[i]), sym::BallTaylorSeed{"x", xs[i]}, 0, p);
    if (!v.ok()) return v.issue();
    const Ball& value = v.value()[0];
    total = ball_add(total, ws.empty() ? value : ball_mul(value, ball_of_d(ws[i], p), p), p);
    return std::nullopt;
  };
  if (!at.empty()) {
    for (size_t i : at)
      if (std::optional<sym::BallIssue> issue = add(i)) return *issue;
    return total;
  }
  for (size_t i = 0; i < xs.size() && (ws.empty() || i < ws.size()); ++i)
    if (std::optional<sym::BallIssue> issue = add(i)) return *issue;
  return total;
}

// What the doubles tell of a rule's sum before it is taken in big floats:
// the sum of w_i f(x_i) (f(x_i) alone without weights) from each node's
// value in doubles, the sizes of its terms added up, and each node's
// rounding scale (rounding_scale_at) times its weight's size, added up: a
// sum in big floats at p bits is off by about that scale 2^-p, beside its
// own roundings. A node whose value the doubles' rounding took most of
// somewhere inside f (sin 3x at the double nearest pi) has no scale
// (`unscaled`); where the terms cancel, its term is taken in balls
// (`in_balls`), here at their first bits. Not `scaled` where no plan is
// made: f has no scale, the doubles give no value at a node (where the big
// floats tell why, or take the value), or the balls fail.
struct SumPlan {
  double value = 0, size = 0, scale = 0;
  bool scaled = false;
  std::optional<NodeExprs> f;
  size_t unscaled = 0;
  std::vector<size_t> in_balls;
};

SumPlan planned_sum(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                    const TypedEnds& ends) {
  SumPlan plan;
  plan.f = node_exprs(expr, ends);
  if (!plan.f) return plan;
  const std::optional<RoundingScaleProgram> inner = RoundingScaleProgram::of(plan.f->f, "x");
  if (!inner) return plan;
  std::vector<double> terms;
  terms.reserve(xs.size());
  std::vector<size_t> unscaled;
  for (size_t i = 0; i < xs.size() && (ws.empty() || i < ws.size()); ++i) {
    const sym::Expr& e = node_expr(*plan.f, xs[i]);
    std::optional<RoundingScale> at;
    if (&e == &plan.f->f) {
      at = inner->at_or_unscaled(xs[i]);
    } else if (std::optional<RoundingScaleProgram> end = RoundingScaleProgram::of(e, "x")) {
      at = end->at_or_unscaled(xs[i]);
    }
    if (!at) return plan;
    const double w = ws.empty() ? 1.0 : ws[i];
    terms.push_back(w * at->value);
    if (std::isnan(at->scale)) unscaled.push_back(i);
    else plan.scale += std::fabs(w) * at->scale;
  }
  // Where the doubles show the terms cancel, the nodes without a scale are
  // taken in balls; elsewhere they are counted, and a sum that cancels all
  // the same is settled in balls.
  double size = 0;
  for (double t : terms) size += std::fabs(t);
  if (cancels_past_digits(fsum_doubles(terms), size)) plan.in_balls = std::move(unscaled);
  else plan.unscaled = unscaled.size();
  for (size_t i : plan.in_balls) {
    const size_t one[] = {i};
    const sym::BallValue term = ball_weighted_sum(*plan.f, xs, ws, sym::kFirstBallBits, one);
    if (!term.ok()) return plan;
    terms[i] = nearest_double(term.value().mid);
  }
  for (double t : terms) plan.size += std::fabs(t);
  plan.value = fsum_doubles(terms);
  plan.scaled = std::isfinite(plan.value) && std::isfinite(plan.size) && std::isfinite(plan.scale);
  return plan;
}

// The rounding scale of a sum of `count` terms taken at p bits, whose nodes'
// scales add up to `scale` and whose terms' sizes to `size`, of value v:
// the nodes', each product rounded once, the additions at 64 bits more
// (none larger than the sizes) and the total rounded once.
double sum_rounding(double scale, double size, size_t count, double v) {
  return scale + size * (1 + std::ldexp(double(count), -64)) + std::fabs(v);
}

// How far the plan's sum in doubles may lie from the sum: its nodes' and
// products' roundings at 53 bits, with the margin a first-order bound asks.
double plan_error(const SumPlan& plan) { return std::ldexp(plan.scale + plan.size, kScaleMarginBits - 53); }

// A sum that cancels past the doubles is guessed this many bits below
// what they tell apart: an odd function at nodes symmetric to their last
// bits sums to about that (x^3 - x at the midpoints of [-1, 1] in 100000
// steps is 5e-21 from terms whose sizes and scales add up to 7.5, 2^-37 of
// them less 33 bits); a smaller one takes the bits its sum in big floats
// then tells, and kToldSlackBits more, so that a second pass is the last.
// A few bits more in every term cost less than a second pass.
constexpr int kPastDoublesGuessBits = 44;
constexpr uint64_t kToldSlackBits = 8;
// The most bits a planned sum is taken at; a sum that would need more is
// settled in balls.
constexpr double kMostPlannedBits = 4096;

// The bits at which a sum whose value is at least `least` holds its digits
// by its rounding scale; nothing past kMostPlannedBits.
std::optional<uint64_t> bits_for_sum(double scale, double size, size_t count, double least) {
  const double bits = bits_to_hold(least, sum_rounding(scale, size, count, least));
  if (!(bits <= kMostPlannedBits)) return std::nullopt;
  return uint64_t(std::ceil(bits));
}

// The bits to take a sum at: `least` (the 20 digits and what f's
// cancellation adds), and where the plan shows its terms cancel past those
// digits, as many as its rounding scale asks for the sum the doubles show,
// or for one kPastDoublesGuessBits below what they tell apart.
uint64_t planned_bits(const SumPlan& plan, size_t count, uint64_t least) {
  if (!plan.scaled || plan.unscaled > 0 || !cancels_past_digits(plan.value, plan.size)) return least;
  const double err = plan_error(plan);
  const double lower = std::fabs(plan.value) - err;
  const double guess = lower > 0 ? lower : std::ldexp(err, -kPastDoublesGuessBits);
  return std::max(least, bits_for_sum(plan.scale, plan.size, count, guess).value_or(least));
}

// Whether a sum v taken at p bits, its terms' sizes adding up to `size`
// and its nodes' scales to `scale` (the plan's, and its balls' radius),
// holds its digits by that rounding scale, and agrees with the plan's sum
// in doubles within both their roundings.
bool sum_holds(const SumPlan& plan, double v, double size, double scale, size_t count, uint64_t p) {
  if (!plan.scaled || plan.unscaled > 0) return false;
  const double rounding = sum_rounding(scale, size, count, v);
  if (!scale_holds(v, rounding, p)) return false;
  return std::fabs(v - plan.value) <= plan_error(plan) + std::ldexp(rounding, kScaleMarginBits - int(p));
}

// The bits that a sum v taken at p bits, which did not hold its digits
// there by the rounding scale `scale` (sum_holds), asks, where it tells
// them: its size less its rounding is left, and a normal double.
std::optional<uint64_t> bits_told_by(const SumPlan& plan, double v, double size, double scale, size_t count,
                                     uint64_t p) {
  if (!plan.scaled || plan.unscaled > 0 || !(std::fabs(v) >= DBL_MIN)) return std::nullopt;
  const double least = std::fabs(v) - std::ldexp(sum_rounding(scale, size, count, v), kScaleMarginBits - int(p));
  std::optional<uint64_t> bits = bits_for_sum(scale, size, count, least);
  if (!bits || *bits <= p) return std::nullopt;
  return *bits + kToldSlackBits;
}

}  // namespace

PyErr err_interval() { return PyErr::value("the interval needs a < b"); }

Result<TypedEnds> typed_ends(const PyObj& expr, const PyObj& a_in, const PyObj& b_in) {
  TypedEnds ends;
  KO_TRY(ends.a, py_to_float(a_in));
  KO_TRY(ends.b, py_to_float(b_in));
  if (std::optional<PyResult> at = at_typed_end(expr, a_in, ends.a)) ends.at_a = std::move(*at);
  if (std::optional<PyResult> at = at_typed_end(expr, b_in, ends.b)) ends.at_b = std::move(*at);
  // The work limit is no property of an end: it ends the rule.
  for (const PyResult* at : {&ends.at_a, &ends.at_b})
    if (!at->ok() && at->err() == err_work_limit()) return at->err();
  return ends;
}

PyErr err_not_finite_at(const PyObj& expr, const PyObj& node) {
  Result<PyObj> x = sym_x();
  if (!x.ok()) return std::move(x).err();
  Status defined = defined_at(expr, *x, node);
  if (!defined.ok()) return std::move(defined).err();
  return err_intermediate_too_large();
}

Result<uint64_t> cancelled_between(const PyObj& expr, const PyObj& a, const PyObj& b, bool* saw_only_zero) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(expr, x, a, b, saw_only_zero));
  return extra.value_or(0);
}

Result<RuleSetup> rule_setup(const PyObj& f, const PyObj& a, const PyObj& b, const PyObj& n) {
  KO_TRY(PyObj whole, py_int(n));
  bool bad = !py_eq(whole, n);
  if (!bad) {
    KO_TRY(bool at_least_one, py_le(PyObj::integer(1), n));
    bool in_range = at_least_one;
    if (at_least_one) {
      KO_TRY(in_range, py_le(n, PyObj::integer(kMaxSubintervals)));
    }
    bad = !in_range;
  }
  if (bad) return err_subinterval_count();
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj expr, parse_squares_read(f));
  // The interval between its ends as typed: [1, 1.000000000001] is 1e-12 long.
  KO_CHECK(py_work_tick());  // b - a
  KO_TRY(double length, typed_span(a, b));
  const PyObj span = PyObj::flt(length);
  KO_CHECK(require_finite_span(a, b, span));
  KO_TRY(PyObj h, py_truediv(span, whole));
  return RuleSetup{std::move(expr), std::move(h), std::move(whole)};
}

Result<NodesWeights> composite_rule(const PyObj& a_in, const PyObj& b_in, const PyObj& n_in, RuleKind kind) {
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double b, py_to_float(b_in));
  KO_TRY(int64_t n, py_to_i64(n_in));
  // The work steps of the runtime's arithmetic are counted as it counted
  // them: b - a and the division by n first.
  KO_CHECK(py_work_steps(2));
  if (n == 0) return PyErr::zero_division();
  KO_TRY(double span, typed_span(a_in, b_in));
  const double h = span / double(n);
  NodesWeights rule;
  if (kind == RuleKind::Midpoint) {
    const int64_t count = std::max<int64_t>(n, 0);
    KO_CHECK(py_work_steps(3 * uint64_t(count)));
    reserve_for(rule.xs, count);
    for (int64_t k = 0; k < count; ++k) rule.xs.push_back(node_within(a + ((double(k) + 0.5) * h), a, b));
    rule.ws.assign(rule.xs.size(), h);
    return rule;
  }
  const int64_t count = std::max<int64_t>(n + 1, 0);
  // n + 1, and a sum and a product per node; then the weights' arithmetic.
  const uint64_t weight_steps = kind == RuleKind::Trapezoid ? 2 : 2 * uint64_t(count);
  KO_CHECK(py_work_steps(1 + 2 * uint64_t(count) + weight_steps));
  reserve_for(rule.xs, count);
  // The last node is the end b itself, as typed (typed_ends), however a + n h rounds.
  for (int64_t k = 0; k < count; ++k) rule.xs.push_back(k == n ? b : node_within(a + (double(k) * h), a, b));
  if (kind == RuleKind::Trapezoid) {
    // [h / 2] + [h] * (n - 1) + [h / 2]
    const int64_t inner = std::max<int64_t>(n - 1, 0);
    reserve_for(rule.ws, inner + 2);
    rule.ws.push_back(h / 2);
    rule.ws.insert(rule.ws.end(), static_cast<size_t>(inner), h);
    rule.ws.push_back(h / 2);
    return rule;
  }
  // Simpson: (h / 3) * c with c = 1 at both ends, 4 at odd k, 2 at even k.
  reserve_for(rule.ws, count);
  for (int64_t k = 0; k < count; ++k) {
    const int64_t c = (k == 0 || k == n) ? 1 : (k % 2 != 0 ? 4 : 2);
    rule.ws.push_back((h / 3) * double(c));
  }
  return rule;
}

Result<SizedSum> mp_sized_sum_at(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                                 const TypedEnds& ends, uint64_t extra) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
  mp_set_prec(mp_get_prec() + extra);
  KO_TRY(PyObj names, names_x());
  auto compile = [&](const PyObj& e) { return hw("calculus:_compile", {e, names}); };
  KO_TRY(PyObj fn, compile(expr));
  const EndFns at_ends = compiled_ends(ends, compile);
  const uint64_t p = mp_get_prec();
  // mpmath.fsum adds each term at 64 bits beyond the working precision and
  // rounds the total once; a product is formed at those bits and rounded to
  // the working precision, as the runtime's mpf arithmetic does.
  BigFloat x(p), product(p + 64), term(p), total = BigFloat::from_si(0, p + 64);
  BigFloat size = BigFloat::from_si(0, 64);
  for (size_t i = 0; i < xs.size(); ++i) {
    const PyResult* end = end_fn_at(at_ends, ends, xs[i]);
    if (end && !end->ok()) return end->err();
    std::optional<sym::CompiledMp> f = sym::CompiledMp::of(end ? **end : fn);
    if (!f) return PyErr::type("object is not callable");
    mpfr_set_d(x.get(), xs[i], MPFR_RNDN);
    KO_TRY(BigFloat v, value_at(*f, x, end));
    if (!mpfr_number_p(v.get())) {
      if (!end) return err_not_finite_at(expr, PyObj::flt(xs[i]));
      return err_not_finite_at(**end, PyObj::flt(xs[i]));
    }
    if (ws.empty()) {
      mpfr_add(total.get(), total.get(), v.get(), MPFR_RNDN);
      add_size(size, v);
    } else if (i < ws.size()) {
      mpfr_mul_d(product.get(), v.get(), ws[i], MPFR_RNDN);
      mpfr_set(term.get(), product.get(), MPFR_RNDN);
      mpfr_add(total.get(), total.get(), term.get(), MPFR_RNDN);
      add_size(size, term);
    }
  }
  // The products' steps, counted after all values as when the products were
  // formed from the list of values.
  if (!ws.empty()) KO_CHECK(py_work_steps(std::min(xs.size(), ws.size())));
  BigFloat sum(p);
  mpfr_set(sum.get(), total.get(), MPFR_RNDN);
  return SizedSum{mpf_value(std::move(sum)), mpfr_get_d(size.get(), MPFR_RNDU)};
}

PyResult mp_sum_at(const PyObj& expr, std::span<const double> xs, std::span<const double> ws, const TypedEnds& ends,
                   uint64_t extra) {
  KO_TRY(SizedSum s, mp_sized_sum_at(expr, xs, ws, ends, extra));
  return std::move(s.value);
}

PyResult settled_where_cancelled(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                                 const TypedEnds& ends, const PyObj& sum, double size) {
  std::optional<BigFloat> value = to_bigfloat(sum);
  if (!value || !cancels_past_digits(nearest_double(*value), size)) return sum;
  // A sum below the normal doubles is not shown in digits but worded by its
  // size, which its 20 digits hold.
  if (!value->is_zero() && !(std::fabs(nearest_double(*value)) >= DBL_MIN)) return sum;
  const PyErr unreliable = PyErr::value("the sum cannot be computed reliably");
  std::optional<NodeExprs> f = node_exprs(expr, ends);
  if (!f) return unreliable;
  // The bits its cancellation takes beyond a double's and a margin, so that
  // a long sum is most often taken once.
  const double v = nearest_double(*value);
  const uint64_t start =
      v == 0 ? sym::kFirstBallBits : uint64_t(std::clamp(150.0 + std::log2(size / std::fabs(v)), 128.0, 4096.0));
  std::optional<Ball> last;
  auto attempt = [&](uint64_t p) {
    sym::BallValue b = ball_weighted_sum(*f, xs, ws, std::max(p, start));
    if (b.ok()) last = b.value();
    return b;
  };
  const sym::EvalResult<double, sym::BallIssue> settled = sym::sym_settle(attempt);
  if (work_exhausted()) return err_work_limit();
  if (!settled.ok()) return unreliable;
  // Past the doubles the sum in big floats is worded as it always was.
  if (!std::isfinite(settled.value())) return sum;
  // A sum settled within half the smallest double of 0 is 0.0, as an
  // integral enclosed there is: terms each 0 by an identity no test knows
  // (atan(x) + atan(1/x) - pi/2) would otherwise climb through every bit
  // for a sign they do not have.
  if (settled.value() == 0 && last && ball_rounds_to_zero(*last)) return PyObj::flt(0.0);
  return shown_float(settled.value(), attempt);
}

namespace {

// A planned sum at p bits: the nodes with a scale in big floats
// (mp_sized_sum_at) and those without in balls, added; the balls' radius as
// a rounding scale at p bits. Nothing where the balls fail there.
struct PlannedSum {
  SizedSum sum;
  double ball_scale = 0;
};
Result<std::optional<PlannedSum>> planned_sum_at(const PyObj& expr, std::span<const double> xs,
                                                 std::span<const double> ws, const TypedEnds& ends,
                                                 const SumPlan& plan, uint64_t extra, uint64_t bits) {
  if (plan.in_balls.empty()) {
    KO_TRY(SizedSum s, mp_sized_sum_at(expr, xs, ws, ends, extra));
    return std::optional<PlannedSum>(PlannedSum{std::move(s), 0});
  }
  std::vector<double> scaled_xs, scaled_ws;
  for (size_t i = 0, next = 0; i < xs.size() && (ws.empty() || i < ws.size()); ++i) {
    if (next < plan.in_balls.size() && plan.in_balls[next] == i) {
      ++next;
      continue;
    }
    scaled_xs.push_back(xs[i]);
    if (!ws.empty()) scaled_ws.push_back(ws[i]);
  }
  KO_TRY(SizedSum s, mp_sized_sum_at(expr, scaled_xs, scaled_ws, ends, extra));
  const sym::BallValue balls = ball_weighted_sum(*plan.f, xs, ws, std::max<uint64_t>(bits, sym::kFirstBallBits),
                                                 plan.in_balls);
  if (work_exhausted()) return err_work_limit();
  const std::optional<BigFloat> big = to_bigfloat(s.value);
  if (!balls.ok() || !big) return std::optional<PlannedSum>();
  BigFloat total(bits + 64), sum(bits);
  mpfr_add(total.get(), big->get(), balls.value().mid.get(), MPFR_RNDN);
  mpfr_set(sum.get(), total.get(), MPFR_RNDN);
  const double size = s.size + std::fabs(nearest_double(balls.value().mid));
  const double radius = mpfr_get_d(balls.value().rad.get(), MPFR_RNDU);
  PlannedSum planned{SizedSum{mpf_value(std::move(sum)), size}, std::ldexp(radius, int(bits))};
  return std::optional<PlannedSum>(std::move(planned));
}

}  // namespace

PyResult shown_rule_sum(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                        const TypedEnds& ends, uint64_t extra, const std::optional<PyObj>& step) {
  const SumPlan plan = planned_sum(expr, xs, ws, ends);
  if (work_exhausted()) return err_work_limit();
  const size_t count = ws.empty() ? xs.size() : std::min(xs.size(), ws.size());
  uint64_t bits = 0;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
    bits = mp_get_prec();
  }
  const uint64_t least = bits + extra;
  bits = planned_bits(plan, count, least);
  // The sum times the step, at the caller's precision, and its terms' sizes so.
  const double step_size = step ? std::fabs(step->as_float()) : 1.0;
  auto scaled = [&](const PyObj& v) { return step ? py_mul(*step, v) : PyResult(v); };
  std::optional<PlannedSum> s;
  for (int pass = 0;; ++pass) {
    KO_TRY(s, planned_sum_at(expr, xs, ws, ends, plan, bits - least + extra, bits));
    // Balls that fail at a node leave the whole sum to the balls.
    if (!s) break;
    KO_TRY(PyObj shown, scaled(s->sum.value));
    std::optional<BigFloat> value = to_bigfloat(shown);
    if (!value || !cancels_past_digits(nearest_double(*value), step_size * s->sum.size)) return shown;
    const std::optional<BigFloat> sum = to_bigfloat(s->sum.value);
    const double v = sum ? nearest_double(*sum) : NAN;
    const double scale = plan.scale + s->ball_scale;
    if (sum_holds(plan, v, s->sum.size, scale, count, bits)) return shown;
    // One more pass at the bits the sum itself tells, where it tells them.
    const std::optional<uint64_t> told =
        pass == 0 ? bits_told_by(plan, v, s->sum.size, scale, count, bits) : std::nullopt;
    if (!told) break;
    bits = *told;
  }
  if (!s || !plan.in_balls.empty()) {
    KO_TRY(SizedSum whole, mp_sized_sum_at(expr, xs, ws, ends, extra));
    s = PlannedSum{std::move(whole), 0};
  }
  KO_TRY(PyObj shown, scaled(s->sum.value));
  if (!step) return settled_where_cancelled(expr, xs, ws, ends, shown, s->sum.size);
  const std::vector<double> weights(xs.size(), step->as_float());
  return settled_where_cancelled(expr, xs, weights, ends, shown, step_size * s->sum.size);
}

namespace {

// The plain 20-digit quadrature of expr over [a, b] through its narrow
// peaks, with the bits its cancellation takes: where the definite
// integral's road cannot verify a value its own checks hold (x log x over
// [5e-324, 1e-323], whose nodes the doubles barely place), the rule's exact
// is what it always was.
PyResult plain_quad_exact(const PyObj& expr, const PyObj& x, const PyObj& a, const PyObj& b) {
  KO_TRY(uint64_t extra, cancelled_between(expr, a, b));
  KO_TRY(PyObj names, names_x());
  PyObj fn;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(hw::kQuadDigits)));
    mp_set_prec(mp_get_prec() + extra);
    KO_TRY(fn, hw("calculus:_compile", {expr, names}));
  }
  if (extra > 0) fn = with_added_bits(std::move(fn), extra);
  KO_TRY(PyObj peaks, hw("calculus:mass_points", {expr, x, a, b}));
  return quad_beyond_doubles(fn, a, b, peaks);
}

}  // namespace

PyResult exact_integral_quad(const PyObj& expr, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj ignored, hw("calculus:continuous_on", {expr, x, a, b}));
  (void)ignored;
  const DeepProbeScope deep;
  PyResult I = integral_of(expr, x, a, b);
  if (!I.ok() && I.err() == hw::err_unverified()) return plain_quad_exact(expr, x, a, b);
  // Below the normal doubles the definite integral states its value to the
  // two digits of its words, and the rule's error, a difference of two such
  // values, would lose its own (4.8e-324 for 4.74e-324): the plain
  // quadrature's value keeps its digits, and stands where it rounds as the
  // definite integral's does.
  if (I.ok() && is_beyond_doubles(*I)) {
    PyResult plain = plain_quad_exact(expr, x, a, b);
    if (plain.ok() && is_beyond_doubles(*plain) &&
        nearest_double(mpf_of(*plain)) == nearest_double(mpf_of(*I)))
      return plain;
  }
  return I;
}

Result<WeightedSum> float_weighted_sum(const PyObj& text, std::span<const double> xs, std::span<const double> ws,
                                       const PyObj& a, const PyObj& b, bool probe_cancellation) {
  KO_TRY(PyObj expr, text.is(Kind::Expr) ? PyResult(text) : parse_squares_read(text));
  KO_TRY(TypedEnds ends, typed_ends(expr, a, b));
  const size_t count = std::min(xs.size(), ws.size());
  const std::span<const double> nodes = xs.first(count);
  uint64_t extra = 0;
  if (probe_cancellation) {
    KO_TRY(extra, cancelled_at_nodes(expr, nodes));
  }
  // A node the procedure evaluated in big floats but the check cannot leaves
  // nothing to judge with.
  Result<std::vector<double>> products = products_as_doubles(expr, nodes, ws, ends, extra);
  if (!products.ok()) return products.err().kind == ErrKind::Value ? hw::err_unverified() : std::move(products).err();
  // Doubles that overflow on the way judge nothing either.
  const double total = fsum_doubles(*products);
  if (!std::isfinite(total)) return hw::err_unverified();
  double size = 0;
  for (double p : *products) size += std::fabs(p);
  return WeightedSum{total, size};
}

}  // namespace ko::calculus::numerical
