#include "sym/poly.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "py/value.h"
#include "py/work_exact.h"
#include "sym/zpoly.h"

namespace ko::sym {

namespace {

uint64_t bits_of(const mpz_class& z) { return sgn(z) == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2); }

uint64_t ceil_log2(uint64_t n) {
  uint64_t b = 0;
  while ((uint64_t(1) << b) < n && b < 63) ++b;
  return b;
}

// Bounds of a coefficient list written as P / L with P integer and L the
// least common multiple of the denominators: bits of L, and bits of the sum
// of |P_i| (which bounds every coefficient of a product with P).
struct SizeBound {
  uint64_t den_bits = 0;
  uint64_t norm_bits = 0;
};

SizeBound size_bound(QSpan cs) {
  SizeBound b;
  if (cs.empty()) return b;
  mpz_class l = 1;
  uint64_t num = 0;
  for (const mpq_class& c : cs) {
    mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    num = std::max(num, bits_of(c.get_num()));
  }
  b.den_bits = bits_of(l);
  b.norm_bits = num + b.den_bits + ceil_log2(cs.size());
  return b;
}

bool result_fits(uint64_t degree, uint64_t coeff_bits) {
  if (degree > kMaxPolyDegree || coeff_bits > kMaxPolyCoeffBits) return false;
  return (degree + 1) * coeff_bits <= kMaxPolyTotalBits;
}

bool all_integral(QSpan cs) {
  for (const mpq_class& c : cs)
    if (c.get_den() != 1) return false;
  return true;
}

// Integers P and their common denominator L with cs = P / L, the work
// charged as it goes.
Result<mpz_class> clear_denominators(QSpan cs, std::vector<mpz_class>& out) {
  ExactWork work;
  mpz_class l = 1;
  for (const mpq_class& c : cs) {
    const uint64_t dl = limbs_of(c.get_den()), ll = limbs_of(l);
    KO_CHECK(work.charge(work_int_gcd_units(ll, dl) + work_int_div_units(dl, 1) + work_int_mul_units(ll, dl)));
    mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  }
  out.resize(cs.size());
  mpz_class t;
  const uint64_t ll = limbs_of(l);
  for (size_t i = 0; i < cs.size(); ++i) {
    const uint64_t dl = limbs_of(cs[i].get_den());
    KO_CHECK(work.charge(work_int_div_units(ll - std::min(ll, dl) + 1, dl) +
                         work_int_mul_units(ll - std::min(ll, dl) + 1, limbs_of(cs[i].get_num()))));
    mpz_divexact(t.get_mpz_t(), l.get_mpz_t(), cs[i].get_den_mpz_t());
    mpz_mul(out[i].get_mpz_t(), t.get_mpz_t(), cs[i].get_num_mpz_t());
  }
  return l;
}

// The product as a plain coefficient list. Products of rationals are formed
// as products of integers over one common denominator, so no fraction is
// reduced until the end. Each row of products (one coefficient of a times
// all of b) is charged by the sizes of its integers before it is formed.
Result<QCoeffs> mul_lists(QSpan a, QSpan b) {
  if (a.empty() || b.empty()) return QCoeffs{};
  std::vector<mpz_class> za, zb;
  mpz_class la = 1, lb = 1;
  bool ints = all_integral(a) && all_integral(b);
  if (ints) {
    za.reserve(a.size());
    zb.reserve(b.size());
    for (const mpq_class& c : a) za.push_back(c.get_num());
    for (const mpq_class& c : b) zb.push_back(c.get_num());
  } else {
    KO_TRY(la, clear_denominators(a, za));
    KO_TRY(lb, clear_denominators(b, zb));
  }
  std::vector<uint64_t> zb_limbs(zb.size());
  for (size_t j = 0; j < zb.size(); ++j) zb_limbs[j] = limbs_of(zb[j]);
  std::vector<mpz_class> zr(a.size() + b.size() - 1);
  ExactWork work;
  for (size_t i = 0; i < za.size(); ++i) {
    if (sgn(za[i]) == 0) continue;
    const uint64_t li = limbs_of(za[i]);
    uint64_t row = 0;
    for (size_t j = 0; j < zb.size(); ++j)
      row += work_int_mul_units(li, zb_limbs[j]) + work_int_add_units(li + zb_limbs[j]);
    KO_CHECK(work.charge(row));
    for (size_t j = 0; j < zb.size(); ++j)
      mpz_addmul(zr[i + j].get_mpz_t(), za[i].get_mpz_t(), zb[j].get_mpz_t());
  }
  QCoeffs out(zr.size());
  mpz_class l = la * lb;
  const uint64_t ll = limbs_of(l);
  for (size_t k = 0; k < zr.size(); ++k) {
    if (!ints) KO_CHECK(work.charge(work_int_gcd_units(limbs_of(zr[k]), ll) + 2 * work_int_div_units(limbs_of(zr[k]), 1)));
    out[k].get_num() = std::move(zr[k]);
    if (!ints) {
      out[k].get_den() = l;
      out[k].canonicalize();
    }
  }
  strip_coeffs(out);
  return out;
}

// The units of a pass over the coefficients that adds to each one.
uint64_t pass_units(QSpan cs) {
  uint64_t u = 0;
  for (const mpq_class& c : cs) u += work_int_add_units(limbs_of(c.get_num()) + den_limbs_of(c));
  return u;
}

// The units of a pass that multiplies or divides each coefficient by a
// short integer, with the gcd of the fraction it makes.
uint64_t scale_pass_units(QSpan cs) {
  uint64_t u = 0;
  for (const mpq_class& c : cs) u += 2 * work_int_div_units(limbs_of(c.get_num()) + den_limbs_of(c), 1);
  return u;
}

Poly with_coeffs(const Poly& like, QCoeffs cs) {
  strip_coeffs(cs);
  return Poly{std::move(cs), like.gen, {}};
}

}  // namespace

PyErr err_poly_too_large() { return PyErr::unsupported("the polynomial is too large"); }

bool poly_product_fits(QSpan a, QSpan b) {
  if (a.empty() || b.empty()) return true;
  SizeBound sa = size_bound(a), sb = size_bound(b);
  uint64_t degree = (a.size() - 1) + (b.size() - 1);
  return result_fits(degree, sa.norm_bits + sb.norm_bits + sa.den_bits + sb.den_bits);
}

bool poly_power_fits(QSpan a, uint64_t n) {
  if (n == 0 || a.empty()) return true;
  if (a.size() == 1 && mpz_cmpabs_ui(a[0].get_num_mpz_t(), 1) == 0 && a[0].get_den() == 1) return true;
  uint64_t deg = a.size() - 1;
  if (deg > 0 && n > kMaxPolyDegree / deg) return false;
  SizeBound s = size_bound(a);
  uint64_t per = s.norm_bits + s.den_bits;
  if (per > 0 && n > kMaxPolyCoeffBits / per) return false;
  return result_fits(deg * n, per * n);
}

Expr poly_gen(std::string_view name) { return sym_symbol(name); }

void strip_coeffs(QCoeffs& cs) {
  while (!cs.empty() && sgn(cs.back()) == 0) cs.pop_back();
}

Poly poly_from_constant(const Expr& gen, const mpq_class& c) {
  Poly p{{}, gen, {}};
  if (sgn(c) != 0) p.coeffs.push_back(c);
  return p;
}

Poly poly_from_coeffs(const Expr& gen, QCoeffs cs) {
  strip_coeffs(cs);
  return Poly{std::move(cs), gen, {}};
}

QCoeffs coeffs_filled(const mpq_class& c, size_t n) { return QCoeffs(n, c); }

Poly poly_add_coeffs(const Poly& p, QSpan cs) {
  work_count_units(pass_units(p.coeffs) + pass_units(cs));
  QCoeffs out(std::max(p.coeffs.size(), cs.size()));
  for (size_t i = 0; i < out.size(); ++i) {
    if (i < p.coeffs.size() && i < cs.size()) out[i] = p.coeffs[i] + cs[i];
    else if (i < p.coeffs.size()) out[i] = p.coeffs[i];
    else out[i] = cs[i];
  }
  return with_coeffs(p, std::move(out));
}

Poly poly_sub_coeffs(const Poly& p, QSpan cs) {
  work_count_units(pass_units(p.coeffs) + pass_units(cs));
  QCoeffs out(std::max(p.coeffs.size(), cs.size()));
  for (size_t i = 0; i < out.size(); ++i) {
    if (i < p.coeffs.size() && i < cs.size()) out[i] = p.coeffs[i] - cs[i];
    else if (i < p.coeffs.size()) out[i] = p.coeffs[i];
    else out[i] = -cs[i];
  }
  return with_coeffs(p, std::move(out));
}

Result<Poly> poly_mul_coeffs(const Poly& p, QSpan cs) {
  KO_TRY(QCoeffs out, mul_lists(p.coeffs, cs));
  return Poly{std::move(out), p.gen, {}};
}

Poly poly_neg(const Poly& p) {
  QCoeffs out(p.coeffs.size());
  for (size_t i = 0; i < out.size(); ++i) mpq_neg(out[i].get_mpq_t(), p.coeffs[i].get_mpq_t());
  return Poly{std::move(out), p.gen, {}};
}

Result<Poly> poly_scale(const Poly& p, const mpq_class& c) {
  if (sgn(c) == 0) return Poly{{}, p.gen, {}};
  QCoeffs out(p.coeffs.size());
  ExactWork work;
  for (size_t i = 0; i < out.size(); ++i) {
    KO_CHECK(work.charge(work_ratio_mul_units(p.coeffs[i], c)));
    out[i] = p.coeffs[i] * c;
  }
  return Poly{std::move(out), p.gen, {}};
}

Result<Poly> poly_pow(const Poly& p, uint32_t n) {
  if (!poly_power_fits(p.coeffs, n)) return err_poly_too_large();
  QCoeffs result{mpq_class(1)};
  if (n == 0) return Poly{std::move(result), p.gen, {}};
  // Powers of a polynomial are unique, so squaring reaches the same
  // coefficients as n plain multiplications in far fewer steps.
  QCoeffs base = p.coeffs;
  for (uint32_t k = n;;) {
    if (k & 1) {
      KO_TRY(result, mul_lists(result, base));
    }
    k >>= 1;
    if (k == 0) break;
    KO_TRY(base, mul_lists(base, base));
  }
  return Poly{std::move(result), p.gen, {}};
}

Result<PolyDivMod> poly_divmod(const Poly& p, QSpan cs) {
  size_t m = cs.size();
  if (p.coeffs.size() < m) return PolyDivMod{Poly{{}, p.gen, {}}, Poly{p.coeffs, p.gen, {}}};
  QCoeffs r = p.coeffs;
  QCoeffs q(p.coeffs.size() - m + 1);
  const mpq_class& lc = cs[m - 1];
  mpq_class t, prod;
  ExactWork work;
  for (size_t k = p.coeffs.size() - m + 1; k-- > 0;) {
    KO_CHECK(work.charge(work_ratio_mul_units(r[k + m - 1], lc)));
    t = r[k + m - 1] / lc;
    if (sgn(t) != 0) {
      // Each product t * cs[j] has about the limbs of its two factors.
      const uint64_t tn = limbs_of(t.get_num()), td = den_limbs_of(t);
      uint64_t row = 0;
      for (size_t j = 0; j < m; ++j) {
        const uint64_t pn = tn + limbs_of(cs[j].get_num()), pd = td + den_limbs_of(cs[j]);
        row += work_ratio_mul_units(t, cs[j]) +
               work_ratio_add_units(limbs_of(r[k + j].get_num()), den_limbs_of(r[k + j]), pn, pd);
      }
      KO_CHECK(work.charge(row));
      for (size_t j = 0; j < m; ++j) {
        mpq_mul(prod.get_mpq_t(), t.get_mpq_t(), cs[j].get_mpq_t());
        r[k + j] -= prod;
      }
    }
    q[k] = t;
  }
  return PolyDivMod{with_coeffs(p, std::move(q)), with_coeffs(p, std::move(r))};
}

Result<Poly> poly_gcd(const Poly& p, const Poly& q) {
  if (p.coeffs.empty() && q.coeffs.empty()) return Poly{{}, p.gen, {}};
  KO_TRY(zp::ZCoeffs zp_p, zp::primitive_of(p.coeffs));
  KO_TRY(zp::ZCoeffs zp_q, zp::primitive_of(q.coeffs));
  KO_TRY(QCoeffs g, zp::monic_gcd(std::move(zp_p), std::move(zp_q)));
  return Poly{std::move(g), p.gen, {}};
}

Result<Poly> poly_monic(const Poly& p) {
  if (p.coeffs.empty()) return Poly{{}, p.gen, {}};
  if (p.leading() == 1) return Poly{p.coeffs, p.gen, {}};
  mpq_class inv = 1 / p.leading();
  return poly_scale(p, inv);
}

Poly poly_diff(const Poly& p) {
  if (p.coeffs.size() < 2) return Poly{{}, p.gen, {}};
  work_count_units(scale_pass_units(p.coeffs));
  QCoeffs out(p.coeffs.size() - 1);
  for (size_t i = 0; i < out.size(); ++i) out[i] = p.coeffs[i + 1] * mpq_class(long(i + 1));
  return Poly{std::move(out), p.gen, {}};
}

Poly poly_integrate(const Poly& p) {
  if (p.coeffs.empty()) return Poly{{}, p.gen, {}};
  work_count_units(scale_pass_units(p.coeffs));
  QCoeffs out(p.coeffs.size() + 1);
  for (size_t i = 0; i < p.coeffs.size(); ++i) {
    out[i + 1] = p.coeffs[i] / mpq_class(long(i + 1));
  }
  return Poly{std::move(out), p.gen, {}};
}

QCoeffs poly_all_coeffs(QSpan cs) {
  if (cs.empty()) return QCoeffs{mpq_class(0)};
  return QCoeffs(cs.rbegin(), cs.rend());
}

Result<mpq_class> poly_horner(QSpan cs, const mpq_class& x) {
  mpq_class v = 0;
  ExactWork work;
  for (size_t i = cs.size(); i-- > 0;) {
    KO_CHECK(work.charge(work_ratio_mul_units(v, x) +
                         work_ratio_add_units(limbs_of(v.get_num()) + limbs_of(x.get_num()),
                                              den_limbs_of(v) + den_limbs_of(x), limbs_of(cs[i].get_num()),
                                              den_limbs_of(cs[i]))));
    v *= x;
    v += cs[i];
  }
  return v;
}

Result<mpq_class> poly_eval_exact(QSpan cs, const mpq_class& x) {
  if (!cs.empty()) {
    SizeBound s = size_bound(cs);
    uint64_t xb = bits_of(x.get_num()) + bits_of(x.get_den());
    uint64_t n = cs.size() - 1;
    if (xb > 0 && n > kMaxIntBits / xb) return err_int_too_big();
    if (n * xb + s.norm_bits + s.den_bits > kMaxIntBits) return err_int_too_big();
  }
  return poly_horner(cs, x);
}

double poly_eval_f64(QSpan cs, double x) {
  double s = 0.0;
  for (size_t i = cs.size(); i-- > 0;) {
    double c = rational_to_double(cs[i]);
    if (std::isinf(c)) c = std::numeric_limits<double>::quiet_NaN();
    s = c + x * s;
  }
  return s;
}

Expr poly_as_expr(const Poly& p) {
  std::vector<Expr> terms;
  if (p.has_exprs()) {
    for (size_t i = 0; i < p.exprs.size(); ++i)
      terms.push_back(sym_canonical_product({p.exprs[i], sym_canonical_power(p.gen, sym_integer(long(i)))}));
  } else {
    for (size_t i = 0; i < p.coeffs.size(); ++i) {
      if (sgn(p.coeffs[i]) == 0) continue;
      terms.push_back(sym_canonical_product({sym_rational(p.coeffs[i]), sym_canonical_power(p.gen, sym_integer(long(i)))}));
    }
  }
  return sym_canonical_sum(std::move(terms));
}

Result<SqfList> poly_sqf_list(const Poly& p) {
  SqfList out;
  if (p.coeffs.size() < 2) {
    out.coeff = p.coeffs.empty() ? mpq_class(0) : p.coeffs[0];
    return out;
  }
  out.coeff = p.leading();
  // Yun's algorithm.
  KO_TRY(Poly f, poly_monic(p));
  Poly df = poly_diff(f);
  KO_TRY(Poly a, poly_gcd(f, df));
  KO_TRY(PolyDivMod bq, poly_divmod(f, a.coeffs));
  KO_TRY(PolyDivMod cq, poly_divmod(df, a.coeffs));
  Poly b = std::move(bq.quotient);
  Poly c = std::move(cq.quotient);
  Poly d = poly_sub_coeffs(c, poly_diff(b).coeffs);
  for (uint32_t i = 1; b.degree() >= 1; ++i) {
    KO_TRY(Poly g, poly_gcd(b, d));
    KO_TRY(PolyDivMod bg, poly_divmod(b, g.coeffs));
    KO_TRY(PolyDivMod dg, poly_divmod(d, g.coeffs));
    b = std::move(bg.quotient);
    c = std::move(dg.quotient);
    d = poly_sub_coeffs(c, poly_diff(b).coeffs);
    if (g.degree() >= 1) out.factors.emplace_back(std::move(g), i);
  }
  return out;
}

Result<Poly> poly_sqf_part(const Poly& p) {
  if (p.coeffs.size() < 2) return poly_monic(p);
  KO_TRY(Poly g, poly_gcd(p, poly_diff(p)));
  KO_TRY(PolyDivMod q, poly_divmod(p, g.coeffs));
  return poly_monic(q.quotient);
}

}  // namespace ko::sym
