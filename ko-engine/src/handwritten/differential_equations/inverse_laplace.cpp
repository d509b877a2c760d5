// The inverse Laplace transform f(t) of a strictly proper rational F(s), as
// the sum of the residues of F(s) e^(st) at the poles, in complex arithmetic
// at 40 significant digits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/differential_equations/diffeq.h"
#include "mp/mpf.h"
#include "py/num.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "sym/read/helper_reader.h"

namespace ko::hw {

namespace {

constexpr size_t kMaxDenominatorCoeffs = 11;

PyErr err_zero_division() { return PyErr::zero_division(); }

Result<MpComplex> divided(const MpComplex& p, const MpComplex& q) {
  KO_TRY(std::optional<MpComplex> r, complex_div(p, q));
  if (!r) return err_zero_division();
  return std::move(*r);
}

PyObj mp_from_float(double x) {
  PyResult r = mpf_new(PyObj::flt(x));
  return r.ok() ? std::move(r).value() : PyObj::flt(x);
}

// The contribution e^(pt) Σ h[k] t^(m-1-k)/(m-1-k)! of one pole of
// multiplicity m: the residue of F(s) e^(st) there.
Result<MpComplex> pole_contribution(const std::vector<MpComplex>& nc, const std::vector<MpComplex>& dc,
                                    const Pole& pole, const MpComplex& t) {
  const MpComplex& p = pole.value;
  const size_t m = pole.multiplicity;
  std::vector<MpComplex> q = dc;
  for (size_t round = 0; round < m; ++round) {
    std::vector<MpComplex> next;
    next.reserve(q.size());
    MpComplex acc = complex_zero();
    for (const MpComplex& c : q) {
      KO_TRY(MpComplex ap, complex_mul(acc, p));
      KO_TRY(acc, complex_add(ap, c));
      next.push_back(acc);
    }
    if (!next.empty()) next.pop_back();
    q.swap(next);
  }
  KO_TRY(std::vector<MpComplex> n, taylor_coeffs_at(nc, p, m));
  KO_TRY(std::vector<MpComplex> qt, taylor_coeffs_at(q, p, m));

  std::vector<MpComplex> h;
  h.reserve(m);
  for (size_t k = 0; k < m; ++k) {
    MpComplex a = complex_zero();
    for (size_t j = 0; j < k; ++j) {
      KO_TRY(MpComplex prod, complex_mul(qt[j + 1], h[k - 1 - j]));
      KO_TRY(a, complex_add(a, prod));
    }
    KO_TRY(MpComplex diff, complex_sub(n[k], a));
    KO_TRY(MpComplex hk, divided(diff, qt[0]));
    h.push_back(std::move(hk));
  }

  MpComplex sum = complex_zero();
  const PyObj one = mp_from_float(1.0);
  for (size_t k = 0; k < m; ++k) {
    const size_t r = m - 1 - k;
    MpComplex pw = complex_from_real(one);
    for (size_t i = 0; i < r; ++i) {
      KO_TRY(pw, complex_mul(pw, t));
    }
    double fact = 1.0;
    for (size_t i = 2; i <= r; ++i) fact *= double(i);
    fact = std::max(fact, 1.0);
    KO_TRY(MpComplex num, complex_mul(h[k], pw));
    KO_TRY(MpComplex term, divided(num, complex_from_real(mp_from_float(fact))));
    KO_TRY(sum, complex_add(sum, term));
  }
  KO_TRY(MpComplex pt, complex_mul(p, t));
  KO_TRY(MpComplex ept, complex_exp(pt));
  return complex_mul(ept, sum);
}

// IEEE 754 totalOrder as an integer key: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
int64_t total_order_key(double x) {
  const int64_t bits = std::bit_cast<int64_t>(x);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// x written with 9 digits after the point and read back: poles that agree
// to that many places order by their imaginary parts.
double fixed9_key(double x) {
  std::optional<double> back = py_parse_float_text(num_format_fixed(x, 9));
  return back ? *back : x;
}

struct PolePoint {
  double re = 0.0, im = 0.0;
  double key = 0.0;  // fixed9_key(re), for the poles off the real axis
};

Result<PyObj> pole_list(const std::vector<Pole>& poles) {
  std::vector<PolePoint> real, other;
  for (const Pole& pole : poles) {
    KO_TRY(double re, py_to_float(pole.value.re));
    KO_TRY(double im, py_to_float(pole.value.im));
    KO_TRY(double h, complex_abs(pole.value));
    const double scale = std::isnan(h) ? 1.0 : std::max(h, 1.0);
    if (std::fabs(im) <= scale * 1e-25) im = 0.0;
    if (im == 0.0) real.push_back({re, im, 0.0});
    else other.push_back({re, im, fixed9_key(re)});
  }
  std::stable_sort(real.begin(), real.end(), [](const PolePoint& a, const PolePoint& b) {
    return total_order_key(a.re) < total_order_key(b.re);
  });
  // A NaN key orders neither way, so this order is not a strict weak order:
  // the merge sort tolerates that where std::sort would not.
  stable_merge_sort(other, [](const PolePoint& a, const PolePoint& b) {
    return a.key < b.key || (a.key == b.key && a.im > b.im);
  });
  std::vector<PyObj> items;
  items.reserve(real.size() + other.size());
  for (const PolePoint& p : real) {
    KO_TRY(double re, round_component(p.re));
    items.push_back(PyObj::flt(re));
  }
  for (const PolePoint& p : other) {
    KO_TRY(double re, round_component(p.re));
    KO_TRY(double im, round_component(p.im));
    items.push_back(PyObj::complex(re, im));
  }
  return py_list_new(std::move(items));
}

// The residue sum at 136 bits, checked and reported.
PyResult residue_sum(const sym::Poly& num, const sym::Poly& den, double t) {
  KO_TRY(std::vector<MpComplex> nc, poly_complex_coeffs(num));
  KO_TRY(std::vector<MpComplex> dc, poly_complex_coeffs(den));
  const MpComplex big_t = complex_from_real(mp_from_float(t));
  MpComplex total = complex_zero();
  double scale = 0.0;
  KO_TRY(std::vector<Pole> poles, poles_of(den));
  for (const Pole& pole : poles) {
    KO_TRY(MpComplex c, pole_contribution(nc, dc, pole, big_t));
    KO_TRY(double mag, complex_abs(c));
    scale += mag;
    KO_TRY(total, complex_add(total, c));
  }

  KO_TRY(double im, py_to_float(total.im));
  const double im_scale = std::isnan(scale) ? 1.0 : std::max(scale, 1.0);
  if (std::fabs(im) > im_scale * 1e-25) return PyErr::value("internal: the inverse is not real");
  KO_TRY(double re, py_to_float(total.re));
  const double re_mag = std::isnan(re) ? 1e-300 : std::max(std::fabs(re), 1e-300);
  if (scale > re_mag * 1e20) return PyErr::value("the result is lost to cancellation");

  KO_TRY(PyObj pole_values, pole_list(poles));
  KO_TRY(double f, round_component(re));
  std::vector<std::pair<PyObj, PyObj>> pairs;
  pairs.emplace_back(py_str_new("f"), PyObj::flt(f));
  pairs.emplace_back(py_str_new("poles"), std::move(pole_values));
  return py_dict_new(std::move(pairs));
}

}  // namespace

PyResult inverse_laplace(const PyObj& f, const PyObj& t_value) {
  KO_TRY(double t, finite_input(t_value));
  if (t < 0) return PyErr::value("t must be >= 0");
  if (!f.is(Kind::Str)) return PyErr::value("the expression is missing");
  const std::vector<std::string> names{"s"};
  KO_TRY(sym::Expr e, sym::parse_helper_expr(str_of(f), names));

  bool irrational = false;
  auto walk = rational_of_expr(e, irrational);
  if (auto* failure = std::get_if<RationalWalkFailure>(&walk)) {
    return PyErr::value(*failure == RationalWalkFailure::NotRational ? "F(s) must be a rational function of s"
                                                                     : "denominators up to degree 10 are supported");
  }
  if (irrational) return PyErr::value("F(s) needs rational coefficients");
  RationalOfS& nd = std::get<RationalOfS>(walk);
  sym::Poly num = std::move(nd.num), den = std::move(nd.den);

  KO_TRY(const sym::Poly g, sym::poly_gcd(num, den));
  if (!g.coeffs.empty()) {
    KO_TRY(sym::PolyDivMod nq, sym::poly_divmod(num, g.coeffs));
    KO_TRY(sym::PolyDivMod dq, sym::poly_divmod(den, g.coeffs));
    num = std::move(nq.quotient);
    den = std::move(dq.quotient);
  }
  if (num.coeffs.empty()) return PyErr::value("F(s) is zero");
  if (num.coeffs.size() >= den.coeffs.size())
    return PyErr::value("F(s) must be strictly proper (degree of numerator < degree of denominator)");
  if (den.coeffs.size() > kMaxDenominatorCoeffs) return PyErr::value("denominators up to degree 10 are supported");

  MpPrecGuard guard;
  KO_CHECK(guard.enter("workdps", PyObj::integer(40)));
  return residue_sum(num, den, t);
}

}  // namespace ko::hw
