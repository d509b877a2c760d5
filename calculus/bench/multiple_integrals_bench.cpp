// Everyday multiple integrals, textbook roots on a face among them, solved
// whole (procedure and check) on a warm thread, with the steps each counts, and the search of a box for narrow
// peaks on its own beside what it is charged: a step should cost about as
// much as the runtime's arithmetic operation (ns_per_step near 37).
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "procedures/multivariable/box_mass.h"
#include "procedures/steps.h"
#include "py/work_budget.h"
#include "solve_bench.h"

namespace {

struct Case {
  const char* label;
  const char* request;
};

const Case kSolves[] = {
    {"rectangle x*y", R"j({"key":"double_integral_rectangle","inputs":{"f":"x*y","a":0,"b":2,"c":0,"d":3}})j"},
    {"rectangle sin(x)*cos(y)",
     R"j({"key":"double_integral_rectangle","inputs":{"f":"sin(x)*cos(y)","a":0,"b":3.141592653589793,"c":0,"d":1.5707963267948966}})j"},
    {"rectangle exp(-x^2-y^2)",
     R"j({"key":"double_integral_rectangle","inputs":{"f":"exp(-x^2-y^2)","a":0,"b":1,"c":0,"d":1}})j"},
    {"rectangle sin(x*y)", R"j({"key":"double_integral_rectangle","inputs":{"f":"sin(x*y)","a":0,"b":1,"c":0,"d":1}})j"},
    {"rectangle log(1+x+y)",
     R"j({"key":"double_integral_rectangle","inputs":{"f":"log(1+x+y)","a":0,"b":1,"c":0,"d":1}})j"},
    {"region x*y", R"j({"key":"double_integral_region","inputs":{"f":"x*y","a":0,"b":1,"g1":"x^2","g2":"x"}})j"},
    {"region sin(y)",
     R"j({"key":"double_integral_region","inputs":{"f":"sin(y)","a":0,"b":3.141592653589793,"g1":"0","g2":"x"}})j"},
    {"box x*y*z",
     R"j({"key":"triple_integral_box","inputs":{"f":"x*y*z","x0":0,"x1":1,"y0":0,"y1":2,"z0":0,"z1":3}})j"},
    {"box exp(x+y+z)",
     R"j({"key":"triple_integral_box","inputs":{"f":"exp(x+y+z)","x0":0,"x1":1,"y0":0,"y1":1,"z0":0,"z1":1}})j"},
    {"box sin(x*y*z)",
     R"j({"key":"triple_integral_box","inputs":{"f":"sin(x*y*z)","x0":0,"x1":1,"y0":0,"y1":1,"z0":0,"z1":1}})j"},
    {"surface x*y", R"j({"key":"surface_area_graph","inputs":{"f":"x*y","a":0,"b":1,"c":0,"d":1}})j"},
    {"surface sqrt(4-x^2-y^2)",
     R"j({"key":"surface_area_graph","inputs":{"f":"sqrt(4-x^2-y^2)","a":0,"b":1,"c":0,"d":1}})j"},
    {"green sin(y), cos(x)",
     R"j({"key":"greens_theorem","inputs":{"P":"sin(y)","Q":"cos(x)","a":0,"b":1,"c":0,"d":1}})j"},
    {"divergence x^2, y*z, exp(z)",
     R"j({"key":"divergence_theorem_box","inputs":{"P":"x^2","Q":"y*z","R":"exp(z)","x0":0,"x1":1,"y0":0,"y1":1,"z0":0,"z1":1}})j"},
    // Own orders that do not settle, then the rectangle's roads.
    {"surface sin(5x), on the rectangle's roads",
     R"j({"key":"surface_area_graph","inputs":{"f":"sin(5*x)","a":0,"b":3,"c":0,"d":1}})j"},
    {"green ridge x*exp(-1e4*(x-y)^2), on the rectangle's roads",
     R"j({"key":"greens_theorem","inputs":{"P":"0","Q":"x*exp(-10000*(x-y)^2)","a":0,"b":1,"c":0,"d":1}})j"},
    // Roots on a face, stretched away, times smooth factors.
    {"rectangle sqrt(x*y)", R"j({"key":"double_integral_rectangle","inputs":{"f":"sqrt(x*y)","a":0,"b":1,"c":0,"d":1}})j"},
    {"rectangle sqrt(x)*sin(5*y)",
     R"j({"key":"double_integral_rectangle","inputs":{"f":"sqrt(x)*sin(5*y)","a":0,"b":1,"c":0,"d":1}})j"},
    {"box x^(3/2)*sqrt(y)*z",
     R"j({"key":"triple_integral_box","inputs":{"f":"x^(3/2)*sqrt(y)*z","x0":0,"x1":1,"y0":0,"y1":1,"z0":0,"z1":1}})j"},
    {"region sqrt(y)", R"j({"key":"double_integral_region","inputs":{"f":"sqrt(y)","a":0,"b":1,"g1":"0","g2":"x"}})j"},
    {"box sqrt(x*y*z)",
     R"j({"key":"triple_integral_box","inputs":{"f":"sqrt(x*y*z)","x0":0,"x1":1,"y0":0,"y1":1,"z0":0,"z1":1}})j"},
};

// ns per step of the loop's solves, and the steps of one.
void report_steps(benchmark::State& state, uint64_t steps) {
  state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
  state.counters["ns_per_step"] = benchmark::Counter(double(steps) * 1e-9, benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}

void BM_EverydayMultipleIntegral(benchmark::State& state) {
  const Case& c = kSolves[state.range(0)];
  state.SetLabel(c.label);
  const uint64_t before = ko::work_budget().counter;
  if (!ko::calculus::bench::time_solves(state, c.request)) return;
  // time_solves solves once before its loop.
  report_steps(state, (ko::work_budget().counter - before) / (state.iterations() + 1) * state.iterations());
}
BENCHMARK(BM_EverydayMultipleIntegral)->DenseRange(0, std::size(kSolves) - 1)->Unit(benchmark::kMicrosecond);

struct Search {
  const char* label;
  const char* f;
  std::vector<std::pair<double, double>> sides;
};

const Search kSearches[] = {
    {"exp(x+y), balls bound its slope", "exp(x+y)", {{0, 1}, {0, 1}}},
    {"sin(x)*cos(y), one axis each", "sin(x)*cos(y)", {{0, 3}, {0, 1.5}}},
    {"sin(x*y), a grid of two axes", "sin(x*y)", {{0, 1}, {0, 1}}},
    {"sin(x*y*z), a grid of three axes", "sin(x*y*z)", {{0, 1}, {0, 1}, {0, 1}}},
    {"a narrow peak", "exp(-1000*((x-0.3)^2+(y-0.6)^2))", {{0, 1}, {0, 1}}},
};

void BM_NarrowPeakSearch(benchmark::State& state) {
  const Search& s = kSearches[state.range(0)];
  state.SetLabel(s.label);
  const std::vector<std::string> vars = s.sides.size() == 3 ? std::vector<std::string>{"x", "y", "z"}
                                                             : std::vector<std::string>{"x", "y"};
  std::vector<ko::PyObj> names;
  for (const std::string& v : vars) names.push_back(ko::py_str_new(v));
  ko::Result<ko::PyObj> e = ko::calculus::steps::parse(ko::py_str_new(s.f), ko::py_tuple_new(std::move(names)));
  if (!e.ok()) {
    state.SkipWithError("parse");
    return;
  }
  // Two boxes in turn, a part in a billion apart: a search remembers the
  // parts of the last box it was asked of, as the check's search of the
  // same box takes them.
  std::vector<std::pair<double, double>> other = s.sides;
  for (auto& [lo, hi] : other) hi += (hi - lo) * 1e-9;
  const uint64_t before = ko::work_budget().counter;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(ko::calculus::mass_cuts(*e, vars, flip ? s.sides : other, ko::calculus::MassSearch::Rule));
  }
  report_steps(state, ko::work_budget().counter - before);
}
BENCHMARK(BM_NarrowPeakSearch)->DenseRange(0, std::size(kSearches) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
