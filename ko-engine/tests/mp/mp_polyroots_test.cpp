// mpmath.polyroots: the choice of engine, the double engine, the engine at
// the working precision, and the order of the roots.
#include <gtest/gtest.h>

#include "mp_test_util.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "mp/polyroots.h"
#include "py/repr.h"
#include "py/work_budget.h"
#include "sym/read/parse_expr.h"
#include "sym/values.h"

using namespace ko;

namespace {

using Polyroots = mptest::DefaultPrecisionTest;
using namespace mptest;

PyResult roots(std::vector<PyObj> coeffs, Kwargs kw = {}) {
  PyObj list = L(std::move(coeffs));
  return call_mpmath("polyroots", PyArgs(&list, 1), kw);
}

const std::vector<PyObj>& items(const PyResult& r) { return items_of(*r); }

// The coefficients of (z - 1)^n.
std::vector<PyObj> binomial_coeffs(unsigned long n) {
  std::vector<PyObj> c;
  for (unsigned long k = 0; k <= n; ++k) {
    mpz_class b;
    mpz_bin_uiui(b.get_mpz_t(), n, k);
    c.push_back(py_int_from_bigint(k % 2 ? mpz_class(-b) : b));
  }
  return c;
}

// The Expr value of a user expression without variables.
PyObj expr_value(const char* text) { return sym::value_from_sym(*sym::parse_expr(text, {})); }

std::string mpf_text(const PyObj& v, int digits = 40) {
  char buf[128];
  mpfr_snprintf(buf, sizeof buf, "%.*Rg", digits, mpf_of(v).get());
  return buf;
}

}  // namespace

// ---- The double engine ------------------------------------------------------------

TEST_F(Polyroots, DoubleEngineFindsRealAndComplexRootsInOrder) {
  struct Case {
    std::vector<PyObj> coeffs;
    const char* want;
  };
  const Case cases[] = {
      {{I(1), I(-3), I(2)}, "[1.0, 2.0]"},
      {{I(1), I(-6), I(11), I(-6)}, "[1.0, 2.0, 3.0]"},
      {{I(2), I(-4)}, "[2.0]"},
      // -i started from 1 and i from 0.4 + 0.9i: the tied pair keeps that order.
      {{I(1), I(0), I(1)}, "[-1j, 1j]"},
      {{I(1), I(0), I(0), I(0), I(-1)}, "[-1.0, 1.0, 1j, -1j]"},
      // A double root at 0 converges slowly and is snapped to zero.
      {{I(1), I(0), I(0)}, "[0.0, 0.0]"},
      {{F(1.0), C(0, 0), F(-4.0)}, "[-2.0, 2.0]"},
      {{C(1, 0), C(-1, -1), C(0, 1)}, "[1.0, 1j]"},
      {{I(1), I(2), I(5)}, "[(-1-2j), (-1+2j)]"},
      {{I(1), I(-2), I(-1), I(2)}, "[-1.0, 1.0, 2.0]"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(roots(c.coeffs)), c.want) << show(roots(c.coeffs));
  // 0.5 - 2j and 1 + 2j differ in the real part only.
  EXPECT_EQ(show(roots({I(1), C(-1.5, 0), C(4.5, -1)})), "[(0.5-2j), (1+2j)]");
}

TEST_F(Polyroots, DoubleEngineEdgeCasesAndErrorEstimate) {
  Kwargs with_error;
  with_error.emplace_back("error", PyObj::boolean(true));
  EXPECT_EQ(show(roots({I(2), I(-4)}, with_error)), "([2.0], 2.220446049250313e-16)");
  for (auto coeffs : {std::vector<PyObj>{}, std::vector<PyObj>{I(0)}, std::vector<PyObj>{I(5)}}) {
    EXPECT_EQ(show(roots(coeffs)), "[]");
    EXPECT_EQ(show(roots(coeffs, with_error)), "[]");
  }
  EXPECT_EQ(show(roots({I(0), I(1), I(2)})), "Value(\"Input to polyroots must not be the zero polynomial\")");
  EXPECT_EQ(show(roots({C(0, 0), I(1)})), "Value(\"Input to polyroots must not be the zero polynomial\")");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(show(roots({I(1), F(nan), I(1)})), "Unsupported(\"polyroots did not converge\")");
  EXPECT_EQ(show(roots({I(1), F(HUGE_VAL)})), "Unsupported(\"polyroots did not converge\")");
  EXPECT_EQ(show(roots({I(1), py_str_new("2")})), "Type(\"a number is required\")");
  EXPECT_EQ(show(roots({I(-1), expr_value("pi")})), "[3.141592653589793]");
  // A Fraction and a big integer go through float().
  EXPECT_EQ(show(roots({py_fraction_new(mpq_class(1, 2)), I(-1)})), "[2.0]");
  // maxsteps below 50 still allows 200 sweeps.
  for (int64_t steps : {-5, 0, 50}) {
    Kwargs kw;
    kw.emplace_back("maxsteps", I(steps));
    EXPECT_EQ(show(roots({I(1), I(0), I(0)}, kw)), "[0.0, 0.0]");
  }
  // A Str as the coefficient list is iterated into one-character Strs.
  PyObj text = py_str_new("12");
  EXPECT_EQ(show(call_mpmath("polyroots", PyArgs(&text, 1), {})), "Type(\"a number is required\")");
  PyObj number = I(3);
  EXPECT_EQ(show(call_mpmath("polyroots", PyArgs(&number, 1), {})), "Type(\"object is not iterable\")");
}

// Coefficients beyond 1e15 made the correction tolerance larger than the
// starting corrections, so the start values came back (polished) as roots:
// [1, 1e16, 1] gave [0.0, 0.0]. The roots are about -1e16 and -1e-16 (the
// latter below the cleanup threshold of 1e-14).
TEST_F(Polyroots, DoubleEngineIteratesWhenCoefficientsAreHuge) {
  auto r = roots({I(1), F(1e16), I(1)});
  ASSERT_TRUE(r.ok()) << show(r);
  ASSERT_EQ(items(r).size(), 2u);
  EXPECT_EQ(items(r)[0].as_float(), -1e16);
  EXPECT_EQ(items(r)[1].as_float(), 0.0);
  auto big = roots({I(1), F(1e16), F(1e16)});
  ASSERT_TRUE(big.ok()) << show(big);
  EXPECT_NEAR(items(big)[0].as_float(), -1e16, 4);
  EXPECT_NEAR(items(big)[1].as_float(), -1.0, 1e-15);
  // Roots 1e-20, 1 and 1e20 at once; the smallest is snapped to 0.
  auto spread = roots({I(1), F(-1e20), F(1e20), I(-1)});
  ASSERT_TRUE(spread.ok()) << show(spread);
  EXPECT_EQ(show(spread), "[0.0, 1.0, 1e+20]");
  // A leading coefficient far below the others.
  auto small_lead = roots({F(1e-20), I(1), I(1)});
  ASSERT_TRUE(small_lead.ok()) << show(small_lead);
  EXPECT_NEAR(items(small_lead)[0].as_float(), -1e20, 1e5);
  EXPECT_NEAR(items(small_lead)[1].as_float(), -1.0, 1e-15);
}

// A tolerance relative to the largest coefficient let the sweeps stop while
// small roots were still far off, and Newton steps at a multiple root jump
// away from it (the derivative is almost zero there); both gave wrong roots
// as an answer.
TEST_F(Polyroots, DoubleEngineNeverAnswersWithWrongRoots) {
  // z^2 (z + 9e14): the sweeps used to stop at corrections below 0.9, with
  // the double root at 0 found near 0.01. Doubles place it within about
  // sqrt(eps * 9e14) / 9e14 of 0.
  auto r = roots({I(1), F(9e14), I(0), I(0)});
  ASSERT_TRUE(r.ok()) << show(r);
  ASSERT_EQ(items(r).size(), 3u);
  EXPECT_EQ(items(r)[0].as_float(), -9e14);
  for (size_t i = 1; i < 3; ++i) {
    auto z = py_to_complex(items(r)[i]);
    EXPECT_LT(std::hypot(z->first, z->second), 1e-7) << show(r);
  }
  // (z - 0.5)^2 (z - 1)^2: Newton steps used to take one of the roots at 1
  // to 1 - 9e-6i. Each root now lies within the accuracy that a double root
  // allows, two near 0.5 and two near 1.
  auto m = roots({F(1.0), F(-3.0), F(3.25), F(-1.5), F(0.25)});
  ASSERT_TRUE(m.ok()) << show(m);
  ASSERT_EQ(items(m).size(), 4u);
  int near_half = 0, near_one = 0;
  for (const PyObj& v : items(m)) {
    auto z = py_to_complex(v);
    if (std::hypot(z->first - 0.5, z->second) < 1e-7) ++near_half;
    if (std::hypot(z->first - 1.0, z->second) < 1e-7) ++near_one;
  }
  EXPECT_EQ(near_half, 2) << show(m);
  EXPECT_EQ(near_one, 2) << show(m);
  // Whatever the engine answers for a hard case is a set of roots: each
  // value makes the polynomial small against its coefficients.
  // (z - 1)(z - 2)...(z - 14), exact in doubles.
  std::vector<double> c{1.0};
  for (int k = 1; k <= 14; ++k) {
    c.push_back(0.0);
    for (size_t i = c.size() - 1; i > 0; --i) c[i] -= k * c[i - 1];
  }
  std::vector<PyObj> wilkinson;
  for (double v : c) wilkinson.push_back(F(v));
  auto w = roots(wilkinson);
  if (w.ok()) {
    for (size_t i = 0; i < items(w).size(); ++i) {
      ASSERT_TRUE(items(w)[i].is(Kind::Float)) << show(w);
      EXPECT_NEAR(items(w)[i].as_float(), static_cast<double>(i + 1), 1e-3) << show(w);
    }
  } else {
    EXPECT_EQ(show(w), "Unsupported(\"polyroots did not converge\")");
  }
}

TEST_F(Polyroots, WorkIsBoundedWhateverTheArguments) {
  // A degree whose sweeps alone would take minutes is refused.
  std::vector<PyObj> many(kPolyrootsMaxDegree + 2, I(1));
  EXPECT_EQ(show(roots(many)), "Unsupported(\"mpmath.polyroots of a degree above 1000\")");
  // (z - 1)^8 never meets the correction tolerance in doubles, and the
  // largest maxsteps asks for 2^65 sweeps: a million and a half of them,
  // some 0.2 s, each counted as work.
  Kwargs kw;
  kw.emplace_back("maxsteps", I(std::numeric_limits<int64_t>::max()));
  const uint64_t counted = work_budget().counter;
  auto r = roots(binomial_coeffs(8), kw);
  EXPECT_GT(work_budget().counter - counted, 5'000'000u);
  EXPECT_LE(work_budget().counter - counted, 30'000'000u);
  ASSERT_TRUE(r.ok()) << show(r);
  for (const PyObj& v : items(r)) {
    auto z = py_to_complex(v);
    EXPECT_LT(std::hypot(z->first - 1.0, z->second), 0.02) << show(r);
  }
  mp_set_prec(100);
  Kwargs mp_kw;
  mp_kw.emplace_back("maxsteps", I(100000));
  const uint64_t mp_counted = work_budget().counter;
  // (z - 1)^12: a root of multiplicity 12 is only fixed to about 9 bits at
  // 110, so the corrections never reach 2^-99; its 8000 affordable sweeps
  // count their work.
  auto mp = roots(binomial_coeffs(12), mp_kw);
  EXPECT_EQ(show(mp), "Other(\"NoConvergence\")");
  EXPECT_GT(work_budget().counter - mp_counted, 5'000'000u);
  EXPECT_LE(work_budget().counter - mp_counted, 30'000'000u);
}

// ---- The engine at the working precision --------------------------------------------

TEST_F(Polyroots, WorkingPrecisionEngineGivesMpfRoots) {
  mp_set_prec(100);
  auto r = roots({I(1), I(-3), I(2)});
  ASSERT_TRUE(r.ok()) << show(r);
  ASSERT_EQ(items(r).size(), 2u);
  EXPECT_TRUE(items(r)[0].is(Kind::Mpf));
  EXPECT_EQ(mpf_text(items(r)[0]), "1");
  EXPECT_EQ(mpf_text(items(r)[1]), "2");
  EXPECT_EQ(mpf_of(items(r)[0]).prec(), 100);

  auto two = roots({I(2), I(-6), I(4)});
  EXPECT_EQ(mpf_text(items(two)[0]), "1");
  EXPECT_EQ(mpf_text(items(two)[1]), "2");

  auto sqrt2 = roots({I(1), I(0), I(-2)});
  ASSERT_TRUE(sqrt2.ok()) << show(sqrt2);
  BigFloat want(100);
  mpfr_sqrt_ui(want.get(), 2, MPFR_RNDN);
  BigFloat diff(200);
  mpfr_sub(diff.get(), mpf_of(items(sqrt2)[1]).get(), want.get(), MPFR_RNDN);
  EXPECT_LE(std::fabs(mpfr_get_d(diff.get(), MPFR_RNDN)), std::ldexp(1.0, -99));
  EXPECT_TRUE(mpfr_sgn(mpf_of(items(sqrt2)[0]).get()) < 0);

  EXPECT_EQ(show(roots({I(1), I(0), I(1)})), "[-1j, 1j]");

  Kwargs with_error;
  with_error.emplace_back("error", PyObj::boolean(true));
  auto e = roots({I(1), I(-2)}, with_error);
  ASSERT_TRUE(e.ok()) << show(e);
  ASSERT_TRUE(e->is(Kind::Tuple));
  EXPECT_EQ(mpf_text(items_of(items_of(*e)[0])[0]), "2");
  BigFloat tol(100);
  mpfr_set_si_2exp(tol.get(), 1, -99, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(mpf_of(items_of(*e)[1]).get(), tol.get()), 0);
}

TEST_F(Polyroots, WorkingPrecisionEngineFailuresAndSmallCases) {
  mp_set_prec(100);
  const std::string zero_poly = "Value(\"Input to polyroots must not be the zero polynomial\")";
  EXPECT_EQ(show(roots({})), zero_poly);
  EXPECT_EQ(show(roots({I(0)})), zero_poly);
  EXPECT_EQ(show(roots({I(5)})), "[]");
  EXPECT_EQ(show(roots({I(0), I(1), I(2)})), "ZeroDivision");
  EXPECT_EQ(show(roots({C(0, 0), I(1)})), "ZeroDivision");
  for (int64_t steps : {0, -3}) {
    Kwargs kw;
    kw.emplace_back("maxsteps", I(steps));
    EXPECT_EQ(show(roots({I(1), I(-3), I(2)}, kw)), "Other(\"NoConvergence\")");
  }
  // A complex leading coefficient divides through the complex quotient.
  auto c = roots({C(0, 2), C(0, -4)});
  ASSERT_TRUE(c.ok()) << show(c);
  EXPECT_EQ(mpf_text(items(c)[0]), "2");
  // At 1001 bits a single coefficient is still answered here.
  mp_set_prec(1001);
  EXPECT_EQ(show(roots({I(0)})), zero_poly);
  EXPECT_EQ(show(roots({I(1), I(-3), I(2)})), "[1.0, 2.0]");
}

TEST_F(Polyroots, KeywordsChooseTheEngine) {
  Kwargs bad_extra;
  bad_extra.emplace_back("extraprec", py_str_new("x"));
  EXPECT_EQ(show(roots({I(1), I(-3), I(2)}, bad_extra)), "[1.0, 2.0]");
  Kwargs float_steps;
  float_steps.emplace_back("maxsteps", F(50.0));
  EXPECT_EQ(show(roots({I(1), I(-3), I(2)}, float_steps)), "Type(\"an integer is required\")");

  mp_set_prec(100);
  EXPECT_EQ(show(roots({I(1), I(-3), I(2)}, bad_extra)), "Type(\"a number is required\")");
  EXPECT_EQ(show(roots({I(1), I(-3), I(2)}, float_steps)), "Type(\"an integer is required\")");
  // Declined by the working-precision engine: doubles come back.
  const std::pair<const char*, PyObj> declined[] = {
      {"cleanup", PyObj::boolean(false)}, {"extraprec", I(5000)}, {"maxsteps", I(100001)}};
  for (const auto& [key, value] : declined) {
    Kwargs kw;
    kw.emplace_back(key, value);
    EXPECT_EQ(show(roots({I(1), I(-3), I(2)}, kw)), "[1.0, 2.0]") << key;
  }
  EXPECT_EQ(show(roots({I(1), py_str_new("x")})), "Type(\"a number is required\")");
  // An Expr is declined here and read by float() there.
  EXPECT_EQ(show(roots({I(-1), expr_value("pi")})), "[3.141592653589793]");
  Kwargs extra;
  extra.emplace_back("extraprec", I(120));
  extra.emplace_back("maxsteps", I(400));
  auto r = roots({I(1), I(-6), I(11), I(-6)}, extra);
  ASSERT_TRUE(r.ok()) << show(r);
  EXPECT_EQ(mpf_text(items(r)[0]) + " " + mpf_text(items(r)[1]) + " " + mpf_text(items(r)[2]), "1 2 3");
}

// ---- Root order ---------------------------------------------------------------------

TEST(RootOrder, DoubleRoots) {
  std::vector<F64Root> r{{2, 0}, {-1, 0}, {0.5, 0}};
  stable_sort_tolerant(r, f64_root_order);
  EXPECT_EQ(r[0].re, -1);
  EXPECT_EQ(r[1].re, 0.5);
  EXPECT_EQ(r[2].re, 2);
  EXPECT_TRUE(f64_root_order({100.0, 0}, {0.1, 0.01}));
  EXPECT_FALSE(f64_root_order({1, 2}, {1, -2}));
  EXPECT_FALSE(f64_root_order({1, -2}, {1, 2}));
  EXPECT_TRUE(f64_root_order({0.5, -2}, {1, 2}));
  EXPECT_TRUE(f64_root_order({-3, -1}, {2, 1.5}));
  EXPECT_TRUE(f64_root_order({5, 0}, {-3, -1}));
  EXPECT_TRUE(f64_root_order({-0.0, 0}, {0.0, 0}));
  EXPECT_FALSE(f64_root_order({0.0, 0}, {-0.0, 0}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(f64_root_order({0, HUGE_VAL}, {0, nan}));
  EXPECT_TRUE(f64_root_order({0, -0.0}, {-1, 1e-300}));
}

BigFloat bf(double v) { return BigFloat::from_d(v, 64); }

TEST(RootOrder, LongListsSortLikeShortOnesAndNaNPartsStaySafe) {
  // 30 roots with keys repeated: ties keep their original order.
  std::vector<std::pair<F64Root, int>> tagged;
  for (int i = 0; i < 30; ++i) tagged.push_back({{static_cast<double>((i * 7) % 5), static_cast<double>((i % 3) - 1)}, i});
  auto expect = tagged;
  std::stable_sort(expect.begin(), expect.end(),
                   [](const auto& a, const auto& b) { return f64_root_order(a.first, b.first); });
  stable_sort_tolerant(tagged, [](const auto& a, const auto& b) { return f64_root_order(a.first, b.first); });
  for (size_t i = 0; i < tagged.size(); ++i) EXPECT_EQ(tagged[i].second, expect[i].second);

  std::vector<MpRoot> mp;
  mp.push_back({bf(1), bf(2), false});
  mp.push_back({bf(1), bf(-2), false});
  mp.push_back({bf(0.5), bf(-2), false});
  mp.push_back({bf(5), bf(0), true});
  mp.push_back({bf(-3), bf(-1), false});
  stable_sort_tolerant(mp, mp_root_order);
  const double want_re[] = {5, -3, 0.5, 1, 1};
  const double want_im[] = {0, -1, -2, 2, -2};
  for (size_t i = 0; i < mp.size(); ++i) {
    EXPECT_EQ(mpfr_get_d(mp[i].re.get(), MPFR_RNDN), want_re[i]);
    EXPECT_EQ(mpfr_get_d(mp[i].im.get(), MPFR_RNDN), want_im[i]);
  }
  // NaN parts make the comparison inconsistent; the sort still ends with
  // every root present once.
  std::vector<MpRoot> with_nan;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 40; ++i) {
    const double re = (i % 4 == 0) ? nan : (i * 37 % 11) - 5.0;
    const double im = (i % 6 == 0) ? nan : (i % 3) * 0.5;
    with_nan.push_back({bf(re), bf(im), false});
  }
  stable_sort_tolerant(with_nan, mp_root_order);
  EXPECT_EQ(with_nan.size(), 40u);
  int nan_count = 0;
  for (const MpRoot& r : with_nan) nan_count += r.re.is_nan() ? 1 : 0;
  EXPECT_EQ(nan_count, 10);
}
