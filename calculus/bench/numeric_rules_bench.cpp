// Whole solves (procedure and check) of the capabilities whose checks or
// sums cost the most next to their answers, on a warm thread: the special
// functions with multiprecision checks, the integration rules with their
// exact values, Newton's method, and Riemann sums long enough to show the
// cost per node (reported as the "per_node" rate's inverse in the label).
#include <benchmark/benchmark.h>

#include <iterator>
#include <optional>
#include <vector>

#include "procedures/numerical/rounding_scale.h"
#include "procedures/steps.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "solve_bench.h"
#include "sym/values.h"

namespace {

struct Case {
  const char* label;
  const char* request;
  double nodes;  // evaluation points of the sum, 0 when not a sum
};

const Case kCases[] = {
    {"regularized_gamma a=2 x=3", R"j({"key":"regularized_gamma","inputs":{"a":"2","x":"3"}})j", 0},
    {"regularized_gamma a=1e6 x=1e6", R"j({"key":"regularized_gamma","inputs":{"a":"1e6","x":"1e6"}})j", 0},
    {"simpson_rule exp [0,1] n=4", R"j({"key":"simpson_rule","inputs":{"f":"exp(x)","a":"0","b":"1","n":"4"}})j", 0},
    {"simpson_rule x^4 [0,2] n=4", R"j({"key":"simpson_rule","inputs":{"f":"x^4","a":"0","b":"2","n":"4"}})j", 0},
    {"midpoint_rule x^2 [0,2] n=4", R"j({"key":"midpoint_rule","inputs":{"f":"x^2","a":"0","b":"2","n":"4"}})j", 0},
    {"gauss_legendre x^3+x^2 [0,2] n=2",
     R"j({"key":"gauss_legendre","inputs":{"f":"x^3 + x^2","a":"0","b":"2","n":"2"}})j", 0},
    {"gauss_legendre sin(x) [0,3] n=64",
     R"j({"key":"gauss_legendre","inputs":{"f":"sin(x)","a":"0","b":"3","n":"64"}})j", 0},
    {"bessel_j n=0 x=1", R"j({"key":"bessel_j","inputs":{"n":"0","x":"1"}})j", 0},
    {"gamma_function x=4.5", R"j({"key":"gamma_function","inputs":{"x":"4.5"}})j", 0},
    {"left_riemann_sum x^2 [0,2] n=4", R"j({"key":"left_riemann_sum","inputs":{"f":"x^2","a":"0","b":"2","n":"4"}})j",
     4},
    {"left_riemann_sum x^2 [0,2] n=100000",
     R"j({"key":"left_riemann_sum","inputs":{"f":"x^2","a":"0","b":"2","n":"100000"}})j", 100000},
    {"right_riemann_sum sin(x)*x [0,2] n=100000",
     R"j({"key":"right_riemann_sum","inputs":{"f":"sin(x)*x","a":"0","b":"2","n":"100000"}})j", 100000},
    {"trapezoid_rule x^2 [0,2] n=100000",
     R"j({"key":"trapezoid_rule","inputs":{"f":"x^2","a":"0","b":"2","n":"100000"}})j", 100000},
    // Sums whose terms cancel: taken once at the bits their nodes' rounding
    // scales ask, with no balls.
    {"midpoint_rule x^3-x [-1,1] n=100000 (cancelling)",
     R"j({"key":"midpoint_rule","inputs":{"f":"x^3 - x","a":"-1","b":"1","n":"100000"}})j", 100000},
    {"simpson_rule sin(5x)cos(3x) [0,10] n=100000 (cancelling)",
     R"j({"key":"simpson_rule","inputs":{"f":"sin(5*x)*cos(3*x)","a":"0","b":"10","n":"100000"}})j", 100000},
    {"newton_method x^3-x-2 x0=1.5 n=5",
     R"j({"key":"newton_method","inputs":{"f":"x^3 - x - 2","x0":"1.5","n":"5"}})j", 0},
    {"newton_method cos(x)-x x0=1 n=6", R"j({"key":"newton_method","inputs":{"f":"cos(x) - x","x0":"1","n":"6"}})j", 0},
};

void BM_SolveNumeric(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  if (!ko::calculus::bench::time_solves(state, c.request)) return;
  if (c.nodes > 0)
    state.counters["per_node"] =
        benchmark::Counter(c.nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(c.label);
}
BENCHMARK(BM_SolveNumeric)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMicrosecond);

// The rounding scale of an integrand walked at the nodes of a sum, as a
// cancelling sum plans its bits: the time of a walk beside the steps it is
// charged ("steps" per walk), which a step of about 37 ns should cover.
const char* const kWalked[] = {"x^3 - x", "sin(5*x)*cos(3*x)", "exp(-x^2)*sin(10*x)",
                               "sin(x)*sin(2*x)*sin(3*x)*sin(4*x)*sin(5*x)*sin(6*x)"};

void BM_RoundingScaleWalk(benchmark::State& state) {
  const char* f = kWalked[state.range(0)];
  ko::PyResult e = ko::calculus::steps::parse(ko::py_str_new(f));
  if (!e.ok()) {
    state.SkipWithError(e.err().msg.c_str());
    return;
  }
  const std::optional<ko::calculus::numerical::RoundingScaleProgram> program =
      ko::calculus::numerical::RoundingScaleProgram::of(ko::sym::expr_of(*e), "x");
  std::vector<double> xs;
  for (int k = 0; k < 1000; ++k) xs.push_back(-3 + 6 * (k + 0.5) / 1000);
  const uint64_t before = ko::work_budget().counter;
  for (auto _ : state)
    for (double x : xs) benchmark::DoNotOptimize(program->at(x));
  const double walks = double(state.iterations()) * double(xs.size());
  state.counters["steps"] = double(ko::work_budget().counter - before) / walks;
  state.counters["per_walk"] = benchmark::Counter(
      double(xs.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(f);
}
BENCHMARK(BM_RoundingScaleWalk)->DenseRange(0, std::size(kWalked) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
