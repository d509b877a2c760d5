// The numeric routines of the calculus module: tanh-sinh integration at
// rising degree, numeric series sums, the ratio-test check and improper
// integrals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/calculus_quad.h"
#include "handwritten/registry.h"
#include "handwritten_test_util.h"
#include "mp/mpf.h"
#include "py/containers.h"
#include "py/repr.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/values.h"

namespace {

using namespace hwx;

using ko::PyArgs;

// The compiled multiprecision function of a text in x.
PyObj compiled(const char* text) {
  PyResult r = call("fx", {str(text)});
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.err().msg);
  return r.ok() ? ko::items_of(*r)[1] : PyObj();
}

// A plain function value of one argument that records where it was called.
struct Recorded {
  std::shared_ptr<std::vector<double>> xs = std::make_shared<std::vector<double>>();
  PyObj fn;
};
template <class F>
Recorded recorded(F f) {
  Recorded rec;
  auto xs = rec.xs;
  rec.fn = ko::py_function_new([xs, f](PyArgs args) -> PyResult {
    auto x = ko::py_to_float(args[0]);
    if (!x.ok()) return std::move(x).err();
    xs->push_back(*x);
    return f(*x);
  });
  return rec;
}

// ---- calculus:quad ---------------------------------------------------------------------

TEST(HandwrittenQuad, PolynomialBothDirections) {
  PyObj sq = compiled("x^2");
  EXPECT_NEAR(float_of(call("quad", {sq, num(0), num(1)})), 1.0 / 3, 1e-15);
  EXPECT_NEAR(float_of(call("quad", {sq, num(1), num(0)})), -1.0 / 3, 1e-15);
}

TEST(HandwrittenQuad, SmoothAndSingularIntegrands) {
  struct Case {
    const char* text;
    double a, b, expected, tol;
  } cases[] = {
      {"exp(-x^2)*sin(x)", 0, 3, 0.4244365649188646, 1e-15},
      {"sqrt(x)", 0, 1, 2.0 / 3, 1e-15},  // endpoint singularity of the derivative
      // The nodes stop 2^-80 from the ends: the part of x^-1/2 left out
      // there is about 2 * 2^-40.
      {"1/sqrt(x)", 0, 1, 2.0, 2e-12},
      {"log(x)", 0, 1, -1.0, 1e-15},
      {"cos(x)", 0, 10 * M_PI, 0.0, 1e-14},
      {"1/(1 + x^2)", -1, 1, M_PI / 2, 1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(float_of(call("quad", {compiled(c.text), flt(c.a), flt(c.b)})), c.expected, c.tol);
  }
}

TEST(HandwrittenQuad, BreakPointsAndEmptyRange) {
  Recorded kink = recorded([](double x) -> PyResult { return PyObj::flt(std::fabs(x - 1)); });
  PyObj absx = kink.fn;
  // Fifth position: the break points; the fourth is not read.
  EXPECT_NEAR(float_of(call("quad", {absx, num(0), num(2), str("ignored"), ko::py_list_new({num(1)})})), 1.0, 1e-15);
  EXPECT_NEAR(float_of(call("quad", {absx, num(0), num(2)}, {{"points", ko::py_list_new({num(1)})}})), 1.0, 1e-15);
  // The kink at the centre: without points the retry splits [0, 2] into 16
  // pieces, one ending at 1; an empty point list keeps its one piece.
  EXPECT_NEAR(float_of(call("quad", {absx, num(0), num(2)})), 1.0, 1e-15);
  expect_err(call("quad", {absx, num(0), num(2)}, {{"points", ko::py_list_new({})}}), ErrKind::Value,
             "the integral did not converge numerically");

  Recorded never = recorded([](double) -> PyResult { return PyObj::flt(1.0); });
  EXPECT_EQ(float_of(call("quad", {never.fn, num(2), num(2)})), 0.0);
  EXPECT_TRUE(never.xs->empty());
  EXPECT_EQ(call("quad", {never.fn, num(0), num(1)}, {{"points", num(3)}}).err().msg, "object is not iterable");
}

TEST(HandwrittenQuad, InfiniteEndsTakeTheDoublePath) {
  EXPECT_NEAR(float_of(call("quad", {compiled("exp(-x)"), num(0), flt(INFINITY)})), 1.0, 1e-12);
  EXPECT_NEAR(float_of(call("quad", {compiled("exp(-x^2)"), flt(-INFINITY), flt(INFINITY)})), std::sqrt(M_PI), 1e-12);
  Recorded complex = recorded([](double) -> PyResult { return PyObj::complex(1.0, 1.0); });
  expect_err(call("quad", {complex.fn, num(0), flt(INFINITY)}), ErrKind::Value, "the expression is not real there");
  // A real integrand whose slow tail makes the estimate infinite has not
  // turned complex: it did not converge.
  expect_err(call("quad", {compiled("1/x^1.01"), num(1), flt(INFINITY)}), ErrKind::Value,
             "the integral did not converge numerically");
}

TEST(HandwrittenQuad, ErrorsAndPrecisionRestored) {
  const uint64_t before = ko::mp_get_prec();
  // The centre of degree 1 is the pole: the integrand's own error.
  PyResult r = call("quad", {compiled("1/x"), num(-1), num(1)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Value);
  EXPECT_EQ(r.err().msg.rfind("the expression is not defined there", 0), 0u) << r.err().msg;
  EXPECT_EQ(ko::mp_get_prec(), before);

  Recorded complex = recorded([](double) -> PyResult { return PyObj::complex(1.0, 1.0); });
  expect_err(call("quad", {complex.fn, num(0), num(1)}), ErrKind::Value, "the expression is not real there");
  expect_err(call("quad", {num(3), num(0), num(1)}), ErrKind::Type, "object is not callable");
  EXPECT_EQ(ko::mp_get_prec(), before);

  // An integrand that does not settle: the estimate never meets the target.
  r = call("quad", {compiled("sin(1/x)"), flt(1e-3), num(1)});
  if (!r.ok()) {
    EXPECT_EQ(r.err().msg, "the integral did not converge numerically");
  }
  expect_err(call("quad", {compiled("exp(x)"), num(0), num(1000)}), ErrKind::Value, "the integral is not finite");
}

// Integrals below the normal doubles keep some of their digits or none:
// refused, while one just above them keeps every digit (e^-700 - e^-701).
TEST(HandwrittenQuad, IntegralsBelowTheNormalDoublesAreRefused) {
  PyObj e = compiled("exp(-x)");
  const char* too_small = "the integral is too small for double precision";
  expect_err(call("quad", {e, num(740), num(741)}), ErrKind::Value, too_small);
  expect_err(call("quad", {e, num(800), num(801)}), ErrKind::Value, too_small);
  EXPECT_EQ(float_of(call("quad", {e, num(700), num(701)})), 6.232504246710248e-305);
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// Integrands whose values pass the largest double are summed scaled by a
// power of two: their integrals are the nearest doubles (e^710 - e^709,
// e^710 - e^709.9, e^710 - e^708 over 2 by mpmath at 80 digits); a value
// past the doubles is an mpf for the scaled quadrature and "not finite" for
// "calculus:quad". Scaled, the error estimate judges the levels against the
// integral again: |x - 1| times 1e300 with no break point at its kink does
// not settle, as |x - 1| itself does not.
TEST(HandwrittenQuad, IntegrandsPastTheLargestDouble) {
  struct Case {
    const char* text;
    double a, b, value;
  } cases[] = {
      {"exp(x)", 709, 710, 1.4121540200062138e+308},
      {"exp(x)", 709.9, 710, 2.125927100421471e+307},
      {"exp(x)", 710, 709.9, -2.125927100421471e+307},
      {"exp(2*x)", 354, 355, 9.658282258670527e+307},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(float_of(call("quad", {compiled(c.text), flt(c.a), flt(c.b)})), c.value);
  }
  const ko::BigFloat one = ko::BigFloat::from_d(1.0, 53);
  ko::Result<ko::hw::ScaledQuad> past = ko::hw::quad_rising_scaled(compiled("exp(x)"), 709, 711, PyObj::none(), one);
  ASSERT_TRUE(past.ok()) << past.err().msg;
  ASSERT_TRUE(past->value.is(ko::Kind::Mpf));
  // (e^711 - e^709) 2^-1000, read from the mpf's own bits.
  ko::BigFloat down(ko::mpf_of(past->value));
  mpfr_mul_2si(down.get(), down.get(), -1000, MPFR_RNDN);
  EXPECT_EQ(ko::mpf_to_f64(down), 49003681.31771542);
  expect_err(call("quad", {compiled("exp(x)"), num(709), num(711)}), ErrKind::Value, "the integral is not finite");
  Recorded kink = recorded([](double x) -> PyResult { return PyObj::flt(1e300 * std::fabs(x - 1)); });
  expect_err(call("quad", {kink.fn, num(0), num(2)}, {{"points", ko::py_list_new({})}}), ErrKind::Value,
             "the integral did not converge numerically");
  EXPECT_EQ(float_of(call("quad", {kink.fn, num(0), num(2)}, {{"points", ko::py_list_new({num(1)})}})), 1e300);
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// Nodes spread over [0, 1000] step over e^(-(x - 377)^2) and find a value
// below the doubles: a sampling of the integrand sees the peak, so that is
// not called too small but unverified; through the break point at the peak
// every digit is kept.
TEST(HandwrittenQuad, ATinyValueThatMissedAPeakIsUnverifiedNotTooSmall) {
  PyObj g = compiled("exp(-(x-377)^2)");
  expect_err(call("quad", {g, num(0), num(1000)}), ErrKind::Value, "the answer could not be verified");
  EXPECT_EQ(float_of(call("quad", {g, num(0), num(1000), PyObj::none(), ko::py_float_list_new({377})})),
            1.772453850905516);
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

TEST(HandwrittenQuad, EvaluatesOnlyInsideTheInterval) {
  // The arguments are mpf numbers; near the ends only they can tell x from 1.
  auto args = std::make_shared<std::vector<PyObj>>();
  PyObj f = ko::py_function_new([args](PyArgs a) -> PyResult {
    args->push_back(a[0]);
    auto x = ko::py_to_float(a[0]);
    if (!x.ok()) return std::move(x).err();
    return PyObj::flt(std::exp(*x));
  });
  EXPECT_NEAR(float_of(call("quad", {f, num(0), num(1)})), std::exp(1.0) - 1, 1e-15);
  ASSERT_FALSE(args->empty());
  EXPECT_EQ(ko::py_to_float(args->front()).value(), 0.5);  // degree 1 starts at the centre
  for (const PyObj& x : *args) {
    ASSERT_TRUE(x.is(ko::Kind::Mpf));
    EXPECT_GT(mpfr_cmp_ui(ko::mpf_of(x).get(), 0), 0);
    EXPECT_LT(mpfr_cmp_ui(ko::mpf_of(x).get(), 1), 0);
  }
}

// The points as big floats at P bits.
std::vector<ko::BigFloat> points_at(std::initializer_list<double> xs, uint64_t P) {
  std::vector<ko::BigFloat> out;
  for (double x : xs) out.push_back(ko::BigFloat::from_d(x, P));
  return out;
}

// The factor 2^k on the weights gives every bit of the sums of f 2^k
// through a change of variable, at the centre node of degree 1 too, for a
// factor that moves 1e-300 e^(-(x - 50)^2) near 1 as for a small one; the
// calls through the change of variable are spared.
TEST(HandwrittenQuad, ScaledWeightsSumAsTheScaledIntegrand) {
  struct Case {
    const char* f;
    std::initializer_list<double> points;
    long k;
  } cases[] = {
      {"1/((1000*x - 300)^2 + 1)", {0, 0.3, 1}, -11},
      {"1e-300*exp(-(x-50)^2)", {40, 50, 60}, 996},
  };
  const uint64_t saved = ko::mp_swap_prec(70);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    const PyObj f = compiled(c.f);
    const std::vector<ko::BigFloat> pts = points_at(c.points, 70);
    uint64_t before = ko::work_budget().counter;
    auto weighted = ko::hw::tanh_sinh_summation(f, pts, 6, ko::hw::SumTerms{.scale_exp = c.k});
    const uint64_t weighted_steps = ko::work_budget().counter - before;
    before = ko::work_budget().counter;
    auto called = ko::hw::tanh_sinh_summation(ko::hw::shifted_and_scaled(f, 0.0, 1.0, c.k), pts, 6);
    const uint64_t called_steps = ko::work_budget().counter - before;
    ASSERT_TRUE(weighted.ok() && called.ok());
    EXPECT_EQ(mpfr_cmp(weighted->value.get(), called->value.get()), 0);
    EXPECT_EQ(weighted->error, called->error);
    EXPECT_EQ(weighted->magnitude, called->magnitude);
    EXPECT_LT(weighted_steps, called_steps);
  }
  ko::mp_set_prec(saved);
}

// Past the bulk of a peak's mass, pieces judged against the sum before
// them stop at a lower degree: e^(-(x - 50)^2) over [0, 64] cut at 50, 54
// and 58 keeps the whole to far below its last double's digits, in fewer
// steps than with [58, 64] (1e-28 of the whole) held to its own digits.
TEST(HandwrittenQuad, PiecesJudgedWithEarlierOnesStopSooner) {
  const uint64_t saved = ko::mp_swap_prec(70);
  const PyObj f = compiled("exp(-(x-50)^2)");
  const std::vector<ko::BigFloat> pts = points_at({0, 50, 54, 58, 64}, 70);
  uint64_t before = ko::work_budget().counter;
  auto own = ko::hw::tanh_sinh_summation(f, pts, 6);
  const uint64_t own_steps = ko::work_budget().counter - before;
  before = ko::work_budget().counter;
  auto judged = ko::hw::tanh_sinh_summation(f, pts, 6, ko::hw::SumTerms{.judged_with_earlier = true});
  const uint64_t judged_steps = ko::work_budget().counter - before;
  ko::mp_set_prec(saved);
  ASSERT_TRUE(own.ok() && judged.ok());
  ko::BigFloat gap(90);
  mpfr_sub(gap.get(), judged->value.get(), own->value.get(), MPFR_RNDN);
  EXPECT_LE(std::fabs(ko::mpf_to_f64(gap)), std::ldexp(ko::mpf_to_f64(own->value), -70));
  EXPECT_EQ(ko::mpf_to_f64(judged->value), 1.772453850905516);  // sqrt(pi) (erf(50) + erf(14))/2, mpmath
  EXPECT_LT(judged_steps, own_steps);
}

TEST(HandwrittenQuad, NodesAreCachedPerDegreeAndPrecision) {
  auto a = ko::hw::tanh_sinh_nodes(3, 70);
  auto b = ko::hw::tanh_sinh_nodes(3, 70);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
  auto c = ko::hw::tanh_sinh_nodes(3, 100);
  ASSERT_TRUE(c.ok());
  EXPECT_NE(a->get(), c->get());
  // Nodes lie in (0, 1), increase, and stop within 2^-(P+10) of 1.
  const auto& nodes = **a;
  ASSERT_GT(nodes.size(), 10u);
  for (size_t i = 0; i < nodes.size(); ++i) {
    double x = ko::mpf_to_f64(nodes[i].x);
    EXPECT_GT(x, 0.0);
    EXPECT_LE(x, 1.0);
    if (i > 0) {
      EXPECT_GT(mpfr_cmp(nodes[i].x.get(), nodes[i - 1].x.get()), 0);
    }
  }
  EXPECT_FALSE(ko::hw::tanh_sinh_nodes(0, 70).ok());
}

// The reference in doubles for an integrand that is a plain function: the
// same sum as through a Function value, errors of the integrand unchanged.
TEST(HandwrittenGlReference, PlainIntegrandsGiveTheSameSumsAsFunctionValues) {
  struct Case {
    double (*f)(double);
    double a, b, integral;
  };
  const Case cases[] = {
      {[](double x) { return std::exp(x); }, 0, 1, M_E - 1},
      {[](double x) { return std::sqrt(1 - x * x); }, -1, 1, M_PI / 2},
      {[](double x) { return 1 / x; }, 1, 66706, std::log(66706.0)},
      {[](double x) { return std::exp(x); }, 1, 0, 1 - M_E},
  };
  for (const Case& c : cases) {
    auto plain = [&](double x) -> ko::Result<double> { return c.f(x); };
    ko::Result<double> got = ko::hw::gl32_integrate_f64(plain, c.a, c.b, 1);
    ASSERT_TRUE(got.ok());
    EXPECT_NEAR(*got, c.integral, 1e-13 * std::fabs(c.integral));
    PyObj boxed = ko::py_function_new([&](ko::PyArgs args) -> ko::PyResult {
      return PyObj::flt(c.f(ko::py_to_float(args[0]).value()));
    });
    EXPECT_EQ(float_of(ko::hw::gl32_integrate(boxed, c.a, c.b, 1)), *got);
  }
  auto failing = [](double x) -> ko::Result<double> {
    if (x > 0.5) return ko::PyErr::value("past the middle");
    return x;
  };
  ko::Result<double> refused = ko::hw::gl32_integrate_f64(failing, 0, 1, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.err().msg, "past the middle");
  EXPECT_EQ(*ko::hw::gl32_integrate_f64(failing, 2, 2, 1), 0.0);
}

TEST(HandwrittenQuad, NodesAreMadeOncePerProcess) {
  auto here = ko::hw::tanh_sinh_nodes(4, 77);
  ASSERT_TRUE(here.ok());
  const uint64_t made = ko::hw::tanh_sinh_node_lists_made();
  const void* there = nullptr;
  std::thread([&] {
    auto list = ko::hw::tanh_sinh_nodes(4, 77);
    if (list.ok()) there = list->get();
  }).join();
  EXPECT_EQ(there, here->get());
  EXPECT_EQ(ko::hw::tanh_sinh_node_lists_made(), made);
  // Threads asking at once for a new list keep one of them.
  std::vector<std::thread> threads;
  std::vector<const void*> got(3);
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&got, t] {
      auto list = ko::hw::tanh_sinh_nodes(2, 81);
      if (list.ok()) got[t] = list->get();
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ko::hw::tanh_sinh_node_lists_made(), made + 1);
  EXPECT_EQ(ko::hw::tanh_sinh_nodes(2, 81)->get(), got[0]);
  for (const void* list : got) EXPECT_EQ(list, got[0]);
}

// A node list past the first sums' precision is charged to each solve that
// asks for it, once, whether the process made it already or not, so that a
// solve's steps do not depend on what ran before it; the first sums' lists
// (20 digits, 70 bits) are not charged. The charge counts the list's nodes
// to within a few.
TEST(HandwrittenQuad, NodeListsAreChargedOnceASolve) {
  auto steps_of = [](uint64_t d, uint64_t P) {
    const uint64_t before = ko::work_budget().counter;
    EXPECT_TRUE(ko::hw::tanh_sinh_nodes(d, P).ok());
    return ko::work_budget().counter - before;
  };
  ko::work_begin_solve();
  EXPECT_EQ(steps_of(6, 300), ko::hw::tanh_sinh_node_list_steps(6, 300));
  EXPECT_EQ(steps_of(6, 300), 0u);
  EXPECT_EQ(steps_of(7, 300), ko::hw::tanh_sinh_node_list_steps(7, 300));
  EXPECT_EQ(steps_of(5, 70), 0u);
  ko::work_begin_solve();
  EXPECT_EQ(steps_of(6, 300), ko::hw::tanh_sinh_node_list_steps(6, 300));
  EXPECT_GT(ko::hw::tanh_sinh_node_list_steps(6, 300), ko::hw::tanh_sinh_node_count(6, 300));

  const std::pair<uint64_t, uint64_t> lists[] = {{1, 166}, {6, 166}, {10, 664}, {8, 1328}, {8, 2048}};
  for (const auto& [d, P] : lists) {
    auto made = ko::hw::make_tanh_sinh_nodes(d, P);
    ASSERT_TRUE(made.ok());
    const double size = double((*made)->size()), counted = double(ko::hw::tanh_sinh_node_count(d, P));
    EXPECT_NEAR(counted, size, 2 + 0.01 * size) << "degree " << d << " at " << P << " bits";
  }
}

// ---- calculus:_nsum ---------------------------------------------------------------------

TEST(HandwrittenNsum, Series) {
  struct Case {
    const char* term;
    PyObj start;
    double expected, tol;
  } cases[] = {
      {"1/n^2", num(1), M_PI * M_PI / 6, 1e-10},
      {"1/2^n", num(0), 2.0, 1e-15},
      {"(-1)^n/n", num(1), -std::log(2.0), 1e-10},
      {"(-1)^n/n", num(2), 1 - std::log(2.0), 1e-10},
      {"cos(pi*n)/n", num(1), -std::log(2.0), 1e-10},
      {"1/n^3", flt(2.7), 1.2020569031595942 - 1, 1e-10},  // start 2.7 is taken as 2
      {"1/(n^2 + 1)", num(0), (1 + M_PI / std::tanh(M_PI)) / 2, 1e-10},
      // Geometric parts summed apart: a ratio 1/2 part and a p-series part;
      // an alternating part with an odd start.
      {"1/2^n + 1/n^2", num(1), 1 + M_PI * M_PI / 6, 1e-10},
      {"(-1)^n/n^2 + 1/3^n", num(1), 0.5 - M_PI * M_PI / 12, 1e-10},
      // A lone geometric factor, whatever its first term and sign: directly,
      // alternating near -1, by the real tail integral near 1.
      {"(-2/3)^n*n", num(0), -0.24, 1e-14},
      {"n^2*(-1/2)^n", num(0), -2.0 / 27, 1e-14},
      {"(-2/3)^n*n", num(3), -0.46222222222222222, 1e-14},
      {"n*(1/2)^n", num(0), 2.0, 1e-14},
      {"n*(-0.99)^n", num(0), -0.24999368702810535, 1e-12},
      {"(-0.9999)^n/(n + 1)", num(0), 0.69316649595949959, 1e-10},
      {"(0.9999)^n/(n + 1)", num(0), 9.2112614981259953, 1e-9},
      // A factor that is 1 at every integer but not real between them.
      {"(-1)^(2*n)/n^2", num(1), M_PI * M_PI / 6, 1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_NEAR(float_of(call("_nsum", {str(c.term), c.start})), c.expected, c.tol);
  }
}

TEST(HandwrittenNsum, Refusals) {
  expect_err(call("_nsum", {str("1/n"), num(1)}), ErrKind::Value, "the tail integral did not converge");
  expect_err(call("_nsum", {str("3^n + 1/n^2"), num(1)}), ErrKind::Value, "the series diverges");
  expect_err(call("_nsum", {str("n*(-3/2)^n"), num(0)}), ErrKind::Value, "the series diverges");
  expect_err(call("_nsum", {str("1/n^2"), num(100001)}), ErrKind::Value, "the starting index is out of range");
  expect_err(call("_nsum", {str("1/n^2"), flt(NAN)}), ErrKind::Value, "the starting index is out of range");
  expect_err(call("_nsum", {str("1/(n - 5)"), num(0)}), ErrKind::Value, "the expression is not defined there");
  EXPECT_FALSE(call("_nsum", {str("1/x^2"), num(1)}).ok());  // only n is known
  expect_err(call("_nsum", {str("1/n^2")}), ErrKind::Type, "_nsum() missing argument k");
}

// ---- calculus:_verify_ratio ---------------------------------------------------------------

PyResult verify(const char* term, PyObj limit, PyObj verdict) {
  PyObj i = ko::py_dict_new({{str("a"), str(term)}});
  PyObj o = ko::py_dict_new({{str("ratio_limit"), std::move(limit)}, {str("verdict"), std::move(verdict)}});
  return call("_verify_ratio", {i, o});
}

TEST(HandwrittenRatio, Residuals) {
  EXPECT_EQ(float_of(verify("1/n^2", num(1), str("diverges"))), 0.0);
  EXPECT_EQ(float_of(verify("2^n/n^3", num(2), str("diverges"))), 0.0);
  EXPECT_EQ(float_of(verify("1/2^n", flt(0.5), str("converges"))), 0.0);
  EXPECT_EQ(float_of(verify("n^n", flt(INFINITY), str("diverges"))), INFINITY);
  EXPECT_EQ(float_of(verify("n^n", flt(NAN), str("diverges"))), 1.0);
  EXPECT_EQ(float_of(verify("1/2^n", flt(0.5), str("diverges"))), 1.0);
  EXPECT_EQ(float_of(verify("1/2^n", flt(0.5), str("Converges"))), 1.0);
  EXPECT_EQ(float_of(verify("1/2^n", flt(0.5), ko::py_list_new({}))), 1.0);
  // A limit that is no number: H = 1, and the comparison with 1 decides the rest.
  EXPECT_EQ(verify("1/2^n", str("half"), str("converges")).ok(), false);
  EXPECT_NEAR(float_of(verify("1/2^n", flt(0.6), str("converges"))), 0.1 / 1.0 - 1e-10, 1e-12);
}

TEST(HandwrittenRatio, Failures) {
  PyObj o = ko::py_dict_new({{str("ratio_limit"), num(1)}, {str("verdict"), str("diverges")}});
  EXPECT_EQ(call("_verify_ratio", {ko::py_dict_new({}), o}).err().kind, ErrKind::Key);
  PyObj i = ko::py_dict_new({{str("a"), str("1/n")}});
  EXPECT_EQ(call("_verify_ratio", {i, ko::py_dict_new({})}).err().kind, ErrKind::Key);
  expect_err(verify("0*n", num(1), str("diverges")), ErrKind::Value,
             "the expression is not defined there (ZeroDivisionError)");
  expect_err(verify("1/(n - 1000000000000)", num(1), str("diverges")), ErrKind::Value,
             "the expression is not defined there (ZeroDivisionError)");
}

// ---- calculus:improper_integral ------------------------------------------------------------

TEST(HandwrittenImproper, RefusalsBeforeTheDecayTest) {
  const char* not_continuous = "the integrand is not continuous on the whole interval [a, infinity)";
  expect_err(call("improper_integral", {str("1/x^2"), num(-1)}), ErrKind::Value, not_continuous);
  expect_err(call("improper_integral", {str("1/(x^2 - 4)"), num(0)}), ErrKind::Value, not_continuous);
  expect_err(call("improper_integral", {str("sqrt(x - 3)/x^2"), num(1)}), ErrKind::Value, not_continuous);
  expect_err(call("improper_integral", {str("1/x^2"), flt(INFINITY)}), ErrKind::Value, "not a finite number");
  expect_err(call("improper_integral", {str("1/x^2"), flt(NAN)}), ErrKind::Value, "not a finite number");
  // What can be decided neither way is a refusal that says so: sin(x) >= 0
  // on [0, infinity), a condition the analysis cannot state, a decay limit
  // the series method does not model.
  const char* unknown = "convergence on [a, infinity) could not be established";
  expect_err(call("improper_integral", {str("sqrt(sin(x))/x^2 + 1/(x^2 - 4)"), num(0)}), ErrKind::Value, unknown);
  expect_err(call("improper_integral", {str("log(x + sin(x) + 2)/x^2"), num(1)}), ErrKind::Value, unknown);
  expect_err(call("improper_integral", {str("log(x)*exp(-x)"), num(1)}), ErrKind::Value, unknown);
  expect_err(call("improper_integral", {str("1/(x - 2 + exp(x))"), num(1)}), ErrKind::Value, unknown);
}

TEST(HandwrittenImproper, SignRuleDecidesExpCoshAndEvenPowers) {
  // Sums and products of exp, cosh, positive constants, even powers and
  // polynomials positive on [a, infinity) never vanish there.
  struct Case {
    const char* f;
    int64_t a;
    double value;
  } cases[] = {
      {"1/(exp(x) + 1)", 0, std::log(2.0)},
      {"1/cosh(x)", 0, M_PI / 2},
      {"sqrt(exp(-x))", 1, 2 * std::exp(-0.5)},
      {"1/(x^2 + exp(x))", 0, 0.818759031812862},
      {"1/(x + 2*cosh(x))", 0, 0.64792347668248275},
      {"1/(x^2 + 1)", 0, M_PI / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    PyResult r = call("improper_integral", {str(c.f), num(c.a)});
    ASSERT_TRUE(r.ok()) << r.err().msg;
    EXPECT_NEAR(float_of(ko::py_getitem(*r, str("integral"))), c.value, 1e-12);
  }
  // A negative part leaves the sign unknown: refused as undecided, not as
  // discontinuous, though x^2 - 4 + exp(-x) does vanish near 1.98.
  expect_err(call("improper_integral", {str("1/(x^2 - 4 + exp(-x))"), num(0)}), ErrKind::Value,
             "convergence on [a, infinity) could not be established");
}

TEST(HandwrittenImproper, DecayAndValue) {
  PyResult r = call("improper_integral", {str("1/x^2"), num(1)});
  ASSERT_TRUE(r.ok()) << r.err().msg;
  EXPECT_EQ(ko::py_repr(*r), "{'integral': 1.0}");
  expect_err(call("improper_integral", {str("1/x"), num(1)}), ErrKind::Value,
             "convergence cannot be established (the integrand does not decay faster than 1/x^1.01)");
  PyResult e = call("improper_integral", {str("exp(-x)"), num(0)});
  ASSERT_TRUE(e.ok()) << e.err().msg;
  PyResult v = ko::py_getitem(*e, str("integral"));
  EXPECT_NEAR(float_of(v), 1.0, 1e-12);
}

}  // namespace

namespace {

// ---- Integrals to infinity near the ends of the doubles -------------------------------------

// The size of the integral from a on is sampled in big floats: ordinary
// integrands are left as they are, e^-x from 690 (2e-300) and e^x from 709
// are scaled and split where they have faded, and 1/x^2 from 1e307, which
// has not faded within 2^30 of a, is stretched to a's size.
TEST(HandwrittenImproper, TailScalingNearTheEndsOfTheDoubles) {
  struct Case {
    const char* f;
    double a;
    bool needed;
    long exponent;  // of |x f(x)| at its largest sample, to within 1
    double stretch, faded_at;
  } cases[] = {
      {"exp(-x)", 690, true, -985, 1.0, 64.0},
      {"exp(-x)", -709, true, 1033, 1.0, 64.0},
      {"1/x^2", 1e307, true, -1019, 0x1p1019, NAN},
      {"x^-50", 1e6, true, -976, 1.0, 0x1p21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    const ko::hw::TailScaling s = ko::hw::tail_scaling(compiled(c.f), c.a);
    EXPECT_EQ(s.needed, c.needed);
    EXPECT_NEAR(double(s.exponent), double(c.exponent), 1.0);
    EXPECT_EQ(s.stretch, c.stretch);
    if (std::isnan(c.faded_at)) EXPECT_TRUE(std::isnan(s.faded_at)) << s.faded_at;
    else EXPECT_EQ(s.faded_at, c.faded_at);
  }
  for (const char* f : {"exp(-x)", "1/x^2", "x^2*exp(-x)", "1/(1 + x^2)"})
    EXPECT_FALSE(ko::hw::tail_scaling(compiled(f), 1).needed) << f;
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// f(690 + t) 2^996 keeps e^-730's digits, which a double holds only as a
// subnormal with 6 of them; its argument is 690 + t exactly.
TEST(HandwrittenImproper, ShiftedAndScaledIntegrandKeepsSubnormalDigits) {
  const PyObj g = ko::hw::shifted_and_scaled(compiled("exp(-x)"), 690, 1.0, 996);
  const double at_a = std::ldexp(std::exp(-690.0), 996);
  for (double t : {0.0, 1e-9, 40.0}) {
    const PyObj arg = flt(t);
    PyResult v = ko::py_call(g, PyArgs(&arg, 1));
    ASSERT_TRUE(v.ok()) << v.err().msg;
    EXPECT_NEAR(float_of(v), at_a * std::exp(-t), 4e-16 * at_a * std::exp(-t)) << t;
  }
  // Stretched: 1/x^2 at 1e307 (1 + t) times 1e307 2^1019.
  const PyObj h = ko::hw::shifted_and_scaled(compiled("1/x^2"), 0x1p1019, 0x1p1019, 1019);
  const PyObj one = flt(1);
  EXPECT_NEAR(float_of(ko::py_call(h, PyArgs(&one, 1))), 0.25, 1e-16);
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// A factor alone (no shift, a stretch of 1), as a Fourier coefficient's
// sums take theirs, at hundreds of bits: f(t) 2^k to every bit, and the
// wrapper's own work counted beside what f counts.
TEST(HandwrittenImproper, ScaledIntegrandInBigFloatsIsExactAndCounted) {
  const PyObj f = compiled("1/((1000*x - 300)^2 + 1)");
  const PyObj g = ko::hw::shifted_and_scaled(f, 0.0, 1.0, -11);
  const uint64_t saved = ko::mp_swap_prec(300);
  const PyObj arg = ko::mpf_obj_new(ko::BigFloat::from_d(0.30000001, 300));
  uint64_t before = ko::work_budget().counter;
  PyResult plain = ko::py_call(f, PyArgs(&arg, 1));
  const uint64_t f_steps = ko::work_budget().counter - before;
  before = ko::work_budget().counter;
  PyResult scaled = ko::py_call(g, PyArgs(&arg, 1));
  const uint64_t g_steps = ko::work_budget().counter - before;
  ko::mp_set_prec(saved);
  ASSERT_TRUE(plain.ok() && scaled.ok());
  ko::BigFloat want = ko::mpf_of(*plain);
  mpfr_mul_2si(want.get(), want.get(), -11, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(ko::mpf_of(*scaled).get(), want.get()), 0);
  EXPECT_EQ(g_steps, f_steps + ko::work_scaled_call_steps(300));
}

TEST(HandwrittenImproper, ValuesNearTheEndsOfTheDoubles) {
  struct Case {
    const char* f;
    double a;
    double value;  // the nearest double (mpmath, 50 digits)
  } cases[] = {
      {"exp(-x)", 690, 2.171738281389827e-300},
      {"1/x^50", 1e6, 2.0408163265306123e-296},
      {"exp(-x^2)", 26, 5.018873596747978e-296},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    PyResult r = call("improper_integral", {str(c.f), num(c.a)});
    ASSERT_TRUE(r.ok()) << r.err().msg;
    EXPECT_EQ(float_of(ko::py_getitem(*r, str("integral"))), c.value);
  }
  // Below the normal doubles the value comes as an mpf of itself, e^-709 =
  // 1.2167807506234229e-308 (a subnormal), for the model to word.
  PyResult tiny = call("improper_integral", {str("exp(-x)"), num(709)});
  ASSERT_TRUE(tiny.ok()) << tiny.err().msg;
  PyResult value = ko::py_getitem(*tiny, str("integral"));
  ASSERT_TRUE(value.ok());
  ASSERT_TRUE(value->is(ko::Kind::Mpf));
  EXPECT_EQ(mpfr_get_d(ko::mpf_of(*value).get(), MPFR_RNDN), 1.216780750623423e-308);
}

// ---- Where an integrand's mass lies ---------------------------------------------------

ko::sym::Expr expr_of(const char* text) {
  PyResult e = call("parse_expr", {str(text)});
  EXPECT_TRUE(e.ok()) << text;
  return e.ok() ? ko::sym::expr_of(*e) : ko::sym::Expr();
}

// The peaks too narrow for a sampling of the whole interval become break
// points, each near the top it belongs to (within `tol`): Gaussians,
// Lorentzians and sech bumps, one 1e-3 wide among samples 1172 apart whose
// doubles all read 0 (there the big floats' exponents lead to it), a peak
// on a background, two peaks, a reversed interval. Broad tops, maxima at the
// ends and waves give none. Besides a narrow top on a long interval come
// the points where it has faded (e^-x over [0, 1e10]).
TEST(HandwrittenMass, NarrowPeaksBecomeBreakPoints) {
  struct Case {
    const char* f;
    double a, b;
    std::vector<double> peaks;
    double tol;
  } cases[] = {
      {"exp(-(x-377)^2)", 0, 1000, {377}, 1e-6},
      {"exp(-x^2)", -1000, 3000, {0}, 1e-6},
      {"exp(-(x-377)^2)", 1000, 0, {377}, 1e-6},
      {"1/(1+(x-377)^2/0.01^2)", 0, 1000, {377}, 1e-6},
      {"1/cosh((x-250)/0.001)", 0, 1000, {250}, 1e-7},
      {"exp(-(x-13100)^2/0.001^2)", -1e5, 2e5, {13100}, 1e-7},
      {"1 + exp(-(x-377)^2/0.01^2)", 0, 1000, {377}, 1e-6},
      {"exp(-x^2) + exp(-(x-2000)^2)", -1000, 3000, {0, 2000}, 1e-6},
      {"x^2", 0, 3, {}, 0},
      {"sin(x)", 0, 3.141592653589793, {}, 0},
      {"sin(50*x)", 0, 10, {}, 0},
      {"exp(-x^2)", -3, 3, {}, 0},
      {"exp(-x)", 0, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " on [" + std::to_string(c.a) + ", " + std::to_string(c.b) + "]");
    ko::Result<ko::hw::MassLayout> m = ko::hw::mass_layout(expr_of(c.f), "x", c.a, c.b);
    ASSERT_TRUE(m.ok()) << m.err().msg;
    const std::vector<double>& p = m->points;
    if (c.peaks.empty()) {
      EXPECT_TRUE(p.empty()) << p.size() << " points, the first " << p.front();
    }
    for (double peak : c.peaks)
      EXPECT_TRUE(std::any_of(p.begin(), p.end(), [&](double x) { return std::fabs(x - peak) <= c.tol; })) << peak;
    for (size_t i = 0; i + 1 < p.size(); ++i) EXPECT_EQ(p[i] < p[i + 1], c.a < c.b) << "ordered from a to b";
    for (double x : p) EXPECT_TRUE(std::min(c.a, c.b) < x && x < std::max(c.a, c.b)) << x;
  }
  ko::Result<ko::hw::MassLayout> far = ko::hw::mass_layout(expr_of("exp(-x)"), "x", 0, 1e10);
  ASSERT_TRUE(far.ok());
  ASSERT_FALSE(far->points.empty());
  EXPECT_LT(far->points.back(), 100);
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// On an interval far longer than the size of its ends or of 0 inside it,
// samples geometric toward them find a peak the even ones stand 1e97 or
// 1e298 apart from, and from a top the break points go on along its tail,
// no two more than 2^17 times as far from it, until the tail holds nothing
// a double keeps (the product's tail where the top is a factor's); a top
// whose level drops within a few doubles beside it is a layer too thin
// for them. Intervals of everyday length take no geometric samples.
TEST(HandwrittenMass, LongIntervalsAreCutAlongTheWholeTail) {
  struct Case {
    const char* f;
    double a, b;
    double top;    // where the tail starts
    double reach;  // how far from the top the points go on at least
    std::vector<double> peaks;
    double thin_at;  // NaN: none
  } cases[] = {
      {"1/(1+x^2)", 0, 1e100, 0, 0x1p60, {}, NAN},
      {"1/x^1.5", 1, 1e300, 1, 0x1p120, {}, NAN},
      {"x^3/(1+x^2)^3", 0, 1e50, 0, 0x1p30, {}, NAN},
      {"exp(-x)*(1e100 - x)", -1, 1e100, -1, 40, {}, NAN},
      {"exp(-(x-100000)^2)", 0, 1e100, 100000, 6, {100000}, NAN},
      {"exp(-(x-100000)^2)", -1e300, 1e300, 100000, 6, {100000}, NAN},
      {"exp(x - 1e100)", -1, 1e100, NAN, 0, {}, 1e100},
      {"exp(-(x-1e15)^2)", 0, 2e15, NAN, 0, {}, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " on [" + std::to_string(c.a) + ", " + std::to_string(c.b) + "]");
    ko::Result<ko::hw::MassLayout> m = ko::hw::mass_layout(expr_of(c.f), "x", c.a, c.b);
    ASSERT_TRUE(m.ok()) << m.err().msg;
    const std::vector<double>& p = m->points;
    for (double peak : c.peaks)
      EXPECT_TRUE(std::any_of(p.begin(), p.end(), [&](double x) { return std::fabs(x - peak) <= 1e-3; })) << peak;
    if (std::isnan(c.thin_at)) {
      EXPECT_TRUE(std::isnan(m->thin_at)) << m->thin_at;
    } else {
      EXPECT_EQ(m->thin_at, c.thin_at);
    }
    if (std::isnan(c.top)) continue;
    // From a unit past the top on (a peak refined twice stands twice).
    double last = 0;
    for (double x : p) {
      const double d = x - c.top;
      if (!(d > 0)) continue;
      if (last >= 1 && last < c.reach) {
        EXPECT_LE(d, last * 0x1p17) << "a gap past " << last;
      }
      last = d;
    }
    EXPECT_GE(last, c.reach);
  }
  for (auto [a, b] : {std::pair{0.0, 3.0}, {-1000.0, 3000.0}, {1e10, 1e10 + 1e5}, {-1e5, 2e5}})
    EXPECT_TRUE(ko::hw::far_sample_families(a, b).empty()) << a << " " << b;
  const std::vector<std::vector<double>> far = ko::hw::far_sample_families(0, 1e100);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].front(), 0);
  EXPECT_EQ(far[0].back(), 1e100);
  EXPECT_LT(far[0][1], 1e-4);
  EXPECT_TRUE(std::is_sorted(far[0].begin(), far[0].end()));
  EXPECT_EQ(ko::hw::far_sample_families(-1e300, 1e300).size(), 1u);  // about 0 alone
  EXPECT_EQ(ko::hw::far_sample_families(-1e10, 1e100).size(), 2u);
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// Every top of |e| inside [a, b], narrow for the samples or not, with the
// distance at which it has dropped to half its height, to within a factor
// of two: a Lorentzian of width 1 (x = c +- 1) that the samples 7.8 apart
// do not see as narrow, a Gaussian's 0.83, a sech^2's 0.88, whose sum
// 1 - tanh^2 only its whole shows (its terms, tanh^2 and 1, have no top
// there), two tops of one part; none strictly inside for a wave's many
// maxima, nor for x^2's at the ends.
TEST(HandwrittenMass, TopsWithTheirWidths) {
  struct Case {
    const char* f;
    double a, b;
    bool whole;
    std::vector<std::pair<double, double>> tops;  // x and width
  } cases[] = {
      {"1/(1+(x-300)^2)", -1000, 1000, false, {{300, 1}}},
      {"exp(-(x-40)^2)", -800, 800, false, {{40, 0.8326}}},
      {"1/(1+(x-300)^2/25)", -800, 800, false, {{300, 5}}},
      {"1 - tanh(x-300)^2", -1e4, 1e4, true, {{300, 0.8814}}},
      {"1 - tanh(x-300)^2", -1e4, 1e4, false, {}},
      {"1/(1+(x-300)^2) + 1/(1+(x+700)^2)", -1e4, 1e4, true, {{300, 1}, {-700, 1}}},
      {"sin(50*x)", 0, 10, false, {}},
      {"x^2", -3, 3, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + (c.whole ? " whole" : " in parts"));
    ko::Result<std::vector<ko::hw::MassTop>> got = ko::hw::tops_with_widths(expr_of(c.f), "x", c.a, c.b, c.whole);
    ASSERT_TRUE(got.ok()) << got.err().msg;
    EXPECT_EQ(got->size(), c.tops.size());
    for (const auto& [x, width] : c.tops) {
      auto at = std::find_if(got->begin(), got->end(), [&](const ko::hw::MassTop& t) { return std::fabs(t.x - x) < 1e-6; });
      ASSERT_NE(at, got->end()) << x;
      EXPECT_GE(at->width, width / 2) << x;
      EXPECT_LE(at->width, width * 2) << x;
    }
  }
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// Every step of e between two neighbouring samples, where it crosses the
// level midway between theirs (atan(x - 300) at 300 - 0.032, its samples
// -1.556 and 1.491), with the distance at which it has gone half the way on to
// the level beside, to within a factor of two: tanh's atanh(1/2) = 0.549,
// whose slope 1 - tanh^2 is 0 at every sample 781 apart; the two edges of a
// plateau one sample landed on; the logistic's ln 3; atan's 1 (its samples
// far from the step level off to within kLevelPart). None for a bump one
// sample landed on (1/(1 + (x - 312.5)^2), 312.5 a sample), a pole (the
// crossing a jump), a growth steepening toward an end, a wave, a parabola.
TEST(HandwrittenMass, StepsWithTheirWidths) {
  struct Case {
    const char* f;
    double a, b;
    std::vector<std::pair<double, double>> steps;  // x and width
  } cases[] = {
      {"tanh(x-1500)", -1e5, 1e5, {{1500, 0.5493}}},
      {"tanh(x-450)-tanh(x+225)", -1e5, 1e5, {{-225, 0.5493}, {450, 0.5493}}},
      {"1/(1+exp(-(x-2500)))", -1e5, 1e5, {{2500, 1.0986}}},
      {"atan(x-300)", -1e4, 1e4, {{300, 1}}},
      {"1/(1+(x-312.5)^2)", -1e4, 1e4, {}},
      {"1/(x-300.3)", -1e4, 1e4, {}},
      {"exp(x/1000)", -1e4, 1e4, {}},
      {"sin(50*x)", 0, 10, {}},
      {"x^2", -3, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    ko::Result<std::vector<ko::hw::MassTop>> got = ko::hw::steps_with_widths(expr_of(c.f), "x", c.a, c.b);
    ASSERT_TRUE(got.ok()) << got.err().msg;
    EXPECT_EQ(got->size(), c.steps.size());
    for (const auto& [x, width] : c.steps) {
      auto at = std::find_if(got->begin(), got->end(), [&](const ko::hw::MassTop& t) { return std::fabs(t.x - x) < width / 16; });
      ASSERT_NE(at, got->end()) << x;
      EXPECT_GE(at->width, width / 2) << x;
      EXPECT_LE(at->width, width * 2) << x;
    }
  }
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}

// From a on the samples stand at a + S 2^(j/4): a peak far from a is found
// (500 from 0, 0 from -1000, where the samples near a are 2^-(1.4e6)), the
// largest value is its level, and the integrand has faded by a sample past
// it and the points beside it; e^-x, largest at a, has no break point and
// fades by about 2^-12 of its integral.
TEST(HandwrittenMass, FromATheSamplesAreGeometric) {
  struct Case {
    const char* f;
    double a;
    double peak;  // NaN: none
    double top_level, faded_from, faded_to;
  } cases[] = {
      {"exp(-(x-500)^2)", 0, 500, 0, 500, 1000},
      {"exp(-x^2)", -1000, 0, 0, 0, 1000},
      {"exp(-x)", 0, NAN, 0, 8, 32},
      {"1/(1+(x-377)^2/0.1^2)", 0, 377, 0, 377, 1e7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    ko::Result<ko::hw::MassLayout> m = ko::hw::mass_layout(expr_of(c.f), "x", c.a, INFINITY);
    ASSERT_TRUE(m.ok()) << m.err().msg;
    const std::vector<double>& p = m->points;
    if (std::isnan(c.peak)) EXPECT_TRUE(p.empty());
    else EXPECT_TRUE(std::any_of(p.begin(), p.end(), [&](double x) { return std::fabs(x - c.peak) <= 1e-6; }));
    EXPECT_NEAR(m->top_level, c.top_level, 1e-6);
    EXPECT_GT(m->faded_at, c.faded_from);
    EXPECT_LT(m->faded_at, c.faded_to);
  }
}

// A sum is searched term by term, the base of a positive power as the
// power, and a product with a constant as its varying factor; more than
// eight terms, a negative power or a product of varying factors as a whole.
TEST(HandwrittenMass, PartsOfAnIntegrand) {
  struct Case {
    const char* f;
    std::vector<const char*> parts;
  } cases[] = {
      {"1 + exp(-(x-3)^2)", {"exp(-(x-3)^2)"}},
      {"sqrt(1 + 4*exp(-x^2))", {"exp(-x^2)"}},
      {"3*sin(x)", {"sin(x)"}},
      {"exp(-x) + x^2", {"x", "exp(-x)"}},
      {"1/(1 + x^2)", {"1/(1 + x^2)"}},
      {"exp(-x)*sin(x)", {"exp(-x)*sin(x)"}},
      {"x + x^2 + x^3 + x^4 + x^5 + x^6 + x^7 + x^8 + x^9", {"x + x^2 + x^3 + x^4 + x^5 + x^6 + x^7 + x^8 + x^9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    const std::vector<ko::sym::Expr> parts = ko::hw::mass_parts(expr_of(c.f), "x");
    ASSERT_EQ(parts.size(), c.parts.size());
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_TRUE(ko::sym::sym_eq(parts[i], expr_of(c.parts[i]))) << i;
  }
}

}  // namespace

// ---- Integrals whose parts cancel ----------------------------------------------------------

// The first sums resolve an integral to about 2^-86 of the integral of |f|:
// f + c with f odd on [-1, 1] is 2c beside parts near 1, which they say
// they do not hold, while an integral of its parts' size, or one whose
// error estimate is its sums' own accuracy, is not taken for cancelled.
// Settled at rising precision with the integrand compiled at each, the
// value is right in every digit (sin x + 1e-30 over [0, 2 pi]:
// 1 - cos(2 pi) + 2 pi 1e-30 by MPFR at 2000 bits); the sums of an odd
// integrand that are exactly 0 at every precision give 0; and a value more
// bits below its parts than the settling may take is refused.
TEST(HandwrittenQuad, CancellingIntegralsAreSettledInTheirOwnDigits) {
  const ko::BigFloat one = ko::BigFloat::from_d(1.0, 53);
  struct Flagged {
    const char* text;
    double a, b;
    bool cancels;
  } flagged[] = {
      {"x^3 + 1/10^20", -1, 1, true},
      {"sin(x) + 1/10^30", -1, 1, true},
      {"sin(x)", -1, 1, true},
      {"exp(x)", 0, 1, false},
      {"x", -1, 1.5, false},
  };
  for (const Flagged& c : flagged) {
    SCOPED_TRACE(c.text);
    ko::Result<ko::hw::ScaledQuad> q = ko::hw::quad_rising_scaled(compiled(c.text), c.a, c.b, PyObj::none(), one, true);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->cancels, c.cancels);
  }
  struct Settled {
    const char* text;
    double a, b;
    double value;
  } settled[] = {
      {"x^3 + 1/10^20", -1, 1, 2e-20},
      {"sin(x) + 1/10^30", -1, 1, 2e-30},
      {"sin(x) + 1/10^30", 0, 6.283185307179586, 6.3131805028328228e-30},
      {"sin(x)", -1, 1, 0.0},
  };
  for (const Settled& c : settled) {
    SCOPED_TRACE(c.text);
    auto at_bits = [&](uint64_t bits) -> PyResult {
      ko::MpPrecGuard prec;
      ko::mp_set_prec(bits);
      return compiled(c.text);
    };
    ko::Result<ko::hw::ScaledQuad> q = ko::hw::quad_rising_scaled(compiled(c.text), c.a, c.b, PyObj::none(), one, true);
    ASSERT_TRUE(q.ok());
    std::optional<ko::BigFloat> first = ko::to_bigfloat(q->value);
    ASSERT_TRUE(first.has_value());
    ko::Result<ko::BigFloat> v = ko::hw::quad_settled(at_bits, c.a, c.b, PyObj::none(), *first, q->magnitude);
    ASSERT_TRUE(v.ok()) << v.err().msg;
    EXPECT_EQ(ko::mpf_to_f64(*v), c.value);
  }
  auto far_below = [](uint64_t bits) -> PyResult {
    ko::MpPrecGuard prec;
    ko::mp_set_prec(bits);
    return compiled("exp(x) - exp(1) + 1");
  };
  ko::Result<ko::BigFloat> refused =
      ko::hw::quad_settled(far_below, 0, 1, PyObj::none(), ko::BigFloat::from_d(0.0, 53), 0.6);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.err(), ko::hw::err_cancels_too_far());
  EXPECT_EQ(ko::mp_get_prec(), 53u);
}
