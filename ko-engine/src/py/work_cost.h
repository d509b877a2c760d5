// What the work budget charges for the engine's costly operations, in steps.
//
// A step is what one runtime operator costs among the work around it, about
// 37 ns here, so the solve's ceiling of 30 million steps is about a second
// of work. An operation that costs more than a step is charged what it
// costs, as measured on this machine (`ko-engine-bench
// --benchmark_filter=WorkCost` prints each operation's time beside its
// charge): a big-float operation by its precision, an elementary function
// by about the square of its precision once past a few hundred bits, a
// double evaluation of an expression by the kinds of its nodes. A charge
// depends only on the operation and its precision, never on a clock, so a
// solve counts the same steps on every machine. Up to a few hundred bits the
// big-float charges are the counts the engine has always made, so ordinary
// requests keep their counts and the work at thousands of bits pays more.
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

// The same function of an argument below 1/2 in size, with binary exponent
// e < 0: its value is 1 or the argument itself to about 2|e| bits (cos x =
// 1 - x^2/2, sin x = x - x^3/6, e^x = 1 + x), and at precisions from 2|e|
// to 6|e| bits it lies so close to a rounding boundary that MPFR's correctly
// rounded result takes several times the work (a cosine and a sine of
// 1e-150 at 1200 bits take 170 us, ten times those of 0.5): charged as at
// p + 5|e| bits. Below 512 bits the function's own charge covers it.
constexpr uint64_t work_mp_hard_rounding_extra_steps(uint64_t p, int64_t exponent) {
  if (exponent >= 0 || p < 512) return 0;
  const uint64_t e = uint64_t(-exponent);
  return 2 * e <= p && p <= 6 * e ? work_mp_function_steps(p + 5 * e) - work_mp_function_steps(p) : 0;
}

// The slower ones, an inverse trigonometric function, a tangent (a sine and
// a cosine) or a real power (a logarithm and an exponential): twice as much.
constexpr uint64_t kWorkSlowFunctionFactor = 2;
constexpr uint64_t work_mp_slow_function_steps(uint64_t p) { return kWorkSlowFunctionFactor * work_mp_function_steps(p); }

// A square root node where an expression is evaluated: charged as an
// elementary function at low precision, where the tree's functions cost
// about as much, and by the precision alone above, which stays above what a
// root costs (a division's charge) at every precision.
constexpr uint64_t work_mp_root_steps(uint64_t p) { return 20 + p / 4; }

// ---- Balls at p bits ---------------------------------------------------------------

// A ball operation is its midpoint's operation and the bookkeeping of its
// radius, some short numbers made and rounded upward: about four steps more.
constexpr uint64_t kWorkBallRadiusSteps = 4;
constexpr uint64_t work_ball_add_steps(uint64_t p) { return kWorkBallRadiusSteps + work_mp_add_steps(p); }
constexpr uint64_t work_ball_mul_steps(uint64_t p) { return kWorkBallRadiusSteps + work_mp_mul_steps(p); }
// A function of a ball is the function at p bits (`function_steps`, slow or
// not) and a bound of its slope, some short numbers more.
constexpr uint64_t kWorkBallSlopeSteps = 20;

// ---- Double evaluation of an expression tree ----------------------------------------

// Units of about 7 ns, the call's own work included: a leaf, or one operand
// of a sum or a product, is one; the other nodes are weighted by what
// computing them costs.
constexpr uint64_t kF64LeafUnits = 1;
constexpr uint64_t kF64SqrtUnits = 3;
constexpr uint64_t kF64IntPowerUnits = 6;
constexpr uint64_t kF64FunctionUnits = 3;  // exp, sin, cosh, log, atan... from the C library
constexpr uint64_t kF64PowerUnits = 10;    // a real power

// One evaluation of `units` units by a walk of the tree: a step for every
// five, and at least one.
constexpr uint64_t work_f64_eval_steps(uint64_t units) { return units < 5 ? 1 : units / 5; }

// One call of a compiled function of `nodes` nodes, flattened into a program
// that runs two to three times faster than the walk: a step for every eight
// nodes, and one for the call.
constexpr uint64_t work_f64_program_steps(uint64_t nodes) { return 1 + nodes / 8; }

}  // namespace ko
