// "calculus:quad" on a smooth integrand at the default precision: the
// definite integral of exp(-x^2)*sin(x) over [0, 3] through a compiled
// multiprecision function, as the integral capabilities call it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "handwritten/registry.h"
#include "py/value.h"

namespace {

void BM_QuadExpSin(benchmark::State& state) {
  std::vector<ko::PyObj> fx_args{ko::py_str_new("exp(-x^2)*sin(x)")};
  ko::PyResult fx = ko::hw::call_handwritten("calculus:fx", fx_args);
  if (!fx.ok()) {
    state.SkipWithError(fx.err().msg.c_str());
    return;
  }
  std::vector<ko::PyObj> args{ko::items_of(*fx)[1], ko::PyObj::integer(0), ko::PyObj::integer(3)};
  for (auto _ : state) {
    ko::PyResult r = ko::hw::call_handwritten("calculus:quad", args);
    if (!r.ok()) {
      state.SkipWithError(r.err().msg.c_str());
      return;
    }
    benchmark::DoNotOptimize(r->as_float());
  }
}
BENCHMARK(BM_QuadExpSin)->Unit(benchmark::kMillisecond);

// The same integral through a plain double function value, which isolates
// the quadrature's own cost from the integrand's.
void BM_QuadPlainFunction(benchmark::State& state) {
  ko::PyObj f = ko::py_function_new([](ko::PyArgs a) -> ko::PyResult {
    auto x = ko::py_to_float(a[0]);
    if (!x.ok()) return std::move(x).err();
    return ko::PyObj::flt(std::exp(-*x * *x) * std::sin(*x));
  });
  std::vector<ko::PyObj> args{f, ko::PyObj::integer(0), ko::PyObj::integer(3)};
  for (auto _ : state) {
    ko::PyResult r = ko::hw::call_handwritten("calculus:quad", args);
    benchmark::DoNotOptimize(r.ok());
  }
}
BENCHMARK(BM_QuadPlainFunction)->Unit(benchmark::kMillisecond);

}  // namespace
