// Where the model names the breaks of an answer as one input varies: one
// table of formulas, the swept range and the values expected there.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "procedures/named_breaks.h"

namespace ko::calculus {
namespace {

struct NamedRow {
  std::string name, key, f, swept;
  double lo, hi;
  std::vector<std::pair<std::string, double>> others;  // the other number inputs
  std::vector<double> expected;
  bool poles = false;  // named as certain poles, cut without asking (else asked: they may be removable)
};

const double kPi = std::numbers::pi;

TEST(NamedBreaks, CarryTheFormulasBreaksBackToTheSweptInput) {
  const std::vector<NamedRow> rows = {
      {"a pole of tan past a shift, in the runtime's sum", "limit_at_point", "tan(x - 0.1234)", "a", 16, 18, {},
       {kPi / 2 + 5 * kPi + 0.1234}},
      {"the real roots of a polynomial denominator", "derivative_at_point", "1/(x^2 - 2)", "a", -2, 2, {},
       {-std::sqrt(2.0), std::sqrt(2.0)}},
      {"a linear factor with an irrational constant", "limit_at_point", "1/(x - sqrt(2))^2", "a", 0, 3, {},
       {std::sqrt(2.0)}},
      {"sin(x) = 1/2", "tangent_line", "1/(sin(x) - 0.5)", "a", 0, 3, {}, {kPi / 6, 5 * kPi / 6}},
      {"the normal's slope divides by f'", "normal_line", "sin(50*x) + 3", "a", 0, 0.1, {},
       {kPi / 100, 3 * kPi / 100}},
      {"a node of the grid meets the jump of atan(tan)", "right_riemann_sum", "atan(tan(x))", "a", 0.55, 0.65,
       {{"b", 2.152}, {"n", 8}}, {(8 * (kPi / 2) - 5 * 2.152) / 3}},
      {"Gamma's poles at 0 and the negative whole numbers", "gamma_function", "", "x", -3.5, 2.5, {},
       {-3, -2, -1, 0}, true},
      {"Gamma's poles in a range of negatives only", "gamma_function", "", "x", -40.2, -38.5, {}, {-40, -39}, true},
      {"a pole at an end of the range", "gamma_function", "", "x", -30, -27.5, {}, {-30, -29, -28}, true},
      {"a zero of a denominator that may be removable", "derivative_at_point", "sin(x)/x", "a", -1, 1, {}, {0}},
      {"Gamma has no pole right of 0", "gamma_function", "", "x", 0.5, 300, {}, {}},
      {"a smooth formula names none", "curvature", "sin(30*x)", "a", 0, 1, {}, {}},
      {"a train too dense to name", "tangent_line", "tan(1000*x)", "a", 0, 100, {}, {}},
      {"an input the formula's argument does not take", "linear_approximation", "tan(x)", "b", 0, 3, {}, {}},
  };
  for (const NamedRow& row : rows) {
    SCOPED_TRACE(row.name);
    TypedInputMap inputs{{"f", TypedInput::text(row.f)}};
    for (const auto& [name, v] : row.others)
      inputs[name] = name == "n" ? TypedInput::integer(static_cast<int64_t>(v)) : TypedInput::number(v);
    std::vector<figures::NamedBreak> got = named_breaks(row.key, inputs, row.swept, row.lo, row.hi);
    ASSERT_EQ(got.size(), row.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, row.expected[i], 1e-12 * (1 + std::fabs(row.expected[i])));
      EXPECT_EQ(got[i].pole, row.poles) << "at " << got[i].x;
    }
  }
}

}  // namespace
}  // namespace ko::calculus
