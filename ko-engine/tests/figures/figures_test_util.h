// Shared fixture of the figure tests: a small pack whose capabilities are
// answered by a native run each test writes itself (so a test decides what
// a sample answers, refuses or costs in work steps), a clock the test moves,
// and helpers to read figure bodies.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pack.h"
#include "engine/solve.h"
#include "figures/context.h"
#include "figures/svg/document.h"
#include "figures/sampling.h"
#include "figures/svg_check.h"
#include "json/json.h"
#include "py/work_budget.h"

namespace ko::figures::testing {

inline constexpr std::string_view kFigurePack = R"PACK({
  "model": "figtest", "distribution": "figtest", "version": "1",
  "kinds": {
    "number": {"dim": ["0", "0", "0", "0", "0", "0", "0", "0"], "unit": "1"},
    "length": {"dim": ["0", "1"], "unit": "m"},
    "mass": {"dim": ["1"], "unit": "kg"},
    "speed": {"dim": ["0", "1", "-1"], "unit": "m/s"},
    "energy": {"dim": ["1", "2", "-2"], "unit": "J"}
  },
  "procedures": [
    {"key": "curve", "name": "Curve", "method": "y = f(x)", "primary": "y", "native": true,
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "the position", "type": "number"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the height"},
                 {"symbol": "regime", "kind": "text", "meaning": "The regime"}]},
    {"key": "whole", "name": "Whole", "method": "y = f(n)", "primary": "y", "native": true,
     "inputs": [{"symbol": "n", "kind": "number", "meaning": "the count", "type": "integer", "min": 1}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the total"}]},
    {"key": "pair", "name": "Pair", "method": "y = f(a, b)", "primary": "y", "native": true,
     "inputs": [{"symbol": "a", "kind": "number", "meaning": "the first", "type": "number"},
                {"symbol": "b", "kind": "number", "meaning": "the second", "type": "number"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the result"},
                 {"symbol": "kind", "kind": "text", "meaning": "the kind"}]},
    {"key": "words", "name": "Words", "method": "y = f(t)", "primary": "y", "native": true,
     "inputs": [{"symbol": "t", "kind": "number", "meaning": "the phrase", "type": "text"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the value"}]},
    {"key": "vec", "name": "Vector", "method": "y = f(v)", "primary": "y", "native": true,
     "inputs": [{"symbol": "v", "kind": "length", "meaning": "the sides", "type": "vector"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the value"}]},
    {"key": "mat", "name": "Matrix", "method": "y = f(M)", "primary": "y", "native": true,
     "inputs": [{"symbol": "M", "kind": "number", "meaning": "the matrix", "type": "matrix"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the value"}]},
    {"key": "graph", "name": "Graph", "method": "y = f(g, k)", "primary": "y", "native": true,
     "inputs": [{"symbol": "g", "kind": "number", "meaning": "the graph", "type": "edges"},
                {"symbol": "k", "kind": "number", "meaning": "the start", "type": "number"},
                {"symbol": "j", "kind": "number", "meaning": "the end", "type": "integer"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the value"}]},
    {"key": "mixed", "name": "Mixed", "method": "y = f(a, t, v, M)", "primary": "y", "native": true,
     "inputs": [{"symbol": "a", "kind": "number", "meaning": "", "type": "number", "required": false},
                {"symbol": "t", "kind": "number", "meaning": "the text", "type": "text", "required": false},
                {"symbol": "v", "kind": "number", "meaning": "the list", "type": "vector", "required": false},
                {"symbol": "M", "kind": "number", "meaning": "the grid", "type": "matrix", "required": false}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the value"}]},
    {"key": "motion", "name": "Motion", "method": "E = m v^2 / 2", "primary": "E", "native": true,
     "inputs": [{"symbol": "m", "kind": "mass", "meaning": "the mass"},
                {"symbol": "v", "kind": "speed", "meaning": "the speed"}],
     "outputs": [{"symbol": "E", "kind": "energy", "meaning": "the kinetic energy"},
                 {"symbol": "half", "kind": "energy", "meaning": "half of it"}]},
    {"key": "choose", "name": "Choose", "method": "y = f(mode, flag, x)", "primary": "y", "native": true,
     "inputs": [{"symbol": "mode", "kind": "number", "meaning": "the mode", "type": "choice", "choices": ["a", "b", "c"]},
                {"symbol": "flag", "kind": "number", "meaning": "the flag", "type": "boolean"},
                {"symbol": "x", "kind": "number", "meaning": "the position", "type": "number"}],
     "outputs": [{"symbol": "y", "kind": "energy", "meaning": "kinetic energy"}]},
    {"key": "logic", "name": "Logic", "method": "y = f(f, g, h, k)", "primary": "y", "native": true,
     "inputs": [{"symbol": "f", "kind": "number", "meaning": "the first", "type": "text"},
                {"symbol": "g", "kind": "number", "meaning": "the second", "type": "text", "required": false},
                {"symbol": "h", "kind": "number", "meaning": "the third", "type": "text", "required": false},
                {"symbol": "k", "kind": "number", "meaning": "the fourth", "type": "text", "required": false}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "The truth"}]},
    {"key": "genes", "name": "Genes", "method": "y = f(p, q, r)", "primary": "y", "native": true,
     "inputs": [{"symbol": "p", "kind": "number", "meaning": "the mother", "type": "text"},
                {"symbol": "q", "kind": "number", "meaning": "the father", "type": "text"},
                {"symbol": "r", "kind": "number", "meaning": "the other", "type": "text", "required": false}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "the score"}]}
  ],
  "relations": [
    {"key": "kinetic", "name": "Kinetic energy", "equation": "E = m v^2 / 2", "lhs": "E",
     "order": ["E", "m", "v"],
     "symbols": {
       "E": {"kind": "energy", "sign": "nonnegative", "desc": "kinetic energy"},
       "m": {"kind": "mass", "sign": "positive", "desc": "mass"},
       "v": {"kind": "speed", "desc": "speed"}},
     "forms": {
       "E": [{"form": {"*": [{"q": [1, 2]}, {"s": "m"}, {"^": [{"s": "v"}, {"n": 2}]}]}, "terms": [], "bounded_terms": []}],
       "m": [{"form": {"*": [{"n": 2}, {"s": "E"}, {"^": [{"s": "v"}, {"n": -2}]}]}, "terms": [], "bounded_terms": []}],
       "v": [{"form": {"^": [{"*": [{"n": 2}, {"s": "E"}, {"^": [{"s": "m"}, {"n": -1}]}]}, {"q": [1, 2]}]}, "terms": [], "bounded_terms": []}]},
     "residual_terms": [{"s": "E"}, {"*": [{"q": [-1, 2]}, {"s": "m"}, {"^": [{"s": "v"}, {"n": 2}]}]}],
     "residual_bounded": [], "assumptions": [], "requires": [], "dimensions_consistent": true}
  ]
})PACK";

using NativeFn = std::function<NativeOutcome(std::string_view key, const TypedInputMap& inputs)>;

// A clock that moves only when the test moves it.
struct TestClock {
  std::shared_ptr<std::chrono::nanoseconds> now = std::make_shared<std::chrono::nanoseconds>(1'000'000'000);
  FigureClock clock() const {
    auto p = now;
    return [p] { return *p; };
  }
  void advance_us(int64_t us) { *now += std::chrono::microseconds(us); }
};

inline JsonValue num(double x) { return JsonValue::number(x); }
inline JsonValue str(std::string s) { return JsonValue::string(std::move(s)); }

inline NativeOutcome answer(std::vector<std::pair<std::string, JsonValue>> values) {
  return NativeOutcome::computed(std::move(values), 0.0);
}

// Spends `steps` work steps; false when the step limit stopped it.
inline bool spend_steps(uint64_t steps) {
  for (uint64_t i = 0; i < steps; ++i)
    if (!py_work_tick().ok()) return false;
  return true;
}

inline double number_in(const TypedInputMap& inputs, const std::string& name) {
  const TypedInput& t = inputs.at(name);
  if (const auto* d = std::get_if<double>(&t.v)) return *d;
  return static_cast<double>(std::get<int64_t>(t.v));
}

class FigurePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = pack_load(kFigurePack);
    ASSERT_TRUE(loaded.ok()) << loaded.err().msg;
    model = std::move(loaded).value();
    model.native_run = [this](std::string_view key, const TypedInputMap& inputs) {
      ++calls;
      seen.push_back(inputs);
      return run ? run(key, inputs) : NativeOutcome::refusal("no run");
    };
  }

  // The context of the request's own answer; the run's calls so far forgotten.
  FigureContext context_of(const char* key, const InputList& inputs) {
    SolveResult r = solve(model, key, inputs, std::nullopt);
    EXPECT_EQ(r.outcome, "SOLVED") << r.message;
    calls = 0;
    seen.clear();
    return *figure_context_build(model, key, inputs, r);
  }

  SampleBudget budget(std::string key, std::optional<uint64_t> cap = std::nullopt,
                      std::optional<double> ms = std::nullopt) {
    return sample_budget_new(model, std::move(key), std::nullopt, cap, ms, clock.clock());
  }

  // The x values the native run saw, in order.
  std::vector<double> seen_numbers(const std::string& name) const {
    std::vector<double> out;
    for (const TypedInputMap& in : seen) out.push_back(number_in(in, name));
    return out;
  }

  ModelPack model;
  NativeFn run;
  int calls = 0;
  std::vector<TypedInputMap> seen;
  TestClock clock;
};

inline size_t count_of(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

// Request inputs given as texts, in order.
inline InputList text_inputs(std::initializer_list<std::pair<const char*, std::string>> xs) {
  InputList out;
  for (auto& [n, v] : xs) out.emplace_back(n, InputValue::text(v));
  return out;
}

// The contents of every text element of class `css` in a body, in order.
inline std::vector<std::string> texts_of_class(const std::string& body, const std::string& css) {
  std::vector<std::string> out;
  std::regex re("<text class=\"" + css + "\"[^>]*>([^<]*)</text>");
  for (std::sregex_iterator it(body.begin(), body.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The body as a finished document, which must pass the document check.
inline std::string checked_document(const std::string& body, std::string title = "t", std::string desc = "d") {
  FigureList list;
  figures_push("", "check", list, FigureDrawing{std::move(title), body, std::move(desc)});
  std::string problem = svg_problem(list.front().svg);
  EXPECT_EQ(problem, "") << list.front().svg;
  return list.front().svg;
}

// A kind's drawing, whose document must pass the document check.
inline std::optional<FigureDrawing> sound(std::optional<FigureDrawing> d) {
  if (d) checked_document(d->body, d->title, d->description);
  return d;
}

}  // namespace ko::figures::testing
