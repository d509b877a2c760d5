#include "mp/tanh_sinh_nodes.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "mp/kernels.h"
#include "mp/mp_constants.h"
#include "mp/mpf.h"

namespace ko {

namespace {

struct CacheEntry {
  uint64_t degree, prec;
  std::shared_ptr<const TanhSinhNodeList> nodes;
};

std::vector<CacheEntry>& node_cache() {
  static thread_local std::vector<CacheEntry> cache;
  return cache;
}

// The nodes by the recurrences a_k = (pi/4) e^t_k, b_k = (pi/4) e^-t_k, with
// one exponential per node for e^((pi/2) sinh t) = e^(a - b); every
// operation rounds to w bits.
TanhSinhNodeList make_nodes(uint64_t d, uint64_t prec) {
  const uint64_t w = prec + 40;
  MpPrecGuard guard;
  mp_swap_prec(w);
  const double tol = std::ldexp(1.0, -static_cast<int>(prec) - 10);
  // Below 54 bits pi is not cached as an mpf.
  std::optional<PyObj> cached = mp_pi_cached("pi");
  const BigFloat pi = cached ? mpf_of(*cached) : mp_const_pi(w);
  BigFloat pi4(w), t0 = BigFloat::from_d(std::ldexp(1.0, -static_cast<int>(d)), w);
  mpfr_div_2ui(pi4.get(), pi.get(), 2, MPFR_RNDN);
  BigFloat h = t0;
  if (d > 1) mpfr_mul_2ui(h.get(), t0.get(), 1, MPFR_RNDN);
  BigFloat expt0 = mp_exp(t0, w);
  BigFloat a(w), b(w);
  mpfr_mul(a.get(), pi4.get(), expt0.get(), MPFR_RNDN);
  mpfr_div(b.get(), pi4.get(), expt0.get(), MPFR_RNDN);
  BigFloat udelta = mp_exp(h, w), urdelta(w);
  mpfr_ui_div(urdelta.get(), 1, udelta.get(), MPFR_RNDN);

  TanhSinhNodeList nodes;
  BigFloat diff(w), dd(w), co(w), si(w), x(w), wt(w), t(w);
  const uint64_t last = uint64_t{20} << d;
  for (uint64_t k = 0; k <= last; ++k) {
    mpfr_sub(diff.get(), a.get(), b.get(), MPFR_RNDN);
    BigFloat c = mp_exp(diff, w);
    mpfr_ui_div(dd.get(), 1, c.get(), MPFR_RNDN);
    mpfr_add(co.get(), c.get(), dd.get(), MPFR_RNDN);
    mpfr_div_2ui(co.get(), co.get(), 1, MPFR_RNDN);
    mpfr_sub(si.get(), c.get(), dd.get(), MPFR_RNDN);
    mpfr_div_2ui(si.get(), si.get(), 1, MPFR_RNDN);
    mpfr_div(x.get(), si.get(), co.get(), MPFR_RNDN);
    mpfr_add(wt.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_sqr(t.get(), co.get(), MPFR_RNDN);
    mpfr_div(wt.get(), wt.get(), t.get(), MPFR_RNDN);
    mpfr_sub_ui(t.get(), x.get(), 1, MPFR_RNDN);
    if (std::fabs(mpf_to_f64(t)) <= tol) break;
    nodes.push_back({mpf_obj_new(x), mpf_obj_new(wt)});
    mpfr_mul(a.get(), a.get(), udelta.get(), MPFR_RNDN);
    mpfr_mul(b.get(), b.get(), urdelta.get(), MPFR_RNDN);
  }
  return nodes;
}

}  // namespace

Result<std::shared_ptr<const TanhSinhNodeList>> tanh_sinh_nodes(uint64_t d, uint64_t prec) {
  if (d < 1 || d > kMaxTanhSinhNodeDegree)
    return PyErr::unsupported("tanh-sinh nodes of degree " + std::to_string(d));
  if (prec > kMaxTanhSinhNodePrec)
    return PyErr::unsupported("tanh-sinh nodes beyond " + std::to_string(kMaxTanhSinhNodePrec) + " bits");
  std::vector<CacheEntry>& cache = node_cache();
  for (const CacheEntry& e : cache)
    if (e.degree == d && e.prec == prec) return e.nodes;
  auto nodes = std::make_shared<const TanhSinhNodeList>(make_nodes(d, prec));
  if (cache.size() >= kTanhSinhNodeCacheCapacity) cache.clear();
  cache.push_back({d, prec, nodes});
  return nodes;
}

size_t tanh_sinh_node_cache_size() { return node_cache().size(); }

}  // namespace ko
