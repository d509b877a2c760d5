// A number typed into a field is the number computed with: every
// capability that takes a point, an end or a parameter, asked at decimals
// that no double holds (0.3, 0.7, 2.3), answers what that decimal gives,
// through the JSON solve entry as a user's form or request reaches it.
// Each row names the request, the output and its exact value, or the
// refusal the capability gives at such a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"
#include "capability_test_util.h"
#include "procedures/check.h"
#include "py/value.h"

using namespace ko;
using namespace ko::calculus;

namespace {

struct TypedPointCase {
  const char* request;  // the JSON solve request
  const char* output;   // the output judged ("name[i]": item i of a list), or "" for a refusal
  double want;          // its exact value, rounded once
  const char* refusal;  // the message where the answer is a refusal
};

// The value of an output in a solve answer's "values" ("curl[2]": item 2
// of a vector output), or NaN.
double output_value(const JsonValue& answer, const char* output) {
  std::string name = output;
  size_t item = 0;
  const bool is_item = name.back() == ']';
  if (is_item) {
    const size_t open = name.find('[');
    item = std::strtoul(name.c_str() + open + 1, nullptr, 10);
    name.resize(open);
  }
  const JsonValue* values = answer.find("values");
  if (!values || !values->is_array()) return NAN;
  for (const JsonValue& row : values->items()) {
    if (!row.is_array() || row.items().size() < 2 || !row.items()[0].is_string() || row.items()[0].text() != name)
      continue;
    const JsonValue* v = &row.items()[1];
    if (is_item) v = v->is_array() && item < v->items().size() ? &v->items()[item] : nullptr;
    if (v && v->is_number()) return std::strtod(v->text().c_str(), nullptr);
  }
  return NAN;
}

void expect_answers(const TypedPointCase& c) {
  SCOPED_TRACE(c.request);
  const std::string text = solve_json(calculus_model(), c.request);
  Result<JsonValue> answer = json_parse(text);
  ASSERT_TRUE(answer.ok()) << text;
  const JsonValue* outcome = answer->find("outcome");
  ASSERT_NE(outcome, nullptr) << text;
  if (std::string(c.output).empty()) {
    EXPECT_EQ(outcome->text(), "INVALID_INPUT") << text;
    const JsonValue* message = answer->find("message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), c.refusal) << text;
    return;
  }
  ASSERT_EQ(outcome->text(), "SOLVED") << text;
  // Every digit shown is the typed number's: the value is its exact
  // answer rounded once, a 0 is 0.
  EXPECT_EQ(output_value(*answer, c.output), c.want) << text;
}

// ---- Derivatives at a point -------------------------------------------------

TEST(TypedPoints, DerivativesAtADecimal) {
  const TypedPointCase cases[] = {
      {R"J({"key":"derivative_at_point","inputs":{"f":"(x - 0.3)^2","a":0.3}})J", "derivative", 0.0, ""},
      {R"J({"key":"derivative_at_point","inputs":{"f":"(x - 0.3)^2","a":"0.3"}})J", "derivative", 0.0, ""},
      {R"J({"key":"derivative_at_point","inputs":{"f":"x^2","a":2.3}})J", "derivative", 4.6, ""},
      {R"J({"key":"second_derivative_at_point","inputs":{"f":"(x - 0.7)^3","a":0.7}})J", "second_derivative", 0.0,
       ""},
      {R"J({"key":"nth_derivative_at_point","inputs":{"f":"(x - 2.3)^4","n":3,"a":2.3}})J", "nth_derivative", 0.0,
       ""},
      // More digits than a double holds: 2 (a - 3/10) is 2e-17.
      {R"J({"key":"derivative_at_point","inputs":{"f":"(x - 0.3)^2","a":0.30000000000000001}})J", "derivative", 2e-17,
       ""},
      // The edge of f's domain at the typed point, where 30 digits of it
      // make 0.49 - x^2 negative: f' is 0 there, f'' has no value.
      {R"J({"key":"derivative_at_point","inputs":{"f":"(0.49 - x^2)^(3/2)","a":0.7}})J", "derivative", 0.0, ""},
      {R"J({"key":"second_derivative_at_point","inputs":{"f":"(0.49 - x^2)^(3/2)","a":0.7}})J", "", 0.0,
       "Second derivative at a point: the expression is not defined there (ValueError)."},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- Lines, curves, rates and intervals of one variable ----------------------

TEST(TypedPoints, LinesCurvesAndRatesAtADecimal) {
  const TypedPointCase cases[] = {
      // Lines: f(a), f'(a) and the intercept at the typed point, and the
      // normal refused where the tangent is flat there.
      {R"J({"key":"tangent_line","inputs":{"f":"(x - 0.7)^3","a":0.7}})J", "intercept", 0.0, ""},
      {R"J({"key":"tangent_line","inputs":{"f":"x^2","a":2.3}})J", "intercept", -5.29, ""},
      {R"J({"key":"normal_line","inputs":{"f":"(x - 0.3)^2 + 1","a":0.3}})J", "", 0.0,
       "Normal line: the tangent is horizontal there, so the normal line is vertical (x = a) and has no slope."},
      {R"J({"key":"normal_line","inputs":{"f":"x^2","a":0.7}})J", "y0", 0.49, ""},
      // L(x1) = f(a) + f'(a) (x1 - a) with x1 - a as typed; f(x1) at the edge
      // of f's domain there.
      {R"J({"key":"linear_approximation","inputs":{"f":"x^3","a":2,"x1":2.1}})J", "approximation", 9.2, ""},
      {R"J({"key":"linear_approximation","inputs":{"f":"sqrt(x - 1.1)","a":2.1,"x1":1.1}})J", "actual", 0.0, ""},
      {R"J({"key":"linear_approximation","inputs":{"f":"sqrt(x - 1.1)","a":2.1,"x1":1.1}})J", "error", -0.5, ""},
      // Curvature 0 where f'' is 0 at the typed point (no radius then).
      {R"J({"key":"curvature","inputs":{"f":"(x - 0.3)^3","a":0.3}})J", "curvature", 0.0, ""},
      {R"J({"key":"curvature","inputs":{"f":"(x - 1.1)^3 + x","a":1.1}})J", "curvature", 0.0, ""},
      {R"J({"key":"velocity_acceleration","inputs":{"s":"(t - 2.3)^3","t0":2.3}})J", "acceleration", 0.0, ""},
      {R"J({"key":"velocity_acceleration","inputs":{"s":"t^2 - 1.4t","t0":0.7}})J", "velocity", 0.0, ""},
      // The edge of the domain of a square root at a typed end, and a run
      // b - a that the doubles of the ends miss by 3e-11 of itself.
      {R"J({"key":"average_rate_of_change","inputs":{"f":"sqrt(0.09 - x^2)","a":0,"b":0.3}})J", "average_rate", -1.0,
       ""},
      {R"J({"key":"average_rate_of_change","inputs":{"f":"sqrt(x - 0.3)","a":0.3,"b":1.3}})J", "average_rate", 1.0,
       ""},
      {R"J({"key":"average_rate_of_change","inputs":{"f":"1/(x - 1)","a":1.0000001,"b":1.0000003}})J", "average_rate",
       -100000000000000.0 / 3, ""},
      // The typed coordinates of the point: F_x, F_y and the on-curve test.
      {R"J({"key":"implicit_derivative","inputs":{"F":"(x - 0.3)^2 + (y - 0.7)^2 = 0.25","p":"0.3, 1.2"}})J", "dy_dx",
       0.0, ""},
      {R"J({"key":"implicit_derivative","inputs":{"F":"(x - 0.3)^2 + (y - 0.7)^2 = 0.25","p":"0.8, 0.7"}})J", "", 0.0,
       "Implicit differentiation: F_y = 0 at this point: the tangent is vertical (dy/dx is undefined)."},
      {R"J({"key":"implicit_derivative","inputs":{"F":"x^2 + y^2 = 0.25","p":"0.3, 0.4"}})J", "dy_dx", -0.75, ""},
      // Interval ends as typed, a fraction or more digits than a double
      // holds: the root 1/3 of f' is an end, not inside; f(a) is 1e-34.
      {R"J({"key":"extrema_on_interval","inputs":{"f":"(x - 1/3)^2","a":"1/3","b":1}})J", "absolute_min", 0.0, ""},
      {R"J({"key":"extrema_on_interval","inputs":{"f":"(x - 0.3)^2","a":0.30000000000000001,"b":1}})J", "absolute_min",
       1e-34, ""},
      {R"J({"key":"mean_value_theorem","inputs":{"f":"x^3","a":"1/3","b":"2/3"}})J", "secant_slope", 7.0 / 9, ""},
      // Two ends that share a double are apart as typed.
      {R"J({"key":"average_rate_of_change","inputs":{"f":"x^2","a":0.1,"b":0.10000000000000000001}})J",
       "average_rate", 0.2, ""},
      {R"J({"key":"extrema_on_interval","inputs":{"f":"x^2","a":0.1,"b":0.10000000000000000001}})J", "absolute_max",
       0.01, ""},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- Integrals between decimal ends ----------------------------------------------

TEST(TypedPoints, IntegralsBetweenDecimalEnds) {
  const TypedPointCase cases[] = {
      // A long decimal is the number written, in the formula and in the
      // field alike: sqrt(x - c) is real from c on.
      {R"J({"key":"definite_integral","inputs":{"f":"sqrt(x - 0.30000000000000001)","a":"0.30000000000000001","b":1}})J",
       "integral", 0.3904413457159019, ""},
      {R"J({"key":"definite_integral","inputs":{"f":"sqrt(x - 0.3)","a":"0.3","b":"1.3"}})J", "integral",
       0.6666666666666666, ""},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- An improper integral from a decimal -----------------------------------------

// The integral runs from the number typed, not from its double: 1/x^2 from
// 2.3 is 1/2.3 rounded once, where from the double 2.2999999999999998 it
// would be 0.4347826086956522. Expected values are the closed forms rounded
// once (50-digit decimals).
TEST(TypedPoints, ImproperIntegralFromADecimal) {
  const TypedPointCase cases[] = {
      {R"J({"key":"improper_integral","inputs":{"f":"1/x^2","a":2.3}})J", "integral", 0.43478260869565216, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"1/x^2","a":"0.7"}})J", "integral", 1.4285714285714286, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"exp(-x)","a":300.1}})J", "integral", 4.65828419677944e-131, ""},
      // The decimal in f is the decimal typed as well, at every start: each
      // of these is 1, c + 1 or e^-0.2 exactly.
      {R"J({"key":"improper_integral","inputs":{"f":"exp(2.3 - x)","a":2.3}})J", "integral", 1.0, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"2*exp(-2*(x - 0.7))","a":0.7}})J", "integral", 1.0, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"x*exp(2.3 - x)","a":"2.3"}})J", "integral", 3.3, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"exp(2.3 - x)","a":2.5}})J", "integral", 0.8187307530779818, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"exp(10.78 - x)/2.5","a":10.78}})J", "integral", 0.4, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"exp(100000000.1 - x)","a":"100000000.1"}})J", "integral", 1.0,
       ""},
      // 1.1e-6 from its double: the start's part is no first-order term.
      {R"J({"key":"improper_integral","inputs":{"f":"x*exp(18500964153.134 - x)","a":"18500964153.134"}})J",
       "integral", 18500964154.134, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"exp(98025200837661.39 - x)","a":"98025200837661.39"}})J",
       "integral", 1.0, ""},
      // A root of x - c from c, real at the number typed whether its double
      // lies past it (0.8, 0.1) or short of it (2.3): e^-2c Gamma(3/2)/2^(3/2).
      {R"J({"key":"improper_integral","inputs":{"f":"sqrt(x - 0.8)*exp(-2*x)","a":0.8}})J", "integral",
       0.06325994006936873, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"sqrt(x - 0.1)*exp(-2*x)","a":0.1}})J", "integral",
       0.2565317068719002, ""},
      {R"J({"key":"improper_integral","inputs":{"f":"sqrt(x - 2.3)*exp(-2*x)","a":2.3}})J", "integral",
       0.0031495269611806365, ""},
      // A subnormal value, rounded once: e^-a (sin a + cos a) / 2.
      {R"J({"key":"improper_integral","inputs":{"f":"sin(x)*exp(-x)","a":708.88}})J", "integral",
       -3.18516105104698e-309, ""},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- Derivatives of several variables at a point ---------------------------

// Points and directions typed as decimals, as texts or JSON numbers; a 0
// that the decimals give exactly is 0, and every other value the exact one
// rounded once (0.92, not the 0.9199999999999998 of the doubles).
TEST(TypedPoints, SeveralVariablesAtADecimal) {
  const TypedPointCase cases[] = {
      {R"J({"key":"partial_derivative","inputs":{"f":"(x - 0.2)^3 + (y - 2.3)^2","var":"y","p":"0.2, 2.3"}})J",
       "partial", 0.0, ""},
      {R"J({"key":"partial_derivative","inputs":{"f":"x^2*y + (x - 0.2)*(y - 2.3)","var":"x","p":"0.2, 2.3"}})J",
       "partial", 0.92, ""},
      {R"J({"key":"partial_derivative","inputs":{"f":"(x - 0.3)*(y - 0.7)*(z - 1.1)","var":"z","p":[0.3, 0.7, 1.1]}})J",
       "partial", 0.0, ""},
      {R"J({"key":"gradient","inputs":{"f":"(x - 2.3)^2*y","p":"2.3, 1"}})J", "gradient[0]", 0.0, ""},
      {R"J({"key":"gradient","inputs":{"f":"(x - 2.3)^2*y","p":"2.3, 1"}})J", "magnitude", 0.0, ""},
      {R"J({"key":"gradient","inputs":{"f":"x^2*y + (x - 0.2)*(y - 2.3)","p":"0.2, 2.3"}})J", "gradient[1]", 0.04, ""},
      // The direction is typed too: along (0.3, -0.7) the gradient (0.7, 0.3)
      // gives 0.21 - 0.21.
      {R"J({"key":"directional_derivative","inputs":{"f":"x*y","p":"0.3, 0.7","u":"0.3, -0.7"}})J",
       "directional_derivative", 0.0, ""},
      {R"J({"key":"directional_derivative","inputs":{"f":"x*y - 2.3*x - 0.2*y","p":"0.2, 2.3","u":"0.01, 4.7"}})J",
       "directional_derivative", 0.0, ""},
      // 0.334 / sqrt(0.2125)
      {R"J({"key":"directional_derivative","inputs":{"f":"x^2*y + (x - 0.2)*(y - 2.3)","p":"0.2, 2.3","u":"0.35, 0.3"}})J",
       "directional_derivative", 0.7245477291143116, ""},
      {R"J({"key":"tangent_plane","inputs":{"f":"(x - 0.3)^2 + (y - 0.7)^2","p":"0.3, 0.7"}})J", "c", 0.0, ""},
      {R"J({"key":"tangent_plane","inputs":{"f":"(x - 0.3)^2 + (y - 0.7)^2","p":"0.3, 0.7"}})J", "fy", 0.0, ""},
      {R"J({"key":"tangent_plane","inputs":{"f":"x*y - 2.3*x - 0.2*y","p":"0.2, 2.3"}})J", "c", -0.46, ""},
      {R"J({"key":"tangent_plane","inputs":{"f":"y*sin(x - 0.2) + cos(y - 2.3)","p":"0.2, 2.3"}})J", "c", 0.54, ""},
      {R"J({"key":"laplacian","inputs":{"f":"(x - 0.3)^3 + (y - 0.7)^3","p":"0.3, 0.7"}})J", "laplacian", 0.0, ""},
      {R"J({"key":"laplacian","inputs":{"f":"(x - 2.3)^3 + (y - 4.7)^2","p":"2.3, 4.7"}})J", "laplacian", 2.0, ""},
      {R"J({"key":"laplacian","inputs":{"f":"x^2*y + z^3","p":"1.1, 2.3, 0.7"}})J", "laplacian", 8.8, ""},
      {R"J({"key":"divergence","inputs":{"P":"x*y","Q":"y*z","R":"x*z","p":"2.3, 0.35, 0.7"}})J", "divergence", 3.35,
       ""},
      {R"J({"key":"divergence","inputs":{"P":"(x - 0.3)^2","Q":"(y - 0.7)^2","R":"(z - 1.1)^2","p":"0.3, 0.7, 1.1"}})J",
       "divergence", 0.0, ""},
      {R"J({"key":"curl","inputs":{"P":"(y - 0.7)^2","Q":"(z - 1.1)^2","R":"(x - 0.3)^2","p":"0.3, 0.7, 1.1"}})J",
       "curl[0]", 0.0, ""},
      {R"J({"key":"curl","inputs":{"P":"(y - 0.7)^2","Q":"(z - 1.1)^2","R":"(x - 0.3)^2","p":"0.3, 0.7, 1.1"}})J",
       "curl[2]", 0.0, ""},
      {R"J({"key":"curl","inputs":{"P":"sin(y - 0.35)","Q":"exp(z - 0.7)","R":"y*(x - 2.3)","p":"2.3, 0.35, 0.7"}})J",
       "curl[0]", -1.0, ""},
      {R"J({"key":"jacobian_determinant","inputs":{"xu":"(u - 0.3)^2","yv":"v","p":"0.3, 1"}})J", "jacobian", 0.0, ""},
      {R"J({"key":"jacobian_determinant","inputs":{"xu":"u^2*v + (u - 0.2)*(v - 2.3)","yv":"u*v - 0.2*v","p":"0.2, 2.3"}})J",
       "jacobian", -0.092, ""},
      // f_xx = 6 (x - 0.3) is 0 at the typed 0.3: D = 0, not a saddle.
      {R"J({"key":"hessian_classification","inputs":{"f":"(x - 0.3)^3 + y^2","p":"0.3, 0"}})J", "", 0.0,
       "Second derivative test (two variables): D = 0: the second derivative test is inconclusive."},
      {R"J({"key":"hessian_classification","inputs":{"f":"(x - 0.3)^3 + (x - 0.3)*y","p":"0.3, 0"}})J", "fxx", 0.0, ""},
      {R"J({"key":"hessian_classification","inputs":{"f":"(x - 0.3)^3 + (x - 0.3)*y","p":"0.3, 0"}})J", "D", -1.0, ""},
      {R"J({"key":"hessian_classification","inputs":{"f":"-(x - 0.3)^2 - 3*(y - 0.7)^2 + (x - 0.3)*(y - 0.7)","p":"0.3, 0.7"}})J",
       "D", 11.0, ""},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- Limits, series and special functions -----------------------------------------

TEST(TypedPoints, SeriesAndSpecialFunctionsAtADecimal) {
  const TypedPointCase cases[] = {
      // Taylor coefficients about the typed centre: (x - 0.3)^2 is 0 + 0 (x - a) + (x - a)^2.
      {R"j({"key":"taylor_polynomial","inputs":{"f":"(x - 0.3)^2","a":0.3,"n":2,"x1":0.5}})j", "coefficients[0]",
       0.0, ""},
      {R"j({"key":"taylor_polynomial","inputs":{"f":"(x - 0.3)^2","a":0.3,"n":2,"x1":0.5}})j", "coefficients[1]",
       0.0, ""},
      // sqrt(x - 1.1) at x1 = 1.1 is 0 (its ball about 0 has no root), its
      // coefficient -1/8 exactly, the error 0 - 0.375.
      {R"j({"key":"taylor_polynomial","inputs":{"f":"sqrt(x - 1.1)","a":2.1,"n":2,"x1":1.1}})j", "function_value", 0.0,
       ""},
      {R"j({"key":"taylor_polynomial","inputs":{"f":"sqrt(x - 1.1)","a":2.1,"n":2,"x1":1.1}})j", "coefficients[2]",
       -0.125, ""},
      {R"j({"key":"taylor_polynomial","inputs":{"f":"sqrt(x - 1.1)","a":2.1,"n":2,"x1":1.1}})j", "error", -0.375, ""},
      // e^0.6 - 1.816 at 0.6 as typed.
      {R"j({"key":"taylor_polynomial","inputs":{"f":"exp(x)","a":0,"n":3,"x1":0.6}})j", "error",
       0.006118800390508975, ""},
      {R"j({"key":"limit_at_point","inputs":{"f":"(x^2 - 0.09)/(x - 0.3)","a":0.3}})j", "limit", 0.6, ""},
      {R"j({"key":"limit_at_point","inputs":{"f":"x^2","a":2.4048255576957727}})j", "limit", 5.783185962946784, ""},
      {R"j({"key":"limit_at_point","inputs":{"f":"sqrt(x - 0.3)","a":0.3}})j", "", 0.0,
       "Limit at a point: f(x) is not defined on both sides of x = a, so the two-sided limit does not exist."},
      // r = 1 - 1e-17, whose double is 1.
      {R"j({"key":"geometric_series_sum","inputs":{"a":1,"r":0.99999999999999999}})j", "sum", 1e17, ""},
      {R"j({"key":"geometric_series_sum","inputs":{"a":0.3,"r":0.1}})j", "sum", 1.0 / 3, ""},
      {R"j({"key":"geometric_partial_sum","inputs":{"a":1,"r":0.99999999999999999,"n":500}})j", "sum",
       499.99999999999875, ""},
      {R"j({"key":"arithmetic_series_sum","inputs":{"a1":0.10000000000000001,"d":0,"n":1000000}})j", "sum",
       100000.00000000001, ""},
      {R"j({"key":"gamma_function","inputs":{"x":0.1}})j", "gamma", 9.513507698668732, ""},
      {R"j({"key":"gamma_function","inputs":{"x":2.3}})j", "gamma", 1.1667119051981603, ""},
      // Beside the pole at -2, not on it.
      {R"j({"key":"gamma_function","inputs":{"x":"-2.0000000000000000001"}})j", "gamma", -5e18, ""},
      {R"j({"key":"error_function","inputs":{"x":0.3}})j", "erf", 0.32862675945912745, ""},
      {R"j({"key":"beta_function","inputs":{"a":1.7,"b":2.9}})j", "beta", 0.12408415909700196, ""},
      {R"j({"key":"regularized_gamma","inputs":{"a":2,"x":20.3}})j", "Q", 3.252382538939679e-08, ""},
      // Past x = 64 with a <= x / 2, Q by the asymptotic series and its
      // bound on the neglected terms; below a = 2^-96, by E1(x) bounds.
      {R"j({"key":"regularized_gamma","inputs":{"a":0.3,"x":700}})j", "Q", 3.3570789681906455e-307, ""},
      {R"j({"key":"regularized_gamma","inputs":{"a":2.5,"x":100}})j", "Q", 2.8406228986415315e-41, ""},
      {R"j({"key":"regularized_gamma","inputs":{"a":40.3,"x":80.7}})j", "Q", 2.4227729942621297e-07, ""},
      {R"j({"key":"regularized_gamma","inputs":{"a":40.3,"x":80.7}})j", "P", 0.9999997577227006, ""},
      {R"j({"key":"regularized_gamma","inputs":{"a":1e-25,"x":30}})j", "Q", 3.0215520106888124e-40, ""},
      {R"j({"key":"regularized_gamma","inputs":{"a":"1e-40","x":0.5}})j", "Q", 5.597735947761608e-41, ""},
      // Beside the first zero of J_0, 2.40482555769577276862...
      {R"j({"key":"bessel_j","inputs":{"n":0,"x":2.4048255576957727}})j", "J", 3.562474845007142e-17, ""},
      {R"j({"key":"legendre_polynomial","inputs":{"n":200,"x":0.7}})j", "P", -0.0027348850580228364, ""},
      {R"j({"key":"chebyshev_polynomial","inputs":{"n":2,"x":0.7}})j", "T", -0.02, ""},
      {R"j({"key":"riemann_zeta","inputs":{"s":1.01}})j", "zeta", 100.57794333849687, ""},
      {R"j({"key":"riemann_zeta","inputs":{"s":"1.0000000000000001"}})j", "zeta", 1e16, ""},
      // -L/pi for L the decimal 3.141592653589793, below pi.
      {R"j({"key":"fourier_coefficients","inputs":{"f":"x","L":3.141592653589793,"k":2}})j", "b_k",
       -0.9999999999999999, ""},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- Numerical methods, the derivative of an integral, parametric slopes -----------

TEST(TypedPoints, NumericalAndIntegralDerivativesAtADecimal) {
  const TypedPointCase cases[] = {
      {R"j({"key":"numerical_derivative","inputs":{"f":"x^2","a":0.3,"h":0.1,"method":"forward"}})j", "error", 0.1,
       ""},
      {R"j({"key":"numerical_derivative","inputs":{"f":"1/x","a":0.05,"h":0.05,"method":"forward"}})j",
       "approximation", -200.0, ""},
      {R"j({"key":"numerical_derivative","inputs":{"f":"(x - 0.3)^2","a":0.3,"h":0.1,"method":"central"}})j",
       "exact", 0.0, ""},
      {R"j({"key":"newton_method","inputs":{"f":"x - 0.3","x0":0.3,"n":2}})j", "f_x_n", 0.0, ""},
      {R"j({"key":"newton_method","inputs":{"f":"x^3/3 - 0.09*x","x0":0.3,"n":2}})j", "", 0.0,
       "Newton's method: f'(x) = 0 at an iterate, so Newton's method cannot continue."},
      {R"j({"key":"ftc_derivative","inputs":{"f":"t^3","a":0,"g":"x^2","x0":2.3}})j", "derivative", 680.9650894, ""},
      {R"j({"key":"ftc_derivative","inputs":{"f":"sqrt(t - 0.09)","a":1,"g":"x^2","x0":0.3}})j", "derivative", 0.0,
       ""},
      {R"j({"key":"parametric_slope","inputs":{"xt":"(t - 0.3)^2","yt":"t","t0":0.3}})j", "", 0.0,
       "Slope and concavity of a parametric curve: dx/dt = 0 at this parameter: the tangent is vertical (dy/dx "
       "undefined)."},
      {R"j({"key":"parametric_slope","inputs":{"xt":"t","yt":"(t - 0.7)^2","t0":0.7}})j", "dy_dx", 0.0, ""},
      {R"j({"key":"parametric_slope","inputs":{"xt":"t^2","yt":"t^3","t0":2.3}})j", "d2y_dx2", 0.32608695652173914,
       ""},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- Multiple integrals over decimal sides ----------------------------------

// Rectangles, regions, boxes and the theorems' rectangles and boxes whose
// sides are typed decimals: every value is the exact one over the sides as
// typed, rounded once (0.14, not 0.13999999999999999 of the doubles' box),
// and a side 1e-12 wide as typed is 1e-12 wide, not the 1.0000889e-12
// between its doubles.
TEST(TypedPoints, MultipleIntegralsOverDecimalSides) {
  const TypedPointCase cases[] = {
      // Polynomials, exactly over the typed sides, given as numbers or texts.
      {R"J({"key":"double_integral_rectangle","inputs":{"f":"x*y","a":1.3,"b":1.5,"c":0,"d":1}})J", "integral", 0.14,
       ""},
      {R"J({"key":"double_integral_rectangle","inputs":{"f":"x*y","a":"1.3","b":"1.5","c":"0","d":"1"}})J",
       "integral", 0.14, ""},
      {R"J({"key":"double_integral_rectangle","inputs":{"f":"x*y","a":0.3,"b":1.3,"c":0.1,"d":2.3}})J", "integral",
       2.112, ""},
      {R"J({"key":"double_integral_rectangle","inputs":{"f":"x^2 + y","a":0.1,"b":0.7,"c":0.3,"d":1.1}})J",
       "integral", 0.4272, ""},
      {R"J({"key":"double_integral_rectangle","inputs":{"f":"1","a":1,"b":1.000000000001,"c":2,"d":2.000000000001}})J",
       "integral", 1e-24, ""},
      // Rules whose inner limits are typed: (e^b - e^a)(e^d - e^c).
      {R"J({"key":"double_integral_rectangle","inputs":{"f":"exp(x + y)","a":1,"b":1.000000000001,"c":2,"d":2.000000000001}})J",
       "integral", 2.0085536923207753e-23, ""},
      // A root at the corner (0.2, 0.3) as typed, which the end-crowding
      // rules resolve from the typed ends: (4/15) sum of (x + y - 1/2)^(5/2)
      // over the corners.
      {R"J({"key":"double_integral_rectangle","inputs":{"f":"sqrt(x + y - 0.5)","a":0.2,"b":1.3,"c":0.3,"d":1.1}})J",
       "integral", 0.8358798642609975, ""},
      {R"J({"key":"double_integral_region","inputs":{"f":"1","a":1.3,"b":1.5,"g1":"0","g2":"x"}})J", "integral", 0.28,
       ""},
      {R"J({"key":"double_integral_region","inputs":{"f":"x*y","a":0.3,"b":1.3,"g1":"0","g2":"x"}})J", "integral",
       0.356, ""},
      {R"J({"key":"triple_integral_box","inputs":{"f":"x*y*z","x0":0.3,"x1":1.3,"y0":0.1,"y1":0.7,"z0":1.1,"z1":2.3}})J",
       "integral", 0.39168, ""},
      {R"J({"key":"triple_integral_box","inputs":{"f":"x*y*z","x0":0,"x1":10.78,"y0":0,"y1":1,"z0":0,"z1":1}})J",
       "integral", 14.52605, ""},
      // A root on the face x = 1 as typed, stretched away: (2/3) h^(3/2) h (d^2 - c^2)/4.
      {R"J({"key":"triple_integral_box","inputs":{"f":"sqrt(x - 1)*y*z","x0":1,"x1":1.000000000001,"y0":2,"y1":2.000000000001,"z0":0,"z1":1}})J",
       "integral", 6.666666666668333e-31, ""},
      {R"J({"key":"triple_integral_box","inputs":{"f":"1","x0":1,"x1":1.000000000001,"y0":1,"y1":1.000000000001,"z0":1,"z1":1.000000000001}})J",
       "integral", 1e-36, ""},
      {R"J({"key":"triple_integral_box","inputs":{"f":"exp(x + y + z)","x0":1,"x1":1.000000000001,"y0":1,"y1":1.000000000001,"z0":2,"z1":2.000000000001}})J",
       "integral", 5.459815003322614e-35, ""},
      // A plane's area: its constant area element times the typed area.
      {R"J({"key":"surface_area_graph","inputs":{"f":"x + 2*y","a":0.3,"b":1.1,"c":0.1,"d":0.7}})J", "surface_area",
       1.1757550765359255, ""},
      {R"J({"key":"surface_area_graph","inputs":{"f":"x + 2*y","a":1,"b":1.000000000001,"c":2,"d":2.000000000001}})J",
       "surface_area", 2.4494897427831782e-24, ""},
      // Green's theorem: the sides' exact sum and the curl's exact integral.
      {R"J({"key":"greens_theorem","inputs":{"P":"-y","Q":"x","a":0.3,"b":1.3,"c":0.1,"d":2.3}})J", "circulation", 4.4,
       ""},
      {R"J({"key":"greens_theorem","inputs":{"P":"-y","Q":"x","a":0.3,"b":1.3,"c":0.1,"d":2.3}})J", "double_integral",
       4.4, ""},
      {R"J({"key":"greens_theorem","inputs":{"P":"x*y","Q":"x^2","a":0.3,"b":1.3,"c":0.1,"d":0.7}})J",
       "double_integral", 0.48, ""},
      {R"J({"key":"greens_theorem","inputs":{"P":"x*y^2","Q":"x^2*y + x","a":0.3,"b":10.78,"c":-2.3,"d":0.7}})J",
       "circulation", 31.44, ""},
      {R"J({"key":"greens_theorem","inputs":{"P":"x*y^2","Q":"x^2*y + x","a":0.3,"b":10.78,"c":-2.3,"d":0.7}})J",
       "double_integral", 31.44, ""},
      {R"J({"key":"greens_theorem","inputs":{"P":"-y","Q":"x","a":1,"b":1.000000000001,"c":2,"d":2.000000000001}})J",
       "circulation", 2e-24, ""},
      {R"J({"key":"divergence_theorem_box","inputs":{"P":"x*y","Q":"y*z","R":"z*x","x0":0.3,"x1":1.3,"y0":0.1,"y1":0.7,"z0":1.1,"z1":2.3}})J",
       "flux", 2.088, ""},
      {R"J({"key":"divergence_theorem_box","inputs":{"P":"x","Q":"y","R":"z","x0":1,"x1":1.000000000001,"y0":1,"y1":1.000000000001,"z0":1,"z1":1.000000000001}})J",
       "flux", 3e-36, ""},
  };
  for (const TypedPointCase& c : cases) expect_answers(c);
}

// ---- The checks at a typed point ------------------------------------------------

// A check reads the typed number as its procedure does: the answer at the
// decimal passes, a 0 that the decimal gives exactly among them, and the
// same answer nudged by 1e-8 of itself fails.
TEST(TypedPoints, ChecksJudgeTheAnswerAtTheDecimal) {
  struct Row {
    const char* key;
    captest::PyInputs inputs;
    const char* output;
    double want;
  };
  auto typed = [](long p, long q) {
    const mpq_class v(p, q);
    return typed_float_new(rational_to_double(v), v);
  };
  const Row rows[] = {
      {"derivative_at_point", {{"f", py_str_new("(x - 0.3)^2")}, {"a", typed(3, 10)}}, "derivative", 0.0},
      {"derivative_at_point", {{"f", py_str_new("x^3")}, {"a", typed(23, 10)}}, "derivative", 15.87},
      {"average_rate_of_change", {{"f", py_str_new("sqrt(0.09 - x^2)")}, {"a", typed(0, 1)}, {"b", typed(3, 10)}},
       "average_rate", -1.0},
      {"improper_integral", {{"f", py_str_new("1/x^2")}, {"a", typed(23, 10)}}, "integral", 0.43478260869565216},
      {"trapezoid_rule",
       {{"f", py_str_new("sqrt(1 - (x/2.5)^2)")}, {"a", typed(0, 1)}, {"b", typed(5, 2)}, {"n", PyObj::integer(7)}},
       "approximation", 1.9239824434020414},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    const captest::Judged j = captest::judge(r.key, r.inputs, r.output, 1 + 1e-8);
    EXPECT_EQ(j.value, r.want);
    EXPECT_LE(j.residual, kAcceptResidual);
    if (r.want != 0) {
      EXPECT_GT(j.nudged, kAcceptResidual);
    }
  }
}

}  // namespace
