// Gauss-Legendre nodes and weights: Newton's method on the three-term
// recurrence at 40 digits, and the per-thread table of the rules rounded to
// doubles.
#include <cstdint>
#include <unordered_map>

#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

namespace {

using steps::mpf;
using steps::mpmath;
using steps::unpack;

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

struct LegendrePair {
  PyObj p;   // P_n(x)
  PyObj dp;  // P_n'(x)
};

// P_n(x) by the recurrence, and its derivative n (x P_n - P_(n-1)) / (x^2 - 1)
// (1 for n = 1).
Result<LegendrePair> legendre_at(const PyObj& x, int64_t n, const PyObj& one) {
  PyObj p0 = one, p1 = x;
  for (int64_t k = 2; k <= n; ++k) {
    KO_TRY(PyObj a, py_mul(int_obj(2 * k - 1), x));
    KO_TRY(PyObj b, py_mul(a, p1));
    KO_TRY(PyObj c, py_mul(int_obj(k - 1), p0));
    KO_TRY(PyObj d, py_sub(b, c));
    KO_TRY(PyObj next, py_truediv(d, int_obj(k)));
    p0 = std::move(p1);
    p1 = std::move(next);
  }
  if (n <= 1) return LegendrePair{std::move(p1), one};
  KO_TRY(PyObj xp1, py_mul(x, p1));
  KO_TRY(PyObj diff, py_sub(xp1, p0));
  KO_TRY(PyObj num, py_mul(int_obj(n), diff));
  KO_TRY(PyObj xx, py_mul(x, x));
  KO_TRY(PyObj den, py_sub(xx, int_obj(1)));
  KO_TRY(PyObj dp, py_truediv(num, den));
  return LegendrePair{std::move(p1), std::move(dp)};
}

// One root of P_n: Newton's method from the start for index i, at most
// kNewtonSteps steps; running out of steps keeps the last x.
PyResult legendre_root(int64_t i, int64_t n, const PyObj& one, const PyObj& quarter, const PyObj& pi,
                       const PyObj& n_plus_half, const PyObj& tol) {
  KO_TRY(PyObj shifted, py_sub(int_obj(i), quarter));
  KO_TRY(PyObj angle_num, py_mul(pi, shifted));
  KO_TRY(PyObj angle, py_truediv(angle_num, n_plus_half));
  KO_TRY(PyObj x, mpmath("cos", {angle}));
  for (int step = 0; step < kNewtonSteps; ++step) {
    KO_TRY(LegendrePair at, legendre_at(x, n, one));
    KO_TRY(PyObj dx, py_truediv(at.p, at.dp));
    KO_TRY(x, py_sub(x, dx));
    KO_TRY(PyObj size, py_abs(dx));
    KO_TRY(bool done, py_lt(size, tol));
    if (done) break;
  }
  return x;
}

// w = 2 / ((1 - x^2) P_n'(x)^2) at the final x.
PyResult legendre_weight(const PyObj& x, int64_t n, const PyObj& one) {
  KO_TRY(LegendrePair at, legendre_at(x, n, one));
  KO_TRY(PyObj xx, py_mul(x, x));
  KO_TRY(PyObj a, py_sub(int_obj(1), xx));
  KO_TRY(PyObj b, py_mul(a, at.dp));
  KO_TRY(PyObj c, py_mul(b, at.dp));
  return py_truediv(int_obj(2), c);
}

PyResult nodes_at_working_precision(int64_t n) {
  KO_TRY(PyObj one, mpf(int_obj(1)));
  KO_TRY(PyObj quarter, py_truediv(one, int_obj(4)));
  KO_TRY(PyObj half, py_truediv(one, int_obj(2)));
  KO_TRY(PyObj n_plus_half, py_add(int_obj(n), half));
  KO_TRY(PyObj pi, mpmath_attr("pi"));
  KO_TRY(PyObj ten, mpf(int_obj(10)));
  KO_TRY(PyObj tol, py_pow(ten, int_obj(-35)));

  std::vector<PyObj> pairs;
  for (int64_t i = 1; i <= n; ++i) {
    KO_TRY(PyObj x, legendre_root(i, n, one, quarter, pi, n_plus_half, tol));
    KO_TRY(PyObj w, legendre_weight(x, n, one));
    pairs.push_back(py_tuple_new({std::move(x), std::move(w)}));
  }
  // The first start is the largest root: sorting puts them in ascending order.
  KO_TRY(PyObj sorted, py_sorted(py_list_new(std::move(pairs))));
  return py_tuple_new(std::move(items_of(sorted)));
}

// Double-form rules of this thread by order.
std::unordered_map<int64_t, PyObj>& gl_cache() {
  static thread_local std::unordered_map<int64_t, PyObj> cache;
  return cache;
}

}  // namespace

PyResult gauss_legendre_nodes(const PyObj& n_obj) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", int_obj(40)));
  KO_TRY(int64_t n, legendre_order(n_obj));
  return nodes_at_working_precision(n);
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
  KO_TRY(PyObj rule, gauss_legendre_nodes(n));
  std::vector<PyObj> pairs;
  pairs.reserve(items_of(rule).size());
  for (const PyObj& pair : items_of(rule)) {
    KO_TRY(std::vector<PyObj> xw, unpack(pair, 2));
    KO_TRY(PyObj x, py_float(xw[0]));
    KO_TRY(PyObj w, py_float(xw[1]));
    pairs.push_back(py_tuple_new({std::move(x), std::move(w)}));
  }
  KO_TRY(int64_t order, py_to_i64(n));
  return cache.emplace(order, py_list_new(std::move(pairs))).first->second;
}

}  // namespace ko::calculus
