#include "sym/zpoly.h"

#include <algorithm>
#include <utility>

namespace ko::sym::zp {

void strip(ZCoeffs& z) {
  while (!z.empty() && sgn(z.back()) == 0) z.pop_back();
}

void make_primitive(ZCoeffs& z) {
  mpz_class g;
  for (const mpz_class& c : z) {
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    if (g == 1) return;
  }
  if (sgn(g) == 0) return;
  for (mpz_class& c : z) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
}

ZCoeffs primitive_of(std::span<const mpq_class> cs) {
  size_t n = cs.size();
  while (n > 0 && sgn(cs[n - 1]) == 0) --n;
  ZCoeffs z(n);
  if (n == 0) return z;
  mpz_class l = 1;
  for (size_t i = 0; i < n; ++i) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), cs[i].get_den_mpz_t());
  mpz_class t;
  for (size_t i = 0; i < n; ++i) {
    mpz_divexact(t.get_mpz_t(), l.get_mpz_t(), cs[i].get_den_mpz_t());
    mpz_mul(z[i].get_mpz_t(), t.get_mpz_t(), cs[i].get_num_mpz_t());
  }
  make_primitive(z);
  return z;
}

ZCoeffs derivative(const ZCoeffs& z) {
  if (z.size() < 2) return {};
  ZCoeffs d(z.size() - 1);
  for (size_t i = 1; i < z.size(); ++i) mpz_mul_ui(d[i - 1].get_mpz_t(), z[i].get_mpz_t(), i);
  return d;
}

ZCoeffs prem(const ZCoeffs& a, const ZCoeffs& b) {
  ZCoeffs r = a;
  size_t db = b.size() - 1;
  const mpz_class& lcb = b[db];
  bool unit = lcb == 1;
  mpz_class t;
  for (size_t top = r.size(); top-- > db;) {
    size_t k = top - db;
    t = r[top];
    if (!unit)
      for (size_t i = 0; i < top; ++i) r[i] *= lcb;
    for (size_t j = 0; j < db; ++j) mpz_submul(r[k + j].get_mpz_t(), t.get_mpz_t(), b[j].get_mpz_t());
    r[top] = 0;
  }
  strip(r);
  return r;
}

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

u64 mul_mod(u64 a, u64 b, u64 p) { return u64(u128(a) * b % p); }

u64 pow_mod(u64 a, u64 e, u64 p) {
  u64 r = 1;
  for (; e; e >>= 1, a = mul_mod(a, a, p))
    if (e & 1) r = mul_mod(r, a, p);
  return r;
}

// The degree of gcd(a, b) modulo the prime p, or -1 when p divides a
// leading coefficient (the image then says nothing).
long gcd_degree_mod(const ZCoeffs& a, const ZCoeffs& b, u64 p) {
  auto reduce = [p](const ZCoeffs& z) {
    std::vector<u64> r(z.size());
    for (size_t i = 0; i < z.size(); ++i) r[i] = mpz_fdiv_ui(z[i].get_mpz_t(), p);
    return r;
  };
  std::vector<u64> x = reduce(a), y = reduce(b);
  if (x.back() == 0 || y.back() == 0) return -1;
  auto trim = [](std::vector<u64>& v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
  };
  if (x.size() < y.size()) std::swap(x, y);
  while (!y.empty()) {
    u64 inv = pow_mod(y.back(), p - 2, p);
    size_t dy = y.size() - 1;
    while (x.size() >= y.size()) {
      u64 t = mul_mod(x.back(), inv, p);
      size_t k = x.size() - y.size();
      for (size_t j = 0; j < dy; ++j) x[k + j] = (x[k + j] + p - mul_mod(t, y[j], p)) % p;
      x.pop_back();
      trim(x);
    }
    std::swap(x, y);
  }
  return long(x.size()) - 1;
}

// Primes below 2**63 for the coprimality test.
constexpr u64 kGcdPrimes[] = {9223372036854775783ull, 4611686018427387847ull, 2305843009213693951ull};

}  // namespace

std::vector<mpq_class> monic_gcd(ZCoeffs a, ZCoeffs b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (b.empty()) {
    if (a.empty()) return {};
  } else {
    // The gcd's degree modulo a prime that keeps both degrees is at least
    // its degree over the rationals: degree 0 there settles the common case
    // of coprime inputs without the remainder sequence.
    if (b.size() > 1) {
      for (u64 p : kGcdPrimes) {
        long d = gcd_degree_mod(a, b, p);
        if (d == 0) return {mpq_class(1)};
        if (d > 0) break;
      }
    }
    while (true) {
      if (b.size() == 1) {
        a.assign(1, mpz_class(1));
        break;
      }
      ZCoeffs r = prem(a, b);
      a = std::move(b);
      if (r.empty()) break;
      make_primitive(r);
      b = std::move(r);
    }
  }
  std::vector<mpq_class> out(a.size());
  const mpz_class& lc = a.back();
  for (size_t i = 0; i < a.size(); ++i) {
    out[i] = mpq_class(a[i], lc);
    out[i].canonicalize();
  }
  return out;
}

const mpz_class& Point::den_pow(size_t k) {
  if (den_pows_.empty()) den_pows_.emplace_back(1);
  while (den_pows_.size() <= k) den_pows_.push_back(den_pows_.back() * den_);
  return den_pows_[k];
}

uint64_t Point::bits() const {
  return mpz_sizeinbase(num_.get_mpz_t(), 2) + mpz_sizeinbase(den_.get_mpz_t(), 2);
}

int Point::sign_of(const ZCoeffs& z) {
  if (z.empty()) return 0;
  if (sgn(num_) == 0) return sgn(z[0]);
  size_t n = z.size() - 1;
  // den**n * z(num/den) = sum z_i num**i den**(n-i), by Horner's rule in num.
  acc_ = z[n];
  bool integral = den_ == 1;
  for (size_t i = n; i-- > 0;) {
    acc_ *= num_;
    if (integral) {
      acc_ += z[i];
    } else if (sgn(z[i]) != 0) {
      mpz_mul(term_.get_mpz_t(), z[i].get_mpz_t(), den_pow(n - i).get_mpz_t());
      acc_ += term_;
    }
  }
  return sgn(acc_);
}

}  // namespace ko::sym::zp
