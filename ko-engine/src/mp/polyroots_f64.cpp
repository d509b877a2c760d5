// The double-precision engine of mpmath.polyroots: Durand-Kerner sweeps in
// complex doubles, a few Newton steps per root, cleanup of tiny parts.
//
// The sweeps stop on the size of the last corrections, and a small
// correction alone does not prove a root: with widely spread root sizes, or
// clustered roots, the iteration can stall far from a root while its
// corrections are already below the tolerance. So every answer is also held
// to a backward-error test (each root must be an exact root of a polynomial
// whose monic coefficients differ from the given ones by a few units of
// rounding, relative to the largest): sweeps go on while it fails, a Newton
// step that would make a passing root fail is not taken, and roots that
// still fail it at the end are reported as no convergence, never as roots.
#include <cmath>
#include <limits>
#include <string>

#include "mp/polyroots.h"
#include "py/work_budget.h"

namespace ko {

namespace {

struct C64 {
  double re;
  double im;
};

// Plain products and sums: the digits of the roots depend on this exact
// sequence of roundings.
C64 cmul(C64 x, C64 p) { return {x.re * p.re - x.im * p.im, x.re * p.im + x.im * p.re}; }
C64 cadd(C64 a, C64 b) { return {a.re + b.re, a.im + b.im}; }
C64 csub(C64 a, C64 b) { return {a.re - b.re, a.im - b.im}; }
bool cis_zero(C64 z) { return z.re == 0.0 && z.im == 0.0; }
bool cis_finite(C64 z) { return std::isfinite(z.re) && std::isfinite(z.im); }
double cabs(C64 z) { return std::hypot(z.re, z.im); }

// x / y by Smith's method; nothing for a zero divisor, NaN parts when a
// divisor part is NaN.
std::optional<C64> cdiv(C64 x, C64 y) {
  const double a = x.re, b = x.im, c = y.re, d = y.im;
  if (std::fabs(c) >= std::fabs(d)) {
    if (c == 0) return std::nullopt;
    const double r = d / c, q = c + d * r;
    return C64{(a + b * r) / q, (b - a * r) / q};
  }
  if (std::fabs(c) < std::fabs(d)) {
    const double r = c / d, q = c * r + d;
    return C64{(a * r + b) / q, (b * r - a) / q};
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return C64{nan, nan};
}

// The monic polynomial a_0 z^n + ... + a_n and the size of its coefficients.
struct Monic {
  std::vector<C64> a;
  size_t n = 0;
  double scale = 1;  // max(1, |a_k|), NaN moduli skipped
};

C64 horner(const Monic& m, C64 p) {
  C64 x{0.0, 0.0};
  for (const C64& ak : m.a) x = cadd(cmul(x, p), ak);
  return x;
}

C64 horner_derivative(const Monic& m, C64 z) {
  C64 d{0.0, 0.0};
  for (size_t k = 0; k < m.n; ++k) {
    const double f = static_cast<double>(m.n - k);
    d = cadd(cmul(d, z), C64{f * m.a[k].re, f * m.a[k].im});
  }
  return d;
}

// Relative backward error allowed, in units of (n + 1) * 2^-52: a Horner
// value at an exact root stays within about three of them.
constexpr double kBackwardErrorUnits = 16;

// Whether z, with fz the Horner value there, is an exact root of a monic
// polynomial within kBackwardErrorUnits of m, measured against the largest
// coefficient: |p(z)| <= eta * scale * sum |z|^k.
bool backward_stable(const Monic& m, C64 z, C64 fz) {
  const double r = cabs(z);
  double powers = 0;
  for (size_t k = 0; k <= m.n; ++k) powers = powers * r + 1;
  const double eta = kBackwardErrorUnits * static_cast<double>(m.n + 1) * 0x1p-52;
  return cabs(fz) <= eta * m.scale * powers;  // false for NaN
}

bool all_backward_stable(const Monic& m, const std::vector<C64>& z) {
  for (const C64& zi : z)
    if (!backward_stable(m, zi, horner(m, zi))) return false;
  return true;
}

// At most three Newton steps on one root. A step is dropped when it would
// take a root that passes the backward-error test to one that fails it:
// at a multiple root the derivative is almost zero and the step jumps away.
C64 polish(const Monic& m, C64 z) {
  C64 f = horner(m, z);
  for (int step = 0; step < 3; ++step) {
    const C64 d = horner_derivative(m, z);
    if (cis_zero(d)) continue;
    const auto q = cdiv(f, d);
    if (!q || !cis_finite(*q)) break;
    const C64 next = csub(z, *q);
    const C64 f_next = horner(m, next);
    if (backward_stable(m, z, f) && !backward_stable(m, next, f_next)) break;
    z = next;
    f = f_next;
  }
  return z;
}

// The largest value, NaN values skipped; 0 for none.
double max_skipping_nan(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v)
    if (x > m) m = x;
  return m;
}

// Sweeps allowed: 4 * max(maxsteps, 50), at most kSweepWork / n^2 beyond the
// default 200 so that a large maxsteps cannot hold the thread for long.
constexpr uint64_t kSweepWork = 100'000'000;

uint64_t sweep_limit(int64_t maxsteps, size_t n) {
  const uint64_t steps = static_cast<uint64_t>(std::max<int64_t>(maxsteps, 50));
  const uint64_t asked = steps > std::numeric_limits<uint64_t>::max() / 4 ? std::numeric_limits<uint64_t>::max()
                                                                           : 4 * steps;
  const uint64_t nn = static_cast<uint64_t>(n) * n;
  return std::min(asked, std::max<uint64_t>(200, kSweepWork / nn));
}

PyErr err_no_convergence() { return PyErr::unsupported("polyroots did not converge"); }

// The sweeps and the polishing; false when a root is not finite or not a
// root (see the file comment).
bool find_roots(const Monic& m, int64_t maxsteps, std::vector<C64>& z, std::vector<double>& err) {
  const size_t n = m.n;
  const double tol = 1e-15 * m.scale;
  // With coefficients beyond 1e15 that tolerance is not below the starting
  // corrections and would end the iteration before it starts; each root is
  // then held to a tolerance relative to its own size instead.
  const bool relative = !(tol < 1.0);
  auto corrections_small = [&] {
    if (!relative) return tol > max_skipping_nan(err);
    for (size_t i = 0; i < n; ++i)
      if (!(err[i] <= 1e-15 * std::max(1.0, cabs(z[i])))) return false;
    return true;
  };
  const uint64_t sweeps = sweep_limit(maxsteps, n);
  // A sweep's n^2 Horner steps and quotients and the n^2 steps of the
  // backward-error test, some 18 ns a pair, counted as work; past the work
  // limit the roots are not found.
  const uint64_t sweep_steps = 1 + uint64_t(n) * n / 2;
  for (uint64_t s = 0; s < sweeps; ++s) {
    if (corrections_small() && all_backward_stable(m, z)) break;
    if (!py_work_ticks(sweep_steps).ok()) return false;
    bool finite = true;
    for (size_t i = 0; i < n; ++i) {
      const C64 p = z[i];
      C64 x = horner(m, p);
      for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const C64 delta = csub(p, z[j]);
        if (auto q = cdiv(x, delta)) x = *q;  // no quotient only for delta = 0
      }
      z[i] = csub(p, x);
      err[i] = cabs(x);
      finite = finite && cis_finite(z[i]);
    }
    // A root that is not finite stays so: polishing takes no step from it.
    if (!finite) return false;
  }
  for (C64& zi : z) zi = polish(m, zi);
  for (const C64& zi : z)
    if (!cis_finite(zi)) return false;
  return all_backward_stable(m, z);
}

void clean_up(C64& z) {
  const double r = cabs(z);
  if (r < 1e-14) {
    z = {0.0, 0.0};
    return;
  }
  const double t = 1e-10 * std::max(1.0, r);
  if (std::fabs(z.im) < t) z.im = 0.0;
  else if (std::fabs(z.re) < t) z.re = 0.0;
}

}  // namespace

PyResult polyroots_f64(std::span<const PyObj> items, int64_t maxsteps, bool error) {
  std::vector<C64> c;
  c.reserve(items.size());
  for (const PyObj& item : items) {
    if (item.is(Kind::Complex)) {
      c.push_back({item.re(), item.im()});
    } else {
      KO_TRY(double v, py_to_float(item));
      c.push_back({v, 0.0});
    }
  }
  const size_t count = c.size();
  if (count == 0) return py_list_new({});
  if (cis_zero(c[0])) {
    if (count == 1) return py_list_new({});
    return PyErr::value("Input to polyroots must not be the zero polynomial");
  }
  if (count == 1) return py_list_new({});
  const size_t n = count - 1;
  if (n > kPolyrootsMaxDegree)
    return PyErr::unsupported("mpmath.polyroots of a degree above " + std::to_string(kPolyrootsMaxDegree));

  Monic m;
  m.n = n;
  m.a.reserve(count);
  for (const C64& ck : c) m.a.push_back(cdiv(ck, c[0]).value_or(C64{ck.re, ck.im}));  // c_0 is not zero
  for (const C64& ak : m.a) {
    const double r = cabs(ak);
    if (r > m.scale) m.scale = r;
  }

  std::vector<C64> z(n);
  C64 w{1.0, 0.0};
  for (size_t j = 0; j < n; ++j) {
    z[j] = w;
    w = C64{w.re * 0.4 - w.im * 0.9, w.im * 0.4 + w.re * 0.9};
  }
  std::vector<double> err(n, 1.0);
  if (!find_roots(m, maxsteps, z, err)) return err_no_convergence();

  std::vector<F64Root> roots;
  roots.reserve(n);
  for (C64& zi : z) {
    clean_up(zi);
    roots.push_back({zi.re, zi.im});
  }
  stable_sort_tolerant(roots, f64_root_order);
  std::vector<PyObj> values;
  values.reserve(n);
  for (const F64Root& r : roots) values.push_back(r.im == 0.0 ? PyObj::flt(r.re) : PyObj::complex(r.re, r.im));
  PyObj list = py_list_new(std::move(values));
  if (!error) return list;
  const double estimate = std::max(0x1p-52, max_skipping_nan(err));
  return py_tuple_new({std::move(list), PyObj::flt(estimate)});
}

}  // namespace ko
