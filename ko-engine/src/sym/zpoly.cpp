#include "sym/zpoly.h"

#include <algorithm>
#include <utility>

#include "py/work_exact.h"

namespace ko::sym::zp {

void strip(ZCoeffs& z) {
  while (!z.empty() && sgn(z.back()) == 0) z.pop_back();
}

Status make_primitive(ZCoeffs& z) {
  ExactWork work;
  mpz_class g;
  for (const mpz_class& c : z) {
    KO_CHECK(work_gcd_into(g, c, work));
    if (g == 1) return {};
  }
  if (sgn(g) == 0) return {};
  const uint64_t gl = limbs_of(g);
  for (mpz_class& c : z) {
    const uint64_t cl = limbs_of(c);
    KO_CHECK(work.charge(work_int_div_units(cl - std::min(cl, gl) + 1, gl)));
    mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  }
  return {};
}

Result<ZCoeffs> primitive_of(std::span<const mpq_class> cs) {
  size_t n = cs.size();
  while (n > 0 && sgn(cs[n - 1]) == 0) --n;
  ZCoeffs z(n);
  if (n == 0) return z;
  ExactWork work;
  mpz_class l = 1;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t dl = den_limbs_of(cs[i]), ll = limbs_of(l);
    if (dl == 0) continue;
    KO_CHECK(work.charge(work_int_gcd_units(ll, dl) + work_int_div_units(dl, 1) + work_int_mul_units(ll, dl)));
    mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), cs[i].get_den_mpz_t());
  }
  mpz_class t;
  const uint64_t ll = limbs_of(l);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t dl = limbs_of(cs[i].get_den()), ql = ll - std::min(ll, dl) + 1;
    KO_CHECK(work.charge(work_int_div_units(ql, dl) + work_int_mul_units(ql, limbs_of(cs[i].get_num()))));
    mpz_divexact(t.get_mpz_t(), l.get_mpz_t(), cs[i].get_den_mpz_t());
    mpz_mul(z[i].get_mpz_t(), t.get_mpz_t(), cs[i].get_num_mpz_t());
  }
  KO_CHECK(make_primitive(z));
  return z;
}

ZCoeffs derivative(const ZCoeffs& z) {
  if (z.size() < 2) return {};
  ZCoeffs d(z.size() - 1);
  uint64_t units = 0;
  for (size_t i = 1; i < z.size(); ++i) units += work_int_mul_units(limbs_of(z[i]), 1);
  work_count_units(units);
  for (size_t i = 1; i < z.size(); ++i) mpz_mul_ui(d[i - 1].get_mpz_t(), z[i].get_mpz_t(), i);
  return d;
}

Result<ZCoeffs> prem(const ZCoeffs& a, const ZCoeffs& b) {
  ZCoeffs r = a;
  size_t db = b.size() - 1;
  const mpz_class& lcb = b[db];
  bool unit = lcb == 1;
  const uint64_t lcl = limbs_of(lcb);
  std::vector<uint64_t> bl(db);
  for (size_t j = 0; j < db; ++j) bl[j] = limbs_of(b[j]);
  ExactWork work;
  mpz_class t;
  for (size_t top = r.size(); top-- > db;) {
    size_t k = top - db;
    // The step's products, by the sizes they start from.
    const uint64_t tl = limbs_of(r[top]);
    uint64_t units = 0;
    if (!unit)
      for (size_t i = 0; i < top; ++i) units += work_int_mul_units(limbs_of(r[i]), lcl);
    for (size_t j = 0; j < db; ++j)
      units += work_int_mul_units(tl, bl[j]) + work_int_add_units(limbs_of(r[k + j]) + lcl + tl + bl[j]);
    KO_CHECK(work.charge(units));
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
// leading coefficient (the image then says nothing). Charged before it
// starts: the reductions of the coefficients, and a product modulo p for
// each pair of coefficients, which bounds the products of the remainders
// (and an inverse, by a power, for each remainder).
Result<long> gcd_degree_mod(const ZCoeffs& a, const ZCoeffs& b, u64 p) {
  uint64_t units = kWorkModMulUnits * (uint64_t(a.size()) * b.size() + a.size() + 130 * b.size());
  for (const ZCoeffs* z : {&a, &b})
    for (const mpz_class& c : *z) units += work_int_div_units(limbs_of(c), 1);
  KO_CHECK(work_charge_units(units));
  auto reduce = [p](const ZCoeffs& z) {
    std::vector<u64> r(z.size());
    for (size_t i = 0; i < z.size(); ++i) r[i] = mpz_fdiv_ui(z[i].get_mpz_t(), p);
    return r;
  };
  std::vector<u64> x = reduce(a), y = reduce(b);
  if (x.back() == 0 || y.back() == 0) return -1L;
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

Result<std::vector<mpq_class>> monic_gcd(ZCoeffs a, ZCoeffs b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (b.empty()) {
    if (a.empty()) return std::vector<mpq_class>{};
  } else {
    // The gcd's degree modulo a prime that keeps both degrees is at least
    // its degree over the rationals: degree 0 there settles the common case
    // of coprime inputs without the remainder sequence.
    if (b.size() > 1) {
      for (u64 p : kGcdPrimes) {
        KO_TRY(long d, gcd_degree_mod(a, b, p));
        if (d == 0) return std::vector<mpq_class>{mpq_class(1)};
        if (d > 0) break;
      }
    }
    while (true) {
      if (b.size() == 1) {
        a.assign(1, mpz_class(1));
        break;
      }
      KO_TRY(ZCoeffs r, prem(a, b));
      a = std::move(b);
      if (r.empty()) break;
      KO_CHECK(make_primitive(r));
      b = std::move(r);
    }
  }
  std::vector<mpq_class> out(a.size());
  const mpz_class& lc = a.back();
  const uint64_t lcl = limbs_of(lc);
  ExactWork work;
  for (size_t i = 0; i < a.size(); ++i) {
    KO_CHECK(work.charge(work_int_gcd_units(limbs_of(a[i]), lcl) + work_int_div_units(limbs_of(a[i]), 1) +
                         work_int_div_units(lcl, 1)));
    out[i] = mpq_class(a[i], lc);
    out[i].canonicalize();
  }
  return out;
}

uint64_t Point::bits() const {
  return mpz_sizeinbase(num_.get_mpz_t(), 2) + mpz_sizeinbase(den_.get_mpz_t(), 2);
}

Result<int> Point::sign_of(const ZCoeffs& z) {
  if (z.empty()) return 0;
  if (sgn(num_) == 0) return sgn(z[0]);
  size_t n = z.size() - 1;
  // den**n * z(num/den) = sum z_i num**i den**(n-i), by Horner's rule in num,
  // with the power of den carried along and raised only where a coefficient
  // needs it: no table of powers, whose memory grows with the square of n.
  acc_ = z[n];
  const bool integral = den_ == 1;
  const uint64_t nl = limbs_of(num_), dl = limbs_of(den_);
  den_power_ = 1;
  size_t power = 0;  // den_power_ is den**power
  ExactWork work;
  for (size_t i = n; i-- > 0;) {
    const uint64_t al = limbs_of(acc_), zl = limbs_of(z[i]);
    uint64_t units = work_int_mul_units(al, nl) + work_int_add_units(al + nl + zl);
    const bool term = !integral && zl != 0;
    if (term) {
      // den**(n - i) from den**power: a product by den, or by a power of it.
      const uint64_t gap = n - i - power, pl = limbs_of(den_power_);
      units += (gap == 1 ? work_int_mul_units(pl, dl)
                         : work_int_pow_units(gap * dl, gap) + work_int_mul_units(pl, gap * dl)) +
               work_int_mul_units(zl, pl + gap * dl);
    }
    KO_CHECK(work.charge(units));
    acc_ *= num_;
    if (integral) {
      acc_ += z[i];
    } else if (term) {
      if (n - i - power == 1) {
        den_power_ *= den_;
      } else {
        mpz_pow_ui(term_.get_mpz_t(), den_.get_mpz_t(), n - i - power);
        den_power_ *= term_;
      }
      power = n - i;
      mpz_mul(term_.get_mpz_t(), z[i].get_mpz_t(), den_power_.get_mpz_t());
      acc_ += term_;
    }
  }
  return sgn(acc_);
}

}  // namespace ko::sym::zp
