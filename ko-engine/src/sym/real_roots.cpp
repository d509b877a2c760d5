#include "sym/real_roots.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "py/sym_bridge.h"
#include "sym/zpoly.h"

namespace ko::sym {

namespace {

using zp::ZCoeffs;

constexpr int kRefineSteps = 4000;
constexpr int kToDoubleSteps = 200;
// Work bound of one isolation, in estimated limb products (about five seconds).
constexpr uint64_t kRootWorkLimit = uint64_t(16) << 30;

uint64_t bits_of(const mpz_class& z) { return sgn(z) == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2); }

uint64_t max_bits(const ZCoeffs& z) {
  uint64_t b = 0;
  for (const mpz_class& c : z) b = std::max(b, bits_of(c));
  return b;
}

// Counts the big-number work of one isolation and says when it is spent.
class WorkMeter {
 public:
  // Evaluating a polynomial of degree n with coefficients of c bits at a
  // point whose numerator and denominator have t bits together: n steps
  // multiply the running value (up to n t + c bits) by the numerator and a
  // coefficient by a power of the denominator (up to n t bits).
  bool eval(uint64_t n, uint64_t c, uint64_t t) {
    return charge(n * ((n * t + c) / 64 + 1) * (t / 64 + 1) + (c / 64 + 1) * (n * n * t / 128 + n));
  }
  bool charge(uint64_t units) {
    used_ += units;
    return used_ <= kRootWorkLimit;
  }

 private:
  uint64_t used_ = 0;
};

double double_or_nan(const mpq_class& q) {
  double d = rational_to_double(q);
  return std::isinf(d) ? std::numeric_limits<double>::quiet_NaN() : d;
}

mpq_class midpoint(const mpq_class& a, const mpq_class& b) {
  mpq_class m = a + b;
  mpq_div_2exp(m.get_mpq_t(), m.get_mpq_t(), 1);
  return m;
}

// The square-free part as a primitive integer polynomial with its Sturm
// sequence. Members are positive multiples of the classical remainders, so
// their signs, and every count of sign changes, are the same.
struct Sturm {
  std::vector<ZCoeffs> chain;
  std::vector<uint64_t> bits;  // largest coefficient size of each member

  const ZCoeffs& s() const { return chain[0]; }

  // False when the isolation's own work bound is spent; the budget's error
  // when the thread's is.
  Result<bool> build(ZCoeffs s0, WorkMeter& meter) {
    chain.push_back(std::move(s0));
    ZCoeffs d = zp::derivative(chain[0]);
    KO_CHECK(zp::make_primitive(d));
    chain.push_back(std::move(d));
    while (true) {
      const ZCoeffs& a = chain[chain.size() - 2];
      const ZCoeffs& b = chain.back();
      size_t steps = a.size() - b.size() + 1;
      // Every step multiplies the running remainder by lc(b), then the
      // content is divided out: products and gcds of numbers of this size,
      // which cost several times a product in Horner's rule.
      uint64_t la = max_bits(a) / 64 + 1, lb = max_bits(b) / 64 + 1;
      if (!meter.charge(6 * (steps + 1) * a.size() * (la + lb) * lb)) return false;
      KO_TRY(ZCoeffs r, zp::prem(a, b));
      if (r.empty()) break;
      // prem is lc(b)**steps times the remainder; the chain takes minus it.
      bool flip = !(sgn(b.back()) < 0 && (steps & 1));
      if (flip)
        for (mpz_class& c : r) mpz_neg(c.get_mpz_t(), c.get_mpz_t());
      KO_CHECK(zp::make_primitive(r));
      chain.push_back(std::move(r));
    }
    for (const ZCoeffs& z : chain) bits.push_back(max_bits(z));
    return true;
  }

  // Sign variations at x, or nothing when the work bound is spent.
  Result<std::optional<int>> variations(const mpq_class& x, WorkMeter& meter) const {
    zp::Point pt(x);
    int count = 0, last = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      if (!meter.eval(chain[i].size(), bits[i], pt.bits())) return std::optional<int>();
      KO_TRY(int sg, pt.sign_of(chain[i]));
      if (sg == 0) continue;
      if (last != 0 && sg != last) ++count;
      last = sg;
    }
    return std::optional<int>(count);
  }

  Result<std::optional<int>> sign_at(const mpq_class& x, WorkMeter& meter) const {
    zp::Point pt(x);
    if (!meter.eval(s().size(), bits[0], pt.bits())) return std::optional<int>();
    KO_TRY(int sg, pt.sign_of(s()));
    return std::optional<int>(sg);
  }
};

struct WorkInterval {
  mpq_class lo, hi;
  int vlo, vhi;
};

// Narrows an isolating interval (lo, hi] of the square-free part until a
// rational root would be the only fraction with a denominator up to D in it,
// then tries that fraction. Nothing when the isolation's work bound is spent.
Result<std::optional<RealRoot>> refine(const Sturm& st, const mpz_class& lcm_den, mpq_class lo, mpq_class hi,
                                       WorkMeter& meter) {
  using Refined = std::optional<RealRoot>;
  KO_TRY(auto shi, st.sign_at(hi, meter));
  if (!shi) return Refined();
  if (*shi == 0) return Refined(RealRoot::make_exact(std::move(hi)));
  mpq_class tol(1, 2 * lcm_den * lcm_den);
  tol.canonicalize();
  KO_TRY(auto sl, st.sign_at(lo, meter));
  if (!sl) return Refined();
  mpq_class mid, width;
  for (int step = 0; step < kRefineSteps; ++step) {
    width = hi - lo;
    if (width <= tol) break;
    mid = midpoint(lo, hi);
    KO_TRY(auto sm, st.sign_at(mid, meter));
    if (!sm) return Refined();
    if (*sm == 0) return Refined(RealRoot::make_exact(std::move(mid)));
    if (*sm == *sl) lo = mid;
    else hi = mid;
  }
  mpq_class c = limit_denominator(midpoint(lo, hi), lcm_den);
  if (lo < c && c < hi) {
    KO_TRY(auto sc, st.sign_at(c, meter));
    if (!sc) return Refined();
    if (*sc == 0) return Refined(RealRoot::make_exact(std::move(c)));
  }
  return Refined(RealRoot::make_interval(std::move(lo), std::move(hi)));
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

Result<Isolation> isolate(const Poly& p) {
  Isolation out;
  if (p.coeffs.size() < 2) return out;
  if (uint64_t(p.degree()) > kMaxRootDegree) return err_roots_too_large();
  KO_TRY(out.part, poly_sqf_part(p));
  const QCoeffs& s = out.part.coeffs;
  WorkMeter meter;
  Sturm st;
  KO_TRY(ZCoeffs s0, zp::primitive_of(s));
  KO_TRY(bool built, st.build(std::move(s0), meter));
  if (!built) return err_roots_too_large();

  // Cauchy's bound: every root lies in (-B, B). s is monic.
  mpq_class& bound = out.bound;
  bound = 1;
  for (size_t i = 0; i + 1 < s.size(); ++i) bound += abs(s[i]);
  mpq_class neg_bound = -bound;

  auto v_at = [&](const mpq_class& x) { return st.variations(x, meter); };
  std::vector<RealRoot> found;
  std::vector<WorkInterval> stack;
  {
    KO_TRY(auto va, v_at(neg_bound));
    KO_TRY(auto vb, v_at(bound));
    if (!va || !vb) return err_roots_too_large();
    stack.push_back({neg_bound, bound, *va, *vb});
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
    mpq_class mid = midpoint(w.lo, w.hi);
    KO_TRY(auto sm, st.sign_at(mid, meter));
    if (!sm) return err_roots_too_large();
    if (*sm != 0) {
      KO_TRY(auto vm, v_at(mid));
      if (!vm) return err_roots_too_large();
      stack.push_back({mid, std::move(w.hi), *vm, w.vhi});
      stack.push_back({std::move(w.lo), mid, w.vlo, *vm});
      continue;
    }
    // mid is a root. Leave it out with a band (mid - eps, mid + eps] that
    // holds no other root: a fixed band could swallow a close neighbour.
    found.push_back(RealRoot::make_exact(mid));
    mpq_class eps = w.hi - w.lo;
    mpq_div_2exp(eps.get_mpq_t(), eps.get_mpq_t(), 10);
    while (true) {
      mpq_class left = mid - eps, right = mid + eps;
      KO_TRY(auto vl, v_at(left));
      KO_TRY(auto vr, v_at(right));
      if (!vl || !vr) return err_roots_too_large();
      if (*vl - *vr == 1) {
        stack.push_back({std::move(right), std::move(w.hi), *vr, w.vhi});
        stack.push_back({std::move(w.lo), std::move(left), w.vlo, *vl});
        break;
      }
      mpq_div_2exp(eps.get_mpq_t(), eps.get_mpq_t(), 1);
    }
  }

  mpz_class lcm_den = 1;
  for (const mpq_class& c : s) mpz_lcm(lcm_den.get_mpz_t(), lcm_den.get_mpz_t(), c.get_den_mpz_t());
  out.roots.reserve(found.size());
  for (RealRoot& r : found) {
    if (r.exact) {
      out.roots.push_back(std::move(r));
      continue;
    }
    KO_TRY(auto refined, refine(st, lcm_den, std::move(r.lo), std::move(r.hi), meter));
    if (!refined) return err_roots_too_large();
    out.roots.push_back(std::move(*refined));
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

}  // namespace

PyErr err_roots_too_large() { return PyErr::unsupported("the polynomial is too large for exact real roots"); }

Result<std::vector<RealRoot>> isolate_real_roots(const Poly& p) {
  KO_TRY(Isolation iso, isolate(p));
  return std::move(iso.roots);
}

Result<double> real_root_to_f64(const RealRoot& root, QSpan cs) {
  if (root.exact) return double_or_nan(root.lo);
  KO_TRY(ZCoeffs z, zp::primitive_of(cs));
  mpq_class lo = root.lo, hi = root.hi, mid;
  KO_TRY(int sl, zp::Point(lo).sign_of(z));
  // Halved until both ends round to one double, the root's nearest: ends
  // that round to two neighbouring doubles leave the root on either side of
  // the point halfway between them (sqrt(19/3) is 2.516611478423583, not
  // ...5836).
  for (int step = 0; step < kToDoubleSteps; ++step) {
    const double wl = rational_to_double(lo), wh = rational_to_double(hi);
    if (wl == wh) return double_or_nan(lo);
    mid = midpoint(lo, hi);
    KO_TRY(int sm, zp::Point(mid).sign_of(z));
    if (sm == 0) return double_or_nan(mid);
    if (sm == sl) lo = mid;
    else hi = mid;
  }
  return double_or_nan(midpoint(lo, hi));
}

Result<int> real_root_cmp(RealRoot& root, QSpan cs, const mpq_class& x) {
  if (!root.exact) {
    if (x <= root.lo) return 1;
    if (x >= root.hi) return -1;
    KO_TRY(ZCoeffs z, zp::primitive_of(cs));
    KO_TRY(int sx, zp::Point(x).sign_of(z));
    if (sx == 0) {
      root = RealRoot::make_exact(x);
    } else {
      KO_TRY(int slo, zp::Point(root.lo).sign_of(z));
      if (sx == slo) root.lo = x;
      else root.hi = x;
      // x is now an end of the interval, which answers at once.
      return x == root.lo ? 1 : -1;
    }
  }
  return cmp(root.lo, x) < 0 ? -1 : (cmp(root.lo, x) > 0 ? 1 : 0);
}

Result<uint64_t> poly_count_roots(const Poly& p, const mpq_class& lo, const mpq_class& hi) {
  if (lo > hi) return uint64_t(0);
  KO_TRY(Isolation iso, isolate(p));
  if (iso.roots.empty()) return uint64_t(0);
  // Bounds beyond the root bound compare like the root bound itself, which
  // keeps the polynomial's value at a bound of any size out of reach.
  mpq_class neg_bound = -iso.bound;
  auto clamp = [&](const mpq_class& x) -> const mpq_class& {
    return x < neg_bound ? neg_bound : (x > iso.bound ? iso.bound : x);
  };
  const mpq_class& a = clamp(lo);
  const mpq_class& b = clamp(hi);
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
  while (true) {
    mpz_fdiv_q(a.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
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
