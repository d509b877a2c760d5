#include "procedures/steps.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/registry.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/beyond_doubles.h"
#include "procedures/helpers.h"
#include "procedures/poly_helpers.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "sym/ball_jets.h"
#include "sym/values.h"

namespace ko::calculus::steps {

PyResult hw(std::string_view key, std::initializer_list<PyObj> args, Kwargs kwargs) {
  return hw::call_handwritten(key, PyArgs(args.begin(), args.size()), hw::HwKwargs(kwargs.begin(), kwargs.size()));
}

PyResult hw(std::string_view key, PyArgs args) { return hw::call_handwritten(key, args); }

PyResult sympy(std::string_view name, std::initializer_list<PyObj> args) {
  return call_sympy(name, PyArgs(args.begin(), args.size()));
}

PyResult mpmath(std::string_view name, std::initializer_list<PyObj> args, Kwargs kwargs) {
  return call_mpmath(name, PyArgs(args.begin(), args.size()), MpKwargs(kwargs.begin(), kwargs.size()));
}

PyResult method(const PyObj& receiver, std::string_view name, std::initializer_list<PyObj> args) {
  return call_method(receiver, name, PyArgs(args.begin(), args.size()));
}

PyResult parse(const PyObj& text) { return hw("calculus:parse_expr", {text}); }
PyResult parse(const PyObj& text, const PyObj& names) { return hw("calculus:parse_expr", {text, names}); }

PyResult at(const PyObj& e, const PyObj& var, const PyObj& value) {
  return hw("calculus:at", {e, py_tuple_new({var}), value});
}

namespace {

// The point exactly where some coordinate carries a typed number: each the
// number typed for it, or its double; nothing where none does (the balls of
// doubles are exact already) or a coordinate is not finite.
std::optional<std::vector<mpq_class>> typed_point(std::span<const double> point,
                                                  std::span<const mpq_class* const> typed) {
  if (std::none_of(typed.begin(), typed.end(), [](const mpq_class* q) { return q; })) return std::nullopt;
  std::vector<mpq_class> exact;
  for (size_t i = 0; i < point.size(); ++i) {
    if (i < typed.size() && typed[i]) {
      exact.push_back(*typed[i]);
      continue;
    }
    Result<mpq_class> q = fraction_from_float(point[i]);
    if (!q.ok()) return std::nullopt;
    exact.push_back(std::move(q).value());
  }
  return exact;
}

// e settled in balls at the exact point: its double, infinite where it
// settles beyond the doubles; no value where the balls do not settle
// (`undecided` then) or e is no expression. Tried before the 30-digit
// evaluation, which then runs only where the balls give nothing (and gives
// the error there): a value the balls settle is one that evaluation has too.
// A value the balls of a typed number cannot decide (the edge of e's domain
// there: sqrt(0.49 - x^2) at 0.7) is taken at the point exactly.
SettledAtPoint settled_or_infinite(const PyObj& e, std::span<const std::string> names, std::span<const double> point,
                                   std::span<const mpq_class* const> typed, std::span<const double> direction = {},
                                   uint64_t order = 0) {
  if (!e.is(Kind::Expr)) return {};
  const sym::Expr& expr = sym::expr_of(e);
  sym::EvalResult<double, sym::BallIssue> settled =
      sym::sym_settled_derivative(expr, sym::BallPointSeed{names, point, direction, typed}, order);
  const bool undecided = !settled.ok() && settled.issue() == sym::BallIssue::Imprecise;
  if (undecided && order == 0 && direction.empty()) {
    if (std::optional<std::vector<mpq_class>> exact = typed_point(point, typed))
      settled = sym::sym_settle([&](uint64_t p) { return ball_at_exact_point(expr, names, *exact, p); });
  }
  if (!settled.ok()) return {std::nullopt, settled.issue() == sym::BallIssue::Imprecise};
  if (std::isnan(settled.value())) return {};
  // A zero has no sign worth showing: -2y at y = 0 is 0, not -0.
  return {settled.value() + 0.0, false};
}

// The same where it settles to a finite double.
std::optional<double> settled_at(const PyObj& e, std::span<const std::string> names, std::span<const double> point,
                                 std::span<const mpq_class* const> typed, std::span<const double> direction = {},
                                 uint64_t order = 0) {
  std::optional<double> v = settled_or_infinite(e, names, point, typed, direction, order).value;
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// A point as the ball seeds read it: names and coordinates, one per name,
// each coordinate with the number typed for it where it carries one (the
// coordinates are kept, so those numbers live as long as the point);
// nothing where the names are not texts or a coordinate is not a number.
struct SeedPoint {
  std::vector<std::string> names;
  std::vector<double> at;
  std::vector<PyObj> coords;
  std::vector<const mpq_class*> typed;
};
std::optional<SeedPoint> seed_point(const PyObj& names, const PyObj& point) {
  Result<std::vector<PyObj>> coords = py_iterate(point);
  Result<std::vector<PyObj>> name_items = py_iterate(names);
  if (!coords.ok() || !name_items.ok() || coords->size() != name_items->size()) return std::nullopt;
  SeedPoint seed;
  for (size_t i = 0; i < coords->size(); ++i) {
    const PyObj& c = (*coords)[i];
    if (!(*name_items)[i].is(Kind::Str) || !(c.is(Kind::Float) || c.is(Kind::Int))) return std::nullopt;
    Result<double> d = py_to_float(c);
    if (!d.ok()) return std::nullopt;
    seed.names.push_back(str_of((*name_items)[i]));
    seed.at.push_back(*d);
    seed.coords.push_back(c);
    seed.typed.push_back(typed_rational_of(c));
  }
  return seed;
}

}  // namespace

PyResult at_point_30_digits(const PyObj& e, const PyObj& names, const PyObj& point) {
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  std::vector<PyObj> args{e, names};
  for (PyObj& c : coords) args.push_back(std::move(c));
  return hw("calculus:at", args);
}

PyResult at_settled(const PyObj& e, const PyObj& var, const PyObj& value) {
  if (var.is(Kind::Expr) && sym::expr_of(var).is(sym::ExprKind::Symbol) && value.is(Kind::Float)) {
    const std::string name[] = {sym::expr_of(var).name()};
    const double point = value.as_float();
    const mpq_class* typed = typed_rational_of(value);
    if (std::optional<double> v = settled_at(e, name, std::span<const double>(&point, 1), {&typed, 1}))
      return PyObj::flt(*v);
  }
  return at(e, var, value);
}

PyResult at_shown(const PyObj& e, const PyObj& var, const PyObj& value) {
  if (!var.is(Kind::Expr) || !sym::expr_of(var).is(sym::ExprKind::Symbol)) return at(e, var, value);
  return at_point_shown(e, py_tuple_new({py_str_new(sym::expr_of(var).name())}), py_tuple_new({value}));
}

std::optional<double> settled_value_at(const PyObj& e, const PyObj& names, const PyObj& point) {
  std::optional<SeedPoint> seed = seed_point(names, point);
  if (!seed) return std::nullopt;
  return settled_at(e, seed->names, seed->at, seed->typed);
}

SettledAtPoint settled_or_beyond_at(const PyObj& e, const PyObj& names, const PyObj& point) {
  std::optional<SeedPoint> seed = seed_point(names, point);
  if (!seed) return {};
  return settled_or_infinite(e, seed->names, seed->at, seed->typed);
}

std::optional<double> settled_partial_at(const PyObj& e, const PyObj& names, const PyObj& point, size_t axis,
                                         uint64_t order) {
  std::optional<SeedPoint> seed = seed_point(names, point);
  if (!seed || axis >= seed->at.size()) return std::nullopt;
  std::vector<double> direction(seed->at.size(), 0.0);
  direction[axis] = 1;
  return settled_at(e, seed->names, seed->at, seed->typed, direction, order);
}

PyResult at_point_settled(const PyObj& e, const PyObj& names, const PyObj& point) {
  if (std::optional<double> v = settled_value_at(e, names, point)) return PyObj::flt(*v);
  return at_point_30_digits(e, names, point);
}

namespace {

// e at the seed point in balls at p bits; where they cannot decide it at a
// typed coordinate (the edge of e's domain there), e at the point exactly.
sym::BallValue ball_at_seed(const sym::Expr& e, const SeedPoint& seed, uint64_t p) {
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet =
      sym::sym_taylor_jet_ball(e, sym::BallPointSeed{seed.names, seed.at, {}, seed.typed}, 0, p);
  if (jet.ok()) return std::move(jet).value()[0];
  if (jet.issue() != sym::BallIssue::Imprecise) return jet.issue();
  std::optional<std::vector<mpq_class>> exact = typed_point(seed.at, seed.typed);
  if (!exact) return jet.issue();
  return ball_at_exact_point(e, seed.names, *exact, p);
}

// Where e at a point of typed numbers has no value, the refusal of the
// point itself: 30 digits would round the point first (3x^2/sqrt(0.49 -
// x^2) at 0.7 has a pole there, not a value that is not real, and no value
// of 1e14 at its rounding). Nothing for an issue of size or precision.
std::optional<PyErr> typed_point_refusal(sym::BallIssue issue) {
  switch (issue) {
    case sym::BallIssue::NotReal: return PyErr::value("the expression is not real there");
    case sym::BallIssue::Pole:
    case sym::BallIssue::Undefined: return hw::err_not_defined_there(sym::eval_issue_from_ball(issue));
    default: return std::nullopt;
  }
}

}  // namespace

PyResult at_point_shown(const PyObj& e, const PyObj& names, const PyObj& point) {
  const std::optional<SeedPoint> seed = seed_point(names, point);
  bool undecided = false;
  if (seed && e.is(Kind::Expr)) {
    auto attempt = [&](uint64_t p) { return ball_at_seed(sym::expr_of(e), *seed, p); };
    const sym::BallValue settled = settled_ball(attempt);
    if (settled.ok()) return shown_settled(settled.value(), attempt, [&] { return exactly_zero_at(e, names, point); });
    undecided = settled.issue() == sym::BallIssue::Imprecise;
    if (typed_point(seed->at, seed->typed)) {
      if (std::optional<PyErr> refusal = typed_point_refusal(settled.issue())) return std::move(*refusal);
    }
  }
  PyResult v = at_point_30_digits(e, names, point);
  if (!v.ok()) return unsettled_error(std::move(v).err(), undecided);
  return shown_at_point(*v, e, names, point);
}

PyResult exact_at_point(const PyObj& e, const PyObj& names, const PyObj& point) {
  KO_TRY(std::vector<PyObj> name_items, py_iterate(names));
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  if (name_items.size() != coords.size()) return PyErr::value("unpack");
  PyObj v = e;
  for (size_t i = 0; i < coords.size(); ++i) {
    KO_TRY(PyObj exact, exact_rational(coords[i]));
    KO_TRY(v, method(v, "subs", {name_items[i], exact}));
  }
  return v;
}

bool exactly_zero_at(const PyObj& e, const PyObj& names, const PyObj& point) {
  if (!e.is(Kind::Expr)) return false;
  PyResult v = exact_at_point(e, names, point);
  return v.ok() && py_eq(*v, PyObj::integer(0));
}

PyResult shown_at_point(const PyObj& v, const PyObj& e, const PyObj& names, const PyObj& point) {
  KO_TRY(double d, py_to_float(v));
  if (!(std::fabs(d) < DBL_MIN)) return v;
  const std::optional<SeedPoint> seed = seed_point(names, point);
  auto attempt = [&](uint64_t p) -> sym::BallValue {
    if (!seed || !e.is(Kind::Expr)) return sym::BallIssue::Undefined;
    return ball_at_seed(sym::expr_of(e), *seed, p);
  };
  PyResult shown = shown_float(d, attempt, [&] { return exactly_zero_at(e, names, point); });
  if (shown.ok() || shown.err() != hw::err_unverified_at_point()) return shown;
  // No ball at any precision: the 30-digit value, kept as an mpf, is 0 or
  // it is not.
  KO_TRY(PyObj wide, at_point_mpf(e, names, point));
  std::optional<BigFloat> big = to_bigfloat(wide);
  if (!big) return hw::err_unverified_at_point();
  return output_value(*big);
}

PyObj names_of(std::initializer_list<std::string_view> names) {
  std::vector<PyObj> items;
  items.reserve(names.size());
  for (std::string_view n : names) items.push_back(py_str_new(n));
  return py_tuple_new(std::move(items));
}

PyResult names_x() {
  KO_TRY(PyObj x, sym_x());
  return py_tuple_new({std::move(x)});
}

PyResult item(const PyObj& d, std::string_view key) { return py_getitem(d, py_str_new(key)); }

PyObj dict(std::initializer_list<std::pair<const char*, PyObj>> pairs) {
  std::vector<std::pair<PyObj, PyObj>> items;
  items.reserve(pairs.size());
  for (const auto& [k, v] : pairs) items.emplace_back(py_str_new(k), v);
  return py_dict_new(std::move(items));
}

Result<std::vector<PyObj>> unpack(const PyObj& v, size_t count) {
  KO_TRY(std::vector<PyObj> items, py_iterate(v));
  if (items.size() != count) return PyErr::value("unpack");
  return items;
}

PyResult mpf(const PyObj& v) { return call_mpmath("mpf", PyArgs(&v, 1), {}); }

PyResult call1(const PyObj& fn, const PyObj& arg) { return py_call(fn, PyArgs(&arg, 1)); }

}  // namespace ko::calculus::steps
