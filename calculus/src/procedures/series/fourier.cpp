// The Fourier coefficients of order k of f(x) on [-L, L], for the series
// f(x) ~ a0 + sum of (a_k cos(k pi x/L) + b_k sin(k pi x/L)): a0 is the mean
// of f, a_k and b_k the cosine and sine coefficients. The integrals run by
// tanh-sinh quadrature at 20 digits on the 2k subintervals that each hold one
// half-wave of the k-th harmonic. The check integrates each half-wave again
// (each quarter-wave for the cosine, whose half-waves are shifted by a
// quarter period) in doubles by the Gauss-Legendre reference and compares on
// the scale of the piece integrals, since a coefficient that cancels to zero
// (the sine coefficients of an even f, the cosine coefficients of a
// constant) keeps the rounding of its largest parts.
#include <cmath>
#include <vector>

#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "py/ops.h"
#include "py/sym_bridge.h"

namespace ko::calculus {

namespace {

using namespace steps;

// f(x) times cos(w x) (harmonic 1), sin(w x) (harmonic 2) or 1 (harmonic 0).
enum class Harmonic { Constant, Cosine, Sine };
constexpr Harmonic kHarmonics[] = {Harmonic::Constant, Harmonic::Cosine, Harmonic::Sine};
constexpr const char* kKeys[] = {"a0", "a_k", "b_k"};

double harmonic_weight(Harmonic h, double w, double x) {
  return h == Harmonic::Constant ? 1.0 : h == Harmonic::Cosine ? std::cos(w * x) : std::sin(w * x);
}

// The end j of the n equal pieces that tile [-L, L]: 2k half-waves of the
// k-th harmonic, on each of which its sine keeps its sign; the cosine's
// half-waves are shifted by a quarter period, so it takes the 4k quarter-waves.
double piece_end(int j, int n, double L) { return j == n ? L : -L + 2 * L * double(j) / double(n); }

// The integral over the half-waves, and the sum of their sizes, which is what
// the rounding of a cancelling total is proportional to.
struct HalfWaveSums {
  double total = 0, size = 0;
  void add(double v) {
    total += v;
    size += std::fabs(v);
  }
};

}  // namespace

PyResult fourier_coefficients(PyArgs args) {
  KO_TRY(double L, series::finite_number(args[1], "the half-period L must be a positive finite number"));
  if (!(L > 0)) return PyErr::value("the half-period L must be a positive finite number");
  KO_TRY(int64_t k, series::int_in_range(args[2], 1, 50, "the order k must be between 1 and 50"));
  KO_TRY(PyObj e, parse(args[0]));
  KO_CHECK(hw("calculus:continuous_on", {e, py_str_new("x"), PyObj::flt(-L), PyObj::flt(L)}));

  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj pi, sympy_attr("pi"));
  KO_TRY(PyObj half_period, sympy("nsimplify", {args[1]}));
  KO_TRY(PyObj kpi, py_mul(PyObj::integer(k), pi));
  KO_TRY(PyObj kpix, py_mul(kpi, x));
  KO_TRY(PyObj phase, py_truediv(kpix, half_period));
  KO_TRY(PyObj cosine, sympy("cos", {phase}));
  KO_TRY(PyObj sine, sympy("sin", {phase}));
  KO_TRY(PyObj f_cos, py_mul(e, cosine));
  KO_TRY(PyObj f_sin, py_mul(e, sine));

  std::vector<PyObj> breaks;
  for (int64_t j = 1; j < 2 * k; ++j) breaks.push_back(PyObj::flt(-L + L * double(j) / double(k)));
  const PyObj points = py_list_new(std::move(breaks));
  const PyObj names = names_of({"x"});
  double integral[3];
  const PyObj* integrands[] = {&e, &f_cos, &f_sin};
  for (int i = 0; i < 3; ++i) {
    KO_TRY(PyObj fn, hw("calculus:_compile", {*integrands[i], names, PyObj::boolean(true)}));
    PyResult v = hw("calculus:quad", {fn, PyObj::flt(-L), PyObj::flt(L), PyObj::none(), points});
    // An integral past the doubles says nothing of its coefficient: x over
    // [-1e300, 1e300] has parts of 1e600 and a mean of 0.
    if (!v.ok() && v.err() == PyErr::value("the integral is not finite")) return err_intermediate_too_large();
    KO_TRY(PyObj value, std::move(v));
    KO_TRY(double d, py_to_float(value));
    integral[i] = d;
  }
  KO_TRY(PyObj a0, require_finite(PyObj::flt(integral[0] / (2 * L)), "the result"));
  KO_TRY(PyObj ak, require_finite(PyObj::flt(integral[1] / L), "the result"));
  KO_TRY(PyObj bk, require_finite(PyObj::flt(integral[2] / L), "the result"));
  return dict({{"a0", a0}, {"a_k", ak}, {"b_k", bk}});
}

PyResult residual_fourier_coefficients(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj L_in, item(inputs, "L"));
  KO_TRY(PyObj k_in, item(inputs, "k"));
  KO_TRY(double L, py_to_float(L_in));
  KO_TRY(double k, py_to_float(k_in));
  if (!(L > 0) || !std::isfinite(L) || !(k >= 1 && k <= 50)) return PyErr::value("inputs out of range");
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj fn, hw("calculus:_compile", {e, names_of({"x"}), PyObj::boolean(false)}));
  const double w = k * M_PI / L;
  std::vector<PyObj> residuals;
  for (int i = 0; i < 3; ++i) {
    const Harmonic h = kHarmonics[i];
    PyObj weighted = py_function_new([fn, h, w](PyArgs a) -> PyResult {
      KO_TRY(double x, py_to_float(a[0]));
      KO_TRY(PyObj fx, py_call(fn, a));
      KO_TRY(double v, py_to_float(fx));
      return PyObj::flt(v * harmonic_weight(h, w, x));
    });
    HalfWaveSums sums;
    const int pieces = (h == Harmonic::Cosine ? 4 : 2) * int(k);
    for (int j = 0; j < pieces; ++j) {
      const double lo = piece_end(j, pieces, L), hi = piece_end(j + 1, pieces, L);
      KO_TRY(PyObj piece, hw("calculus:_gl", {weighted, PyObj::flt(lo), PyObj::flt(hi), PyObj::integer(1)}));
      KO_TRY(double v, py_to_float(piece));
      sums.add(v);
    }
    const double norm = h == Harmonic::Constant ? 2 * L : L;
    KO_TRY(PyObj got, item(outputs, kKeys[i]));
    KO_TRY(PyObj r, scaled_residual(got, PyObj::flt(sums.total / norm), PyObj::flt(sums.size / norm), 1e-11));
    residuals.push_back(r);
  }
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
