// The fold of an integrand about the middle of a box, and the roads on which
// the multiple integrals compute and judge a value that cancels.
#include "procedures/multivariable/box_fold.h"

#include <cmath>
#include <string>

#include "handwritten/calculus/calculus.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/multivariable/region_continuity.h"
#include "procedures/multivariable/settled_cubature.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/numerical/cubature.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/expr.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

// A bound's typed number, or the number its double (a big float's rounding)
// holds exactly.
std::optional<mpq_class> typed_bound(const PyObj& v) {
  if (std::optional<mpq_class> q = exact_number_of(v)) return q;
  Result<double> x = py_to_float(v);
  if (!x.ok()) return std::nullopt;
  Result<mpq_class> q = fraction_from_float(*x);
  if (!q.ok()) return std::nullopt;
  return std::move(*q);
}

}  // namespace

std::optional<ExactSides> typed_sides_of(const std::vector<PyObj>& bounds) {
  ExactSides sides;
  for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
    std::optional<mpq_class> lo = typed_bound(bounds[i]), hi = typed_bound(bounds[i + 1]);
    if (!lo || !hi) return std::nullopt;
    sides.emplace_back(std::move(*lo), std::move(*hi));
  }
  return sides;
}

namespace {

// The work that folding and multiplying out an integrand may take.
constexpr uint64_t kFoldSteps = 200'000;

PyResult fold_attempt(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides) {
  PyObj folded = e;
  mpq_class halves = 1;
  for (size_t i = 0; i < vars.size(); ++i) {
    const auto& [lo, hi] = sides[i];
    KO_TRY(folded, folded_about_middle(folded, vars[i], lo, hi));
    if (is_exact_zero(folded)) return folded;
    halves *= (hi - lo) / 2;
  }
  KO_TRY(PyObj size, sym_value_from_rational(halves));
  KO_TRY(PyObj scaled, py_mul(size, folded));
  return sympy("expand", {scaled});
}

// e with the variables a and b swapped, through a third symbol that no
// integrand here holds.
PyResult swapped(const PyObj& e, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj table, sym_table());
  KO_TRY(PyObj spare, py_getitem(table, py_str_new("u")));
  KO_TRY(PyObj held, method(e, "subs", {a, spare}));
  KO_TRY(PyObj moved, method(held, "subs", {b, a}));
  return method(moved, "subs", {spare, b});
}

// Whether e is odd under the swap of two variables whose sides are the
// same: its integral over the box is then met by its own negative, an exact
// 0 (the curl g'(x) - g'(y) of P = g(y), Q = g(x) over a square), which no
// fold about the middle shows. The sum of e and its swap cancels as it
// stands, or once multiplied out.
Result<bool> odd_under_swap(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides) {
  for (size_t i = 0; i < vars.size(); ++i) {
    for (size_t j = i + 1; j < vars.size(); ++j) {
      if (sides[i] != sides[j]) continue;
      KO_TRY(PyObj other, swapped(e, vars[i], vars[j]));
      KO_TRY(PyObj sum, py_add(e, other));
      if (is_exact_zero(sum)) return true;
      KO_TRY(PyObj expanded, sympy("expand", {sum}));
      if (is_exact_zero(expanded)) return true;
    }
  }
  return false;
}


// Whether e is real and continuous on the box (real_and_continuous), its
// variables named as `vars` are.
Result<bool> known_continuous(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides,
                              std::string_view where) {
  std::vector<std::string> names;
  std::vector<std::pair<double, double>> ends;
  for (size_t i = 0; i < vars.size(); ++i) {
    if (!vars[i].is(Kind::Expr) || !sym::expr_of(vars[i]).is_symbol()) return PyErr::type("a variable is not a symbol");
    names.push_back(sym::expr_of(vars[i]).name());
    ends.emplace_back(rational_to_double(sides[i].first), rational_to_double(sides[i].second));
  }
  KO_TRY(IntegrationDomain box, box_domain(names, ends));
  return real_and_continuous(e, box, where);
}

}  // namespace

bool residual_passes(const PyObj& residual) {
  Result<double> r = py_to_float(residual);
  return r.ok() && *r <= kAcceptResidual;
}

Result<bool> zero_by_swap(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides,
                          std::string_view where) {
  if (sides.size() != vars.size()) return false;
  {
    WorkLimitGuard bounded(kFoldSteps);
    Result<bool> odd = odd_under_swap(e, vars, sides);
    if (bounded.exhausted() || !odd.ok() || !*odd) return false;
  }
  return known_continuous(e, vars, sides, where);
}

Result<std::optional<PyObj>> folded_over_box(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides,
                                             std::string_view where) {
  if (sides.empty() || sides.size() != vars.size()) return std::optional<PyObj>();
  KO_TRY(bool zero, zero_by_swap(e, vars, sides, where));
  if (zero) {
    PyResult exact = sym_value_from_rational(mpq_class(0));
    if (exact.ok()) return std::optional<PyObj>(std::move(*exact));
  }
  std::optional<PyObj> folded;
  {
    WorkLimitGuard bounded(kFoldSteps);
    PyResult attempt = fold_attempt(e, vars, sides);
    if (bounded.exhausted() || !attempt.ok()) return std::optional<PyObj>();
    folded = std::move(*attempt);
  }
  KO_TRY(bool known, known_continuous(e, vars, sides, where));
  if (!known) return std::optional<PyObj>();
  if (is_exact_zero(*folded) || vars.size() < 2 || vars.size() > 3) return folded;
  // Halves that cancel only in their rounding (sin(x) folded about pi as a
  // double, sin(pi + h x) + sin(pi - h x)) leave the rules in doubles
  // nothing but that rounding: no fold there.
  PyResult names = vars.size() == 3 ? names_xyz() : names_xy();
  if (!names.ok()) return std::optional<PyObj>();
  const std::vector<std::pair<double, double>> unit(vars.size(), {0.0, 1.0});
  if (!require_digits_in_doubles(*folded, *names, unit, "box").ok()) return std::optional<PyObj>();
  return folded;
}

bool plainly_no_exact_zero(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides) {
  if (!e.is(Kind::Expr) || vars.size() != sides.size()) return false;
  std::vector<std::string> names;
  std::vector<std::pair<double, double>> ends;
  for (size_t i = 0; i < vars.size(); ++i) {
    if (!vars[i].is(Kind::Expr) || !sym::expr_of(vars[i]).is_symbol()) return false;
    names.push_back(sym::expr_of(vars[i]).name());
    ends.emplace_back(rational_to_double(sides[i].first), rational_to_double(sides[i].second));
  }
  auto at = [&](const std::vector<double>& point) -> std::optional<double> {
    const sym::F64Eval v = sym::sym_eval_f64(sym::expr_of(e), [&](std::string_view name) -> std::optional<double> {
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return point[i];
      return std::nullopt;
    });
    if (!v.ok() || !std::isfinite(v.value())) return std::nullopt;
    return v.value();
  };
  if (!images_plainly_apart(at, ends)) return false;
  // Fractions of each side off its middle and one another's mirror lines.
  static constexpr double kSwapPoints[][3] = {{0.1317, 0.6211, 0.3797}, {0.7089, 0.2543, 0.8461}};
  for (size_t i = 0; i < sides.size(); ++i)
    for (size_t j = i + 1; j < sides.size(); ++j) {
      if (sides[i] != sides[j]) continue;
      bool apart = false;
      for (const auto& p : kSwapPoints) {
        std::vector<double> point;
        for (size_t k = 0; k < sides.size(); ++k)
          point.push_back(hw::interval_point(ends[k].first, ends[k].second, p[k]));
        std::vector<double> swapped = point;
        std::swap(swapped[i], swapped[j]);
        const std::optional<double> v = at(point), w = at(swapped);
        if (!v || !w) return false;
        apart = apart || std::fabs(*v + *w) > 1e-3 * (std::fabs(*v) + std::fabs(*w));
      }
      if (!apart) return false;
    }
  return true;
}

Result<std::optional<PyObj>> zero_terms_dropped(const PyObj& e, const std::vector<PyObj>& vars,
                                                const ExactSides& sides, std::string_view where) {
  using Dropped = std::optional<PyObj>;
  if (!e.is(Kind::Expr) || !sym::expr_of(e).is_add()) return Dropped();
  std::vector<sym::Expr> kept;
  for (const sym::Expr& term : sym::expr_of(e).args()) {
    bool polynomial = true;
    for (const PyObj& v : vars)
      polynomial = polynomial && sym::sym_degree_bound(term, sym::expr_of(v).name()).has_value();
    const PyObj t = sym::value_from_sym(term);
    if (!polynomial && !plainly_no_exact_zero(t, vars, sides)) {
      const Result<std::optional<PyObj>> folded = folded_over_box(t, vars, sides, where);
      if (folded.ok() && *folded && is_exact_zero(**folded)) continue;
    }
    kept.push_back(term);
  }
  if (kept.empty() || kept.size() == sym::expr_of(e).nargs()) return Dropped();
  return Dropped(sym::value_from_sym(sym::sym_canonical_sum(std::move(kept))));
}

bool images_plainly_apart(ValueAtPoint at, const std::vector<std::pair<double, double>>& sides) {
  // Fractions of each half side, off the middle, the faces and one
  // another's mirror lines, spread from the faces to near the middle: the
  // images of a kinked integrand may cancel all over a part of the box
  // (|x + y - 1/2| y where |x| > 1/2 + |y|) and not elsewhere.
  static constexpr double kPoints[][3] = {{0.0797, 0.2789, 0.4461}, {0.2113, 0.1317, 0.3089}, {0.3371, 0.4193, 0.0723},
                                          {0.4461, 0.0723, 0.2113}, {0.4711, 0.3089, 0.1317}, {0.1618, 0.4539, 0.3797}};
  const size_t d = sides.size();
  if (d == 0 || d > 3) return false;
  for (const auto& p : kPoints) {
    double sum = 0, size = 0;
    for (size_t image = 0; image < (size_t(1) << d); ++image) {
      std::vector<double> point;
      for (size_t k = 0; k < d; ++k)
        point.push_back(hw::interval_point(sides[k].first, sides[k].second, (image >> k) & 1 ? 1 - p[k] : p[k]));
      const std::optional<double> v = at(point);
      if (!v || !std::isfinite(*v)) return false;
      sum += *v;
      size += std::fabs(*v);
    }
    if (std::fabs(sum) > 1e-3 * size) return true;
  }
  return false;
}

std::vector<PyObj> unit_box_bounds(size_t dimensions) {
  std::vector<PyObj> bounds;
  for (size_t i = 0; i < dimensions; ++i) {
    bounds.push_back(PyObj::flt(0.0));
    bounds.push_back(PyObj::flt(1.0));
  }
  return bounds;
}

bool judged_on_parts(const PyObj& got, const PyObj& scale) {
  if (!got.is(Kind::Float)) return false;
  const double g = std::fabs(got.as_float());
  if (g == 0) return true;
  Result<double> s = py_to_float(scale);
  return s.ok() && std::isfinite(*s) && g < kCancelledPart * *s;
}

bool parts_held(const PyObj& scale) {
  Result<double> s = py_to_float(scale);
  return s.ok() && std::isfinite(*s);
}

Verdict exact_zero_verdict(std::initializer_list<PyObj> got) {
  for (const PyObj& g : got) {
    Result<double> v = py_to_float(g);
    if (!v.ok() || *v != 0) return Verdict{PyObj::flt(1.0), false};
  }
  return Verdict{PyObj::flt(0.0), false};
}

namespace {

// Where the plain rules leave a value unjudged, the check's own road (a
// rectangle's four sides, or the integral in its own digits) may still
// confirm it; what that does not confirm stays unjudged, not failed.
PyResult own_or_unjudged(OwnDigitsResidual own, PyErr unjudged) {
  PyResult mine = own();
  if (mine.ok() && residual_passes(*mine)) return mine;
  return unjudged;
}

// The plain rules' verdict at `high_orders`, or where they cannot judge the
// value, the own road's where it confirms it.
Result<Verdict> plain_or_own(PlainVerdict plain, OwnDigitsResidual own, bool high_orders) {
  Result<Verdict> v = plain(high_orders);
  if (v.ok() || !hw::is_unverified(v.err())) return v;
  PyResult mine = own_or_unjudged(own, v.err());
  if (!mine.ok()) return mine.err();
  return Verdict{std::move(*mine), false};
}

}  // namespace

PyResult plain_or_folded_residual(PlainVerdict plain, FoldedVerdict folded, OwnDigitsResidual own) {
  KO_TRY(Verdict first, plain_or_own(plain, own, false));
  if (first.unresolved) {
    std::optional<Result<Verdict>> other = folded();
    if (other && other->ok() && !(*other)->unresolved) return std::move((*other)->residual);
    return own_or_unjudged(own, hw::err_unverified());
  }
  const bool passed = residual_passes(first.residual);
  if (passed && !first.on_parts) return first.residual;
  // A value well above the rounding of its parts is judged in its own
  // digits by the plain rules and their higher orders alone: nothing
  // cancels that the fold or the settling would resolve.
  if (!first.on_parts && first.parts_held) {
    KO_TRY(Verdict full, plain_or_own(plain, own, true));
    return full.residual;
  }
  // A folded road that broke tells nothing.
  std::optional<Result<Verdict>> other = folded();
  if (other && other->ok() && !(first.on_parts && (*other)->on_parts)) return std::move((*other)->residual);
  if (first.on_parts) return own();
  KO_TRY(Verdict full, plain_or_own(plain, own, true));
  return full.residual;
}

PyResult shown_folded(PyResult shown, bool cancelled, sym::FnRef<Result<std::optional<PyObj>>()> fold,
                      sym::FnRef<PyResult(const PyObj&, bool* cancelled)> integrate,
                      sym::FnRef<Result<BigFloat>()> own) {
  if (!cancelled) return shown;
  KO_TRY(std::optional<PyObj> folded, fold());
  if (folded) {
    if (is_exact_zero(*folded)) return PyObj::flt(0.0);
    bool folded_cancelled = false;
    PyResult value = integrate(*folded, &folded_cancelled);
    if (value.ok() && !folded_cancelled) return value;
    // The folded rules' refusal in words (a value past the largest double)
    // stands; rules that did not settle, or broke, tell nothing.
    if (!value.ok() && value.err().kind == ErrKind::Value && !is_not_settled(value.err())) return value;
  }
  return shown_own_digits(own());
}

}  // namespace ko::calculus
