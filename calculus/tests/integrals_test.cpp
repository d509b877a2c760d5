#include <gtest/gtest.h>

#include "capability_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/solve.h"
#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"
#include "mp/mpf.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/short_interval.h"
#include "procedures/registry.h"
#include "procedures/steps.h"
#include "py/ops.h"
#include "py/work_budget.h"

using namespace ko;
using namespace ko::calculus;
using ko::calculus::steps::dict;
using ko::calculus::steps::names_of;
using ko::calculus::steps::parse;

namespace {

double as_double(const PyResult& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.err().msg);
  if (!r.ok() || !r->is(Kind::Float)) return NAN;
  return r->as_float();
}

PyObj text(const char* s) { return py_str_new(s); }
PyObj num(double x) { return PyObj::flt(x); }

struct Solved {
  std::string outcome;
  std::string message;
  double value = NAN;
  uint64_t steps = 0;  // the work the solve counted
};

// A worked example's work at the most: ten times the most any takes (some
// 110,000 steps), a few milliseconds; their times are benchmarked.
constexpr uint64_t kWorkedExampleSteps = 1'000'000;
// The most that the charge which passes the ceiling adds past it.
constexpr uint64_t kLastChargeAtMost = 1'000'000;

Solved solve(const std::string& request) {
  const uint64_t before = work_budget().counter;
  const std::string response = solve_json(calculus_model(), request);
  const uint64_t steps = work_budget().counter - before;
  auto parsed = json_parse(response);
  EXPECT_TRUE(parsed.ok()) << response;
  Solved out;
  out.steps = steps;
  if (!parsed.ok()) return out;
  if (const JsonValue* o = parsed->find("outcome")) out.outcome = o->text();
  if (const JsonValue* m = parsed->find("message")) out.message = m->text();
  // strtod, not stod: a subnormal value (1e-308) is a number, not a range error.
  if (const JsonValue* v = parsed->find("value"); v && v->is_number()) out.value = std::strtod(v->text().c_str(), nullptr);
  return out;
}

std::string request(const char* key, const char* inputs) {
  return std::string("{\"key\": \"") + key + "\", \"inputs\": " + inputs + "}";
}

// A request through the engine and the value of its answer.
struct ValueCase {
  const char* key;
  const char* inputs;
  double value;
};

}  // namespace

// ---- The check integral ------------------------------------------------------------------

TEST(GlCheckIntegral, IntegratesTextOrientedAndThroughPost) {
  EXPECT_NEAR(as_double(gl_check_integral(text("x^2"), num(0), num(3))), 9.0, 1e-14);
  EXPECT_NEAR(as_double(gl_check_integral(text("x^2"), num(3), num(0))), -9.0, 1e-14);
  EXPECT_EQ(as_double(gl_check_integral(text("x^2"), num(2), num(2))), 0.0);
  EXPECT_NEAR(as_double(gl_check_integral(text("1 + cos(theta)"), num(0), num(M_PI), names_of({"theta"}), PyObj::none())),
              M_PI, 1e-14);
  // The post function receives the compiled integrand and the abscissa.
  PyObj square = py_function_new([](PyArgs args) -> PyResult {
    PyObj x[] = {args[1]};
    KO_TRY(PyObj y, py_call(args[0], x));
    return py_pow(y, PyObj::integer(2));
  });
  EXPECT_NEAR(as_double(gl_check_integral(text("x^2"), num(0), num(1), names_of({"x"}), square)), 0.2, 1e-15);
}

TEST(GlCheckIntegral, ErrorsPassThrough) {
  auto r = gl_check_integral(text("t^2"), num(0), num(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().msg, "unknown name 't' (this capability uses x)");
  // The integral over an empty interval is 0 whatever f is there, as the
  // procedure answers: the reference does not evaluate f at the end.
  auto pole = gl_check_integral(text("1/x"), num(0), num(0));
  EXPECT_EQ(as_double(pole), 0.0);
  auto not_callable = gl_check_integral(text("x"), num(0), num(1), names_of({"x"}), PyObj::integer(3));
  ASSERT_FALSE(not_callable.ok());
  EXPECT_EQ(not_callable.err().msg, "object is not callable");
}

// ---- The reference integral is accurate enough to accept correct answers --------------

// Every capability whose check integrates by the reference, on integrands with
// an end singularity, variation over a wide interval, a narrow feature or a
// cancelling sum, and smooth rows that must stay as they were. Values from an
// outside computation at 30 digits.
TEST(IntegralChecks, ReferenceAcceptsCorrectAnswersOnHardIntegrands) {
  const ValueCase cases[] = {
      {"definite_integral", R"j({"f": "sqrt(1 - x^2)", "a": "-1", "b": "1"})j", 1.5707963267948966},
      {"definite_integral", R"j({"f": "x^(1/4)", "a": "0", "b": "16"})j", 25.6},
      {"definite_integral", R"j({"f": "1/x", "a": "1", "b": "66706"})j", 11.108050182880493},
      {"definite_integral", R"j({"f": "sin(x)", "a": "0", "b": "10000"})j", 1.9521553682590149},
      {"average_value", R"j({"f": "x^(1/4)", "a": "0", "b": "16"})j", 1.6},
      {"average_value", R"j({"f": "1/x", "a": "1e-5", "b": "0.5"})j", 21.639989368607939},
      {"disk_volume", R"j({"f": "asin(x)", "a": "0", "b": "1"})j", 1.4683838628953686},
      {"trapezoid_rule", R"j({"f": "sqrt(1 - x^2)", "a": "-1", "b": "1", "n": "4"})j", 1.3660254037844386},
      {"simpson_rule", R"j({"f": "x^(1/4)", "a": "0", "b": "16", "n": "4"})j", 24.620371711098712},
      {"midpoint_rule", R"j({"f": "1/x", "a": "1", "b": "66706", "n": "4"})j", 3.3520999794747097},
      {"gauss_legendre", R"j({"f": "sqrt(1 - x^2)", "a": "-1", "b": "1", "n": "5"})j", 1.5759063348593514},
      {"line_integral_scalar", R"j({"f": "sqrt(1 - x^2)", "xt": "t", "yt": "0", "t0": "-1", "t1": "1"})j",
       1.5707963267948966},
      {"line_integral_vector", R"j({"P": "x^(1/4)", "Q": "0", "xt": "t", "yt": "0", "t0": "0", "t1": "16"})j", 25.6},
      {"polar_area", R"j({"r": "theta^(1/8)", "al": "0", "be": "1"})j", 0.4},
      {"fourier_coefficients", R"j({"f": "x", "L": "1000", "k": "2"})j", -318.30988618379067},
      {"fourier_coefficients", R"j({"f": "x^2", "L": "10000", "k": "3"})j", 0.0},
      {"fourier_coefficients", R"j({"f": "exp(-x^2)", "L": "100000", "k": "3"})j", 0.0},
      // A steep slope that changes sign: sqrt(1 + f'^2) dips to 1 in valleys
      // about e^-x wide (mpmath with break points at the valleys).
      {"arc_length", R"j({"f": "exp(x)*sin(x)", "a": "0", "b": "10"})j", 20333.715324813300549},
      {"arc_length", R"j({"f": "exp(x)*sin(x)", "a": "0", "b": "30"})j", 11840885473783.47812},
      {"surface_area_revolution", R"j({"f": "exp(x)*sin(x)", "a": "0", "b": "10"})j", 551567077.98374257989},
      {"surface_area_revolution", R"j({"f": "exp(x)*sin(x)", "a": "0", "b": "30"})j", 3.5260465878611956034e+26},
      // The empty interval: 0 whatever f is at the end.
      {"definite_integral", R"j({"f": "1/x", "a": "0", "b": "0"})j", 0.0},
      // Smooth rows.
      {"definite_integral", R"j({"f": "x^2", "a": "0", "b": "3"})j", 9.0},
      {"average_value", R"j({"f": "x^2", "a": "0", "b": "3"})j", 3.0},
      {"simpson_rule", R"j({"f": "exp(x)", "a": "0", "b": "1", "n": "4"})j", 1.7183188419217472},
      {"polar_area", R"j({"r": "1 + cos(theta)", "al": "0", "be": "6.283185307179586"})j", 1.5 * M_PI},
      {"definite_integral", R"j({"f": "2 + sin(x)", "a": "0", "b": "30000"})j", 60001.596429533501},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_NEAR(s.value, c.value, 1e-9 * std::max(1.0, std::fabs(c.value)));
  }
}

// A small integrand is integrated to its own digits, not to a fixed
// absolute floor that leaves its fifth digit wrong (mpmath at 40 digits).
TEST(IntegralCapabilities, SmallIntegrandsKeepEveryDigit) {
  const ValueCase cases[] = {
      {"definite_integral", R"j({"f": "exp(-50*x)", "a": "1", "b": "2"})j", 3.8574996959278356e-24},
      {"definite_integral", R"j({"f": "exp(-x^2)", "a": "10", "b": "12"})j", 1.8508739302041395e-45},
      {"average_value", R"j({"f": "exp(-x^2)", "a": "10", "b": "12"})j", 9.2543696510206973e-46},
      {"definite_integral", R"j({"f": "1e-30*x^2", "a": "0", "b": "3"})j", 9e-30},
      {"disk_volume", R"j({"f": "exp(-30*x)", "a": "1", "b": "2"})j", 4.5848983138612243e-28},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_NEAR(s.value, c.value, 1e-12 * std::fabs(c.value));
  }
}

TEST(IntegralChecks, ReferenceThatCannotSettleRefusesHonestly) {
  // Some five thousand periods: more than the reference resolves in its work.
  Solved s = solve(request("definite_integral", R"j({"f": "sin(x)", "a": "0", "b": "30000"})j"));
  EXPECT_EQ(s.outcome, "INVALID_INPUT");
  EXPECT_EQ(s.message, "Definite integral: the answer could not be verified.");
}

// ---- Continuity and convergence that the exact analysis cannot decide --------------------

// Denominators with several terms in the variable are decided by sampling,
// and the sign rule decides exp, cosh, positive constants and even powers on
// [a, infinity); what stays undecided is refused in words, never as a defect.
TEST(IntegralCapabilities, UndecidedContinuityAndConvergenceAreRefusalsOrAnswers) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* outcome;
    double value;         // SOLVED
    const char* message;  // otherwise
  };
  const Case cases[] = {
      {"line_integral_vector",
       R"j({"P": "-y/(x^2+y^2)", "Q": "x/(x^2+y^2)", "xt": "cos(t)", "yt": "sin(t)", "t0": "0", "t1": "6.283185307179586"})j",
       "SOLVED", 2 * M_PI, ""},
      {"definite_integral", R"j({"f": "1/(2 + sin(x) + cos(x))", "a": "0", "b": "1"})j", "SOLVED",
       0.30335693149392023, ""},
      {"definite_integral", R"j({"f": "1/(x - sin(x))", "a": "-1", "b": "1"})j", "INVALID_INPUT", NAN,
       "Definite integral: could not establish that the function is continuous on [-1, 1]."},
      {"definite_integral", R"j({"f": "1/x", "a": "-1", "b": "1"})j", "INVALID_INPUT", NAN,
       "Definite integral: the function is not continuous (or not real) on the whole interval [-1, 1]."},
      {"improper_integral", R"j({"f": "1/(exp(x) + 1)", "a": "0"})j", "SOLVED", std::log(2.0), ""},
      {"improper_integral", R"j({"f": "1/cosh(x)", "a": "0"})j", "SOLVED", M_PI / 2, ""},
      {"improper_integral", R"j({"f": "sqrt(exp(-x))", "a": "1"})j", "SOLVED", 2 * std::exp(-0.5), ""},
      {"improper_integral", R"j({"f": "log(x)*exp(-x)", "a": "1"})j", "INVALID_INPUT", NAN,
       "Improper integral to infinity: convergence on [a, infinity) could not be established."},
      {"improper_integral", R"j({"f": "exp(-x)", "a": "0"})j", "SOLVED", 1.0, ""},
      {"improper_integral", R"j({"f": "1/x^2", "a": "1"})j", "SOLVED", 1.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, c.outcome);
    if (s.outcome == "SOLVED") EXPECT_NEAR(s.value, c.value, 1e-9 * std::max(1.0, std::fabs(c.value)));
    else EXPECT_EQ(s.message, c.message);
  }
}

// Intervals one or two doubles wide (and a nested function's derivative on
// them) once took minutes of sampling and quadrature; each answers with the
// double nearest its value between the ends as typed, which over such an
// interval is the typed width times the integrand's middle value (computed
// apart at 60 digits): 0.5 to 0.5000000000000001 is 1e-16 wide, not the
// 1.1e-16 between its doubles.
TEST(IntegralCapabilities, IntervalsADoubleOrTwoWideAnswerInEveryDigit) {
  auto nest = [](const char* outer, const char* inner, int pairs) {
    std::string s = "x";
    for (int i = 0; i < pairs; ++i) s = std::string(outer) + "(" + (inner[0] ? std::string(inner) + "(" + s + ")" : s) + ")";
    return s;
  };
  struct Case {
    const char* key;
    std::string f;
    const char* a;
    const char* b;
    double value;
  };
  const Case cases[] = {
      {"arc_length", nest("sqrt", "", 8), "0.5", "0.5000000000000001", 1.000030352304978e-16},
      {"arc_length", nest("sqrt", "", 16), "0.5", "0.5000000000000001", 1.0000000004656514e-16},
      {"arc_length", nest("sqrt", "", 30), "0.5", "0.5000000000000001", 1e-16},
      {"arc_length", nest("cosh", "sqrt", 15), "1e-300", "1e-299", 9.000072504362447e-300},
      {"surface_area_revolution", nest("cosh", "sqrt", 15), "1e-300", "1e-299", 1.4754713726270247e-298},
      {"arc_length", nest("sqrt", "cosh", 15), "1e-300", "1e-299", 9e-300},
      {"surface_area_revolution", nest("sqrt", "cosh", 15), "1e-300", "1e-299", 9.13429079288625e-299},
      {"arc_length", nest("cosh", "log", 15), "0.5", "0.5000000001", 1e-10},
      // The middle value 0 proves nothing: the quadrature integrates as before
      // (the ends lie 6e-17 below and 1e-16 above the zero: (1e-32 - 3.6e-33) / 2).
      {"definite_integral", "x - 0.5", "0.49999999999999994", "0.5000000000000001", 3.2e-33},
  };
  for (const Case& c : cases) {
    const std::string inputs = R"({"f": ")" + c.f + R"(", "a": ")" + c.a + R"(", "b": ")" + c.b + R"("})";
    SCOPED_TRACE(std::string(c.key) + " " + inputs);
    Solved s = solve(request(c.key, inputs.c_str()));
    EXPECT_LE(s.steps, kSolveWorkCeiling);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_NEAR(s.value, c.value, 4e-16 * std::fabs(c.value));
  }
}

TEST(IntegralRoutines, ShortIntervalsAreTheWidthTimesTheMiddleValueWhereThatIsShown) {
  const double half_up = std::nextafter(0.5, 1.0);
  struct Case {
    const char* f;
    double a, b;
    double value;  // NaN: nothing, the quadrature's turn
  } cases[] = {
      {"exp(x)", 1, 1 + 0x1p-40, 2.4722629209102537e-12},
      {"exp(x)", 1 + 0x1p-40, 1, -2.4722629209102537e-12},
      {"x^2", 1e10, 10000000000.000004, 381469726562500.1},
      {"sin(x)^2", 1e10, 10000000000.000004, 9.06602862431226e-07},
      // Not short against its own size, or not shown smooth over all of it,
      // or turning too often on it for a polynomial to follow.
      {"sin(x)^2", 1e10, 1e10 + 500, NAN},
      {"exp(x)", 0, 1, NAN},
      {"x^2", 0, 1e-300, NAN},
      {"sqrt(x - 0.5)", 0.5, half_up, NAN},
      {"sqrt((x - 0.5)^2)", 0.49999999999999994, half_up, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " on [" + std::to_string(c.a) + ", " + std::to_string(c.b) + "]");
    PyResult e = parse(text(c.f));
    ASSERT_TRUE(e.ok());
    std::optional<PyResult> v = short_interval_quad(*e, text("x"), num(c.a), num(c.b));
    if (std::isnan(c.value)) {
      EXPECT_FALSE(v.has_value());
    } else {
      ASSERT_TRUE(v.has_value() && v->ok());
      EXPECT_NEAR(as_double(**v), c.value, 2.3e-16 * std::fabs(c.value));
    }
  }
}

// ---- Worked examples through the engine, with their work ----------------------------------

TEST(IntegralCapabilities, WorkedExamplesSolveInFewSteps) {
  const ValueCase cases[] = {
      {"definite_integral", R"j({"f": "x^2", "a": "0", "b": "3"})j", 9.0},
      {"average_value", R"j({"f": "x^2", "a": "0", "b": "3"})j", 3.0},
      {"disk_volume", R"j({"f": "x^2", "a": "0", "b": "1"})j", M_PI / 5},
      {"polar_area", R"j({"r": "1 + cos(theta)", "al": "0", "be": "6.283185307179586"})j", 1.5 * M_PI},
      {"arc_length", R"j({"f": "cosh(x)", "a": "0", "b": "1"})j", std::sinh(1.0)},
      {"improper_integral", R"j({"f": "exp(-x)", "a": "0"})j", 1.0},
      {"surface_area_revolution", R"j({"f": "x", "a": "0", "b": "1"})j", 2 * M_PI * std::sqrt(2.0) / 2},
      {"area_between_curves", R"j({"f": "x^2", "g": "x", "a": "0", "b": "2"})j", 1.0},
      {"area_enclosed_curves", R"j({"f": "x^2", "g": "x"})j", 1.0 / 6},
      {"washer_volume", R"j({"f": "x + 2", "g": "1", "a": "0", "b": "1"})j", 16 * M_PI / 3},
      {"shell_volume", R"j({"f": "x^2", "a": "0", "b": "2"})j", 8 * M_PI},
      {"centroid_region", R"j({"f": "x^2", "a": "0", "b": "1"})j", 0.75},
      {"parametric_arc_length", R"j({"xt": "cos(t)", "yt": "sin(t)", "t0": "0", "t1": "3.14159"})j", 3.14159},
      {"line_integral_scalar", R"j({"f": "x + y", "xt": "t", "yt": "t", "t0": "0", "t1": "1"})j", std::sqrt(2.0)},
      {"line_integral_vector", R"j({"P": "-y", "Q": "x", "xt": "cos(t)", "yt": "sin(t)", "t0": "0", "t1": "6.28319"})j",
       6.28319},
      {"parametric_slope", R"j({"xt": "t^2", "yt": "t^3", "t0": "1"})j", 1.5},
  };
  for (const ValueCase& c : cases) {
    const std::string req = request(c.key, c.inputs);
    solve(req);  // per-thread caches (quadrature nodes, symbols) are built once
    Solved s = solve(req);
    EXPECT_EQ(s.outcome, "SOLVED") << c.key << ": " << s.message;
    EXPECT_NEAR(s.value, c.value, 1e-13 * std::max(1.0, std::fabs(c.value))) << c.key;
    EXPECT_LE(s.steps, kWorkedExampleSteps) << c.key;
    EXPECT_EQ(mp_get_prec(), 53u) << c.key;
  }
}

// Every path out of a procedure or its check, refusals and failed checks
// included, leaves the working precision as it found it.
TEST(IntegralCapabilities, PrecisionRestoredOnEveryPath) {
  const std::pair<const char*, const char*> requests[] = {
      {"surface_area_revolution", R"j({"f": "sin(x)", "a": "0", "b": "6.283185307179586"})j"},
      {"surface_area_revolution", R"j({"f": "x^2", "a": "0", "b": "1e300"})j"},
      {"surface_area_revolution", R"j({"f": "exp(exp(exp(x)))", "a": "0", "b": "2"})j"},
      {"parametric_slope", R"j({"xt": "t^2", "yt": "t^3", "t0": "0"})j"},
      {"parametric_slope", R"j({"xt": "t", "yt": "log(t)", "t0": "-1"})j"},
      {"parametric_arc_length", R"j({"xt": "sqrt(t)", "yt": "t", "t0": "0", "t1": "1"})j"},
      {"line_integral_vector", R"j({"P": "1/x", "Q": "0", "xt": "t", "yt": "t", "t0": "-1", "t1": "1"})j"},
      {"line_integral_scalar", R"j({"f": "x", "xt": "tan(t)", "yt": "t", "t0": "0", "t1": "2"})j"},
      {"area_between_curves", R"j({"f": "x^2", "g": "2", "a": "0", "b": "2"})j"},
      {"definite_integral", R"j({"f": "1/x", "a": "0", "b": "0"})j"},
      {"improper_integral", R"j({"f": "1/x^1.01", "a": "1"})j"},
  };
  for (const auto& [key, inputs] : requests) {
    solve(request(key, inputs));
    EXPECT_EQ(mp_get_prec(), 53u) << key << " " << inputs;
  }
}

// Requests whose work once ran for minutes answer or refuse within the
// solve's work ceiling, never with an internal error: quadrature over a
// curve the samples cannot resolve, trigonometry of astronomical arguments,
// a degree-40 polynomial over a box.
TEST(IntegralCapabilities, WorkIsBoundedOnHugeIntervalsAndArguments) {
  const std::string too_large = "the computation is too large for this question";
  struct Case {
    const char* key;
    const char* inputs;
    const char* outcome;
    std::string message_end;  // of the message, when refused
    double value;             // when solved
  };
  const Case cases[] = {
      {"surface_area_revolution", R"j({"f": "sin(x)", "a": "0", "b": "56536"})j", "INVALID_INPUT", too_large + ".", 0},
      {"surface_area_revolution", R"j({"f": "sin(x)", "a": "-9223372036854775808", "b": "1"})j", "INVALID_INPUT",
       too_large + ".", 0},
      // Signs the doubles see at the samples that 30 digits do not.
      {"surface_area_revolution", R"j({"f": "sin(1e10*x)", "a": "-0.001", "b": "1e8"})j", "INVALID_INPUT",
       "f changes sign too often on [a, b] for its zeros to be located.", 0},
      {"definite_integral", R"j({"f": "cos(exp(2x))", "a": "1e19", "b": "1"})j", "INVALID_INPUT",
       "the integral did not converge numerically.", 0},
      {"arc_length", R"j({"f": "sin(cosh(x))", "a": "0", "b": "9223372036854775808"})j", "INVALID_INPUT",
       "the integral did not converge numerically.", 0},
      // Mass within a unit of 1e100 or 1e20, where the doubles stand 1.9e84
      // and 16384 apart: 0.0 was shown for 1.0 and for sqrt(pi) (1 + erf 3)/2.
      {"definite_integral", R"j({"f": "exp(x - 1e100)", "a": "-1", "b": "1e100"})j", "INVALID_INPUT",
       "the integrand's mass near 1e+100 lies within a few doubles' spacing, finer than double precision places it.",
       0},
      {"definite_integral", R"j({"f": "exp(-(x - 1e100 + 3)^2)", "a": "0", "b": "1e100"})j", "INVALID_INPUT",
       "the integrand's mass near 1e+100 lies within a few doubles' spacing, finer than double precision places it.",
       0},
      {"definite_integral", R"j({"f": "1/(1+(x-1e20)^2)", "a": "1e20", "b": "1e30"})j", "INVALID_INPUT",
       "the integrand's mass near 1e+20 lies within a few doubles' spacing, finer than double precision places it.",
       0},
      {"triple_integral_box",
       R"j({"f": "(x + 2y + 3z + 1)^40", "x0": "0", "x1": "1", "y0": "0", "y1": "1", "z0": "0", "z1": "1"})j",
       "SOLVED", "", 4.908943675334768e+30},
  };
  for (const Case& c : cases) {
    Solved s = solve(request(c.key, c.inputs));
    EXPECT_LE(s.steps, kSolveWorkCeiling + kLastChargeAtMost) << c.key << " " << c.inputs;
    EXPECT_EQ(s.outcome, c.outcome) << c.key << " " << c.inputs << ": " << s.message;
    if (c.message_end.empty()) {
      EXPECT_EQ(s.value, c.value) << c.key;
    } else {
      EXPECT_TRUE(s.message.ends_with(c.message_end)) << s.message;
    }
  }
}

// Work the budget once counted far below its time, now counted by its cost:
// settling 1 - cos(kx) near 1e-150 at the precisions where MPFR's results
// are hard to round took 3.6 s and reaches the ceiling in about a second,
// while a settle of the same kind that takes a third of a second answers as
// before. No clock enters the count: a refused solve counts the same steps
// on every thread.
TEST(IntegralCapabilities, CostlyWorkReachesTheCeilingByWhatItCosts) {
  struct Case {
    const char* key;
    const char* inputs;
    double value;  // NaN: refused as too large
  };
  const Case cases[] = {
      {"definite_integral",
       R"j({"f": "1/(1 - cos(x)) + 1/(1 - cos(2*x)) + 1/(1 - cos(3*x)) + 1/(1 - cos(4*x))", "a": "1e-150", "b": "2e-150"})j",
       NAN},
      {"definite_integral", R"j({"f": "1/(1 - cos(x))", "a": "1e-100", "b": "2e-100"})j", 1e100},
  };
  auto solve_on_a_new_thread = [](const char* key, const char* inputs, uint64_t& steps) {
    Solved s;
    std::thread([&] {
      const uint64_t before = work_budget().counter;
      s = solve(request(key, inputs));
      steps = work_budget().counter - before;
    }).join();
    return s;
  };
  std::vector<uint64_t> counted;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    uint64_t steps = 0;
    const Solved s = solve_on_a_new_thread(c.key, c.inputs, steps);
    counted.push_back(steps);
    if (std::isnan(c.value)) {
      EXPECT_EQ(s.outcome, "INVALID_INPUT");
      EXPECT_TRUE(s.message.ends_with("the computation is too large for this question.")) << s.message;
      EXPECT_GT(steps, kSolveWorkCeiling);
    } else {
      EXPECT_EQ(s.outcome, "SOLVED") << s.message;
      EXPECT_EQ(s.value, c.value);
      EXPECT_LT(steps, kSolveWorkCeiling);
    }
  }
  uint64_t steps_again = 0;
  (void)solve_on_a_new_thread(cases[0].key, cases[0].inputs, steps_again);
  EXPECT_EQ(steps_again, counted[0]);
}

// ---- The checks tell a wrong value from a right one ---------------------------------------

TEST(IntegralChecks, RejectAValueThatIsSlightlyOff) {
  struct Case {
    const char* key;
    std::vector<std::pair<const char*, PyObj>> inputs;
    const char* output;  // the output the check compares
  };
  const Case cases[] = {
      {"definite_integral", {{"f", text("x^2")}, {"a", num(0)}, {"b", num(3)}}, "integral"},
      {"average_value", {{"f", text("x^2")}, {"a", num(0)}, {"b", num(3)}}, "average_value"},
      {"disk_volume", {{"f", text("sqrt(x)")}, {"a", num(0)}, {"b", num(4)}}, "volume"},
      {"polar_area", {{"r", text("2")}, {"al", num(0)}, {"be", num(M_PI / 2)}}, "area"},
      {"arc_length", {{"f", text("x^2")}, {"a", num(0)}, {"b", num(1)}}, "arc_length"},
      {"improper_integral", {{"f", text("1/x^2")}, {"a", num(1)}}, "integral"},
      {"surface_area_revolution", {{"f", text("sin(x)")}, {"a", num(0)}, {"b", num(2 * M_PI)}}, "surface_area"},
      {"area_between_curves", {{"f", text("x^2")}, {"g", text("2")}, {"a", num(0)}, {"b", num(2)}}, "area"},
      {"area_enclosed_curves", {{"f", text("x^3")}, {"g", text("x")}}, "area"},
      // Meeting points near 95517, where f - g is so steep that the double
      // nearest each leaves a gap of 1e-6.
      {"area_enclosed_curves", {{"f", text("x^2")}, {"g", text("9123456789")}}, "area"},
      {"washer_volume", {{"f", text("4 - x^2")}, {"g", text("1")}, {"a", num(0)}, {"b", num(1)}}, "volume"},
      {"shell_volume", {{"f", text("x^2 - 2*x + 1")}, {"a", num(0)}, {"b", num(2)}}, "volume"},
      {"centroid_region", {{"f", text("4 - x^2")}, {"a", num(-2)}, {"b", num(2)}}, "y_bar"},
      {"parametric_arc_length", {{"xt", text("3t")}, {"yt", text("4t")}, {"t0", num(0)}, {"t1", num(2)}}, "arc_length"},
      {"line_integral_scalar",
       {{"f", text("x + y")}, {"xt", text("t")}, {"yt", text("t")}, {"t0", num(0)}, {"t1", num(1)}},
       "line_integral"},
      {"line_integral_vector",
       {{"P", text("y")}, {"Q", text("x")}, {"xt", text("t")}, {"yt", text("t^2")}, {"t0", num(0)}, {"t1", num(1)}},
       "line_integral"},
      {"parametric_slope", {{"xt", text("t^2")}, {"yt", text("t^3")}, {"t0", num(1)}}, "d2y_dx2"},
      // A parameter too near 0 for a difference step around it.
      {"parametric_slope", {{"xt", text("t^t")}, {"yt", text("t^3")}, {"t0", num(1e-50)}}, "d2y_dx2"},
      // Integrands that overflow the doubles on the way: the reference is
      // taken in big floats, and still tells a value a millionth off.
      {"definite_integral", {{"f", text("log(exp(2*x) + exp(x))")}, {"a", num(400)}, {"b", num(401)}}, "integral"},
      {"disk_volume", {{"f", text("log(exp(2*x) + exp(x))")}, {"a", num(400)}, {"b", num(401)}}, "volume"},
      {"average_value", {{"f", text("1/(1 + exp(x))")}, {"a", num(700)}, {"b", num(720)}}, "average_value"},
      {"parametric_slope", {{"xt", text("exp(t)")}, {"yt", text("2*exp(t) + 1")}, {"t0", num(710)}}, "dy_dx"},
      // Integrands past the largest double: the reference is taken scaled
      // by a power of two (after the square of the disk, through the
      // surface's own rule).
      {"definite_integral", {{"f", text("1/x^3")}, {"a", num(1e-110)}, {"b", num(1e-100)}}, "integral"},
      {"disk_volume", {{"f", text("exp(x)")}, {"a", num(354.9)}, {"b", num(355)}}, "volume"},
      {"surface_area_revolution", {{"f", text("exp(x)")}, {"a", num(354.9)}, {"b", num(355)}}, "surface_area"},
      {"surface_area_revolution", {{"f", text("exp(x)")}, {"a", num(354.9)}, {"b", num(354.9000000000001)}},
       "surface_area"},
      {"average_value", {{"f", text("x*exp(x)")}, {"a", num(702.5)}, {"b", num(703.2)}}, "average_value"},
      {"line_integral_scalar",
       {{"f", text("x")}, {"xt", text("exp(t)")}, {"yt", text("0")}, {"t0", num(354.9)}, {"t1", num(355)}},
       "line_integral"},
  };
  for (const Case& c : cases) {
    const ProcedureEntry* row = find_procedure_entry(c.key);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->impl, nullptr) << c.key;
    std::vector<PyObj> args;
    std::vector<std::pair<PyObj, PyObj>> pairs;
    for (std::string_view symbol : row->inputs) {
      for (const auto& [name, value] : c.inputs)
        if (symbol == name) {
          args.push_back(value);
          pairs.emplace_back(py_str_new(name), value);
        }
    }
    ASSERT_EQ(args.size(), row->inputs.size()) << c.key;
    PyResult out = row->impl(args);
    ASSERT_TRUE(out.ok()) << c.key << ": " << out.err().msg;
    const PyObj inputs = py_dict_new(std::move(pairs));
    EXPECT_LE(as_double(row->verify(inputs, *out)), 1e-9) << c.key;

    // The same outputs with the compared value moved by a millionth.
    std::vector<std::pair<PyObj, PyObj>> tampered;
    for (const auto& [k, v] : dict_items_of(*out)) {
      PyObj value = v;
      if (str_of(k) == c.output) value = num(v.as_float() * (1 + 1e-6) + 1e-6);
      tampered.emplace_back(k, value);
    }
    EXPECT_GT(as_double(row->verify(inputs, py_dict_new(std::move(tampered)))), 1e-9) << c.key;
  }
}

// Slopes of curves whose derivatives are what is left of terms that cancel
// (1 - tanh(t)^2 at 40 is 1.8e-35) or far apart in size are right in every
// digit, and a vertical tangent is refused only where x'(t0) is 0; the check
// judges a tiny slope in its own digits. Values from mpmath at 50 digits.
TEST(IntegralChecks, ParametricSlopesKeepEveryDigit) {
  struct Case {
    const char *xt, *yt;
    double t0, dy_dx, d2y_dx2;
  } cases[] = {
      {"t^2", "tanh(t)", 40, 9.024256939227076e-37, -2.2842650377418536e-38},
      {"t", "1e20*t", 1, 1e20, 0.0},
      {"t^2", "t*exp(t)", 40, 1.2063494925397274e+17, 1507017391976077.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yt);
    const PyObj inputs = dict({{"xt", text(c.xt)}, {"yt", text(c.yt)}, {"t0", num(c.t0)}});
    const PyObj args[] = {text(c.xt), text(c.yt), num(c.t0)};
    PyResult out = parametric_slope(args);
    ASSERT_TRUE(out.ok()) << out.err().msg;
    EXPECT_NEAR(as_double(*steps::item(*out, "dy_dx")), c.dy_dx, 1e-15 * std::fabs(c.dy_dx));
    EXPECT_NEAR(as_double(*steps::item(*out, "d2y_dx2")), c.d2y_dx2, 1e-15 * std::fabs(c.d2y_dx2));
    EXPECT_LE(as_double(residual_parametric_slope(inputs, *out)), 1e-9);
  }
  const PyObj inputs = dict({{"xt", text("t^2")}, {"yt", text("tanh(t)")}, {"t0", num(40)}});
  const PyObj nudged = dict({{"dy_dx", num(9.024256939227076e-37 * (1 + 1e-8))}, {"d2y_dx2", num(-2.2842650377418536e-38)}});
  EXPECT_GT(as_double(residual_parametric_slope(inputs, nudged)), 1e-9);
  const PyObj circle[] = {text("cos(t)"), text("sin(t)"), num(0)};
  EXPECT_EQ(parametric_slope(circle).err(),
            PyErr::value("dx/dt = 0 at this parameter: the tangent is vertical (dy/dx undefined)"));
}

// Values beyond the doubles on the way to a result within them (e^800
// inside log(e^(2x) + e^x), e^720 under 1/(1 + e^x), e^710 as dx/dt) are
// taken in balls and big floats, the continuity test included; a result
// beyond the doubles, or an intermediate beyond even the big floats' range,
// is refused in words that say so. Values from mpmath at 60 digits.
TEST(IntegralCapabilities, IntermediatesBeyondTheDoubles) {
  const ValueCase solved[] = {
      {"definite_integral", R"j({"f": "log(exp(2*x) + exp(x))", "a": "400", "b": "401"})j", 801.0},
      {"average_value", R"j({"f": "log(exp(2*x) + exp(x))", "a": "400", "b": "401"})j", 801.0},
      {"disk_volume", R"j({"f": "log(exp(2*x) + exp(x))", "a": "400", "b": "401"})j", 2015650.0353334162},
      {"definite_integral", R"j({"f": "log(1 + exp(x))", "a": "709", "b": "711"})j", 1420.0},
      // Past x = 709.8 the doubles make the integrand 0.
      {"definite_integral", R"j({"f": "1/(1 + exp(x))", "a": "700", "b": "720"})j", 9.859676523437462e-305},
      {"parametric_slope", R"j({"xt": "exp(t)", "yt": "2*exp(t) + 1", "t0": "710"})j", 2.0},
  };
  for (const ValueCase& c : solved) {
    SCOPED_TRACE(c.inputs);
    const Solved out = solve(request(c.key, c.inputs));
    ASSERT_EQ(out.outcome, "SOLVED") << out.message;
    EXPECT_EQ(out.value, c.value);
  }
  struct Refused {
    const char* key;
    const char* inputs;
    const char* message;
  } refused[] = {
      {"disk_volume", R"j({"f": "sqrt(x^2 + 1)", "a": "1e154", "b": "2e154"})j",
       "Volume of revolution (disk method): the volume is too large for double precision."},
      {"parametric_slope", R"j({"xt": "exp(t)", "yt": "sinh(t)", "t0": "1e154"})j",
       "Slope and concavity of a parametric curve: an intermediate value is too large for the arithmetic used."},
      // dx/dt = 2 e^-750 lies below the doubles but is not 0: not vertical.
      {"parametric_slope", R"j({"xt": "exp(-750)*t^2", "yt": "t^3", "t0": "1"})j",
       "Slope and concavity of a parametric curve: dy/dx is too large for double precision."},
  };
  for (const Refused& r : refused) {
    const Solved out = solve(request(r.key, r.inputs));
    EXPECT_EQ(out.outcome, "INVALID_INPUT") << r.inputs;
    EXPECT_EQ(out.message, r.message);
  }
  // dy/dx is within the doubles (0.5, 1, 9.6e-175), and d2y/dx2 = -e^-3t,
  // -1/sinh^3 and -e^-3t/4, not 0 and far below them, is shown as 0 with
  // its size.
  const struct {
    captest::NotedCase d2y_dx2;
    double dy_dx;
  } noted[] = {
      {{"parametric_slope", {{"xt", captest::txt("exp(t)")}, {"yt", captest::txt("sinh(t)")}, {"t0", captest::num(710)}},
        "d2y_dx2", 0.0, "d2y/dx2 is about -9.0e-926"},
       0.5},
      {{"parametric_slope", {{"xt", captest::txt("cosh(t)")}, {"yt", captest::txt("sinh(t)")}, {"t0", captest::num(710)}},
        "d2y_dx2", 0.0, "d2y/dx2 is about -7.2e-925"},
       1.0},
      {{"parametric_slope", {{"xt", captest::txt("exp(2*t)")}, {"yt", captest::txt("exp(t)")}, {"t0", captest::num(400)}},
        "d2y_dx2", 0.0, "d2y/dx2 is about -1.8e-522"},
       9.575847983570028e-175},
  };
  for (const auto& c : noted) {
    captest::expect_noted(c.d2y_dx2);
    EXPECT_EQ(captest::number(captest::run(c.d2y_dx2.key, c.d2y_dx2.inputs), "dy_dx"), c.dy_dx);
  }
}

// Surfaces and volumes near the bottom of the doubles: the surface of e^x
// over [-745, -700], 6.2e-304, which the check's Gauss-Legendre reference
// once passed at its first estimate under its error floor of 1e-300 (1.6e-6
// of itself off, so the right answer was withheld); and a surface 2 pi I or
// a volume pi I that is a normal double although I lies below them (e^-x
// over [709, 710]: I is 7.7e-309), once refused as "too small". Values by
// MPFR at 400 bits (tanh-sinh, and the closed forms pi (u sqrt(1 + u^2) +
// asinh u) and pi (e^2b - e^2a)/2 where they apply).
TEST(IntegralCapabilities, SurfacesAndVolumesNearTheBottomOfTheDoubles) {
  struct Case {
    const char* key;
    const char* f;
    double a, b;
    const char* output;
    double value;
  } cases[] = {
      {"surface_area_revolution", "exp(x)", -745, -700, "surface_area", 6.19501747932946e-304},
      {"surface_area_revolution", "exp(x)", -1000, -700, "surface_area", 6.19501747932946e-304},
      {"surface_area_revolution", "exp(x)*x", -760, -708, "surface_area", 1.4734415620541594e-304},
      {"surface_area_revolution", "exp(-x)", 709, 710, "surface_area", 4.832725349986806e-308},
      {"surface_area_revolution", "exp(x)", -709.5, -708.9, "surface_area", 3.8122338902896034e-308},
      {"disk_volume", "exp(-x)", 354, 355, "volume", 4.49235871269733e-308},
      {"disk_volume", "exp(x/2)", -710, -709, "volume", 2.416362674993403e-308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.f + " " + std::to_string(c.a));
    const captest::Inputs in = {{"f", captest::txt(c.f)}, {"a", captest::num(c.a)}, {"b", captest::num(c.b)}};
    const NativeOutcome out = captest::run(c.key, in);
    ASSERT_TRUE(captest::accepted(out));
    EXPECT_EQ(captest::number(out, c.output), c.value);
  }
  // The surface's check now catches a value a millionth off.
  const captest::Judged j = captest::judge(
      "surface_area_revolution", {{"f", py_str_new("exp(x)")}, {"a", PyObj::flt(-745)}, {"b", PyObj::flt(-700)}},
      "surface_area", 1 + 1e-6);
  EXPECT_LE(j.residual, kAcceptResidual);
  EXPECT_GT(j.nudged, kAcceptResidual);
}

// Integrands whose values pass the largest double on part of the interval
// (e^x near 710, e^2x near 355 under a disk or a surface, 1/x^3 near
// 1e-110) are integrated scaled by a power of two: an integral that is a
// double is its nearest double, at the doubles nearest the ends (mpmath at
// 256 bits), and one past them is refused as too large, in the words of
// the capability's output.
TEST(IntegralCapabilities, IntegrandsPastTheLargestDouble) {
  struct Case {
    const char* key;
    const char* inputs;
    double value;         // the nearest double, where `refusal` is empty
    const char* refusal;  // the message of a refusal
  };
  const Case cases[] = {
      // e^710 - e^709.
      {"definite_integral", R"j({"f": "exp(x)", "a": "709", "b": "710"})j", 1.4121540200062138e+308, ""},
      {"definite_integral", R"j({"f": "exp(x)", "a": "710", "b": "709"})j", -1.4121540200062138e+308, ""},
      {"definite_integral", R"j({"f": "exp(x)*sin(x)", "a": "709.9", "b": "710"})j", -1.0431117331444397e+306, ""},
      {"definite_integral", R"j({"f": "exp(x)*sin(100*x)", "a": "709", "b": "710"})j", -1.5317034863597142e+306, ""},
      {"definite_integral", R"j({"f": "1e308*x^2", "a": "0", "b": "1.5"})j", 1.125e+308, ""},
      {"definite_integral", R"j({"f": "1/x^3", "a": "1e-110", "b": "1e-100"})j", 5e+219, ""},
      {"definite_integral", R"j({"f": "exp(-(x - 377)^2)*1e308", "a": "0", "b": "1000"})j", 1.772453850905516e+308,
       ""},
      {"definite_integral", R"j({"f": "exp(x)", "a": "709", "b": "711"})j", 0,
       "Definite integral: the integral is too large for double precision."},
      {"average_value", R"j({"f": "exp(x)", "a": "709", "b": "710"})j", 1.4121540200062138e+308, ""},
      {"average_value", R"j({"f": "x*exp(x)", "a": "702.5", "b": "703.2"})j", 1.2577525312243002e+308, ""},
      // The mean (e^710 - e^709.9) / 0.1 is 2.1e308; the integral a double.
      {"average_value", R"j({"f": "exp(x)", "a": "709.9", "b": "710"})j", 0,
       "Average value of a function: the average value is too large for double precision."},
      {"improper_integral", R"j({"f": "exp(711 - 10*x)", "a": "0"})j", 6.072627377729994e+307, ""},
      {"improper_integral", R"j({"f": "exp(-x)", "a": "-710"})j", 0,
       "Improper integral to infinity: the integral is too large for double precision."},
      // cosh x up to 1e300 passes even the big floats' range; e^750 sqrt(4 -
      // x^2) under a surface does not settle at its kink, but lies past the
      // doubles by far more than its error.
      {"arc_length", R"j({"f": "cosh(x)", "a": "0", "b": "1e300"})j", 0,
       "Arc length of a graph: the arc length is too large for double precision."},
      {"surface_area_revolution", R"j({"f": "exp(750)*sqrt(4 - x^2)", "a": "-1", "b": "1"})j", 0,
       "Surface area of revolution: the surface area is too large for double precision."},
      // The area 10^300/3, x = 0.75 and y = 3e299 are doubles though the
      // integral of f^2 behind y is not: solved, its check passed.
      {"centroid_region", R"j({"f": "1e300*x^2", "a": "0", "b": "1"})j", 0.75, ""},
      // e^(1e300) passes even the big floats' range.
      {"improper_integral", R"j({"f": "exp(-x)", "a": "-1e300"})j", 0,
       "Improper integral to infinity: an intermediate value is too large for the arithmetic used."},
      // pi (e^710 - e^709.8) / 2; pi e^710 / 10; pi (1/a - 1/b).
      {"disk_volume", R"j({"f": "exp(x)", "a": "354.9", "b": "355"})j", 6.361011179150817e+307, ""},
      {"disk_volume", R"j({"f": "exp(355)", "a": "0", "b": "0.1"})j", 7.018301545531679e+307, ""},
      {"disk_volume", R"j({"f": "1/x", "a": "1e-160", "b": "2e-160"})j", 1.5707963267948967e+160, ""},
      {"disk_volume", R"j({"f": "exp(x)", "a": "354.9", "b": "354.9000000001"})j", 5.746099310276126e+298, ""},
      {"disk_volume", R"j({"f": "exp(x)", "a": "354", "b": "355"})j", 0,
       "Volume of revolution (disk method): the volume is too large for double precision."},
      {"arc_length", R"j({"f": "exp(x^2)", "a": "26.5", "b": "26.6"})j", 1.9375460939905524e+307, ""},
      {"arc_length", R"j({"f": "exp(x)", "a": "709", "b": "711"})j", 0,
       "Arc length of a graph: the arc length is too large for double precision."},
      {"surface_area_revolution", R"j({"f": "exp(x)", "a": "354.9", "b": "354.95"})j", 6.043225397551535e+307, ""},
      // Over two doubles 2 pi I is settled as one value, not formed from the
      // rounded I (which gave ...412e296).
      {"surface_area_revolution", R"j({"f": "exp(x)", "a": "354.9", "b": "354.9000000000001"})j",
       1.1492198619404182e+296, ""},
      {"surface_area_revolution", R"j({"f": "exp(x)", "a": "354.9", "b": "355"})j", 1.2722022358301635e+308, ""},
      {"surface_area_revolution", R"j({"f": "exp(x)", "a": "354", "b": "356"})j", 0,
       "Surface area of revolution: the surface area is too large for double precision."},
      {"polar_area", R"j({"r": "exp(355*theta)", "al": "0.5", "be": "1.001"})j", 3.199947764954586e+305, ""},
      {"polar_area", R"j({"r": "exp(356)", "al": "0", "be": "1"})j", 0,
       "Area in polar coordinates: the area is too large for double precision."},
      {"parametric_arc_length", R"j({"xt": "cos(t)*exp(t)", "yt": "sin(t)*exp(t)", "t0": "709", "t1": "709.3"})j",
       4.0662631319254707e+307, ""},
      {"parametric_arc_length", R"j({"xt": "exp(t)", "yt": "0", "t0": "709", "t1": "711"})j", 0,
       "Arc length of a parametric curve: the arc length is too large for double precision."},
      {"line_integral_scalar", R"j({"f": "x*y", "xt": "exp(t)", "yt": "exp(t)", "t0": "236.5", "t1": "236.6"})j",
       2.234711505956415e+307, ""},
      {"line_integral_vector", R"j({"P": "exp(x)", "Q": "0", "xt": "t", "yt": "t", "t0": "710", "t1": "709.9"})j",
       -2.1259271004210116e+307, ""},
      {"line_integral_vector", R"j({"P": "exp(x)", "Q": "0", "xt": "t", "yt": "t", "t0": "709", "t1": "711"})j", 0,
       "Line integral of a vector field: the line integral is too large for double precision."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    const Solved out = solve(request(c.key, c.inputs));
    if (*c.refusal) {
      EXPECT_EQ(out.outcome, "INVALID_INPUT");
      EXPECT_EQ(out.message, c.refusal);
      continue;
    }
    ASSERT_EQ(out.outcome, "SOLVED") << out.message;
    EXPECT_EQ(out.value, c.value);
  }
}

TEST(IntegralChecks, EnclosedAreaNeedsReportedIntersectionsToBeMeetingPoints) {
  const PyObj inputs = dict({{"f", text("x^2")}, {"g", text("x")}});
  // The right area over the wrong split points: f - g is far from 0 at 0.5.
  const PyObj outputs = dict({{"area", num(1.0 / 6)},
                              {"x_left", num(0)},
                              {"x_right", num(1)},
                              {"intersections", py_list_new({num(0), num(0.5), num(1)})}});
  EXPECT_GT(as_double(residual_area_enclosed_curves(inputs, outputs)), 1e-9);
  // A steep f - g is judged by how far each point is from a meeting point
  // relative to its size: the nearest doubles pass, a point a relative 1e-8
  // off does not.
  const PyObj steep = dict({{"f", text("x^2")}, {"g", text("9123456789")}});
  auto steep_outputs = [](double r) {
    return dict({{"area", num(4 * r * r * r / 3)},
                 {"x_left", num(-r)},
                 {"x_right", num(r)},
                 {"intersections", py_list_new({num(-r), num(r)})}});
  };
  EXPECT_LE(as_double(residual_area_enclosed_curves(steep, steep_outputs(95516.78799561886))), 1e-9);
  EXPECT_GT(as_double(residual_area_enclosed_curves(steep, steep_outputs(95516.78799561886 * (1 + 1e-8)))), 1e-9);
}

// The checks read each input alone and combine expressions: a comment in one
// input cannot swallow the text around it, and two long inputs together may
// pass the reader's length limit that each alone keeps.
TEST(IntegralChecks, InputsAreCombinedAsExpressionsNotTexts) {
  // f = 140x and g = x^2, each padded inside to 295 characters.
  const std::string f = "140*x +" + std::string(286, ' ') + "0", g = "x^2 +" + std::string(288, ' ') + "0";
  const std::string long_inputs = "{\"f\": \"" + f + "\", \"g\": \"" + g + "\"}";
  struct Case {
    std::string key, inputs;
    double value;
  };
  const Case cases[] = {
      {"area_enclosed_curves", R"j({"f": "x^3", "g": "x#"})j", 0.5},
      {"area_enclosed_curves", long_inputs, 140.0 * 140 * 140 / 6},
      {"area_between_curves", R"j({"f": "x^2", "g": "x # line", "a": "0", "b": "2"})j", 1.0},
      {"washer_volume", R"j({"f": "x + 2", "g": "1 # inner", "a": "0", "b": "1"})j", 16 * M_PI / 3},
      {"shell_volume", R"j({"f": "x^2 # c", "a": "0", "b": "2"})j", 8 * M_PI},
      {"centroid_region", R"j({"f": "x^2 # c", "a": "0", "b": "1"})j", 0.75},
      {"polar_area", R"j({"r": "2 # c", "al": "0", "be": "1"})j", 2.0},
  };
  for (const Case& c : cases) {
    Solved s = solve(request(c.key.c_str(), c.inputs.c_str()));
    EXPECT_EQ(s.outcome, "SOLVED") << c.key << " " << c.inputs << ": " << s.message;
    EXPECT_NEAR(s.value, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.key << " " << c.inputs;
  }
}

// ---- Shared routines ------------------------------------------------------------------------

TEST(IntegralRoutines, SignTestDecidesExactly) {
  struct Case {
    const char* poly;
    double a, b;
    bool nonneg;
  };
  const Case cases[] = {
      {"x^2 - 2*x + 1", 0, 2, true},                     // double root inside, listed once
      {"x^4 - 8*x^3 + 20*x^2 - 16*x + 4", 0, 4, true},  // a Float midpoint between two irrational roots
      {"x^4 - 4*x^2 + 4", -2, 2, true},
      {"x", 0, 1, true},      // a root on the end is an end, not a crossing
      {"x - 0.1", 0.1, 1, true},  // 0.1 stands for 1/10 exactly
      {"x - 0.1", 0.0999, 1, false},
      {"4 - x^2", -3, 2, false},
      {"x^2 - 2", 0, 2, false},
      {"1", -1e300, 1e300, true},
  };
  for (const Case& c : cases) {
    PyResult poly = steps::hw("calculus:poly_of", {text(c.poly)});
    ASSERT_TRUE(poly.ok()) << c.poly;
    PyResult r = nonneg_on_interval(*poly, num(c.a), num(c.b));
    ASSERT_TRUE(r.ok()) << c.poly << ": " << r.err().msg;
    EXPECT_EQ(r->as_bool(), c.nonneg) << c.poly << " on [" << c.a << ", " << c.b << "]";
  }
  // 0 is >= 0: a radius or height that is 0 (an inner radius 0 makes the
  // washer a disk).
  PyResult zero = steps::hw("calculus:poly_of", {text("0")});
  ASSERT_TRUE(zero.ok());
  PyResult flat = nonneg_on_interval(*zero, num(0), num(1));
  ASSERT_TRUE(flat.ok()) << flat.err().msg;
  EXPECT_TRUE(flat->as_bool());
}

TEST(IntegralRoutines, SurfacePiecesFindSignChangesAndInnerZeros) {
  auto pieces = [](const char* f, double a, double b, int64_t n) {
    PyResult e = steps::parse(text(f));
    EXPECT_TRUE(e.ok());
    PyResult F = steps::hw("calculus:_compile", {*e, names_of({"x"}), PyObj::boolean(false)});
    EXPECT_TRUE(F.ok());
    PyResult r = sign_change_points(*F, a, b, n);
    EXPECT_TRUE(r.ok());
    std::vector<double> out;
    for (const PyObj& v : items_of(*r)) out.push_back(v.as_float());
    return out;
  };
  // Sign changes between samples, refined by bisection to the double.
  auto sin_roots = pieces("sin(x)", 0.5, 10, 1000);
  ASSERT_EQ(sin_roots.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(sin_roots[k], M_PI * double(k + 1), 1e-14);
  // An exact zero on an inner sample counts once; one on the first sample not at all.
  EXPECT_EQ(pieces("x", -1, 1, 4), std::vector<double>{0.0});
  EXPECT_TRUE(pieces("x", 0, 1, 4).empty());
  EXPECT_TRUE(pieces("x^2 + 1", -1, 1, 10).empty());
}

TEST(IntegralRoutines, NumericPolynomialRootsInsideTheInterval) {
  auto roots = [](std::vector<double> coeffs, double a, double b) {
    std::vector<PyObj> cs;
    for (double c : coeffs) cs.push_back(num(c));
    PyResult r = mp_real_poly_roots(py_list_new(std::move(cs)), num(a), num(b));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.err().msg);
    std::vector<double> out;
    if (r.ok())
      for (const PyObj& v : items_of(*r)) out.push_back(v.as_float());
    return out;
  };
  EXPECT_EQ(roots({1, 0, -2}, 0, 2), std::vector<double>{std::sqrt(2.0)});
  EXPECT_EQ(roots({1, 0, -2}, -2, 2).size(), 2u);
  EXPECT_TRUE(roots({1, 0, 1}, -5, 5).empty());       // complex pair
  EXPECT_TRUE(roots({1, -1}, 1, 2).empty());          // a root on the end is not inside
  EXPECT_TRUE(roots({3}, 0, 1).empty());              // a constant
  EXPECT_EQ(mp_get_prec(), 53u);
}

TEST(IntegralRoutines, CurveQuadEqualEndsAndOrientation) {
  PyResult t = steps::parse(text("1/t"), names_of({"t"}));
  ASSERT_TRUE(t.ok());
  PyResult line = parse_curve(text("t"), text("2*t"));
  ASSERT_TRUE(line.ok());
  // Equal ends: no test of the integrand, undefined there or not.
  EXPECT_EQ(as_double(curve_quad(*t, *line, num(0), num(0))), 0.0);
  PyResult sq = steps::parse(text("t^2"), names_of({"t"}));
  ASSERT_TRUE(sq.ok());
  EXPECT_NEAR(as_double(curve_quad(*sq, *line, num(0), num(3))), 9.0, 1e-14);
  EXPECT_NEAR(as_double(curve_quad(*sq, *line, num(3), num(0))), -9.0, 1e-14);
  PyResult refused = curve_quad(*t, *line, num(1), num(-1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.err().msg, "the function is not continuous (or not real) on the whole interval [-1, 1]");
}

TEST(IntegralRoutines, ParseCurveRefusesTheFirstBadComponent) {
  PyResult both_bad = parse_curve(text("x"), text("y"));
  ASSERT_FALSE(both_bad.ok());
  EXPECT_EQ(both_bad.err().msg, "unknown name 'x' (this capability uses t)");
  PyResult second_bad = parse_curve(text("t"), text("y"));
  ASSERT_FALSE(second_bad.ok());
  EXPECT_EQ(second_bad.err().msg, "unknown name 'y' (this capability uses t)");
}

// ---- Integrands whose terms cancel inside the interval ------------------------------------

// 1 - cos(x) near 0 is 0 in doubles and keeps few digits at 70 bits: the
// continuity test, the quadrature and the check each need more bits there
// (mpmath at 50 digits, with the bounds as typed).
TEST(IntegralCapabilities, IntegrandsThatCancelInsideKeepEveryDigit) {
  const ValueCase cases[] = {
      {"definite_integral", R"j({"f": "1/(1 - cos(x))", "a": "1e-9", "b": "2e-9"})j", 999999999.99999993789},
      {"definite_integral", R"j({"f": "1/(1 - cos(x))", "a": "1e-6", "b": "1.000000001e-06"})j",
       0.0019999999980001666},
      {"definite_integral", R"j({"f": "1/(1 - cos(x))", "a": "1e-6", "b": "1.001e-6"})j", 1998.0019980023148072},
      {"average_value", R"j({"f": "1/(1 - cos(x))", "a": "1e-9", "b": "2e-9"})j", 999999999999999875.6},
      {"average_value", R"j({"f": "1/(1 - cos(x))", "a": "1e-6", "b": "1.001e-6"})j", 1998001998002.1646994},
      {"disk_volume", R"j({"f": "1/(1 - cos(x))", "a": "1e-6", "b": "1.001e-6"})j", 12541279698291531.761},
      {"disk_volume", R"j({"f": "1/(1 - cos(x))", "a": "1e-9", "b": "2e-9"})j", 3.6651914291880914278e+27},
      {"polar_area", R"j({"r": "1/(1 - cos(theta))", "al": "1e-6", "be": "1.001e-6"})j", 1996006656681131.0437},
      // The slope of x/(1 - cos(x)) cancels twice over near 0.
      {"arc_length", R"j({"f": "x/(1 - cos(x))", "a": "1e-6", "b": "2e-6"})j", 999999.99999983337859},
      {"definite_integral", R"j({"f": "(x - sin(x))/x^5", "a": "1e-6", "b": "1"})j", 166666.49173226498839},
      {"definite_integral", R"j({"f": "(1 - cos(x))/x^2", "a": "1e-9", "b": "1e-8"})j", 4.5000000000000000006e-9},
      {"average_value", R"j({"f": "(exp(x) - 1 - x)/x^2", "a": "1e-9", "b": "2e-9"})j", 0.50000000025000000010},
      // The samples that look for f's sign changes divide by 1 - cos(x),
      // which doubles round to 0 here.
      {"surface_area_revolution", R"j({"f": "1/(1 - cos(x))", "a": "1e-9", "b": "2e-9"})j",
       1.1780972450961721711e+37},
      {"surface_area_revolution", R"j({"f": "1/(1 - cos(x))", "a": "1e-6", "b": "1.001e-6"})j",
       5.0140069639593029872e+22},
      {"surface_area_revolution", R"j({"f": "1 - cos(x)", "a": "1e-9", "b": "2e-9"})j", 7.3303828583761856008e-27},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_NEAR(s.value, c.value, 1e-13 * std::fabs(c.value));
  }
  // The zeros of the same denominators are still refused.
  const char* refused[][2] = {
      {R"j({"f": "1/(1 - cos(x))", "a": "-1", "b": "1"})j",
       "Definite integral: the function is not continuous (or not real) on the whole interval [-1, 1]."},
      {R"j({"f": "1/(1 - cos(x))", "a": "-1e-9", "b": "1.3e-9"})j",
       "Definite integral: the function is not continuous (or not real) on the whole interval [-1e-09, 1.3e-09]."},
      {R"j({"f": "sqrt(x)", "a": "-1", "b": "1"})j",
       "Definite integral: the function is not continuous (or not real) on the whole interval [-1, 1]."},
  };
  for (const auto& [inputs, message] : refused) {
    SCOPED_TRACE(inputs);
    Solved s = solve(request("definite_integral", inputs));
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_EQ(s.message, message);
  }
}

// The bits an integrand loses to cancellation on an interval: many where a
// sum or a log of a computed value cancels, none where nothing can.
TEST(IntegralChecks, CancellationIsMeasuredWhereItCanHappen) {
  struct Case {
    const char* f;
    double a, b;
    bool cancels;
  } cases[] = {
      {"1/(1 - cos(x))", 1e-9, 2e-9, true},
      {"log(cos(x))", 1e-5, 2e-5, true},
      {"exp(x) - 1", 1e-10, 2e-10, true},
      // 1 + x is exact at the probe's bits, rounded in a double.
      {"log(1 + x)/x", 1e-12, 2e-12, true},
      {"sqrt(1 + x) - 1", 1e-12, 2e-12, true},
      // Values far below the doubles, held only at thousands of bits.
      {"cos(x) - 1", -1e-300, 1e-300, true},
      {"sin(x) - x", -1e-160, 1e-160, true},
      {"x^2 + 1", 0, 1, false},
      // Terms of one sign need no probe; of both signs they are probed.
      {"x^3 + 2*x^2", 0, 2, false},
      {"-x^3 + x^2", -2, 0, false},
      {"x^3 - x^2", 1, 1.000000001, true},
      {"x^3 + x^2", -1.000000001, -1, true},
      {"log(1 + x)", 1, 2, false},
      {"sqrt(x)", 0.2, 0.9, false},
      {"exp(-50*x)", 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    PyResult e = parse(text(c.f));
    ASSERT_TRUE(e.ok());
    Result<uint64_t> lost = cancelled_bits(*e, *sym_x(), num(c.a), num(c.b));
    ASSERT_TRUE(lost.ok());
    EXPECT_EQ(*lost > kTolerableLostBits, c.cancels) << *lost;
  }
}

// Within a DeepProbeScope a probe whose first balls hold only 0 at every
// point looks again with deeper balls; without it, such a probe tells
// nothing of the loss.
TEST(IntegralChecks, DeepProbeTellsLossesPastTheFirstBalls) {
  struct Case {
    const char* f;
    double a, b;
    uint64_t least, most;
  } cases[] = {
      // 4e-1601 against terms of 1: some 5,317 bits.
      {"cos(1e-200*x) - 1 + (1e-200*x)^2/2", 0, 1e-200, 5300, 5340},
      // 8e-2503 against terms of 1e-500: some 6,650 bits.
      {"sin(1e-250*x) - 1e-250*x + (1e-250*x)^3/6", 0, 1e-250, 6640, 6670},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    PyResult e = parse(text(c.f));
    ASSERT_TRUE(e.ok());
    Result<uint64_t> shallow = cancelled_bits(*e, *sym_x(), num(c.a), num(c.b));
    ASSERT_TRUE(shallow.ok());
    EXPECT_EQ(*shallow, 0u);
    const DeepProbeScope deep;
    Result<uint64_t> lost = cancelled_bits(*e, *sym_x(), num(c.a), num(c.b));
    ASSERT_TRUE(lost.ok()) << lost.err().msg;
    EXPECT_GE(*lost, c.least);
    EXPECT_LE(*lost, c.most);
  }
}

// The checks judge an integral in its own digits: they accept the right
// value and tell one off by 1e-8 from it, for a small integral (where a
// judgement against 1 would pass anything below 1e-9) and for an integrand
// that cancels inside (where a reference in doubles is itself off by 1e-4);
// an integral whose integrand cancels over the interval (sin over a period)
// is judged at the size of what cancels.
TEST(IntegralChecks, IntegralsAreJudgedInTheirOwnDigits) {
  struct Case {
    const char* key;
    const char* f;  // the input holding the integrand
    const char* text;
    const char* a;
    const char* b;
    double a_value, b_value;
    const char* output;
    double value;
    bool nudge_rejected = true;
  };
  const Case cases[] = {
      {"definite_integral", "f", "exp(-50*x)", "a", "b", 1, 2, "integral", 3.8574996959278356e-24},
      {"average_value", "f", "exp(-x^2)", "a", "b", 10, 12, "average_value", 9.2543696510206973e-46},
      {"disk_volume", "f", "exp(-30*x)", "a", "b", 1, 2, "volume", 4.5848983138612243e-28},
      {"polar_area", "r", "1e-10*theta", "al", "be", 0, 1, "area", 1.6666666666666667e-21},
      {"arc_length", "f", "x", "a", "b", 0, 1e-20, "arc_length", 1.4142135623730951e-20},
      {"definite_integral", "f", "sin(x)", "a", "b", 0, 6.283185307179586, "integral", 2.9995195653237152e-32, false},
      {"definite_integral", "f", "1/(1 - cos(x))", "a", "b", 1e-6, 1.001e-6, "integral", 1998.0019980023148072},
      {"average_value", "f", "1/(1 - cos(x))", "a", "b", 1e-6, 1.001e-6, "average_value", 1998001998002.1646994},
      {"disk_volume", "f", "1/(1 - cos(x))", "a", "b", 1e-6, 1.001e-6, "volume", 12541279698291531.761},
      {"polar_area", "r", "1/(1 - cos(theta))", "al", "be", 1e-6, 1.001e-6, "area", 1996006656681131.0437},
      {"arc_length", "f", "x/(1 - cos(x))", "a", "b", 1e-6, 2e-6, "arc_length", 999999.99999983337859},
      // Roots of squares typed multiplied out, read as the squares.
      {"definite_integral", "f", "sqrt(x^2 - 6*x + 9)", "a", "b", 0, 5, "integral", 6.5},
      {"average_value", "f", "sqrt(0.09*x^2 - 0.6*x + 1)", "a", "b", 0, 5, "average_value", 0.4166666666666667},
      {"disk_volume", "f", "(x^2 - 6*x + 9)^(3/4)", "a", "b", 0, 5, "volume", 76.18362184955248},
      {"arc_length", "f", "(9*x^4 - 12*x^2 + 4)^(3/2)", "a", "b", -1, 1, "arc_length", 18.321421278351142},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ProcedureEntry* row = find_procedure_entry(c.key);
    ASSERT_NE(row, nullptr);
    const PyObj inputs = py_dict_new({{py_str_new(c.f), text(c.text)}, {py_str_new(c.a), num(c.a_value)},
                                      {py_str_new(c.b), num(c.b_value)}});
    auto residual = [&](double v) { return as_double(row->verify(inputs, dict({{c.output, num(v)}}))); };
    EXPECT_LE(residual(c.value), 1e-12);
    EXPECT_EQ(residual(c.value * (1 + 1e-8)) > 1e-9, c.nudge_rejected);
  }
  // The surface area's check allows 1e-8 of the area.
  const PyObj surface = py_dict_new({{py_str_new("f"), text("1/(1 - cos(x))")}, {py_str_new("a"), num(1e-9)},
                                     {py_str_new("b"), num(2e-9)}});
  auto surface_residual = [&](double v) {
    return as_double(residual_surface_area_revolution(surface, dict({{"surface_area", num(v)}})));
  };
  EXPECT_LE(surface_residual(1.1780972450961721711e+37), 1e-12);
  EXPECT_GT(surface_residual(1.1780972450961721711e+37 * (1 + 1e-7)), 1e-9);
}

// ---- Improper integrals near the ends of the doubles ------------------------------------

// e^-x from 690 is 2e-300 and its tail subnormal in doubles: integrated
// scaled by a power of two and with a + t formed in big floats, it keeps
// every digit; an integral below the smallest normal double, or past the
// largest (e^710), is refused as too small or too large for the doubles.
// Values are the closed forms at the doubles nearest the bounds (e^-a,
// e^-2a / 2, a^-49 / 49, sqrt(pi)/2 erfc(a), (a + 1) e^-a,
// e^-a (sin a + cos a) / 2, 1/a, 2/sqrt(a)) by mpmath at 50 digits.
TEST(IntegralCapabilities, ImproperIntegralsNearTheEndsOfTheDoubles) {
  struct Case {
    const char* f;
    const char* a;
    double value;
    double ulps;  // how far from the nearest double it may be
  };
  const Case cases[] = {
      {"exp(-x)", "690", 2.171738281389827e-300, 0},
      {"exp(-x)", "700", 9.85967654375977e-305, 0},
      {"exp(-x)", "708", 3.307553003638408e-308, 0},
      {"exp(-2*x)", "345", 1.0858691406949136e-300, 0},
      {"1/x^50", "1e6", 2.0408163265306123e-296, 0},
      {"1/x^60", "1e5", 1.6949152542372882e-297, 0},
      {"exp(-x^2)", "26", 5.018873596747978e-296, 0},
      {"x*exp(-x)", "690", 1.5006711524403705e-297, 0},
      {"exp(-x)*sin(x)", "700", -1.4549619149755548e-305, 0},
      {"exp(-x)", "-709", 8.218407461554972e+307, 0},
      {"1/x^3", "1e150", 5e-301, 0},
      // Spread as wide as a: the part past 2^30 of a is integrated in doubles.
      {"1/x^2", "1e300", 1e-300, 4},
      {"1/x^1.5", "1e200", 2e-100, 16},
      // Subnormals, with their notes: e^-709 and 1/1e308.
      {"exp(-x)", "709", 1.216780750623423e-308, 0},
      {"1/x^2", "1e308", 1e-308, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " from " + c.a);
    const std::string inputs = std::string(R"j({"f": ")j") + c.f + R"j(", "a": ")j" + c.a + "\"}";
    Solved s = solve(request("improper_integral", inputs.c_str()));
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_NEAR(s.value, c.value, c.ulps * 0x1p-52 * std::fabs(c.value));
  }
  const char* refused[][3] = {
      {"exp(-x)", "800",
       "Improper integral to infinity: the integral is about 3.7e-348, too small for double precision."},
      {"exp(-x)", "-710", "Improper integral to infinity: the integral is too large for double precision."},
      // About 2^-1.44e10, below even the big floats' range.
      {"exp(-x)", "1e10", "Improper integral to infinity: the integral is too small for double precision."},
  };
  for (const auto& [f, a, message] : refused) {
    SCOPED_TRACE(std::string(f) + " from " + a);
    const std::string inputs = std::string(R"j({"f": ")j") + f + R"j(", "a": ")j" + a + "\"}";
    Solved s = solve(request("improper_integral", inputs.c_str()));
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_EQ(s.message, message);
  }
}

// The improper integral's check judges a small integral in its own digits:
// the values shown before it scaled (off by 1.1e-5, 6e-7 and 1.2e-9 of
// themselves) and a small one nudged by 1e-8 are rejected, the right ones
// accepted; an integral whose integrand cancels to 0 over [a, infinity) is
// judged at the size of the integral of |f|.
TEST(IntegralChecks, ImproperIntegralIsJudgedInItsOwnDigits) {
  struct Case {
    const char* f;
    double a;
    double right, wrong;
  };
  const Case cases[] = {
      {"exp(-x)", 690, 2.171738281389827e-300, 2.1717137845837315e-300},
      {"exp(-x)", 708, 3.307553003638408e-308, 3.3075156950523407e-308},
      {"exp(-2*x)", 345, 1.0858691406949136e-300, 1.0858684918805216e-300},
      {"1/x^50", 1e6, 2.0408163265306123e-296, 2.0408163288833876e-296},
      {"exp(-x)", 100, 3.720075976020836e-44, 3.720075976020836e-44 * (1 + 1e-8)},
      {"1/x^2", 1e300, 1e-300, 1e-300 * (1 + 1e-8)},
      {"exp(-x)", 0, 1.0, 1.0 + 1e-8},
      {"(1 - x)*exp(-x)", 0, 4.1437929683260234e-19, 2e-9},
      {"sqrt(4*x^2 - 12*x + 9)*exp(-x)", 0, 1.8925206405937194, 1.8925206405937194 * (1 + 1e-8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " from " + std::to_string(c.a));
    const PyObj inputs = dict({{"f", text(c.f)}, {"a", num(c.a)}});
    auto residual = [&](double v) { return as_double(residual_improper_integral(inputs, dict({{"integral", num(v)}}))); };
    EXPECT_LE(residual(c.right), 1e-9);
    EXPECT_GT(residual(c.wrong), 1e-9);
  }
}

// Integrals of small integrands along curves, between curves and of solids
// are judged in their own digits: the value as computed passes, and the same
// value off by 1e-7 of itself, which a judgement against 1 would pass, is
// rejected (the surface area's check allows 1e-8). Values from the closed
// forms (sqrt(2)/2 1e-20, pi 1e-20, ...) by mpmath; a moment that cancels
// (x f over [-1, 1]) is judged at the size of what cancels.
TEST(IntegralChecks, SmallIntegralsOfCurvesAndSolidsAreJudgedInTheirOwnDigits) {
  struct Case {
    const char* key;
    captest::PyInputs inputs;
    const char* output;
    double value;
    bool nudge_rejected = true;
  };
  const Case cases[] = {
      {"parametric_arc_length", {{"xt", text("1e-20*t")}, {"yt", text("0")}, {"t0", num(0)}, {"t1", num(1)}},
       "arc_length", 1e-20},
      {"line_integral_scalar",
       {{"f", text("1e-20*x")}, {"xt", text("t")}, {"yt", text("t")}, {"t0", num(0)}, {"t1", num(1)}},
       "line_integral", 7.071067811865475e-21},
      {"line_integral_vector",
       {{"P", text("1e-20*y")}, {"Q", text("1e-20*x")}, {"xt", text("t")}, {"yt", text("t^2")}, {"t0", num(0)}, {"t1", num(1)}},
       "line_integral", 1e-20},
      {"surface_area_revolution", {{"f", text("1e-20*x")}, {"a", num(0)}, {"b", num(1)}}, "surface_area",
       3.141592653589793e-20},
      {"area_between_curves", {{"f", text("1e-20*x^2")}, {"g", text("0")}, {"a", num(0)}, {"b", num(1)}}, "area",
       3.3333333333333333e-21},
      {"area_enclosed_curves", {{"f", text("1e-20*x^2")}, {"g", text("1e-20*x")}}, "area", 1.6666666666666667e-21},
      {"washer_volume", {{"f", text("2e-10")}, {"g", text("1e-10")}, {"a", num(0)}, {"b", num(1)}}, "volume",
       9.42477796076938e-20},
      {"shell_volume", {{"f", text("1e-20*x^2")}, {"a", num(0)}, {"b", num(1)}}, "volume", 1.5707963267948965e-20},
      {"centroid_region", {{"f", text("1e-20*x^2")}, {"a", num(0)}, {"b", num(1)}}, "area", 3.3333333333333333e-21},
      {"centroid_region", {{"f", text("1e-20*x^2")}, {"a", num(0)}, {"b", num(1)}}, "y_bar", 3e-21},
      {"centroid_region", {{"f", text("1 + 1e-20*x")}, {"a", num(-1)}, {"b", num(1)}}, "x_bar", 3.3333333333333333e-21,
       false},
      // Ordinary rows.
      {"line_integral_vector",
       {{"P", text("-y")}, {"Q", text("x")}, {"xt", text("cos(t)")}, {"yt", text("sin(t)")}, {"t0", num(0)}, {"t1", num(M_PI)}},
       "line_integral", M_PI},
      {"washer_volume", {{"f", text("x + 2")}, {"g", text("1")}, {"a", num(0)}, {"b", num(1)}}, "volume", 16 * M_PI / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    const captest::Judged j = captest::judge(c.key, c.inputs, c.output, 1 + 1e-7);
    EXPECT_NEAR(j.value, c.value, 1e-14 * std::fabs(c.value));
    EXPECT_LE(j.residual, 1e-9);
    EXPECT_EQ(j.nudged > 1e-9, c.nudge_rejected) << j.nudged;
  }
}

// The polynomial areas and volumes integrate exactly between the shortest
// decimals of the ends, an interval up to a tenth narrower than the doubles'
// own where it is one or two doubles wide; their checks integrate over the
// interval integrated. Where the numeric roots of a high-degree f - g do not
// converge, the area check splits at the exact roots and integrates |f - g|.
// A volume is k pi I rounded once. Each value to the last digit (GMP and
// MPFR), and a value a part in 1e7 off fails.
TEST(IntegralChecks, ExactPolynomialRegionsAreJudgedOverTheIntervalIntegrated) {
  struct Case {
    const char* key;
    captest::PyInputs inputs;
    const char* output;
    double value;
  };
  auto between = [](const char* f, const char* g, double a, double b) -> captest::PyInputs {
    return {{"f", text(f)}, {"g", text(g)}, {"a", num(a)}, {"b", num(b)}};
  };
  auto under = [](const char* f, double a, double b) -> captest::PyInputs {
    return {{"f", text(f)}, {"a", num(a)}, {"b", num(b)}};
  };
  const Case cases[] = {
      {"shell_volume", under("(x + 3)^40", 1, 1.0000000000000002), "volume", 1519180989.4545372},
      {"washer_volume", between("x + 9", "1", 3.7, 3.7000000000000006), "volume", 3.0213953186634477e-13},
      {"centroid_region", under("x^2 + 1", -2, -1.9999999999999996), "area", 1.9999999999999998e-15},
      {"centroid_region", under("x^2 + 1", -2, -1.9999999999999996), "x_bar", -1.9999999999999998},
      {"centroid_region", under("x^2 + 1", -2, -1.9999999999999996), "y_bar", 2.4999999999999996},
      {"area_between_curves", between("x^2", "x", 1e-5, 1.0000000000000003e-5), "area", 2.9999700000000007e-26},
      // Degree 150 and 300; the last crosses 10^30 at 0.81394357293449338.
      {"area_between_curves", between("(x^3+3x+1)^50", "x", 0, 1), "area", 1.4752898666950134e+33},
      {"area_between_curves", between("(x^5+x+1)^60", "x", 0, 1), "area", 3.5737508202390906e+26},
      {"area_between_curves", between("(x^3+3x+1)^50", "10^30", 0, 1), "area", 1.4758859687460963e+33},
      // A moment x A past the largest double: x judged against its integral over A.
      {"centroid_region", under("x", 1e150, 1.0000001e150), "x_bar", 1.0000000500000008e+150},
      // Volumes rounded once: 2 pi 135/4 and the washer's worked example 16 pi/3.
      {"shell_volume", under("x^2 + 3", 0, 3), "volume", 212.05750411731105},
      {"washer_volume", between("x + 2", "1", 0, 1), "volume", 16.755160819145566},
      // A constant below the normal doubles over a wide interval: 1e-320
      // over [0.1, 1e20] is 1e-300, which the double of 1e-320 leaves 1e-5
      // off; the checks integrate it scaled to its size.
      {"area_between_curves", between("1e-320", "0", 0.1, 1e20), "area", 1e-300},
      {"area_between_curves", between("1e-320*(x - 3)", "0", 0, 1e20), "area", 5e-281},
      {"area_enclosed_curves", {{"f", text("1e-320*(x^2 - 1e40)")}, {"g", text("0")}}, "area", 1.3333333333333334e-260},
      {"shell_volume", under("1e-320", 0, 1e20), "volume", 3.141592653589793e-280},
      {"centroid_region", under("1e-320", 0, 1e20), "area", 1e-300},
      {"definite_integral", under("1e-320", 0.1, 1e20), "integral", 1e-300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    const captest::Judged j = captest::judge(c.key, c.inputs, c.output, 1 + 1e-7);
    EXPECT_EQ(j.value, c.value);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
}

// A value whose check reference the doubles do not hold is judged, not
// withheld: a coefficient below the normal doubles (the area check's
// numeric roots once formed p / q through a double, which fails for
// q = 10^310), a value below them (its rule's terms keep only some of their
// digits), and a constant below them on a wide interval (1e-320 over
// [0.1, 1e20] is 1e-300, which the double of 1e-320 leaves 1e-5 off): the
// checks integrate scaled to the integral's size in big floats. Each value
// is the nearest double of its exact rational (GMP and MPFR), shown with
// its note; the normal values of such constants are rows of the table
// above, where a value a part in 1e7 off fails.
TEST(IntegralChecks, ConstantsAndValuesBelowTheNormalDoublesAreJudged) {
  auto between = [](const char* f, const char* g, double a, double b) -> captest::Inputs {
    return {{"f", captest::txt(f)}, {"g", captest::txt(g)}, {"a", captest::num(a)}, {"b", captest::num(b)}};
  };
  auto under = [](const char* f, double a, double b) -> captest::Inputs {
    return {{"f", captest::txt(f)}, {"a", captest::num(a)}, {"b", captest::num(b)}};
  };
  const captest::NotedCase subnormals[] = {
      {"area_between_curves", between("1e-310", "0", 0, 1), "area", 1e-310, "the area is about 1.0e-310"},
      {"area_between_curves", between("x + 1e-310", "x", 0, 1), "area", 1e-310, "the area is about 1.0e-310"},
      // (1e-155)^2 / 2 + 1e-310 1e-155 over an interval 1e-155 wide.
      {"area_between_curves", between("x + 1e-310", "0", 0, 1e-155), "area", 5e-311, "the area is about 5.0e-311"},
      // 1.5 5e-324 = 7.5e-324, whose nearest double is two of the smallest.
      {"area_between_curves", between("5e-324 x", "0", 1, 2), "area", 1e-323, "the area is about 7.5e-324"},
      {"centroid_region", under("1e-320", 0, 1e20), "y_bar", 5e-321, "y_bar is about 5.0e-321"},
      {"average_value", under("1e-320", 0, 1e20), "average_value", 1e-320, "the average value is about 1.0e-320"},
  };
  for (const captest::NotedCase& c : subnormals) captest::expect_noted(c);
}

// An integral below the normal doubles keeps only some of its digits, or
// none: a subnormal is shown as its nearest double with a note (2.67e-322
// for 2.65e-322), one whose nearest double is 0 refused with its size
// (mpmath).
TEST(IntegralCapabilities, IntegralsBelowTheDoublesAreRefused) {
  captest::expect_noted({"definite_integral", {{"f", captest::txt("exp(-x)")}, {"a", captest::num(740)}, {"b", captest::num(741)}},
                         "integral", 2.67e-322, "the integral is about 2.6e-322"});
  // -e^-x (sin x + cos x) / 2 from 708 to 712, every digit of a subnormal.
  captest::expect_noted({"definite_integral",
                         {{"f", captest::txt("sin(x)*exp(-x)")}, {"a", captest::num(708)}, {"b", captest::num(712)}},
                         "integral", -2.2068745018337465e-308, "the integral is about -2.2e-308"});
  Solved tiny = solve(request("definite_integral", R"j({"f": "exp(-x)", "a": "800", "b": "801"})j"));
  EXPECT_EQ(tiny.outcome, "INVALID_INPUT");
  EXPECT_EQ(tiny.message, "Definite integral: the integral is about 2.3e-348, too small for double precision.");
  // Just above them every digit is kept (e^-700 - e^-701, mpmath).
  Solved s = solve(request("definite_integral", R"j({"f": "exp(-x)", "a": "700", "b": "701"})j"));
  EXPECT_EQ(s.outcome, "SOLVED");
  EXPECT_EQ(s.value, 6.232504246710248e-305);
}

// Over an interval a few doubles wide the integral is the width times the
// mean: near 1e-300 it is below the doubles (sin(x) over two doubles gives
// 2e-616), shown as 0 with its note beside its mean, refused with its size
// where it is the output asked for, or shown with its note where a double
// holds it in part. Near 1e300 the mean of 1/x is settled in its own
// digits, where the integral's double divided by the width is a unit in the
// last place off (mpmath: ln(b/a) / (b - a)).
TEST(IntegralCapabilities, AverageValuesAndShortIntegralsBelowTheDoubles) {
  const std::string tiny = ", too small for double precision.";
  const struct {
    const char* key;
    const char* inputs;
    std::string message;
  } refused[] = {
      {"definite_integral", R"j({"f": "sin(x)", "a": "1e-300", "b": "1.0000000000000002e-300"})j",
       "Definite integral: the integral is about 2.0e-616" + tiny},
      // pi (b^3 - a^3) / 3 at 1e-160.
      {"disk_volume", R"j({"f": "x", "a": "1e-160", "b": "1.0000000000000002e-160"})j",
       "Volume of revolution (disk method): the volume is about 6.3e-496" + tiny},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_EQ(s.message, c.message);
  }
  // Subnormals, each its nearest double: e^-708 - e^-708.00001, pi sqrt(2)
  // (b^2 - a^2) at 1e-155, sqrt(2) (b - a) at 1e-300, pi 1e-320 (exactly).
  const captest::NotedCase subnormals[] = {
      {"definite_integral", {{"f", captest::txt("exp(-x)")}, {"a", captest::num(708)}, {"b", captest::num(708.00001)}},
       "integral", 3.3075364576e-313, "the integral is about 3.3e-313"},
      {"surface_area_revolution",
       {{"f", captest::txt("x")}, {"a", captest::num(1e-155)}, {"b", captest::num(1.00000000000002e-155)}},
       "surface_area", 2e-323, "the surface area is about 1.8e-323"},
      {"arc_length", {{"f", captest::txt("x")}, {"a", captest::num(1e-300)}, {"b", captest::num(1.0000000000000002e-300)}},
       "arc_length", 2.3444963e-316, "the arc length is about 2.3e-316"},
      {"shell_volume", {{"f", captest::txt("1e-320")}, {"a", captest::num(0)}, {"b", captest::num(1)}}, "volume",
       3.142e-320, "the volume is about 3.1e-320"},
  };
  for (const captest::NotedCase& c : subnormals) captest::expect_noted(c);
  // Means within the doubles beside integrals below them (the mean over an
  // interval a few doubles wide is (a + b)/2 to the last digit, the integral
  // (b^2 - a^2)/2, exact rationals), each integral shown as 0 with its note.
  const struct {
    captest::NotedCase integral;
    double mean;
  } means_noted[] = {
      {{"average_value", {{"f", captest::txt("sin(x)")}, {"a", captest::num(1e-300)}, {"b", captest::num(1.0000000000000002e-300)}},
        "integral", 0.0, "the integral is about 1.7e-616"},
       1.0000000000000002e-300},
      {{"average_value", {{"f", captest::txt("sin(sin(x))")}, {"a", captest::num(1e-300)}, {"b", captest::num(1.0000000000000002e-300)}},
        "integral", 0.0, "the integral is about 1.7e-616"},
       1.0000000000000002e-300},
      {{"average_value", {{"f", captest::txt("sin(x)")}, {"a", captest::num(1e-300)}, {"b", captest::num(1.0000000000002e-300)}},
        "integral", 0.0, "the integral is about 2.0e-613"},
       1.0000000000001e-300},
      {{"average_value", {{"f", captest::txt("x")}, {"a", captest::num(1e-300)}, {"b", captest::num(2e-300)}}, "integral", 0.0,
        "the integral is about 1.5e-600"},
       1.5e-300},
  };
  for (const auto& c : means_noted) {
    captest::expect_noted(c.integral);
    EXPECT_EQ(captest::number(captest::run(c.integral.key, c.integral.inputs), "average_value"), c.mean);
  }
  // The integral 6.7e-307 over 1e10 leaves a mean of 6.6e-317, shown beside
  // it (mpmath).
  captest::expect_noted({"average_value",
                         {{"f", captest::txt("exp(-x)")}, {"a", captest::num(705)}, {"b", captest::num(1e10)}},
                         "average_value", 6.6433984e-317, "the average value is about 6.6e-317"});
  // Its x_bar, 0.5, is a double: the area and y_bar are shown beside it.
  captest::expect_noted({"centroid_region", {{"f", captest::txt("1e-310")}, {"a", captest::num(0)}, {"b", captest::num(1)}},
                         "y_bar", 5e-311, "y_bar is about 5.0e-311"});
  const ValueCase means[] = {
      {"average_value", R"j({"f": "1/x", "a": "1e300", "b": "1.0000000000000002e300"})j", 9.999999999999999e-301},
      {"average_value", R"j({"f": "1/x", "a": "1e300", "b": "1.0000000000002e300"})j", 9.999999999999e-301},
      // Just above the doubles' floor: pi 10^-300 (the text's 1e-300 is
      // exact), and a centroid at x = 0, which is 0 itself.
      {"shell_volume", R"j({"f": "1e-300", "a": "0", "b": "1"})j", 3.141592653589793e-300},
      {"centroid_region", R"j({"f": "4 - x^2", "a": "-2", "b": "2"})j", 0.0},
  };
  for (const ValueCase& c : means) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Solved s = solve(request(c.key, c.inputs));
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value, c.value);
  }
  // The check judges the mean itself: over two doubles at 1e-300 it is
  // 1e-300 to a unit in the last place, not 0 and not 1e-300 (1 + 1e-7).
  const PyObj inputs = dict({{"f", text("sin(x)")}, {"a", num(1e-300)}, {"b", num(1.0000000000000002e-300)}});
  auto residual = [&](double average) {
    return as_double(residual_average_value(inputs, dict({{"average_value", num(average)}, {"integral", num(0)}})));
  };
  EXPECT_LE(residual(1e-300), kAcceptResidual);
  EXPECT_GT(residual(0.0), kAcceptResidual);
  EXPECT_GT(residual(1e-300 * (1 + 1e-7)), kAcceptResidual);
  // And an ordinary mean, the worked example's, nudged.
  const captest::Judged j = captest::judge("average_value", {{"f", text("x^2")}, {"a", num(0)}, {"b", num(3)}},
                                           "average_value", 1 + 1e-7);
  EXPECT_EQ(j.value, 3.0);
  EXPECT_LE(j.residual, kAcceptResidual);
  EXPECT_GT(j.nudged, kAcceptResidual);
}

// ---- Narrow peaks on long and infinite intervals -----------------------------------------

// A rule spread over [-1000, 3000] or [a, infinity) steps over a peak a few
// units wide: every node sees 0 and the levels agree on 0. The peaks, found
// by sampling, are break points, so every digit is kept: Gaussians,
// Lorentzians and sech bumps from 1e-3 to 1 wide, a peak on a background, a
// second peak far out, and an arc length over a bump (which adds about 2 to
// it over a width the slope's peaks give away). Values from the closed
// forms (w sqrt(pi)/2 (erf((b - c)/w) - erf((a - c)/w)), w (atan((b - c)/w)
// - atan((a - c)/w)), w (atan(sinh((b - c)/w)) - ...), e^-a, ...) by mpmath
// at 50 digits, and the arc lengths by mpmath's quadrature at 30 digits
// through break points at the bump, each the double nearest to it; disk and
// average values to the rounding of their last product.
// A rational constant of the integrand (the 1/1000 of x/1000) is kept at
// the quadrature's precision: rounded to a double it moves the integral by
// 2e-17 of itself, and these values land on the next double.
TEST(IntegralCapabilities, RationalConstantsKeepTheQuadraturesDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"definite_integral", R"j({"f": "x/1000", "a": "0", "b": "376.96104970566779"})j"},
      {"line_integral_scalar", R"j({"f": "x/1000", "xt": "t", "yt": "t", "t0": "0", "t1": "376.96104970566779"})j"},
  };
  const double expected[] = {71.04981649759947, 100.47961409502484};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].second);
    Solved s = solve(request(cases[i].first, cases[i].second));
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value, expected[i]);
  }
}

TEST(IntegralCapabilities, NarrowPeaksOnLongAndInfiniteIntervalsKeepEveryDigit) {
  struct Case {
    const char* key;
    const char* inputs;
    double value;
    double ulps;
  };
  const Case cases[] = {
      {"definite_integral", R"j({"f": "exp(-x^2)", "a": "-1000", "b": "3000"})j", 1.772453850905516, 0},
      {"definite_integral", R"j({"f": "exp(-(x-377)^2)", "a": "0", "b": "1000"})j", 1.772453850905516, 0},
      {"definite_integral", R"j({"f": "exp(-(x-377)^2)", "a": "1000", "b": "0"})j", -1.772453850905516, 0},
      {"definite_integral", R"j({"f": "1/(1+(x-377)^2/0.01^2)", "a": "0", "b": "1000"})j", 0.03141550077026496, 0},
      {"definite_integral", R"j({"f": "1/cosh((x-250)/0.001)", "a": "0", "b": "1000"})j", 0.0031415926535897933, 0},
      {"definite_integral", R"j({"f": "exp(-x/100)/(1+(x-377)^2/0.001^2)", "a": "0", "b": "1000"})j",
       7.242140038532779e-05, 0},
      {"definite_integral", R"j({"f": "exp(-(x-13100)^2/0.001^2)", "a": "-100000", "b": "200000"})j",
       0.001772453850905516, 0},
      {"definite_integral", R"j({"f": "1 + exp(-(x-377)^2/0.01^2)", "a": "0", "b": "1000"})j", 1000.017724538509, 0},
      {"definite_integral", R"j({"f": "exp(-x^2) + exp(-(x-2000)^2)", "a": "-1000", "b": "3000"})j", 3.544907701811032,
       0},
      // A bump's slope peaks on both of its flanks, with a narrow valley
      // between; a narrow peak of one factor is one of the product.
      {"definite_integral", R"j({"f": "sqrt(1+(2*(x-377)/0.01^2*exp(-(x-377)^2/0.01^2))^2)", "a": "0", "b": "1000"})j",
       1001.9497810485822, 0},
      {"definite_integral",
       R"j({"f": "(x^2+1)*sqrt(1+(2*(x-50)/0.01^2*exp(-(x-50)^2/0.01^2))^2)", "a": "0", "b": "100"})j",
       338309.7359244151, 0},
      {"definite_integral", R"j({"f": "x*sqrt(1+(100*sinh((x-5)/0.01)/cosh((x-5)/0.01)^2)^2)", "a": "0", "b": "10"})j",
       59.44222357339994, 0},
      // The mass at an end of a very long interval.
      {"definite_integral", R"j({"f": "exp(-x)", "a": "0", "b": "1e10"})j", 1.0, 0},
      {"definite_integral", R"j({"f": "1/(1+x^2)", "a": "0", "b": "1e10"})j", 1.5707963266948965, 0},
      // Past the last fade of e^-x, 1e-16 of it lay where the nodes over
      // [37, 1e100] start 1e76 away (0.9999999999999999); a slow tail holds
      // mass at every scale past its fades (1/(1 + x^2) over [0, 1e100]
      // showed 1.5707962746467756, 1/x^1.5 over [1, 1e300]
      // 1.9999750260115994, 1/(1 + x^4) and 1/sqrt(1 + x^4) were refused);
      // a factor's peak counts beside its own factor, not the 1e100 of the
      // other (0.0 shown); a factor's tail is the product's (x^3 in
      // x^3/(1 + x^2)^3); a peak far from both ends is found by samples
      // geometric toward them and about 0. References by mpmath, split at
      // powers of 10.
      {"definite_integral", R"j({"f": "exp(-x)", "a": "0", "b": "1e100"})j", 1.0, 0},
      {"definite_integral", R"j({"f": "exp(-x^2)", "a": "0", "b": "1e300"})j", 0.886226925452758, 0},
      {"definite_integral", R"j({"f": "1/(1+x^2)", "a": "0", "b": "1e100"})j", 1.5707963267948966, 0},
      {"definite_integral", R"j({"f": "1/(1+x^2)", "a": "-1e10", "b": "1e100"})j", 3.141592653489793, 0},
      {"definite_integral", R"j({"f": "1/x^1.5", "a": "1", "b": "1e300"})j", 2.0, 0},
      {"definite_integral", R"j({"f": "1/(1+x)^1.01", "a": "0", "b": "1e300"})j", 99.9, 0},
      {"definite_integral", R"j({"f": "1/x", "a": "1", "b": "1e100"})j", 230.25850929940458, 0},
      {"definite_integral", R"j({"f": "1/(1+x^4)", "a": "-1e30", "b": "1e30"})j", 2.221441469079183, 0},
      {"definite_integral", R"j({"f": "1/sqrt(1+x^4)", "a": "0", "b": "1e30"})j", 1.8540746773013719, 0},
      {"definite_integral", R"j({"f": "exp(-x)*(1e100 - x)", "a": "-1", "b": "1e100"})j", 2.718281828459045e+100, 0},
      {"definite_integral", R"j({"f": "exp(-x)*sqrt((x - 1e100)^2)", "a": "-1", "b": "1e100"})j",
       2.718281828459045e+100, 0},
      {"definite_integral", R"j({"f": "x^3/(1+x^2)^3", "a": "0", "b": "1e50"})j", 0.25, 0},
      {"definite_integral", R"j({"f": "exp(-(x-100000)^2)", "a": "0", "b": "1e100"})j", 1.772453850905516, 0},
      {"definite_integral", R"j({"f": "exp(-(x-100000)^2)", "a": "-1e300", "b": "1e300"})j", 1.772453850905516, 0},
      {"definite_integral", R"j({"f": "exp(-x^2) + 1e-30/(1+(x/1e40)^2)", "a": "0", "b": "1e100"})j",
       15707963268.835194, 0},
      {"definite_integral", R"j({"f": "1e-300/(1+x^2)", "a": "0", "b": "1e100"})j", 1.5707963267948965e-300, 0},
      {"average_value", R"j({"f": "1/(1+x^2)", "a": "0", "b": "1e100"})j", 1.5707963267948965e-100, 0},
      {"disk_volume", R"j({"f": "exp(-x)", "a": "0", "b": "1e100"})j", 1.5707963267948966, 0},
      {"disk_volume", R"j({"f": "1/sqrt(1+x^2)", "a": "0", "b": "1e100"})j", 4.934802200544679, 0},
      {"arc_length", R"j({"f": "atan(x)", "a": "-1e12", "b": "1e12"})j", 2000000000000.6948, 0},
      {"average_value", R"j({"f": "exp(-(x-377)^2/0.01^2)", "a": "0", "b": "1000"})j", 1.772453850905516e-05, 0},
      // The mean of a peak of width 1 over some 1e10 to 1e19: (atan b -
      // atan a)/(b - a) by mpmath, once withheld by a check that moved the
      // peak onto [0, 1], where it is narrower than its search resolves.
      {"average_value", R"j({"f": "1/(1 + x^2)", "a": "-26266000000.0", "b": "45359500000.0"})j",
       4.386137134860734e-11, 0},
      {"average_value", R"j({"f": "1/(1 + (x-12345)^2)", "a": "-26266000000.0", "b": "45359500000.0"})j",
       4.386137134860734e-11, 0},
      {"average_value", R"j({"f": "1/(1 + x^2)", "a": "0.0", "b": "2.1101e+19"})j", 7.444179549760186e-20, 0},
      {"disk_volume", R"j({"f": "exp(-(x-377)^2)", "a": "0", "b": "1000"})j", 3.9374024864306048, 0},
      // The mean and the volume rounded once from the quadrature's bits.
      {"average_value",
       R"j({"f": "(x^2+1)*sqrt(1+(2*(x-50)/0.01^2*exp(-(x-50)^2/0.01^2))^2)", "a": "0", "b": "100"})j",
       3383.0973592441514, 0},
      {"average_value", R"j({"f": "x*sqrt(1+(100*sinh((x-5)/0.01)/cosh((x-5)/0.01)^2)^2)", "a": "0", "b": "10"})j",
       5.944222357339995, 0},
      {"disk_volume", R"j({"f": "sqrt(x)", "a": "1", "b": "4"})j", 23.56194490192345, 0},
      {"surface_area_revolution", R"j({"f": "1+exp(-(x-377)^2/0.01^2)", "a": "0", "b": "1000"})j", 6301.721680727072,
       0},
      {"surface_area_revolution", R"j({"f": "sin(x)", "a": "0", "b": "6.283185307179586"})j", 28.84719889682819, 0},
      {"polar_area", R"j({"r": "exp(-(theta-2)^2/0.001^2)", "al": "0", "be": "6"})j", 0.0006266570686577501, 0},
      {"arc_length", R"j({"f": "exp(-(x-377)^2/0.01^2)", "a": "0", "b": "1000"})j", 1001.9497810485822, 0},
      {"arc_length", R"j({"f": "1/cosh((x-377)/0.01)", "a": "0", "b": "1000"})j", 1001.88844471468, 0},
      {"parametric_arc_length", R"j({"xt": "t", "yt": "exp(-(t-377)^2/0.01^2)", "t0": "0", "t1": "1000"})j",
       1001.9497810485822, 0},
      // A bump of the curve hides in f(r(t)) |r'(t)| beside the size of f.
      {"line_integral_scalar", R"j({"f": "x/1000", "xt": "t", "yt": "exp(-(t-377)^2)", "t0": "0", "t1": "1000"})j",
       500.21178417545553, 0},
      {"line_integral_scalar",
       R"j({"f": "x/1000", "xt": "t", "yt": "exp(-(t-377)^2/0.01^2)", "t0": "0", "t1": "1000"})j",
       500.73506745531546, 2},  // the last digit may be 1 off; 500.0 before the curve's bump was a break point
      {"line_integral_vector",
       R"j({"P": "0", "Q": "x", "xt": "t", "yt": "exp(-(t-377)^2/0.01^2)", "t0": "1000", "t1": "0"})j",
       0.01772453850905516, 0},
      {"improper_integral", R"j({"f": "exp(-x^2)", "a": "-100"})j", 1.772453850905516, 0},
      {"improper_integral", R"j({"f": "exp(-x^2)", "a": "-1000"})j", 1.772453850905516, 0},
      // 2e10 from its start, where the check's one piece up to it placed its
      // nodes to 2e10 times a double's rounding.
      {"improper_integral", R"j({"f": "exp(-x^2)", "a": "-2e10"})j", 1.772453850905516, 0},
      {"improper_integral", R"j({"f": "exp(-(x-500)^2)", "a": "0"})j", 1.772453850905516, 0},
      {"improper_integral", R"j({"f": "1/(1+(x-377)^2/0.1^2)", "a": "0"})j", 0.31413274016066245, 0},
      {"improper_integral", R"j({"f": "1/cosh((x-508)/0.01)", "a": "-1000"})j", 0.031415926535897934, 0},
      {"improper_integral", R"j({"f": "exp(-(x-13100)^2/0.01^2)", "a": "-100000"})j", 0.01772453850905516, 0},
      {"improper_integral", R"j({"f": "exp(-x) + exp(-(x-2000)^2)", "a": "0"})j", 2.772453850905516, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Solved s = solve(request(c.key, c.inputs));
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_NEAR(s.value, c.value, c.ulps * 0x1p-52 * std::fabs(c.value));
  }
  // Sampled nowhere near its peak, a positive integrand's 0 is not shown.
  Solved s = solve(request("improper_integral", R"j({"f": "exp(-x^2)", "a": "-1e308"})j"));
  EXPECT_EQ(s.outcome, "INVALID_INPUT");
  EXPECT_EQ(s.message, "Improper integral to infinity: the answer could not be verified.");
  // A top 1 wide on an interval 1e25 or more long: its break points stand
  // within a few widths of it, not 2^-40 of the interval away, and a value
  // that missed it is not shown.
  Solved far = solve(request("definite_integral", R"j({"f": "exp(-(x-1)^2)", "a": "0", "b": "1e30"})j"));
  ASSERT_EQ(far.outcome, "SOLVED") << far.message;
  EXPECT_EQ(far.value, 1.633051058265185);
  for (const char* inputs : {R"j({"f": "exp(-x^2)", "a": "-1e25", "b": "1e25"})j",
                             R"j({"f": "exp(-x^2)", "a": "-1e300", "b": "1e300"})j"}) {
    SCOPED_TRACE(inputs);
    Solved wide = solve(request("definite_integral", inputs));
    if (wide.outcome == "SOLVED") EXPECT_EQ(wide.value, 1.772453850905516);
    else EXPECT_EQ(wide.outcome, "INTERNAL_ERROR");
  }
}

// No node of any rule lies past an end of [a, b], as written: a node a
// rounding past b (1.5 - 4e-23, where 1 - x (2/3) with 2/3 rounded at the
// quadrature's precision is below 0; 1.1000000000000000888, the double of
// 1.1, past 11/10) found the integrand not real there, or acos and asin
// of an argument past 1 not a number. Values by mpmath: (2/3) b,
// b (pi/2 - 1) and the rules' own sums at their nodes.
TEST(IntegralCapabilities, NodesStayWithinTheInterval) {
  const ValueCase solved[] = {
      {"definite_integral", R"j({"f": "sqrt(1-x/1.5)", "a": 0, "b": 1.5})j", 1.0},
      {"definite_integral", R"j({"f": "sqrt(1-x/1.1)", "a": 0, "b": 1.1})j", 0.7333333333333333},
      {"definite_integral", R"j({"f": "sqrt(1-x/1.3)", "a": 0, "b": 1.3})j", 0.8666666666666667},
      {"definite_integral", R"j({"f": "sqrt(1-x/2.7)", "a": 0, "b": 2.7})j", 1.8},
      {"definite_integral", R"j({"f": "sqrt(1-x/0.9)", "a": 0, "b": 0.9})j", 0.6},
      {"definite_integral", R"j({"f": "sqrt(1-x/0.45)", "a": 0, "b": 0.45})j", 0.3},
      {"definite_integral", R"j({"f": "sqrt(x-0.7)", "a": 0.7, "b": 1.7})j", 0.6666666666666666},
      {"definite_integral", R"j({"f": "acos(x/1.5)", "a": 0, "b": 1.5})j", 1.5},
      {"definite_integral", R"j({"f": "acos(x/3)", "a": 0, "b": 3})j", 3.0},
      {"definite_integral", R"j({"f": "asin(x/1.5)", "a": 0, "b": 1.5})j", 0.856194490192345},
      {"average_value", R"j({"f": "sqrt(1-x/1.1)", "a": 0, "b": 1.1})j", 0.6666666666666666},
      {"line_integral_scalar", R"j({"f": "sqrt(1-x/1.1)", "xt": "t", "yt": "0", "t0": 0, "t1": 1.1})j",
       0.7333333333333333},
      {"gauss_legendre", R"j({"f": "sqrt(1-x/1.5)", "a": 0, "b": 1.5, "n": 20})j", 1.000017948985455},
      {"trapezoid_rule", R"j({"f": "sqrt(1-x/1.5)", "a": 0, "b": 1.5, "n": 7})j", 0.9844379845846233},
      {"midpoint_rule", R"j({"f": "sqrt(1-x/1.5)", "a": 0, "b": 1.5, "n": 7})j", 1.0042940304593715},
      {"greens_theorem", R"j({"P": "y*acos(x/1.5)", "Q": "x*acos(y/1.5)", "a": 0, "b": 1.5, "c": 0, "d": 1.5})j",
       0.0},
  };
  for (const ValueCase& c : solved) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    const Solved s = solve(request(c.key, c.inputs));
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value, c.value);
  }
}

// The improper integral up to where its integrand has faded is taken in big
// floats, so every digit is right where the rule in doubles, rounding a + t
// and f(a + t) at every node, was a few units off in the last place (e^-x
// from 300 read 5.148200222412004e-131, e^3 read 20.08553692318767, x^3 e^-x
// from 0 read 5.999999999999999). A constant factor counts in the size of
// the integral (1e-300 e^-x from 1 read 3.678794411654876e-301, a rule in
// doubles below its floor; 1e-300 e^(-(x - 5)^2) from 0 read
// 1.7724538509037086e-300), and within a worked example's work: the tail
// past the faded point of 1e-300 e^(-(x - 50)^2), scaled near 1, ran 7
// million steps after 1e-14 of its own 1e-87. A far start whose doubles are
// 2e-9 apart keeps its last digit too. Closed forms by mpmath at 50 digits,
// each the double nearest to it.
TEST(IntegralCapabilities, ImproperIntegralsKeepEveryDigit) {
  struct Case {
    const char* f;
    const char* a;
    double value;
  };
  const Case cases[] = {
      {"exp(-x)", "300", 5.148200222412013e-131},    {"exp(-x)", "-3", 20.085536923187668},
      {"exp(-x)", "2", 0.1353352832366127},          {"exp(-x)", "10", 4.5399929762484854e-05},
      {"x^3*exp(-x)", "0", 6.0},                     {"x^2*exp(-x)", "2", 1.353352832366127},
      {"exp(-x)*sin(x)", "0", 0.5},                  {"exp(-x)*cos(x)", "2", -0.0896896873989523},
      {"exp(-x^2)", "-10", 1.772453850905516},       {"exp(-x^2)", "0.5", 0.4249459190399656},
      {"1/x^1.5", "2", 1.4142135623730951},          {"1/x^3", "10", 0.005},
      {"1/(x^2+4)", "0", 0.7853981633974483},        {"1/(1 + x^2)", "0", 1.5707963267948966},
      {"exp(-x)/(1+x)", "1", 0.1329253696600895},    {"1e-300*exp(-x)", "1", 3.6787944117144232e-301},
      {"1e-300/x^2", "1", 1e-300},                   {"1e-310*exp(-x)", "1", 3.678794411714e-311},
      {"1e-300*exp(-(x-50)^2)", "0", 1.772453850905516e-300},
      {"1e-200*exp(-(x-50)^2)", "0", 1.772453850905516e-200},
      {"1e+200*exp(-(x-50)^2)", "0", 1.772453850905516e+200},
      {"1e-320*exp(-(x-50)^2)", "0", 1.772e-320},
      {"1e-300*exp(-(x-5)^2)", "0", 1.7724538509041536e-300},
      {"1e-300*exp(-(x-50)^2/100)", "0", 1.7724538509041535e-299},
      {"1e-300/(1 + (x - 50)^2)", "0", 3.121595319616643e-300},
      {"exp(-(x-10000005)^2)", "10000000", 1.7724538509041534},
      {"1e-300*exp(-(x-10000005)^2)", "10000000", 1.7724538509041536e-300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " from " + c.a);
    const std::string inputs = std::string(R"j({"f": ")j") + c.f + R"j(", "a": ")j" + c.a + "\"}";
    Solved s = solve(request("improper_integral", inputs.c_str()));
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value, c.value);
    EXPECT_LE(s.steps, kWorkedExampleSteps);
  }
}

// The checks find the mass on their own road (other samples, Brent's
// parabolas), so a value that missed it is not passed: 0 for a Gaussian far
// from the middle of its interval or from a, and the interval's width for
// the arc length over a bump. The right values pass.
TEST(IntegralChecks, ChecksDoNotPassAValueThatMissedTheMass) {
  struct Case {
    PyResult (*residual)(const PyObj&, const PyObj&);
    captest::PyInputs inputs;
    const char* output;
    double right, missed;
  };
  const Case cases[] = {
      {residual_definite_integral, {{"f", text("exp(-x^2)")}, {"a", num(-1000)}, {"b", num(3000)}}, "integral",
       1.772453850905516, 0.0},
      {residual_definite_integral, {{"f", text("exp(-(x-377)^2/0.01^2)")}, {"a", num(0)}, {"b", num(1000)}},
       "integral", 0.01772453850905516, 0.0},
      {residual_average_value, {{"f", text("exp(-(x-377)^2)")}, {"a", num(0)}, {"b", num(1000)}}, "average_value",
       0.001772453850905516, 0.0},
      {residual_improper_integral, {{"f", text("exp(-x^2)")}, {"a", num(-1000)}}, "integral", 1.772453850905516, 0.0},
      {residual_improper_integral, {{"f", text("exp(-(x-500)^2)")}, {"a", num(0)}}, "integral", 1.772453850905516,
       0.0},
      {residual_arc_length, {{"f", text("exp(-(x-377)^2/0.01^2)")}, {"a", num(0)}, {"b", num(1000)}}, "arc_length",
       1001.9497810485822, 1000.0},
      // A narrow peak of one factor of a product, and the bump of a curve
      // hidden in f(r(t)) |r'(t)|: 500.0 is what nodes spread over the
      // interval see.
      {residual_definite_integral,
       {{"f", text("x/1000*sqrt(1+(2*(x-377)/0.01^2*exp(-(x-377)^2/0.01^2))^2)")}, {"a", num(0)}, {"b", num(1000)}},
       "integral", 500.73506745531546, 500.0},
      {residual_parametric_arc_length,
       {{"xt", text("t")}, {"yt", text("exp(-(t-377)^2/0.01^2)")}, {"t0", num(0)}, {"t1", num(1000)}}, "arc_length",
       1001.9497810485822, 1000.0},
      {residual_line_integral_scalar,
       {{"f", text("x/1000")}, {"xt", text("t")}, {"yt", text("exp(-(t-377)^2/0.01^2)")}, {"t0", num(0)}, {"t1", num(1000)}},
       "line_integral", 500.73506745531546, 500.0},
      {residual_surface_area_revolution, {{"f", text("1+exp(-(x-377)^2/0.01^2)")}, {"a", num(0)}, {"b", num(1000)}},
       "surface_area", 6301.721680727072, 6283.185307179586},
      // On very long intervals: the values shown before the mass near an
      // end, along a slow tail or far from both ends was found, and the
      // right ones nudged by 1e-8.
      {residual_definite_integral, {{"f", text("1/(1+x^2)")}, {"a", num(0)}, {"b", num(1e100)}}, "integral",
       1.5707963267948966, 1.5707962746467756},
      {residual_definite_integral, {{"f", text("exp(-x)*(1e100 - x)")}, {"a", num(-1)}, {"b", num(1e100)}},
       "integral", 2.718281828459045e+100, 0.0},
      {residual_definite_integral, {{"f", text("x^3/(1+x^2)^3")}, {"a", num(0)}, {"b", num(1e50)}}, "integral", 0.25,
       0.2499999995925928},
      {residual_definite_integral, {{"f", text("exp(-(x-100000)^2)")}, {"a", num(0)}, {"b", num(1e100)}}, "integral",
       1.772453850905516, 0.0},
      {residual_definite_integral, {{"f", text("1/(1+x^4)")}, {"a", num(-1e30)}, {"b", num(1e30)}}, "integral",
       2.221441469079183, 2.221441469079183 * (1 + 1e-8)},
      {residual_definite_integral, {{"f", text("1/sqrt(1+x^4)")}, {"a", num(0)}, {"b", num(1e30)}}, "integral",
       1.8540746773013719, 1.8540746773013719 * (1 - 1e-8)},
      {residual_definite_integral, {{"f", text("1/x^1.5")}, {"a", num(1)}, {"b", num(1e300)}}, "integral", 2.0,
       1.9999750260115994},
      {residual_average_value, {{"f", text("1/(1+x^2)")}, {"a", num(0)}, {"b", num(1e100)}}, "average_value",
       1.5707963267948965e-100, 1.5707962746467757e-100},
      {residual_disk_volume, {{"f", text("1/sqrt(1+x^2)")}, {"a", num(0)}, {"b", num(1e100)}}, "volume",
       4.934802200544679, 4.934802200544679 * (1 + 1e-8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " of " + str_of(c.inputs[0].second));
    std::vector<std::pair<PyObj, PyObj>> pairs;
    for (const auto& [name, value] : c.inputs) pairs.emplace_back(py_str_new(name), value);
    const PyObj inputs = py_dict_new(std::move(pairs));
    auto residual = [&](double v) { return as_double(c.residual(inputs, py_dict_new({{py_str_new(c.output), num(v)}}))); };
    EXPECT_LE(residual(c.right), 1e-9);
    EXPECT_GT(residual(c.missed), 1e-9);
  }
}

// ---- Integrals whose parts cancel ---------------------------------------------------------

// f + c with f odd on a symmetric interval is c (b - a) exactly, far below
// the integral of |f|: the quadrature's first sums resolved it only to about
// 1e-20 of that (x^3 + 1e-20 read 1.999999989548245e-20, sin(x) + 1e-30
// read 3.9e-31, x^2 + x over [-1e-103, 1e-103] read 0). The value is now
// settled in its own digits: exactly where the integrand folded about the
// middle is a polynomial, by the quadrature at rising precision where not
// (sin x + 1e-30 over [0, 6.283185307179586] as typed, a decimal just short
// of 2 pi: 1 - cos(b) + b 1e-30 by MPFR at 2000 bits). A true 0 stays 0; a value below the doubles is refused with its
// size; an improper integral that cancels below what its sums resolve is
// refused in words.
TEST(IntegralCapabilities, IntegralsWhoseTermsCancelKeepEveryDigit) {
  const ValueCase solved[] = {
      {"definite_integral", R"j({"f": "x^3 + 1e-20", "a": -1, "b": 1})j", 2e-20},
      {"definite_integral", R"j({"f": "sin(x) + 1e-30", "a": -1, "b": 1})j", 2e-30},
      {"definite_integral", R"j({"f": "x + 1e-17", "a": -1, "b": 1})j", 2e-17},
      {"definite_integral", R"j({"f": "x*cos(x) + 1e-200", "a": -10, "b": 10})j", 2e-199},
      {"definite_integral", R"j({"f": "tanh(x) + 1e-320", "a": -1, "b": 1})j", 2e-320},
      {"definite_integral", R"j({"f": "x^2 + x", "a": -1e-103, "b": 1e-103})j", 6.6666666666666628e-310},
      {"definite_integral", R"j({"f": "sin(x) + 1e-30", "a": 0, "b": 6.283185307179586})j", 6.396914171758268e-30},
      {"average_value", R"j({"f": "x^2 + x", "a": -1e-103, "b": 1e-103})j", 3.3333333333333332e-207},
      {"average_value", R"j({"f": "x + 1e-310", "a": -1e-160, "b": 1e-160})j", 1e-310},
      {"average_value", R"j({"f": "sin(x) + 1e-30", "a": 0, "b": 6.283185307179586})j", 1.018100510969926e-30},
      // f that cancels inside itself near 0, over intervals so short that
      // the mean is a subnormal beside an integral far below every double
      // (the mean -b^2/6 + b^3/12 - ... of log(1 + x) - x, and b^2/6 of e^x -
      // 1 - x, cos x - 1 and, over [-b, b], e^x - 1, from their series in
      // exact rationals): shown to the last digit the double holds, each a
      // value an older build withheld or refused as too large.
      {"average_value", R"j({"f": "log(1 + x) - x", "a": 0, "b": 1e-155})j", -1.6666666666666e-311},
      {"average_value", R"j({"f": "log(1 + x) - x", "a": 0, "b": 1e-160})j", -1.665e-321},
      {"average_value", R"j({"f": "log(1 + x) - x", "a": -1e-158, "b": 1e-158})j", -1.6666667e-317},
      {"average_value", R"j({"f": "cos(x) - 1", "a": 0, "b": 1e-160})j", -1.665e-321},
      {"average_value", R"j({"f": "exp(x) - 1 - x", "a": 0, "b": 1e-160})j", 1.665e-321},
      {"average_value", R"j({"f": "exp(x) - 1 - x", "a": 0, "b": 1e-161})j", 1.5e-323},
      {"average_value", R"j({"f": "exp(x) - 1", "a": -1e-150, "b": 1e-150})j", 1.6666666666666667e-301},
      {"average_value", R"j({"f": "exp(x) - 1", "a": -1e-160, "b": 1e-160})j", 1.665e-321},
      {"definite_integral", R"j({"f": "sin(x)", "a": -1, "b": 1})j", 0.0},
      {"definite_integral", R"j({"f": "x^3", "a": -2, "b": 2})j", 0.0},
      {"definite_integral", R"j({"f": "x*cos(x)", "a": -10, "b": 10})j", 0.0},
      // acos(u) - pi/2 is odd, which the fold shows once acos(-u) is
      // reflected to pi - acos(u): an older build refused these as too
      // large, its sums settling on no value.
      {"definite_integral", R"j({"f": "acos(x) - pi/2", "a": -1, "b": 1})j", 0.0},
      {"definite_integral", R"j({"f": "(acos(x/2) - pi/2)*cos(x)", "a": -2, "b": 2})j", 0.0},
      {"average_value", R"j({"f": "acos(sin(x)/2) - pi/2", "a": -3, "b": 3})j", 0.0},
      // A peak 1e15 away, of which no node sees anything: sums of 0 at every
      // precision, whose size nothing tells (its scale was once taken from
      // the exponent of 0, which overflowed).
      {"definite_integral", R"j({"f": "(cos(1e-20*x)-1)*exp(-1e4*(x-1.3)^2)", "a": 1e15, "b": 1000000000000001})j",
       0.0},
  };
  for (const ValueCase& c : solved) {
    SCOPED_TRACE(c.inputs);
    const Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value, c.value);
  }
  // The integral beside a mean of 5e-324 is the quadrature's own, not the
  // width times a mean settled to 1e-14 (5.000000000000177e-309).
  const std::string response =
      solve_json(calculus_model(), request("average_value", R"j({"f": "5e-324", "a": 1, "b": 1e15})j"));
  EXPECT_NE(response.find("[\"integral\",4.999999999999995e-309"), std::string::npos) << response;

  struct Refused {
    const char* key;
    const char* inputs;
    const char* message;
  };
  const Refused refused[] = {
      {"definite_integral", R"j({"f": "sin(x) + 1e-310", "a": -1e-160, "b": 1e-160})j",
       "the integral is about 2.0e-470, too small for double precision"},
      // The flank of a peak past the interval's end, 2.27e-395, which the
      // nodes see only from afar (they said 2.4e-395): the balls' size.
      {"definite_integral", R"j({"f": "exp(-10000*(x - 1.3)^2)", "a": 0, "b": 1})j",
       "the integral is about 2.3e-395, too small for double precision"},
      {"average_value", R"j({"f": "exp(-10000*(x - 1.3)^2)", "a": 0, "b": 1})j",
       "the average value is about 2.3e-395, too small for double precision"},
      // An older build showed -5e-301, the mean of -x, whose 20 digits it
      // saw; and 0 for the integral of cos x - 1.
      {"average_value", R"j({"f": "log(1 + x) - x", "a": 0, "b": 1e-300})j",
       "the average value is about -1.7e-601, too small for double precision"},
      {"definite_integral", R"j({"f": "cos(x) - 1", "a": 0, "b": 1e-300})j",
       "the integral is about -1.7e-901, too small for double precision"},
      // e^x - 1 over [-b, b] is b^3/3 beside parts of b^2/2, which an older
      // build refused as cancelling past what its sums resolve.
      {"definite_integral", R"j({"f": "exp(x) - 1", "a": -1e-150, "b": 1e-150})j",
       "the integral is about 3.3e-451, too small for double precision"},
      {"average_value", R"j({"f": "cos(x) - 1", "a": 0, "b": 1e-162})j",
       "the average value is about -1.7e-325, too small for double precision"},
      {"improper_integral", R"j({"f": "(x - 1)*exp(-x)", "a": 0})j",
       "the integral cannot be computed reliably: its parts cancel below what the quadrature resolves"},
      // Integrands some 5,000 to 8,000 bits below their terms, which the
      // first balls of the probe hold only as 0: an older build took their
      // rounding for their value (3.7e-1466, -5.0e-901, and a mean of 0).
      {"definite_integral", R"j({"f": "cos(1e-200*x) - 1 + (1e-200*x)^2/2", "a": 0, "b": 1e-200})j",
       "the integral is about 8.3e-1803, too small for double precision"},
      {"definite_integral", R"j({"f": "sin(1e-250*x) - 1e-250*x + (1e-250*x)^3/6", "a": 0, "b": 1e-250})j",
       "the integral is about 1.4e-2753, too small for double precision"},
      {"definite_integral", R"j({"f": "log(1 + 1e-300*x) - 1e-300*x + (1e-300*x)^2/2", "a": 0, "b": 1e-300})j",
       "the integral is about 8.3e-2102, too small for double precision"},
      {"definite_integral", R"j({"f": "cos(x) - 1 + x^2/2 - x^4/24", "a": 0, "b": 1e-300})j",
       "the integral is about -2.0e-2104, too small for double precision"},
      {"average_value", R"j({"f": "cos(1e-200*x) - 1 + (1e-200*x)^2/2", "a": 0, "b": 1e-200})j",
       "the average value is about 8.3e-1603, too small for double precision"},
      // A factor that cancels inside beside a peak past the end (mpmath):
      // -1.14e-411, and -1.14e-435, which the nodes saw as -1.2e-435 and the
      // balls do not enclose within their work; its size is not stated.
      {"definite_integral", R"j({"f": "(cos(1e-8*x) - 1)*exp(-10000*(x - 1.3)^2)", "a": 0, "b": 1})j",
       "the integral is about -1.1e-411, too small for double precision"},
      {"definite_integral", R"j({"f": "(cos(1e-20*x) - 1)*exp(-10000*(x - 1.3)^2)", "a": 0, "b": 1})j",
       "the integral is too small for double precision"},
      {"average_value", R"j({"f": "(log(1 + 1e-100*x) - 1e-100*x)*exp(-10000*(x - 1.3)^2)", "a": 0, "b": 1})j",
       "the average value is too small for double precision"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.inputs);
    const Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
  }
}

// A check that judged such a value on the scale of what cancels passed
// 3.9e-31 for 2e-30; judged again on the integrand folded about the
// interval's middle, the right value passes and one a hundred-millionth off
// fails, as a wrong reading of the sums does.
TEST(IntegralChecks, IntegralsWhoseTermsCancelAreJudgedInTheirOwnDigits) {
  struct Case {
    const char* key;
    const char* f;
    double a, b;
    const char* output;
    double value;
    double wrong;  // what the sums alone read
  };
  const Case cases[] = {
      {"definite_integral", "x^3 + 1e-20", -1, 1, "integral", 2e-20, 1.999999989548245e-20},
      {"definite_integral", "sin(x) + 1e-30", -1, 1, "integral", 2e-30, 3.9269908169872417e-31},
      {"definite_integral", "tanh(x) + 1e-20", -10, 10, "integral", 2e-19, 1.9999999489932185e-19},
      {"average_value", "x^3 + 1e-17", -10, 10, "average_value", 1e-17, 9.999999942233581e-18},
      {"average_value", "x^2 + x", -1e-103, 1e-103, "average_value", 3.3333333333333332e-207, 0.0},
      // A subnormal mean beside an integral below every double, judged in its
      // own digits, not on the scale of the smallest normal double, where any
      // value within 2e-318 of it passed: so is the mean of the integral's
      // double, 0.
      {"average_value", "log(1 + x) - x", 0, 1e-155, "average_value", -1.6666666666666e-311, 0.0},
      {"average_value", "cos(x) - 1", -1e-155, 1e-155, "average_value", -1.6666666666666e-311, -5e-312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " of " + c.f);
    const ProcedureEntry* row = find_procedure_entry(c.key);
    ASSERT_NE(row, nullptr);
    const PyObj inputs =
        py_dict_new({{py_str_new("f"), text(c.f)}, {py_str_new("a"), num(c.a)}, {py_str_new("b"), num(c.b)}});
    // A mean is shown beside its integral, which these means leave at 0.
    auto residual = [&](double v) {
      const PyObj outputs = std::string_view(c.output) == "integral" ? dict({{c.output, num(v)}})
                                                                     : dict({{c.output, num(v)}, {"integral", num(0)}});
      return as_double(row->verify(inputs, outputs));
    };
    EXPECT_LE(residual(c.value), 1e-12);
    EXPECT_GT(residual(c.value * (1 + 1e-8)), 1e-9);
    EXPECT_GT(residual(c.wrong), 1e-9);
  }
}

// Integrals whose points the doubles cannot place, or whose levels had not
// settled: tan(x + 1e15) over [0, 1], where x + 1e15 loses 50 bits between
// the round fractions of the interval; [1e15, 1e15 + 1], where the doubles
// hold 9 points for a rule's nodes; a line integral over [-1e300, 1e300],
// whose parts pass the largest double and cancel; a mean of a long product
// near 1e33, whose last levels differed by 1e25. Each the nearest double of
// mpmath at 40 to 60 digits; each withheld by an older build, or wrong.
TEST(IntegralCapabilities, PointsTheDoublesCannotPlaceAndLevelsThatHadNotSettled) {
  const ValueCase solved[] = {
      {"definite_integral", R"j({"f": "tan(x + 1e15)", "a": 0, "b": 1})j", -0.6665931316124448},
      {"definite_integral", R"j({"f": "tan(x)/x", "a": 1e15, "b": 1000000000000001.0})j", -6.665931316124446e-16},
      {"disk_volume", R"j({"f": "tan(x + 1e15)", "a": 0, "b": 1})j", 2.0122197078352286},
      {"disk_volume", R"j({"f": "tan(x)", "a": 1e15, "b": 1000000000000001.0})j", 2.0122197078352286},
      {"arc_length", R"j({"f": "tan(x + 1e15)", "a": 0, "b": 1})j", 1.950317843189528},
      {"surface_area_revolution", R"j({"f": "tan(x)/x", "a": 1e15, "b": 1000000000000001.0})j",
       4.1883281704141404e-15},
      // f changes sign at 1e12 + 0.6576, between doubles 1.2e-4 apart.
      {"surface_area_revolution", R"j({"f": "tan(x)/x", "a": 1e12, "b": 1000000000001.0})j",
       1.8452824632080817e-12},
      {"line_integral_scalar", R"j({"f": "x + y", "xt": "t", "yt": "t", "t0": -1e300, "t1": 1e300})j", 0.0},
      {"line_integral_scalar", R"j({"f": "x + y + 1", "xt": "t", "yt": "t", "t0": -1e300, "t1": 1e300})j",
       2.8284271247461903e300},
      {"line_integral_vector", R"j({"P": "y", "Q": "x", "xt": "t", "yt": "t^3", "t0": -1e100, "t1": 1e100})j", 0.0},
      {"average_value",
       R"j({"f": "cos(x-x/3)*cos(x-x/4)*exp(x/3)*cos(x-x/6)*(1+x*x/6)*exp(x/6)*(2+sin(7*x))*(x+8)*exp(x/9)*(x+10)", "a": -100, "b": 100})j",
       -4.3685456410188283e30},
  };
  for (const ValueCase& c : solved) {
    SCOPED_TRACE(c.inputs);
    const Solved s = solve(request(c.key, c.inputs));
    EXPECT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value, c.value);
  }
}
