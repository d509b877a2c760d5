// Multiprecision constants, expression evaluation and special functions:
// the mpmath attributes and the per-thread pi cache, expressions in big
// floats (plain and as sign and logarithm), E1, the incomplete gamma
// integral, fsum at a working precision and the float callback.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "mp/ball.h"
#include "mp/gammainc.h"
#include "mp/mp_calculus.h"
#include "mp/mp_constants.h"
#include "mp/mp_sums.h"
#include "mp/mpf.h"
#include "sym/diff_at.h"
#include "sym/eval_mp.h"
#include "sym/sym_test_util.h"

using namespace ko;
using ko::sym::exponent_tuples;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

class MpSpecial : public ::testing::Test {
 protected:
  void SetUp() override { mp_set_prec(53); }
  void TearDown() override { mp_set_prec(53); }
};

// E1(x) = -Ei(-x), from MPFR's exponential integral at p bits.
BigFloat e1_reference(double x, uint64_t p) {
  BigFloat arg = BigFloat::from_d(-x, 64), r(p);
  mpfr_eint(r.get(), arg.get(), MPFR_RNDN);
  mpfr_neg(r.get(), r.get(), MPFR_RNDN);
  return r;
}

// |a - b| in units of the last place of b at b's precision.
double ulps_apart(const BigFloat& a, const BigFloat& b) {
  BigFloat d(b.prec() + 64);
  mpfr_sub(d.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  const long ulp_exp = mpfr_get_exp(b.get()) - static_cast<long>(b.prec());
  mpfr_mul_2si(d.get(), d.get(), -ulp_exp, MPFR_RNDN);
  return mpfr_get_d(d.get(), MPFR_RNDN);
}

PyObj mpf_exact(double x) { return mpf_obj_new(BigFloat::from_d(x, 64)); }

bool is_error(const PyResult& r, const PyErr& want) { return !r.ok() && r.err() == want; }

}  // namespace

// ---- Constants --------------------------------------------------------------

TEST_F(MpSpecial, AttributesAtDoubleAndHigherPrecision) {
  PyResult pi53 = mpmath_attr("pi");
  ASSERT_TRUE(pi53.ok() && pi53->is(Kind::Float));
  EXPECT_EQ(pi53->as_float(), 3.141592653589793);
  EXPECT_FALSE(mp_pi_cached("pi").has_value());

  mp_set_prec(54);
  PyResult pi54 = mpmath_attr("pi");
  ASSERT_TRUE(pi54.ok() && pi54->is(Kind::Mpf));
  EXPECT_EQ(mpf_of(*pi54).prec(), 54);
  mp_set_prec(200);
  PyResult a = mpmath_attr("pi"), b = mpmath_attr("pi");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->heap(), b->heap());  // the cached value itself
  BigFloat want(200);
  mpfr_const_pi(want.get(), MPFR_RNDN);
  EXPECT_TRUE(mpfr_equal_p(mpf_of(*a).get(), want.get()));
  EXPECT_FALSE(mp_pi_cached("e").has_value());

  for (uint64_t p : {53u, 300u}) {
    mp_set_prec(p);
    EXPECT_EQ(mpmath_attr("eps")->as_float(), 0x1p-52);
    EXPECT_EQ(mpmath_attr("inf")->as_float(), kInf);
    EXPECT_TRUE(std::isnan(mpmath_attr("nan")->as_float()));
    EXPECT_TRUE(is_error(mpmath_attr("tau"), PyErr::unsupported("mpmath.tau")));
    EXPECT_TRUE(is_error(mpmath_attr("Pi"), PyErr::unsupported("mpmath.Pi")));
  }
}

TEST_F(MpSpecial, PiCacheHoldsAtMost32Precisions) {
  std::thread([] {
    for (uint64_t p = 100; p < 132; ++p) {
      mp_set_prec(p);
      ASSERT_TRUE(mp_pi_cached("pi").has_value());
    }
    EXPECT_EQ(mp_pi_cache_size(), kPiCacheCapacity);
    mp_set_prec(100);  // a hit adds nothing
    (void)mp_pi_cached("pi");
    EXPECT_EQ(mp_pi_cache_size(), kPiCacheCapacity);
    mp_set_prec(500);  // the 33rd precision empties the cache first
    auto v = mp_pi_cached("pi");
    EXPECT_EQ(mp_pi_cache_size(), 1u);
    EXPECT_EQ(mpf_of(*v).prec(), 500);
  }).join();
}

TEST_F(MpSpecial, ConstantsBeyondThePrecisionCapAreNaN) {
  EXPECT_TRUE(mp_const_pi(kMaxWorkPrec + 1).is_nan());
  EXPECT_TRUE(mp_const_e(kMaxWorkPrec + 1).is_nan());
  BigFloat e = mp_const_e(128), want(128), one = BigFloat::from_si(1, 128);
  mpfr_exp(want.get(), one.get(), MPFR_RNDN);
  EXPECT_TRUE(mpfr_equal_p(e.get(), want.get()));
}

// ---- Expressions in big floats ------------------------------------------------------

namespace {

using namespace symtest;

// e at the working precision with x bound to v (exactly, as a double).
EvalOr<BigFloat> eval_at(const X& e, double v, uint64_t rational_bits = 64) {
  std::vector<std::string> names = {"x"};
  std::vector<BigFloat> values = {BigFloat::from_d(v, 64)};
  return sym_eval_mp(e.e, ResolveByName(names, values), rational_bits);
}

double eval_double(const X& e, double v) {
  auto r = eval_at(e, v);
  EXPECT_TRUE(r.ok()) << e.str();
  return r.ok() ? mpf_to_f64(r.value()) : std::nan("");
}

EvalFailure failure_at(const X& e, double v) {
  auto r = eval_at(e, v);
  EXPECT_FALSE(r.ok()) << e.str();
  return r.failure();
}

SignedLog log_at(const X& e, const char* n, uint64_t prec = 200) {
  auto r = sym_eval_mp_at(e.e, mpf_from_decimal(n, prec), prec);
  EXPECT_TRUE(r.ok()) << e.str();
  return r.ok() ? std::move(r).value() : SignedLog{0, BigFloat(64)};
}

}  // namespace

TEST_F(MpSpecial, RationalsRoundToTheirOwnBits) {
  auto third = [](uint64_t bits) { return mpf_to_f64(sym_eval_mp(frac(1, 3).e, ResolveByName({}, {}), bits).value()); };
  EXPECT_EQ(third(0), 0.25);  // one bit
  EXPECT_EQ(third(1), 0.25);
  EXPECT_EQ(third(53), 1.0 / 3);
  mp_set_prec(200);
  BigFloat big = sym_eval_mp(X(ko::sym::sym_integer(mpz_class(1) << 100)).e, ResolveByName({}, {}), 200).value();
  EXPECT_EQ(mpfr_cmp_ui_2exp(big.get(), 1, 100), 0);
}

TEST_F(MpSpecial, ExpressionValuesAndFailures) {
  X x = symtest::sym("x");
  mp_set_prec(113);
  struct Case {
    X e;
    double at, want;
  } values[] = {
      {pw(x, 3), -8, -512},
      {x * x + frac(1, 2) * x, 3, 10.5},
      {sqrt(x), 2, std::sqrt(2.0)},
      {pw(x, frac(3, 2)), 4, 8},
      {pw(x, frac(-1, 2)), 4, 0.5},
      {pw(x, x), 2, 4},
      {pw(x, x), -2, 0.25},  // a negative base with an integer exponent
      {log(x), 0, -HUGE_VAL},
      {exp(x) * sin(x) + cos(x), 0.5, std::exp(0.5) * std::sin(0.5) + std::cos(0.5)},
      {Abs(x), -3, 3},
      {fn(FuncKind::Sec, x), 1, 1 / std::cos(1.0)},
      {fn(FuncKind::Cot, x), 1, std::cos(1.0) / std::sin(1.0)},
      {fn(FuncKind::Asin, x), 1, 3.141592653589793 / 2},
      {fn(FuncKind::Atan, x) + fn(FuncKind::Tanh, x), 1, std::atan(1.0) + std::tanh(1.0)},
      {pi() * E(), 1, 3.141592653589793 * 2.718281828459045},
      {pw(X(0), x), 2, 0},
      {pw(x, sin(x)), 0, 1},  // 0**0
  };
  for (const Case& c : values) {
    const double got = eval_double(c.e, c.at);
    if (std::isinf(c.want)) EXPECT_EQ(got, c.want) << c.e.str();
    else EXPECT_NEAR(got, c.want, 1e-15 * std::fabs(c.want)) << c.e.str();
  }

  struct Fail {
    X e;
    double at;
    EvalFailure want;
  } failures[] = {
      {pw(x, -1), 0, EvalFailure::ZeroDivision},
      {fn(FuncKind::Csc, x), 0, EvalFailure::ZeroDivision},
      {fn(FuncKind::Cot, x), 0, EvalFailure::ZeroDivision},
      {pw(x, x - 1), 0, EvalFailure::ZeroDivision},
      {pw(x, frac(1, 3)), -8, EvalFailure::NotReal},
      {sqrt(x), -1, EvalFailure::NotReal},
      {pw(x, x * frac(1, 2)), -3, EvalFailure::NotReal},
      {fn(FuncKind::Asin, x), 2, EvalFailure::NotReal},
      {fn(FuncKind::Acos, x), -1.5, EvalFailure::NotReal},
      {log(x), -1, EvalFailure::NotReal},
      {zoo(), 0, EvalFailure::Value},
      {x + symtest::sym("y"), 1, EvalFailure::Value},
      {pw(x, X(ko::sym::sym_integer(mpz_class(1) << 70))), 2, EvalFailure::Overflow},
  };
  for (const Fail& f : failures) EXPECT_EQ(failure_at(f.e, f.at), f.want) << f.e.str();
  // The codes read as the double evaluation's.
  EXPECT_EQ(ko::sym::err_from_eval_outcome(eval_issue_of(EvalFailure::NotReal)),
            PyErr::value("the expression is not real there"));
  EXPECT_EQ(ko::sym::err_from_eval_outcome(eval_issue_of(EvalFailure::Overflow)),
            PyErr::value("the expression is not defined there (OverflowError)"));
  // The working precision is read at entry and the result carries it.
  EXPECT_EQ(eval_at(x * x, 3).value().prec(), 113);
}

TEST_F(MpSpecial, SignedLogsAtAHugePoint) {
  X n = symtest::sym("n");
  SignedLog nn = log_at(pw(n, n), "1e12");
  EXPECT_EQ(nn.sign, 1);
  EXPECT_NEAR(mpf_to_f64(nn.log) / (1e12 * std::log(1e12)), 1.0, 1e-15);
  EXPECT_EQ(log_at(pw(X(-1), n), "1e12").sign, 1);
  EXPECT_EQ(log_at(pw(X(-1), n), "1000000000001").sign, -1);
  EXPECT_EQ(log_at(pw(X(-1), n + 1), "1e12").sign, -1);
  SignedLog en = log_at(exp(n), "1e12");
  EXPECT_EQ(en.sign, 1);
  EXPECT_EQ(mpf_to_f64(en.log), 1e12);
  auto ee = sym_eval_mp_at(exp(exp(n)).e, mpf_from_decimal("1e12", 200), 200);
  ASSERT_FALSE(ee.ok());
  EXPECT_EQ(ee.failure(), EvalFailure::Overflow);

  // A sum keeps the sign of its dominant term: 2^n - n^2 and n^2 - 2^n.
  SignedLog d = log_at(pw(X(2), n) - pw(n, 2), "1e12");
  EXPECT_EQ(d.sign, 1);
  EXPECT_NEAR(mpf_to_f64(d.log), 1e12 * std::log(2.0), 1e-3);
  EXPECT_EQ(log_at(pw(n, 2) - pw(X(2), n), "1e12").sign, -1);
  SignedLog z = log_at(Abs(n) - n, "1e12");
  EXPECT_EQ(z.sign, 0);
  // Small values go through the plain evaluation of the function.
  SignedLog s = log_at(sin(frac(1, 1) / n), "1e12");
  EXPECT_EQ(s.sign, 1);
  EXPECT_NEAR(mpf_to_f64(s.log), std::log(1e-12), 1e-12);
  EXPECT_EQ(log_at(Abs(-n), "1e12").sign, 1);
  EXPECT_EQ(mpf_to_f64(log_at(pi(), "1").log), std::log(3.141592653589793));

  auto fail = [&](const X& e) {
    auto r = sym_eval_mp_at(e.e, mpf_from_decimal("1e12", 200), 200);
    EXPECT_FALSE(r.ok()) << e.str();
    return r.ok() ? EvalFailure::Value : r.failure();
  };
  EXPECT_EQ(fail(symtest::sym("m")), EvalFailure::Value);
  EXPECT_EQ(fail(log(Abs(n) - n)), EvalFailure::ZeroDivision);  // zero by value, not by form
  EXPECT_EQ(fail(log(-n)), EvalFailure::NotReal);
  EXPECT_EQ(fail(pw(-n, frac(1, 2))), EvalFailure::NotReal);
  EXPECT_EQ(fail(pw(n - n, X(-1) * n)), EvalFailure::ZeroDivision);
  // Nesting beyond 64 levels.
  X deep = n;
  for (int i = 0; i < 70; ++i) deep = sin(deep);
  EXPECT_EQ(fail(deep), EvalFailure::Overflow);
  // The working precision is the caller's again afterwards.
  EXPECT_EQ(mp_get_prec(), 53u);
}

TEST_F(MpSpecial, ExponentTuples) {
  using T = std::vector<std::vector<uint64_t>>;
  EXPECT_EQ(*exponent_tuples(2, 2), (T{{0, 2}, {1, 1}, {2, 0}}));
  EXPECT_EQ(*exponent_tuples(1, 5), (T{{5}}));
  EXPECT_EQ(*exponent_tuples(3, 1), (T{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
  EXPECT_EQ(exponent_tuples(3, 4)->size(), 15u);
  EXPECT_EQ(*exponent_tuples(3, 0), (T{{0, 0, 0}}));
  auto big = exponent_tuples(4, 6);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->size(), 84u);
  EXPECT_TRUE(std::is_sorted(big->begin(), big->end()));
  // Counts that would not fit are refused rather than built.
  EXPECT_FALSE(exponent_tuples(0, 3).has_value());
  EXPECT_FALSE(exponent_tuples(10, 1000000).has_value());
  EXPECT_FALSE(exponent_tuples(uint64_t{1} << 40, 0).has_value());
}

// ---- E1 ------------------------------------------------------------------------

TEST_F(MpSpecial, E1SpecialValuesAndRefusals) {
  PyResult one = mpmath_e1(PyObj::integer(1));
  ASSERT_TRUE(one.ok() && one->is(Kind::Float));
  EXPECT_EQ(one->as_float(), 0.21938393439552029);
  EXPECT_EQ(mpmath_e1(PyObj::flt(0.0))->as_float(), kInf);
  EXPECT_EQ(mpmath_e1(PyObj::flt(-0.0))->as_float(), kInf);
  EXPECT_EQ(mpmath_e1(PyObj::flt(kInf))->as_float(), 0.0);
  EXPECT_TRUE(std::isnan(mpmath_e1(PyObj::flt(std::nan("")))->as_float()));
  const PyErr negative = PyErr::unsupported("mpmath.e1 of a negative argument (complex)");
  EXPECT_TRUE(is_error(mpmath_e1(PyObj::integer(-1)), negative));
  EXPECT_TRUE(is_error(mpmath_e1(PyObj::flt(-kInf)), negative));
  EXPECT_TRUE(is_error(mpmath_e1(py_str_new("1")), PyErr::type("e1 of a non-number")));
  EXPECT_TRUE(is_error(mpmath_e1(PyObj::complex(1, 0)), PyErr::type("e1 of a non-number")));

  mp_set_prec(301);
  EXPECT_TRUE(is_error(mpmath_e1(PyObj::integer(1)), PyErr::unsupported("mpmath.e1 above 300 bits")));
  PyResult inf = mpmath_e1(PyObj::integer(0));
  ASSERT_TRUE(inf.ok() && inf->is(Kind::Mpf));
  EXPECT_TRUE(mpf_of(*inf).is_inf());
  EXPECT_TRUE(is_error(mpmath_e1(PyObj::integer(-1)), negative));

  // Far enough out e^-x leaves the big floats' exponent range.
  mp_set_prec(53);
  EXPECT_TRUE(is_error(mpmath_e1(PyObj::flt(1e12)), PyErr::overflow()));
  // Below that the value is only beneath the double range.
  EXPECT_EQ(mpmath_e1(PyObj::flt(1e6))->as_float(), 0.0);
}

TEST_F(MpSpecial, E1AgreesWithTheExponentialIntegral) {
  // 19.9 is the last point of the series and 20 the first of the continued
  // fraction; both must hold the working precision.
  const double xs[] = {1e-300, 1e-9, 0.001, 0.5, 1, 2.5, 7, 13, 19.9, 20, 20.5, 37, 150, 700};
  for (uint64_t p : {53u, 64u, 113u, 200u, 300u}) {
    mp_set_prec(p);
    for (double x : xs) {
      PyResult r = mpmath_e1(PyObj::flt(x));
      ASSERT_TRUE(r.ok()) << x;
      if (p == 53) {
        ASSERT_TRUE(r->is(Kind::Float));
        BigFloat want = e1_reference(x, 53);
        EXPECT_EQ(r->as_float(), mpfr_get_d(want.get(), MPFR_RNDN)) << x;
      } else {
        ASSERT_TRUE(r->is(Kind::Mpf));
        EXPECT_EQ(mpf_of(*r).prec(), static_cast<long>(p));
        EXPECT_LE(ulps_apart(mpf_of(*r), e1_reference(x, p)), 1.0) << x << " at " << p;
      }
    }
  }
  // An mpf argument is read at its own precision.
  mp_set_prec(100);
  BigFloat third(100);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  PyResult r = mpmath_e1(mpf_obj_new(third));
  BigFloat want(100);
  mpfr_neg(third.get(), third.get(), MPFR_RNDN);
  mpfr_eint(want.get(), third.get(), MPFR_RNDN);
  mpfr_neg(want.get(), want.get(), MPFR_RNDN);
  EXPECT_LE(ulps_apart(mpf_of(*r), want), 1.0);
}

// ---- Incomplete gamma ------------------------------------------------------------

TEST_F(MpSpecial, GammaincAgainstClosedForms) {
  const double sqrt_pi = std::sqrt(3.141592653589793);
  auto upper2 = [](double t) { return std::isinf(t) ? 0.0 : (t + 1) * std::exp(-t); };
  struct Case {
    double z, a, b;
    bool regularized;
    double want;
  } cases[] = {
      {1, 0, kInf, false, 1.0},
      {1, 0, kInf, true, 1.0},
      {2, 1, 2, false, 2 / std::exp(1.0) - 3 / std::exp(2.0)},
      {2, 0, kInf, false, 1.0},
      {2, 3, 1, false, -(upper2(1) - upper2(3))},  // reversed limits
      {2, 10, kInf, true, upper2(10)},
      {2, 0, 0.5, true, 1 - upper2(0.5)},
      {1, 0.25, 30, false, std::exp(-0.25) - std::exp(-30.0)},
      {0.5, 0, 2, false, sqrt_pi * std::erf(std::sqrt(2.0))},
      {0.5, 2, kInf, true, std::erfc(std::sqrt(2.0))},
      // erfc(sqrt(40)) from MPFR at 300 bits: std::erfc of the rounded sqrt(40)
      // is 5e-15 off, beyond the tolerance.
      {0.5, 40, kInf, true, 3.7440973842028989e-19},
      {5, 0, 3, true, 1 - std::exp(-3.0) * (1 + 3 + 4.5 + 4.5 + 3.375)},
  };
  for (const Case& c : cases) {
    auto r = mpmath_gammainc(c.z, c.a, c.b, c.regularized);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(*r, c.want, 4e-15 * std::fabs(c.want) + 1e-300) << c.z << " " << c.a << " " << c.b;
  }
  // P(2, 2) - P(2, 1) cancels about two bits of the difference.
  const double want = 0.3297530326330466;
  auto r = mpmath_gammainc(2, 1, 2, false);
  EXPECT_LE(std::fabs(*r - want) / (std::nextafter(want, 1.0) - want), 4.0);
}

TEST_F(MpSpecial, GammaincRefusalsAndTheRegularizedPair) {
  const PyErr order = PyErr::unsupported("mpmath.gammainc of an order <= 0");
  for (double z : {0.0, -1.5, std::nan("")}) {
    auto r = mpmath_gammainc(z, 0, kInf, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err(), order);
  }
  // Gamma(200) is beyond the doubles: only the regularized value exists.
  EXPECT_TRUE(mpmath_gammainc(200, 0, 100, true).ok());
  auto big = mpmath_gammainc(200, 0, 100, false);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.err(), PyErr::overflow());

  for (auto [a, x] : {std::pair{2.0, 0.5}, {2.0, 3.0}, {10.0, 9.0}, {10.0, 12.0}, {0.3, 5.0}}) {
    GammaPQ pq = gamma_pq(a, x);
    EXPECT_NEAR(pq.p + pq.q, 1.0, 1e-15) << a << " " << x;
    EXPECT_GT(pq.p, 0.0);
    EXPECT_GT(pq.q, 0.0);
  }
  GammaPQ at0 = gamma_pq(2, 0), at_inf = gamma_pq(2, kInf);
  EXPECT_EQ(at0.p, 0.0);
  EXPECT_EQ(at0.q, 1.0);
  EXPECT_EQ(at_inf.p, 1.0);
  EXPECT_EQ(at_inf.q, 0.0);
  EXPECT_EQ(gamma_error(), PyErr::value("gamma"));
  EXPECT_EQ(factorial_error(), PyErr::value("factorial"));
}

TEST_F(MpSpecial, GammaPBallHoldsTheComplementThatCancels) {
  // 1 - P from the ball of P holds Q (mpmath.gammainc at 40 digits, a and x
  // the doubles) with as many bits as the precision leaves after the
  // cancellation: some 1000 fewer for a = 1e-300.
  struct Case {
    double a, x;
    uint64_t bits;
    double q;
  };
  const Case cases[] = {
      {1e-30, 1e-30, 256, 6.850033712491984e-29},
      {1e-300, 1e-30, 1200, 6.850033712491984e-299},
      {1e-5, 0.5, 128, 5.5977652854226602e-06},
      {0.01, 0.001, 128, 0.061429347473871015},
      {2.5, 3, 128, 0.3062189184132784},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.x));
    Ball p = gamma_p_ball(c.a, c.x, c.bits);
    ASSERT_TRUE(ball_finite(p));
    Ball q = ball_sub(ball_of_si(1, c.bits), p, c.bits);
    const double mid = mpfr_get_d(q.mid.get(), MPFR_RNDN), rad = mpfr_get_d(q.rad.get(), MPFR_RNDU);
    EXPECT_NEAR(mid, c.q, 4e-16 * c.q);
    EXPECT_LE(rad, std::ldexp(std::fabs(mid), -80));
    EXPECT_GT(rad, 0.0);
  }
  // x = 0: P is exactly 0.
  Ball zero = gamma_p_ball(0.5, 0, 128);
  EXPECT_TRUE(mpfr_zero_p(zero.mid.get()) && mpfr_zero_p(zero.rad.get()));
}

TEST_F(MpSpecial, GammaPqAtTheEndsOfTheDoubles) {
  // A subnormal a (whose 1/a is beyond the doubles), and x or a at the
  // largest double, converge to the ends they tend to.
  struct Case {
    double a, x, p;
    bool q_from_p;
  };
  const double big = std::numeric_limits<double>::max();
  const Case cases[] = {
      {5e-324, 1e-300, 1.0, true},
      {1e-300, big, 1.0, false},
      {big, 1e-300, 0.0, true},
      {2, 0.5, 0.09020401043104986, true},
      {2, 4, 0.9084218055563291, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.x));
    GammaPQ pq = gamma_pq(c.a, c.x);
    EXPECT_TRUE(pq.converged);
    EXPECT_NEAR(pq.p, c.p, 4e-16);
    EXPECT_EQ(pq.q_from_p, c.q_from_p);
  }
}

TEST_F(MpSpecial, GammaPqAtLargeOrdersIsTheNearestDouble) {
  // Near x = a the series and the fraction take some sqrt(a) steps of ratio
  // near 1, whose roundings in doubles left P(1e8, 99990000) at
  // 0.15865525352813412 and P(1e10, 9999900000) 1e-12 off. The values: the
  // series in MPFR at 460 bits, rounded once.
  struct Case {
    double a, x, p, q;
  };
  const Case cases[] = {
      {1000, 1000, 0.50420524418021551, 0.49579475581978449},
      {1e6, 1000500, 0.6915504757714972, 0.3084495242285028},
      {1e7, 1e7, 0.50004205220872366, 0.49995794779127628},
      {1e8, 99990000, 0.15865525352814383, 0.8413447464718562},
      {1e9, 999990000, 0.37591841714617019, 0.62408158285382986},
      {1e10, 9999900000, 0.15865525392742419, 0.84134474607257581},
      {1e12, 1e12, 0.50000013298076018, 0.49999986701923987},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.x));
    GammaPQ pq = gamma_pq(c.a, c.x);
    ASSERT_TRUE(pq.converged);
    EXPECT_EQ(pq.p, c.p);
    EXPECT_EQ(pq.q, c.q);
  }
  // Far below the doubles the part computed directly keeps its size:
  // P(1e6, 5e5) = 1.4035464867120599567e-83886, Q(3e5, 3.1e5) =
  // 3.3500381825293369389e-73 (the fraction side).
  GammaPQ tiny = gamma_pq(1e6, 5e5);
  ASSERT_TRUE(tiny.converged && tiny.q_from_p);
  EXPECT_EQ(tiny.p, 0.0);
  BigFloat want = mpf_from_decimal("1.4035464867120599567e-83886", 128), ratio(128);
  mpfr_div(ratio.get(), tiny.direct.get(), want.get(), MPFR_RNDN);
  EXPECT_NEAR(mpfr_get_d(ratio.get(), MPFR_RNDN), 1.0, 1e-15);
  GammaPQ upper = gamma_pq(3e5, 3.1e5);
  ASSERT_TRUE(upper.converged && !upper.q_from_p);
  EXPECT_EQ(upper.q, 3.3500381825293369e-73);
  EXPECT_EQ(mpfr_get_d(upper.direct.get(), MPFR_RNDN), 3.3500381825293369e-73);
}

// ---- fsum and the float callback ---------------------------------------------------------

TEST_F(MpSpecial, FsumRoundsOnceAtTheWorkingPrecision) {
  std::vector<PyObj> tenths = {PyObj::flt(0.1), PyObj::flt(0.2), PyObj::flt(0.3)};
  // At double precision the caller takes math.fsum.
  EXPECT_FALSE(mp_fsum(tenths).has_value());

  mp_set_prec(64);
  auto s = mp_fsum(tenths);
  ASSERT_TRUE(s && s->ok() && (*s)->is(Kind::Mpf));
  BigFloat want = mpf_from_decimal("0.6000000000000000055511151231257827", 64);
  EXPECT_TRUE(mpfr_equal_p(mpf_of(**s).get(), want.get()));
  EXPECT_EQ(mpf_of(**s).prec(), 64);

  // 1e100 + 1 needs 333 bits: kept at 300 + 64, lost at 100 + 64.
  std::vector<PyObj> cancel = {PyObj::flt(1e100), PyObj::flt(1.0), PyObj::flt(-1e100)};
  mp_set_prec(300);
  EXPECT_EQ(mpfr_get_d(mpf_of(**mp_fsum(cancel)).get(), MPFR_RNDN), 1.0);
  mp_set_prec(100);
  EXPECT_EQ(mpfr_get_d(mpf_of(**mp_fsum(cancel)).get(), MPFR_RNDN), 0.0);

  auto empty = mp_fsum({});
  ASSERT_TRUE(empty && empty->ok() && (*empty)->is(Kind::Mpf));
  EXPECT_TRUE(mpf_of(**empty).is_zero());

  // Every real number kind is an item; anything else stops the sum.
  std::vector<PyObj> mixed = {PyObj::integer(2), PyObj::boolean(true), py_fraction_new(mpq_class(1, 4)),
                              mpf_exact(0.5), py_int_from_bigint(mpz_class(1) << 70)};
  auto m = mp_fsum(mixed);
  ASSERT_TRUE(m && m->ok());
  BigFloat mw(100);
  mpfr_set_ui_2exp(mw.get(), 1, 70, MPFR_RNDN);
  mpfr_add_d(mw.get(), mw.get(), 3.75, MPFR_RNDN);
  EXPECT_TRUE(mpfr_equal_p(mpf_of(**m).get(), mw.get()));
  for (PyObj bad : {py_str_new("a"), PyObj::complex(1, 1), PyObj(), py_list_new({})}) {
    std::vector<PyObj> items = {PyObj::flt(1.0), bad};
    auto r = mp_fsum(items);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(is_error(*r, PyErr::type("fsum of a non-number")));
  }
}

TEST_F(MpSpecial, FloatCallback) {
  PyObj sq = py_function_new([](PyArgs a) -> PyResult { return PyObj::flt(a[0].as_float() * a[0].as_float()); });
  auto r = call_float_fn(sq, 2.0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 4.0);
  auto not_fn = call_float_fn(PyObj::integer(3), 2.0);
  ASSERT_FALSE(not_fn.ok());
  EXPECT_EQ(not_fn.err(), PyErr::type("object is not callable"));
  PyObj text = py_function_new([](PyArgs) -> PyResult { return py_str_new("x"); });
  auto t = call_float_fn(text, 1.0);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.err().kind, ErrKind::Type);
  PyObj fails = py_function_new([](PyArgs) -> PyResult { return PyErr::zero_division(); });
  EXPECT_EQ(call_float_fn(fails, 1.0).err(), PyErr::zero_division());
}
