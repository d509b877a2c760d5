// Multiple integrals of integrands that are 0 as written: answered as an
// exact 0 in every multiple-integral capability once the integrand is known
// real and continuous on the domain, and a field with a pole inside still
// refused; their checks pass only 0, and the theorems' boundary integrals
// witness it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capability_test_util.h"
#include "solve_request_util.h"
#include "procedures/check.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/zero_integrand.h"
#include "py/containers.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "sym/read/parse_expr.h"
#include "sym/values.h"

using namespace ko;
using namespace ko::calculus;
using namespace captest;

namespace {

NativeOutcome rectangle(const char* f, double a, double b, double c, double d) {
  return run("double_integral_rectangle", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
}
NativeOutcome region(const char* f, double a, double b, const char* g1, const char* g2) {
  return run("double_integral_region", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}});
}
// A box capability's request: its texts and the box's sides in turn.
NativeOutcome over_box(const char* key, Inputs texts, std::vector<double> s) {
  static const char* const kBounds[] = {"x0", "x1", "y0", "y1", "z0", "z1"};
  for (size_t i = 0; i < 6; ++i) texts.emplace_back(kBounds[i], num(s[i]));
  return run(key, std::move(texts));
}
NativeOutcome box(const char* f, std::vector<double> s) { return over_box("triple_integral_box", {{"f", txt(f)}}, s); }
NativeOutcome greens(const char* P, const char* Q, double a, double b, double c, double d) {
  return run("greens_theorem", {{"P", txt(P)}, {"Q", txt(Q)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
}
NativeOutcome flux(const char* P, const char* Q, const char* R, std::vector<double> s) {
  return over_box("divergence_theorem_box", {{"P", txt(P)}, {"Q", txt(Q)}, {"R", txt(R)}}, s);
}

PyObj dict_of(std::vector<std::pair<const char*, PyObj>> pairs) {
  std::vector<std::pair<PyObj, PyObj>> items;
  for (auto& [k, v] : pairs) items.emplace_back(py_str_new(k), std::move(v));
  return py_dict_new(std::move(items));
}

double residual_of(PyResult r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.err().msg);
  return r.ok() ? py_to_float(*r).value() : NAN;
}

constexpr const char* kVortexP = "-y/(x^2 + y^2)";
constexpr const char* kVortexQ = "x/(x^2 + y^2)";
constexpr const char* kChargeP = "x/(x^2 + y^2 + z^2)^(3/2)";
constexpr const char* kChargeQ = "y/(x^2 + y^2 + z^2)^(3/2)";
constexpr const char* kChargeR = "z/(x^2 + y^2 + z^2)^(3/2)";

}  // namespace

// Whether an expression is 0 as written, roots read as symbols of their own
// where the test as written does not see them cancel.
TEST(ZeroAsWritten, VanishesAsARationalFunctionOfItsRoots) {
  struct Row {
    const char* text;
    bool vanishes;
  };
  const Row rows[] = {
      {"(x + y)^2 - x^2 - 2*x*y - y^2", true},
      // The charge's divergence: r^(-3/2) and r^(-5/2) meet as sqrt(r) r^-2
      // and sqrt(r) r^-3.
      {"3/(x^2 + y^2 + z^2)^(3/2) - 3*x^2/(x^2 + y^2 + z^2)^(5/2) - 3*y^2/(x^2 + y^2 + z^2)^(5/2)"
       " - 3*z^2/(x^2 + y^2 + z^2)^(5/2)",
       true},
      // sqrt(x)^2 from multiplying out is x again.
      {"(sqrt(x) + y)^2 - x - 2*y*sqrt(x) - y^2", true},
      {"(x^(1/3) + 1)^3 - x - 3*x^(2/3) - 3*x^(1/3) - 1", true},
      {"x/(x^2 + 1) - x^3/(x^4 - 1) + x/(x^4 - 1)", true},
      // |x| is not x: the root of x^2 stays its own.
      {"sqrt(x^2) - x", false},
      {"sqrt(x) - x^(1/3)", false},
      {"3/(x^2 + y^2 + z^2)^(3/2) - 3*x^2/(x^2 + y^2 + z^2)^(5/2)", false},
      // The Pythagorean identity is made a cancellation, with roots too,
      // and so are the addition formulas.
      {"sin(x)^2 + cos(x)^2 - 1", true},
      {"sin(sqrt(x))^2 + cos(x^(1/2))^2 - 1", true},
      {"sin(2*x) - 2*sin(x)*cos(x)", true},
      {"sin(2*x) - sin(x)*cos(x)", false},
      {"(x + y)^2 - x^2 - 2*x*y - y^2 + 1e-300", false},
      // Constant factors come out of the roots first: sqrt(4 r) is 2 sqrt(r).
      {"sqrt(4*x + 4*y) - 2*sqrt(x + y)", true},
      {"(4*x)^(3/2)*y - 8*x*sqrt(x)*y", true},
      {"1/sqrt(9*x^2 + 9*y^2) - 1/(3*sqrt(x^2 + y^2))", true},
      {"sqrt(4*x + 4*y) - 2.000001*sqrt(x + y)", false},
      // Composite arguments.
      {"sin(2*(x + y)) - 2*sin(x + y)*cos(x + y)", true},
      {"cos(2*(x - y*z)) - 1 + 2*sin(x - y*z)^2", true},
      {"sin(2*(x + y)) - 2*sin(x + y)*cos(x + y) + 1e-300*x", false},
  };
  const std::vector<std::string> names{"x", "y", "z"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Result<sym::Expr> e = sym::parse_expr(r.text, names);
    ASSERT_TRUE(e.ok());
    Result<bool> v = vanishes_with_roots(sym::value_from_sym(*e));
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, r.vanishes);
  }
}

// A sum too large to multiply out within the test's work is not judged:
// false, within that work, and no refusal of the whole request.
TEST(ZeroAsWritten, ALargeExpansionIsNotJudged) {
  Result<sym::Expr> e = sym::parse_expr("(x + y + z + 1)^40 - (x + y + z + 2)^40", std::vector<std::string>{"x", "y", "z"});
  ASSERT_TRUE(e.ok());
  const uint64_t before = work_budget().counter;
  Result<bool> v = vanishes_with_roots(sym::value_from_sym(*e));
  ASSERT_TRUE(v.ok());
  EXPECT_FALSE(*v);
  EXPECT_LT(work_budget().counter - before, 400'000u);
}

// Each capability answers an integrand 0 as written with an exact 0 that
// its check passes: rectangles, regions and boxes at other sizes and
// places, the vortex's curl away from its pole, a charge's divergence away
// from the charge.
TEST(ZeroAsWritten, EveryMultipleIntegralAnswersAnExactZero) {
  const char* square = "(x + y)^2 - x^2 - 2*x*y - y^2";
  const char* rational = "1/(x + y) + 1/(x - y) - 2*x/(x^2 - y^2)";
  const char* cube = "(x + y + z)^2 - x^2 - y^2 - z^2 - 2*x*y - 2*y*z - 2*x*z";
  struct Row {
    const char* what;
    NativeOutcome out;
    std::vector<const char*> outputs;
  };
  const Row rows[] = {
      {"rectangle", rectangle(square, -2, 3, 1, 4), {"integral"}},
      {"rectangle far out", rectangle(square, 1e5, 1e5 + 3, -7, -2), {"integral"}},
      {"rectangle wide", rectangle(square, -1e10, 1e10, 0, 1), {"integral"}},
      {"cubic", rectangle("(x - y)^3 - (x^3 - 3*x^2*y + 3*x*y^2 - y^3)", -1, 2, 0.5, 3), {"integral"}},
      {"rational", rectangle(rational, 3, 5, 0, 1), {"integral"}},
      {"rational in 1/x", rectangle("(1/x + y)^2 - 1/x^2 - 2*y/x - y^2", 1, 2, -1, 1), {"integral"}},
      {"root", rectangle("(sqrt(x) + y)^2 - x - 2*y*sqrt(x) - y^2", 0, 2, 0, 1), {"integral"}},
      {"region", region(square, 0, 1, "x^2", "x"), {"integral"}},
      {"region wide", region(square, -1, 2, "-x^2 - 1", "exp(x)"), {"integral"}},
      {"region rational", region(rational, 3, 5, "-1", "sin(x)"), {"integral"}},
      {"region between lines", region("(x*y - 1)^2 - x^2*y^2 + 2*x*y - 1", 0, 3, "x", "x^2 + 1"), {"integral"}},
      {"box rational", box("x/(x^2 + 1) - x^3/(x^4 - 1) + x/(x^4 - 1)", {2, 3, 0, 1, -1, 1}), {"integral"}},
      {"box far out", box(cube, {1e3, 1e3 + 1, -1, 1, 5, 9}), {"integral"}},
      {"vortex [1, 2]^2", greens(kVortexP, kVortexQ, 1, 2, 1, 2), {"circulation", "double_integral"}},
      {"vortex below", greens(kVortexP, kVortexQ, 0.5, 3, -2, -0.5), {"circulation", "double_integral"}},
      {"vortex in a strip right of it", greens(kVortexP, kVortexQ, 0.1, 0.2, -5, 5), {"circulation", "double_integral"}},
      {"vortex near it", greens(kVortexP, kVortexQ, 1e-3, 2e-3, 1e-3, 2e-3), {"circulation", "double_integral"}},
      {"vortex far", greens(kVortexP, kVortexQ, 100, 1000, -50, 50), {"circulation", "double_integral"}},
      {"vortex moved", greens("-(y - 1)/((x - 3)^2 + (y - 1)^2)", "(x - 3)/((x - 3)^2 + (y - 1)^2)", 0, 1, 0, 4),
       {"circulation", "double_integral"}},
      {"charge [1, 2]^3", flux(kChargeP, kChargeQ, kChargeR, {1, 2, 1, 2, 1, 2}), {"flux"}},
      {"charge off to a side", flux(kChargeP, kChargeQ, kChargeR, {-3, -1, 2, 5, -1, 1}), {"flux"}},
      {"charge near", flux(kChargeP, kChargeQ, kChargeR, {0.5, 0.6, -0.1, 0.1, -0.1, 0.1}), {"flux"}},
      {"charge as sqrt cubed",
       flux("x/sqrt(x^2 + y^2 + z^2)^3", "y/sqrt(x^2 + y^2 + z^2)^3", "z/sqrt(x^2 + y^2 + z^2)^3", {1, 2, -1, 1, -1, 1}),
       {"flux"}},
      {"line source", flux("x/(x^2 + y^2)", "y/(x^2 + y^2)", "0", {1, 2, 1, 2, 0, 1}), {"flux"}},
      // 0 by the Pythagorean identities, which multiplying out sees once
      // written in sines.
      {"sin^2 + cos^2 - 1 in x", rectangle("sin(x)^2 + cos(x)^2 - 1", -2, 3, 1, 4), {"integral"}},
      {"sin^2 + cos^2 - 1 in x y", rectangle("sin(x*y)^2 + cos(x*y)^2 - 1", 0.5, 2.5, 0.5, 2.5), {"integral"}},
      {"hyperbolic", rectangle("cosh(x)^2 - sinh(x)^2 - 1", 0, 1, 0, 2), {"integral"}},
      {"Pythagorean region", region("sin(x*y)^2 + cos(x*y)^2 - 1", 0.5, 2.5, "x - 1", "x + 1"), {"integral"}},
      {"Pythagorean box", box("sin(x*y*z)^2 + cos(x*y*z)^2 - 1", {0, 1, 0, 1, 0, 1}), {"integral"}},
      {"angle sum", rectangle("sin(x + y) - sin(x)*cos(y) - cos(x)*sin(y)", -2, 3, 1, 4), {"integral"}},
      {"double angle of x y", rectangle("sin(2*x*y) - 2*sin(x*y)*cos(x*y)", 0, 3, 1, 4), {"integral"}},
      {"double angle region", region("cos(2*x) - 1 + 2*sin(x)^2", 0, 1, "x^2", "x + 1"), {"integral"}},
      {"exponential box", box("exp(x - y)*exp(y) - exp(x) + z*(exp(2*z) - exp(z)^2)", {0, 1, 0, 2, 0, 1}),
       {"integral"}},
      {"angle sum curl", greens("0", "x*(sin(x + y) - sin(x)*cos(y) - cos(x)*sin(y))", 0, 1, 0, 1),
       {"circulation", "double_integral"}},
      {"Pythagorean curl", greens("0", "x*(sin(y)^2 + cos(y)^2) - x", 0, 1, 0, 1), {"circulation", "double_integral"}},
      {"Pythagorean divergence", flux("x*(sin(y)^2 + cos(y)^2)", "-y", "0", {0, 1, 0, 1, 0, 1}), {"flux"}},
      // A side or a face whose values are the rounding of parts that cancel
      // (x = 1 in x (sin(x)^2 + cos(x)^2 - 1)) is 0 too, and witnesses the 0.
      {"a side 0 as written", greens("0", "x*(sin(x)^2 + cos(x)^2 - 1)", 0, 1, 0, 1),
       {"circulation", "double_integral"}},
      {"a face 0 as written", flux("x*(sin(x)^2 + cos(x)^2 - 1)", "0", "0", {0, 1, 0, 1, 0, 1}), {"flux"}},
      // Composite arguments (a multiple of a sum, which the reading
      // multiplies out), in every capability.
      {"double angle of a sum", rectangle("sin(2*(x + y)) - 2*sin(x + y)*cos(x + y)", 0, 1, 0, 1), {"integral"}},
      {"double angle of a difference", rectangle("cos(2*(x - y)) - cos(x - y)^2 + sin(x - y)^2", 0, 1, 0, 2),
       {"integral"}},
      {"triple angle of a sum", rectangle("sin(3*(x + y)) - 3*sin(x + y) + 4*sin(x + y)^3", -1, 1, 0, 1),
       {"integral"}},
      {"double angle of a tangent",
       rectangle("tan(2*(x + y)) - 2*tan(x + y)/(1 - tan(x + y)^2)", 0, 0.3, 0, 0.3), {"integral"}},
      {"composite region", region("sin(2*(x + y)) - 2*sin(x + y)*cos(x + y)", 0, 1, "x^2", "x + 1"), {"integral"}},
      {"composite box", box("sin(2*(x + y + z)) - 2*sin(x + y + z)*cos(x + y + z)", {0, 1, 0, 1, 0, 1}),
       {"integral"}},
      {"composite curl", greens("0", "x*(sin(2*(x + y)) - 2*sin(x + y)*cos(x + y))", 0, 1, 0, 1),
       {"circulation", "double_integral"}},
      {"composite divergence",
       flux("x*(cos(2*(y - z)) - cos(y - z)^2 + sin(y - z)^2)", "0", "0", {0, 1, 0, 1, 0, 1}), {"flux"}},
      {"half angle in x y z", box("sin(x*y*z/2)^2 - (1 - cos(x*y*z))/2", {0, 1, 0, 1, 0, 1}), {"integral"}},
      // Roots of constant multiples, and absolute values of one sign over
      // the domain.
      {"root of 4 x y", rectangle("sqrt(4*x*y) - 2*sqrt(x*y)", 0, 1, 0, 2), {"integral"}},
      {"root of 9 x y z", box("sqrt(9*x*y*z) - 3*sqrt(x*y*z)", {0, 1, 0, 1, 0, 1}), {"integral"}},
      {"root of 4 y in a field", flux("x*(sqrt(4*y) - 2*sqrt(y))", "0", "0", {0, 1, 1, 2, 0, 1}), {"flux"}},
      {"|x - y| where x > y", rectangle("sqrt((x - y)^2) - x + y", 2, 3, 0, 1), {"integral"}},
      {"|y| over a region above 0", region("sqrt(y^2) - y", 0, 1, "x + 0.5", "x + 2"), {"integral"}},
      {"|sin(x y)| where x y lies in (0, pi)", rectangle("sqrt(sin(x*y)^2) - sin(x*y)", 0.5, 1.5, 0.5, 1.5),
       {"integral"}},
      {"log of a square over a box below 0", box("log((x + y + z - 4)^2) - 2*log(4 - x - y - z)", {0, 1, 0, 1, 0, 1}),
       {"integral"}},
      // Curves that meet all along the interval as written bound no area,
      // whatever the integrand.
      {"region of no width", region("x*y", 0, 1, "sin(x)^2 + cos(x)^2", "1"), {"integral"}},
      {"region of no width, a cancelling integrand", region("exp(y) - 1 - y", 0, 1e-8, "sqrt(4*x)", "2*sqrt(x)"),
       {"integral"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(accepted(r.out));
    for (const char* name : r.outputs) {
      EXPECT_EQ(number(r.out, name), 0.0) << name;
      EXPECT_FALSE(std::signbit(number(r.out, name))) << name;
    }
  }
}

// The domain's tests come first: a field with a pole inside the rectangle
// or box, whose curl or divergence is 0 wherever it has one, and an
// integrand 0 as written that is not real on part of the rectangle, are
// refused in the words of the domain.
TEST(ZeroAsWritten, APoleOrAValueThatIsNotRealIsRefusedFirst) {
  const std::vector<ExpectedOutcome> rows = {
      {"vortex about the origin", greens(kVortexP, kVortexQ, -1, 2, -1, 2),
       "the function is not continuous on the rectangle", {}},
      {"vortex with the origin at a corner", greens(kVortexP, kVortexQ, 0, 1, 0, 1),
       "the function is not continuous on the rectangle", {}},
      {"vortex in a thin strip across it", greens(kVortexP, kVortexQ, -1e-3, 1e-3, -5, 5),
       "the function is not continuous on the rectangle", {}},
      {"charge inside", flux(kChargeP, kChargeQ, kChargeR, {-1, 2, -1, 2, -1, 2}),
       "the function is not continuous on the box", {}},
      {"charge at a corner", flux(kChargeP, kChargeQ, kChargeR, {0, 1, 0, 1, 0, 1}),
       "the function is not continuous on the box", {}},
      {"root of a negative", rectangle("(sqrt(x) + y)^2 - x - 2*y*sqrt(x) - y^2", -1, 2, 0, 1),
       "the expression is not defined there (ValueError)", {}},
      {"root of a negative multiple", rectangle("sqrt(4*x*y) - 2*sqrt(x*y)", -1, 2, 0, 1),
       "the expression is not defined there (ValueError)", {}},
  };
  expect_outcomes(rows);
}

// A factor 0 as written does not give the product a value where another
// factor has none: where f is not real, or not defined, somewhere on the
// domain, every capability refuses it in the domain's words, even where
// what it integrates (a region of no width, the area element's partials, a
// divergence or a curl) is 0 as written or has values there. The doubles
// of a 0 as written beside a pole are no sign of a removable one.
TEST(ZeroAsWritten, AFactorZeroAsWrittenGivesNoValueWhereAnotherHasNone) {
  const char* not_real = "the expression is not defined there (ValueError)";
  const std::vector<ExpectedOutcome> rows = {
      {"surface of a root of a negative",
       run("surface_area_graph", {{"f", txt("(sin(x + y)^2 + cos(x + y)^2 - 1)*sqrt(-y - 1)")}, {"a", num(0.1)},
                                  {"b", num(1)}, {"c", num(0)}, {"d", num(1)}}),
       not_real, {}},
      {"surface undefined on a line",
       run("surface_area_graph", {{"f", txt("(sin(x)^2 + cos(x)^2 - 1)/(x - 0.5)")}, {"a", num(0.1)}, {"b", num(1)},
                                  {"c", num(0)}, {"d", num(1)}}),
       "the function is not continuous on the rectangle", {}},
      {"surface of a log of a negative in y",
       run("surface_area_graph", {{"f", txt("(log(x^2) - 2*log(x))*log(y - 5)")}, {"a", num(0.5)}, {"b", num(2)},
                                  {"c", num(0)}, {"d", num(1)}}),
       not_real, {}},
      {"flux of such a field", flux("(sin(x + y)^2 + cos(x + y)^2 - 1)*sqrt(-y - 1)", "0", "0", {0.1, 1, 0, 1, 0, 1}),
       not_real, {}},
      {"flux of a field undefined on a plane",
       flux("x", "0", "((x + 1)^2 - x^2 - 2*x - 1)/(z - 0.5)", {0, 1, 0, 1, 0, 1}),
       "the function is not continuous on the box", {}},
      {"circulation of such a field", greens("(sqrt(4*x) - 2*sqrt(x))*sqrt(-y)", "0", 0.5, 1, 0.5, 1), not_real, {}},
      {"region of no width, root of a negative", region("sqrt(-y)", 0, 1, "1", "1"), not_real, {}},
      {"region of no width, log of a negative", region("log(x - 5)", 0, 1, "1", "1"), not_real, {}},
      {"region of no width as written, root", region("sqrt(-y)", 0, 1, "sin(x)^2 + cos(x)^2", "1"), not_real, {}},
      {"region of no width as written, log", region("log(x - 5)", 0, 1, "sin(x)^2 + cos(x)^2", "1"), not_real, {}},
      {"rectangle undefined on a line, doubles 0", rectangle("(sqrt(4*x) - 2*sqrt(x))/(y - 0.5)", 0.1, 1, 0.1, 1),
       "the function is not continuous on the rectangle", {}},
      {"box undefined on a plane", box("(sin(x)^2 + cos(x)^2 - 1)*(z - 0.5)^(-2)", {0, 1, 0, 1, 0, 1}),
       "the function is not continuous on the box", {}},
      {"box not real on half of it", box("((y + 1)^2 - y^2 - 2*y - 1)*log(z - 0.5)", {0, 1, 0, 1, 0, 1}),
       "the function is not continuous on the box", {}},
      // Where f has a value all over the domain, the 0 stands: on the curve
      // y = 1 of no width, 1/(y - 0.5) has one.
      {"region of no width, defined on it", region("1/(y - 0.5)", 0, 1, "1", "1"), "", {{"integral", 0.0}}},
      {"surface of a quotient defined all over",
       run("surface_area_graph", {{"f", txt("(sin(x)^2 + cos(x)^2 - 1)/(x - 5)")}, {"a", num(0.1)}, {"b", num(1)},
                                  {"c", num(0)}, {"d", num(1)}}),
       "", {{"surface_area", 0.9}}},
  };
  expect_outcomes(rows);
}

// The checks pass only the 0: the rounding a rule would leave (1e-17) is
// no answer, on either side of Green's theorem, as a flux or as a double
// integral.
TEST(ZeroAsWritten, ChecksPassOnlyTheZero) {
  auto fields = [](std::vector<std::pair<const char*, const char*>> texts, std::vector<double> bounds,
                   std::vector<const char*> names) {
    std::vector<std::pair<const char*, PyObj>> items;
    for (const auto& [k, v] : texts) items.emplace_back(k, py_str_new(v));
    for (size_t i = 0; i < bounds.size(); ++i) items.emplace_back(names[i], PyObj::flt(bounds[i]));
    return dict_of(std::move(items));
  };
  const std::vector<const char*> rectangle_names{"a", "b", "c", "d"};
  const std::vector<const char*> box_names{"x0", "x1", "y0", "y1", "z0", "z1"};
  struct Row {
    const char* what;
    VerifyFn verify;
    PyObj inputs;
    std::vector<const char*> outputs;
  };
  const Row rows[] = {
      {"vortex", residual_greens_theorem, fields({{"P", kVortexP}, {"Q", kVortexQ}}, {1, 2, 1, 2}, rectangle_names),
       {"circulation", "double_integral"}},
      {"charge", residual_divergence_theorem_box,
       fields({{"P", kChargeP}, {"Q", kChargeQ}, {"R", kChargeR}}, {1, 2, 1, 2, 1, 2}, box_names), {"flux"}},
      {"square", residual_double_integral_rectangle,
       fields({{"f", "(x + y)^2 - x^2 - 2*x*y - y^2"}}, {-2, 3, 1, 4}, rectangle_names), {"integral"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each output nudged in turn to the rounding, the others 0; then all 0.
    for (size_t nudged = 0; nudged <= r.outputs.size(); ++nudged) {
      std::vector<std::pair<const char*, PyObj>> outputs;
      for (size_t k = 0; k < r.outputs.size(); ++k) outputs.emplace_back(r.outputs[k], PyObj::flt(k == nudged ? 1e-17 : 0.0));
      const double judged = residual_of(r.verify(r.inputs, dict_of(std::move(outputs))));
      if (nudged == r.outputs.size()) {
        EXPECT_LE(judged, kAcceptResidual);
      } else {
        EXPECT_GT(judged, kAcceptResidual) << r.outputs[nudged];
      }
    }
  }
}

// The boundary's witness: two orders that cancel pass, two that agree on a
// circulation or flux (a pole the expression hides) fail, and two that
// neither cancel nor agree tell nothing.
TEST(ZeroAsWritten, TheBoundaryWitnessPassesACancellationAndFailsAnAgreedValue) {
  struct Row {
    const char* what;
    double coarse, fine, size;
    std::optional<bool> passes;
  };
  const Row rows[] = {
      {"sides cancel", 1.1e-17, -2.2e-17, 1.3, true},
      {"one order cancels", 3e-7, 1e-12, 2.0, true},
      {"2 pi about a pole", 6.283185307179586, 6.283185307179587, 9.0, false},
      {"4 pi through a box", 12.566370614359172, 12.566370614359174, 30.0, false},
      {"orders apart", 0.1, 0.3, 1.0, std::nullopt},
      {"no size", 0.0, 0.0, 0.0, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<double> w = zero_witness(r.coarse, r.fine, r.size);
    ASSERT_EQ(w.has_value(), r.passes.has_value());
    if (w) {
      EXPECT_EQ(*w <= kAcceptResidual, *r.passes);
    }
  }
}

// 0 by an identity that neither multiplying out nor the Pythagorean forms
// and the addition formulas show (inverse tangents, a root of an exponential's square): balls enclose the
// integral (Taylor models along the one variable such an integrand holds),
// and the refusal states the bound they reached within the work allowed
// (a true bound of a 0, far below the parts of size 1 that cancel), as the
// definite integral words it, never that a smooth integrand is singular or
// oscillating.
TEST(ZeroAsWritten, ZerosByAnIdentityOfFunctionsAreRefusedWithTheBoundReached) {
  const std::string words = "the integral cannot be computed reliably: its size is below ";
  const std::string tail = ", and it could not be settled further within the work allowed.";
  struct Row {
    const char* what;
    const char* key;
    const char* inputs;
    double ceiling;  // the bound stated is below this
  };
  // Whole solves within the work ceiling, as the application answers them.
  const Row rows[] = {
      {"inverse tangents", "double_integral_rectangle",
       R"j({"f": "atan(x*y) + atan(1/(x*y)) - pi/2", "a": 1, "b": 2, "c": 1, "d": 3})j", 1e-6},
      {"a root of an exponential's square", "double_integral_rectangle",
       R"j({"f": "sqrt(exp(2*x)) - exp(x)", "a": 0, "b": 1, "c": 0, "d": 1})j", 1e-12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const solvetest::Solved out = solvetest::solve(r.key, r.inputs);
    ASSERT_EQ(out.outcome, "INVALID_INPUT") << out.message;
    const std::string& m = out.message;
    const size_t at = m.find(words);
    ASSERT_NE(at, std::string::npos) << m;
    ASSERT_GT(m.size(), at + words.size() + tail.size());
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail) << m;
    const double bound = std::stod(m.substr(at + words.size(), m.size() - at - words.size() - tail.size()));
    EXPECT_GT(bound, 0.0);
    EXPECT_LT(bound, r.ceiling);
  }
  // An integrand that the rules leave unresolved for another reason
  // (oscillating past their orders) keeps its words: the balls do not show
  // it small beside its parts.
  const solvetest::Solved wavy =
      solvetest::solve("double_integral_rectangle", R"j({"f": "sin(100*x)*sin(100*y)", "a": 0, "b": 3, "c": 0, "d": 3})j");
  ASSERT_EQ(wavy.outcome, "INVALID_INPUT");
  EXPECT_EQ(wavy.message.find(words), std::string::npos) << wavy.message;
}

// Where the balls reach below half the smallest double, 0.0 is the
// integral's correctly rounded value: the double angle's identity along
// the one variable it holds (the Taylor models), and 1e-320 times the
// inverse tangents' over a rectangle in two. The
// checks pass that 0 on balls of their own, and Green's circulation, whose
// sides take the definite integral's road, is 0 too; where the balls do
// not reach it (1e-300 times the inverse tangents'), the check does not pass a 0.
TEST(ZeroAsWritten, AnEnclosureBelowHalfTheSmallestDoubleIsAnExactZero) {
  struct Row {
    const char* what;
    NativeOutcome out;
    std::vector<const char*> outputs;
  };
  const char* tiny = "1e-310*(sin(2*x) - 2*sin(x)*cos(x))";
  const Row rows[] = {
      {"rectangle", rectangle(tiny, 0, 1, 0, 1), {"integral"}},
      {"rectangle between typed decimals", rectangle(tiny, 0.1, 0.7, 0, 1), {"integral"}},
      {"region", region(tiny, 0, 1, "x^2", "x"), {"integral"}},
      {"box", box("1e-310*(sin(2*z) - 2*sin(z)*cos(z))", {0, 1, 0, 1, 0, 1}), {"integral"}},
      {"Green", greens("0", "1e-310*x*(sin(2*y) - 2*sin(y)*cos(y))", 0, 1, 0, 1), {"circulation", "double_integral"}},
      {"divergence", flux("1e-310*x*(sin(2*y) - 2*sin(y)*cos(y))", "0", "0", {0, 1, 0, 1, 0, 1}), {"flux"}},
      {"two variables", rectangle("1e-320*(atan(x*y) + atan(1/(x*y)) - pi/2)", 1, 2, 1, 3), {"integral"}},
      // The double angle's identity itself, along the one variable it holds.
      {"double angle over a rectangle", rectangle("sin(2*x) - 2*sin(x)*cos(x)", 0, 1, 0, 2), {"integral"}},
      {"double angle in a box", box("sin(2*y) - 2*sin(y)*cos(y)", {0, 3, 0, 1, -1, 1}), {"integral"}},
      {"cos(y) up to pi itself", region("cos(y)", 0, 1, "0", "pi"), {"integral"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(accepted(r.out));
    for (const char* name : r.outputs) EXPECT_EQ(number(r.out, name), 0.0) << name;
  }
  const PyObj inputs = dict_of({{"f", py_str_new("1e-300*(atan(x*y) + atan(1/(x*y)) - pi/2)")},
                                {"a", PyObj::flt(1)},
                                {"b", PyObj::flt(2)},
                                {"c", PyObj::flt(1)},
                                {"d", PyObj::flt(3)}});
  PyResult judged = residual_double_integral_rectangle(inputs, dict_of({{"integral", PyObj::flt(0.0)}}));
  EXPECT_FALSE(judged.ok() && residual_passes(*judged));
}

// A part 0 as written leaves the rest as it is: P = (x + y)^2 - x^2 - 2 x y
// - y^2 is 0 along the bottom and top, and the curl of Q = x is 1.
TEST(ZeroAsWritten, APartThatIsZeroAsWrittenLeavesTheRest) {
  expect_outcomes({{"Green", greens("(x + y)^2 - x^2 - 2*x*y - y^2", "x", 0, 1, 0, 1), "",
                    {{"circulation", 1.0}, {"double_integral", 1.0}}}});
}

// Integrals that are tiny but not 0 keep every digit (1e-30 x y over
// [0, 1]^2 is 2.5e-31, the double nearest 1e-30/4), also beside a part
// that is 0 as written or by an identity.
TEST(ZeroAsWritten, TinyIntegralsThatAreNotZeroKeepTheirDigits) {
  const std::vector<ExpectedOutcome> rows = {
      {"rectangle", rectangle("1e-30*x*y", 0, 1, 0, 1), "", {{"integral", 2.5e-31}}},
      {"beside a polynomial 0", rectangle("1e-30*x*y + (x + y)^2 - x^2 - 2*x*y - y^2", 0, 1, 0, 1), "",
       {{"integral", 2.5e-31}}},
      {"beside an identity", rectangle("sin(x)^2 + cos(x)^2 - 1 + 1e-30*x*y", 0, 1, 0, 1), "", {{"integral", 2.5e-31}}},
      {"beside a composite argument",
       rectangle("sin(2*(x + y)) - 2*sin(x + y)*cos(x + y) + 1e-30*x*y", 0, 1, 0, 1), "", {{"integral", 2.5e-31}}},
      {"beside a root of a multiple", rectangle("sqrt(4*x*y) - 2*sqrt(x*y) + 1e-30*x*y", 0, 1, 0, 1), "",
       {{"integral", 2.5e-31}}},
      {"region", region("1e-30*x*y", 0, 1, "x^2", "x"), "", {{"integral", 4.1666666666666666e-32}}},
      {"box", box("1e-30*x*y*z", {0, 1, 0, 1, 0, 1}), "", {{"integral", 1.25e-31}}},
      {"Green", greens("-1e-30*y", "1e-30*x", 0, 1, 0, 1), "", {{"circulation", 2e-30}, {"double_integral", 2e-30}}},
      {"divergence", flux("1e-30*x", "0", "0", {0, 1, 0, 1, 0, 1}), "", {{"flux", 1e-30}}},
  };
  expect_outcomes(rows);
}

// A constant beside a sum that is a constant as written is that constant,
// past e^709 too, where the terms' rounding lies a thousand bits above it
// and only roads far costlier than a plain integrand's would resolve it.
// References: the constant times the rest's integral, from mpmath at 40
// digits.
TEST(ZeroAsWritten, AConstantBesideASumConstantAsWrittenIsThatConstant) {
  const std::vector<ExpectedOutcome> rows = {
      {"box, a root of a multiple", box("(sqrt(4*x) - 2*sqrt(x) + 1e-300)*exp(x + z)", {700, 701, 0, 1, 0, 1}), "",
       {{"integral", 29945.124760519695}}},
      {"box, a polynomial", box("((x + 1)^2 - x^2 - 2*x - 1 + 1e-300)*exp(x + z)", {700, 701, 0, 1, 0, 1}), "",
       {{"integral", 29945.124760519695}}},
      {"rectangle, an identity in y", rectangle("(sin(y)^2 + cos(y)^2 - 1 + 1e-300)*exp(x)", 700, 800, 0, 1), "",
       {{"integral", 2.7263745721125664e+47}}},
      {"rectangle, a log of a power", rectangle("(log(y^2) - 2*log(y) + 1e-300)*exp(x)", 700, 800, 1, 2), "",
       {{"integral", 2.7263745721125664e+47}}},
      {"flux, an identity", flux("x*(sin(y)^2 + cos(y)^2 - 1 + 1e-300)*exp(y)", "0", "0", {0, 1, 700, 701, 0, 1}),
       "", {{"flux", 17427.36509491838}}},
      {"flux, a half", flux("x*(sin(y)^2 - 1/2 + cos(2*y)/2 + 1e-300)*exp(y)", "0", "0", {0, 1, 700, 701, 0, 1}),
       "", {{"flux", 17427.36509491838}}},
  };
  expect_outcomes(rows);
}
