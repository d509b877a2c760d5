// Numerical quadrature: mpmath.quad over point lists (tanh-sinh on finite
// intervals, Gauss-Kronrod where an end is infinite or another method is
// asked for), quad_interval, and the bounds on the work a caller can ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mp/mpf.h"
#include "mp/quad.h"
#include "mp/tanh_sinh_nodes.h"

using namespace ko;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

class Quad : public ::testing::Test {
 protected:
  void SetUp() override { mp_set_prec(53); }
  void TearDown() override { mp_set_prec(53); }
};

// A real integrand counting its calls.
struct Counted {
  PyObj fn;
  std::shared_ptr<long> calls = std::make_shared<long>(0);
};

template <class F>
Counted real_fn(F f) {
  Counted c;
  auto calls = c.calls;
  c.fn = py_function_new([f, calls](PyArgs args) -> PyResult {
    ++*calls;
    return PyObj::flt(f(args[0].as_float()));
  });
  return c;
}

PyObj float_list(std::vector<double> xs) { return py_float_list_new(xs); }

using Kwargs = std::vector<std::pair<std::string, PyObj>>;

PyResult quad(const PyObj& f, std::vector<double> pts, const Kwargs& kw = {}) {
  return mpmath_quad(f, float_list(std::move(pts)), MpKwargs(kw));
}

double as_float(const PyResult& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : err_diagnostic(r.err()));
  if (!r.ok()) return std::nan("");
  EXPECT_TRUE(r->is(Kind::Float)) << py_type_name(*r);
  return r->is(Kind::Float) ? r->as_float() : std::nan("");
}

// (value, error) from a call with error=True.
std::pair<double, double> with_error(const PyObj& f, std::vector<double> pts, Kwargs kw = {}) {
  kw.emplace_back("error", PyObj::boolean(true));
  PyResult r = quad(f, std::move(pts), kw);
  EXPECT_TRUE(r.ok() && r->is(Kind::Tuple));
  if (!r.ok() || !r->is(Kind::Tuple)) return {std::nan(""), std::nan("")};
  const auto& items = items_of(*r);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[1].is(Kind::Float));
  return {items[0].as_float(), items[1].as_float()};
}

}  // namespace

TEST_F(Quad, TanhSinhOnFiniteIntervals) {
  auto sq = real_fn([](double x) { return x * x; });
  EXPECT_NEAR(as_float(quad(sq.fn, {0, 1})), 1.0 / 3, 1e-15);
  // Reversed ends run the rule with a negative half-width.
  EXPECT_NEAR(as_float(quad(sq.fn, {1, 0})), -1.0 / 3, 1e-15);

  struct Case {
    const char* name;
    double (*f)(double);
    double a, b, want;
  } cases[] = {
      {"sin", [](double x) { return std::sin(x); }, 0, kPi, 2.0},
      {"exp", [](double x) { return std::exp(x); }, -1, 2, std::exp(2.0) - std::exp(-1.0)},
      {"1/(1+x^2)", [](double x) { return 1 / (1 + x * x); }, -1, 1, kPi / 2},
      {"log", [](double x) { return std::log(x); }, 0, 1, -1.0},  // end singularity
      {"sqrt", [](double x) { return std::sqrt(x); }, 0, 4, 16.0 / 3},
  };
  for (const Case& c : cases) {
    auto f = real_fn(c.f);
    EXPECT_NEAR(as_float(quad(f.fn, {c.a, c.b})), c.want, 1e-14 * std::max(1.0, std::fabs(c.want))) << c.name;
  }
}

TEST_F(Quad, PointListsAddTheirIntervals) {
  auto sq = real_fn([](double x) { return x * x; });
  auto [v01, e01] = with_error(sq.fn, {0, 1});
  auto [v12, e12] = with_error(sq.fn, {1, 2});
  auto [v, e] = with_error(sq.fn, {0, 1, 2});
  EXPECT_EQ(v, v01 + v12);
  EXPECT_EQ(e, e01 + e12);
  EXPECT_NEAR(v, 8.0 / 3, 1e-14);

  // Equal neighbours contribute nothing and are never evaluated.
  *sq.calls = 0;
  PyResult z = quad(sq.fn, {0, 0});
  EXPECT_EQ(as_float(z), 0.0);
  EXPECT_EQ(*sq.calls, 0);
  EXPECT_EQ(as_float(quad(sq.fn, {0, 1, 1, 0})), as_float(quad(sq.fn, {0, 1})) + as_float(quad(sq.fn, {1, 0})));
  // Not even the kind of f is looked at then.
  EXPECT_EQ(as_float(quad(PyObj::integer(3), {2, 2, 2})), 0.0);
}

TEST_F(Quad, InfiniteEndsGoThroughGaussKronrod) {
  auto ex = real_fn([](double x) { return std::exp(-x); });
  EXPECT_NEAR(as_float(quad(ex.fn, {0, kInf})), 1.0, 1e-14);
  EXPECT_NEAR(as_float(quad(ex.fn, {kInf, 0})), -1.0, 1e-14);
  auto gauss = real_fn([](double x) { return std::exp(-x * x); });
  EXPECT_NEAR(as_float(quad(gauss.fn, {-kInf, kInf})), std::sqrt(kPi), 1e-14);
  EXPECT_NEAR(as_float(quad(gauss.fn, {-kInf, 0})), std::sqrt(kPi) / 2, 1e-14);
  EXPECT_NEAR(as_float(quad(gauss.fn, {-kInf, 0, kInf})), std::sqrt(kPi), 1e-14);
  auto cauchy = real_fn([](double x) { return 1 / (1 + x * x); });
  EXPECT_NEAR(as_float(quad(cauchy.fn, {1, kInf})), kPi / 4, 1e-14);
  // Equal infinite ends are an empty interval.
  EXPECT_EQ(as_float(quad(cauchy.fn, {kInf, kInf})), 0.0);
}

TEST_F(Quad, ComplexIntegrands) {
  PyObj f = py_function_new([](PyArgs a) -> PyResult {
    double x = a[0].as_float();
    return PyObj::complex(x * x, x);
  });
  // Over [0, 2] the imaginary part stays: a Complex.
  PyResult r = quad(f, {0, 2});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->is(Kind::Complex));
  EXPECT_NEAR(r->re(), 8.0 / 3, 1e-14);
  EXPECT_NEAR(r->im(), 2.0, 1e-14);
  // Over [-1, 1] the odd imaginary part cancels pair by pair: a Float.
  EXPECT_NEAR(as_float(quad(f, {-1, 1})), 2.0 / 3, 1e-14);
  // The Gauss-Kronrod path carries complex values as well.
  PyResult g = quad(f, {0, 2}, {{"method", py_str_new("gauss-legendre")}});
  ASSERT_TRUE(g.ok() && g->is(Kind::Complex));
  EXPECT_NEAR(g->im(), 2.0, 1e-14);
}

TEST_F(Quad, KeywordsErrorMaxdegreeAndMethod) {
  auto sq = real_fn([](double x) { return x * x; });
  // error=False (or any false value) gives the plain value.
  EXPECT_TRUE(quad(sq.fn, {0, 1}, {{"error", PyObj::boolean(false)}})->is(Kind::Float));
  // Only the first pair of a name counts.
  EXPECT_TRUE(quad(sq.fn, {0, 1}, {{"error", PyObj::integer(0)}, {"error", PyObj::integer(1)}})->is(Kind::Float));

  // One level: no error estimate, and only the centre and level-1 nodes.
  *sq.calls = 0;
  auto [v1, e1] = with_error(sq.fn, {0, 1}, {{"maxdegree", PyObj::integer(1)}});
  EXPECT_EQ(e1, 0.0);
  EXPECT_NEAR(v1, 1.0 / 3, 1e-3);
  const long one_level = *sq.calls;
  EXPECT_LT(one_level, 40);
  EXPECT_EQ(one_level % 2, 1);  // the centre, then nodes in pairs

  // Zero, None and absent all mean the default.
  const double dflt = as_float(quad(sq.fn, {0, 1}));
  EXPECT_EQ(as_float(quad(sq.fn, {0, 1}, {{"maxdegree", PyObj::integer(0)}})), dflt);
  EXPECT_EQ(as_float(quad(sq.fn, {0, 1}, {{"maxdegree", PyObj()}})), dflt);
  // A maxdegree that float() refuses is the error.
  PyResult bad = quad(sq.fn, {0, 1}, {{"maxdegree", py_str_new("x")}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.err().kind, ErrKind::Type);

  // Another method integrates finite intervals by Gauss-Kronrod, which does
  // not read the working precision.
  Kwargs gl = {{"method", py_str_new("gauss-legendre")}};
  auto ex = real_fn([](double x) { return std::exp(x); });
  const double at53 = as_float(quad(ex.fn, {0, 1}, gl));
  mp_set_prec(200);
  EXPECT_EQ(as_float(quad(ex.fn, {0, 1}, gl)), at53);
  EXPECT_EQ(as_float(quad(ex.fn, {0, 1}, {{"method", PyObj::integer(1)}})), at53);
  EXPECT_NEAR(at53, std::exp(1.0) - 1, 1e-15);
}

TEST_F(Quad, PrecisionSetsTheNumberOfLevels) {
  EXPECT_EQ(tanh_sinh_default_levels(53), 6u);
  EXPECT_EQ(tanh_sinh_default_levels(64), 7u);
  EXPECT_EQ(tanh_sinh_default_levels(100), 7u);
  EXPECT_EQ(tanh_sinh_default_levels(200), 8u);
  EXPECT_EQ(tanh_sinh_default_levels(1), 6u);

  // An integrand that never settles runs all levels: at 200 bits the
  // default is 8 of them, computed in doubles all the same.
  auto wild = real_fn([](double x) { return std::sin(1 / x) / x; });
  mp_set_prec(200);
  auto levels = [&](long n) {
    return as_float(quad(wild.fn, {0, 1}, {{"maxdegree", PyObj::integer(n)}}));
  };
  const double dflt = as_float(quad(wild.fn, {0, 1}));
  EXPECT_EQ(dflt, levels(8));
  EXPECT_NE(dflt, levels(7));
  EXPECT_EQ(mp_get_prec(), 200u);

  // A higher precision moves the node cut-off towards the ends: the
  // singularity of 1/sqrt(x) at 0 is then followed much further.
  auto rsqrt = real_fn([](double x) { return 1 / std::sqrt(x); });
  EXPECT_NEAR(as_float(quad(rsqrt.fn, {0, 1})), 2.0, 1e-13);
  mp_set_prec(53);
  EXPECT_NEAR(as_float(quad(rsqrt.fn, {0, 1})), 2.0, 1e-8);
}

TEST_F(Quad, IntegrandFailures) {
  // A failure at an end point, where rounding puts the outermost nodes,
  // counts as 0; the integral of 1/sqrt(1 - x) is still 2 up to the part
  // within one rounding of the end.
  PyObj at_end = py_function_new([](PyArgs a) -> PyResult {
    double x = a[0].as_float();
    if (1 - x <= 0) return PyErr::zero_division();
    return PyObj::flt(1 / std::sqrt(1 - x));
  });
  EXPECT_NEAR(as_float(quad(at_end, {0, 1})), 2.0, 1e-7);

  // Inside the interval the error ends the integration.
  PyObj inside = py_function_new([](PyArgs a) -> PyResult {
    if (a[0].as_float() == 0) return PyErr::value("the expression is not defined there (ZeroDivisionError)");
    return PyObj::flt(1 / a[0].as_float());
  });
  PyResult r = quad(inside, {-1, 1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err(), PyErr::value("the expression is not defined there (ZeroDivisionError)"));

  // So does float() of a result that is not a number, on either path.
  PyObj text = py_function_new([](PyArgs) -> PyResult { return py_str_new("x"); });
  for (auto pts : {std::vector<double>{0, 1}, std::vector<double>{0, kInf}}) {
    PyResult t = quad(text, pts);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.err().kind, ErrKind::Type);
  }
  PyResult nf = quad(PyObj::flt(2.0), {0, 1});
  ASSERT_FALSE(nf.ok());
  EXPECT_EQ(nf.err(), PyErr::type("object is not callable"));
}

TEST_F(Quad, PointErrors) {
  auto sq = real_fn([](double x) { return x; });
  Kwargs none;
  PyResult one = quad(sq.fn, {1});
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.err(), PyErr::type("quad needs at least two points"));
  PyResult empty = mpmath_quad(sq.fn, py_str_new(""), MpKwargs(none));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.err(), PyErr::type("quad needs at least two points"));
  PyResult not_iter = mpmath_quad(sq.fn, PyObj::flt(1.0), MpKwargs(none));
  ASSERT_FALSE(not_iter.ok());
  EXPECT_EQ(not_iter.err(), PyErr::type("object is not iterable"));
  PyResult bad_item = mpmath_quad(sq.fn, py_tuple_new({PyObj::integer(0), PyObj()}), MpKwargs(none));
  ASSERT_FALSE(bad_item.ok());
  EXPECT_EQ(bad_item.err().kind, ErrKind::Type);
  // Tuples and ints are points like any other numbers.
  PyResult ok = mpmath_quad(sq.fn, py_tuple_new({PyObj::integer(0), PyObj::integer(2)}), MpKwargs(none));
  EXPECT_NEAR(as_float(ok), 2.0, 1e-15);
}

TEST_F(Quad, QuadIntervalDirectly) {
  auto cosine = real_fn([](double x) { return std::cos(x); });
  auto z = quad_interval(cosine.fn, 3, 3);
  ASSERT_TRUE(z.ok());
  EXPECT_EQ(z->re, 0.0);
  EXPECT_EQ(z->err, 0.0);
  auto fwd = quad_interval(cosine.fn, 0, 2);
  auto back = quad_interval(cosine.fn, 2, 0);
  ASSERT_TRUE(fwd.ok() && back.ok());
  EXPECT_NEAR(fwd->re, std::sin(2.0), 1e-15);
  EXPECT_EQ(back->re, -fwd->re);
  EXPECT_EQ(back->err, fwd->err);
  EXPECT_LE(fwd->err, 1e-14);
}

// 1e-300 e^(-(x - 50)^2) 2^996 from 64 (the tail of a peak scaled near 1)
// falls by e^-28 a unit: its values at abscissae 64 + (1 - t)/t rounded to
// doubles stray some 1e-14 of themselves, and the rule ran its 4000
// bisections after an error of 1e-14 of the tail's own 1.8e-87. A floor of
// 5e-14 of it stops it within a few hundred calls, as near the integral as
// that floor; one below the default changes nothing.
TEST_F(Quad, AFloorStopsAPartFarBelowItsWhole) {
  const double exact = 1.8025954942546488e-87;  // 1e-300 2^996 sqrt(pi)/2 erfc(14), mpmath
  const double scale = std::ldexp(1e-300, 996);
  auto steep = real_fn([scale](double x) { return scale * std::exp(-(x - 50) * (x - 50)); });
  auto floored = quad_interval(steep.fn, 64, kInf, 1e-100);
  ASSERT_TRUE(floored.ok());
  EXPECT_LT(*steep.calls, 2000);
  EXPECT_LE(floored->err, 1e-100);
  EXPECT_NEAR(floored->re, exact, 1e-100);
  auto own = quad_interval(steep.fn, 64, kInf);
  auto below = quad_interval(steep.fn, 64, kInf, 1e-310);
  ASSERT_TRUE(own.ok() && below.ok());
  EXPECT_EQ(below->re, own->re);
  EXPECT_EQ(below->err, own->err);
}

TEST_F(Quad, WorkStaysBoundedWhateverTheCallerAsks) {
  // An integrand that never settles: a huge maxdegree is held to the level
  // cap, which keeps the number of calls in the tens of thousands.
  auto wild = real_fn([](double x) { return std::sin(1 / x) / x; });
  auto [v, e] = with_error(wild.fn, {0, 1}, {{"maxdegree", PyObj::flt(1e30)}});
  (void)v;
  EXPECT_GT(e, 0.0);
  EXPECT_LT(*wild.calls, 200000);
  EXPECT_GT(*wild.calls, 10000);

  // Gauss-Kronrod stops after its bisection budget: NaN errors never pass.
  auto nan_half = real_fn([](double x) { return x > 0.5 ? std::nan("") : x; });
  auto r = quad_interval(nan_half.fn, 0, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::isnan(r->re));
  EXPECT_LE(*nan_half.calls, 15L * (2 * kMaxGaussKronrodBisections + 1));
}

TEST_F(Quad, NestedIntegralsShareTheNodeCache) {
  // The inner integral runs while the outer one holds its level's nodes.
  Kwargs none;
  PyObj outer = py_function_new([&none](PyArgs a) -> PyResult {
    const double y = a[0].as_float();
    PyObj inner = py_function_new([y](PyArgs b) -> PyResult { return PyObj::flt(b[0].as_float() * y); });
    return mpmath_quad(inner, py_float_list_new({0.0, 1.0}), MpKwargs(none));
  });
  EXPECT_NEAR(as_float(quad(outer, {0, 1})), 0.25, 1e-15);
  EXPECT_GE(tanh_sinh_cached_levels(), 2u);
  EXPECT_LE(tanh_sinh_cached_levels(), static_cast<size_t>(kMaxTanhSinhLevels));
}

// ---- Big-float tanh-sinh nodes ---------------------------------------------------

TEST_F(Quad, BigFloatNodesAreSharedAndIntegrate) {
  std::thread([] {
    mp_set_prec(53);
    auto n1 = tanh_sinh_nodes(1, 70);
    ASSERT_TRUE(n1.ok());
    const TanhSinhNodeList& level1 = **n1;
    ASSERT_GT(level1.size(), 4u);
    // Degree 1 visits t = 0.5, 1, 1.5, ... in order.
    for (size_t k = 0; k < 4; ++k) {
      const double t = 0.5 * static_cast<double>(k + 1);
      const double u = kPi / 2 * std::sinh(t);
      EXPECT_NEAR(mpf_to_f64(mpf_of(level1[k].x)), std::tanh(u), 1e-16) << k;
      EXPECT_NEAR(mpf_to_f64(mpf_of(level1[k].w)), kPi / 2 * std::cosh(t) / std::pow(std::cosh(u), 2), 1e-16) << k;
      EXPECT_EQ(mpf_of(level1[k].x).prec(), 110);
    }
    EXPECT_EQ(mp_get_prec(), 53u);
    auto again = tanh_sinh_nodes(1, 70);
    EXPECT_EQ(again->get(), n1->get());
    EXPECT_EQ(tanh_sinh_node_cache_size(), 1u);

    // Degrees 1 to 3 together are the trapezoid rule with h = 1/8 in t:
    // h (pi/2 + 2 sum w) integrates 1 over (-1, 1) to the nodes' precision.
    BigFloat sum = BigFloat::from_si(0, 200);
    for (uint64_t d = 1; d <= 3; ++d) {
      auto nodes = tanh_sinh_nodes(d, 70);
      ASSERT_TRUE(nodes.ok());
      for (const TanhSinhNode& n : **nodes) mpfr_add(sum.get(), sum.get(), mpf_of(n.w).get(), MPFR_RNDN);
    }
    mpfr_mul_2ui(sum.get(), sum.get(), 1, MPFR_RNDN);
    BigFloat half_pi(200);
    mpfr_const_pi(half_pi.get(), MPFR_RNDN);
    mpfr_div_2ui(half_pi.get(), half_pi.get(), 1, MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), half_pi.get(), MPFR_RNDN);
    mpfr_div_2ui(sum.get(), sum.get(), 3, MPFR_RNDN);
    mpfr_sub_ui(sum.get(), sum.get(), 2, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpf_to_f64(sum)), 1e-18);

    // A low precision still has its pi, and nothing past the bounds is built.
    EXPECT_TRUE(tanh_sinh_nodes(2, 1).ok());
    for (auto [d, p] : {std::pair<uint64_t, uint64_t>{0, 70}, {kMaxTanhSinhNodeDegree + 1, 70},
                        {1, kMaxTanhSinhNodePrec + 1}}) {
      auto r = tanh_sinh_nodes(d, p);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.err().kind, ErrKind::Unsupported);
    }
  }).join();
}
