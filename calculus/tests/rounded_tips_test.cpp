// Roots whose base only nearly vanishes at one point of a large
// rectangle (sqrt(1 + x^2 + y^2) over [0, 1e6]^2, a cone's tip rounded
// within a millionth of its side): the map that takes the tip and its
// layer apart, where it applies and where it leaves the roads as typed,
// and the values shown, each the double nearest the integral or a refusal
// in words. References by mpmath at 40 digits: the rectangle split at the
// tip, each part's pyramids with the radial integral in closed form (or
// the inner integral in closed form and the outer by tanh-sinh).
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capability_test_util.h"
#include "engine/sample_solve.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/point_roots.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "solve_request_util.h"

using namespace ko;
using namespace ko::calculus;

namespace {

using Sides = std::vector<std::pair<mpq_class, mpq_class>>;

PyObj parsed(const char* f) { return *steps::parse(py_str_new(f), *names_xy()); }

// An integrand or a graph over the rectangle of `sides` (its JSON
// members), and the double nearest what the request asks.
struct Case {
  const char* f;
  const char* sides;
  double value;
};

// Each case solved by `key`, its output `name` the double expected.
template <size_t N>
void expect_nearest_doubles(const char* key, const char* name, const Case (&cases)[N]) {
  for (const Case& c : cases) {
    const std::string inputs = std::string(R"j({"f": ")j") + c.f + "\", " + c.sides + "}";
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve(key, inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, name), c.value);
  }
}

// The map takes a rounded tip where its layer is a tenth of the rectangle
// or thinner, at the base's least (off the origin, inside), marked
// rounded where thinner than a thousandth, so that no road as typed
// stands in for it; nothing for an everyday rectangle whose base rises
// little over it, a tip wider than a tenth, a saddle with no least, or a
// tip whose layer is thin over only some of a part.
TEST(RoundedTips, MapTakesTipsWithinATenthOfTheSide) {
  struct Row {
    const char* f;
    Sides sides;
    std::optional<std::vector<mpq_class>> point;
    bool rounded = false;
  };
  const Row rows[] = {
      {"sqrt(1 + x^2 + y^2)", {{0, 1000000}, {0, 1000000}}, std::vector<mpq_class>{0, 0}, true},
      {"sqrt(2 + (x - 3)^2 + (y + 1)^2)", {{-1000000, 1000000}, {-1000000, 1000000}}, std::vector<mpq_class>{3, -1},
       true},
      // Its layer is 7e-4 of the side: thin against the whole, though not
      // against every point of a part, where the map once left it.
      {"sqrt(1 + x^2 + y^2)", {{0, 1000}, {0, 1000}}, std::vector<mpq_class>{0, 0}, true},
      // Layers of 7e-3 and 0.07 of the side, which the rules as typed stand
      // in for where the map cannot be made.
      {"sqrt(1 + x^2 + y^2)", {{0, 100}, {0, 100}}, std::vector<mpq_class>{0, 0}, false},
      {"sqrt(1 + x^2 + y^2)", {{-10, 10}, {-10, 10}}, std::vector<mpq_class>{0, 0}, false},
      {"sqrt(1 + x^2 + y^2)", {{0, 3}, {0, 3}}, std::nullopt},
      // A log's layer is left to the roads as typed.
      {"log(1/100000000000000000000 + x^2 + y^2)", {{0, 1}, {0, 1}}, std::nullopt},
      {"sqrt(1 + x^2 + y^2)", {{0, 1}, {0, 1}}, std::nullopt},
      {"sqrt(1/1000000000000 + x^2 - y^2)", {{0, 1}, {0, 1}}, std::nullopt},
      // Its part [0, 1] x [1, 1000] is a thousand times longer than wide.
      {"sqrt(1 + (x - 1)^2 + (y - 1)^2)", {{0, 1000}, {0, 1000}}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    const Result<std::optional<PointRootMap>> mapped = rounded_tip_map(parsed(r.f), r.sides);
    ASSERT_TRUE(mapped.ok());
    ASSERT_EQ(mapped->has_value(), r.point.has_value());
    if (!r.point) continue;
    EXPECT_TRUE((*mapped)->point.tip);
    EXPECT_EQ((*mapped)->point.rounded, r.rounded);
    EXPECT_EQ((*mapped)->point.at, *r.point);
    EXPECT_EQ((*mapped)->moved, std::vector<bool>(2, true));
  }
}

// Each the double nearest the integral. Before, the cone's tip rounded
// within a millionth of [0, 1e6]^2 was 165 units off in its last place
// and passed its check, the tips inside and off the origin were refused, the powers 1/3 and -1/2 refused, the
// smooth factors some 1e-14 off; a thin layer whose width depends on the
// other variable (sqrt(x^2 (y^2 + 1) + 1e-10)) was refused, its width's
// balls too wide.
TEST(RoundedTips, RectanglesShowTheirNearestDouble) {
  const Case cases[] = {
      {"sqrt(1 + x^2 + y^2)", R"j("a": 0, "b": 1000000, "c": 0, "d": 1000000)j", 7.65195716465094e+17},
      {"sqrt(1 + x^2 + y^2)", R"j("a": 0, "b": 10000, "c": 0, "d": 10000)j", 765195725277.4249},
      {"sqrt(1 + x^2 + y^2)", R"j("a": 0, "b": 10000000000, "c": 0, "d": 10000000000)j", 7.651957164642127e+29},
      {"sqrt(1 + x^2 + y^2)", R"j("a": -1000000, "b": 1000000, "c": -1000000, "d": 1000000)j",
       3.060782865860376e+18},
      {"sqrt(2 + (x - 3)^2 + (y + 1)^2)", R"j("a": -1000000, "b": 1000000, "c": -1000000, "d": 1000000)j",
       3.0607828658815293e+18},
      {"sqrt(2 + (x - 3)^2 + (y + 1)^2)", R"j("a": 3, "b": 1000000, "c": -1, "d": 1000000)j", 7.651934208789902e+17},
      {"(1 + x^2 + y^2)^(1/3)", R"j("a": 0, "b": 1000000, "c": 0, "d": 1000000)j", 8211058744344341.0},
      {"(1 + x^2 + y^2)^(-1/2)", R"j("a": 0, "b": 1000000, "c": 0, "d": 1000000)j", 1762745.6032434665},
      {"sqrt(1 + x^2 + x*y + 3*y^2)", R"j("a": 0, "b": 100000, "c": -100000, "d": 100000)j", 2124522356122752.2},
      {"sqrt(1e-10 + x^2 + y^2)", R"j("a": -1, "b": 1, "c": -2, "d": 1)j", 6.276258761896903},
      {"sqrt(1 + x^2 + y^2)*cos(y/1000000)", R"j("a": 0, "b": 1000000, "c": 0, "d": 1000000)j",
       6.165845470351078e+17},
      {"sqrt(1 + x^2 + y^2)*(1 + x/1000000)", R"j("a": 0, "b": 1000000, "c": 0, "d": 1000000)j",
       1.2045130372016801e+18},
      // Its power 3/2 leaves a layer no double sees: the point's map alone.
      {"(1 + x^2 + y^2)^(3/2)", R"j("a": 0, "b": 1000000, "c": 0, "d": 1000000)j", 6.271807848846625e+29},
      {"sqrt(x^2*(y^2 + 1) + 1/10000000000)", R"j("a": 0, "b": 1, "c": 0, "d": 1)j", 0.5738967879134173},
      // Tips a hundredth of the side to a thousandth, which the rules as
      // typed settled a unit or more off (-1, +1, -72, +2, +1, -1 in the
      // last place): the map takes them too.
      {"sqrt(1 + x^2 + y^2)", R"j("a": 0, "b": 100, "c": 0, "d": 100)j", 765283.3319918815},
      {"sqrt(1 + x^2 + y^2)", R"j("a": 0, "b": 1000, "c": 0, "d": 1000)j", 765196597.3143777},
      {"(1 + x^2 + y^2)^(1/3)", R"j("a": 0, "b": 300, "c": 0, "d": 300)j", 3311774.361492384},
      {"(1 + x^2 + y^2)^(3/2)", R"j("a": 0, "b": 300, "c": 0, "d": 300)j", 1524080297891.453},
      {"sqrt(1 + x^2 + y^2)", R"j("a": -300, "b": 300, "c": -300, "d": 300)j", 82642192.9344013},
      {"(1 + x^2 + y^2)^(-1/2)", R"j("a": 0, "b": 1000, "c": 0, "d": 1000)j", 1761.177084818925},
      // Off the centre, a thin tip whose roads spent half the map's share
      // of the work, which left its pass to the nearest double none.
      {"(1 + x^2 + y^2)^(-1/2)", R"j("a": -750, "b": 3000, "c": -1000, "d": 1500)j", 9725.255632031254},
      // A tip as wide as a tenth of the side the rules as typed settle.
      {"sqrt(1 + x^2 + y^2)", R"j("a": 0, "b": 3, "c": 0, "d": 3)j", 22.838853625504253},
  };
  expect_nearest_doubles("double_integral_rectangle", "integral", cases);
}

// A surface whose area element is a rounded tip (the paraboloid's
// sqrt(1 + 4 x^2 + 4 y^2)) takes the rectangle's roads, which map it,
// before its own orders, which settled these 1 to 56 units off and, over
// [0, 1000]^2, left the map's pass after them too little work to mend it.
TEST(RoundedTips, SurfacesOverTipsShowTheirNearestDouble) {
  const Case cases[] = {
      {"x^2 + y^2", R"j("a": 0, "b": 1000, "c": 0, "d": 1000)j", 1530391873.4843414},
      {"x^2 + y^2", R"j("a": -100, "b": 100, "c": -100, "d": 100)j", 6121741.48371621},
      {"x*y", R"j("a": 0, "b": 1000, "c": 0, "d": 1000)j", 765196597.3143777},
      {"x^2 + 2*y^2", R"j("a": 0, "b": 300, "c": 0, "d": 300)j", 64069299.097243056},
      {"3*(x^2 + y^2)", R"j("a": 0, "b": 100, "c": 0, "d": 100)j", 4591188.973808833},
      // Its tip wider than a tenth of the side: its own road, as before.
      {"x^2 + y^2", R"j("a": 0, "b": 3, "c": 0, "d": 3)j", 42.51906690579428},
  };
  expect_nearest_doubles("surface_area_graph", "surface_area", cases);
}

// A box's rules over the map settle short of the last digits: its tip is
// refused in words where the layer's effect shows in a double (it was 400
// units off for [0, 1e4]^3, and [0, 1e3]^3 20 thousand), and left to the
// roads as typed where it does not, which show the power 3/2's nearest
// double as before.
TEST(RoundedTips, BoxesRefuseTipsTheyCannotSettle) {
  const char* refused[] = {
      R"j({"f": "sqrt(1 + x^2 + y^2 + z^2)", "x0": 0, "x1": 10000, "y0": 0, "y1": 10000, "z0": 0, "z1": 10000})j",
      R"j({"f": "sqrt(1 + x^2 + y^2 + z^2)", "x0": 0, "x1": 1000, "y0": 0, "y1": 1000, "z0": 0, "z1": 1000})j",
      R"j({"f": "sqrt(1 + x^2 + y^2)*z", "x0": 0, "x1": 1000000, "y0": 0, "y1": 1000000, "z0": 0, "z1": 1})j",
  };
  for (const char* inputs : refused) {
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve("triple_integral_box", inputs);
    EXPECT_NE(s.outcome, "SOLVED");
    EXPECT_NE(s.message.find("bends within a layer far thinner than the domain"), std::string::npos) << s.message;
  }
  const solvetest::Solved s = solvetest::solve(
      "triple_integral_box",
      R"j({"f": "(1 + x^2 + y^2 + z^2)^(3/2)", "x0": 0, "x1": 10000, "y0": 0, "y1": 10000, "z0": 0, "z1": 10000})j");
  ASSERT_EQ(s.outcome, "SOLVED") << s.message;
  EXPECT_EQ(solvetest::output_number(s, "integral"), 1.1013957238002863e+24);
}

// A tip a tenth of the side or thinner that no road settles (a box's
// wider than a thousandth; a rectangle's whose map, or whose rules graded
// toward it, leave its last digit open) is refused in words: they showed
// these 5, 1188, 7 and 6 units off. Where a pass to the nearest double
// settles it, the value stands.
TEST(RoundedTips, TipsTheRulesLeaveOpenAreRefused) {
  const std::pair<const char*, const char*> refused[] = {
      {"triple_integral_box",
       R"j({"f": "sqrt(1 + x^2 + y^2 + z^2)", "x0": 0, "x1": 50, "y0": 0, "y1": 50, "z0": 0, "z1": 50})j"},
      {"triple_integral_box",
       R"j({"f": "sqrt(1 + x^2 + y^2 + z^2)", "x0": 0, "x1": 500, "y0": 0, "y1": 500, "z0": 0, "z1": 500})j"},
      {"double_integral_rectangle",
       R"j({"f": "(1 + x^2 + y^2)^(1/3)", "a": -2500, "b": 10000, "c": -1250, "d": 5000})j"},
      // Its roots cancel to the layer's effect alone, 8.813735817835553e-17,
      // which was shown 6 units off: a layer no double of the root sees is
      // all of the value.
      {"double_integral_rectangle",
       R"j({"f": "sqrt(1e-16 + x^2 + y^2) - sqrt(x^2 + y^2)", "a": 0, "b": 1, "c": 0, "d": 1})j"},
  };
  for (const auto& [key, inputs] : refused) {
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve(key, inputs);
    EXPECT_NE(s.outcome, "SOLVED");
    EXPECT_NE(s.message.find("did not settle to its last digit"), std::string::npos) << s.message;
  }
  const std::pair<const char*, double> solved[] = {
      {R"j({"f": "sqrt(1 + x^2 + y^2 + z^2)", "x0": 0, "x1": 10, "y0": 0, "y1": 10, "z0": 0, "z1": 10})j",
       9664.84426720996},
      {R"j({"f": "sqrt(1 + x^2 + y^2 + z^2)", "x0": 0, "x1": 30, "y0": 0, "y1": 30, "z0": 0, "z1": 30})j",
       778614.2094970662},
  };
  for (const auto& [inputs, value] : solved) {
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve("triple_integral_box", inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, "integral"), value);
  }
}

// A tip near an edge, whose parts about it are far longer than wide so
// that no map takes it, is settled by the pass over the rectangle graded
// toward it. The rules as typed over the rectangle whole left these open
// (refused), or showed them a unit or two off (the power -1/3 and the
// shifted 2/3); the surfaces, whose own orders did not settle, take the
// rectangle's roads first.
TEST(RoundedTips, TipsNearAnEdgeShowTheirNearestDouble) {
  const Case rectangles[] = {
      {"sqrt(1 + (x - 1)^2 + 2*(y - 2)^2)", R"j("a": 0, "b": 1000, "c": 0, "d": 1000)j", 929315351.0091716},
      {"sqrt(1 + 2*x^2 + 3*y^2)", R"j("a": -2, "b": 50, "c": -30, "d": 100)j", 581437.5222589994},
      {"(1 + x^2 + y^2)^(-1/3)", R"j("a": -20, "b": 500, "c": -300, "d": 1000)j", 13048.41474674094},
      {"(1 + (x - 3)^2 + (y - 5)^2)^(2/3)", R"j("a": 1, "b": 53, "c": -25, "d": 105)j", 1401998.674368122},
      // Layers no double sees, about a point of the power 3/2: graded down
      // to the layer they took more cuts than a side affords, and showed
      // the rules' value 37 and 57 units off.
      {"(1 + 2*x^2 + 3*y^2)^(3/2)", R"j("a": -40000, "b": 1000000, "c": -600000, "d": 2000000)j",
       2.625541926338653e+31},
      {"(1 + 2*x^2 + 3*y^2)^(3/2)", R"j("a": -400000, "b": 10000000, "c": -6000000, "d": 20000000)j",
       2.6255419263379625e+36},
  };
  expect_nearest_doubles("double_integral_rectangle", "integral", rectangles);
  const Case surfaces[] = {
      {"x^2/2 + y^2/2", R"j("a": -2, "b": 50, "c": -30, "d": 100)j", 354413.6355572048},
      {"x^2 + y^2", R"j("a": -1, "b": 25, "c": -15, "d": 50)j", 88603.4088893012},
  };
  expect_nearest_doubles("surface_area_graph", "surface_area", surfaces);
  // Its check passes the value and rejects it nudged by 1e-8.
  const captest::Judged j = captest::judge(
      "double_integral_rectangle",
      {{"f", py_str_new("sqrt(1 + 2*x^2 + 3*y^2)")}, {"a", PyObj::flt(-2)}, {"b", PyObj::flt(50)},
       {"c", PyObj::flt(-30)}, {"d", PyObj::flt(100)}},
      "integral", 1 + 1e-8);
  EXPECT_EQ(j.value, 581437.5222589994);
  EXPECT_LE(j.residual, kAcceptResidual);
  EXPECT_GT(j.nudged, kAcceptResidual);
}

// The grading: at the tip and at doubling multiples of its layer's width
// along each axis, strictly inside each side; nothing for a tip wider than
// a tenth of the side, or a base with no rounded least.
TEST(RoundedTips, CutsGradeTowardTheTip) {
  const std::optional<std::vector<std::vector<double>>> cuts =
      cuts_toward_rounded_tip(parsed("sqrt(1 + 4*x^2 + y^2)"), Sides{{-1, 10}, {0, 100}});
  ASSERT_TRUE(cuts.has_value());
  EXPECT_EQ((*cuts)[0], (std::vector<double>{-0.5, 0, 0.5, 1, 2, 4, 8}));
  EXPECT_EQ((*cuts)[1], (std::vector<double>{1, 2, 4, 8, 16, 32, 64}));
  EXPECT_FALSE(cuts_toward_rounded_tip(parsed("sqrt(1 + x^2 + y^2)"), Sides{{0, 3}, {0, 3}}).has_value());
  EXPECT_FALSE(cuts_toward_rounded_tip(parsed("sqrt(1 + x^2 - y^2)"), Sides{{0, 100}, {0, 100}}).has_value());
  EXPECT_FALSE(cuts_toward_rounded_tip(parsed("exp(x*y)"), Sides{{0, 100}, {0, 100}}).has_value());
  // A layer whose share of the rise is past the doubles (1e-300 of it)
  // takes more cuts than a side affords, the value given or not.
  const Sides far = {{0, mpq_class(mpz_class("1" + std::string(300, '0')))}, {0, 1}};
  EXPECT_FALSE(cuts_toward_rounded_tip(parsed("sqrt(1 + 4*x^2 + 4*y^2)"), far).has_value());
  EXPECT_FALSE(cuts_toward_rounded_tip(parsed("sqrt(1 + 4*x^2 + 4*y^2)"), far, 1e300).has_value());
  // A layer no double of the value sees: down to it a side would take 43
  // cuts; the grading stops where the part within 64 layers' widths of the
  // tip is one no double keeps.
  const Sides steep = {{-40000, 1000000}, {-600000, 2000000}};
  const PyObj power = parsed("(1 + 2*x^2 + 3*y^2)^(3/2)");
  EXPECT_FALSE(cuts_toward_rounded_tip(power, steep).has_value());
  const std::optional<std::vector<std::vector<double>>> coarse = cuts_toward_rounded_tip(power, steep, 2.6e31);
  ASSERT_TRUE(coarse.has_value());
  for (size_t axis = 0; axis < 2; ++axis) {
    const std::vector<double>& c = (*coarse)[axis];
    const auto above = std::upper_bound(c.begin(), c.end(), 0.0);
    ASSERT_NE(above, c.end());
    EXPECT_DOUBLE_EQ(*above, 64 * std::sqrt(1.0 / (axis == 0 ? 2 : 3)));
  }
}

// The rules as typed take a rounded tip before its map only where every
// root's base is a tip at a corner whose layer is a fiftieth of the rise
// or wider: at any corner, shifted or stretched, to exactly a fiftieth,
// two tips at two corners; not thinner, inside, on an edge, beside another
// root or a tip inside, nor where there is no tip.
TEST(RoundedTips, TypedRoadsComeFirstAtWideCornerTips) {
  struct Row {
    const char* f;
    Sides sides;
    bool typed_first;
  };
  const Row rows[] = {
      {"sqrt(1 + x^2 + y^2)", {{0, 15}, {0, 20}}, true},
      {"sqrt(1 + x^2 + y^2)", {{-15, 0}, {-20, 0}}, true},
      {"sqrt(1 + x^2 + y^2)", {{0, 30}, {0, 40}}, true},
      {"sqrt(2 + (x - 5)^2 + (y - 3)^2)", {{5, 25}, {3, 18}}, true},
      {"(1 + 2*x^2 + 3*y^2)^(3/2)", {{0, 10}, {0, 20}}, true},
      {"sqrt(1 + x^2 + y^2)*cos(y/20) + (1 + x^2 + y^2)^(1/3)", {{0, 20}, {0, 20}}, true},
      {"sqrt(1 + x^2 + y^2) + sqrt(1 + (x - 10)^2 + y^2)", {{0, 10}, {0, 10}}, true},
      {"sqrt(1 + x^2 + y^2)", {{0, 40}, {0, 40}}, false},
      {"sqrt(1 + x^2 + y^2)", {{-10, 10}, {-10, 10}}, false},
      {"sqrt(1 + x^2 + y^2)", {{0, 10}, {-10, 10}}, false},
      {"sqrt(1/100 + x^2 + y^2) - sqrt(x^2 + y^2)", {{0, 1}, {0, 1}}, false},
      {"sqrt(1 + x^2 + y^2) + sqrt(1 + (x - 5)^2 + (y - 5)^2)", {{0, 10}, {0, 10}}, false},
      {"sqrt(1 + x^2 + y^2)", {{0, 3}, {0, 3}}, false},
      {"exp(x*y)", {{0, 20}, {0, 20}}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    EXPECT_EQ(typed_roads_before_tip_map(parsed(r.f), r.sides), r.typed_first);
  }
}

// Such a tip shows its nearest double within about the work the rules as
// typed took before there was a map (the map took 4 to 8 times as much),
// and the map follows where their pass leaves the last digit open (the
// power -1/2 over [0, 35]^2). A rectangle's, a region's between constant
// curves, a surface's over its own road, and a curl's.
TEST(RoundedTips, WideCornerTipsTakeTheRulesAsTypedFirst) {
  struct Row {
    const char* key;
    const char* inputs;
    const char* output;
    double value;
    uint64_t most_steps;
  };
  const Row rows[] = {
      {"double_integral_rectangle", R"j({"f": "sqrt(1 + x^2 + y^2)", "a": 0, "b": 15, "c": 0, "d": 20})j", "integral",
       4056.823529730843, 130'000},
      {"double_integral_rectangle", R"j({"f": "sqrt(1 + x^2 + y^2)", "a": -15, "b": 0, "c": -20, "d": 0})j",
       "integral", 4056.823529730843, 130'000},
      {"double_integral_rectangle", R"j({"f": "sqrt(1 + x^2 + y^2)", "a": 0, "b": 20, "c": 0, "d": 20})j", "integral",
       6138.678440446691, 300'000},
      {"double_integral_rectangle", R"j({"f": "sqrt(1 + x^2 + y^2)", "a": 0, "b": 30, "c": 0, "d": 40})j", "integral",
       32367.14896182093, 275'000},
      {"double_integral_rectangle", R"j({"f": "sqrt(1e-2 + x^2 + y^2)", "a": 0, "b": 1, "c": 0, "d": 1})j",
       "integral", 0.7735035067548546, 175'000},
      {"double_integral_rectangle", R"j({"f": "(1 + x^2 + y^2)^(3/2)", "a": 0, "b": 30, "c": 0, "d": 30})j",
       "integral", 15271503.018878588, 80'000},
      {"double_integral_rectangle", R"j({"f": "(1 + x^2 + y^2)^(-1/2)", "a": 0, "b": 35, "c": 0, "d": 35})j",
       "integral", 60.14555438077668, 1'500'000},
      {"double_integral_region", R"j({"f": "sqrt(1 + x^2 + y^2)", "a": 0, "b": 15, "g1": "0", "g2": "20"})j",
       "integral", 4056.823529730843, 130'000},
      {"surface_area_graph", R"j({"f": "x*y", "a": 0, "b": 10, "c": 0, "d": 10})j", "surface_area",
       773.5035067548546, 75'000},
      {"surface_area_graph", R"j({"f": "x^2/2 + y^2/2", "a": 0, "b": 10, "c": 0, "d": 20})j", "surface_area",
       2384.454321842043, 75'000},
      {"surface_area_graph", R"j({"f": "x^2 + y^2", "a": 0, "b": 5, "c": 0, "d": 5})j", "surface_area",
       193.37587668871365, 75'000},
      {"greens_theorem", R"j({"P": "0", "Q": "x*sqrt(1 + x^2 + y^2)", "a": 0, "b": 10, "c": 0, "d": 12})j",
       "double_integral", 1450.2868294703412, 330'000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.inputs);
    const solvetest::Solved s = solvetest::solve(r.key, r.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, r.output), r.value);
    EXPECT_LE(s.steps, r.most_steps);
  }
}

// A figure's sample solve, which takes no pass to the nearest double,
// takes such a tip on the rules as typed: the map cost each sample three
// to five times as much, and the sweeps lost their samples to the clock.
TEST(RoundedTips, SampleSolvesTakeWideCornerTipsOnTheRulesAsTyped) {
  const std::pair<const char*, const char*> requests[] = {
      {"double_integral_rectangle", R"j({"f": "sqrt(1 + x^2 + y^2)", "a": 0, "b": 20, "c": 0, "d": 18})j"},
      {"surface_area_graph", R"j({"f": "x*y", "a": 0, "b": 9, "c": 0, "d": 10})j"},
  };
  for (const auto& [key, inputs] : requests) {
    SCOPED_TRACE(inputs);
    const SampleSolveScope sample;
    const solvetest::Solved s = solvetest::solve(key, inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_LE(s.steps, 100'000u);
  }
}

}  // namespace
