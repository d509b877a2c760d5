// A limit whose series is refused as too large (exponents 1/3, 1/5, ...,
// 1/13 that no common step joins): it should be refused in a fraction of a
// second, as its test's counted steps (some 350,000) say.
#include <benchmark/benchmark.h>

#include <string>

#include "limits/limit.h"
#include "py/value.h"
#include "sym/read/parse_expr.h"

namespace {

const char* const kIncommensurable = "sin(x**(1/3) + x**(1/5) + x**(1/7) + x**(1/11) + x**(1/13))";

void limit_of(benchmark::State& state, const std::string& text, const ko::PyObj& point, const char* dir) {
  const std::string names[] = {"x"};
  ko::Result<ko::sym::Expr> e = ko::sym::parse_expr(text, names);
  if (!e.ok()) {
    state.SkipWithError("the expression does not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ko::limits::sym_limit(*e, "x", point, dir));
}

void BM_LimitOfIncommensurableRoots(benchmark::State& state) {
  limit_of(state, kIncommensurable, ko::PyObj::integer(0), "+-");
}
BENCHMARK(BM_LimitOfIncommensurableRoots)->Unit(benchmark::kMillisecond);

}  // namespace
