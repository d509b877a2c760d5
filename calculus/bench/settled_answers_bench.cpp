// Whole solves (procedure and check) of answers whose terms cancel, settled
// in ball arithmetic or evaluated with the bits a cancellation takes, next
// to an ordinary request of the same capability on a warm thread: what the
// digits that survive a cancellation cost, and that the ordinary requests
// do not pay for them.
#include <benchmark/benchmark.h>

#include <iterator>

#include "solve_bench.h"

namespace {

struct Case {
  const char* label;
  const char* request;
};

const Case kCases[] = {
    {"laplacian x^2+y^2 (ordinary)", R"j({"key":"laplacian","inputs":{"f":"x^2 + y^2","p":"[1, 2]"}})j"},
    {"laplacian e^x cos y + x^2 at (40, 1)",
     R"j({"key":"laplacian","inputs":{"f":"exp(x)*cos(y) + x^2","p":"[40, 1]"}})j"},
    {"laplacian 1/r (a zero that does not cancel symbolically)",
     R"j({"key":"laplacian","inputs":{"f":"1/sqrt(x^2 + y^2 + z^2)","p":"[1, 2, 3]"}})j"},
    {"divergence (ordinary)", R"j({"key":"divergence","inputs":{"P":"x*y","Q":"y*z","R":"z*x","p":"[1, 2, 3]"}})j"},
    {"divergence at (40, 1, 0)",
     R"j({"key":"divergence","inputs":{"P":"exp(x)*cos(y)","Q":"-exp(x)*sin(y) + y","R":"z","p":"[40, 1, 0]"}})j"},
    {"curl (ordinary)", R"j({"key":"curl","inputs":{"P":"y","Q":"-x","R":"z","p":"[1, 2, 3]"}})j"},
    {"curl at (40, 1, 2)",
     R"j({"key":"curl","inputs":{"P":"exp(x)*sin(y)","Q":"exp(x)*cos(y) + x","R":"y*z","p":"[40, 1, 2]"}})j"},
    {"hessian x^2+3y^2-2x (ordinary)",
     R"j({"key":"hessian_classification","inputs":{"f":"x^2 + 3y^2 - 2x","p":"[1, 0]"}})j"},
    {"hessian with exp(30)",
     R"j({"key":"hessian_classification","inputs":{"f":"x^2 + y^2 + 0.5*exp(30)*(x - y)^2","p":"[0, 0]"}})j"},
    {"jacobian polar (ordinary)",
     R"j({"key":"jacobian_determinant","inputs":{"xu":"u*cos(v)","yv":"u*sin(v)","p":"[2, 0.5]"}})j"},
    {"jacobian u*v, u*v + 1e-8 v at (1000, 1000)",
     R"j({"key":"jacobian_determinant","inputs":{"xu":"u*v","yv":"u*v + 1e-8*v","p":"[1000, 1000]"}})j"},
    {"directional derivative (ordinary)",
     R"j({"key":"directional_derivative","inputs":{"f":"x^2*y","p":"[1, 2]","u":"[3, 4]"}})j"},
    {"directional derivative e^(x+y), u = (1, -0.99999999)",
     R"j({"key":"directional_derivative","inputs":{"f":"exp(x + y)","p":"[20, 0]","u":"[1, -0.99999999]"}})j"},
    {"tangent plane (ordinary)", R"j({"key":"tangent_plane","inputs":{"f":"x^2 + y^2","p":"[1, 2]"}})j"},
    {"linear approximation (ordinary)", R"j({"key":"linear_approximation","inputs":{"f":"sqrt(x)","a":"4","x1":"4.1"}})j"},
    {"linear approximation x^2, a = 1e8",
     R"j({"key":"linear_approximation","inputs":{"f":"x^2","a":"1e8","x1":"100000001"}})j"},
    {"average rate (ordinary)", R"j({"key":"average_rate_of_change","inputs":{"f":"x^2","a":"1","b":"3"}})j"},
    {"average rate e^x, 10 to 10.00000001",
     R"j({"key":"average_rate_of_change","inputs":{"f":"exp(x)","a":"10","b":"10.00000001"}})j"},
    {"normal line e^(-50 x^2) at 2.5", R"j({"key":"normal_line","inputs":{"f":"exp(-50*x^2)","a":"2.5"}})j"},
    {"limit asin at 0.9999999", R"j({"key":"limit_at_point","inputs":{"f":"asin(x)","a":"0.9999999"}})j"},
    {"regularized gamma (ordinary)", R"j({"key":"regularized_gamma","inputs":{"a":"2","x":"3"}})j"},
    {"regularized gamma a = x = 1e-30", R"j({"key":"regularized_gamma","inputs":{"a":"1e-30","x":"1e-30"}})j"},
    {"bessel J_0(1) (ordinary)", R"j({"key":"bessel_j","inputs":{"n":"0","x":"1"}})j"},
    {"bessel J_50(1)", R"j({"key":"bessel_j","inputs":{"n":"50","x":"1"}})j"},
    {"chebyshev T_3(0.5) (ordinary)", R"j({"key":"chebyshev_polynomial","inputs":{"n":"3","x":"0.5"}})j"},
    {"chebyshev T_500(0.999)", R"j({"key":"chebyshev_polynomial","inputs":{"n":"500","x":"0.999"}})j"},
    {"taylor exp about 20 at 20.000001",
     R"j({"key":"taylor_polynomial","inputs":{"f":"exp(x)","a":"20","n":"3","x1":"20.000001"}})j"},
    {"definite integral e^(-50x) on [1, 2]",
     R"j({"key":"definite_integral","inputs":{"f":"exp(-50*x)","a":"1","b":"2"}})j"},
    {"definite integral sin on [0, 2] (ordinary)",
     R"j({"key":"definite_integral","inputs":{"f":"sin(x)","a":"0","b":"2"}})j"},
    {"definite integral 1/(1 - cos x) on [1e-9, 2e-9]",
     R"j({"key":"definite_integral","inputs":{"f":"1/(1 - cos(x))","a":"1e-9","b":"2e-9"}})j"},
    {"parametric slope cos, sin at 1 (ordinary)",
     R"j({"key":"parametric_slope","inputs":{"xt":"cos(t)","yt":"sin(t)","t0":"1"}})j"},
    {"parametric slope t^2, tanh(t) at 40",
     R"j({"key":"parametric_slope","inputs":{"xt":"t^2","yt":"tanh(t)","t0":"40"}})j"},
    {"implicit x^3 + y^3 = 9 (ordinary)",
     R"j({"key":"implicit_derivative","inputs":{"F":"x^3 + y^3 = 9","p":"[1, 2]"}})j"},
    {"implicit tanh(x) + y = 1 at (30, 0)",
     R"j({"key":"implicit_derivative","inputs":{"F":"tanh(x) + y = 1","p":"[30, 0]"}})j"},
    {"numerical derivative sin (ordinary)",
     R"j({"key":"numerical_derivative","inputs":{"f":"sin(x)","a":"1","h":"0.01","method":"central"}})j"},
    {"numerical derivative 1 - tanh^2 at 40",
     R"j({"key":"numerical_derivative","inputs":{"f":"1 - tanh(x)^2","a":"40","h":"4.0","method":"central"}})j"},
    {"series 1/n^2 (ordinary)", R"j({"key":"series_sum","inputs":{"a":"1/n^2","k":"1"}})j"},
    {"series 1/n^1.01", R"j({"key":"series_sum","inputs":{"a":"1/n^1.01","k":"1"}})j"},
    {"double integral x*y (ordinary)",
     R"j({"key":"double_integral_rectangle","inputs":{"f":"x*y","a":"0","b":"1","c":"0","d":"2"}})j"},
    {"double integral 1/(1 + x^2 + y^2) on [-3, 3]^2",
     R"j({"key":"double_integral_rectangle","inputs":{"f":"1/(1 + x^2 + y^2)","a":"-3","b":"3","c":"-3","d":"3"}})j"},
    // Special functions at a typed decimal, enclosed to every digit shown.
    {"gamma at 4.5 (ordinary)", R"j({"key":"gamma_function","inputs":{"x":4.5}})j"},
    {"gamma at 0.1 typed", R"j({"key":"gamma_function","inputs":{"x":0.1}})j"},
    {"erf at 0.3 typed", R"j({"key":"error_function","inputs":{"x":0.3}})j"},
    {"zeta at 3 (ordinary)", R"j({"key":"riemann_zeta","inputs":{"s":3}})j"},
    {"zeta at 1.1 typed", R"j({"key":"riemann_zeta","inputs":{"s":1.1}})j"},
    {"regularized gamma a = 2, x = 20.3 typed", R"j({"key":"regularized_gamma","inputs":{"a":2,"x":20.3}})j"},
    {"regularized gamma a = 10.1, x = 3.3 typed", R"j({"key":"regularized_gamma","inputs":{"a":10.1,"x":3.3}})j"},
    {"taylor (x - 0.3)^2 about 0.3 typed",
     R"j({"key":"taylor_polynomial","inputs":{"f":"(x - 0.3)^2","a":0.3,"n":2,"x1":0.5}})j"},
    {"numerical derivative x^2 at 0.3, h = 0.1 typed",
     R"j({"key":"numerical_derivative","inputs":{"f":"x^2","a":0.3,"h":0.1,"method":"forward"}})j"},
};

void BM_SolveSettled(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  if (!ko::calculus::bench::time_solves(state, c.request)) return;
  state.SetLabel(c.label);
}
BENCHMARK(BM_SolveSettled)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
