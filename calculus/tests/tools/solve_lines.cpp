// solve_lines: answers one JSON solve request per line of standard input with
// the engine's JSON response on its own line, so that files of requests and
// their expected responses can drive tests.
//
//   solve_lines PACK.json        a model pack read from a file (no native run)
//   solve_lines --model ID       a registered model ("calculus")
//
// With KO_WORK set, each answer is followed on standard error by the work
// steps the solve counted and its milliseconds, to calibrate and watch the
// per-solve work ceiling.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "engine/solve_json.h"
#include "lib/calculus_model.h"
#include "model_source.h"
#include "py/work_budget.h"

int main(int argc, char** argv) {
  ko::calculus::register_calculus_model();
  ko::tools::ModelSource source;
  switch (ko::tools::load_model_source("solve_lines", std::vector<std::string>(argv + 1, argv + argc), source)) {
    case ko::tools::SourceStatus::Ok: break;
    case ko::tools::SourceStatus::Usage: std::cerr << "usage: solve_lines PACK.json | --model ID\n"; return 2;
    case ko::tools::SourceStatus::Failed: return 2;
  }
  const bool report_work = std::getenv("KO_WORK") != nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const uint64_t steps = ko::work_budget().counter;
    const auto start = std::chrono::steady_clock::now();
    std::cout << ko::solve_json(*source.model, line) << '\n';
    if (report_work) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::cout.flush();
      std::cerr << "work " << ko::work_budget().counter - steps << " steps " << ms << " ms\n";
    }
  }
  return 0;
}
