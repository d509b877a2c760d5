// The time of each operation the work budget charges beside its charge
// (py/work_cost.h), to calibrate the charges: the counter ns_per_step is
// the operation's CPU time divided by the steps it is charged, and should
// stay near a plain step's cost (about 37 ns) at every precision, never far
// above it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/calculus_quad.h"
#include "handwritten/registry.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "py/work_exact.h"
#include "sym/ball_jets.h"
#include "sym/eval.h"
#include "sym/eval_mp.h"
#include "sym/expr_size.h"
#include "sym/dd_program.h"
#include "sym/f64_program.h"
#include "sym/coeffs.h"
#include "sym/compile.h"
#include "sym/poly.h"
#include "sym/read/parse_expr.h"
#include "sym/real_roots.h"
#include "sym/subs_expand.h"
#include "sym/zpoly.h"

using namespace ko;

namespace {

void report(benchmark::State& state, uint64_t steps) {
  state.counters["steps"] = double(steps);
  state.counters["ns_per_step"] = benchmark::Counter(double(steps) * double(state.iterations()) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The text compiled for big floats (calculus:fx), or the benchmark skipped.
std::optional<PyObj> compiled_or_skipped(benchmark::State& state, const char* text) {
  std::vector<PyObj> fx_args{py_str_new(text)};
  PyResult fx = hw::call_handwritten("calculus:fx", fx_args);
  if (!fx.ok()) {
    state.SkipWithError("the integrand does not compile");
    return std::nullopt;
  }
  return items_of(*fx)[1];
}

// eval() run at p bits as the benchmark's loop, against the steps its first
// run counts.
template <class Eval>
void timed_at(benchmark::State& state, uint64_t p, Eval eval) {
  const uint64_t saved = mp_swap_prec(p);
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(eval());
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) benchmark::DoNotOptimize(eval());
  mp_set_prec(saved);
  report(state, steps);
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
uint64_t trig_charge(uint64_t p) { return work_mp_trig_steps(p, p); }
uint64_t ball_trig_charge(uint64_t p) { return kWorkBallSlopeSteps + work_mp_trig_steps(p, p); }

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
// A product by a double's 53 bits and a division by a small integer,
// which MPFR takes in one pass or a few over the long operand.
BENCHMARK_CAPTURE(WorkCost, MpShortMul, [](Operands& o, uint64_t) { mpfr_mul(o.r.get(), o.a.get(), o.d.get(), MPFR_RNDN); },
                  work_mp_short_mul_steps)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, MpDivSmall, [](Operands& o, uint64_t) { mpfr_div_ui(o.r.get(), o.a.get(), 12345, MPFR_RNDN); },
                  work_mp_div_small_steps)
    ->Apply(precisions);
// ln Gamma of an argument near 1, where MPFR's is costliest (up to 8192
// bits: at 32768 one takes some 40 s). Its Bernoulli numbers are kept
// between calls, so a first call at a precision costs more than these.
void log_gamma_precisions(benchmark::internal::Benchmark* b) {
  for (int64_t p : {53, 128, 512, 1024, 2048, 4096, 8192}) b->Arg(p);
}
BENCHMARK_CAPTURE(WorkCost, LogGamma,
                  [](Operands& o, uint64_t) {
                    int sign = 0;
                    mpfr_lgamma(o.r.get(), &sign, o.b.get(), MPFR_RNDN);
                  },
                  work_mp_log_gamma_steps)
    ->Apply(log_gamma_precisions);
BENCHMARK_CAPTURE(WorkCost, Exp, apply(sym::FuncKind::Exp), function_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, ExpOfADouble,
                  [](Operands& o, uint64_t p) { benchmark::DoNotOptimize(mp_apply_func(sym::FuncKind::Exp, o.d, p)); },
                  function_of_a_double_charge)
    ->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Log, apply(sym::FuncKind::Log), function_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Sin, apply(sym::FuncKind::Sin), trig_charge)->Apply(precisions);
BENCHMARK_CAPTURE(WorkCost, Cos, apply(sym::FuncKind::Cos), trig_charge)->Apply(precisions);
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
                  ball_trig_charge)
    ->Apply(precisions);

// A function node evaluated in big floats at a tiny argument, 2^-531 times
// pi/4 rounded to q bits (x near 1e-160, as in the mean of cos(x) - 1 over
// [0, 1e-160] moved onto [0, 1]), and a logarithm of 1 plus such a number,
// against the steps the evaluation counts: within the window where MPFR's
// result is hard to round (py/work_cost.h) and outside it, where it costs
// no more than at any argument.
enum class TinyArgument { Tiny, OnePlusTiny, OneAndAHalf };
struct TinyArgumentCase {
  const char* text;
  TinyArgument at;
  uint64_t q, p;
  int64_t e = 531;  // the tiny number is about 2^-e
  bool exact_rationals = false;  // the expression's rationals to all p bits, not 53
  bool multiple_of_three = false;  // the tiny number's significand a multiple of 3
};
const TinyArgumentCase kTinyArguments[] = {
    {"cos(x)", TinyArgument::Tiny, 53, 1136},         {"cos(x)", TinyArgument::Tiny, 110, 1136},
    {"cos(x)", TinyArgument::Tiny, 53, 1221},         {"cos(x)", TinyArgument::Tiny, 53, 1646},
    {"sin(x)", TinyArgument::Tiny, 53, 1300},         {"sin(x)", TinyArgument::Tiny, 110, 1136},
    {"exp(x)", TinyArgument::Tiny, 53, 1380},         {"exp(x)", TinyArgument::Tiny, 110, 1136},
    {"log(x)", TinyArgument::OnePlusTiny, 106, 1136}, {"log(x)", TinyArgument::OnePlusTiny, 106, 2048},
    {"log(x)", TinyArgument::OneAndAHalf, 106, 1136},
    // At 1536 bits, the precision of a box near 1e-300.
    {"sin(x)", TinyArgument::Tiny, 53, 1536},         {"tan(x)", TinyArgument::Tiny, 53, 1536},
    {"asin(x)", TinyArgument::Tiny, 53, 1536},        {"sin(x)", TinyArgument::Tiny, 110, 1536},
    {"tan(x)", TinyArgument::Tiny, 110, 1536},        {"asin(x)", TinyArgument::Tiny, 110, 1536},
    // Real powers of 1 + 2^-531: a logarithm whose sum cancels, and an
    // exponential of a tiny argument.
    {"x^(1/3)", TinyArgument::OnePlusTiny, 106, 1136}, {"x^(1/3)", TinyArgument::OnePlusTiny, 106, 1536},
    {"x^(1/3)", TinyArgument::OnePlusTiny, 106, 2048}, {"x^(1/3)", TinyArgument::OneAndAHalf, 106, 1536},
    // 1 + 1e-300 and the like, at the bits a box there takes.
    {"x^(1/3)", TinyArgument::OnePlusTiny, 106, 1136, 997}, {"x^(1/3)", TinyArgument::OnePlusTiny, 106, 2048, 997},
    {"x^(-1/2)", TinyArgument::OnePlusTiny, 106, 1536, 997}, {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 1024, 64},
    {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 1024, 256}, {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 4096, 997},
    {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 256, 997},
    {"x^(-1/2)", TinyArgument::OnePlusTiny, 53, 1024, 997},  {"x^(-1/2)", TinyArgument::OnePlusTiny, 53, 1136, 997},
    {"x^(-1/2)", TinyArgument::OnePlusTiny, 53, 1536, 997},  {"x^(-1/2)", TinyArgument::OnePlusTiny, 53, 1900, 997},
    {"x^(-1/2)", TinyArgument::OnePlusTiny, 53, 2100, 997},  {"x^(-1/2)", TinyArgument::OnePlusTiny, 53, 3000, 997},
    {"x^(-1/2)", TinyArgument::OnePlusTiny, 53, 1536, 531},  {"x^(3/4)", TinyArgument::OnePlusTiny, 53, 1536, 997},
    // An exponent of all p bits, as a compiled integrand holds 1/3.
    {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 1068, 997, true}, {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 1536, 997, true},
    {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 2048, 997, true}, {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 1068, 531, true},
    {"x^(1/3)", TinyArgument::OnePlusTiny, 53, 1068, 64, true},  {"x^(1/3)", TinyArgument::OneAndAHalf, 53, 1068, 997, true},
    {"x^(1/5)", TinyArgument::OnePlusTiny, 53, 1068, 997, true},
    // Odd functions of 2^-997 at the bits of a box near 1e-300.
    {"sin(x)", TinyArgument::Tiny, 53, 1536, 997},           {"tan(x)", TinyArgument::Tiny, 53, 1536, 997},
    {"asin(x)", TinyArgument::Tiny, 53, 1536, 997},          {"sin(x)", TinyArgument::Tiny, 53, 1068, 997},
    {"tan(x)", TinyArgument::Tiny, 53, 1068, 997},           {"asin(x)", TinyArgument::Tiny, 53, 1068, 997},
    // In the odd window at 1536 bits, and of an argument of all its bits.
    {"sin(x)", TinyArgument::Tiny, 200, 1536, 450},          {"tan(x)", TinyArgument::Tiny, 200, 1536, 450},
    {"asin(x)", TinyArgument::Tiny, 200, 1536, 450},         {"sin(x)", TinyArgument::Tiny, 1536, 1536, 531},
    {"tan(x)", TinyArgument::Tiny, 1536, 1536, 531},         {"asin(x)", TinyArgument::Tiny, 1536, 1536, 531},
    // Odd functions of 2^-997 to 2^-1000 of some 100 bits at the bits of a
    // thin region near 1e-300 (between x and tan x), across the window.
    {"tan(x)", TinyArgument::Tiny, 100, 3062, 1000},         {"sin(x)", TinyArgument::Tiny, 100, 3062, 1000},
    {"tan(x)", TinyArgument::Tiny, 100, 2400, 1000},         {"tan(x)", TinyArgument::Tiny, 100, 2700, 1000},
    {"tan(x)", TinyArgument::Tiny, 100, 3500, 1000},         {"tan(x)", TinyArgument::Tiny, 100, 3900, 1000},
    {"sin(x)", TinyArgument::Tiny, 100, 2400, 1000},         {"sin(x)", TinyArgument::Tiny, 100, 3500, 1000},
    {"tan(x)", TinyArgument::Tiny, 53, 3062, 997},           {"tan(x)", TinyArgument::Tiny, 200, 3062, 1000},
    {"tan(x)", TinyArgument::Tiny, 100, 1600, 531},          {"tan(x)", TinyArgument::Tiny, 100, 2000, 531},
    {"tan(x)", TinyArgument::Tiny, 100, 6000, 2000},         {"tan(x)", TinyArgument::Tiny, 3062, 3062, 1000},
    // The same of a significand that 3 divides: x^3/3 and x^3/6 end, and
    // the value's bits past p are 0 up to its next term.
    {"tan(x)", TinyArgument::Tiny, 100, 3062, 1000, false, true}, {"sin(x)", TinyArgument::Tiny, 100, 3062, 1000, false, true},
    {"tan(x)", TinyArgument::Tiny, 100, 2400, 1000, false, true}, {"tan(x)", TinyArgument::Tiny, 100, 3900, 1000, false, true},
    {"sin(x)", TinyArgument::Tiny, 53, 2400, 1000, false, true},  {"sin(x)", TinyArgument::Tiny, 53, 3500, 1000, false, true},
    {"tan(x)", TinyArgument::Tiny, 53, 1536, 531, false, true},   {"sin(x)", TinyArgument::Tiny, 53, 1900, 531, false, true},
    {"tan(x)", TinyArgument::Tiny, 53, 6000, 2000, false, true},
    // Past the bits where x is its own rounded sine (2E), MPFR's sine is the
    // root of 1 - cos^2, which cancels 2E bits: a double near 1e-300 at
    // 2117 bits, a product of two at 4113 bits, and short of 2E, at once.
    {"sin(x)", TinyArgument::Tiny, 53, 2117, 997},           {"sin(x)", TinyArgument::Tiny, 106, 4113, 1994},
    {"tan(x)", TinyArgument::Tiny, 106, 4113, 1994},         {"sin(x)", TinyArgument::Tiny, 106, 3900, 1994},
    // Logarithms of 1 + t, t of 2^-3000 or 2^-2000, where the value is hard
    // to round (p between E plus twice t's bits and 2E) and outside.
    {"log(x)", TinyArgument::OnePlusTiny, 300, 4215, 2999}, {"log(x)", TinyArgument::OnePlusTiny, 53, 3000, 2000},
    {"log(x)", TinyArgument::OnePlusTiny, 300, 6100, 2999}, {"log(x)", TinyArgument::OnePlusTiny, 53, 4113, 2000},
    {"exp(x)", TinyArgument::Tiny, 100, 1117, 997},
};

void WorkCostTinyArgument(benchmark::State& state) {
  const TinyArgumentCase& c = kTinyArguments[state.range(0)];
  const std::vector<std::string> names = {"x"};
  Result<sym::Expr> e = sym::parse_expr(c.text, names);
  if (!e.ok()) {
    state.SkipWithError("the expression does not read");
    return;
  }
  BigFloat tiny(c.q);
  mpfr_const_pi(tiny.get(), MPFR_RNDN);
  mpfr_mul_2si(tiny.get(), tiny.get(), -(c.e + 1), MPFR_RNDN);
  if (c.multiple_of_three) {
    mpfr_prec_round(tiny.get(), mpfr_prec_t(c.q - 2), MPFR_RNDN);
    mpfr_div_ui(tiny.get(), tiny.get(), 3, MPFR_RNDN);
    mpfr_prec_round(tiny.get(), mpfr_prec_t(c.q - 2), MPFR_RNDN);
    mpfr_prec_round(tiny.get(), mpfr_prec_t(c.q), MPFR_RNDN);
    mpfr_mul_ui(tiny.get(), tiny.get(), 3, MPFR_RNDN);
  }
  BigFloat arg(c.p);
  std::string where = std::to_string(c.q) + "-bit 2^-" + std::to_string(c.e);
  switch (c.at) {
    case TinyArgument::Tiny: mpfr_set(arg.get(), tiny.get(), MPFR_RNDN); break;
    case TinyArgument::OnePlusTiny:
      mpfr_add_ui(arg.get(), tiny.get(), 1, MPFR_RNDN);
      where = "1 + " + where;
      break;
    case TinyArgument::OneAndAHalf:
      mpfr_set_d(arg.get(), 1.5, MPFR_RNDN);
      where = "1.5";
      break;
  }
  const uint64_t saved = mp_swap_prec(c.p);
  const BigFloat xs[] = {arg};
  const uint64_t rational_bits = c.exact_rationals ? c.p : 53;
  auto eval = [&] { return sym_eval_mp(*e, ResolveByName(names, xs), rational_bits); };
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(eval());
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) benchmark::DoNotOptimize(eval());
  mp_set_prec(saved);
  state.SetLabel(std::string(c.text) + " at " + where + (c.multiple_of_three ? " (3 | m)" : "") + ", " +
                 std::to_string(c.p) + " bits");
  report(state, steps);
}
BENCHMARK(WorkCostTinyArgument)->DenseRange(0, int(std::size(kTinyArguments)) - 1);

// A trigonometric function near one of its zeros or poles, x = m pi/2 +
// (pi/4) 2^-L rounded to p bits (x = m pi/2 itself for L = p, whose value
// is about 2^-p; m pi/2 + 0.37 pi for L = 0, an ordinary argument), in big
// floats as a node of an expression is evaluated and in balls as a jet's
// function is (a sine and a cosine both), against the steps the
// evaluation counts: the value cancels about L bits in the reduction of
// the argument, which the function's work takes again at more bits.
enum class TrigPath { Walk, Ball };
struct TrigCancellationCase {
  const char* text;
  int64_t half_pis;  // m
  TrigPath path;
};
const TrigCancellationCase kTrigCancellations[] = {
    {"sin(x)", 8, TrigPath::Walk}, {"cos(x)", 1, TrigPath::Walk}, {"sin(x)", 8, TrigPath::Ball},
    {"cos(x)", 1, TrigPath::Ball}, {"tan(x)", 8, TrigPath::Walk}, {"tan(x)", 1, TrigPath::Walk},
    {"sec(x)", 1, TrigPath::Walk}, {"csc(x)", 8, TrigPath::Walk}, {"cot(x)", 8, TrigPath::Walk},
    {"cot(x)", 1, TrigPath::Walk}, {"sin(x)", 2, TrigPath::Walk}, {"cos(x)", 3, TrigPath::Ball},
    {"sin(x)", 1, TrigPath::Walk}, {"tan(x)", 3, TrigPath::Walk},
};

// Every case at some precisions, and at each the cancellations 0, 16, 64,
// p/4, p/2 and p (the first four cases, up to 24576 bits, where MPFR sums
// them another way; the others at fewer).
void trig_cancellations(benchmark::internal::Benchmark* b) {
  for (int64_t c = 0; c < int64_t(std::size(kTrigCancellations)); ++c) {
    const bool full = c < 4;
    for (int64_t p : {512, 1024, 2048, 4096, 8192, 16384, 24576}) {
      if (!full && p != 1024 && p != 4096 && p != 8192) continue;
      for (int64_t lost : {int64_t(0), int64_t(16), int64_t(64), p / 4, p / 2, p})
        if (full || lost != 16) b->Args({c, p, lost});
    }
  }
}

BigFloat near_half_pis(int64_t m, uint64_t p, int64_t lost) {
  BigFloat x(p), offset(p);
  mpfr_const_pi(x.get(), MPFR_RNDN);
  mpfr_mul_si(x.get(), x.get(), long(m), MPFR_RNDN);
  mpfr_div_2ui(x.get(), x.get(), 1, MPFR_RNDN);
  if (lost == int64_t(p)) return x;
  mpfr_const_pi(offset.get(), MPFR_RNDN);
  if (lost == 0) mpfr_mul_d(offset.get(), offset.get(), 0.37, MPFR_RNDN);
  else mpfr_div_2si(offset.get(), offset.get(), long(lost + 2), MPFR_RNDN);
  mpfr_add(x.get(), x.get(), offset.get(), MPFR_RNDN);
  return x;
}

void WorkCostTrigCancellation(benchmark::State& state) {
  const TrigCancellationCase& c = kTrigCancellations[state.range(0)];
  const uint64_t p = uint64_t(state.range(1));
  const int64_t lost = state.range(2);
  const std::vector<std::string> names = {"x"};
  Result<sym::Expr> e = sym::parse_expr(c.text, names);
  if (!e.ok()) {
    state.SkipWithError("the expression does not read");
    return;
  }
  const BigFloat x = near_half_pis(c.half_pis, p, lost);
  const uint64_t saved = mp_swap_prec(p);
  const BigFloat xs[] = {x};
  auto lookup = [&](std::string_view, uint64_t bits) -> std::optional<std::pair<Ball, Ball>> {
    return std::make_pair(ball_of(x, bits), ball_of_si(1, bits));
  };
  auto eval = [&] {
    if (c.path == TrigPath::Ball) benchmark::DoNotOptimize(sym::sym_taylor_jet_ball(*e, lookup, 0, p));
    else benchmark::DoNotOptimize(sym_eval_mp(*e, ResolveByName(names, xs), 53));
  };
  const uint64_t before = work_budget().counter;
  eval();
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) eval();
  mp_set_prec(saved);
  const std::string at = lost == 0 ? "an ordinary x" : lost == int64_t(p) ? "x = m pi/2" : "2^-" + std::to_string(lost) + " from m pi/2";
  state.SetLabel(std::string(c.text) + (c.path == TrigPath::Ball ? " in balls" : "") + " at " + at + ", m = " +
                 std::to_string(c.half_pis) + ", " + std::to_string(p) + " bits");
  report(state, steps);
}
BENCHMARK(WorkCostTrigCancellation)->Apply(trig_cancellations);

// The tanh-sinh sums of the quadrature at P bits over [0, 1], degrees 1 to
// 6, of the cheapest integrand (x, compiled): the node loop's own work
// against the steps the whole summation counts.
void WorkCostTanhSinhNodes(benchmark::State& state) {
  const uint64_t P = uint64_t(state.range(0));
  const std::optional<PyObj> f = compiled_or_skipped(state, "x");
  if (!f) return;
  const BigFloat points[] = {BigFloat::from_si(0, P), BigFloat::from_si(1, P)};
  timed_at(state, P, [&] { return hw::tanh_sinh_summation(*f, points, 6); });
}
BENCHMARK(WorkCostTanhSinhNodes)->Arg(53)->Arg(128)->Arg(512)->Arg(1024)->Arg(2048);

// Making the node list of degree d at P bits afresh, against the steps a
// solve is charged for it (the list's size in the label beside the count
// the charge takes).
void WorkCostTanhSinhNodeList(benchmark::State& state) {
  const uint64_t P = uint64_t(state.range(0)), d = uint64_t(state.range(1));
  size_t made = 0;
  for (auto _ : state) {
    Result<std::shared_ptr<const hw::TanhSinhNodes>> nodes = hw::make_tanh_sinh_nodes(d, P);
    made = nodes.ok() ? (*nodes)->size() : 0;
  }
  state.SetLabel(std::to_string(made) + " nodes, counted " + std::to_string(hw::tanh_sinh_node_count(d, P)));
  report(state, hw::tanh_sinh_node_list_steps(d, P));
}
BENCHMARK(WorkCostTanhSinhNodeList)->ArgsProduct({{70, 166, 664, 1328, 2048}, {6, 10}});

// The same sums of a coefficient's integrand with a pole pair near the
// axis (sin(50 pi x)/(1 + (1000 x - 300)^2) over [0.25, 0.35], degree 8),
// taken of the compiled function itself and through one and two
// rescalings by a power of two (shifted_and_scaled), as a Fourier
// coefficient's sums take it: the whole summation against the steps it
// counts.
void WorkCostTanhSinhScaled(benchmark::State& state) {
  const uint64_t P = uint64_t(state.range(0));
  std::optional<PyObj> f = compiled_or_skipped(state, "sin(50*pi*x)/(1 + (1000*x - 300)^2)");
  if (!f) return;
  for (int64_t i = 0; i < state.range(1); ++i) f = hw::shifted_and_scaled(std::move(*f), 0.0, 1.0, -3);
  const BigFloat points[] = {BigFloat::from_d(0.25, P), BigFloat::from_d(0.35, P)};
  timed_at(state, P, [&] { return hw::tanh_sinh_summation(*f, points, 8); });
}
BENCHMARK(WorkCostTanhSinhScaled)->ArgsProduct({{70, 166, 332, 664, 1328, 2048}, {0, 1, 2}});

// One evaluation of a cheap compiled integrand at p bits (1/((1000 x -
// 300)^2 + 1), as a coefficient's mean takes it): into a big float directly
// (0), through the function value (1), and through one and two rescalings
// by a power of two (2, 3), each against the steps it counts.
void WorkCostIntegrandCall(benchmark::State& state) {
  const uint64_t p = uint64_t(state.range(0));
  const int64_t path = state.range(1);
  std::optional<PyObj> f = compiled_or_skipped(state, "1/((1000*x - 300)^2 + 1)");
  if (!f) return;
  for (int64_t i = 2; i <= path; ++i) f = hw::shifted_and_scaled(std::move(*f), 0.0, 1.0, -3);
  const BigFloat x = BigFloat::from_d(0.30000001, p);
  const PyObj arg = mpf_obj_new(x);
  timed_at(state, p, [&]() -> bool {
    if (path == 0) {
      const std::optional<sym::CompiledMp> direct = sym::CompiledMp::of(*f);
      return direct && (*direct)(std::span<const BigFloat>(&x, 1)).ok();
    }
    return py_call(*f, PyArgs(&arg, 1)).ok();
  });
}
BENCHMARK(WorkCostIntegrandCall)->ArgsProduct({{70, 166, 664, 1328, 4096}, {0, 1, 2, 3}});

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
    // Mostly library functions: deep nests and a chain rule's product of them.
    "cos(cos(atan(cos(exp(cos(cos(exp(tanh(cos(exp(cos(tanh(exp(tanh(sin(sin(exp(cos(exp(x*y))))))))))))))))))))",
    "cos(tanh(atan(tanh(tanh(cos(sin(sin(atan(sin(atan(tanh(sin(cos(exp(sin(tanh(tanh(exp(atan(x*y))))))))))))))))))))",
    "sin(cos(tanh(x*y)))*sin(tanh(x*y))*(1 - tanh(x*y)^2)*y/(1 + atan(exp(x))^2)*exp(x)",
    "sqrt(1 + (x*exp(x*y)*sin(exp(x*y)))^2 + (y*exp(x*y)*sin(exp(x*y)))^2)",
    "1/(1.0001 + sin(log(2 + cos(1/(1.0001 + sin(log(2 + cos(x*y))))))))",
    // Nests of integer and of real powers.
    "1/(1 + 1/(1 + 1/(1 + 1/(1 + x^2)^2)^2)^2)",
    "((((x^0.7 + 1)^1.3 + 1)^0.9 + 1)^1.1 + 1)^0.6",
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
  tree_evaluated(state, [&] { return program.run(xy); }, sym::sym_f64_program_steps(*e));
}
BENCHMARK(WorkCostF64Program)->DenseRange(0, int(std::size(kTrees)) - 1);

// One node of each kind a compiled program runs, alone on an argument that
// moves over [0.5, 2.5) from call to call (the library functions' time
// depends on where they are evaluated), against the steps a call is charged;
// "x" is the call alone.
const char* const kProgramNodes[] = {"x", "x + y", "x*y", "x^2", "x^-3", "sqrt(x)", "x^y", "sin(x)", "cos(x)",
                                     "tan(x)", "exp(x)", "log(x)", "atan(x)", "tanh(x)", "asin(x/3)", "cosh(x)"};

void WorkCostF64ProgramNode(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  const char* text = kProgramNodes[state.range(0)];
  Result<sym::Expr> e = sym::parse_expr(text, names);
  if (!e.ok()) {
    state.SkipWithError("the node does not read");
    return;
  }
  const sym::F64Program program(*e, names, sym::F64Rules::Plain);
  uint32_t i = 0;
  for (auto _ : state) {
    const double xy[] = {0.5 + double(i++ % 1024) * (2.0 / 1024), 1.3};
    benchmark::DoNotOptimize(program.run(xy));
  }
  state.SetLabel(text);
  report(state, sym::sym_f64_program_steps(*e));
}
BENCHMARK(WorkCostF64ProgramNode)->DenseRange(0, int(std::size(kProgramNodes)) - 1);

// One node of each kind a double-double program runs, with its error bound,
// on an argument that moves over [0.5, 2.5), against the steps a run is
// charged (work_dd_program_steps).
void WorkCostDdProgramNode(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  const char* text = kProgramNodes[state.range(0)];
  Result<sym::Expr> e = sym::parse_expr(text, names);
  if (!e.ok()) {
    state.SkipWithError("the node does not read");
    return;
  }
  const sym::DdProgram program(*e, names);
  uint32_t i = 0;
  for (auto _ : state) {
    const sym::DdBall xy[] = {{dd_real(0.5 + double(i++ % 1024) * (2.0 / 1024)), 0}, {dd_real(1.3), 0}};
    benchmark::DoNotOptimize(program.run(xy));
  }
  state.SetLabel(text);
  report(state, program.steps_per_run());
}
BENCHMARK(WorkCostDdProgramNode)->DenseRange(0, int(std::size(kProgramNodes)) - 1);

// A compiled sine or cosine of arguments of growing width (the C library
// reduces those past 1e8 or so by a long product), each against the steps
// one counted run is charged, the wide ones' reduction included.
const double kTrigArguments[] = {0.7, 1e5, 1e7, 1e9, 1e18, 1e300};

void WorkCostF64Trig(benchmark::State& state, const char* f) {
  const std::vector<std::string> names = {"x"};
  Result<sym::Expr> e = sym::parse_expr(f, names);
  if (!e.ok()) {
    state.SkipWithError("the function does not read");
    return;
  }
  const sym::F64Program program(*e, names, sym::F64Rules::Plain);
  const double x[] = {kTrigArguments[state.range(0)]};
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(program.run_counted(x));
  const uint64_t steps = work_budget().counter - before;
  // Nearby arguments, so that no reduction is the same twice.
  double at = x[0];
  for (auto _ : state) {
    at = std::nextafter(at, INFINITY);
    benchmark::DoNotOptimize(program.run(std::span<const double>(&at, 1)));
  }
  state.SetLabel(std::string(f) + " at " + std::to_string(x[0]));
  report(state, steps);
}
BENCHMARK_CAPTURE(WorkCostF64Trig, Sin, "sin(x)")->DenseRange(0, int(std::size(kTrigArguments)) - 1);
BENCHMARK_CAPTURE(WorkCostF64Trig, Cos, "cos(x)")->DenseRange(0, int(std::size(kTrigArguments)) - 1);

// The value alone (order 0) or the jet of order 2 of an expression in
// balls at p bits, at a point held to 400 bits (x = 0.1 + 2^-60 beside the
// removable point of sin(x - 0.1)/(x - 0.1), y = 0.61, z = 0.83), against the
// steps the evaluation counts: its leaves and their balls, its rationals,
// its operations and functions (a sine of 1e250 x reduced by pi).
struct BallValueCase {
  const char* text;
  uint64_t order;
  bool tiny = false;  // x a double near 1e-300 in place of 0.1 + 2^-60
};
const char* const kRemovableSum =
    "(sin(x-0.1)/(x-0.1)+sin(x-0.2)/(x-0.2)+sin(x-0.3)/(x-0.3)+sin(x-0.4)/(x-0.4)+sin(x-0.5)/(x-0.5)+"
    "sin(x-0.6)/(x-0.6)+sin(x-0.7)/(x-0.7)+sin(x-0.8)/(x-0.8)+sin(x-0.9)/(x-0.9))*z";
const BallValueCase kBallValues[] = {
    {"x + 1/10 + y/3 + 7/11*z", 0},
    {"sin(x - 0.1)/(x - 0.1)", 0},
    {kRemovableSum, 0},
    {kRemovableSum, 2},
    {"cos(z - x/3)*cos(z - z/4)*exp(y/3)*(2 + sin(4*z))*cos(z - z/7)*cos(y - x/8)*(x + 7)*exp(x/8)*(1 + z*x/10)", 0},
    {"sin(1e250*x)", 0},
    {"atan(x) + asin(y) + log(z) + tanh(x*y)", 0},
    {"atan(y)", 0}, {"asin(y)", 0}, {"log(y)", 0}, {"tanh(y)", 0}, {"exp(y)", 0}, {"acos(y)", 0},
    {"sin(x)", 0, true}, {"sin(sin(x))", 0, true}, {"sin(sin(sin(sin(x))))", 0, true},
};

void ball_value_cases(benchmark::internal::Benchmark* b) {
  for (int64_t c = 0; c < int64_t(std::size(kBallValues)); ++c)
    for (int64_t p : {128, 1024, 4096, 16384}) b->Args({c, p});
}

void WorkCostBallValue(benchmark::State& state) {
  const BallValueCase& c = kBallValues[state.range(0)];
  const uint64_t p = uint64_t(state.range(1));
  const std::vector<std::string> names = {"x", "y", "z"};
  Result<sym::Expr> e = sym::parse_expr(c.text, names);
  if (!e.ok()) {
    state.SkipWithError("the expression does not read");
    return;
  }
  BigFloat x(400);
  mpfr_set_d(x.get(), c.tiny ? 1.7e-300 : 0.1, MPFR_RNDN);
  if (!c.tiny) mpfr_add(x.get(), x.get(), BigFloat::from_d(0x1p-60, 64).get(), MPFR_RNDN);
  const BigFloat y = BigFloat::from_d(0.61, 64), z = BigFloat::from_d(0.83, 64);
  auto lookup = [&](std::string_view name, uint64_t bits) -> std::optional<std::pair<Ball, Ball>> {
    const BigFloat& v = name == "x" ? x : name == "y" ? y : z;
    return std::make_pair(ball_of(v, bits), ball_of_si(name == "x" ? 1 : 0, bits));
  };
  auto eval = [&] { benchmark::DoNotOptimize(sym::sym_taylor_jet_ball(*e, lookup, c.order, p)); };
  const uint64_t before = work_budget().counter;
  eval();
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) eval();
  state.SetLabel(std::string(c.text).substr(0, 60) + (c.order ? ", order 2" : "") + ", " + std::to_string(p) + " bits");
  report(state, steps);
}
BENCHMARK(WorkCostBallValue)->Apply(ball_value_cases);

// The runtime's operators on big floats (mpf values) at the working
// precision, as the rules in big floats use them, against the steps each
// counts: a product, a sum, a quotient, and a product by a double.
const char* const kMpfOperations[] = {"a * b", "a + b", "a / b", "a * 0.37"};

void WorkCostMpfArithmetic(benchmark::State& state) {
  const int64_t which = state.range(0);
  const uint64_t p = uint64_t(state.range(1));
  const uint64_t saved = mp_swap_prec(p);
  Operands o(p);
  const PyObj a = mpf_obj_new(o.a), b = mpf_obj_new(o.b), d = PyObj::flt(0.37);
  auto op = [&] {
    switch (which) {
      case 0: return py_mul(a, b);
      case 1: return py_add(a, b);
      case 2: return py_truediv(a, b);
      default: return py_mul(a, d);
    }
  };
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(op());
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) benchmark::DoNotOptimize(op());
  mp_set_prec(saved);
  state.SetLabel(std::string(kMpfOperations[which]) + " at " + std::to_string(p) + " bits");
  report(state, steps);
}
BENCHMARK(WorkCostMpfArithmetic)->ArgsProduct({{0, 1, 2, 3}, {53, 128, 1024, 4096, 16384}});

// Expressions in big floats at p bits, by the walk and by the flattened
// program, against the steps each evaluation counts: products with an
// integer coefficient, and with fractions p/q applied as a product by p and
// a division by q (of integers of a limb, of two limbs, by 10^200, by
// 2^100).
const char* const kMpTrees[] = {
    "3*x*y + 1",
    "x*y/2.5 + 1",
    "1 - (x/2.5)^2",
    "0.3*x^3 + 0.7*x^2 - 1.1*x + 0.9",
    "x*y*123456789012345678901/98765432109876543211",
    "x*y*1e-200 + 1",
    "x*y/1267650600228229401496703205376 + 1",
};

void WorkCostMpTree(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  Result<sym::Expr> e = sym::parse_expr(kMpTrees[state.range(0)], names);
  if (!e.ok()) {
    state.SkipWithError("the tree does not read");
    return;
  }
  const uint64_t p = uint64_t(state.range(1));
  const bool flat = state.range(2) != 0;
  const uint64_t saved = mp_swap_prec(p);
  const BigFloat xy[] = {BigFloat::from_d(0.7, 64), BigFloat::from_d(1.3, 64)};
  std::optional<MpProgram> program = MpProgram::build(*e, names, p);
  auto eval = [&] { return flat ? program->run(xy) : sym_eval_mp(*e, ResolveByName(names, xy), p); };
  const uint64_t before = work_budget().counter;
  benchmark::DoNotOptimize(eval());
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) benchmark::DoNotOptimize(eval());
  mp_set_prec(saved);
  state.SetLabel(std::string(kMpTrees[state.range(0)]) + (flat ? ", program" : ", walk") + " at " +
                 std::to_string(p) + " bits");
  report(state, steps);
}
BENCHMARK(WorkCostMpTree)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {70, 1024, 4096}, {0, 1}});

// ---- Exact integers, fractions and polynomials -------------------------------------

// An integer of n full limbs, made the same way each run.
mpz_class full_limbs(uint64_t n, unsigned long seed) {
  gmp_randclass r(gmp_randinit_default);
  r.seed(seed);
  mpz_class z = r.get_z_bits(n * 64);
  mpz_setbit(z.get_mpz_t(), n * 64 - 1);
  return z;
}

void limb_counts(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1, 4, 16, 64, 256, 1024, 4096, 16384}) b->Arg(n);
}

// An exact operation of n-limb operands against its charge in units, shown
// as steps of 64 units.
template <class Op>
void ExactCost(benchmark::State& state, Op op, uint64_t (*units)(uint64_t)) {
  const uint64_t n = uint64_t(state.range(0));
  const mpz_class a = full_limbs(n, 1), b = full_limbs(n, 2);
  mpz_class r;
  for (auto _ : state) op(r, a, b, n);
  state.counters["steps"] = double(units(n)) / double(kWorkIntUnitsPerStep);
  state.counters["ns_per_step"] = benchmark::Counter(double(units(n)) / double(kWorkIntUnitsPerStep) *
                                                         double(state.iterations()) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

uint64_t int_mul_units(uint64_t n) { return work_int_mul_units(n, n); }
uint64_t int_mul_by_sixteenth_units(uint64_t n) { return work_int_mul_units(n, n / 16 + 1); }
uint64_t int_add_units(uint64_t n) { return work_int_add_units(n); }
uint64_t int_gcd_units(uint64_t n) { return work_int_gcd_units(n, n); }
uint64_t int_div_units(uint64_t n) { return work_int_div_units(n, n); }
uint64_t int_pow_units(uint64_t n) { return work_int_pow_units(64 * (n / 64 + 1), 64); }

BENCHMARK_CAPTURE(ExactCost, IntMul,
                  [](mpz_class& r, const mpz_class& a, const mpz_class& b, uint64_t) { mpz_mul(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t()); },
                  int_mul_units)
    ->Apply(limb_counts);
BENCHMARK_CAPTURE(ExactCost, IntMulBySixteenth,
                  [](mpz_class& r, const mpz_class& a, const mpz_class&, uint64_t n) {
                    static thread_local mpz_class s;
                    if (limbs_of(s) != n / 16 + 1) s = full_limbs(n / 16 + 1, 3);
                    mpz_mul(r.get_mpz_t(), a.get_mpz_t(), s.get_mpz_t());
                  },
                  int_mul_by_sixteenth_units)
    ->Apply(limb_counts);
BENCHMARK_CAPTURE(ExactCost, IntAdd,
                  [](mpz_class& r, const mpz_class& a, const mpz_class& b, uint64_t) { mpz_add(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t()); },
                  int_add_units)
    ->Apply(limb_counts);
BENCHMARK_CAPTURE(ExactCost, IntDiv,
                  [](mpz_class& r, const mpz_class& a, const mpz_class& b, uint64_t) {
                    static thread_local mpz_class ab;
                    if (limbs_of(ab) != 2 * limbs_of(a)) ab = a * b;
                    mpz_tdiv_q(r.get_mpz_t(), ab.get_mpz_t(), b.get_mpz_t());
                  },
                  int_div_units)
    ->Apply(limb_counts);
BENCHMARK_CAPTURE(ExactCost, IntGcd,
                  [](mpz_class& r, const mpz_class& a, const mpz_class& b, uint64_t) { mpz_gcd(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t()); },
                  int_gcd_units)
    ->Apply(limb_counts);
// A base of n / 64 + 1 limbs to the 64th: a result of about n + 64 limbs.
BENCHMARK_CAPTURE(ExactCost, IntPow,
                  [](mpz_class& r, const mpz_class& a, const mpz_class&, uint64_t n) {
                    static thread_local mpz_class base;
                    if (limbs_of(base) != n / 64 + 1) base = full_limbs(n / 64 + 1, 4);
                    mpz_pow_ui(r.get_mpz_t(), base.get_mpz_t(), 64);
                    benchmark::DoNotOptimize(a);
                  },
                  int_pow_units)
    ->Apply(limb_counts);

// Fractions of n-limb numerators and denominators.
template <bool Product>
void WorkCostRatio(benchmark::State& state) {
  const uint64_t n = uint64_t(state.range(0));
  mpq_class a(full_limbs(n, 5), full_limbs(n, 6) + 1), b(full_limbs(n, 7), full_limbs(n, 8) + 3), r;
  a.canonicalize();
  b.canonicalize();
  const uint64_t units = Product ? work_ratio_mul_units(a, b) : work_ratio_add_units(a, b);
  for (auto _ : state) {
    if (Product) mpq_mul(r.get_mpq_t(), a.get_mpq_t(), b.get_mpq_t());
    else mpq_add(r.get_mpq_t(), a.get_mpq_t(), b.get_mpq_t());
  }
  state.counters["steps"] = double(units) / double(kWorkIntUnitsPerStep);
  state.counters["ns_per_step"] = benchmark::Counter(double(units) / double(kWorkIntUnitsPerStep) *
                                                         double(state.iterations()) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(WorkCostRatio, true)->Apply(limb_counts);
BENCHMARK_TEMPLATE(WorkCostRatio, false)->Apply(limb_counts);

// Polynomial work as the engine does it, against the steps it counts: the
// steps of one call are read from the counter around it.
template <class Work>
void polynomial_work(benchmark::State& state, Work work) {
  const uint64_t before = work_budget().counter;
  work();
  const uint64_t steps = work_budget().counter - before;
  for (auto _ : state) work();
  report(state, steps);
}

sym::Poly poly_read(const std::string& text) {
  const std::vector<std::string> names = {"x"};
  Result<sym::Expr> e = sym::parse_expr(text, names);
  return sym::sym_poly_coeffs(*e, "x").poly;
}

// ((x + c)^64 + 1)^k, dense with coefficients of thousands of bits.
std::string nested_power(const char* c, int64_t k) {
  return "((x + " + std::string(c) + ")^64 + 1)^" + std::to_string(k);
}

void power_orders(benchmark::internal::Benchmark* b) {
  for (int64_t k : {1, 2, 4, 8}) b->Arg(k);
}

void WorkCostPolyMul(benchmark::State& state) {
  const sym::Poly p = poly_read(nested_power("32768", state.range(0)));
  state.SetLabel("p*p, p = " + nested_power("32768", state.range(0)));
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::poly_mul_coeffs(p, p.coeffs)); });
}
BENCHMARK(WorkCostPolyMul)->Apply(power_orders);

void WorkCostPolyRationalMul(benchmark::State& state) {
  sym::Poly p = poly_read(nested_power("32768", state.range(0)));
  for (size_t i = 0; i < p.coeffs.size(); ++i) p.coeffs[i] /= mpq_class(long(2 * i + 3));
  state.SetLabel("p*p, p = " + nested_power("32768", state.range(0)) + " with odd denominators");
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::poly_mul_coeffs(p, p.coeffs)); });
}
BENCHMARK(WorkCostPolyRationalMul)->Apply(power_orders);

void WorkCostPolyPow(benchmark::State& state) {
  const sym::Poly p = poly_read(nested_power("16", 1));
  state.SetLabel(nested_power("16", state.range(0)));
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::poly_pow(p, uint32_t(state.range(0)))); });
}
BENCHMARK(WorkCostPolyPow)->Apply(power_orders);

void WorkCostPolyDivmod(benchmark::State& state) {
  const sym::Poly p = poly_read(nested_power("16", state.range(0)));
  const sym::Poly d = sym::poly_diff(p);
  state.SetLabel("p / p', p = " + nested_power("16", state.range(0)));
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::poly_divmod(p, d.coeffs)); });
}
BENCHMARK(WorkCostPolyDivmod)->Apply(power_orders);

void WorkCostPolyGcd(benchmark::State& state) {
  const sym::Poly p = poly_read(nested_power("16", state.range(0)) + " - x");
  const sym::Poly q = poly_read(nested_power("17", state.range(0)));
  state.SetLabel("gcd of " + nested_power("16", state.range(0)) + " - x and the same with 17");
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::poly_gcd(p, q)); });
}
BENCHMARK(WorkCostPolyGcd)->Apply(power_orders);

void WorkCostPolySqfPart(benchmark::State& state) {
  const sym::Poly p = poly_read(nested_power("16", state.range(0)));
  state.SetLabel("square-free part of " + nested_power("16", state.range(0)));
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::poly_sqf_part(p)); });
}
BENCHMARK(WorkCostPolySqfPart)->Apply(power_orders);

void WorkCostPolyHorner(benchmark::State& state) {
  const sym::Poly p = poly_read(nested_power("16", state.range(0)));
  const mpq_class x(mpz_class("123456789012345678901"), mpz_class("98765432109876543"));
  state.SetLabel(nested_power("16", state.range(0)) + " at a fraction of 130 bits");
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::poly_horner(p.coeffs, x)); });
}
BENCHMARK(WorkCostPolyHorner)->Apply(power_orders);

void WorkCostRealRoots(benchmark::State& state) {
  const sym::Poly p = poly_read("(" + nested_power("16", 1) + ")*(x^" + std::to_string(8 * state.range(0)) + " - 2)");
  state.SetLabel("real roots of ((x + 16)^64 + 1)(x^" + std::to_string(8 * state.range(0)) + " - 2)");
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::isolate_real_roots(p)); });
}
BENCHMARK(WorkCostRealRoots)->Apply(power_orders);

// The coefficients in x of the curl of Green's theorem for
// P = (x + y + 1)^n y, Q = (x - y + 1)^n x as it stands, whose sums of
// products of sums are compared deep into their trees when the coefficient
// lists of its terms are summed, and the expansion of
// (x + y + 1)^n, whose sums compare terms that differ at once: each against
// the steps it counts.
std::string symmetric_powers(int64_t n) {
  const std::string k = std::to_string(n), j = std::to_string(n - 1);
  return k + "*(x - y + 1)^" + j + "*x + (x - y + 1)^" + k + " - " + k + "*(x + y + 1)^" + j + "*y - (x + y + 1)^" + k;
}
void WorkCostSymCoeffs(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  Result<sym::Expr> e = sym::parse_expr(symmetric_powers(state.range(0)), names);
  if (!e.ok()) {
    state.SkipWithError("the expression does not read");
    return;
  }
  state.SetLabel("coefficients in x of " + symmetric_powers(state.range(0)));
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::sym_coeffs(*e, "x")); });
}
BENCHMARK(WorkCostSymCoeffs)->Arg(12)->Arg(16)->Arg(20)->Arg(22);

void WorkCostExpand(benchmark::State& state) {
  const std::vector<std::string> names = {"x", "y"};
  const std::string text = "(x + y + 1)^" + std::to_string(state.range(0)) + "*y";
  Result<sym::Expr> e = sym::parse_expr(text, names);
  if (!e.ok()) {
    state.SkipWithError("the expression does not read");
    return;
  }
  state.SetLabel("expansion of " + text);
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::sym_expand(*e)); });
}
BENCHMARK(WorkCostExpand)->Arg(10)->Arg(30)->Arg(60);

// A canonical sum of n distinct monomials c x^i y^j in a scrambled order,
// as an expansion hands its terms over, against the steps it counts.
void WorkCostCanonicalSum(benchmark::State& state) {
  const int64_t n = state.range(0);
  const sym::Expr x = sym::sym_symbol("x"), y = sym::sym_symbol("y");
  std::vector<sym::Expr> terms;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t m = (k * 7919) % n;  // a scrambled order
    terms.push_back(sym::sym_canonical_product({sym::sym_integer(long(m + 2)),
                                                sym::sym_canonical_power(x, sym::sym_integer(long(m % 64 + 1))),
                                                sym::sym_canonical_power(y, sym::sym_integer(long(m / 64 + 1)))}));
  }
  state.SetLabel(std::to_string(n) + " monomials");
  polynomial_work(state, [&] { benchmark::DoNotOptimize(sym::sym_canonical_sum(terms)); });
}
BENCHMARK(WorkCostCanonicalSum)->Arg(4)->Arg(16)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

