// Computing a form: the request text, the typed values of the explanation
// context, reading responses into a ResultView, and the worked examples of
// every capability through the engine.
#include "compute/compute_run.h"

#include <gtest/gtest.h>

#include "compute/request.h"
#include "compute/result_view.h"
#include "data/family_index.h"

namespace ko::desktop {
namespace {

FormRow row(std::string symbol, std::string value, std::string kind_unit = "1", std::string unit = "",
            std::string type = "number") {
  FormRow r;
  r.symbol = std::move(symbol);
  r.value = std::move(value);
  r.kind_display_unit = std::move(kind_unit);
  r.unit = std::move(unit);
  r.type = std::move(type);
  return r;
}

TEST(ComputeRequest, RowsBecomeTheRequestText) {
  // U+2003 EM SPACE and U+00A0 NO-BREAK SPACE are white space too.
  std::vector<FormRow> rows = {row("a", "\u2003 2 ", "m", "  cm\u00a0"), row("b", " \t "), row("c", "3", "1", "kg"),
                               row("d", "4", "s", " "), row("e", "x y", "", "kg")};
  ComputeRequest r = compute_request("k", rows, std::nullopt);
  EXPECT_EQ(r.text, R"({"key":"k","inputs":{"a":"2 cm","c":"3","d":"4","e":"x y"},"target":null})");
  EXPECT_EQ(json_write(r.explain_inputs),
            R"({"a":{"value":2,"unit":"cm"},"c":{"value":3,"unit":""},"d":{"value":4,"unit":""},)"
            R"("e":{"value":"x y","unit":""}})");

  r = compute_request("k", rows, std::string("c"));
  EXPECT_EQ(r.text, R"({"key":"k","inputs":{"a":"2 cm","d":"4","e":"x y"},"target":"c"})");
  r = compute_request("k\"", {}, std::string("z"));
  EXPECT_EQ(r.text, R"({"key":"k\"","inputs":{},"target":"z"})");
}

TEST(ComputeRequest, TypedValuesOfTheExplanationContext) {
  const struct {
    const char* text;
    const char* type;
    const char* json;
  } rows[] = {
      {"007", "number", "7"},
      {"-000", "number", "-0"},
      {"+5", "integer", "5"},
      {"123456789012345678901234567890", "integer", "123456789012345678901234567890"},
      {"2.50", "number", "2.5"},
      {".5", "number", "0.5"},
      {"-.5", "number", "-0.5"},
      {"1e3", "number", "1000.0"},
      {"5.", "number", "5.0"},
      {"1E-2", "number", "0.01"},
      {"1e999", "number", R"("1e999")"},
      // Below the doubles: the text typed, not 0.0; a 0 typed so is 0.
      {"1e-600", "number", R"("1e-600")"},
      {"-2.5e-400", "number", R"("-2.5e-400")"},
      {"0.0e-600", "number", "0.0"},
      {"1.2.3", "number", R"("1.2.3")"},
      {"e5", "number", R"("e5")"},
      {"1e", "number", R"("1e")"},
      {"+", "number", R"("+")"},
      {"--5", "number", R"("--5")"},
      {"+-5", "number", R"("+-5")"},
      {"1 2", "number", R"("1 2")"},
      {"x^2", "text", R"("x^2")"},
      {"TRUE", "boolean", "true"},
      {"fAlSe", "boolean", "false"},
      {"TRUE", "text", R"("TRUE")"},
      {"yes", "boolean", R"("yes")"},
      {"1", "boolean", "1"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(json_write(compute_typed_value(r.text, r.type)), r.json) << r.text << " as " << r.type;
}

// Reads `response` for a form with rows p and q, no catalogue record unless given.
ResultView read(std::string_view response, const std::optional<std::string>& target = std::nullopt,
                const CapData* cap = nullptr, const Explain* templates = nullptr) {
  static const std::vector<FormRow> rows = [] {
    std::vector<FormRow> r = {row("p", "2"), row("q", "x")};
    r[0].meaning = "the p input";
    return r;
  }();
  static const JsonValue inputs = compute_request("k", rows, std::nullopt).explain_inputs;
  return result_view_read(response, 1.5, ResponseContext{&rows, &target, &inputs, cap, templates});
}

TEST(ResultViewRead, ValueRows) {
  ResultView v = read(R"({"outcome":"SOLVED","message":"","value":12.5,"unit":"m^2",)"
                      R"("values":[["A",12.5,"m^2"],["n",2.0,"1"],["w",0.333333333333,""],["list",[1,2.5],""],)"
                      R"(["miss",[1,null],""],["none",null,""],["flag",true,""],["t","y = 2x",""],3,["p",7],)"
                      R"(["s",4.15e-322,""]]})");
  EXPECT_TRUE(v.solved);
  EXPECT_EQ(v.elapsed_ms, 1.5);
  const struct {
    const char* name;
    const char* display;
    const char* full;
    const char* unit;
  } rows[] = {
      {"A", "12.5", "12.5", "m^2"},
      {"n", "2", "2.0", ""},
      {"w", "0.333333", "0.333333333333", ""},
      {"list", "[1, 2.5]", "[1,2.5]", ""},
      {"miss", "[1,null]", "[1,null]", ""},
      {"none", "none", "null", ""},
      {"flag", "true", "true", ""},
      {"t", "y = 2x", "y = 2x", ""},
      {"", "none", "null", ""},  // an element that is not an array
      {"p", "7", "7", ""},
      // A subnormal with no more digits than it holds, not 4.15015e-322.
      {"s", "4.15e-322", "4.15e-322", ""},
  };
  ASSERT_EQ(v.rows.size(), std::size(rows));
  for (size_t i = 0; i < v.rows.size(); ++i) {
    EXPECT_EQ(v.rows[i].name, rows[i].name) << i;
    EXPECT_EQ(v.rows[i].display, rows[i].display) << i;
    EXPECT_EQ(v.rows[i].full, rows[i].full) << i;
    EXPECT_EQ(v.rows[i].unit, rows[i].unit) << i;
  }
  EXPECT_EQ(v.rows[9].meaning, "the p input");
  EXPECT_EQ(v.rows[0].meaning, "");
}

TEST(ResultViewRead, SingleValueLineAndAssumptions) {
  const std::string four = R"({"outcome":"SOLVED","value":4)";
  ResultView v = read(four + "}");
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0].name, "value");
  EXPECT_EQ(v.rows[0].unit, "");
  v = read(four + R"(,"unit":"s"})", std::string("q"));
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0].name, "q");
  EXPECT_EQ(v.rows[0].meaning, "");
  EXPECT_EQ(v.rows[0].unit, "s");
  v = read(four + R"(,"target":"r"})", std::string("q"));
  EXPECT_EQ(v.rows[0].name, "r");
  EXPECT_TRUE(read(R"({"outcome":"SOLVED","value":null})").rows.empty());
  EXPECT_TRUE(read(R"({"outcome":"SOLVED","value":4,"values":[]})").rows.size() == 1);

  const struct {
    const char* members;
    const char* line;
  } lines[] = {
      {R"("name":"N","equation":"N")", "N"},
      {R"("name":"N","equation":"")", "N"},
      {R"("name":"N")", "N"},
      {R"("name":"N","equation":"E")", "N: E"},
      {R"("equation":"E")", ": E"},
      {R"("name":3,"equation":"E")", ": E"},
  };
  for (const auto& l : lines)
    EXPECT_EQ(read(std::string(R"({"outcome":"SOLVED",)") + l.members + "}").line, l.line) << l.members;

  v = read(R"({"outcome":"SOLVED","assumptions":["a < b",3,"c"]})");
  EXPECT_EQ(v.assumptions, (std::vector<std::string>{"a < b", "c"}));
  v = read(R"({"outcome":"SOLVED","assumptions":["x real"],"notes":["erfc(x) is about 5.2e-319, below the )"
           R"(smallest normal double",7]})");
  EXPECT_EQ(v.notes, (std::vector<std::string>{"erfc(x) is about 5.2e-319, below the smallest normal double"}));
  EXPECT_EQ(v.assumptions, (std::vector<std::string>{"x real"}));
  EXPECT_TRUE(read(R"({"outcome":"INVALID_INPUT","notes":["n"]})").notes.empty()) << "notes only of an answer";
  // A note goes onto the row of its output; one on no row shown, or with
  // no text, stays the answer's own or is dropped.
  v = read(R"({"outcome":"SOLVED","values":[["erf",1.0,""],["erfc",0.0,""]],"notes":[)"
           R"({"output":"erfc","text":"erfc(x) is about 6.6e-343, below the smallest double"},)"
           R"({"output":"gone","text":"g"},{"output":"erf"},{"text":"loose"}]})");
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_TRUE(v.rows[0].notes.empty());
  EXPECT_EQ(v.rows[1].notes, (std::vector<std::string>{"erfc(x) is about 6.6e-343, below the smallest double"}));
  EXPECT_EQ(v.notes, (std::vector<std::string>{"g", "loose"}));
}

TEST(ResultViewRead, OutcomesOtherThanSolved) {
  ResultView v = read(R"({"message":"what happened","value":3,"values":[["a",1,""]],"name":"N"})");
  EXPECT_EQ(v.outcome, "INTERNAL_ERROR");
  EXPECT_EQ(v.message, "what happened");
  EXPECT_FALSE(v.solved);
  EXPECT_TRUE(v.rows.empty() && v.line.empty() && v.assumptions.empty() && !v.explanation);
  EXPECT_EQ(v.elapsed_ms, 1.5);

  const struct {
    const char* response;
    const char* outcome;
    const char* message;
  } rows[] = {
      {R"({"outcome":"INVALID_INPUT","message":"Area: bad.","value":null,"assumptions":["x"]})", "INVALID_INPUT",
       "Area: bad."},
      {R"({"outcome":3,"message":"m"})", "INTERNAL_ERROR", "m"},
      {R"({"outcome":"solved","message":7})", "solved", ""},
      {"not json", "INTERNAL_ERROR", ""},
      {"[]", "INTERNAL_ERROR", ""},
      {"", "INTERNAL_ERROR", ""},
  };
  for (const auto& r : rows) {
    v = read(r.response);
    EXPECT_EQ(v.outcome, r.outcome) << r.response;
    EXPECT_EQ(v.message, r.message) << r.response;
    EXPECT_FALSE(v.solved);
    EXPECT_TRUE(v.rows.empty() && v.assumptions.empty()) << r.response;
  }
}

TEST(ResultViewRead, MeaningsAndExplanations) {
  CapData cap;
  cap.outputs = {Output{"A", "the area", ""}, Output{"p", "not this one", ""}};
  const std::string response = R"({"outcome":"SOLVED","values":[["A",12.5,"1"],["B",[1,2],""],["A",13,"1"]]})";
  const struct {
    std::optional<std::string> standard, short_;
    std::optional<std::string> text;
  } rows[] = {
      {"A = {out:A} from p = {in:p} and q = {in:q}; B = {val:B}.", "short", "A = 13 from p = 2 and q = x; B = [1, 2]."},
      {"{out:C}", "A is {out:A}.", "A is 13."},     // standard does not render: short
      {"", "A is {out:A}.", "A is 13."},            // empty standard is passed over
      {std::nullopt, "A is {out:A}.", "A is 13."},  // absent standard
      {"{unit:A}", "{in:z}", std::nullopt},         // neither renders
      {"{out:A}", std::nullopt, "13"},              // unit "1" in the context renders as no unit
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    Explain templates{r.standard, r.short_};
    ResultView v = read(response, std::nullopt, &cap, &templates);
    EXPECT_EQ(v.explanation, r.text) << r.standard.value_or("(none)");
  }
  // An output's notes follow its value, in {out:} and {val:} alike; a list's
  // notes follow the list.
  const std::string noted = R"({"outcome":"SOLVED","values":[["Q",0.0,""],["c",[0.0,1.0],""],["P",1.0,""]],"notes":[)"
                            R"({"output":"Q","text":"Q is about 2.9e-345, below the smallest double"},)"
                            R"({"output":"c","text":"c_0 is about 1e-400, below the smallest double"},)"
                            R"({"output":"c","text":"c_1 is 1"}]})";
  Explain templates{std::string("Q = {out:Q}, c = {val:c}, P = {out:P}."), std::nullopt};
  EXPECT_EQ(read(noted, std::nullopt, nullptr, &templates).explanation,
            "Q = 0 (Q is about 2.9e-345, below the smallest double), c = [0, 1] (c_0 is about 1e-400, below the "
            "smallest double; c_1 is 1), P = 1.");
  // Named again, a value is written bare: its notes stand at its first mention.
  templates.standard = "Q = {val:Q}; so {out:Q} it is, and Q = {val:Q} again.";
  EXPECT_EQ(read(noted, std::nullopt, nullptr, &templates).explanation,
            "Q = 0 (Q is about 2.9e-345, below the smallest double); so 0 it is, and Q = 0 again.");
  ResultView v = read(response, std::nullopt, &cap, nullptr);
  EXPECT_FALSE(v.explanation);
  ASSERT_EQ(v.rows.size(), 3u);
  EXPECT_EQ(v.rows[0].meaning, "the area");
  EXPECT_EQ(v.rows[0].unit, "");
  EXPECT_EQ(v.rows[1].meaning, "");
}

const ModelEntry& calculus_entry() { return *find_model_entry("calculus"); }

TEST(ComputeRun, DefiniteIntegralWorkedExample) {
  auto form = data_capability_form("definite_integral");
  ASSERT_TRUE(form.has_value());
  ComputeOutcome out = compute_run(calculus_entry(), "definite_integral", form->inputs, form->target);
  EXPECT_EQ(out.request, R"({"key":"definite_integral","inputs":{"f":"x^2","a":"0","b":"3"},"target":null})");
  const ResultView& v = out.view;
  EXPECT_EQ(v.outcome, "SOLVED");
  EXPECT_TRUE(v.solved);
  EXPECT_EQ(v.message, "");
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0].name, "integral");
  EXPECT_EQ(v.rows[0].meaning, "the value of the integral");
  EXPECT_EQ(v.rows[0].display, "9");
  EXPECT_EQ(v.rows[0].full, "9.0");
  EXPECT_EQ(v.rows[0].unit, "");
  EXPECT_EQ(v.line,
            "Definite integral: high-precision tanh-sinh quadrature (30 digits) after an exact continuity check on [a, "
            "b]");
  EXPECT_EQ(v.assumptions, (std::vector<std::string>{"f real and continuous on the closed interval between a and b"}));
  ASSERT_TRUE(v.explanation.has_value());
  EXPECT_NE(v.explanation->find("The resulting value, 9, represents"), std::string::npos) << *v.explanation;
  EXPECT_NE(v.explanation->find("x^2 from x = 0 to x = 3"), std::string::npos) << *v.explanation;
  EXPECT_GT(v.elapsed_ms, 0.0);
  for (const FormRow& r : form->inputs) EXPECT_EQ(r.unit, "1");
}

TEST(ComputeRun, RefusalsAndMissingInputs) {
  auto form = data_capability_form("definite_integral");
  form->inputs[0].value = "1/x";  // not continuous on [0, 3]
  ComputeOutcome out = compute_run(calculus_entry(), "definite_integral", form->inputs, std::nullopt);
  EXPECT_FALSE(out.view.solved);
  EXPECT_FALSE(out.view.message.empty());
  EXPECT_TRUE(out.view.rows.empty() && out.view.line.empty() && !out.view.explanation);

  // The polar-area worked example is quoted when an input is missing, and it is a full turn that passes the guard.
  form = data_capability_form("polar_area");
  form->inputs[2].value = "  ";
  out = compute_run(calculus_entry(), "polar_area", form->inputs, std::nullopt);
  EXPECT_EQ(out.view.outcome, "NEEDS_INPUT");
  EXPECT_NE(out.view.message.find("be=6.283185307179586)"), std::string::npos) << out.view.message;

  out = compute_run(calculus_entry(), "no_such_key", {}, std::nullopt);
  EXPECT_EQ(out.view.outcome, "INVALID_INPUT");
  EXPECT_EQ(out.request, R"({"key":"no_such_key","inputs":{},"target":null})");
}

// An explanation never says less of a value than its note: an output with
// a note has it beside its value, for a value below the normal doubles and
// one that reads 0 alike, and regularized_gamma's sentence no longer says
// that a Q shown as 0 keeps its digits. A template that names a value twice
// gives its note once, at the first mention.
TEST(ComputeRun, TheExplanationAgreesWithTheNotes) {
  const struct {
    const char* key;
    std::vector<std::pair<const char*, const char*>> inputs;
    const char* part;
  } cases[] = {
      {"regularized_gamma", {{"a", "2"}, {"x", "800"}},
       "which would lose its digits; the upper function is Q = 0 (Q is about 2.9e-345, below the smallest double). "
       "The lower regularized gamma function is P = 1."},
      {"error_function", {{"x", "27"}},
       "erfc(x) = 1 \u2212 erf(x) = 5.23705e-319 (erfc(x) is about 5.2e-319, below the smallest normal double)."},
      {"left_riemann_sum", {{"f", "exp(x)"}, {"a", "-760"}, {"b", "-740"}, {"n", "1000"}},
       "The left Riemann sum is 4.15e-322 (the Riemann sum is about 4.1e-322, below the smallest normal double)."},
      {"simpson_rule", {{"f", "exp(x)"}, {"a", "-745"}, {"b", "-740"}, {"n", "4"}},
       "S_n = 4.2e-322 (the approximation is about 4.2e-322, below the smallest normal double); the integral by "
       "high-precision quadrature is 4.15e-322 (the integral is about 4.2e-322, below the smallest normal double), "
       "an error of 5e-324 (the error is about 4.7e-324, below the smallest normal double). Simpson's rule gives "
       "4.2e-322."},
      {"linear_approximation", {{"f", "exp(x)"}, {"a", "-740"}, {"x1", "-740.5"}},
       "The estimate L(-740.5) = 2.08e-322 (L(x1) is about 2.1e-322, below the smallest normal double) compares "
       "with the actual value f(-740.5) = 2.5e-322 (f(x1) is about 2.5e-322, below the smallest normal double), an "
       "error f(x1) \u2212 L(x1) of 4.4e-323 (the error f(x1) - L(x1) is about 4.5e-323, below the smallest normal "
       "double). The linear approximation gives 2.08e-322."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto form = data_capability_form(c.key);
    ASSERT_TRUE(form.has_value());
    for (const auto& [name, value] : c.inputs)
      for (FormRow& r : form->inputs)
        if (r.symbol == name) r.value = value;
    ComputeOutcome out = compute_run(calculus_entry(), c.key, form->inputs, form->target);
    ASSERT_TRUE(out.view.solved) << out.view.message;
    ASSERT_TRUE(out.view.explanation.has_value());
    EXPECT_NE(out.view.explanation->find(c.part), std::string::npos) << *out.view.explanation;
    EXPECT_EQ(out.view.explanation->find("keeps its digits"), std::string::npos) << *out.view.explanation;
    for (const ValueRow& r : out.view.rows)
      for (const std::string& note : r.notes) {
        const size_t first = out.view.explanation->find(note);
        if (first == std::string::npos) continue;
        EXPECT_EQ(out.view.explanation->find(note, first + 1), std::string::npos) << note << " is given twice";
      }
  }
}

// Every worked example answers, with an explanation exactly where the
// catalogue has templates, and every value shown reads.
TEST(ComputeRun, EveryWorkedExampleSolves) {
  size_t explained = 0, solved = 0;
  for (const IndexTopic& topic : data_find_model("calculus")->topics)
    for (const IndexCapability& c : topic.caps) {
      SCOPED_TRACE(c.key);
      auto form = data_capability_form(c.key);
      ASSERT_TRUE(form.has_value());
      ComputeOutcome out = compute_run(calculus_entry(), c.key, form->inputs, form->target);
      EXPECT_EQ(out.view.outcome, "SOLVED") << out.view.message;
      solved += out.view.solved;
      EXPECT_FALSE(out.view.rows.empty());
      EXPECT_EQ(out.view.explanation.has_value(), data_explain("calculus", c.key) != nullptr);
      if (out.view.explanation) {
        ++explained;
        // The standard template renders for the worked example; a stray brace means a placeholder typo.
        const Explain* e = data_explain("calculus", c.key);
        EXPECT_GT(out.view.explanation->size(), e->short_->size()) << *out.view.explanation;
        EXPECT_EQ(out.view.explanation->find('{'), std::string::npos) << *out.view.explanation;
      }
    }
  EXPECT_EQ(solved, 71u);
  EXPECT_EQ(explained, 67u);
}

}  // namespace
}  // namespace ko::desktop
