// Integrals whose integrand is continuous but kinks inside the interval
// (a root or fractional power whose argument touches 0 there, the speed of
// a curve through a cusp), each right in every digit: the tanh-sinh sums
// across a kink settle slowly or not at all, and all but the kinks at the
// ends were refused as not converging. References are closed forms ((1/27)((9t^2 + 4)^(3/2)
// - 8) per side of the cusp of (t^3, t^2), 3/2 a quarter of the astroid,
// e^2 - 7 + 4 log 2, 5 - cos 7, ...) evaluated at 60 digits, or a tanh-sinh
// rule of our own at 60 digits split at the kinks ((sin^2 x)^(1/3)).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "json/json.h"
#include "procedures/square_bases.h"
#include "procedures/steps.h"
#include "py/value.h"
#include "solve_request_util.h"
#include "sym/values.h"

namespace {

// A tenth of the work ceiling: each piece settles at a low degree.
constexpr uint64_t kStepBound = 3'000'000;

TEST(KinkedIntegrals, KinksInsideTheIntervalKeepEveryDigit) {
  struct Case {
    const char* key;
    const char* output;
    const char* inputs;
    double value;  // the double nearest the exact integral
  };
  const Case cases[] = {
      // A touching zero of a polynomial under a root: at 0, at a typed
      // decimal, three at once, at sqrt(2), which no double holds, on a tiny
      // interval; the cusp of (x^2)^(1/3). At an end it is no kink inside,
      // and nothing changes there.
      {"definite_integral", "integral", R"j({"f": "sqrt(9*x^4 + 4*x^2)", "a": -0.5, "b": 0.6})j", 0.7076239859319531},
      {"definite_integral", "integral", R"j({"f": "sqrt((x-0.3)^2)", "a": 0, "b": 1})j", 0.29},
      {"definite_integral", "integral", R"j({"f": "sqrt((x^3-x)^2)", "a": -2, "b": 2.5})j", 9.640625},
      {"definite_integral", "integral", R"j({"f": "sqrt((x^2-2)^2)", "a": 0, "b": 3})j", 6.771236166328253},
      {"definite_integral", "integral", R"j({"f": "sqrt((x - 0.001)^2)", "a": 0, "b": 0.003})j", 2.5e-06},
      {"definite_integral", "integral", R"j({"f": "(x^2)^(1/3)", "a": -1, "b": 2})j", 2.5048812623618395},
      {"definite_integral", "integral", R"j({"f": "sqrt((x-0.3)^2)", "a": 0.3, "b": 1})j", 0.245},
      {"definite_integral", "integral", R"j({"f": "sqrt(x^2*(1-x)^2)", "a": 0, "b": 1})j", 0.16666666666666666},
      // Arguments that are not polynomials: sin^2 at pi and 2 pi, e^x - 2 at
      // log 2, the cusps of (sin^2 x)^(1/3).
      {"definite_integral", "integral", R"j({"f": "sqrt(sin(x)^2)", "a": 0, "b": 7})j", 4.246097745656695},
      {"definite_integral", "integral", R"j({"f": "sqrt((exp(x)-2)^2)", "a": 0, "b": 2})j", 3.1616448211704316},
      {"definite_integral", "integral", R"j({"f": "(sin(x)^2)^(1/3)", "a": 1, "b": 9})j", 6.008671623670257},
      // Every road that shares the quadrature: the mean, the disk, the polar
      // area, the improper integral (a kink its check crosses too, and a
      // kink every pi), the curves through their cusps (the astroid, the
      // cycloid, f along (t^2, t^3)), fields along a curve, the rules' exact.
      {"average_value", "average_value", R"j({"f": "sqrt(9*x^4 + 4*x^2)", "a": -0.5, "b": 0.6})j", 0.6432945326654119},
      {"disk_volume", "volume", R"j({"f": "(sin(x)^2)^(1/4)", "a": 0, "b": 5})j", 10.315928998721876},
      {"polar_area", "area", R"j({"r": "(sin(theta)^2)^(1/4)", "al": 0, "be": 6})j", 1.980085143325183},
      {"improper_integral", "integral", R"j({"f": "sqrt((x-3)^2)*exp(-x^2/4)", "a": 0})j", 3.378496069029722},
      {"improper_integral", "integral", R"j({"f": "sqrt(sin(x)^2)*exp(-x)", "a": 0})j", 0.5451657053636841},
      {"parametric_arc_length", "arc_length", R"j({"xt": "t^3", "yt": "t^2", "t0": -0.5, "t1": 0.6})j",
       0.7076239859319531},
      {"parametric_arc_length", "arc_length", R"j({"xt": "cos(t)^3", "yt": "sin(t)^3", "t0": 0, "t1": 3})j",
       2.9701277149877745},
      {"parametric_arc_length", "arc_length", R"j({"xt": "t - sin(t)", "yt": "1 - cos(t)", "t0": 0, "t1": 10})j",
       13.134648741852905},
      {"line_integral_scalar", "line_integral",
       R"j({"f": "exp(x - y)", "xt": "t^2", "yt": "t^3", "t0": -0.3, "t1": 1.1})j", 2.061295767488728},
      {"line_integral_vector", "line_integral",
       R"j({"P": "sqrt(x^2)", "Q": "sqrt(y^2)", "xt": "t", "yt": "sin(t)", "t0": -1, "t1": 4})j", 8.567661700684631},
      {"simpson_rule", "exact", R"j({"f": "sqrt(9*x^4 + 4*x^2)", "a": -0.5, "b": 0.6, "n": 4})j", 0.7076239859319531},
      {"trapezoid_rule", "exact", R"j({"f": "(x^2)^(1/3)", "a": -1, "b": 2, "n": 6})j", 2.5048812623618395},
      // A root or half-power of a positive constant times a square, typed
      // multiplied out, whose values round below 0 beside its touching zero
      // and were called not real there: read as the square, at a rational
      // root, a typed decimal's, an irrational one (x^2 - 2 under a root),
      // a repeated one (the cube (x - 1)^3 squared), outside the interval
      // and at its end, in every road of one variable.
      {"definite_integral", "integral", R"j({"f": "sqrt(x^2 - 6*x + 9)", "a": 0, "b": 5})j", 6.5},
      {"definite_integral", "integral", R"j({"f": "sqrt(4*x^2 - 12*x + 9)", "a": 0, "b": 3})j", 4.5},
      {"definite_integral", "integral", R"j({"f": "sqrt(0.09*x^2 - 0.6*x + 1)", "a": 0, "b": 5})j",
       2.0833333333333335},
      {"definite_integral", "integral", R"j({"f": "(x^2 - 6*x + 9)^(3/2)", "a": 0, "b": 5})j", 24.25},
      {"definite_integral", "integral", R"j({"f": "sqrt(x^4 - 4*x^2 + 4)", "a": 0, "b": 2})j", 2.43790283299492},
      {"definite_integral", "integral",
       R"j({"f": "sqrt(x^6 - 6*x^5 + 15*x^4 - 20*x^3 + 15*x^2 - 6*x + 1)", "a": 0, "b": 2})j", 0.5},
      {"definite_integral", "integral", R"j({"f": "sqrt(x^2 - 6*x + 9)", "a": 3, "b": 5})j", 2.0},
      {"definite_integral", "integral", R"j({"f": "sqrt(x^2 - 6*x + 9)*sin(x)", "a": 0, "b": 5})j",
       1.1915113382906746},
      {"average_value", "average_value", R"j({"f": "sqrt(x^2 - 6*x + 9)", "a": 0, "b": 5})j", 1.3},
      {"disk_volume", "volume", R"j({"f": "(x^2 - 6*x + 9)^(3/4)", "a": 0, "b": 5})j", 76.18362184955248},
      {"improper_integral", "integral", R"j({"f": "sqrt(4*x^2 - 12*x + 9)*exp(-x)", "a": 0})j", 1.8925206405937194},
      {"improper_integral", "integral", R"j({"f": "(x^2 - 6*x + 9)^(3/2)*exp(-x)", "a": 0})j", 12.597444820414367},
      {"arc_length", "arc_length", R"j({"f": "(9*x^4 - 12*x^2 + 4)^(3/2)", "a": -1, "b": 1})j", 18.321421278351142},
      {"surface_area_revolution", "surface_area",
       R"j({"f": "sqrt(x^4 - 4*x^3 + 6*x^2 - 4*x + 1)", "a": 0, "b": 2})j", 7.619459409715607},
      {"midpoint_rule", "approximation", R"j({"f": "sqrt(x^2 - 6*x + 9)", "a": 0, "b": 5, "n": 4})j", 6.25},
      {"trapezoid_rule", "approximation", R"j({"f": "sqrt(x^2 - 6*x + 9)", "a": 0, "b": 5, "n": 4})j", 6.875},
      {"simpson_rule", "approximation", R"j({"f": "sqrt(x^2 - 6*x + 9)", "a": 0, "b": 5, "n": 4})j",
       6.666666666666667},
      {"gauss_legendre", "approximation", R"j({"f": "sqrt(x^2 - 6*x + 9)", "a": 0, "b": 5, "n": 4})j",
       6.515842857884544},
      {"midpoint_rule", "exact", R"j({"f": "sqrt(x^2 - 0.2*x + 0.01)", "a": 0, "b": 1, "n": 4})j", 0.41},
      // The Fourier coefficients' pieces, the procedure's and the check's,
      // end at the kinks: of squares read so, of |x - 1| typed, and of
      // |sin x| across 19 of its zeros, none of which were taken.
      {"fourier_coefficients", "b_k", R"j({"f": "sqrt(x^2 - 6*x + 9)", "L": 5, "k": 1})j", -2.8734810365205767},
      {"fourier_coefficients", "a_k", R"j({"f": "(x^2 - 6*x + 9)^(3/2)", "L": 4, "k": 2})j", 14.705410398125817},
      {"fourier_coefficients", "a_k", R"j({"f": "sqrt((x - 1)^2)", "L": 3, "k": 1})j", -0.91189065278104},
      {"fourier_coefficients", "a_k", R"j({"f": "sqrt(sin(x)^2)", "L": 30, "k": 2})j", 0.003756419725447857},
      // Narrow intervals about a kink, where its double would leave it
      // inside a piece (1/10, sqrt(2)) or the break point fall too near an
      // end to count (1/8), and typed ends that a rounding at the
      // quadrature's bits would move by 1e-22 beside a width of 1e-13: 1e-26
      // came out 9.999999998434492e-27, sqrt(x - 0.1) 2.1081851075e-20.
      {"definite_integral", "integral", R"j({"f": "sqrt((x-0.1)^2)", "a": 0.0999999999999, "b": 0.1000000000001})j",
       1e-26},
      {"definite_integral", "integral",
       R"j({"f": "sqrt((x-0.125)^2)", "a": 0.1249999999999, "b": 0.1250000000001})j", 1e-26},
      {"definite_integral", "integral", R"j({"f": "sqrt((x^2-2)^2)", "a": 1.41421356237, "b": 1.41421356238})j",
       8.097458496987618e-23},
      {"definite_integral", "integral", R"j({"f": "sqrt(x-0.1)", "a": 0.1, "b": 0.1000000000001})j",
       2.1081851067789195e-20},
      {"parametric_arc_length", "arc_length",
       R"j({"xt": "(t-0.1)^3", "yt": "(t-0.1)^2", "t0": 0.0999999999999, "t1": 0.1000000000001})j", 2e-26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    const solvetest::Solved s = solvetest::solve(c.key, c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, c.output), c.value);
    EXPECT_LT(s.steps, kStepBound);
  }
}

// A root's base typed multiplied out that is a positive constant times a
// square is read as that square, by its repeated parts where it has some
// ((x - 1)^4 under a root is (x - 1)^2, with no kink; (x - 1)^6 is
// ((x - 1)^2)^(3/2), whose slope has no quotient that vanishes); a sum of
// squares, a square and a little more, a negative square and an odd power
// stay as typed.
TEST(KinkedIntegrals, SquaresTypedMultipliedOutAreReadAsSquares) {
  const struct {
    const char* typed;
    const char* read;  // nullptr: as typed
  } rows[] = {
      {"sqrt(x^2 - 6*x + 9)", "sqrt((x - 3)^2)"},
      {"sqrt(0.09*x^2 - 0.6*x + 1)", "sqrt((3*x - 10)^2)/10"},
      {"(4*x^2 - 12*x + 9)^(3/2)", "((2*x - 3)^2)^(3/2)"},
      {"sqrt(x^4 - 2*x^2 + 1)", "sqrt((x^2 - 1)^2)"},
      {"sqrt(x^4 - 4*x^3 + 6*x^2 - 4*x + 1)", "(x - 1)^2"},
      {"sqrt(x^6 - 6*x^5 + 15*x^4 - 20*x^3 + 15*x^2 - 6*x + 1)", "((x - 1)^2)^(3/2)"},
      {"(x^4 - 4*x^3 + 6*x^2 - 4*x + 1)^(1/4)", "sqrt((x - 1)^2)"},
      {"x + exp(x)*sqrt(2*x^2 - 4*x + 2)", "x + exp(x)*sqrt(2)*sqrt((x - 1)^2)"},
      {"sqrt(x^2 + 1)", nullptr},
      {"sqrt(x^2 - 6*x + 9.000001)", nullptr},
      {"sqrt(-x^2 + 6*x - 9)", nullptr},
      {"(x^3 - 3*x^2 + 3*x - 1)^(1/3)", nullptr},
  };
  using ko::calculus::parse_squares_read;
  using ko::calculus::steps::parse;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    const ko::PyResult read = parse_squares_read(ko::py_str_new(r.typed));
    ASSERT_TRUE(read.ok());
    const ko::PyResult expected = parse(ko::py_str_new(r.read ? r.read : r.typed));
    ASSERT_TRUE(expected.ok());
    EXPECT_TRUE(ko::sym::sym_eq(ko::sym::expr_of(*read), ko::sym::expr_of(*expected)));
  }
}

// A negative constant times a square is real only at its root: refused in
// the words of its domain over an interval, or of the value at a node
// where a rule's nodes find it not real; 0 over the root point alone.
TEST(KinkedIntegrals, NegativeSquaresAreRealOnlyAtTheirRoots) {
  const std::string not_real = "the function is not continuous (or not real) on the whole interval ";
  const struct {
    const char* key;
    const char* inputs;
    std::string message;  // empty: solved as 0
  } rows[] = {
      {"definite_integral", R"j({"f": "sqrt(-x^2 + 6*x - 9)", "a": 0, "b": 5})j", "Definite integral: " + not_real + "[0, 5]."},
      {"definite_integral", R"j({"f": "sqrt(-x^2 + 6*x - 9)", "a": 3, "b": 4})j", "Definite integral: " + not_real + "[3, 4]."},
      {"definite_integral", R"j({"f": "sqrt(-x^2 + 6*x - 9)", "a": 3, "b": 3})j", ""},
      {"arc_length", R"j({"f": "(-x^2 + 6*x - 9)^(3/2)", "a": 0, "b": 5})j",
       "Arc length of a graph: " + not_real + "[0, 5]."},
      {"improper_integral", R"j({"f": "sqrt(-4*x^2 + 12*x - 9)*exp(-x)", "a": 1.5})j",
       "Improper integral to infinity: the integrand is not continuous on the whole interval [a, infinity)."},
      {"midpoint_rule", R"j({"f": "sqrt(-x^2 + 6*x - 9)", "a": 0, "b": 5, "n": 4})j",
       "Midpoint rule: the expression is not real there."},
      {"fourier_coefficients", R"j({"f": "sqrt(-x^2 + 2*x - 1)", "L": 2, "k": 1})j",
       "Fourier coefficients: " + not_real + "[-2, 2]."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.inputs);
    const solvetest::Solved s = solvetest::solve(r.key, r.inputs);
    if (r.message.empty()) {
      ASSERT_EQ(s.outcome, "SOLVED") << s.message;
      EXPECT_EQ(solvetest::output_number(s, "integral"), 0.0);
    } else {
      EXPECT_EQ(s.outcome, "INVALID_INPUT");
      EXPECT_EQ(s.message, r.message);
    }
  }
}

}  // namespace
