// A signed fixed-point register of four 64-bit limbs: the series of the
// exp/sin/cos kernels run here at small precisions, with no allocation per
// term. Operations follow the arbitrary-size rules exactly (right shifts floor,
// small divisions truncate the magnitude), so both paths give equal results.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>

namespace ko {

struct Fixed256 {
  uint64_t limb[4] = {0, 0, 0, 0};  // magnitude, least significant first
  bool neg = false;                 // never set for zero

  bool is_zero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
};

// Nothing when |v| needs more than four limbs.
std::optional<Fixed256> fixed256_from_int(const mpz_class& v);
mpz_class fixed256_to_int(const Fixed256& v);
// floor(a * b / 2^s); nothing when the result needs more than four limbs.
std::optional<Fixed256> fixed256_mul_shift(const Fixed256& a, const Fixed256& b, unsigned s);
// a + b; nothing when the magnitude carries out of the register.
std::optional<Fixed256> fixed256_add(const Fixed256& a, const Fixed256& b);
// The magnitude divided by d (d > 0), truncating; the sign is kept.
Fixed256 fixed256_div_small(const Fixed256& a, uint64_t d);
Fixed256 fixed256_neg(const Fixed256& a);

}  // namespace ko
