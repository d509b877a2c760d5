// Catalogue search on the Calculus model: each query at 10 and 60 hits,
// a cached index lookup, and a build of the index from scratch.
#include <benchmark/benchmark.h>

#include <string>

#include "ask/index.h"
#include "ask/search.h"
#include "lib/calculus_model.h"

namespace {

const char* const kQueries[] = {
    "definite integral",
    "inte",
    "differ ",
    "deriv",
    "the",
    "what is the area of the region between two curves for me please taylor",
    "taylr",
    "energy",
};

void BM_Search(benchmark::State& state) {
  ko::calculus::register_calculus_model();
  std::string query = kQueries[state.range(0)];
  auto limit = static_cast<size_t>(state.range(1));
  ko::ask_search(query, limit);  // builds the index once
  for (auto _ : state) benchmark::DoNotOptimize(ko::ask_search(query, limit));
  state.SetLabel(query);
}
BENCHMARK(BM_Search)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kQueries) - 1, 1), {10, 60}})
    ->Unit(benchmark::kMicrosecond);

void BM_IndexLookup(benchmark::State& state) {
  const ko::ModelPack& pack = ko::calculus::calculus_model();
  ko::ask_index(pack);
  for (auto _ : state) benchmark::DoNotOptimize(ko::ask_index(pack));
}
BENCHMARK(BM_IndexLookup)->Unit(benchmark::kMicrosecond);

void BM_BuildIndex(benchmark::State& state) {
  const ko::ModelPack& pack = ko::calculus::calculus_model();
  for (auto _ : state) benchmark::DoNotOptimize(ko::ask_build_index(pack));
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

}  // namespace
