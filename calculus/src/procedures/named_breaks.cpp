// Where the answer breaks as an input varies, as the formula names it (see
// named_breaks.h).
#include "procedures/named_breaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "procedures/steps.h"
#include "py/pymath.h"
#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/diff.h"
#include "sym/eval.h"
#include "sym/real_roots.h"

namespace ko::calculus {

namespace {

// More breaks than this in the sweep's range are a train too dense to
// name one by one (tan(1000 x) over a hundred units); the figures' search
// takes it.
constexpr size_t kMostBreaks = 1024;
// Grids of more nodes than this are not followed node by node.
constexpr int64_t kMostNodes = 1000;

// A capability that evaluates its formula where one input puts the
// argument: the formula input, its variable, and the inputs that are the
// argument itself.
struct PointUse {
  std::string_view key, formula, var;
  std::initializer_list<std::string_view> inputs;
  bool over_slope = false;  // the answer divides by f' (the normal's slope -1/f'(a))
};

const PointUse kPointUses[] = {
    {"curvature", "f", "x", {"a"}},
    {"derivative_at_point", "f", "x", {"a"}},
    {"second_derivative_at_point", "f", "x", {"a"}},
    {"nth_derivative_at_point", "f", "x", {"a"}},
    {"limit_at_point", "f", "x", {"a"}},
    {"tangent_line", "f", "x", {"a"}},
    {"normal_line", "f", "x", {"a"}, true},
    {"linear_approximation", "f", "x", {"a", "x1"}},
    {"taylor_polynomial", "f", "x", {"a", "x1"}},
    {"newton_method", "f", "x", {"x0"}},
    {"velocity_acceleration", "s", "t", {"t0"}},
    // The derivative of the integral up to g(x) holds g' and f at g(x):
    // g's own breaks are at x0 itself.
    {"ftc_derivative", "g", "x", {"x0"}},
};

// A capability that evaluates f on the grid a + k (b - a) / n of [a, b]:
// nodes k = first .. first + count - 1 (count n plus `extra`), each moved
// by `offset` of a step.
struct GridUse {
  std::string_view key;
  int64_t first, extra;
  double offset;
};

const GridUse kGridUses[] = {
    {"left_riemann_sum", 0, 0, 0.0}, {"right_riemann_sum", 1, 0, 0.0}, {"midpoint_rule", 0, 0, 0.5},
    {"trapezoid_rule", 0, 1, 0.0},   {"simpson_rule", 0, 1, 0.0},
};

// A capability whose answer is Gamma of one number input, the input
// itself the argument: its poles are 0 and the negative whole numbers.
struct GammaUse {
  std::string_view key, input;
};

const GammaUse kGammaUses[] = {{"gamma_function", "x"}};

std::optional<double> number_input(const TypedInputMap& inputs, std::string_view name) {
  auto it = inputs.find(std::string(name));
  if (it == inputs.end()) return std::nullopt;
  if (const double* d = std::get_if<double>(&it->second.v)) return *d;
  if (const int64_t* i = std::get_if<int64_t>(&it->second.v)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<sym::Expr> formula_input(const TypedInputMap& inputs, std::string_view name, std::string_view var) {
  auto it = inputs.find(std::string(name));
  if (it == inputs.end()) return std::nullopt;
  const std::string* text = std::get_if<std::string>(&it->second.v);
  if (!text) return std::nullopt;
  PyResult e = steps::parse(py_str_new(*text), steps::names_of({var}));
  if (!e.ok()) return std::nullopt;
  Result<sym::Expr> x = hw::expr_from_value(e.value());
  if (!x.ok()) return std::nullopt;
  return std::move(x).value();
}

std::optional<double> constant_value(const sym::Expr& e) {
  sym::F64Eval r = sym::sym_eval_f64(e, sym::no_symbol_lookup);
  if (!r.ok() || !std::isfinite(r.value())) return std::nullopt;
  return r.value();
}

// The breaks found so far in one formula's variable; `overflow` once they
// are too many, or a factor's zeros cannot be told.
struct Found {
  std::vector<double> xs;
  bool overflow = false;
  void add(double x) {
    if (xs.size() >= kMostBreaks) overflow = true;
    else xs.push_back(x);
  }
};

// The zeros in [lo, hi] of a polynomial with rational coefficients, each
// the double nearest it.
void polynomial_zeros(const sym::Poly& p, double lo, double hi, Found& out) {
  Result<sym::SqfList> sqf = sym::poly_sqf_list(p);
  if (!sqf.ok()) {
    out.overflow = true;
    return;
  }
  for (const auto& [factor, multiplicity] : sqf.value().factors) {
    Result<std::vector<sym::RealRoot>> roots = sym::isolate_real_roots(factor);
    if (!roots.ok()) {
      out.overflow = true;
      return;
    }
    for (const sym::RealRoot& r : roots.value()) {
      Result<double> x = r.exact ? Result<double>(r.value().get_d()) : sym::real_root_to_f64(r, factor.coeffs);
      if (x.ok() && x.value() >= lo && x.value() <= hi) out.add(x.value());
    }
  }
}

// Where a trigonometric function of u takes a value: u = base + m period
// for each base and every whole m.
struct TrigLevel {
  std::vector<double> bases;
  double period = std::numbers::pi;
  bool odd_half_pi = false;  // the odd multiples of pi / 2, each the double nearest it
};

// Where sin, cos or tan of u equals v; nothing for a v they never take.
std::optional<TrigLevel> trig_level(sym::FuncKind f, double v) {
  constexpr double kPi = std::numbers::pi;
  if (f == sym::FuncKind::Tan) return TrigLevel{{std::atan(v)}, kPi, false};
  if (!(std::fabs(v) <= 1)) return std::nullopt;
  if (v == 0) return TrigLevel{{0.0}, kPi, f == sym::FuncKind::Cos};
  if (f == sym::FuncKind::Sin) return TrigLevel{{std::asin(v), kPi - std::asin(v)}, 2 * kPi, false};
  return TrigLevel{{std::acos(v), -std::acos(v)}, 2 * kPi, false};
}

// The x in [lo, hi] where u = c2 x^2 + alpha x + beta, formed in doubles,
// lies at the level's angles: for a linear u, (angle - beta) / alpha; for
// a quadratic one, the roots of c2 x^2 + alpha x + beta - angle.
void trig_zeros(double c2, double alpha, double beta, const TrigLevel& level, double lo, double hi, Found& out) {
  if (!(alpha != 0 || c2 != 0) || !std::isfinite(alpha) || !std::isfinite(beta) || !std::isfinite(c2)) return;
  auto u = [&](double x) { return (c2 * x + alpha) * x + beta; };
  double u_lo = std::min(u(lo), u(hi)), u_hi = std::max(u(lo), u(hi));
  if (double vertex = -alpha / (2 * c2); c2 != 0 && vertex > lo && vertex < hi)
    u_lo = std::min(u_lo, u(vertex)), u_hi = std::max(u_hi, u(vertex));
  double m0 = std::floor(u_lo / level.period) - 1, m1 = std::ceil(u_hi / level.period) + 1;
  if (m1 - m0 > 4.0 * kMostBreaks) {
    out.overflow = true;
    return;
  }
  double turns = level.period / std::numbers::pi;
  auto keep = [&](double x) {
    if (x >= lo && x <= hi) out.add(x);
  };
  for (double m = m0; m <= m1 && !out.overflow; ++m)
    for (double base : level.bases) {
      double target = level.odd_half_pi ? pi_multiple(2 * m + 1, 2) : base + pi_multiple(m * turns, 1);
      if (c2 == 0) {
        keep(alpha == 1 ? target - beta : (target - beta) / alpha);
        continue;
      }
      double c = beta - target, disc = alpha * alpha - 4 * c2 * c;
      if (!(disc >= 0)) continue;
      double q = -(alpha + std::copysign(std::sqrt(disc), alpha)) / 2;
      if (q != 0) keep(q / c2), keep(c / q);
      else keep(0.0);
    }
}

// The zero of alpha x + beta whose coefficients are constants that are
// not all rational (x - sqrt(2)), in doubles.
void linear_zero(const sym::Expr& g, std::string_view var, double lo, double hi, Found& out) {
  std::optional<sym::ExprCoeffs> cs = sym::sym_coeffs(g, var);
  if (!cs || cs->size() < 2) return;
  std::optional<double> beta = constant_value((*cs)[0]), alpha = constant_value((*cs)[1]);
  if (!alpha || !beta || !(*alpha != 0)) return;
  double x = -*beta / *alpha;
  if (x >= lo && x <= hi) out.add(x);
}

// A sum c + k trig(u) (or k trig(u) alone) with constant c and k: trig,
// u, and the level -c / k at which the sum vanishes.
struct TrigTerm {
  sym::FuncKind f;
  sym::Expr u;
  double level;
};

std::optional<TrigTerm> trig_term(const sym::Expr& g, std::string_view var) {
  auto scaled = [&](const sym::Expr& t) -> std::optional<std::pair<double, sym::Expr>> {
    if (t.is_func()) return std::pair(1.0, t);
    if (!t.is_mul() || t.nargs() != 2) return std::nullopt;
    std::optional<double> k = constant_value(t.args()[0]);
    if (!k || !t.args()[1].is_func()) return std::nullopt;
    return std::pair(*k, t.args()[1]);
  };
  double c = 0;
  std::optional<std::pair<double, sym::Expr>> term;
  if (g.is_add() && g.nargs() == 2 && !sym::sym_has_symbol(g.args()[0], var)) {
    std::optional<double> v = constant_value(g.args()[0]);
    if (!v) return std::nullopt;
    c = *v, term = scaled(g.args()[1]);
  } else {
    term = scaled(g);
  }
  if (!term || !(term->first != 0)) return std::nullopt;
  const sym::Expr& fn = term->second;
  sym::FuncKind f = fn.func();
  if (f != sym::FuncKind::Sin && f != sym::FuncKind::Cos && f != sym::FuncKind::Tan) return std::nullopt;
  return TrigTerm{f, fn.arg(), -c / term->first};
}

// The zeros in [lo, hi] of a factor that must not vanish: a polynomial's
// real roots, or where c + k sin, cos or tan of a linear or quadratic
// argument vanishes (1/(sin(x) - 0.5) at pi/6 + 2 m pi), or a factor of a
// product does. Other factors name no break the figures could ask first.
void factor_zeros(const sym::Expr& g, std::string_view var, double lo, double hi, Found& out) {
  if (!sym::sym_has_symbol(g, var)) return;
  sym::PolyCoeffs pc = sym::sym_poly_coeffs(g, var);
  if (pc.outcome == sym::PolyCoeffs::Outcome::Poly) return polynomial_zeros(pc.poly, lo, hi, out);
  if (hw::is_linear_in(g, var)) return linear_zero(g, var, lo, hi, out);
  // A product vanishes where a factor does (2 x cos(x^2)).
  if (g.is_mul()) {
    for (const sym::Expr& f : g.args()) factor_zeros(f, var, lo, hi, out);
    return;
  }
  std::optional<TrigTerm> t = trig_term(g, var);
  if (!t) return;
  std::optional<TrigLevel> level = trig_level(t->f, t->level);
  std::optional<sym::ExprCoeffs> cs = sym::sym_coeffs(t->u, var);
  if (!level || !cs || cs->empty() || cs->size() > 3) return;
  std::optional<double> c[3] = {0.0, 0.0, 0.0};
  for (size_t i = 0; i < cs->size(); ++i) c[i] = constant_value((*cs)[i]);
  if (c[0] && c[1] && c[2]) trig_zeros(*c[2], *c[1], *c[0], *level, lo, hi, out);
}

// The breaks of e in its variable over [lo, hi], ascending; nothing when
// they are too many.
std::optional<std::vector<double>> formula_breaks(const sym::Expr& e, std::string_view var, double lo, double hi) {
  Found found;
  for (const sym::Expr& g : hw::nonvanishing_factors(e)) {
    factor_zeros(g, var, lo, hi, found);
    if (found.overflow) return std::nullopt;
  }
  std::sort(found.xs.begin(), found.xs.end());
  found.xs.erase(std::unique(found.xs.begin(), found.xs.end()), found.xs.end());
  return found.xs;
}

// Node k of the grid over [a, b] in n steps, as the rules form it.
double grid_node(double a, double b, int64_t k, int64_t n, double offset) {
  return a + (static_cast<double>(k) + offset) * ((b - a) / static_cast<double>(n));
}

// The swept end s at which node k reaches x: solved, then moved by the
// doubles to the last s whose node lies at or below x (the node rises with
// either end).
std::optional<double> grid_end_at(double x, bool swept_a, double other, int64_t k, int64_t n, double offset) {
  double t = (static_cast<double>(k) + offset) / static_cast<double>(n);
  double s = swept_a ? (x - t * other) / (1 - t) : (x - (1 - t) * other) / t;
  if (!std::isfinite(s)) return std::nullopt;
  auto node = [&](double v) { return swept_a ? grid_node(v, other, k, n, offset) : grid_node(other, v, k, n, offset); };
  for (int i = 0; i < 64 && node(s) > x; ++i) s = std::nextafter(s, -HUGE_VAL);
  for (int i = 0; i < 64 && node(std::nextafter(s, HUGE_VAL)) <= x; ++i) s = std::nextafter(s, HUGE_VAL);
  return s;
}

std::vector<double> point_breaks(const PointUse& use, const TypedInputMap& inputs, std::string_view swept, double lo,
                                 double hi) {
  if (std::find(use.inputs.begin(), use.inputs.end(), swept) == use.inputs.end()) return {};
  std::optional<sym::Expr> e = formula_input(inputs, use.formula, use.var);
  if (!e) return {};
  std::optional<std::vector<double>> xs = formula_breaks(*e, use.var, lo, hi);
  if (!xs || !use.over_slope) return xs.value_or(std::vector<double>{});
  // The zeros of f' are the answer's poles too.
  Result<sym::Expr> slope = sym::sym_diff(*e, use.var);
  if (!slope.ok()) return *xs;
  Found zeros;
  factor_zeros(slope.value(), use.var, lo, hi, zeros);
  if (zeros.overflow) return *xs;
  xs->insert(xs->end(), zeros.xs.begin(), zeros.xs.end());
  std::sort(xs->begin(), xs->end());
  xs->erase(std::unique(xs->begin(), xs->end()), xs->end());
  return *xs;
}

std::vector<double> grid_breaks(const GridUse& use, const TypedInputMap& inputs, std::string_view swept, double lo,
                                double hi) {
  bool swept_a = swept == "a";
  if (!swept_a && swept != "b") return {};
  std::optional<double> other = number_input(inputs, swept_a ? "b" : "a");
  std::optional<double> n = number_input(inputs, "n");
  std::optional<sym::Expr> e = formula_input(inputs, "f", "x");
  if (!other || !n || !e || !(*n >= 1) || *n > kMostNodes) return {};
  double x_lo = std::min(lo, *other), x_hi = std::max(hi, *other);
  std::optional<std::vector<double>> xs = formula_breaks(*e, "x", x_lo, x_hi);
  if (!xs) return {};
  int64_t steps = static_cast<int64_t>(*n);
  std::vector<double> out;
  for (int64_t k = use.first; k < use.first + steps + use.extra; ++k) {
    // The node at the swept end itself moves with it; the one at the other
    // end stays.
    if ((swept_a && k == steps) || (!swept_a && k == 0 && use.offset == 0)) continue;
    for (double x : *xs)
      if (std::optional<double> s = grid_end_at(x, swept_a, *other, k, steps, use.offset); s && *s >= lo && *s <= hi)
        out.push_back(*s);
    if (out.size() > kMostBreaks) return {};
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The poles of Gamma in [lo, hi]: the whole numbers from min(hi, 0) down
// to lo, each a certain pole (Gamma has no value there and grows without
// bound toward it); none when they are too many to name one by one.
std::vector<figures::NamedBreak> gamma_breaks(const GammaUse& use, std::string_view swept, double lo, double hi) {
  if (swept != use.input || !(lo <= 0)) return {};
  double top = std::floor(std::min(hi, 0.0)), bottom = std::ceil(lo);
  if (top - bottom >= static_cast<double>(kMostBreaks)) return {};
  std::vector<figures::NamedBreak> out;
  for (double m = bottom; m <= top; ++m) out.push_back({m, true});
  return out;
}

// Breaks a formula names, to be asked: any may be removable.
std::vector<figures::NamedBreak> to_ask(const std::vector<double>& xs) {
  std::vector<figures::NamedBreak> out;
  for (double x : xs) out.push_back({x, false});
  return out;
}

}  // namespace

std::vector<figures::NamedBreak> named_breaks(std::string_view key, const TypedInputMap& inputs,
                                              std::string_view swept, double lo, double hi) {
  if (!(lo < hi)) return {};
  for (const PointUse& use : kPointUses)
    if (use.key == key) return to_ask(point_breaks(use, inputs, swept, lo, hi));
  for (const GridUse& use : kGridUses)
    if (use.key == key) return to_ask(grid_breaks(use, inputs, swept, lo, hi));
  for (const GammaUse& use : kGammaUses)
    if (use.key == key) return gamma_breaks(use, swept, lo, hi);
  return {};
}

}  // namespace ko::calculus
