// mpmath.polyroots: the choice between the two engines, and the engine that
// works at the working precision.
#include "mp/polyroots.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "mp/quad.h"
#include "py/containers.h"
#include "py/power.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko {

bool polyroots_kwargs_known(MpKwargs kwargs) {
  for (const auto& [name, value] : kwargs)
    if (name != "maxsteps" && name != "extraprec" && name != "error") return false;
  return true;
}

PyResult mpmath_polyroots(PyArgs args, MpKwargs kwargs) {
  if (args.empty()) return PyErr::type("polyroots() missing an argument");
  const PyObj* maxsteps_kw = kwarg_lookup(kwargs, "maxsteps");
  const PyObj* extraprec_kw = kwarg_lookup(kwargs, "extraprec");
  const PyObj* error_kw = kwarg_lookup(kwargs, "error");
  const bool error = error_kw && py_truth(*error_kw);
  int64_t maxsteps = 50;
  if (mp_prec_above_double() && polyroots_kwargs_known(kwargs)) {
    if (maxsteps_kw) {
      KO_TRY(maxsteps, py_to_i64(*maxsteps_kw));
    }
    uint64_t extraprec = 10;
    if (extraprec_kw) {
      KO_TRY(double e, py_to_float(*extraprec_kw));
      extraprec = u64_from_double(e);
    }
    KO_TRY(std::vector<PyObj> items, py_iterate(args[0]));
    const int64_t steps = std::max<int64_t>(maxsteps, 0);
    if (auto r = polyroots_mp(items, static_cast<uint64_t>(steps), extraprec, error)) return std::move(*r);
    return polyroots_f64(items, steps, error);
  }
  KO_TRY(std::vector<PyObj> items, py_iterate(args[0]));
  if (maxsteps_kw) {
    KO_TRY(maxsteps, py_to_i64(*maxsteps_kw));
  }
  return polyroots_f64(items, maxsteps, error);
}

// ---- The working-precision engine -----------------------------------------------

namespace {

struct BigComplex {
  BigFloat re;
  BigFloat im;
};

struct Coefficient {
  BigComplex z;
  bool complex_item;
};

// A big float holding the double exactly.
BigFloat exact_double(double v) { return BigFloat::from_d(v, 53); }

// The same value at the fewest bits that hold it: an mpf made at a far
// higher precision would otherwise slow every operation of the sweeps.
void shrink_exact(BigFloat& x) {
  if (x.is_nan() || x.is_inf() || x.is_zero()) return;
  const mpfr_prec_t need = std::max<mpfr_prec_t>(mpfr_min_prec(x.get()), MPFR_PREC_MIN);
  if (need >= x.prec()) return;
  BigFloat r(static_cast<uint64_t>(need));
  mpfr_set(r.get(), x.get(), MPFR_RNDN);  // exact
  x = std::move(r);
}

// A coefficient as the engine takes it; nothing for a kind it declines.
std::optional<Coefficient> coefficient_of(const PyObj& item) {
  if (item.is(Kind::Complex)) return Coefficient{{exact_double(item.re()), exact_double(item.im())}, true};
  switch (item.kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float:
    case Kind::Fraction:
    case Kind::Mpf: break;
    default: return std::nullopt;
  }
  auto re = to_bigfloat(item);
  if (!re) return std::nullopt;
  shrink_exact(*re);
  BigFloat im(MPFR_PREC_MIN);
  mpfr_set_zero(im.get(), 1);
  return Coefficient{{std::move(*re), std::move(im)}, false};
}

// Scratch values of one iteration, made once at their precisions.
struct Scratch {
  BigFloat d, num_re, num_im, t_re, t_im;
  explicit Scratch(uint64_t wp) : d(wp + 10), num_re(wp + 10), num_im(wp + 10), t_re(wp), t_im(wp) {}
};

BigComplex bigcomplex_new(uint64_t bits) { return {BigFloat(bits), BigFloat(bits)}; }

// out = x / y at out's precision p (the scratch is sized for it; out may be
// x): D = c^2 + d^2 and the two numerators exact before one rounding toward
// zero at p + 10 bits, each quotient rounded to nearest at p bits. False,
// out unchanged, when D is zero.
bool bigcomplex_div(BigComplex& out, const BigComplex& x, const BigComplex& y, Scratch& s) {
  const mpfr_srcptr c = y.re.get(), d = y.im.get();
  mpfr_fmma(s.d.get(), c, c, d, d, MPFR_RNDZ);
  if (s.d.is_zero()) return false;
  mpfr_fmma(s.num_re.get(), x.re.get(), c, x.im.get(), d, MPFR_RNDZ);
  mpfr_fmms(s.num_im.get(), x.im.get(), c, x.re.get(), d, MPFR_RNDZ);
  mpfr_div(out.re.get(), s.num_re.get(), s.d.get(), MPFR_RNDN);
  mpfr_div(out.im.get(), s.num_im.get(), s.d.get(), MPFR_RNDN);
  return true;
}

// r = |z| at r's precision p: a part that is an exact zero leaves the
// other's magnitude; otherwise the square root of the exact sum of squares
// rounded toward zero at p + 4 bits.
void bigcomplex_abs(BigFloat& r, const BigComplex& z) {
  if (z.im.is_zero()) {
    mpfr_abs(r.get(), z.re.get(), MPFR_RNDN);
  } else if (z.re.is_zero()) {
    mpfr_abs(r.get(), z.im.get(), MPFR_RNDN);
  } else {
    BigFloat sum(static_cast<uint64_t>(r.prec()) + 4);
    mpfr_fmma(sum.get(), z.re.get(), z.re.get(), z.im.get(), z.im.get(), MPFR_RNDZ);
    mpfr_sqrt(r.get(), sum.get(), MPFR_RNDN);
  }
}

// The first value, replaced by each later one that compares greater; an
// unordered comparison never replaces it.
const BigFloat& bigfloat_max(const std::vector<BigFloat>& v) {
  const BigFloat* m = &v[0];
  for (const BigFloat& x : v)
    if (mpfr_greater_p(x.get(), m->get())) m = &x;
  return *m;
}

// Strict comparisons; false when unordered.
bool less_than(const BigFloat& a, const BigFloat& b) { return mpfr_less_p(a.get(), b.get()); }
bool abs_less_than(const BigFloat& a, const BigFloat& b) {
  return !a.is_nan() && !b.is_nan() && mpfr_cmpabs(a.get(), b.get()) < 0;
}

// Sweeps are bounded by maxsteps and by a work cap, so that no request holds
// the thread for more than a second or two. A sweep is weighed by its
// degree^2 divisions and by the cost of one operation on wp-bit numbers,
// which grows a little faster than their length in words. The engine
// declines a call when the cap does not allow min(maxsteps, 50) sweeps; a
// polynomial that needs more sweeps than the cap allows fails as one that
// needs more than maxsteps does.
constexpr uint64_t kMpSweepWork = 12'000'000;

uint64_t mp_sweeps_affordable(size_t n, uint64_t wp) {
  const uint64_t words = (wp + 63) / 64;
  const uint64_t per_sweep = static_cast<uint64_t>(n) * n * (words + 8 + words * words / 32);
  return kMpSweepWork / per_sweep;
}

// The monic coefficients at wp bits (a leading coefficient of exactly 1
// leaves them as they are); ZeroDivision for a zero leading coefficient.
Result<std::vector<BigComplex>> monic_coefficients(std::vector<Coefficient>& coeffs, uint64_t wp, Scratch& s) {
  std::vector<BigComplex> c;
  c.reserve(coeffs.size());
  const Coefficient& lead = coeffs[0];
  if (mpfr_cmp_ui(lead.z.re.get(), 1) == 0 && !lead.z.re.is_nan() && lead.z.im.is_zero()) {
    for (Coefficient& k : coeffs) c.push_back(std::move(k.z));
    return c;
  }
  if (!lead.complex_item) {
    if (lead.z.re.is_zero()) return PyErr::zero_division();
    const BigFloat l = lead.z.re;
    for (const Coefficient& k : coeffs) {
      BigComplex m = bigcomplex_new(wp);
      mpfr_div(m.re.get(), k.z.re.get(), l.get(), MPFR_RNDN);
      if (k.complex_item) mpfr_div(m.im.get(), k.z.im.get(), l.get(), MPFR_RNDN);
      else mpfr_set_zero(m.im.get(), 1);
      c.push_back(std::move(m));
    }
    return c;
  }
  const BigComplex l = lead.z;
  for (const Coefficient& k : coeffs) {
    BigComplex m = bigcomplex_new(wp);
    if (!bigcomplex_div(m, k.z, l, s)) return PyErr::zero_division();
    c.push_back(std::move(m));
  }
  return c;
}

void clean_up(MpRoot& r, const BigFloat& tol, uint64_t wp) {
  BigComplex z{std::move(r.re), std::move(r.im)};
  BigFloat size(wp);
  bigcomplex_abs(size, z);
  if (less_than(size, tol)) {
    mpfr_set_zero(z.re.get(), 1);
    mpfr_set_zero(z.im.get(), 1);
    r.real_root = true;
  } else if (abs_less_than(z.im, tol)) {
    mpfr_set_zero(z.im.get(), 1);
    r.real_root = true;
  } else if (abs_less_than(z.re, tol)) {
    mpfr_set_zero(z.re.get(), 1);
  }
  r.re = std::move(z.re);
  r.im = std::move(z.im);
}

PyObj root_value(const MpRoot& r, uint64_t prec) {
  if (r.real_root) return mpf_value(r.re);
  return PyObj::complex(mpf_to_f64(mpf_round_bits(r.re, prec)), mpf_to_f64(mpf_round_bits(r.im, prec)));
}

PyResult polyroots_py_iterate(std::vector<Coefficient>& coeffs, uint64_t prec, uint64_t wp, uint64_t maxsteps,
                              bool error) {
  const size_t n = coeffs.size() - 1;
  BigFloat tol(64);
  mpfr_set_si_2exp(tol.get(), 1, 1 - static_cast<long>(prec), MPFR_RNDN);
  Scratch s(wp);
  KO_TRY(std::vector<BigComplex> c, monic_coefficients(coeffs, wp, s));

  std::vector<BigComplex> z;
  z.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    ComplexPair w{1.0, 0.0};
    if (k > 0) {
      KO_TRY(w, complex_pow(ComplexPair{0.4, 0.9}, ComplexPair{static_cast<double>(k), 0.0}));
    }
    z.push_back({BigFloat::from_d(w.first, wp), BigFloat::from_d(w.second, wp)});
  }
  std::vector<BigFloat> err;
  err.reserve(n);
  for (size_t k = 0; k < n; ++k) err.push_back(BigFloat::from_si(1, wp));

  BigComplex p = bigcomplex_new(wp), x = bigcomplex_new(wp), delta = bigcomplex_new(wp);
  const uint64_t sweeps = std::min(maxsteps, mp_sweeps_affordable(n, wp));
  // A sweep's n^2 Horner steps (two fused products and two sums) and
  // complex quotients (three fused products, two divisions, two
  // differences), counted as work.
  const uint64_t sweep_steps = uint64_t(n) * n * (14 * work_mp_mul_steps(wp) + 9 * work_mp_add_steps(wp));
  for (uint64_t sweep = 0; sweep < sweeps; ++sweep) {
    if (less_than(bigfloat_max(err), tol)) break;
    KO_CHECK(py_work_ticks(sweep_steps));
    for (size_t i = 0; i < n; ++i) {
      mpfr_set(p.re.get(), z[i].re.get(), MPFR_RNDN);
      mpfr_set(p.im.get(), z[i].im.get(), MPFR_RNDN);
      // x = c_0, then x = c_k + p x: the products exact, each combination
      // and each sum rounded to wp bits.
      mpfr_set(x.re.get(), c[0].re.get(), MPFR_RNDN);
      mpfr_set(x.im.get(), c[0].im.get(), MPFR_RNDN);
      for (size_t k = 1; k <= n; ++k) {
        mpfr_fmms(s.t_re.get(), p.re.get(), x.re.get(), p.im.get(), x.im.get(), MPFR_RNDN);
        mpfr_fmma(s.t_im.get(), p.re.get(), x.im.get(), p.im.get(), x.re.get(), MPFR_RNDN);
        mpfr_add(x.re.get(), s.t_re.get(), c[k].re.get(), MPFR_RNDN);
        mpfr_add(x.im.get(), s.t_im.get(), c[k].im.get(), MPFR_RNDN);
      }
      for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        mpfr_sub(delta.re.get(), p.re.get(), z[j].re.get(), MPFR_RNDN);
        mpfr_sub(delta.im.get(), p.im.get(), z[j].im.get(), MPFR_RNDN);
        if (delta.re.is_zero() && delta.im.is_zero()) continue;
        bigcomplex_div(x, x, delta, s);
      }
      mpfr_sub(z[i].re.get(), p.re.get(), x.re.get(), MPFR_RNDN);
      mpfr_sub(z[i].im.get(), p.im.get(), x.im.get(), MPFR_RNDN);
      bigcomplex_abs(err[i], x);
    }
  }
  const BigFloat& m = bigfloat_max(err);
  if (mpfr_greaterequal_p(m.get(), tol.get())) return PyErr::other("NoConvergence");

  std::vector<MpRoot> roots;
  roots.reserve(n);
  for (BigComplex& zi : z) {
    roots.push_back(MpRoot{std::move(zi.re), std::move(zi.im), false});
    clean_up(roots.back(), tol, wp);
  }
  stable_sort_tolerant(roots, mp_root_order);
  std::vector<PyObj> values;
  values.reserve(n);
  for (const MpRoot& r : roots) values.push_back(root_value(r, prec));
  PyObj list = py_list_new(std::move(values));
  if (!error) return list;
  const BigFloat& estimate = mpfr_greater_p(tol.get(), m.get()) ? tol : m;
  return py_tuple_new({std::move(list), mpf_value(mpf_round_bits(estimate, prec))});
}

// The first working precision that the iteration does not take.
constexpr uint64_t kMpMaxPrec = 1000;

}  // namespace

std::optional<PyResult> polyroots_mp(std::span<const PyObj> items, uint64_t maxsteps, uint64_t extraprec,
                                     bool error) {
  if (extraprec >= 4097 || maxsteps >= 100001) return std::nullopt;
  const uint64_t prec = mp_get_prec();
  if (extraprec > std::numeric_limits<uint64_t>::max() - prec) return std::nullopt;
  const uint64_t wp = prec + extraprec;
  std::vector<Coefficient> coeffs;
  coeffs.reserve(items.size());
  for (const PyObj& item : items) {
    auto k = coefficient_of(item);
    if (!k) return std::nullopt;
    coeffs.push_back(std::move(*k));
  }
  if (coeffs.empty()) return PyResult(PyErr::value("Input to polyroots must not be the zero polynomial"));
  if (coeffs.size() == 1) {
    if (coeffs[0].z.re.is_zero() && coeffs[0].z.im.is_zero())
      return PyResult(PyErr::value("Input to polyroots must not be the zero polynomial"));
    return PyResult(py_list_new({}));
  }
  const size_t n = coeffs.size() - 1;
  if (prec > kMpMaxPrec || n > kPolyrootsMaxDegree) return std::nullopt;
  if (mp_sweeps_affordable(n, wp) < std::min<uint64_t>(maxsteps, 50)) return std::nullopt;
  return polyroots_py_iterate(coeffs, prec, wp, maxsteps, error);
}

}  // namespace ko
