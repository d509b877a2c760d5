// The embedded data's lookups and parse: a capability record by key, a
// capability's form, and one parse of the catalogue text.
#include <benchmark/benchmark.h>

#include "data/catalogue.h"
#include "data/embedded.h"
#include "data/form.h"

namespace ko::desktop {
namespace {

void BM_DataCapability(benchmark::State& state) {
  benchmark::DoNotOptimize(data_capability("calculus", "definite_integral"));
  for (auto _ : state) benchmark::DoNotOptimize(data_capability("calculus", "definite_integral"));
}
BENCHMARK(BM_DataCapability);

void BM_DataCapabilityForm(benchmark::State& state) {
  benchmark::DoNotOptimize(data_capability_form("definite_integral"));
  for (auto _ : state) benchmark::DoNotOptimize(data_capability_form("definite_integral"));
}
BENCHMARK(BM_DataCapabilityForm);

void BM_CatalogueParse(benchmark::State& state) {
  std::string_view text = embedded_calculus_catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(catalogue_read(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CatalogueParse)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ko::desktop
