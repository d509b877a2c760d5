#include "sym/real_roots.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "py/work_exact.h"
#include "sym/zpoly.h"

namespace ko::sym {

namespace {

using zp::ZCoeffs;

constexpr int kRefineSteps = 4000;
constexpr int kToDoubleSteps = 200;
// The isolation's own work bound, about a second of steps as the solve's
// ceiling is: where no ceiling is in force, roots too close together for
// their coefficients' sizes stop it there.
constexpr uint64_t kRootWorkSteps = 30'000'000;

uint64_t bits_of(const mpz_class& z) { return sgn(z) == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2); }

double double_or_nan(double d) { return std::isinf(d) ? std::numeric_limits<double>::quiet_NaN() : d; }
double double_or_nan(const mpq_class& q) { return double_or_nan(rational_to_double(q)); }

// (a + b) / 2, its sum charged before it is formed.
Result<mpq_class> midpoint(const mpq_class& a, const mpq_class& b) {
  KO_CHECK(work_charge_units(work_ratio_add_units(a, b)));
  mpq_class m = a + b;
  mpq_div_2exp(m.get_mpq_t(), m.get_mpq_t(), 1);
  return m;
}

// a - b and a + b, charged before they are formed.
Result<mpq_class> charged_sub(const mpq_class& a, const mpq_class& b) {
  KO_CHECK(work_charge_units(work_ratio_add_units(a, b)));
  return mpq_class(a - b);
}
Result<mpq_class> charged_add(const mpq_class& a, const mpq_class& b) {
  KO_CHECK(work_charge_units(work_ratio_add_units(a, b)));
  return mpq_class(a + b);
}

// cmp(a, b), charged before it is made.
Result<int> charged_cmp(const mpq_class& a, const mpq_class& b) {
  KO_CHECK(work_charge_units(work_ratio_cmp_units(a, b)));
  return cmp(a, b);
}

// The least power of two at or above q >= 1, charged by q's size.
mpq_class dyadic_at_least(const mpq_class& q) {
  work_count_units(work_int_div_units(limbs_of(q.get_num()), den_limbs_of(q)));
  mpz_class ceiling;
  mpz_cdiv_q(ceiling.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  const uint64_t bits = bits_of(ceiling);
  mpz_class two_power;
  mpz_setbit(two_power.get_mpz_t(), mpz_popcount(ceiling.get_mpz_t()) == 1 ? bits - 1 : bits);
  return mpq_class(two_power);
}

// The square-free part as a primitive integer polynomial with its Sturm
// sequence. Members are positive multiples of the classical remainders, so
// their signs, and every count of sign changes, are the same. Every step
// charges the thread's work budget (zpoly.h) and fails once it is spent.
struct Sturm {
  std::vector<ZCoeffs> chain;

  const ZCoeffs& s() const { return chain[0]; }

  Status build(ZCoeffs s0) {
    chain.push_back(std::move(s0));
    ZCoeffs d = zp::derivative(chain[0]);
    KO_CHECK(zp::make_primitive(d));
    chain.push_back(std::move(d));
    while (true) {
      const ZCoeffs& a = chain[chain.size() - 2];
      const ZCoeffs& b = chain.back();
      size_t steps = a.size() - b.size() + 1;
      KO_TRY(ZCoeffs r, zp::prem(a, b));
      if (r.empty()) break;
      // prem is lc(b)**steps times the remainder; the chain takes minus it.
      bool flip = !(sgn(b.back()) < 0 && (steps & 1));
      if (flip)
        for (mpz_class& c : r) mpz_neg(c.get_mpz_t(), c.get_mpz_t());
      KO_CHECK(zp::make_primitive(r));
      chain.push_back(std::move(r));
    }
    return {};
  }

  // Sign variations at the point.
  Result<int> variations(zp::Point pt) const {
    int count = 0, last = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      KO_TRY(int sg, pt.sign_of(chain[i]));
      if (sg == 0) continue;
      if (last != 0 && sg != last) ++count;
      last = sg;
    }
    return count;
  }
  Result<int> variations(const mpq_class& x) const { return variations(zp::Point(x)); }

  Result<int> sign_at(zp::Point pt) const { return pt.sign_of(s()); }
  Result<int> sign_at(const mpq_class& x) const { return sign_at(zp::Point(x)); }
};

struct WorkInterval {
  mpq_class lo, hi;
  int vlo, vhi;
};

// The points of a bisection of [lo, hi], lo + (hi - lo) k 2^-j, as the
// fractions (a 2^j + (c - a) k) / (d 2^j) of lo = a/d and hi = c/d over one
// denominator, not reduced: halving such an interval is a pass over its
// numbers, where reduced fractions take a gcd at every step.
class Bisection {
 public:
  Bisection(const mpq_class& lo, const mpq_class& hi) {
    // Over the least common denominator: the ends of an isolation share
    // most of theirs (the root bound's, by powers of two).
    const uint64_t ll = limbs_of(lo.get_den()), hl = limbs_of(hi.get_den());
    work_count_units(work_int_gcd_units(ll, hl) + 2 * work_int_div_units(std::max(ll, hl), std::min(ll, hl)) +
                     work_int_mul_units(limbs_of(lo.get_num()), hl) + work_int_mul_units(limbs_of(hi.get_num()), ll) +
                     work_int_mul_units(ll, hl));
    mpz_class g, lo_scale, hi_scale;
    mpz_gcd(g.get_mpz_t(), lo.get_den_mpz_t(), hi.get_den_mpz_t());
    mpz_divexact(lo_scale.get_mpz_t(), hi.get_den_mpz_t(), g.get_mpz_t());
    mpz_divexact(hi_scale.get_mpz_t(), lo.get_den_mpz_t(), g.get_mpz_t());
    lo_ = lo.get_num() * lo_scale;
    hi_ = hi.get_num() * hi_scale;
    den_ = lo.get_den() * lo_scale;
  }
  // The middle point, for sign_at and variations.
  zp::Point middle() {
    work_count_units(2 * work_int_add_units(limbs_of(hi_) + limbs_of(den_)));
    mid_ = lo_ + hi_;
    return zp::Point(mid_, den_ << (shift_ + 1));
  }
  // Keeps the lower or the upper half, at the middle point just formed.
  void keep_lower() {
    hi_ = mid_;
    lo_ <<= 1;
    ++shift_;
  }
  void keep_upper() {
    lo_ = mid_;
    hi_ <<= 1;
    ++shift_;
  }
  // How many halvings bring the width down to at most 1 / m: the least n
  // with m (hi - lo) <= d 2^j 2^n.
  uint64_t halvings_to(const mpz_class& m) const {
    mpz_class wide = m * (hi_ - lo_), unit = den_ << shift_;
    work_count_units(work_int_mul_units(limbs_of(m), limbs_of(hi_)));
    if (wide <= unit) return 0;
    uint64_t n = bits_of(wide) - bits_of(unit);
    if ((unit << n) < wide) ++n;
    return n;
  }
  Result<mpq_class> value(const mpz_class& num) const {
    KO_CHECK(work_charge_units(work_int_gcd_units(limbs_of(num), limbs_of(den_) + shift_ / 64 + 1)));
    mpq_class v(num, den_ << shift_);
    v.canonicalize();
    return v;
  }
  // The nearest double of an end or of the middle point just formed.
  double lo_double() const { return double_of(lo_, shift_); }
  double hi_double() const { return double_of(hi_, shift_); }
  double mid_double() const { return double_of(mid_, shift_ + 1); }
  Result<mpq_class> lo() const { return value(lo_); }
  Result<mpq_class> hi() const { return value(hi_); }
  Result<mpq_class> mid_value() const {
    KO_CHECK(work_charge_units(work_int_gcd_units(limbs_of(mid_), limbs_of(den_) + shift_ / 64 + 1)));
    mpq_class v(mid_, den_ << (shift_ + 1));
    v.canonicalize();
    return v;
  }

 private:
  // num / (d 2^shift) rounded once, as rational_to_double rounds a fraction
  // (its rounding does not need the fraction reduced).
  double double_of(const mpz_class& num, uint64_t shift) const {
    work_count_units(work_int_div_units(2, limbs_of(den_) + shift / 64 + 1));
    mpq_class q;
    mpz_set(q.get_num_mpz_t(), num.get_mpz_t());
    mpz_mul_2exp(q.get_den_mpz_t(), den_.get_mpz_t(), shift);
    return rational_to_double(q);
  }

  mpz_class lo_, hi_, den_, mid_;
  uint64_t shift_ = 0;
};

// Narrows an isolating interval (lo, hi] of the square-free part until a
// rational root would be the only fraction with a denominator up to D in it,
// then tries that fraction.
Result<RealRoot> refine(const Sturm& st, const mpz_class& lcm_den, mpq_class lo, mpq_class hi) {
  KO_TRY(int shi, st.sign_at(hi));
  if (shi == 0) return RealRoot::make_exact(std::move(hi));
  KO_TRY(int sl, st.sign_at(lo));
  // Each step halves the width, down to 1 / (2 D^2) or kRefineSteps.
  Bisection b(lo, hi);
  const uint64_t needed = b.halvings_to(2 * lcm_den * lcm_den);
  const uint64_t steps = std::min<uint64_t>(needed, kRefineSteps);
  for (uint64_t step = 0; step < steps; ++step) {
    KO_TRY(int sm, st.sign_at(b.middle()));
    if (sm == 0) {
      KO_TRY(mpq_class root, b.mid_value());
      return RealRoot::make_exact(std::move(root));
    }
    if (sm == sl) b.keep_upper();
    else b.keep_lower();
  }
  KO_TRY(lo, b.lo());
  KO_TRY(hi, b.hi());
  KO_TRY(mpq_class mid, midpoint(lo, hi));
  mpq_class c = limit_denominator(mid, lcm_den);
  KO_TRY(int above_lo, charged_cmp(lo, c));
  KO_TRY(int below_hi, charged_cmp(c, hi));
  if (above_lo < 0 && below_hi < 0) {
    KO_TRY(int sc, st.sign_at(c));
    if (sc == 0) return RealRoot::make_exact(std::move(c));
  }
  return RealRoot::make_interval(std::move(lo), std::move(hi));
}

// Total order of doubles for sorting: -0.0 before 0.0, NaN after all.
int64_t order_key(double d) {
  if (std::isnan(d)) return std::numeric_limits<int64_t>::max();
  int64_t b = std::bit_cast<int64_t>(d);
  return b < 0 ? (b ^ std::numeric_limits<int64_t>::max()) : b;
}

struct Isolation {
  Poly part;  // the monic square-free part
  mpq_class bound;  // every root lies in (-bound, bound)
  std::vector<RealRoot> roots;
};

// The isolation of the square-free part's roots, within the thread's work
// budget, the Cauchy bound and every bisection point charged by its size.
Result<Isolation> isolate_within_budget(const Poly& p) {
  Isolation out;
  KO_TRY(out.part, poly_sqf_part(p));
  const QCoeffs& s = out.part.coeffs;
  // A linear part's root is its constant negated, exactly: bisection would
  // refine 10^-10000, a root of x - 10^-10000, through some 33000 halvings
  // of 33000-bit points before giving up on it as an interval.
  if (s.size() == 2) {
    KO_TRY(mpq_class cauchy, charged_add(mpq_class(1), abs(s[0])));
    out.bound = dyadic_at_least(cauchy);
    out.roots.push_back(RealRoot::make_exact(-s[0]));
    return out;
  }
  Sturm st;
  KO_TRY(ZCoeffs s0, zp::primitive_of(s));
  KO_CHECK(st.build(std::move(s0)));

  // Cauchy's bound: every root lies in (-B, B). s is monic.
  mpq_class cauchy = 1;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    KO_TRY(cauchy, charged_add(cauchy, abs(s[i])));
  }
  // Raised to a power of two, so that every bisection point is dyadic: the
  // bound's own denominator (3 10^600 for the roots of 3 x^2 - 10^-600)
  // would otherwise enter every point and every evaluation at it.
  mpq_class& bound = out.bound;
  bound = dyadic_at_least(cauchy);
  mpq_class neg_bound = -bound;

  std::vector<RealRoot> found;
  std::vector<WorkInterval> stack;
  {
    KO_TRY(int va, st.variations(neg_bound));
    KO_TRY(int vb, st.variations(bound));
    stack.push_back({neg_bound, bound, va, vb});
  }
  while (!stack.empty()) {
    WorkInterval w = std::move(stack.back());
    stack.pop_back();
    int k = w.vlo - w.vhi;
    if (k <= 0) continue;
    if (k == 1) {
      found.push_back(RealRoot::make_interval(std::move(w.lo), std::move(w.hi)));
      continue;
    }
    KO_TRY(mpq_class mid, midpoint(w.lo, w.hi));
    KO_TRY(int sm, st.sign_at(mid));
    if (sm != 0) {
      KO_TRY(int vm, st.variations(mid));
      stack.push_back({mid, std::move(w.hi), vm, w.vhi});
      stack.push_back({std::move(w.lo), mid, w.vlo, vm});
      continue;
    }
    // mid is a root. Leave it out with a band (mid - eps, mid + eps] that
    // holds no other root: a fixed band could swallow a close neighbour.
    found.push_back(RealRoot::make_exact(mid));
    KO_TRY(mpq_class eps, charged_sub(w.hi, w.lo));
    mpq_div_2exp(eps.get_mpq_t(), eps.get_mpq_t(), 10);
    while (true) {
      KO_TRY(mpq_class left, charged_sub(mid, eps));
      KO_TRY(mpq_class right, charged_add(mid, eps));
      KO_TRY(int vl, st.variations(left));
      KO_TRY(int vr, st.variations(right));
      if (vl - vr == 1) {
        stack.push_back({std::move(right), std::move(w.hi), vr, w.vhi});
        stack.push_back({std::move(w.lo), std::move(left), w.vlo, vl});
        break;
      }
      mpq_div_2exp(eps.get_mpq_t(), eps.get_mpq_t(), 1);
    }
  }

  mpz_class lcm_den = 1;
  {
    ExactWork work;
    for (const mpq_class& c : s) {
      KO_CHECK(work.charge(work_int_gcd_units(limbs_of(lcm_den), den_limbs_of(c)) +
                           work_int_mul_units(limbs_of(lcm_den), den_limbs_of(c))));
      mpz_lcm(lcm_den.get_mpz_t(), lcm_den.get_mpz_t(), c.get_den_mpz_t());
    }
  }
  out.roots.reserve(found.size());
  for (RealRoot& r : found) {
    if (r.exact) {
      out.roots.push_back(std::move(r));
      continue;
    }
    KO_TRY(RealRoot refined, refine(st, lcm_den, std::move(r.lo), std::move(r.hi)));
    out.roots.push_back(std::move(refined));
  }

  std::vector<std::pair<int64_t, size_t>> keys(out.roots.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    KO_TRY(double d, real_root_to_f64(out.roots[i], s));
    keys[i] = {order_key(d), i};
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RealRoot> sorted;
  sorted.reserve(keys.size());
  for (auto& [key, i] : keys) sorted.push_back(std::move(out.roots[i]));
  out.roots = std::move(sorted);
  return out;
}

// The isolation within its own bound as well as the thread's: where its own
// is spent first, the refusal that the polynomial is too large; where the
// thread's is, the budget's error.
Result<Isolation> isolate(const Poly& p) {
  if (p.coeffs.size() < 2) return Isolation{};
  if (uint64_t(p.degree()) > kMaxRootDegree) return err_roots_too_large();
  Result<Isolation> out = Isolation{};
  bool own_bound_spent = false;
  {
    WorkLimitGuard own_bound(kRootWorkSteps);
    out = isolate_within_budget(p);
    own_bound_spent = own_bound.exhausted();
  }
  if (own_bound_spent && !work_exhausted()) return err_roots_too_large();
  return out;
}

}  // namespace

PyErr err_roots_too_large() { return PyErr::unsupported("the polynomial is too large for exact real roots"); }

Result<std::vector<RealRoot>> isolate_real_roots(const Poly& p) {
  KO_TRY(Isolation iso, isolate(p));
  return std::move(iso.roots);
}

Result<double> real_root_to_f64(const RealRoot& root, QSpan cs) {
  if (root.exact) return double_or_nan(root.lo);
  KO_TRY(ZCoeffs z, zp::primitive_of(cs));
  KO_TRY(int sl, zp::Point(root.lo).sign_of(z));
  // Halved until both ends round to one double, the root's nearest: ends
  // that round to two neighbouring doubles leave the root on either side of
  // the point halfway between them (sqrt(19/3) is 2.516611478423583, not
  // ...5836).
  Bisection b(root.lo, root.hi);
  for (int step = 0; step < kToDoubleSteps; ++step) {
    const double wl = b.lo_double();
    if (wl == b.hi_double()) return double_or_nan(wl);
    KO_TRY(int sm, b.middle().sign_of(z));
    if (sm == 0) return double_or_nan(b.mid_double());
    if (sm == sl) b.keep_upper();
    else b.keep_lower();
  }
  (void)b.middle();
  return double_or_nan(b.mid_double());
}

Result<int> real_root_cmp(RealRoot& root, QSpan cs, const mpq_class& x) {
  if (!root.exact) {
    KO_TRY(int x_to_lo, charged_cmp(x, root.lo));
    if (x_to_lo <= 0) return 1;
    KO_TRY(int x_to_hi, charged_cmp(x, root.hi));
    if (x_to_hi >= 0) return -1;
    KO_TRY(ZCoeffs z, zp::primitive_of(cs));
    KO_TRY(int sx, zp::Point(x).sign_of(z));
    if (sx == 0) {
      root = RealRoot::make_exact(x);
    } else {
      KO_TRY(int slo, zp::Point(root.lo).sign_of(z));
      // x is now an end of the interval, which answers at once.
      if (sx == slo) {
        root.lo = x;
        return 1;
      }
      root.hi = x;
      return -1;
    }
  }
  KO_TRY(int order, charged_cmp(root.lo, x));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

Result<uint64_t> poly_count_roots(const Poly& p, const mpq_class& lo, const mpq_class& hi) {
  KO_TRY(int order, charged_cmp(lo, hi));
  if (order > 0) return uint64_t(0);
  KO_TRY(Isolation iso, isolate(p));
  if (iso.roots.empty()) return uint64_t(0);
  // Bounds beyond the root bound compare like the root bound itself, which
  // keeps the polynomial's value at a bound of any size out of reach.
  mpq_class neg_bound = -iso.bound;
  auto clamp = [&](const mpq_class& x) -> Result<const mpq_class*> {
    KO_TRY(int below, charged_cmp(x, neg_bound));
    if (below < 0) return &neg_bound;
    KO_TRY(int above, charged_cmp(x, iso.bound));
    return above > 0 ? &iso.bound : &x;
  };
  KO_TRY(const mpq_class* clamped_lo, clamp(lo));
  KO_TRY(const mpq_class* clamped_hi, clamp(hi));
  const mpq_class& a = *clamped_lo;
  const mpq_class& b = *clamped_hi;
  uint64_t deg = uint64_t(iso.part.degree());
  for (const mpq_class* x : {&a, &b}) {
    uint64_t bits = mpz_sizeinbase(x->get_num_mpz_t(), 2) + mpz_sizeinbase(x->get_den_mpz_t(), 2);
    if (bits > kMaxIntBits / deg) return err_roots_too_large();
  }
  uint64_t n = 0;
  for (RealRoot& r : iso.roots) {
    KO_TRY(int from_a, real_root_cmp(r, iso.part.coeffs, a));
    if (from_a < 0) continue;
    KO_TRY(int from_b, real_root_cmp(r, iso.part.coeffs, b));
    if (from_b <= 0) ++n;
  }
  return n;
}

Result<mpq_class> count_roots_bound(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Fraction: return *py_to_ratio(v);
    case Kind::Float: {
      if (!std::isfinite(v.as_float())) break;
      auto q = fraction_from_float(v.as_float());
      if (q) return std::move(q).value();
      break;
    }
    case Kind::Expr: {
      if (auto q = sym_value_as_rational(v)) return std::move(*q);
      break;
    }
    default: break;
  }
  return PyErr::unsupported("count_roots bounds");
}

PyResult poly_method_count_roots(const Poly& p, PyArgs args) {
  if (p.has_exprs()) return PyErr::unsupported("method .count_roots of a polynomial with irrational coefficients");
  if (args.empty()) {
    KO_TRY(auto roots, isolate_real_roots(p));
    return PyObj::integer(int64_t(roots.size()));
  }
  KO_TRY(mpq_class lo, count_roots_bound(args[0]));
  if (args.size() < 2) return PyErr::type("count_roots() bounds");
  KO_TRY(mpq_class hi, count_roots_bound(args[1]));
  KO_TRY(uint64_t n, poly_count_roots(p, lo, hi));
  return PyObj::integer(int64_t(n));
}

mpq_class limit_denominator(const mpq_class& x, const mpz_class& max_den_in) {
  // Below 1 there is no candidate; 1 keeps the loop's divisor nonzero.
  const mpz_class& max_den = max_den_in < 1 ? mpz_class(1) : max_den_in;
  if (x.get_den() <= max_den) return x;
  mpz_class p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  mpz_class n = x.get_num(), d = x.get_den(), a, q2, t;
  // Its steps are those of a gcd of x's parts done one quotient at a time,
  // counted as they are made: the caller's next charge fails past the limit.
  uint64_t units = 0;
  while (true) {
    const uint64_t nl = limbs_of(n), dl = limbs_of(d);
    mpz_fdiv_q(a.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    const uint64_t al = limbs_of(a);
    units += work_int_rem_units(nl, dl) + 2 * work_int_mul_units(al, limbs_of(q1) + 1) + work_int_mul_units(al, dl) +
             3 * work_int_add_units(nl);
    q2 = q0 + a * q1;
    if (q2 > max_den) break;
    t = p0 + a * p1;
    p0 = std::move(p1);
    p1 = std::move(t);
    q0 = std::move(q1);
    q1 = std::move(q2);
    t = n - a * d;
    n = std::move(d);
    d = std::move(t);
  }
  work_count_units(units);
  mpz_class k;
  t = max_den - q0;
  mpz_fdiv_q(k.get_mpz_t(), t.get_mpz_t(), q1.get_mpz_t());
  mpq_class bound1(p0 + k * p1, q0 + k * q1), bound2(p1, q1);
  bound1.canonicalize();
  bound2.canonicalize();
  if (abs(bound2 - x) <= abs(bound1 - x)) return bound2;
  return bound1;
}

}  // namespace ko::sym
