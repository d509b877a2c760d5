// A number typed into a field is the number computed with: every
// capability that takes a point, an end or a parameter, asked at decimals
// that no double holds (0.3, 0.7, 2.3), answers what that decimal gives,
// through the JSON solve entry as a user's form or request reaches it.
// Each row names the request, the output and its exact value, or the
// refusal the capability gives at such a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
  const char* output;   // the output judged, or "" for a refusal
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

}  // namespace
