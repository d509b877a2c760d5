// figure_lines: for each JSON request on standard input, the figure list the
// engine draws for it, on its own line, so that files of requests and their
// expected figures can drive tests. Each request is first answered by the
// JSON solve entry on the same thread, as the desktop does, so the figures
// reuse that answer.
//
//   figure_lines PACK.json | --model ID [--fresh] [--frozen-clock]
//     --model calculus         the Calculus model
//     --model figures-fixture  a fixture whose fake run answers in every
//                              shape a figure kind draws
//     --fresh          no solve first: the figures solve the request themselves
//     --frozen-clock   time stands still, so only the counts of solves and
//                      work steps bound the sampling (repeatable output)
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "engine/pack.h"
#include "engine/solve_json.h"
#include "figures/figures_json.h"
#include "figure_fixture.h"
#include "lib/calculus_model.h"
#include "model_source.h"

namespace {

int usage() {
  std::cerr << "usage: figure_lines PACK.json | --model ID [--fresh] [--frozen-clock]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ko::calculus::register_calculus_model();
  ko::figure_fixture::register_fixture_model();
  std::vector<std::string> args(argv + 1, argv + argc);
  bool fresh = false, frozen = false;
  std::vector<std::string> source;
  for (const std::string& a : args) {
    if (a == "--fresh")
      fresh = true;
    else if (a == "--frozen-clock")
      frozen = true;
    else
      source.push_back(a);
  }
  ko::tools::ModelSource loaded;
  switch (ko::tools::load_model_source("figure_lines", source, loaded)) {
    case ko::tools::SourceStatus::Ok: break;
    case ko::tools::SourceStatus::Usage: return usage();
    case ko::tools::SourceStatus::Failed: return 2;
  }
  const ko::ModelPack* model = loaded.model;

  ko::figures::FigureClock clock = ko::figures::steady_figure_clock();
  if (frozen) clock = [] { return std::chrono::nanoseconds{0}; };
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!fresh) ko::solve_json(*model, line);
    std::cout << ko::figures::figures_json(*model, line, clock) << '\n';
  }
  return 0;
}
