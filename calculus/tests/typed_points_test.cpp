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

// The value of an output in a solve answer's "values", or NaN.
double output_value(const JsonValue& answer, const char* name) {
  const JsonValue* values = answer.find("values");
  if (!values || !values->is_array()) return NAN;
  for (const JsonValue& row : values->items())
    if (row.is_array() && row.items().size() >= 2 && row.items()[0].is_string() && row.items()[0].text() == name &&
        row.items()[1].is_number())
      return std::strtod(row.items()[1].text().c_str(), nullptr);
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

}  // namespace
