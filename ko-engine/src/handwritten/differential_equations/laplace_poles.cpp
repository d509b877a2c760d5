// The poles of a rational function: the complex roots of its denominator,
// factor by square-free factor, by a Durand-Kerner (Weierstrass) iteration
// at 300 bits above the working precision.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "handwritten/differential_equations/diffeq.h"
#include "mp/mpf.h"
#include "py/ops.h"

namespace ko::hw {

namespace {

constexpr int kMaxSweeps = 500;
constexpr int64_t kExtraBits = 300;

// Each coefficient p/q, highest degree first, as mpf(p) / q.
Result<std::vector<PyObj>> real_coeffs(const sym::Poly& g) {
  std::vector<PyObj> out;
  for (const mpq_class& c : sym::poly_all_coeffs(g.coeffs)) {
    KO_TRY(PyObj num, mpf_new(py_int_from_bigint(c.get_num())));
    KO_TRY(PyObj v, py_truediv(num, py_int_from_bigint(c.get_den())));
    out.push_back(std::move(v));
  }
  return out;
}

// The largest correction, NaN skipped; -DBL_MAX when every one is NaN.
double largest_error(const std::vector<double>& err) {
  double m = -DBL_MAX;
  for (double e : err)
    if (!std::isnan(e) && e > m) m = e;
  return m;
}

// Start values (0.4 + 0.9i)^j in doubles, by square-and-multiply.
std::pair<double, double> start_value(size_t j) {
  double rre = 1.0, rim = 0.0, bre = 0.4, bim = 0.9;
  for (size_t bit = 1; bit <= j; bit <<= 1) {
    if (j & bit) {
      const double nre = rre * bre - rim * bim;
      const double nim = rim * bre + rre * bim;
      rre = nre;
      rim = nim;
    }
    const double sre = bre * bre - bim * bim;
    const double sim = (bre * bim) * 2;
    bre = sre;
    bim = sim;
  }
  return {rre, rim};
}

double float_or_zero(const PyObj& v) {
  Result<double> d = py_to_float(v);
  return d.ok() ? *d : 0.0;
}

// All roots of a_0 s^d + ... + a_d (d >= 2), cleaned and ordered, at the
// raised precision; the caller's precision is back on return.
Result<std::vector<MpComplex>> iterate_roots(const std::vector<PyObj>& a, double tol) {
  MpPrecGuard guard;
  KO_CHECK(guard.enter("extraprec", PyObj::integer(kExtraBits)));

  const size_t d = a.size() - 1;
  std::vector<MpComplex> c;
  c.reserve(d + 1);
  for (const PyObj& ak : a) {
    KO_TRY(PyObj q, py_truediv(ak, a[0]));
    c.push_back(complex_from_real(std::move(q)));
  }
  std::vector<MpComplex> z;
  z.reserve(d);
  for (size_t j = 0; j < d; ++j) {
    auto [re, im] = start_value(j);
    KO_TRY(PyObj r, mpf_new(PyObj::flt(re)));
    KO_TRY(PyObj i, mpf_new(PyObj::flt(im)));
    z.push_back({std::move(r), std::move(i)});
  }
  std::vector<double> err(d, 1.0);
  for (int sweeps = 0;;) {
    if (largest_error(err) < tol) break;
    ++sweeps;
    for (size_t i = 0; i < d; ++i) {
      const MpComplex p = z[i];
      MpComplex x = c[0];
      for (size_t k = 1; k <= d; ++k) {
        KO_TRY(MpComplex px, complex_mul(x, p));
        KO_TRY(x, complex_add(px, c[k]));
      }
      for (size_t j = 0; j < d; ++j) {
        if (j == i) continue;
        KO_TRY(MpComplex delta, complex_sub(p, z[j]));
        KO_TRY(std::optional<MpComplex> q, complex_div(x, delta));
        if (q) x = std::move(*q);
      }
      KO_TRY(z[i], complex_sub(p, x));
      KO_TRY(err[i], complex_abs(x));
    }
    if (sweeps == kMaxSweeps) {
      if (largest_error(err) >= tol) return PyErr::other("NoConvergence");
      break;
    }
  }

  for (MpComplex& zj : z) {
    KO_TRY(double re, py_to_float(zj.re));
    KO_TRY(double im, py_to_float(zj.im));
    KO_TRY(double mag, complex_abs(zj));
    if (mag < tol) {
      zj = complex_zero();
    } else if (std::fabs(im) < tol) {
      zj.im = mp_real_zero();
    } else if (std::fabs(re) < tol) {
      zj.re = mp_real_zero();
    }
  }

  struct Keyed {
    double abs_im = 0.0, re = 0.0;
    MpComplex z;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(d);
  for (MpComplex& zj : z) keyed.push_back({std::fabs(float_or_zero(zj.im)), float_or_zero(zj.re), std::move(zj)});
  // NaN keys order neither way; the merge sort keeps such pairs as they are.
  stable_merge_sort(keyed, [](const Keyed& x, const Keyed& y) {
    return x.abs_im < y.abs_im || (x.abs_im == y.abs_im && x.re < y.re);
  });

  std::vector<MpComplex> roots;
  roots.reserve(d);
  for (Keyed& k : keyed) roots.push_back(std::move(k.z));
  return roots;
}

// The roots rounded to the working precision.
Result<std::vector<MpComplex>> durand_kerner(const std::vector<PyObj>& a) {
  const double tol = std::ldexp(1.0, 1 - int(mp_get_prec()));
  KO_TRY(std::vector<MpComplex> roots, iterate_roots(a, tol));
  const PyObj zero = mp_real_zero();
  for (MpComplex& r : roots) {
    KO_TRY(r.re, py_add(r.re, zero));
    KO_TRY(r.im, py_add(r.im, zero));
  }
  return roots;
}

}  // namespace

Result<std::vector<Pole>> poles_of(const sym::Poly& d) {
  KO_TRY(const sym::SqfList sqf, sym::poly_sqf_list(d));
  std::vector<Pole> poles;
  for (const auto& [g, m] : sqf.factors) {
    KO_TRY(std::vector<PyObj> a, real_coeffs(g));
    if (a.size() == 2) {
      KO_TRY(PyObj neg, py_neg(a[1]));
      KO_TRY(PyObj root, py_truediv(neg, a[0]));
      poles.push_back({complex_from_real(std::move(root)), m});
    } else if (a.size() >= 3) {
      KO_TRY(std::vector<MpComplex> roots, durand_kerner(a));
      for (MpComplex& r : roots) poles.push_back({std::move(r), m});
    }
  }
  return poles;
}

}  // namespace ko::hw
