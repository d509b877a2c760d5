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
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/models.h"
#include "engine/pack.h"
#include "engine/solve_json.h"
#include "lib/calculus_model.h"
#include "py/work_budget.h"

namespace {

int usage() {
  std::cerr << "usage: solve_lines PACK.json | --model ID\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ko::calculus::register_calculus_model();
  if (argc != 2 && argc != 3) return usage();
  std::string arg = argv[1];
  ko::ModelPack loaded;
  const ko::ModelPack* model = nullptr;
  if (arg == "--model") {
    if (argc != 3) return usage();
    model = ko::find_model(argv[2]);
    if (!model) {
      std::cerr << "solve_lines: no model " << argv[2] << "\n";
      return 2;
    }
  } else {
    if (argc != 2) return usage();
    std::ifstream in(arg, std::ios::binary);
    if (!in) {
      std::cerr << "solve_lines: cannot read " << arg << "\n";
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto pack = ko::pack_load(text.str());
    if (!pack.ok()) {
      std::cerr << "solve_lines: " << arg << ": " << pack.err().msg << "\n";
      return 2;
    }
    loaded = std::move(pack).value();
    model = &loaded;
  }

  const bool report_work = std::getenv("KO_WORK") != nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const uint64_t steps = ko::work_budget().counter;
    const auto start = std::chrono::steady_clock::now();
    std::cout << ko::solve_json(*model, line) << '\n';
    if (report_work) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::cout.flush();
      std::cerr << "work " << ko::work_budget().counter - steps << " steps " << ms << " ms\n";
    }
  }
  return 0;
}
