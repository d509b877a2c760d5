#include "mp/fixed256.h"

namespace ko {

namespace {

using u128 = unsigned __int128;

// -1, 0 or 1 comparing magnitudes.
int cmp_mag(const Fixed256& a, const Fixed256& b) {
  for (int i = 3; i >= 0; --i)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

// (hi * 2^64 + lo) / d for hi < d, with the remainder: the quotient fits
// 64 bits, so one hardware division does it where the compiler's 128-bit
// division would call a general routine.
uint64_t div_wide(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
  rem = r;
  return q;
#else
  const u128 cur = (static_cast<u128>(hi) << 64) | lo;
  rem = static_cast<uint64_t>(cur % d);
  return static_cast<uint64_t>(cur / d);
#endif
}

}  // namespace

std::optional<Fixed256> fixed256_from_int(const mpz_class& v) {
  if (mpz_size(v.get_mpz_t()) > 4) return std::nullopt;
  Fixed256 r;
  size_t count = 0;
  mpz_export(r.limb, &count, -1, sizeof(uint64_t), 0, 0, v.get_mpz_t());
  r.neg = sgn(v) < 0;
  return r;
}

mpz_class fixed256_to_int(const Fixed256& v) {
  mpz_class r;
  mpz_import(r.get_mpz_t(), 4, -1, sizeof(uint64_t), 0, 0, v.limb);
  if (v.neg) mpz_neg(r.get_mpz_t(), r.get_mpz_t());
  return r;
}

std::optional<Fixed256> fixed256_mul_shift(const Fixed256& a, const Fixed256& b, unsigned s) {
  uint64_t prod[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // At the kernels' usual precisions the high limbs are zero: the schoolbook
  // product stops at b's top limb (no earlier row has reached prod[i + nb]).
  int nb = 4;
  while (nb > 0 && b.limb[nb - 1] == 0) --nb;
  for (int i = 0; i < 4 && nb > 0; ++i) {
    if (a.limb[i] == 0) continue;
    uint64_t carry = 0;
    for (int j = 0; j < nb; ++j) {
      u128 t = static_cast<u128>(a.limb[i]) * b.limb[j] + prod[i + j] + carry;
      prod[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    prod[i + nb] = carry;
  }
  if (s >= 512) s = 512;
  const unsigned ls = s / 64, bs = s % 64;
  // Bits shifted out decide the floor of a negative product.
  bool dropped = false;
  for (unsigned i = 0; i < ls && i < 8; ++i) dropped |= prod[i] != 0;
  if (bs && ls < 8) dropped |= (prod[ls] & ((uint64_t{1} << bs) - 1)) != 0;
  uint64_t out[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (unsigned i = 0; i + ls < 8; ++i) {
    uint64_t lo = prod[i + ls] >> bs;
    uint64_t hi = (bs && i + ls + 1 < 8) ? prod[i + ls + 1] << (64 - bs) : 0;
    out[i] = lo | hi;
  }
  if (out[4] | out[5] | out[6] | out[7]) return std::nullopt;
  Fixed256 r;
  for (int i = 0; i < 4; ++i) r.limb[i] = out[i];
  const bool neg = a.neg != b.neg && !a.is_zero() && !b.is_zero();
  if (neg && dropped) {
    int i = 0;
    while (i < 4 && ++r.limb[i] == 0) ++i;
    if (i == 4) return std::nullopt;
  }
  r.neg = neg && !r.is_zero();
  return r;
}

std::optional<Fixed256> fixed256_add(const Fixed256& a, const Fixed256& b) {
  Fixed256 r;
  if (a.neg == b.neg) {
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
      u128 t = static_cast<u128>(a.limb[i]) + b.limb[i] + carry;
      r.limb[i] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    if (carry) return std::nullopt;
    r.neg = a.neg && !r.is_zero();
    return r;
  }
  const int c = cmp_mag(a, b);
  if (c == 0) return Fixed256{};
  const Fixed256& big = c > 0 ? a : b;
  const Fixed256& small = c > 0 ? b : a;
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 t = static_cast<u128>(big.limb[i]) - small.limb[i] - borrow;
    r.limb[i] = static_cast<uint64_t>(t);
    borrow = static_cast<uint64_t>(t >> 64) ? 1 : 0;
  }
  r.neg = big.neg;
  return r;
}

Fixed256 fixed256_div_small(const Fixed256& a, uint64_t d) {
  Fixed256 r;
  uint64_t rem = 0;
  for (int i = 3; i >= 0; --i) r.limb[i] = div_wide(rem, a.limb[i], d, rem);
  r.neg = a.neg && !r.is_zero();
  return r;
}

Fixed256 fixed256_neg(const Fixed256& a) {
  Fixed256 r = a;
  r.neg = !a.neg && !a.is_zero();
  return r;
}

}  // namespace ko
