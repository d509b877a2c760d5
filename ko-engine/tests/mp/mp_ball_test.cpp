// Ball arithmetic: exact operations stay exact, every result holds the value
// at every point of its operands, and a sign or the side of 1 is decided only
// where the whole ball lies.
#include <gtest/gtest.h>

#include <string>

#include "mp/ball.h"

using namespace ko;

namespace {

constexpr uint64_t kWide = 4096;

Ball ball(double mid, double rad, uint64_t p = 64) {
  Ball b = ball_of(BigFloat::from_d(mid, 64), p);
  mpfr_set_d(b.rad.get(), rad, MPFR_RNDU);
  return b;
}

// |v - mid| <= rad, v taken at kWide bits.
bool holds(const Ball& b, const BigFloat& v) {
  BigFloat d(kWide);
  mpfr_sub(d.get(), v.get(), b.mid.get(), MPFR_RNDN);
  return mpfr_cmpabs(d.get(), b.rad.get()) <= 0;
}

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

MpfrFn mpfr_of(BallFn f) {
  switch (f) {
    case BallFn::Sin: return mpfr_sin;
    case BallFn::Cos: return mpfr_cos;
    case BallFn::Atan: return mpfr_atan;
    case BallFn::Sinh: return mpfr_sinh;
    case BallFn::Cosh: return mpfr_cosh;
    case BallFn::Tanh: return mpfr_tanh;
    case BallFn::Exp: return mpfr_exp;
    case BallFn::Log: return mpfr_log;
    case BallFn::Asin: return mpfr_asin;
    case BallFn::Acos: return mpfr_acos;
  }
  return mpfr_sin;
}

}  // namespace

TEST(Ball, ExactOperationsStayExact) {
  const uint64_t p = 64;
  const Ball three = ball_of_si(3, p), four = ball_of_si(4, p);
  for (const Ball& b : {ball_add(three, four, p), ball_sub(three, four, p), ball_mul(three, four, p),
                        ball_mul_si(three, -5, p), ball_div_ui(four, 8, p), ball_neg(three)}) {
    EXPECT_TRUE(mpfr_zero_p(b.rad.get()));
  }
  EXPECT_EQ(mpfr_get_si(ball_mul(three, four, p).mid.get(), MPFR_RNDN), 12);
  // A rounded result carries its rounding, and holds the exact value.
  const Ball third = ball_div_ui(ball_of_si(1, p), 3, p);
  EXPECT_FALSE(mpfr_zero_p(third.rad.get()));
  BigFloat exact(kWide);
  mpfr_set_ui(exact.get(), 1, MPFR_RNDN);
  mpfr_div_ui(exact.get(), exact.get(), 3, MPFR_RNDN);
  EXPECT_TRUE(holds(third, exact));
  const Ball tenth = ball_of_q(mpq_class(1, 10), p);
  mpfr_set_q(exact.get(), mpq_class(1, 10).get_mpq_t(), MPFR_RNDN);
  EXPECT_TRUE(holds(tenth, exact));
  BigFloat pi(kWide);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  EXPECT_TRUE(holds(ball_pi(p), pi));
}

TEST(Ball, FunctionsHoldTheValueAtEveryPointOfTheBall) {
  struct Case {
    BallFn f;
    double mid, rad;
  } cases[] = {
      {BallFn::Sin, 1e6, 1e-10},   {BallFn::Cos, 0.5, 1e-3},      {BallFn::Exp, 700, 1e-20},
      {BallFn::Log, 1e-300, 1e-310}, {BallFn::Asin, 0.999, 1e-6}, {BallFn::Acos, -0.5, 1e-9},
      {BallFn::Atan, 1e10, 1},     {BallFn::Sinh, -30, 1e-12},    {BallFn::Cosh, 4051, 1e-30},
      {BallFn::Tanh, 20, 1e-3},    {BallFn::Exp, -5, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.f)) + " at " + std::to_string(c.mid));
    const Ball x = ball(c.mid, c.rad);
    std::optional<Ball> y = ball_apply(c.f, x, 64);
    ASSERT_TRUE(y);
    for (double side : {-1.0, 0.0, 1.0}) {
      BigFloat at(kWide), v(kWide);
      mpfr_set_d(at.get(), c.rad, MPFR_RNDN);
      mpfr_mul_d(at.get(), at.get(), side, MPFR_RNDN);
      mpfr_add(at.get(), at.get(), x.mid.get(), MPFR_RNDN);
      mpfr_of(c.f)(v.get(), at.get(), MPFR_RNDN);
      EXPECT_TRUE(holds(*y, v)) << side;
    }
  }
  // Products and reciprocals hold the products and reciprocals of the ends.
  const Ball a = ball(3, 0.5), b = ball(-2, 0.25);
  const Ball ab = ball_mul(a, b, 64);
  EXPECT_TRUE(holds(ab, BigFloat::from_d(3.5 * -2.25, 64)));
  EXPECT_TRUE(holds(ab, BigFloat::from_d(2.5 * -1.75, 64)));
  std::optional<Ball> r = ball_recip(b, 64);
  ASSERT_TRUE(r);
  EXPECT_TRUE(holds(*r, BigFloat::from_d(-1 / 1.75, 64)));
  EXPECT_TRUE(holds(*r, BigFloat::from_d(-1 / 2.25, 64)));
}

TEST(Ball, SignsAndTheUnitIntervalAreDecidedOnlyByTheWholeBall) {
  EXPECT_EQ(ball_sign(ball(0, 0)), BallSign::Zero);
  EXPECT_EQ(ball_sign(ball(0, 1e-300)), BallSign::Unknown);
  EXPECT_EQ(ball_sign(ball(1e-20, 1e-21)), BallSign::Positive);
  EXPECT_EQ(ball_sign(ball(-1e-20, 1e-19)), BallSign::Unknown);
  EXPECT_EQ(ball_sign(ball(-5, 1)), BallSign::Negative);
  EXPECT_FALSE(ball_recip(ball(1e-20, 1e-19), 64));
  EXPECT_FALSE(ball_apply(BallFn::Log, ball(1, 2), 64));
  EXPECT_EQ(ball_against_one(ball(0.5, 0.25)), BallUnit::Inside);
  EXPECT_EQ(ball_against_one(ball(1, 0)), BallUnit::Outside);
  EXPECT_EQ(ball_against_one(ball(-1.5, 0.25)), BallUnit::Outside);
  EXPECT_EQ(ball_against_one(ball(0.999, 0.01)), BallUnit::Unknown);
  // A value beyond the exponent range, a sine of an argument too long to
  // reduce: no ball.
  EXPECT_FALSE(ball_apply(BallFn::Exp, ball(1e300, 0), 64));
  BigFloat huge(64);
  mpfr_set_ui_2exp(huge.get(), 1, kMaxBallTrigExponent + 1, MPFR_RNDN);
  EXPECT_FALSE(ball_apply(BallFn::Sin, ball_of(huge, 64), 64));
}

TEST(Ball, ExcessBitsSayHowManyAreMissing) {
  // rad 2^-10 around 1 misses 54 of 64 bits; around 2^-2000 the floor 2^-1100
  // is the scale.
  EXPECT_EQ(ball_excess_bits(ball(1, 0x1p-10), 64, -1100), 55);
  EXPECT_LE(*ball_excess_bits(ball(1, 0x1p-70), 64, -1100), 0);
  EXPECT_LE(*ball_excess_bits(ball(0, 0), 64, -1100), 0);
  Ball tiny = ball_of_si(0, 64);
  mpfr_set_ui_2exp(tiny.rad.get(), 1, -1170, MPFR_RNDU);
  EXPECT_LE(*ball_excess_bits(tiny, 64, -1100), 0);
  mpfr_set_ui_2exp(tiny.rad.get(), 1, -1100, MPFR_RNDU);
  EXPECT_GT(*ball_excess_bits(tiny, 64, -1100), 0);
  Ball unknown = ball(1, 0);
  mpfr_set_inf(unknown.rad.get(), 1);
  EXPECT_FALSE(ball_excess_bits(unknown, 64, -1100));
}
