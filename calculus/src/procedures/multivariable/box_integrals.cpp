// Integrals over a box [x0, x1] x [y0, y1] x [z0, z1]: of f(x, y, z), and
// of the exact divergence of a field (the outward flux by the divergence
// theorem). A polynomial integrand is integrated exactly between the exact
// rationals of the bounds; any other runs product Gauss-Legendre rules of
// orders 12, 20 and 28 until two agree, refined on cells of the box where
// none do (a root at a face). The checks recompute one order-16 product
// rule whichever path was taken, over the box that path took, orders 32
// and 64 where order 16 does not resolve the integrand, and a refinement
// on orders of their own where those do not either. Where
// the parts of the integrand cancel about the box's middle (x y z + 1 over
// [-1e100, 1e100]^3), rules that cancel run again, and the check judges
// again, on the integrand folded about that middle (box_fold.h); a 0 that
// the box's symmetry shows exactly passes by that alone. Near the bottom of
// the doubles the rules and the check run again in big floats
// (wide_rules.h); a value below the normal doubles that is not 0, exact or
// not, is refused. A divergence unbounded by a root on a face is integrated
// in pieces (face_roots.h), and where a piece does not settle, on the box's
// roads whole.
#include <gmpxx.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sample_solve.h"
#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/box_mass.h"
#include "procedures/multivariable/cut_or_plain.h"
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
#include "procedures/multivariable/thin_layers.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/multivariable/zero_integrand.h"
#include "procedures/numerical/cubature.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The six bounds of a box, as the inputs give them.
struct BoxBounds {
  PyObj x0, x1, y0, y1, z0, z1;
};

Status require_box(const BoxBounds& box) {
  KO_TRY(bool ok, py_lt(box.x0, box.x1));
  if (ok) {
    KO_TRY(ok, py_lt(box.y0, box.y1));
  }
  if (ok) {
    KO_TRY(ok, py_lt(box.z0, box.z1));
  }
  if (!ok) return PyErr::value("the box needs x0 < x1, y0 < y1, z0 < z1");
  return {};
}

PyObj box_tuple(const BoxBounds& box) {
  return py_tuple_new({py_tuple_new({box.x0, box.x1}), py_tuple_new({box.y0, box.y1}), py_tuple_new({box.z0, box.z1})});
}

BoxBounds bounds_of(PyArgs args, size_t first) {
  return {args[first], args[first + 1], args[first + 2], args[first + 3], args[first + 4], args[first + 5]};
}

Result<BoxBounds> bounds_of(const PyObj& inputs) {
  BoxBounds box;
  KO_TRY(box.x0, item(inputs, "x0"));
  KO_TRY(box.x1, item(inputs, "x1"));
  KO_TRY(box.y0, item(inputs, "y0"));
  KO_TRY(box.y1, item(inputs, "y1"));
  KO_TRY(box.z0, item(inputs, "z0"));
  KO_TRY(box.z1, item(inputs, "z1"));
  return box;
}

// n -> gl_rule3(fn, box, n), or the same rule of |fn| when `absolute`.
PyObj rule3_fn(PyObj fn, PyObj box, bool absolute) {
  return py_function_new([fn = std::move(fn), box = std::move(box), absolute](PyArgs args) -> PyResult {
    const PyObj n = args.empty() ? PyObj::none() : args[0];
    return gl_rule3(absolute ? abs3_fn(fn) : fn, box, n);
  });
}

// The box with its bounds as mpf, for the rules in big floats.
Result<PyObj> wide_box(const BoxBounds& box) {
  KO_TRY(std::vector<PyObj> w, wide_bounds({box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
  return box_tuple({w[0], w[1], w[2], w[3], w[4], w[5]});
}

// The orders of the settling rules: parts 2, 3, 4 rather than doubling, as
// each level costs the cube of its nodes per axis, and a level agrees with
// the one before only once both resolve the integrand.
PyObj plain_box_orders() { return py_tuple_new({PyObj::integer(12), PyObj::integer(20), PyObj::integer(28)}); }
PyObj box_orders() { return with_subdivisions(plain_box_orders(), {2, 3, 4}); }

// The settled Tuple (value, scale) of the compiled fn over the region;
// `floor` as cubature_until_settled takes it. Where `face_kinked` (e
// kinked on a face of the box), the orders on parts are left out: they
// gain a few digits a level there, and the tanh-sinh product that follows
// (with_settled_digits) resolves it in a fraction of their nodes.
PyResult settle_over_box(const PyObj& fn, const PyObj& region, double floor, double* gap = nullptr,
                         bool face_kinked = false) {
  return cubature_until_settled_in_square(rule3_fn(fn, region, false), rule3_fn(fn, region, true),
                                          rule3_fn(square_fn(fn), region, false),
                                          face_kinked ? plain_box_orders() : box_orders(), floor, gap);
}

// Whether e is kinked on a face of the box of `sides` (kinked_on_face).
bool kinked_on_box_face(const PyObj& e, const std::vector<std::pair<double, double>>& sides) {
  return e.is(Kind::Expr) && kinked_on_face(sym::expr_of(e), {"x", "y", "z"}, sides);
}

// The orders over the pieces of a box cut at its narrow peaks, and the
// check's. A piece from a top to where it has faded by 64 bits, some 6.7
// widths of e^(-x^2), is settled to its last digits by 24 points per axis
// and confirmed by 28; the 20 points before left 1e-13 of it open.
// Where the cuts leave an axis whole, the rules along it may step over a
// peak the search did not cut at (the lobes of y e^(-1000 r^2)
// differentiated in x, at a corner of [-1, 1]^3, cut along z alone), and
// the pieces are halved after.
PyObj cut_box_orders(const PieceEdges& edges) {
  const PyObj orders = py_tuple_new({PyObj::integer(24), PyObj::integer(28)});
  const bool whole_axis = std::any_of(edges.begin(), edges.end(), [](const auto& e) { return e.size() < 3; });
  return whole_axis ? with_subdivisions(orders, {2}) : orders;
}
PyObj check_cut_box_orders() { return py_tuple_new({PyObj::integer(16), PyObj::integer(24), PyObj::integer(32)}); }

// The box's sides as doubles.
Result<std::vector<std::pair<double, double>>> double_sides(const BoxBounds& box) {
  std::vector<std::pair<double, double>> sides;
  for (const auto& [lo, hi] : {std::pair{box.x0, box.x1}, {box.y0, box.y1}, {box.z0, box.z1}}) {
    KO_TRY(double l, py_to_float(lo));
    KO_TRY(double h, py_to_float(hi));
    sides.emplace_back(l, h);
  }
  return sides;
}

// The road over the pieces that `cuts` cut the box into, its highest top
// moved onto the origin (moved_onto_top): its value stands alone only where
// the orders that agree hold every digit and e's values on the peak's
// flanks hold theirs.
RoadValue settled_on_moved_peak(const PyObj& e, const std::vector<std::pair<double, double>>& sides,
                                const BoxCuts& cuts) {
  auto road = [&]() -> Result<RoadValue> {
    KO_TRY(PyObj names, names_xyz());
    KO_TRY(PyObj x, sym_x());
    KO_TRY(PyObj y, sym_y());
    KO_TRY(PyObj z, sym_z());
    KO_TRY(MovedBox to, moved_onto_top(e, {x, y, z}, sides, cuts));
    std::vector<PyObj> bounds;
    for (const auto& [lo, hi] : to.sides) {
      bounds.push_back(PyObj::flt(lo));
      bounds.push_back(PyObj::flt(hi));
    }
    KO_TRY(PyObj F, compile_holding_digits(to.e, names, bounds));
    const PieceEdges edges = piece_edges(to.cuts, to.sides);
    RoadValue out;
    const auto& faded = to.cuts.faded;
    out.settled = cubature_until_settled_in_square(
        cut_rule_fn(F, edges, false, faded), cut_rule_fn(F, edges, true, faded),
        cut_rule_fn(square_fn(F), edges, false, faded), cut_box_orders(edges), 1e-300, &out.gap, &out.estimate);
    if (!out.settled.ok()) return out;
    KO_TRY(bool held, holds_its_digits_at(to.e, names, to.cuts.flanks));
    KO_TRY(PyObj value, py_getitem(*out.settled, PyObj::integer(0)));
    KO_TRY(double v, py_to_float(value));
    // Where the flanks lose bits of their own values, what counts is
    // whether they lose those of the integral's.
    if (!held) {
      const double size = std::fabs(v) / flanks_volume(to.cuts, to.sides);
      KO_TRY(held, holds_its_digits_weighed(to.e, names, to.cuts.flanks, size));
    }
    out.alone = held && out.gap <= std::ldexp(std::fabs(v), -kSettledDigitsBits);
    return out;
  };
  Result<RoadValue> r = road();
  if (!r.ok()) return road_refused(r.err());
  return std::move(*r);
}

// The orders at which the check settles an integral in its own digits,
// other than the procedure's.
PyObj check_box_orders() {
  return with_subdivisions(py_tuple_new({PyObj::integer(16), PyObj::integer(24), PyObj::integer(32)}), {2, 3});
}

// The six bounds in the order x0, x1, y0, y1, z0, z1.
std::vector<PyObj> bounds_list(const BoxBounds& box) { return {box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}; }

BoxBounds unit_box() {
  const std::vector<PyObj> b = unit_box_bounds(3);
  return {b[0], b[1], b[2], b[3], b[4], b[5]};
}

// The part of the integral of |f| within which a box's orders differ by
// their sums' rounding alone: each of their terms rounds by a unit of the
// doubles' last place, and f's values by a few.
constexpr double kOrdersRounding = 16 * DBL_EPSILON;

// An integrand as typed over its box, where the road takes it stretched
// (face_roots_stretched).
struct TypedBox {
  PyObj e;
  BoxBounds box;
};

// A settled Tuple (value, scale) of a stretched integrand whose orders,
// `gap` apart, leave its last digits open, with those digits closed in on
// the integrand as `typed`: by the tanh-sinh product, the road of a root on
// a face, whose nodes crowd toward every face and so meet a feature along
// one as well; else on cells (with_settled_digits). As it stands where
// neither holds them, where the value holds too little of its parts for
// any refinement in doubles to (kRefinedPart), where the orders differ by
// no more than their sums' rounding (kOrdersRounding of the parts), which
// no rule in doubles settles further, or where `typed` has no narrow
// feature the orders could have stepped over (without_narrow_peaks: a root
// times sines, 20 nodes a side short of sin(10 y) by 2e-15 and 28 not),
// the lower order's shortfall all their difference tells.
PyResult closed_on_typed(PyResult settled, double gap, const TypedBox& typed) {
  KO_TRY(PyObj value, py_getitem(*settled, PyObj::integer(0)));
  KO_TRY(PyObj scale, py_getitem(*settled, PyObj::integer(1)));
  KO_TRY(double v, py_to_float(value));
  KO_TRY(double s, py_to_float(scale));
  if (!(std::fabs(v) >= kRefinedPart * s) || !(gap > kOrdersRounding * s)) return settled;
  KO_TRY(auto sides, double_sides(typed.box));
  KO_TRY(bool slow, without_narrow_peaks(typed.e, {"x", "y", "z"}, sides, true));
  if (slow) return settled;
  KO_TRY(PyObj names, names_xyz());
  const std::vector<PyObj> bounds = bounds_list(typed.box);
  KO_TRY(PyObj F, compile_holding_digits(typed.e, names, bounds));
  PyResult closed = with_settled_digits(err_not_settled(), gap, typed.e, F, bounds, BoxCuts{}, false, Closing::TanhSinh);
  if (closed.ok()) {
    KO_TRY(PyObj refined, py_getitem(*closed, PyObj::integer(0)));
    return py_tuple_new({std::move(refined), std::move(scale)});
  }
  return with_settled_digits(std::move(settled), gap, typed.e, F, bounds, BoxCuts{});
}

// The settled Tuple (value, scale) of F (e compiled) over the box by its
// orders, or where they do not settle (sqrt(x) on the face x = 0) by its
// rules refined where they differ, on cells of the box, under the rules a
// rectangle's refinement keeps (with_settled_digits): the value shown
// only where the refinement holds every digit. Orders that settle are
// refined where they leave the last digits open only where e is not smooth
// on the box (kinked_on): smooth boxes often leave them (log(2 + cos(x y
// z)), 4e-15 apart), and a box's cells, the cube of their nodes each, would
// spend the refinement's whole work on them to no end. Where e has a removable point on the box (x^2/sqrt(x^2 + y^2 +
// z^2) at a corner), at which it is seldom smooth, such a value is the
// refinement's or none, unless it cancelled: the fold settles that.
// Where e is `typed` stretched (a root on a face taken away), last digits
// that its orders leave open are refined on `typed` over its own box: the
// stretch's factor u^(k - 1), 0 on the moved face, hides from the cells'
// corners a feature along it that they split toward on `typed` (a dip
// along an edge of that face).
// `gap_out` receives the difference of the orders that agreed.
PyResult settled_over_box(const PyObj& e, const PyObj& F, const BoxBounds& box, bool removable, const TypedBox* typed,
                          double* gap_out) {
  double gap = 0;
  KO_TRY(auto sides, double_sides(box));
  const bool face_kinked = kinked_on_box_face(e, sides);
  PyResult settled = settle_over_box(F, box_tuple(box), 1e-300, &gap, face_kinked);
  // Where the tanh-sinh product does not settle either (a kink inside the
  // box as well), the orders on parts follow.
  if (!settled.ok() && is_not_settled(settled.err()) && face_kinked) {
    settled = with_settled_digits(std::move(settled), gap, e, F, bounds_list(box), BoxCuts{}, false, Closing::TanhSinh);
    if (settled.ok() || !is_not_settled(settled.err())) {
      if (gap_out) *gap_out = gap;
      return settled;
    }
    settled = settle_over_box(F, box_tuple(box), 1e-300, &gap);
  }
  if (gap_out) *gap_out = gap;
  if (!settled.ok()) {
    if (!is_not_settled(settled.err())) return settled;
    return with_settled_digits(std::move(settled), gap, e, F, bounds_list(box), BoxCuts{});
  }
  if (holds_every_digit(*settled, gap)) return settled;
  // Where e is not smooth on the box (sqrt(x + y + z) at a corner), orders
  // that agree to 1e-12 may leave the last digits wrong: refined, where the
  // refinement holds them.
  if (!removable && typed) return closed_on_typed(std::move(settled), gap, *typed);
  if (!removable) {
    if (!kinked_on(sym::expr_of(e), {"x", "y", "z"}, sides)) return settled;
    return with_settled_digits(std::move(settled), gap, e, F, bounds_list(box), BoxCuts{});
  }
  KO_TRY(PyObj value, py_getitem(*settled, PyObj::integer(0)));
  KO_TRY(PyObj scale, py_getitem(*settled, PyObj::integer(1)));
  KO_TRY(double v, py_to_float(value));
  KO_TRY(double s, py_to_float(scale));
  // A value that cancelled (x log(x^2) y z over a box symmetric in x) goes
  // on to the fold, which settles it.
  if (std::fabs(v) < kCancelledPart * s) return settled;
  return with_settled_digits(std::move(settled), gap, e, F, bounds_list(box), BoxCuts{}, true);
}

// The rules in big floats over the pieces of a box whose search found
// narrow peaks (`cuts`), as the doubles' cut road takes them: over the
// whole box their nodes step over a plane 1e-4 thick where the doubles
// overflowed on the way to it. Within the work that the rules across a
// feature take, as each node in big floats costs some hundred times the
// doubles', and "did not settle" where it runs out.
PyResult wide_over_box_pieces(const PyObj& W, const BoxBounds& box, const BoxCuts& cuts) {
  KO_TRY(std::vector<PyObj> w, wide_bounds({box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
  KO_TRY(PieceEdges edges, wide_piece_edges(w, cuts));
  return within_feature_work([&] {
    return cubature_until_settled_in_square(cut_rule_fn(W, edges, false, cuts.faded),
                                            cut_rule_fn(W, edges, true, cuts.faded),
                                            cut_rule_fn(square_fn(W), edges, false, cuts.faded),
                                            cut_box_orders(edges), 0.0);
  });
}

// The value shown for the integral of e over the box by the settling rules,
// in big floats where the doubles cannot tell (shown_integral, which tells
// `cancelled`); where e has a removable point on the box, or is `typed`
// stretched, its last digits settled (settled_over_box).
PyResult shown_over_box(const PyObj& e, const BoxBounds& box, std::string_view subject, bool* cancelled = nullptr,
                        bool removable = false, const TypedBox* typed = nullptr) {
  KO_TRY(PyObj names, names_xyz());
  KO_TRY(CompiledForDoubles compiled, compile_for_doubles(e, names, bounds_list(box)));
  // Narrow peaks, where the search finds them (mass_cuts), change how the
  // box is cut (value_over_roads): rules over the whole box may step over
  // them. An integrand near the bottom of the doubles is left to the big
  // floats whole.
  KO_TRY(auto sides, double_sides(box));
  PyResult settled = left_to_big_floats();
  // The search's cuts, for the rules in big floats too where it found
  // narrow peaks.
  std::optional<BoxCuts> cuts;
  if (!compiled.underflows) {
    KO_TRY(cuts, mass_cuts(e, {"x", "y", "z"}, sides, MassSearch::Rule));
    auto cut = [&](const BoxCuts& at) { return settled_on_moved_peak(e, sides, at); };
    auto plain = [&] {
      double gap = 0;
      // Not where the search found a narrow peak, which the typed
      // integrand's closings do not resolve either.
      const TypedBox* open_on = cuts->any() || cuts->unresolved || cuts->edge_peak ? nullptr : typed;
      PyResult whole = settled_over_box(e, compiled.F, box, removable, open_on, &gap);
      return road_alone(std::move(whole), gap);
    };
    auto broad = [&] { return broad_cuts(*cuts, sides); };
    settled = value_over_roads(*cuts, cut, plain, broad);
    if (!cuts->any() && !cuts->unresolved) cuts.reset();
  }
  auto wide = [&]() -> PyResult {
    KO_TRY(PyObj W, compile_wide_holding_digits(e, names, {box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
    KO_TRY(PyObj region, wide_box(box));
    PyResult whole = settle_over_box(W, region, 0.0);
    if (!cuts) return whole;
    return wide_whole_then_pieces(std::move(whole), *cuts, [&] { return wide_over_box_pieces(W, box, *cuts); });
  };
  const BallBox bound{e, {"x", "y", "z"}, sides};
  PyResult shown = shown_integral(settled, wide, py_eq(e, PyObj::integer(0)), subject, cancelled, &bound);
  // Over pieces cut at narrow peaks the doubles' value is the pieces' sum,
  // which the rules over the whole box do not resolve: the pass takes the
  // same pieces. A feature no cut resolves is left as the doubles' road
  // gave it.
  if (cuts && cuts->unresolved) return shown;
  LastDigitsWork last_digits;
  return with_nearest_double(std::move(shown), settled, e, names, bounds_list(box), cuts ? cuts->at : SideCuts{});
}

// (symbol, exact lower, exact upper).
PyResult exact_limits(const PyObj& var, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj l, exact_rational(lo));
  KO_TRY(PyObj h, exact_rational(hi));
  return py_tuple_new({var, std::move(l), std::move(h)});
}

// e with its roots on the box's faces stretched away (face_root_stretch),
// or else a root at a point of the box mapped away (point_root_map), over
// the box it lies on then: each moved side [0, 1], the others as they
// were, the sides between their doubles as any integrand that is not a
// polynomial is taken. Nothing where e has no such root, or a bound is not
// finite.
struct StretchedBox {
  PyObj e;
  BoxBounds box;
  std::optional<RootPoint> point;
};
Result<std::optional<StretchedBox>> face_roots_stretched(const PyObj& e, const BoxBounds& box) {
  const std::optional<ExactSides> exact = typed_sides_of(bounds_list(box));
  if (!exact) return std::optional<StretchedBox>();
  std::optional<FacePiece> stretched = face_root_stretch(e, *exact);
  std::optional<RootPoint> point;
  if (!stretched) {
    std::optional<PointRootMap> mapped = point_root_map(e, *exact);
    if (!mapped) {
      KO_TRY(mapped, rounded_tip_map(e, *exact));
    }
    if (!mapped) return std::optional<StretchedBox>();
    stretched = FacePiece{std::move(mapped->e), std::move(mapped->moved)};
    point = std::move(mapped->point);
  }
  std::vector<PyObj> b = bounds_list(box);
  for (size_t i = 0; i < 3; ++i)
    if (stretched->moved[i]) b[2 * i] = PyObj::flt(0.0), b[2 * i + 1] = PyObj::flt(1.0);
  return std::optional<StretchedBox>(
      StretchedBox{std::move(stretched->e), {b[0], b[1], b[2], b[3], b[4], b[5]}, std::move(point)});
}

// Whether the integral of e over the box (between its doubles) is exactly
// 0 by a swap of two variables or e's fold about the box's middle; the
// refusal where e is not real and continuous on the box.
Result<bool> typed_exact_zero(const PyObj& e, const BoxBounds& box) {
  const std::optional<ExactSides> exact = typed_sides_of(bounds_list(box));
  if (!exact) return false;
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  KO_TRY(bool swapped, zero_by_swap(e, {x, y, z}, *exact, "box"));
  if (swapped) return true;
  KO_TRY(std::optional<PyObj> folded, folded_over_box(e, {x, y, z}, *exact, "box"));
  return folded && is_exact_zero(*folded);
}

// e without its terms whose integrals over the box its symmetry shows an
// exact 0 (zero_terms_dropped); nothing where none or all are.
std::optional<PyObj> box_zero_terms_dropped(const PyObj& e, const BoxBounds& box) {
  const std::optional<ExactSides> exact = typed_sides_of(bounds_list(box));
  Result<PyObj> x = sym_x(), y = sym_y(), z = sym_z();
  if (!exact || !x.ok() || !y.ok() || !z.ok()) return std::nullopt;
  Result<std::optional<PyObj>> rest = zero_terms_dropped(e, {*x, *y, *z}, *exact, "box");
  return rest.ok() ? std::move(*rest) : std::nullopt;
}

// The integral of the typed integrand over the box by its roads, over
// `stretched` where its roots were stretched or mapped away.
PyResult roads_over_box(const PyObj& typed, const BoxBounds& typed_box, const std::optional<StretchedBox>& stretched,
                        std::string_view subject, bool removable);

// The integral of the typed integrand over the box by its roads after the
// domain's tests (integrate_over_box): exactly for a polynomial, else by
// the rules; `removable` where a factor of it vanishes at a removable point.
PyResult rules_over_box(const PyObj& typed, const BoxBounds& typed_box, std::string_view subject, bool removable) {
  // A root on a face (sqrt(x) at x = 0) is stretched away, and what is left
  // takes every road a smooth integrand takes: x^(3/2) sqrt(y) z becomes a
  // polynomial, integrated exactly. A root at a point is mapped away, its
  // roads within their work; where they refuse there, the typed
  // integrand's roads.
  Result<std::optional<StretchedBox>> found = face_roots_stretched(typed, typed_box);
  // A tip refused as unmapped comes after an exact 0 by the box's symmetry.
  if (!found.ok()) {
    Result<bool> zero = typed_exact_zero(typed, typed_box);
    if (zero.ok() && *zero) return PyObj::flt(0.0);
    return found.err();
  }
  const std::optional<StretchedBox>& stretched = *found;
  if (stretched && !stretched->point) return roads_over_box(typed, typed_box, stretched, subject, removable);
  // The roads as typed, which a rounded tip no map took may leave short of
  // its last digit.
  auto as_typed = [&] {
    const std::optional<ExactSides> exact = typed_sides_of(bounds_list(typed_box));
    auto road = [&] { return roads_over_box(typed, typed_box, std::nullopt, subject, removable); };
    return exact ? refused_where_tip_left_open(typed, *exact, road) : road();
  };
  if (!stretched) return as_typed();
  PyResult mapped =
      within_point_map_work([&] { return roads_over_box(typed, typed_box, stretched, subject, removable); });
  // A rounded tip's layer the typed roads step over as well.
  const bool typed_roads = !mapped.ok() && !work_exhausted() && !stretched->point->rounded;
  note_road_taken(typed, bounds_list(typed_box), typed_roads, RoadNote::TypedPastPointMap);
  if (!typed_roads) return mapped;
  return as_typed();
}

PyResult roads_over_box(const PyObj& typed, const BoxBounds& typed_box, const std::optional<StretchedBox>& stretched,
                        std::string_view subject, bool removable) {
  const PyObj& e = stretched ? stretched->e : typed;
  const BoxBounds& box = stretched ? stretched->box : typed_box;
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  // An exact 0 by the box's symmetry, which the typed integrand's swap or
  // fold shows, comes first: the stretch splits a side rooted at both ends
  // at its middle, and its halves' sum would leave the 0 to the rules'
  // rounding.
  // The fold's test of the typed integrand's domain may not tell a root's
  // removable point from a value that is not defined; the map, which takes
  // the point apart, settles it.
  if (stretched) {
    Result<bool> zero = typed_exact_zero(typed, typed_box);
    if (!zero.ok() && !stretched->point) return zero.err();
    if (zero.ok() && *zero) return PyObj::flt(0.0);
  }
  KO_TRY(PyObj polynomial, method(e, "is_polynomial", {x, y, z}));
  // A polynomial is real and continuous wherever its constants are real,
  // and a constant that is not ((-8)^(1/3)) is refused by the exact value.
  if (py_truth(polynomial)) {
    KO_TRY(PyObj lx, exact_limits(x, box.x0, box.x1));
    KO_TRY(PyObj ly, exact_limits(y, box.y0, box.y1));
    KO_TRY(PyObj lz, exact_limits(z, box.z0, box.z1));
    KO_TRY(PyObj r, sympy("integrate", {e, lx, ly, lz}));
    // An exact value that is not a rational (3/2 - pi/2, of x + y + z -
    // pi/2), whose terms cancel, is settled in balls and rounded once: its
    // terms' doubles would leave their rounding.
    const std::optional<double> settled = settled_value_at(r, py_tuple_new({}), py_tuple_new({}));
    if (settled && std::fabs(*settled) >= DBL_MIN) return PyObj::flt(*settled);
    // Past the largest double (x y z over [0, 1e300] x [0, 2] x [0, 3]) or
    // below the smallest normal one (1 over a box 1e-110 on a side is
    // 1e-330, which a double reads as 0), handed on in big floats.
    return n30_output(r);
  }
  KO_TRY(PyObj names, names_xyz());
  std::vector<std::pair<double, double>> sides;
  for (const auto& [lo, hi] : {std::pair{box.x0, box.x1}, {box.y0, box.y1}, {box.z0, box.z1}}) {
    KO_TRY(double l, py_to_float(lo));
    KO_TRY(double h, py_to_float(hi));
    sides.emplace_back(l, h);
  }
  // An integrand odd under the swap of two variables over equal sides, real
  // and continuous on the box, integrates to an exact 0, which no rule need
  // tell.
  if (std::optional<ExactSides> exact = typed_sides_of(bounds_list(box))) {
    KO_TRY(bool zero, zero_by_swap(e, {x, y, z}, *exact, "box"));
    if (zero) return PyObj::flt(0.0);
  }
  KO_CHECK(require_digits_in_doubles(e, names, sides, "box"));
  bool cancelled = false;
  const TypedBox as_typed{typed, typed_box};
  // A root mapped away from a point leaves the typed integrand no face that
  // its closings could resolve.
  const bool on_typed = stretched && !stretched->point;
  PyResult shown = shown_over_box(e, box, subject, &cancelled, removable, on_typed ? &as_typed : nullptr);
  // Rules that cancelled (exp(x/1e100) + x y z over [-1e100, 1e100]^3 is
  // 9.4e300 beside parts near 1e400) run again on the integrand folded
  // about the box's middle, the doubles' box that they integrated over.
  auto fold = [&]() -> Result<std::optional<PyObj>> {
    std::optional<ExactSides> exact = typed_sides_of(bounds_list(box));
    if (!exact) return std::optional<PyObj>();
    return folded_over_box(e, {x, y, z}, *exact, "box");
  };
  auto on_unit_box = [&](const PyObj& g, bool* folded_cancelled) {
    return shown_over_box(g, unit_box(), subject, folded_cancelled);
  };
  // Where the folded rules cancel too, or the integrand does not fold
  // (sin(x) over [0, 2 pi as a double]), in big floats until settled in its
  // own digits.
  auto own = [&] { return box_in_own_digits(e, bounds_list(box), box_orders()); };
  return shown_folded(std::move(shown), cancelled, fold, on_unit_box, own);
}

PyResult integrate_over_box(const PyObj& typed, const BoxBounds& typed_box, std::string_view subject,
                            bool whole = true);

// The integral of e over the box cut where it is kinked along planes
// inside (|x + y + z - 3/2|, which no rule settles across): the pieces
// moved onto the unit cube and summed (cut_at_linear_kinks) take the box's
// roads there, within a share of the work left. An exact 0 by the box's
// symmetry, which e's swap or fold shows where they tell it, comes first:
// the pieces' sum would leave it to the rules' rounding. Nothing where e
// has no such kink, or where the cut's roads refuse, which leaves e to the
// rules over the box as typed, as before.
std::optional<PyObj> over_cut_at_kinks(const PyObj& e, const BoxBounds& box, std::string_view subject, bool whole) {
  const std::optional<PyObj> cut = cut_at_linear_kinks(e, bounds_list(box), KinkCut::Road);
  if (!cut) return std::nullopt;
  Result<bool> zero = typed_exact_zero(e, box);
  if (zero.ok() && *zero) return PyObj::flt(0.0);
  PyResult value = within_share_of_work_left([&] { return integrate_over_box(*cut, unit_box(), subject, whole); });
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

// The integral of the expression e in x, y, z over the box, its roots on
// faces stretched away: exactly when e is then a polynomial (an error there
// is final; a value beyond the doubles is an output value in big floats,
// n30_output), else by settling cubature, refused beyond the doubles in the
// words of `subject`; where `whole` (the integral asked for, not a piece of
// it), one the rules leave unresolved as near_zero_or tells it.
PyResult integrate_over_box(const PyObj& typed, const BoxBounds& typed_box, std::string_view subject,
                            bool whole) {
  KO_TRY(IntegrationDomain domain,
         box_domain({{typed_box.x0, typed_box.x1}, {typed_box.y0, typed_box.y1}, {typed_box.z0, typed_box.z1}}));
  // An integrand 0 as written (the divergence of a charge's field away from
  // it), whose values are the rounding of parts that cancel, integrates to
  // an exact 0 where it has a value everywhere, and is refused where it has
  // none.
  KO_TRY(bool written_zero, zero_as_written(typed, domain, "box"));
  if (written_zero) return PyObj::flt(0.0);
  bool removable = false;
  KO_CHECK(require_nonvanishing_factors(typed, domain, "box", &removable));
  // A constant beside a part 0 as written is that constant.
  KO_TRY(std::optional<PyObj> settled, constant_sums_settled(typed, domain, "box"));
  if (settled) return integrate_over_box(*settled, typed_box, subject, whole);
  if (std::optional<PyObj> cut = over_cut_at_kinks(typed, typed_box, subject, whole)) return std::move(*cut);
  // A bend within a layer far thinner than the box, which its rules step
  // over, is mapped away first (thin_layers.h).
  KO_TRY(std::optional<PyObj> layered, mapped_through_thin_layers(typed, domain));
  if (layered) {
    // An exact 0 by the box's symmetry, which e's swap or fold shows,
    // comes first: the map's pieces would leave it to the rules' rounding,
    // at many times the fold's work.
    const std::optional<ExactSides> exact = typed_sides_of(bounds_list(typed_box));
    Result<PyObj> x = sym_x(), y = sym_y(), z = sym_z();
    const bool plainly_apart =
        exact && x.ok() && y.ok() && z.ok() && plainly_no_exact_zero(typed, {*x, *y, *z}, *exact);
    Result<bool> zero = plainly_apart ? Result<bool>(false) : typed_exact_zero(typed, typed_box);
    if (zero.ok() && *zero) return PyObj::flt(0.0);
    // So do terms 0 by it beside others, which the map need not take.
    if (std::optional<PyObj> rest = box_zero_terms_dropped(typed, typed_box))
      return integrate_over_box(*rest, typed_box, subject, whole);
    // A last digit the pass left open is refused, not shown some units off.
    const uint64_t open_before = last_digits_left_open();
    PyResult value = integrate_over_box(*layered, unit_box(), subject, whole);
    if (value.ok() && last_digits_left_open() != open_before) return err_layer_left_open();
    return value;
  }
  PyResult by_rules = rules_over_box(typed, typed_box, subject, removable);
  // Where the rules leave it unresolved (sin(x)^2 + cos(x)^2 - 1, 0 by an
  // identity no rule sees), balls enclose it; not a piece of an integral,
  // whose bound would say nothing of the whole.
  if (whole && !by_rules.ok() && refused_as_unresolved(by_rules.err()))
    by_rules = near_zero_or(by_rules.err(), typed, NamedBox{{"x", "y", "z"}, bounds_list(typed_box)});
  // A kink no cut reaches (along a surface, or too many planes) is told as
  // the reason.
  if (whole && !by_rules.ok() && is_not_settled(by_rules.err()))
    if (std::optional<PyErr> why = unsettled_kink(typed, bounds_list(typed_box))) return std::move(*why);
  return by_rules;
}

// The order-32 and order-64 rules of fn when they agree within 1e-12 of the
// residual's scale (the larger of |value| and 0.001 * scale); else the
// refusal of a reference that does not settle.
PyResult settled_high_order(const PyObj& fn, const PyObj& region, double scale) {
  PyObj rule = rule3_fn(fn, region, false);
  const PyObj n32 = PyObj::integer(32);
  const PyObj orders = py_tuple_new({n32, PyObj::integer(64), composite_order(n32, 2), composite_order(n32, 3)});
  return settled_check_reference(rule, orders, scale);
}

// The most nodes of a product rule that integrates a polynomial exactly:
// as many as the order-64 rule of the settling references takes.
constexpr uint64_t kMaxExactRuleNodes = 64 * 64 * 64;

// The nodes along x, y and z of a product Gauss-Legendre rule exact for the
// polynomial e (n nodes integrate degree 2n - 1), as Ints; nothing where a
// degree has no bound or the nodes pass kMaxExactRuleNodes.
std::optional<std::vector<PyObj>> exact_rule_orders(const PyObj& e) {
  if (!e.is(Kind::Expr)) return std::nullopt;
  std::vector<PyObj> orders;
  uint64_t nodes = 1;
  for (const char* name : {"x", "y", "z"}) {
    const std::optional<uint64_t> degree = sym::sym_degree_bound(sym::expr_of(e), name);
    if (!degree) return std::nullopt;
    const uint64_t n = *degree / 2 + 1;
    nodes *= n;
    if (nodes > kMaxExactRuleNodes) return std::nullopt;
    orders.push_back(PyObj::integer(int64_t(n)));
  }
  return orders;
}

// A check's reference where order 16 does not resolve the integrand: for a
// polynomial the product rule that integrates its degree along each axis
// exactly ((x^5 - x + 1)^64 (x^3 + 2)^40 y z, of degree 440 in x, takes 221
// nodes along x and one along y and z, where no fixed order settles), else
// the higher orders once they agree (settled_high_order).
PyResult high_order_reference(const PyObj& e, const PyObj& fn, const BoxBounds& box, double scale) {
  if (std::optional<std::vector<PyObj>> orders = exact_rule_orders(e))
    return gl_rule_by_axis(fn, {{box.x0, box.x1}, {box.y0, box.y1}, {box.z0, box.z1}}, *orders);
  return settled_high_order(fn, box_tuple(box), scale);
}

// The verdict on `got` by the order-16 rules of G and |G| over the pieces
// of the check's own cuts (`expected`, the rule of G, where already
// taken), and where that does not pass and `high_orders` asks, by the
// check's higher orders that agree, within the work that the rules across
// a feature take where `bounded` (in big floats, whose nodes cost some
// hundred times the doubles').
Result<Verdict> judged_on_box_pieces(const PyObj& G, const PieceEdges& edges, const BoxCuts& cuts, const PyObj& got,
                                     bool high_orders, bool bounded, std::optional<PyObj> expected = std::nullopt) {
  const PyObj order = PyObj::integer(16);
  if (!expected) {
    KO_TRY(expected, py_call(cut_rule_fn(G, edges, false, cuts.faded), PyArgs(&order, 1)));
  }
  KO_TRY(PyObj scale, py_call(cut_rule_fn(G, edges, true, cuts.faded), PyArgs(&order, 1)));
  KO_TRY(PyObj r, cubature_residual(got, *expected, scale, PyObj::flt(1e-10)));
  KO_TRY(double residual, py_to_float(r));
  if (residual <= kAcceptResidual || !high_orders) return Verdict{std::move(r), false, true};
  KO_TRY(double size, py_to_float(scale));
  auto settle = [&] {
    return settled_check_reference(cut_rule_fn(G, edges, false, cuts.faded), check_cut_box_orders(),
                                   std::min(size, DBL_MAX));
  };
  KO_TRY(PyObj reference, bounded ? within_feature_work(settle) : settle());
  KO_TRY(PyObj high, cubature_residual(got, reference, scale, PyObj::flt(1e-10)));
  return Verdict{std::move(high), false, true};
}

// cubature_residual of `got` against the order-16 rule of the compiled
// integrand, with the order-16 rule of its magnitude as the scale. Where
// order 16 does not resolve the integrand (exp(x*y) over x up to 44 grows
// by e^44 across the box), the reference is high_order_reference, asked
// only with `high_orders`.
Result<Verdict> judged_at_order16(const PyObj& e, const BoxBounds& box, const PyObj& got, bool high_orders) {
  KO_TRY(PyObj names, names_xyz());
  KO_TRY(PyObj fn, compile_holding_digits(e, names, {box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
  const PyObj region = box_tuple(box);
  const PyObj order = PyObj::integer(16);
  // The check's own search, on its own grid: where it finds a narrow peak
  // its rules run over the pieces it cuts the box into.
  KO_TRY(auto sides, double_sides(box));
  KO_TRY(BoxCuts cuts, mass_cuts(e, {"x", "y", "z"}, sides, MassSearch::Check));
  if (cuts.unresolved) return unresolved_verdict();
  if (cuts.any()) {
    PieceEdges edges = typed_piece_edges(cuts, sides, bounds_list(box));
    PyObj G = fn;
    PyResult first = py_call(cut_rule_fn(G, edges, false, cuts.faded), PyArgs(&order, 1));
    // Where the doubles overflow on the way to a peak, the same pieces in
    // big floats: over the whole box their nodes would step over it.
    if (!first.ok() && beyond_the_doubles(first.err())) {
      KO_TRY(G, compile_wide_holding_digits(e, names, {box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
      KO_TRY(std::vector<PyObj> w, wide_bounds({box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
      KO_TRY(edges, wide_piece_edges(w, cuts));
      MpPrecGuard prec;
      KO_CHECK(prec.enter("workdps", PyObj::integer(kWideDigits)));
      return judged_on_box_pieces(G, edges, cuts, got, high_orders, true);
    }
    KO_TRY(PyObj expected, std::move(first));
    return judged_on_box_pieces(G, edges, cuts, got, high_orders, false, expected);
  }
  // The Tuple (value, scale) of the order-16 rules of g and |g| over the box.
  auto rules_of = [&](const PyObj& g, const PyObj& over) -> PyResult {
    KO_TRY(PyObj value, gl_rule3(g, over, order));
    KO_TRY(PyObj scale, gl_rule3(abs3_fn(g), over, order));
    return py_tuple_new({std::move(value), std::move(scale)});
  };
  PyResult judged = rules_of(fn, region);
  // In big floats: the order-16 rules, run once, else the higher orders that
  // agree.
  std::optional<PyResult> order16;
  auto wide_rules = [&](bool settled) -> PyResult {
    if (!order16) {
      auto rules = [&]() -> PyResult {
        KO_TRY(PyObj W, compile_wide_holding_digits(e, names, {box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
        KO_TRY(PyObj big_region, wide_box(box));
        return rules_of(W, big_region);
      };
      order16 = rules();
    }
    if (!settled || !high_orders) return *order16;
    KO_TRY(PyObj rules, *order16);
    KO_TRY(PyObj scale, py_getitem(rules, PyObj::integer(1)));
    KO_TRY(double size, py_to_float(scale));
    KO_TRY(PyObj W, compile_wide_holding_digits(e, names, {box.x0, box.x1, box.y0, box.y1, box.z0, box.z1}));
    KO_TRY(PyObj big_region, wide_box(box));
    KO_TRY(PyObj value, settled_high_order(W, big_region, std::min(size, DBL_MAX)));
    return py_tuple_new({std::move(value), std::move(scale)});
  };
  // Where the doubles hold no scale, only a 0 that the rules cancelled to is
  // judged on the parts.
  PyObj parts = PyObj::flt(INFINITY);
  if (judged.ok()) {
    KO_TRY(parts, py_getitem(*judged, PyObj::integer(1)));
  }
  const bool on_parts = judged_on_parts(got, parts);
  const bool held = parts_held(parts);
  if (std::optional<PyResult> r = wide_check(got, judged, [&] { return wide_rules(false); },
                                             [&] { return wide_rules(true); }, py_eq(e, PyObj::integer(0)))) {
    KO_TRY(PyObj residual, std::move(*r));
    return Verdict{std::move(residual), on_parts, held};
  }
  KO_TRY(PyObj rules, std::move(judged));
  KO_TRY(std::vector<PyObj> pair, unpack(rules, 2));
  const PyObj &expected = pair[0], &scale = pair[1];
  KO_TRY(PyObj r, cubature_residual(got, expected, scale, PyObj::flt(1e-10)));
  KO_TRY(double residual, py_to_float(r));
  if (residual <= kAcceptResidual || !high_orders) return Verdict{std::move(r), on_parts, held};
  // Where no order resolves fn (sqrt(x) on the face x = 0 of [0, 1]^3),
  // its rules refined where they differ, on cells of the check's own
  // orders; where a face is kinked, where the higher orders gain a few
  // digits a level, before them and after the tanh-sinh product on its
  // shifted lattices.
  auto refined_verdict = [&](Closing closing) -> Result<std::optional<Verdict>> {
    std::optional<double> refined = check_refinement(fn, bounds_list(box), BoxCuts{}, closing);
    if (!refined) return std::optional<Verdict>();
    KO_TRY(PyObj fine, cubature_residual(got, PyObj::flt(*refined), scale, PyObj::flt(1e-10)));
    return std::optional<Verdict>(Verdict{std::move(fine), on_parts, held});
  };
  const bool face_kinked = kinked_on_box_face(e, sides);
  if (face_kinked) {
    for (const Closing closing : {Closing::TanhSinh, Closing::Cells}) {
      KO_TRY(std::optional<Verdict> fine, refined_verdict(closing));
      if (fine) return std::move(*fine);
    }
  }
  KO_TRY(double size, py_to_float(scale));
  PyResult reference = high_order_reference(e, fn, box, size);
  PyResult high = reference.ok() ? cubature_residual(got, *reference, scale, PyObj::flt(1e-10)) : reference;
  if (high.ok() && residual_passes(*high)) return Verdict{std::move(*high), on_parts, held};
  if (!face_kinked) {
    KO_TRY(std::optional<Verdict> fine, refined_verdict(Closing::Cells));
    if (fine) return std::move(*fine);
  }
  KO_TRY(PyObj judged_high, std::move(high));
  return Verdict{std::move(judged_high), on_parts, held};
}

// What the check integrates: an integrand over a box.
struct JudgedBox {
  PyObj e;
  BoxBounds box;
};

// The box integrate_over_box took for the bounds of `box`, each side
// exactly as integrated: a polynomial between the shortest decimals of the bounds
// (exact_rational), any other integrand between the doubles themselves.
struct IntegratedBox {
  BoxBounds box;
  bool polynomial = false;
  bool doubles = true;  // whether the doubles hold every side's ends exactly
  std::vector<std::pair<mpq_class, mpq_class>> sides;
};

Result<IntegratedBox> box_integrated(const PyObj& e, const BoxBounds& box) {
  IntegratedBox taken;
  taken.box = box;
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  KO_TRY(PyObj polynomial, method(e, "is_polynomial", {x, y, z}));
  taken.polynomial = py_truth(polynomial);
  const BoxBounds& b = taken.box;
  for (const auto& [lo, hi] : {std::pair{b.x0, b.x1}, {b.y0, b.y1}, {b.z0, b.z1}}) {
    if (taken.polynomial) {
      KO_TRY(mpq_class l, exact_rational_q(lo));
      KO_TRY(mpq_class h, exact_rational_q(hi));
      taken.doubles = taken.doubles && is_a_double(l) && is_a_double(h);
      taken.sides.emplace_back(std::move(l), std::move(h));
      continue;
    }
    // No side to fold where a bound is not finite.
    std::optional<ExactSides> typed = typed_sides_of({lo, hi});
    if (!typed) {
      taken.sides.clear();
      break;
    }
    taken.sides.push_back(std::move(typed->front()));
  }
  return taken;
}

// The integrand and box the check's rules judge: the integrated box where
// the doubles hold it, else, for a polynomial integrated between the
// shortest decimals of the bounds that the doubles do not hold (a box from
// 1 to 1.0000000000000004 is 4e-16 on a side, its doubles' 4.4e-16), the
// integrand moved onto [0, 1]^3 from that box and multiplied by its
// volume, whose integral there is the one over the box. The value is then
// judged as it is shown: one below the normal doubles is right only to half
// a unit of the subnormals' last place, and divided by a volume of 0.06
// (1e-320 x y z over [0.1, 0.7] x [0.2, 0.3] x [0, 1], shown as 3e-323)
// that error would grow sixteenfold, past the half unit its check allows.
Result<JudgedBox> box_as_integrated(const PyObj& e, const IntegratedBox& taken) {
  if (!taken.polynomial || taken.doubles) return JudgedBox{e, taken.box};
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  PyObj moved = e;
  mpq_class volume = 1;
  const PyObj* vars[] = {&x, &y, &z};
  for (size_t i = 0; i < 3; ++i) {
    const auto& [lo, hi] = taken.sides[i];
    KO_TRY(moved, moved_onto_unit(moved, *vars[i], lo, hi));
    volume *= hi - lo;
  }
  KO_TRY(PyObj size, sym_value_from_rational(volume));
  KO_TRY(PyObj stretched, py_mul(moved, size));
  const PyObj zero = PyObj::flt(0.0), one = PyObj::flt(1.0);
  return JudgedBox{std::move(stretched), BoxBounds{zero, one, zero, one, zero, one}};
}

// The residual of `got` as the integral of e over the box that
// integrate_over_box took for the inputs (e's roots on faces stretched
// away as it stretched them), judged at order 16 (and higher
// where that does not resolve e), and where that does not pass it in its
// own digits, on e folded about the box's middle over [0, 1]^3, where what
// cancels about the middle cancels in the expression itself: x y z + 1
// over [-1e100, 1e100]^3 folds to 8e300, whose parts near 1e400 no rule in
// doubles resolves; where both judge it on the parts, in its own digits
// against the box's rules settled so. A 0 that the fold shows exactly
// (x y z on a symmetric box) passes by that.
PyResult box_residual_on_roads(const PyObj& typed, const BoxBounds& typed_box, const PyObj& got);

PyResult check_box_integral(const PyObj& typed, const PyObj& inputs, const PyObj& got) {
  KO_TRY(BoxBounds typed_box, bounds_of(inputs));
  // An integrand 0 as written passes only 0.
  KO_TRY(IntegrationDomain domain,
         box_domain({{typed_box.x0, typed_box.x1}, {typed_box.y0, typed_box.y1}, {typed_box.z0, typed_box.z1}}));
  KO_TRY(bool written_zero, zero_as_written(typed, domain, "box"));
  if (written_zero) return exact_zero_verdict({got}).residual;
  // Judged across its kinks on the check's own cut, whose pieces are not
  // the procedure's. The box's check as typed judges the value where the
  // cut's does not pass it: the procedure's road over the box as typed,
  // where the cut's refused.
  // Judged through a thin layer the procedure mapped away, whose bend the
  // rules over the box as typed step over as the procedure's did.
  KO_TRY(std::optional<PyObj> layered, mapped_through_thin_layers(typed, domain));
  const std::optional<PyObj> cut =
      layered ? std::nullopt : cut_at_linear_kinks(typed, bounds_list(typed_box), KinkCut::Check);
  // A 0 that the box's symmetry shows passes by that, as the procedure
  // shows it before a map or a cut, whose pieces would leave it to the
  // rules' rounding.
  if ((layered || cut) && got.is(Kind::Float) && got.as_float() == 0) {
    Result<bool> zero = typed_exact_zero(typed, typed_box);
    if (zero.ok() && *zero) return PyObj::flt(0.0);
  }
  if (layered) {
    // Judged without terms 0 by the box's symmetry, as the procedure
    // integrated it.
    if (std::optional<PyObj> rest = box_zero_terms_dropped(typed, typed_box)) return check_box_integral(*rest, inputs, got);
    return or_enclosed_zero(box_residual_on_roads(*layered, unit_box(), got), got, *layered,
                            NamedBox{{"x", "y", "z"}, unit_box_bounds(3)});
  }
  auto on_cut = [&]() -> PyResult {
    if (std::optional<PyResult> exact = exact_residual_over_unit_box(*cut, 3, got)) return std::move(*exact);
    return or_enclosed_zero(box_residual_on_roads(*cut, unit_box(), got), got, *cut,
                            NamedBox{{"x", "y", "z"}, unit_box_bounds(3)});
  };
  // A 0 that balls proved, where the rules resolve nothing, the balls judge.
  auto as_typed = [&] {
    return or_enclosed_zero(box_residual_on_roads(typed, typed_box, got), got, typed,
                            NamedBox{{"x", "y", "z"}, bounds_list(typed_box)});
  };
  if (!cut) return as_typed();
  return residual_by_road(false, on_cut, as_typed);
}

// check_box_integral on the box's own roads.
PyResult box_residual_on_roads(const PyObj& typed, const BoxBounds& typed_box, const PyObj& got) {
  // Judged as the procedure integrated it, where it stretched a root on a
  // face away: the check's own rules over the stretched integrand.
  Result<std::optional<StretchedBox>> found = face_roots_stretched(typed, typed_box);
  // A 0 by the box's symmetry passes where a tip was refused as unmapped.
  if (!found.ok()) {
    Result<bool> zero = typed_exact_zero(typed, typed_box);
    if (got.is(Kind::Float) && got.as_float() == 0 && zero.ok() && *zero) return PyObj::flt(0.0);
    return found.err();
  }
  std::optional<StretchedBox> stretched = std::move(*found);
  // Where the procedure took the typed integrand's roads past a point's
  // map, judged on them: the graded cells and the map refused there
  // already, and their work would leave this check none.
  if (stretched && stretched->point &&
      other_road_taken(typed, bounds_list(typed_box), RoadNote::TypedPastPointMap))
    stretched.reset();
  if (stretched && got.is(Kind::Float) && got.as_float() == 0) {
    Result<bool> zero = typed_exact_zero(typed, typed_box);
    if (zero.ok() && *zero) return PyObj::flt(0.0);
  }
  // A root at a point, which the procedure mapped away, is judged on the
  // typed integrand over cells graded toward the point, which know nothing
  // of the map; where they do not settle, on the mapped integrand.
  if (stretched && stretched->point) {
    KO_TRY(PyObj names, names_xyz());
    KO_TRY(std::optional<PyObj> graded, graded_residual(typed, names, bounds_list(typed_box), *stretched->point, got));
    if (graded) return std::move(*graded);
  }
  const PyObj& e = stretched ? stretched->e : typed;
  KO_TRY(IntegratedBox taken, box_integrated(e, stretched ? stretched->box : typed_box));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj z, sym_z());
  // The fold, or nothing where it refuses (e has no integral the fold
  // could show) or does not fold.
  std::optional<std::optional<PyObj>> fold;
  auto folded = [&]() -> const std::optional<PyObj>& {
    if (!fold) {
      Result<std::optional<PyObj>> attempt = folded_over_box(e, {x, y, z}, taken.sides, "box");
      fold = attempt.ok() ? std::move(*attempt) : std::nullopt;
    }
    return *fold;
  };
  const bool zero = got.is(Kind::Float) && got.as_float() == 0;
  if (zero && folded() && is_exact_zero(*folded())) return PyObj::flt(0.0);
  KO_TRY(JudgedBox judged, box_as_integrated(e, taken));
  auto plain = [&](bool high_orders) { return judged_at_order16(judged.e, judged.box, got, high_orders); };
  auto on_fold = [&]() -> std::optional<Result<Verdict>> {
    if (!folded()) return std::nullopt;
    return judged_at_order16(*folded(), unit_box(), got, true);
  };
  auto own = [&] {
    return own_digits_residual(got, box_in_own_digits(judged.e, bounds_list(judged.box), check_box_orders()));
  };
  return plain_or_folded_residual(plain, on_fold, own);
}

// The parsed components P, Q, R of the field.
Result<std::vector<PyObj>> field_of_texts(const PyObj& P, const PyObj& Q, const PyObj& R) {
  KO_TRY(PyObj parsed, parse_field3(P, Q, R));
  KO_TRY(std::vector<PyObj> pair, unpack(parsed, 2));
  return unpack(pair[0], 3);
}

// The exact divergence of the parsed field, summed in the order P_x, Q_y,
// R_z so that cancelling terms disappear.
PyResult divergence_of(const std::vector<PyObj>& comps) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj d1, sympy("diff", {comps[0], x}));
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj d2, sympy("diff", {comps[1], y}));
  KO_TRY(PyObj s, py_add(d1, d2));
  KO_TRY(PyObj z, sym_z());
  KO_TRY(PyObj d3, sympy("diff", {comps[2], z}));
  return py_add(s, d3);
}

// The box of a face piece: its moved axes [0, 1], the others the box's.
BoxBounds piece_box(const BoxBounds& box, const std::vector<bool>& moved) {
  std::vector<PyObj> b = bounds_list(box);
  for (size_t i = 0; i < 3; ++i)
    if (moved[i]) b[2 * i] = PyObj::flt(0.0), b[2 * i + 1] = PyObj::flt(1.0);
  return {b[0], b[1], b[2], b[3], b[4], b[5]};
}

// Nothing where no factor of e that must not vanish reaches 0 on the box;
// where such factors reach it only as roots on faces, where e is
// integrable (the divergence 1/(2 sqrt(x)) of (sqrt(x), 0, 0) on [0, 1]^3),
// the pieces whose integrals sum to e's (face_root_pieces); else the
// refusal of require_nonvanishing_factors.
Result<std::optional<std::vector<FacePiece>>> face_root_reading(const PyObj& e, const BoxBounds& box) {
  KO_TRY(IntegrationDomain domain, box_domain({{box.x0, box.x1}, {box.y0, box.y1}, {box.z0, box.z1}}));
  auto plain = require_nonvanishing_factors(e, domain, "box");
  if (plain.ok()) return std::optional<std::vector<FacePiece>>();
  std::vector<std::pair<mpq_class, mpq_class>> sides;
  for (const auto& [lo, hi] : {std::pair{box.x0, box.x1}, {box.y0, box.y1}, {box.z0, box.z1}}) {
    KO_TRY(mpq_class l, exact_rational_q(lo));
    KO_TRY(mpq_class h, exact_rational_q(hi));
    sides.emplace_back(std::move(l), std::move(h));
  }
  std::optional<std::vector<FacePiece>> pieces = face_root_pieces(e, sides);
  if (!pieces) return std::move(plain).err();
  return pieces;
}

// A check's reference for F (e compiled) over a face piece: where e is
// kinked on a face, the tanh-sinh product on the lattices halfway between
// the procedure's, before the check's own orders that agree; the other way
// round elsewhere; the refinement on cells of the check's orders last.
std::optional<double> piece_reference(const PyObj& e, const PyObj& F, const BoxBounds& box, double scale) {
  const std::vector<PyObj> bounds = bounds_list(box);
  auto orders = [&]() -> std::optional<double> {
    PyResult settled = settled_check_reference(rule3_fn(F, box_tuple(box), false), check_box_orders(), scale);
    Result<double> v = settled.ok() ? py_to_float(*settled) : Result<double>(settled.err());
    return v.ok() ? std::optional<double>(*v) : std::nullopt;
  };
  auto tanh_sinh = [&] { return check_refinement(F, bounds, BoxCuts{}, Closing::TanhSinh); };
  Result<std::vector<std::pair<double, double>>> sides = double_sides(box);
  const bool face_kinked = sides.ok() && kinked_on_box_face(e, *sides);
  std::optional<double> part = face_kinked ? tanh_sinh() : orders();
  if (!part) part = face_kinked ? orders() : tanh_sinh();
  if (!part) part = check_refinement(F, bounds, BoxCuts{}, Closing::Cells);
  return part;
}

// The residual of `got` against the sum of the pieces' references
// (piece_reference), on the scale of their order-16 rules of |e|;
// unverified where one does not settle.
PyResult residual_over_pieces(const std::vector<FacePiece>& pieces, const BoxBounds& box, const PyObj& got) {
  KO_TRY(PyObj names, names_xyz());
  double reference = 0, scale = 0;
  for (const FacePiece& p : pieces) {
    const BoxBounds piece = piece_box(box, p.moved);
    KO_TRY(PyObj F, compile_holding_digits(p.e, names, bounds_list(piece)));
    KO_TRY(PyObj size, gl_rule3(abs3_fn(F), box_tuple(piece), PyObj::integer(16)));
    KO_TRY(double s, py_to_float(size));
    const std::optional<double> part = piece_reference(p.e, F, piece, s);
    if (!part) return hw::err_unverified();
    reference += *part;
    scale += s;
  }
  return cubature_residual(got, PyObj::flt(reference), PyObj::flt(scale), PyObj::flt(1e-10));
}

// The flux as the sum of the pieces' integrals over the box (a single
// piece's value as its road shows it, one beyond the doubles too).
PyResult flux_over_pieces(const std::vector<FacePiece>& pieces, const BoxBounds& box) {
  std::optional<PyObj> flux;
  for (const FacePiece& p : pieces) {
    KO_TRY(PyObj part, integrate_over_box(p.e, piece_box(box, p.moved), "the flux", pieces.size() == 1));
    if (flux) {
      KO_TRY(part, py_add(*flux, part));
    }
    flux = std::move(part);
  }
  return std::move(*flux);
}

// The field's normal component on each of the box's six faces, compiled
// in the face's two other variables, with the face's sides and the sign
// that makes it outward.
struct Face {
  PyObj F, a, b, lo, hi;
  double sign;
};
Result<std::vector<Face>> faces_of(const std::vector<PyObj>& field, const BoxBounds& box) {
  const std::vector<PyObj> bounds = bounds_list(box);
  static const char* const kVars[] = {"x", "y", "z"};
  std::vector<Face> faces;
  for (size_t axis = 0; axis < 3; ++axis) {
    const size_t u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    KO_TRY(PyObj symbol, axis == 0 ? sym_x() : axis == 1 ? sym_y() : sym_z());
    for (const int side : {1, 0}) {
      KO_TRY(PyObj at, exact_rational(bounds[2 * axis + side]));
      KO_TRY(PyObj on_face, method(field[axis], "subs", {symbol, at}));
      KO_TRY(PyObj F, compile_double(on_face, names_of({kVars[u], kVars[v]})));
      faces.push_back(Face{std::move(F), bounds[2 * u], bounds[2 * u + 1], const_fn(bounds[2 * v]),
                           const_fn(bounds[2 * v + 1]), side == 1 ? 1.0 : -1.0});
    }
  }
  return faces;
}

// The outward flux through the faces by the n-point product rule in doubles
// over each, or where `absolute`, the sum of the same rules of |F . n|.
Result<double> faces_rule(const std::vector<Face>& faces, int64_t n, bool absolute) {
  std::vector<double> terms;
  for (const Face& f : faces) {
    const PyObj order = PyObj::integer(n);
    KO_TRY(PyObj v, py_call(rule2_fn(f.F, f.a, f.b, f.lo, f.hi, absolute), PyArgs(&order, 1)));
    KO_TRY(double d, py_to_float(v));
    terms.push_back(absolute ? d : f.sign * d);
  }
  return fsum_doubles(terms);
}

// The residual of a flux through the box of a field whose divergence is 0
// as written: only 0 passes, and the faces' flux by the 16- and 32-point
// rules is weighed against the size of their parts (zero_witness), which a
// field with a pole inside the box would not pass (a charge's flux is
// 4 pi); where the rules tell nothing, the 0 stands on the divergence as
// written.
PyResult zero_flux_residual(const std::vector<PyObj>& field, const BoxBounds& box, const PyObj& got) {
  const Verdict zero = exact_zero_verdict({got});
  if (!residual_passes(zero.residual)) return zero.residual;
  const Result<std::optional<double>> faces = [&]() -> Result<std::optional<double>> {
    KO_TRY(std::vector<Face> on, faces_of(field, box));
    KO_TRY(double size, faces_rule(on, 16, true));
    KO_TRY(double coarse, faces_rule(on, 16, false));
    KO_TRY(double fine, faces_rule(on, 32, false));
    // The faces' parts where their own values are only the rounding of
    // parts that cancel (x (sin(x)^2 + cos(x)^2 - 1) on x = 1).
    using Sides = std::vector<std::pair<double, double>>;
    KO_TRY(Sides sides, double_sides(box));
    double parts = 0;
    for (size_t axis = 0; axis < 3; ++axis) {
      const std::optional<double> largest = largest_terms_size(field[axis], {"x", "y", "z"}, sides);
      if (!largest) return std::optional<double>();
      double face = 2;
      for (size_t j = 0; j < 3; ++j)
        if (j != axis) face *= sides[j].second - sides[j].first;
      parts += *largest * face;
    }
    return zero_witness(coarse, fine, std::max(size, parts));
  }();
  if (!faces.ok() || !*faces) return zero.residual;
  return PyObj::flt(**faces);
}

}  // namespace

// ---- Triple integral -------------------------------------------------------------

PyResult triple_integral_box(PyArgs args) {
  const BoxBounds box = bounds_of(args, 1);
  KO_CHECK(require_box(box));
  KO_TRY(PyObj names, names_xyz());
  KO_TRY(PyObj e, parse_squares_read(args[0], names));
  KO_TRY(PyObj value, integrate_over_box(e, box, "the integral"));
  return dict({{"integral", std::move(value)}});
}

PyResult residual_triple_integral_box(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj names, names_xyz());
  KO_TRY(PyObj e, parse_squares_read(f, names));
  KO_TRY(PyObj got, item(outputs, "integral"));
  return check_box_integral(e, inputs, got);
}

// ---- Divergence theorem ----------------------------------------------------------

PyResult divergence_theorem_box(PyArgs args) {
  const BoxBounds box = bounds_of(args, 3);
  KO_CHECK(require_box(box));
  KO_TRY(std::vector<PyObj> field, field_of_texts(args[0], args[1], args[2]));
  // Nor does the theorem hold for a field with a pole on the box, whose
  // divergence may have none (the field x/r^3, y/r^3, z/r^3 of a charge
  // at the origin has the divergence 0 wherever it has one), or with no
  // real value there, whose divergence may have one (x (sin(y)^2 +
  // cos(y)^2 - 1) sqrt(-z) has the divergence 0 as written).
  KO_TRY(IntegrationDomain domain, box_domain({{box.x0, box.x1}, {box.y0, box.y1}, {box.z0, box.z1}}));
  for (const PyObj& component : field) KO_CHECK(require_real_as_written(component, domain, "box"));
  KO_TRY(PyObj div, divergence_of(field));
  // A divergence 0 as written (the charge's field away from the charge)
  // makes the flux an exact 0; its check weighs the faces' integrals
  // against it.
  KO_TRY(bool written_zero, zero_as_written(div, domain, "box"));
  if (written_zero) return dict({{"flux", PyObj::flt(0.0)}});
  KO_TRY(std::optional<std::vector<FacePiece>> pieces, face_root_reading(div, box));
  if (!pieces) {
    KO_TRY(PyObj flux, integrate_over_box(div, box, "the flux"));
    return dict({{"flux", std::move(flux)}});
  }
  PyResult flux = flux_over_pieces(*pieces, box);
  // Where a piece's rules do not settle, the box's own roads on the whole
  // divergence, as the triple integral takes them; where those refuse too,
  // the pieces' words stand.
  bool whole_box = false;
  if (!flux.ok() && is_not_settled(flux.err())) {
    PyResult whole = within_share_of_work_left([&] { return integrate_over_box(div, box, "the flux"); });
    whole_box = whole.ok();
    if (whole_box) flux = std::move(whole);
  }
  note_road_taken(div, bounds_list(box), whole_box);
  KO_TRY(PyObj value, std::move(flux));
  return dict({{"flux", std::move(value)}});
}

PyResult residual_divergence_theorem_box(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj P, item(inputs, "P"));
  KO_TRY(PyObj Q, item(inputs, "Q"));
  KO_TRY(PyObj R, item(inputs, "R"));
  KO_TRY(std::vector<PyObj> field, field_of_texts(P, Q, R));
  KO_TRY(PyObj div, divergence_of(field));
  KO_TRY(PyObj got, item(outputs, "flux"));
  KO_TRY(BoxBounds box, bounds_of(inputs));
  // A divergence that is 0 as it stands passes 0 on the box's check, as
  // it did; one 0 once multiplied out is witnessed by the faces.
  if (!py_eq(div, PyObj::integer(0))) {
    KO_TRY(IntegrationDomain domain, box_domain({{box.x0, box.x1}, {box.y0, box.y1}, {box.z0, box.z1}}));
    KO_TRY(bool written_zero, zero_as_written(div, domain, "box"));
    if (written_zero) return zero_flux_residual(field, box, got);
  }
  KO_TRY(std::optional<std::vector<FacePiece>> pieces, face_root_reading(div, box));
  if (!pieces) return check_box_integral(div, inputs, got);
  // The pieces' check, and the box's check of the whole divergence, which
  // judges the values the box's roads give: the one of the road the
  // procedure took first.
  auto on_pieces = [&] { return residual_over_pieces(*pieces, box, got); };
  auto whole = [&] { return check_box_integral(div, inputs, got); };
  return residual_by_road(other_road_taken(div, bounds_list(box)), on_pieces, whole);
}

}  // namespace ko::calculus
