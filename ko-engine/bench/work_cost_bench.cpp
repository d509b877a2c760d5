// The time of each operation the work budget charges beside its charge
// (py/work_cost.h), to calibrate the charges: the counter ns_per_step is
// the operation's CPU time divided by the steps it is charged, and should
// stay near a plain step's cost (about 37 ns) at every precision, never far
// above it.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "mp/ball.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/eval.h"
#include "sym/eval_mp.h"
#include "sym/expr_size.h"
#include "sym/f64_program.h"
#include "sym/read/parse_expr.h"

using namespace ko;

namespace {

void report(benchmark::State& state, uint64_t steps) {
  state.counters["steps"] = double(steps);
  state.counters["ns_per_step"] = benchmark::Counter(double(steps) * double(state.iterations()) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Two numbers with every bit of their p-bit mantissas in use, their balls,
// and a number of a double's 53 bits (a point where a function is taken).
struct Operands {
  explicit Operands(uint64_t p) : a(p), b(p), r(p), d(BigFloat::from_d(0.448, p)) {
    mpfr_const_pi(a.get(), MPFR_RNDN);
    mpfr_div_ui(a.get(), a.get(), 7, MPFR_RNDN);
    mpfr_sqrt_ui(b.get(), 3, MPFR_RNDN);
    ball_a = ball_of(a, p);
    ball_b = ball_of(b, p);
  }
  BigFloat a, b, r, d;
  Ball ball_a, ball_b;
};

void precisions(benchmark::internal::Benchmark* b) {
  for (int64_t p : {53, 128, 512, 1024, 2048, 4096, 8192, 16384, 32768}) b->Arg(p);
}

// op(operands, p) timed at the benchmark's precision against its charge.
template <class Op>
void WorkCost(benchmark::State& state, Op op, uint64_t (*charge)(uint64_t)) {
  const uint64_t p = uint64_t(state.range(0));
  Operands o(p);
  for (auto _ : state) op(o, p);
  report(state, charge(p));
}

uint64_t function_charge(uint64_t p) { return work_mp_function_steps(p); }
uint64_t function_of_a_double_charge(uint64_t p) { return work_mp_function_steps(p, 53); }
uint64_t slow_function_charge(uint64_t p) { return work_mp_slow_function_steps(p); }
uint64_t ball_function_charge(uint64_t p) { return kWorkBallSlopeSteps + work_mp_function_steps(p); }

// The engine's own functions, as the evaluators apply them.
auto apply(sym::FuncKind f) {
  return [f](Operands& o, uint64_t p) { benchmark::DoNotOptimize(mp_apply_func(f, o.a, p)); };
}

BENCHMARK_CAPTURE(WorkCost, MpAdd, [](Operands& o, uint64_t) { mpfr_add(o.r.get(), o.a.get(), o.b.get(), MPFR_RNDN); },
                  work_mp_add_steps)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, MpMul, [](Operands& o, uint64_t) { mpfr_mul(o.r.get(), o.a.get(), o.b.get(), MPFR_RNDN); },
                  work_mp_mul_steps)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, MpDiv, [](Operands& o, uint64_t) { mpfr_div(o.r.get(), o.a.get(), o.b.get(), MPFR_RNDN); },
                  work_mp_div_steps)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, MpSqrt, [](Operands& o, uint64_t) { mpfr_sqrt(o.r.get(), o.b.get(), MPFR_RNDN); },
                  work_mp_div_steps)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Exp, apply(sym::FuncKind::Exp), function_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, ExpOfADouble,
                  [](Operands& o, uint64_t p) { benchmark::DoNotOptimize(mp_apply_func(sym::FuncKind::Exp, o.d, p)); },
                  function_of_a_double_charge)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Log, apply(sym::FuncKind::Log), function_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Sin, apply(sym::FuncKind::Sin), function_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Cosh, apply(sym::FuncKind::Cosh), function_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Atan, apply(sym::FuncKind::Atan), slow_function_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Pow, [](Operands& o, uint64_t p) { benchmark::DoNotOptimize(mp_pow(o.b, o.a, p)); },
                  slow_function_charge)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, BallMul, [](Operands& o, uint64_t p) { benchmark::DoNotOptimize(ball_mul(o.ball_a, o.ball_b, p)); },
                  work_ball_mul_steps)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, BallAdd, [](Operands& o, uint64_t p) { benchmark::DoNotOptimize(ball_add(o.ball_a, o.ball_b, p)); },
                  work_ball_add_steps)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, BallExp,
                  [](Operands& o, uint64_t p) { benchmark::DoNotOptimize(ball_apply(BallFn::Exp, o.ball_a, p)); },
                  ball_function_charge)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, BallSin,
                  [](Operands& o, uint64_t p) { benchmark::DoNotOptimize(ball_apply(BallFn::Sin, o.ball_a, p)); },
                  ball_function_charge)
    ->Apply(precisions);

// A double evaluation of expression trees of a few shapes, by a walk of the
// tree and by a compiled function's flattened program, each against the
// steps one evaluation counts.
const char* const kTrees[] = {
    "x^2 + 3*x + 1",
    "sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(x))))))))",
    "cosh(sqrt(cosh(sqrt(cosh(sqrt(cosh(sqrt(x))))))))",
    "cosh(log(cosh(log(cosh(log(cosh(log(x))))))))",
    "x^7 - 3*x^5*y + y^4*x^2 - 2*x*y + 17",
    "0.3*x^3 + 0.7*x^2 - 1.1*x + 0.9",
    "exp(-x^2/2)*sin(3*x) + atan(x)/(1 + x^2)",
};

template <class Eval>
void tree_evaluated(benchmark::State& state, Eval eval, uint64_t steps) {
  for (auto _ : state) benchmark::DoNotOptimize(eval());
  state.SetLabel(kTrees[state.range(0)]);
  report(state, steps);
}

std::optional<sym::Expr> tree(benchmark::State& state, const std::vector<std::string>& names) {
  Result<sym::Expr> e = sym::parse_expr(kTrees[state.range(0)], names);
  if (!e.ok()) {
    state.SkipWithError("the tree does not read");
    return std::nullopt;
  }
  return *e;
}

void WorkCostF64Walk(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  const std::optional<sym::Expr> e = tree(state, names);
  if (!e) return;
  auto at = [](std::string_view) -> std::optional<double> { return 0.7; };
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(sym::sym_eval_f64(*e, at));
  tree_evaluated(state, [&] { return sym::sym_eval_f64(*e, at); }, work_budget().counter - before);
}
BENCHMARK(WorkCostF64Walk)->DenseRange(0, int(std::size(kTrees)) - 1);

void WorkCostF64Program(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  const std::optional<sym::Expr> e = tree(state, names);
  if (!e) return;
  const sym::F64Program program(*e, names, sym::F64Rules::Plain);
  const double xy[] = {0.7, 0.7};
  tree_evaluated(state, [&] { return program.run(xy); }, work_f64_program_steps(sym::sym_tree_size(*e)));
}
BENCHMARK(WorkCostF64Program)->DenseRange(0, int(std::size(kTrees)) - 1);

}  // namespace
