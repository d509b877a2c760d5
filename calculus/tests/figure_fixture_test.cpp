// The figure fixture model answers bad input as the engine does: a refusal
// with its message, never a crash, a read past an input or a run without end.
#include <gtest/gtest.h>

#include <string>

#include "engine/solve_json.h"
#include "json/json.h"
#include "figure_fixture.h"

namespace {

struct Answer {
  std::string outcome, message;
};

Answer solve(const std::string& request) {
  auto parsed = ko::json_parse(ko::solve_json(ko::figure_fixture::fixture_model(), request));
  if (!parsed.ok()) return {"not JSON", ""};
  const ko::JsonValue* outcome = parsed->find("outcome");
  const ko::JsonValue* message = parsed->find("message");
  return {outcome ? outcome->text() : "", message && message->is_string() ? message->text() : ""};
}

// "1, 1, ..., 1" with n entries.
std::string ones(int n) {
  std::string s = "1";
  for (int i = 1; i < n; ++i) s += ", 1";
  return s;
}

TEST(FigureFixture, BadInputIsRefusedWithItsReason) {
  const std::string many_variables = "a & b & c & d & e & f & g & h & i & j & k & l & m";
  const struct { std::string request, outcome, message; } rows[] = {
      {R"({"key":"route","inputs":{"roads":"","start":"A"}})", "INVALID_INPUT", "roads: needs at least 1 entries, got 0."},
      {R"({"key":"classify","inputs":{"X":"0; 1; 2","w":"1, 1","b":"-2","centres":"0 0","probe":"1, 1"}})",
       "INVALID_INPUT", "Classifier: each point has two coordinates."},
      {R"({"key":"classify","inputs":{"X":"0 0 0; 1 1 1","w":"1, 1","b":"-2","centres":"0 0","probe":"1, 1"}})",
       "INVALID_INPUT", "Classifier: each point has two coordinates."},
      {R"({"key":"classify","inputs":{"X":"0 0; 1 1","w":"1","b":"-2","centres":"0 0","probe":"1, 1"}})",
       "INVALID_INPUT", "w: needs at least 2 entries, got 1."},
      {R"({"key":"logic_check","inputs":{"formula":")" + many_variables + R"("}})", "INVALID_INPUT",
       "Formula check: a formula has at most 12 variables."},
      {R"({"key":"logic_pair","inputs":{"premise":"a & b & c & d & e & f & g","conclusion":"h | i | j | k | l | m"}})",
       "INVALID_INPUT", "Entailment: a formula has at most 12 variables."},
      {R"({"key":"logic_check","inputs":{"formula":")" + std::string(401, '(') + R"("}})", "INVALID_INPUT",
       "formula: allows at most 400 characters, got 401."},
      {R"({"key":"logic_check","inputs":{"formula":"(a &"}})", "INVALID_INPUT", "Formula check: formula ends early."},
      {R"({"key":"outer","inputs":{"v":")" + ones(33) + R"("}})", "INVALID_INPUT", "v: allows at most 32 entries, got 33."},
  };
  for (const auto& r : rows) {
    Answer a = solve(r.request);
    EXPECT_EQ(a.outcome, r.outcome) << r.request;
    EXPECT_EQ(a.message, r.message) << r.request;
  }
}

TEST(FigureFixture, InputsAtTheLimitsAreAnswered) {
  const std::string rows[] = {
      R"({"key":"route","inputs":{"roads":"A-B","start":"Q"}})",
      R"({"key":"classify","inputs":{"X":"0 0","w":"1, 1","b":"0","centres":"0 0","probe":"1, 1"}})",
      R"({"key":"logic_check","inputs":{"formula":"a & b & c & d & e & f & g & h & i & j & k & l"}})",
      R"({"key":"word_score","inputs":{"word":"\u00e9t\u00e9 @[`{"}})",
      R"({"key":"outer","inputs":{"v":")" + ones(32) + R"("}})",
  };
  for (const auto& r : rows) EXPECT_EQ(solve(r).outcome, "SOLVED") << r;
}

}  // namespace
