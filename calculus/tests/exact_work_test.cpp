// Exact polynomial work through the whole solve: a polynomial of degree 4096
// with coefficients of thousands of bits, typed in under 30 characters, is
// refused at once where its degree, read from the expression, passes the
// limit of exact real roots, and otherwise reaches the work ceiling (its
// products charged by the sizes of their integers) instead of running for
// minutes; polynomials of high degree that answer keep answering.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/solve.h"
#include "solve_request_util.h"

namespace {

using namespace ko;

using solvetest::solve;
using solvetest::Solved;

const char* const kDegree = "the polynomial is too large for exact real roots.";
const char* const kCeiling = "the computation is too large for this question.";

TEST(ExactWork, HugePolynomialsAreRefusedInTrueWords) {
  const std::string p16 = "((x+16)^64+1)^64";
  const std::string p32768 = "((x+32768)^64+1)^64";
  auto curve = [](const std::string& f) { return R"({"f": ")" + f + R"("})"; };
  auto on_0_2 = [](const std::string& f, const char* g) {
    return R"({"a": "0", "b": "2", "f": ")" + f + "\"" + (g ? std::string(R"(, "g": ")") + g + "\"" : "") + "}";
  };
  struct Case {
    const char* key;
    std::string inputs;
    const char* message_end;
  };
  const Case cases[] = {
      // The roots wanted are of a polynomial whose degree, 4096 or 4095,
      // the expression shows: refused before it is expanded.
      {"area_between_curves", on_0_2(p16, "x"), kDegree},
      {"area_between_curves", on_0_2(p32768, "x"), kDegree},
      {"extrema_on_interval", on_0_2(p16, nullptr), kDegree},
      {"mean_value_theorem", on_0_2(p16, nullptr), kDegree},
      {"shell_volume", on_0_2(p16, nullptr), kDegree},
      {"centroid_region", on_0_2(p16, nullptr), kDegree},
      {"washer_volume", on_0_2("x + 1", p16.c_str()), kDegree},
      // The roots wanted are of square-free factors, of lower degree, or of
      // f - g after f's expansion: the expansion and its gcds run, and reach
      // the ceiling.
      {"washer_volume", on_0_2(p32768, "x"), kCeiling},
      {"critical_points_classify", curve(p16), kCeiling},
      {"inflection_points", curve(p32768), kCeiling},
      {"area_enclosed_curves", R"({"f": ")" + p16 + R"(", "g": "x"})", kCeiling},
      {"series_sum", R"j({"a": "((n+16)^64+1)^64", "k": "1"})j", kCeiling},
      {"series_sum", R"j({"a": "1/(((n+32768)^64+1)^64)", "k": "1"})j", kCeiling},
      // A denominator of degree 65536 is no rational function the
      // summation takes, which the expression shows at once.
      {"series_sum",
       R"j({"a": "1/(((((((((((((((((n+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)", "k": "1"})j",
       "no closed form was found for this series."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    const Solved s = solve(c.key, c.inputs);
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_TRUE(s.message.ends_with(c.message_end)) << s.message;
    if (c.message_end == kCeiling) EXPECT_GT(s.steps, kSolveWorkCeiling);
    else EXPECT_LT(s.steps, 1000u);
  }
}

// Polynomials of high degree whose exact roots are within reach answer as
// they did, well inside the ceiling: the charges price what their work
// costs, not more.
TEST(ExactWork, HighDegreePolynomialsWithinReachStillAnswer) {
  struct Case {
    const char* key;
    const char* inputs;
  };
  const Case cases[] = {
      {"critical_points_classify", R"j({"f": "(x^64 - 2)^9"})j"},
      {"inflection_points", R"j({"f": "(x^64 - 2)^9"})j"},
      {"extrema_on_interval", R"j({"a": "0", "b": "2", "f": "(x^8 - 3)^64"})j"},
      {"area_enclosed_curves", R"j({"f": "(x^4 - 3x + 1)^60", "g": "x"})j"},
      {"series_sum", R"j({"a": "1/((n+1)*(n+2)*(n+3)*(n+4)*(n+5)*(n+6)*(n+7)*(n+8)*(n+9)*(n+10))", "k": "1000"})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    const Solved s = solve(c.key, c.inputs);
    EXPECT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_LT(s.steps, kSolveWorkCeiling / 2);
  }
}

}  // namespace
