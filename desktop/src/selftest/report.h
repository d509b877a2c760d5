// The self-test's records and its printed report: one SelfTestReport per
// model from the capability workers, the tallies of the question and formula
// passes, the report text and the rule that decides PASS or FAIL.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ko::desktop {

// What the capability pass found for one model.
struct SelfTestReport {
  std::vector<std::string> not_answered;       // "{label}: {outcome} {message}", in the order tried
  std::vector<std::string> crashed;            // labels
  std::vector<std::string> figures_not_drawn;  // "{label}#{slug}"
  double slowest_ms = 0.0;
  std::string slowest;  // label of the slowest capability; empty when none took any time
  unsigned capabilities = 0;
  unsigned solved = 0;
  unsigned figures = 0;
  unsigned with_figures = 0;
  unsigned explained = 0;
  double total_ms = 0.0;

  bool operator==(const SelfTestReport&) const = default;
};

// (index in the model table, report), in whatever order workers finished.
using ModelReports = std::vector<std::pair<size_t, SelfTestReport>>;

// By model index ascending; stable.
void selftest_sort_reports(ModelReports& reports);

// The worked questions asked in words.
struct AskTally {
  unsigned questions = 0;    // capabilities with a worked question
  unsigned read_as_own = 0;  // questions read into the capability they belong to
  unsigned answered = 0;     // of those, the ones that came with a solved answer
};

// The catalogue formulas typeset.
struct MathTally {
  unsigned formulas = 0;
  unsigned typeset = 0;
  std::vector<std::string> faults;  // "{model}/{key}#math: {fault}" or "#cond{n}", in the order tried
};

struct SelfTestResults {
  std::vector<std::string> model_ids;  // the model table's ids, by index
  ModelReports reports;                // sorted by model index
  AskTally ask;
  MathTally math;
};

// Lines kept of each failure list before "  ... N more".
inline constexpr size_t kMaxNotAnsweredLines = 40;
inline constexpr size_t kMaxFigureLines = 40;
inline constexpr size_t kMaxFormulaLines = 20;

// "Kestro Calculus 1.2.0 self-test: {models} models", with its line end.
std::string selftest_header(size_t models);

// Everything printed after the header, ending with the SUMMARY line.
std::string selftest_report_text(const SelfTestResults& results);

// PASS: every model of the table was tried and tried at least one capability,
// every capability was solved, none crashed, every figure was drawn, and at
// least one formula was typeset and none failed. The question pass does not
// count: a reading in words may differ from the worked example's own.
bool selftest_passed(const SelfTestResults& results);

}  // namespace ko::desktop
