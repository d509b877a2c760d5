// Building, canonicalising and printing typical symbolic expressions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/expr.h"
#include "sym/read/grammar.h"
#include "sym/subs_expand.h"

using namespace ko::sym;

namespace {

// x**2*exp(x)*sin(3*x), built the way a reader builds it.
Expr typical_product(const Expr& x) {
  Expr sq = sym_canonical_power(x, sym_integer(2L));
  Expr e = sym_apply_func(FuncKind::Exp, x);
  Expr s = sym_apply_func(FuncKind::Sin, sym_mul2(sym_integer(3L), x));
  return sym_mul2(sym_mul2(std::move(sq), std::move(e)), std::move(s));
}

// The terms of sum_{k=0}^{n-1} (k+1)*x**k, each present twice, shuffled.
std::vector<Expr> polynomial_terms(const Expr& x, int n) {
  std::vector<Expr> terms;
  for (int rep = 0; rep < 2; ++rep)
    for (int k = 0; k < n; ++k)
      terms.push_back(sym_mul2(sym_integer(long(k + 1)), sym_canonical_power(x, sym_integer(long(k)))));
  std::mt19937 rng(7);
  std::shuffle(terms.begin(), terms.end(), rng);
  return terms;
}

void BM_BuildTypicalProduct(benchmark::State& state) {
  Expr x = sym_symbol("x");
  for (auto _ : state) benchmark::DoNotOptimize(typical_product(x));
}
BENCHMARK(BM_BuildTypicalProduct);

void BM_BuildQuotientOfSums(benchmark::State& state) {
  // (x**2 - 2*x + 1)/(x + 2) - sqrt(x)/3
  Expr x = sym_symbol("x");
  for (auto _ : state) {
    Expr num = sym_canonical_sum({sym_canonical_power(x, sym_integer(2L)), sym_mul2(sym_integer(-2L), x), sym_one()});
    Expr q = sym_div(std::move(num), sym_add2(x, sym_integer(2L)));
    benchmark::DoNotOptimize(sym_sub(std::move(q), sym_div(sym_sqrt(x), sym_integer(3L))));
  }
}
BENCHMARK(BM_BuildQuotientOfSums);

void BM_CanonicalSumPolynomial(benchmark::State& state) {
  Expr x = sym_symbol("x");
  std::vector<Expr> terms = polynomial_terms(x, int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sym_canonical_sum(terms));
  state.SetItemsProcessed(state.iterations() * int64_t(terms.size()));
}
BENCHMARK(BM_CanonicalSumPolynomial)->Arg(8)->Arg(64);

void BM_CanonicalProductMerging(benchmark::State& state) {
  // x*y*z*x**2*exp(x)*exp(-x)*sin(x)*y**(1/2)*3*(1/2)*z**-1*x
  Expr x = sym_symbol("x"), y = sym_symbol("y"), z = sym_symbol("z");
  std::vector<Expr> items = {x,
                             y,
                             z,
                             sym_canonical_power(x, sym_integer(2L)),
                             sym_apply_func(FuncKind::Exp, x),
                             sym_apply_func(FuncKind::Exp, sym_neg(x)),
                             sym_apply_func(FuncKind::Sin, x),
                             sym_sqrt(y),
                             sym_integer(3L),
                             sym_half(),
                             sym_canonical_power(z, sym_minus_one()),
                             x};
  for (auto _ : state) benchmark::DoNotOptimize(sym_canonical_product(items));
}
BENCHMARK(BM_CanonicalProductMerging);

void BM_RationalRoots(benchmark::State& state) {
  // sqrt(3/2), 12**(1/2), 72**(1/3): trial division over the small primes.
  for (auto _ : state) {
    benchmark::DoNotOptimize(sym_sqrt(sym_fraction(3, 2)));
    benchmark::DoNotOptimize(sym_sqrt(sym_integer(12L)));
    benchmark::DoNotOptimize(sym_canonical_power(sym_integer(72L), sym_fraction(1, 3)));
  }
}
BENCHMARK(BM_RationalRoots);

void BM_RootOfLargeInteger(benchmark::State& state) {
  // A 200-digit square-free-ish integer runs the full trial-factor bound.
  mpz_class n("10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
              "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000007");
  Expr e = sym_integer(n);
  for (auto _ : state) benchmark::DoNotOptimize(sym_sqrt(e));
}
BENCHMARK(BM_RootOfLargeInteger);

void BM_ExactTrigValues(benchmark::State& state) {
  Expr pi6 = sym_div(sym_pi(), sym_integer(6L)), pi4 = sym_div(sym_pi(), sym_integer(4L));
  Expr x = sym_symbol("x");
  for (auto _ : state) {
    benchmark::DoNotOptimize(sym_apply_func(FuncKind::Sin, pi6));
    benchmark::DoNotOptimize(sym_apply_func(FuncKind::Tan, pi4));
    benchmark::DoNotOptimize(sym_apply_func(FuncKind::Cos, sym_neg(x)));
  }
}
BENCHMARK(BM_ExactTrigValues);

// (x + 2y + 3z + 1)^n multiplied out and its coefficients in x gathered:
// the exact path of a polynomial triple integral.
void BM_ExpandPowerAndCoefficients(benchmark::State& state) {
  Expr x = sym_symbol("x"), y = sym_symbol("y"), z = sym_symbol("z");
  Expr base = sym_canonical_sum({x, sym_mul2(sym_integer(2L), y), sym_mul2(sym_integer(3L), z), sym_one()});
  Expr p = sym_canonical_power(base, sym_integer(long(state.range(0))));
  for (auto _ : state) {
    auto ex = sym_expand(p);
    benchmark::DoNotOptimize(sym_coeffs(*ex, "x"));
  }
}
BENCHMARK(BM_ExpandPowerAndCoefficients)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// The coefficients in x of the curl n (x - y + 1)^(n-1) x + (x - y + 1)^n -
// n (x + y + 1)^(n-1) y - (x + y + 1)^n as it stands, whose sums compare
// shared subtrees node by node: at n = 30 refused at a ceiling of 30
// million steps, which should take about a second.
void BM_CoefficientsOfDeepSumsAtTheCeiling(benchmark::State& state) {
  const long n = state.range(0);
  Expr x = sym_symbol("x"), y = sym_symbol("y");
  Expr u = sym_canonical_sum({x, sym_mul2(sym_integer(-1L), y), sym_one()});
  Expr v = sym_canonical_sum({x, y, sym_one()});
  auto pow = [](const Expr& b, long k) { return sym_canonical_power(b, sym_integer(k)); };
  Expr curl = sym_canonical_sum({sym_mul2(sym_mul2(sym_integer(n), pow(u, n - 1)), x), pow(u, n),
                                 sym_mul2(sym_mul2(sym_integer(-n), pow(v, n - 1)), y),
                                 sym_mul2(sym_integer(-1L), pow(v, n))});
  for (auto _ : state) {
    ko::WorkLimitGuard ceiling(30'000'000);
    benchmark::DoNotOptimize(sym_coeffs(curl, "x"));
  }
}
BENCHMARK(BM_CoefficientsOfDeepSumsAtTheCeiling)->Arg(16)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_PrintTypicalProduct(benchmark::State& state) {
  Expr e = typical_product(sym_symbol("x"));
  for (auto _ : state) benchmark::DoNotOptimize(sym_to_str(e));
}
BENCHMARK(BM_PrintTypicalProduct);

void BM_PrintPolynomial(benchmark::State& state) {
  Expr x = sym_symbol("x");
  Expr p = sym_canonical_sum(polynomial_terms(x, int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(sym_to_str(p));
}
BENCHMARK(BM_PrintPolynomial)->Arg(8)->Arg(64);

void BM_PrintQuotient(benchmark::State& state) {
  Expr x = sym_symbol("x");
  Expr q = sym_div(sym_mul2(sym_integer(3L), sym_add2(x, sym_one())),
                   sym_mul2(sym_integer(2L), sym_canonical_power(sym_add2(x, sym_integer(2L)), sym_integer(2L))));
  for (auto _ : state) benchmark::DoNotOptimize(sym_to_str(q));
}
BENCHMARK(BM_PrintQuotient);

void BM_ParseTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_tree("x**2*exp(x)*sin(3*x) + (x - 1)/(x + 2)"));
}
BENCHMARK(BM_ParseTree);

}  // namespace
