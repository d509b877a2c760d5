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
#include <vector>

#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"

using namespace ko;
using namespace ko::calculus;

namespace {

struct TypedPointCase {
  const char* request;  // the JSON solve request
  const char* output;   // the output judged ("name[i]": item i of a list), or "" for a refusal
  double want;          // its exact value, rounded once
  const char* refusal;  // the message where the answer is a refusal
};

// The value of an output in a solve answer's "values", or of its item i
// where the name reads "name[i]" (a list output), or NaN.
double output_value(const JsonValue& answer, const char* name) {
  std::string key = name;
  std::optional<size_t> item;
  if (const size_t open = key.find('['); open != std::string::npos) {
    item = std::stoul(key.substr(open + 1));
    key.resize(open);
  }
  const JsonValue* values = answer.find("values");
  if (!values || !values->is_array()) return NAN;
  for (const JsonValue& row : values->items()) {
    if (!row.is_array() || row.items().size() < 2 || !row.items()[0].is_string() || row.items()[0].text() != key)
      continue;
    const JsonValue* v = &row.items()[1];
    if (item) v = v->is_array() && *item < v->items().size() ? &v->items()[*item] : nullptr;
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
      {R"({"key":"derivative_at_point","inputs":{"f":"(x - 0.3)^2","a":0.3}})", "derivative", 0.0, ""},
      {R"({"key":"derivative_at_point","inputs":{"f":"(x - 0.3)^2","a":"0.3"}})", "derivative", 0.0, ""},
      {R"({"key":"derivative_at_point","inputs":{"f":"x^2","a":2.3}})", "derivative", 4.6, ""},
      {R"({"key":"second_derivative_at_point","inputs":{"f":"(x - 0.7)^3","a":0.7}})", "second_derivative", 0.0,
       ""},
      {R"({"key":"nth_derivative_at_point","inputs":{"f":"(x - 2.3)^4","n":3,"a":2.3}})", "nth_derivative", 0.0,
       ""},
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

}  // namespace
