// The worked examples of the capabilities (the integrals and the
// multivariable ones, whose tests count their work) solved whole on a warm
// thread: each should take a few milliseconds at most.
#include <benchmark/benchmark.h>

#include <iterator>

#include "solve_bench.h"

namespace {

const char* const kWorkedExamples[] = {
    R"j({"key":"definite_integral","inputs":{"f":"x^2","a":"0","b":"3"}})j",
    R"j({"key":"average_value","inputs":{"f":"x^2","a":"0","b":"3"}})j",
    R"j({"key":"disk_volume","inputs":{"f":"x^2","a":"0","b":"1"}})j",
    R"j({"key":"polar_area","inputs":{"r":"1 + cos(theta)","al":"0","be":"6.283185307179586"}})j",
    R"j({"key":"arc_length","inputs":{"f":"cosh(x)","a":"0","b":"1"}})j",
    R"j({"key":"improper_integral","inputs":{"f":"exp(-x)","a":"0"}})j",
    R"j({"key":"surface_area_revolution","inputs":{"f":"x","a":"0","b":"1"}})j",
    R"j({"key":"area_between_curves","inputs":{"f":"x^2","g":"x","a":"0","b":"2"}})j",
    R"j({"key":"area_enclosed_curves","inputs":{"f":"x^2","g":"x"}})j",
    R"j({"key":"washer_volume","inputs":{"f":"x + 2","g":"1","a":"0","b":"1"}})j",
    R"j({"key":"shell_volume","inputs":{"f":"x^2","a":"0","b":"2"}})j",
    R"j({"key":"centroid_region","inputs":{"f":"x^2","a":"0","b":"1"}})j",
    R"j({"key":"parametric_arc_length","inputs":{"xt":"cos(t)","yt":"sin(t)","t0":"0","t1":"3.14159"}})j",
    R"j({"key":"line_integral_scalar","inputs":{"f":"x + y","xt":"t","yt":"t","t0":"0","t1":"1"}})j",
    R"j({"key":"line_integral_vector","inputs":{"P":"-y","Q":"x","xt":"cos(t)","yt":"sin(t)","t0":"0","t1":"6.28319"}})j",
    R"j({"key":"parametric_slope","inputs":{"xt":"t^2","yt":"t^3","t0":"1"}})j",
    R"j({"key":"partial_derivative","inputs":{"f":"x^2*y + y^3","var":"x","p":[1,2]}})j",
    R"j({"key":"double_integral_rectangle","inputs":{"f":"x*y","a":0,"b":2,"c":0,"d":3}})j",
    R"j({"key":"double_integral_region","inputs":{"f":"x*y","a":0,"b":1,"g1":"x^2","g2":"x"}})j",
    R"j({"key":"triple_integral_box","inputs":{"f":"x*y*z","x0":0,"x1":1,"y0":0,"y1":2,"z0":0,"z1":3}})j",
    R"j({"key":"surface_area_graph","inputs":{"f":"x + y","a":0,"b":1,"c":0,"d":1}})j",
    R"j({"key":"greens_theorem","inputs":{"P":"-y","Q":"x","a":0,"b":1,"c":0,"d":2}})j",
    R"j({"key":"divergence_theorem_box","inputs":{"P":"x^2","Q":"y^2","R":"z^2","x0":0,"x1":1,"y0":0,"y1":1,"z0":0,"z1":1}})j",
    R"j({"key":"hessian_classification","inputs":{"f":"x^2 + 3y^2 - 2x","p":[1,0]}})j",
    R"j({"key":"gradient","inputs":{"f":"x^2 + y^2","p":[1,2]}})j",
    R"j({"key":"directional_derivative","inputs":{"f":"x^2*y","p":[1,2],"u":[3,4]}})j",
    R"j({"key":"tangent_plane","inputs":{"f":"x^2 + y^2","p":[1,2]}})j",
    R"j({"key":"laplacian","inputs":{"f":"x^2 + y^2","p":[1,1]}})j",
    R"j({"key":"divergence","inputs":{"P":"x*y","Q":"y*z","R":"x*z","p":[1,2,3]}})j",
    R"j({"key":"curl","inputs":{"P":"x*y","Q":"y*z","R":"z*x","p":[1,2,3]}})j",
    R"j({"key":"jacobian_determinant","inputs":{"xu":"u*cos(v)","yv":"u*sin(v)","p":[2,0.5]}})j",
};

void BM_WorkedExample(benchmark::State& state) {
  const char* request = kWorkedExamples[state.range(0)];
  state.SetLabel(request);
  ko::calculus::bench::time_solves(state, request);
}
BENCHMARK(BM_WorkedExample)->DenseRange(0, int(std::size(kWorkedExamples)) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
