// The power builder: exact powers and roots of rationals, nested powers,
// powers of products and of exp, square roots of even powers, and the rules
// for 0, 1, zoo and nan.
#include <cmath>
#include <limits>

#include "py/value.h"
#include "py/work_exact.h"
#include "sym/expr.h"
#include "sym/raw.h"

namespace ko::sym {

namespace {

constexpr uint32_t kTrialFactorLimit = 100000;

// Composite trial factors can never divide what is left once every prime
// below them has been divided out to the full q-th power, so trying only the
// primes gives the same split as trying every integer.
const std::vector<uint32_t>& trial_primes() {
  static const std::vector<uint32_t> primes = [] {
    std::vector<bool> composite(kTrialFactorLimit, false);
    std::vector<uint32_t> out;
    for (uint32_t p = 2; p < kTrialFactorLimit; ++p) {
      if (composite[p]) continue;
      out.push_back(p);
      for (uint64_t m = uint64_t(p) * p; m < kTrialFactorLimit; m += p) composite[m] = true;
    }
    return out;
  }();
  return primes;
}

bool fits_int64_magnitude(const mpz_class& v) {
  // |v| < 2^63
  return mpz_sizeinbase(v.get_mpz_t(), 2) <= 63;
}

// b**p for p >= 0, or nothing when the result would pass kMaxPowerBits.
std::optional<mpz_class> bounded_pow(const mpz_class& b, uint64_t p) {
  mpz_class out;
  if (mpz_cmpabs_ui(b.get_mpz_t(), 1) <= 0 || p == 0) {
    // 0, 1 and -1 stay small whatever the exponent.
    if (p == 0) out = 1;
    else if (sgn(b) == 0) out = 0;
    else out = (sgn(b) < 0 && (p & 1)) ? -1 : 1;
    return out;
  }
  uint64_t bits = mpz_sizeinbase(b.get_mpz_t(), 2);  // 2^(bits-1) <= |b| < 2^bits
  // The result has between (bits-1)*p+1 and bits*p bits.
  if (p > (kMaxPowerBits - 1) / (bits - 1)) return std::nullopt;
  // Counted, not refused: the builders of expressions never fail, and the
  // bound above keeps one power within some milliseconds.
  work_count_units(work_pow_units(b, p));
  mpz_pow_ui(out.get_mpz_t(), b.get_mpz_t(), p);
  if (mpz_sizeinbase(out.get_mpz_t(), 2) > kMaxPowerBits) return std::nullopt;
  return out;
}

// r**k for an integer k with |k| < 2^63, or nothing when too large.
std::optional<mpq_class> bounded_rational_pow(const mpq_class& r, const mpz_class& k) {
  bool invert = sgn(k) < 0;
  mpz_class mag = abs(k);
  uint64_t p = mpz_get_ui(mag.get_mpz_t());
  auto num = bounded_pow(r.get_num(), p);
  if (!num) return std::nullopt;
  auto den = bounded_pow(r.get_den(), p);
  if (!den) return std::nullopt;
  mpq_class out;
  if (invert) {
    // r is nonzero here; the signs move to the new numerator.
    if (sgn(*num) < 0) {
      *num = -*num;
      *den = -*den;
    }
    out.get_num() = std::move(*den);
    out.get_den() = std::move(*num);
  } else {
    out.get_num() = std::move(*num);
    out.get_den() = std::move(*den);
  }
  return out;  // powers of a reduced fraction stay reduced
}

bool is_even_integer(const Expr& e) { return e.is_integer() && mpz_even_p(e.rational().get_num_mpz_t()); }

Expr rational_pow_or_zero_rule(const Expr& b, const Expr& e) {
  if (auto v = sym_rational_pow(b.rational(), e.rational())) return std::move(*v);
  if (b.is_zero()) return sgn(e.rational()) > 0 ? sym_zero() : sym_zoo();
  return Expr();
}

}  // namespace

std::pair<mpz_class, mpz_class> int_root_split(const mpz_class& n, uint32_t q) {
  if (sgn(n) <= 0 || q == 0) return {1, n};
  if (q == 1) return {n, 1};
  if (n == 1) return {1, 1};
  mpz_class rest = n, outside = 1, pq, stripped, power;
  size_t rest_bits = mpz_sizeinbase(rest.get_mpz_t(), 2);
  for (uint32_t p : trial_primes()) {
    if (mpz_cmp_ui(rest.get_mpz_t(), uint64_t(p) * p) < 0) break;
    // Once p**q passes rest no later factor can divide it; stopping here
    // keeps a huge root degree from computing a power of billions of bits.
    double pq_bits = double(q) * std::log2(double(p));
    if (pq_bits >= double(rest_bits) + 1.0) break;
    // p**q can divide rest only when p does: the one-limb test skips the
    // multi-limb power for almost every prime on a large rest.
    if (mpz_divisible_ui_p(rest.get_mpz_t(), p) == 0) continue;
    bool divisible;
    if (pq_bits < 63.0) {
      uint64_t pq_small = 1;
      for (uint32_t i = 0; i < q; ++i) pq_small *= p;
      divisible = mpz_divisible_ui_p(rest.get_mpz_t(), pq_small) != 0;
    } else {
      mpz_ui_pow_ui(pq.get_mpz_t(), p, q);
      divisible = mpz_divisible_p(rest.get_mpz_t(), pq.get_mpz_t()) != 0;
    }
    if (!divisible) continue;
    // Dividing by p**q while it divides leaves p**(m mod q) of the m factors
    // p; taking them out at once keeps 2**262144 from a quadratic loop.
    mp_bitcnt_t m = mpz_remove(stripped.get_mpz_t(), rest.get_mpz_t(), mpz_class(p).get_mpz_t());
    mpz_ui_pow_ui(power.get_mpz_t(), p, m / q);
    outside *= power;
    mpz_ui_pow_ui(power.get_mpz_t(), p, m % q);
    rest = stripped * power;
    rest_bits = mpz_sizeinbase(rest.get_mpz_t(), 2);
  }
  // What is left may still be a perfect q-th power (of a factor >= 100000).
  // A root degree at or above its bit length leaves only the root 1.
  if (rest > 1 && q < rest_bits) {
    mpz_class t;
    if (mpz_root(t.get_mpz_t(), rest.get_mpz_t(), q) != 0) {
      outside *= t;
      rest = 1;
    }
  }
  return {outside, rest};
}

std::optional<Expr> sym_rational_pow(const mpq_class& r, const mpq_class& e) {
  const mpz_class& p = e.get_num();
  const mpz_class& q = e.get_den();
  if (q == 1) {
    if (!fits_int64_magnitude(p)) return std::nullopt;
    if (sgn(r) == 0) {
      if (sgn(p) > 0) return sym_zero();
      if (sgn(p) < 0) return sym_zoo();
      return sym_one();
    }
    auto v = bounded_rational_pow(r, p);
    if (!v) return std::nullopt;
    return sym_rational(std::move(*v));
  }

  if (sgn(r) == 0) return sgn(p) > 0 ? sym_zero() : sym_zoo();
  if (sgn(r) < 0) return std::nullopt;
  if (mpz_sizeinbase(q.get_mpz_t(), 2) > 32) return std::nullopt;
  uint32_t qq = static_cast<uint32_t>(mpz_get_ui(q.get_mpz_t()));

  mpz_class k, f;  // p = k*q + f with 1 <= f <= q-1
  mpz_fdiv_qr(k.get_mpz_t(), f.get_mpz_t(), p.get_mpz_t(), q.get_mpz_t());
  if (!fits_int64_magnitude(k)) return std::nullopt;
  auto v = bounded_rational_pow(r, k);
  if (!v) return std::nullopt;
  unsigned long ff = mpz_get_ui(f.get_mpz_t());

  auto [a_num, b_num] = int_root_split(r.get_num(), qq);
  auto [a_den, b_den] = int_root_split(r.get_den(), qq);
  mpz_class an_f, ad_f;
  mpz_pow_ui(an_f.get_mpz_t(), a_num.get_mpz_t(), ff);
  mpz_pow_ui(ad_f.get_mpz_t(), a_den.get_mpz_t(), ff);
  mpq_class c = *v * mpq_class(an_f, ad_f);
  c.canonicalize();

  mpq_class fq(f, q);
  fq.canonicalize();
  std::vector<Expr> leftover;
  if (b_num != 1) leftover.push_back(detail::make_pow(sym_integer(b_num), sym_rational(fq)));
  if (b_den != 1) leftover.push_back(detail::make_pow(sym_integer(b_den), sym_rational(mpq_class(-fq))));
  if (leftover.empty()) return sym_rational(std::move(c));
  if (leftover.size() == 1) return sym_scale(c, leftover[0]);
  // The numerator's root stays first, even where the order would put the
  // denominator's base first: (3/2)**(1/2) is 3**(1/2)*2**(-1/2).
  return sym_scale(c, detail::make_list(ExprKind::Mul, std::move(leftover)));
}

Expr sym_canonical_power(Expr b, Expr e) {
  if (b.is(ExprKind::Nan) || e.is(ExprKind::Nan)) return sym_nan();
  if (e.is_zero()) return sym_one();
  if (e.is_one()) return b;
  if (b.is(ExprKind::E)) return sym_apply_func(FuncKind::Exp, std::move(e));
  if (b.is(ExprKind::Zoo)) {
    if (!e.is_rational()) return sym_nan();
    return sgn(e.rational()) > 0 ? sym_zoo() : sym_zero();
  }
  if (b.is_one()) return sym_one();
  if (!e.is_rational()) return detail::make_pow(std::move(b), std::move(e));
  if (b.is_func(FuncKind::Abs) && is_even_integer(e)) return sym_canonical_power(b.arg(), std::move(e));
  if (b.is_pow()) {
    const Expr& a = b.exponent();
    if (ratio_equals(e.rational(), 1, 2) && is_even_integer(a) && sgn(a.rational()) > 0 &&
        !sym_is_constant(b.base())) {
      mpq_class half_a = a.rational() / 2;
      return sym_canonical_power(sym_apply_func(FuncKind::Abs, b.base()), sym_rational(std::move(half_a)));
    }
  } else if (b.is_rational()) {
    if (Expr v = rational_pow_or_zero_rule(b, e)) return v;
  }
  if (!e.is_integer()) return detail::make_pow(std::move(b), std::move(e));

  if (b.is_func(FuncKind::Exp)) return sym_apply_func(FuncKind::Exp, sym_mul2(b.arg(), std::move(e)));
  if (b.is_pow()) return sym_canonical_power(b.base(), sym_mul2(b.exponent(), std::move(e)));
  if (b.is_mul()) {
    std::vector<Expr> parts;
    parts.reserve(b.nargs());
    for (const Expr& f : b.args()) parts.push_back(sym_canonical_power(f, e));
    return sym_canonical_product(std::move(parts));
  }
  return detail::make_pow(std::move(b), std::move(e));
}

Expr sym_sqrt(Expr x) { return sym_canonical_power(std::move(x), sym_half()); }

bool sym_has_oversized_power(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Pow: {
      const Expr& b = e.base();
      const Expr& x = e.exponent();
      if (b.is_rational() && x.is_rational()) {
        const mpq_class& r = b.rational();
        if (mpz_cmpabs_ui(r.get_num_mpz_t(), 1) != 0 || r.get_den() != 1) {
          // The builder leaves a power of a rational unevaluated when its
          // value would pass the size bound (or, for roots, when no exact
          // form exists; those have small exponents and are not counted).
          double bits = double(std::max(mpz_sizeinbase(r.get_num_mpz_t(), 2), mpz_sizeinbase(r.get_den_mpz_t(), 2)));
          double mag = std::fabs(ko::rational_to_double(x.rational()));
          if (bits * (mag + 1.0) > double(kMaxPowerBits)) return true;
        } else if (!fits_int64_magnitude(x.rational().get_num())) {
          return true;
        }
      }
      return sym_has_oversized_power(b) || sym_has_oversized_power(x);
    }
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args())
        if (sym_has_oversized_power(x)) return true;
      return false;
    case ExprKind::Func:
      return sym_has_oversized_power(e.arg());
    default:
      return false;
  }
}

}  // namespace ko::sym
