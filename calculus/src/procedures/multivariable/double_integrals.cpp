// Double integrals: over a rectangle, over a region between two curves y =
// g1(x) and y = g2(x), and the area of a surface z = f(x, y) over a
// rectangle. Each runs product Gauss-Legendre rules of rising order until two
// successive orders agree; each check recomputes one order-32 product rule.
// Near the bottom of the doubles both run again in big floats (wide_rules.h);
// over a rectangle whose integrand's parts cancel about its middle, on the
// integrand folded about that middle (box_fold.h). A surface's area whose
// own orders do not settle takes the rectangle's roads.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sample_solve.h"
#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/cut_or_plain.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/multivariable/disk_polar.h"
#include "procedures/multivariable/double_rules.h"
#include "procedures/multivariable/face_roots.h"
#include "procedures/multivariable/graded_cells.h"
#include "procedures/multivariable/linear_kinks.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/near_zero_integral.h"
#include "procedures/multivariable/nearest_double.h"
#include "procedures/multivariable/point_roots.h"
#include "procedures/multivariable/region_continuity.h"
#include "procedures/multivariable/settled_cubature.h"
#include "procedures/square_bases.h"
#include "procedures/multivariable/region_line_kinks.h"
#include "procedures/multivariable/strip_kinks.h"
#include "procedures/multivariable/thin_layers.h"
#include "procedures/multivariable/zero_integrand.h"
#include "procedures/numerical/cubature.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

PyObj rule2_fn(PyObj f, PyObj a, PyObj b, PyObj lo, PyObj hi, bool absolute) {
  return py_function_new([f = std::move(f), a = std::move(a), b = std::move(b), lo = std::move(lo),
                          hi = std::move(hi), absolute](PyArgs args) -> PyResult {
    const PyObj n = args.empty() ? PyObj::none() : args[0];
    return gl_rule2(absolute ? abs2_fn(f) : f, a, b, lo, hi, n);
  });
}

PyObj plain_orders_2d() { return py_tuple_new({PyObj::integer(24), PyObj::integer(40), PyObj::integer(64)}); }

PyObj orders_2d() { return with_subdivisions(plain_orders_2d(), {2, 4, 8}); }

PyObj cut_orders_2d() {
  return with_subdivisions(py_tuple_new({PyObj::integer(40), PyObj::integer(64)}), {2, 4});
}

bool holds_every_digit(const PyObj& settled, double gap) {
  Result<PyObj> value = py_getitem(settled, PyObj::integer(0));
  Result<double> v = value.ok() ? py_to_float(*value) : Result<double>(value.err());
  return v.ok() && gap <= std::ldexp(std::fabs(*v), -kSettledDigitsBits);
}

PyObj check_orders_2d() {
  return with_subdivisions(py_tuple_new({PyObj::integer(32), PyObj::integer(48), PyObj::integer(80)}), {2});
}

Result<BoxCuts> rectangle_cuts(const PyObj& e, const std::vector<PyObj>& rectangle, MassSearch who) {
  KO_TRY(auto sides, sides_of(rectangle));
  return mass_cuts(e, {"x", "y"}, sides, who);
}

namespace {

std::vector<std::pair<double, double>> rectangle_sides_of(const std::vector<PyObj>& rectangle) {
  std::vector<std::pair<double, double>> sides;
  for (size_t i = 0; i + 1 < rectangle.size(); i += 2) sides.emplace_back(rectangle[i].as_float(), rectangle[i + 1].as_float());
  return sides;
}

bool float_rectangle(const std::vector<PyObj>& rectangle) {
  return rectangle.size() == 4 &&
         std::all_of(rectangle.begin(), rectangle.end(), [](const PyObj& v) { return v.is(Kind::Float); });
}

}  // namespace

bool kinked_on_rectangle_face(const PyObj& e, const std::vector<PyObj>& rectangle) {
  return e.is(Kind::Expr) && float_rectangle(rectangle) &&
         kinked_on_face(sym::expr_of(e), {"x", "y"}, rectangle_sides_of(rectangle));
}

PyObj rectangle_rule_fn(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts, bool absolute) {
  if (!cuts.any() || !float_rectangle(rectangle))
    return rule2_fn(F, rectangle[0], rectangle[1], const_fn(rectangle[2]), const_fn(rectangle[3]), absolute);
  return cut_rule_fn(F, typed_piece_edges(cuts, rectangle_sides_of(rectangle), rectangle), absolute);
}

PyResult with_settled_digits(PyResult settled, double gap, const PyObj& e, const PyObj& F,
                             const std::vector<PyObj>& rectangle, const BoxCuts& cuts, bool must_refine,
                             Closing closing) {
  if (rectangle.size() != 4 && rectangle.size() != 6) return settled;
  const bool unsettled = !settled.ok() && is_not_settled(settled.err());
  // Where the value is not the refinement's, the orders' as they stand, or
  // none where they may have stepped over a peak in a corner.
  auto as_it_stands = [&]() -> PyResult {
    if (must_refine && (settled.ok() || unsettled)) return err_not_settled();
    return settled;
  };
  if (!unsettled) {
    if (!settled.ok() || !settled->is(Kind::Tuple)) return settled;
    const std::vector<PyObj>& pair = items_of(*settled);
    if (pair.size() != 2 || !pair[0].is(Kind::Float) || !pair[1].is(Kind::Float)) return as_it_stands();
    const double value = pair[0].as_float(), scale = pair[1].as_float();
    if (!must_refine && !(gap > std::ldexp(std::fabs(value), -kSettledDigitsBits))) return settled;
    if (!(std::fabs(value) >= kRefinedPart * scale) || std::fabs(value) < DBL_MIN) return as_it_stands();
  }
  KO_TRY(PyObj names, rectangle.size() == 4 ? names_xy() : names_xyz());
  Result<bool> held = holds_its_digits(e, names, rectangle);
  if (!held.ok() || !*held) return as_it_stands();
  // Orders that do not settle at all beside a root on a face meet the root
  // first, which the tanh-sinh product resolves in a few dozen nodes per
  // axis; anything else the cells close in on.
  Result<std::optional<std::pair<double, double>>> refined =
      unsettled && closing == Closing::TanhSinh
          ? tanh_sinh_product(F, rectangle, cuts.at, false)
          : refined_rule(F, rectangle, std::ldexp(1.0, -kRefinedDigitsBits), rule_refinement(rectangle.size() / 2),
                         cuts.at);
  if (!refined.ok() || !*refined) return as_it_stands();
  const auto [value, size] = **refined;
  // The tanh-sinh product that settles what the orders did not (two steps
  // within 1e-12 of the integral of |f|, the orders' own test) stands as
  // the orders' value would, its cancellation left to the fold and the big
  // floats (kCancelledPart); the cells that refine last digits stand only
  // where they hold them (kRefinedPart).
  const bool closed_by_steps = unsettled && closing == Closing::TanhSinh;
  const double least_part = closed_by_steps ? kCancelledPart : kRefinedPart;
  if (!(std::fabs(value) >= least_part * size) || std::fabs(value) < DBL_MIN) return as_it_stands();
  const PyObj scale = unsettled ? PyObj::flt(size) : items_of(*settled)[1];
  return py_tuple_new({PyObj::flt(value), scale});
}

namespace {

// The rectangle's integral over the pieces `cuts` with the highest top
// moved onto the origin (moved_onto_top). Its value stands alone only
// where the orders that agree hold every digit and e's values on the
// flanks hold theirs.
RoadValue settled_on_moved_peak(const PyObj& e, const std::vector<PyObj>& rectangle, const BoxCuts& cuts,
                                bool square_settles, double floor) {
  auto road = [&]() -> Result<RoadValue> {
    KO_TRY(PyObj names, names_xy());
    KO_TRY(PyObj x, sym_x());
    KO_TRY(PyObj y, sym_y());
    KO_TRY(MovedBox to, moved_onto_top(e, {x, y}, rectangle_sides_of(rectangle), cuts));
    const PyObj& moved = to.e;
    const BoxCuts& at = to.cuts;
    std::vector<PyObj> box;
    for (const auto& [lo, hi] : to.sides) {
      box.push_back(PyObj::flt(lo));
      box.push_back(PyObj::flt(hi));
    }
    KO_TRY(PyObj F, compile_holding_digits(moved, names, box));
    PyObj value_rule = rectangle_rule_fn(F, box, at, false);
    PyObj scale_rule = rectangle_rule_fn(F, box, at, true);
    RoadValue out;
    // Its orders taken on until they hold every digit: the peak moved onto
    // the origin keeps the digits of its argument (1000 t, not 1000 x - 410
    // near x = 0.41), which the rules over the whole rectangle round to
    // some 1e-14 on the ridge, where every cell they refine meets them.
    const PyObj square_rule = rectangle_rule_fn(square_fn(F), box, at, false);
    out.settled = cubature_settled_in_every_digit(value_rule, scale_rule, square_settles ? &square_rule : nullptr,
                                                  cut_orders_2d(), floor, &out.gap, &out.estimate);
    if (!out.settled.ok()) return out;
    // Digits the orders settle may still be the rounding of the values on
    // the peak's flanks, which every order meets.
    KO_TRY(bool held, holds_its_digits_at(moved, names, at.flanks));
    out.alone = held && holds_every_digit(*out.settled, out.gap);
    return out;
  };
  Result<RoadValue> r = road();
  if (!r.ok()) return road_refused(r.err());
  return std::move(*r);
}

// The rules over the whole rectangle, refined where their orders leave the
// last digits open (with_settled_digits), from the pieces `cuts` where the
// refinement must close in on a peak in a corner. Where e is kinked on a
// face, the orders on parts are left out: they gain a few digits a level
// there, and the tanh-sinh product that follows resolves it in a
// hundredth of their nodes.
RoadValue settled_over_whole(const PyObj& e, const PyObj& F, const std::vector<PyObj>& rectangle,
                             bool square_settles, double floor, const BoxCuts& cuts) {
  const BoxCuts none;
  PyObj value_rule = rectangle_rule_fn(F, rectangle, none, false);
  PyObj scale_rule = rectangle_rule_fn(F, rectangle, none, true);
  RoadValue out;
  out.alone = true;
  auto settle = [&](const PyObj& orders) {
    return square_settles ? cubature_until_settled_in_square(value_rule, scale_rule,
                                                             rectangle_rule_fn(square_fn(F), rectangle, none, false),
                                                             orders, floor, &out.gap)
                          : cubature_until_settled(value_rule, scale_rule, orders, floor, &out.gap);
  };
  // Where the tanh-sinh product does not settle either (a kink inside the
  // rectangle as well, x sqrt(x^2 + y^2) at the middle of [-1, 1]^2, which
  // the orders on two parts put on an edge), the orders on parts follow.
  // Not where a narrow peak was found, which the tanh-sinh product's
  // nodes, crowding toward the faces, would step over.
  const bool face_kinked = !cuts.any() && kinked_on_rectangle_face(e, rectangle);
  if (face_kinked) {
    PyResult settled = settle(plain_orders_2d());
    out.settled =
        with_settled_digits(std::move(settled), out.gap, e, F, rectangle, cuts, cuts.edge_peak, Closing::TanhSinh);
    if (out.settled.ok() || !is_not_settled(out.settled.err())) return out;
  }
  PyResult settled = settle(orders_2d());
  out.settled = with_settled_digits(std::move(settled), out.gap, e, F, rectangle, cuts, cuts.edge_peak);
  return out;
}

// Per axis, the least width of a narrow feature the search of `cuts` told:
// one no cut resolves, or a peak cut at.
std::vector<double> narrowest_widths(const BoxCuts& cuts, size_t axes) {
  std::vector<double> w(axes, INFINITY);
  for (size_t k = 0; k < axes; ++k) {
    if (k < cuts.unresolved_width.size()) w[k] = std::min(w[k], cuts.unresolved_width[k]);
    if (k < cuts.narrowest.size()) w[k] = std::min(w[k], cuts.narrowest[k]);
  }
  return w;
}

// The orders of `candidates` ((n, pieces): the n-point rule on each of
// `pieces` equal parts of a side) whose nodes lie closer along every axis
// than the narrow features `cuts` told are wide (narrowest_widths): the n
// nodes of a rule over a side L lie at most pi L / (2 n) apart. Orders that
// both step over a narrow feature agree on what lies beside it (a ridge
// 1e-4 wide across the unit square on 1); orders that meet it in every row
// and column agree only once they resolve it. Nothing where fewer than two
// such orders remain or no width was told.
using OrderCandidates = std::vector<std::pair<int64_t, int64_t>>;
std::optional<PyObj> orders_across_feature(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides,
                                           const OrderCandidates& candidates) {
  const std::vector<double> widths = narrowest_widths(cuts, sides.size());
  double least = 0;
  for (size_t k = 0; k < sides.size(); ++k)
    if (std::isfinite(widths[k]))
      least = std::max(least, M_PI * (sides[k].second - sides[k].first) / (2 * widths[k]));
  if (!(least > 0) || !std::isfinite(least)) return std::nullopt;
  std::vector<PyObj> orders;
  for (const auto& [n, pieces] : candidates)
    if (double(n * pieces) >= least)
      orders.push_back(pieces == 1 ? PyObj::integer(n) : composite_order(PyObj::integer(n), pieces));
  if (orders.size() < 2) return std::nullopt;
  return py_tuple_new(std::move(orders));
}

// The procedure's orders, plain and on parts, as candidates.
const OrderCandidates& rule_orders() {
  static const OrderCandidates orders = {{24, 1}, {40, 1}, {64, 1}, {64, 2}, {64, 4}, {64, 8}};
  return orders;
}

// The work the rules at orders that resolve a narrow feature may take
// before they are taken as not settling: about a quarter of a second, so
// that a refusal after them, and a check after a value, stay within the
// ceiling.
constexpr uint64_t kAcrossFeatureWork = 8'000'000;

// `settle` within `steps` more steps: "did not settle" where they run out
// and the engine's ceiling still holds.
PyResult within_work(uint64_t steps, sym::FnRef<PyResult()> settle) {
  const uint64_t outer = work_budget().limit;
  PyResult settled = [&] {
    WorkLimitGuard bounded(steps);
    return settle();
  }();
  if (!settled.ok() && settled.err() == err_work_limit() && work_budget().counter <= outer) return err_not_settled();
  return settled;
}


// The rules over the whole rectangle at the orders that resolve the
// feature no cut of `cuts` resolves (orders_across_feature), the rule of
// F^2 settling too; "did not settle" where none do.
PyResult settled_across_feature(const PyObj& F, const std::vector<PyObj>& rectangle, double floor,
                                const BoxCuts& cuts) {
  if (!float_rectangle(rectangle)) return err_not_settled();
  const std::optional<PyObj> orders =
      orders_across_feature(cuts, rectangle_sides_of(rectangle), rule_orders());
  if (!orders) return err_not_settled();
  const BoxCuts none;
  PyObj value_rule = rectangle_rule_fn(F, rectangle, none, false);
  PyObj scale_rule = rectangle_rule_fn(F, rectangle, none, true);
  return within_feature_work([&] {
    return cubature_until_settled_in_square(value_rule, scale_rule,
                                            rectangle_rule_fn(square_fn(F), rectangle, none, false), *orders, floor);
  });
}

// The check's reference across such a feature, on orders of its own: the
// value and the rule of |F|.
std::optional<std::pair<double, double>> reference_across_feature(const PyObj& F, const std::vector<PyObj>& rectangle,
                                               const BoxCuts& cuts) {
  if (!float_rectangle(rectangle)) return std::nullopt;
  const std::optional<PyObj> orders =
      orders_across_feature(cuts, rectangle_sides_of(rectangle), OrderCandidates{{32, 1}, {48, 1}, {80, 1}, {48, 4}, {80, 4}, {80, 8}});
  if (!orders) return std::nullopt;
  const BoxCuts none;
  PyResult settled = within_feature_work([&] {
    return cubature_until_settled(rectangle_rule_fn(F, rectangle, none, false),
                                  rectangle_rule_fn(F, rectangle, none, true), *orders);
  });
  if (!settled.ok()) return std::nullopt;
  Result<double> v = py_to_float(items_of(*settled)[0]), size = py_to_float(items_of(*settled)[1]);
  if (!v.ok() || !size.ok()) return std::nullopt;
  return std::pair{*v, *size};
}

}  // namespace

PyResult within_feature_work(sym::FnRef<PyResult()> settle) { return within_work(kAcrossFeatureWork, settle); }

PyResult within_point_map_work(sym::FnRef<PyResult()> road) { return within_work(kPointMapWork, road); }

PyResult settled_over_rectangle(const PyObj& e, const PyObj& F, const std::vector<PyObj>& rectangle,
                                bool square_settles, double floor, const BoxCuts* searched) {
  KO_TRY(BoxCuts cuts, searched ? Result<BoxCuts>(*searched) : rectangle_cuts(e, rectangle, MassSearch::Rule));
  // Across a feature no cut resolves, only where the rule of F^2 must
  // settle too: a second witness that the orders met the feature. A curl
  // whose ridge's flanks cancel (Green's theorem) is refused as before.
  if (cuts.unresolved) return square_settles ? settled_across_feature(F, rectangle, floor, cuts) : err_not_settled();
  // A peak cut at and one in a corner, which only the refinement closes in
  // on, are taken together by the refinement over the whole rectangle.
  auto cut = [&](const BoxCuts& at) { return rectangle_cut_road(e, rectangle, at, square_settles, floor); };
  auto plain = [&] { return settled_over_whole(e, F, rectangle, square_settles, floor, cuts); };
  auto broad = [&] { return broad_cuts(cuts, rectangle_sides_of(rectangle)); };
  return value_over_roads(cuts, cut, plain, broad);
}

Result<PieceEdges> wide_piece_edges(const std::vector<PyObj>& wide, const BoxCuts& cuts) {
  KO_TRY(auto sides, sides_of(wide));
  PieceEdges edges = piece_edges(cuts, sides);
  for (size_t k = 0; k < edges.size(); ++k) {
    edges[k].front() = wide[2 * k];
    edges[k].back() = wide[2 * k + 1];
    for (size_t i = 1; i + 1 < edges[k].size(); ++i) {
      KO_TRY(edges[k][i], mpf(edges[k][i]));
    }
  }
  return edges;
}

// The most work the rules in big floats over a ridge's pieces take: a
// ridge along one axis of a rectangle settles in some 12 M steps.
constexpr uint64_t kWidePiecesWork = 18'000'000;

PyResult wide_whole_then_pieces(PyResult whole, const BoxCuts& cuts, sym::FnRef<PyResult()> pieces) {
  if (!cuts.any() && !cuts.unresolved) return whole;
  if (whole.ok()) {
    // A value past the doubles' ends is refused, or shown below them, by
    // the whole's rules as before: a peak found there (the steep end of
    // e^x over [0, 1000], a peak just past a side) does not change that.
    Result<PyObj> value = py_getitem(*whole, PyObj::integer(0));
    std::optional<BigFloat> v = value.ok() ? to_bigfloat(*value) : std::nullopt;
    const double d = v ? std::fabs(mpfr_get_d(v->get(), MPFR_RNDN)) : NAN;
    if (!(d >= DBL_MIN && d <= DBL_MAX)) return whole;
  } else if (!is_not_settled(whole.err())) {
    return whole;
  }
  if (cuts.unresolved) return err_not_settled();
  return pieces();
}

PyResult wide_settled_over_cuts(const PyObj& W, const std::vector<PyObj>& wide, const BoxCuts& cuts) {
  PyObj value_rule = rule2_fn(W, wide[0], wide[1], const_fn(wide[2]), const_fn(wide[3]), false);
  PyObj scale_rule = rule2_fn(W, wide[0], wide[1], const_fn(wide[2]), const_fn(wide[3]), true);
  PyObj square_rule = rule2_fn(square_fn(W), wide[0], wide[1], const_fn(wide[2]), const_fn(wide[3]), false);
  PyResult whole = cubature_until_settled_in_square(value_rule, scale_rule, square_rule, orders_2d(), 0.0);
  return wide_whole_then_pieces(std::move(whole), cuts, [&]() -> PyResult {
    KO_TRY(PieceEdges edges, wide_piece_edges(wide, cuts));
    // Each node in big floats costs some hundred times the doubles': ridges
    // along both axes, whose pieces multiply, run out before the ceiling,
    // and within kWidePiecesWork where no ceiling holds.
    const WorkBudget& budget = work_budget();
    const uint64_t left = budget.limit > budget.counter ? budget.limit - budget.counter : 0;
    return within_work(std::min(kWidePiecesWork, uint64_t(double(left) * kRoadShareOfWorkLeft)), [&] {
      return cubature_until_settled_in_square(cut_rule_fn(W, edges, false), cut_rule_fn(W, edges, true),
                                              cut_rule_fn(square_fn(W), edges, false), cut_orders_2d(), 0.0);
    });
  });
}

PyResult wide_check_over_cuts(const PyObj& W, const std::vector<PyObj>& wide, const BoxCuts& cuts, bool settled) {
  KO_TRY(PieceEdges edges, wide_piece_edges(wide, cuts));
  const PyObj order = PyObj::integer(32);
  KO_TRY(PyObj scale, py_call(cut_rule_fn(W, edges, true), PyArgs(&order, 1)));
  if (!settled) {
    KO_TRY(PyObj value, py_call(cut_rule_fn(W, edges, false), PyArgs(&order, 1)));
    return py_tuple_new({std::move(value), std::move(scale)});
  }
  KO_TRY(double size, py_to_float(scale));
  // Orders of the check's own, within the work that the rules across a
  // feature take: each node in big floats costs some hundred of doubles.
  const PyObj orders = py_tuple_new({PyObj::integer(48), PyObj::integer(80)});
  KO_TRY(PyObj value, within_feature_work([&] {
           return settled_check_reference(cut_rule_fn(W, edges, false), orders, std::min(size, DBL_MAX));
         }));
  return py_tuple_new({std::move(value), std::move(scale)});
}

RoadValue rectangle_cut_road(const PyObj& e, const std::vector<PyObj>& rectangle, const BoxCuts& cuts,
                             bool square_settles, double floor) {
  if (!float_rectangle(rectangle) || cuts.edge_peak) return road_refused(err_not_settled());
  return settled_on_moved_peak(e, rectangle, cuts, square_settles, floor);
}

PyResult settle_value(const PyObj& value_rule, const PyObj& scale_rule, const PyObj& orders) {
  KO_TRY(PyObj settled, cubature_until_settled(value_rule, scale_rule, orders));
  KO_TRY(std::vector<PyObj> pair, unpack(settled, 2));
  return std::move(pair[0]);
}

Status require_rectangle(const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d) {
  KO_TRY(bool ok, py_lt(a, b));
  if (ok) {
    KO_TRY(ok, py_lt(c, d));
  }
  if (!ok) return PyErr::value("the rectangle needs a < b and c < d");
  return {};
}

PyResult order32_rules(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi) {
  const PyObj order = PyObj::integer(32);
  KO_TRY(PyObj scale, gl_rule2(abs2_fn(F), a, b, lo, hi, order));
  KO_TRY(PyObj expected, gl_rule2(F, a, b, lo, hi, order));
  return py_tuple_new({std::move(expected), std::move(scale)});
}

PyResult settled_rules2(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj scale, gl_rule2(abs2_fn(F), a, b, lo, hi, PyObj::integer(32)));
  KO_TRY(double size, py_to_float(scale));
  KO_TRY(PyObj value, gl_rule2_settled(F, a, b, lo, hi, std::min(size, DBL_MAX)));
  return py_tuple_new({std::move(value), std::move(scale)});
}

std::optional<double> check_refinement(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts,
                                       Closing closing) {
  if (rectangle.size() != 4 && rectangle.size() != 6) return std::nullopt;
  if (closing == Closing::TanhSinh) {
    // On lattices the procedure's tanh-sinh product shares no node with.
    Result<std::optional<std::pair<double, double>>> shifted = tanh_sinh_product(F, rectangle, cuts.at, true);
    if (shifted.ok() && *shifted) return (*shifted)->first;
    return std::nullopt;
  }
  for (const RefinementOrders& orders : check_refinements(rectangle.size() / 2)) {
    Result<std::optional<std::pair<double, double>>> refined =
        refined_rule(F, rectangle, std::ldexp(1.0, -kRefinedDigitsBits), orders, cuts.at);
    if (refined.ok() && *refined) return (*refined)->first;
  }
  return std::nullopt;
}

PyResult rectangle_rules32(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts) {
  if (!cuts.any()) return order32_rules(F, rectangle[0], rectangle[1], const_fn(rectangle[2]), const_fn(rectangle[3]));
  const PyObj order = PyObj::integer(32);
  KO_TRY(PyObj scale, py_call(rectangle_rule_fn(F, rectangle, cuts, true), PyArgs(&order, 1)));
  KO_TRY(PyObj expected, py_call(rectangle_rule_fn(F, rectangle, cuts, false), PyArgs(&order, 1)));
  return py_tuple_new({std::move(expected), std::move(scale)});
}

PyResult rectangle_settled_rules(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts,
                                 double scale) {
  if (!cuts.any())
    return gl_rule2_settled(F, rectangle[0], rectangle[1], const_fn(rectangle[2]), const_fn(rectangle[3]), scale);
  const PyObj orders = py_tuple_new({PyObj::integer(48), PyObj::integer(80), PyObj::integer(128)});
  return settled_check_reference(rectangle_rule_fn(F, rectangle, cuts, false), with_subdivisions(orders, {2, 4}),
                                 scale);
}

Verdict unresolved_verdict() { return Verdict{PyObj::flt(1.0), false, true, true}; }

Result<Verdict> judged_at_order32(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                                  const PyObj& got, WideRegionFn wide, bool vanishes, bool high_orders,
                                  const std::vector<PyObj>* rectangle, const BoxCuts* cuts, bool face_kinked) {
  if (cuts && cuts->unresolved) {
    const std::optional<std::pair<double, double>> across =
        rectangle && rectangle->size() == 4 ? reference_across_feature(F, *rectangle, *cuts) : std::nullopt;
    if (!across) return unresolved_verdict();
    KO_TRY(PyObj r, cubature_residual(got, PyObj::flt(across->first), PyObj::flt(across->second), PyObj::flt(1e-10)));
    return Verdict{std::move(r), false, true};
  }
  const BoxCuts none;
  const BoxCuts& pieces = cuts && rectangle && rectangle->size() == 4 ? *cuts : none;
  PyResult judged = pieces.any() ? rectangle_rules32(F, *rectangle, pieces) : order32_rules(F, a, b, lo, hi);
  std::optional<PyResult> order32;
  // In big floats over the same pieces as in doubles: the rules over the
  // whole rectangle step over the peaks the search found.
  auto wide_pieces = [&](const WideRegion& w, bool settled) -> PyResult {
    KO_TRY(std::vector<PyObj> cd, wide_bounds({(*rectangle)[2], (*rectangle)[3]}));
    return wide_check_over_cuts(w.F, {w.a, w.b, cd[0], cd[1]}, pieces, settled);
  };
  auto wide_order32 = [&]() -> PyResult {
    if (!order32) {
      auto rules = [&]() -> PyResult {
        KO_TRY(WideRegion w, wide());
        if (pieces.any()) return wide_pieces(w, false);
        return order32_rules(w.F, w.a, w.b, w.lo, w.hi);
      };
      order32 = rules();
    }
    return *order32;
  };
  auto wide_settled = [&]() -> PyResult {
    if (!high_orders) return wide_order32();
    KO_TRY(WideRegion w, wide());
    if (pieces.any()) return wide_pieces(w, true);
    return settled_rules2(w.F, w.a, w.b, w.lo, w.hi);
  };
  // Where the doubles hold no scale, only a 0 that the rules cancelled to is
  // judged on the parts.
  PyObj parts = PyObj::flt(INFINITY);
  if (judged.ok()) {
    KO_TRY(parts, py_getitem(*judged, PyObj::integer(1)));
  }
  const bool on_parts = judged_on_parts(got, parts);
  const bool held = parts_held(parts);
  if (std::optional<PyResult> r = wide_check(got, judged, wide_order32, wide_settled, vanishes)) {
    KO_TRY(PyObj residual, std::move(*r));
    return Verdict{std::move(residual), on_parts, held};
  }
  KO_TRY(PyObj rules, std::move(judged));
  KO_TRY(std::vector<PyObj> pair, unpack(rules, 2));
  const PyObj &expected = pair[0], &scale = pair[1];
  KO_TRY(PyObj r, cubature_residual(got, expected, scale, PyObj::flt(1e-10)));
  KO_TRY(double residual, py_to_float(r));
  if (residual <= kAcceptResidual || !high_orders) return Verdict{std::move(r), on_parts, held};
  // Where a face is kinked, the higher orders gain a few digits a level,
  // and the tanh-sinh product's reference comes first, then the cells'.
  const bool cells_first = face_kinked && rectangle && rectangle->size() == 4 && !pieces.any();
  if (cells_first) {
    for (const Closing closing : {Closing::TanhSinh, Closing::Cells}) {
      if (std::optional<double> refined = check_refinement(F, *rectangle, pieces, closing)) {
        KO_TRY(PyObj fine, cubature_residual(got, PyObj::flt(*refined), scale, PyObj::flt(1e-10)));
        return Verdict{std::move(fine), on_parts, held};
      }
    }
  }
  // Over pieces, first the rules over the whole rectangle at the orders
  // whose nodes lie closer than the features the search found are wide: a
  // ridge the search cut askew leaves order 32 on the pieces short, and
  // orders 128 on them pass the work ceiling.
  if (pieces.any())
    if (const std::optional<std::pair<double, double>> across = reference_across_feature(F, *rectangle, pieces)) {
      KO_TRY(PyObj r, cubature_residual(got, PyObj::flt(across->first), PyObj::flt(across->second),
                                        PyObj::flt(1e-10)));
      if (residual_passes(r)) return Verdict{std::move(r), on_parts, held};
    }
  KO_TRY(double size, py_to_float(scale));
  PyResult reference =
      pieces.any() ? rectangle_settled_rules(F, *rectangle, pieces, size) : gl_rule2_settled(F, a, b, lo, hi, size);
  PyResult high = reference.ok() ? cubature_residual(got, *reference, scale, PyObj::flt(1e-10)) : reference;
  if (high.ok() && residual_passes(*high)) return Verdict{std::move(*high), on_parts, held};
  // Where no order resolves F (sqrt(x + y) at the corner of [0, 1]^2, a
  // feature far narrower than the rectangle), the rules refined where
  // they differ, on cells of the check's own orders.
  if (rectangle && rectangle->size() == 4 && !cells_first) {
    if (std::optional<double> refined = pieces.any() ? std::nullopt : check_refinement(F, *rectangle, pieces)) {
      KO_TRY(PyObj fine, cubature_residual(got, PyObj::flt(*refined), scale, PyObj::flt(1e-10)));
      return Verdict{std::move(fine), on_parts, held};
    }
  }
  KO_TRY(PyObj judged_high, std::move(high));
  return Verdict{std::move(judged_high), on_parts, held};
}

PyResult check_against_order32(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                               const PyObj& got, WideRegionFn wide, bool vanishes) {
  KO_TRY(Verdict verdict, judged_at_order32(F, a, b, lo, hi, got, wide, vanishes, true, nullptr));
  return std::move(verdict.residual);
}

namespace {

// The settled Tuple (value, scale) of the integral of F between lo(x) and
// hi(x), with the rule of |F| as the scale and the rule of F^2 required to
// settle too; `floor` as cubature_until_settled takes it.
PyResult settle_integral(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                         double floor = 1e-300, double* gap = nullptr, const PyObj* orders = nullptr) {
  PyObj value_rule = rule2_fn(F, a, b, lo, hi, false);
  PyObj scale_rule = rule2_fn(F, a, b, lo, hi, true);
  PyObj square_rule = rule2_fn(square_fn(F), a, b, lo, hi, false);
  return cubature_until_settled_in_square(value_rule, scale_rule, square_rule, orders ? *orders : orders_2d(), floor,
                                          gap);
}

// The same over the rectangle [a, b] x [c, d] of F compiled from e, its
// value refined where the orders leave its last digits unsettled
// (with_settled_digits).
PyResult settle_over_rectangle(const PyObj& e, const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& c,
                               const PyObj& d, double floor = 1e-300, const BoxCuts* searched = nullptr) {
  return settled_over_rectangle(e, F, {a, b, c, d}, true, floor, searched);
}

// The verdict on `got` as the integral of e over the rectangle at order 32
// (judged_at_order32), in big floats where the doubles cannot tell.
Result<Verdict> judged_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                      const PyObj& got, bool high_orders) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj F, compile_holding_digits(e, names, {a, b, c, d}));
  auto wide = [&]() -> Result<WideRegion> {
    KO_TRY(PyObj W, compile_wide_holding_digits(e, names, {a, b, c, d}));
    KO_TRY(std::vector<PyObj> w, wide_bounds({a, b, c, d}));
    return WideRegion{W, w[0], w[1], const_fn(w[2]), const_fn(w[3])};
  };
  const std::vector<PyObj> sides = {a, b, c, d};
  // The check's own search, on its own grid, cuts the rectangle for its
  // rules: a peak that the procedure's rules stepped over is not stepped
  // over here on the same evidence.
  KO_TRY(BoxCuts cuts, rectangle_cuts(e, sides, MassSearch::Check));
  return judged_at_order32(F, a, b, const_fn(c), const_fn(d), got, wide, py_eq(e, PyObj::integer(0)), high_orders,
                           &sides, &cuts, kinked_on_rectangle_face(e, sides));
}

// The rectangle's sides as typed (typed_sides_of); nothing where a bound is
// not finite, which leaves no side to fold.
Result<std::optional<ExactSides>> rectangle_sides(const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d) {
  return typed_sides_of({a, b, c, d});
}

// e with its roots on the rectangle's faces stretched away
// (face_root_stretch), or else a root at a point of it mapped away
// (point_root_map, rounded_tip_map), and the rectangle it lies on then:
// each moved side [0, 1], the others as they were. Nothing where e has no
// such root, or a bound is not finite; nor for rounded tips the rules as
// typed take first (typed_roads_before_tip_map) where `tips` leaves them
// to those rules.
struct StretchedRectangle {
  PyObj e;
  std::vector<PyObj> bounds;
  std::optional<RootPoint> point;
};
enum class TypedFirstTips { Mapped, Left };
Result<std::optional<StretchedRectangle>> face_roots_stretched(const PyObj& e, const PyObj& a, const PyObj& b,
                                                               const PyObj& c, const PyObj& d,
                                                               TypedFirstTips tips = TypedFirstTips::Mapped) {
  KO_TRY(std::optional<ExactSides> sides, rectangle_sides(a, b, c, d));
  if (!sides) return std::optional<StretchedRectangle>();
  std::optional<FacePiece> stretched = face_root_stretch(e, *sides);
  std::optional<RootPoint> point;
  if (!stretched) {
    std::optional<PointRootMap> mapped = point_root_map(e, *sides);
    const bool left = !mapped && tips == TypedFirstTips::Left && typed_roads_before_tip_map(e, *sides);
    if (!mapped && !left) {
      KO_TRY(mapped, rounded_tip_map(e, *sides));
    }
    if (!mapped) return std::optional<StretchedRectangle>();
    stretched = FacePiece{std::move(mapped->e), std::move(mapped->moved)};
    point = std::move(mapped->point);
  }
  std::vector<PyObj> bounds = {a, b, c, d};
  for (size_t i = 0; i < 2; ++i)
    if (stretched->moved[i]) bounds[2 * i] = PyObj::flt(0.0), bounds[2 * i + 1] = PyObj::flt(1.0);
  return std::optional<StretchedRectangle>(
      StretchedRectangle{std::move(stretched->e), std::move(bounds), std::move(point)});
}

}  // namespace

Result<std::optional<PyObj>> folded_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c,
                                                   const PyObj& d, std::string_view where) {
  KO_TRY(std::optional<ExactSides> sides, rectangle_sides(a, b, c, d));
  if (!sides) return std::optional<PyObj>();
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  return folded_over_box(e, {x, y}, *sides, where);
}

Result<bool> rectangle_zero_by_swap(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                    std::string_view where) {
  KO_TRY(std::optional<ExactSides> sides, rectangle_sides(a, b, c, d));
  if (!sides) return false;
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  return zero_by_swap(e, {x, y}, *sides, where);
}

namespace {

// Whether e's fold about the rectangle's middle, or a swap of x and y,
// shows its integral an exact 0; not where the fold refuses, nor where
// its images plainly do not cancel (plainly_no_exact_zero).
bool folded_to_zero(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                    std::string_view where = "rectangle") {
  const Result<std::optional<ExactSides>> sides = rectangle_sides(a, b, c, d);
  Result<PyObj> x = sym_x(), y = sym_y();
  if (sides.ok() && *sides && x.ok() && y.ok() && plainly_no_exact_zero(e, {*x, *y}, **sides)) return false;
  const Result<std::optional<PyObj>> folded = folded_over_rectangle(e, a, b, c, d, where);
  return folded.ok() && *folded && is_exact_zero(**folded);
}

// e without its terms whose integrals over the rectangle its symmetry
// shows an exact 0 (zero_terms_dropped); nothing where none or all are.
std::optional<PyObj> zero_terms_dropped_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b,
                                                       const PyObj& c, const PyObj& d, std::string_view where) {
  const Result<std::optional<ExactSides>> sides = rectangle_sides(a, b, c, d);
  Result<PyObj> x = sym_x(), y = sym_y();
  if (!sides.ok() || !*sides || !x.ok() || !y.ok()) return std::nullopt;
  Result<std::optional<PyObj>> rest = zero_terms_dropped(e, {*x, *y}, **sides, where);
  return rest.ok() ? std::move(*rest) : std::nullopt;
}

}  // namespace

PyResult shown_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                              std::string_view subject, bool* cancelled) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(CompiledForDoubles compiled, compile_for_doubles(e, names, {a, b, c, d}));
  // The search for narrow peaks, made once for the rules in doubles and
  // those in big floats.
  std::optional<BoxCuts> cuts;
  if (!compiled.underflows) {
    KO_TRY(cuts, rectangle_cuts(e, {a, b, c, d}, MassSearch::Rule));
  }
  PyResult settled = compiled.underflows ? left_to_big_floats()
                                         : settle_over_rectangle(e, compiled.F, a, b, c, d, 1e-300, &*cuts);
  auto wide = [&]() -> PyResult {
    if (!cuts) {
      KO_TRY(cuts, rectangle_cuts(e, {a, b, c, d}, MassSearch::Rule));
    }
    KO_TRY(PyObj W, compile_wide_holding_digits(e, names, {a, b, c, d}));
    KO_TRY(std::vector<PyObj> w, wide_bounds({a, b, c, d}));
    return wide_settled_over_cuts(W, w, *cuts);
  };
  KO_TRY(auto sides, sides_of({a, b, c, d}));
  const BallBox bound{e, {"x", "y"}, std::move(sides)};
  PyResult shown = shown_integral(settled, wide, py_eq(e, PyObj::integer(0)), subject, cancelled, &bound);
  // Over pieces cut at narrow peaks the doubles' value is the pieces' sum,
  // which the rules over the whole rectangle do not resolve: the pass takes
  // the same pieces. A feature no cut resolves, or a narrow peak in a
  // corner, which the refinement's cells closed in on (rules over pieces
  // may step over it: 1 + e^(-10^12 (x^2 + y^2)) over [0, 1]^2 is 1 at
  // every node of theirs), is left as the doubles' road gave it.
  if (cuts && (cuts->unresolved || cuts->edge_peak)) return shown;
  LastDigitsWork last_digits;
  return with_nearest_double(std::move(shown), settled, e, names, {a, b, c, d}, cuts ? cuts->at : SideCuts{});
}

PyResult resolved_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                 std::string_view subject, std::string_view where) {
  bool cancelled = false;
  PyResult shown = shown_over_rectangle(e, a, b, c, d, subject, &cancelled);
  // Rules that cancelled (x y + 1 over [-1e10, 1e10]^2 is 4e20 beside parts
  // of 1e40, which they read as 0) run again on the integrand folded about
  // the rectangle's middle, and where that cancels too (sin(x) over
  // [0, 2 pi as a double]), in big floats until settled in its own digits.
  auto fold = [&] { return folded_over_rectangle(e, a, b, c, d, where); };
  const std::vector<PyObj> unit = unit_box_bounds(2);
  auto on_unit_square = [&](const PyObj& g, bool* folded_cancelled) {
    return shown_over_rectangle(g, unit[0], unit[1], unit[2], unit[3], subject, folded_cancelled);
  };
  auto own = [&] { return rectangle_in_own_digits(e, a, b, c, d, orders_2d()); };
  return shown_folded(std::move(shown), cancelled, fold, on_unit_square, own);
}

// ---- Over a rectangle ------------------------------------------------------------

PyResult double_integral_rectangle(PyArgs args) {
  const DeepProbeScope deep;
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  const PyObj& c = args[3];
  const PyObj& d = args[4];
  KO_CHECK(require_rectangle(a, b, c, d));
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj e, parse_squares_read(f, names));
  KO_TRY(PyObj value, integral_over_rectangle(e, a, b, c, d, "rectangle"));
  return dict({{"integral", std::move(value)}});
}

namespace {

// The integral of e over the rectangle by its rules, where no exact road
// told it.
PyResult rules_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                              std::string_view where) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(double x0, py_to_float(a));
  KO_TRY(double x1, py_to_float(b));
  KO_TRY(double y0, py_to_float(c));
  KO_TRY(double y1, py_to_float(d));
  KO_CHECK(require_digits_in_doubles(e, names, {{x0, x1}, {y0, y1}}, where));
  // A root on a face (sqrt(x) at x = 0) is stretched away, and the rules
  // settle the smooth integrand that is left as they settle any other.
  // A rounded tip at a corner whose layer is wide enough takes the rules as
  // typed first, as it did before the map (sqrt(1 + x^2 + y^2) over [0, 15]
  // x [0, 20] in a fifth of the map's work): the map follows only where
  // their pass left its last digit open, but at once where a surface's own
  // road, whose pass was theirs, left it so.
  KO_TRY(std::optional<ExactSides> sides, rectangle_sides(a, b, c, d));
  const bool typed_first = sides && typed_roads_before_tip_map(e, *sides) &&
                           !other_road_taken(e, {a, b, c, d}, RoadNote::TypedTipLeftOpen);
  KO_TRY(std::optional<StretchedRectangle> stretched,
         face_roots_stretched(e, a, b, c, d, typed_first ? TypedFirstTips::Left : TypedFirstTips::Mapped));
  auto as_typed = [&] { return resolved_over_rectangle(e, a, b, c, d, "the integral", where); };
  if (typed_first && !stretched) {
    UngradedValue typed = without_tip_grading(as_typed);
    if (typed.settled) {
      note_road_taken(e, {a, b, c, d}, true, RoadNote::TypedPastPointMap);
      return std::move(typed.value);
    }
    KO_TRY(stretched, face_roots_stretched(e, a, b, c, d));
  }
  if (stretched) {
    // An exact 0 by the rectangle's symmetry ((x - 1/2) sqrt(x (1 - x))),
    // which e's fold shows, comes first: the stretch splits a side rooted at
    // both ends at its middle, and its halves' sum would leave the 0 to the
    // rules' rounding.
    // The fold's test of e's domain may not tell a root's removable point
    // (x^2/sqrt(x^2 + y^2) under a root at the origin) from a value that is
    // not defined; the map, which takes the point apart, settles it.
    Result<std::optional<PyObj>> folded = folded_over_rectangle(e, a, b, c, d, where);
    if (!folded.ok() && !stretched->point) return folded.err();
    if (folded.ok() && *folded && is_exact_zero(**folded)) return PyObj::flt(0.0);
    const std::vector<PyObj>& s = stretched->bounds;
    auto on_stretched = [&] { return resolved_over_rectangle(stretched->e, s[0], s[1], s[2], s[3], "the integral", where); };
    if (!stretched->point) return on_stretched();
    // A root at a point mapped away takes its roads within their work; where
    // they refuse there, the typed integrand's roads, which its check then
    // judges as it judged them before the map. A narrow peak that the typed
    // integrand's search cuts at, which the map's pieces shear beyond their
    // rules' reach, leaves the typed roads first: the map would spend their
    // work for nothing (sqrt(x^2 + y^2) e^(-10^5 ((x - 0.3)^2 + (y - 0.3)^2))
    // over [-1, 1]^2).
    // A rounded tip's peak the search finds is the tip, which the map takes
    // away. A tip so thin that the typed roads step over it as well has
    // its map for the only road, which takes the solve's work: within the
    // map's share its pass to the nearest double, which keeps as much
    // again as the roads spent for the check, would be left nothing
    // ((1 + x^2 + y^2)^(-1/2) over [-750, 3000] x [-1000, 1500]).
    const bool rounded = stretched->point->rounded;
    auto peaked = [&] {
      const Result<BoxCuts> peaks = rectangle_cuts(e, {a, b, c, d}, MassSearch::Rule);
      return peaks.ok() && peaks->any();
    };
    const bool tip = stretched->point->tip;
    // The map's rules may still close in on a tip's layer too slowly to
    // settle its last digit (an off-centre tip whose parts differ in
    // width): a value whose last digit the pass left open is refused, not
    // shown some units off; a wider tip's roads as typed then take it.
    auto tip_settled = [&]() -> PyResult {
      return sides ? refused_where_tip_left_open(e, *sides, on_stretched) : on_stretched();
    };
    PyResult mapped = !tip && peaked()   ? PyResult(err_not_settled())
                      : rounded          ? tip_settled()
                      : tip              ? within_point_map_work(tip_settled)
                                         : within_point_map_work(on_stretched);
    const bool typed_roads = !mapped.ok() && !work_exhausted() && !rounded;
    note_road_taken(e, {a, b, c, d}, typed_roads, RoadNote::TypedPastPointMap);
    if (!typed_roads) return mapped;
  }
  // The roads as typed, which a rounded tip no map took (its parts far
  // longer than wide) may leave short of its last digit.
  return sides ? refused_where_tip_left_open(e, *sides, as_typed) : as_typed();
}

// The integral of e over the rectangle cut where it is kinked along lines
// inside (|x - y|, typed sqrt((x - y)^2), which no rule settles across):
// the pieces moved onto the unit square and summed (cut_at_linear_kinks)
// take the rectangle's roads there, a polynomial's exactly, within a share
// of the work left. An exact 0 by the rectangle's symmetry, which e's fold
// shows where it tells it (x (x^2)^(1/3) over [-1, 1] x [0, 1]), comes
// first: the pieces' sum would leave it to the rules' rounding. Nothing
// where e has no such kink, or where the cut's roads refuse, which leaves e
// to the rules over the rectangle as typed, as before.
std::optional<PyObj> over_cut_at_kinks(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c,
                                       const PyObj& d, std::string_view where) {
  const std::optional<PyObj> cut = cut_at_linear_kinks(e, {a, b, c, d}, KinkCut::Road);
  if (!cut) return std::nullopt;
  if (folded_to_zero(e, a, b, c, d, where)) return PyObj::flt(0.0);
  if (std::optional<PyObj> exact = exact_over_unit_box(*cut, 2)) return exact;
  const std::vector<PyObj> unit = unit_box_bounds(2);
  PyResult value = within_share_of_work_left(
      [&] { return integral_over_rectangle(*cut, unit[0], unit[1], unit[2], unit[3], where); });
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

}  // namespace

PyResult integral_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                 std::string_view where) {
  KO_TRY(IntegrationDomain rectangle, box_domain({{a, b}, {c, d}}));
  // An integrand 0 as written ((x + y)^2 - x^2 - 2 x y - y^2), whose values
  // are the rounding of parts that cancel, integrates to an exact 0 where it
  // has a value everywhere, and is refused where it has none; its values
  // beside a pole are no evidence of a removable one.
  KO_TRY(bool written_zero, zero_as_written(e, rectangle, where));
  if (written_zero) return PyObj::flt(0.0);
  KO_CHECK(require_nonvanishing_factors(e, rectangle, where));
  // A constant beside a part 0 as written is that constant.
  KO_TRY(std::optional<PyObj> settled, constant_sums_settled(e, rectangle, where));
  if (settled) return integral_over_rectangle(*settled, a, b, c, d, where);
  KO_TRY(bool zero, rectangle_zero_by_swap(e, a, b, c, d, where));
  if (zero) return PyObj::flt(0.0);
  // A polynomial is integrated exactly before any test of the rules' digits
  // refuses it.
  KO_TRY(std::optional<PyObj> exact, polynomial_over_sides(e, {a, b, c, d}));
  if (exact) return std::move(*exact);
  if (std::optional<PyObj> cut = over_cut_at_kinks(e, a, b, c, d, where)) return std::move(*cut);
  // A bend within a layer far thinner than the rectangle, which its rules
  // step over, is mapped away first (thin_layers.h).
  KO_TRY(std::optional<PyObj> layered, mapped_through_thin_layers(e, rectangle));
  if (layered) {
    // An exact 0 by the rectangle's symmetry, which e's fold shows, comes
    // first: the map's pieces would leave it to the rules' rounding, at
    // many times the fold's work.
    if (folded_to_zero(e, a, b, c, d, where)) return PyObj::flt(0.0);
    // So do terms 0 by it beside others, which the map need not take.
    if (std::optional<PyObj> rest = zero_terms_dropped_over_rectangle(e, a, b, c, d, where))
      return integral_over_rectangle(*rest, a, b, c, d, where);
    const std::vector<PyObj> unit = unit_box_bounds(2);
    // A last digit the pass left open is refused, not shown some units off.
    const uint64_t open_before = last_digits_left_open();
    PyResult value = integral_over_rectangle(*layered, unit[0], unit[1], unit[2], unit[3], where);
    if (value.ok() && last_digits_left_open() != open_before) return err_layer_left_open();
    return value;
  }
  PyResult by_rules = rules_over_rectangle(e, a, b, c, d, where);
  // Where the rules leave it unresolved (sin(x)^2 + cos(x)^2 - 1, 0 by an
  // identity no rule sees), balls enclose it.
  if (!by_rules.ok() && refused_as_unresolved(by_rules.err()))
    by_rules = near_zero_or(by_rules.err(), e, NamedBox{{"x", "y"}, {a, b, c, d}});
  // A kink no cut reaches (along a curve, or too many lines) is told as
  // the reason.
  if (!by_rules.ok() && is_not_settled(by_rules.err()))
    if (std::optional<PyErr> why = unsettled_kink(e, {a, b, c, d})) return std::move(*why);
  return by_rules;
}

namespace {

// The point of the rectangle at which the rectangle's roads map a root
// away, none on a face before it.
std::optional<RootPoint> mapped_root_point(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c,
                                           const PyObj& d, TypedFirstTips tips = TypedFirstTips::Mapped) {
  Result<std::optional<StretchedRectangle>> stretched = face_roots_stretched(e, a, b, c, d, tips);
  if (!stretched.ok() || !*stretched) return std::nullopt;
  return (*stretched)->point;
}

}  // namespace

bool root_at_a_point(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d) {
  return mapped_root_point(e, a, b, c, d, TypedFirstTips::Left).has_value();
}

bool tip_typed_first(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d) {
  const Result<std::optional<ExactSides>> sides = rectangle_sides(a, b, c, d);
  return sides.ok() && *sides && typed_roads_before_tip_map(e, **sides) &&
         !mapped_root_point(e, a, b, c, d, TypedFirstTips::Left);
}

PyResult within_share_of_work_left(sym::FnRef<PyResult()> road) {
  const WorkBudget& budget = work_budget();
  const uint64_t left = budget.limit > budget.counter ? budget.limit - budget.counter : 0;
  return within_work(uint64_t(double(left) * kRoadShareOfWorkLeft), road);
}

namespace {

// The integral whose value the last procedure on this thread took from
// another road than its own: its integrand and bounds.
struct RoadTaken {
  PyObj e;
  std::vector<PyObj> bounds;
};

std::optional<RoadTaken>& road_taken(RoadNote about) {
  static thread_local std::optional<RoadTaken> taken[3];
  return taken[static_cast<size_t>(about)];
}

}  // namespace

void note_road_taken(const PyObj& e, const std::vector<PyObj>& bounds, bool other, RoadNote about) {
  if (other) {
    road_taken(about) = RoadTaken{e, bounds};
  } else {
    road_taken(about).reset();
  }
}

bool other_road_taken(const PyObj& e, const std::vector<PyObj>& bounds, RoadNote about) {
  const std::optional<RoadTaken>& taken = road_taken(about);
  if (!taken || taken->bounds.size() != bounds.size() || !py_eq(taken->e, e)) return false;
  for (size_t i = 0; i < bounds.size(); ++i)
    if (!py_eq(taken->bounds[i], bounds[i])) return false;
  return true;
}

TipLeftOpenByOwnRoad::TipLeftOpenByOwnRoad(PyObj e, std::vector<PyObj> bounds)
    : e_(std::move(e)), bounds_(std::move(bounds)) {
  note_road_taken(e_, bounds_, true, RoadNote::TypedTipLeftOpen);
}

TipLeftOpenByOwnRoad::~TipLeftOpenByOwnRoad() { note_road_taken(e_, bounds_, false, RoadNote::TypedTipLeftOpen); }

PyResult residual_by_road(bool other_first, sym::FnRef<PyResult()> own, sym::FnRef<PyResult()> other) {
  auto passes = [](const PyResult& r) { return r.ok() && residual_passes(*r); };
  PyResult first = other_first ? other() : own();
  if (passes(first) || work_exhausted()) return first;
  PyResult second = other_first ? own() : other();
  // Where neither passes, a residual that judged the value tells more than
  // a check that could not.
  return passes(second) || (!first.ok() && second.ok()) ? second : first;
}

PyResult residual_double_integral_rectangle(const PyObj& inputs, const PyObj& outputs) {
  const DeepProbeScope deep;
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj e, parse_squares_read(f, names));
  KO_TRY(PyObj c, item(inputs, "c"));
  KO_TRY(PyObj d, item(inputs, "d"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj got, item(outputs, "integral"));
  return rectangle_residual(e, a, b, c, d, got);
}

namespace {

// The residual of `got` at order 32 over the rectangle, and where that does
// not pass it in its own digits, on f folded about the rectangle's middle
// over [0, 1]^2, and where both judge it on the parts, in its own digits
// (plain_or_folded_residual); a 0 that the fold shows exactly (x y on a
// symmetric rectangle) passes by that alone.
PyResult residual_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                 const PyObj& got) {
  std::optional<Result<std::optional<PyObj>>> fold;
  auto folded = [&]() -> const Result<std::optional<PyObj>>& {
    if (!fold) fold = folded_over_rectangle(e, a, b, c, d);
    return *fold;
  };
  auto foldable = [&] { return folded().ok() && folded()->has_value(); };
  const bool zero = got.is(Kind::Float) && got.as_float() == 0;
  if (zero && foldable() && is_exact_zero(**folded())) return PyObj::flt(0.0);
  auto plain = [&](bool high_orders) { return judged_over_rectangle(e, a, b, c, d, got, high_orders); };
  const std::vector<PyObj> unit = unit_box_bounds(2);
  auto on_fold = [&]() -> std::optional<Result<Verdict>> {
    if (!foldable()) return std::nullopt;
    return judged_over_rectangle(**folded(), unit[0], unit[1], unit[2], unit[3], got, true);
  };
  auto own = [&] { return own_digits_residual(got, rectangle_in_own_digits(e, a, b, c, d, check_orders_2d())); };
  return plain_or_folded_residual(plain, on_fold, own);
}

}  // namespace

PyResult rectangle_residual(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                            const PyObj& got) {
  // An integrand 0 as written passes only 0, whose rules hold nothing but
  // the rounding of its parts.
  KO_TRY(IntegrationDomain rectangle, box_domain({{a, b}, {c, d}}));
  KO_TRY(bool written_zero, zero_as_written(e, rectangle, "rectangle"));
  if (written_zero) return exact_zero_verdict({got}).residual;
  // Judged across its kinks on the check's own cut, whose pieces are not
  // the procedure's. The rectangle's check as typed judges the value where
  // the cut's does not pass it: the procedure's road over the rectangle as
  // typed, where the cut's refused.
  // Judged through a thin layer the procedure mapped away, whose bend the
  // rules over the rectangle as typed step over as the procedure's did.
  KO_TRY(std::optional<PyObj> layered, mapped_through_thin_layers(e, rectangle));
  const std::optional<PyObj> cut = layered ? std::nullopt : cut_at_linear_kinks(e, {a, b, c, d}, KinkCut::Check);
  // A 0 that e's swap or fold shows exactly passes by that, as the
  // procedure shows it before a map or a cut, whose pieces would leave it
  // to the rules' rounding.
  if ((layered || cut) && got.is(Kind::Float) && got.as_float() == 0 && folded_to_zero(e, a, b, c, d))
    return PyObj::flt(0.0);
  if (layered) {
    // Judged without terms 0 by the rectangle's symmetry, as the
    // procedure integrated it.
    if (std::optional<PyObj> rest = zero_terms_dropped_over_rectangle(e, a, b, c, d, "rectangle"))
      return rectangle_residual(*rest, a, b, c, d, got);
    const std::vector<PyObj> unit = unit_box_bounds(2);
    return rectangle_residual(*layered, unit[0], unit[1], unit[2], unit[3], got);
  }
  auto on_cut = [&]() -> PyResult {
    if (std::optional<PyResult> exact = exact_residual_over_unit_box(*cut, 2, got)) return std::move(*exact);
    const std::vector<PyObj> unit = unit_box_bounds(2);
    return rectangle_residual(*cut, unit[0], unit[1], unit[2], unit[3], got);
  };
  auto judged = [&]() -> PyResult {
    // Judged as the procedure integrated it, where it stretched a root on
    // a face away: the check's own rules over the stretched integrand.
    // Where the procedure took the typed integrand's roads past a point's
    // map, judged on them: the graded cells and the map refused there
    // already, and their work would leave this check none. A rounded tip
    // whose rules as typed settled it before its map is not mapped.
    const bool typed_taken = other_road_taken(e, {a, b, c, d}, RoadNote::TypedPastPointMap);
    KO_TRY(std::optional<StretchedRectangle> stretched,
           face_roots_stretched(e, a, b, c, d, typed_taken ? TypedFirstTips::Left : TypedFirstTips::Mapped));
    if (stretched && stretched->point && typed_taken) stretched.reset();
    if (!stretched) return residual_over_rectangle(e, a, b, c, d, got);
    // A 0 that e's fold shows exactly passes by that, as the procedure
    // shows it.
    if (got.is(Kind::Float) && got.as_float() == 0 && folded_to_zero(e, a, b, c, d)) return PyObj::flt(0.0);
    // A root at a point, which the procedure mapped away, is judged on the
    // typed integrand over cells graded toward the point, which know
    // nothing of the map; where they do not settle, on the mapped
    // integrand.
    if (stretched->point) {
      KO_TRY(PyObj names, names_xy());
      KO_TRY(std::optional<PyObj> graded, graded_residual(e, names, {a, b, c, d}, *stretched->point, got));
      if (graded) return std::move(*graded);
    }
    const std::vector<PyObj>& s = stretched->bounds;
    return residual_over_rectangle(stretched->e, s[0], s[1], s[2], s[3], got);
  };
  // A 0 that balls proved, where the rules resolve nothing, the balls judge.
  auto as_typed = [&] { return or_enclosed_zero(judged(), got, e, NamedBox{{"x", "y"}, {a, b, c, d}}); };
  if (!cut) return as_typed();
  return residual_by_road(false, on_cut, as_typed);
}

// ---- Over a region between two curves -------------------------------------------

namespace {

// The integrand and the curves y = g1(x), y = g2(x) (read with the variable
// x alone), as expressions and compiled: for doubles, or for big floats
// where `wide`; each with the bits its cancellation takes. `thin` where the
// curves' doubles do not hold the width between them (width_cancels).
// `unreached`: the probe's refusal where one of the three cancels past its
// reach, which waits until the tests whose words come first (the curves',
// the poles') have passed; each is compiled plainly meanwhile.
struct Region {
  PyObj e, e1, e2;
  PyObj F, G1, G2;
  PyObj a, b;
  bool wide = false;
  bool thin = false;
  ExtraBits extra, extra1, extra2;
  std::optional<PyErr> unreached;
};

PyResult compile_for(const Region& r, const PyObj& expr, const PyObj& names, ExtraBits extra = {}) {
  return r.wide ? compile_wide_with_bits(expr, names, extra) : compile_with_bits(expr, names, extra);
}

// The region's curves compiled as r.wide says, with their bits.
Status compile_curves(Region& r) {
  KO_TRY(r.G1, compile_for(r, r.e1, names_of({"x"}), r.extra1));
  KO_TRY(r.G2, compile_for(r, r.e2, names_of({"x"}), r.extra2));
  return {};
}

// The region's expressions compiled as r.wide says.
Status compile_region(Region& r) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(r.F, compile_for(r, r.e, names, r.extra));
  return compile_curves(r);
}

PyResult strip_expression(const Region& region);

// The x of the probe's points of `set` over [a, b].
Result<std::vector<std::vector<double>>> curve_probe_points(const Region& r, ProbeSet set) {
  KO_TRY(double lo, py_to_float(r.a));
  KO_TRY(double hi, py_to_float(r.b));
  return probe_points({{lo, hi}}, set);
}

// g1(x) and g2(x) as r's compiled curves give them; nothing where either
// is not a finite double.
std::optional<std::pair<double, double>> finite_curves_at(const Region& r, double at) {
  const PyObj x = PyObj::flt(at);
  PyResult v1 = py_call(r.G1, PyArgs(&x, 1)), v2 = py_call(r.G2, PyArgs(&x, 1));
  Result<double> y1 = v1.ok() ? py_to_float(*v1) : Result<double>(v1.err());
  Result<double> y2 = v2.ok() ? py_to_float(*v2) : Result<double>(v2.err());
  if (!y1.ok() || !y2.ok() || !std::isfinite(*y1) || !std::isfinite(*y2)) return std::nullopt;
  return std::pair{*y1, *y2};
}

// The strip's integrand f(x, g1 + t (g2 - g1)) (g2 - g1) at (x, t) in
// doubles, from r's compiled f and curves; nothing where a value is not a
// finite double.
std::optional<double> strip_value_at(const Region& r, double x, double t) {
  const std::optional<std::pair<double, double>> y = finite_curves_at(r, x);
  if (!y) return std::nullopt;
  const double width = y->second - y->first;
  const PyObj at[] = {PyObj::flt(x), PyObj::flt(y->first + t * width)};
  PyResult v = py_call(r.F, at);
  Result<double> d = v.ok() ? py_to_float(*v) : Result<double>(v.err());
  if (!d.ok() || !std::isfinite(*d)) return std::nullopt;
  return *d * width;
}

// The probe's points of the strip [a, b] x [0, 1] carried into the region:
// (x, g1(x) + t (g2(x) - g1(x))) for (x, t), at the x where both curves
// have a finite double.
Result<std::vector<std::vector<double>>> region_probe_points(const Region& r, ProbeSet set) {
  KO_TRY(double lo, py_to_float(r.a));
  KO_TRY(double hi, py_to_float(r.b));
  std::vector<std::vector<double>> points;
  for (const std::vector<double>& p : probe_points({{lo, hi}, {0.0, 1.0}}, set))
    if (std::optional<std::pair<double, double>> y = finite_curves_at(r, p[0]))
      points.push_back({p[0], y->first + p[1] * (y->second - y->first)});
  return points;
}

// Bits of the width between the curves that the difference of their
// doubles may lose: each bit lost is a bit of the integral's, and beyond a
// few the rules show more than the few units in their last place that
// their own rounding leaves (x^2/2 + x^3 over 1 - cos(x) on [0, 0.001]
// loses 11, which showed 1e-14 of the value wrong). Ordinary regions lose
// 3 at most (x^3 + 5 over x^2 on [0, 3]).
constexpr double kWidthLostBits = 4;

// Whether the width between the curves, the difference of their doubles,
// loses more than kWidthLostBits at the probe's x against the curves'
// size: between 1 - cos(x) and x^2/2 near 0 it is x^4/24 beside curves of
// x^2/2, which their doubles leave as 0 or its rounding, and the region's
// rules would settle on that. Not where the curves are one, nor where they
// are 0 at every probed x (x^2 to x^3 over [0, 1e-200]), which the rules
// near the bottom of the doubles leave to big floats.
Result<bool> width_cancels(const Region& r, const std::vector<std::vector<double>>& xs) {
  KO_TRY(PyObj width, py_sub(r.e2, r.e1));
  if (py_eq(width, PyObj::integer(0))) return false;
  double curves = 0, apart = 0;
  for (const std::vector<double>& x : xs) {
    const std::optional<std::pair<double, double>> y = finite_curves_at(r, x[0]);
    if (!y) continue;
    curves = std::max({curves, std::fabs(y->first), std::fabs(y->second)});
    apart = std::max(apart, std::fabs(y->second - y->first));
  }
  return curves > 0 && apart < std::ldexp(curves, -int(kWidthLostBits));
}

// The probe's bits, but its refusal of a cancellation past its reach kept
// in r.unreached (the first such), with no bits meanwhile.
Result<ExtraBits> waiting_refusal(Region& r, Result<ExtraBits> probed) {
  if (probed.ok() || probed.err() != hw::err_cancels_too_far()) return probed;
  if (!r.unreached) r.unreached = probed.err();
  return ExtraBits();
}

// The region over a <= x <= b. Each curve is compiled with the bits that
// its own cancellation takes at the probe's x (1 - cos(x) over [0, 1e-8] is
// 0 in doubles); the integrand with the bits that it takes over the region
// (cos(x) - 1 between y = 0 and 1 over [0, 1e-20] is 0 in doubles), probed
// at the points of the region that those curves bound. An integrand or
// curve without sums (x y, x^2) is taken in doubles without a probe.
Result<Region> read_region(const PyObj& f, const PyObj& g1, const PyObj& g2, const PyObj& a, const PyObj& b) {
  Region r;
  r.a = a;
  r.b = b;
  KO_TRY(PyObj names, names_xy());
  KO_TRY(r.e, parse_squares_read(f, names));
  KO_TRY(r.e1, parse(g1));
  KO_TRY(r.e2, parse(g2));
  auto curve_points = [&](ProbeSet set) { return curve_probe_points(r, set); };
  const PyObj x_only = names_of({"x"});
  KO_TRY(r.extra1, waiting_refusal(r, bits_for_digits_at(r.e1, x_only, curve_points)));
  KO_TRY(r.extra2, waiting_refusal(r, bits_for_digits_at(r.e2, x_only, curve_points)));
  KO_CHECK(compile_curves(r));
  KO_TRY(std::vector<std::vector<double>> xs, curve_probe_points(r, ProbeSet::Simple));
  KO_TRY(r.thin, width_cancels(r, xs));
  auto points = [&](ProbeSet set) { return region_probe_points(r, set); };
  KO_TRY(r.extra, waiting_refusal(r, bits_for_digits_at(r.e, names, points)));
  KO_TRY(r.F, compile_for(r, r.e, names, r.extra));
  return r;
}

// The same region compiled for big floats.
Result<Region> widened(const Region& region) {
  Region r = region;
  r.wide = true;
  KO_CHECK(compile_region(r));
  return r;
}

// A curve with a pole on [a, b] makes the region unbounded.
Status require_continuous_curves(const Region& region, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj x, sym_x());
  for (const PyObj* curve : {&region.e1, &region.e2}) {
    PyResult r = hw("calculus:continuous_on", {*curve, x, a, b});
    if (!r.ok() && r.err().kind == ErrKind::Value)
      return PyErr::value("the boundary curves must be continuous on [a, b]");
    KO_CHECK(r);
  }
  return {};
}

// The region a <= x <= b, g1(x) <= y <= g2(x).
Result<IntegrationDomain> region_domain(const Region& region, const PyObj& a, const PyObj& b) {
  KO_TRY(IntegrationDomain d, box_domain({{a, b}}));
  KO_TRY(sym::Expr lower, sym::sym_from_value(region.e1));
  KO_TRY(sym::Expr upper, sym::sym_from_value(region.e2));
  d.vars.push_back("y");
  d.lo.push_back(std::move(lower));
  d.hi.push_back(std::move(upper));
  return d;
}

// g1(x) and g2(x) as compiled; where either passes the largest double there
// (x^2 at 5e299), both at 30 digits in big floats, whose exponents hold
// them, so that they still compare (at_point_mpf); `prec` keeps that
// precision for the comparison.
Result<std::pair<PyObj, PyObj>> curves_at(const Region& region, const PyObj& x, MpPrecGuard& prec) {
  PyResult lo = py_call(region.G1, PyArgs(&x, 1));
  PyResult hi = py_call(region.G2, PyArgs(&x, 1));
  auto overflowed = [](const PyResult& v) {
    if (!v.ok()) return beyond_the_doubles(v.err());
    Result<double> d = py_to_float(*v);
    return d.ok() && std::isinf(*d);
  };
  if (!overflowed(lo) && !overflowed(hi)) {
    KO_TRY(PyObj l, std::move(lo));
    KO_TRY(PyObj h, std::move(hi));
    return std::pair{std::move(l), std::move(h)};
  }
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  const PyObj names = names_of({"x"});
  const PyObj point = py_tuple_new({x});
  KO_TRY(PyObj l, at_point_mpf(region.e1, names, point));
  KO_TRY(PyObj h, at_point_mpf(region.e2, names, point));
  return std::pair{std::move(l), std::move(h)};
}

// At the 64 Gauss-Legendre nodes of [a, b] the lower curve must not rise
// above the upper one by more than rounding.
Status require_ordered_curves(const Region& region, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj rule, gl_rule(PyObj::integer(64)));
  KO_TRY(std::vector<PyObj> pairs, py_iterate(rule));
  const PyObj two = PyObj::integer(2);
  for (const PyObj& pair : pairs) {
    KO_TRY(std::vector<PyObj> tw, unpack(pair, 2));
    KO_TRY(PyObj sum, py_add(a, b));
    KO_TRY(PyObj mid, py_truediv(sum, two));
    KO_TRY(PyObj span, py_sub(b, a));
    KO_TRY(PyObj half, py_truediv(span, two));
    KO_TRY(PyObj offset, py_mul(half, tw[0]));
    KO_TRY(PyObj x, py_add(mid, offset));
    MpPrecGuard prec;
    KO_TRY(auto curves, curves_at(region, x, prec));
    const PyObj &lo = curves.first, &hi = curves.second;
    KO_TRY(PyObj size, py_abs(hi));
    const PyObj candidates[] = {PyObj::flt(1.0), size};
    KO_TRY(PyObj bigger, py_min_max(candidates, true));
    KO_TRY(PyObj slack, py_mul(PyObj::flt(1e-12), bigger));
    KO_TRY(PyObj top, py_add(hi, slack));
    KO_TRY(bool crossed, py_lt(top, lo));
    if (crossed) return PyErr::value("the lower boundary must lie below the upper boundary on [a, b]");
  }
  return {};
}

// f(x, g1 + y (g2 - g1)) (g2 - g1): the region mapped onto the strip
// 0 <= y <= 1. The width g2 - g1 is formed exactly, so a thin region (x^3
// to x^3 + 1e-8) keeps the digits of its width that the difference of the
// two rounded curves loses.
PyResult strip_expression(const Region& region) {
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj width, py_sub(region.e2, region.e1));
  KO_TRY(PyObj stretched, py_mul(y, width));
  KO_TRY(PyObj along, py_add(region.e1, stretched));
  KO_TRY(PyObj moved, method(region.e, "subs", {y, along}));
  return py_mul(moved, width);
}

// The strip's integrand, compiled with the bits it takes over the strip,
// whose width g2 - g1 may cancel where the integrand does not (between
// e^x - 1 and x + x^2/2 near 0).
PyResult strip_integrand(const Region& region) {
  KO_TRY(PyObj h, strip_expression(region));
  KO_TRY(PyObj names, names_xy());
  KO_TRY(ExtraBits extra, bits_for_digits(h, names, {region.a, region.b, PyObj::flt(0.0), PyObj::flt(1.0)}));
  return compile_for(region, h, names, extra);
}

// The strip's integrand folded about the middle of the rectangle
// [a, b] x [0, 1] that the strip is (folded_over_rectangle): parts that
// cancel about the middle of [a, b] or about the middle curve cancel in it.
std::optional<PyObj> folded_strip(const Region& region, const PyObj& a, const PyObj& b) {
  PyResult h = strip_expression(region);
  if (!h.ok()) return std::nullopt;
  Result<std::optional<PyObj>> folded = folded_over_rectangle(*h, a, b, PyObj::flt(0.0), PyObj::flt(1.0));
  return folded.ok() ? *folded : std::nullopt;
}

// Whether the strip's fold (folded_strip) is an exact 0: x y over a disk,
// or |x - y| sin(x), odd under the half turn about the disk's centre.
bool strip_folds_to_zero(const Region& region, const PyObj& a, const PyObj& b) {
  const std::optional<PyObj> folded = folded_strip(region, a, b);
  return folded && is_exact_zero(*folded);
}

// Whether the strip's images may cancel: at a few points they do not
// plainly fail to, which tells at a few dozen steps that no fold is 0 or
// much below its parts, where multiplying it out takes up to a few
// hundred thousand. Not told where the curves' doubles lose the width.
bool strip_may_cancel(const Region& region, const PyObj& a, const PyObj& b) {
  auto strip_at = [&](const std::vector<double>& p) { return strip_value_at(region, p[0], p[1]); };
  Result<double> lo = py_to_float(a), hi = py_to_float(b);
  return region.thin || !lo.ok() || !hi.ok() || !images_plainly_apart(strip_at, {{*lo, *hi}, {0.0, 1.0}});
}

// Whether the strip's fold is an exact 0 (strip_folds_to_zero), asked
// only where its images may cancel.
bool strip_zero_by_fold(const Region& region, const PyObj& a, const PyObj& b) {
  return strip_may_cancel(region, a, b) && strip_folds_to_zero(region, a, b);
}

// Whether the region's integrand may be cut along its kink lines
// (region_cut_at_line_kinks) and the strip's fold is an exact 0: the 0
// comes before the cut, whose subregions are no mirror images of each
// other and leave only the rounding of parts that cancel (|x - y| sin(x)
// over a disk). The fold is taken only where the cut may be.
bool zero_before_line_cut(const Region& region, const PyObj& a, const PyObj& b) {
  return kinked_along_askew_lines(region.e) && strip_zero_by_fold(region, a, b);
}

// The region's integrand through the thin layers it bends within, over the
// unit square (mapped_through_thin_layers); nothing where it has none.
Result<std::optional<PyObj>> region_through_thin_layers(const Region& region, const PyObj& a, const PyObj& b) {
  KO_TRY(IntegrationDomain domain, region_domain(region, a, b));
  return mapped_through_thin_layers(region.e, domain);
}

// The integral over the region settled in its own digits over the strip
// [a, b] x [0, 1] by the rules of `orders`.
Result<BigFloat> strip_in_own_digits(const Region& region, const PyObj& a, const PyObj& b, const PyObj& orders) {
  KO_TRY(PyObj h, strip_expression(region));
  return rectangle_in_own_digits(h, a, b, PyObj::flt(0.0), PyObj::flt(1.0), orders);
}

// Whether the integral over the region is 0 as an expression: its
// integrand is 0, or its curves are one.
Result<bool> region_vanishes(const Region& region) {
  if (py_eq(region.e, PyObj::integer(0))) return true;
  KO_TRY(PyObj width, py_sub(region.e2, region.e1));
  return py_eq(width, PyObj::integer(0));
}

// Whether the curves meet all along [a, b] as written (sin(x)^2 + cos(x)^2
// and 1): the region has no area, and every integral over it is 0.
Result<bool> width_zero_as_written(const Region& region, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj width, py_sub(region.e2, region.e1));
  KO_TRY(PyObj x, sym_x());
  return vanishes_on(width, x, a, b);
}

// The settled Tuple (value, scale) of the integral over the region; where
// its rules do not settle, or its curves do not hold its width, the same
// rules over the strip, and where those would hold nothing but underflow,
// (0.0, 0.0), which the big floats take up (shown_integral).
// Whether the strip's integrand has narrow peaks, or a feature no cut
// resolves, that a search on a grid of `cells` cells finds: the region's
// own rules, whose nodes follow the curves, would step over them. The
// search's cuts, peaks or none, go to `searched` where it made them, so
// that the strip's rules take them as they are rather than search again.
// The range a curve of the region takes over [lo, hi], by balls: nothing
// where they hold none.
std::optional<std::pair<double, double>> curve_range(const PyObj& g, double lo, double hi) {
  if (!g.is(Kind::Expr)) {
    Result<double> v = py_to_float(g);
    if (!v.ok() || !std::isfinite(*v)) return std::nullopt;
    return std::pair{*v, *v};
  }
  MpPrecGuard prec;
  mp_set_prec(53);
  const std::optional<Ball> ball = cell_jet(sym::expr_of(g), {"x"}, {{lo, hi}}, true, {0}, 0, 64);
  if (!ball) return std::nullopt;
  const double mid = mpfr_get_d(ball->mid.get(), MPFR_RNDN), rad = mpfr_get_d(ball->rad.get(), MPFR_RNDU);
  if (!std::isfinite(mid) || !std::isfinite(rad)) return std::nullopt;
  return std::pair{mid - 2 * rad, mid + 2 * rad};
}

// Whether the region's integrand as typed has no narrow peak over the
// rectangle its curves span, nor its curves over [a, b]
// (without_narrow_peaks): the strip's search, which sees the integrand
// with the curves put in for y, has nothing to find there. A curve's
// spike (e^(-10^4 (x - 1/2)^2)) is a narrow peak of the strip's width.
Result<bool> typed_without_narrow_peaks(const Region& region) {
  KO_TRY(double lo, py_to_float(region.a));
  KO_TRY(double hi, py_to_float(region.b));
  for (const PyObj* g : {&region.e1, &region.e2}) {
    KO_TRY(bool slow, without_narrow_peaks(*g, {"x"}, {{lo, hi}}, true));
    if (!slow && g->is(Kind::Expr)) return false;
  }
  KO_TRY(bool polynomial, without_narrow_peaks(region.e, {"x", "y"}, {{lo, hi}, {NAN, NAN}}));
  if (polynomial) return true;
  const std::optional<std::pair<double, double>> r1 = curve_range(region.e1, lo, hi),
                                                 r2 = curve_range(region.e2, lo, hi);
  if (!r1 || !r2) return false;
  const double y0 = std::min(r1->first, r2->first), y1 = std::max(r1->second, r2->second);
  return without_narrow_peaks(region.e, {"x", "y"}, {{lo, hi}, {y0, y0 < y1 ? y1 : y0 + 1}});
}

Result<std::optional<BoxCuts>> strip_peaks(const Region& region, const PyObj& a, const PyObj& b, MassSearch who,
                                           std::optional<BoxCuts>* searched_out = nullptr) {
  KO_TRY(bool none, typed_without_narrow_peaks(region));
  if (none) return std::optional<BoxCuts>();
  KO_TRY(PyObj h, strip_expression(region));
  Result<BoxCuts> searched = rectangle_cuts(h, {a, b, PyObj::flt(0.0), PyObj::flt(1.0)}, who);
  if (!searched.ok()) {
    if (work_exhausted()) return searched.err();
    return std::optional<BoxCuts>();
  }
  if (searched_out) *searched_out = *searched;
  if (!searched->unresolved && !searched->any()) return std::optional<BoxCuts>();
  return std::optional<BoxCuts>(std::move(*searched));
}

// Whether the strip's integrand is kinked on a face of the strip
// (kinked_on_face): a root on a curve (sqrt(y) above y = 0) is a root on a
// face of the strip, where its rectangle's roads resolve it.
Result<bool> strip_kinked_on_face(const Region& region, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj h, strip_expression(region));
  return kinked_on_rectangle_face(h, {a, b, PyObj::flt(0.0), PyObj::flt(1.0)});
}

// The strip's integrand with its roots on the strip's faces stretched away
// (face_roots_stretched): a root on a curve (sqrt(y) above y = 0) or at an
// end of [a, b] (sqrt(x) at x = 0). Nothing where it has none.
Result<std::optional<StretchedRectangle>> strip_stretched(const Region& region, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj h, strip_expression(region));
  return face_roots_stretched(h, a, b, PyObj::flt(0.0), PyObj::flt(1.0));
}

// The strip's search for narrow peaks (strip_peaks), made once for the
// roads that take it: the peaks, and the cuts the search made.
struct StripSearch {
  std::optional<BoxCuts> peaks, searched;
};
Result<StripSearch> strip_search(const Region& region, const PyObj& a, const PyObj& b) {
  StripSearch s;
  KO_TRY(s.peaks, strip_peaks(region, a, b, MassSearch::Rule, &s.searched));
  return s;
}

PyResult region_integral(const Region& region, const PyObj& a, const PyObj& b, const StripSearch& search,
                         double floor = 1e-300);

// Where the strip has a root on a face (strip_stretched), what the region's
// own roads settle before the stretched strip is asked: all of
// region_integral where the region is thin or the strip has narrow peaks,
// whose roads are the region's own; else the region's own plain orders
// where they settle every digit of a value that does not cancel: a root in
// a curve that the inner integral takes away (x y between x^2 and sqrt(x)
// is x (x - x^4)/2 across), which the stretch would only make longer.
// Nothing where the stretched strip is to be taken.
Result<std::optional<PyResult>> region_before_stretch(const Region& region, const PyObj& a, const PyObj& b,
                                                     const StripSearch& search) {
  if (region.thin || search.peaks) return std::optional<PyResult>(region_integral(region, a, b, search));
  double gap = 0;
  const PyObj orders = plain_orders_2d();
  PyResult own = settle_integral(region.F, a, b, region.G1, region.G2, 1e-300, &gap, &orders);
  if (!own.ok()) {
    if (is_not_settled(own.err())) return std::optional<PyResult>();
    return std::optional<PyResult>(std::move(own));
  }
  KO_TRY(std::vector<PyObj> pair, unpack(*own, 2));
  KO_TRY(double value, py_to_float(pair[0]));
  KO_TRY(double scale, py_to_float(pair[1]));
  if (!holds_every_digit(*own, gap) || !(std::fabs(value) >= kCancelledPart * scale)) return std::optional<PyResult>();
  return std::optional<PyResult>(std::move(own));
}

PyResult region_integral(const Region& region, const PyObj& a, const PyObj& b, const StripSearch& search,
                         double floor) {
  // A narrow peak is cut at over the strip, where the region is a
  // rectangle.
  const std::optional<BoxCuts>& searched = search.searched;
  const std::optional<BoxCuts>& peaks = search.peaks;
  if (!region.thin && !peaks) {
    PyResult value = settle_integral(region.F, a, b, region.G1, region.G2, floor);
    if (value.ok() || !is_not_settled(value.err())) return value;
  }
  // Where the strip has narrow features, the region's own rules still come
  // first at the orders whose nodes lie closer than each is wide across the
  // strip: a round peak the strip shears, or one centred on a curve, stays
  // round in the region's own coordinates, where the strip's axis cuts meet
  // it askew and their pieces take many times the nodes.
  if (!region.thin && peaks) {
    KO_TRY(double lo_x, py_to_float(a));
    KO_TRY(double hi_x, py_to_float(b));
    if (std::optional<PyObj> orders = orders_across_feature(*peaks, {{lo_x, hi_x}, {0.0, 1.0}}, rule_orders())) {
      PyResult value = within_feature_work(
          [&] { return settle_integral(region.F, a, b, region.G1, region.G2, floor, nullptr, &*orders); });
      if (value.ok() || !is_not_settled(value.err())) return value;
    }
  }
  KO_TRY(PyObj H, strip_integrand(region));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  KO_TRY(bool bottom, near_the_bottom_at_probe(H, {{lo, hi}, {0.0, 1.0}}));
  if (bottom) return left_to_big_floats();
  KO_TRY(PyObj h, strip_expression(region));
  return settle_over_rectangle(h, H, a, b, PyObj::flt(0.0), PyObj::flt(1.0), floor, searched ? &*searched : nullptr);
}

}  // namespace

namespace {

// The sides c < d of the rectangle that the region between the curves g1
// and g2 is where both are numbers as typed (0 and 2, or 0.7, a Float that
// carries 7/10), read as the rectangle reads its sides: nothing where either holds x or is a constant
// whose value no double holds (pi: cos(y) up to pi is 0, up to the double
// nearest pi 1.2e-16, and the region's own road keeps the curve's digits),
// or the two do not bound a width (the region's own road words a lower
// curve above the upper one, and finds no width 0).
Result<std::optional<std::pair<PyObj, PyObj>>> constant_sides(const PyObj& g1, const PyObj& g2) {
  using Sides = std::optional<std::pair<PyObj, PyObj>>;
  KO_TRY(PyObj e1, parse(g1));
  KO_TRY(PyObj e2, parse(g2));
  PyObj sides[2];
  for (int i = 0; i < 2; ++i) {
    const PyObj& e = i == 0 ? e1 : e2;
    KO_TRY(PyObj typed, get_attr(e, "is_Rational"));
    if (!py_truth(typed)) return Sides();
    PyResult v = py_float(e);
    const std::optional<mpq_class> q = sym_value_as_rational(e);
    if (!v.ok() || !v->is(Kind::Float) || !std::isfinite(v->as_float()) || !q) return Sides();
    // The side carries the number written (0.7 as 7/10), as a typed side does.
    sides[i] = typed_float_new(v->as_float(), *q);
  }
  if (!(sides[0].as_float() < sides[1].as_float())) return Sides();
  return Sides(std::pair{sides[0], sides[1]});
}

}  // namespace

namespace {

// The integral over the unit square of the region's strip cut at its
// kinks (strip_cut_at_kinks): exactly where its slices are polynomials
// (|x| - x over [-0.999, 1] is 0.998001), else by the rectangle's roads,
// which settle the smooth slices to the nearest double.
PyResult integral_over_cut_strip(const PyObj& slices) {
  if (is_exact_zero(slices)) return PyObj::flt(0.0);
  const std::vector<PyObj> unit = unit_box_bounds(2);
  KO_TRY(std::optional<PyObj> exact, polynomial_over_sides(slices, unit));
  if (exact) return std::move(*exact);
  return rules_over_rectangle(slices, unit[0], unit[1], unit[2], unit[3], "region");
}

// Whether the strip's search made cuts, or found what no cut resolves: the
// doubles' value is then the cut rules' sum, or the refinement's, which the
// nearest double's rules over the whole strip do not resolve.
bool strip_searched_features(const StripSearch& search) {
  const std::optional<BoxCuts>& cuts = search.searched;
  return search.peaks || (cuts && (cuts->any() || cuts->unresolved || cuts->edge_peak));
}

// The disk whose part the region is (disk_between_curves); nothing where
// it is none.
std::optional<PolarDisk> region_disk(const Region& region, const PyObj& a, const PyObj& b) {
  const std::optional<ExactSides> ends = typed_sides_of({a, b});
  if (!ends || (!region.e1.is(Kind::Expr) && !region.e2.is(Kind::Expr))) return std::nullopt;
  Result<sym::Expr> g1 = sym::sym_from_value(region.e1), g2 = sym::sym_from_value(region.e2);
  if (!g1.ok() || !g2.ok()) return std::nullopt;
  return disk_between_curves(*g1, *g2, ends->front().first, ends->front().second);
}

// Whether the region is a disk that polar coordinates would take
// (polar_integrand) whose strip's images may cancel (strip_may_cancel):
// its parts that cancel about the centre (x sqrt(1 - x^2 - y^2) + 1e-20)
// the region's own rules and their fold take, as before polar
// coordinates: the polar square's folds do not pair the points that
// cancel, and the stretch of the hemisphere's root on the strip's faces
// would leave the rectangle's roads to settle the cancelling halves in big
// floats at three times the work.
bool cancels_over_disk(const Region& region, const PyObj& a, const PyObj& b) {
  if (region.thin || !strip_may_cancel(region, a, b)) return false;
  const std::optional<PolarDisk> disk = region_disk(region, a, b);
  return disk && polar_integrand(region.e, *disk);
}

// The integral over the region in polar coordinates about the point its
// integrand's roots single out, where it is a disk or a part of one
// (disk_polar.h): the rectangle's roads over the polar square. An exact 0
// that the strip's fold shows (x sqrt(x^2 + y^2) over the disk) comes
// first, as over a rectangle, and parts that cancel about the centre are
// left to the roads as typed (cancels_over_disk). Nothing where the region
// is no such disk, or where the polar roads do not settle within their
// share of the work, which leaves the region's own roads as before;
// refused in words where they settle short of the last digit.
std::optional<PyResult> over_disk_in_polar(const Region& region, const PyObj& a, const PyObj& b) {
  const std::optional<PolarDisk> disk = region_disk(region, a, b);
  if (!disk) return std::nullopt;
  if (strip_zero_by_fold(region, a, b)) return PyResult(PyObj::flt(0.0));
  if (cancels_over_disk(region, a, b)) return std::nullopt;
  const std::optional<PolarIntegrand> polar = polar_integrand(region.e, *disk);
  if (!polar) return std::nullopt;
  const std::vector<PyObj> unit = unit_box_bounds(2);
  const uint64_t open_before = last_digits_left_open();
  PyResult value = within_share_of_work_left(
      [&] { return integral_over_rectangle(polar->e, unit[0], unit[1], unit[2], unit[3], "region"); });
  // A value whose last digit no pass settled (a pole just past the rim:
  // sqrt(1 - x^2 - y^2) / (1.001 - x) showed 3.120841796257211 for
  // 3.120841796257209) is no more settled where it happens to be right.
  if (value.ok() && last_digits_left_open() != open_before) return PyResult(err_polar_left_open());
  if (!value.ok() && is_not_settled(value.err()) && !work_exhausted()) return std::nullopt;
  return value;
}

// The integral over the region by its roads after the domain's tests
// (double_integral_region): over the strip's smooth slices where it kinks
// inside [a, b], an exact one where the strip is a polynomial, else the
// rules, their value settled to its nearest double.
PyResult rules_over_region(const Region& region, const PyObj& a, const PyObj& b) {
  if (region.unreached) return *region.unreached;
  if (zero_before_line_cut(region, a, b)) return PyObj::flt(0.0);
  KO_TRY(std::optional<PyObj> split, region_cut_at_line_kinks(region.e, region.e1, region.e2, a, b));
  if (split) return integral_over_cut_strip(*split);
  KO_TRY(PyObj strip_e, strip_expression(region));
  KO_TRY(std::optional<PyObj> slices, strip_cut_at_kinks(strip_e, a, b));
  if (slices) return integral_over_cut_strip(*slices);
  // A polynomial strip, exactly: x y^2 under y = x over [0, 3] is 81/5,
  // and the area under x over [1.3, 1.5] 0.28, where the rules keep a unit
  // of their rounding.
  KO_TRY(std::optional<PyObj> exact, polynomial_over_sides(strip_e, {a, b, PyObj::flt(0.0), PyObj::flt(1.0)}));
  if (exact) return std::move(*exact);
  if (std::optional<PyResult> polar = over_disk_in_polar(region, a, b)) return std::move(*polar);
  // A bend within a layer far thinner than the region, which the rules
  // over the region and its strip step over, is mapped away first
  // (thin_layers.h).
  KO_TRY(std::optional<PyObj> layered, region_through_thin_layers(region, a, b));
  if (layered) {
    const std::vector<PyObj> unit = unit_box_bounds(2);
    return integral_over_rectangle(*layered, unit[0], unit[1], unit[2], unit[3], "region");
  }
  // A root on a face of the strip is stretched away, and the strip's smooth
  // integrand that is left takes the rectangle's roads, where the region's
  // own do not settle it first.
  KO_TRY(std::optional<StretchedRectangle> stretched, strip_stretched(region, a, b));
  if (stretched && cancels_over_disk(region, a, b)) stretched.reset();
  KO_TRY(StripSearch search, strip_search(region, a, b));
  std::optional<PyResult> before_stretch;
  if (stretched) {
    KO_TRY(before_stretch, region_before_stretch(region, a, b, search));
    if (!before_stretch) {
      // An exact 0 that the strip's fold shows (x y over a disk) comes
      // before the stretch, as over a rectangle.
      if (strip_folds_to_zero(region, a, b)) return PyObj::flt(0.0);
      const std::vector<PyObj>& s = stretched->bounds;
      return resolved_over_rectangle(stretched->e, s[0], s[1], s[2], s[3], "the integral", "region");
    }
  }
  PyResult settled = before_stretch ? std::move(*before_stretch) : region_integral(region, a, b, search);
  // In big floats over the strip, whose exact width keeps a region thinner
  // than the curves' rounding (x to x + 1e-300), which the doubles read as
  // no region at all.
  auto wide = [&]() -> PyResult {
    KO_TRY(Region w, widened(region));
    KO_TRY(PyObj H, strip_integrand(w));
    KO_TRY(std::vector<PyObj> strip, wide_bounds({a, b, PyObj::flt(0.0), PyObj::flt(1.0)}));
    return wide_settled_over_cuts(H, strip, search.searched ? *search.searched : BoxCuts{});
  };
  KO_TRY(bool vanishes, region_vanishes(region));
  bool cancelled = false;
  // Below the doubles only where the balls bound the strip's integrand
  // there.
  KO_TRY(PyObj h, strip_expression(region));
  KO_TRY(auto strip, sides_of({a, b, PyObj::flt(0.0), PyObj::flt(1.0)}));
  const BallBox bound{h, {"x", "y"}, std::move(strip)};
  PyResult shown = shown_integral(settled, wide, vanishes, "the integral", &cancelled, &bound);
  // The rules in doubles settle some units from the nearest double where
  // the parts are larger than the value (sin(x + y) under x^2 on [0, 3] is
  // 9 units off); the strip's integrand over [a, b] x [0, 1] with the ends
  // as typed tells its nearest double, as a rectangle's does, and with its
  // roots on the faces stretched away, whose rules close in slowly.
  if (!cancelled && !region.thin && !strip_searched_features(search)) {
    LastDigitsWork last_digits;
    KO_TRY(PyObj names, names_xy());
    const PyObj& smooth = stretched ? stretched->e : h;
    const std::vector<PyObj> sides =
        stretched ? stretched->bounds : std::vector<PyObj>{a, b, PyObj::flt(0.0), PyObj::flt(1.0)};
    shown = with_nearest_double(std::move(shown), settled, smooth, names, sides);
  }
  // Rules that cancelled (x y + 1 between y = -1e10 and 1e10 over
  // [-1e10, 1e10] is 4e20 beside parts of 1e40) run again on the strip's
  // integrand folded about its middle, and where that cancels too, on the
  // strip in big floats until settled in its own digits.
  auto fold = [&] { return folded_strip(region, a, b); };
  const std::vector<PyObj> unit = unit_box_bounds(2);
  auto on_unit_square = [&](const PyObj& g, bool* folded_cancelled) {
    return shown_over_rectangle(g, unit[0], unit[1], unit[2], unit[3], "the integral", folded_cancelled);
  };
  auto own = [&] { return strip_in_own_digits(region, a, b, orders_2d()); };
  return shown_folded(std::move(shown), cancelled, fold, on_unit_square, own);
}

}  // namespace

PyResult double_integral_region(PyArgs args) {
  const DeepProbeScope deep;
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return PyErr::value("the x-interval needs a < b");
  // A region between two constant curves is a rectangle, and takes the
  // rectangle's roads, its exact ones included: sin(x) - sin(y) over
  // [0, 2] x [0, 2] is 0 by the swap of x and y, which the region's rules
  // leave as their rounding.
  KO_TRY(auto rectangle, constant_sides(args[3], args[4]));
  if (rectangle) {
    KO_TRY(PyObj names, names_xy());
    KO_TRY(PyObj e, parse_squares_read(f, names));
    KO_TRY(PyObj value, integral_over_rectangle(e, a, b, rectangle->first, rectangle->second, "region"));
    return dict({{"integral", std::move(value)}});
  }
  KO_TRY(Region region, read_region(f, args[3], args[4], a, b));
  KO_CHECK(require_continuous_curves(region, a, b));
  KO_CHECK(require_ordered_curves(region, a, b));
  KO_TRY(IntegrationDomain domain, region_domain(region, a, b));
  KO_CHECK(require_nonvanishing_factors(region.e, domain, "region"));
  KO_TRY(bool no_width, width_zero_as_written(region, a, b));
  if (no_width) {
    // A region of no width has no area, but f must still have a value on
    // the curve it is.
    KO_CHECK(require_real_as_written(region.e, domain, "region"));
    return dict({{"integral", PyObj::flt(0.0)}});
  }
  KO_TRY(bool written_zero, zero_as_written(region.e, domain, "region"));
  if (written_zero) return dict({{"integral", PyObj::flt(0.0)}});
  PyResult by_rules = rules_over_region(region, a, b);
  // Where the rules leave it unresolved (sin(x y)^2 + cos(x y)^2 - 1, 0 by
  // an identity no rule sees), balls enclose it over the strip.
  if (!by_rules.ok() && refused_as_unresolved(by_rules.err())) {
    KO_TRY(PyObj h, strip_expression(region));
    by_rules = near_zero_or(by_rules.err(), h, NamedBox{{"x", "y"}, {a, b, PyObj::flt(0.0), PyObj::flt(1.0)}});
  }
  KO_TRY(PyObj value, std::move(by_rules));
  return dict({{"integral", std::move(value)}});
}

namespace {

// The region's check of `got` on its own roads (residual_double_integral_region).
PyResult region_residual_on_roads(const Region& region, const PyObj& a, const PyObj& b, const PyObj& got) {
  if (region.unreached) return *region.unreached;
  // Where the strip kinks inside [a, b], its smooth slices are judged as
  // the procedure took them, by the rectangle's check: rules across the
  // kink would pass the value they settle on, wrong in its 7th digit. So
  // is a region split along the lines where its integrand kinks; a 0
  // that the strip's fold shows exactly passes by that, as the procedure
  // shows it before the cut.
  const bool zero = got.is(Kind::Float) && got.as_float() == 0;
  if (zero && zero_before_line_cut(region, a, b)) return PyObj::flt(0.0);
  KO_TRY(std::optional<PyObj> split, region_cut_at_line_kinks(region.e, region.e1, region.e2, a, b));
  KO_TRY(PyObj strip_e, strip_expression(region));
  KO_TRY(std::optional<PyObj> slices,
         split ? Result<std::optional<PyObj>>(std::move(split)) : strip_cut_at_kinks(strip_e, a, b));
  if (slices) {
    if (is_exact_zero(*slices)) return exact_zero_verdict({got}).residual;
    const std::vector<PyObj> unit = unit_box_bounds(2);
    return rectangle_residual(*slices, unit[0], unit[1], unit[2], unit[3], got);
  }
  // Through a thin layer the procedure mapped away, as it took it.
  KO_TRY(std::optional<PyObj> layered, region_through_thin_layers(region, a, b));
  if (layered) {
    const std::vector<PyObj> unit = unit_box_bounds(2);
    return rectangle_residual(*layered, unit[0], unit[1], unit[2], unit[3], got);
  }
  // Near the bottom of the doubles the reference is the strip's rule in big
  // floats, as the procedure's is.
  auto wide = [&]() -> Result<WideRegion> {
    KO_TRY(Region w, widened(region));
    KO_TRY(PyObj W, strip_integrand(w));
    KO_TRY(std::vector<PyObj> ab, wide_bounds({a, b}));
    return WideRegion{W, ab[0], ab[1], const_fn(PyObj::flt(0.0)), const_fn(PyObj::flt(1.0))};
  };
  KO_TRY(bool vanishes, region_vanishes(region));
  // The check's own search of the strip, on its own grid: where it finds a
  // narrow peak the region's rules are not asked, and the strip's are cut
  // at it.
  KO_TRY(std::optional<BoxCuts> peaks, strip_peaks(region, a, b, MassSearch::Check));
  // Where the strip has a root on a face and the region's own roads are not
  // the narrow features', its order-32 rules judge a value in its own
  // digits, and the stretched strip's roads judge any other, as the
  // procedure takes them; not a disk whose parts cancel about its centre,
  // which the procedure took on the region's own rules.
  KO_TRY(std::optional<StretchedRectangle> stretched, strip_stretched(region, a, b));
  if (stretched && cancels_over_disk(region, a, b)) stretched.reset();
  if (stretched && !region.thin && !peaks) {
    if (got.is(Kind::Float) && got.as_float() == 0 && strip_folds_to_zero(region, a, b)) return PyObj::flt(0.0);
    Result<Verdict> own = judged_at_order32(region.F, a, b, region.G1, region.G2, got, wide, vanishes, false, nullptr);
    if (own.ok() && !own->on_parts && residual_passes(own->residual)) return std::move(own->residual);
    // A root at a point of the strip, which the procedure mapped away, on
    // the strip's cells graded toward it.
    if (stretched->point) {
      KO_TRY(PyObj h, strip_expression(region));
      KO_TRY(PyObj names, names_xy());
      KO_TRY(std::optional<PyObj> graded,
             graded_residual(h, names, {a, b, PyObj::flt(0.0), PyObj::flt(1.0)}, *stretched->point, got));
      if (graded) return std::move(*graded);
    }
    const std::vector<PyObj>& s = stretched->bounds;
    return residual_over_rectangle(stretched->e, s[0], s[1], s[2], s[3], got);
  }
  // A disk the procedure took in polar coordinates, judged by its polar
  // integrand's check or on cells graded toward its point. An exact 0 by
  // the strip's fold passes as the procedure shows it, before the polar
  // road: cells graded toward the centre judge a 0 on its parts' rounding
  // alone; what else cancels the procedure left to the roads as typed, and
  // so does the check.
  if (const std::optional<PolarDisk> disk = region_disk(region, a, b); disk && !region.thin && !peaks) {
    if (zero && strip_zero_by_fold(region, a, b)) return PyObj::flt(0.0);
    const std::optional<PolarIntegrand> polar =
        cancels_over_disk(region, a, b) ? std::nullopt : polar_integrand(region.e, *disk);
    if (polar) {
      KO_TRY(PyObj h, strip_expression(region));
      const std::optional<ExactSides> ends = typed_sides_of({a, b});
      if (std::optional<PyObj> judged = disk_residual(h, *polar, *disk, ends->front(), got)) return std::move(*judged);
    }
  }
  KO_TRY(bool face_kinked, strip_kinked_on_face(region, a, b));
  auto plain = [&](bool high_orders) -> Result<Verdict> {
    // Where the strip has narrow peaks, the region's own rules at orders of
    // the check's own whose nodes lie closer than each is wide, as the
    // procedure takes them first.
    if (!region.thin && peaks) {
      KO_TRY(double lo_x, py_to_float(a));
      KO_TRY(double hi_x, py_to_float(b));
      const std::optional<PyObj> orders = orders_across_feature(
          *peaks, {{lo_x, hi_x}, {0.0, 1.0}}, OrderCandidates{{32, 1}, {48, 1}, {80, 1}, {48, 4}, {80, 4}, {80, 8}});
      if (orders) {
        PyResult settled = within_feature_work([&] {
          return cubature_until_settled(rule2_fn(region.F, a, b, region.G1, region.G2, false),
                                        rule2_fn(region.F, a, b, region.G1, region.G2, true), *orders);
        });
        if (settled.ok()) {
          KO_TRY(std::vector<PyObj> pair, unpack(*settled, 2));
          KO_TRY(PyObj r, cubature_residual(got, pair[0], pair[1], PyObj::flt(1e-10)));
          if (residual_passes(r)) return Verdict{std::move(r), false, true};
        }
      }
    }
    if (!region.thin && !peaks) {
      Result<Verdict> v =
          judged_at_order32(region.F, a, b, region.G1, region.G2, got, wide, vanishes, high_orders, nullptr);
      if (v.ok()) {
        KO_TRY(double residual, py_to_float(v->residual));
        if (residual <= kAcceptResidual) return v;
      }
    }
    // A region too thin for the rounded curves is judged over the strip.
    KO_TRY(PyObj H, strip_integrand(region));
    const PyObj zero = PyObj::flt(0.0), one = PyObj::flt(1.0);
    const std::vector<PyObj> strip = {a, b, zero, one};
    return judged_at_order32(H, a, b, const_fn(zero), const_fn(one), got, wide, vanishes, high_orders, &strip,
                             peaks ? &*peaks : nullptr, face_kinked);
  };
  // Where that does not pass the value in its own digits, the strip's
  // integrand folded about its middle judges it, and where both judge it on
  // the parts, the strip's rules settled in its own digits.
  std::optional<std::optional<PyObj>> fold;
  const std::vector<PyObj> unit = unit_box_bounds(2);
  auto on_fold = [&]() -> std::optional<Result<Verdict>> {
    if (vanishes) return std::nullopt;
    if (!fold) fold = folded_strip(region, a, b);
    if (!*fold) return std::nullopt;
    if (is_exact_zero(**fold)) return Result<Verdict>(exact_zero_verdict({got}));
    return judged_over_rectangle(**fold, unit[0], unit[1], unit[2], unit[3], got, true);
  };
  auto own = [&] { return own_digits_residual(got, strip_in_own_digits(region, a, b, check_orders_2d())); };
  return plain_or_folded_residual(plain, on_fold, own);
}

}  // namespace

PyResult residual_double_integral_region(const PyObj& inputs, const PyObj& outputs) {
  const DeepProbeScope deep;
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj g1, item(inputs, "g1"));
  KO_TRY(PyObj g2, item(inputs, "g2"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj got, item(outputs, "integral"));
  // Judged as the rectangle it is, where its curves are constants.
  KO_TRY(auto rectangle, constant_sides(g1, g2));
  if (rectangle) {
    KO_TRY(PyObj names, names_xy());
    KO_TRY(PyObj e, parse_squares_read(f, names));
    return rectangle_residual(e, a, b, rectangle->first, rectangle->second, got);
  }
  KO_TRY(Region region, read_region(f, g1, g2, a, b));
  // An integrand 0 as written over the region passes only 0.
  KO_TRY(IntegrationDomain domain, region_domain(region, a, b));
  KO_TRY(bool no_width, width_zero_as_written(region, a, b));
  if (no_width) {
    KO_CHECK(require_real_as_written(region.e, domain, "region"));
    return exact_zero_verdict({got}).residual;
  }
  KO_TRY(bool written_zero, zero_as_written(region.e, domain, "region"));
  if (written_zero) return exact_zero_verdict({got}).residual;
  // A 0 that balls proved over the strip, where the rules resolve nothing,
  // the balls judge.
  PyResult judged = region_residual_on_roads(region, a, b, got);
  if (judged.ok() && residual_passes(*judged)) return judged;
  KO_TRY(PyObj h, strip_expression(region));
  return or_enclosed_zero(std::move(judged), got, h, NamedBox{{"x", "y"}, {a, b, PyObj::flt(0.0), PyObj::flt(1.0)}});
}

// ---- Surface area of a graph -----------------------------------------------------

namespace {

// sqrt((1 + f_x^2) + f_y^2) of the exact partial derivatives.
PyResult area_element(const PyObj& e) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj fx, sympy("diff", {e, x}));
  KO_TRY(PyObj fy, sympy("diff", {e, y}));
  const PyObj two = PyObj::integer(2);
  KO_TRY(PyObj fx2, py_pow(fx, two));
  KO_TRY(PyObj inner, py_add(PyObj::integer(1), fx2));
  KO_TRY(PyObj fy2, py_pow(fy, two));
  KO_TRY(PyObj sum, py_add(inner, fy2));
  return sympy("sqrt", {sum});
}

PyResult settle_area(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d);
PyResult held_to_polygons(PyObj value, const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c,
                          const PyObj& d);

// The area element compiled for doubles, or for big floats where `wide`.
PyResult compiled_area_element(const PyObj& e, bool wide = false) {
  KO_TRY(PyObj g, area_element(e));
  KO_TRY(PyObj names, names_xy());
  return wide ? compile_wide(g, names) : compile_mp(g, names);
}

// The area's settled Tuple (value, scale) in doubles: over the pieces that
// a search of the area element cuts the rectangle into where it has narrow
// peaks (a bump of f makes a narrow ring of f_x^2 + f_y^2, whose element
// rises above 1 where no node of a rule over the whole rectangle looks:
// e^(-x^2 - y^2) over [-100, 100]^2 "settled" on 40000 at once), else
// settle_area; "did not settle" where the search finds a feature no cut
// resolves.
PyResult settled_area(const PyObj& e, const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& c,
                      const PyObj& d) {
  KO_TRY(PyObj g, area_element(e));
  const std::vector<PyObj> rectangle = {a, b, c, d};
  KO_TRY(BoxCuts cuts, rectangle_cuts(g, rectangle, MassSearch::Rule));
  auto cut = [&](const BoxCuts& at) { return rectangle_cut_road(g, rectangle, at, false, 1e-300); };
  auto plain = [&] { return road_alone(settle_area(F, a, b, c, d)); };
  auto broad = [&] { return broad_cuts(cuts, rectangle_sides_of(rectangle)); };
  PyResult settled = value_over_roads(cuts, cut, plain, broad);
  // Where the search found a step's ridge and the roads do not settle, the
  // rules over the whole rectangle, which step over it, tell a step too
  // steep where their value lies below the graph's polygons, as it did
  // before the ridge was found.
  if (!settled.ok() && is_not_settled(settled.err()) && cuts.any()) {
    PyResult whole = settle_area(F, a, b, c, d);
    if (whole.ok()) {
      KO_TRY(PyObj value, py_getitem(*whole, PyObj::integer(0)));
      KO_CHECK(held_to_polygons(std::move(value), e, a, b, c, d));
    }
  }
  return settled;
}

// An area past which the doubles' rules, whose rounding grows with the
// area, cannot resolve the absolute tolerance of 1e-12 that they settle on.
constexpr double kLargestAbsolutelySettled = 1e3;

// The settled Tuple (value, scale) of the area element F over the rectangle
// in doubles. The tolerance is an absolute 1e-12 up to an area of 1, and
// relative to the area below it: the area element is at least 1, so its
// rule is the integral of its size, and an area of 1e-10 (sqrt(x) over
// [0, 1e-20] x [0, 1]) settled to 1e-12 absolutely would keep two digits.
PyResult settle_area(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d) {
  PyObj rule = rule2_fn(F, a, b, const_fn(c), const_fn(d), false);
  // The scale's rule, at the first order, is the value's there: run once.
  auto first = std::make_shared<std::optional<std::pair<PyObj, PyObj>>>();
  PyObj value_rule = py_function_new([rule, first](PyArgs args) -> PyResult {
    if (*first && !args.empty() && py_eq((*first)->first, args[0])) return (*first)->second;
    return py_call(rule, args);
  });
  PyObj scale_rule = py_function_new([rule, first](PyArgs args) -> PyResult {
    KO_TRY(PyObj area, py_call(rule, args));
    if (!args.empty()) *first = std::pair{args[0], area};
    const PyObj sizes[] = {PyObj::flt(1.0), area};
    return py_min_max(sizes, false);
  });
  return cubature_until_settled(value_rule, scale_rule, orders_2d());
}

// The same in big floats, the area element being its own scale: the
// tolerance is relative, as a large area (the steep e^(170 (x + y)) over
// the unit square, 3.8e145) needs.
PyResult settle_area_wide(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d) {
  KO_TRY(PyObj W, compiled_area_element(e, true));
  KO_TRY(std::vector<PyObj> w, wide_bounds({a, b, c, d}));
  PyObj value_rule = rule2_fn(W, w[0], w[1], const_fn(w[2]), const_fn(w[3]), false);
  return cubature_until_settled(value_rule, value_rule, orders_2d(), 0.0);
}

// Whether doubles that did not settle may only have been unable to: the
// area is so large that their rounding passes the absolute tolerance.
Result<bool> too_large_to_settle(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d) {
  KO_TRY(PyObj first, gl_rule2(F, a, b, const_fn(c), const_fn(d), PyObj::integer(24)));
  return std::fabs(first.as_float()) > kLargestAbsolutelySettled;
}

}  // namespace

namespace {

// Cells per side of the grid of the graph's polygons, and the part of the
// area by which their lengths may pass it before the area is refused.
constexpr int kPolygonCells = 32;
constexpr double kPolygonSlack = 1e-3;

PyErr err_steep_step() { return PyErr::value("the surface has a step too steep for the rules to resolve"); }

// The length of the polygon through f's values at the grid's points of row
// j (along x where `along_x`, else column j along y) of the rectangle:
// at most the length of the graph's curve there. Nothing where a value is
// not finite. In long doubles, whose exponents hold the lengths and areas
// of a plane over a rectangle 1e307 or 1e-300 wide, which the doubles'
// sums pass or fall below.
std::optional<long double> polygon_length(const std::vector<double>& values, int j, bool along_x, long double step) {
  long double length = 0;
  for (int i = 0; i < kPolygonCells; ++i) {
    auto at = [&](int k) { return along_x ? values[size_t(j) * (kPolygonCells + 1) + size_t(k)]
                                          : values[size_t(k) * (kPolygonCells + 1) + size_t(j)]; };
    if (!std::isfinite(at(i)) || !std::isfinite(at(i + 1))) return std::nullopt;
    length += std::hypot(step, static_cast<long double>(at(i + 1)) - at(i));
  }
  return length;
}

// A lower estimate of the graph's area from the polygons along one axis:
// the area is at least the integral across the other axis of the curves'
// lengths along this one, each at least its polygon's. Each row takes the
// least of its own and its neighbours', so that a row through a feature
// narrow across the rows does not stand for the rows beside it.
std::optional<long double> polygons_area(const std::vector<double>& values, bool along_x, long double step,
                                         long double across) {
  std::vector<long double> lengths;
  for (int j = 0; j <= kPolygonCells; ++j) {
    const std::optional<long double> l = polygon_length(values, j, along_x, step);
    if (!l) return std::nullopt;
    lengths.push_back(*l);
  }
  long double sum = 0;
  for (int j = 0; j <= kPolygonCells; ++j) {
    const long double least = std::min({lengths[size_t(std::max(j - 1, 0))], lengths[size_t(j)],
                                        lengths[size_t(std::min(j + 1, kPolygonCells))]});
    sum += (j == 0 || j == kPolygonCells ? 0.5L : 1.0L) * least;
  }
  return sum * across / kPolygonCells;
}

// Refused where the area lies below the graph's polygons: a step far
// steeper than the rules' nodes are apart (0.3 tanh(10^4 (x - 0.41))) is
// flat at every node, and the rules settle on the rectangle's area, 1.0,
// though the step adds 0.6 of arc length across it.
Status require_area_above_polygons(const PyObj& e, double area, const std::vector<std::pair<double, double>>& sides) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj f, compile_double(e, names));
  const auto [x0, x1] = sides[0];
  const auto [y0, y1] = sides[1];
  std::vector<double> values;
  for (int j = 0; j <= kPolygonCells; ++j)
    for (int i = 0; i <= kPolygonCells; ++i) {
      const PyObj at[] = {PyObj::flt(i == kPolygonCells ? x1 : hw::interval_point(x0, x1, double(i) / kPolygonCells)),
                          PyObj::flt(j == kPolygonCells ? y1 : hw::interval_point(y0, y1, double(j) / kPolygonCells))};
      PyResult v = py_call(f, at);
      Result<double> d = v.ok() ? py_to_float(*v) : Result<double>(v.err());
      if (!d.ok()) {
        if (work_exhausted()) return err_work_limit();
        return {};
      }
      values.push_back(*d);
    }
  const long double width = static_cast<long double>(x1) - x0, height = static_cast<long double>(y1) - y0;
  for (bool along_x : {true, false}) {
    const long double step = (along_x ? width : height) / kPolygonCells;
    const std::optional<long double> least = polygons_area(values, along_x, step, along_x ? height : width);
    if (least && area < *least * (1 - kPolygonSlack))
      return err_steep_step();
  }
  return {};
}

// `value` where it is not a normal double (an area beyond the doubles in
// big floats), or where it lies on or above the graph's polygons
// (require_area_above_polygons); else their refusal.
PyResult held_to_polygons(PyObj value, const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c,
                          const PyObj& d) {
  if (!value.is(Kind::Float) || !std::isfinite(value.as_float()) || std::fabs(value.as_float()) < DBL_MIN)
    return value;
  KO_TRY(auto sides, sides_of({a, b, c, d}));
  KO_CHECK(require_area_above_polygons(e, value.as_float(), sides));
  return value;
}

// The area's own road: the area element's settling rules in doubles; in big
// floats where f_x^2 or the area passes the largest double, or the area is
// too large for the doubles to settle on, or lies below the normal doubles;
// refused where it lies below the graph's polygons (a layer 1e-300 wide
// where sqrt(x + y) e^(-x y) falls by 1e150, over [0, 1e300] x [0, 1],
// which the rules in big floats step over too).
// The integral over [0, 1]^2 of a thin layer's departure from its limit
// (limit_beside_thin_layer) within `tolerance`: the product rules at
// rising orders until two agree so; nothing where none do.
std::optional<double> departure_integral(const PyObj& departure, double tolerance) {
  Result<PyObj> names = names_xy();
  if (!names.ok()) return std::nullopt;
  Result<PyObj> D = compile_with_bits(departure, *names, std::nullopt);
  if (!D.ok()) return std::nullopt;
  const PyObj zero = PyObj::flt(0.0), one = PyObj::flt(1.0);
  const PyObj rule = rule2_fn(*D, zero, one, const_fn(zero), const_fn(one), false);
  std::optional<double> previous;
  const PyObj n32 = PyObj::integer(32);
  for (const PyObj& order : {PyObj::integer(16), PyObj::integer(24), n32, PyObj::integer(48), PyObj::integer(64),
                             composite_order(n32, 3), composite_order(n32, 6)}) {
    Result<PyObj> v = py_call(rule, PyArgs(&order, 1));
    if (!v.ok() || !v->is(Kind::Float) || !std::isfinite(v->as_float())) return std::nullopt;
    if (previous && std::fabs(v->as_float() - *previous) <= tolerance) return v->as_float();
    previous = v->as_float();
  }
  return std::nullopt;
}

// The limit beside a thin layer with its departure's integral spread over
// the rectangle: its integral is the area's, to 2^-70 of `scale`; nothing
// where the departure does not settle so.
std::optional<PyObj> limit_with_departure(const LimitBesideLayer& beside, double scale, const PyObj& a,
                                          const PyObj& b, const PyObj& c, const PyObj& d) {
  const std::optional<double> departure = departure_integral(beside.departure, std::ldexp(scale, -70));
  Result<double> x0 = py_to_float(a), x1 = py_to_float(b), y0 = py_to_float(c), y1 = py_to_float(d);
  if (!departure || !x0.ok() || !x1.ok() || !y0.ok() || !y1.ok()) return std::nullopt;
  Result<PyObj> spread = py_add(beside.limit, PyObj::flt(*departure / ((*x1 - *x0) * (*y1 - *y0))));
  if (!spread.ok()) return std::nullopt;
  return std::move(*spread);
}

// The own road's value over the rectangle (F the area element compiled),
// its last digit settled on g; where `beside`, on the limit beside g's
// thin layer (F its limit compiled) with the layer's departure, and
// refused where its last digit is left open.
PyResult area_on_own_road(const PyObj& e, const PyObj& g, const PyObj& F, const PyObj& a, const PyObj& b,
                          const PyObj& c, const PyObj& d, const LimitBesideLayer* beside = nullptr) {
  auto in_big_floats = [&]() -> PyResult {
    KO_TRY(auto sides, sides_of({a, b, c, d}));
    const BallBox bound{g, {"x", "y"}, std::move(sides)};
    KO_TRY(PyObj value,
           shown_wide([&] { return settle_area_wide(e, a, b, c, d); }, "the surface area", nullptr, &bound));
    return held_to_polygons(std::move(value), e, a, b, c, d);
  };
  PyResult settled = settled_area(e, F, a, b, c, d);
  bool wide = !settled.ok() && beyond_the_doubles(settled.err());
  if (!settled.ok() && is_not_settled(settled.err())) {
    KO_TRY(wide, too_large_to_settle(F, a, b, c, d));
  }
  if (wide) return in_big_floats();
  KO_TRY(PyObj pair, std::move(settled));
  KO_TRY(PyObj value, py_getitem(pair, PyObj::integer(0)));
  // The area element is at least 1: an area below the normal doubles (over
  // a rectangle 1e-160 wide) is not 0, and is taken in big floats.
  KO_TRY(double area, py_to_float(value));
  if (std::fabs(area) < DBL_MIN) return in_big_floats();
  // The doubles' rules leave the last digits to their roundings; the same
  // rules in big floats tell the nearest double.
  KO_TRY(PyObj names, names_xy());
  LastDigitsWork last_digits;
  if (beside) {
    KO_TRY(PyObj scale, py_getitem(pair, PyObj::integer(1)));
    KO_TRY(double size, py_to_float(scale));
    const std::optional<PyObj> whole = limit_with_departure(*beside, size, a, b, c, d);
    if (!whole) return err_not_settled();
    const uint64_t open_before = last_digits_left_open();
    KO_TRY(PyObj nearest, with_nearest_double(std::move(value), pair, *whole, names, {a, b, c, d}));
    if (last_digits_left_open() != open_before) return err_not_settled();
    return held_to_polygons(std::move(nearest), e, a, b, c, d);
  }
  KO_TRY(PyObj nearest, with_nearest_double(std::move(value), pair, g, names, {a, b, c, d}));
  return held_to_polygons(std::move(nearest), e, a, b, c, d);
}

// The area element's integral by every road a rectangle's integrand takes
// (integral_over_rectangle), held to the graph's polygons as the own
// road's value is.
PyResult area_on_rectangle_roads(const PyObj& e, const PyObj& g, const PyObj& a, const PyObj& b, const PyObj& c,
                                 const PyObj& d) {
  const DeepProbeScope deep;
  KO_TRY(PyObj value, integral_over_rectangle(g, a, b, c, d, "rectangle"));
  return held_to_polygons(std::move(value), e, a, b, c, d);
}

}  // namespace

namespace {

// A plane's area over a rectangle whose sides are typed: its area element
// g is a constant, and the area g times the rectangle's area as typed,
// exactly (sqrt(6) 0.48 for x + 2 y over [0.3, 1.1] x [0.1, 0.7]), where
// the rules keep the rounding of the typed middle and half width. Nothing
// where g is not constant or every side is its double.
Result<std::optional<PyObj>> plane_area_over_typed_sides(const PyObj& g, const PyObj& a, const PyObj& b,
                                                         const PyObj& c, const PyObj& d) {
  const PyObj sides[] = {a, b, c, d};
  if (std::none_of(std::begin(sides), std::end(sides), [](const PyObj& v) { return typed_rational_of(v) != nullptr; }))
    return std::optional<PyObj>();
  KO_TRY(PyObj free, get_attr(g, "free_symbols"));
  if (py_truth(free)) return std::optional<PyObj>();
  PyObj area = g;
  for (size_t i = 0; i < 4; i += 2) {
    KO_TRY(PyObj lo, exact_rational(sides[i]));
    KO_TRY(PyObj hi, exact_rational(sides[i + 1]));
    KO_TRY(PyObj length, py_sub(hi, lo));
    KO_TRY(area, py_mul(area, length));
  }
  // Settled in balls and rounded once; past the normal doubles, in big
  // floats as any exact value is shown.
  const std::optional<double> settled = steps::settled_value_at(area, py_tuple_new({}), py_tuple_new({}));
  if (settled && std::fabs(*settled) >= DBL_MIN) return std::optional<PyObj>(PyObj::flt(*settled));
  KO_TRY(PyObj shown, n30_output(area));
  return std::optional<PyObj>(std::move(shown));
}

}  // namespace

PyResult surface_area_graph(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  const PyObj& c = args[3];
  const PyObj& d = args[4];
  KO_CHECK(require_rectangle(a, b, c, d));
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj e, parse_squares_read(f, names));
  // The area element holds only f's partials, which have values where f
  // has none ((sin(x)^2 + cos(x)^2 - 1) sqrt(-y), whose partials are 0 as
  // written): f's own are tested first.
  KO_TRY(IntegrationDomain rectangle, box_domain({{a, b}, {c, d}}));
  KO_CHECK(require_real_values(e, rectangle, "rectangle"));
  KO_TRY(PyObj g, area_element(e));
  KO_TRY(std::optional<PyObj> plane, plane_area_over_typed_sides(g, a, b, c, d));
  if (plane) return dict({{"surface_area", std::move(*plane)}});
  // An area element kinked along a line inside (the graph's crease, f =
  // (x - y) sqrt((x - y)^2)) takes the rectangle's roads first, which cut
  // it there; the own rules would step across the crease. So does one
  // that bends within a thin layer (x^2 + y^2 over [-1000, 1000] x
  // [-0.001, 0.001]), which the rectangle's roads map away, and one
  // rounded at a point (the paraboloid x^2 + y^2 over [0, 1000]^2, whose
  // element sqrt(1 + 4 x^2 + 4 y^2) is a cone's tip), whose map those roads
  // take: the own orders do not settle its last digit, and their work
  // would leave the map's pass to the nearest double too little.
  // A layer so thin that the area element departs from its limit to a
  // digit only over a core about its middle, the limit smooth through it
  // (sqrt(1e-30 + x^2) (x^2 + y^2) over [-2, 2]^2), takes the own road
  // over the limit, and the departure settled apart moves its last digit.
  const bool thin = bends_within_thin_layer(g, rectangle);
  std::optional<LimitBesideLayer> beside;
  if (thin) {
    KO_TRY(beside, limit_beside_thin_layer(g, rectangle));
  }
  const bool kinked_or_thin = kinked_along_planes(g, {a, b, c, d}) || (thin && !beside);
  // A tip at a corner wide enough for the rules as typed takes the own
  // road first, as it did before the map (x y over [0, 10]^2 in a sixth of
  // the rectangle's roads' work), and the rectangle's roads, which map it,
  // only where the own road's pass left its last digit open.
  std::optional<RootPoint> point;
  if (!kinked_or_thin) point = mapped_root_point(g, a, b, c, d, TypedFirstTips::Left);
  const bool tip_after_own = !kinked_or_thin && !point && tip_typed_first(g, a, b, c, d);
  // A tip no map takes (its parts far longer than wide) as well: the
  // rectangle's pass grades toward it.
  auto graded_tip = [&]() -> bool {
    const Result<std::optional<ExactSides>> sides = rectangle_sides(a, b, c, d);
    return sides.ok() && *sides && cuts_toward_rounded_tip(g, **sides).has_value();
  };
  const bool rounded_tip = point ? point->tip : !kinked_or_thin && !tip_after_own && graded_tip();
  const bool rectangle_first = kinked_or_thin || rounded_tip;
  // The rectangle's roads within their share of the work, told where the
  // own road's pass left a tip's last digit open.
  auto on_rectangle_roads = [&](bool own_left_tip_open) {
    std::optional<TipLeftOpenByOwnRoad> told;
    if (own_left_tip_open) told.emplace(g, std::vector<PyObj>{a, b, c, d});
    return within_share_of_work_left([&] { return area_on_rectangle_roads(e, g, a, b, c, d); });
  };
  if (rectangle_first) {
    PyResult cut = on_rectangle_roads(false);
    if (cut.ok()) {
      note_road_taken(g, {a, b, c, d}, true);
      return dict({{"surface_area", std::move(*cut)}});
    }
    if (kinked_or_thin) point = mapped_root_point(g, a, b, c, d);
  }
  KO_TRY(PyObj F, beside ? compile_holding_digits(beside->limit, names, {a, b, c, d}) : compiled_area_element(e));
  auto own = [&] { return area_on_own_road(e, g, F, a, b, c, d, beside ? &*beside : nullptr); };
  UngradedValue own_value = tip_after_own ? without_tip_grading(own) : UngradedValue{own(), true};
  PyResult value = std::move(own_value.value);
  // An area element with a root at a point takes the rectangle's roads
  // after its own, which map the root away: the own orders agree there on
  // values wrong in their last digits. Where the rectangle's roads refuse
  // within their share of the work, the own road's value stands.
  const bool tip_left_open = tip_after_own && !own_value.settled;
  const bool at_point = (point && !rounded_tip) || tip_left_open;
  bool by_rectangle_roads = false;
  if (at_point && value.ok()) {
    PyResult mapped = on_rectangle_roads(tip_left_open);
    by_rectangle_roads = mapped.ok();
    if (by_rectangle_roads) value = std::move(mapped);
  }
  // Where the own orders do not settle (the area element of sin(5 x) over
  // [0, 3] x [0, 1] is singular 0.04 off the real axis, which no order to
  // 64 on 8 parts resolves to 1e-12), or step over a step, the area element
  // is a rectangle's integrand and takes the rectangle's roads; where those
  // refuse too, the own road's words stand.
  if (!value.ok() && !rectangle_first && (is_not_settled(value.err()) || value.err() == err_steep_step())) {
    PyResult by_rectangle = on_rectangle_roads(tip_left_open);
    by_rectangle_roads = by_rectangle.ok();
    if (by_rectangle_roads) value = std::move(by_rectangle);
  }
  note_road_taken(g, {a, b, c, d}, by_rectangle_roads);
  KO_TRY(PyObj area, std::move(value));
  return dict({{"surface_area", std::move(area)}});
}

namespace {

// The own road's check: the area element's order-32 rule over the pieces
// of the check's own search, in big floats where f_x^2 or the area passes
// the largest double, and the settled higher orders where order 32 does
// not resolve it.
PyResult area_residual_on_own_road(const PyObj& e, const PyObj& g, const PyObj& a, const PyObj& b, const PyObj& c,
                                   const PyObj& d, const PyObj& got) {
  KO_TRY(PyObj F, compiled_area_element(e));
  // The check's own search of the area element, on its own grid, cuts the
  // rectangle for its rules.
  const std::vector<PyObj> rectangle = {a, b, c, d};
  KO_TRY(BoxCuts cuts, rectangle_cuts(g, rectangle, MassSearch::Check));
  if (cuts.unresolved) return hw::err_unverified();
  const PyObj n32 = PyObj::integer(32);
  PyResult rule = py_call(rectangle_rule_fn(F, rectangle, cuts, false), PyArgs(&n32, 1));
  // Where f_x^2 or the area passes the largest double, in big floats.
  const bool beyond = rule.ok() ? std::isinf(rule->as_float()) : beyond_the_doubles(rule.err());
  if (beyond) {
    // Over the rectangle in big floats: the order-32 rules, else the higher
    // orders that agree.
    auto wide_rules = [&](bool settled) -> PyResult {
      KO_TRY(PyObj W, compiled_area_element(e, true));
      KO_TRY(std::vector<PyObj> w, wide_bounds({a, b, c, d}));
      if (settled) return settled_rules2(W, w[0], w[1], const_fn(w[2]), const_fn(w[3]));
      return order32_rules(W, w[0], w[1], const_fn(w[2]), const_fn(w[3]));
    };
    const PyResult judged = rule.ok() ? PyResult(py_tuple_new({*rule, *rule})) : rule;
    return *wide_check(got, judged, [&] { return wide_rules(false); }, [&] { return wide_rules(true); }, false);
  }
  KO_TRY(PyObj expected, std::move(rule));
  // Judged in its own digits: the area element is at least 1, so the area
  // is the integral of its size, and a small area (over a rectangle 1e-20
  // wide) is judged on itself, not on 1.
  const PyObj& scale = expected;
  KO_TRY(PyObj r, cubature_residual(got, expected, scale, PyObj::flt(1e-10)));
  KO_TRY(double residual, py_to_float(r));
  if (residual <= kAcceptResidual) return r;
  KO_TRY(double size, py_to_float(scale));
  KO_TRY(PyObj reference, rectangle_settled_rules(F, rectangle, cuts, size));
  return cubature_residual(got, reference, scale, PyObj::flt(1e-10));
}

}  // namespace

// The own road's check, and the rectangle's check of the area element
// (rectangle_residual), which judges the values the rectangle's roads
// give: the one of the road the procedure took first.
PyResult residual_surface_area_graph(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj e, parse_squares_read(f, names));
  KO_TRY(PyObj got, item(outputs, "surface_area"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj c, item(inputs, "c"));
  KO_TRY(PyObj d, item(inputs, "d"));
  KO_TRY(PyObj g, area_element(e));
  auto own = [&] { return area_residual_on_own_road(e, g, a, b, c, d, got); };
  auto by_rectangle = [&] {
    const DeepProbeScope deep;
    return rectangle_residual(g, a, b, c, d, got);
  };
  return residual_by_road(other_road_taken(g, {a, b, c, d}), own, by_rectangle);
}

}  // namespace ko::calculus
