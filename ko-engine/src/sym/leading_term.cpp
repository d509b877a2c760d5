#include "sym/leading_term.h"

#include <algorithm>

namespace ko::sym {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// A prime below 2^63.
constexpr u64 kLeadPrime = 9223372036854775783ull;

u64 mul_mod(u64 a, u64 b) { return u64(u128(a) * b % kLeadPrime); }

u64 pow_mod(u64 a, u64 e) {
  u64 r = 1;
  for (; e; e >>= 1, a = mul_mod(a, a))
    if (e & 1) r = mul_mod(r, a);
  return r;
}

u64 mod_of(const mpz_class& z) { return mpz_fdiv_ui(z.get_mpz_t(), kLeadPrime); }

u64 degree_sum(u64 a, u64 b) { return std::min(a + b, kLeadMaxDegree); }

}  // namespace

Lead lead_constant(const mpq_class& c) {
  if (sgn(c) == 0) return LeadTerm{true, 0, 0};
  const u64 den = mod_of(c.get_den());
  const u64 num = mod_of(c.get_num());
  if (den == 0 || num == 0) return std::nullopt;
  return LeadTerm{false, 0, mul_mod(num, pow_mod(den, kLeadPrime - 2))};
}

Lead lead_generator() { return LeadTerm{false, 1, 1}; }

Lead lead_add(const Lead& a, const Lead& b) {
  if (a && a->zero) return b;
  if (b && b->zero) return a;
  if (!a || !b) return std::nullopt;
  if (a->degree != b->degree) return a->degree > b->degree ? a : b;
  const u64 c = (a->coeff + b->coeff) % kLeadPrime;
  if (c == 0) return std::nullopt;
  return LeadTerm{false, a->degree, c};
}

Lead lead_mul(const Lead& a, const Lead& b) {
  if ((a && a->zero) || (b && b->zero)) return LeadTerm{true, 0, 0};
  if (!a || !b) return std::nullopt;
  return LeadTerm{false, degree_sum(a->degree, b->degree), mul_mod(a->coeff, b->coeff)};
}

Lead lead_pow(const Lead& a, uint64_t k) {
  if (k == 0) return LeadTerm{false, 0, 1};
  if (!a || a->zero) return a;
  const u64 degree = a->degree == 0 ? 0 : (k > kLeadMaxDegree / a->degree ? kLeadMaxDegree : a->degree * k);
  return LeadTerm{false, degree, pow_mod(a->coeff, k)};
}

}  // namespace ko::sym
