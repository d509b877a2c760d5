// Complex pairs of real runtime values and the rounding of reported numbers.
#include "handwritten/differential_equations/mp_complex.h"

#include <cmath>
#include <utility>

#include "mp/mpf.h"
#include "mp/mpf_elementary.h"
#include "py/num.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::hw {

namespace {

// The elementary function at the working precision; below 54 bits the
// multiprecision layer declines and the double function serves.
PyResult elementary(std::string_view name, const PyObj& x, double (*f64)(double)) {
  if (auto r = mp_elementary(name, x)) return std::move(*r);
  KO_TRY(double d, py_to_float(x));
  return PyObj::flt(f64(d));
}

}  // namespace

PyObj mp_real_zero() {
  PyResult z = mpf_new(PyObj::integer(0));
  return z.ok() ? std::move(z).value() : PyObj::flt(0.0);
}

MpComplex complex_zero() { return {mp_real_zero(), mp_real_zero()}; }

MpComplex complex_from_real(PyObj x) { return {std::move(x), mp_real_zero()}; }

Result<MpComplex> complex_add(const MpComplex& a, const MpComplex& b) {
  KO_TRY(PyObj re, py_add(a.re, b.re));
  KO_TRY(PyObj im, py_add(a.im, b.im));
  return MpComplex{std::move(re), std::move(im)};
}

Result<MpComplex> complex_sub(const MpComplex& a, const MpComplex& b) {
  KO_TRY(PyObj re, py_sub(a.re, b.re));
  KO_TRY(PyObj im, py_sub(a.im, b.im));
  return MpComplex{std::move(re), std::move(im)};
}

Result<MpComplex> complex_mul(const MpComplex& a, const MpComplex& b) {
  KO_TRY(PyObj rr, py_mul(a.re, b.re));
  KO_TRY(PyObj ii, py_mul(a.im, b.im));
  KO_TRY(PyObj re, py_sub(rr, ii));
  KO_TRY(PyObj ri, py_mul(a.re, b.im));
  KO_TRY(PyObj ir, py_mul(a.im, b.re));
  KO_TRY(PyObj im, py_add(ri, ir));
  return MpComplex{std::move(re), std::move(im)};
}

Result<std::optional<MpComplex>> complex_div(const MpComplex& p, const MpComplex& q) {
  KO_TRY(PyObj rr, py_mul(q.re, q.re));
  KO_TRY(PyObj ii, py_mul(q.im, q.im));
  KO_TRY(PyObj d, py_add(rr, ii));
  KO_TRY(double dd, py_to_float(d));
  KO_TRY(double qre, py_to_float(q.re));
  KO_TRY(double qim, py_to_float(q.im));
  if (dd == 0.0 && qre == 0.0 && qim == 0.0) return std::optional<MpComplex>();
  // A d that underflows to 0.0 as a double while a part of q is not zero is
  // still a big float of its own precision, so the division goes ahead.
  KO_TRY(PyObj a1, py_mul(p.re, q.re));
  KO_TRY(PyObj a2, py_mul(p.im, q.im));
  KO_TRY(PyObj an, py_add(a1, a2));
  KO_TRY(PyObj re, py_truediv(an, d));
  KO_TRY(PyObj b1, py_mul(p.im, q.re));
  KO_TRY(PyObj b2, py_mul(p.re, q.im));
  KO_TRY(PyObj bn, py_sub(b1, b2));
  KO_TRY(PyObj im, py_truediv(bn, d));
  return std::optional<MpComplex>(MpComplex{std::move(re), std::move(im)});
}

Result<MpComplex> complex_exp(const MpComplex& z) {
  KO_TRY(PyObj r, elementary("exp", z.re, [](double x) { return std::exp(x); }));
  KO_TRY(PyObj c, elementary("cos", z.im, [](double x) { return std::cos(x); }));
  KO_TRY(PyObj s, elementary("sin", z.im, [](double x) { return std::sin(x); }));
  KO_TRY(PyObj re, py_mul(r, c));
  KO_TRY(PyObj im, py_mul(r, s));
  return MpComplex{std::move(re), std::move(im)};
}

Result<double> complex_abs(const MpComplex& z) {
  KO_TRY(double a, py_to_float(z.re));
  KO_TRY(double b, py_to_float(z.im));
  if (std::isinf(a) || std::isinf(b)) return HUGE_VAL;
  if (std::isnan(a) || std::isnan(b)) return NAN;
  return vector_norm(a, b, std::max(std::fabs(a), std::fabs(b)), false);
}

Result<std::vector<MpComplex>> poly_complex_coeffs(const sym::Poly& p) {
  const sym::QCoeffs all = sym::poly_all_coeffs(p.coeffs);
  std::vector<MpComplex> out;
  out.reserve(all.size());
  for (const mpq_class& q : all) {
    KO_TRY(PyObj num, mpf_new(py_int_from_bigint(q.get_num())));
    KO_TRY(PyObj re, py_truediv(num, py_int_from_bigint(q.get_den())));
    out.push_back(complex_from_real(std::move(re)));
  }
  return out;
}

Result<std::vector<MpComplex>> taylor_coeffs_at(std::span<const MpComplex> c, const MpComplex& x, size_t n) {
  std::vector<MpComplex> current(c.begin(), c.end());
  std::vector<MpComplex> result;
  result.reserve(n);
  std::vector<MpComplex> collected;
  while (result.size() < n) {
    if (current.empty()) {
      result.push_back(complex_zero());
      continue;
    }
    collected.clear();
    collected.reserve(current.size());
    MpComplex acc = complex_zero();
    for (const MpComplex& e : current) {
      KO_TRY(MpComplex scaled, complex_mul(acc, x));
      KO_TRY(acc, complex_add(scaled, e));
      collected.push_back(acc);
    }
    result.push_back(std::move(collected.back()));
    collected.pop_back();
    current.swap(collected);
  }
  return result;
}

PyErr err_not_finite_result() { return PyErr::value("the result is not finite (it overflows)"); }

Result<double> round_component(double x) {
  if (!std::isfinite(x)) return err_not_finite_result();
  if (x == 0.0) return 0.0;
  std::optional<double> back = py_parse_float_text(num_format_exp(x, 11));
  return back ? *back : x;
}

Result<std::vector<double>> round_components(std::span<const double> xs) {
  std::vector<double> out;
  out.reserve(xs.size());
  for (double x : xs) {
    KO_TRY(double r, round_component(x));
    out.push_back(r);
  }
  return out;
}

PyObj floats_to_list(std::span<const double> xs) {
  return py_float_list_new(std::vector<double>(xs.begin(), xs.end()));
}

}  // namespace ko::hw
