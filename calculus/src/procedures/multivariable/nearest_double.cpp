// The last digits of a rectangle's or a box's integral which the rules in
// doubles settled, by the cheapest road that tells them: exactly for a
// polynomial or a constant, the rules in double-double, and the rules in big
// floats where double-double leaves the double open.
#include "procedures/multivariable/nearest_double.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/sample_solve.h"
#include "mp/mpf.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/dd_nearest.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/multivariable/point_roots.h"
#include "procedures/multivariable/settled_cubature.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/repr.h"
#include "py/work_budget.h"
#include "sym/values.h"

namespace ko::calculus {

using steps::unpack;

namespace {

// The work the pass may take: a box's rules at 24 to 32 points a side in
// big floats along its steepest axis cost one to two million steps.
constexpr uint64_t kNearestDoubleWork = 2'500'000;
// The work of the pass over a rectangle graded toward a rounded tip: its
// hundred and more pieces each start at a dozen points a side.
constexpr uint64_t kGradedWork = 3 * kNearestDoubleWork;
// Bits past a double's, and past the parts' cancellation, at which the
// rules run: their rounding then lies far below the value's last place.
constexpr long kGuardBits = 64;
// Bits above 2^-P of the parts that the rules' rounding may reach: the
// terms (up to 2^18 of them) and each value's rounding.
constexpr long kRoundingRoomBits = 24;

// The part of the parts by which the pass may move the doubles' value.
constexpr double kMostMoved = 0x1p-30;

// The orders along an axis, in turn: each axis is taken up them on its
// own, as a box's rule costs the product of its axes' orders and an
// integrand is often steep along one axis only (e^(-2 x^2) over [0, 3]).
constexpr int64_t kOrders[] = {12, 16, 24, 32, 48, 64};
constexpr size_t kOrderCount = sizeof(kOrders) / sizeof(kOrders[0]);
// The bits by which each of an axis's differences must fall below the one
// before (converging).
constexpr long kConvergingBits = 16;

// The working precision: a double's bits, the parts' cancellation (the
// value is at least kCancelledPart of them) and the guard bits, in steps
// of 32.
uint64_t working_bits(double shown, double scale) {
  const long cancelled = std::max(0L, long(std::ceil(std::log2(scale / std::fabs(shown)))));
  return uint64_t((DBL_MANT_DIG + cancelled + kGuardBits + 31) / 32 * 32);
}

// The double that every value within `err` of v rounds to, if one.
std::optional<double> one_double_within(const BigFloat& v, const BigFloat& err) {
  BigFloat lo(v.prec()), hi(v.prec());
  mpfr_sub(lo.get(), v.get(), err.get(), MPFR_RNDD);
  mpfr_add(hi.get(), v.get(), err.get(), MPFR_RNDU);
  const double a = mpfr_get_d(lo.get(), MPFR_RNDN), b = mpfr_get_d(hi.get(), MPFR_RNDN);
  if (a != b || !std::isfinite(a)) return std::nullopt;
  return a;
}

// The rule at the orders kOrders[at[i]] along axis i, in big floats.
Result<BigFloat> rule_at(CompiledAtPrecision& compiled, const std::vector<PyObj>& bounds,
                         const std::vector<size_t>& at) {
  std::vector<PyObj> orders;
  for (size_t i : at) orders.push_back(PyObj::integer(kOrders[i]));
  KO_TRY(PyObj v, rule_over_sides(compiled, bounds, false, orders));
  std::optional<BigFloat> b = to_bigfloat(v);
  if (!b || !mpfr_number_p(b->get())) return PyErr::value("a rule's value is not a number");
  return std::move(*b);
}

// |w - v|, rounded up.
BigFloat distance(const BigFloat& w, const BigFloat& v) {
  BigFloat d(std::max(w.prec(), v.prec()));
  mpfr_sub(d.get(), w.get(), v.get(), MPFR_RNDU);
  mpfr_abs(d.get(), d.get(), MPFR_RNDU);
  return d;
}

// Whether d lies within 2^-kNearestAgreedBits of v.
bool agreed(const BigFloat& d, const BigFloat& v) {
  return mpfr_zero_p(d.get()) ||
         (mpfr_regular_p(v.get()) && mpfr_get_exp(d.get()) <= mpfr_get_exp(v.get()) - kNearestAgreedBits);
}

// The steps that one value of the integrand in big floats takes, at the
// middle of the box.
Result<uint64_t> steps_of_one_value(CompiledAtPrecision& compiled, const std::vector<PyObj>& bounds) {
  KO_TRY(PyObj F, compiled.get());
  std::vector<PyObj> middle;
  for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
    KO_TRY(double lo, py_to_float(bounds[i]));
    KO_TRY(double hi, py_to_float(bounds[i + 1]));
    KO_TRY(PyObj m, steps::mpf(PyObj::flt(lo / 2 + hi / 2)));
    middle.push_back(std::move(m));
  }
  const uint64_t start = work_budget().counter;
  KO_TRY(PyObj v, py_call(F, PyArgs(middle.data(), middle.size())));
  (void)v;
  return work_budget().counter - start;
}

// Whether the pass can decide within its work, one value costing `one`
// steps: the least it takes is the first rule and each axis's next order
// once. An integrand whose every value in big floats is costly (nested
// functions five deep, or e^(-10^6 r^2) far from its peak) is left as the
// doubles gave it rather than paid for many times over.
bool affordable(uint64_t one, size_t axes) {
  double least = 1;
  for (size_t i = 0; i < axes; ++i) least *= double(kOrders[0]);
  const double next = double(kOrders[1]) / double(kOrders[0]);
  return double(one) * least * (1 + double(axes) * next) <= double(kNearestDoubleWork);
}

// Whether an axis's orders close in as a smooth integrand's do: each
// difference at least 2^kConvergingBits below the one before. A root on
// a face, or a value the doubles' refinement gave, closes in slowly, and
// the orders would spend their work for nothing.
bool converging(const BigFloat& d, const std::optional<BigFloat>& before) {
  if (!before || mpfr_zero_p(before->get())) return true;
  return mpfr_get_exp(d.get()) <= mpfr_get_exp(before->get()) - kConvergingBits;
}

// The rules with each axis in turn taken up its orders until the next
// agrees (the others kept), the lower kept; then the double that holds
// the value within the axes' last differences and the rounding (2^-P of
// the parts, times the terms and each value's rounding). Nothing where an
// axis runs out of orders or no one double holds it.
Result<std::optional<double>> decided_by_orders(CompiledAtPrecision& compiled, const std::vector<PyObj>& bounds,
                                                double scale, uint64_t bits) {
  std::vector<size_t> at(bounds.size() / 2, 0);
  KO_TRY(uint64_t one, steps_of_one_value(compiled, bounds));
  if (!affordable(one, at.size())) return std::optional<double>();
  KO_TRY(BigFloat v, rule_at(compiled, bounds, at));
  BigFloat err(bits);
  mpfr_set_d(err.get(), scale, MPFR_RNDU);
  mpfr_mul_2si(err.get(), err.get(), kRoundingRoomBits - long(bits), MPFR_RNDU);
  for (size_t axis = 0; axis < at.size(); ++axis) {
    std::optional<BigFloat> before;
    while (true) {
      if (at[axis] + 1 >= kOrderCount) return std::optional<double>();
      std::vector<size_t> next = at;
      next[axis] += 1;
      KO_TRY(BigFloat w, rule_at(compiled, bounds, next));
      BigFloat d = distance(w, v);
      if (agreed(d, v)) {
        mpfr_add(err.get(), err.get(), d.get(), MPFR_RNDU);
        break;
      }
      if (!converging(d, before)) return std::optional<double>();
      before = std::move(d);
      at = std::move(next);
      v = std::move(w);
    }
  }
  return one_double_within(v, err);
}

// ---- The exact roads --------------------------------------------------------

// The nearest double of the integral of a polynomial (exact over the sides
// as typed) or of a constant (its ball times the box's volume, where that
// decides one double); nothing where e is neither, or it does not decide.
std::optional<double> exact_nearest(const PyObj& e, const std::vector<PyObj>& bounds,
                                    const std::vector<std::string>& names, const ExactSides& sides) {
  const sym::Expr& x = sym::expr_of(e);
  if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return sym::sym_has_symbol(x, n); })) {
    sym::DdProgram constant(x, {});
    std::optional<sym::DdBall> c = constant.run({});
    mpq_class volume = 1;
    for (const auto& [lo, hi] : sides) volume *= hi - lo;
    std::optional<sym::DdBall> v = sym::dd_ball_of_rational(volume);
    if (!c || !v) return std::nullopt;
    const std::optional<sym::DdBall> product = sym::dd_ball_mul(*c, *v);
    if (!product) return std::nullopt;
    return sym::dd_nearest_double(product->mid, product->rad);
  }
  // The exact integration takes its axes as x, y and z in turn.
  const std::vector<std::string> xyz = {"x", "y", "z"};
  if (!std::equal(names.begin(), names.end(), xyz.begin())) return std::nullopt;
  std::optional<mpq_class> q = polynomial_integral_over(e, bounds, sides.size());
  if (!q) return std::nullopt;
  return rational_to_double(*q);
}

// The names of a Tuple of Str.
std::optional<std::vector<std::string>> name_texts(const PyObj& names) {
  Result<std::vector<PyObj>> items = py_iterate(names);
  if (!items.ok()) return std::nullopt;
  std::vector<std::string> out;
  for (const PyObj& n : *items) out.push_back(py_str(n));
  return out;
}

// ---- The big-float road -----------------------------------------------------

// The rules in big floats, as the double-double road leaves them open.
std::optional<double> decided_in_big_floats(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds,
                                            double shown, double scale) {
  Result<ExtraBits> extra = bits_for_digits(e, names, bounds);
  if (!extra.ok()) return std::nullopt;
  const uint64_t bits = working_bits(shown, scale);
  MpPrecGuard prec;
  mp_set_prec(bits);
  CompiledAtPrecision compiled(e, names, *extra);
  Result<std::optional<double>> decided = decided_by_orders(compiled, bounds, scale, bits);
  if (!decided.ok()) return std::nullopt;
  return *decided;
}

// The work the roads may take: at most half of what the solve has left
// once as much again as it has spent is kept for what follows the value
// (its check repeats the rules), so that the pass that makes a value's last
// digit right never makes the solve run out of its work. The rules in
// double-double take what they need within it (most smooth integrands
// settle within a fraction of what the solve spent; a product of many
// variables, sin(x y z), or a nest of functions needs some orders more);
// the big floats take what the double-double rules left, where those leave
// the double open to their rounding (an integrand that cancels inside
// itself, as x - sin(x) near 0) or stopped short of their orders for want
// of work.
uint64_t work_to_spare() {
  const WorkBudget& work = work_budget();
  const uint64_t left = work.limit > work.counter ? work.limit - work.counter : 0;
  const uint64_t kept = work_spent_in_solve();
  return left > kept ? (left - kept) / 2 : 0;
}
uint64_t road_work(uint64_t most = kNearestDoubleWork) { return std::min(most, work_to_spare()); }

// The pieces of the box of `sides` cut at `cuts`: the grid of each
// side's cut points; nothing where a cut is not strictly inside its side
// in ascending order.
std::optional<std::vector<ExactSides>> pieces_of(const ExactSides& sides, const SideCuts& cuts) {
  std::vector<ExactSides> pieces = {{}};
  for (size_t axis = 0; axis < sides.size(); ++axis) {
    std::vector<mpq_class> edges = {sides[axis].first};
    for (double t : axis < cuts.size() ? cuts[axis] : std::vector<double>()) {
      if (!std::isfinite(t) || !(mpq_class(t) > edges.back())) return std::nullopt;
      edges.emplace_back(t);
    }
    if (!(sides[axis].second > edges.back())) return std::nullopt;
    edges.push_back(sides[axis].second);
    std::vector<ExactSides> grown;
    for (const ExactSides& piece : pieces)
      for (size_t k = 0; k + 1 < edges.size(); ++k) {
        ExactSides p = piece;
        p.emplace_back(edges[k], edges[k + 1]);
        grown.push_back(std::move(p));
      }
    pieces = std::move(grown);
  }
  return pieces;
}

// What the exact roads and the rules in double-double tell: the double, or
// whether the big floats may still tell it.
struct CheapRoads {
  std::optional<double> value;
  bool go_on = false;
};
CheapRoads by_cheap_roads(const PyObj& e, const std::vector<PyObj>& bounds, const std::vector<std::string>& texts,
                          const ExactSides& sides, const SideCuts& cuts, double shown, uint64_t most) {
  WorkLimitGuard bounded(road_work(most));
  std::optional<double> exact = exact_nearest(e, bounds, texts, sides);
  if (bounded.exhausted()) return {};
  if (exact) return {exact};
  std::optional<std::vector<ExactSides>> pieces = pieces_of(sides, cuts);
  if (!pieces) return {};
  std::vector<DdProductRules> rules;
  for (const ExactSides& piece : *pieces) {
    std::optional<DdProductRules> r = DdProductRules::over(sym::expr_of(e), texts, piece);
    if (!r) return {std::nullopt, true};
    rules.push_back(std::move(*r));
  }
  Result<DdVerdict> verdict = nearest_double_in_double_doubles(rules, std::fabs(shown));
  if (bounded.exhausted()) return {std::nullopt, true};
  if (!verdict.ok()) return {};
  return {verdict->value, !verdict->value && (verdict->wants_big_floats || verdict->short_of_work)};
}

// Whether any side is cut.
bool any_cut(const SideCuts& cuts) {
  return std::any_of(cuts.begin(), cuts.end(), [](const std::vector<double>& c) { return !c.empty(); });
}

// The nearest double by the cheapest road that tells it, each road within
// its work. The big floats take the box whole, and leave a box cut at
// narrow peaks as the double-double rules left it.
std::optional<double> nearest_by_roads(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds,
                                       double shown, double scale, const SideCuts& cuts,
                                       uint64_t most = kNearestDoubleWork) {
  std::optional<std::vector<std::string>> texts = name_texts(names);
  std::optional<ExactSides> sides = typed_sides_of(bounds);
  if (!texts || !sides || texts->size() != sides->size() || !e.is(Kind::Expr)) return std::nullopt;
  const CheapRoads cheap = by_cheap_roads(e, bounds, *texts, *sides, cuts, shown, most);
  if (!cheap.go_on || any_cut(cuts)) return cheap.value;
  WorkLimitGuard bounded(road_work());
  std::optional<double> decided = decided_in_big_floats(e, names, bounds, shown, scale);
  if (bounded.exhausted()) return std::nullopt;
  return decided;
}

// The nearest double over a rectangle graded toward its rounded tip, in
// double-double; nothing where it has none.
std::optional<double> nearest_toward_tip(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds,
                                         double shown, double scale) {
  const std::optional<ExactSides> sides = typed_sides_of(bounds);
  if (!sides || sides->size() != 2) return std::nullopt;
  const std::optional<SideCuts> graded = cuts_toward_rounded_tip(e, *sides, shown);
  if (!graded) return std::nullopt;
  return nearest_by_roads(e, names, bounds, shown, scale, *graded, kGradedWork);
}

// Whether the pass on this thread grades no rectangle toward its rounded
// tip (without_tip_grading).
bool& tip_grading_held() {
  static thread_local bool held = false;
  return held;
}

// The count last_digits_left_open tells.
uint64_t& left_open() {
  static thread_local uint64_t count = 0;
  return count;
}

// The passes on this thread that told the nearest double.
uint64_t& told() {
  static thread_local uint64_t count = 0;
  return count;
}

}  // namespace

uint64_t last_digits_left_open() { return left_open(); }

double nearest_double_of_rules(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds, double shown,
                               double scale, const SideCuts& cuts) {
  if (!std::isfinite(shown) || !std::isfinite(scale) || std::fabs(shown) < DBL_MIN) return shown;
  if (std::fabs(shown) < kCancelledPart * scale) return shown;
  if (bounds.size() != 4 && bounds.size() != 6) return shown;
  std::optional<double> decided = nearest_by_roads(e, names, bounds, shown, scale, cuts);
  if (!decided && !any_cut(cuts) && !tip_grading_held()) decided = nearest_toward_tip(e, names, bounds, shown, scale);
  // The doubles' orders agreed within 1e-12 of the parts: a double further
  // off is no rounding of theirs, and the doubles' value stands.
  if (!decided || std::fabs(*decided - shown) > kMostMoved * scale) {
    ++left_open();
    return shown;
  }
  ++told();
  return *decided;
}

UngradedValue without_tip_grading(sym::FnRef<PyResult()> road) {
  const bool outer = std::exchange(tip_grading_held(), true);
  const uint64_t open_before = left_open(), told_before = told();
  PyResult value = road();
  tip_grading_held() = outer;
  const bool passed = told() != told_before || in_sample_solve();
  const bool settled = value.ok() && left_open() == open_before && passed;
  return {std::move(value), settled};
}

PyResult with_nearest_double(PyResult shown, const PyResult& settled, const PyObj& e, const PyObj& names,
                             const std::vector<PyObj>& bounds, const SideCuts& cuts) {
  if (in_sample_solve()) return shown;
  if (!shown.ok() || !shown->is(Kind::Float) || !settled.ok()) return shown;
  Result<std::vector<PyObj>> pair = unpack(*settled, 2);
  if (!pair.ok() || !(*pair)[0].is(Kind::Float) || !(*pair)[1].is(Kind::Float)) return shown;
  const double value = shown->as_float();
  if (value != (*pair)[0].as_float()) return shown;
  return PyObj::flt(nearest_double_of_rules(e, names, bounds, value, (*pair)[1].as_float(), cuts));
}

}  // namespace ko::calculus
