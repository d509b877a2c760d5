// "calculus:quad" on a smooth integrand at the default precision: the
// definite integral of exp(-x^2)*sin(x) over [0, 3] through a compiled
// multiprecision function, as the integral capabilities call it; and the
// checks' reference integral "calculus:_gl" in doubles.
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

// "calculus:_gl", the checks' reference integral, on a text compiled for
// doubles: a smooth integrand settles at once, an end singularity and a
// wide interval after a few splits, and five thousand periods of a wave use
// up the whole allowed work before the reference says it cannot settle.
struct GlCase {
  const char* text;
  double a, b;
};
constexpr GlCase kGlCases[] = {
    {"exp(-x^2)*sin(x)", 0, 3}, {"sqrt(1 - x^2)", -1, 1}, {"1/x", 1, 66706}, {"sin(x)", 0, 30000}};

void BM_GlReference(benchmark::State& state) {
  const GlCase& c = kGlCases[state.range(0)];
  std::vector<ko::PyObj> parse_args{ko::py_str_new(c.text)};
  ko::PyResult e = ko::hw::call_handwritten("calculus:parse_expr", parse_args);
  if (!e.ok()) {
    state.SkipWithError(e.err().msg.c_str());
    return;
  }
  std::vector<ko::PyObj> compile_args{*e, ko::py_tuple_new({ko::py_str_new("x")}), ko::PyObj::boolean(false)};
  ko::PyResult fn = ko::hw::call_handwritten("calculus:_compile", compile_args);
  if (!fn.ok()) {
    state.SkipWithError(fn.err().msg.c_str());
    return;
  }
  std::vector<ko::PyObj> args{*fn, ko::PyObj::flt(c.a), ko::PyObj::flt(c.b)};
  for (auto _ : state) {
    ko::PyResult r = ko::hw::call_handwritten("calculus:_gl", args);
    benchmark::DoNotOptimize(r.ok());
  }
  state.SetLabel(c.text);
}
BENCHMARK(BM_GlReference)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
