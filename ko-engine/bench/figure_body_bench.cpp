// A figure body without solving: the heat map of a 40 x 40 matrix, the
// largest an answer can hold (1600 cells, labels every third row and column).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "figures/svg/heat_map.h"

namespace {

void BM_HeatMap40(benchmark::State& state) {
  std::vector<std::vector<double>> rows(40, std::vector<double>(40));
  std::vector<std::string> labels;
  for (int i = 0; i < 40; ++i) {
    labels.push_back(std::to_string(i + 1));
    for (int j = 0; j < 40; ++j) rows[i][j] = (i - 19.5) * (j + 0.25) / 7.0;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(ko::figures::figures_heat_map(rows, labels, labels, "M = [[-2.75, ...], ...]"));
}
BENCHMARK(BM_HeatMap40)->Unit(benchmark::kMicrosecond);

}  // namespace
