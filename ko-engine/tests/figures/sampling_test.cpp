// Re-solving at sample inputs within the budget, the figure context, sample
// inputs of an axis, and building and ranking the sample axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "figures/axis_ranking.h"
#include "figures/context.h"
#include "figures/figures_test_util.h"
#include "figures/sample_axis.h"
#include "figures/sampling.h"
#include "figures/values.h"
#include "engine/sample_solve.h"
#include "py/work_budget.h"

namespace ko::figures {
namespace {

using testing::answer;
using testing::FigurePackTest;
using testing::num;
using testing::spend_steps;
using testing::str;
using testing::text_inputs;

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

class FigureSampling : public FigurePackTest {
 protected:
  // A run that spends as many steps as it may (up to a million) and answers 1.
  void greedy_run() {
    run = [this](std::string_view, const TypedInputMap&) {
      if (!spend_steps(1'000'000)) return NativeOutcome::refusal("work limit");
      return answer({{"y", num(1)}, {"regime", str("r")}});
    };
  }
  uint64_t steps_of_limited_solve(SampleBudget& b) {
    uint64_t before = work_budget().counter;
    EXPECT_FALSE(figures_sample_solve(b, text_inputs({{"x", "1"}})));
    EXPECT_TRUE(b.limit_hit);
    return work_budget().counter - before;
  }
};

TEST_F(FigureSampling, SampleLimitFromTheRequest) {
  struct Case {
    std::optional<uint64_t> cap;
    uint64_t limit;
  } cases[] = {{std::nullopt, 400}, {0, 1}, {7, 7}, {400, 400}, {1000, 400}};
  for (const Case& c : cases) EXPECT_EQ(budget("curve", c.cap).sample_limit, c.limit);
}

TEST_F(FigureSampling, CalibrationSolveSetsTheCostOfASolve) {
  run = [](std::string_view, const TypedInputMap&) {
    spend_steps(150);
    return answer({{"y", num(2)}, {"regime", str("r")}});
  };
  SampleBudget b = budget("curve");
  auto r = figures_sample_solve(b, text_inputs({{"x", "1"}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcome, "SOLVED");
  EXPECT_TRUE(b.calibrated);
  EXPECT_EQ(b.steps_per_solve, 2000u);
  EXPECT_EQ(b.steps_spent, 2000u);
  EXPECT_EQ(b.attempts, 1u);
  EXPECT_EQ(b.samples, 0u);
}

TEST_F(FigureSampling, LimitedSolveStopsAtItsAllowanceAndRestoresTheLimit) {
  greedy_run();
  SampleBudget b = budget("curve");
  sample_budget_calibrate(b, 2000);
  EXPECT_EQ(sample_step_allowance(b), 1'200'000u);
  // T / 8 = 150,000 steps pass; the next one fails.
  EXPECT_EQ(steps_of_limited_solve(b), 150'001u);
  EXPECT_EQ(b.steps_spent, 150'001u);
  EXPECT_EQ(b.sample_steps, 150'001u);
  EXPECT_EQ(b.samples, 1u);
  EXPECT_EQ(work_budget().limit, kUnlimited);
  EXPECT_FALSE(work_budget().limit_hit);
  // Fewer steps remain than an eighth: the allowance is what remains.
  b.steps_spent = 1'200'000 - 100;
  EXPECT_EQ(steps_of_limited_solve(b), 101u);
  // Nothing remains: no solve.
  int before = calls;
  EXPECT_FALSE(figures_sample_solve(b, text_inputs({{"x", "1"}})));
  EXPECT_EQ(calls, before);
}

TEST_F(FigureSampling, MillisecondsPerSolveSetTheAllowance) {
  greedy_run();
  SampleBudget b = budget("curve", 7, 10.0);
  sample_budget_calibrate(b, 50'000);
  EXPECT_EQ(sample_count_limit(b), 400u);  // "budget" no longer applies
  EXPECT_EQ(sample_step_allowance(b), 2'250'000u);
  EXPECT_EQ(steps_of_limited_solve(b), 281'251u);

  SampleBudget fast = budget("curve", std::nullopt, 0.5);
  sample_budget_calibrate(fast, 3000);
  EXPECT_EQ(sample_step_allowance(fast), 400u * 3000u);
  EXPECT_EQ(sample_count_limit(fast), 400u);
  SampleBudget cheap = budget("curve", 7, 10.0);
  sample_budget_calibrate(cheap, 100);
  EXPECT_EQ(sample_count_limit(cheap), 7u);  // solves under 20,000 steps keep the cap
}

TEST_F(FigureSampling, BudgetOfZeroAllowsOnlyTheCalibrationSolve) {
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(1)}, {"regime", str("r")}}); };
  SampleBudget b = budget("curve", 0);
  EXPECT_TRUE(figures_sample_solve(b, text_inputs({{"x", "1"}})));
  EXPECT_FALSE(figures_sample_solve(b, text_inputs({{"x", "2"}})));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(figures_samples_left(b), 0u);
}

TEST_F(FigureSampling, TimeBoundsTheSamples) {
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(1)}, {"regime", str("r")}}); };
  SampleBudget b = budget("curve");
  clock.advance_us(200'000);
  EXPECT_EQ(figures_samples_left(b), 400u);  // no attempt yet: no time per solve
  sample_budget_calibrate(b, 2000);
  b.attempts = 10;
  clock.advance_us(-100'000);
  EXPECT_EQ(figures_samples_left(b), 15u);  // (250,000 - 100,000) / 10,000
  clock.advance_us(150'000);
  EXPECT_EQ(figures_samples_left(b), 0u);
  EXPECT_FALSE(figures_sample_solve(b, text_inputs({{"x", "1"}})));
  EXPECT_EQ(calls, 0);
}

// A figure shows a few digits of each sample: every sample solve, the
// calibrating one too, runs as a sample solve, and only while it runs.
TEST_F(FigureSampling, SampleSolvesAreMarked) {
  std::vector<bool> marked;
  run = [&marked](std::string_view, const TypedInputMap&) {
    marked.push_back(in_sample_solve());
    return answer({{"y", num(1)}, {"regime", str("r")}});
  };
  SampleBudget b = budget("curve");
  EXPECT_TRUE(figures_sample_solve(b, text_inputs({{"x", "1"}})));
  EXPECT_TRUE(figures_sample_solve(b, text_inputs({{"x", "2"}})));
  EXPECT_EQ(marked, (std::vector<bool>{true, true}));
  EXPECT_FALSE(in_sample_solve());
  solve(model, "curve", text_inputs({{"x", "3"}}), std::nullopt);
  EXPECT_EQ(marked.back(), false);
}

// Under a reserve kept for the later figures each sample may take the
// usual eighth of the allowance until the steps or the time left allow no
// more samples (at the cost of those so far, which cheap ones bring down)
// than it keeps; past that, a usual solve and half as much again (3,000
// steps here). Once the reserve ends the budget is whole; a reserve of none
// keeps nothing.
TEST_F(FigureSampling, AReserveLeavesEachSampleAUsualSolveOnceTheWorkLeftComesDownToIt) {
  greedy_run();
  SampleBudget b = budget("curve");
  sample_budget_calibrate(b, 2000);
  {
    SampleReserve kept(b, 5);
    EXPECT_EQ(steps_of_limited_solve(b), 150'001u);  // 600 samples left at 2,000 steps
    EXPECT_EQ(steps_of_limited_solve(b), 150'001u);  // 6 left at 150,001
    EXPECT_EQ(steps_of_limited_solve(b), 3'001u);    // 5 left
    EXPECT_EQ(steps_of_limited_solve(b), 150'001u);  // 8 left at 101,001
    EXPECT_EQ(steps_of_limited_solve(b), 150'001u);  // 6 left at 113,251
    EXPECT_EQ(steps_of_limited_solve(b), 3'001u);    // 4 left at 120,601
  }
  EXPECT_EQ(steps_of_limited_solve(b), 150'001u);
  {
    SampleReserve none(b, 0);
    EXPECT_EQ(steps_of_limited_solve(b), 150'001u);
  }

  SampleBudget timed = budget("curve");
  sample_budget_calibrate(timed, 2000);
  {
    SampleReserve kept(timed, 5);
    EXPECT_EQ(steps_of_limited_solve(timed), 150'001u);
    clock.advance_us(200'000);  // time for no more solves at 200,000 microseconds each
    EXPECT_EQ(steps_of_limited_solve(timed), 3'001u);
  }
}

// No sample spends the steps a reserve keeps, however cheap the samples
// before it made the usual cost look: one the work left lets past the
// reserve leaves the kept samples their steps at the cost of the samples
// so far. Costly samples (a million steps wanted) among cheap ones (100),
// as beside the jumps of a figure's curve: the eighth would take the full
// eighth of the allowance, 150,001 steps, and leave the reserve short.
TEST_F(FigureSampling, ASampleLeavesAReserveItsSteps) {
  run = [](std::string_view, const TypedInputMap& in) {
    if (!spend_steps(testing::number_in(in, "x") < 0 ? 100 : 1'000'000)) return NativeOutcome::refusal("work limit");
    return answer({{"y", num(1)}, {"regime", str("r")}});
  };
  for (const char* pattern : {"ccgggggggc", "cgcgggggggc", "gggggggggg"}) {
    SCOPED_TRACE(pattern);
    SampleBudget b = budget("curve");
    sample_budget_calibrate(b, 2000);
    SampleReserve kept(b, 3);
    const uint64_t allowance = sample_step_allowance(b);
    for (const char* c = pattern; *c; ++c) {
      const uint64_t usual = b.samples > 0 ? b.sample_steps / b.samples : b.steps_per_solve;
      const uint64_t held = 3 * usual, left = allowance - b.steps_spent;
      (void)figures_sample_solve(b, text_inputs({{"x", *c == 'c' ? "-1" : "1"}}));
      // A solve stops a step past its limit.
      if (left / usual > 3) {
        EXPECT_GE(allowance - b.steps_spent + 1, held) << "sample " << c - pattern;
      }
    }
  }
}

TEST_F(FigureSampling, OnlySolvedAnswersCount) {
  run = [](std::string_view, const TypedInputMap& in) {
    if (testing::number_in(in, "x") < 0) return NativeOutcome::refusal("x must be positive");
    return answer({{"y", num(1)}, {"regime", str("r")}});
  };
  SampleBudget b = budget("curve");
  EXPECT_FALSE(figures_sample_solve(b, text_inputs({{"x", "-1"}})));
  EXPECT_FALSE(b.limit_hit);
  EXPECT_EQ(b.attempts, 1u);
  EXPECT_TRUE(figures_sample_solve(b, text_inputs({{"x", "1"}})));
}

TEST_F(FigureSampling, ResultValuesOfProceduresAndRelations) {
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(2)}, {"regime", str("low")}}); };
  SolveResult r = solve(model, "curve", text_inputs({{"x", "1"}}), std::nullopt);
  std::vector<FigureValue> v = figures_result_values(model, "curve", r);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].meaning, "the height");
  EXPECT_EQ(v[1].meaning, "The regime");
  EXPECT_EQ(json_write(v[1].value), "\"low\"");

  SolveResult k = solve(model, "kinetic", text_inputs({{"m", "2 kg"}, {"v", "3 m/s"}}), "E");
  ASSERT_EQ(k.outcome, "SOLVED") << k.message;
  v = figures_result_values(model, "kinetic", k);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].name, "E");
  EXPECT_EQ(v[0].unit, "J");
  EXPECT_EQ(v[0].meaning, "kinetic energy");
  EXPECT_EQ(json_write(v[0].value), "9.0");
  k.value.reset();
  EXPECT_TRUE(figures_result_values(model, "kinetic", k).empty());
}

// ---- The figure context ----

class FigureContextTest : public FigurePackTest {
 protected:
  // The context of an answer of "pair" (primary output y) with these values.
  FigureContext context_of(std::vector<ValueEntry> values) {
    SolveResult r = solve_result_new(kSolved, "");
    r.values = std::move(values);
    auto c = figure_context_build(model, "pair", {}, r);
    EXPECT_TRUE(c);
    return c ? *c : FigureContext{};
  }
  static ValueEntry entry(std::string name, std::string_view json, std::string unit = "") {
    return ValueEntry{std::move(name), *json_parse(json), std::move(unit)};
  }
};

std::vector<std::string> names_of(const std::vector<OutputRef>& refs) {
  std::vector<std::string> out;
  for (const OutputRef& r : refs) out.push_back(figures_series_name(r));
  return out;
}

using Names = std::vector<std::string>;

TEST_F(FigureContextTest, AnswerGroup) {
  EXPECT_EQ(names_of(context_of({entry("w", "50", "m"), entry("y", "2", "m"), entry("z", "61", "m")}).output_refs),
            (Names{"y", "w"}));  // z is 30.5 times y
  EXPECT_EQ(names_of(context_of({entry("y", "2", "1"), entry("w", "3", "1")}).output_refs), (Names{"y"}));
  EXPECT_EQ(names_of(context_of({entry("y", "2", "m"), entry("w", "3", "s"), entry("v", "0", "m")}).output_refs),
            (Names{"y"}));
  EXPECT_EQ(names_of(context_of({entry("w", "[3, 1, 4, 1, 5, 9, 2]"), entry("y", "\"a\"")}).output_refs), Names{});
  EXPECT_EQ(names_of(context_of({entry("w", "[3, 1, 4]"), entry("y", "\"a\"")}).output_refs),
            (Names{"w[1]", "w[2]", "w[3]"}));
  EXPECT_EQ(names_of(context_of({entry("w", "[1, 2, 3, 4, 5, 6]"), entry("y", "[9]")}).output_refs), (Names{"y[1]"}));
  FigureContext none;
  SolveResult empty = solve_result_new(kSolved, "");
  EXPECT_FALSE(figure_context_build(model, "pair", {}, empty));
}

TEST_F(FigureContextTest, AnswerLine) {
  // "y = 1 " and a 28-character unit make a 34-character line.
  std::string unit28(28, 'u'), unit15(15, 'v'), unit16(16, 'v');
  EXPECT_EQ(context_of({entry("y", "1", unit28), entry("w", "2", unit15)}).answer_line,
            "y = 1 " + unit28 + ";  w = 2 " + unit15);
  EXPECT_EQ(context_of({entry("y", "1", unit28), entry("w", "2", unit16)}).answer_line, "y = 1 " + unit28);
  EXPECT_EQ(context_of({entry("y", "1", unit28 + "u"), entry("w", "2", "v")}).answer_line, "y = 1 " + unit28 + "u");
  // Only the first other value with a line is considered.
  EXPECT_EQ(context_of({entry("y", "1"), entry("w", "null"), entry("z", "3")}).answer_line, "y = 1;  z = 3");
  EXPECT_EQ(context_of({entry("y", "1"), entry("w", "\"a\""), entry("z", "3")}).answer_line, "y = 1;  w = a");
  // A primary line that is no number puts the number first when both do not fit.
  std::string text46(46, 't'), unit9(9, 'k');
  EXPECT_EQ(context_of({entry("y", "\"" + text46 + "\""), entry("w", "2", unit9)}).answer_line,
            "w = 2 " + unit9 + ";  y = " + std::string(39, 't') + "...");
  EXPECT_EQ(context_of({entry("y", "\"short\""), entry("w", "2")}).answer_line, "y = short;  w = 2");
}

TEST_F(FigureContextTest, VerdictOutput) {
  EXPECT_EQ(context_of({entry("y", "1"), entry("closed_form", "\"x\""), entry("formula", "\"p\""),
                        entry("y_exact", "\"1\""), entry("converges", "true")})
                .verdict_output,
            "converges");
  EXPECT_FALSE(context_of({entry("y", "1"), entry("closed_form", "\"x\"")}).verdict_output);
}

TEST_F(FigureContextTest, InputsNoteAndInputRecords) {
  InputList ten;
  for (int i = 0; i < 10; ++i) ten.emplace_back("i" + std::to_string(i), InputValue::integer(i));
  EXPECT_EQ(inputs_note(ten), " Your inputs: i0 = 0, i1 = 1, i2 = 2, i3 = 3, i4 = 4, i5 = 5, i6 = 6, i7 = 7.");
  InputList odd = {{"v", InputValue::json(*json_parse("[1, 2]"))},
                   {"s", InputValue::text(std::string(40, 's'))},
                   {"b", InputValue::json(JsonValue::boolean(true))},
                   {"x", InputValue::flt(0.5)}};
  EXPECT_EQ(inputs_note(odd), " Your inputs: v = (list), s = " + std::string(25, 's') + "..., b = true, x = 0.5.");
  EXPECT_EQ(inputs_note({}), "");

  std::vector<InputRecord> motion = input_records_of(model, "motion");
  ASSERT_EQ(motion.size(), 2u);
  EXPECT_EQ(motion[0].unit, "kg");
  EXPECT_EQ(motion[0].type, "number");
  EXPECT_TRUE(motion[0].spec);
  std::vector<InputRecord> kinetic = input_records_of(model, "kinetic");
  ASSERT_EQ(kinetic.size(), 3u);
  EXPECT_EQ(kinetic[0].min, 0.0);  // nonnegative
  EXPECT_EQ(kinetic[1].min, 0.0);  // positive
  EXPECT_FALSE(kinetic[2].min);
  EXPECT_FALSE(kinetic[2].spec);
  EXPECT_EQ(kinetic[2].label, "speed");
  EXPECT_EQ(kinetic[2].unit, "m/s");
  std::vector<InputRecord> whole = input_records_of(model, "whole");
  EXPECT_EQ(whole[0].min, 1.0);
  EXPECT_TRUE(input_records_of(model, "nothing").empty());
}

// ---- Sample inputs ----

SampleAxis entry_axis(std::string name, std::vector<double> values, uint64_t index, uint64_t width = 0) {
  SampleAxis a;
  a.entry = true;
  a.name = std::move(name);
  a.values = std::move(values);
  a.index = index;
  a.matrix = width > 0;
  a.row_width = width;
  return a;
}

TEST(FigureSampleInputs, WritesTheSampleAsTheUserWouldType) {
  SampleAxis unit_axis;
  unit_axis.name = "x";
  unit_axis.written_unit = "m";
  SampleAxis plain;
  plain.name = "x";
  SampleAxis whole;
  whole.name = "x";
  whole.integer = true;
  SampleAxis in_text;
  in_text.name = "x";
  in_text.text = "the 3 apples";
  in_text.number_start = 4;
  in_text.number_end = 5;
  struct Case {
    SampleAxis axis;
    double x;
    const char* text;
  } cases[] = {
      {entry_axis("x", {1, 2, 3}, 1), 2.5, "1.0, 2.5, 3.0"},
      {entry_axis("x", {1, 2, 3, 4}, 1, 2), 2.5, "1.0 2.5; 3.0 4.0"},
      {entry_axis("x", {1, 2, 3, 4, 5}, 4, 2), 7, "1.0 2.0; 3.0 4.0; 7.0"},
      {whole, 2.5, "3"},
      {whole, -2.5, "-3"},
      {whole, 1e300, "9223372036854775807"},
      {whole, NAN, "0"},
      {unit_axis, 0.1, "0.1 m"},
      {plain, 3, "3.0"},
      {plain, 1e16, "1e+16"},
      {in_text, 4.6, "the 5 apples"},
  };
  InputList inputs = {{"a", InputValue::integer(1)}, {"x", InputValue::text("old")}, {"x", InputValue::flt(2)}};
  for (const Case& c : cases) {
    InputList out = sample_inputs_at(inputs, c.axis, c.x);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].second.is_int());
    EXPECT_EQ(out[1].second.as_text(), c.text);
    EXPECT_EQ(out[2].second.as_text(), c.text);
  }
  SampleAxis absent;
  absent.name = "zz";
  EXPECT_EQ(sample_inputs_at(inputs, absent, 1)[1].second.as_text(), "old");
}

TEST(FigureSampleInputs, AxisNames) {
  SampleAxis a = entry_axis("v", {1, 2}, 1);
  EXPECT_EQ(figures_input_name(a), "v[2]");
  a = entry_axis("M", {1, 2, 3, 4, 5, 6}, 4, 3);
  EXPECT_EQ(figures_input_name(a), "M[2,2]");
  a = entry_axis("M", {1, 2}, 1, 0);
  a.matrix = true;
  EXPECT_EQ(figures_input_name(a), "M[2,1]");
  a = SampleAxis();
  a.name = "f";
  EXPECT_EQ(figures_input_name(a), "f");
  a.text = "x^2";
  EXPECT_EQ(figures_input_name(a), "the number in f");
  a.label = "upper limit";
  a.unit = "1";
  EXPECT_EQ(figures_input_axis_title(a), "Upper limit");
  a.unit = "m";
  a.label = std::string(60, 'l');
  EXPECT_EQ(figures_input_axis_title(a), "L" + std::string(48, 'l') + "... (m)");
}

// ---- Building and ranking sample axes ----

class FigureAxes : public FigurePackTest {
 protected:
  FigureContext context(std::string key, InputList inputs) {
    FigureContext c;
    c.input_records = input_records_of(model, key);
    c.inputs = std::move(inputs);
    return c;
  }
  // The context of the request's own answer, as the figures build it.
  FigureContext solved_context(const std::string& key, const InputList& inputs) {
    SolveResult r = solve(model, key, inputs, std::nullopt);
    EXPECT_EQ(r.outcome, "SOLVED") << r.message;
    calls = 0;
    seen.clear();
    return *figure_context_build(model, key, inputs, r);
  }
  SampleBudget calibrated(std::string key, std::optional<uint64_t> cap = std::nullopt) {
    SampleBudget b = budget(std::move(key), cap);
    sample_budget_calibrate(b, 100);
    return b;
  }
  std::vector<std::string> seen_texts(const std::string& name) const {
    std::vector<std::string> out;
    for (const TypedInputMap& in : seen) out.push_back(std::get<std::string>(in.at(name).v));
    return out;
  }
};

std::vector<std::string> labels_of(const std::vector<SampleAxis>& axes) {
  std::vector<std::string> out;
  for (const SampleAxis& a : axes) out.push_back(a.label);
  return out;
}

TEST_F(FigureAxes, NumbersInsideATextInput) {
  auto axes = build_sample_axes(context("words", text_inputs({{"t", "call 9.30 then 555 1234 and 77"}})));
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(labels_of(axes), (Names{"the number 555 in t (call 9.30 then 555 12...)",
                                    "the number 1234 in t (call 9.30 then 555 12...)"}));
  EXPECT_EQ(axes[0].value, 555);
  EXPECT_EQ(axes[0].number_start, 15u);
  EXPECT_EQ(axes[0].number_end, 18u);
  EXPECT_TRUE(axes[1].integer);
  EXPECT_EQ(axes[1].min, 0.0);
  EXPECT_TRUE(build_sample_axes(context("words", text_inputs({{"t", "x 1234567"}}))).empty());
  std::string long_text = std::string(398, ' ') + "x 3";
  EXPECT_TRUE(build_sample_axes(context("words", text_inputs({{"t", long_text.c_str()}}))).empty());
}

TEST_F(FigureAxes, EntriesOfVectorsAndMatrices) {
  auto axes = build_sample_axes(context("vec", text_inputs({{"v", "1, 2, 3, 4, 5, 6, 7, 8"}})));
  ASSERT_EQ(axes.size(), 6u);
  EXPECT_EQ(axes[5].label, "the sides, entry 6");
  EXPECT_EQ(axes[5].unit, "m");
  EXPECT_EQ(axes[5].values.size(), 8u);
  axes = build_sample_axes(context("mat", text_inputs({{"M", "1 2 3 4 5; 6 7 8 9 10; 11 12 13 14 15"}})));
  EXPECT_EQ(labels_of(axes), (Names{"the matrix, row 1 column 1", "the matrix, row 1 column 2",
                                    "the matrix, row 1 column 3", "the matrix, row 1 column 4"}));
  EXPECT_EQ(axes[3].row_width, 5u);
  EXPECT_TRUE(axes[3].matrix);
}

TEST_F(FigureAxes, MergingNumbersTextsAndListsBeforeMatrices) {
  InputList all = text_inputs({{"a", "2 kg"}, {"t", "x^2 + 3"}, {"v", "1, 2, 3, 4, 5, 6, 7"}, {"M", "1 2; 3 4"}});
  auto axes = build_sample_axes(context("mixed", all));
  // a, then six entries of v and the two numbers of t: the numbers written
  // inside a formula come last.
  ASSERT_EQ(axes.size(), 9u);
  EXPECT_EQ(axes[0].label, "a");  // no meaning: the symbol
  EXPECT_EQ(axes[0].written_unit, "kg");
  EXPECT_EQ(axes[0].unit, "kg");
  EXPECT_EQ(axes[1].label, "the list, entry 1");
  EXPECT_EQ(axes[6].label, "the list, entry 6");
  EXPECT_EQ(axes[7].label, "the number 2 in t (x^2 + 3)");
  EXPECT_EQ(axes[8].label, "the number 3 in t (x^2 + 3)");
  axes = build_sample_axes(context("mixed", text_inputs({{"M", "1 2; 3 4"}, {"a", "x"}})));
  EXPECT_EQ(labels_of(axes), (Names{"the grid, row 1 column 1", "the grid, row 1 column 2",
                                    "the grid, row 2 column 1", "the grid, row 2 column 2"}));
}

TEST_F(FigureAxes, InputsThatNameAGraphNodeAreNotVaried) {
  auto axes = build_sample_axes(context("graph", text_inputs({{"g", "A-B, 1-2"}, {"k", "2"}, {"j", "2"}})));
  EXPECT_EQ(labels_of(axes), (Names{"the end"}));
  axes = build_sample_axes(context("graph", text_inputs({{"g", "A-B, 1-2"}, {"k", "2.5"}, {"j", "3"}})));
  EXPECT_EQ(labels_of(axes), (Names{"the start", "the end"}));
}

TEST_F(FigureAxes, ProbesOfAWholeNumberInsideAText) {
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(1)}}); };
  FigureContext c = solved_context("words", text_inputs({{"t", "3 apples"}}));
  SampleBudget b = calibrated("words");
  EXPECT_TRUE(rank_axes(c, b).empty());  // nothing changes: no axis
  // lo = 0, hi = 7: -1, -3 and 9 are skipped.
  EXPECT_EQ(seen_texts("t"), (Names{"2 apples", "4 apples", "2 apples", "4 apples", "1 apples", "5 apples",
                                    "0 apples", "6 apples", "7 apples"}));
  seen.clear();
  c = solved_context("words", text_inputs({{"t", "7 apples"}}));
  rank_axes(c, b);
  EXPECT_EQ(seen.size(), 12u);  // lo = 1, hi = 13: nothing skipped
}

TEST_F(FigureAxes, ProbesOfARealNumber) {
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(1)}, {"regime", str("r")}}); };
  FigureContext c = solved_context("curve", text_inputs({{"x", "0"}}));
  SampleBudget b = calibrated("curve");
  EXPECT_TRUE(rank_axes(c, b).empty());
  EXPECT_EQ(seen_numbers("x"), (std::vector<double>{-0.5, 0.5, -0.05, 0.05, -0.5, 0.5, -1, 1, -3, 3}));
  seen.clear();
  c = solved_context("curve", text_inputs({{"x", "2"}}));
  rank_axes(c, b);
  std::vector<double> xs = seen_numbers("x");
  ASSERT_EQ(xs.size(), 16u);  // the multiplicative probe starts at 12 attempts
  EXPECT_DOUBLE_EQ(xs[12], 0.2);
  EXPECT_DOUBLE_EQ(xs[15], 6);
}

TEST_F(FigureAxes, RankingByEffect) {
  // y = a + b: equal effects keep the building order; then y = a: b is dropped.
  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(testing::number_in(in, "a") + testing::number_in(in, "b"))}, {"kind", str("k")}});
  };
  InputList ab = text_inputs({{"a", "1"}, {"b", "1"}});
  FigureContext c = solved_context("pair", ab);
  SampleBudget b = calibrated("pair");
  EXPECT_EQ(labels_of(rank_axes(c, b)), (Names{"the first", "the second"}));

  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(testing::number_in(in, "a"))}, {"kind", str("k")}});
  };
  c = solved_context("pair", ab);
  std::vector<SampleAxis> axes = rank_axes(c, b);
  ASSERT_EQ(labels_of(axes), (Names{"the first"}));
  EXPECT_EQ(names_of(axes[0].outputs), (Names{"y"}));
  EXPECT_EQ(axes[0].label_output, "kind");  // the verdict
  EXPECT_FALSE(axes[0].wide || axes[0].multiplicative || axes[0].step);
}

TEST_F(FigureAxes, ACategoryThatFlipsRanksFirstAndLabelsTheSweep) {
  // b moves y a little and flips the kind; a moves y more.
  run = [](std::string_view, const TypedInputMap& in) {
    double a = testing::number_in(in, "a"), bb = testing::number_in(in, "b");
    return answer({{"y", num(10 * a + bb)}, {"kind", str(bb > 1.2 ? "high" : "low")}});
  };
  FigureContext c = solved_context("pair", text_inputs({{"a", "1"}, {"b", "1"}}));
  SampleBudget b = calibrated("pair");
  std::vector<SampleAxis> axes = rank_axes(c, b);
  ASSERT_EQ(labels_of(axes), (Names{"the second", "the first"}));
  EXPECT_EQ(axes[0].label_output, "kind");
}

TEST_F(FigureAxes, StepsAndWideProbesMarkTheAxis) {
  // |x - 1.45| has slope -1 all around 1: only the step of 0.5 crosses the kink.
  run = [](std::string_view, const TypedInputMap& in) {
    double x = testing::number_in(in, "x");
    return answer({{"y", num(x < 1.45 ? -1 : 1)}, {"regime", str("r")}});
  };
  FigureContext c = solved_context("curve", text_inputs({{"x", "1"}}));
  SampleBudget b = calibrated("curve");
  std::vector<SampleAxis> axes = rank_axes(c, b);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(axes[0].step, 0.5);
  // A change only far away: the wide probe decides.
  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(testing::number_in(in, "x") > 3 ? 1 : 0)}, {"regime", str("r")}});
  };
  c = solved_context("curve", text_inputs({{"x", "1.2"}}));
  axes = rank_axes(c, b);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_TRUE(axes[0].wide);
}

TEST_F(FigureAxes, FewSamplesLeftKeepTheFirstAxisUnprobed) {
  run = [](std::string_view, const TypedInputMap& in) { return answer({{"y", num(testing::number_in(in, "n"))}}); };
  FigureContext c = solved_context("whole", text_inputs({{"n", "40"}}));
  SampleBudget b = calibrated("whole", 2);
  std::vector<SampleAxis> axes = rank_axes(c, b);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(axes[0].sample_values, (std::vector<double>{20, 10, 30, 5, 15, 3, 35, 1}));
  EXPECT_TRUE(axes[0].multiplicative);
  EXPECT_EQ(names_of(axes[0].outputs), (Names{"y"}));

  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(testing::number_in(in, "a"))}, {"kind", str("k")}});
  };
  c = solved_context("pair", text_inputs({{"a", "2"}, {"b", "1"}}));
  SampleBudget five = calibrated("pair", 5);
  axes = rank_axes(c, five);
  ASSERT_EQ(labels_of(axes), (Names{"the first"}));
  EXPECT_EQ(axes[0].sample_values, (std::vector<double>{1.4, 2.6}));
  SampleBudget nine = calibrated("pair", 9);
  axes = rank_axes(c, nine);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_FALSE(axes[0].sample_values);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ko::figures
