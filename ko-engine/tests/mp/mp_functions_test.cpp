// Multiprecision functions: the fixed-point exp/sin/cos kernels, the
// elementary functions at the working precision, and the numeric routines
// (derivatives, root finding, zeta, beta, orthogonal polynomials).
#include <gtest/gtest.h>

#include "mp_test_util.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "mp/diff_sym_bridge.h"
#include "mp/fixed256.h"
#include "mp/kernels.h"
#include "mp/mp_calculus.h"
#include "mp/mpf.h"
#include "mp/mpf_elementary.h"
#include "py/mp_bridge.h"

using namespace ko;

namespace {

using MpFn = mptest::DefaultPrecisionTest;
using mptest::exact;
using mptest::same;

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

BigFloat mpfr_ref(MpfrFn f, const BigFloat& x, uint64_t p) {
  BigFloat r(p);
  f(r.get(), x.get(), MPFR_RNDN);
  return r;
}

// Whether a differs from b by at most one unit in the last place of b.
bool within_one_ulp(const BigFloat& a, const BigFloat& b) {
  if (same(a, b)) return true;
  BigFloat up = b, down = b;
  mpfr_nextabove(up.get());
  mpfr_nextbelow(down.get());
  return mpfr_equal_p(a.get(), up.get()) || mpfr_equal_p(a.get(), down.get());
}

// A random p-bit value with the given sign and binary exponent.
BigFloat random_value(std::mt19937_64& rng, uint64_t p, long exp) {
  mpz_class m;
  for (uint64_t bits = 0; bits < p; bits += 64) {
    m <<= 64;
    m += mpz_class(std::to_string(rng()));
  }
  mpz_setbit(m.get_mpz_t(), p + 63);
  BigFloat r(p);
  long sz = static_cast<long>(mpz_sizeinbase(m.get_mpz_t(), 2));
  mpfr_set_z_2exp(r.get(), m.get_mpz_t(), exp - sz, MPFR_RNDN);
  if (rng() & 1) mpfr_neg(r.get(), r.get(), MPFR_RNDN);
  return r;
}

PyObj mpf_text(const char* t) { return mpf_obj_new(mpf_from_decimal(t, mp_get_prec())); }

}  // namespace

// ---- Fixed-point kernels -------------------------------------------------------

TEST_F(MpFn, KernelsAgreeWithCorrectRoundingOnRandomArguments) {
  std::mt19937_64 rng(20240611);
  struct Tally {
    int runs = 0, handled = 0, mismatches = 0, beyond_ulp = 0;
  } exp_t, sin_t, cos_t;
  auto check = [](Tally& t, const std::optional<BigFloat>& got, const BigFloat& want) {
    ++t.runs;
    if (!got) return;
    ++t.handled;
    if (!same(*got, want)) ++t.mismatches;
    if (!within_one_ulp(*got, want)) ++t.beyond_ulp;
  };
  for (int i = 0; i < 4000; ++i) {
    const uint64_t p = 64 + rng() % 270;  // 64 ... 333 bits
    BigFloat xe = random_value(rng, p, static_cast<long>(rng() % 50) - 30);  // |x| < 2^20
    check(exp_t, mp_exp_kernel(xe, p), mpfr_ref(mpfr_exp, xe, p));
    BigFloat xt = random_value(rng, p, static_cast<long>(rng() % 70) - 30);  // |x| < 2^40
    if (i % 8 == 0) {
      // Near a multiple of pi/2, where the reduction cancels.
      BigFloat k(p + 40);
      mpfr_const_pi(k.get(), MPFR_RNDN);
      mpfr_mul_si(k.get(), k.get(), static_cast<long>(rng() % 2000000) - 1000000, MPFR_RNDN);
      mpfr_div_2ui(k.get(), k.get(), 1, MPFR_RNDN);
      mpfr_set(xt.get(), k.get(), MPFR_RNDN);
    }
    check(sin_t, mp_sin_cos(xt, p, false), mpfr_ref(mpfr_sin, xt, p));
    check(cos_t, mp_sin_cos(xt, p, true), mpfr_ref(mpfr_cos, xt, p));
  }
  for (const auto& [name, t] : {std::pair{"exp", exp_t}, {"sin", sin_t}, {"cos", cos_t}}) {
    std::printf("[kernels] %s: %d arguments, %d in the kernel, %d differ from MPFR, %d beyond one ulp\n", name,
                t.runs, t.handled, t.mismatches, t.beyond_ulp);
    EXPECT_EQ(t.beyond_ulp, 0) << name;
    EXPECT_LE(t.mismatches, t.runs / 1000) << name;
    EXPECT_GE(t.handled, t.runs * 9 / 10) << name;
  }
}

TEST_F(MpFn, RegisterAndArbitraryIntegerSeriesAgree) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 300; ++i) {
    const uint64_t h = 80 + rng() % 170;
    // |s| below 2^h ln2 / 2048, as after the reduction; r below 2^w pi/4.
    mpz_class s = mpz_class(std::to_string(rng())) << (h - 64 - 12);
    if (rng() & 1) s = -s;
    EXPECT_EQ(exp_series_wide(s, h), exp_series_fixed256(s, h)) << i;
    mpz_class r = mpz_class(std::to_string(rng())) << (h - 65);
    if (rng() & 1) r = -r;
    for (bool c : {false, true}) EXPECT_EQ(trig_series_wide(r, h, c), trig_series_fixed256(r, h, c)) << i;
  }
  mpz_class too_wide = mpz_class(1) << 256;
  EXPECT_FALSE(fixed256_from_int(too_wide).has_value());
  EXPECT_FALSE(exp_series_fixed256(too_wide, 100).has_value());
}

TEST_F(MpFn, RegisterArithmeticFloorsAndReportsOverflow) {
  auto f = [](long v) { return *fixed256_from_int(mpz_class(v)); };
  EXPECT_EQ(fixed256_to_int(*fixed256_mul_shift(f(-3), f(1), 1)), -2);  // floor(-1.5)
  EXPECT_EQ(fixed256_to_int(*fixed256_mul_shift(f(3), f(1), 1)), 1);
  EXPECT_EQ(fixed256_to_int(*fixed256_mul_shift(f(-4), f(1), 1)), -2);
  EXPECT_EQ(fixed256_to_int(fixed256_div_small(f(-7), 2)), -3);  // truncation
  EXPECT_FALSE(fixed256_div_small(f(-1), 2).neg);                 // no negative zero
  EXPECT_EQ(fixed256_to_int(*fixed256_add(f(-7), f(5))), -2);
  EXPECT_EQ(fixed256_to_int(*fixed256_add(f(7), f(-7))), 0);
  Fixed256 big = *fixed256_from_int((mpz_class(1) << 255));
  EXPECT_FALSE(fixed256_add(big, big).has_value());
  EXPECT_FALSE(fixed256_mul_shift(big, f(4), 1).has_value());
  EXPECT_TRUE(fixed256_mul_shift(big, f(4), 2).has_value());
}

TEST_F(MpFn, RegisterProductsAndQuotientsMatchIntegersForEveryLimbCount) {
  // Operands of one to four limbs either way round, shifts across limb
  // boundaries, divisors up to 64 bits: floor(a b / 2^s) and trunc(a / d).
  std::mt19937_64 rng(11);
  auto random_int = [&](int limbs) {
    mpz_class v = 0;
    for (int i = 0; i < limbs; ++i) v = (v << 64) + mpz_class(std::to_string(rng()));
    v >>= rng() % 64;
    return (rng() & 1) ? mpz_class(-v) : v;
  };
  for (int i = 0; i < 2000; ++i) {
    const mpz_class a = random_int(1 + int(rng() % 4)), b = random_int(1 + int(rng() % 4));
    const unsigned s = unsigned(rng() % 300);
    mpz_class expected = a * b;
    mpz_fdiv_q_2exp(expected.get_mpz_t(), expected.get_mpz_t(), s);
    std::optional<Fixed256> got = fixed256_mul_shift(*fixed256_from_int(a), *fixed256_from_int(b), s);
    EXPECT_EQ(got.has_value(), mpz_sizeinbase(expected.get_mpz_t(), 2) <= 256) << i;
    if (got) {
      EXPECT_EQ(fixed256_to_int(*got), expected) << i;
    }
    const uint64_t d = 1 + (rng() >> (rng() % 64));
    mpz_class q;
    mpz_tdiv_q(q.get_mpz_t(), a.get_mpz_t(), mpz_class(std::to_string(d)).get_mpz_t());
    EXPECT_EQ(fixed256_to_int(fixed256_div_small(*fixed256_from_int(a), d)), q) << i;
  }
}

TEST_F(MpFn, ExponentialKernelRangeAndFallbacks) {
  BigFloat zero = BigFloat::from_si(0, 64);
  EXPECT_FALSE(mp_exp_kernel(zero, 103).has_value());
  EXPECT_TRUE(same(mp_exp(zero, 103), exact("1", 0)));
  BigFloat one = BigFloat::from_si(1, 64);
  BigFloat e103 = mpfr_ref(mpfr_exp, one, 103);
  EXPECT_TRUE(same(*mp_exp_kernel(one, 103), e103));
  EXPECT_FALSE(mp_exp_kernel(one, 1025).has_value());
  EXPECT_TRUE(same(mp_exp(one, 1025), mpfr_ref(mpfr_exp, one, 1025)));
  EXPECT_TRUE(mp_exp_kernel(one, 1024).has_value());
  EXPECT_TRUE(mp_exp_kernel(BigFloat::from_si(999999, 64), 80).has_value());
  EXPECT_FALSE(mp_exp_kernel(BigFloat::from_si(1000000, 64), 80).has_value());
  auto m700 = mp_exp_kernel(BigFloat::from_si(-700, 64), 103);
  ASSERT_TRUE(m700.has_value());
  EXPECT_NEAR(mpf_to_f64(*m700) / 9.85967654375977e-305, 1.0, 1e-14);
  BigFloat ninf = mpf_from_decimal("-inf", 64);
  BigFloat z = mp_exp(ninf, 103);
  EXPECT_TRUE(z.is_zero() && !z.sign_bit());
  EXPECT_TRUE(mp_exp(mpf_from_decimal("inf", 64), 103).is_inf());
  EXPECT_TRUE(mp_exp(BigFloat(64), 103).is_nan());
  // Huge results still come from the kernel (the exponent stays in range).
  auto big = mp_exp_kernel(BigFloat::from_si(500000, 64), 200);
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(same(*big, mpfr_ref(mpfr_exp, BigFloat::from_si(500000, 64), 200)));
}

// A trigonometric argument with more than kMaxTrigArgumentBits + 4p bits
// before its binary point has an undetermined value (NaN) at once; below
// the bound the value is MPFR's, however large the argument.
TEST_F(MpFn, TrigonometryOfAstronomicalArguments) {
  using Trig = BigFloat (*)(const BigFloat&, uint64_t);
  struct Row {
    const char* name;
    Trig f;
    MpfrFn ref;
  };
  const Row rows[] = {{"sin", mp_sin, mpfr_sin}, {"cos", mp_cos, mpfr_cos}, {"tan", mp_tan, mpfr_tan}};
  for (uint64_t p : {70, 200}) {
    const int64_t bound = kMaxTrigArgumentBits + 4 * int64_t(p);
    BigFloat inside(64), outside(64), huge(64);
    mpfr_set_ui_2exp(inside.get(), 3, bound - 2, MPFR_RNDN);  // exponent exactly the bound
    mpfr_set_ui_2exp(outside.get(), 1, bound, MPFR_RNDN);     // exponent one past it
    mpfr_set_ui_2exp(huge.get(), 1, int64_t(1) << 40, MPFR_RNDN);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(p) + " bits");
      EXPECT_TRUE(same(r.f(inside, p), mpfr_ref(r.ref, inside, p)));
      EXPECT_TRUE(r.f(outside, p).is_nan());
      EXPECT_TRUE(r.f(huge, p).is_nan());
      BigFloat neg(64);
      mpfr_neg(neg.get(), huge.get(), MPFR_RNDN);
      EXPECT_TRUE(r.f(neg, p).is_nan());
      // 1e300 is far inside: the value agrees with the double library's.
      EXPECT_NEAR(mpf_to_f64(r.f(BigFloat::from_d(1e300, 64), p)),
                  r.ref == mpfr_sin ? std::sin(1e300) : r.ref == mpfr_cos ? std::cos(1e300) : std::tan(1e300), 1e-15);
    }
  }
}

TEST_F(MpFn, SineCosineKernelRangeAndReduction) {
  BigFloat zero = BigFloat::from_si(0, 64);
  EXPECT_FALSE(mp_sin_cos(zero, 103, false).has_value());
  EXPECT_TRUE(mp_sin(zero, 103).is_zero());
  EXPECT_TRUE(same(mp_cos(zero, 103), exact("1", 0)));
  EXPECT_FALSE(mp_sin_cos(BigFloat::from_d(1e15, 64), 103, false).has_value());
  EXPECT_TRUE(mp_sin_cos(BigFloat::from_d(9.9e14, 64), 103, false).has_value());
  EXPECT_FALSE(mp_sin_cos(BigFloat::from_si(1, 64), 1025, true).has_value());
  EXPECT_FALSE(mp_sin_cos(mpf_from_decimal("inf", 64), 103, true).has_value());
  EXPECT_FALSE(mp_sin_cos(BigFloat(64), 103, true).has_value());
  // pi at 103 bits: the first reduction cancels about 100 bits and is redone
  // wider, giving the tiny sine correctly.
  BigFloat pi(103);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  auto s = mp_sin_cos(pi, 103, false);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(within_one_ulp(*s, mpfr_ref(mpfr_sin, pi, 103)));
  EXPECT_LT(std::fabs(mpf_to_f64(*s)), 1e-30);
  // Near pi/2 (n = 1): the cosine is minus the sine series of r and the sine
  // is the cosine series of r.
  BigFloat near_half_pi = BigFloat::from_d(1.5, 120);
  EXPECT_TRUE(within_one_ulp(*mp_sin_cos(near_half_pi, 120, true), mpfr_ref(mpfr_cos, near_half_pi, 120)));
  EXPECT_TRUE(within_one_ulp(*mp_sin_cos(near_half_pi, 120, false), mpfr_ref(mpfr_sin, near_half_pi, 120)));
}

// How near a multiple n pi/2 an argument lies, which a trigonometric
// function by MPFR pays for: x = n pi/2 + (pi/4) 2^-L at p bits lies
// 2^-L from it to the bit, n pi/2 itself as near as its p bits allow;
// nearer than the guard bits, far from every multiple, beyond 1e15 and at
// 0 or below 1 it is not near one.
TEST_F(MpFn, NearnessToMultiplesOfHalfPiCountsTheCancelledBits) {
  struct Case {
    const char* where;
    double n;         // the multiple, with its sign; 2.74 for 1.37 pi
    long L;           // 0: n pi/2 itself
    uint64_t p;
    uint64_t least, most;
    int64_t multiple;  // the n reported where near one
  };
  const Case cases[] = {
      {"4 pi", 8, 0, 1024, 1015, 1024, 8},
      {"pi/2 + 2^-100", 1, 100, 1024, 100, 100, 1},
      {"3 pi/2 - 2^-40", 3, -40, 4096, 40, 40, 3},
      {"-pi + 2^-30", -2, 30, 4096, 30, 30, -2},
      {"2^21 pi/2", 2097152, 0, 1024, 990, 1024, 2097152},
      {"pi/2 + 2^-11", 1, 11, 1024, 0, 0, 0},
      {"1.37 pi", 2.74, 0, 1024, 0, 0, 0},
      {"1e20 pi/2", 1e20, 0, 1024, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    BigFloat x(c.p), off(c.p);
    mpfr_const_pi(x.get(), MPFR_RNDN);
    mpfr_mul_d(x.get(), x.get(), c.n / 2, MPFR_RNDN);
    if (c.L != 0) {
      mpfr_const_pi(off.get(), MPFR_RNDN);
      mpfr_div_2si(off.get(), off.get(), std::labs(c.L) + 2, MPFR_RNDN);
      if (c.L < 0) mpfr_neg(off.get(), off.get(), MPFR_RNDN);
      mpfr_add(x.get(), x.get(), off.get(), MPFR_RNDN);
    }
    const MpNearHalfPi near = mp_near_half_pi_multiple(x, c.p);
    EXPECT_GE(near.lost, c.least);
    EXPECT_LE(near.lost, c.most);
    EXPECT_EQ(near.n, c.multiple);
  }
  for (const char* t : {"0", "1e-180", "0.5"}) EXPECT_EQ(mp_near_half_pi_multiple(mpf_from_decimal(t, 1024), 1024).lost, 0u) << t;
}

TEST_F(MpFn, ReductionPicksTheWideConstantFrom2To20) {
  std::thread([] {
    const double half_pi = 1.5707963267948966;
    BigFloat at = BigFloat::from_d(1048576 * half_pi, 64);
    BigFloat below = BigFloat::from_d(1048575 * half_pi, 64);
    ASSERT_TRUE(mp_sin_cos(at, 100, false).has_value());
    EXPECT_TRUE(fixed_const_cached(FixedConst::HalfPiWide, 164));
    EXPECT_FALSE(fixed_const_cached(FixedConst::HalfPi, 164));
    ASSERT_TRUE(mp_sin_cos(below, 110, false).has_value());
    EXPECT_TRUE(fixed_const_cached(FixedConst::HalfPi, 174));
    EXPECT_FALSE(fixed_const_cached(FixedConst::HalfPiWide, 174));
    EXPECT_TRUE(within_one_ulp(*mp_sin_cos(at, 100, false), mpfr_ref(mpfr_sin, at, 100)));
  }).join();
}

TEST_F(MpFn, ConstantCacheEmptiesAfter64Entries) {
  std::thread([] {
    EXPECT_EQ(fixed_const_cache_size(), 0u);
    for (uint64_t h = 100; h < 164; ++h) ASSERT_TRUE(fixed_const(FixedConst::Ln2, h).has_value());
    EXPECT_EQ(fixed_const_cache_size(), 64u);
    fixed_const(FixedConst::Ln2, 100);  // a hit stores nothing
    EXPECT_EQ(fixed_const_cache_size(), 64u);
    fixed_const(FixedConst::HalfPi, 100);
    EXPECT_EQ(fixed_const_cache_size(), 1u);
    // ln 2 with h + 32 fractional bits, pi/2 likewise.
    auto l = fixed_const(FixedConst::Ln2, 0);
    EXPECT_EQ(*l, mpz_class("2977044472"));  // round(ln 2 * 2^32)
    auto hp = fixed_const(FixedConst::HalfPi, 0);
    EXPECT_EQ(*hp, mpz_class("6746518852"));  // pi at 32 bits, halved
  }).join();
}

TEST_F(MpFn, FixedPointConversions) {
  EXPECT_EQ(*fixed_from_mpf(BigFloat::from_d(-2.75, 64), 1), -5);  // truncation toward zero
  EXPECT_EQ(*fixed_from_mpf(BigFloat::from_d(2.75, 64), 3), 22);
  EXPECT_EQ(*fixed_from_mpf(BigFloat::from_si(0, 64), 100), 0);
  EXPECT_FALSE(fixed_from_mpf(BigFloat(64), 10).has_value());
  EXPECT_TRUE(same(*mpf_from_fixed(mpz_class(5), 2, 1, 10), exact("5", -1)));
  EXPECT_TRUE(same(*mpf_from_fixed(mpz_class(7), 0, 0, 2), exact("8", 0)));  // rounding to 2 bits
  EXPECT_TRUE(mpf_from_fixed(mpz_class(0), 5, 5, 10)->is_zero());
  EXPECT_FALSE(mpf_from_fixed(mpz_class(1), 0, (1L << 28), 10).has_value());
  EXPECT_TRUE(mpf_from_fixed(mpz_class(1), 64, (1L << 28), 10).has_value());
}

// ---- Elementary functions at the working precision ------------------------------

TEST_F(MpFn, ElementaryDeclinesAtDoublePrecisionAndForOtherNames) {
  mp_set_prec(103);
  PyObj x = mpf_text("0.5");
  mp_set_prec(53);
  EXPECT_FALSE(mp_elementary("sin", x).has_value());
  mp_set_prec(54);
  auto s = mp_elementary("sin", x);
  ASSERT_TRUE(s.has_value() && s->ok());
  EXPECT_TRUE((*s)->is(Kind::Mpf));
  for (const char* n : {"erf", "ceil", "log10", "Sin", "gamma"}) EXPECT_FALSE(mp_elementary(n, x).has_value()) << n;
  EXPECT_FALSE(mp_elementary("sin", PyObj::complex(1, 1)).has_value());
  EXPECT_FALSE(mp_elementary("sin", py_str_new("1")).has_value());
  auto i = mp_elementary("exp", PyObj::integer(1));
  ASSERT_TRUE(i.has_value());
  EXPECT_TRUE(same(mpf_of(**i), mpfr_ref(mpfr_exp, BigFloat::from_si(1, 64), 54)));
}

TEST_F(MpFn, ElementaryValuesMatchCorrectRounding) {
  mp_set_prec(150);
  BigFloat x = mpf_from_decimal("0.7", 150);
  PyObj v = mpf_obj_new(x);
  struct Case {
    const char* name;
    MpfrFn ref;
  } cases[] = {{"ln", mpfr_log},     {"log", mpfr_log},   {"exp", mpfr_exp},   {"sin", mpfr_sin},
               {"cos", mpfr_cos},    {"tan", mpfr_tan},   {"sqrt", mpfr_sqrt}, {"asin", mpfr_asin},
               {"acos", mpfr_acos},  {"atan", mpfr_atan}, {"sinh", mpfr_sinh}, {"cosh", mpfr_cosh},
               {"tanh", mpfr_tanh},  {"expm1", mpfr_expm1}, {"log1p", mpfr_log1p}, {"sec", mpfr_sec},
               {"csc", mpfr_csc},    {"cot", mpfr_cot}};
  for (const auto& c : cases) {
    auto r = mp_elementary(c.name, v);
    ASSERT_TRUE(r && r->ok()) << c.name;
    EXPECT_TRUE(within_one_ulp(mpf_of(**r), mpfr_ref(c.ref, x, 150))) << c.name;
  }
  auto a = mp_elementary("fabs", mpf_text("-0.7"));
  EXPECT_TRUE(same(mpf_of(**a), x));
}

TEST_F(MpFn, ElementaryDomainRules) {
  mp_set_prec(103);
  const PyErr mpc = PyErr::unsupported("mpc");
  auto run = [](const char* n, const PyObj& v) { return *mp_elementary(n, v); };
  for (const char* n : {"ln", "log"}) {
    auto z = run(n, mpf_text("0"));
    EXPECT_TRUE(mpf_of(*z).is_inf() && mpf_of(*z).sign_bit());
    auto nz = run(n, mpf_text("-0"));
    EXPECT_TRUE(mpf_of(*nz).is_inf() && mpf_of(*nz).sign_bit());
    EXPECT_EQ(run(n, PyObj::integer(-1)).err(), mpc);
    EXPECT_EQ(run(n, PyObj::flt(-HUGE_VAL)).err(), mpc);
    EXPECT_TRUE(mpf_of(*run(n, PyObj::flt(std::nan("")))).is_nan());
  }
  EXPECT_EQ(run("sqrt", PyObj::integer(-4)).err(), mpc);
  EXPECT_EQ(run("sqrt", mpf_text("-0")).err(), mpc);
  EXPECT_TRUE(mpf_of(*run("sqrt", PyObj::flt(std::nan("")))).is_nan());
  EXPECT_TRUE(run("asin", PyObj::integer(1)).ok());
  EXPECT_EQ(run("asin", PyObj::flt(1.5)).err(), mpc);
  EXPECT_EQ(run("acos", PyObj::flt(-1.5)).err(), mpc);
  EXPECT_EQ(run("csc", PyObj::integer(0)).err(), PyErr::zero_division());
  EXPECT_EQ(run("cot", PyObj::integer(0)).err(), PyErr::zero_division());
  EXPECT_TRUE(same(mpf_of(*run("sec", PyObj::integer(0))), exact("1", 0)));
  for (const char* n : {"expm1", "log1p"}) EXPECT_TRUE(mpf_of(*run(n, PyObj::integer(0))).is_zero());
  auto l1 = run("log1p", PyObj::integer(-1));
  EXPECT_TRUE(mpf_of(*l1).is_inf() && mpf_of(*l1).sign_bit());
  EXPECT_EQ(run("log1p", PyObj::integer(-2)).err(), mpc);
  EXPECT_EQ(run("log1p", PyObj::flt(-HUGE_VAL)).err(), mpc);
}

TEST_F(MpFn, Expm1AndLog1pKeepTinyArgumentsExact) {
  mp_set_prec(103);
  BigFloat x = mpf_from_decimal("1e-30", 103);
  auto e = mp_elementary("expm1", mpf_obj_new(x));
  EXPECT_TRUE(same(mpf_of(**e), mpfr_ref(mpfr_expm1, x, 103)));
  for (long k : {2000L, 4080L}) {
    BigFloat t = exact("1", -k, 64);
    for (const char* n : {"log1p", "expm1"}) {
      auto r = mp_elementary(n, mpf_obj_new(t));
      ASSERT_TRUE(r->ok()) << n << k;
      EXPECT_TRUE(same(mpf_of(**r), t)) << n << k;
    }
  }
  auto tiny = mp_elementary("expm1", mpf_obj_new(exact("1", -4081, 64)));
  EXPECT_EQ(tiny->err(), PyErr::unsupported("mpmath.expm1 of a tiny argument"));
  auto tiny2 = mp_elementary("log1p", mpf_obj_new(exact("-3", -4083, 64)));
  EXPECT_EQ(tiny2->err(), PyErr::unsupported("mpmath.log1p of a tiny argument"));
  // Large arguments take 16 guard bits.
  auto big = mp_elementary("expm1", PyObj::integer(50));
  EXPECT_TRUE(same(mpf_of(**big), mpfr_ref(mpfr_expm1, BigFloat::from_si(50, 64), 103)));
}

// ---- Root finding, zeta, beta, orthogonal polynomials ------------------------------

namespace {

PyObj float_fn(double (*f)(double)) {
  return py_function_new([f](PyArgs a) -> PyResult {
    KO_TRY(double x, py_to_float(a[0]));
    return PyObj::flt(f(x));
  });
}

PyObj failing_fn() {
  return py_function_new([](PyArgs) -> PyResult { return PyErr::value("boom"); });
}

PyObj pair(double a, double b) { return py_tuple_new({PyObj::flt(a), PyObj::flt(b)}); }

}  // namespace

TEST_F(MpFn, FindrootBisectsABracketWithASignChange) {
  PyObj f = float_fn([](double x) { return x * x - 2; });
  for (const PyObj& br : {pair(0, 2), pair(2, 0), py_list_new({PyObj::integer(0), PyObj::integer(2)})}) {
    auto r = mpmath_findroot(f, br);
    ASSERT_TRUE(r.ok());
    EXPECT_LE(std::fabs(r->as_float() - std::sqrt(2.0)), 0x1p-52);
  }
  auto end = mpmath_findroot(float_fn([](double x) { return x - 1; }), pair(1, 3));
  EXPECT_EQ(end->as_float(), 1.0);
  auto end_b = mpmath_findroot(float_fn([](double x) { return x - 3; }), pair(1, 3));
  EXPECT_EQ(end_b->as_float(), 3.0);
  EXPECT_EQ(mpmath_findroot(f, PyObj::flt(1.5)).err().kind, ErrKind::Type);
  const PyErr no_bracket = PyErr::unsupported("mpmath.findroot without a bracket");
  EXPECT_EQ(mpmath_findroot(f, py_tuple_new({PyObj::integer(1), PyObj::integer(2), PyObj::integer(3)})).err(),
            no_bracket);
  EXPECT_EQ(mpmath_findroot(f, py_tuple_new({PyObj::integer(1)})).err(), no_bracket);
  EXPECT_EQ(mpmath_findroot(f, pair(2, 3)).err(),
            PyErr::unsupported("mpmath.findroot: no sign change in the bracket"));
  EXPECT_EQ(mpmath_findroot(PyObj::integer(3), pair(0, 2)).err(), PyErr::type("object is not callable"));
  EXPECT_EQ(mpmath_findroot(failing_fn(), pair(0, 2)).err(), PyErr::value("boom"));
  EXPECT_EQ(mpmath_findroot(f, py_tuple_new({py_str_new("a"), PyObj::integer(2)})).err(),
            PyErr::type("a number is required"));
  // A NaN end value never matches a sign, so the bisection runs (and ends).
  auto nan_end = mpmath_findroot(float_fn([](double x) { return x > 1.5 ? std::nan("") : x - 1; }), pair(0, 2));
  ASSERT_TRUE(nan_end.ok());
  EXPECT_TRUE(std::isfinite(nan_end->as_float()));
}

TEST_F(MpFn, ZetaByEulerMaclaurin) {
  struct Case {
    double s, want;
  } cases[] = {{2, 1.6449340668482264}, {1.0001, 10000.57722294754}, {3, 1.2020569031595942},
               {4, 1.0823232337111381}, {2.5, 1.341487257250917},    {59.9, 1.0},
               {61, 1.0},               {60.5, 1.0}};
  for (const auto& c : cases) EXPECT_EQ(mpmath_zeta(c.s)->as_float(), c.want) << c.s;
  const double pi2_6 = M_PI * M_PI / 6;
  EXPECT_LE(std::fabs(mpmath_zeta(2)->as_float() - pi2_6), 4 * 0x1p-52);
  EXPECT_EQ(mpmath_zeta(1).err(), PyErr::value("zeta(1) is a pole"));
  for (double s : {0.5, -2.0, -HUGE_VAL})
    EXPECT_EQ(mpmath_zeta(s).err(), PyErr::unsupported("mpmath.zeta for s <= 1")) << s;
  EXPECT_TRUE(std::isnan(mpmath_zeta(std::nan(""))->as_float()));
}

TEST_F(MpFn, BetaFromLogGammaWithTheGammaSigns) {
  // The runtime's Lanczos log-gamma gives these digits (as Python's does).
  EXPECT_EQ(mpmath_beta(2, 3)->as_float(), 0.08333333333333337);
  EXPECT_NEAR(mpmath_beta(-0.5, 2)->as_float(), -4.0, 1e-14);
  EXPECT_EQ(mpmath_beta(0, 1).err(), PyErr::value("beta"));
  EXPECT_EQ(mpmath_beta(0.5, -0.5).err(), PyErr::value("beta"));
  EXPECT_EQ(beta_log_gamma(-3).err(), PyErr::value("beta"));
  // gamma(200) overflows and leaves the sign alone; the log-gammas still work.
  EXPECT_EQ(mpmath_beta(200, 0.5)->as_float(), 0.12540977026737232);
  EXPECT_EQ(mpmath_beta(1e308, 1e308).err(), PyErr::value("beta"));
}

TEST_F(MpFn, OrthogonalPolynomialsRoundOnce) {
  struct Case {
    OrthoPoly kind;
    uint64_t n;
    double x, want;
  } cases[] = {
      {OrthoPoly::Legendre, 0, 123.5, 1.0},
      {OrthoPoly::Chebyshev, 0, -7.0, 1.0},
      {OrthoPoly::Legendre, 1, 0.3, 0.3},
      {OrthoPoly::Legendre, 3, 0.5, -0.4375},
      {OrthoPoly::Chebyshev, 2, 0.5, -0.5},
      {OrthoPoly::Legendre, 50, 0.3, 0.10911051574714796},
      {OrthoPoly::Chebyshev, 37, 0.7, -0.40353169114579385},
      {OrthoPoly::Legendre, 5000, 0.999, -0.0523889055316127},
  };
  for (const auto& c : cases)
    EXPECT_EQ(*orthogonal_poly_value(c.kind, c.n, *fraction_from_float(c.x)), c.want) << c.n << " " << c.x;
}

TEST_F(MpFn, FunctionCallsThroughFloats) {
  EXPECT_EQ(*call_float_fn(float_fn([](double x) { return 2 * x; }), 1.5), 3.0);
  EXPECT_EQ(call_float_fn(PyObj::flt(1), 1.5).err(), PyErr::type("object is not callable"));
  PyObj text = py_function_new([](PyArgs) -> PyResult { return py_str_new("x"); });
  EXPECT_EQ(call_float_fn(text, 1.5).err(), PyErr::type("a number is required"));
  auto d = numeric_diff_callable(float_fn([](double x) { return std::sin(x); }), 0);
  EXPECT_NEAR(*d, 1.0, 1e-12);
  auto e = numeric_diff_callable(float_fn([](double x) { return std::exp(x); }), 3);
  EXPECT_NEAR(*e / std::exp(3.0), 1.0, 1e-11);
  EXPECT_EQ(numeric_diff_callable(failing_fn(), 1).err(), PyErr::value("boom"));
}

// ---- Numerical derivatives of function values ------------------------------------

namespace {

// x * x - x through the mpf operators (or doubles at 53 bits).
PyObj square_minus_x() {
  return py_function_new([](PyArgs a) -> PyResult {
    if (!a[0].is(Kind::Mpf)) {
      KO_TRY(double x, py_to_float(a[0]));
      return PyObj::flt(x * x - x);
    }
    KO_TRY(PyObj sq, *mpf_binop(a[0], a[0], "*"));
    return *mpf_binop(sq, a[0], "-");
  });
}

PyObj sine() {
  return py_function_new([](PyArgs a) -> PyResult {
    KO_TRY(double x, py_to_float(a[0]));
    return PyObj::flt(std::sin(x));
  });
}

using Kw = std::vector<std::pair<std::string, PyObj>>;

PyResult diff(std::vector<PyObj> args, const Kw& kw = {}) { return mpmath_diff(args, kw); }

}  // namespace

TEST_F(MpFn, DiffArgumentRules) {
  PyObj f = sine();
  EXPECT_EQ(diff({f}).err(), PyErr::type("diff() needs a point"));
  PyObj pt = py_list_new({PyObj::flt(1.0), PyObj::flt(2.0)});
  EXPECT_EQ(diff({f, pt, PyObj::integer(1)}).err(), PyErr::type("diff(): the orders do not match the point"));
  const PyErr higher = PyErr::unsupported("mpmath.diff of higher order of a function with no expression");
  EXPECT_EQ(diff({f, pt}).err(), higher);
  EXPECT_EQ(diff({f, PyObj::flt(1.0)}, Kw{{"n", PyObj::integer(2)}}).err(), higher);
  EXPECT_EQ(diff({f, PyObj::flt(1.0)}, Kw{{"x", PyObj::none()}, {"n", PyObj::integer(2)}}).err(), higher);
  // The keyword n in third place is not looked at: the first derivative.
  auto third = diff({f, PyObj::flt(0.0)}, Kw{{"a", PyObj::none()}, {"b", PyObj::none()}, {"n", PyObj::integer(2)}});
  EXPECT_NEAR(third->as_float(), 1.0, 1e-12);
  EXPECT_EQ(diff({f, py_str_new("1")}).err(), PyErr::type("a number is required"));
  // Orders truncate toward zero; negative ones count as 0.
  auto zero = diff({f, py_tuple_new({PyObj::flt(0.5)}), py_tuple_new({PyObj::flt(-1.0)})});
  EXPECT_EQ(zero->as_float(), std::sin(0.5));
  auto one = diff({f, PyObj::flt(0.0), PyObj::flt(1.9)});
  EXPECT_NEAR(one->as_float(), 1.0, 1e-12);
  EXPECT_EQ(diff({failing_fn(), PyObj::flt(0.0)}).err(), PyErr::value("boom"));
}

TEST_F(MpFn, DiffCentralDifferenceAtRaisedPrecisionRestoresThePrecision) {
  for (uint64_t p : {uint64_t{100}, uint64_t{1200}, uint64_t{3000}}) {
    mp_set_prec(p);
    PyObj x0 = mpf_new(PyObj::integer(3)).value();
    auto d = diff({square_minus_x(), x0});
    ASSERT_TRUE(d.ok()) << p;
    ASSERT_TRUE(d->is(Kind::Mpf));
    EXPECT_EQ(static_cast<uint64_t>(mpf_of(*d).prec()), p);
    // (x0 + h)^2 - (x0 - h)^2 = 4 x0 h exactly, so the quotient is 2 x0 - 1.
    EXPECT_EQ(mpfr_cmp_ui(mpf_of(*d).get(), 5), 0) << p;
    EXPECT_EQ(mp_get_prec(), p);
  }
  mp_set_prec(200);
  EXPECT_EQ(diff({failing_fn(), PyObj::flt(1.0)}).err(), PyErr::value("boom"));
  EXPECT_EQ(mp_get_prec(), 200u);
  // A point list with one coordinate differentiates at that coordinate.
  auto listed = diff({square_minus_x(), py_list_new({PyObj::flt(0.5)})});
  EXPECT_EQ(mpf_to_f64(*listed), 0.0);
  // The raised precision 2p + 40 must itself be allowed.
  mp_set_prec(kMaxWorkPrec / 2);
  EXPECT_EQ(diff({square_minus_x(), PyObj::flt(1.0)}).err(), err_precision_too_large());
  EXPECT_EQ(mp_get_prec(), kMaxWorkPrec / 2);
}
