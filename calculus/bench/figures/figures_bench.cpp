// Figures of a request whose answer the thread holds (the desktop's case):
// the worked examples of derivative_at_point (19 sample solves),
// definite_integral (52 sample solves) and gradient (a sweep, the vectors
// and the list: about 14 solves), and a six-variable Karnaugh map of the
// figure fixture model (about 65 solves); and one case per worked example
// of the Calculus model (BM_FiguresWorkedExample/<key>), whose median and
// slowest time tell how the figures of an ordinary answer fare.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "engine/solve_json.h"
#include "figures/figures_json.h"
#include "figure_fixture.h"
#include "json/json.h"
#include "lib/calculus_model.h"

namespace {

void figures_of(benchmark::State& state, const std::string& request,
                const ko::ModelPack& model = ko::calculus::calculus_model()) {
  ko::solve_json(model, request);
  for (auto _ : state) benchmark::DoNotOptimize(ko::figures::figures_json(model, request));
}

void BM_FiguresDerivativeAtPoint(benchmark::State& state) {
  figures_of(state, R"({"key":"derivative_at_point","inputs":{"f":"x^3 - 2x","a":"2"},"target":null})");
}
BENCHMARK(BM_FiguresDerivativeAtPoint)->Unit(benchmark::kMicrosecond);

void BM_FiguresDefiniteIntegral(benchmark::State& state) {
  figures_of(state, R"({"key":"definite_integral","inputs":{"f":"x^2","a":"0","b":"3"},"target":null})");
}
BENCHMARK(BM_FiguresDefiniteIntegral)->Unit(benchmark::kMicrosecond);

void BM_FiguresGradient(benchmark::State& state) {
  figures_of(state, R"({"key":"gradient","inputs":{"f":"x^2 + y^2","p":"1, 2"},"target":null})");
}
BENCHMARK(BM_FiguresGradient)->Unit(benchmark::kMicrosecond);

void BM_FiguresKarnaughSixVariables(benchmark::State& state) {
  figures_of(state, R"J({"key":"logic_check","inputs":{"formula":"(a & b) | (c ^ d) | (e -> f)"},"target":null})J",
             ko::figure_fixture::fixture_model());
}
BENCHMARK(BM_FiguresKarnaughSixVariables)->Unit(benchmark::kMicrosecond);

// The request of a worked example "solve('key', f='x^2', a=0)": each
// argument's value, quoted or bare, as the input's text.
std::string worked_request(const ko::Procedure& p) {
  std::string_view ex = p.structured_example;
  ko::JsonValue::Object inputs;
  size_t pos = ex.find(',');
  while (pos != std::string_view::npos && pos + 2 < ex.size()) {
    size_t eq = ex.find('=', pos);
    if (eq == std::string_view::npos) break;
    std::string name(ex.substr(pos + 2, eq - pos - 2));
    size_t end;
    std::string value;
    if (ex[eq + 1] == '\'') {
      end = ex.find('\'', eq + 2);
      value = ex.substr(eq + 2, end - eq - 2);
      ++end;
    } else {
      end = ex.find_first_of(",)", eq + 1);
      value = ex.substr(eq + 1, end - eq - 1);
    }
    inputs.emplace_back(name, ko::JsonValue::string(value));
    pos = ex[end] == ',' ? end : std::string_view::npos;
  }
  return ko::json_write(ko::JsonValue::object({{"key", ko::JsonValue::string(p.key)},
                                               {"inputs", ko::JsonValue::object(std::move(inputs))},
                                               {"target", ko::JsonValue::null()}}));
}

const bool worked_examples_registered = [] {
  for (const ko::Procedure& p : ko::calculus::calculus_model().procedures)
    benchmark::RegisterBenchmark(("BM_FiguresWorkedExample/" + p.key).c_str(),
                                 [request = worked_request(p)](benchmark::State& state) { figures_of(state, request); })
        ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
