#include "mp/mpf.h"

#include <cmath>
#include <limits>
#include <string>

#include "py/repr.h"
#include "py/unicode.h"

namespace ko {

namespace {

// Frees this thread's MPFR caches (constants, decimal tables) when it ends.
struct MpfrCacheOwner {
  ~MpfrCacheOwner() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }
};

thread_local uint64_t t_work_prec = 53;

}  // namespace

void mp_consts_touch() {
  static thread_local MpfrCacheOwner owner;
  (void)owner;
}

PyObj mpf_obj_new(BigFloat x) { return PyObj::from_heap(Kind::Mpf, new MpfObj(std::move(x))); }

// ---- Working precision -----------------------------------------------------

uint64_t mp_get_prec() { return t_work_prec; }
void mp_set_prec(uint64_t bits) { t_work_prec = bits; }
uint64_t mp_swap_prec(uint64_t bits) {
  uint64_t prev = t_work_prec;
  t_work_prec = bits < 1 ? 1 : bits;
  return prev;
}

uint64_t u64_from_double(double y) {
  if (!(y > 0)) return 0;  // NaN and non-positive values
  double t = std::trunc(y);
  if (t >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(t);
}

PyErr err_precision_too_large() {
  return PyErr::unsupported("a working precision beyond " + std::to_string(kMaxWorkPrec) + " bits");
}

Result<uint64_t> mp_context_enter(std::string_view keyword, const PyObj& v) {
  KO_TRY(double x, py_to_float(v));
  const uint64_t p = mp_get_prec();
  constexpr double kBitsPerDigit = 3.3219280948873626;
  auto dps_bits = [&] {
    uint64_t b = u64_from_double(std::round((std::trunc(x) + 1) * kBitsPerDigit));
    return b < 1 ? uint64_t{1} : b;
  };
  // Wide enough that no sum of two 64-bit counts wraps before the cap check.
  __int128 bits;
  if (keyword == "workprec") {
    bits = u64_from_double(x);
  } else if (keyword == "workdps") {
    bits = dps_bits();
  } else if (keyword == "extradps") {
    bits = static_cast<__int128>(dps_bits()) + p - 3;
  } else {
    bits = static_cast<__int128>(u64_from_double(x)) + p;
  }
  if (bits < 1) bits = 1;
  if (bits > static_cast<__int128>(kMaxWorkPrec)) return err_precision_too_large();
  return mp_swap_prec(static_cast<uint64_t>(bits));
}

// ---- Conversions -------------------------------------------------------------

std::optional<BigFloat> to_bigfloat(const PyObj& v) {
  const uint64_t p = std::max<uint64_t>(mp_get_prec(), 64);
  switch (v.kind()) {
    case Kind::Bool: return BigFloat::from_si(v.as_bool() ? 1 : 0, p);
    case Kind::Int: return BigFloat::from_si(v.as_int(), p);
    case Kind::Float: {
      // A number typed beside its double (0.3) is taken as typed wherever
      // the big floats hold more than the double does.
      const mpq_class* typed = typed_rational_of(v);
      if (!typed || mp_get_prec() <= 53) return BigFloat::from_d(v.as_float(), p);
      BigFloat r(p);
      mpfr_set_q(r.get(), typed->get_mpq_t(), MPFR_RNDN);
      return r;
    }
    case Kind::BigInt: {
      BigFloat r(p);
      mpfr_set_z(r.get(), bigint_of(v).get_mpz_t(), MPFR_RNDN);
      return r;
    }
    case Kind::Fraction: {
      // Numerator and denominator round separately before the division; the
      // double rounding is deliberate and later digits depend on it.
      const mpq_class& q = fraction_of(v);
      BigFloat n(p), d(p);
      mpfr_set_z(n.get(), q.get_num_mpz_t(), MPFR_RNDN);
      mpfr_set_z(d.get(), q.get_den_mpz_t(), MPFR_RNDN);
      mpfr_div(n.get(), n.get(), d.get(), MPFR_RNDN);
      return n;
    }
    case Kind::Mpf: return mpf_of(v);
    default: return std::nullopt;
  }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lower_ascii(s[at + i]) != word[i]) return false;
  return true;
}

}  // namespace

BigFloat mpf_from_decimal(std::string_view text, uint64_t bits) {
  BigFloat r(bits);  // NaN until a number is read
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  if (starts_with_ci(text, i, "inf")) {
    mpfr_set_inf(r.get(), neg ? -1 : 1);
    return r;
  }
  if (starts_with_ci(text, i, "nan")) return r;
  std::string digits;
  size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  digits.append(text.substr(int_start, i - int_start));
  int64_t frac_len = 0;
  if (i < text.size() && text[i] == '.') {
    size_t f = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    digits.append(text.substr(f, i - f));
    frac_len = static_cast<int64_t>(i - f);
  }
  if (digits.empty()) return r;
  // The exponent saturates far beyond the range that decides the result.
  int64_t exp10 = 0;
  if (i < text.size() && lower_ascii(text[i]) == 'e') {
    ++i;
    bool eneg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
    while (i < text.size() && is_digit(text[i])) {
      if (exp10 < (int64_t{1} << 40)) exp10 = exp10 * 10 + (text[i] - '0');
      ++i;
    }
    if (eneg) exp10 = -exp10;
  }
  bool all_zero = digits.find_first_not_of('0') == std::string::npos;
  if (all_zero) {
    mpfr_set_zero(r.get(), neg ? -1 : 1);
    return r;
  }
  if (exp10 > std::numeric_limits<int32_t>::max()) {
    mpfr_set_inf(r.get(), neg ? -1 : 1);
    return r;
  }
  if (exp10 < std::numeric_limits<int32_t>::min()) {
    mpfr_set_zero(r.get(), neg ? -1 : 1);
    return r;
  }
  std::string s;
  s.reserve(digits.size() + 24);
  if (neg) s.push_back('-');
  s += digits;
  s.push_back('e');
  s += std::to_string(exp10 - frac_len);
  mp_consts_touch();
  mpfr_set_str(r.get(), s.c_str(), 10, MPFR_RNDN);
  return r;
}

BigFloat mpf_round_bits(const BigFloat& x, uint64_t b) {
  if (x.is_nan() || x.is_inf() || x.is_zero() || b == 0 || static_cast<uint64_t>(x.prec()) <= b) return x;
  BigFloat cut(b);
  mpfr_set(cut.get(), x.get(), MPFR_RNDN);
  BigFloat r(static_cast<uint64_t>(x.prec()));
  mpfr_set(r.get(), cut.get(), MPFR_RNDN);  // exact: widening
  return r;
}

double mpf_to_f64(const BigFloat& x) {
  if (x.is_nan()) return std::numeric_limits<double>::quiet_NaN();
  if (x.is_inf()) return x.sign_bit() ? -HUGE_VAL : HUGE_VAL;
  if (x.is_zero()) return 0.0;
  long e = 0;
  // d in [0.5, 1) holds the 53-bit rounding; the scaling below may round a
  // second time when the result is subnormal.
  double d = mpfr_get_d_2exp(&e, x.get(), MPFR_RNDN);
  if (e > 1100) return std::copysign(HUGE_VAL, d);
  if (e < -1200) return std::copysign(0.0, d);
  return std::ldexp(d, static_cast<int>(e));
}

PyObj mpf_value(const BigFloat& x) {
  const uint64_t p = mp_get_prec();
  if (p < 54) return PyObj::flt(mpf_to_f64(x));
  if (static_cast<uint64_t>(x.prec()) <= p) return mpf_obj_new(x);
  BigFloat r(p);
  mpfr_set(r.get(), x.get(), MPFR_RNDN);
  return mpf_obj_new(std::move(r));
}

PyObj mpf_value(BigFloat&& x) {
  const uint64_t p = mp_get_prec();
  if (p >= 54 && static_cast<uint64_t>(x.prec()) <= p) return mpf_obj_new(std::move(x));
  return mpf_value(static_cast<const BigFloat&>(x));
}

PyResult mpf_new(const PyObj& x) {
  const uint64_t p = mp_get_prec();
  if (p <= 53) {
    KO_TRY(double d, py_to_float(x));
    return PyObj::flt(d);
  }
  if (x.is(Kind::Str)) {
    BigFloat r = mpf_from_decimal(unicode::trim_white_space(str_of(x)), p);
    if (r.is_nan()) return PyErr::value("cannot create mpf from " + py_repr(x));
    return mpf_value(std::move(r));
  }
  auto b = to_bigfloat(x);
  if (!b) return PyErr::type("cannot create mpf from this value");
  return mpf_value(std::move(*b));
}

}  // namespace ko
