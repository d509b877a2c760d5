// The kinks of an integrand (the interior zeros of the arguments of its
// roots, fractional powers and absolute values) as break points of the
// one-variable quadratures, through mass_layout, where every road takes
// its break points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten_test_util.h"
#include "py/work_budget.h"
#include "sym/expr.h"
#include "sym/values.h"

namespace {

using namespace hwx;

ko::sym::Expr expr_of(const char* text) {
  PyResult e = call("parse_expr", {str(text)});
  EXPECT_TRUE(e.ok()) << text;
  return e.ok() ? ko::sym::expr_of(*e) : ko::sym::Expr();
}

// The units in the last place between x and the double nearest the exact
// kink.
double ulps_from(double x, double kink) {
  return std::fabs(x - kink) / (std::nextafter(std::fabs(kink), INFINITY) - std::fabs(kink));
}

// Polynomial and rational arguments give their zeros exactly, as the
// nearest double (a touching zero at 0, at a typed 0.3, at 1/3 and sqrt(2),
// which no double holds, three of them at once); others are bisected to
// within a unit in the last place (sin at pi and 2 pi, e^x - 2 at log 2,
// x - pi at pi), and a kink at 0 to 0 itself (1 - cos x). None at the ends, none where the argument is
// positive by its form or only dips toward 0, none for sin^2 + cos^2,
// whose doubles round about 1.
TEST(HandwrittenKinks, ZerosOfRootArgumentsInsideTheIntervalAreBreakPoints) {
  const double sqrt2 = std::sqrt(2.0);
  struct Case {
    const char* f;
    double a, b;
    std::vector<double> kinks;
    double ulps;  // 0: exactly the nearest double
  } cases[] = {
      {"sqrt(9*x^4 + 4*x^2)", -0.5, 0.6, {0.0}, 0},
      {"sqrt(x^2)", -0.5, 0.6, {0.0}, 0},
      {"sqrt((x - 0.3)^2)", 0, 1, {0.3}, 0},
      {"sqrt((x - 1/3)^2*(x + 1))", 0, 1, {1.0 / 3}, 0},
      {"sqrt((x^2 - 2)^2)", 0, 3, {sqrt2}, 0},
      {"sqrt((x^3 - x)^2)", -2, 2.5, {-1.0, 0.0, 1.0}, 0},
      {"(x^2)^(1/3)*exp(x)", -1, 2, {0.0}, 0},
      {"x*sqrt(x^2/(1 + x^2))", -1, 1, {0.0}, 0},
      {"sqrt(sin(x)^2)", 0, 7, {M_PI, 2 * M_PI}, 1},
      {"(sin(3*x)^2)^(1/3)", 0.5, 2.5, {M_PI / 3, 2 * M_PI / 3}, 1},
      {"sqrt((exp(x) - 2)^2)", 0, 2, {M_LN2}, 1},
      {"sqrt(1 - cos(x))", -1, 2, {0.0}, 1},
      {"sqrt((x - pi)^2)", 0, 4, {M_PI}, 1},
      // At the ends, or away from the interval: nothing.
      {"sqrt((x - 0.3)^2)", 0.3, 1, {}, 0},
      {"sqrt(x^2*(1 - x)^2)", 0, 1, {}, 0},
      {"sqrt(4 - x^2)", -2, 2, {}, 0},
      {"sqrt(sin(x)^2)", 0, 3.141592653589793, {}, 0},
      {"sqrt(1 + x^2)", -1, 1, {}, 0},
      {"sqrt(x^2 + 0.01)", -1, 1, {}, 0},
      {"sqrt(sin(x)^2 + cos(x)^2)", 0, 6, {}, 0},
      {"sqrt(exp(x) + 2)", -1, 1, {}, 0},
      {"x^2 + 1", -1, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " on [" + std::to_string(c.a) + ", " + std::to_string(c.b) + "]");
    ko::Result<ko::hw::MassLayout> m = ko::hw::mass_layout(expr_of(c.f), "x", c.a, c.b);
    ASSERT_TRUE(m.ok()) << m.err().msg;
    ASSERT_EQ(m->points.size(), c.kinks.size());
    for (size_t i = 0; i < c.kinks.size(); ++i) {
      if (c.ulps == 0 || c.kinks[i] == 0) EXPECT_EQ(m->points[i], c.kinks[i]);
      else EXPECT_LE(ulps_from(m->points[i], c.kinks[i]), c.ulps) << m->points[i] << " for " << c.kinks[i];
    }
  }
}

// A rational kink carries its place beside its double (1/10); an irrational
// one carries it only where an end is near enough for the double's rounding
// to matter (sqrt(2) within 1e-11), to 2^-120 of itself; a double that is
// its place carries nothing (1/8).
TEST(HandwrittenKinks, PlacesThatDoublesDoNotHold) {
  ko::Result<ko::hw::MassLayout> tenth = ko::hw::mass_layout(expr_of("sqrt((x - 0.1)^2)"), "x", 0, 1);
  ASSERT_TRUE(tenth.ok());
  ASSERT_EQ(tenth->places.size(), 1u);
  EXPECT_EQ(tenth->places[0].first, 0.1);
  EXPECT_EQ(tenth->places[0].second, mpq_class(1, 10));
  ko::Result<ko::hw::MassLayout> eighth = ko::hw::mass_layout(expr_of("sqrt((x - 0.125)^2)"), "x", 0, 1);
  ASSERT_TRUE(eighth.ok());
  EXPECT_EQ(eighth->points, std::vector<double>{0.125});
  EXPECT_TRUE(eighth->places.empty());
  ko::Result<ko::hw::MassLayout> wide = ko::hw::mass_layout(expr_of("sqrt((x^2 - 2)^2)"), "x", 0, 3);
  ASSERT_TRUE(wide.ok());
  EXPECT_TRUE(wide->places.empty());
  ko::Result<ko::hw::MassLayout> narrow =
      ko::hw::mass_layout(expr_of("sqrt((x^2 - 2)^2)"), "x", 1.41421356237, 1.41421356238);
  ASSERT_TRUE(narrow.ok());
  ASSERT_EQ(narrow->places.size(), 1u);
  EXPECT_EQ(narrow->places[0].first, std::sqrt(2.0));
  // |q^2 - 2| = |q - sqrt 2| (q + sqrt 2) < 3 * 2^-120 * sqrt 2.
  const mpq_class q = narrow->places[0].second;
  const mpq_class off = q * q - 2;
  EXPECT_LT(std::fabs(off.get_d()), std::ldexp(5.0, -120));
}

// An absolute value kinks where its argument changes sign; a reversed
// interval gives its kinks from a to b.
TEST(HandwrittenKinks, AbsoluteValuesAndReversedIntervals) {
  const ko::sym::Expr abs_sin = ko::sym::sym_apply_func(ko::sym::FuncKind::Abs, expr_of("sin(x) - 0.5"));
  ko::Result<ko::hw::MassLayout> m = ko::hw::mass_layout(abs_sin, "x", 0, 3);
  ASSERT_TRUE(m.ok()) << m.err().msg;
  ASSERT_EQ(m->points.size(), 2u);
  EXPECT_LE(ulps_from(m->points[0], M_PI / 6), 1);
  EXPECT_LE(ulps_from(m->points[1], 5 * M_PI / 6), 1);
  ko::Result<ko::hw::MassLayout> back = ko::hw::mass_layout(expr_of("sqrt((x^3 - x)^2)"), "x", 2.5, -2);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->points, (std::vector<double>{1.0, 0.0, -1.0}));
}

// From a to infinity: a kink beside the faded point is a break point all
// the same; of the kinks a period apart every one is found while e^-x is
// within 2^-64 of its top (13 pi is 41), and none far past that (e^-60 is
// 2^-87 of 1), where a kink
// holds nothing a double holds of the integral (|x - 10^6| e^-x has none).
TEST(HandwrittenKinks, FromAToInfinity) {
  ko::Result<ko::hw::MassLayout> one = ko::hw::mass_layout(expr_of("sqrt((x - 40)^2)*exp(-x)"), "x", 0, INFINITY);
  ASSERT_TRUE(one.ok()) << one.err().msg;
  EXPECT_NE(std::find(one->points.begin(), one->points.end(), 40.0), one->points.end());
  ko::Result<ko::hw::MassLayout> far = ko::hw::mass_layout(expr_of("sqrt((x - 1000000)^2)*exp(-x)"), "x", 0, INFINITY);
  ASSERT_TRUE(far.ok()) << far.err().msg;
  EXPECT_EQ(std::find(far->points.begin(), far->points.end(), 1e6), far->points.end());
  ko::Result<ko::hw::MassLayout> wave = ko::hw::mass_layout(expr_of("sqrt(sin(x)^2)*exp(-x)"), "x", 0, INFINITY);
  ASSERT_TRUE(wave.ok()) << wave.err().msg;
  for (int k = 1; k <= 13; ++k)
    EXPECT_TRUE(std::any_of(wave->points.begin(), wave->points.end(),
                            [&](double x) { return ulps_from(x, k * M_PI) <= 1; }))
        << k << " pi";
  for (double x : wave->points) EXPECT_LT(x, 60);
}

// Past the work limit the search refuses in the ceiling's words, not with
// a partial list.
TEST(HandwrittenKinks, WorkLimitIsPassedOn) {
  ko::WorkLimitGuard tight(10);
  ko::Result<ko::hw::MassLayout> m = ko::hw::mass_layout(expr_of("sqrt(sin(x)^2)"), "x", 0, 7);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.err(), ko::err_work_limit());
}

}  // namespace
