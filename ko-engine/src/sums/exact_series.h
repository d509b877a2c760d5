// Exact sums of many rational terms, such as the finite corrections
// 1 + 1/2^2 + ... + 1/99999^2 of a sum started far from its first pole.
//
// Adding such terms one by one to a reduced rational costs a gcd of ever
// longer numbers per term. Here the terms are combined pairwise in a
// balanced tree whose denominators are kept at the least common multiple,
// and the result is reduced once per block: the same rational at a small
// fraction of the cost.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "py/result.h"

namespace ko::sums {

// One term p/q of a series; q > 0, the fraction need not be reduced.
struct SeriesTerm {
  mpz_class p;
  mpz_class q;
};
using SeriesTermFn = std::function<SeriesTerm(int64_t t)>;

// No bound on the running constant.
constexpr uint64_t kUnboundedSize = UINT64_MAX;

// constant += scale * sum over t = 0 .. count-1 of term(t) * ratio^t, where
// ratio is nullptr for the plain sum. The terms are taken in blocks of
// doubling length; after each block the size of the constant must stay
// within max_bits, else the call fails with summation_error(reason) and the
// constant holds what was added so far.
Status add_exact_series(mpq_class& constant, const mpq_class& scale, int64_t count, const SeriesTermFn& term,
                        const mpq_class* ratio, uint64_t max_bits, std::string_view reason);

}  // namespace ko::sums
