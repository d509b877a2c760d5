// Real-root isolation, root values and comparisons, counting between bounds,
// and the continued-fraction rounding the isolation uses.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "counted_steps.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/poly.h"
#include "sym/real_roots.h"

namespace {

using namespace ko::sym;

mpq_class Q(const char* s) {
  mpq_class v(s);
  v.canonicalize();
  return v;
}

Poly P(std::vector<std::string> cs) {
  QCoeffs q;
  for (const std::string& c : cs) q.push_back(Q(c.c_str()));
  return poly_from_coeffs(poly_gen("x"), std::move(q));
}

// (x - r) for each r, times c.
Poly from_roots(const std::vector<mpq_class>& rs, const mpq_class& c = 1) {
  Poly p = poly_from_constant(poly_gen("x"), c);
  for (const mpq_class& r : rs) p = *poly_mul_coeffs(p, QCoeffs{-r, mpq_class(1)});
  return p;
}

std::string str(const RealRoot& r) {
  if (r.exact) return r.lo.get_str();
  return "(" + r.lo.get_str() + ", " + r.hi.get_str() + ")";
}

std::string str(const std::vector<RealRoot>& rs) {
  std::string out;
  for (const RealRoot& r : rs) out += (out.empty() ? "" : " ") + str(r);
  return out;
}

std::string roots_of(const Poly& p) {
  auto rs = isolate_real_roots(p);
  if (!rs.ok()) return "error: " + rs.err().msg;
  return str(*rs);
}

TEST(RealRoots, EdgeTable) {
  struct Case {
    std::vector<std::string> p;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{"5"}, ""},
      {{"1", "0", "1"}, ""},
      // The root bound is raised to a power of two (3 to 4; 4/3 to 2 below),
      // so that every end of an interval is dyadic.
      {{"-2", "0", "1"}, "(-3/2, -1) (1, 3/2)"},
      {{"-1", "0", "1"}, "-1 1"},
      {{"0", "-1", "0", "1"}, "-1 0 1"},
      {{"2", "-3", "0", "1"}, "-2 1"},  // (x - 1)**2 (x + 2)
      {{"-1", "2"}, "1/2"},
      {{"-1", "0", "3"}, "(-19/32, -9/16) (9/16, 19/32)"},
      // The first midpoint is the root 0; its neighbour 1/10000 lies within
      // (hi - lo)/1024 of it and must not be dropped with it.
      {{"0", "-1/10000", "1"}, "0 1/10000"},
      // B = 2, so the band around the midpoint root 0 starts at 1/256 wide
      // and its left end is the root -1/256, which the left half keeps.
      {{"0", "-1/256", "-255/256", "1"}, "-1/256 0 1"},
      {{"0", "0", "0", "7"}, "0"},
      {{"-8", "0", "0", "1"}, "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(roots_of(P(c.p)), c.want) << sym_to_str(poly_as_expr(P(c.p)));
}

TEST(RealRoots, DoublesOfRoots) {
  Poly p = P({"-2", "0", "1"});
  Poly s = *poly_sqf_part(p);
  auto rs = *isolate_real_roots(p);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(*real_root_to_f64(rs[0], s.coeffs), -1.4142135623730951);
  EXPECT_EQ(*real_root_to_f64(rs[1], s.coeffs), 1.4142135623730951);
  // The cube root of 3 to the last bit.
  Poly c = P({"-3", "0", "0", "1"});
  auto cr = *isolate_real_roots(c);
  ASSERT_EQ(cr.size(), 1u);
  EXPECT_EQ(*real_root_to_f64(cr[0], poly_sqf_part(c)->coeffs), std::cbrt(3.0));
  // An exact root beyond the double range has no double value.
  Poly far = poly_from_coeffs(poly_gen("x"), {-mpq_class(mpz_class(1) << 2000), mpq_class(1)});
  auto fr = *isolate_real_roots(far);
  ASSERT_EQ(fr.size(), 1u);
  EXPECT_TRUE(fr[0].exact);
  EXPECT_TRUE(std::isnan(*real_root_to_f64(fr[0], far.coeffs)));
}

// A linear polynomial's root is its constant over its slope, exact however
// long its denominator: 10^-10000 was left an interval after 4000 halvings
// of 33000-bit points, and a kink there had no place.
TEST(RealRoots, ALinearRootIsExact) {
  struct Case {
    mpq_class root;
    double nearest;
  };
  const mpz_class ten_4(10000), big = [] {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, 10000);
    return p;
  }();
  const Case cases[] = {
      {mpq_class(1, 3), 1.0 / 3},
      {mpq_class(mpz_class(1), big), 0.0},
      {mpq_class(mpz_class(-3), big * 7), -0.0},
      {mpq_class(big * 7, mpz_class(3)), INFINITY},
      {mpq_class(mpz_class(1), ten_4), 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.get_d());
    mpq_class root = c.root;
    root.canonicalize();
    const Poly p = poly_from_coeffs(poly_gen("x"), {-root * 5, mpq_class(5)});
    const kotest::CountedSteps counter;
    auto rs = isolate_real_roots(p);
    ASSERT_TRUE(rs.ok());
    ASSERT_EQ(rs->size(), 1u);
    EXPECT_TRUE((*rs)[0].exact);
    EXPECT_EQ((*rs)[0].value(), root);
    EXPECT_LT(counter.steps(), 100'000u) << counter.steps();
    const ko::Result<double> d = real_root_to_f64((*rs)[0], poly_sqf_part(p)->coeffs);
    ASSERT_TRUE(d.ok());
    if (std::isinf(c.nearest)) EXPECT_TRUE(std::isnan(*d));
    else EXPECT_EQ(*d, c.nearest);
  }
}

// Every irrational root of 3x^2 - n comes out as its nearest double: the
// polynomial changes sign between the points halfway to that double's
// neighbours (ends rounding to two neighbouring doubles were not enough:
// sqrt(19/3) came out 2.5166114784235836 for ...583).
TEST(RealRoots, DoublesOfRootsAreTheNearest) {
  for (int n = 1; n <= 300; ++n) {
    Poly p = poly_from_coeffs(poly_gen("x"), {mpq_class(-n), mpq_class(0), mpq_class(3)});
    Poly s = *poly_sqf_part(p);
    const std::vector<RealRoot> roots = *isolate_real_roots(p);
    for (const RealRoot& r : roots) {
      if (r.exact) continue;
      const double d = *real_root_to_f64(r, s.coeffs);
      const mpq_class below = (mpq_class(d) + mpq_class(std::nextafter(d, -INFINITY))) / 2;
      const mpq_class above = (mpq_class(d) + mpq_class(std::nextafter(d, INFINITY))) / 2;
      EXPECT_LT(sgn(*poly_horner(s.coeffs, below)) * sgn(*poly_horner(s.coeffs, above)), 0) << n << " " << d;
    }
  }
}

TEST(RealRoots, CloseRootsStaySeparate) {
  // Rational roots 10**-30 apart, each exact.
  mpq_class a = Q("1/3"), eps = Q("1/1000000000000000000000000000000");
  EXPECT_EQ(roots_of(from_roots({a, a + eps, -a})), "-1/3 1/3 " + mpq_class(a + eps).get_str());
  // Irrational roots sqrt(2) and sqrt(2 + 10**-30): two intervals, ascending,
  // each holding one sign change.
  Poly p = *poly_mul_coeffs(P({"-2", "0", "1"}), QCoeffs{-(2 + eps), 0, 1});
  auto rs = *isolate_real_roots(p);
  ASSERT_EQ(rs.size(), 4u);
  Poly s = *poly_sqf_part(p);
  for (size_t i = 0; i < rs.size(); ++i) {
    ASSERT_FALSE(rs[i].exact);
    EXPECT_LT(rs[i].lo, rs[i].hi);
    EXPECT_NE(*poly_horner(s.coeffs, rs[i].hi), 0);
    EXPECT_LT(sgn(*poly_horner(s.coeffs, rs[i].lo)) * sgn(*poly_horner(s.coeffs, rs[i].hi)), 0);
    if (i > 0) {
      EXPECT_LE(rs[i - 1].hi, rs[i].lo);
    }
  }
}

TEST(RealRoots, RandomProductsOfFactors) {
  // Random rational roots (some repeated) times quadratics with and without
  // real roots: every rational root comes out exact, once, in order.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> num(-40, 40), den(1, 9), count(1, 6);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<mpq_class> rs;
    int n = count(rng);
    for (int i = 0; i < n; ++i) {
      mpq_class r(num(rng), den(rng));
      r.canonicalize();
      rs.push_back(r);
      if (i % 3 == 0) rs.push_back(r);
    }
    Poly p = from_roots(rs, mpq_class(num(rng) == 0 ? 3 : num(rng) | 1, den(rng)));
    // x**2 + 1 adds no root; x**2 - 5 adds two irrational ones.
    p = *poly_mul_coeffs(p, P({"1", "0", "1"}).coeffs);
    if (trial % 2) p = *poly_mul_coeffs(p, P({"-5", "0", "1"}).coeffs);
    std::sort(rs.begin(), rs.end());
    rs.erase(std::unique(rs.begin(), rs.end()), rs.end());
    auto got = isolate_real_roots(p);
    ASSERT_TRUE(got.ok());
    size_t irrational = 0;
    std::vector<mpq_class> exact;
    Poly s = *poly_sqf_part(p);
    double last = -INFINITY;
    for (const RealRoot& r : *got) {
      double d = *real_root_to_f64(r, s.coeffs);
      EXPECT_LE(last, d);
      last = d;
      if (r.exact) {
        exact.push_back(r.lo);
      } else {
        ++irrational;
        EXPECT_NEAR(std::fabs(d), std::sqrt(5.0), 1e-15);
      }
    }
    EXPECT_EQ(irrational, trial % 2 ? 2u : 0u);
    EXPECT_EQ(exact, rs);
  }
}

TEST(RealRoots, ComparisonNarrowsInPlace) {
  Poly s = *poly_sqf_part(P({"-2", "0", "1"}));
  RealRoot r = RealRoot::make_interval(Q("1"), Q("2"));
  EXPECT_EQ(*real_root_cmp(r, s.coeffs, Q("1")), 1);
  EXPECT_EQ(*real_root_cmp(r, s.coeffs, Q("2")), -1);
  EXPECT_EQ(*real_root_cmp(r, s.coeffs, Q("3/2")), -1);
  EXPECT_EQ(str(r), "(1, 3/2)");
  EXPECT_EQ(*real_root_cmp(r, s.coeffs, Q("7/5")), 1);
  EXPECT_EQ(str(r), "(7/5, 3/2)");
  // A comparison point that is the root makes the root exact.
  Poly t = *poly_sqf_part(P({"-1", "0", "1"}));
  RealRoot one = RealRoot::make_interval(Q("1/2"), Q("3/2"));
  EXPECT_EQ(*real_root_cmp(one, t.coeffs, Q("1")), 0);
  EXPECT_TRUE(one.exact);
  EXPECT_EQ(one.lo, 1);
  EXPECT_EQ(*real_root_cmp(one, t.coeffs, Q("2")), -1);
}

TEST(RealRoots, CountingOnClosedIntervals) {
  Poly p = P({"0", "-1", "0", "1"});  // x**3 - x
  struct Case {
    const char *lo, *hi;
    uint64_t want;
  } cases[] = {
      {"-1", "1", 3}, {"0", "0", 1}, {"2", "-2", 0}, {"-1/2", "1/2", 1}, {"1", "5", 1}, {"-5", "-1", 1},
      {"11/10", "5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(*poly_count_roots(p, Q(c.lo), Q(c.hi)), c.want) << c.lo << " " << c.hi;
  // Irrational roots against bounds close on either side.
  Poly q = P({"-2", "0", "1"});
  EXPECT_EQ(*poly_count_roots(q, Q("0"), Q("14142135623730951/10000000000000000")), 1u);
  EXPECT_EQ(*poly_count_roots(q, Q("0"), Q("14142135623730950/10000000000000000")), 0u);
  EXPECT_EQ(*poly_count_roots(q, Q("-3/2"), Q("3/2")), 2u);
  EXPECT_EQ(*poly_count_roots(P({"5"}), Q("-1"), Q("1")), 0u);
  // Bounds of a million bits far outside the roots are never evaluated.
  mpq_class far(mpz_class(1) << 1000000, 3);
  EXPECT_EQ(*poly_count_roots(p, -far, far), 3u);
  EXPECT_EQ(*poly_count_roots(p, far, far + 1), 0u);
}

TEST(RealRoots, CountRootsMethod) {
  Poly p = P({"0", "-1", "0", "1"});
  ko::PyObj none[] = {ko::PyObj()};
  auto all = poly_method_count_roots(p, {});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->as_int(), 3);
  EXPECT_EQ(poly_method_count_roots(P({}), {})->as_int(), 0);
  ko::PyObj bounds[] = {ko::PyObj::integer(0), ko::PyObj::flt(1.0), ko::PyObj::integer(99)};
  EXPECT_EQ(poly_method_count_roots(p, bounds)->as_int(), 2);
  ko::PyObj frac[] = {ko::py_fraction_new(Q("-1/2")), ko::PyObj::boolean(true)};
  EXPECT_EQ(poly_method_count_roots(p, frac)->as_int(), 2);

  auto single = poly_method_count_roots(p, std::span(bounds, 1));
  ASSERT_FALSE(single.ok());
  EXPECT_EQ(single.err(), ko::PyErr::type("count_roots() bounds"));
  ko::PyObj bad[][2] = {{ko::py_str_new("0"), ko::PyObj::integer(1)},
                        {ko::PyObj::integer(0), ko::PyObj::flt(NAN)},
                        {ko::PyObj::flt(-INFINITY), ko::PyObj::integer(1)},
                        {ko::PyObj::complex(0, 1), ko::PyObj::integer(1)},
                        {none[0], ko::PyObj::integer(1)}};
  for (auto& b : bad) {
    auto r = poly_method_count_roots(p, b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err(), ko::PyErr::unsupported("count_roots bounds"));
  }
  // A string bound fails before a missing second bound is noticed.
  EXPECT_EQ(poly_method_count_roots(p, std::span(bad[0], 1)).err(), ko::PyErr::unsupported("count_roots bounds"));
}

TEST(RealRoots, SizeBounds) {
  QCoeffs big(kMaxRootDegree + 2, mpq_class(1));
  auto r = isolate_real_roots(poly_from_coeffs(poly_gen("x"), big));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err(), err_roots_too_large());
  EXPECT_FALSE(poly_count_roots(poly_from_coeffs(poly_gen("x"), big), 0, 1).ok());
  // Coefficients of 150000 bits make the Sturm sequence cost more than the
  // isolation's own work bound, about a second of steps: refused there
  // where no ceiling is in force.
  gmp_randclass rand(gmp_randinit_default);
  rand.seed(7);
  QCoeffs heavy;
  for (int i = 0; i <= 100; ++i) heavy.push_back(mpq_class(rand.get_z_bits(150000)));
  auto h = isolate_real_roots(poly_from_coeffs(poly_gen("x"), heavy));
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.err(), err_roots_too_large());
  // Sparse polynomials of high degree have short Sturm sequences.
  QCoeffs sparse(kMaxRootDegree + 1, mpq_class(0));
  sparse.front() = -2;
  sparse.back() = 1;
  EXPECT_EQ(isolate_real_roots(poly_from_coeffs(poly_gen("x"), sparse))->size(), 2u);
}

// The isolation charges its exact arithmetic to the thread's work budget
// too: where the budget is spent first, its error passes on, not the
// isolation's own refusal, and a larger budget answers.
TEST(RealRoots, TheWorkBudgetStopsTheIsolation) {
  // (x^64 - 2)^3 (x - 1/3): the square-free part has degree 65.
  QCoeffs x64(65, mpq_class(0));
  x64.front() = -2;
  x64.back() = 1;
  const Poly p = *poly_mul_coeffs(*poly_pow(poly_from_coeffs(poly_gen("x"), x64), 3), P({"-1/3", "1"}).coeffs);
  {
    ko::WorkLimitGuard guard(2000);
    auto r = isolate_real_roots(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err(), ko::err_work_limit());
  }
  auto r = isolate_real_roots(p);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 3u);
}

TEST(LimitDenominator, AsPythonFractions) {
  // Values from Python 3.11's fractions module; ties go to the last
  // convergent (1/2 -> 0, -1/2 -> -1, 1/4 -> 0, 3/4 -> 1 for 2).
  struct Case {
    const char *x, *max, *want;
  } cases[] = {
      {"1/2", "1", "0"},          {"-1/2", "1", "-1"},       {"3/2", "1", "1"},
      {"-3/2", "1", "-2"},        {"5/2", "1", "2"},         {"1/6", "2", "0"},
      {"-1/6", "2", "0"},         {"-21/16", "1", "-1"},     {"-9/16", "3", "-1/2"},
      {"355/113", "100", "311/99"}, {"3141592653589793/1000000000000000", "100", "311/99"},
      {"1/3", "3", "1/3"},        {"7/24", "3", "1/3"},      {"-13/48", "5", "-1/4"},
      {"5/12", "2", "1/2"},       {"-5/12", "2", "-1/2"},    {"1/4", "2", "0"},
      {"3/4", "2", "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(limit_denominator(Q(c.x), mpz_class(c.max)).get_str(), c.want) << c.x << " " << c.max;
}

}  // namespace
