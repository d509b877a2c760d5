// Figures of a request whose answer the thread holds (the desktop's case):
// the worked examples of derivative_at_point (19 sample solves),
// definite_integral (52 sample solves) and gradient (a sweep, the vectors
// and the list: about 14 solves), and a six-variable Karnaugh map of the
// figure fixture model (about 65 solves).
#include <benchmark/benchmark.h>

#include "engine/solve_json.h"
#include "figures/figures_json.h"
#include "figure_fixture.h"
#include "lib/calculus_model.h"

namespace {

void figures_of(benchmark::State& state, const char* request,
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

}  // namespace
