// The time of each operation the work budget charges beside its charge
// (py/work_cost.h), to calibrate the charges: the counter ns_per_step is
// the operation's CPU time divided by the steps it is charged, and should
// stay near a plain step's cost (about 37 ns) at every precision, never far
// above it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mp/ball.h"
#include "mp/mp_constants.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/eval.h"
#include "sym/eval_mp.h"
#include "sym/f64_program.h"
#include "sym/read/parse_expr.h"

using namespace ko;

namespace {

void report(benchmark::State& state, uint64_t steps) {
  state.counters["steps"] = double(steps);
  state.counters["ns_per_step"] =
      benchmark::Counter(double(steps) * double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Two numbers with every bit of their p-bit mantissas in use.
struct Operands {
  explicit Operands(uint64_t p) : a(p), b(p), r(p) {
    mpfr_const_pi(a.get(), MPFR_RNDN);
    mpfr_div_ui(a.get(), a.get(), 7, MPFR_RNDN);
    mpfr_sqrt_ui(b.get(), 3, MPFR_RNDN);
  }
  BigFloat a, b, r;
};

const std::vector<int64_t> kPrecisions = {53, 128, 512, 1024, 2048, 4096, 8192, 16384, 32768};

void precisions(benchmark::internal::Benchmark* b) {
  for (int64_t p : kPrecisions) b->Arg(p);
}

void BM_WorkCostMpAdd(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  for (auto _ : state) mpfr_add(o.r.get(), o.a.get(), o.b.get(), MPFR_RNDN);
  report(state, work_mp_add_steps(p));
}
BENCHMARK(BM_WorkCostMpAdd)->Apply(precisions);

void BM_WorkCostMpMul(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  for (auto _ : state) mpfr_mul(o.r.get(), o.a.get(), o.b.get(), MPFR_RNDN);
  report(state, work_mp_mul_steps(p));
}
BENCHMARK(BM_WorkCostMpMul)->Apply(precisions);

void BM_WorkCostMpDiv(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  for (auto _ : state) mpfr_div(o.r.get(), o.a.get(), o.b.get(), MPFR_RNDN);
  report(state, work_mp_div_steps(p));
}
BENCHMARK(BM_WorkCostMpDiv)->Apply(precisions);

void BM_WorkCostMpSqrt(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  for (auto _ : state) mpfr_sqrt(o.r.get(), o.b.get(), MPFR_RNDN);
  report(state, work_mp_div_steps(p));
}
BENCHMARK(BM_WorkCostMpSqrt)->Apply(precisions);

// The engine's own functions, as the evaluators apply them.
void function_at(benchmark::State& state, sym::FuncKind f) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  for (auto _ : state) benchmark::DoNotOptimize(mp_apply_func(f, o.a, p));
  report(state, work_mp_function_steps(p));
}
void BM_WorkCostExp(benchmark::State& state) { function_at(state, sym::FuncKind::Exp); }
void BM_WorkCostLog(benchmark::State& state) { function_at(state, sym::FuncKind::Log); }
void BM_WorkCostSin(benchmark::State& state) { function_at(state, sym::FuncKind::Sin); }
void BM_WorkCostCosh(benchmark::State& state) { function_at(state, sym::FuncKind::Cosh); }
void BM_WorkCostAtan(benchmark::State& state) { function_at(state, sym::FuncKind::Atan); }
BENCHMARK(BM_WorkCostExp)->Apply(precisions);
BENCHMARK(BM_WorkCostLog)->Apply(precisions);
BENCHMARK(BM_WorkCostSin)->Apply(precisions);
BENCHMARK(BM_WorkCostCosh)->Apply(precisions);
BENCHMARK(BM_WorkCostAtan)->Apply(precisions);

void BM_WorkCostPow(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  for (auto _ : state) benchmark::DoNotOptimize(mp_pow(o.b, o.a, p));
  report(state, work_mp_function_steps(p));
}
BENCHMARK(BM_WorkCostPow)->Apply(precisions);

void BM_WorkCostBallMul(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  const Ball a = ball_of(o.a, p), b = ball_of(o.b, p);
  for (auto _ : state) benchmark::DoNotOptimize(ball_mul(a, b, p));
  report(state, work_mp_mul_steps(p));
}
BENCHMARK(BM_WorkCostBallMul)->Apply(precisions);

void BM_WorkCostBallAdd(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  const Ball a = ball_of(o.a, p), b = ball_of(o.b, p);
  for (auto _ : state) benchmark::DoNotOptimize(ball_add(a, b, p));
  report(state, work_mp_add_steps(p));
}
BENCHMARK(BM_WorkCostBallAdd)->Apply(precisions);

void BM_WorkCostBallExp(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  const Ball a = ball_of(o.a, p);
  for (auto _ : state) benchmark::DoNotOptimize(ball_apply(BallFn::Exp, a, p));
  report(state, work_mp_function_steps(p));
}
BENCHMARK(BM_WorkCostBallExp)->Apply(precisions);

void BM_WorkCostBallSin(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  const Ball a = ball_of(o.a, p);
  for (auto _ : state) benchmark::DoNotOptimize(ball_apply(BallFn::Sin, a, p));
  report(state, work_mp_function_steps(p));
}
BENCHMARK(BM_WorkCostBallSin)->Apply(precisions);

// A double evaluation of expression trees of a few shapes.
const char* const kTrees[] = {
    "x^2 + 3*x + 1",
    "sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(x))))))))",
    "cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(x))))))))",
    "cosh(log(cosh(log(cosh(log(cosh(log(x))))))))",
    "x^7 - 3*x^5*y + y^4*x^2 - 2*x*y + 17",
    "0.3*x^3 + 0.7*x^2 - 1.1*x + 0.9",
    "exp(-x^2/2)*sin(3*x) + atan(x)/(1 + x^2)",
};

void BM_WorkCostF64Tree(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  Result<sym::Expr> e = sym::parse_expr(kTrees[state.range(0)], names);
  if (!e.ok()) {
    state.SkipWithError("the tree does not read");
    return;
  }
  auto at = [](std::string_view) -> std::optional<double> { return 0.7; };
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(sym::sym_eval_f64(*e, at));
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) benchmark::DoNotOptimize(sym::sym_eval_f64(*e, at));
  state.SetLabel(kTrees[state.range(0)]);
  report(state, steps);
}
BENCHMARK(BM_WorkCostF64Tree)->DenseRange(0, int(std::size(kTrees)) - 1);

// The same trees flattened, as a compiled function runs them.
void BM_WorkCostF64Program(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  Result<sym::Expr> e = sym::parse_expr(kTrees[state.range(0)], names);
  if (!e.ok()) {
    state.SkipWithError("the tree does not read");
    return;
  }
  const sym::F64Program program(*e, names, sym::F64Rules::Plain);
  const double xy[] = {0.7, 0.7};
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(program.run(xy));
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) benchmark::DoNotOptimize(program.run(xy));
  state.SetLabel(kTrees[state.range(0)]);
  report(state, steps);
}
BENCHMARK(BM_WorkCostF64Program)->DenseRange(0, int(std::size(kTrees)) - 1);

}  // namespace
