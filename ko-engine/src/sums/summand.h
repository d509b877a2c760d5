// A summand as a finite sum of items ratio^n * rest, ratio an exact rational:
// the geometric factors b^(a n + c) are pulled out of each additive term and
// terms with the same ratio are merged. The closed-form summation and the
// numeric series sum both read these items.
//
// Every refusal of the summation engine is an Unsupported error
// "summation: {reason}" made by summation_error.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sums {

PyErr summation_error(std::string_view reason);

// Bit length of |numerator| plus bit length of the denominator (0 has 0 bits).
uint64_t rational_size(const mpq_class& q);
uint64_t bit_length(const mpz_class& z);

// Bounds of the exact arithmetic (all inclusive maxima).
constexpr size_t kMaxSummandTerms = 64;
constexpr uint64_t kMaxGeometricBaseBits = 256;
constexpr int64_t kMaxExponentSlope = 64;
constexpr int64_t kMaxExponentOffset = 4096;
constexpr int64_t kMaxNestedPower = 64;
constexpr int kMaxNestingDepth = 8;
constexpr uint64_t kMaxItemRatioBits = 16384;
constexpr uint64_t kMaxItemConstantBits = 4000000;
constexpr uint64_t kMaxPowerWork = 4000000;  // size of a base times |exponent|

// q^k exactly; refused from the sizes alone before any multiplication when
// size(q) * |k| passes kMaxPowerWork.
Result<mpq_class> ratio_pow_i64(const mpq_class& q, int64_t k);

bool all_integer_coeffs(std::span<const mpq_class> cs);

// What one factor of a term is: constant * ratio^n, or anything else.
struct FactorAnalysis {
  bool geometric = false;
  mpq_class constant;  // geometric only
  mpq_class ratio;     // geometric only
};
Result<FactorAnalysis> analyse_factor(const sym::Expr& f, std::string_view index, int depth);

struct SumTerm {
  mpq_class ratio;  // never 0; 1 for an item without a geometric factor
  sym::Expr rest;   // the item at n is ratio^n * rest(n)
};

// The items of a summand, one per distinct ratio, in first-seen order.
Result<std::vector<SumTerm>> summation_terms(const sym::Expr& summand, std::string_view index);

}  // namespace ko::sums
