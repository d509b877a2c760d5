// What the work budget charges for the engine's costly operations, in steps.
//
// A step is what one runtime operator costs among the work around it, about
// 37 ns here, so the solve's ceiling of 30 million steps is about a second
// of work. An operation that costs more than a step is charged what it
// costs, as measured on this machine (`ko-engine-bench
// --benchmark_filter=WorkCost` prints each operation's time beside its
// charge): a big-float operation by its precision, an elementary function
// by about the square of its precision once past a few hundred bits, a
// double evaluation of an expression by the kinds of its nodes, an exact
// integer or fraction operation by the limbs (64-bit words) of its operands.
// A charge depends only on the operation and the sizes of its operands,
// never on a clock, so a solve counts the same steps on every machine. Up to
// a few hundred bits the big-float charges are the counts the engine has
// always made, so ordinary requests keep their counts and the work at
// thousands of bits pays more.
#pragma once

#include <bit>
#include <cstdint>

namespace ko {

// floor(sqrt(n)) for n below 2^62, bit by bit from the highest one n needs.
constexpr uint64_t work_isqrt(uint64_t n) {
  uint64_t r = 0;
  for (uint64_t bit = uint64_t(1) << (std::bit_width(n) / 2); bit != 0; bit >>= 1)
    if ((r + bit) * (r + bit) <= n) r += bit;
  return r;
}

// ---- Big floats at p bits ----------------------------------------------------------

// An addition, subtraction or comparison.
constexpr uint64_t work_mp_add_steps(uint64_t p) { return 1 + p / 2048; }

// A multiplication: one step, and past a few hundred bits what GMP's
// products cost more, about as the limbs to the power 1.5 (4096 bits about
// 50 steps, 32768 bits about 1100).
constexpr uint64_t work_mp_mul_extra_steps(uint64_t p) {
  const uint64_t limbs = p / 64;
  return limbs * work_isqrt(limbs) / 10;
}
constexpr uint64_t work_mp_mul_steps(uint64_t p) { return 1 + work_mp_mul_extra_steps(p); }

// A product by a number of a limb or two (a double, a small integer), which
// MPFR takes in one pass over the long operand as it takes a sum, and a
// division by a small integer, about three such passes: at 14600 bits 0.3 us
// and 1 us, where a full product takes 10 us.
constexpr uint64_t work_mp_short_mul_steps(uint64_t p) { return work_mp_add_steps(p); }
constexpr uint64_t work_mp_div_small_steps(uint64_t p) { return 3 * work_mp_add_steps(p); }

// A division or a square root, about twice a multiplication.
constexpr uint64_t work_mp_div_steps(uint64_t p) { return 2 * work_mp_mul_steps(p); }

// b^n by repeated squaring, with the reciprocal for n < 0: one step, and
// what its products and its division cost more at p bits (as many products
// as the bits of |n| and its ones call for).
constexpr uint64_t work_mp_int_power_steps(uint64_t p, uint64_t magnitude, bool negative) {
  uint64_t bits = 0, ones = 0;
  for (uint64_t m = magnitude; m != 0; m >>= 1) {
    bits += 1;
    ones += m & 1;
  }
  const uint64_t products = (bits + ones > 2 ? bits + ones - 2 : 1) + (negative ? 2 : 0);
  return 1 + products * work_mp_mul_extra_steps(p);
}

// An elementary function (exp, log, sin, cosh, tanh...) at p bits: some
// dozens of additions at low precision (the base), and past a few thousand
// bits a time that grows with the square of the precision, less for an
// argument of few significant bits q (a double's 53, a point where a
// function is taken): an exponential at 2^15 bits takes about 3.3 ms of an
// argument of all its bits, 1.2 ms of a double.
constexpr uint64_t work_mp_function_base_steps(uint64_t p) { return 20 + p / 4; }
constexpr uint64_t work_mp_function_square_steps(uint64_t p, uint64_t q) {
  return p * ((q < p ? q : p) + p) / 24576;
}
constexpr uint64_t work_mp_function_steps(uint64_t p, uint64_t q) {
  return work_mp_function_base_steps(p) + work_mp_function_square_steps(p, q);
}
constexpr uint64_t work_mp_function_steps(uint64_t p) { return work_mp_function_steps(p, p); }

// A sine or cosine past 8192 bits, which MPFR sums by binary splitting at a
// cost that grows faster than an exponential's: at 16384 bits 1.2 to 1.4
// times one, at 32768 bits 1.7 to 2 times (4.2 to 6.5 ms). Its part that
// grows with the square of the precision is charged that much more.
constexpr uint64_t kWorkTrigSquareFromBits = 8192;
constexpr uint64_t work_mp_trig_square_steps(uint64_t p, uint64_t q) {
  const uint64_t square = work_mp_function_square_steps(p, q);
  return p <= kWorkTrigSquareFromBits ? square : square * (p + 2 * kWorkTrigSquareFromBits) / (3 * kWorkTrigSquareFromBits);
}
constexpr uint64_t work_mp_trig_steps(uint64_t p, uint64_t q) {
  return work_mp_function_base_steps(p) + work_mp_trig_square_steps(p, q);
}

// A function of a tiny argument x = m 2^-E (E > 0, m of q significant
// bits) has a value that is a short number and exact terms of x to many
// bits: 1 - x^2/2 for a cosine, x for a sine, 1 + x + x^2/2 for an
// exponential. Where p passes the bits of those exact terms and stops short
// of the next term, the value lies so close to a rounding boundary that
// MPFR's correctly rounded result takes several rounds of more bits. Each
// shape has its own window, measured here at E of 200 to 1000 and q of 53
// to 200 (`ko-engine-bench --benchmark_filter=TinyArgument`):
// - even (cos, cosh, sec): from 2E + 2q to 4E bits, where a cosine of 2^-531
//   of 53 bits at 1221 bits takes about 100 us, eight times one of all its
//   bits;
// - odd (sin, tan, csc, cot): from 2E + 3q to 4E bits, about three times;
// - exponential: from E + q to 2E and from 2E + 2q to 3E bits, two to five
//   times;
// - the others (sinh, tanh, atan, asin, acos, log) round at once (at 1536
//   bits an inverse sine of 2^-531 or 2^-450, of 53 to 1536 bits, takes 11
//   to 16 us, as of 0.448).
// Outside its window such a function costs what it costs at any argument,
// or less (a cosine of 2^-531 of 110 bits at 1136 bits takes 3.4 us).
// Charged in the window as at p + 5E, p + 3E and p + E/2 bits, which the
// rounds come to within a factor of two or so from E = 250 to 1500; below
// 512 bits the function's own charge covers it.
enum class WorkTinyShape : uint8_t { Even, Odd, Exp, Plain };

constexpr bool work_mp_hard_to_round(uint64_t p, uint64_t e, uint64_t q, WorkTinyShape shape) {
  switch (shape) {
    case WorkTinyShape::Even: return 2 * e + 2 * q < p && p < 4 * e;
    case WorkTinyShape::Odd: return 2 * e + 3 * q < p && p < 4 * e;
    case WorkTinyShape::Exp: return (e + q < p && p < 2 * e) || (2 * e + 2 * q < p && p < 3 * e);
    case WorkTinyShape::Plain: return false;
  }
  return false;
}

constexpr uint64_t work_mp_hard_rounding_extra_steps(uint64_t p, int64_t exponent, uint64_t q, WorkTinyShape shape) {
  if (exponent >= 0 || p < 512) return 0;
  const uint64_t e = uint64_t(-exponent);
  if (!work_mp_hard_to_round(p, e, q, shape)) return 0;
  const uint64_t more = shape == WorkTinyShape::Even ? 5 * e : shape == WorkTinyShape::Odd ? 3 * e : e / 2;
  return work_mp_function_steps(p + more) - work_mp_function_steps(p);
}

// A sine of a tiny argument x = m 2^-E by MPFR, past the precision at which
// x itself is its rounded value (p from 2E on): MPFR takes it as the root of
// 1 - cos^2, which cancels 2E bits, and so takes the cosine at p + 2E bits,
// a cosine of a tiny argument, which costs about two thirds of a function
// there (a sine of a double near 1e-300 at 2117 bits takes 45 to 65 us,
// where one of 0.448 takes 22 us; near 1e-300 at 4165 bits about 100 us,
// whatever its bits, against 70 us; of a product of two such doubles at 4113
// bits 120 to 170 us against 41 us). Charged as two thirds of a function at
// p + 2E bits where that passes the function at p, beside the rounds of the
// windows above, from E = 16 on, below which the guard bits of its first
// round hold the cancellation. A tangent, charged as two functions, costs
// about what the sine does: its cosine rounds at once.
constexpr uint64_t kWorkOddCancelLeastE = 16;
constexpr uint64_t work_mp_odd_tiny_cancel_extra_steps(uint64_t p, int64_t exponent, uint64_t q) {
  if (exponent >= 0) return 0;
  const uint64_t e = uint64_t(-exponent);
  if (e < kWorkOddCancelLeastE || 2 * e > p + 1) return 0;
  const uint64_t cosine = work_mp_function_steps(p + 2 * e, q) * 2 / 3, plain = work_mp_function_steps(p, q);
  return cosine > plain ? cosine - plain : 0;
}

// An odd function (sin, tan, csc, cot) of a tiny argument x = m 2^-E
// whose significand m 3 divides is harder still in its window: the terms
// x^3/3 and x^3/6 then end, the value's bits past p are 0 up to the next
// term, 4E bits in, and MPFR raises its precision a limb or so at a time up
// to there, each round a function at about 4E bits. A tangent of 2^-1000
// of 100 bits at 3062 bits takes some 5 ms so (0.15 ms where 3 does not
// divide m), a sine 1.6 ms; one of 2^-531 at 1536 bits 0.6 ms, of 2^-2000
// at 6000 bits 9.5 ms (`ko-engine-bench --benchmark_filter=TinyArgument`,
// the rows "3 | m"). Charged, past the window's own charge, as a function
// at 4E bits for each limb from p to 4E and half as many again, which
// those come to within a factor of two or so.
constexpr uint64_t work_mp_odd_term_ends_extra_steps(uint64_t p, int64_t exponent, uint64_t q) {
  if (exponent >= 0 || p < 512) return 0;
  const uint64_t e = uint64_t(-exponent);
  if (!work_mp_hard_to_round(p, e, q, WorkTinyShape::Odd)) return 0;
  const uint64_t rounds = (4 * e - p) / 64 + 1;
  return rounds * work_mp_function_steps(4 * e) * 3 / 2;
}

// A sine, cosine or tangent by MPFR of an argument x within 2^-L of a
// multiple n pi/2 (n != 0): MPFR reduces x by 2 pi to a remainder near
// n pi/2 whose L leading bits cancel, so once L passes its guard bits its
// first round fails and it takes the function again at p + L bits, and
// past L = p/2 a sine or a tangent takes several rounds more (a sine goes
// through a cosine and the square root of 1 less its square). The times,
// as so many times an ordinary argument's, at 512 to 8192 bits, for L from
// 16 to p/2 and then from 5p/8 to p:
// - sine near 2k pi (n = 0 mod 4): 1.4 to 3.3, then 4 to 14;
// - sine near (2k + 1) pi (n = 2 mod 4): 1.8 to 5.1, then 7 to 20;
// - sine near +-1 (n odd): 1.7 to 3.3, then 8 to 37;
// - tangent: with n even or +-1 as the sine; with n odd beyond, which
//   MPFR reduces, 3.9 already at L = 64, 10 at p/4, 13 at p/2, then 21
//   to 34;
// - cosine near 0 (n odd): 1.8 to 3.5, then 2.5 to 5.5;
// - cosine near +-1 (n even): once or less, which needs no charge.
// At 8192 bits a sine of 4 pi to all its bits takes 3.3 ms and one of
// pi/2 13 ms, against 0.4 ms of 1.37 pi (`ko-engine-bench
// --benchmark_filter=TrigCancellation`). Past 8192 bits the many rounds
// take less (at 16384 bits a sine of 4 pi to all its bits 3.7 to 5 times,
// of pi/2 14, a tangent of 3 pi/2 16), and from about 23500 bits MPFR sums
// these functions another way, which the cancellation makes no slower.
// Charged, from L = 12 on and below 23552 bits, as a function at p + L
// bits (L counted up to p) that many times: a cosine once; a sine
// (p + 2L)/p times up to L = p/2, then 4, 6 or 10 times (n = 0, 2 mod 4,
// odd); a tangent as a sine but for n odd beyond +-1, (4p + 16L)/p times;
// past 8192 bits those many times by 8192/p, for n even by its square;
// which those come to within a factor of two or so, above rather than
// below.
enum class WorkTrig : uint8_t { Sine, Cosine, Tangent };
constexpr uint64_t kWorkTrigGuardBits = 12;
constexpr uint64_t kWorkTrigRoundsFullBits = 8192;
constexpr uint64_t kWorkTrigSplitBits = 23552;
constexpr uint64_t work_mp_trig_near_extra_steps(uint64_t p, uint64_t lost, WorkTrig f, int64_t n) {
  const bool odd = n % 2 != 0;
  if (lost < kWorkTrigGuardBits || p >= kWorkTrigSplitBits || (f == WorkTrig::Cosine && !odd)) return 0;
  const uint64_t l = lost < p ? lost : p;
  const uint64_t again = work_mp_function_steps(p + l);
  if (f == WorkTrig::Cosine) return again;
  const bool reduced_pole = f == WorkTrig::Tangent && odd && n != 1 && n != -1;
  if (!reduced_pole && 2 * l <= p) return again * (p + 2 * l) / p;
  const uint64_t rounds_times_p = reduced_pole ? 4 * p + 16 * l : (odd ? 10 : n % 4 == 0 ? 4 : 6) * p;
  const uint64_t full = kWorkTrigRoundsFullBits, q = p > full ? p : full;
  const uint64_t shrunk = odd ? rounds_times_p * full / q : rounds_times_p * full / q * full / q;
  return again * shrunk / p;
}

// A sine, cosine or tangent of an argument with E bits before the point
// (E from 50 on): MPFR reduces it by pi at p + E bits, charged as a function
// at that precision beside the function itself.
constexpr int64_t kWorkTrigReductionLeastE = 50;
constexpr uint64_t work_mp_trig_reduction_extra_steps(uint64_t p, int64_t exponent) {
  return exponent < kWorkTrigReductionLeastE ? 0 : work_mp_function_steps(p + uint64_t(exponent));
}

// A logarithm of an argument within 2^-E of 1 (E > 0): its value, about
// a - 1, is 2^-E the size of the sum that MPFR forms it from, which cancels,
// so MPFR takes it again at p + E bits once E passes its guard bits, and the
// guard bits of that round besides (a logarithm of 1 + 2^-531 at 1136 bits
// takes about 45 us, three times one of 1.5; of 1 + x, x near 1e-8 of all
// its bits, at 127 bits some 6 us, three times one of 1.5).
// Charged as a second function at p + E + 128 bits of an argument of q
// bits.
//
// Its value, t - t^2/2 + t^3/3 - ... of t = a - 1, a number of
// q - E significant bits (q the argument's), is moreover hard to round
// where p passes t's own bits and stops short of t^2/2, E bits into the
// value, and where p passes the exact t^2/2 (twice t's bits past E) and
// stops short of t^3/3, 2E bits in: MPFR's rounds then grow half again
// and E more, once more than the cancellation takes (of 1 + 2^-3000 at
// 4215 bits 0.7 ms, at 6000 bits, outside, 0.3 ms; of 1 + 2^-2000 at 3000
// bits 0.5 ms; `ko-engine-bench --benchmark_filter=TinyArgument`).
// Charged in those windows as a third function at (p + E) 3/2 + E bits,
// which those rounds come to within a factor of two or so.
constexpr uint64_t kWorkLogGuardBits = 16;
constexpr uint64_t kWorkLogRoundGuardBits = 128;
constexpr bool work_mp_log_near_one_hard_to_round(uint64_t p, uint64_t e, uint64_t q) {
  const uint64_t t = q > e ? q - e : 1;
  return (t < p && p < e) || (e + 2 * t < p && p < 2 * e);
}
constexpr uint64_t work_mp_log_near_one_extra_steps(uint64_t p, uint64_t e, uint64_t q) {
  if (e < kWorkLogGuardBits) return 0;
  const uint64_t again = work_mp_function_steps(p + e + kWorkLogRoundGuardBits, q);
  if (!work_mp_log_near_one_hard_to_round(p, e, q)) return again;
  return again + work_mp_function_steps((p + e) * 3 / 2 + e, q);
}

// ln Gamma at p bits (MPFR's, of an argument near 1, where it is costliest):
// about 60 us at 128 bits, a millisecond at 1024, 30 ms at 4096 and
// seconds at 16384, growing as p^3.5 past a thousand bits, where it sums
// Stirling's series with Bernoulli numbers of its own.
constexpr uint64_t work_mp_log_gamma_steps(uint64_t p) {
  const uint64_t limbs = p / 64;
  return 2000 + p * p / 64 + limbs * limbs * limbs * work_isqrt(limbs) * 2 / 5;
}

// The slower ones, an inverse trigonometric function, a tangent (a sine and
// a cosine) or a real power (a logarithm and an exponential): twice as much.
constexpr uint64_t kWorkSlowFunctionFactor = 2;
constexpr uint64_t work_mp_slow_function_steps(uint64_t p) { return kWorkSlowFunctionFactor * work_mp_function_steps(p); }
// An inverse sine, cosine or tangent in balls, by MPFR, against an
// exponential: 2.3 times at 128 bits, 2.5 to 4.5 times from 512 to 2048
// (atan of 1.23 at 512 bits 17 us against 3.8, at 2048 64 us against 26),
// 2 times at 4096, and 4.7 to 5.3 times past it (at 8192 bits 0.5 ms
// against 0.11, at 32768 bits 4.8 ms against 0.9): charged so, that a sum
// of thousands of them climbing through the bits stops at the ceiling's
// second.
constexpr uint64_t work_mp_inverse_trig_factor(uint64_t p) {
  return p > 4096 ? 5 : p > 256 ? 3 : kWorkSlowFunctionFactor;
}

// A real power b^y of a base within 2^-E of 1 (E > 0) at p bits, which
// MPFR takes as e^(y log b): past E bits its logarithm cancels as a
// logarithm's does (work_mp_log_near_one_extra_steps; below, the power is
// 1 + y (b - 1) to its last bit and rounds at once: 0.3 us of 1 + 2^-997 at
// 256 bits), and below 3E bits its value, within about 2^-E of 1, takes
// MPFR many rounds of more bits to round, from 512 bits on, where the
// power's own charge no longer covers it (`ko-engine-bench
// --benchmark_filter=TinyArgument`, against 40 to 50 us of a power of 1.5
// at 1068 to 1536 bits: of 1 + 2^-997 of 53 bits, x^(-1/2) takes 0.9 ms at
// 1024 bits, 0.6 ms at 1536 and 0.15 ms at 3000, where it rounds at once,
// x^(1/5) 0.7 ms at 1068 bits, x^(1/3) 0.06 ms; of 1 + 2^-531 at 1536
// bits, 0.05 to 0.14 ms; 1.1 ms of the roots of 1 + x near 1e-300 that
// Green's theorem takes at 1069 bits). Charged in that window as a second
// power at p + 10E bits, which the slow ones come to, and the quickest to
// a twentieth.
constexpr uint64_t kWorkPowerRoundingBitsPerE = 10;
constexpr uint64_t work_mp_power_near_one_extra_steps(uint64_t p, uint64_t e, uint64_t q) {
  if (p <= e) return 0;
  const uint64_t log = work_mp_log_near_one_extra_steps(p, e, q);
  if (e < kWorkLogGuardBits || p < 512 || p >= 3 * e) return log;
  return log + kWorkSlowFunctionFactor * work_mp_function_steps(p + kWorkPowerRoundingBitsPerE * e);
}

// An operator of the runtime (+, -, *, /, **) with a big float (an mpf)
// taking part, beyond the one step every operator counts: its operands
// read, the result made at p + 64 bits and handed back rounded to p bits as
// a number of the runtime (about 100 ns in all at low precision, three
// steps), and past a few hundred bits what the operation itself costs at
// those bits (a product at 4160 bits 1.5 us, a quotient 2.3 us).
constexpr uint64_t kWorkMpfValueSteps = 2;
constexpr uint64_t work_mpf_add_extra_steps(uint64_t d) { return kWorkMpfValueSteps + work_mp_add_steps(d) - 1; }
constexpr uint64_t work_mpf_mul_extra_steps(uint64_t d) { return kWorkMpfValueSteps + work_mp_mul_extra_steps(d); }
constexpr uint64_t work_mpf_div_extra_steps(uint64_t d) { return kWorkMpfValueSteps + work_mp_div_steps(d) - 1; }

// A square root node where an expression is evaluated: charged as an
// elementary function at low precision, where the tree's functions cost
// about as much, and by the precision alone above, which stays above what a
// root costs (a division's charge) at every precision.
constexpr uint64_t work_mp_root_steps(uint64_t p) { return 20 + p / 4; }

// ---- Exact integers and fractions of n limbs ------------------------------------------

// Exact arithmetic (GMP's integers, and fractions of them) is priced in units
// of 1/64 step, about 0.6 ns here, so that the single-limb operations that
// dominate ordinary work are priced in their own size and the sum of many
// of them is charged in whole steps (ExactWork, py/work_exact.h). The
// sizes are limbs, as mpz_size gives them; 0 is a zero or absent number.
constexpr uint64_t kWorkIntUnitsPerStep = 64;
constexpr uint64_t work_int_steps(uint64_t units) { return units / kWorkIntUnitsPerStep; }

// An addition or subtraction: its call and a pass over the longer operand
// (16384 limbs about 8 us).
constexpr uint64_t work_int_add_units(uint64_t limbs) { return 12 + limbs * 3 / 4; }

// A product of la by lb limbs: a short operand of m limbs costs about m units
// per limb of the long one (GMP's schoolbook product, 16 by 16 limbs about
// 0.16 us), and past 25 limbs about 6 sqrt(m) (its Toom products, as m^1.5:
// 1024 by 1024 limbs about 0.1 ms, 4096 by 4096 about 0.7 ms); an
// unbalanced product is the long operand in pieces of the short one's size.
constexpr uint64_t work_int_mul_units(uint64_t la, uint64_t lb) {
  const uint64_t m = la < lb ? la : lb, n = la < lb ? lb : la;
  if (m == 0) return 0;
  return 14 + (m <= 25 ? n * m : 6 * n * work_isqrt(m));
}

// A division with a quotient of q limbs by a divisor of d limbs (exact or
// not): by one limb, a pass of about 5 units a limb (4096 limbs about 9 us);
// by more, a pass over the quotient and about three products of those
// sizes (4096 by 64 limbs about 0.25 ms).
constexpr uint64_t work_int_div_units(uint64_t q, uint64_t d) {
  if (d <= 1) return 14 + 5 * q;
  return 6 * q + 3 * work_int_mul_units(q, d);
}

// The remainder of n limbs by m limbs: a division, whose quotient is not kept.
constexpr uint64_t work_int_rem_units(uint64_t n, uint64_t m) {
  return n < m ? 14 : work_int_div_units(n - m + 1, m);
}

// A greatest common divisor of la and lb limbs: the remainder of the longer
// by the shorter (by a single limb a quicker pass, 4096 limbs about 4 us),
// then, of m limbs each, about 16 m^2 + 150 m units up to
// 25 limbs (Lehmer's steps; one limb about 0.1 us) and fourteen products
// of their size above (1024 limbs about 1.6 ms, 8192 about 32 ms). Its
// reductions end where the gcd is reached: a gcd of g limbs takes about the
// part (m - g + 1) / (m + 1) of that (g = 0 for a short one, the usual case).
constexpr uint64_t work_int_gcd_units(uint64_t la, uint64_t lb, uint64_t g = 0) {
  const uint64_t m = la < lb ? la : lb, n = la < lb ? lb : la;
  if (m == 0) return 14;
  const uint64_t reduce = n == m ? 0 : m == 1 ? 14 + 2 * n : work_int_rem_units(n, m);
  const uint64_t full = m <= 25 ? 100 + 16 * m * m + 150 * m : 64 * m + 14 * work_int_mul_units(m, m);
  return reduce + full / (m + 1) * (m - (g < m ? g : m) + 1);
}

// b^n of a result of r limbs by repeated squaring: about one product of half
// the result's size (a result of 4096 limbs about 0.23 ms), and a call per
// bit of n.
constexpr uint64_t work_int_pow_units(uint64_t result_limbs, uint64_t n) {
  return work_int_mul_units(result_limbs / 2 + 1, result_limbs / 2 + 1) + 14 * uint64_t(std::bit_width(n));
}

// Fractions n/d, reduced, with numerator and denominator of these limbs; a
// denominator of 0 limbs is 1 (an integer), whose operations are the
// integer ones and the fraction's bookkeeping (about 25 ns). A product
// cancels the cross gcds first (a gcd and two divisions by it, almost
// always by a short one, for each denominator), then forms two products; a
// sum works over the gcd of the denominators (three products and an
// addition).
constexpr uint64_t kWorkRatioUnits = 40;
constexpr uint64_t work_ratio_mul_units(uint64_t na, uint64_t da, uint64_t nb, uint64_t db) {
  uint64_t u = kWorkRatioUnits + work_int_mul_units(na, nb) + work_int_mul_units(da, db);
  if (db != 0) u += work_int_gcd_units(na, db) + work_int_div_units(na, 1) + work_int_div_units(db, 1);
  if (da != 0) u += work_int_gcd_units(nb, da) + work_int_div_units(nb, 1) + work_int_div_units(da, 1);
  return u;
}
constexpr uint64_t work_ratio_add_units(uint64_t na, uint64_t da, uint64_t nb, uint64_t db) {
  const uint64_t n = na < nb ? nb : na;
  if (da == 0 && db == 0) return kWorkRatioUnits + work_int_add_units(n);
  const uint64_t d = da < db ? db : da;
  return kWorkRatioUnits + work_int_gcd_units(da, db) + work_int_mul_units(na, db) + work_int_mul_units(nb, da) +
         work_int_mul_units(da, db) + work_int_add_units(n + d);
}

// ---- Big floats by exact integers ------------------------------------------------------

// A big float at p bits multiplied by an exact integer of `limbs` limbs, or
// divided by one: by a single limb the short operations above; by a longer
// one MPFR's integer product or division of the float's limbs by the
// integer's besides (a 70-bit number by 10^200 about 60 ns, at 4096 bits
// about 2 us). A division by a power of two (`limbs` 0) moves an exponent,
// a pass that copies the number.
constexpr uint64_t work_mp_mul_int_steps(uint64_t p, uint64_t limbs) {
  const uint64_t own = p / 64 + 1;
  return work_mp_short_mul_steps(p) + (limbs <= 1 ? 0 : work_int_steps(work_int_mul_units(own, limbs)));
}
constexpr uint64_t work_mp_div_int_steps(uint64_t p, uint64_t limbs) {
  if (limbs == 0) return work_mp_short_mul_steps(p);
  const uint64_t own = p / 64 + 1;
  return work_mp_div_small_steps(p) + (limbs <= 1 ? 0 : work_int_steps(work_int_div_units(own, limbs)));
}

// ---- Canonical symbolic sums and products -------------------------------------------

// Sorting the terms of a sum (or the factors of a product) and merging like
// ones is the comparisons of the terms, node by node: about 4.6 ns a node
// visited, at every size of sum (16 monomials c x^i y^j take 520 visits and
// 2.5 us, 512 take 27,000 and 160 us), and as much where terms agree far
// into their trees, as the coefficients of (x - y + 1)^30 in x do (each
// shares the subtrees of the others, and holds some 2^30 nodes as a tree:
// four of them took 3.8 s to sum). A sum that costs less than a step is in
// the step its caller counts.
constexpr uint64_t kWorkSortNodeUnits = 8;
constexpr uint64_t work_sym_sort_units(uint64_t visits) {
  const uint64_t units = visits < UINT64_MAX / kWorkSortNodeUnits ? visits * kWorkSortNodeUnits : UINT64_MAX;
  return units > kWorkIntUnitsPerStep ? units - kWorkIntUnitsPerStep : 0;
}
// The visits that `steps` steps pay for.
constexpr uint64_t work_sym_sort_nodes_within(uint64_t steps) {
  constexpr uint64_t kMax = UINT64_MAX / 2;
  return steps >= kMax / kWorkIntUnitsPerStep ? kMax : (steps + 1) * kWorkIntUnitsPerStep / kWorkSortNodeUnits;
}

// One product of two words modulo a word prime and the remainder of the
// subtraction beside it: about 6 ns.
constexpr uint64_t kWorkModMulUnits = 10;

// ---- Balls at p bits ---------------------------------------------------------------

// A ball operation is its midpoint's operation and the bookkeeping of its
// radius, some short numbers made and rounded upward: about four steps more.
constexpr uint64_t kWorkBallRadiusSteps = 4;
constexpr uint64_t work_ball_add_steps(uint64_t p) { return kWorkBallRadiusSteps + work_mp_add_steps(p); }
constexpr uint64_t work_ball_mul_steps(uint64_t p) { return kWorkBallRadiusSteps + work_mp_mul_steps(p); }
// A function of a ball is the function at p bits (`function_steps`, slow or
// not) and a bound of its slope, some short numbers more.
constexpr uint64_t kWorkBallSlopeSteps = 20;
// A ball made, its midpoint and radius allocated and set (a constant 0 of a
// jet, a variable's value or slope), about 70 ns; the jet that holds a
// series of them about as much again.
constexpr uint64_t kWorkBallMadeSteps = 2;
// A rational's ball at p bits, beside the ball made: MPFR divides its
// numerator by its denominator, a short division where both fit a limb (1/10
// at 128 bits about 0.1 us, at 4096 bits 0.3 us), a full one at p bits or
// the operands' own size otherwise.
constexpr uint64_t work_ball_of_rational_steps(uint64_t p, uint64_t num_limbs, uint64_t den_limbs) {
  if (num_limbs <= 1 && den_limbs <= 1) return work_mp_div_small_steps(p);
  const uint64_t limbs = num_limbs > den_limbs ? num_limbs : den_limbs;
  return work_mp_div_steps(p > 64 * limbs ? p : 64 * limbs);
}
// A ball multiplied or divided by an exact integer of `limbs` limbs: the
// midpoint's operation and the radius scaled.
constexpr uint64_t work_ball_mul_int_steps(uint64_t p, uint64_t limbs) {
  return kWorkBallRadiusSteps + work_mp_mul_int_steps(p, limbs);
}
constexpr uint64_t work_ball_div_int_steps(uint64_t p, uint64_t limbs) {
  return kWorkBallRadiusSteps + work_mp_div_int_steps(p, limbs);
}

// ---- Loops in double-double arithmetic -----------------------------------------------

// A round of the incomplete gamma function's series (mp/gammainc.cpp: two
// sums, a product and a quotient of double-doubles, about 25 ns) and of its
// continued fraction (Lentz's step: three quotients among ten operations,
// about 110 ns).
constexpr uint64_t kWorkGammaSeriesRoundSteps = 1;
constexpr uint64_t kWorkGammaFractionRoundSteps = 3;

// ---- The tanh-sinh sums (handwritten/calculus/calculus_quad.cpp) ---------------------

// One pair of nodes of the sums at P bits, beside what the integrand's two
// evaluations count: the node and its weight scaled to the interval and
// the two arguments at P + 20 bits, the two values weighted and added into
// the level's sum of 4P + 664 bits, and the loop's own bookkeeping (its
// argument objects, the values handed back, the sizes in doubles), about
// 150 ns (`ko-engine-bench --benchmark_filter=TanhSinh`).
constexpr uint64_t kWorkTanhSinhPairBookkeepingSteps = 4;
constexpr uint64_t work_tanh_sinh_pair_steps(uint64_t P) {
  return 4 * work_mp_mul_steps(P + 20) + 2 * work_mp_add_steps(P + 20) + 2 * work_mp_add_steps(4 * P + 664) +
         kWorkTanhSinhPairBookkeepingSteps;
}

// One node of a list of degree d at P bits, made at w = P + 40 bits: an
// exponential of an argument of all w bits, three quotients, three
// products, some sums and two numbers kept (at 1368 bits about 21 us, at
// 110 bits 2 us; `ko-engine-bench --benchmark_filter=TanhSinhNodeList`).
constexpr uint64_t kWorkTanhSinhNodeKeptSteps = 2;
constexpr uint64_t work_tanh_sinh_node_steps(uint64_t w) {
  return work_mp_function_steps(w) + 3 * work_mp_div_steps(w) + 3 * work_mp_mul_steps(w) + 6 * work_mp_add_steps(w) +
         kWorkTanhSinhNodeKeptSteps;
}

// One call of a function value through a change of variable and a factor
// (hw::shifted_and_scaled) at p bits, beside what the function counts: the
// argument read and formed, the value read, scaled and handed back as a
// new number, about 250 ns at low precision and a pass over the number
// more for each (`ko-engine-bench --benchmark_filter=IntegrandCall`).
constexpr uint64_t kWorkScaledCallSteps = 7;
constexpr uint64_t work_scaled_call_steps(uint64_t p) { return kWorkScaledCallSteps + 4 * work_mp_add_steps(p) - 4; }

// ---- Double evaluation of an expression tree ----------------------------------------

// Units of about 7 ns, the call's own work included: a leaf, or one operand
// of a sum or a product, is one; the other nodes are weighted by what
// computing them costs.
constexpr uint64_t kF64LeafUnits = 1;
constexpr uint64_t kF64SqrtUnits = 3;
constexpr uint64_t kF64IntPowerUnits = 6;
constexpr uint64_t kF64FunctionUnits = 3;  // exp, sin, cosh, log, atan... from the C library
constexpr uint64_t kF64PowerUnits = 10;    // a real power
// The division by q that applies a product's fraction p/q (sym/eval.h),
// beside the product's operand of p and its leaf: a division's latency,
// a few nanoseconds.
constexpr uint64_t kF64DivisionUnits = 1;
// A sine, cosine or tangent of an argument this wide or wider: the C
// library reduces it modulo pi/2 through a long multiple-word product (some
// 400 instructions more than a narrow one, three times its time), and it is
// charged these steps besides the function's units.
constexpr double kF64WideTrigArgument = 0x1p26;
constexpr uint64_t kF64WideTrigSteps = 3;

// One evaluation of `units` units by a walk of the tree: a step for every
// five, and at least one.
constexpr uint64_t work_f64_eval_steps(uint64_t units) { return units < 5 ? 1 : units / 5; }

// One call of a compiled function flattened into a program, in units of
// about 4 ns: the program runs a leaf, a sum's or a product's node in about
// 2 ns, two to three times faster than the walk, and is charged a unit for
// each (as sym_tree_size counts them); but it calls the C library for a
// function or a real power as the walk does, some 16 to 20 ns each in a
// nest, where each waits for the one inside (7 to 13 ns alone on an
// argument in [0.5, 2.5), tanh the slowest; a real power 14). A call is
// charged the greater of a step for every eight nodes and one for the call,
// and a step for every eight units of its time, half a unit a node and
// these units a function or a real power (the call within them): a program
// mostly of functions is charged by their time, and one mostly of sums and
// products (an integer power, x^2 about 12 ns, and a square root, 4 ns,
// among them) or of a few functions among more nodes keeps its charge.
// Nests of twenty functions run at 33 to 40 ns a step, formulas of a few
// functions at 29 to 44, sums and polynomials at 14 to 24, and nests of
// five real powers, reciprocals or functions among sums, charged by their
// nodes as before, at 45 to 50
// (`ko-engine-bench --benchmark_filter=WorkCostF64Program`). A wide
// trigonometric argument charges its reduction besides, as the walk's.
constexpr uint64_t kF64ProgramFunctionUnits = 4;  // abs is a node, a cotangent (sine and cosine) twice this
constexpr uint64_t kF64ProgramPowerUnits = 4;     // a real power, not a square root
constexpr uint64_t work_f64_program_steps(uint64_t nodes, uint64_t timed_half_units) {
  const uint64_t by_nodes = 1 + nodes / 8, by_time = timed_half_units / 16;
  return by_nodes > by_time ? by_nodes : by_time;
}

// One run of a double-double program with its error bound (sym/dd_program.h):
// a sum's or a product's node with its bound takes some 8 to 15 ns, a
// library function in double-double (libqd's exp, sin, log, tanh...) 250 to
// 300 ns, an inverse sine or tangent some 450, and a real power (a logarithm
// and an exponential) 520. Charged a step for every three nodes and the
// call, and kDdFunctionSteps a function, some 30 ns a step
// (`ko-engine-bench --benchmark_filter=WorkCostDdProgramNode`).
constexpr uint64_t kDdFunctionSteps = 9;
constexpr uint64_t work_dd_program_steps(uint64_t nodes, uint64_t functions) {
  return 1 + nodes / 3 + kDdFunctionSteps * functions;
}

}  // namespace ko
