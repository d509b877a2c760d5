// The sweep plot, figure selection with a table of stand-in kinds, and the
// JSON figures entry with the thread's last solved request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "engine/solve_json.h"
#include "figures/axis_ranking.h"
#include "figures/build.h"
#include "figures/context.h"
#include "figures/figures_json.h"
#include "figures/figures_test_util.h"
#include "figures/sweep_plot.h"
#include "py/work_budget.h"

namespace ko::figures {
namespace {

using testing::answer;
using testing::count_of;
using testing::FigurePackTest;
using testing::num;
using testing::number_in;
using testing::spend_steps;
using testing::str;
using testing::text_inputs;
using testing::svg_problem;

void expect_sound(const FigureList& list) {
  for (const Figure& f : list) EXPECT_EQ(svg_problem(f.svg), "") << f.slug;
}

// A drawing checked as the figure it becomes.
void expect_sound(const std::optional<FigureDrawing>& d) {
  if (!d) return;
  FigureList list;
  figures_push("", "sweep", list, *d);
  expect_sound(list);
}

class FigureSweep : public FigurePackTest {
 protected:
  // An axis of input `name` that plots the answer group, labelled by the verdict.
  static SampleAxis axis_of(std::string name, std::string label, double value, const FigureContext& c) {
    SampleAxis a;
    a.name = std::move(name);
    a.label = std::move(label);
    a.value = value;
    a.outputs = c.output_refs;
    a.label_output = c.verdict_output;
    return a;
  }
  std::optional<FigureDrawing> sweep(const char* key, const FigureContext& c, const SampleAxis& axis, size_t n) {
    SampleBudget b = budget(key);
    sample_budget_calibrate(b, 2000);
    auto d = figures_sweep_plot(b, c, axis, n);
    expect_sound(d);
    return d;
  }
  // The sweep of x of "curve" entered as 2.
  std::optional<FigureDrawing> sweep_x(size_t n, std::optional<SampleAxis> axis = std::nullopt) {
    FigureContext c = context_of("curve", text_inputs({{"x", "2"}}));
    return sweep("curve", c, axis ? *axis : axis_of("x", "the position", 2, c), n);
  }
};

NativeOutcome square(const TypedInputMap& in, const char* regime = "r") {
  double x = number_in(in, "x");
  return answer({{"y", num(x * x)}, {"regime", str(regime)}});
}

TEST_F(FigureSweep, SolvesCoarseToFineAroundTheEnteredValue) {
  run = [](std::string_view, const TypedInputMap& in) { return square(in); };
  auto d = sweep_x(9);
  ASSERT_TRUE(d);
  // 0.5 .. 3.5 in nine values; the entered 2 (position 4) is never solved.
  EXPECT_EQ(seen_numbers("x"), (std::vector<double>{0.5, 3.5, 1.25, 2.75, 0.875, 1.625, 2.375, 3.125}));
  EXPECT_EQ(d->title, "The height as the position varies");
  EXPECT_EQ(d->description,
            "The height as x runs from 0.5 to 3.5, every other input as you entered it (9 solutions). "
            "Marked: your x = 2 gives y = 4.");
  EXPECT_NE(d->body.find(">y = 4 at x = 2</text>"), std::string::npos);
  EXPECT_NE(d->body.find(">The position</text>"), std::string::npos);
  EXPECT_EQ(count_of(d->body, "<circle class=\"kop-d\""), 9u);

  ASSERT_TRUE(sweep_x(1));  // n = 1 still asks for three values
  EXPECT_EQ(seen_numbers("x"), (std::vector<double>{0.5, 3.5}));
}

TEST_F(FigureSweep, TooFewAnswersOrNoChangeDrawNothing) {
  run = [](std::string_view, const TypedInputMap& in) {
    return number_in(in, "x") == 2 ? square(in) : NativeOutcome::refusal("no");
  };
  EXPECT_FALSE(sweep_x(9));  // only the entered value answers
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(4)}, {"regime", str("r")}}); };
  EXPECT_FALSE(sweep_x(9));  // flat, one label
  SampleAxis nothing;
  nothing.name = "x";
  nothing.value = 2;
  EXPECT_FALSE(sweep_x(9, nothing));  // nothing to plot
  EXPECT_EQ(calls, 0);
}

TEST_F(FigureSweep, RefinesWhereAnswersExist) {
  run = [](std::string_view, const TypedInputMap& in) {
    double x = number_in(in, "x");
    if (x < 1.2 || x > 2.1) return NativeOutcome::refusal("outside");
    return square(in);
  };
  auto d = sweep_x(9);
  ASSERT_TRUE(d);
  EXPECT_EQ(calls, 8 + 24);  // 24 more between 0.875 and 2.375
  std::vector<double> xs = seen_numbers("x");
  for (size_t i = 8; i < xs.size(); ++i) EXPECT_TRUE(xs[i] > 0.875 && xs[i] < 2.375) << xs[i];

  // A hole inside the answered range is named; no refinement when most answer.
  run = [](std::string_view, const TypedInputMap& in) {
    double x = number_in(in, "x");
    if (x > 2.3 && x < 2.9) return NativeOutcome::refusal("hole");
    return square(in);
  };
  d = sweep_x(9);
  ASSERT_TRUE(d);
  EXPECT_EQ(calls, 8);
  EXPECT_NE(d->description.find("(7 solutions). Values in this range where the inputs admit no answer (2 of 9) "
                                "are left out."),
            std::string::npos);
}

TEST_F(FigureSweep, ShadesByALabelThatChanges) {
  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(4)}, {"regime", str(number_in(in, "x") < 2.2 ? "low" : "high")}});
  };
  auto d = sweep_x(9);
  ASSERT_TRUE(d);  // flat values, but the label takes two texts
  EXPECT_EQ(d->title, "The regime as the position varies");
  EXPECT_EQ(count_of(d->body, "<path"), 0u);
  EXPECT_EQ(count_of(d->body, "kop-m\""), 0u);  // no marker on flat values
  EXPECT_NE(d->description.find(" Shaded by the regime: low, high."), std::string::npos);
  EXPECT_EQ(d->description.find("Marked"), std::string::npos);

  const char* five[] = {"a", "b", "c", "d", "e"};
  run = [&five](std::string_view, const TypedInputMap& in) {
    return square(in, five[static_cast<int>(2 * number_in(in, "x")) % 5]);
  };
  d = sweep_x(9);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->description.find("Shaded"), std::string::npos);
  EXPECT_EQ(count_of(d->body, "kop-s"), 0u);
}

TEST_F(FigureSweep, SamplesThatTakeTooLongAreCounted) {
  auto slow_between = [this](double lo, double hi) {
    run = [lo, hi](std::string_view, const TypedInputMap& in) {
      double x = number_in(in, "x");
      if (x > lo && x < hi && !spend_steps(10'000'000)) return NativeOutcome::refusal("work limit");
      return square(in);
    };
  };
  slow_between(1.5, 1.7);
  auto d = sweep_x(9);
  ASSERT_TRUE(d);
  EXPECT_NE(d->description.find(" 1 value that would take too long to compute here is left out."), std::string::npos);
  slow_between(1.1, 1.7);
  d = sweep_x(9);
  ASSERT_TRUE(d);
  EXPECT_NE(d->description.find(" 2 values that would take too long to compute here are left out."),
            std::string::npos);
  EXPECT_NE(d->description.find("(7 solutions)"), std::string::npos);
}

// A sweep's curve breaks where the answers between two samples break: a
// solve between them refuses or has no finite value, sizes grow toward a
// pole with or without a change of sign, or a jump stays whole down to the
// doubles' resolution (a step). A stretch whose answers lie between their neighbours on a line
// stays joined however large its jump or change of sign, a steep rise
// through 0 among them once the search has narrowed to its middle values.
// (x runs over 0.5, 0.875, .., 3.5; the pole at 2.2641.. lies between 2
// and 2.375 on no number of few digits.)
TEST_F(FigureSweep, CurvesBreakWhereTheAnswersDo) {
  auto plain = [](double y) { return answer({{"y", num(y)}, {"regime", str("r")}}); };
  auto sign_jump = [](double x) { return std::tanh(400 * (x - 2.2)) - (x - 2.2) / 2; };
  const double pole = 2.25 + 0.01 * std::sqrt(2.0);
  struct Case {
    const char* what;
    std::function<NativeOutcome(double)> at;
    size_t pieces;
  } cases[] = {
      {"a refusal between two samples",
       [&](double x) { return x > 2.15 && x < 2.25 ? NativeOutcome::refusal("hole") : plain(x < 2.2 ? 1 : 5); },
       2},
      {"a value that is not finite between two samples",
       [&](double x) { return plain(x > 2.15 && x < 2.25 ? INFINITY : x < 2.2 ? 1 : 5); }, 2},
      {"a refusal at the number of fewest digits between (2.3, a pole)",
       [&](double x) {
         return x == 2.3 ? NativeOutcome::refusal("pole") : plain(1 / (x - 2.3) + std::max(0.0, 200 - 1600 * (3.5 - x) / 3));
       },
       2},
      {"a pole that answers on every side, with a change of sign", [&](double x) { return plain(1 / (x - pole)); }, 2},
      {"a pole without a change of sign", [&](double x) { return plain(1 / ((x - pole) * (x - pole))); }, 2},
      {"a step that answers on both sides", [&](double x) { return plain(x < pole ? 1 : 5); }, 2},
      {"a change of sign with a jump of 209 units, through 0 at 2.2", [&](double x) { return plain(sign_jump(x)); }, 1},
      {"a change of sign with a jump of 34 units",
       [&](double x) { return plain(sign_jump(x) + std::max(0.0, 10 - 80 * (3.5 - x) / 3)); }, 1},
      {"an oscillation of several periods between samples", [&](double x) { return plain(std::sin(40 * x)); }, 1},
      {"a fall toward 0 on a logarithmic scale", [&](double x) { return plain(3.5001 - x); }, 1},
      {"an exponential's last rise on a linear scale",
       [&](double x) { return plain(std::exp(100 * x) - std::exp(50)); }, 1},
  };
  for (const Case& c : cases) {
    run = [&c](std::string_view, const TypedInputMap& in) { return c.at(number_in(in, "x")); };
    auto d = sweep_x(9);
    ASSERT_TRUE(d) << c.what;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(d->body, m, std::regex("<path class=\"kop-c\" d=\"([^\"]*)\""))) << c.what;
    EXPECT_EQ(count_of(m[1].str(), "M"), c.pieces) << c.what << ": " << m[1];
  }
}

// Where the chart's own rule joins two samples, the curve breaks only on
// proof of a break between them; where it splits them, only a line joins
// them. Each case names the x where no segment may pass (a pole, a step
// to the doubles' resolution) and where one must (a steep smooth rise, a
// pole's flank beside the pair, an undersampled oscillation). The sweep
// runs over 0.5 .. 3.5 in `samples` values.
TEST_F(FigureSweep, CurvesBreakOnlyOnProof) {
  struct Case {
    const char* what;
    std::function<double(double)> f;
    size_t samples;
    std::vector<double> cut, joined;
  } cases[] = {
      {"a steep smooth rise", [](double x) { return std::tanh(5e4 * (x - 2.2137)) + 2; }, 9, {}, {2.2137}},
      {"a pole's flank beside the pair",
       [](double x) { return 1 / (x - 2.3749) + 8 * (x - 2.6) * (x - 2.6); }, 9, {2.3749}, {2.5}},
      {"an undersampled oscillation", [](double x) { return std::sin(60 * x * x); }, 17, {}, {0.6, 1.1, 1.7, 2.1, 2.6, 3.3}},
      {"a double pole a hair past a sample", [](double x) { return 1 / ((x - 2.001) * (x - 2.001)); }, 9, {2.001}, {}},
      {"a narrow bump a hair past a sample", [](double x) { return 1 / ((x - 2.001) * (x - 2.001) + 1e-4); }, 9, {},
       {2.001}},
      {"a train of poles sampled twice a period", [](double x) { return std::tan(5 * (x - 0.1234)); }, 17,
       {1.06588, 1.69420, 2.32252, 2.95084}, {}},
  };
  auto px = [](double x) { return 96 + (x - 0.5) / 3 * 408; };
  for (const Case& c : cases) {
    run = [&c](std::string_view, const TypedInputMap& in) {
      return answer({{"y", num(c.f(number_in(in, "x")))}, {"regime", str("r")}});
    };
    auto d = sweep_x(c.samples);
    ASSERT_TRUE(d) << c.what;
    std::vector<std::pair<double, double>> spans = testing::svg_curve_spans(d->body);
    auto crossed = [&](double x) {
      return std::any_of(spans.begin(), spans.end(), [&](auto s) { return s.first < px(x) && s.second > px(x); });
    };
    for (double x : c.cut) EXPECT_FALSE(crossed(x)) << c.what << ": joined across " << x;
    for (double x : c.joined) EXPECT_TRUE(crossed(x)) << c.what << ": cut at " << x;
  }
}

TEST_F(FigureSweep, SteppingModeWalksOutwardWithinTheBounds) {
  run = [](std::string_view, const TypedInputMap& in) { return answer({{"y", num(number_in(in, "n"))}}); };
  FigureContext c = context_of("whole", text_inputs({{"n", "3"}}));
  SampleAxis axis = axis_of("n", "the count", 3, c);
  axis.integer = true;
  axis.neighbourhood = true;
  axis.min = 1;
  ASSERT_TRUE(sweep("whole", c, axis, 9));
  std::vector<double> ns = seen_numbers("n");
  ASSERT_EQ(ns.size(), 15u);  // 16 meaningful points with the entered one
  EXPECT_EQ(std::vector<double>(ns.begin(), ns.begin() + 6), (std::vector<double>{2, 4, 1, 5, 6, 7}));
}

TEST_F(FigureSweep, LongValueLabelsGiveWayToTheName) {
  run = [](std::string_view, const TypedInputMap& in) { return square(in); };
  FigureContext c = context_of("curve", text_inputs({{"x", "2"}}));
  c.values[0].unit = "m";
  c.values[0].meaning = std::string(34, 'h');
  auto d = sweep("curve", c, axis_of("x", "the position", 2, c), 5);
  ASSERT_TRUE(d);
  EXPECT_NE(d->body.find("rotate(-90)\" text-anchor=\"middle\">y (m)</text>"), std::string::npos);
}

// ---- Figure selection ----

std::vector<std::pair<FigureKindId, size_t>> g_kind_log;
std::vector<FigureKindId> g_drawing_kinds;

template <FigureKindId id>
std::vector<FigureDrawing> stand_in_kind(const FigureKindCall& call) {
  g_kind_log.emplace_back(id, call.minimum);
  if (std::find(g_drawing_kinds.begin(), g_drawing_kinds.end(), id) == g_drawing_kinds.end()) return {};
  return {FigureDrawing{"kind " + std::to_string(static_cast<int>(id)), "", "drawn."}};
}

const std::vector<FigureKindEntry>& stand_in_kinds() {
  using K = FigureKindId;
  static const std::vector<FigureKindEntry> table = {
      {K::ChoiceBars, stand_in_kind<K::ChoiceBars>},     {K::TruthTables, stand_in_kind<K::TruthTables>},
      {K::Genotypes, stand_in_kind<K::Genotypes>},       {K::Network, stand_in_kind<K::Network>},
      {K::Points, stand_in_kind<K::Points>},             {K::ComplexRoots, stand_in_kind<K::ComplexRoots>},
      {K::Series, stand_in_kind<K::Series>},             {K::HeatMap, stand_in_kind<K::HeatMap>},
      {K::NamedValues, stand_in_kind<K::NamedValues>},   {K::LetterShifts, stand_in_kind<K::LetterShifts>},
      {K::Grid, stand_in_kind<K::Grid>},                 {K::PrefixPlots, stand_in_kind<K::PrefixPlots>},
      {K::SideBySide, stand_in_kind<K::SideBySide>},
  };
  return table;
}

class FigureSelection : public FigurePackTest {
 protected:
  void SetUp() override {
    FigurePackTest::SetUp();
    g_kind_log.clear();
    g_drawing_kinds.clear();
  }
  FigureList build(const char* key, InputList inputs, std::optional<CachedAnswer> cached = std::nullopt,
                   std::optional<uint64_t> cap = std::nullopt) {
    FigureRequest r{key, std::move(inputs), std::nullopt, cap, std::nullopt};
    FigureList list = figures_build(model, r, std::move(cached), clock.clock(), stand_in_kinds());
    expect_sound(list);
    return list;
  }
  std::vector<FigureKindId> kinds_called() const {
    std::vector<FigureKindId> out;
    for (auto& [id, minimum] : g_kind_log) out.push_back(id);
    return out;
  }
};

std::vector<std::string> titles(const FigureList& list) {
  std::vector<std::string> out;
  for (const Figure& f : list) out.push_back(f.title);
  return out;
}

using K = FigureKindId;

TEST_F(FigureSelection, UsesACachedAnswerAndSolvesOtherwise) {
  run = [](std::string_view, const TypedInputMap& in) { return square(in); };
  SolveResult cached = solve(model, "curve", text_inputs({{"x", "3"}}), std::nullopt);
  calls = 0;
  seen.clear();
  // The cached answer (y = 9) is the answer: it is not solved again.
  // Three samples: the first axis unprobed, swept at 0.7 x and 1.3 x.
  FigureList list = build("curve", text_inputs({{"x", "2"}}), CachedAnswer{cached, 100}, 3);
  EXPECT_EQ(seen_numbers("x"), (std::vector<double>{1.4, 2.6}));
  ASSERT_FALSE(list.empty());
  EXPECT_NE(list[0].svg.find(">y = 9;  regime = r</text>"), std::string::npos);

  cached.outcome = "INVALID_INPUT";
  seen.clear();
  list = build("curve", text_inputs({{"x", "2"}}), CachedAnswer{cached, 100}, 3);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(number_in(seen[0], "x"), 2);  // solved once itself
  ASSERT_FALSE(list.empty());
  EXPECT_NE(list[0].svg.find(">y = 4;  regime = r</text>"), std::string::npos);

  run = [](std::string_view, const TypedInputMap&) { return NativeOutcome::refusal("no"); };
  g_kind_log.clear();
  EXPECT_TRUE(build("curve", text_inputs({{"x", "2"}})).empty());
  EXPECT_TRUE(g_kind_log.empty());
}

TEST_F(FigureSelection, AlternativesAreAllDrawnAndTheFirstTwoKept) {
  run = [](std::string_view, const TypedInputMap& in) { return square(in); };
  g_drawing_kinds = {K::ChoiceBars, K::Network, K::Points, K::ComplexRoots, K::Series,
                     K::HeatMap,    K::NamedValues, K::LetterShifts, K::Grid, K::SideBySide};
  FigureList list = build("curve", text_inputs({{"x", "2"}}));
  EXPECT_EQ(titles(list), (std::vector<std::string>{"The height as the position varies", "kind 0", "kind 3", "kind 4"}));
  EXPECT_EQ(list[3].slug, "curve-live-4");
  EXPECT_EQ(list[1].caption, "drawn. Your inputs: x = 2.");
  // With four figures nothing further runs.
  EXPECT_EQ(kinds_called(), (std::vector<K>{K::ChoiceBars, K::TruthTables, K::Genotypes, K::Network, K::Points,
                                            K::ComplexRoots, K::Series, K::HeatMap, K::NamedValues, K::LetterShifts}));
}

TEST_F(FigureSelection, FallbacksWhenLittleIsDrawn) {
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(1)}, {"regime", str("r")}}); };
  EXPECT_TRUE(build("curve", text_inputs({{"x", "2"}})).empty());
  std::vector<std::pair<K, size_t>> expected = {
      {K::ChoiceBars, 2}, {K::TruthTables, 2}, {K::Genotypes, 2}, {K::Network, 2},    {K::Points, 2},
      {K::ComplexRoots, 2}, {K::Series, 2},  {K::HeatMap, 2},   {K::NamedValues, 2}, {K::LetterShifts, 2},
      {K::PrefixPlots, 2}, {K::SideBySide, 2}, {K::NamedValues, 1}, {K::SideBySide, 1}};
  EXPECT_EQ(g_kind_log, expected);

  // One figure among the alternatives: the last two fallbacks are not tried.
  g_kind_log.clear();
  g_drawing_kinds = {K::NamedValues};
  EXPECT_EQ(titles(build("curve", text_inputs({{"x", "2"}}))), (std::vector<std::string>{"kind 8"}));
  EXPECT_EQ(g_kind_log.back(), std::make_pair(K::SideBySide, size_t{2}));
}

TEST_F(FigureSelection, GridNeedsALabelOnTheBestAxisAndFurtherSweepsFollow) {
  // b flips the kind (the best axis, labelled); a moves y: a grid and two sweeps.
  run = [](std::string_view, const TypedInputMap& in) {
    double a = number_in(in, "a"), b = number_in(in, "b");
    return answer({{"y", num(10 * a + b)}, {"kind", str(b > 1.2 ? "high" : "low")}});
  };
  g_drawing_kinds = {K::Grid};
  FigureList list = build("pair", text_inputs({{"a", "1"}, {"b", "1"}}));
  EXPECT_EQ(titles(list), (std::vector<std::string>{"The result as the second varies", "kind 10",
                                                    "The result as the first varies"}));
  std::vector<K> called = kinds_called();
  EXPECT_EQ(std::count(called.begin(), called.end(), K::Grid), 1);
  // No text output: the best axis has no label, so no grid is tried.
  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(10 * number_in(in, "a") + number_in(in, "b"))}});
  };
  g_kind_log.clear();
  list = build("pair", text_inputs({{"a", "1"}, {"b", "1"}}));
  called = kinds_called();
  EXPECT_EQ(std::count(called.begin(), called.end(), K::Grid), 0);
  EXPECT_EQ(titles(list), (std::vector<std::string>{"The result as the first varies", "The result as the second varies"}));
}

// The first sweep keeps the next axis's sweep its samples: where a stretch
// of its axis works a hundred times as long as the answer toward a refusal
// (an arc length across a near-step), it gives up those samples as too
// long once the work left comes down to what the next sweep takes, and
// that sweep still draws.
TEST_F(FigureSelection, CostlySamplesOfOneSweepLeaveTheNextItsSamples) {
  run = [](std::string_view, const TypedInputMap& in) {
    double a = number_in(in, "a"), b = number_in(in, "b");
    if (a < 0.6 && !spend_steps(200'000)) return NativeOutcome::refusal("work limit");
    if (a < 0.6) return NativeOutcome::refusal("did not converge");
    return answer({{"y", num(10 * a + b)}});
  };
  SolveResult cached = solve(model, "pair", text_inputs({{"a", "1"}, {"b", "1"}}), std::nullopt);
  FigureList list = build("pair", text_inputs({{"a", "1"}, {"b", "1"}}), CachedAnswer{cached, 2000});
  ASSERT_EQ(titles(list), (std::vector<std::string>{"The result as the first varies", "The result as the second varies"}));
  for (const Figure& f : list) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(f.caption, m, std::regex("\\((\\d+) solutions\\)"))) << f.caption;
    EXPECT_GE(std::stoi(m[1]), 5) << f.caption;
  }
}

// The axes' probes leave the first sweep its samples: where the probes of
// one axis work a hundred times as long as the answer toward a refusal
// (the cone over a disk with another exponent or another circle typed, as
// typed some millions of steps, beside an answer of a hundred thousand),
// they give up as too long once the work left comes down to what the
// sweep takes, and the other axis's sweep still draws.
TEST_F(FigureSelection, CostlyProbesLeaveTheFirstSweepItsSamples) {
  run = [](std::string_view, const TypedInputMap& in) {
    double a = number_in(in, "a"), b = number_in(in, "b");
    if (b != 1 && !spend_steps(200'000)) return NativeOutcome::refusal("work limit");
    if (b != 1) return NativeOutcome::refusal("did not converge");
    return answer({{"y", num(10 * a + b)}});
  };
  SolveResult cached = solve(model, "pair", text_inputs({{"a", "1"}, {"b", "1"}}), std::nullopt);
  FigureList list = build("pair", text_inputs({{"a", "1"}, {"b", "1"}}), CachedAnswer{cached, 2000});
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].title, "The result as the first varies");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(list[0].caption, m, std::regex("\\((\\d+) solutions\\)"))) << list[0].caption;
  EXPECT_GE(std::stoi(m[1]), 5) << list[0].caption;
}

TEST(FigureKinds, TheTableHoldsEveryKindOnceInItsOrder) {
  std::vector<int> ids;
  for (const FigureKindEntry& k : figure_kinds()) {
    ids.push_back(static_cast<int>(k.id));
    EXPECT_TRUE(k.draw);
  }
  std::vector<int> expected;
  for (int i = static_cast<int>(K::ChoiceBars); i <= static_cast<int>(K::SideBySide); ++i) expected.push_back(i);
  EXPECT_EQ(ids, expected);
}

// ---- The JSON figures entry ----

class FigureJson : public FigurePackTest {
 protected:
  void SetUp() override {
    FigurePackTest::SetUp();
    last_solve().reset();
    run = [](std::string_view, const TypedInputMap& in) {
      double a = number_in(in, "a"), b = number_in(in, "b");
      return answer({{"y", num(a * b)}, {"kind", str("k")}});
    };
  }
  void TearDown() override { last_solve().reset(); }
  std::string figures(std::string_view request) { return figures_json(model, request, clock.clock()); }
  // Whether the figures began by solving the request's own inputs (a = 2,
  // b = 3). Later solves may meet them again: the region map solves every
  // cell of its grid, the entered values' one included.
  bool solved_request() const {
    return !seen.empty() && number_in(seen.front(), "a") == 2 && number_in(seen.front(), "b") == 3;
  }
};

TEST_F(FigureJson, ReusesTheLastSolvedAnswerOfTheSameRequest) {
  const char* request = R"({"key":"pair","inputs":{"a":"2","b":"3"},"target":null})";
  solve_json(model, request);
  seen.clear();
  std::string out = figures(request);
  EXPECT_FALSE(solved_request());
  auto list = json_parse(out);
  ASSERT_TRUE(list.ok());
  ASSERT_GE(list->items().size(), 2u);
  const JsonValue& first = list->items()[0];
  ASSERT_EQ(first.members().size(), 4u);
  EXPECT_EQ(first.members()[0].first, "slug");
  EXPECT_EQ(first.members()[1].first, "title");
  EXPECT_EQ(first.members()[2].first, "svg");
  EXPECT_EQ(first.members()[3].first, "caption");
  for (const JsonValue& f : list->items()) EXPECT_EQ(svg_problem(f.find("svg")->text()), "");

  // The figure members do not belong to the request's identity...
  seen.clear();
  figures(R"({"budget":5,"ms":2,"key":"pair","inputs":{"a":"2","b":"3"},"target":null})");
  EXPECT_FALSE(solved_request());
  // ...but the inputs' order, their written form and the target do.
  for (const char* other : {R"({"key":"pair","inputs":{"b":"3","a":"2"},"target":null})",
                            R"({"key":"pair","inputs":{"a":"2","b":3},"target":null})",
                            R"({"key":"pair","inputs":{"a":"2","b":"3"},"target":"y"})"}) {
    seen.clear();
    figures(other);
    EXPECT_TRUE(solved_request()) << other;
  }
  // A solve that is not SOLVED empties the slot.
  solve_json(model, R"({"key":"pair","inputs":{"a":"x"}})");
  seen.clear();
  figures(request);
  EXPECT_TRUE(solved_request());
}

TEST_F(FigureJson, ReadsBudgetMillisecondsAndInputs) {
  auto request = [](std::string_view text) { return figure_request_from_json(*json_parse(text)); };
  struct Case {
    const char* member;
    std::optional<uint64_t> budget;
  } budgets[] = {{"400", 400},     {"\"400\"", {}}, {"400.0", {}}, {"4e2", {}},
                 {"-1", {}},       {"0", 0},        {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
                 {"18446744073709551616", {}}, {"null", {}}};
  for (const Case& c : budgets)
    EXPECT_EQ(request(std::string("{\"budget\":") + c.member + "}").budget, c.budget) << c.member;
  struct MsCase {
    const char* member;
    std::optional<double> ms;
  } ms[] = {{"0.5", 0.5}, {"0", {}}, {"-3", {}}, {"\"12\"", {}}, {"1e400", {}}, {"5e-324", 5e-324}};
  for (const MsCase& c : ms) EXPECT_EQ(request(std::string("{\"ms\":") + c.member + "}").ms, c.ms) << c.member;

  FigureRequest r = request(R"({"key":3,"target":null,"inputs":[["f","x^2"],[3,"y"],["a"]]})");
  EXPECT_EQ(r.key, "");
  EXPECT_FALSE(r.target);
  ASSERT_EQ(r.inputs.size(), 3u);
  EXPECT_EQ(r.inputs[0].first, "f");
  EXPECT_EQ(r.inputs[0].second.as_text(), "x^2");
  EXPECT_EQ(r.inputs[1].first, "");
  EXPECT_EQ(r.inputs[1].second.as_text(), "y");
  EXPECT_EQ(r.inputs[2].first, "a");
  EXPECT_TRUE(r.inputs[2].second.as_json().is_null());

  std::string seventy = "{\"key\":\"pair\",\"inputs\":{";
  for (int i = 0; i < 70; ++i) seventy += (i ? ",\"i" : "\"i") + std::to_string(i) + "\":" + std::to_string(i);
  seventy += "}}";
  r = request(seventy);
  ASSERT_EQ(r.inputs.size(), 64u);
  EXPECT_EQ(r.inputs.back().first, "i63");
  EXPECT_NE(request_cache_key(*json_parse(seventy)).find("\"i69\":69"), std::string::npos);
}

TEST_F(FigureJson, BadRequestsGiveNoFiguresAndChangeNothing) {
  const char* request = R"({"key":"pair","inputs":{"a":"2","b":"3"}})";
  solve_json(model, request);
  std::string key = last_solve()->request_key;
  for (const char* bad : {"not json", R"({"key":"nothing","inputs":{}})", R"({"key":"pair","inputs":{"a":"x"}})",
                          "[1, 2]", ""}) {
    EXPECT_EQ(figures(bad), "[]") << bad;
    ASSERT_TRUE(last_solve());
    EXPECT_EQ(last_solve()->request_key, key);
    EXPECT_EQ(work_budget().limit, std::numeric_limits<uint64_t>::max());
  }
  EXPECT_NE(figures(request), "[]");
  EXPECT_EQ(last_solve()->request_key, key);
  EXPECT_EQ(work_budget().limit, std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(work_budget().limit_hit);
}

TEST_F(FigureJson, ControlCharactersInInputsKeepDocumentsReadable) {
  // "3\u000b" reads as 3 (the engine trims white space), so the request is
  // answered and its text reaches every caption.
  const char* request = R"({"key":"pair","inputs":{"a":"2","b":"3\u000b"}})";
  solve_json(model, request);
  auto list = json_parse(figures(request));
  ASSERT_TRUE(list.ok());
  ASSERT_FALSE(list->items().empty());
  for (const JsonValue& f : list->items()) {
    EXPECT_EQ(svg_problem(f.find("svg")->text()), "");
    EXPECT_NE(f.find("caption")->text().find("b = 3\x0b."), std::string::npos);
  }
}

}  // namespace
}  // namespace ko::figures
