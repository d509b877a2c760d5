// The area of the surface swept by y = f(x) turning about the x-axis:
// 2 pi times the integral of |f| sqrt(1 + f'^2). |f| has a kink wherever f
// changes sign, so those places become break points of the quadrature.
#include <algorithm>
#include <cmath>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/constant_integrand.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/integrals/short_interval.h"
#include "procedures/square_bases.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

using namespace steps;

namespace {

constexpr int64_t kProcedureSamples = 400;
constexpr int64_t kCheckSamples = 1000;
constexpr int kMaxHalvings = 80;

// The sample abscissas a + (b - a) * i / n, i = 0 .. n, in that operator
// order, so the last one may differ from b in its last bit.
std::vector<double> sample_points(double a, double b, int64_t n) {
  std::vector<double> xs(static_cast<size_t>(n) + 1);
  for (int64_t i = 0; i <= n; ++i) xs[static_cast<size_t>(i)] = a + (b - a) * static_cast<double>(i) / static_cast<double>(n);
  return xs;
}

// f sampled for its signs: F, f compiled to doubles, and where known, f's
// expression e in x.
struct Sampled {
  const PyObj& F;
  const PyObj* e;
};

// F at x; where the doubles fail there but e settles in balls, e's value:
// the doubles round 1 - cos(1e-9) to 0 and so divide 1/(1 - cos(x)) by 0
// at a point where it is 2e18. A value the balls settle past the doubles
// (e^x at 740) is an infinity of its sign, which is all a sign needs.
Result<double> value_at(const Sampled& f, double x) {
  const PyObj arg[] = {PyObj::flt(x)};
  PyResult y = py_call(f.F, arg);
  if (y.ok()) return py_to_float(*y);
  const ErrKind kind = y.err().kind;
  if (f.e && (kind == ErrKind::ZeroDivision || kind == ErrKind::Value || kind == ErrKind::Overflow)) {
    const PyObj names = names_of({"x"});
    const PyObj point = py_tuple_new({PyObj::flt(x)});
    if (std::optional<double> v = settled_value_at(*f.e, names, point)) return *v;
    PyResult beyond = at_point_settled_or_beyond(*f.e, names, point);
    if (beyond.ok() && beyond->is(Kind::Float) && std::isinf(beyond->as_float())) return beyond->as_float();
  }
  return std::move(y).err();
}

Result<std::vector<double>> values_at(const Sampled& f, const std::vector<double>& xs) {
  std::vector<double> ys;
  ys.reserve(xs.size());
  for (double x : xs) {
    KO_TRY(double y, value_at(f, x));
    ys.push_back(y);
  }
  return ys;
}

// The break points of sign_change_points for f sampled as `F` says.
PyResult sign_change_points_of(const Sampled& F, double a, double b, int64_t n) {
  const std::vector<double> xs = sample_points(a, b, n);
  KO_TRY(std::vector<double> ys, values_at(F, xs));
  std::vector<double> mids;
  for (int64_t k = 0; k < n; ++k) {
    const double x0 = xs[size_t(k)], x1 = xs[size_t(k) + 1], f0 = ys[size_t(k)];
    if (f0 == 0 && k != 0) {
      mids.push_back(x0);
      continue;
    }
    if (!(f0 * ys[size_t(k) + 1] < 0)) continue;
    double lo = x0, hi = x1, flo = f0;
    for (int step = 0; step < kMaxHalvings; ++step) {
      const double mid = (lo + hi) / 2;
      KO_TRY(double fm, value_at(F, mid));
      if (fm == 0) {
        lo = hi = mid;
        break;
      }
      if ((fm < 0) == (flo < 0)) {
        lo = mid;
        flo = fm;
      } else {
        hi = mid;
      }
    }
    mids.push_back((lo + hi) / 2);
  }
  return py_float_list_new(mids);
}

// A root of e between lo and hi (a sign change), by the 30-digit bracket
// search; the working precision is back as before on every path. Where the
// 30 digits see no sign change that the doubles saw (sin(1e10 x) far from
// 0, whose argument the doubles do not hold), f turns faster than the
// samples can follow: that is said, not taken for a fault.
PyResult root_in_bracket(const PyObj& e, const PyObj& x, double lo, double hi) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(PyObj Fr, hw("calculus:_compile", {e, py_tuple_new({x})}));
  PyObj bracket = py_tuple_new({PyObj::flt(lo), PyObj::flt(hi)});
  PyResult r = mpmath("findroot", {Fr, bracket}, {{"solver", py_str_new("anderson")}});
  if (!r.ok() && r.err().kind == ErrKind::Unsupported)
    return PyErr::value("f changes sign too often on [a, b] for its zeros to be located");
  if (!r.ok()) return std::move(r).err();
  return py_float(*r);
}


// Whether the curve f (in x) is one constant over [a, b] whose surface,
// 2 pi |f| (b - a) (its slope 0 as written), lies within half the smallest
// double of 0 (constant_within_zero, 7 (b - a) bounding 2 pi (b - a)):
// atan(x) + atan(1/x) - pi/2 over [1, 3], whose sign in doubles turns at
// every sample.
Result<bool> constant_zero_curve(const PyObj& e, const PyObj& x, const PyObj& a, const PyObj& b) {
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!lo || !hi) return false;
  return constant_within_zero(e, x, a, b, mpq_class(7 * (*hi - *lo)));
}

// x -> abs(F(x)) * sqrt(1 + D(x) ** 2) at the working precision.
PyObj surface_revolution_integrand_fn(PyObj F, PyObj D) {
  return py_function_new([F = std::move(F), D = std::move(D)](PyArgs args) -> PyResult {
    const PyObj x[] = {args.empty() ? PyObj::none() : args[0]};
    KO_TRY(PyObj y, py_call(F, x));
    KO_TRY(PyObj s, py_abs(y));
    KO_TRY(PyObj t, py_call(D, x));
    KO_TRY(PyObj t2, py_pow(t, PyObj::integer(2)));
    KO_TRY(PyObj u, py_add(PyObj::integer(1), t2));
    KO_TRY(PyObj root, mpmath("sqrt", {u}));
    return py_mul(s, root);
  });
}

// mpmath.quad of h over the points by Gauss-Legendre, whose sums are in
// doubles; where they pass the largest double (the surface of e^x over
// [354.9, 355] is 1.27e308, its integrand near e^710) or lie far below 1,
// scaled to the integral's size. Far below 1 the rule's error floor of
// 1e-300 would pass its first estimate: the surface of e^x over
// [-745, -700], 6.2e-304, came out 1.6e-6 of itself off.
PyResult gauss_legendre_in_doubles(const PyObj& h, const PyObj& points, double lo, double hi) {
  auto rule = [&](const PyObj& g) { return mpmath("quad", {g, points}, {{"method", py_str_new("gauss-legendre")}}); };
  KO_TRY(PyObj I, rule(h));
  KO_TRY(double v, py_to_float(I));
  if (std::isfinite(v) && std::fabs(v) >= std::ldexp(1.0, -int(hw::kOrdinarySizeExp))) return I;
  std::optional<PyResult> scaled = integral_scaled_to_its_size(h, lo, hi, rule);
  return scaled ? std::move(*scaled) : I;
}

// The check's own value of the area of e over [a, b], the surface that
// turns e moved along x sweeps (moved_to_zero: over [1e15, 1e15 + 1] the
// doubles hold 9 points for the rule's nodes).
PyResult surface_area_by_pieces(const PyObj& e_in, const PyObj& a_in, const PyObj& b_in) {
  KO_TRY(PyObj x, sym_x());
  PyObj e = e_in, a = a_in, b = b_in;
  if (std::optional<Result<MovedToZero>> moved = moved_to_zero(e_in, x, a_in, b_in)) {
    KO_TRY(MovedToZero m, std::move(*moved));
    e = std::move(m.e), a = std::move(m.a), b = std::move(m.b);
  }
  PyObj xs_names = py_tuple_new({x});
  KO_TRY(PyObj F, hw("calculus:_compile", {e, xs_names}));
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  KO_TRY(PyObj D, hw("calculus:_compile", {d, xs_names}));
  KO_TRY(PyObj Fm, hw("calculus:_compile", {e, xs_names, PyObj::boolean(false)}));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  KO_TRY(PyObj zeros, sign_change_points_of(Sampled{Fm, &e}, lo, hi, kCheckSamples));
  KO_TRY(std::vector<double> turns, sign_changes_of(d, x, lo, hi, kCheckSamples));
  KO_TRY(std::vector<PyObj> mids, merged_points(items_of(zeros), float_values(turns)));

  // 20 digits, and as many more as f or f' loses to cancellation here: the
  // 20 are already a margin over the 16 of a double, so every lost bit is
  // added and no threshold is needed.
  KO_TRY(uint64_t lost_f, cancelled_bits(e, x, a, b));
  KO_TRY(uint64_t lost_d, cancelled_bits(d, x, a, b));
  const int64_t extra_digits = int64_t(std::ceil(double(std::max(lost_f, lost_d)) * std::log10(2.0)));
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(20 + extra_digits)));
  std::vector<PyObj> pts;
  KO_TRY(PyObj start, mpmath("mpf", {a}));
  pts.push_back(std::move(start));
  for (const PyObj& p : mids) {
    KO_TRY(PyObj m, mpmath("mpf", {p}));
    pts.push_back(std::move(m));
  }
  KO_TRY(PyObj end, mpmath("mpf", {b}));
  pts.push_back(std::move(end));
  KO_TRY(PyObj pi, mpmath_attr("pi"));
  KO_TRY(PyObj two_pi, py_mul(PyObj::integer(2), pi));
  PyObj h = surface_revolution_integrand_fn(std::move(F), std::move(D));
  KO_TRY(PyObj I, gauss_legendre_in_doubles(h, py_list_new(std::move(pts)), lo, hi));
  return py_mul(two_pi, I);
}

}  // namespace

PyResult sign_change_points(const PyObj& F, double a, double b, int64_t n) {
  return sign_change_points_of(Sampled{F, nullptr}, a, b, n);
}

Result<std::vector<double>> sign_changes_of(const PyObj& e, const PyObj& x, double a, double b, int64_t n) {
  KO_TRY(PyObj F, hw("calculus:_compile", {e, py_tuple_new({x}), PyObj::boolean(false)}));
  PyResult points = sign_change_points(F, a, b, n);
  if (!points.ok()) {
    const ErrKind kind = points.err().kind;
    if (kind == ErrKind::Value || kind == ErrKind::ZeroDivision || kind == ErrKind::Overflow)
      return std::vector<double>{};
    return std::move(points).err();
  }
  std::vector<double> out;
  for (const PyObj& p : items_of(*points)) {
    KO_TRY(double v, py_to_float(p));
    out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  return out;
}

PyResult surface_area_revolution(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a_in = args[1];
  const PyObj& b_in = args[2];
  KO_TRY(bool ordered, py_lt(a_in, b_in));
  if (!ordered) return PyErr::value("the interval needs a < b");
  KO_TRY(PyObj e_in, parse_squares_read(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj d_in, sympy("diff", {e_in, x}));
  // The integrand's square root needs a continuous, real derivative.
  KO_CHECK(hw("calculus:continuous_on", {d_in, x, a_in, b_in}));
  // A curve that is 0 as written sweeps no surface: its |f| has no sign to
  // split at, and sums of it keep only the rounding of its parts.
  KO_TRY(bool flat, vanishes_on(e_in, x, a_in, b_in));
  if (!flat) {
    KO_TRY(flat, constant_zero_curve(e_in, x, a_in, b_in));
  }
  if (flat) {
    // Where f has a real value everywhere: (sin(x)^2 + cos(x)^2 - 1)
    // log(x - 5) sweeps nothing, having no values to sweep.
    KO_CHECK(hw("calculus:continuous_on", {e_in, x, a_in, b_in}));
    return dict({{"surface_area", PyObj::flt(0.0)}});
  }
  // Over an interval too short for the doubles to place the points where f
  // changes sign (over [1e12, 1e12 + 1] they lie 1.2e-4 apart, and |f|'s
  // kink between them cost 1e-13 of the area), the surface that f moved to
  // 0 sweeps, the same area.
  PyObj e = e_in, d = d_in, a = a_in, b = b_in;
  if (std::optional<Result<MovedToZero>> moved = moved_to_zero(e_in, x, a_in, b_in)) {
    KO_TRY(MovedToZero m, std::move(*moved));
    e = std::move(m.e), a = std::move(m.a), b = std::move(m.b);
    KO_TRY(d, sympy("diff", {e, x}));
  }
  KO_TRY(PyObj abs_e, sympy("Abs", {e}));
  KO_TRY(PyObj root, [&]() -> PyResult {
    KO_TRY(PyObj d2, py_pow(d, PyObj::integer(2)));
    KO_TRY(PyObj s, py_add(PyObj::integer(1), d2));
    return sympy("sqrt", {s});
  }());
  KO_TRY(PyObj g, py_mul(abs_e, root));
  BigFloat two_pi(160);
  mpfr_const_pi(two_pi.get(), MPFR_RNDN);
  mpfr_mul_2ui(two_pi.get(), two_pi.get(), 1, MPFR_RNDN);
  // Over a short interval where |f| keeps one sign the area needs no break
  // points.
  if (auto both = short_interval_scaled_quad(g, x, a, b, two_pi)) {
    KO_TRY(auto pair, std::move(*both));
    return dict({{"surface_area", pair.second}});
  }
  KO_TRY(PyObj Fs, hw("calculus:_compile", {e, py_tuple_new({x}), PyObj::boolean(false)}));

  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  const std::vector<double> xs = sample_points(lo, hi, kProcedureSamples);
  KO_TRY(std::vector<double> ys, values_at(Sampled{Fs, &e}, xs));
  std::vector<PyObj> points;
  for (int64_t i = 0; i < kProcedureSamples; ++i) {
    const size_t k = size_t(i);
    if (ys[k] == 0 && 0 < i) {
      // An exact zero at a sample inside the interval.
      points.push_back(PyObj::flt(xs[k]));
    } else if (ys[k] * ys[k + 1] < 0) {
      KO_TRY(PyObj r, root_in_bracket(e, x, xs[k], xs[k + 1]));
      points.push_back(std::move(r));
    }
  }

  // sqrt(1 + f'^2) dips in a narrow valley where a steep f' changes sign,
  // and a bump's top and flanks may be too narrow for the samples: those
  // places are break points too.
  KO_TRY(std::vector<PyObj> turns, slope_break_points({d}, g, x, a, b));
  KO_TRY(points, merged_points(std::move(points), turns));

  KO_TRY(PyObj G, quad_integrand(g, x, a, b));
  // 2 pi I rounded once from the quadrature's bits; past the largest double
  // in big floats, for shown_outputs to word; a normal double although I
  // lies below them (e^-x over [709, 710]) taken of G scaled to I's size.
  const PyObj breaks = py_list_new(std::move(points));
  KO_TRY(hw::QuadEnd lo_end, hw::quad_end_of(a));
  KO_TRY(hw::QuadEnd hi_end, hw::quad_end_of(b));
  Result<hw::ScaledQuad> q = hw::quad_rising_scaled(G, lo_end, hi_end, breaks, two_pi);
  if (!q.ok() && q.err() == hw::err_integral_too_small())
    if (std::optional<PyResult> area = scaled_beside_tiny_integral(G, lo, hi, breaks, two_pi)) {
      KO_TRY(PyObj v, std::move(*area));
      return dict({{"surface_area", v}});
    }
  KO_TRY(hw::ScaledQuad done, std::move(q));
  return dict({{"surface_area", done.scaled}});
}

PyResult residual_surface_area_revolution(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "surface_area"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj e, parse_squares_read(f));
  // A 0 shown for a curve that is 0 as written, and real, is proved by its
  // multiplying out, where the pieces would find no sign to split |f| at.
  KO_TRY(double shown, py_to_float(got));
  if (shown == 0) {
    KO_TRY(PyObj x, sym_x());
    KO_TRY(bool flat, vanishes_on(e, x, a, b));
    if (!flat) {
      KO_TRY(flat, constant_zero_curve(e, x, a, b));
    }
    if (flat) {
      KO_CHECK(hw("calculus:continuous_on", {e, x, a, b}));
      return PyObj::flt(0.0);
    }
  }
  KO_TRY(PyObj expected, surface_area_by_pieces(e, a, b));
  // An integrand of one sign: a small area is judged in its own digits.
  return one_sign_integral_residual(got, expected, 1e-8);
}

}  // namespace ko::calculus
