// Multiple integrals the rules refused as unresolved, enclosed by balls: an
// exact 0 where the enclosure reaches below half the smallest double, else
// the bound it reached in the refusal's words.
#include "procedures/multivariable/near_zero_integral.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "procedures/ball_bound.h"
#include "procedures/check.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/helpers.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/numerical/cubature.h"
#include "procedures/taylor_integral.h"
#include "py/numeric.h"
#include "py/work_budget.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The balls' bits: past the 64 at which a cell's rounding would pass the
// error bounds of cells a few thousandths wide.
constexpr uint64_t kEnclosureBits = 128;
// The work an enclosure may take, and its share of the work left; and the
// work of a first enclosure that tells whether the integral is small
// beside its parts at all.
constexpr uint64_t kNearZeroWork = 6'000'000;
constexpr uint64_t kOneVariableWork = 12'000'000;
constexpr uint64_t kCheckReserve = 2'000'000;
constexpr uint64_t kFirstStageWork = 1'000'000;
constexpr double kNearZeroShareOfWorkLeft = 0.5;
// The work the size of the parts may take to multiply e out.
constexpr uint64_t kPartsExpandSteps = 50'000;

// 2^-1075, half the smallest subnormal double: an integral within it of 0
// rounds to 0.
BigFloat half_smallest_double() {
  BigFloat t(64);
  mpfr_set_ui_2exp(t.get(), 1, -1075, MPFR_RNDN);
  return t;
}

BigFloat rounded_up(const mpq_class& q) {
  BigFloat b(64);
  mpfr_set_q(b.get(), q.get_mpq_t(), MPFR_RNDU);
  return b;
}

// The index of the only variable of the box that e holds; nothing where it
// holds none or more.
std::optional<size_t> only_variable(const PyObj& e, const NamedBox& box) {
  if (!e.is(Kind::Expr)) return std::nullopt;
  std::optional<size_t> only;
  for (size_t i = 0; i < box.vars.size(); ++i) {
    if (!sym::sym_has_symbol(sym::expr_of(e), box.vars[i])) continue;
    if (only) return std::nullopt;
    only = i;
  }
  return only;
}

// The symbol x, y or z of that name.
PyResult symbol_of(const std::string& name) { return name == "x" ? sym_x() : name == "y" ? sym_y() : sym_z(); }

// The work an enclosure takes: its own bound, within a share of the work
// left; along one variable, the Taylor models' as the definite integral
// gives them, less what the check needs.
uint64_t enclosure_work(const PyObj& e, const NamedBox& box) {
  const WorkBudget& budget = work_budget();
  const uint64_t left = budget.limit > budget.counter ? budget.limit - budget.counter : 0;
  if (only_variable(e, box)) return std::min(kOneVariableWork, left > kCheckReserve ? left - kCheckReserve : 0);
  return std::min(kNearZeroWork, uint64_t(double(left) * kNearZeroShareOfWorkLeft));
}

// The box's sides between its bounds' doubles, the same as typed (exactly),
// and the hull of the two (outward by a double where they differ).
struct BoxSides {
  std::vector<std::pair<double, double>> doubles, hull;
  std::vector<std::pair<mpq_class, mpq_class>> typed;
};

Result<BoxSides> sides_of_box(const NamedBox& box) {
  BoxSides s;
  for (size_t i = 0; i + 1 < box.bounds.size(); i += 2) {
    KO_TRY(double lo, py_to_float(box.bounds[i]));
    KO_TRY(double hi, py_to_float(box.bounds[i + 1]));
    std::optional<mpq_class> qlo = exact_number_of(box.bounds[i]), qhi = exact_number_of(box.bounds[i + 1]);
    if (!qlo || !qhi || !std::isfinite(lo) || !std::isfinite(hi)) return PyErr::value("not a finite number");
    s.doubles.emplace_back(lo, hi);
    s.hull.emplace_back(*qlo < mpq_class(lo) ? std::nextafter(lo, -INFINITY) : lo,
                        *qhi > mpq_class(hi) ? std::nextafter(hi, INFINITY) : hi);
    s.typed.emplace_back(std::move(*qlo), std::move(*qhi));
  }
  return s;
}

// How far the typed side k lies from its doubles: |lo typed - lo| + |hi
// typed - hi|, exactly.
mpq_class side_gap(const BoxSides& s, size_t k) {
  return abs(s.typed[k].first - mpq_class(s.doubles[k].first)) + abs(s.typed[k].second - mpq_class(s.doubles[k].second));
}

// The product of the widths of every side but k (k past the last: all),
// rounded up: typed where `typed`, else the hull's.
BigFloat widths_but(const BoxSides& s, size_t k, bool typed) {
  BigFloat product = BigFloat::from_si(1, 64);
  for (size_t j = 0; j < s.doubles.size(); ++j) {
    if (j == k) continue;
    BigFloat w(64);
    if (typed) {
      w = rounded_up(s.typed[j].second - s.typed[j].first);
    } else {
      mpfr_set_d(w.get(), s.hull[j].second, MPFR_RNDU);
      mpfr_sub_d(w.get(), w.get(), s.hull[j].first, MPFR_RNDU);
    }
    mpfr_mul(product.get(), product.get(), w.get(), MPFR_RNDU);
  }
  return product;
}

// A bound of how far the integral over the typed sides lies from the one
// over their doubles, where the enclosure took the doubles: e's largest
// size over the hull times the slivers between them; 0 where every side is
// typed as its double; nothing where e has no ball over the hull.
std::optional<BigFloat> sliver_bound(const Expr& e, const std::vector<std::string>& vars, const BoxSides& s) {
  BigFloat measure = BigFloat::from_si(0, 64);
  for (size_t k = 0; k < s.doubles.size(); ++k) {
    const mpq_class gap = side_gap(s, k);
    if (sgn(gap) == 0) continue;
    BigFloat slab = rounded_up(gap);
    mpfr_mul(slab.get(), slab.get(), widths_but(s, k, false).get(), MPFR_RNDU);
    mpfr_add(measure.get(), measure.get(), slab.get(), MPFR_RNDU);
  }
  if (mpfr_zero_p(measure.get())) return measure;
  const std::optional<Ball> largest = cell_jet(e, vars, s.hull, true, std::vector<int>(vars.size(), 0), 0, 64);
  if (!largest) return std::nullopt;
  mpfr_mul(measure.get(), measure.get(), ball_reach(*largest).get(), MPFR_RNDU);
  return measure;
}

// The size of the parts that cancel in the integral: the box's volume
// times largest_terms_size.
std::optional<double> parts_size(const PyObj& e, const NamedBox& box, const BoxSides& s) {
  const std::optional<double> largest = largest_terms_size(e, box.vars, s.doubles);
  if (!largest || !(*largest > 0)) return std::nullopt;
  double volume = 1;
  for (const auto& [lo, hi] : s.doubles) volume *= hi - lo;
  return *largest * volume;
}


}  // namespace

std::optional<double> largest_terms_size(const PyObj& e, const std::vector<std::string>& vars,
                                         const std::vector<std::pair<double, double>>& sides) {
  if (!e.is(Kind::Expr)) return std::nullopt;
  Expr expanded = sym::expr_of(e);
  {
    WorkLimitGuard bounded(kPartsExpandSteps);
    Result<Expr> x = sym::sym_expand(expanded);
    if (x.ok() && !bounded.exhausted()) expanded = std::move(*x);
  }
  std::vector<Expr> sizes;
  if (expanded.is_add()) {
    for (const Expr& t : expanded.args()) sizes.push_back(sym::sym_apply_func(sym::FuncKind::Abs, t));
  } else {
    sizes.push_back(sym::sym_apply_func(sym::FuncKind::Abs, expanded));
  }
  std::vector<PyObj> names;
  for (const std::string& v : vars) names.push_back(py_str_new(v));
  PyResult F = compile_double(sym::value_from_sym(sym::sym_canonical_sum(std::move(sizes))), py_tuple_new(names));
  if (!F.ok()) return std::nullopt;
  double largest = 0;
  bool any = false;
  for (const std::vector<double>& p : probe_points(sides)) {
    std::vector<PyObj> args;
    for (double v : p) args.push_back(PyObj::flt(v));
    PyResult v = py_call(*F, PyArgs(args.data(), args.size()));
    Result<double> d = v.ok() ? py_to_float(*v) : Result<double>(v.err());
    if (!d.ok() || !std::isfinite(*d)) continue;
    any = true;
    largest = std::max(largest, std::fabs(*d));
  }
  if (!any) return std::nullopt;
  return largest;
}

Result<std::optional<Ball>> one_variable_enclosure(const PyObj& g, const std::string& var, const mpq_class& lo,
                                                   const mpq_class& hi, const BigFloat& target, uint64_t work) {
  if (!g.is(Kind::Expr) || !(lo < hi)) return std::optional<Ball>();
  TaylorIntegralGoal goal;
  // 2^zero_exp at most the target.
  goal.zero_exp = mpfr_regular_p(target.get()) ? long(mpfr_get_exp(target.get())) - 1 : goal.zero_exp;
  goal.work = work;
  std::optional<TaylorIntegral> t = taylor_model_integral(sym::expr_of(g), var, lo, hi, goal);
  if (!t) return std::optional<Ball>();
  return std::optional<Ball>(std::move(t->enclosure));
}

Result<std::optional<BigFloat>> enclosed_size(const PyObj& e, const NamedBox& box, uint64_t work,
                                              const BigFloat& target) {
  using Size = std::optional<BigFloat>;
  if (!e.is(Kind::Expr) || box.bounds.size() != 2 * box.vars.size()) return Size();
  KO_TRY(BoxSides s, sides_of_box(box));
  const Expr& expr = sym::expr_of(e);
  const bool constant = std::none_of(box.vars.begin(), box.vars.end(),
                                     [&](const std::string& v) { return sym::sym_has_symbol(expr, v); });
  if (constant) return Size();
  const std::optional<size_t> only = only_variable(e, box);
  std::optional<Ball> enclosed;
  BigFloat others = BigFloat::from_si(1, 64);
  if (only) {
    // The widths of the sides e does not vary along, exactly as typed,
    // times its integral along its own between the typed ends themselves.
    const size_t k = *only;
    others = widths_but(s, k, true);
    BigFloat within(64);
    mpfr_div(within.get(), target.get(), others.get(), MPFR_RNDD);
    KO_TRY(enclosed, one_variable_enclosure(e, box.vars[k], s.typed[k].first, s.typed[k].second, within, work));
  } else {
    KO_TRY(enclosed, ball_enclosure_near_zero(e, box.vars, s.doubles, target, kEnclosureBits, work));
  }
  if (!enclosed) return Size();
  BigFloat size = ball_reach(*enclosed);
  mpfr_mul(size.get(), size.get(), others.get(), MPFR_RNDU);
  if (!only) {
    const std::optional<BigFloat> sliver = sliver_bound(expr, box.vars, s);
    if (!sliver) return Size();
    mpfr_add(size.get(), size.get(), sliver->get(), MPFR_RNDU);
  }
  return Size(std::move(size));
}

bool refused_as_unresolved(const PyErr& refusal) {
  return is_not_settled(refusal) || refusal == hw::err_cancels_too_far();
}

PyResult near_zero_or(const PyErr& refusal, const PyObj& e, const NamedBox& box) {
  if (!refused_as_unresolved(refusal)) return refusal;
  Result<BoxSides> s = sides_of_box(box);
  const std::optional<double> parts = s.ok() ? parts_size(e, box, *s) : std::nullopt;
  if (!parts || !std::isfinite(*parts)) return refusal;
  // First within a little work, to the size below which the bound is worth
  // stating: an integrand that the rules leave unresolved for another
  // reason (sin(100 x) sin(100 y) over [0, 3]^2 oscillates past their
  // orders) costs no more.
  BigFloat worth(64);
  mpfr_set_d(worth.get(), kCancelledPart * *parts, MPFR_RNDD);
  Result<std::optional<BigFloat>> first = enclosed_size(e, box, std::min(kFirstStageWork, enclosure_work(e, box)), worth);
  if (!first.ok()) return work_exhausted() ? first.err() : refusal;
  if (!*first || !mpfr_less_p((*first)->get(), worth.get())) return refusal;
  Result<std::optional<BigFloat>> size = enclosed_size(e, box, enclosure_work(e, box), half_smallest_double());
  if (!size.ok()) return work_exhausted() ? size.err() : refusal;
  BigFloat bound = **first;
  if (*size && mpfr_less_p((*size)->get(), bound.get())) bound = **size;
  if (mpfr_lessequal_p(bound.get(), half_smallest_double().get())) return PyObj::flt(0.0);
  Ball reached = ball_of_si(0, 64);
  reached.rad = std::move(bound);
  return err_bound_reached(reached);
}

bool is_near_zero_bound(const PyErr& refusal) {
  static const std::string kReached = ", and it could not be settled further within the work allowed";
  return refusal.msg.size() >= kReached.size() &&
         refusal.msg.compare(refusal.msg.size() - kReached.size(), kReached.size(), kReached) == 0;
}

Result<bool> enclosed_as_zero(const PyObj& e, const NamedBox& box) {
  // An integrand of one variable alone, on the check's own road: the
  // Gauss-Legendre rule in balls along that variable at rising bits
  // (ball_rule_integral), which holds an integrand 0 by an identity to its
  // bits, where the procedure took Taylor models.
  if (const std::optional<size_t> k = only_variable(e, box)) {
    KO_TRY(PyObj var, symbol_of(box.vars[*k]));
    Result<BigFloat> I = ball_rule_integral(e, var, box.bounds[2 * *k], box.bounds[2 * *k + 1]);
    return I.ok() && mpfr_zero_p(I->get());
  }
  KO_TRY(std::optional<BigFloat> size, enclosed_size(e, box, enclosure_work(e, box), half_smallest_double()));
  return size && mpfr_lessequal_p(size->get(), half_smallest_double().get());
}

PyResult or_enclosed_zero(PyResult judged, const PyObj& got, const PyObj& e, const NamedBox& box) {
  if (judged.ok() && residual_passes(*judged)) return judged;
  Result<double> g = py_to_float(got);
  if (!g.ok() || *g != 0 || work_exhausted()) return judged;
  Result<bool> zero = enclosed_as_zero(e, box);
  if (zero.ok() && *zero) return PyObj::flt(0.0);
  return judged;
}

}  // namespace ko::calculus
