// Roots whose base vanishes at one point of a box or rectangle (a corner,
// an edge, a point inside): the map that takes them away, the exact point
// of a base that touches 0 there alone, the check's cells graded toward
// the point, and the values every capability that integrates such a root
// shows, each the double nearest the integral. References by mpmath's
// tanh-sinh rule split at the point, at 24 to 34 digits, or closed forms
// (the mean distance from a corner of the unit cube is sqrt(3)/4 - pi/24 +
// log(2 + sqrt(3))/2).
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/graded_cells.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/point_roots.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/sym_bridge.h"
#include "solve_request_util.h"
#include "sym/values.h"

using namespace ko;
using namespace ko::calculus;

namespace {

using Sides = std::vector<std::pair<mpq_class, mpq_class>>;

PyObj parsed(const char* f, size_t axes) {
  const PyObj names = axes == 2 ? *names_xy() : *names_xyz();
  return *steps::parse(py_str_new(f), names);
}

// The product Gauss-Legendre rule of `order` points a side of e over the
// box of `sides`, in doubles.
double rule_over(const PyObj& e, const Sides& sides, int64_t order) {
  const PyObj names = sides.size() == 2 ? *names_xy() : *names_xyz();
  const PyObj F = *compile_double(e, names);
  std::vector<std::pair<PyObj, PyObj>> box;
  std::vector<PyObj> orders;
  for (const auto& [lo, hi] : sides) {
    box.emplace_back(PyObj::flt(lo.get_d()), PyObj::flt(hi.get_d()));
    orders.push_back(PyObj::integer(order));
  }
  return gl_rule_by_axis(F, box, orders)->as_float();
}

const Sides kSquare = {{0, 1}, {0, 1}};
const Sides kCube = {{0, 1}, {0, 1}, {0, 1}};

// The map takes the point apart (moved axes, the point, exactly) into an
// integrand smooth on its box, whose integral is the typed one's: a
// product rule of 40 points a side (24 in a box) holds it to 1e-14, where
// over the typed box it would not (a wrong part, derivative or stretch
// shows here). Nothing where the root vanishes along a line, where another
// root vanishes elsewhere on the box, where a part's base is not positive
// once its power of t is out (sqrt(x + y^2) at the corner), or where a log
// meets the point.
TEST(PointRoots, MapLeavesASmoothIntegrandWithTheSameIntegral) {
  struct Row {
    const char* f;
    Sides sides;
    std::vector<bool> moved;  // empty: no map
    std::vector<mpq_class> point;
    double integral;
  };
  const Row rows[] = {
      {"sqrt(x^2 + y^2)", kSquare, {true, true}, {0, 0}, 0.7651957164642127},
      {"sqrt((x - 0.3)^2 + (y - 0.6)^2)", kSquare, {true, true}, {mpq_class(3, 10), mpq_class(3, 5)},
       0.42617938097432473},
      // The base's quotient 1 - u + u^2 on the parts where x and y differ
      // in sign: positive, though not term by term.
      {"sqrt(x^2 + x*y + y^2)", {{-1, 1}, {-1, 1}}, {true, true}, {0, 0}, 2.9985161615316462},
      // t^(1/2) left on the face t = 0, stretched away.
      {"(x^2 + y^2)^(1/4)", kSquare, {true, true}, {0, 0}, 0.8558161189830346},
      {"sqrt(x^2 + y^2 + z^2)", kCube, {true, true, true}, {0, 0, 0}, 0.9605919564550529},
      {"sqrt(x + y + z)", kCube, {true, true, true}, {0, 0, 0}, 1.2056568615166023},
      // Along an edge of a box: the point on x and y alone.
      {"sqrt(x^2 + y^2)*z", {{-1, 1}, {-1, 1}, {0, 2}}, {true, true, false}, {0, 0, 0}, 6.1215657317137016},
      {"x^2*sqrt(x^2 + y^2 + z^2)", {{-1, 2}, {-1, 1}, {0, 1}}, {true, true, true}, {0, 0, 0}, 9.883172525460435},
      {"sqrt((x - y)^2 + z^2)", kCube, {}, {}, NAN},
      {"sqrt(x^2 + y^2)*sqrt(1 - x)", kSquare, {}, {}, NAN},
      {"sqrt(x + y^2)", kSquare, {}, {}, NAN},
      {"sqrt(x^2 + y^2 + 1)", kSquare, {}, {}, NAN},
      {"sqrt(x^2 - y^2)", kSquare, {}, {}, NAN},
      {"sqrt(x^2 + y^2)*log(x^2 + y^2)", kSquare, {}, {}, NAN},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    const std::optional<PointRootMap> map = point_root_map(parsed(r.f, r.sides.size()), r.sides);
    if (r.moved.empty()) {
      EXPECT_FALSE(map.has_value()) << sym_value_to_str(map->e);
      continue;
    }
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->moved, r.moved);
    EXPECT_EQ(map->point.axes, r.moved);
    for (size_t i = 0; i < r.point.size(); ++i) {
      if (r.moved[i]) {
        EXPECT_EQ(map->point.at[i], r.point[i]);
      }
    }
    Sides box = r.sides;
    for (size_t i = 0; i < box.size(); ++i)
      if (r.moved[i]) box[i] = {0, 1};
    const double value = rule_over(map->e, box, box.size() == 2 ? 40 : 24);
    EXPECT_NEAR(value, r.integral, 1e-14 * std::fabs(r.integral)) << sym_value_to_str(map->e);
  }
}

// The exact point where a root's base touches 0 alone, which a sampled
// grid steps over off its points; none where the base vanishes along a
// line or changes sign, or holds fewer axes than the box.
TEST(PointRoots, LoneZeroIsFoundExactly) {
  struct Row {
    const char* g;
    Sides sides;
    std::vector<mpq_class> point;  // empty: none
  };
  const Row rows[] = {
      {"x^2 + y^2", {{-1, 1}, {-1, 2}}, {0, 0}},
      {"sqrt((x - 0.3)^2 + (y - 0.7)^2)", kSquare, {mpq_class(3, 10), mpq_class(7, 10)}},
      {"(x - 0.25)^4 + 2*(y + 0.5)^4 + (z - 1)^4", {{0, 1}, {-1, 0}, {0, 2}},
       {mpq_class(1, 4), mpq_class(-1, 2), mpq_class(1)}},
      {"(x - y)^2", kSquare, {}},
      {"x^2 - y^2", kSquare, {}},
      {"x^2 + y^2 + 1", kSquare, {}},
      {"x^2 + y^2", kCube, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.g);
    const std::optional<std::vector<mpq_class>> at =
        lone_zero(sym::expr_of(parsed(r.g, r.sides.size())), r.sides);
    if (r.point.empty()) {
      EXPECT_FALSE(at.has_value());
      continue;
    }
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, r.point);
  }
}

// The check's reference on the typed integrand, graded toward the point:
// within 1e-14 of the integral where a product rule over the whole box is
// some 1e-7 off, and its residual passes the nearest double and fails a
// value 1e-7 off, as a map with a wrong part would give.
TEST(PointRoots, GradedCellsSeeThePoint) {
  struct Row {
    const char* f;
    Sides sides;
    std::vector<mpq_class> point;
    double integral;
  };
  const Row rows[] = {
      {"sqrt(x^2 + y^2)", kSquare, {0, 0}, 0.7651957164642127},
      {"sqrt((x - 0.3)^2 + (y - 0.6)^2)", kSquare, {mpq_class(3, 10), mpq_class(3, 5)}, 0.42617938097432473},
      {"x^2/sqrt(x^2 + y^2)", {{-1, 1}, {-1, 2}}, {0, 0}, 1.9350998180910035},
      {"sqrt(x^2 + y^2 + z^2)", kCube, {0, 0, 0}, 0.9605919564550529},
      {"(x^2 + y^2 + z^2)^(1/4)", kCube, {0, 0, 0}, 0.9681103529911047},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    const PyObj e = parsed(r.f, r.sides.size());
    const PyObj names = r.sides.size() == 2 ? *names_xy() : *names_xyz();
    std::vector<PyObj> bounds;
    RootPoint point{std::vector<bool>(r.sides.size(), true), r.point};
    for (const auto& [lo, hi] : r.sides) {
      bounds.push_back(PyObj::flt(lo.get_d()));
      bounds.push_back(PyObj::flt(hi.get_d()));
    }
    const std::optional<std::pair<double, double>> graded =
        graded_toward_point(*compile_double(e, names), bounds, point);
    ASSERT_TRUE(graded.has_value());
    EXPECT_NEAR(graded->first, r.integral, 1e-14 * r.integral);
    const std::optional<PyObj> right = *graded_residual(e, names, bounds, point, PyObj::flt(r.integral));
    const std::optional<PyObj> off = *graded_residual(e, names, bounds, point, PyObj::flt(r.integral * (1 + 1e-7)));
    ASSERT_TRUE(right && off);
    EXPECT_EQ(right->as_float(), 0);
    EXPECT_GT(off->as_float(), 1e-9);
  }
}

// Every capability that integrates such a root over a rectangle or box
// shows the double nearest the integral: corners, edges and points inside,
// other radii, powers and factors, typed decimal sides, the area of a
// graph, Green's theorem, the divergence theorem and a region's strip.
// Before, the box's corner was 185 units off in its last place, [-1, 1]^3
// was refused, and the others were up to 164 units off, refused as not
// settling, or refused as not continuous where the root's removable point
// lay off the grid.
TEST(PointRoots, IntegralsOfRootsAtAPointKeepEveryDigit) {
  struct Case {
    const char* key;
    const char* output;
    const char* inputs;
    double value;
  };
  const Case cases[] = {
      {"triple_integral_box", "integral",
       R"j({"f": "sqrt(x^2 + y^2 + z^2)", "x0": 0, "x1": 1, "y0": 0, "y1": 1, "z0": 0, "z1": 1})j",
       0.9605919564550529},
      {"triple_integral_box", "integral",
       R"j({"f": "sqrt(x^2 + y^2 + z^2)", "x0": -1, "x1": 1, "y0": -1, "y1": 1, "z0": -1, "z1": 1})j",
       7.684735651640423},
      {"triple_integral_box", "integral",
       R"j({"f": "sqrt(x^2 + y^2 + z^2)", "x0": 0, "x1": 2, "y0": 0, "y1": 1, "z0": 0, "z1": 3})j",
       12.211945344431966},
      {"triple_integral_box", "integral",
       R"j({"f": "sqrt((x - 0.5)^2 + (y - 0.25)^2 + (z - 0.75)^2)", "x0": 0, "x1": 1, "y0": 0, "y1": 1, "z0": 0, "z1": 1})j",
       0.576034353750544},
      {"triple_integral_box", "integral",
       R"j({"f": "(x^2 + y^2 + z^2)^(1/4)", "x0": 0, "x1": 1, "y0": 0, "y1": 1, "z0": 0, "z1": 1})j",
       0.9681103529911047},
      {"triple_integral_box", "integral",
       R"j({"f": "sqrt(x^2 + y^2)*z", "x0": -1, "x1": 1, "y0": -1, "y1": 1, "z0": 0, "z1": 2})j",
       6.1215657317137016},
      {"triple_integral_box", "integral",
       R"j({"f": "z*sqrt(x^2 + y^2 + z^2)", "x0": 0, "x1": 1.5, "y0": 0, "y1": 2.5, "z0": 0, "z1": 0.5})j",
       0.7541070813057091},
      {"double_integral_rectangle", "integral",
       R"j({"f": "sqrt((x - 0.3)^2 + (y - 0.6)^2)", "a": 0, "b": 1, "c": 0, "d": 1})j", 0.42617938097432473},
      {"double_integral_rectangle", "integral",
       R"j({"f": "sqrt(x^2 + y^2)", "a": -0.5, "b": 1.5, "c": -0.25, "d": 0.75})j", 1.5095750205269607},
      {"double_integral_rectangle", "integral",
       R"j({"f": "sqrt((x - 0.3)^2 + (y - 0.45)^2)*y", "a": -0.3, "b": 0.7, "c": -0.45, "d": 0.55})j",
       -0.035521171338322166},
      {"double_integral_rectangle", "integral",
       R"j({"f": "x^2/sqrt(x^2 + y^2)", "a": -1, "b": 1, "c": -1, "d": 2})j", 1.9350998180910035},
      {"surface_area_graph", "surface_area", R"j({"f": "(x^2 + y^2)^(3/4)", "a": 0, "b": 1, "c": 0, "d": 1})j",
       1.6372925958407005},
      {"greens_theorem", "double_integral",
       R"j({"P": "-y*sqrt(x^2 + y^2)", "Q": "0", "a": -1, "b": 1, "c": -1, "d": 2})j", 10.617417704869045},
      // The divergence sqrt(r^2) + x^2/sqrt(r^2) of x r: four thirds of the
      // mean distance from a corner; it was refused as not settling.
      {"divergence_theorem_box", "flux",
       R"j({"P": "x*sqrt(x^2 + y^2 + z^2)", "Q": "0", "R": "0", "x0": 0, "x1": 1, "y0": 0, "y1": 1, "z0": 0, "z1": 1})j",
       1.280789275273404},
      // The strip of a region between y = 0 and y = 1 - x, whose corner at
      // the origin the map takes: it was 164 units off.
      {"double_integral_region", "integral", R"j({"f": "sqrt(x^2 + y^2)", "a": 0, "b": 1, "g1": "0", "g2": "1 - x"})j",
       0.27053754002337177},
      // A narrow peak beside the root, which the map's pieces shear: the
      // typed integrand's roads take it, judged by their own check, within
      // the work the map would otherwise have spent first.
      {"double_integral_rectangle", "integral",
       R"j({"f": "sqrt(x^2 + y^2)*exp(-100000*((x-0.3)^2+(y-0.3)^2))", "a": -1, "b": 1, "c": -1, "d": 1})j",
       1.3328833935883133e-05},
      {"double_integral_rectangle", "integral",
       R"j({"f": "sqrt(x^2 + y^2)*exp(-1000*((x-0.3)^2+(y-0.3)^2))", "a": -1, "b": 1, "c": -1, "d": 1})j",
       0.0013347173736317755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    const solvetest::Solved s = solvetest::solve(c.key, c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, c.output), c.value);
  }
}

// Where the box's map refuses within its work (a narrow peak beside the
// root), the typed integrand's roads give the value and their own check
// judges it, rather than the graded cells and the map's check that refused
// already and would leave it no work.
TEST(PointRoots, AMapThatRefusesLeavesTheTypedRoadsAndTheirCheck) {
  const solvetest::Solved s = solvetest::solve(
      "triple_integral_box",
      R"j({"f": "sqrt(x^2 + y^2 + z^2)*exp(-1000*((x-0.3)^2+(y-0.3)^2+(z-0.3)^2))", )j"
      R"j("x0": -1, "x1": 1, "y0": -1, "y1": 1, "z0": -1, "z1": 1})j");
  ASSERT_EQ(s.outcome, "SOLVED") << s.message;
  // The peak's mass times its distance from the root, within a part in 10^3.
  EXPECT_NEAR(solvetest::output_number(s, "integral"), 9.1666e-05, 1e-7);
}

}  // namespace
