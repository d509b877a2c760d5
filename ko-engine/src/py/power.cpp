// The ** and % operators with Python's results across the number kinds.
// Neither counts a work step for itself, but exact powers and remainders of
// long integers are charged by their limbs before they are formed
// (py/work_exact.h); % hands nothing to the multiprecision or symbolic
// layers (an Mpf is reduced in doubles).
#include "py/power.h"

#include <algorithm>
#include <cmath>

#include "py/arith_support.h"
#include "py/ops.h"
#include "py/work_exact.h"

namespace ko {

namespace {

// An exact power of a fraction is computed only up to this exponent.
constexpr int64_t kMaxRatioExponent = 100000;
// A small base is raised by 64-bit squaring only below this exponent.
constexpr int64_t kMaxSmallExponent = int64_t(1) << 32;

// The size test of an exact power: (bit length of |base| - 1) * n, computed
// without overflow, within the integer bound.
bool power_fits(const mpz_class& base, uint64_t n) {
  uint64_t total;
  return !__builtin_mul_overflow(uint64_t(bit_length(base) - 1), n, &total) && total <= kMaxIntBits;
}

// The charge of base ** n, which power_fits has bounded.
Status charge_power(const mpz_class& base, uint64_t n) { return work_charge_units(work_pow_units(base, n)); }

PyObj int_of_parity(bool odd) { return PyObj::integer(odd ? -1 : 1); }

PyResult pow_doubles(const PyObj& a, const PyObj& b) {
  KO_TRY(double x, py_to_float(a));
  KO_TRY(double y, py_to_float(b));
  return float_pow(x, y);
}

// Two small integers: 64-bit squaring until a product overflows, then the
// exact power starts again with big integers.
PyResult small_int_pow(int64_t a, int64_t n) {
  if (n < 0) {
    if (a == 0) return PyErr::zero_division();
    return float_pow(static_cast<double>(a), static_cast<double>(n));
  }
  if (a == -1) return int_of_parity(n & 1);
  if (a == 0) return PyObj::integer(n == 0 ? 1 : 0);
  if (a == 1) return PyObj::integer(1);
  if (n >= kMaxSmallExponent) return err_int_too_big();
  int64_t r = 1, p = a;
  for (uint64_t e = static_cast<uint64_t>(n);;) {
    if ((e & 1) && __builtin_mul_overflow(r, p, &r)) break;
    e >>= 1;
    if (e == 0) return PyObj::integer(r);
    if (__builtin_mul_overflow(p, p, &p)) break;
  }
  return int_pow(mpz_class(static_cast<long>(a)), static_cast<uint64_t>(n));
}

PyResult ratio_pow_value(const mpq_class& q, int64_t e) {
  KO_TRY(mpq_class r, ratio_pow(q, e));
  return fraction_value(std::move(r));
}

// A Fraction among the operands: an integral exponent keeps the power exact.
PyResult pow_with_fraction(const PyObj& a, const PyObj& b) {
  std::optional<int64_t> e;
  switch (b.kind()) {
    case Kind::Bool: e = b.as_bool() ? 1 : 0; break;
    case Kind::Int: e = b.as_int(); break;
    case Kind::Fraction: {
      const mpq_class& q = fraction_of(b);
      if (mpz_cmp_ui(q.get_den_mpz_t(), 1) != 0) break;
      if (!mpz_fits_slong_p(q.get_num_mpz_t())) return err_int_too_big();
      e = mpz_get_si(q.get_num_mpz_t());
      break;
    }
    default: break;
  }
  const Kind ka = a.kind();
  if (!e) {
    if (is_real_kind(ka)) return pow_doubles(a, b);
    return err_unsupported_operand("**");
  }
  switch (ka) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt:
      if (*e < 0) return ratio_pow_value(*py_to_ratio(a), *e);
      return py_pow(a, PyObj::integer(*e));
    case Kind::Float:
    case Kind::Mpf: return pow_doubles(a, b);
    case Kind::Fraction: return ratio_pow_value(fraction_of(a), *e);
    default: return err_unsupported_operand("**");
  }
}

PyResult pow_rules(const PyObj& a, const PyObj& b) {
  if (auto r = arith_hand_over(a, b, "**")) return std::move(*r);
  if (auto p = py_to_complex_pair(a, b)) {
    KO_TRY(ComplexPair c, complex_pow(p->first, p->second));
    return PyObj::complex(c.first, c.second);
  }
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == Kind::Fraction || kb == Kind::Fraction) return pow_with_fraction(a, b);
  if (is_small_int(ka) && is_small_int(kb)) return small_int_pow(small_int_of(a), small_int_of(b));
  if (auto p = py_to_bigint_pair(a, b)) {
    const mpz_class& x = p->first;
    const mpz_class& n = p->second;
    if (sgn(n) < 0) return pow_doubles(a, b);
    if (sgn(x) == 0) return PyObj::integer(0);
    if (x == 1) return PyObj::integer(1);
    if (x == -1) return int_of_parity(mpz_odd_p(n.get_mpz_t()));
    if (!mpz_fits_ulong_p(n.get_mpz_t())) return err_int_too_big();
    return int_pow(x, mpz_get_ui(n.get_mpz_t()));
  }
  if (!is_double_convertible(ka) || !is_double_convertible(kb)) return err_unsupported_operand("**");
  return pow_doubles(a, b);
}

// (xr + xi i)(yr + yi i) as written out, without special cases.
ComplexPair complex_mul(ComplexPair x, ComplexPair y) {
  return {x.first * y.first - x.second * y.second, x.first * y.second + x.second * y.first};
}

// p ** n for n >= 1 by square-and-multiply from the lowest bit.
ComplexPair complex_powu(ComplexPair p, int n) {
  ComplexPair r{1.0, 0.0};
  for (int mask = 1; mask <= n; mask <<= 1) {
    if (n & mask) r = complex_mul(r, p);
    p = complex_mul(p, p);
  }
  return r;
}

PyResult small_int_mod(int64_t x, int64_t y) {
  if (y == 0) return PyErr::zero_division();
  if (y == -1) return PyObj::integer(0);  // INT64_MIN % -1 would trap
  int64_t r = x % y;
  if (r != 0 && ((r < 0) != (y < 0))) r += y;
  return PyObj::integer(r);
}

PyResult float_mod_value(double x, double y) {
  KO_TRY(double m, float_mod(x, y));
  return PyObj::flt(m);
}

PyResult mod_rules(const PyObj& a, const PyObj& b) {
  const Kind ka = a.kind(), kb = b.kind();
  if (is_small_int(ka) && is_small_int(kb)) return small_int_mod(small_int_of(a), small_int_of(b));
  if (auto p = py_to_bigint_pair(a, b)) {
    if (sgn(p->second) == 0) return PyErr::zero_division();
    const uint64_t la = limbs_of(p->first), lb = limbs_of(p->second);
    KO_CHECK(work_charge_units(work_int_div_units(la - std::min(la, lb) + 1, lb)));
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), p->first.get_mpz_t(), p->second.get_mpz_t());
    return py_int_from_bigint(std::move(r));
  }
  if (auto p = py_to_ratio_pair(a, b)) {
    const mpq_class& x = p->first;
    const mpq_class& y = p->second;
    if (sgn(y) == 0) return PyErr::zero_division();
    const uint64_t n1 = limbs_of(x.get_num()), d1 = limbs_of(x.get_den()), n2 = limbs_of(y.get_num()),
                   d2 = limbs_of(y.get_den());
    KO_CHECK(work_charge_units(work_int_mul_units(n1, d2) + work_int_mul_units(n2, d1) +
                               work_int_div_units(n1 + d2, 1) + work_int_mul_units(d1, d2) +
                               work_int_gcd_units(n2 + d1, d1 + d2)));
    // With x = n1/d1 and y = n2/d2: x - y*floor(x/y) = (n1*d2 mod n2*d1) / (d1*d2),
    // the remainder floored like Python's.
    mpz_class num, div, r;
    mpq_class q;
    mpz_mul(num.get_mpz_t(), x.get_num_mpz_t(), y.get_den_mpz_t());
    mpz_mul(div.get_mpz_t(), y.get_num_mpz_t(), x.get_den_mpz_t());
    mpz_fdiv_r(q.get_num_mpz_t(), num.get_mpz_t(), div.get_mpz_t());
    mpz_mul(q.get_den_mpz_t(), x.get_den_mpz_t(), y.get_den_mpz_t());
    q.canonicalize();
    return fraction_value(std::move(q));
  }
  if (auto p = py_fraction_float_pair(a, b)) return float_mod_value(p->first, p->second);
  if (is_double_convertible(ka) && is_double_convertible(kb)) {
    KO_TRY(double x, py_to_float(a));
    KO_TRY(double y, py_to_float(b));
    return float_mod_value(x, y);
  }
  return err_unsupported_operand("%");
}

}  // namespace

// ---- Kernels -----------------------------------------------------------------

PyResult int_pow(const mpz_class& base, uint64_t n) {
  if (sgn(base) == 0) return PyObj::integer(n == 0 ? 1 : 0);
  if (base == 1) return PyObj::integer(1);
  if (base == -1) return int_of_parity(n & 1);
  if (!power_fits(base, n)) return err_int_too_big();
  KO_CHECK(charge_power(base, n));
  mpz_class r;
  mpz_pow_ui(r.get_mpz_t(), base.get_mpz_t(), n);
  return py_int_from_bigint(std::move(r));
}

Result<mpq_class> ratio_pow(const mpq_class& q, int64_t e) {
  if (e > kMaxRatioExponent || e < -kMaxRatioExponent) return PyErr::unsupported("an exact power beyond 100000");
  const uint64_t n = static_cast<uint64_t>(e < 0 ? -e : e);
  mpz_class num = q.get_num(), den = q.get_den();
  if (e < 0) {
    if (sgn(num) == 0) return PyErr::zero_division();
    mpz_swap(num.get_mpz_t(), den.get_mpz_t());
    if (sgn(den) < 0) {
      mpz_neg(num.get_mpz_t(), num.get_mpz_t());
      mpz_neg(den.get_mpz_t(), den.get_mpz_t());
    }
  }
  // Fraction powers get the integer powers' size bound, so no exponent
  // within the limit can make GMP allocate without end.
  if (!power_fits(num, n) || !power_fits(den, n)) return err_int_too_big();
  KO_CHECK(charge_power(num, n));
  KO_CHECK(charge_power(den, n));
  mpq_class r;  // coprime parts stay coprime: no reduction needed
  mpz_pow_ui(r.get_num_mpz_t(), num.get_mpz_t(), n);
  mpz_pow_ui(r.get_den_mpz_t(), den.get_mpz_t(), n);
  return r;
}

PyResult float_pow(double x, double y) {
  if (y == 0.0) return PyObj::flt(1.0);
  if (std::isnan(x)) return PyObj::flt(x);
  if (std::isnan(y)) return PyObj::flt(x == 1.0 ? 1.0 : y);
  const bool y_finite = std::isfinite(y);
  if (y_finite && y < 0.0 && x == 0.0) return PyErr::zero_division();
  if (y_finite && x < 0.0 && y != std::trunc(y)) {
    KO_TRY(ComplexPair c, complex_pow({x, 0.0}, {y, 0.0}));
    return PyObj::complex(c.first, c.second);
  }
  double r = std::pow(x, y);
  if (std::isinf(r) && std::isfinite(x) && y_finite) return PyErr::overflow();
  return PyObj::flt(r);
}

Result<ComplexPair> complex_pow(ComplexPair a, ComplexPair b) {
  const auto [ar, ai] = a;
  const auto [br, bi] = b;
  ComplexPair r;
  if (bi == 0.0 && br == std::trunc(br) && std::fabs(br) <= 100.0) {
    const int n = static_cast<int>(br);
    if (n >= 1) {
      r = complex_powu(a, n);
    } else {
      ComplexPair q = n == 0 ? ComplexPair{1.0, 0.0} : complex_powu(a, -n);
      KO_TRY(r, complex_div({1.0, 0.0}, q));
    }
  } else if (ar == 0.0 && ai == 0.0) {
    if (bi != 0.0 || br < 0.0) return PyErr::zero_division();
    r = {0.0, 0.0};
  } else {
    const double vabs = std::hypot(ar, ai);
    double len = std::pow(vabs, br);
    const double at = std::atan2(ai, ar);
    double phase = at * br;
    if (bi != 0.0) {
      len /= std::exp(at * bi);
      phase += bi * std::log(vabs);
    }
    r = {len * std::cos(phase), len * std::sin(phase)};
  }
  const bool operands_finite = std::isfinite(ar) && std::isfinite(ai) && std::isfinite(br) && std::isfinite(bi);
  if (operands_finite && !(std::isfinite(r.first) && std::isfinite(r.second))) return PyErr::overflow();
  return r;
}

Result<double> float_mod(double x, double y) {
  if (y == 0.0) return PyErr::zero_division();
  double m = std::fmod(x, y);
  if (m == 0.0) return std::copysign(0.0, y);
  if ((m < 0.0 && y > 0.0) || (m > 0.0 && y < 0.0)) m += y;
  return m;
}

// ---- The operators ---------------------------------------------------------------

PyResult py_pow(const PyObj& a, const PyObj& b) {
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == Kind::Int && kb == Kind::Int) return small_int_pow(a.as_int(), b.as_int());
  if (ka == Kind::Float) {
    if (kb == Kind::Float) return float_pow(a.as_float(), b.as_float());
    if (kb == Kind::Int) return float_pow(a.as_float(), static_cast<double>(b.as_int()));
  } else if (ka == Kind::Int && kb == Kind::Float) {
    return float_pow(static_cast<double>(a.as_int()), b.as_float());
  }
  return pow_rules(a, b);
}

PyResult py_mod(const PyObj& a, const PyObj& b) {
  if (a.is(Kind::Int) && b.is(Kind::Int)) return small_int_mod(a.as_int(), b.as_int());
  if (a.is(Kind::Float) && b.is(Kind::Float)) return float_mod_value(a.as_float(), b.as_float());
  return mod_rules(a, b);
}

}  // namespace ko
