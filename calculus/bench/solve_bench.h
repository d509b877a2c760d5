// Whole solves of one request (procedure and check) on a warm thread, the
// loop that the benchmarks timing capabilities end to end share.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "engine/solve_json.h"
#include "lib/calculus_model.h"

namespace ko::calculus::bench {

// Times solve_json of `request`; false, with the state marked by the
// response, where the request is not solved.
inline bool time_solves(benchmark::State& state, const char* request) {
  const ModelPack& pack = calculus_model();
  const std::string first = solve_json(pack, request);
  if (first.find("\"SOLVED\"") == std::string::npos) {
    state.SkipWithError(first.c_str());
    return false;
  }
  for (auto _ : state) benchmark::DoNotOptimize(solve_json(pack, request));
  return true;
}

}  // namespace ko::calculus::bench
