// Polynomials in x, y and z with rational coefficients: terms by their
// powers in a sorted map, the bases that a root at a point is read from.
#include "procedures/xyz_polynomials.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "sym/expr.h"

namespace ko::calculus {

namespace {

using sym::Expr;

constexpr uint32_t kMostDegree = 12;
constexpr size_t kMostTerms = 256;

XyzPoly constant(const mpq_class& c) {
  XyzPoly p;
  add_term(p, {0, 0, 0}, c);
  return p;
}

std::optional<XyzPoly> times(const XyzPoly& a, const XyzPoly& b) {
  XyzPoly out;
  for (const auto& [ka, ca] : a)
    for (const auto& [kb, cb] : b) {
      XyzExponents k;
      for (size_t i = 0; i < kXyzAxes; ++i) k[i] = ka[i] + kb[i];
      if (total_degree(k) > kMostDegree) return std::nullopt;
      add_term(out, k, ca * cb);
    }
  if (out.size() > kMostTerms) return std::nullopt;
  return out;
}

// p(lo + s/2) along axis i, as a polynomial in s: one half of [0, 1].
XyzPoly halved(const XyzPoly& p, size_t i, const mpq_class& lo) {
  XyzPoint at;
  at[i] = lo;
  XyzPoly out;
  for (const auto& [k, c] : shifted_to(p, at)) add_term(out, k, c / rational_power(2, k[i]));
  return out;
}

// The least and the largest Bernstein coefficient of p over [0, 1] on
// each axis: p lies between them all over the unit box.
std::pair<mpq_class, mpq_class> bernstein_range(const XyzPoly& p) {
  XyzExponents degree{0, 0, 0};
  for (const auto& [k, c] : p)
    for (size_t i = 0; i < kXyzAxes; ++i) degree[i] = std::max(degree[i], k[i]);
  const size_t n[3] = {degree[0] + 1, degree[1] + 1, degree[2] + 1};
  std::vector<mpq_class> b(n[0] * n[1] * n[2]);
  auto index = [&](const size_t (&at)[3]) { return at[0] + n[0] * (at[1] + n[1] * at[2]); };
  for (const auto& [k, c] : p) b[index({k[0], k[1], k[2]})] = c;
  // Along each axis in turn, b_m = sum over l <= m of C(m, l) / C(d, l) a_l.
  for (size_t axis = 0; axis < kXyzAxes; ++axis) {
    const uint32_t d = degree[axis];
    if (d == 0) continue;
    std::vector<mpq_class> next(b.size());
    for (size_t i = 0; i < n[0]; ++i)
      for (size_t j = 0; j < n[1]; ++j)
        for (size_t k = 0; k < n[2]; ++k) {
          size_t at[3] = {i, j, k};
          const size_t m = at[axis];
          mpq_class sum = 0;
          for (size_t l = 0; l <= m; ++l) {
            at[axis] = l;
            mpz_class cm, cd;
            mpz_bin_uiui(cm.get_mpz_t(), m, l);
            mpz_bin_uiui(cd.get_mpz_t(), d, l);
            sum += b[index(at)] * mpq_class(cm, cd);
          }
          at[axis] = m;
          next[index(at)] = sum;
        }
    b = std::move(next);
  }
  const auto [least, most] = std::minmax_element(b.begin(), b.end());
  return {*least, *most};
}

// q scaled to whole coefficients with no common factor, and the scale.
std::pair<XyzPoly, mpq_class> primitive(XyzPoly q) {
  mpz_class den = 1, num = 0;
  for (const auto& [k, c] : q) {
    mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
    mpz_gcd(num.get_mpz_t(), num.get_mpz_t(), c.get_num_mpz_t());
  }
  mpq_class scale(den, num);
  scale.canonicalize();
  for (auto& [k, c] : q) c *= scale;
  return {std::move(q), scale};
}

}  // namespace

uint32_t total_degree(const XyzExponents& k) { return k[0] + k[1] + k[2]; }

void add_term(XyzPoly& p, const XyzExponents& k, const mpq_class& c) {
  if (c == 0) return;
  mpq_class& slot = p[k];
  slot += c;
  if (slot == 0) p.erase(k);
}

std::optional<XyzPoly> read_xyz_polynomial(const Expr& e, size_t axes) {
  if (e.is_rational()) return constant(e.rational());
  if (e.is_symbol()) {
    for (size_t i = 0; i < axes; ++i)
      if (e.name() == kAxisNames[i]) {
        XyzExponents k{0, 0, 0};
        k[i] = 1;
        return XyzPoly{{k, mpq_class(1)}};
      }
    return std::nullopt;
  }
  if (e.is_add()) {
    XyzPoly sum;
    for (const Expr& a : e.args()) {
      std::optional<XyzPoly> p = read_xyz_polynomial(a, axes);
      if (!p) return std::nullopt;
      for (const auto& [k, c] : *p) add_term(sum, k, c);
    }
    if (sum.size() > kMostTerms) return std::nullopt;
    return sum;
  }
  if (e.is_mul() || (e.is_pow() && e.exponent().is_integer() && e.exponent().rational() > 0 &&
                     e.exponent().rational() <= kMostDegree)) {
    std::vector<Expr> factors;
    if (e.is_mul()) {
      factors.assign(e.args().begin(), e.args().end());
    } else {
      factors.assign(e.exponent().rational().get_num().get_ui(), e.base());
    }
    XyzPoly product = constant(1);
    for (const Expr& f : factors) {
      std::optional<XyzPoly> p = read_xyz_polynomial(f, axes);
      if (!p) return std::nullopt;
      std::optional<XyzPoly> q = times(product, *p);
      if (!q) return std::nullopt;
      product = std::move(*q);
    }
    return product;
  }
  return std::nullopt;
}

std::vector<bool> axes_held(const XyzPoly& p) {
  std::vector<bool> held(kXyzAxes, false);
  for (const auto& [k, c] : p)
    for (size_t i = 0; i < kXyzAxes; ++i) held[i] = held[i] || k[i] > 0;
  return held;
}

mpq_class rational_power(const mpq_class& a, uint32_t n) {
  mpq_class out = 1;
  for (uint32_t i = 0; i < n; ++i) out *= a;
  return out;
}

XyzPoly shifted_to(const XyzPoly& p, const XyzPoint& at) {
  XyzPoly out;
  for (const auto& [k, c] : p) {
    // The product over the axes of (at_i + h_i)^k_i, multiplied out.
    XyzPoly term = constant(c);
    for (size_t i = 0; i < kXyzAxes; ++i) {
      if (k[i] == 0) continue;
      XyzPoly factor;
      for (uint32_t j = 0; j <= k[i]; ++j) {
        mpz_class choose;
        mpz_bin_uiui(choose.get_mpz_t(), k[i], j);
        XyzExponents kj{0, 0, 0};
        kj[i] = j;
        add_term(factor, kj, mpq_class(choose) * rational_power(at[i], k[i] - j));
      }
      XyzPoly next;
      for (const auto& [ka, ca] : term)
        for (const auto& [kb, cb] : factor) {
          XyzExponents kk;
          for (size_t a = 0; a < kXyzAxes; ++a) kk[a] = ka[a] + kb[a];
          add_term(next, kk, ca * cb);
        }
      term = std::move(next);
    }
    for (const auto& [kk, cc] : term) add_term(out, kk, cc);
  }
  return out;
}

mpq_class value_at(const XyzPoly& p, const XyzPoint& at) {
  mpq_class sum = 0;
  for (const auto& [k, c] : p) {
    mpq_class term = c;
    for (size_t i = 0; i < kXyzAxes; ++i) term *= rational_power(at[i], k[i]);
    sum += term;
  }
  return sum;
}

std::optional<std::pair<mpq_class, mpq_class>> positive_range_on_unit_box(const XyzPoly& p, int halvings) {
  if (p.empty()) return std::nullopt;
  std::pair<mpq_class, mpq_class> range = bernstein_range(p);
  if (range.first > 0) return range;
  if (halvings == 0) return std::nullopt;
  const std::vector<bool> held = axes_held(p);
  std::vector<XyzPoly> parts = {p};
  for (size_t i = 0; i < kXyzAxes; ++i) {
    if (!held[i]) continue;
    std::vector<XyzPoly> next;
    for (const XyzPoly& q : parts)
      for (const mpq_class& lo : {mpq_class(0), mpq_class(1, 2)}) next.push_back(halved(q, i, lo));
    parts = std::move(next);
  }
  std::optional<std::pair<mpq_class, mpq_class>> out;
  for (const XyzPoly& q : parts) {
    std::optional<std::pair<mpq_class, mpq_class>> r = positive_range_on_unit_box(q, halvings - 1);
    if (!r) return std::nullopt;
    if (!out) out = r;
    out->first = std::min(out->first, r->first);
    out->second = std::max(out->second, r->second);
  }
  return out;
}

std::pair<double, double> power_bounds(const std::pair<mpq_class, mpq_class>& range, const mpq_class& r) {
  const double a = std::pow(range.first.get_d(), r.get_d()), b = std::pow(range.second.get_d(), r.get_d());
  return {std::min(a, b) * (1 - 1e-9), std::max(a, b) * (1 + 1e-9)};
}

// The root is found term by term from the top in the lexicographic order
// of the powers, as a square root of a number is by long division: with q
// known down to some term, the leading term of p/c - q^2 is twice q's
// leading term times q's next term.
std::optional<std::pair<mpq_class, XyzPoly>> square_of(const XyzPoly& p) {
  if (p.empty()) return std::nullopt;
  const auto& [top, c] = *p.rbegin();
  if (c <= 0) return std::nullopt;
  XyzExponents lead;
  for (size_t i = 0; i < kXyzAxes; ++i) {
    if (top[i] % 2 != 0) return std::nullopt;
    lead[i] = top[i] / 2;
  }
  XyzPoly q = {{lead, mpq_class(1)}};
  XyzExponents last = lead;
  // Each round adds a term of q; q has no more terms than p.
  for (size_t round = 0; round <= p.size(); ++round) {
    std::optional<XyzPoly> rest = times(q, q);
    if (!rest) return std::nullopt;
    for (auto& [k, r] : *rest) r = -r;
    for (const auto& [k, pc] : p) add_term(*rest, k, pc / c);
    if (rest->empty()) {
      auto [whole, scale] = primitive(std::move(q));
      return std::make_pair(mpq_class(c / (scale * scale)), std::move(whole));
    }
    const auto& [k, r] = *rest->rbegin();
    XyzExponents next;
    for (size_t i = 0; i < kXyzAxes; ++i) {
      if (k[i] < lead[i]) return std::nullopt;
      next[i] = k[i] - lead[i];
    }
    if (!(next < last)) return std::nullopt;
    add_term(q, next, r / 2);
    last = next;
  }
  return std::nullopt;
}

Expr expression_of(const XyzPoly& p) {
  std::vector<Expr> terms;
  for (const auto& [k, c] : p) {
    mpq_class coefficient = c;
    coefficient.canonicalize();
    std::vector<Expr> factors = {sym::sym_rational(std::move(coefficient))};
    for (size_t i = 0; i < kXyzAxes; ++i)
      if (k[i] > 0)
        factors.push_back(sym::sym_canonical_power(sym::sym_symbol(kAxisNames[i]), sym::sym_integer(long(k[i]))));
    terms.push_back(sym::sym_canonical_product(std::move(factors)));
  }
  return sym::sym_canonical_sum(std::move(terms));
}

std::optional<std::pair<XyzPoly, XyzPoly>> split_off_axis(const XyzPoly& p, size_t i) {
  std::map<uint32_t, XyzPoly> parts;
  for (const auto& [k, c] : p) {
    XyzExponents rest = k;
    rest[i] = 0;
    add_term(parts[k[i]], rest, c);
  }
  if (parts.empty()) return std::nullopt;
  const XyzPoly& r = parts.begin()->second;
  const auto& [key, lead] = *r.begin();
  XyzPoly a;
  for (const auto& [power, part] : parts) {
    const auto at = part.find(key);
    if (part.size() != r.size() || at == part.end()) return std::nullopt;
    const mpq_class ratio = at->second / lead;
    for (const auto& [k, c] : part) {
      const auto in_r = r.find(k);
      if (in_r == r.end() || c != ratio * in_r->second) return std::nullopt;
    }
    XyzExponents along{0, 0, 0};
    along[i] = power;
    add_term(a, along, ratio);
  }
  return std::pair{std::move(a), r};
}

}  // namespace ko::calculus
