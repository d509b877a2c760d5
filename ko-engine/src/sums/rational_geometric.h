// The closed form of sum over n >= s of R^n N(n)/D(n): a rational function
// with rational coefficients times a geometric factor with a rational ratio.
//
// The value is gathered in a SumAccumulator as a rational constant, rational
// multiples of even powers of pi (zeta values) and rational multiples of
// logarithms of rationals. Values that need the digamma or Hurwitz zeta
// function at a point with no exact form enter as the exact rational of a
// double's shortest decimal text.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"
#include "sym/poly.h"

namespace ko::sums {

struct SumAccumulator {
  std::vector<std::pair<int64_t, mpq_class>> pi_terms;     // (k, q): q * pi^k, k even, first-arrival order
  std::vector<std::pair<mpq_class, mpq_class>> log_terms;  // (c, x): c * log(x), one entry per x
  mpq_class constant = 0;
};

// One pole rho of N/D with the principal part sum over j of A_j/(n - rho)^j;
// coefficients[j - 1] is A_j and the last one is not 0.
struct SumPole {
  mpq_class location;
  std::vector<mpq_class> coefficients;
};

struct PartialFractions {
  sym::Poly polynomial;  // the polynomial part of N/D
  std::vector<SumPole> poles;
};

enum class SumStatus { Added, Diverges, NoClosedForm };

// Limits of the exact work.
constexpr size_t kMaxSumCoefficients = 25;        // of N and of D
constexpr int64_t kMaxPoleInteger = 100000;       // any integer derived from a pole
constexpr uint64_t kMaxCorrectionPowerBits = 4000000;
constexpr uint64_t kMaxConstantBits = 1000000;

void acc_add_log(SumAccumulator& acc, const mpq_class& x, const mpq_class& c);
// c * zeta(k) for k >= 2: exactly through pi^k for even k, as the exact
// rational of the double zeta value for odd k.
Status acc_add_zeta(SumAccumulator& acc, int64_t k, const mpq_class& c);
Status check_constant_size(const SumAccumulator& acc);

// q as an integer of magnitude at most kMaxPoleInteger; a fraction fails with
// the reason w, a larger integer with "{w} too far".
Result<int64_t> small_integer_or_fail(const mpq_class& q, std::string_view w);

// The first k >= 1 for which r^k passes kMaxCorrectionPowerBits, or
// limit + 1 when none up to limit does; 0 < |r| < 1, so the size grows
// strictly with k. Found from the sizes of r's parts and settled by at most
// a few exact powers.
int64_t first_oversized_power(const mpq_class& r, int64_t limit);

// The coefficients of p(a + t) in t; fails once the work budget is spent.
Result<sym::QCoeffs> poly_shift(sym::QSpan p, const mpq_class& a);
// p(lo), p(lo + 1), ..., p(hi); empty when hi < lo.
Result<std::vector<mpq_class>> poly_values_on_range(sym::QSpan p, int64_t lo, int64_t hi);
std::vector<mpq_class> forward_differences(const std::vector<mpq_class>& v);
mpz_class ratio_floor(const mpq_class& q);

// The polynomial part of N/D and its poles, each with the principal part of
// the remainder at it; D must be a nonzero polynomial.
Result<PartialFractions> partial_fractions(const sym::Poly& n, const sym::Poly& d);

// Adds the sum over n >= s of R^n N(n)/D(n) to acc when it has a closed form.
Result<SumStatus> sum_rational_geometric(SumAccumulator& acc, const mpq_class& r, const sym::Poly& n,
                                         const sym::Poly& d, int64_t s);

}  // namespace ko::sums
