// The self-test's capability workers over a scripted model (outcomes and
// times per capability), the order of reports, the verbose switch, the
// report text with its capped failure lists and the PASS rule, and the
// question and formula passes over small catalogues.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/fonts.h"
#include "ui/headless.h"
#include "app/worker_thread.h"
#include "math/math_check.h"
#include "math/math_test_trees.h"
#include "selftest/ask.h"
#include "selftest/formulas.h"
#include "selftest/report.h"
#include "selftest/worker.h"

namespace ko::desktop {
namespace {

using mathtest::parse;

// What a scripted capability does: how long it takes and what it gives.
struct Script {
  double ms = 1.0;
  enum { Solved, Refused, NoForm, Throws } kind = Solved;
  bool explained = false;
  std::vector<std::pair<std::string, bool>> figures;
  int real_sleep_ms = 0;  // keeps its worker busy while others finish
};

// Each worker thread keeps its own scripted time, so a model's times do not
// depend on which worker ran it or what ran beside it.
thread_local double scripted_now = 0.0;

IndexModel index_model(std::string id, std::vector<IndexTopic> topics) {
  IndexModel m;
  m.id = std::move(id);
  m.topics = std::move(topics);
  return m;
}

IndexTopic topic(std::vector<std::string> keys) {
  IndexTopic t;
  for (auto& k : keys) t.caps.push_back({k, k, "procedure"});
  return t;
}

// Scripted models: the index lookup, the capability runner and the clock.
struct ScriptedModels {
  std::vector<ModelEntry> entries;
  std::vector<IndexModel> index;
  std::map<std::string, Script> scripts;  // by "{model}/{key}"
  std::vector<std::string> diagnostics;
  std::mutex diagnostics_lock;

  SelfTestSources sources(CrashHook hook = quiet_crash_hook) {
    SelfTestSources s;
    s.models = entries;
    s.find_index = [this](std::string_view id) { return index_find_model(index, id); };
    s.run = [this](const ModelEntry& model, std::string_view key) {
      const Script& sc = scripts.at(std::string(model.id) + "/" + std::string(key));
      scripted_now += sc.ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(sc.real_sleep_ms));
      CapabilityOutcome got;
      switch (sc.kind) {
        case Script::Throws: throw std::runtime_error("boom in " + std::string(key));
        case Script::NoForm: got.has_form = false; return got;
        case Script::Refused: got.outcome = "INVALID_INPUT"; got.message = "no."; break;
        case Script::Solved: got.solved = true; got.outcome = "SOLVED"; break;
      }
      got.explained = sc.explained;
      got.figures = sc.figures;
      return got;
    };
    s.now_ms = [] { return scripted_now; };
    s.crash_hook = hook;
    s.diagnostic = [this](std::string_view line) {
      std::lock_guard<std::mutex> hold(diagnostics_lock);
      diagnostics.emplace_back(line);
    };
    return s;
  }
};

ModelEntry entry(const char* id) { return ModelEntry{id, nullptr, {}}; }

// One model of two topics whose capabilities give every kind of outcome;
// b and c take equally long, the longest time.
void script_mixed_model(ScriptedModels& m) {
  m.entries = {entry("calculus")};
  m.index = {index_model("calculus", {topic({"a", "b"}), topic({"c", "d"})})};
  m.scripts["calculus/a"] = {5.0, Script::Solved, true, {{"sweep", true}, {"chart", false}}};
  m.scripts["calculus/b"] = {7.5, Script::Refused, false, {}};
  m.scripts["calculus/c"] = {7.5, Script::Throws, false, {}};
  m.scripts["calculus/d"] = {2.0, Script::NoForm, false, {}};
}

std::vector<std::pair<std::string, std::string>> crash_reports;
void capture_crash(std::string_view label, std::string_view what) { crash_reports.emplace_back(label, what); }

TEST(SelfTestWorker, CountsEveryOutcomeOfAModel) {
  ScriptedModels m;
  script_mixed_model(m);
  crash_reports.clear();
  scripted_now = 100.0;
  SelfTestReport r = selftest_model(m.sources(capture_crash), m.entries[0]);

  EXPECT_EQ(r.capabilities, 4u);
  EXPECT_EQ(r.solved, 1u);
  EXPECT_EQ(r.explained, 1u);
  EXPECT_EQ(r.figures, 2u);
  EXPECT_EQ(r.with_figures, 1u);
  EXPECT_EQ(r.not_answered, (std::vector<std::string>{"calculus/b: INVALID_INPUT no.",
                                                      "calculus/d: not in the model's data"}));
  EXPECT_EQ(r.crashed, std::vector<std::string>{"calculus/c"});
  EXPECT_EQ(r.figures_not_drawn, std::vector<std::string>{"calculus/a#chart"});
  // b and c tie at 7.5 ms: the earlier one stays the slowest.
  EXPECT_EQ(r.slowest, "calculus/b");
  EXPECT_DOUBLE_EQ(r.slowest_ms, 7.5);
  EXPECT_DOUBLE_EQ(r.total_ms, 22.0);
  ASSERT_EQ(crash_reports.size(), 1u);
  EXPECT_EQ(crash_reports[0].first, "calculus/c");
  EXPECT_EQ(crash_reports[0].second, "boom in c");
}

TEST(SelfTestWorker, ModelsWithoutCapabilities) {
  ScriptedModels m;
  m.entries = {entry("listed"), entry("unlisted")};
  m.index = {index_model("listed", {})};
  SelfTestSources s = m.sources();
  s.find_index = [&m](std::string_view id) {
    scripted_now += 1.5;  // looking the model up takes time
    return index_find_model(m.index, id);
  };
  // Listed without topics: nothing tried, but the time is measured.
  SelfTestReport listed = selftest_model(s, m.entries[0]);
  EXPECT_EQ(listed.capabilities, 0u);
  EXPECT_DOUBLE_EQ(listed.total_ms, 1.5);
  EXPECT_TRUE(listed.slowest.empty());
  // Missing from the index: the report stays empty, time included.
  EXPECT_EQ(selftest_model(s, m.entries[1]), SelfTestReport{});
}

TEST(SelfTestWorker, ManyWorkersReportAsOne) {
  ScriptedModels m;
  script_mixed_model(m);
  m.entries = {entry("calculus"), entry("second"), entry("third")};
  m.index.push_back(index_model("second", {topic({"x"})}));
  m.index.push_back(index_model("third", {topic({"y", "z"})}));
  m.scripts["second/x"] = {3.0, Script::Solved, false, {}};
  m.scripts["third/y"] = {1.0, Script::Solved, true, {{"grid", true}}};
  m.scripts["third/z"] = {4.0, Script::Refused, false, {}};
  // The first model ends last, so the workers hand their reports back out of order.
  m.scripts["calculus/a"].real_sleep_ms = 30;
  SelfTestSources s = m.sources();

  ModelReports one = selftest_collect(s, 1, false);
  ModelReports eight = selftest_collect(s, 8, false);
  ASSERT_EQ(one.size(), 3u);
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i].first, i);
  EXPECT_EQ(eight, one);
  EXPECT_EQ(one[2].second.slowest, "third/z");
  EXPECT_DOUBLE_EQ(one[2].second.total_ms, 5.0);
  EXPECT_TRUE(m.diagnostics.empty());  // quiet unless verbose
}

TEST(SelfTestWorker, WorkerCount) {
  const struct { unsigned hardware, workers; } rows[] = {{0, 2}, {1, 1}, {2, 2}, {8, 8}, {64, 8}};
  for (const auto& row : rows) EXPECT_EQ(selftest_worker_count(row.hardware), row.workers) << row.hardware;
}

TEST(SelfTestWorker, AnEmptyVerboseValueStillMeansVerbose) {
  ScriptedModels m;
  script_mixed_model(m);
  unsetenv("KESTRO_SELFTEST_VERBOSE");
  EXPECT_FALSE(selftest_verbose());
  setenv("KESTRO_SELFTEST_VERBOSE", "", 1);
  bool verbose = selftest_verbose();
  unsetenv("KESTRO_SELFTEST_VERBOSE");
  EXPECT_TRUE(verbose);

  SelfTestSources s = m.sources();
  std::atomic<size_t> next{0};
  LockedReports results;
  selftest_worker(s, next, verbose, results);
  EXPECT_EQ(m.diagnostics, std::vector<std::string>{"start calculus"});
  EXPECT_EQ(results.list.size(), 1u);
  EXPECT_EQ(next.load(), 2u);  // took the one model, then found none left
}

TEST(SelfTestReport, SortIsByModelIndexAndStable) {
  auto report = [](const char* slowest) {
    SelfTestReport r;
    r.slowest = slowest;
    return r;
  };
  ModelReports list = {{2, report("c")}, {0, report("a1")}, {1, report("b")}, {0, report("a2")}};
  selftest_sort_reports(list);
  std::vector<std::string> order;
  for (const auto& [i, r] : list) order.push_back(std::to_string(i) + r.slowest);
  EXPECT_EQ(order, (std::vector<std::string>{"0a1", "0a2", "1b", "2c"}));
}

// Two models, all solved, drawn and typeset.
SelfTestResults passing_results() {
  SelfTestResults res;
  res.model_ids = {"calculus", "second"};
  SelfTestReport a;
  a.capabilities = a.solved = 2;
  a.explained = 1;
  a.figures = 3;
  a.with_figures = 1;
  a.slowest_ms = 12.34;
  a.slowest = "calculus/a";
  a.total_ms = 20.0;
  SelfTestReport b;
  b.capabilities = b.solved = 1;
  b.total_ms = 0.05;
  res.reports = {{0, a}, {1, b}};
  res.ask = {2, 1, 1};
  res.math = {4, 4, {}};
  return res;
}

TEST(SelfTestReport, PrintedReport) {
  EXPECT_EQ(selftest_header(1), "Kestro Calculus 1.2.0 self-test: 1 models\n");
  SelfTestResults res = passing_results();
  res.reports[1].second.slowest_ms = 0.0;
  EXPECT_EQ(selftest_report_text(res),
            "  calculus: 2 capabilities, 2 solved, 1 explained, 3 figures (1 with figures), slowest 12.3 ms "
            "(calculus/a), total 20.0 ms\n"
            "  second: 1 capabilities, 1 solved, 0 explained, 0 figures (0 with figures), slowest 0.0 ms (none), "
            "total 0.1 ms\n"
            "ASK: 1 of 2 worked questions read as their own capability, 1 answered\n"
            "MATH: 4 of 4 formulas typeset\n"
            "SUMMARY: 3/3 solved, 0 crashed, 0 figures not drawn, 0 formulas not typeset: PASS\n");
}

std::vector<std::string> numbered(const char* prefix, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 1; i <= n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

TEST(SelfTestReport, FailureListsAreCappedButCrashesAreNot) {
  SelfTestResults res;
  res.model_ids = {"calculus"};
  SelfTestReport r;
  r.capabilities = 60;
  r.solved = 10;
  r.not_answered = numbered("calculus/n", 45);
  r.crashed = numbered("calculus/c", 5);
  r.figures_not_drawn = numbered("calculus/f#s", 41);
  res.reports = {{0, r}};
  res.math = {30, 7, numbered("calculus/k#math: tag: x", 23)};
  std::vector<std::string> lines = lines_of(selftest_report_text(res));

  ASSERT_EQ(lines.size(), 1 + 41 + 5 + 41 + 1 + 21 + 2);
  EXPECT_EQ(lines[1], "  not answered: calculus/n1");
  EXPECT_EQ(lines[40], "  not answered: calculus/n40");
  EXPECT_EQ(lines[41], "  ... 5 more");
  EXPECT_EQ(lines[42], "  crashed: calculus/c1");
  EXPECT_EQ(lines[46], "  crashed: calculus/c5");
  EXPECT_EQ(lines[47], "  figure not drawn: calculus/f#s1");
  EXPECT_EQ(lines[86], "  figure not drawn: calculus/f#s40");
  EXPECT_EQ(lines[87], "  ... 1 more");
  EXPECT_EQ(lines[88], "ASK: 0 of 0 worked questions read as their own capability, 0 answered");
  EXPECT_EQ(lines[89], "  formula not typeset: calculus/k#math: tag: x1");
  EXPECT_EQ(lines[108], "  formula not typeset: calculus/k#math: tag: x20");
  EXPECT_EQ(lines[109], "  ... 3 more");
  EXPECT_EQ(lines[110], "MATH: 7 of 30 formulas typeset");
  EXPECT_EQ(lines[111], "SUMMARY: 10/60 solved, 5 crashed, 41 figures not drawn, 23 formulas not typeset: FAIL");
}

TEST(SelfTestReport, PassRule) {
  const struct {
    const char* why;
    void (*change)(SelfTestResults&);
    bool passes;
  } rows[] = {
      {"as it is", [](SelfTestResults&) {}, true},
      {"no question read", [](SelfTestResults& r) { r.ask = {2, 0, 0}; }, true},
      {"a model tried nothing", [](SelfTestResults& r) { r.reports[1].second = SelfTestReport{}; }, false},
      {"a model not tried at all", [](SelfTestResults& r) { r.reports.pop_back(); }, false},
      {"no model at all",
       [](SelfTestResults& r) {
         r.model_ids.clear();
         r.reports.clear();
       },
       false},
      {"no formula", [](SelfTestResults& r) { r.math = {}; }, false},
      {"a formula not typeset",
       [](SelfTestResults& r) {
         r.math.typeset = 3;
         r.math.faults = {"calculus/a#math: empty size"};
       },
       false},
      {"one not solved",
       [](SelfTestResults& r) {
         r.reports[0].second.solved = 1;
         r.reports[0].second.not_answered = {"calculus/b: INVALID_INPUT no."};
       },
       false},
      {"one crashed",
       [](SelfTestResults& r) {
         r.reports[0].second.solved = 1;
         r.reports[0].second.crashed = {"calculus/b"};
       },
       false},
      {"a figure not drawn", [](SelfTestResults& r) { r.reports[0].second.figures_not_drawn = {"calculus/a#x"}; },
       false},
  };
  for (const auto& row : rows) {
    SelfTestResults res = passing_results();
    row.change(res);
    EXPECT_EQ(selftest_passed(res), row.passes) << row.why;
    std::string text = selftest_report_text(res);
    EXPECT_EQ(text.substr(text.rfind(": ") + 2), row.passes ? "PASS\n" : "FAIL\n") << row.why;
  }
}

TEST(SelfTestReport, AnUntriedModelIsNamed) {
  SelfTestResults res = passing_results();
  res.reports.pop_back();
  EXPECT_NE(selftest_report_text(res).find("  second: not tried\n"), std::string::npos);
}

CapData cap_with(const char* question, const char* math = nullptr, std::vector<const char*> conds = {}) {
  CapData c;
  c.question = question;
  if (math) c.math = parse(math);
  for (const char* cond : conds) c.cond_math.push_back(cond ? std::optional<JsonValue>(parse(cond)) : std::nullopt);
  return c;
}

TEST(SelfTestAsk, TalliesTheWorkedQuestions) {
  Catalogue cat;
  cat.caps.emplace("blank", cap_with("  "));
  cat.caps.emplace("own_answered", cap_with("q1"));
  cat.caps.emplace("own_unanswered", cap_with("q2"));
  cat.caps.emplace("other", cap_with("q3"));
  cat.caps.emplace("throws", cap_with("q4"));
  std::vector<std::string> asked;
  QuestionAsker ask = [&](std::string_view model_id, std::string_view key, std::string_view question) {
    EXPECT_EQ(model_id, "m");
    asked.emplace_back(question);
    if (key == "throws") throw std::runtime_error("reader failed");
    return AskReply{key.substr(0, 3) == "own", key == "own_answered"};
  };
  AskTally tally;
  selftest_ask_catalogue("m", cat, ask, tally);
  EXPECT_EQ(tally.questions, 4u);
  EXPECT_EQ(tally.read_as_own, 2u);
  EXPECT_EQ(tally.answered, 1u);
  EXPECT_EQ(asked.size(), 4u);  // the blank question is not asked
}

// A worked question through the ask box's reader: read as its own capability
// only for that capability of that model. Run on a worker's deep stack.
TEST(SelfTestAsk, WorkedQuestionReadsAsItsOwn) {
  const CapData* cap = data_capability("calculus", "definite_integral");
  ASSERT_NE(cap, nullptr);
  AskReply own, other_key, other_model, blank;
  JoinedWorker worker;
  ASSERT_TRUE(worker.start([&] {
    own = selftest_ask_question("calculus", "definite_integral", cap->question);
    other_key = selftest_ask_question("calculus", "arc_length", cap->question);
    other_model = selftest_ask_question("physics", "definite_integral", cap->question);
    blank = selftest_ask_question("calculus", "definite_integral", " ");
  }));
  worker.join();
  EXPECT_TRUE(own.read_as_own);
  EXPECT_TRUE(own.answered);
  EXPECT_FALSE(other_key.read_as_own);
  EXPECT_FALSE(other_model.read_as_own);
  EXPECT_FALSE(blank.read_as_own);
}

MathFonts installed_fonts() {
  return [](std::string_view family, float size) { return app_font(family, size); };
}

TEST(SelfTestMath, FormulaFaults) {
  testing::HeadlessUi ui;
  const MathFonts fonts = installed_fonts();
  const struct { const char* tree; float size; const char* fault; } rows[] = {
      {R"J(["g", [["i", "x"], ["o", "≤"], ["f", ["n", "1"], ["q", ["i", "y"]]]]])J", 21.0f, nullptr},
      {R"J(["x", "1"])J", 21.0f, "tag: x"},
      {R"J(["s"])J", 15.5f, "s: em"},
      {R"J(["g", []])J", 21.0f, "empty size"},
      {R"J(["i", "x"])J", 0.0f, "empty size"},
      {R"J(["g", [["i", "中"], ["o", "+"], ["i", "ぇ"]]])J", 21.0f, "no glyph for U+4E2D, U+3047"},
  };
  for (const auto& row : rows) {
    std::optional<std::string> fault = selftest_formula_fault(fonts, parse(row.tree), row.size);
    EXPECT_EQ(fault.value_or("none"), row.fault ? row.fault : "none") << row.tree;
  }
}

TEST(SelfTestMath, CatalogueFaultsNameTheirFormula) {
  testing::HeadlessUi ui;
  Catalogue cat;
  cat.caps.emplace("b", cap_with("", R"J(["i", "x"])J", {nullptr, R"J(["q"])J"}));
  cat.caps.emplace("a", cap_with("", R"J(["i", "中"])J"));
  cat.caps.emplace("c", cap_with(""));
  MathTally tally;
  selftest_typeset_catalogue(installed_fonts(), "m", cat, tally);
  EXPECT_EQ(tally.formulas, 3u);
  EXPECT_EQ(tally.typeset, 1u);
  EXPECT_EQ(tally.faults, (std::vector<std::string>{"m/a#math: no glyph for U+4E2D", "m/b#cond2: q: arguments"}));
}

// The real catalogue with the interface's fonts: every formula typesets, and
// the caller's context is current again afterwards.
TEST(SelfTestMath, EveryCatalogueFormulaTypesets) {
  testing::HeadlessUi ui;
  MathTally tally = selftest_typeset(model_table());
  EXPECT_EQ(ImGui::GetCurrentContext(), ui.context());
  EXPECT_GT(tally.formulas, 71u);
  EXPECT_EQ(tally.typeset, tally.formulas);
  EXPECT_EQ(tally.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace ko::desktop
