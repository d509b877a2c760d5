// The solve road: capability lookup, input validation, the native run and
// the output formulas, the result check, SolveResult and its JSON, the JSON
// solve entry with the thread's last solve, and the model registry.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/inputs.h"
#include "engine/models.h"
#include "engine/pack.h"
#include "engine/sample_solve.h"
#include "engine/solve.h"
#include "engine/solve_json.h"
#include "py/work_budget.h"
#include "json_literal.h"

namespace ko {
namespace {

const char* kPack = R"PACK({
  "model": "t", "kinds": {
    "number": {"dim": [], "unit": "1"},
    "length": {"dim": ["0", "1"], "unit": "m"},
    "area": {"dim": ["0", "2"], "unit": "m^2"}
  },
  "relations": [{"key": "both", "name": "Relation", "order": ["x"], "symbols": {"x": {"kind": "number"}},
                 "forms": {}, "residual_terms": [], "residual_bounded": []}],
  "procedures": [
    {"key": "steps", "name": "Step sum", "method": "native sum", "primary": "s", "native": true,
     "inputs": [{"symbol": "a", "kind": "number", "meaning": "first"},
                {"symbol": "b", "kind": "number", "meaning": "second"},
                {"symbol": "n", "kind": "integer", "meaning": "count", "required": false},
                {"symbol": "w", "kind": "length", "meaning": "width", "required": false},
                {"symbol": "mode", "type": "choice", "meaning": "how", "choices": ["up", "down"], "required": false},
                {"symbol": "v", "type": "vector", "meaning": "a vector", "required": false}],
     "outputs": [{"symbol": "s", "kind": "number", "meaning": "the sum"},
                 {"symbol": "d", "kind": "length", "meaning": "a distance"},
                 {"symbol": "list", "kind": "vector", "meaning": "items"}],
     "conditions": [{"text": "a != b", "diff": {"+": [{"s": "a"}, {"*": [{"n": -1}, {"s": "b"}]}]}, "op": "!="}],
     "assumptions": ["exact inputs"], "structured_example": "solve('steps', a=1, b=2)"},
    {"key": "plain", "name": "Plain", "method": "m", "primary": "y", "native": true,
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "x"}], "outputs": [{"symbol": "y"}]},
    {"key": "both", "name": "Procedure first", "method": "m", "primary": "y",
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "x"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "y", "expr": {"s": "x"}}]},
    {"key": "cond", "name": "Conditional", "method": "m", "primary": "y",
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "x"},
                {"symbol": "z", "kind": "number", "meaning": "z", "required": false}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "y", "expr": {"s": "x"}}],
     "conditions": [{"text": "z > 0", "diff": {"s": "z"}, "op": ">"}]},
    {"key": "nearly", "name": "Nearly", "method": "m", "primary": "y",
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "x"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "y", "expr": {"s": "x"}}],
     "conditions": [{"text": "x != 1", "diff": {"+": [{"s": "x"}, {"n": -1}]}, "op": "!="},
                    {"text": "x odd", "diff": {"s": "x"}, "op": "=="}]},
    {"key": "neg_zero", "name": "Negative zero", "method": "m", "primary": "y",
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "x"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "y", "expr": {"*": [{"n": -1}, {"s": "x"}]}},
                 {"symbol": "skipped", "kind": "number", "meaning": "no formula"}],
     "equations": [{"lhs": {"s": "y"}, "rhs": {"*": [{"n": -1}, {"s": "x"}]}},
                   {"lhs": {"s": "nothing"}, "rhs": {"n": 0}}]},
    {"key": "overflow", "name": "Overflow", "method": "m", "primary": "y",
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "x"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "y", "expr": {"*": [{"s": "x"}, {"s": "x"}]}}]},
    {"key": "nan_check", "name": "NaN residual", "method": "m", "primary": "y",
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "x"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "y", "expr": {"s": "x"}}],
     "equations": [{"lhs": {"*": [{"n": 1e308}, {"n": 10}]}, "rhs": {"*": [{"n": 1e308}, {"n": 10}]}}]}
  ]
})PACK";

class SolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = pack_load(kPack);
    ASSERT_TRUE(loaded.ok()) << loaded.err().msg;
    model = std::move(loaded).value();
  }
  const Procedure& steps() const { return model.procedures[0]; }

  // A native run that answers `outcome` and remembers what it received.
  void native(NativeOutcome outcome) {
    model.native_run = [this, outcome](std::string_view key, const TypedInputMap& inputs) {
      seen_key = std::string(key);
      seen = inputs;
      return outcome;
    };
  }

  SolveResult run(std::string_view key, InputList inputs, std::optional<std::string> target = std::nullopt) {
    return solve(model, key, inputs, target);
  }

  ModelPack model;
  std::string seen_key;
  TypedInputMap seen;
};

InputList ints(std::initializer_list<std::pair<const char*, int64_t>> xs) {
  InputList out;
  for (auto& [n, v] : xs) out.emplace_back(n, InputValue::integer(v));
  return out;
}

NativeOutcome computed(std::string_view values_json, double check) {
  std::vector<std::pair<std::string, JsonValue>> values;
  JsonValue object = J(values_json);
  for (const auto& m : object.members()) values.emplace_back(m.first, m.second);
  return NativeOutcome::computed(std::move(values), check);
}

// ---- Lookup and the native run --------------------------------------------------

TEST_F(SolveTest, UnknownKeyAndMissingNativeRun) {
  SolveResult r = run("nope", {});
  EXPECT_EQ(solve_result_json(r), R"({"outcome":"INVALID_INPUT","message":"unknown capability 'nope'","value":null,"unit":null})");
  EXPECT_EQ(run("", {}).message, "unknown capability ''");
  EXPECT_EQ(run("step", ints({{"a", 1}, {"b", 2}})).message, "unknown capability 'step'");

  // Inputs validate, and there is nothing to run them.
  r = run("steps", ints({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(solve_result_json(r),
            R"({"outcome":"INTERNAL_ERROR","message":"Internal error: this is a defect in the engine, not a property )"
            R"(of your question. Please report it with the question.","value":null,"unit":null})");
  // ... but validation comes first.
  EXPECT_EQ(run("steps", ints({{"a", 1}})).outcome, "NEEDS_INPUT");
}

TEST_F(SolveTest, KeyOfProcedureAndRelationIsAnsweredAsProcedure) {
  SolveResult r = run("both", ints({{"x", 4}}));
  EXPECT_EQ(r.outcome, "SOLVED");
  EXPECT_EQ(r.name, "Procedure first");
}

TEST_F(SolveTest, NativeOutcomes) {
  native(NativeOutcome::refusal("the interval needs a < b"));
  SolveResult r = run("steps", ints({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(solve_result_json(r),
            R"({"outcome":"INVALID_INPUT","message":"Step sum: the interval needs a < b.","value":null,"unit":null,)"
            R"("solved_for":"s","si":[["a",1.0],["b",2.0]]})");
  EXPECT_EQ(seen_key, "steps");

  native(NativeOutcome::internal_failure());
  EXPECT_EQ(run("steps", ints({{"a", 1}, {"b", 2}})).message.substr(0, 15), "Internal error:");

  native(computed(R"({"s": 3, "d": 0.5, "extra": "text"})", 0));
  r = run("steps", ints({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(solve_result_json(r),
            R"({"outcome":"SOLVED","message":"","value":3.0,"unit":"","solved_for":"s","si":[["a",1.0],["b",2.0]],)"
            R"("values":[["s",3,""],["d",0.5,"m"],["extra","text",""]],"target":"s","phrase":"the sum",)"
            R"("assumptions":["exact inputs"],"name":"Step sum","equation":"native sum"})");

  // The run's notes follow the assumptions, each with the output it is
  // about; a withheld result keeps none.
  std::vector<std::pair<std::string, JsonValue>> values{{"s", JsonValue::number(0.0)}};
  native(NativeOutcome::computed(values, 0, {{"s", "s is about 2.9e-345, below the smallest double"}}));
  r = run("steps", ints({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(solve_result_json(r),
            R"({"outcome":"SOLVED","message":"","value":0.0,"unit":"","solved_for":"s","si":[["a",1.0],["b",2.0]],)"
            R"("values":[["s",0.0,""]],"target":"s","phrase":"the sum","assumptions":["exact inputs"],)"
            R"("notes":[{"output":"s","text":"s is about 2.9e-345, below the smallest double"}],"name":"Step sum",)"
            R"("equation":"native sum"})");
  native(NativeOutcome::computed(values, 1.0, {{"s", "a note"}}));
  r = run("steps", ints({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(r.outcome, "INTERNAL_ERROR");
  EXPECT_TRUE(r.notes.empty());
}

// Every native run has a work ceiling: a run that counts past it is refused
// as too large, whatever it answered; a caller's tighter budget (a figure's
// sample solve) binds inside and still learns that it ran out.
TEST_F(SolveTest, WorkCeilingRefusesWhatCountsPastIt) {
  struct Row {
    uint64_t steps;           // counted by the run
    uint64_t outer_budget;    // 0: no caller budget
    const char* outcome;
    bool outer_exhausted;
  };
  const Row rows[] = {
      {1000, 0, "SOLVED", false},
      {kSolveWorkCeiling, 0, "SOLVED", false},
      {kSolveWorkCeiling + 1, 0, "INVALID_INPUT", false},
      {1000, 500, "INVALID_INPUT", true},
      {400, 500, "SOLVED", false},
  };
  for (const Row& r : rows) {
    const uint64_t steps = r.steps;
    model.native_run = [steps](std::string_view, const TypedInputMap&) {
      // The run goes on answering after its ticks fail, as a procedure that
      // swallows the error might.
      (void)py_work_ticks(steps);
      return computed(R"({"s": 3})", 0);
    };
    std::optional<WorkLimitGuard> outer;
    if (r.outer_budget) outer.emplace(r.outer_budget);
    SolveResult result = run("steps", ints({{"a", 1}, {"b", 2}}));
    EXPECT_EQ(result.outcome, r.outcome) << r.steps;
    if (result.outcome == std::string("INVALID_INPUT")) {
      EXPECT_EQ(result.message, std::string("Step sum: ") + kTooLargeMessage + ".");
    }
    if (outer) {
      EXPECT_EQ(outer->exhausted(), r.outer_exhausted) << r.steps;
      outer.reset();
    }
    EXPECT_FALSE(work_exhausted()) << r.steps;
  }
}

TEST_F(SolveTest, EscapingExceptionsBecomeInternalErrors) {
  model.native_run = [](std::string_view, const TypedInputMap&) -> NativeOutcome { throw std::bad_alloc(); };
  EXPECT_EQ(run("steps", ints({{"a", 1}, {"b", 2}})).outcome, "INTERNAL_ERROR");
  model.native_run = [](std::string_view, const TypedInputMap&) -> NativeOutcome {
    throw std::runtime_error("boom");
  };
  SolveResult r = run("steps", ints({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(r.outcome, "INTERNAL_ERROR");
  EXPECT_EQ(r.message, kInternalErrorMessage);
}

TEST_F(SolveTest, TypedInputMapHoldsEveryGivenInput) {
  native(computed(R"({"s": 1})", 0));
  InputList in = ints({{"a", 1}, {"b", 2}});
  in.emplace_back("w", InputValue::text("30 cm"));
  in.emplace_back("mode", InputValue::text("up"));
  in.emplace_back("v", InputValue::text("1, 2"));
  in.emplace_back("n", InputValue::flt(3.0));
  ASSERT_EQ(run("steps", in).outcome, "SOLVED");
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen.at("a"), TypedInput::number(1));
  EXPECT_EQ(seen.at("w"), TypedInput::number(0.3));  // in SI units
  EXPECT_EQ(seen.at("n"), TypedInput::number(3));    // an integer kind is still a quantity
  EXPECT_EQ(seen.at("mode"), TypedInput::text("up"));
  EXPECT_EQ(seen.at("v"), TypedInput::vector({1, 2}));
}

TEST_F(SolveTest, ANumberInputCarriesTheNumberTyped) {
  native(computed(R"({"y": 1})", 0));
  struct Case {
    InputValue given;
    double x;
    std::string typed;  // "" where the double is the number typed
  };
  const Case cases[] = {
      {InputValue::text("0.3"), 0.3, "3/10"},
      {InputValue::text(" -2.3 "), -2.3, "-23/10"},
      {InputValue::text("1/3"), 1.0 / 3, "1/3"},
      // A quotient of decimals is that quotient, rounded once.
      {InputValue::text("0.1/0.3"), 1.0 / 3, "1/3"},
      {InputValue::flt(0.7, "0.7"), 0.7, "7/10"},  // a JSON number keeps its text
      {InputValue::flt(0.7), 0.7, ""},             // a double given alone is itself
      // Below the doubles the number typed is carried beside its double 0.
      {InputValue::text("1e-600"), 0.0, "1/1" + std::string(600, '0')},
      {input_from_json(J("-2.5e-9999")), -0.0, "-1/4" + std::string(9998, '0')},
      {InputValue::text("0.5"), 0.5, ""},
      {InputValue::integer(3), 3, ""},
      // 1 + 2^-52 with all its digits: its double, whose shortest decimal
      // 1.0000000000000002 is another number.
      {InputValue::flt(1.0000000000000002, "1.0000000000000002220446049250313080847263336181640625"),
       1.0000000000000002, "4503599627370497/4503599627370496"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(input_value_repr(c.given));
    ASSERT_EQ(run("plain", {{"x", c.given}}).outcome, "SOLVED");
    const TypedInput& t = seen.at("x");
    EXPECT_EQ(std::get<0>(t.v), c.x);
    if (c.typed.empty()) {
      EXPECT_EQ(t.typed_at(0), nullptr);
      continue;
    }
    ASSERT_NE(t.typed_at(0), nullptr);
    EXPECT_EQ(*t.typed_at(0), mpq_class(c.typed));
  }
  InputList in = ints({{"a", 1}, {"b", 2}});
  in.emplace_back("v", InputValue::text("0.3, 0, 2.5"));
  ASSERT_EQ(run("steps", in).outcome, "SOLVED");
  const TypedInput& v = seen.at("v");
  ASSERT_NE(v.typed_at(0), nullptr);
  EXPECT_EQ(*v.typed_at(0), mpq_class(3, 10));
  EXPECT_EQ(v.typed_at(1), nullptr);
  EXPECT_EQ(v.typed_at(2), nullptr);
}

// ---- Validation -----------------------------------------------------------------

TEST_F(SolveTest, PlainNumbers) {
  struct Case {
    InputValue value;
    double expected;  // NaN: expect NaN; -1: expect the "not a number" refusal
    const char* shown;
  };
  const double kRefused = -1;
  const char* kPastDoubles = "x: the number typed is past the largest double (about 1.8e308), the largest number an "
                             "input holds.";
  JsonValue list = J("[1, 2]");
  Case cases[] = {
      {InputValue::text(" 1 / 4 "), 0.25, ""},
      {InputValue::text("2.5e3"), 2500, ""},
      {InputValue::text("\u00a0-7\t"), -7, ""},
      {InputValue::text(".5"), 0.5, ""},
      // Quotients of decimals past the doubles are read exactly, then rounded.
      {InputValue::text("1e-400/1e-400"), 1, ""},
      {InputValue::text("1e400/1e300"), 1e100, ""},
      // A typed number past the largest double or past the exponents kept
      // exact is refused in words, as text or as a JSON number, never taken
      // as infinite or 0.
      {InputValue::text("1e999"), kRefused, kPastDoubles},
      {input_from_json(J("-1e999")), kRefused, kPastDoubles},
      {InputValue::text("1e-10001"), kRefused, "x: the number typed has the decimal exponent -10001; numbers are "
                                               "computed with exponents from -10000 to 10000."},
      {input_from_json(J("1e10001")), kRefused, "x: the number typed has the decimal exponent 10001; numbers are "
                                                "computed with exponents from -10000 to 10000."},
      {InputValue::text("3/1e-10001"), kRefused, "x: the number typed has the decimal exponent -10001; numbers are "
                                                 "computed with exponents from -10000 to 10000."},
      {InputValue::text("nan/1"), NAN, ""},
      {InputValue::text("-INF/2"), -HUGE_VAL, ""},
      {InputValue::text("1/0"), kRefused, "x='1/0' is not a number."},
      {InputValue::text("inf"), kRefused, "x='inf' is not a number."},
      {InputValue::text("3 m"), kRefused, "x='3 m' is not a number."},
      {InputValue::text("1/2/3"), kRefused, "x='1/2/3' is not a number."},
      {InputValue::text("1_000"), kRefused, "x='1_000' is not a number."},
      {InputValue::text("\u00e9"), kRefused, "x='\u00e9' (U+00E9) is not a number."},
      {InputValue::text("1\u04355"), kRefused, "x='1\u04355' (U+0435) is not a number."},  // a Cyrillic e
      {InputValue::text(""), kRefused, "x='' is not a number."},
      {InputValue::integer(-3), -3, ""},
      {InputValue::flt(2.5), 2.5, ""},
      {InputValue::json(JsonValue::boolean(true)), 1, ""},
      {InputValue::json(JsonValue::boolean(false)), 0, ""},
      {InputValue::json(JsonValue()), kRefused, "x=None is not a number."},
      {InputValue::json(list), kRefused, "x=[1, 2] is not a number."},
      {InputValue::json(J(R"({"a": 1})")), kRefused, "x={'a': 1} is not a number."},
  };
  native(computed(R"({"y": 1})", 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(input_value_repr(c.value));
    SolveResult r = run("plain", {{"x", c.value}});
    if (c.expected == kRefused) {
      EXPECT_EQ(r.outcome, "INVALID_INPUT");
      EXPECT_EQ(r.message, c.shown);
      continue;
    }
    ASSERT_EQ(r.si.size(), 1u);
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(r.si[0].second));
    else EXPECT_EQ(r.si[0].second, c.expected);
  }
}

TEST_F(SolveTest, QuantitiesWithUnits) {
  native(computed(R"({"s": 1})", 0));
  auto with_w = [&](InputValue w) {
    InputList in = ints({{"a", 1}, {"b", 2}});
    in.emplace_back("w", std::move(w));
    return run("steps", in);
  };
  EXPECT_EQ(with_w(InputValue::integer(3)).si.back().second, 3.0);  // the display unit when none is given
  EXPECT_EQ(with_w(InputValue::text("2 km")).si.back().second, 2000.0);
  EXPECT_EQ(with_w(InputValue::text("3 kg")).message, "w is a length: its unit must be like m, not 'kg'.");
  EXPECT_EQ(with_w(InputValue::text("3 parsec")).message,
            "cannot read w='3 parsec': give a number and a unit of length (e.g. '3 m').");
  EXPECT_EQ(with_w(InputValue::json(JsonValue())).message,
            "cannot read w=None: give a number and a unit of length (e.g. '3 m').");
}

TEST_F(SolveTest, NamesAndRequiredInputs) {
  InputList in = ints({{"a", 1}, {"zz", 2}, {"yy", 3}});
  EXPECT_EQ(run("steps", in).message,
            "'zz' is not an input of steps. It takes: a (first), b (second), n (count), w (width), mode (how), v (a "
            "vector).");
  EXPECT_EQ(run("steps", {}).message,
            "steps needs a, b (first; second). Example: solve('steps', a=1, b=2).");

  // A repeated name takes its last value and keeps its first place.
  native(computed(R"({"s": 1})", 0));
  SolveResult r = run("steps", ints({{"b", 5}, {"a", 1}, {"b", 7}}));
  ASSERT_EQ(r.si.size(), 2u);
  EXPECT_EQ(r.si[0], (std::pair<std::string, double>("b", 7.0)));
  EXPECT_EQ(r.si[1].first, "a");
}

TEST_F(SolveTest, CoercionFailures) {
  InputList in = ints({{"a", 1}, {"b", 2}});
  in.emplace_back("mode", InputValue::text("sideways"));
  SolveResult r = run("steps", in);
  EXPECT_EQ(r.outcome, "INVALID_INPUT");
  EXPECT_EQ(r.message.substr(0, 6), "mode: ");
  EXPECT_EQ(r.message.back(), '.');

  in.back() = {"v", InputValue::integer(5)};
  EXPECT_EQ(run("steps", in).message, "v: expected a vector, got 5.");
}

TEST_F(SolveTest, WholeNumbersAndConditions) {
  native(computed(R"({"s": 1})", 0));
  InputList in = ints({{"a", 1}, {"b", 2}});
  in.emplace_back("n", InputValue::flt(3.0));
  EXPECT_EQ(run("steps", in).outcome, "SOLVED");
  in.back().second = InputValue::flt(3.5);
  SolveResult r = run("steps", in);
  EXPECT_EQ(r.message, "Step sum: n must be a whole number.");
  EXPECT_EQ(r.si.size(), 3u);
  in.back().second = InputValue::text("nan/1");
  EXPECT_EQ(run("steps", in).message, "Step sum: n must be a whole number.");

  EXPECT_EQ(run("steps", ints({{"a", 2}, {"b", 2}})).message,
            "Step sum: the condition a != b does not hold for these inputs.");
  EXPECT_EQ(run("nearly", {{"x", InputValue::flt(1 + 1e-13)}}).message,
            "Nearly: the condition x != 1 does not hold for these inputs.");
  // An operator the engine does not know never holds.
  EXPECT_EQ(run("nearly", ints({{"x", 3}})).message, "Nearly: the condition x odd does not hold for these inputs.");
  // A condition over an input that was not given cannot hold.
  EXPECT_EQ(run("cond", ints({{"x", 3}})).message, "Conditional: the condition z > 0 does not hold for these inputs.");
  EXPECT_EQ(run("cond", ints({{"x", 3}, {"z", 1}})).outcome, "SOLVED");
}

TEST_F(SolveTest, OutputFormulas) {
  SolveResult r = run("neg_zero", ints({{"x", 0}}));
  // -0 is written as 0; an output without a formula is skipped; an equation
  // that cannot be evaluated fails the check.
  EXPECT_EQ(r.outcome, "INTERNAL_ERROR");
  EXPECT_EQ(r.message, kCheckFailedMessage);
  model.procedures[5].equations.pop_back();
  r = run("neg_zero", ints({{"x", 0}}));
  EXPECT_EQ(solve_result_json(r),
            R"({"outcome":"SOLVED","message":"","value":0.0,"unit":"","solved_for":"y","si":[["x",0.0]],)"
            R"("values":[["y",0.0,""]],"target":"y","phrase":"y","name":"Negative zero","equation":"m"})");
  EXPECT_FALSE(std::signbit(*r.value));
  // A NaN residual (inf - inf) is passed over.
  EXPECT_EQ(run("nan_check", ints({{"x", 1}})).outcome, "SOLVED");
}

// A number beyond the doubles never ends as a defect: where the run could
// not use it, the answer says what is wrong with the input; an output
// formula that overflows from finite inputs says the result is not finite.
TEST_F(SolveTest, NonFiniteInputsAndResults) {
  const std::string kBeyond = " is not a finite number: this program represents numbers only up to about 1e308 in size.";
  const std::string kPastDoubles =
      "x: the number typed is past the largest double (about 1.8e308), the largest number an input holds.";
  struct Row {
    const char* key;
    InputValue x;
    NativeOutcome run;  // for the native "plain"
    const char* outcome;
    std::string message;
  } rows[] = {
      // Output formulas: the input is named, in its own words.
      // A decimal typed past the largest double is refused before any run.
      {"both", InputValue::text("1e999"), {}, "INVALID_INPUT", kPastDoubles},
      {"plain", input_from_json(J("1e999")), computed(R"({"y": 1})", 0), "INVALID_INPUT", kPastDoubles},
      {"both", InputValue::text("-inf/2"), {}, "INVALID_INPUT", "x='-inf/2'" + kBeyond},
      {"both", InputValue::text("nan/1"), {}, "INVALID_INPUT", "x='nan/1' is not a number."},
      {"both", InputValue::flt(NAN), {}, "INVALID_INPUT", "x=nan is not a number."},
      {"both", InputValue::flt(1e308), {}, "SOLVED", ""},
      {"overflow", InputValue::flt(1e200), {}, "INVALID_INPUT", "Overflow: the result is not finite."},
      // A native run that failed or did not pass its check.
      {"plain", InputValue::text("-inf/2"), NativeOutcome::internal_failure(), "INVALID_INPUT",
       "x='-inf/2'" + kBeyond},
      {"plain", InputValue::text("-inf/2"), computed(R"({"y": 0})", 1), "INVALID_INPUT", "x='-inf/2'" + kBeyond},
      // ... but its own refusal and a passed check stand.
      {"plain", InputValue::text("-inf/2"), NativeOutcome::refusal("x must be finite"), "INVALID_INPUT",
       "Plain: x must be finite."},
      {"plain", InputValue::text("-inf/2"), computed(R"({"y": 1})", 0), "SOLVED", ""},
      {"plain", InputValue::integer(1), NativeOutcome::internal_failure(), "INTERNAL_ERROR",
       std::string(kInternalErrorMessage)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + input_value_repr(row.x));
    native(row.run);
    SolveResult r = run(row.key, {{"x", row.x}});
    EXPECT_EQ(r.outcome, row.outcome);
    EXPECT_EQ(r.message, row.message);
  }
}

// ---- The result check and the result's JSON ---------------------------------------

TEST_F(SolveTest, ResultCheckThreshold) {
  struct Case {
    double check;
    bool solved;
  } cases[] = {{0, true}, {1e-9, true}, {-5, true}, {2e-9, false}, {NAN, false}, {HUGE_VAL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    SolveResult r = finish_result(steps(), {{"s", JsonValue::number(2.5), ""}}, c.check, {{"a", 1}}, model);
    EXPECT_EQ(r.outcome, c.solved ? "SOLVED" : "INTERNAL_ERROR");
    EXPECT_EQ(r.value.has_value(), c.solved);
    EXPECT_EQ(r.values.size(), c.solved ? 1u : 0u);
    EXPECT_EQ(r.message, c.solved ? "" : kCheckFailedMessage);
    // Everything but the computed values is kept either way.
    EXPECT_EQ(r.unit, "");
    EXPECT_EQ(r.solved_for, "s");
    EXPECT_EQ(r.target, "s");
    EXPECT_EQ(r.si.size(), 1u);
    EXPECT_EQ(r.phrase, "the sum");
    EXPECT_EQ(r.name, "Step sum");
    EXPECT_EQ(r.equation, "native sum");
    EXPECT_EQ(r.assumptions, std::vector<std::string>{"exact inputs"});
  }
}

TEST_F(SolveTest, PrimaryValue) {
  auto value_of = [&](const char* primary, const char* values_json) {
    Procedure p = steps();
    p.primary = primary;
    std::vector<std::pair<std::string, JsonValue>> values;
    JsonValue object = J(values_json);
    for (const auto& m : object.members()) values.emplace_back(m.first, m.second);
    return finish_result(p, native_values_to_result(p, model, std::move(values)), 0, {}, model);
  };
  EXPECT_EQ(value_of("s", R"({"s": 1.5})").value, 1.5);
  EXPECT_EQ(value_of("s", R"({"s": [1, 2]})").value, std::nullopt);
  EXPECT_EQ(value_of("s", R"({"s": "1.5"})").value, std::nullopt);
  EXPECT_EQ(value_of("s", R"({"s": null, "s": 2})").value, std::nullopt);  // only the first entry counts
  SolveResult big = value_of("s", (std::string(R"({"s": 1)") + std::string(400, '0') + "}").c_str());
  EXPECT_EQ(big.value, std::nullopt);
  EXPECT_EQ(big.values[0].value.text(), "1" + std::string(400, '0'));
  EXPECT_EQ(solve_result_json(big).find("\"values\":[[\"s\",1000"), solve_result_json(big).find("\"values\""));

  SolveResult nameless = value_of("missing", R"({"s": 1})");
  EXPECT_EQ(nameless.outcome, "SOLVED");
  EXPECT_EQ(nameless.unit, "");
  EXPECT_EQ(nameless.solved_for, "missing");
  EXPECT_EQ(nameless.target, "missing");
  EXPECT_EQ(nameless.value, std::nullopt);
  EXPECT_EQ(value_of("d", R"({"d": 2})").unit, "m");
}

TEST(SolveResultJson, MembersInOrderAndLeftOutWhenEmpty) {
  SolveResult r = solve_result_new(kSolved, "");
  EXPECT_EQ(solve_result_json(r), R"({"outcome":"SOLVED","message":"","value":null,"unit":null})");
  r.unit = "";
  r.value = NAN;
  r.solved_for = "";
  r.target = "";
  EXPECT_EQ(solve_result_json(r),
            R"({"outcome":"SOLVED","message":"","value":null,"unit":"","solved_for":"","target":""})");
  r.value = -HUGE_VAL;
  r.si = {{"a", HUGE_VAL}, {"b", 1e-7}, {"c", 1e16}};
  r.values = {{"q\"", J(R"({"re": 1.50, "im": -0})"), "m\n"}};
  r.phrase = "p";
  r.assumptions = {"x", "y"};
  r.name = "N";
  r.equation = "E";
  EXPECT_EQ(solve_result_json(r),
            R"({"outcome":"SOLVED","message":"","value":null,"unit":"","solved_for":"",)"
            R"("si":[["a",null],["b",1e-7],["c",1e+16]],"values":[["q\"",{"re":1.50,"im":-0},"m\n"]],)"
            R"("target":"","phrase":"p","assumptions":["x","y"],"name":"N","equation":"E"})");
  Procedure cap;
  cap.name = "Cap";
  cap.primary = "y";
  SolveResult err = procedure_error_result(cap, {}, "bad");
  EXPECT_EQ(solve_result_json(err),
            R"({"outcome":"INVALID_INPUT","message":"Cap: bad.","value":null,"unit":null,"solved_for":"y"})");
}

// ---- The JSON solve entry -------------------------------------------------------

TEST_F(SolveTest, RequestReading) {
  SolveRequest r = solve_request_from_json(
      J(R"({"target": null, "inputs": {"f": "x^2", "a": 0, "b": 1.0, "c": 12345678901234567890, "d": 1e999},)"
        R"( "key": "arc_length", "other": 1})"));
  EXPECT_EQ(r.key, "arc_length");
  EXPECT_EQ(r.target, std::nullopt);
  ASSERT_EQ(r.inputs.size(), 5u);
  EXPECT_EQ(r.inputs[0].second.as_text(), "x^2");
  EXPECT_TRUE(r.inputs[1].second.is_int());
  EXPECT_TRUE(r.inputs[2].second.is_float());
  EXPECT_TRUE(r.inputs[3].second.is_float());
  EXPECT_TRUE(std::isnan(r.inputs[4].second.as_float()));

  r = solve_request_from_json(J(R"({"key": 5, "target": "y", "inputs": [["f", "x"], ["g"], [3, 1], "h", []]})"));
  EXPECT_EQ(r.key, "");
  EXPECT_EQ(r.target, "y");
  ASSERT_EQ(r.inputs.size(), 5u);
  EXPECT_EQ(r.inputs[0].first, "f");
  EXPECT_EQ(r.inputs[1].first, "g");
  EXPECT_TRUE(r.inputs[1].second.as_json().is_null());
  EXPECT_EQ(r.inputs[2].first, "");
  EXPECT_EQ(r.inputs[2].second.as_int(), 1);
  EXPECT_EQ(r.inputs[3].first, "");
  EXPECT_TRUE(r.inputs[3].second.as_json().is_null());
  EXPECT_TRUE(solve_request_from_json(J(R"({"key": "k", "inputs": "a=1"})")).inputs.empty());
  EXPECT_TRUE(solve_request_from_json(J("[1]")).key.empty());
}

TEST_F(SolveTest, ArrayInputsAnswerLikeObjectInputs) {
  native(computed(R"({"s": 3})", 0));
  std::string a = solve_json(model, R"({"key": "steps", "inputs": {"a": 1, "b": 2}})");
  std::string b = solve_json(model, R"({"inputs": [["a", 1], ["b", 2]], "key": "steps"})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.substr(0, 32), R"({"outcome":"SOLVED","message":"")");
  EXPECT_EQ(solve_json(model, R"({"key": "steps", "inputs": [[3, 1]]})"),
            R"({"outcome":"INVALID_INPUT","message":"'' is not an input of steps. It takes: a (first), b (second), )"
            R"(n (count), w (width), mode (how), v (a vector).","value":null,"unit":null})");
}

TEST_F(SolveTest, NotJson) {
  for (const char* text : {"", "energy", R"({"key": "steps"} {})", "{}{}", "[1,"}) {
    SCOPED_TRACE(text);
    std::string out = solve_json(model, text);
    auto parsed = json_parse(out);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->members().size(), 2u);
    EXPECT_EQ(parsed->members()[0].second.text(), "UNRECOGNIZED_FORMAT");
    EXPECT_EQ(parsed->members()[1].first, "message");
    EXPECT_EQ(out.find(R"({"outcome":"UNRECOGNIZED_FORMAT","message":"not a JSON request: )"), 0u);
    EXPECT_NE(out.find(" at line 1 column "), std::string::npos);
  }
  EXPECT_EQ(solve_json(model, "{\n  \"key\": x}"),
            R"({"outcome":"UNRECOGNIZED_FORMAT","message":"not a JSON request: expected a value at line 2 column 10"})");
  // JSON that is not an object has no key.
  EXPECT_EQ(solve_json(model, R"("steps")"),
            R"({"outcome":"INVALID_INPUT","message":"unknown capability ''","value":null,"unit":null})");
}

TEST(RequestCacheKey, TheThreeMembersAsWritten) {
  EXPECT_EQ(request_cache_key(J(R"({"target": null, "x": 1, "inputs": {"a": 1.50, "b": [1, "2"]}, "key": "k"})")),
            R"(["k",{"a":1.50,"b":[1,"2"]},null])");
  EXPECT_EQ(request_cache_key(J(R"({"key": 3})")), R"([3,null,null])");
  EXPECT_EQ(request_cache_key(J("[1, 2]")), "[null,null,null]");
}

TEST_F(SolveTest, LastSolveIsFilledAndCleared) {
  last_solve().reset();
  model.native_run = [](std::string_view, const TypedInputMap&) {
    for (int i = 0; i < 5; ++i) (void)py_work_tick();
    return NativeOutcome::computed({{"s", JsonValue::integer(3)}}, 0);
  };
  const char* request = R"({"key": "steps", "inputs": {"a": 1, "b": 2.0}, "target": null})";
  std::string response = solve_json(model, request);
  ASSERT_TRUE(last_solve().has_value());
  EXPECT_EQ(last_solve()->request_key, R"(["steps",{"a":1,"b":2.0},null])");
  EXPECT_EQ(last_solve()->steps, 5u);
  EXPECT_EQ(solve_result_json(last_solve()->result), response);

  // A second SOLVED request replaces it.
  solve_json(model, R"({"key": "steps", "inputs": {"a": 5, "b": 2}})");
  EXPECT_EQ(last_solve()->request_key, R"(["steps",{"a":5,"b":2},null])");

  // Text that is not JSON leaves it; any other outcome empties it.
  solve_json(model, "not json");
  ASSERT_TRUE(last_solve().has_value());
  solve_json(model, R"({"key": "steps", "inputs": {"a": 1}})");
  EXPECT_FALSE(last_solve().has_value());

  // The slot belongs to its thread.
  solve_json(model, request);
  bool other_thread_saw = true;
  std::thread([&] { other_thread_saw = last_solve().has_value(); }).join();
  EXPECT_FALSE(other_thread_saw);
  EXPECT_TRUE(last_solve().has_value());

  // A run that escapes with an exception empties it too.
  model.native_run = [](std::string_view, const TypedInputMap&) -> NativeOutcome { throw std::bad_alloc(); };
  EXPECT_EQ(solve_json(model, request).substr(0, 28), R"({"outcome":"INTERNAL_ERROR",)");
  EXPECT_FALSE(last_solve().has_value());
}

// A run that settles its last digits in work of its own, as the multiple
// integrals do, skips it in a sample solve: the steps recorded for the
// figures are the ones a sample repeats, whichever kind of solve it is.
TEST_F(SolveTest, LastSolveLeavesOutLastDigitWork) {
  model.native_run = [](std::string_view, const TypedInputMap&) {
    for (int i = 0; i < 5; ++i) (void)py_work_tick();
    if (!in_sample_solve()) {
      LastDigitsWork last_digits;
      for (int i = 0; i < 7; ++i) (void)py_work_tick();
      LastDigitsWork inner;  // counted once
      (void)py_work_tick();
    }
    return NativeOutcome::computed({{"s", JsonValue::integer(3)}}, 0);
  };
  const char* request = R"({"key": "steps", "inputs": {"a": 1, "b": 2}})";
  for (bool sample : {false, true}) {
    SCOPED_TRACE(sample);
    std::optional<SampleSolveScope> scope;
    if (sample) scope.emplace();
    EXPECT_EQ(in_sample_solve(), sample);
    const uint64_t counter = work_budget().counter, tallied = last_digits_steps();
    solve_json(model, request);
    ASSERT_TRUE(last_solve().has_value());
    EXPECT_EQ(last_solve()->steps, 5u);
    EXPECT_EQ(last_digits_steps() - tallied, sample ? 0u : 8u);
    EXPECT_EQ(work_budget().counter - counter, sample ? 5u : 13u);
  }
  // The mark ends with its scope, an inner one leaving the outer in force.
  EXPECT_FALSE(in_sample_solve());
  {
    SampleSolveScope outer;
    { SampleSolveScope inner; }
    EXPECT_TRUE(in_sample_solve());
  }
  EXPECT_FALSE(in_sample_solve());
}

// ---- The model registry ---------------------------------------------------------

TEST(ModelRegistry, FindsWhatWasRegistered) {
  static ModelPack first, second;
  first.model = "one";
  second.model = "two";
  EXPECT_EQ(find_model("registry-test"), nullptr);
  int loads = 0;
  register_model("registry-test", [&]() -> const ModelPack& {
    ++loads;
    return first;
  });
  EXPECT_EQ(find_model("registry-test"), &first);
  EXPECT_EQ(loads, 1);
  register_model("registry-test", []() -> const ModelPack& { return second; });
  EXPECT_EQ(find_model("registry-test"), &second);
  EXPECT_EQ(find_model("registry-tes"), nullptr);
  auto ids = registered_models();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "registry-test"), 1);
}

}  // namespace
}  // namespace ko
