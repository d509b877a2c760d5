// Ball arithmetic on big floats: a midpoint with a radius that bounds its
// distance from the exact value. Every operation rounds its midpoint to the
// nearest and grows the radius by what the operands' radii and that rounding
// can move the result, so a computation knows how many of its digits are
// right and can be run again at a higher precision until enough of them are.
// The elementary functions rely on MPFR's correct rounding.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "mp/bigfloat.h"

namespace ko {

// [mid - rad, mid + rad]. mid carries the computation's precision; rad is a
// short number rounded upward, +infinity when nothing is known.
// A default Ball, the holder of a failed evaluation, is NaN: not finite.
struct Ball {
  BigFloat mid{64};
  BigFloat rad{64};
};

// The exact value, or v rounded to p bits with the rounding as radius.
Ball ball_of(const BigFloat& v, uint64_t p);
Ball ball_of_si(long v, uint64_t p);
// A double, exactly (its 53 bits fit in any p of 53 or more).
Ball ball_of_d(double v, uint64_t p);
// A value MPFR rounded to the nearest, with its ternary flag, as the ball
// that holds the exact value: within one unit in its last place.
Ball ball_rounded(BigFloat mid, int ternary);
Ball ball_of_q(const mpq_class& q, uint64_t p);
Ball ball_pi(uint64_t p);
Ball ball_e(uint64_t p);

Ball ball_add(const Ball& a, const Ball& b, uint64_t p);
Ball ball_sub(const Ball& a, const Ball& b, uint64_t p);
Ball ball_neg(Ball a);
Ball ball_mul(const Ball& a, const Ball& b, uint64_t p);
Ball ball_mul_si(const Ball& a, long k, uint64_t p);
Ball ball_div_ui(const Ball& a, unsigned long k, uint64_t p);
// (a * num) / den for a fraction num/den: a product by the exact integer
// num (none when it is 1 or -1, a sign) and a division by the exact integer
// den, so the radius grows only by the two roundings.
Ball ball_scale_q(const Ball& a, const mpq_class& f, uint64_t p);

// Where a ball lies against 0: Zero only for an exact 0 (radius 0); Unknown
// when the ball holds 0 and other values, or is not finite.
enum class BallSign : uint8_t { Negative, Zero, Positive, Unknown };
BallSign ball_sign(const Ball& a);
// Where |a| lies against 1: Inside when every value is in (-1, 1), Outside
// when none is, Unknown otherwise.
enum class BallUnit : uint8_t { Inside, Outside, Unknown };
BallUnit ball_against_one(const Ball& a);

// 1/a; nothing unless ball_sign(a) is Negative or Positive.
std::optional<Ball> ball_recip(const Ball& a, uint64_t p);

// The functions a ball can be taken through. The caller keeps a inside the
// domain (Log: positive; Asin, Acos: Inside); nothing comes back when the
// value cannot be bounded (an argument or result beyond the exponent range,
// a sine of an argument with more than kMaxBallTrigExponent bits before the
// point).
enum class BallFn : uint8_t { Sin, Cos, Atan, Sinh, Cosh, Tanh, Exp, Log, Asin, Acos };
std::optional<Ball> ball_apply(BallFn f, const Ball& a, uint64_t p);
constexpr long kMaxBallTrigExponent = 1L << 16;

bool ball_finite(const Ball& a);
// log2 of rad / (2^-rel_bits * max(|mid|, 2^floor_exp)), rounded up: at most
// 0 when the ball is that tight; nothing for a ball that is not finite.
std::optional<long> ball_excess_bits(const Ball& a, long rel_bits, long floor_exp);

}  // namespace ko
