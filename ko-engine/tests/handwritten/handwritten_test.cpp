// The hand-written routine registry: key splitting, module choice, the
// table-driven argument fetch, and Gauss-Legendre integration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/registry.h"
#include "handwritten_test_util.h"

namespace {

using namespace hwx;

using ko::PyArgs;
using ko::hw::call_handwritten;

// A function value of one Float that counts its calls.
struct Counted {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  PyObj fn;
};
template <class F>
Counted counted(F f) {
  Counted c;
  auto calls = c.calls;
  c.fn = ko::py_function_new([calls, f](PyArgs args) -> PyResult {
    ++*calls;
    return f(args[0].as_float());
  });
  return c;
}

TEST(HandwrittenRegistry, KeySplittingAndModules) {
  struct Case {
    const char* key;
    ErrKind kind;
    const char* msg;
  } cases[] = {
      {"calculus:", ErrKind::Unsupported, "helper "},
      {"calculus:a:b", ErrKind::Unsupported, "helper a:b"},
      {"nosuch", ErrKind::Unsupported, "helper nosuch"},
      {"Calculus:at", ErrKind::Unsupported, "no hand-written Calculus.at"},
      {"geometry:area", ErrKind::Unsupported, "no hand-written geometry.area"},
      {":at", ErrKind::Unsupported, "no hand-written .at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    expect_err(call_handwritten(c.key, {}), c.kind, c.msg);
  }
}

TEST(HandwrittenRegistry, KeyWithoutColonIsCalculus) {
  // Same routine, same missing-argument message naming the routine part.
  expect_err(call_handwritten("_gl", {}), ErrKind::Type, "_gl() missing argument F");
  expect_err(call_handwritten("calculus:_gl", {}), ErrKind::Type, "_gl() missing argument F");
}

// _gl of the constant 1 on [0, 1] calls F 32 times per panel for each sum it
// forms; the agreement after the first doubling tells the panel count.
uint64_t gl_panels_used(std::vector<PyObj> pos, const Kw& kw) {
  Counted one = counted([](double) -> PyResult { return PyObj::flt(1.0); });
  pos.insert(pos.begin(), one.fn);
  PyResult r = call_handwritten("calculus:_gl", pos, kw);
  EXPECT_NEAR(float_of(r), 1.0, 1e-15);
  // n panels then 2n: 96 n calls.
  return uint64_t(*one.calls) / 96;
}

TEST(HandwrittenRegistry, FirstKeywordOnlyAndPositionalWins) {
  EXPECT_EQ(gl_panels_used({flt(0), flt(1)}, {}), 8u);
  EXPECT_EQ(gl_panels_used({flt(0), flt(1)}, {{"panels", PyObj::integer(4)}}), 4u);
  // The second pair is never seen.
  EXPECT_EQ(gl_panels_used({flt(0), flt(1)}, {{"x", PyObj::integer(1)}, {"panels", PyObj::integer(4)}}), 8u);
  // A position beats the keyword of the same name.
  EXPECT_EQ(gl_panels_used({flt(0), flt(1), PyObj::integer(16)}, {{"panels", PyObj::integer(4)}}), 16u);
  EXPECT_EQ(gl_panels_used({flt(0), flt(1), flt(2.9)}, {}), 2u);
  EXPECT_EQ(gl_panels_used({flt(0), flt(1), PyObj::integer(-3)}, {}), 1u);
  EXPECT_EQ(gl_panels_used({flt(0), flt(1), flt(NAN)}, {}), 1u);
  // A keyword can supply a required argument.
  EXPECT_EQ(gl_panels_used({flt(0)}, {{"b", flt(1)}}), 8u);
}

TEST(HandwrittenRegistry, AbsentSlotReadsAsNotGiven) {
  Counted one = counted([](double) -> PyResult { return PyObj::flt(1.0); });
  std::vector<PyObj> pos = {one.fn, flt(0), flt(1), PyObj::integer(16)};
  bool present[] = {true, true, true, false};
  Kw kw = {{"panels", PyObj::integer(4)}};
  EXPECT_NEAR(float_of(call_handwritten("_gl", ko::hw::HwSlots(pos, present), kw)), 1.0, 1e-15);
  EXPECT_EQ(*one.calls, 96 * 4);
}

TEST(HandwrittenRegistry, FetchOrderReportsEarlierMissingArgument) {
  // _gl fetches F, panels, a, b: with a and b both missing, a is reported.
  Counted one = counted([](double) -> PyResult { return PyObj::flt(1.0); });
  std::vector<PyObj> pos = {one.fn};
  expect_err(call_handwritten("_gl", pos), ErrKind::Type, "_gl() missing argument a");
  // A bad panels value fails before the missing bounds.
  pos.push_back(PyObj::none());
  pos.push_back(PyObj::none());
  pos.push_back(ko::py_str_new("many"));
  EXPECT_FALSE(call_handwritten("_gl", pos).ok());
  EXPECT_EQ(*one.calls, 0);
}

TEST(HandwrittenRegistry, OtherModulesWithoutRowsAnswerNoHandwritten) {
  expect_err(call_handwritten("differential_equations:nosuch", {}), ErrKind::Unsupported,
             "no hand-written differential_equations.nosuch");
  expect_err(call_handwritten("materials_science:nosuch", {}), ErrKind::Unsupported,
             "no hand-written materials_science.nosuch");
}

// ---- Gauss-Legendre ------------------------------------------------------------------

TEST(GaussLegendre, IntegratesAndStopsEarlyOnPolynomials) {
  Counted cube = counted([](double x) -> PyResult { return PyObj::flt(x * x * x - 2 * x); });
  std::vector<PyObj> pos = {cube.fn, flt(0), flt(2)};
  EXPECT_NEAR(float_of(call_handwritten("_gl", pos)), 0.0, 1e-14);
  EXPECT_EQ(*cube.calls, 32 * (8 + 16));  // exact from the start: stops after 2n panels

  Counted e = counted([](double x) -> PyResult { return PyObj::flt(std::exp(-x * x)); });
  pos = {e.fn, flt(3), flt(-1)};  // b < a: the negative
  EXPECT_NEAR(float_of(call_handwritten("_gl", pos)), -(std::erf(3.0) + std::erf(1.0)) * std::sqrt(M_PI) / 2, 1e-14);
}

TEST(GaussLegendre, EmptyIntervalAndErrors) {
  Counted sq = counted([](double x) -> PyResult { return PyObj::flt(x * x); });
  std::vector<PyObj> pos = {sq.fn, flt(1.5), flt(1.5)};
  EXPECT_EQ(float_of(call_handwritten("_gl", pos)), 0.0);

  Counted bad = counted([](double) -> PyResult { return ko::PyErr::value("boom"); });
  pos = {bad.fn, flt(0), flt(1)};
  expect_err(call_handwritten("_gl", pos), ErrKind::Value, "boom");
  EXPECT_EQ(*bad.calls, 1);

  pos = {PyObj::integer(3), flt(0), flt(1)};
  expect_err(call_handwritten("_gl", pos), ErrKind::Type, "object is not callable");

  // A caller cannot ask for unbounded work.
  pos = {sq.fn, flt(0), flt(1), flt(1e30)};
  PyResult r = call_handwritten("_gl", pos);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Value);
}

TEST(GaussLegendre, NonFiniteValuesCannotBeVerified) {
  // A non-finite sum cannot settle: the reference says so at once rather than
  // handing back a sum that no check could use.
  Counted inf = counted([](double x) -> PyResult { return PyObj::flt(x > 0.5 ? INFINITY : 1.0); });
  std::vector<PyObj> pos = {inf.fn, flt(0), flt(1), PyObj::integer(1)};
  expect_err(call_handwritten("_gl", pos), ErrKind::Value, "the answer could not be verified");
  EXPECT_EQ(*inf.calls, 96);
  EXPECT_TRUE(ko::hw::is_unverified(call_handwritten("_gl", pos).err()));
}

// Integrands that equal panels leave less accurate than the integrals they
// check (end singularities, a feature next to an end, variation spread over a
// wide interval), and smooth ones that must stay at rounding level.
TEST(GaussLegendre, SettlesOnSingularAndWideIntegrands) {
  struct Case {
    const char* what;
    double (*f)(double);
    double a, b, exact, tol;
  } cases[] = {
      {"sqrt(1 - x^2)", [](double x) { return std::sqrt(1 - x * x); }, -1, 1, M_PI / 2, 1e-15},
      {"x^(1/4)", [](double x) { return std::pow(x, 0.25); }, 0, 16, 25.6, 1e-14},
      {"1/x wide", [](double x) { return 1 / x; }, 1, 66706, std::log(66706.0), 1e-14},
      {"1/x near 0", [](double x) { return 1 / x; }, 1e-5, 0.5, std::log(50000.0), 1e-14},
      {"asin(x)^2", [](double x) { return std::asin(x) * std::asin(x); }, 0, 1, M_PI * M_PI / 4 - 2, 1e-14},
      {"log(x)", [](double x) { return std::log(x); }, 0, 1, -1, 1e-14},
      {"exp(-x^2) next to an end", [](double x) { return std::exp(-x * x); }, 0, 1e5, std::sqrt(M_PI) / 2, 1e-14},
      {"exp(x)", [](double x) { return std::exp(x); }, 0, 1, M_E - 1, 1e-15},
      {"sin(x)", [](double x) { return std::sin(x); }, 0, M_PI, 2, 1e-15},
      {"1/(1 + x^2)", [](double x) { return 1 / (1 + x * x); }, -1, 1, M_PI / 2, 1e-15},
      {"cos(x)^2 reversed", [](double x) { return std::cos(x) * std::cos(x); }, 2 * M_PI, 0, -M_PI, 1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Counted fn = counted([f = c.f](double x) -> PyResult { return PyObj::flt(f(x)); });
    std::vector<PyObj> pos = {fn.fn, flt(c.a), flt(c.b)};
    EXPECT_NEAR(float_of(call_handwritten("_gl", pos)), c.exact, c.tol * std::max(1.0, std::fabs(c.exact)));
    EXPECT_LE(*fn.calls, 96 * 8 + 128 * ko::hw::kGlMaxSplits);
  }
}

TEST(GaussLegendre, UnsettledReferenceRefuses) {
  // 1/x across its pole and a fast oscillation over ten thousand periods
  // cannot settle within the allowed work.
  Counted pole = counted([](double x) -> PyResult { return PyObj::flt(1 / (x - 0.3)); });
  std::vector<PyObj> pos = {pole.fn, flt(0), flt(1)};
  expect_err(call_handwritten("_gl", pos), ErrKind::Value, "the answer could not be verified");
  Counted wave = counted([](double x) -> PyResult { return PyObj::flt(std::sin(x)); });
  pos = {wave.fn, flt(0), flt(2e5 * M_PI + 1)};
  expect_err(call_handwritten("_gl", pos), ErrKind::Value, "the answer could not be verified");
  EXPECT_LE(*wave.calls, 96 * 8 + 128 * ko::hw::kGlMaxSplits);
}

}  // namespace
