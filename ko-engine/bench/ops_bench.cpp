// The hottest operators of the value runtime: Int and Float arithmetic and
// comparison, and exact Fraction addition.
#include <benchmark/benchmark.h>

#include <vector>

#include "py/ops.h"
#include "py/value.h"

namespace {

using ko::PyObj;

template <class Op>
void run_binary(benchmark::State& state, const PyObj& a, const PyObj& b, Op op) {
  for (auto _ : state) {
    auto r = op(a, b);
    benchmark::DoNotOptimize(r);
  }
}

void BM_IntAdd(benchmark::State& s) { run_binary(s, PyObj::integer(123456), PyObj::integer(789), ko::py_add); }
void BM_IntMul(benchmark::State& s) { run_binary(s, PyObj::integer(123456), PyObj::integer(789), ko::py_mul); }
void BM_FloatAdd(benchmark::State& s) { run_binary(s, PyObj::flt(1.25), PyObj::flt(3.5), ko::py_add); }
void BM_FloatMul(benchmark::State& s) { run_binary(s, PyObj::flt(1.25), PyObj::flt(3.5), ko::py_mul); }
void BM_IntFloatAdd(benchmark::State& s) { run_binary(s, PyObj::integer(3), PyObj::flt(3.5), ko::py_add); }
void BM_FloatDiv(benchmark::State& s) { run_binary(s, PyObj::flt(1.25), PyObj::flt(3.5), ko::py_truediv); }
void BM_IntLt(benchmark::State& s) { run_binary(s, PyObj::integer(1), PyObj::integer(2), ko::py_lt); }
void BM_FloatLt(benchmark::State& s) { run_binary(s, PyObj::flt(1.5), PyObj::flt(2.5), ko::py_lt); }
void BM_IntFloatLe(benchmark::State& s) { run_binary(s, PyObj::integer(1), PyObj::flt(2.5), ko::py_le); }
void BM_IntEq(benchmark::State& s) { run_binary(s, PyObj::integer(7), PyObj::integer(7), ko::py_eq); }
void BM_FloatCmp(benchmark::State& s) { run_binary(s, PyObj::flt(1.5), PyObj::flt(2.5), ko::py_cmp); }
void BM_IntPow(benchmark::State& s) { run_binary(s, PyObj::integer(3), PyObj::integer(20), ko::py_pow); }
void BM_FractionAdd(benchmark::State& s) {
  run_binary(s, ko::py_fraction_new(mpq_class(1, 3)), ko::py_fraction_new(mpq_class(5, 7)), ko::py_add);
}
void BM_FractionMul(benchmark::State& s) {
  run_binary(s, ko::py_fraction_new(mpq_class(14, 3)), ko::py_fraction_new(mpq_class(9, 28)), ko::py_mul);
}
void BM_BigIntAdd(benchmark::State& s) {
  run_binary(s, ko::py_int_from_bigint(mpz_class(1) << 100), PyObj::integer(1), ko::py_add);
}

// Sorting 1000 Floats (the merge path).
void BM_SortFloats(benchmark::State& s) {
  std::vector<PyObj> base;
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 1000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    base.push_back(PyObj::flt(static_cast<double>(x % 100000)));
  }
  for (auto _ : s) {
    auto v = base;
    std::optional<ko::PyErr> err;
    ko::py_sort_values(v, &err);
    benchmark::DoNotOptimize(v.data());
  }
}

BENCHMARK(BM_IntAdd);
BENCHMARK(BM_IntMul);
BENCHMARK(BM_FloatAdd);
BENCHMARK(BM_FloatMul);
BENCHMARK(BM_IntFloatAdd);
BENCHMARK(BM_FloatDiv);
BENCHMARK(BM_IntLt);
BENCHMARK(BM_FloatLt);
BENCHMARK(BM_IntFloatLe);
BENCHMARK(BM_IntEq);
BENCHMARK(BM_FloatCmp);
BENCHMARK(BM_IntPow);
BENCHMARK(BM_FractionAdd);
BENCHMARK(BM_FractionMul);
BENCHMARK(BM_BigIntAdd);
BENCHMARK(BM_SortFloats);

}  // namespace
