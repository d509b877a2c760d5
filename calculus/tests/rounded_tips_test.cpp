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

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The map takes a rounded tip where its layer is thin against the
// rectangle, at the base's least (off the origin, inside), marked rounded
// so that no road as typed stands in for it; nothing for an everyday
// rectangle whose base rises little over it, a saddle with no least, or a
// tip whose layer is thin over only some of a part.
TEST(RoundedTips, MapTakesThinTipsAlone) {
  struct Row {
    const char* f;
    Sides sides;
    std::optional<std::vector<mpq_class>> point;
  };
  const Row rows[] = {
      {"sqrt(1 + x^2 + y^2)", {{0, 1000000}, {0, 1000000}}, std::vector<mpq_class>{0, 0}},
      {"sqrt(2 + (x - 3)^2 + (y + 1)^2)", {{-1000000, 1000000}, {-1000000, 1000000}}, std::vector<mpq_class>{3, -1}},
      // A log's layer is left to the roads as typed.
      {"log(1/100000000000000000000 + x^2 + y^2)", {{0, 1}, {0, 1}}, std::nullopt},
      {"sqrt(1 + x^2 + y^2)", {{0, 1}, {0, 1}}, std::nullopt},
      {"sqrt(1/1000000000000 + x^2 - y^2)", {{0, 1}, {0, 1}}, std::nullopt},
      // Its part [0, 1] x [0, 1] beside a side of 1e3 holds a layer thin
      // toward the long side only.
      {"sqrt(1 + (x - 1)^2 + (y - 1)^2)", {{0, 1000}, {0, 1000}}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    const Result<std::optional<PointRootMap>> mapped = rounded_tip_map(parsed(r.f), r.sides);
    ASSERT_TRUE(mapped.ok());
    ASSERT_EQ(mapped->has_value(), r.point.has_value());
    if (!r.point) continue;
    EXPECT_TRUE((*mapped)->point.rounded);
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
  struct Case {
    const char* f;
    const char* sides;
    double value;
  };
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
  };
  for (const Case& c : cases) {
    const std::string inputs = std::string(R"j({"f": ")j") + c.f + "\", " + c.sides + "}";
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve("double_integral_rectangle", inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, "integral"), c.value);
  }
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

}  // namespace
