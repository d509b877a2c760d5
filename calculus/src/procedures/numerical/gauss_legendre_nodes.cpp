// Gauss-Legendre nodes and weights: Newton's method on the three-term
// recurrence at 40 digits in plain MPFR, each order once per process, the
// same refined for rules in big floats of more bits, and the per-thread
// table of the rules rounded to doubles.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mp/kernels.h"
#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "procedures/numerical/cubature.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

namespace {

constexpr int kNewtonSteps = 100;

PyObj int_obj(int64_t v) { return PyObj::integer(v); }

// The order as a machine integer. A value that is not an integer kind fails
// the way Python's range(1, n + 1) would: the error of n + 1 when there is
// one, else Type "an integer is required".
Result<int64_t> legendre_order(const PyObj& n) {
  if (!n.is(Kind::Int) && !n.is(Kind::Bool) && !n.is(Kind::BigInt)) {
    KO_TRY(PyObj ignored, py_add(n, int_obj(1)));
    (void)ignored;
  }
  return py_to_i64(n);
}

// The working precision of the nodes: 40 digits.
uint64_t node_bits() {
  MpPrecGuard prec;
  (void)prec.enter("workdps", int_obj(40));
  return mp_get_prec();
}

// P_n and P_n' at one x in plain MPFR, every operation rounded to nearest
// at the nodes' precision, in registers reused from call to call.
class LegendreEvaluator {
 public:
  LegendreEvaluator(int64_t n, uint64_t bits) : n_(n), p0_(bits), p1_(bits), t_(bits), u_(bits), dp_(bits) {}

  // P_n(x) into p(), and its derivative n (x P_n - P_(n-1)) / (x^2 - 1) into
  // dp() (1 for n <= 1), by the three-term recurrence.
  void at(const BigFloat& x) {
    mpfr_set_si(p0_.get(), 1, MPFR_RNDN);
    mpfr_set(p1_.get(), x.get(), MPFR_RNDN);
    for (int64_t k = 2; k <= n_; ++k) {
      mpfr_mul_si(t_.get(), x.get(), 2 * k - 1, MPFR_RNDN);
      mpfr_mul(t_.get(), t_.get(), p1_.get(), MPFR_RNDN);
      mpfr_mul_si(u_.get(), p0_.get(), k - 1, MPFR_RNDN);
      mpfr_sub(t_.get(), t_.get(), u_.get(), MPFR_RNDN);
      mpfr_div_si(t_.get(), t_.get(), k, MPFR_RNDN);
      p0_.swap(p1_);
      p1_.swap(t_);
    }
    if (n_ <= 1) {
      mpfr_set_si(dp_.get(), 1, MPFR_RNDN);
      return;
    }
    mpfr_mul(t_.get(), x.get(), p1_.get(), MPFR_RNDN);
    mpfr_sub(t_.get(), t_.get(), p0_.get(), MPFR_RNDN);
    mpfr_mul_si(t_.get(), t_.get(), n_, MPFR_RNDN);
    mpfr_mul(u_.get(), x.get(), x.get(), MPFR_RNDN);
    mpfr_sub_si(u_.get(), u_.get(), 1, MPFR_RNDN);
    mpfr_div(dp_.get(), t_.get(), u_.get(), MPFR_RNDN);
  }
  const BigFloat& p() const { return p1_; }
  const BigFloat& dp() const { return dp_; }

 private:
  int64_t n_;
  BigFloat p0_, p1_, t_, u_, dp_;
};

// One root of P_n: Newton's method from cos(pi (i - 1/4) / (n + 1/2)), at
// most kNewtonSteps steps, until a step is below 1e-35; running out of steps
// keeps the last x.
BigFloat legendre_root(LegendreEvaluator& legendre, int64_t i, int64_t n, const BigFloat& pi, const BigFloat& tol) {
  const mpfr_prec_t bits = pi.prec();
  BigFloat angle(bits), x(bits), dx(bits);
  mpfr_set_d(angle.get(), 0.25, MPFR_RNDN);
  mpfr_si_sub(angle.get(), i, angle.get(), MPFR_RNDN);
  mpfr_mul(angle.get(), pi.get(), angle.get(), MPFR_RNDN);
  mpfr_div_d(angle.get(), angle.get(), static_cast<double>(n) + 0.5, MPFR_RNDN);
  x = mp_cos(angle, static_cast<uint64_t>(bits));
  for (int step = 0; step < kNewtonSteps; ++step) {
    legendre.at(x);
    mpfr_div(dx.get(), legendre.p().get(), legendre.dp().get(), MPFR_RNDN);
    mpfr_sub(x.get(), x.get(), dx.get(), MPFR_RNDN);
    if (mpfr_cmpabs(dx.get(), tol.get()) < 0) break;
  }
  return x;
}

// w = 2 / ((1 - x^2) P_n'(x)^2) at the final x.
BigFloat legendre_weight(LegendreEvaluator& legendre, const BigFloat& x) {
  legendre.at(x);
  BigFloat w(x.prec());
  mpfr_mul(w.get(), x.get(), x.get(), MPFR_RNDN);
  mpfr_si_sub(w.get(), 1, w.get(), MPFR_RNDN);
  mpfr_mul(w.get(), w.get(), legendre.dp().get(), MPFR_RNDN);
  mpfr_mul(w.get(), w.get(), legendre.dp().get(), MPFR_RNDN);
  mpfr_si_div(w.get(), 2, w.get(), MPFR_RNDN);
  return w;
}

struct LegendreNode {
  BigFloat x, w;
};
using LegendreRule = std::vector<LegendreNode>;

// The rule of order n, ascending in x.
LegendreRule build_rule(int64_t n) {
  const uint64_t bits = node_bits();
  const BigFloat pi = mp_const_pi(bits);
  BigFloat tol = BigFloat::from_si(10, bits);
  mpfr_pow_si(tol.get(), tol.get(), -35, MPFR_RNDN);
  LegendreEvaluator legendre(n, bits);
  LegendreRule rule;
  rule.reserve(static_cast<size_t>(n));
  for (int64_t i = 1; i <= n; ++i) {
    BigFloat x = legendre_root(legendre, i, n, pi, tol);
    BigFloat w = legendre_weight(legendre, x);
    rule.push_back({std::move(x), std::move(w)});
  }
  std::sort(rule.begin(), rule.end(), [](const LegendreNode& a, const LegendreNode& b) {
    int by_x = mpfr_cmp(a.x.get(), b.x.get());
    return by_x != 0 ? by_x < 0 : mpfr_cmp(a.w.get(), b.w.get()) < 0;
  });
  return rule;
}

std::atomic<uint64_t> rules_built{0};

// Every rule is built once per process and shared read-only by all threads;
// MPFR numbers are only read when copied out.
const LegendreRule& shared_rule(int64_t n) {
  static std::mutex lock;
  static std::map<int64_t, LegendreRule> rules;
  std::lock_guard<std::mutex> hold(lock);
  auto hit = rules.find(n);
  if (hit == rules.end()) {
    hit = rules.emplace(n, build_rule(n)).first;
    rules_built.fetch_add(1, std::memory_order_relaxed);
  }
  return hit->second;
}

// The bits a rule past node_bits() is built at: `bits` rounded up to a
// multiple of 128, so that a few rules serve every precision, a value and
// its confirmation 32 bits finer among them.
uint64_t finer_node_bits(uint64_t bits) { return (bits + 127) / 128 * 128; }

// The rule of order n at `bits` bits: each 40-digit root refined by Newton's
// method, which doubles its correct bits a step, until a step is below
// 2^-bits of it; the weights from the refined roots.
LegendreRule build_finer_rule(int64_t n, uint64_t bits) {
  const LegendreRule& coarse = shared_rule(n);
  BigFloat tol = BigFloat::from_si(1, bits);
  mpfr_mul_2si(tol.get(), tol.get(), -long(bits), MPFR_RNDN);
  LegendreEvaluator legendre(n, bits);
  LegendreRule rule;
  rule.reserve(coarse.size());
  BigFloat dx(bits);
  for (const LegendreNode& node : coarse) {
    BigFloat x(bits);
    mpfr_set(x.get(), node.x.get(), MPFR_RNDN);
    for (int step = 0; step < kNewtonSteps; ++step) {
      legendre.at(x);
      mpfr_div(dx.get(), legendre.p().get(), legendre.dp().get(), MPFR_RNDN);
      mpfr_sub(x.get(), x.get(), dx.get(), MPFR_RNDN);
      if (mpfr_cmpabs(dx.get(), tol.get()) < 0) break;
    }
    BigFloat w = legendre_weight(legendre, x);
    rule.push_back({std::move(x), std::move(w)});
  }
  return rule;
}

// The finer rules, each order and precision built once per process and
// shared read-only like the 40-digit ones.
const LegendreRule& shared_finer_rule(int64_t n, uint64_t bits) {
  static std::mutex lock;
  static std::map<std::pair<int64_t, uint64_t>, LegendreRule> rules;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (auto hit = rules.find({n, bits}); hit != rules.end()) return hit->second;
  }
  LegendreRule built = build_finer_rule(n, bits);
  std::lock_guard<std::mutex> hold(lock);
  return rules.emplace(std::pair{n, bits}, std::move(built)).first->second;
}

// Double-form rules of this thread by order.
std::unordered_map<int64_t, PyObj>& gl_cache() {
  static thread_local std::unordered_map<int64_t, PyObj> cache;
  return cache;
}

}  // namespace

uint64_t gauss_legendre_rules_built() { return rules_built.load(std::memory_order_relaxed); }

PyResult gauss_legendre_nodes(const PyObj& n_obj) {
  KO_TRY(int64_t n, legendre_order(n_obj));
  if (n <= 0) return py_tuple_new({});
  std::vector<PyObj> pairs;
  for (const LegendreNode& node : shared_rule(n)) pairs.push_back(py_tuple_new({mpf_obj_new(node.x), mpf_obj_new(node.w)}));
  return py_tuple_new(std::move(pairs));
}

PyResult gauss_legendre_nodes_at(const PyObj& n_obj, uint64_t bits) {
  if (bits <= node_bits()) return gauss_legendre_nodes(n_obj);
  KO_TRY(int64_t n, legendre_order(n_obj));
  if (n <= 0) return py_tuple_new({});
  std::vector<PyObj> pairs;
  for (const LegendreNode& node : shared_finer_rule(n, finer_node_bits(bits)))
    pairs.push_back(py_tuple_new({mpf_obj_new(node.x), mpf_obj_new(node.w)}));
  return py_tuple_new(std::move(pairs));
}

PyResult gl_rule(const PyObj& n) {
  auto& cache = gl_cache();
  if (n.is(Kind::Int) || n.is(Kind::Bool)) {
    KO_TRY(int64_t key, py_to_i64(n));
    if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
  } else {
    // Orders are found by ==, so 3.0 finds the rule stored for 3.
    for (const auto& [key, rule] : cache)
      if (py_eq(PyObj::integer(key), n)) return rule;
  }
  KO_TRY(int64_t order, legendre_order(n));
  std::vector<PyObj> pairs;
  if (order > 0) {
    for (const LegendreNode& node : shared_rule(order))
      pairs.push_back(py_tuple_new({PyObj::flt(mpfr_get_d(node.x.get(), MPFR_RNDN)),
                                    PyObj::flt(mpfr_get_d(node.w.get(), MPFR_RNDN))}));
  }
  return cache.emplace(order, py_list_new(std::move(pairs))).first->second;
}

}  // namespace ko::calculus
