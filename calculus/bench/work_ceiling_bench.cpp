// Whole solves of costly work (double evaluation of deep expression chains
// on intervals a few doubles wide, big floats at thousands of bits,
// functions that are hard to round, exact polynomials of high degree with
// long coefficients), each against the time it must stay
// within: whatever its work is made of, a request answers within its bound
// or reaches the work ceiling and is refused in about a second. A run over
// its bound is reported as an error; the counters show the steps the solve
// counted and what a step cost.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "engine/solve_json.h"
#include "lib/calculus_model.h"
#include "py/work_budget.h"

namespace {

struct Case {
  const char* label;
  std::string request;
  double bound_ms;  // CPU time
};

std::string nested(const char* outer, const char* inner, int pairs, const char* x) {
  std::string e = x;
  for (int i = 0; i < pairs; ++i) e = std::string(outer) + "(" + inner + (*inner ? "(" : "") + e + (*inner ? "))" : ")");
  return e;
}

const char* const kRemovableSum =
    "(sin(x-0.1)/(x-0.1)+sin(x-0.2)/(x-0.2)+sin(x-0.3)/(x-0.3)+sin(x-0.4)/(x-0.4)+sin(x-0.5)/(x-0.5)+"
    "sin(x-0.6)/(x-0.6)+sin(x-0.7)/(x-0.7)+sin(x-0.8)/(x-0.8)+sin(x-0.9)/(x-0.9))";

std::string graph_request(const char* key, const std::string& f, const char* a, const char* b) {
  return std::string(R"j({"key":")j") + key + R"j(","inputs":{"f":")j" + f + R"j(","a":")j" + a + R"j(","b":")j" + b +
         R"j("}})j";
}

std::string greens_request(const char* P, const char* Q, const char* lo, const char* hi) {
  return std::string(R"j({"key":"greens_theorem","inputs":{"P":")j") + P + R"j(","Q":")j" + Q + R"j(","a":)j" + lo +
         R"j(,"b":)j" + hi + R"j(,"c":)j" + lo + R"j(,"d":)j" + hi + "}}";
}

// `head` n times around 1e300 times the variable, closed by n "))".
std::string noisy_nest(int n, const std::string& head, const char* var) {
  std::string e;
  for (int i = 0; i < n; ++i) e += head;
  e += std::string("1e300*") + var;
  for (int i = 0; i < n; ++i) e += "))";
  return e;
}
std::string nest16(const char* var) { return noisy_nest(16, "1/(2+sin(", var); }
std::string sampled_nest6(const char* var) {
  return noisy_nest(6, std::string("1/(3/2+cos(1e300*") + var + ")/2+sin(", var);
}
std::string line_request(std::string (*nested)(const char*)) {
  return R"j({"key":"line_integral_vector","inputs":{"P":")j" + nested("x") + R"j(","Q":")j" + nested("y") +
         R"j(","xt":")j" + nested("t") + R"j(","yt":")j" + nested("t") + R"j(","t0":"0","t1":"1"}})j";
}
std::string thin_region_request(const char* f, const char* a) {
  return std::string(R"j({"key":"double_integral_region","inputs":{"f":")j") + f + R"j(","a":)j" + a +
         R"j(,"b":1e-300,"g1":"x","g2":"tan(x)"}})j";
}

const Case kCases[] = {
    {"arc length of 16 nested roots on one double", graph_request("arc_length", nested("sqrt", "", 16, "x"), "0.5", "0.5000000000000001"),
     1500},
    {"arc length of 15 cosh(sqrt) near 1e-300", graph_request("arc_length", nested("cosh", "sqrt", 15, "x"), "1e-300", "1e-299"),
     1500},
    {"surface of 15 cosh(sqrt) near 1e-300",
     graph_request("surface_area_revolution", nested("cosh", "sqrt", 15, "x"), "1e-300", "1e-299"), 1500},
    {"arc length of 15 sqrt(cosh) near 1e-300", graph_request("arc_length", nested("sqrt", "cosh", 15, "x"), "1e-300", "1e-299"),
     1500},
    {"arc length of 15 cosh(log) on 1e-10", graph_request("arc_length", nested("cosh", "log", 15, "x"), "0.5", "0.5000000001"),
     1500},
    {"surface of 4 cosh(log) at 1e10 (answers)",
     graph_request("surface_area_revolution", nested("cosh", "log", 4, "x"), "10000000000.0", "10000000000.000002"), 1500},
    {"integral of four 1/(1 - cos(kx)) near 1e-150",
     graph_request("definite_integral", "1/(1 - cos(x)) + 1/(1 - cos(2*x)) + 1/(1 - cos(3*x)) + 1/(1 - cos(4*x))", "1e-150",
                   "2e-150"),
     1500},
    {"integral of 1/(1 - cos(x)) near 1e-150 (answers)", graph_request("definite_integral", "1/(1 - cos(x))", "1e-150", "2e-150"),
     1500},
    {"surface of sin on [0, 56536]", graph_request("surface_area_revolution", "sin(x)", "0", "56536"), 1500},
    {"taylor of exp(x)(cosh^2 - sinh^2) at 10000 (2^15 bits)",
     R"j({"key":"taylor_polynomial","inputs":{"f":"exp(x)*(cosh(x)^2 - sinh(x)^2)","a":"10000","n":"12","x1":"10000.5"}})j",
     1000},
    // Exact polynomial work: a degree of 4096 with coefficients of thousands
    // of bits, priced by the sizes of its integers, or refused at once where
    // the expression shows a degree past the limit of exact real roots.
    {"critical points of ((x+16)^64+1)^64", R"j({"key":"critical_points_classify","inputs":{"f":"((x+16)^64+1)^64"}})j",
     1500},
    {"critical points of ((x+32768)^64+1)^64",
     R"j({"key":"critical_points_classify","inputs":{"f":"((x+32768)^64+1)^64"}})j", 1500},
    {"inflection points of ((x+16)^64+1)^64", R"j({"key":"inflection_points","inputs":{"f":"((x+16)^64+1)^64"}})j",
     1500},
    {"area enclosed by ((x+32768)^64+1)^64 and x",
     R"j({"key":"area_enclosed_curves","inputs":{"f":"((x+32768)^64+1)^64","g":"x"}})j", 1500},
    {"area between ((x+32768)^64+1)^64 and x (degree refused)",
     R"j({"key":"area_between_curves","inputs":{"f":"((x+32768)^64+1)^64","g":"x","a":"0","b":"2"}})j", 100},
    {"extrema of ((x+16)^64+1)^64 on [0, 2] (degree refused)",
     graph_request("extrema_on_interval", "((x+16)^64+1)^64", "0", "2"), 100},
    {"mean value theorem of ((x+32768)^64+1)^64 (degree refused)",
     graph_request("mean_value_theorem", "((x+32768)^64+1)^64", "0", "2"), 100},
    {"series of ((n+16)^64+1)^64", R"j({"key":"series_sum","inputs":{"a":"((n+16)^64+1)^64","k":"1"}})j", 1500},
    {"series of 1/(((n+32768)^64+1)^64)", R"j({"key":"series_sum","inputs":{"a":"1/(((n+32768)^64+1)^64)","k":"1"}})j",
     1500},
    {"series of 1 over sixteen nested squares (degree refused)",
     R"j({"key":"series_sum","inputs":{"a":"1/(((((((((((((((((n+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)^2+1)","k":"1"}})j",
     100},
    {"mean value theorem of (x^64 - 2)^8 on [0, 2] (roots bisected past 2000 bits)",
     graph_request("mean_value_theorem", "(x^64 - 2)^8", "0", "2"), 1500},
    // Removable points: each zero of a denominator looked at along rays in
    // balls, whose leaves, balls and rationals count their work.
    {"box of nine removable points times z (answers)",
     R"j({"key":"triple_integral_box","inputs":{"f":")j" + std::string(kRemovableSum) + R"j(*z","x0":0,"x1":1,"y0":0,"y1":1,"z0":0,"z1":1}})j",
     1000},
    {"flux of nine removable points and a long product over [0, pi/2]^3",
     R"j({"key":"divergence_theorem_box","inputs":{"P":")j" + std::string(kRemovableSum) +
         R"j(*z","Q":"y","R":"cos(z-x/3)*cos(z-z/4)*exp(y/3)*(2+sin(4*z))*cos(z-z/7)*cos(y-x/8)*(x+7)*exp(x/8)*(1+z*x/10)*(2+sin(10*x))","x0":0,"x1":1.5707963267948966,"y0":0,"y1":1.5707963267948966,"z0":0,"z1":1.5707963267948966}})j",
     1500},
    {"circulation of nine removable points over [-1e6, 1e6]^2",
     R"j({"key":"greens_theorem","inputs":{"P":")j" + std::string(kRemovableSum) +
         R"j(*y","Q":"x","a":-1000000.0,"b":1000000.0,"c":-1000000.0,"d":1000000.0}})j",
     1500},
    // A logarithm of 1 + xyz near 1e-900 at 4215 bits, hard to round.
    {"box of log(1 + xyz) - xyz over [0, 1e-300]^3",
     R"j({"key":"triple_integral_box","inputs":{"f":"log(1+x*y*z) - x*y*z","x0":0,"x1":1e-300,"y0":0,"y1":1e-300,"z0":0,"z1":1e-300}})j",
     1500},
    // Sines of arguments near 1e-300 at some 4100 bits, which cancel.
    {"mean of sin(sin(sin(sin x)))^2 + cos(...)^2 - 1 over [1e-300, 3e-300]",
     graph_request("average_value", "sin(sin(sin(sin(x))))^2+cos(sin(sin(sin(x))))^2-1", "1e-300", "3e-300"), 1500},
    // Loops whose rounds grow with an input's value: each counts its work
    // (the steps are asserted by the work-ceiling test), and these are their
    // times. P of a gamma below the doubles from its prefactor's logarithm.
    {"regularized gamma P(1e6, 5e5) below the doubles",
     R"j({"key":"regularized_gamma","inputs":{"a":"1e6","x":"5e5"}})j", 500},
    {"regularized gamma P(1e7, 5e6) below the doubles",
     R"j({"key":"regularized_gamma","inputs":{"a":"1e7","x":"5e6"}})j", 500},
    // Where MPFR's incomplete gamma is slow: a tiny a, and x in the
    // thousands against a smaller a.
    {"regularized gamma at a = 1e-10000, x = 3",
     R"j({"key":"regularized_gamma","inputs":{"a":"1e-10000","x":"3"}})j", 100},
    {"regularized gamma at a = 3.7e-5000, x = 0.999",
     R"j({"key":"regularized_gamma","inputs":{"a":"3.7e-5000","x":"0.999"}})j", 100},
    {"regularized gamma at a = 0.5, x = 9999",
     R"j({"key":"regularized_gamma","inputs":{"a":"0.5","x":"9999"}})j", 100},
    // A polynomial curl over a square of 1e100, read as a polynomial from its
    // tree (its coefficients as it stands took 77 s at the 30th power).
    {"circulation of (x+y+1)^30 y, (x-y+1)^30 x over [-1e100, 1e100]^2 (answers)",
     greens_request("(x+y+1)^30*y", "(x-y+1)^30*x", "-1e+100", "1e+100"), 1000},
    {"circulation of (x+y+1)^50 y, (x-y+1)^50 x over [-1e100, 1e100]^2",
     greens_request("(x+y+1)^50*y", "(x-y+1)^50*x", "-1e+100", "1e+100"), 1000},
    // Real powers of bases within 1e-300 of 1 at some 1100 bits.
    {"circulation of sqrt(1+y), sqrt(1+x) over a rectangle near 1e-300",
     R"j({"key":"greens_theorem","inputs":{"P":"sqrt(1+y)","Q":"sqrt(1+x)","a":1e-300,"b":3e-300,"c":1e-300,"d":4e-300}})j",
     1500},
    {"circulation of sqrt(1+y), sqrt(1+x) over a square near 1e-300 (answers)",
     greens_request("sqrt(1+y)", "sqrt(1+x)", "1e-300", "3e-300"), 100},
    // Zeros by an identity the sums keep only as rounding: one ball of the
    // constant, not a climb through every bit.
    {"integral of atan(x) + atan(1/x) - pi/2 over [1, 3] (answers 0)",
     graph_request("definite_integral", "atan(x) + atan(1/x) - pi/2", "1", "3"), 300},
    {"trapezoid rule of log(2x) - log(2) - log(x) over [1, 2] (answers 0)",
     R"j({"key":"trapezoid_rule","inputs":{"f":"log(2*x) - log(2) - log(x)","a":1,"b":2,"n":10}})j", 300},
    {"circulation of 0, x (log(y^2) - 2 log(y)) (answers 0)",
     R"j({"key":"greens_theorem","inputs":{"P":"0","Q":"x*(log(y^2) - 2 log(y))","a":0,"b":1,"c":0.5,"d":2}})j", 100},
    {"box of (1+x)^(1/3) - 1 near 1e-300",
     R"j({"key":"triple_integral_box","inputs":{"f":"(1+x)^(1/3) - 1","x0":1e-300,"x1":3e-300,"y0":0,"y1":1,"z0":0,"z1":1}})j",
     1500},
    {"surface of (1+x)^(1/3) + (1+x)^(1/5) - 2 near 1e-300",
     graph_request("surface_area_revolution", "(1+x)^(1/3) + (1+x)^(1/5) - 2", "1e-300", "3e-300"), 1500},
    // An exact polynomial integral whose terms' fractions have thousands of digits.
    {"box of (x+y+z+1)^40 near 1e-300",
     R"j({"key":"triple_integral_box","inputs":{"f":"(x+y+z+1)^40","x0":1e-300,"x1":2e-300,"y0":0,"y1":1,"z0":-1e-300,"z1":1e-300}})j",
     1500},
    // Tangents and sines of 2^-1000 at some 3000 bits, hard to round.
    {"region of log(1+y) between x and tan x near 1e-300", thin_region_request("log(1+y)", "0"), 1500},
    {"region of e^y - 1 between x and tan x near 1e-300", thin_region_request("exp(y)-1", "-1e-300"), 1500},
    // Continuity checks of nested denominators, each sample counted.
    {"arc length of sixteen nested 1/(2 + sin(1e300 x))",
     graph_request("arc_length", nest16("x"), "0", "1"), 1500},
    {"line integral of sixteen nested 1/(2 + sin(1e300 x))", line_request(nest16), 1500},
    {"line integral of six nested denominators the form does not decide", line_request(sampled_nest6), 1500},
    // Wide boxes of oscillating products, refused where no order settles:
    // their cells and the reductions of their wide sine arguments counted.
    {"box of sin(xyz) over [-1000, 1000]^3",
     R"j({"key":"triple_integral_box","inputs":{"f":"sin(x*y*z)","x0":-1000,"x1":1000,"y0":-1000,"y1":1000,"z0":-1000,"z1":1000}})j",
     1500},
    {"box of cos(xyz) over [-300, 300]^3",
     R"j({"key":"triple_integral_box","inputs":{"f":"cos(x*y*z)","x0":-300,"x1":300,"y0":-300,"y1":300,"z0":-300,"z1":300}})j",
     1500},
    {"box of sin(sin(sin(sin(xyz)))) over [-1e6, 1e6]^3",
     R"j({"key":"triple_integral_box","inputs":{"f":"sin(sin(sin(sin(x*y*z))))","x0":-1e6,"x1":1e6,"y0":-1e6,"y1":1e6,"z0":-1e6,"z1":1e6}})j",
     1500},
    {"flux of (sin(xyz), y, z) over [-1000, 1000]^3",
     R"j({"key":"divergence_theorem_box","inputs":{"P":"sin(x*y*z)","Q":"y","R":"z","x0":-1000,"x1":1000,"y0":-1000,"y1":1000,"z0":-1000,"z1":1000}})j",
     1500},
};

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void BM_SolveWithinItsBound(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const ko::ModelPack& pack = ko::calculus::calculus_model();
  double spent_ms = 0;
  uint64_t steps = 0;
  for (auto _ : state) {
    const uint64_t before = ko::work_budget().counter;
    const double start = cpu_ms();
    benchmark::DoNotOptimize(ko::solve_json(pack, c.request));
    spent_ms += cpu_ms() - start;
    steps += ko::work_budget().counter - before;
  }
  const double per_solve_ms = spent_ms / double(state.iterations());
  state.SetLabel(c.label);
  state.counters["bound_ms"] = c.bound_ms;
  state.counters["steps"] = double(steps) / double(state.iterations());
  state.counters["ns_per_step"] = spent_ms * 1e6 / double(steps);
  if (per_solve_ms > c.bound_ms) state.SkipWithError(("over its bound: " + std::to_string(per_solve_ms) + " ms").c_str());
}
BENCHMARK(BM_SolveWithinItsBound)->DenseRange(0, std::size(kCases) - 1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
