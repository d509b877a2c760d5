// Expressions at a point in balls, and the settling of their combinations
// into a Float or a refusal in words.
#include "procedures/multivariable/ball_partials.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

// The refusal the 30-digit evaluation gives for the same issue.
PyErr err_of_ball_issue(sym::BallIssue issue) {
  if (issue == sym::BallIssue::NotReal) return PyErr::value("the expression is not real there");
  return hw::err_not_defined_there(sym::eval_issue_from_ball(issue));
}

BallValue jet_coefficient(const PyObj& e, const BallPoint& at, std::span<const double> direction, uint64_t order,
                          uint64_t p) {
  if (!e.is(Kind::Expr)) return sym::BallIssue::Undefined;
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet =
      sym::sym_taylor_jet_ball(sym::expr_of(e), at.seed(direction), order, p);
  if (!jet.ok()) return jet.issue();
  return std::move(jet).value()[order];
}

// The order-th derivative of t -> e(point + t * direction) at t = 0.
BallValue derivative_along(const PyObj& e, const BallPoint& at, std::span<const double> direction, uint64_t order,
                           uint64_t p) {
  BallValue c = jet_coefficient(e, at, direction, order, p);
  if (!c.ok()) return c;
  Ball d = std::move(c).value();
  for (uint64_t k = 2; k <= order; ++k) d = ball_mul_si(d, long(k), p);
  return d;
}

std::vector<double> unit(size_t n, size_t i) {
  std::vector<double> d(n, 0.0);
  if (i < n) d[i] = 1.0;
  return d;
}

// The variables with a nonzero order.
std::vector<size_t> active(std::span<const uint64_t> orders) {
  std::vector<size_t> axes;
  for (size_t i = 0; i < orders.size(); ++i)
    if (orders[i] > 0) axes.push_back(i);
  return axes;
}

BallValue jet_partial(const PyObj& e, const BallPoint& at, std::span<const uint64_t> orders, uint64_t p) {
  const std::vector<size_t> axes = active(orders);
  if (axes.empty()) return ball_value_at(e, at, p);
  if (axes.size() != 1) return sym::BallIssue::Undefined;
  return derivative_along(e, at, unit(at.names.size(), axes[0]), orders[axes[0]], p);
}

// fxx, fyy and fxy of e over (x, y) by jets along (1, 0), (0, 1) and (1, 1);
// the last is fxx + 2 fxy + fyy.
BallValues jet_hessian(const PyObj& e, const BallPoint& at, uint64_t p) {
  const double directions[3][2] = {{1, 0}, {0, 1}, {1, 1}};
  std::vector<Ball> d;
  for (const auto& direction : directions) {
    BallValue v = derivative_along(e, at, direction, 2, p);
    if (!v.ok()) return v.issue();
    d.push_back(std::move(v).value());
  }
  d[2] = ball_div_ui(ball_sub(ball_sub(d[2], d[0], p), d[1], p), 2, p);
  return d;
}

BallValue symbolic_partial(const PyObj& e, const BallPoint& at, std::span<const uint64_t> orders, uint64_t p) {
  PyObj d = e;
  for (size_t i = 0; i < orders.size() && i < at.names.size(); ++i) {
    const PyObj s = sym_symbol_value(at.names[i]);
    for (uint64_t k = 0; k < orders[i]; ++k) {
      PyResult next = steps::sympy("diff", {d, s});
      if (!next.ok()) return sym::BallIssue::Undefined;
      d = *next;
    }
  }
  return ball_value_at(d, at, p);
}

}  // namespace

PyResult symbolic_sum(std::span<const PyObj> terms) {
  if (terms.empty()) return PyObj::integer(0);
  PyObj sum = terms[0];
  for (const PyObj& t : terms.subspan(1)) {
    KO_TRY(sum, py_add(sum, t));
  }
  return sum;
}

Result<BallPoint> ball_point(const PyObj& names, const PyObj& point) {
  BallPoint at;
  KO_TRY(std::vector<PyObj> name_items, py_iterate(names));
  for (const PyObj& n : name_items) {
    if (!n.is(Kind::Str)) return PyErr::type("a variable name must be a text");
    at.names.push_back(str_of(n));
  }
  KO_TRY(std::vector<TypedNumber> coords, typed_numbers_of(point));
  for (const TypedNumber& c : coords) {
    // The pointer is to the payload the value shares with c.
    at.values.push_back(c.value());
    at.coords.push_back(c.x());
    at.typed.push_back(typed_rational_of(at.values.back()));
  }
  return at;
}

PyObj BallPoint::point() const { return py_tuple_new(values); }

PyObj BallPoint::name_tuple() const {
  std::vector<PyObj> items;
  items.reserve(names.size());
  for (const std::string& n : names) items.push_back(py_str_new(n));
  return py_tuple_new(std::move(items));
}

Result<std::vector<TypedNumber>> typed_numbers_of(const PyObj& values) {
  KO_TRY(std::vector<PyObj> items, py_iterate(values));
  std::vector<TypedNumber> out;
  out.reserve(items.size());
  for (const PyObj& v : items) {
    KO_TRY(TypedNumber t, TypedNumber::of(v));
    out.push_back(std::move(t));
  }
  return out;
}

BallValue ball_value_at(const PyObj& e, const BallPoint& at, uint64_t p) { return jet_coefficient(e, at, {}, 0, p); }

BallValues ball_values_at(std::span<const PyObj> exprs, const BallPoint& at, uint64_t p) {
  std::vector<Ball> values;
  values.reserve(exprs.size());
  for (const PyObj& e : exprs) {
    BallValue v = ball_value_at(e, at, p);
    if (!v.ok()) return v.issue();
    values.push_back(std::move(v).value());
  }
  return values;
}

sym::EvalResult<SettledValues, sym::BallIssue> settle_knowing_zeros(BallsKnowingZeros make,
                                                                    sym::FnRef<bool(size_t)> exact_zero) {
  std::optional<BallValues> first = make(sym::kFirstBallBits, {});
  KnownZeros zero;
  bool changed = false;
  if (first->ok()) {
    for (size_t i = 0; i < first->value().size(); ++i) {
      const Ball& b = first->value()[i];
      const bool finite = ball_finite(b);
      const bool asked = finite && ball_sign(b) == BallSign::Unknown && exact_zero(i);
      changed = changed || asked;
      zero.push_back(asked || (finite && ball_sign(b) == BallSign::Zero));
    }
  }
  if (changed) first.reset();
  auto settling = [&](uint64_t p) -> BallValues {
    if (p != sym::kFirstBallBits || !first) return make(p, zero);
    BallValues b = std::move(*first);
    first.reset();
    return b;
  };
  sym::EvalResult<std::vector<double>, sym::BallIssue> v = sym::sym_settle_all(settling);
  if (!v.ok()) return v.issue();
  zero.resize(v.value().size(), false);
  return SettledValues{std::move(v).value(), std::move(zero)};
}

Ball zero_or(const KnownZeros& zero, size_t i, Ball b, uint64_t p) {
  return i < zero.size() && zero[i] ? ball_of_si(0, p) : std::move(b);
}

Ball ball_total(std::span<const Ball> terms, uint64_t p) {
  Ball sum = ball_of_si(0, p);
  for (const Ball& t : terms) sum = ball_add(sum, t, p);
  return sum;
}

BallValue ball_text_partial(const PyObj& e, const BallPoint& at, std::span<const uint64_t> orders, uint64_t p) {
  BallValue jet = jet_partial(e, at, orders, p);
  if (jet.ok() || jet.issue() == sym::BallIssue::Imprecise) return jet;
  return symbolic_partial(e, at, orders, p);
}

BallValues ball_text_hessian(const PyObj& e, const BallPoint& at, uint64_t p) {
  BallValues jets = jet_hessian(e, at, p);
  if (jets.ok() || jets.issue() == sym::BallIssue::Imprecise) return jets;
  std::vector<Ball> h;
  for (const std::array<uint64_t, 2>& o : {std::array<uint64_t, 2>{2, 0}, {0, 2}, {1, 1}}) {
    BallValue v = symbolic_partial(e, at, o, p);
    if (!v.ok()) return v.issue();
    h.push_back(std::move(v).value());
  }
  return h;
}

std::vector<uint64_t> first_order(size_t n, size_t i) {
  std::vector<uint64_t> orders(n, 0);
  if (i < n) orders[i] = 1;
  return orders;
}

PyResult settle_output(sym::BallAttempt attempt, std::string_view subject) {
  return settle_output(attempt, [] { return false; }, subject);
}

PyResult settle_output(sym::BallAttempt attempt, ExactZero exact_zero, std::string_view subject) {
  // The first ball, which settling begins with too: where it holds 0 and
  // other values, exact arithmetic may tell a 0 at once.
  std::optional<BallValue> first = attempt(sym::kFirstBallBits);
  if (!first->ok() && first->issue() != sym::BallIssue::Imprecise) return err_of_ball_issue(first->issue());
  if (first->ok() && ball_finite(first->value()) && ball_sign(first->value()) == BallSign::Unknown && exact_zero())
    return PyObj::flt(0.0);
  // Settling starts at the same bits: the first ball is not made twice.
  auto settling = [&](uint64_t p) -> BallValue {
    if (p != sym::kFirstBallBits || !first) return attempt(p);
    BallValue b = std::move(*first);
    first.reset();
    return b;
  };
  const BallValue v = settled_ball(settling);
  if (!v.ok()) return v.issue() == sym::BallIssue::Imprecise ? err_not_reliable(subject) : err_of_ball_issue(v.issue());
  return shown_settled(v.value(), attempt, exact_zero);
}

PyResult settled_value(const PyObj& e, const BallPoint& at, std::string_view subject) {
  auto exact_zero = [&] { return steps::exactly_zero_at(e, at.name_tuple(), at.point()); };
  return settle_output([&](uint64_t p) { return ball_value_at(e, at, p); }, ExactZero(exact_zero), subject);
}

PyResult settle_for_check(sym::BallAttempt attempt) {
  sym::EvalResult<double, sym::BallIssue> v = sym::sym_settle(attempt);
  if (!v.ok()) return v.issue() == sym::BallIssue::Imprecise ? hw::err_unverified_at_point() : err_of_ball_issue(v.issue());
  if (std::isinf(v.value())) return err_too_large();
  return require_finite(PyObj::flt(v.value()), "the result");
}

PyErr err_not_reliable(std::string_view what) {
  return PyErr::value(std::string(what) + " cannot be computed reliably at this point");
}

}  // namespace ko::calculus
