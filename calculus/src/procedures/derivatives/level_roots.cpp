#include "procedures/derivatives/level_roots.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "py/work_exact.h"
#include "sym/expr.h"
#include "sym/poly.h"
#include "sym/real_roots.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

// The first brackets' bits, doubled while they do not settle the roots,
// up to s's own size.
constexpr uint64_t kFirstBracketBits = 128;
// Bisections of a root of f'' before g's sign there is left undecided.
constexpr int kCriticalSteps = 4000;

uint64_t size_bits(const mpq_class& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

// s_lo = m 2^e <= s < s_hi = (m + 1) 2^e with m of about p bits; nothing
// where s is m 2^e itself (a short significand: the exact road's own).
std::optional<std::pair<mpq_class, mpq_class>> bracket(const mpq_class& s, uint64_t p) {
  const int64_t e = int64_t(mpz_sizeinbase(s.get_num_mpz_t(), 2)) - int64_t(mpz_sizeinbase(s.get_den_mpz_t(), 2)) -
                    int64_t(p);
  mpz_class num = s.get_num(), den = s.get_den();
  if (e < 0) num <<= uint64_t(-e);
  else den <<= uint64_t(e);
  work_count_units(work_int_div_units(p / 64 + 2, limbs_of(den)));
  mpz_class m, r;
  mpz_fdiv_qr(m.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  if (sgn(r) == 0) return std::nullopt;
  auto scaled = [e](const mpz_class& k) {
    mpq_class v(k);
    if (e < 0) mpq_div_2exp(v.get_mpq_t(), v.get_mpq_t(), uint64_t(-e));
    else mpq_mul_2exp(v.get_mpq_t(), v.get_mpq_t(), uint64_t(e));
    return v;
  };
  return std::pair{scaled(m), scaled(m + 1)};
}

// fp - level, as coefficients.
sym::QCoeffs minus_level(const sym::Poly& fp, const mpq_class& level) {
  sym::QCoeffs cs = fp.coeffs;
  cs[0] -= level;
  return cs;
}

// The sign of fp(x) - s: fp at x, short beside s, and one comparison with s.
Result<int> level_sign(const sym::Poly& fp, const mpq_class& s, const mpq_class& x) {
  KO_TRY(mpq_class v, sym::poly_horner(fp.coeffs, x));
  KO_CHECK(work_charge_units(work_ratio_cmp_units(v, s)));
  const int c = cmp(v, s);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const mpq_class& lower_end(const sym::RealRoot& r) { return r.lo; }
const mpq_class& upper_end(const sym::RealRoot& r) { return r.exact ? r.lo : r.hi; }

// The roots of f'' with the square-free part they are compared by.
struct Critical {
  sym::QCoeffs part;
  std::vector<sym::RealRoot> roots;
};

Result<Critical> critical_of(const sym::Poly& fp) {
  Critical out;
  const sym::Poly fpp = sym::poly_diff(fp);
  if (fpp.coeffs.size() < 2) return out;
  KO_TRY(sym::Poly part, sym::poly_sqf_part(fpp));
  out.part = std::move(part.coeffs);
  KO_TRY(out.roots, sym::isolate_real_roots(fpp));
  return out;
}

// Whether a root of f'' lies in [lo, hi].
Result<bool> critical_within(Critical& critical, const mpq_class& lo, const mpq_class& hi) {
  for (sym::RealRoot& t : critical.roots) {
    KO_TRY(int from_lo, sym::real_root_cmp(t, critical.part, lo));
    if (from_lo < 0) continue;
    KO_TRY(int from_hi, sym::real_root_cmp(t, critical.part, hi));
    if (from_hi <= 0) return true;
  }
  return false;
}

// The bands [L_i, U_i], ascending, each holding the i-th roots of fp - s_lo
// and fp - s_hi and no root of f'': f' is strictly monotone on each and
// takes every value between s_lo and s_hi there once. Nothing where the
// counts differ or a band holds a root of f'' or meets the next.
Result<std::optional<std::vector<std::pair<mpq_class, mpq_class>>>> bands_of(const sym::Poly& fp,
                                                                            const mpq_class& s_lo,
                                                                            const mpq_class& s_hi,
                                                                            Critical& critical) {
  using Bands = std::vector<std::pair<mpq_class, mpq_class>>;
  KO_TRY(std::vector<sym::RealRoot> at_lo, sym::isolate_real_roots(sym::poly_from_coeffs(fp.gen, minus_level(fp, s_lo))));
  KO_TRY(std::vector<sym::RealRoot> at_hi, sym::isolate_real_roots(sym::poly_from_coeffs(fp.gen, minus_level(fp, s_hi))));
  if (at_lo.size() != at_hi.size()) return std::optional<Bands>();
  Bands bands;
  for (size_t i = 0; i < at_lo.size(); ++i) {
    mpq_class lo = std::min(lower_end(at_lo[i]), lower_end(at_hi[i]));
    mpq_class hi = std::max(upper_end(at_lo[i]), upper_end(at_hi[i]));
    if (!bands.empty() && bands.back().second >= lo) return std::optional<Bands>();
    KO_TRY(bool critical_inside, critical_within(critical, lo, hi));
    if (critical_inside) return std::optional<Bands>();
    bands.emplace_back(std::move(lo), std::move(hi));
  }
  return std::optional<Bands>(std::move(bands));
}

// A root of g in its band as real_roots_in writes it: a root met exactly as
// its Rational, any other as its nearest double.
Result<PyObj> written_root(sym::RealRoot& root, sym::QSpan g) {
  if (root.exact) return sym::value_from_sym(sym::sym_rational(root.value()));
  KO_TRY(double d, sym::real_root_to_f64(root, g));
  return PyObj::flt(d);
}

// f'' bounded on [u, v]: the sum of its coefficients' sizes times
// max(|u|, |v|) to their powers.
mpq_class second_derivative_bound(const sym::Poly& fp, const mpq_class& u, const mpq_class& v) {
  const sym::Poly fpp = sym::poly_diff(fp);
  const mpq_class reach = std::max(abs(u), abs(v));
  mpq_class bound = 0, power = 1;
  for (const mpq_class& c : fpp.coeffs) {
    bound += abs(c) * power;
    power *= reach;
  }
  return bound;
}

// g's sign at the root t of f'' (in `part`): the sign of g(u) at the lower
// end u of t's interval [u, v], once |g(u)| > M (v - u) with M bounding
// |f''| there, since g moves by at most that between u and t.
Result<std::optional<int>> level_sign_at_critical(const sym::Poly& fp, const mpq_class& s, sym::RealRoot t,
                                                  sym::QSpan part) {
  if (t.exact) {
    KO_TRY(int sign, level_sign(fp, s, t.value()));
    return std::optional<int>(sign);
  }
  const mpq_class bound = second_derivative_bound(fp, t.lo, t.hi);
  for (int step = 0; step < kCriticalSteps; ++step) {
    KO_TRY(mpq_class at_u, sym::poly_horner(fp.coeffs, t.lo));
    KO_CHECK(work_charge_units(work_ratio_add_units(at_u, s)));
    const mpq_class g_u = at_u - s;
    const mpq_class reach = bound * (t.hi - t.lo);
    if (abs(g_u) > reach) return std::optional<int>(sgn(g_u));
    KO_CHECK(work_charge_units(work_ratio_add_units(t.lo, t.hi)));
    const mpq_class mid = (t.lo + t.hi) / 2;
    KO_TRY(int side, sym::real_root_cmp(t, part, mid));
    (void)side;
    if (t.exact) {
      KO_TRY(int sign, level_sign(fp, s, t.value()));
      return std::optional<int>(sign);
    }
  }
  return std::optional<int>();
}

}  // namespace

bool is_long_level(const mpq_class& s) { return size_bits(s) > 2 * kFirstBracketBits; }

Result<std::optional<std::vector<PyObj>>> level_roots_inside(const PyObj& fp_value, const mpq_class& s,
                                                            const mpq_class& A, const mpq_class& B) {
  using Roots = std::optional<std::vector<PyObj>>;
  KO_TRY(sym::Poly fp, sym::poly_coeffs_from_value(fp_value));
  if (fp.has_exprs() || fp.coeffs.size() < 2) return Roots();
  KO_TRY(Critical critical, critical_of(fp));
  std::optional<std::vector<std::pair<mpq_class, mpq_class>>> bands;
  for (uint64_t p = kFirstBracketBits; !bands && p < size_bits(s); p *= 2) {
    std::optional<std::pair<mpq_class, mpq_class>> brackets = bracket(s, p);
    if (!brackets) return Roots();
    KO_TRY(bands, bands_of(fp, brackets->first, brackets->second, critical));
  }
  if (!bands) return Roots();
  // g has one simple root strictly inside each band and is not 0 at its
  // ends, as an isolating interval of g's own.
  const sym::QCoeffs g = minus_level(fp, s);
  std::vector<PyObj> out;
  for (auto& [lo, hi] : *bands) {
    sym::RealRoot root = sym::RealRoot::make_interval(lo, hi);
    KO_TRY(int from_a, sym::real_root_cmp(root, g, A));
    if (from_a <= 0) continue;
    KO_TRY(int from_b, sym::real_root_cmp(root, g, B));
    if (from_b >= 0) continue;
    KO_TRY(PyObj written, written_root(root, g));
    out.push_back(std::move(written));
  }
  return Roots(std::move(out));
}

Result<std::optional<int64_t>> level_count_inside(const PyObj& fp_value, const mpq_class& s, const mpq_class& A,
                                                  const mpq_class& B) {
  using Count = std::optional<int64_t>;
  KO_TRY(sym::Poly fp, sym::poly_coeffs_from_value(fp_value));
  if (fp.has_exprs() || fp.coeffs.size() < 2) return Count();
  KO_TRY(Critical critical, critical_of(fp));
  std::vector<int> signs;
  KO_TRY(int at_a, level_sign(fp, s, A));
  signs.push_back(at_a);
  int64_t count = 0;
  for (sym::RealRoot& t : critical.roots) {
    KO_TRY(int from_a, sym::real_root_cmp(t, critical.part, A));
    if (from_a <= 0) continue;
    KO_TRY(int from_b, sym::real_root_cmp(t, critical.part, B));
    if (from_b >= 0) continue;
    KO_TRY(std::optional<int> sign, level_sign_at_critical(fp, s, t, critical.part));
    if (!sign) return Count();
    if (*sign == 0) ++count;
    signs.push_back(*sign);
  }
  KO_TRY(int at_b, level_sign(fp, s, B));
  signs.push_back(at_b);
  for (size_t i = 1; i < signs.size(); ++i)
    if (signs[i - 1] * signs[i] < 0) ++count;
  return Count(count);
}

Result<bool> rounds_a_level_root(const PyObj& fp_value, const mpq_class& s, double c) {
  if (!std::isfinite(c)) return false;
  KO_TRY(sym::Poly fp, sym::poly_coeffs_from_value(fp_value));
  KO_TRY(mpq_class x, fraction_from_float(c));
  KO_TRY(int at_c, level_sign(fp, s, x));
  if (at_c == 0) return true;
  // The points halfway to the neighbouring doubles; past the largest double
  // the halfway point lies as far out as it does on the other side.
  const double below = std::nextafter(c, -INFINITY), above = std::nextafter(c, INFINITY);
  std::optional<mpq_class> half_down, half_up;
  if (std::isfinite(below)) {
    KO_TRY(mpq_class below_q, fraction_from_float(below));
    half_down = (x - below_q) / 2;
  }
  if (std::isfinite(above)) {
    KO_TRY(mpq_class above_q, fraction_from_float(above));
    half_up = (above_q - x) / 2;
  }
  if (!half_down) half_down = half_up;
  if (!half_up) half_up = half_down;
  KO_TRY(int left, level_sign(fp, s, x - *half_down));
  KO_TRY(int right, level_sign(fp, s, x + *half_up));
  return left * right <= 0;
}

}  // namespace ko::calculus
