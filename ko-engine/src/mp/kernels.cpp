#include "mp/kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "mp/fixed256.h"
#include "mp/mpf.h"

namespace ko {

namespace {

// Terms beyond this many mean the argument was not reduced as expected.
constexpr int kMaxTerms = 400;
constexpr int64_t kMaxFixedExp = int64_t{1} << 28;

int64_t round_half_away_saturating(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

struct ConstEntry {
  uint64_t h;
  FixedConst kind;
  mpz_class v;
};

std::vector<ConstEntry>& const_cache() {
  static thread_local std::vector<ConstEntry> cache;
  return cache;
}

constexpr double kHalfPi = 1.5707963267948966;

// Whether x - n pi/2 takes the wide constant, whose more bits the product
// by a large n leaves right.
bool wide_for(int64_t n) { return n >= (int64_t{1} << 20) || n <= -(int64_t{1} << 20); }

size_t bit_length(const mpz_class& v) { return sgn(v) == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

}  // namespace

std::optional<mpz_class> fixed_from_mpf(const BigFloat& x, int64_t h) {
  if (x.is_nan() || x.is_inf()) return std::nullopt;
  mpz_class m;
  if (x.is_zero()) return m;
  mpfr_exp_t e = mpfr_get_z_2exp(m.get_mpz_t(), x.get());
  int64_t shift = static_cast<int64_t>(e) + h;
  if (shift >= 0) mpz_mul_2exp(m.get_mpz_t(), m.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
  else mpz_tdiv_q_2exp(m.get_mpz_t(), m.get_mpz_t(), static_cast<mp_bitcnt_t>(-shift));
  return m;
}

std::optional<BigFloat> mpf_from_fixed(const mpz_class& s, int64_t a, int64_t k, uint64_t p) {
  BigFloat r(p);
  if (sgn(s) == 0) {
    mpfr_set_zero(r.get(), 1);
    return r;
  }
  int64_t e = k + 64 * static_cast<int64_t>(mpz_size(s.get_mpz_t())) - a;
  if (e > kMaxFixedExp || e < -kMaxFixedExp) return std::nullopt;
  mpfr_set_z_2exp(r.get(), s.get_mpz_t(), static_cast<mpfr_exp_t>(k - a), MPFR_RNDN);
  return r;
}

std::optional<mpz_class> fixed_const(FixedConst kind, uint64_t h) {
  auto& cache = const_cache();
  for (const auto& e : cache)
    if (e.h == h && e.kind == kind) return e.v;
  const uint64_t bits = h + (kind == FixedConst::HalfPiWide ? 96 : 32);
  mp_consts_touch();
  BigFloat c(bits);
  if (kind == FixedConst::Ln2) mpfr_const_log2(c.get(), MPFR_RNDN);
  else mpfr_const_pi(c.get(), MPFR_RNDN);
  auto f = fixed_from_mpf(c, static_cast<int64_t>(bits));
  if (!f) return std::nullopt;
  if (kind != FixedConst::Ln2) mpz_fdiv_q_2exp(f->get_mpz_t(), f->get_mpz_t(), 1);
  if (cache.size() > 63) cache.clear();
  cache.push_back({h, kind, *f});
  return f;
}

size_t fixed_const_cache_size() { return const_cache().size(); }

bool fixed_const_cached(FixedConst kind, uint64_t h) {
  for (const auto& e : const_cache())
    if (e.h == h && e.kind == kind) return true;
  return false;
}

std::optional<mpz_class> mp_reduce_half_pi(const BigFloat& x, bool big, int64_t n, uint64_t w) {
  auto xf = fixed_from_mpf(x, static_cast<int64_t>(w));
  if (!xf) return std::nullopt;
  auto c = fixed_const(big ? FixedConst::HalfPiWide : FixedConst::HalfPi, w);
  if (!c) return std::nullopt;
  mpz_class t;
  mpz_mul_si(t.get_mpz_t(), c->get_mpz_t(), n);
  mpz_fdiv_q_2exp(t.get_mpz_t(), t.get_mpz_t(), big ? 96 : 32);
  mpz_sub(xf->get_mpz_t(), xf->get_mpz_t(), t.get_mpz_t());
  return xf;
}

// ---- Series ----------------------------------------------------------------

std::optional<mpz_class> exp_series_wide(const mpz_class& s, uint64_t h) {
  mpz_class term, sum, t;
  mpz_setbit(term.get_mpz_t(), h);
  sum = term;
  bool ended = false;
  for (unsigned long i = 1; i < kMaxTerms; ++i) {
    mpz_mul(t.get_mpz_t(), term.get_mpz_t(), s.get_mpz_t());
    mpz_fdiv_q_2exp(t.get_mpz_t(), t.get_mpz_t(), h);
    mpz_tdiv_q_ui(term.get_mpz_t(), t.get_mpz_t(), i);
    if (sgn(term) == 0) {
      ended = true;
      break;
    }
    mpz_add(sum.get_mpz_t(), sum.get_mpz_t(), term.get_mpz_t());
  }
  if (!ended) return std::nullopt;
  for (int i = 0; i < 10; ++i) {
    mpz_mul(sum.get_mpz_t(), sum.get_mpz_t(), sum.get_mpz_t());
    mpz_fdiv_q_2exp(sum.get_mpz_t(), sum.get_mpz_t(), h);
  }
  return sum;
}

std::optional<mpz_class> exp_series_fixed256(const mpz_class& s_int, uint64_t h) {
  auto s = fixed256_from_int(s_int);
  if (!s || h >= 256) return std::nullopt;
  Fixed256 term;
  term.limb[h / 64] = uint64_t{1} << (h % 64);
  Fixed256 sum = term;
  const unsigned sh = static_cast<unsigned>(h);
  bool ended = false;
  for (uint64_t i = 1; i < kMaxTerms; ++i) {
    auto t = fixed256_mul_shift(term, *s, sh);
    if (!t) return std::nullopt;
    term = fixed256_div_small(*t, i);
    if (term.is_zero()) {
      ended = true;
      break;
    }
    auto ns = fixed256_add(sum, term);
    if (!ns) return std::nullopt;
    sum = *ns;
  }
  if (!ended) return std::nullopt;
  for (int i = 0; i < 10; ++i) {
    auto sq = fixed256_mul_shift(sum, sum, sh);
    if (!sq) return std::nullopt;
    sum = *sq;
  }
  return fixed256_to_int(sum);
}

std::optional<mpz_class> trig_series_wide(const mpz_class& r, uint64_t w, bool cosine) {
  mpz_class r2, term, sum, t;
  mpz_mul(r2.get_mpz_t(), r.get_mpz_t(), r.get_mpz_t());
  mpz_fdiv_q_2exp(r2.get_mpz_t(), r2.get_mpz_t(), w);
  if (cosine) mpz_setbit(term.get_mpz_t(), w);
  else term = r;
  sum = term;
  for (unsigned long k = 1; k < kMaxTerms; ++k) {
    const unsigned long div = cosine ? (2 * k - 1) * (2 * k) : (2 * k) * (2 * k + 1);
    mpz_mul(t.get_mpz_t(), term.get_mpz_t(), r2.get_mpz_t());
    mpz_fdiv_q_2exp(t.get_mpz_t(), t.get_mpz_t(), w);
    mpz_tdiv_q_ui(term.get_mpz_t(), t.get_mpz_t(), div);
    mpz_neg(term.get_mpz_t(), term.get_mpz_t());
    if (sgn(term) == 0) return sum;
    mpz_add(sum.get_mpz_t(), sum.get_mpz_t(), term.get_mpz_t());
  }
  return std::nullopt;
}

std::optional<mpz_class> trig_series_fixed256(const mpz_class& r_int, uint64_t w, bool cosine) {
  auto r = fixed256_from_int(r_int);
  if (!r || w >= 256) return std::nullopt;
  const unsigned sh = static_cast<unsigned>(w);
  auto r2 = fixed256_mul_shift(*r, *r, sh);
  if (!r2) return std::nullopt;
  Fixed256 term;
  if (cosine) term.limb[w / 64] = uint64_t{1} << (w % 64);
  else term = *r;
  Fixed256 sum = term;
  for (uint64_t k = 1; k < kMaxTerms; ++k) {
    const uint64_t div = cosine ? (2 * k - 1) * (2 * k) : (2 * k) * (2 * k + 1);
    auto t = fixed256_mul_shift(term, *r2, sh);
    if (!t) return std::nullopt;
    term = fixed256_neg(fixed256_div_small(*t, div));
    if (term.is_zero()) return fixed256_to_int(sum);
    auto ns = fixed256_add(sum, term);
    if (!ns) return std::nullopt;
    sum = *ns;
  }
  return std::nullopt;
}

// ---- Exponential -------------------------------------------------------------

std::optional<BigFloat> mp_exp_kernel(const BigFloat& x, uint64_t p) {
  const double xd = mpf_to_f64(x);
  if (p > kMaxSeriesBits || !(std::fabs(xd) < 1e6) || x.is_zero()) return std::nullopt;
  const uint64_t h = p + 48;
  auto xf = fixed_from_mpf(x, static_cast<int64_t>(h));
  if (!xf) return std::nullopt;
  const int64_t k = round_half_away_saturating(xd / 0.6931471805599453);
  auto ln2 = fixed_const(FixedConst::Ln2, h);
  if (!ln2) return std::nullopt;
  // r / 2^h = x - k ln 2, then s / 2^h about r / 1024.
  mpz_class t;
  mpz_mul_si(t.get_mpz_t(), ln2->get_mpz_t(), k);
  mpz_fdiv_q_2exp(t.get_mpz_t(), t.get_mpz_t(), 32);
  mpz_class s = *xf - t;
  mpz_fdiv_q_2exp(s.get_mpz_t(), s.get_mpz_t(), 10);
  std::optional<mpz_class> sum;
  if (p < 203) {
    if (fixed256_from_int(s)) {
      sum = exp_series_fixed256(s, h);
      if (!sum) return std::nullopt;  // a register overflow goes straight to MPFR
    } else {
      sum = exp_series_wide(s, h);
    }
  } else {
    sum = exp_series_wide(s, h);
  }
  if (!sum) return std::nullopt;
  return mpf_from_fixed(*sum, static_cast<int64_t>(h), k, p);
}

BigFloat mp_exp(const BigFloat& x, uint64_t p) {
  if (auto r = mp_exp_kernel(x, p)) return std::move(*r);
  mp_consts_touch();
  BigFloat r(p);
  mpfr_exp(r.get(), x.get(), MPFR_RNDN);
  return r;
}

// ---- Sine and cosine ---------------------------------------------------------

std::optional<BigFloat> mp_sin_cos(const BigFloat& x, uint64_t p, bool cosine) {
  const double xd = mpf_to_f64(x);
  if (p > kMaxSeriesBits || !(std::fabs(xd) < 1e15) || x.is_zero()) return std::nullopt;
  const int64_t n = round_half_away_saturating(xd / kHalfPi);
  const bool big = wide_for(n);
  uint64_t w = p + 64;
  auto r = mp_reduce_half_pi(x, big, n, w);
  if (!r) return std::nullopt;
  size_t b = bit_length(*r);
  if (b + 24 < p + 64) {
    // x lies close to a multiple of pi/2: reduce again with enough bits to
    // keep p + 64 significant ones after the cancellation.
    const uint64_t e = p + 72 - b;
    if (e > 2048) return std::nullopt;
    w = (p + e + 127) / 64 * 64;
    r = mp_reduce_half_pi(x, big, n, w);
    if (!r) return std::nullopt;
    b = bit_length(*r);
    if (b + 24 < p + 64) return std::nullopt;
  }
  const unsigned q = static_cast<unsigned>((static_cast<uint64_t>(n) & 3) + (cosine ? 1 : 0)) % 4;
  const bool use_cos = (q & 1) != 0;
  std::optional<mpz_class> sum;
  if (w < 251 && fixed256_from_int(*r)) sum = trig_series_fixed256(*r, w, use_cos);
  else sum = trig_series_wide(*r, w, use_cos);
  if (!sum) return std::nullopt;
  auto res = mpf_from_fixed(*sum, static_cast<int64_t>(w), 0, p);
  if (!res) return std::nullopt;
  if (q >= 2) mpfr_neg(res->get(), res->get(), MPFR_RNDN);
  return res;
}

bool mp_trig_argument_too_large(const BigFloat& x, uint64_t p) {
  if (!mpfr_regular_p(x.get())) return false;
  return int64_t(mpfr_get_exp(x.get())) > kMaxTrigArgumentBits + 4 * int64_t(std::min<uint64_t>(p, uint64_t(1) << 40));
}

uint64_t mp_bits_near_one(const BigFloat& x) {
  if (!mpfr_regular_p(x.get())) return 0;
  const mpfr_exp_t e = mpfr_get_exp(x.get());
  if (e != 0 && e != 1) return 0;
  // Exact: x and 1 are within a factor of two of each other.
  BigFloat d(mpfr_get_prec(x.get()));
  mpfr_sub_ui(d.get(), x.get(), 1, MPFR_RNDN);
  if (!mpfr_regular_p(d.get()) || mpfr_get_exp(d.get()) > 0) return 0;
  return uint64_t(1 - mpfr_get_exp(d.get()));
}

MpNearHalfPi mp_near_half_pi_multiple(const BigFloat& x, uint64_t p) {
  if (!mpfr_regular_p(x.get()) || mpfr_get_exp(x.get()) < 1) return {};
  const double xd = mpf_to_f64(x);
  if (!(std::fabs(xd) < 1e15)) return {};
  const int64_t n = round_half_away_saturating(xd / kHalfPi);
  // The double tells at once an x farther off than the guard bits reach,
  // within its own rounding and that of n pi/2.
  const double off = std::fabs(xd - double(n) * kHalfPi);
  if (n == 0 || off > std::ldexp(1.0, -int(kWorkTrigGuardBits)) + std::fabs(xd) * 0x1p-50) return {};
  const uint64_t w = p + 64;
  const std::optional<mpz_class> r = mp_reduce_half_pi(x, wide_for(n), n, w);
  if (!r) return {};
  const uint64_t b = bit_length(*r);
  const uint64_t lost = std::min<uint64_t>(w - std::min<uint64_t>(b, w), p);
  if (lost < kWorkTrigGuardBits) return {};
  return {lost, n};
}

uint64_t mp_trig_near_extra_steps(WorkTrig f, const BigFloat& x, uint64_t p) {
  const MpNearHalfPi near = mp_near_half_pi_multiple(x, p);
  return work_mp_trig_near_extra_steps(p, near.lost, f, near.n);
}

bool mp_significand_multiple_of_three(const BigFloat& x) {
  if (!mpfr_regular_p(x.get())) return false;
  // The significand's limbs, left-aligned; 2^64 is 1 modulo 3, so the
  // integer they make is their sum modulo 3, and the zeros below its last
  // bit (a power of two) do not change whether 3 divides it.
  const mpfr_prec_t prec = mpfr_get_prec(x.get());
  const size_t limbs = size_t((prec + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
  const mp_limb_t* d = x.get()->_mpfr_d;
  unsigned long sum = 0;
  for (size_t i = 0; i < limbs; ++i) sum = (sum + d[i] % 3) % 3;
  return sum == 0;
}

namespace {

// f(x) by MPFR, or NaN past the argument bound.
BigFloat mpfr_trig(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), const BigFloat& x, uint64_t p) {
  BigFloat r(p);
  if (mp_trig_argument_too_large(x, p)) return r;
  mp_consts_touch();
  f(r.get(), x.get(), MPFR_RNDN);
  return r;
}

}  // namespace

BigFloat mp_sin(const BigFloat& x, uint64_t p) {
  if (auto r = mp_sin_cos(x, p, false)) return std::move(*r);
  return mpfr_trig(mpfr_sin, x, p);
}

BigFloat mp_cos(const BigFloat& x, uint64_t p) {
  if (auto r = mp_sin_cos(x, p, true)) return std::move(*r);
  return mpfr_trig(mpfr_cos, x, p);
}

BigFloat mp_tan(const BigFloat& x, uint64_t p) { return mpfr_trig(mpfr_tan, x, p); }

}  // namespace ko
