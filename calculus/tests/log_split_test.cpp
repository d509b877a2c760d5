// Logs of products, quotients and powers split by the signs of their
// factors over the domain (abs_signs.h): an integrand 0 once they are split
// is 0 as written there, in one variable and in several; where the log is
// not real, nothing is split.
// Expected values are exact or 50-digit references (mpmath).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "solve_request_util.h"

namespace {

using solvetest::expect_solved;

// Logs of products and quotients, split by the signs of their factors over
// the domain: 0 as written where every factor keeps its sign and the
// product is positive, in one variable and in several (Green's theorem of a
// field whose curl is such a log answers at once).
TEST(LogSplit, ProductsAndQuotientsAreZeroAsWrittenWhereTheirFactorsKeepTheirSigns) {
  expect_solved({
      {"definite_integral", R"j({"f": "log(2*x) - log(2) - log(x)", "a": 1, "b": 2})j", {{"integral", 0.0}}},
      {"definite_integral", R"j({"f": "log(x/3) - log(x) + log(3)", "a": 0.5, "b": 4})j", {{"integral", 0.0}}},
      {"definite_integral", R"j({"f": "log(-2*x) - log(2) - log(-x)", "a": -3, "b": -0.5})j", {{"integral", 0.0}}},
      {"definite_integral", R"j({"f": "log(x^2*(x - 3)^2) - 2*log(x) - 2*log(3 - x)", "a": 0.5, "b": 2.5})j",
       {{"integral", 0.0}}},
      {"simpson_rule", R"j({"f": "log(x*(x + 1)) - log(x) - log(x + 1)", "a": 0.5, "b": 3, "n": 4})j",
       {{"approximation", 0.0}, {"exact", 0.0}}},
      {"double_integral_rectangle", R"j({"f": "log(x*y) - log(x) - log(y)", "a": 1, "b": 2, "c": 0.5, "d": 3})j",
       {{"integral", 0.0}}},
      {"double_integral_rectangle",
       R"j({"f": "log(2*x*y) - log(2) - log(-x) - log(-y)", "a": -2, "b": -1, "c": -3, "d": -0.5})j",
       {{"integral", 0.0}}},
      {"double_integral_rectangle",
       R"j({"f": "log((x*y)^2) - 2*log(x) - 2*log(y)", "a": 1, "b": 2, "c": 0.5, "d": 3})j", {{"integral", 0.0}}},
      {"triple_integral_box",
       R"j({"f": "log(x*y*z/5) - log(x) - log(y) - log(z) + log(5)", "x0": 1, "x1": 2, "y0": 1, "y1": 3, "z0": 0.5, "z1": 1})j",
       {{"integral", 0.0}}},
      {"greens_theorem", R"j({"P": "0", "Q": "x*(log(y^2) - 2 log(y))", "a": 0, "b": 1, "c": 0.5, "d": 2})j",
       {{"circulation", 0.0}, {"double_integral", 0.0}}},
      {"greens_theorem", R"j({"P": "0", "Q": "x*(log(2*y) - log(2) - log(y))", "a": 0, "b": 1, "c": 0.5, "d": 2})j",
       {{"circulation", 0.0}, {"double_integral", 0.0}}},
      // Beside a part 0 as written, a constant keeps its value.
      {"double_integral_rectangle", R"j({"f": "log(x*y) - log(x) - log(y) + 1e-30", "a": 1, "b": 2, "c": 0.5, "d": 3})j",
       {{"integral", 2.5e-30}}},
  });
}

// A log that is not real over the domain is not split: each is refused in
// words, as it was before any split.
TEST(LogSplit, NotSplitWhereALogIsNotReal) {
  const std::pair<const char*, const char*> refused[] = {
      {"definite_integral", R"j({"f": "log(-x) + log(2) - log(2*x)", "a": 1, "b": 2})j"},
      {"definite_integral", R"j({"f": "log(2*x) - log(2) - log(x)", "a": -2, "b": -1})j"},
      {"double_integral_rectangle", R"j({"f": "log(x*y) - log(x) - log(y)", "a": -2, "b": -1, "c": 1, "d": 2})j"},
  };
  for (const auto& [key, inputs] : refused) {
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve(key, inputs);
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_TRUE(s.message.find("not real") != std::string::npos || s.message.find("not defined") != std::string::npos)
        << s.message;
  }
}

}  // namespace
