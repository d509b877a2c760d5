// Exponential, sine and cosine of big floats up to 1024 bits by fixed-point
// Taylor series: the argument is reduced with cached fixed-point constants
// (ln 2, pi/2), the series summed on integers, and the sum rounded once.
// Cases the series cannot take go to MPFR (exp) or are reported (sin/cos).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "mp/bigfloat.h"
#include "py/work_cost.h"

namespace ko {

// trunc(x * 2^h); 0 for a zero; nothing for NaN and the infinities.
std::optional<mpz_class> fixed_from_mpf(const BigFloat& x, int64_t h);
// S * 2^(k - a) rounded to p bits; nothing when the result's binary exponent
// would lie outside +-2^28.
std::optional<BigFloat> mpf_from_fixed(const mpz_class& s, int64_t a, int64_t k, uint64_t p);

// Cached fixed-point constants of this thread (at most 64 entries).
enum class FixedConst : int { Ln2 = 0, HalfPi = 1, HalfPiWide = 2 };
// ln 2 or pi/2 as an integer with h + 32 fractional bits (h + 96 for
// HalfPiWide); nothing when the constant cannot be formed.
std::optional<mpz_class> fixed_const(FixedConst kind, uint64_t h);
size_t fixed_const_cache_size();
bool fixed_const_cached(FixedConst kind, uint64_t h);

// x - n pi/2 with w fractional bits; the wide constant when `big`.
std::optional<mpz_class> mp_reduce_half_pi(const BigFloat& x, bool big, int64_t n, uint64_t w);

// The most bits the series take; past them exp, sin and cos are MPFR's.
constexpr uint64_t kMaxSeriesBits = 1024;

// e^x at p bits; never fails.
BigFloat mp_exp(const BigFloat& x, uint64_t p);
// sin x (cosine = false) or cos x at p bits, or nothing when the kernel does
// not take the case.
std::optional<BigFloat> mp_sin_cos(const BigFloat& x, uint64_t p, bool cosine);
BigFloat mp_sin(const BigFloat& x, uint64_t p);
BigFloat mp_cos(const BigFloat& x, uint64_t p);
BigFloat mp_tan(const BigFloat& x, uint64_t p);

// The trigonometric functions reduce their argument by a multiple of pi/2,
// which takes pi to as many bits as the argument has before its binary
// point: an argument of 2^(10^18) would need 10^18 bits. Past
// kMaxTrigArgumentBits + 4p of them mp_sin, mp_cos and mp_tan give NaN, the
// value undetermined, as a double sine of an infinity is.
constexpr int64_t kMaxTrigArgumentBits = 4096;
bool mp_trig_argument_too_large(const BigFloat& x, uint64_t p);

// E where x lies within about 2^-E of 1 (|x - 1| has the binary exponent
// 1 - E), for the work of a logarithm there, whose sum cancels; 0 for an x
// not within 1/2 of 1, and for 1 itself, whose logarithm is exact.
uint64_t mp_bits_near_one(const BigFloat& x);
// L where x lies within about 2^-L of a multiple n pi/2, n != 0 (x - n pi/2
// has the binary exponent -L), at most p, once L reaches kWorkTrigGuardBits;
// 0 otherwise, and for an x beyond 1e15, whose reduction is charged by its
// size. With it n: for n odd a sine there is near +-1 and a cosine near 0,
// for n even the other way round.
struct MpNearHalfPi {
  uint64_t lost = 0;
  int64_t n = 0;
};
MpNearHalfPi mp_near_half_pi_multiple(const BigFloat& x, uint64_t p);
// The work MPFR's sine, cosine or tangent of x at p bits takes past that of
// an ordinary argument where x lies near a multiple of pi/2
// (work_mp_trig_near_extra_steps).
uint64_t mp_trig_near_extra_steps(WorkTrig f, const BigFloat& x, uint64_t p);
// Whether 3 divides x's significand (as an odd integer times a power of
// two): a regular x only.
bool mp_significand_multiple_of_three(const BigFloat& x);

// The kernels' stages, exposed for tests.
// e^x from the series alone; nothing where mp_exp would fall back.
std::optional<BigFloat> mp_exp_kernel(const BigFloat& x, uint64_t p);
// The exponential series of s / 2^h followed by ten squarings, on arbitrary
// integers (wide) or in the four-limb register; nothing when not summed.
std::optional<mpz_class> exp_series_wide(const mpz_class& s, uint64_t h);
std::optional<mpz_class> exp_series_fixed256(const mpz_class& s, uint64_t h);
// The sine or cosine series of r / 2^w.
std::optional<mpz_class> trig_series_wide(const mpz_class& r, uint64_t w, bool cosine);
std::optional<mpz_class> trig_series_fixed256(const mpz_class& r, uint64_t w, bool cosine);

}  // namespace ko
