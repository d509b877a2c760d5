// The self-test's report text and its PASS rule.
#include "selftest/report.h"

#include <algorithm>
#include <cstdio>

#include "app/texts.h"

namespace ko::desktop {

namespace {

std::string ms_text(double ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  return buf;
}

// Each item as "{indent}{prefix}{item}", at most `limit` of them, then how many were left out.
void append_lines(std::string& out, const char* prefix, const std::vector<std::string>& items, size_t limit) {
  size_t shown = std::min(limit, items.size());
  for (size_t i = 0; i < shown; ++i) out += std::string("  ") + prefix + items[i] + "\n";
  if (items.size() > shown) out += "  ... " + std::to_string(items.size() - shown) + " more\n";
}

void append_model(std::string& out, const std::string& id, const SelfTestReport& r) {
  out += "  " + id + ": " + std::to_string(r.capabilities) + " capabilities, " + std::to_string(r.solved) +
         " solved, " + std::to_string(r.explained) + " explained, " + std::to_string(r.figures) + " figures (" +
         std::to_string(r.with_figures) + " with figures), slowest " + ms_text(r.slowest_ms) + " ms (" +
         (r.slowest.empty() ? "none" : r.slowest) + "), total " + ms_text(r.total_ms) + " ms\n";
  append_lines(out, "not answered: ", r.not_answered, kMaxNotAnsweredLines);
  append_lines(out, "crashed: ", r.crashed, r.crashed.size());
  append_lines(out, "figure not drawn: ", r.figures_not_drawn, kMaxFigureLines);
}

const SelfTestReport* report_of(const SelfTestResults& results, size_t index) {
  for (const auto& [i, r] : results.reports)
    if (i == index) return &r;
  return nullptr;
}

struct Totals {
  unsigned capabilities = 0, solved = 0;
  size_t crashed = 0, figures_not_drawn = 0;
};

Totals totals(const SelfTestResults& results) {
  Totals t;
  for (const auto& [i, r] : results.reports) {
    t.capabilities += r.capabilities;
    t.solved += r.solved;
    t.crashed += r.crashed.size();
    t.figures_not_drawn += r.figures_not_drawn.size();
  }
  return t;
}

}  // namespace

void selftest_sort_reports(ModelReports& reports) {
  std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::string selftest_header(size_t models) {
  return app_title() + " " + kVersion + " self-test: " + std::to_string(models) + " models\n";
}

std::string selftest_report_text(const SelfTestResults& results) {
  std::string out;
  for (size_t i = 0; i < results.model_ids.size(); ++i) {
    const SelfTestReport* r = report_of(results, i);
    if (r) append_model(out, results.model_ids[i], *r);
    else out += "  " + results.model_ids[i] + ": not tried\n";
  }
  const AskTally& ask = results.ask;
  out += "ASK: " + std::to_string(ask.read_as_own) + " of " + std::to_string(ask.questions) +
         " worked questions read as their own capability, " + std::to_string(ask.answered) + " answered\n";
  const MathTally& math = results.math;
  append_lines(out, "formula not typeset: ", math.faults, kMaxFormulaLines);
  out += "MATH: " + std::to_string(math.typeset) + " of " + std::to_string(math.formulas) + " formulas typeset\n";
  Totals t = totals(results);
  out += "SUMMARY: " + std::to_string(t.solved) + "/" + std::to_string(t.capabilities) + " solved, " +
         std::to_string(t.crashed) + " crashed, " + std::to_string(t.figures_not_drawn) + " figures not drawn, " +
         std::to_string(math.formulas - math.typeset) + " formulas not typeset: " +
         (selftest_passed(results) ? "PASS" : "FAIL") + "\n";
  return out;
}

bool selftest_passed(const SelfTestResults& results) {
  for (size_t i = 0; i < results.model_ids.size(); ++i) {
    const SelfTestReport* r = report_of(results, i);
    if (r == nullptr || r->capabilities == 0) return false;
  }
  Totals t = totals(results);
  return t.capabilities > 0 && t.solved == t.capabilities && t.crashed == 0 && t.figures_not_drawn == 0 &&
         results.math.formulas > 0 && results.math.typeset == results.math.formulas;
}

}  // namespace ko::desktop
