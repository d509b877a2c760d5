// Whole solves (procedure and check) of integrals over intervals one or
// two doubles wide, of nested functions whose derivatives grow with their
// depth, next to ordinary integrals on a warm thread: such a request once
// took from seconds to minutes of sampling and quadrature.
#include <benchmark/benchmark.h>

#include <iterator>

#include "solve_bench.h"

namespace {

struct Case {
  const char* label;
  const char* request;
};

const Case kCases[] = {
    {"definite integral x^2 on [0, 3] (ordinary)",
     R"j({"key":"definite_integral","inputs":{"f":"x^2","a":"0","b":"3"}})j"},
    {"arc length cosh on [0, 1] (ordinary)",
     R"j({"key":"arc_length","inputs":{"f":"cosh(x)","a":"0","b":"1"}})j"},
    {"arc length 8 nested sqrt, one double wide at 0.5",
     R"j({"key":"arc_length","inputs":{"f":"sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(x))))))))","a":"0.5","b":"0.5000000000000001"}})j"},
    {"arc length 30 nested sqrt, one double wide at 0.5",
     R"j({"key":"arc_length","inputs":{"f":"sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(x))))))))))))))))))))))))))))))","a":"0.5","b":"0.5000000000000001"}})j"},
    {"arc length cosh(sqrt) x15 on [1e-300, 1e-299]",
     R"j({"key":"arc_length","inputs":{"f":"cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(x))))))))))))))))))))))))))))))","a":"1e-300","b":"1e-299"}})j"},
    {"surface cosh(sqrt) x15 on [1e-300, 1e-299]",
     R"j({"key":"surface_area_revolution","inputs":{"f":"cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(x))))))))))))))))))))))))))))))","a":"1e-300","b":"1e-299"}})j"},
    {"surface sqrt(cosh) x15 on [1e-300, 1e-299]",
     R"j({"key":"surface_area_revolution","inputs":{"f":"sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(x))))))))))))))))))))))))))))))","a":"1e-300","b":"1e-299"}})j"},
    {"arc length cosh(log) x15 on [0.5, 0.5000000001]",
     R"j({"key":"arc_length","inputs":{"f":"cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(cosh(log(x))))))))))))))))))))))))))))))","a":"0.5","b":"0.5000000001"}})j"},
    {"definite integral sin(x)^2 two doubles wide at 1e10",
     R"j({"key":"definite_integral","inputs":{"f":"sin(x)^2","a":"1e10","b":"10000000000.000004"}})j"},
};

void BM_SolveShortInterval(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  if (!ko::calculus::bench::time_solves(state, c.request)) return;
  state.SetLabel(c.label);
}
BENCHMARK(BM_SolveShortInterval)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
