// compute_run against the JSON solve entry alone, on the definite
// integral's worked example: the difference is the desktop's own work
// (request, response, explanation).
#include <benchmark/benchmark.h>

#include "compute/compute_run.h"
#include "compute/request.h"
#include "compute/result_view.h"
#include "data/catalogue.h"
#include "engine/solve_json.h"

namespace ko::desktop {
namespace {

void BM_SolveJsonDefiniteIntegral(benchmark::State& state) {
  const ModelEntry& entry = *find_model_entry("calculus");
  auto form = data_capability_form("definite_integral");
  std::string request = compute_request("definite_integral", form->inputs, form->target).text;
  for (auto _ : state) benchmark::DoNotOptimize(solve_json(entry.model(), request));
}
BENCHMARK(BM_SolveJsonDefiniteIntegral)->Unit(benchmark::kMicrosecond);

void BM_ComputeRunDefiniteIntegral(benchmark::State& state) {
  const ModelEntry& entry = *find_model_entry("calculus");
  auto form = data_capability_form("definite_integral");
  for (auto _ : state) benchmark::DoNotOptimize(compute_run(entry, "definite_integral", form->inputs, form->target));
}
BENCHMARK(BM_ComputeRunDefiniteIntegral)->Unit(benchmark::kMicrosecond);

// The desktop's own share of compute_run: the request written and a solved
// response read back with its explanation, without the solve.
void BM_ComputeRunWithoutSolve(benchmark::State& state) {
  const ModelEntry& entry = *find_model_entry("calculus");
  auto form = data_capability_form("definite_integral");
  ComputeRequest first = compute_request("definite_integral", form->inputs, form->target);
  std::string response = solve_json(entry.model(), first.text);
  const CapData* cap = data_capability("calculus", "definite_integral");
  const Explain* templates = data_explain("calculus", "definite_integral");
  for (auto _ : state) {
    ComputeRequest request = compute_request("definite_integral", form->inputs, form->target);
    ResponseContext context{&form->inputs, &form->target, &request.explain_inputs, cap, templates};
    benchmark::DoNotOptimize(result_view_read(response, 0.0, context));
  }
}
BENCHMARK(BM_ComputeRunWithoutSolve)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ko::desktop
