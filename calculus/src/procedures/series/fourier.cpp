// The Fourier coefficients of order k of f(x) on [-L, L], for the series
// f(x) ~ a0 + sum of (a_k cos(k pi x/L) + b_k sin(k pi x/L)): a0 is the mean
// of f, a_k and b_k the cosine and sine coefficients. Each is taken over
// [-1, 1] with x = L t, a0 = 1/2 the integral of f(L t), a_k and b_k the
// integrals of f(L t) cos(k pi t) and f(L t) sin(k pi t): the integral is
// then the coefficient itself, and its size is the coefficient's, not L
// times it (the sine coefficient of x on [-1e300, 1e300] is 6.4e299, its
// integral over x 1.3e600). The integrals run by tanh-sinh quadrature at 20
// digits on the 2k subintervals that each hold one half-wave of the k-th
// harmonic, split further near t = 0 where a large L squeezes f's middle
// there, and scaled by a power of two where their size is far from 1; each
// coefficient is rounded once. The check integrates each half-wave again
// (each quarter-wave for the cosine, whose half-waves are shifted by a
// quarter period) in doubles by the Gauss-Legendre reference, f in big
// floats scaled by a power of two where its values leave the doubles, and
// compares on the scale of the piece integrals, since a coefficient that
// cancels to zero (the sine coefficients of an even f, the cosine
// coefficients of a constant) keeps the rounding of its largest parts.
#include <gmpxx.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "sym/values.h"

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

// The coefficient is the integral over [-1, 1] divided by this.
double harmonic_norm(Harmonic h) { return h == Harmonic::Constant ? 2.0 : 1.0; }

// Bits below the quadrature's integral of |integrand| under which its value
// of a coefficient is the rounding of parts that cancel (its sums keep some
// 86 bits), not a value of its own.
constexpr double kCancelledBits = 80;

// f(L t) as an expression in x standing for t: L the exact value of the
// double it is, so that the coefficients are those of the L given.
PyResult moved_onto_unit_interval(const PyObj& e, const PyObj& x, double L) {
  mpq_class q(L);
  q.canonicalize();
  KO_TRY(PyObj Lx, py_mul(sym::value_from_sym(sym::sym_rational(q)), x));
  return method(e, "subs", {x, Lx});
}

// e compiled for big floats with its rational constants (L^2 of x^2 moved,
// L = 0.1 the double) at the quadrature's precision, not rounded to doubles.
PyResult compiled_at_quadrature_precision(const PyObj& e, const PyObj& names) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(hw::kQuadDigits)));
  return hw("calculus:_compile", {e, names, PyObj::boolean(true)});
}

// Within 2^+-kNearOneBits of 1 the quadrature judges a coefficient's
// integrals as they are; farther away, scaled by a power of two to that size:
// its error is judged against 1 above it, so an integral of parts of 1e10
// that cancel (the mean of x on [-1e10, 1e10]) would have to come out within
// 1e-15 of 0, and against 2^-1000 at least below it.
constexpr double kNearOneBits = 16;

// The power of two s under which the quadrature takes the integrals of a
// coefficient: the exponent of the integral of |f(L t)| over [-1, 1] as its
// samples tell, or 0 near 1 (or where every sample is 0).
Result<long> unit_scale_exp(const PyObj& moved, const PyObj& names) {
  KO_TRY(PyObj fn, compiled_at_quadrature_precision(moved, names));
  const double size = hw::sampled_log2_integral(fn, -1.0, 1.0);
  const bool far = std::isfinite(size) && std::fabs(size) > kNearOneBits;
  return far ? long(std::ceil(size)) : 0L;
}

// The integral of e over [-1, 1] through the points, taken of e 2^-s and
// scaled back exactly, at the quadrature's 90 bits, beside log2 of the
// quadrature's integral of |e|. The factor is applied to e's values in big
// floats, not written into e: 2^-s as a rational would hold s bits (e^x on
// [-1e10, 1e10] has s = 1.4e10).
struct UnitIntegral {
  BigFloat value;
  double size_log2;
};
Result<UnitIntegral> unit_integral(const PyObj& e, const PyObj& names, const PyObj& points, long s) {
  KO_TRY(PyObj fn, compiled_at_quadrature_precision(e, names));
  if (s != 0) fn = hw::shifted_and_scaled(std::move(fn), 0.0, 1.0, -s);
  KO_TRY(hw::SizedQuad q, hw::quad_rising_big_sized(fn, -1.0, 1.0, points));
  mpfr_mul_2si(q.value.get(), q.value.get(), s, MPFR_RNDN);
  return UnitIntegral{std::move(q.value), std::log2(q.magnitude) + double(s)};
}

// The coefficient I / norm of an integral I as an output. A value that the
// quadrature's integral of |integrand| dwarfs by kCancelledBits is the
// rounding of parts that cancel, and is shown as the 0 it stands for: the
// mean of x on [-1e-300, 1e-300] would otherwise come out some 1e-328,
// below the normal doubles, and the sine coefficients of sqrt(1 - x^2)
// some 1e-28.
PyObj coefficient_output(UnitIntegral I, Harmonic h) {
  BigFloat& v = I.value;
  if (h == Harmonic::Constant) mpfr_div_2ui(v.get(), v.get(), 1, MPFR_RNDN);
  if (!v.is_zero() && double(mpfr_get_exp(v.get())) < I.size_log2 - kCancelledBits) return PyObj::flt(0.0);
  return output_value(v);
}

// The end j of the n equal pieces that tile [-1, 1]: 2k half-waves of the
// k-th harmonic, on each of which its sine keeps its sign; the cosine's
// half-waves are shifted by a quarter period, so it takes the 4k quarter-waves.
double piece_end(int j, int n) { return j == n ? 1.0 : -1.0 + 2.0 * double(j) / double(n); }

// Beyond this half-period the map x = L t squeezes what f does near x = 0
// (e^(-(x - 0.3)^2), 1/(1 + x^2)) closer to t = 0 than the nodes of a rule
// over a half-wave reach: ends at t = +-r^j/L (|x| = 1, r, r^2, ...) below
// the first half-wave end split it into pieces that each rule resolves, r
// being 2^16 for the quadrature, whose nodes crowd toward the ends of a
// piece double exponentially, and 2^8 for the check's graded rule.
constexpr double kSqueezedHalfPeriod = 0x1p16;
constexpr double kQuadratureMiddleRatio = 0x1p16;
constexpr double kReferenceMiddleRatio = 0x1p8;

// Those ends, in increasing order; none for L up to kSqueezedHalfPeriod.
std::vector<double> squeezed_middle_ends(double L, int64_t k, double ratio) {
  std::vector<double> positive;
  if (L > kSqueezedHalfPeriod)
    for (double t = 1 / L; t < 0.5 / double(k); t *= ratio) positive.push_back(t);
  std::vector<double> ends;
  for (auto it = positive.rbegin(); it != positive.rend(); ++it) ends.push_back(-*it);
  ends.insert(ends.end(), positive.begin(), positive.end());
  return ends;
}

// The ends of the check's pieces for harmonic h: the half-waves (or
// quarter-waves), and the squeezed middle's.
std::vector<double> reference_piece_ends(Harmonic h, int k, double L) {
  const int pieces = (h == Harmonic::Cosine ? 4 : 2) * k;
  std::vector<double> ends = squeezed_middle_ends(L, k, kReferenceMiddleRatio);
  for (int j = 0; j <= pieces; ++j) ends.push_back(piece_end(j, pieces));
  std::sort(ends.begin(), ends.end());
  return ends;
}

// The integral over the half-waves, and the rule's integral of the size of
// what it summed, which is what the rounding of a cancelling total is
// proportional to (sin(3000 t) over a half-wave of sin(pi t) cancels to
// 1.5e-7 of parts near 6e-4); both in units of 2^scale_exp / stretch where
// the integrand was scaled.
struct HalfWaveSums {
  double total = 0, size = 0;
  long scale_exp = 0;
  double stretch = 1.0;
  // A sum in units of the coefficient, rounded once from the scaled double.
  double in_units(double v, double norm) const {
    BigFloat b = BigFloat::from_d(v, 64);
    mpfr_mul_2si(b.get(), b.get(), scale_exp, MPFR_RNDN);
    mpfr_div_d(b.get(), b.get(), stretch * norm, MPFR_RNDN);
    return nearest_double(b);
  }
};

// The half-wave (quarter-wave) integrals of `value`(t) times the harmonic's
// weight, in doubles by the Gauss-Legendre reference.
Result<HalfWaveSums> half_wave_sums(const PyObj& value, Harmonic h, int k, double L) {
  const double w = k * M_PI;
  auto weighted = [&](double t) -> Result<double> {
    const PyObj arg = PyObj::flt(t);
    KO_TRY(PyObj ft, py_call(value, PyArgs(&arg, 1)));
    KO_TRY(double v, py_to_float(ft));
    return v * harmonic_weight(h, w, t);
  };
  HalfWaveSums sums;
  const std::vector<double> ends = reference_piece_ends(h, k, L);
  for (size_t j = 0; j + 1 < ends.size(); ++j) {
    KO_TRY(hw::GlIntegral piece, hw::gl32_integrate_sized(weighted, ends[j], ends[j + 1], 1));
    sums.total += piece.sum;
    sums.size += piece.magnitude;
  }
  return sums;
}

// f(L t) in doubles, or its errors.
PyObj moved_in_doubles(PyObj fn, double L) {
  return py_function_new([fn = std::move(fn), L](PyArgs a) -> PyResult {
    KO_TRY(double t, py_to_float(a[0]));
    const PyObj x = PyObj::flt(L * t);
    return py_call(fn, PyArgs(&x, 1));
  });
}

// Whether the doubles held what the half-wave sums were formed of: no
// overflow on the way, and sizes well above the subnormals.
bool held_in_doubles(const Result<HalfWaveSums>& sums, bool overflowed) {
  if (overflowed || !sums.ok()) return false;
  return std::isfinite(sums->size) && !(sums->size < std::ldexp(1.0, -(DBL_MAX_EXP - 2 * DBL_MANT_DIG)));
}

// The half-wave sums of f(L t) for harmonic h: in doubles, or where f's
// values leave them (x^2 on [-1.5e154, 1.5e154] passes the largest double
// although a0 is 7.5e307; e^x on [-710, 710] too), of f(L t) L 2^-s, f in
// big floats and s the exponent of the integral's size.
Result<HalfWaveSums> reference_sums(const PyObj& e, double L, Harmonic h, int k) {
  KO_TRY(PyObj plain, hw("calculus:_compile", {e, names_of({"x"}), PyObj::boolean(false)}));
  std::feclearexcept(FE_OVERFLOW);
  Result<HalfWaveSums> sums = half_wave_sums(moved_in_doubles(std::move(plain), L), h, k, L);
  if (held_in_doubles(sums, std::fetestexcept(FE_OVERFLOW) != 0)) return sums;
  if (!sums.ok() && sums.err().kind != ErrKind::Overflow && sums.err().kind != ErrKind::Value) return sums;
  KO_TRY(PyObj wide, hw("calculus:_compile", {e, names_of({"x"})}));
  const PyObj moved = hw::shifted_and_scaled(wide, 0.0, L, 0);
  const double size = hw::sampled_log2_integral(moved, -1.0, 1.0);
  if (!std::isfinite(size)) return sums;
  const long s = long(std::ceil(size));
  KO_TRY(HalfWaveSums scaled, half_wave_sums(hw::shifted_and_scaled(std::move(wide), 0.0, L, -s), h, k, L));
  scaled.scale_exp = s;
  scaled.stretch = L;
  return scaled;
}

// The integral of e over [-1, 1] at its own scale, starting from the scale
// s of f(L t): the quadrature resolves a value only to its tolerance times
// the scale, and f(L t) sin(pi t) of a bump squeezed near t = 0 lies 300
// decimal orders below f(L t), where the samples of either miss the bump.
// The quadrature's own value then gives the scale, and it runs again there
// until the two agree.
Result<UnitIntegral> integral_at_its_scale(const PyObj& e, const PyObj& names, const PyObj& points, long s) {
  for (int pass = 0;; ++pass) {
    Result<UnitIntegral> integral = unit_integral(e, names, points, s);
    // Past even the big floats' range (e^x over [-1e10, 1e10]).
    if (!integral.ok() && integral.err() == PyErr::value("the integral is not finite"))
      return err_intermediate_too_large();
    KO_TRY(UnitIntegral I, std::move(integral));
    if (I.value.is_zero() || pass == 2) return I;
    // The scale of what the quadrature summed, the integral of |e| (of its
    // value where that integral passes below the doubles it is kept in): a
    // value whose parts cancel (sin 3x against sin(pi t) over a half-wave)
    // is resolved only on their scale.
    const long exp = long(mpfr_get_exp(I.value.get()));
    if (double(exp) < I.size_log2 - kCancelledBits) return I;
    const long scale = std::isfinite(I.size_log2) ? long(std::ceil(I.size_log2)) : exp;
    if (std::fabs(double(scale - s)) <= kNearOneBits) return I;
    s = scale;
  }
}

}  // namespace

PyResult fourier_coefficients(PyArgs args) {
  KO_TRY(double L, series::finite_number(args[1], "the half-period L must be a positive finite number"));
  if (!(L > 0)) return PyErr::value("the half-period L must be a positive finite number");
  KO_TRY(int64_t k, series::int_in_range(args[2], 1, 50, "the order k must be between 1 and 50"));
  KO_TRY(PyObj e, parse(args[0]));
  KO_CHECK(hw("calculus:continuous_on", {e, py_str_new("x"), PyObj::flt(-L), PyObj::flt(L)}));

  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj moved, moved_onto_unit_interval(e, x, L));
  KO_TRY(PyObj pi, sympy_attr("pi"));
  KO_TRY(PyObj kpi, py_mul(PyObj::integer(k), pi));
  KO_TRY(PyObj phase, py_mul(kpi, x));
  KO_TRY(PyObj cosine, sympy("cos", {phase}));
  KO_TRY(PyObj sine, sympy("sin", {phase}));
  KO_TRY(PyObj f_cos, py_mul(moved, cosine));
  KO_TRY(PyObj f_sin, py_mul(moved, sine));

  // The half-wave ends m/k, each the negative of its mirror image, so that
  // the pieces of an odd or even integrand pair up exactly, and the
  // squeezed middle's.
  std::vector<double> ends = squeezed_middle_ends(L, k, kQuadratureMiddleRatio);
  for (int64_t m = 1 - k; m < k; ++m) ends.push_back(double(m) / double(k));
  std::sort(ends.begin(), ends.end());
  const PyObj points = py_float_list_new(ends);
  const PyObj names = names_of({"x"});
  const PyObj* integrands[] = {&moved, &f_cos, &f_sin};
  KO_TRY(long s, unit_scale_exp(moved, names));
  PyObj coefficients[3];
  for (int i = 0; i < 3; ++i) {
    KO_TRY(UnitIntegral I, integral_at_its_scale(*integrands[i], names, points, s));
    coefficients[i] = coefficient_output(std::move(I), kHarmonics[i]);
  }
  return dict({{"a0", coefficients[0]}, {"a_k", coefficients[1]}, {"b_k", coefficients[2]}});
}

PyResult residual_fourier_coefficients(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj L_in, item(inputs, "L"));
  KO_TRY(PyObj k_in, item(inputs, "k"));
  KO_TRY(double L, py_to_float(L_in));
  KO_TRY(double k, py_to_float(k_in));
  if (!(L > 0) || !std::isfinite(L) || !(k >= 1 && k <= 50)) return PyErr::value("inputs out of range");
  KO_TRY(PyObj e, parse(f));
  std::vector<PyObj> residuals;
  for (int i = 0; i < 3; ++i) {
    const Harmonic h = kHarmonics[i];
    KO_TRY(HalfWaveSums sums, reference_sums(e, L, h, int(k)));
    const double norm = harmonic_norm(h);
    KO_TRY(PyObj got, item(outputs, kKeys[i]));
    KO_TRY(PyObj r, scaled_residual(got, PyObj::flt(sums.in_units(sums.total, norm)),
                                    PyObj::flt(sums.in_units(sums.size, norm)), 1e-11));
    residuals.push_back(r);
  }
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
