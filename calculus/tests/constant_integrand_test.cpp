// Integrands that are one constant by an identity no multiplying out shows
// (their derivative is 0 as written): 0.0 where that constant is 0, in
// every capability that integrates or sums them, the constant's own value
// where it is not, and refusals where the identity does not hold over the
// whole domain.
// Expected values are exact or 50-digit references (mpmath).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "solve_request_util.h"

namespace {

using solvetest::expect_solved;
using solvetest::Expected;

// Identities of inverse functions, which the sums in doubles or big floats
// keep only as the rounding of parts that cancel: each capability of one
// variable that integrates or sums them answers 0.0, and the rules' exact
// integral and error are 0.0 too.
TEST(ConstantIntegrand, ZeroByAnIdentityIsZeroInEachCapability) {
  struct Zero {
    const char* f;
    const char* a;
    const char* b;
  };
  const Zero zeros[] = {
      {"atan(x) + atan(1/x) - pi/2", "0.8", "3.1"},
      {"asin(x) + acos(x) - pi/2", "-0.6", "0.9"},
      // Left of 0 the inverse tangents sum to -pi/2.
      {"atan(x) + atan(1/x) + pi/2", "-4", "-0.5"},
      {"2*atan(x) - atan(2*x/(1 - x^2))", "-0.5", "0.9"},
  };
  struct Capability {
    const char* key;
    const char* n;  // subintervals or nodes, where it takes them
    std::vector<const char*> outputs;
  };
  const Capability capabilities[] = {
      {"definite_integral", nullptr, {"integral"}},
      {"average_value", nullptr, {"average_value", "integral"}},
      {"midpoint_rule", "10", {"approximation", "exact", "error"}},
      {"trapezoid_rule", "8", {"approximation", "exact", "error"}},
      {"simpson_rule", "6", {"approximation", "exact", "error"}},
      {"gauss_legendre", "5", {"approximation", "exact", "error"}},
      {"right_riemann_sum", "7", {"approximation"}},
      {"disk_volume", nullptr, {"volume"}},
  };
  std::vector<Expected> rows;
  for (const Zero& z : zeros)
    for (const Capability& c : capabilities) {
      Expected e{c.key,
                 std::string("{\"f\": \"") + z.f + "\", \"a\": " + z.a + ", \"b\": " + z.b +
                     (c.n ? std::string(", \"n\": ") + c.n : std::string()) + "}",
                 {}};
      for (const char* out : c.outputs) e.outputs.emplace_back(out, 0.0);
      rows.push_back(std::move(e));
    }
  expect_solved(rows);
}

// The same identities elsewhere in one variable: a factor that is the
// constant 0 beside one that is not, a line integral along a curve, a
// polar area and a surface of revolution.
TEST(ConstantIntegrand, AConstantFactorOfZeroAndOtherCapabilities) {
  expect_solved({
      {"definite_integral", R"j({"f": "(atan(x) + atan(1/x) - pi/2)*exp(x)", "a": 1, "b": 3})j", {{"integral", 0.0}}},
      {"definite_integral", R"j({"f": "(asin(x) + acos(x) - pi/2)*(x^2 + 1)", "a": -0.5, "b": 0.5})j",
       {{"integral", 0.0}}},
      {"line_integral_scalar",
       R"j({"f": "atan(x) + atan(1/x) - pi/2", "xt": "t", "yt": "t^2", "t0": 1, "t1": 2})j", {{"line_integral", 0.0}}},
      {"polar_area", R"j({"r": "asin(theta/4) + acos(theta/4) - pi/2", "al": 0, "be": 3})j", {{"area", 0.0}}},
      {"surface_area_revolution", R"j({"f": "atan(x) + atan(1/x) - pi/2", "a": 1, "b": 3})j",
       {{"surface_area", 0.0}}},
  });
}

// A constant that is not 0 keeps its value: -pi left of 0, and a small
// constant beside the identity, in its own digits, never 0.0.
TEST(ConstantIntegrand, ConstantsThatAreNotZeroKeepTheirValue) {
  expect_solved({
      {"definite_integral", R"j({"f": "atan(x) + atan(1/x) - pi/2", "a": -3, "b": -1})j",
       {{"integral", -6.283185307179586}}},
      {"definite_integral", R"j({"f": "atan(x) + atan(1/x) - pi/2 + 1e-30", "a": 1, "b": 3})j", {{"integral", 2e-30}}},
      {"average_value", R"j({"f": "asin(x) + acos(x) - pi/2 - 1e-200", "a": -0.7, "b": 0.8})j",
       {{"average_value", -1e-200}}},
      {"trapezoid_rule", R"j({"f": "atan(x) + atan(1/x) - pi/2 + 1e-30", "a": 1, "b": 3, "n": 8})j",
       {{"approximation", 2e-30}, {"exact", 2e-30}, {"error", 0.0}}},
      {"definite_integral", R"j({"f": "log(2*x) - log(2) - log(x) + 1e-20", "a": 1, "b": 2})j", {{"integral", 1e-20}}},
      // The sum's nodes -1 and -0.25 lie where the identity is -pi, and
      // 0.5 and 1.25 where it is 0: -pi/2 * 3 (to 50 digits, -4.71238898...).
      {"left_riemann_sum", R"j({"f": "atan(x) + atan(1/x) - pi/2", "a": -1, "b": 2, "n": 4})j",
       {{"approximation", -4.71238898038469}}},
      // pi between jumps at 1 and 1.1, where no point the probe looks at
      // lies, and 0 elsewhere: the node 1.05 alone meets it, 0.075 pi.
      {"left_riemann_sum",
       R"j({"f": "atan(x - 1) + atan(1/(x - 1)) - atan(x - 1.1) - atan(1/(x - 1.1))", "a": 0, "b": 3, "n": 40})j",
       {{"approximation", 0.23561944901923448}}},
  });
}

// Where the identity does not hold over the whole domain, nothing is 0:
// a jump of the inverse tangents at 0, an arc sine past 1; each refused in
// words.
TEST(ConstantIntegrand, WhereTheIdentityDoesNotHoldItIsRefused) {
  const std::pair<const char*, const char*> refused[] = {
      {"definite_integral", R"j({"f": "atan(x) + atan(1/x) - pi/2", "a": -1, "b": 1})j"},
      {"definite_integral", R"j({"f": "(atan(x) + atan(1/x) - pi/2)*x", "a": -1, "b": 2})j"},
      {"definite_integral", R"j({"f": "asin(x) + acos(x) - pi/2", "a": 0.5, "b": 1.5})j"},
      {"trapezoid_rule", R"j({"f": "asin(x) + acos(x) - pi/2", "a": 0.5, "b": 1.5, "n": 4})j"},
  };
  for (const auto& [key, inputs] : refused) {
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve(key, inputs);
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_NE(s.message.find("not real"), std::string::npos) << s.message;
  }
}

}  // namespace
