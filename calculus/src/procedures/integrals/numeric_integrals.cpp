// Integrals of a user function over an interval, computed by tanh-sinh
// quadrature at 20 digits once the integrand is proved continuous there:
// the definite integral, the average value, the disk volume, the polar area,
// the arc length of a graph and the improper integral to infinity. Each check
// integrates the same text again by Gauss-Legendre in double precision, or
// in as many more bits as an integrand that cancels needs; the quadrature
// gives such an integrand those bits too.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "handwritten/sym_access.h"
#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "handwritten/calculus/calculus.h"
#include "procedures/ball_bound.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/cancelled_integral.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/improper_split.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/short_interval.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/square_bases.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/dd_program.h"
#include "sym/vanishes.h"
#include "sym/compile.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

// 1/(1 - cos(x)) near 0 loses 60 bits at 1e-9. A compiled function rounds
// its rational constants at the precision in effect when it is compiled,
// so the integrand is compiled at the quadrature's own: 1/1000 of x/1000
// rounded to a double moves the integral by 2e-17 of itself, enough to
// miss the nearest double.
PyResult quad_integrand(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b) {
  KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(integrand, var, a, b));
  return quad_integrand_at(integrand, var, extra, 0);
}

PyResult quad_integrand_at(const PyObj& integrand, const PyObj& var, std::optional<uint64_t> extra, uint64_t bits) {
  PyObj F;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(hw::kQuadDigits)));
    if (bits != 0) mp_set_prec(bits);
    mp_set_prec(mp_get_prec() + extra.value_or(0));
    KO_TRY(F, hw("calculus:_compile", {integrand, py_tuple_new({var})}));
  }
  if (!extra) return F;
  return with_added_bits(std::move(F), *extra);
}

namespace {

// None when e is continuous and real in var on the closed interval, else
// the refusal.
PyResult continuous_on(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  return hw("calculus:continuous_on", {e, var, a, b});
}

// Whether an output value is an mpf of a value below the normal doubles.
bool below_doubles(const PyObj& v) { return is_beyond_doubles(v) && std::isfinite(nearest_double(mpf_of(v))); }

// An integral below the normal doubles, handed on in big floats, kept so
// only where `reference`, the check's own road, finds it below the normal
// doubles too: nodes that stepped over a narrow peak see nothing but its
// flanks, and then the answer is unverified, not small.
PyResult confirmed_below_doubles(PyResult I, const std::function<PyResult()>& reference) {
  if (!I.ok() || !below_doubles(*I)) return I;
  PyResult ref = reference();
  Result<double> r = ref.ok() ? py_to_float(*ref) : Result<double>(ref.err());
  if (r.ok() && std::fabs(*r) < DBL_MIN) return I;
  return hw::err_unverified();
}

// Cuts of [lo, hi] at 2^-k of its width from either end, k = 4, 8, .., 48.
constexpr int kEndCutFirst = 4, kEndCutStep = 4, kEndCutLast = 48;
// The work the cut quadrature may take, apart from the solve's.
constexpr uint64_t kEndCutWork = 3'000'000;

// None where the quadrature of F over [lo, hi], cut also toward both ends
// geometrically, gives the size `value` is stated with (two digits); else
// the refusal: as too small with no size where balls bound the integral
// of |f| below the doubles, else as unverified. A peak past an end leaves its mass in a layer
// there narrower than the nodes resolve, and a value below the doubles that
// the balls do not enclose is otherwise stated from those nodes alone:
// (cos(1e-20 x) - 1) e^(-10^4 (x - 1.3)^2) over [0, 1] is -1.14e-435, where
// they said -1.2e-435.
PyResult size_held_with_ends_cut(const PyObj& value, const PyObj& integrand, const PyObj& var, const PyObj& F,
                                 double lo, double hi, const PyObj& peaks, const BigFloat& s) {
  std::vector<double> cuts;
  if (!peaks.is_none())
    for (const PyObj& p : items_of(peaks)) {
      KO_TRY(double x, py_to_float(p));
      cuts.push_back(x);
    }
  const double w = hi - lo;
  for (int k = kEndCutFirst; k <= kEndCutLast; k += kEndCutStep) {
    const double h = std::ldexp(w, -k);
    if (lo + h > lo) cuts.push_back(lo + h);
    if (hi - h < hi) cuts.push_back(hi - h);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  Result<hw::ScaledQuad> again = PyErr::type("unset");
  const uint64_t outer_limit = work_budget().limit;
  {
    WorkLimitGuard bounded(kEndCutWork);
    again = hw::quad_rising_scaled(F, lo, hi, py_float_list_new(cuts), s, true);
  }
  // Past its own share of the work the size stands as the nodes gave it
  // (integrands that cancel thousands of bits deep, whose sums take most of
  // the ceiling once); past the solve's, the solve's refusal.
  if (!again.ok() && again.err() == err_work_limit())
    return work_budget().counter <= outer_limit ? PyResult(PyObj::none()) : PyResult(again.err());
  std::optional<BigFloat> first = to_bigfloat(value);
  std::optional<BigFloat> second = again.ok() ? to_bigfloat(again->value) : std::nullopt;
  if (first && second && size_text(*first) == size_text(*second)) return PyObj::none();
  // The integral of |f| that balls bound below the doubles tells the
  // integral too small for them, with no size.
  if (var.is(Kind::Expr) && sym::expr_of(var).is_symbol()) {
    KO_TRY(bool small, abs_integral_below_doubles(integrand, {sym::expr_of(var).name()}, {{lo, hi}}));
    if (small) return hw::err_integral_too_small();
  }
  return hw::err_unverified();
}

// I and s I, each an output value.
std::pair<PyObj, PyObj> scaled_pair(const BigFloat& I, const BigFloat& s) {
  BigFloat scaled(std::max(I.prec(), s.prec()) + 64);
  mpfr_mul(scaled.get(), I.get(), s.get(), MPFR_RNDN);
  return std::make_pair(output_value(I), output_value(scaled));
}

// I and s I where the quadrature's sums did not resolve I (`why`):
// unresolved_integral's I (0 for an integrand that is 0 as written), or its
// refusal.
Result<std::pair<PyObj, PyObj>> unresolved_pair(const PyObj& integrand, const PyObj& var, const PyObj& a,
                                                const PyObj& b, const PyErr& why, const BigFloat& s,
                                                const EarlyRoad& road = {}) {
  KO_TRY(BigFloat I, unresolved_integral(integrand, var, a, b, why, road));
  return scaled_pair(I, s);
}

// The 20-digit quadrature of `integrand` (an expression in var) from a to
// b, through the peaks too narrow for nodes spread over the whole interval,
// as the pair (I, s I), s I rounded once from the quadrature's bits (a mean,
// a volume); on a short interval, where the value is settled in its own
// digits, s I is formed from the rounded I. Each is an output value: a
// value past the largest double (the integral of e^x over [709, 711], the
// volume pi I of a double I near 1e308) is handed on in big floats, for
// shown_outputs to word. `summed`, where given, is set to I in the sums'
// bits where the quadrature's own sums gave I.
Result<std::pair<PyObj, PyObj>> scaled_quad_of(const PyObj& integrand, const PyObj& var, const PyObj& a,
                                                const PyObj& b, const BigFloat& s,
                                                std::optional<BigFloat>* summed = nullptr) {
  if (auto both = short_interval_scaled_quad(integrand, var, a, b, s)) return std::move(*both);
  // An integrand 0 as written (sqrt(4x) - 2 sqrt(x)) is 0 before any probe
  // of its cancellation, whose balls would rise through every bit they
  // reach and see only 0.
  KO_TRY(bool zero, zero_before_sums(integrand, var, a, b));
  if (zero) return scaled_pair(BigFloat::from_si(0, 53), s);
  bool only_zero = false;
  KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(integrand, var, a, b, &only_zero));
  EarlyRoad road;
  if (only_zero) {
    KO_TRY(std::optional<BigFloat> early, integral_before_sums(integrand, var, a, b, road));
    if (early) return scaled_pair(*early, s);
  }
  KO_TRY(PyObj F, quad_integrand_at(integrand, var, extra, 0));
  KO_TRY(PyObj peaks, hw("calculus:mass_points", {integrand, var, a, b}));
  KO_TRY(hw::QuadEnd lo_end, hw::quad_end_of(a));
  KO_TRY(hw::QuadEnd hi_end, hw::quad_end_of(b));
  const double lo = lo_end.x, hi = hi_end.x;
  Result<hw::ScaledQuad> first = hw::quad_rising_scaled(F, lo_end, hi_end, peaks, s, true);
  if (!first.ok() && unresolved_by_sums(first.err()))
    return unresolved_pair(integrand, var, a, b, first.err(), s, road);
  KO_TRY(hw::ScaledQuad q, std::move(first));
  // Parts that cancel below the sums' rounding are settled in the value's
  // own digits; its size is then that of what the cancelling left.
  if (q.cancels) {
    Result<std::pair<PyObj, PyObj>> settled = cancelled_integral(integrand, var, a, b, peaks, q, s);
    if (!settled.ok() && unresolved_by_sums(settled.err()))
      return unresolved_pair(integrand, var, a, b, settled.err(), s, road);
    return settled;
  }
  // A value below the doubles is the balls' where they enclose it: the
  // nodes may see only the flank of a peak past the interval's end.
  if (below_doubles(q.value) && var.is(Kind::Expr) && sym::expr_of(var).is_symbol()) {
    KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(integrand, var, a, b));
    KO_TRY(std::optional<PyObj> enclosed, enclosed_below_the_doubles(q.value, integrand, {sym::expr_of(var).name()},
                                                                     {{lo, hi}}, extra.value_or(0)));
    if (enclosed) {
      BigFloat scaled(mpf_of(*enclosed).prec() + 64);
      mpfr_mul(scaled.get(), mpf_of(*enclosed).get(), s.get(), MPFR_RNDN);
      return std::make_pair(std::move(*enclosed), output_value(scaled));
    }
  }
  KO_TRY(PyObj value, confirmed_below_doubles(std::move(q.value), [&] {
    return gl_check_integral_in_own_digits(integrand, a, b, py_tuple_new({var}), PyObj::none());
  }));
  if (below_doubles(value)) KO_CHECK(size_held_with_ends_cut(value, integrand, var, F, lo, hi, peaks, s));
  else if (summed) *summed = std::move(q.summed);
  return std::make_pair(value, q.scaled);
}

}  // namespace

PyResult quad_output(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& points) {
  KO_TRY(hw::QuadEnd lo, hw::quad_end_of(a));
  KO_TRY(hw::QuadEnd hi, hw::quad_end_of(b));
  KO_TRY(hw::ScaledQuad q, hw::quad_rising_scaled(F, lo, hi, points, BigFloat::from_d(1.0, 53)));
  return std::move(q.value);
}

PyResult quad_output_settled(const PyObj& integrand, const PyObj& var, const PyObj& F, const PyObj& a,
                             const PyObj& b, const PyObj& points, const EarlyRoad& road) {
  KO_TRY(hw::QuadEnd lo, hw::quad_end_of(a));
  KO_TRY(hw::QuadEnd hi, hw::quad_end_of(b));
  const BigFloat one = BigFloat::from_d(1.0, 53);
  Result<hw::ScaledQuad> first = hw::quad_rising_scaled(F, lo, hi, points, one, true);
  if (!first.ok() && unresolved_by_sums(first.err())) {
    KO_TRY(auto both, unresolved_pair(integrand, var, a, b, first.err(), one, road));
    return std::move(both.first);
  }
  KO_TRY(hw::ScaledQuad q, std::move(first));
  if (!q.cancels) return std::move(q.value);
  // The settling folds and integrates an expression in x.
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj in_x, method(integrand, "subs", {var, x}));
  Result<std::pair<PyObj, PyObj>> settled = cancelled_integral(in_x, x, a, b, points, q, one);
  if (!settled.ok() && unresolved_by_sums(settled.err())) {
    KO_TRY(auto both, unresolved_pair(integrand, var, a, b, settled.err(), one, road));
    return std::move(both.first);
  }
  KO_TRY(auto both, std::move(settled));
  return std::move(both.first);
}

PyResult integral_of(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b) {
  KO_TRY(auto both, scaled_quad_of(integrand, var, a, b, BigFloat::from_d(1.0, 53)));
  return std::move(both.first);
}

Result<BigFloat> integral_summed(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b) {
  std::optional<BigFloat> summed;
  KO_TRY(auto both, scaled_quad_of(integrand, var, a, b, BigFloat::from_d(1.0, 53), &summed));
  if (summed) return std::move(*summed);
  std::optional<BigFloat> value = to_bigfloat(both.first);
  if (!value) return PyErr::type("the integral is not a number");
  return std::move(*value);
}

PyResult real_beside_its_derivative(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  Result<double> lo = py_to_float(a), hi = py_to_float(b);
  if (lo.ok() && hi.ok() && e.is(Kind::Expr) && var.is(Kind::Expr) && sym::expr_of(var).is_symbol()) {
    const double middle = hw::interval_point(*lo, *hi, 0.5);
    const std::string names[] = {sym::expr_of(var).name()};
    if (sym::sym_ball_sign_at(sym::expr_of(e), names, std::span<const double>(&middle, 1))) return PyObj::none();
  }
  return continuous_on(e, var, a, b);
}

std::optional<PyResult> scaled_beside_tiny_integral(const PyObj& F, double lo, double hi, const PyObj& points,
                                                    const BigFloat& s) {
  std::optional<PyResult> scaled = integral_scaled_to_its_size(F, lo, hi, [&](const PyObj& G) -> PyResult {
    KO_TRY(hw::ScaledQuad q, hw::quad_rising_scaled(G, lo, hi, points, s));
    return q.scaled;
  });
  if (!scaled || !scaled->ok()) return std::nullopt;
  Result<double> v = py_to_float(**scaled);
  if (!v.ok() || !(std::fabs(*v) >= DBL_MIN)) return std::nullopt;
  return scaled;
}

namespace {

// b - a between the ends as typed, at 160 bits.
Result<BigFloat> typed_width(const PyObj& a, const PyObj& b) {
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!lo || !hi) return PyErr::value("the interval needs finite ends");
  BigFloat width(160);
  const mpq_class w = *hi - *lo;
  mpfr_set_q(width.get(), w.get_mpq_t(), MPFR_RNDN);
  return width;
}


PyErr err_interval() { return PyErr::value("the interval needs a < b"); }

constexpr int64_t kSlopeSamples = 400;

// Where the slope passes 0 next to p, a peak of |d| (a bump's slope, steep
// on either flank, passes 0 between its flanks, where sqrt(1 + d^2) dips to
// 1 in a valley narrower still): the first sign change of d at p +- r for r
// doubling from 2^-40 |p| while d keeps a value, found by halving. Nothing
// when d keeps its sign that far, or has no value in doubles at p (the
// slope of sin(cosh x) past 710).
Result<std::vector<double>> turns_beside(const sym::CompiledF64& d, double p, double lo, double hi) {
  std::vector<double> out;
  const Result<double> at_p = d(p);
  if (!at_p.ok() || !std::isnormal(*at_p)) return out;
  const double dp = *at_p;
  bool open[2] = {true, true};
  for (double r = std::ldexp(std::max(1.0, std::fabs(p)), -40); r < hi - lo && (open[0] || open[1]); r *= 2) {
    for (int side = 0; side < 2; ++side) {
      if (!open[side]) continue;
      const double x = side == 0 ? p - r : p + r;
      if (!(lo < x && x < hi)) {
        open[side] = false;
        continue;
      }
      Result<double> dx = d(x);
      if (!dx.ok() || !std::isnormal(*dx)) {
        open[side] = false;
        continue;
      }
      if ((*dx < 0) == (dp < 0)) continue;
      double in = p, out_x = x;
      for (int step = 0; step < 80 && in != out_x; ++step) {
        const double mid = 0.5 * (in + out_x);
        if (mid == in || mid == out_x) break;
        const Result<double> at_mid = d(mid);
        if (!at_mid.ok()) break;
        const double dm = *at_mid;
        if (dm == 0) {
          in = out_x = mid;
          break;
        }
        ((dm < 0) == (dp < 0) ? in : out_x) = mid;
      }
      out.push_back(0.5 * (in + out_x));
      open[side] = false;
    }
  }
  return out;
}

}  // namespace

std::vector<PyObj> float_values(const std::vector<double>& xs) {
  std::vector<PyObj> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(PyObj::flt(x));
  return out;
}

Result<std::vector<PyObj>> merged_points(std::vector<PyObj> points, const std::vector<PyObj>& more) {
  std::vector<std::pair<double, PyObj>> all;
  const std::vector<PyObj>* lists[] = {&points, &more};
  for (const std::vector<PyObj>* list : lists)
    for (const PyObj& p : *list) {
      KO_TRY(double x, py_to_float(p));
      all.emplace_back(x, p);
    }
  std::stable_sort(all.begin(), all.end(), [](const auto& p, const auto& q) {
    return p.first < q.first || (p.first == q.first && typed_rational_of(p.second) && !typed_rational_of(q.second));
  });
  std::vector<PyObj> out;
  for (size_t i = 0; i < all.size(); ++i)
    if (i == 0 || all[i].first != all[i - 1].first) out.push_back(all[i].second);
  return out;
}

Result<std::vector<PyObj>> bump_break_points(const std::vector<PyObj>& slopes, const PyObj& g, const PyObj& x,
                                             const PyObj& a, const PyObj& b) {
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  std::vector<PyObj> points;
  KO_TRY(PyObj peaks, hw("calculus:mass_points", {g, x, a, b}));
  if (peaks.is_none()) return points;
  // A compiled slope reads its program from the Function value, which is
  // kept alive beside it.
  std::vector<PyObj> functions;
  std::vector<sym::CompiledF64> compiled;
  for (const PyObj& d : slopes) {
    KO_TRY(PyObj D, hw("calculus:_compile", {d, py_tuple_new({x}), PyObj::boolean(false)}));
    functions.push_back(D);
    if (std::optional<sym::CompiledF64> slope = sym::CompiledF64::of(functions.back())) compiled.push_back(*slope);
  }
  std::vector<double> turns;
  for (const PyObj& p : items_of(peaks)) {
    KO_TRY(double v, py_to_float(p));
    points.push_back(p);
    for (const sym::CompiledF64& slope : compiled) {
      KO_TRY(std::vector<double> beside, turns_beside(slope, v, std::min(lo, hi), std::max(lo, hi)));
      turns.insert(turns.end(), beside.begin(), beside.end());
    }
  }
  return merged_points(std::move(points), float_values(turns));
}

Result<std::vector<PyObj>> slope_break_points(const std::vector<PyObj>& slopes, const PyObj& g, const PyObj& x,
                                              const PyObj& a, const PyObj& b) {
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  std::vector<double> points;
  for (const PyObj& d : slopes) {
    KO_TRY(std::vector<double> turns, sign_changes_of(d, x, lo, hi, kSlopeSamples));
    points.insert(points.end(), turns.begin(), turns.end());
  }
  KO_TRY(std::vector<PyObj> bumps, bump_break_points(slopes, g, x, a, b));
  return merged_points(float_values(points), bumps);
}

namespace {

// The break points of the arc-length quadrature of g = sqrt(1 + d^2) on
// (a, b) (slope_break_points), none when there are none.
PyResult arc_break_points(const PyObj& d, const PyObj& g, const PyObj& x, const PyObj& a, const PyObj& b) {
  KO_TRY(std::vector<PyObj> points, slope_break_points({d}, g, x, a, b));
  if (points.empty()) return PyObj::none();
  return py_list_new(std::move(points));
}

// sympy.sqrt(1 + d ** 2): the arc-length integrand of a graph with slope d.
PyResult arc_integrand(const PyObj& d) {
  KO_TRY(PyObj d2, py_pow(d, PyObj::integer(2)));
  KO_TRY(PyObj s, py_add(PyObj::integer(1), d2));
  return sympy("sqrt", {s});
}

// A Function squaring the value of the compiled integrand: post(F, x) = F(x) ** 2.
PyObj disk_post_fn() {
  return py_function_new([](PyArgs args) -> PyResult {
    const PyObj F = args.empty() ? PyObj::none() : args[0];
    const PyObj x[] = {args.size() > 1 ? args[1] : PyObj::none()};
    KO_TRY(PyObj y, py_call(F, x));
    return py_pow(y, PyObj::integer(2));
  });
}

}  // namespace

// ---- Definite integral and average value ------------------------------------------

PyResult definite_integral(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(PyObj e, parse_squares_read(f));
  const DeepProbeScope deep;
  // An empty interval as typed needs neither continuity nor quadrature
  // (ends of 0 and 1e-500 share a double, not a number).
  KO_TRY(TypedNumber lo, TypedNumber::of(a));
  KO_TRY(TypedNumber hi, TypedNumber::of(b));
  if (same_number(lo, hi)) return dict({{"integral", PyObj::flt(0.0)}});
  KO_TRY(PyObj x, sym_x());
  KO_CHECK(continuous_on(e, x, a, b));
  KO_TRY(PyObj I, integral_of(e, x, a, b));
  return dict({{"integral", I}});
}

namespace {

// The mean of e over [a, b] given its integral I there and I / (b - a)
// rounded once from the quadrature's bits: on a short interval settled in
// its own digits (I / (b - a) would round twice), else that quotient; a
// nonzero mean below the normal doubles (e^-x over [705, 1e10] has the mean
// 6.7e-317 beside an integral of 6.7e-307) is handed on as I times
// `inverse_width` in big floats.
PyResult mean_value(const PyObj& e, const PyObj& I, const PyObj& avg, const PyObj& a, const PyObj& b,
                    const BigFloat& inverse_width) {
  KO_TRY(PyObj x, sym_x());
  if (std::optional<PyResult> m = short_interval_mean(e, x, a, b)) return std::move(*m);
  KO_TRY(double v, py_to_float(avg));
  if (!(std::fabs(v) < DBL_MIN) || is_beyond_doubles(avg) || py_eq(I, PyObj::flt(0.0))) return avg;
  KO_TRY(double integral, py_to_float(I));
  BigFloat mean(inverse_width.prec());
  mpfr_mul_d(mean.get(), inverse_width.get(), integral, MPFR_RNDN);
  return output_value(mean);
}

// Whether got lies within tol of the reference's own size from it: then it
// passes whatever the scale a check would judge it on.
bool within_tol_of(const PyObj& got, const PyObj& expected, double tol) {
  Result<double> g = py_to_float(got), e = py_to_float(expected);
  return g.ok() && e.ok() && std::isfinite(*g) && std::fabs(*g - *e) <= tol * std::fabs(*e);
}

// An integral against the plain road's reference, right to about 1e-15 of
// the integral of |f| (integral_residual, tol 1e-10). A value that passes
// only on that scale, not within tol of the reference's own size, is one
// whose parts cancel, and which that scale would pass with wrong digits
// (3.9e-31 for 2e-30 beside parts of 1): it is judged again on the folded
// road, in its own digits. A value the plain road fails stays failed.
PyResult tightened_where_cancelling(const PyObj& got, const PyObj& expected, const std::function<double()>& magnitude,
                                   const std::function<PyResult()>& folded) {
  if (within_tol_of(got, expected, 1e-10)) return PyObj::flt(0.0);
  KO_TRY(PyObj plain, integral_residual(got, expected, magnitude, 1e-10));
  KO_TRY(double r, py_to_float(plain));
  if (r != 0) return plain;
  return folded();
}

// e with x replaced by a + (b - a) x: its integral over [0, 1] is e's mean
// over [a, b], with no product by the width that could leave the doubles.
PyResult over_unit_interval(const PyObj& e, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj x, sym_x());
  // From the ends as typed, exactly: a + (b - a) x.
  std::optional<mpq_class> lo = exact_number_of(a), hi = exact_number_of(b);
  if (!lo || !hi) return PyErr::value("the interval needs finite ends");
  KO_TRY(PyObj start, sym_value_from_rational(*lo));
  KO_TRY(PyObj width, sym_value_from_rational(*hi - *lo));
  KO_TRY(PyObj stretched, py_mul(width, x));
  KO_TRY(PyObj moved, py_add(start, stretched));
  return method(e, "subs", {x, moved});
}

// The folded road's reference of e's mean over [a, b] that holds its
// digits below the normal doubles: 0 where e's integral folds to 0, else
// the mean of e folded about the middle, scaled to its size.
PyResult folded_mean_reference(const PyObj& e, const PyObj& a, const PyObj& b) {
  KO_TRY(bool zero, folds_to_zero(e, a, b));
  if (zero) return PyObj::flt(0.0);
  KO_TRY(PyObj folded, folded_integrand(e, a, b, true));
  return gl_check_integral_scaled_to_its_size(folded, PyObj::flt(0.0), PyObj::flt(1.0));
}

// A mean below the normal doubles where its integral lies below them too
// and so holds none of its digits (log(1 + x) - x over [0, 1e-160] has the
// mean -1.7e-321 beside an integral of -1.7e-481), judged against the
// integral of e moved onto [0, 1], scaled to its size; where that road
// keeps only the rounding of parts of e that cancel about the middle of
// [a, b] (x + 1e-310 over [-1e-160, 1e-160]), against the folded road's.
PyResult mean_below_doubles_residual(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& mean) {
  KO_TRY(PyObj unit, over_unit_interval(e, a, b));
  KO_TRY(PyObj on_unit, gl_check_integral_scaled_to_its_size(unit, PyObj::flt(0.0), PyObj::flt(1.0)));
  KO_TRY(PyObj r, subnormal_residual(mean, on_unit, 1e-10));
  if (r.as_float() == 0) return r;
  KO_TRY(PyObj folded, folded_mean_reference(e, a, b));
  return subnormal_residual(mean, folded, 1e-10);
}

// A mean below the normal doubles, judged in its own digits
// (subnormal_residual), beside its integral, judged against its reference
// on the check's own road. Where that integral is a normal double (e^(-x^2)
// over [-1e308, 1e-160] has the mean 8.9e-309 of 0.886 over 1e308, and f
// moved onto [0, 1] is a peak too narrow for any rule there), the mean's
// reference is it over the width, or where its parts cancel, the folded
// road's; below the normal doubles, mean_below_doubles_residual's.
PyResult tiny_mean_residual(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& mean, const PyObj& outputs) {
  KO_TRY(PyObj integral, item(outputs, "integral"));
  KO_TRY(PyObj expected, gl_check_integral_in_own_digits(e, a, b));
  KO_TRY(PyObj r_integral,
         tightened_where_cancelling(integral, expected, [&] { return gl_check_magnitude(e, a, b); },
                                    [&] { return folded_residual(integral, e, a, b, false, 1e-10); }));
  KO_TRY(double I, py_to_float(expected));
  if (!(std::fabs(I) >= DBL_MIN)) {
    KO_TRY(PyObj r_mean, mean_below_doubles_residual(e, a, b, mean));
    return max_or_zero(py_tuple_new({r_integral, r_mean}));
  }
  KO_TRY(BigFloat width, typed_width(a, b));
  BigFloat over_width(160);
  mpfr_set_d(over_width.get(), I, MPFR_RNDN);
  mpfr_div(over_width.get(), over_width.get(), width.get(), MPFR_RNDN);
  KO_TRY(PyObj r_mean, subnormal_residual(mean, mpf_obj_new(std::move(over_width)), 1e-10));
  if (r_mean.as_float() != 0) {
    KO_TRY(PyObj folded, folded_mean_reference(e, a, b));
    KO_TRY(r_mean, subnormal_residual(mean, folded, 1e-10));
  }
  return max_or_zero(py_tuple_new({r_integral, r_mean}));
}

}  // namespace

// An integral below the normal doubles is shown beside its mean with a
// note, or where its nearest double is 0, as 0; a mean below them is
// shown or refused as definite_integral's integral is.
PyResult average_value(PyArgs args) {
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj e, parse_squares_read(args[0]));
  const DeepProbeScope deep;
  KO_TRY(PyObj x, sym_x());
  KO_CHECK(continuous_on(e, x, a, b));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  // 1 / (b - a) to the summation's bits and more.
  KO_TRY(BigFloat inverse_width, typed_width(a, b));
  mpfr_ui_div(inverse_width.get(), 1, inverse_width.get(), MPFR_RNDN);
  Result<std::pair<PyObj, PyObj>> quad = scaled_quad_of(e, x, a, b, inverse_width);
  // An integral of |f| below the doubles over an interval at least 1 wide
  // holds the mean below them too.
  if (!quad.ok() && quad.err() == hw::err_integral_too_small() && hi - lo >= 1)
    return err_too_small(output_words("average_value", "average_value"));
  KO_TRY(auto pair, std::move(quad));
  if (below_doubles(pair.first)) {
    // An integral below the doubles, settled in its own digits, beside a
    // mean that may be within them: over an interval a few doubles wide the
    // mean is settled in balls; over a wider one (x over [1e-300, 2e-300])
    // it is that of f moved onto [0, 1].
    if (std::optional<PyResult> m = short_interval_mean(e, x, a, b)) {
      KO_TRY(PyObj mean, std::move(*m));
      return dict({{"average_value", mean}, {"integral", pair.first}});
    }
    KO_TRY(PyObj unit, over_unit_interval(e, a, b));
    KO_TRY(PyObj mean, integral_of(unit, x, PyObj::flt(0.0), PyObj::flt(1.0)));
    return dict({{"average_value", mean}, {"integral", pair.first}});
  }
  KO_TRY(PyObj avg, mean_value(e, pair.first, pair.second, a, b, inverse_width));
  return dict({{"average_value", avg}, {"integral", pair.first}});
}

PyResult residual_definite_integral(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "integral"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj e, parse_squares_read(f));
  const DeepProbeScope deep;
  PyResult plain = [&]() -> PyResult {
    KO_TRY(PyObj expected, gl_check_integral_in_own_digits(e, a, b));
    return tightened_where_cancelling(got, expected, [&] { return gl_check_magnitude(e, a, b); },
                                      [&] { return folded_residual(got, e, a, b, false, 1e-10); });
  }();
  KO_TRY(PyObj x, sym_x());
  return plain_or_ball_rule(std::move(plain), got, e, x, a, b, BigFloat::from_si(1, 53), 1e-10);
}

namespace {

// b - a between the ends as typed, where it is a normal double.
std::optional<double> normal_width(const PyObj& a, const PyObj& b) {
  Result<double> width = typed_span(a, b);
  if (!width.ok() || !std::isnormal(*width)) return std::nullopt;
  return *width;
}

// The mean's residual on the check's plain roads (residual_average_value).
PyResult plain_mean_residual(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& got,
                             const PyObj& outputs) {
  KO_TRY(double mean, py_to_float(got));
  if (mean != 0 && std::fabs(mean) < DBL_MIN) return tiny_mean_residual(e, a, b, got, outputs);
  auto folded = [&] { return folded_residual(got, e, a, b, true, 1e-10); };
  if (std::optional<double> width = normal_width(a, b)) {
    PyResult whole = gl_check_integral_in_own_digits(e, a, b);
    Result<double> integral = whole.ok() ? py_to_float(*whole) : Result<double>(whole.err());
    if (integral.ok() && std::isnormal(*integral) && std::isnormal(*integral / *width))
      return tightened_where_cancelling(got, PyObj::flt(*integral / *width),
                                        [&] { return gl_check_magnitude(e, a, b) / *width; }, folded);
  }
  KO_TRY(PyObj unit, over_unit_interval(e, a, b));
  const PyObj zero = PyObj::flt(0.0), one = PyObj::flt(1.0);
  KO_TRY(PyObj expected, gl_check_integral_in_own_digits(unit, zero, one));
  return tightened_where_cancelling(got, expected, [&] { return gl_check_magnitude(unit, zero, one); }, folded);
}

}  // namespace

// The mean judged through the check's integral over [a, b] divided by the
// width where both are normal doubles: f moved onto [0, 1] turns the peak
// of 1/(1 + x^2), of width 1 over [-2.6e10, 4.5e10], into one of width
// 1.4e-11, narrower than the check's search for peaks resolves. Elsewhere
// it is judged in its own digits: the integral over [0, 1] of f moved
// there, so a mean of 1e-300 over an interval two doubles wide is not
// recomputed as an integral below the doubles divided by the width.
PyResult residual_average_value(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "average_value"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj e, parse_squares_read(f));
  const DeepProbeScope deep;
  KO_TRY(PyObj x, sym_x());
  return plain_or_ball_rule(plain_mean_residual(e, a, b, got, outputs), got, e, x, a, b, inverse_typed_width(a, b),
                            1e-10);
}

// ---- Disk volume and polar area ---------------------------------------------------

PyResult disk_volume(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj e, parse_squares_read(f));
  KO_TRY(PyObj x, sym_x());
  // Continuity is asked of f itself; the square is formed symbolically.
  KO_CHECK(continuous_on(e, x, a, b));
  KO_TRY(PyObj square, py_pow(e, PyObj::integer(2)));
  BigFloat pi(160);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  Result<std::pair<PyObj, PyObj>> both = scaled_quad_of(square, x, a, b, pi);
  if (!both.ok() && both.err() == hw::err_integral_too_small()) {
    // pi I may be a normal double although I is not (e^-x over [354, 355]).
    KO_TRY(PyObj F, quad_integrand(square, x, a, b));
    KO_TRY(PyObj peaks, hw("calculus:mass_points", {square, x, a, b}));
    KO_TRY(double lo, py_to_float(a));
    KO_TRY(double hi, py_to_float(b));
    if (std::optional<PyResult> volume = scaled_beside_tiny_integral(F, lo, hi, peaks, pi)) {
      KO_TRY(PyObj v, std::move(*volume));
      return dict({{"volume", v}});
    }
  }
  KO_TRY(auto pair, std::move(both));
  return dict({{"volume", pair.second}});
}

PyResult residual_disk_volume(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "volume"));
  KO_TRY(PyObj p, mpmath_attr("pi"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  // Here the text is compiled unsquared and each value squared numerically.
  KO_TRY(PyObj e, parse_squares_read(f));
  PyResult plain = [&]() -> PyResult {
    KO_TRY(PyObj I, gl_check_integral_in_own_digits(e, a, b, names_of({"x"}), disk_post_fn()));
    KO_TRY(PyObj expected, py_mul(p, I));
    // An integrand of one sign: its reference is right in its own digits.
    return one_sign_integral_residual(got, expected, 1e-10);
  }();
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj square, py_pow(e, PyObj::integer(2)));
  BigFloat pi(256);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  return plain_or_ball_rule(std::move(plain), got, square, x, a, b, pi, 1e-10);
}

PyResult polar_area(PyArgs args) {
  const PyObj& r = args[0];
  const PyObj& al = args[1];
  const PyObj& be = args[2];
  KO_TRY(bool ordered, py_lt(al, be));
  if (!ordered) return PyErr::value("the angle interval needs alpha < beta");
  KO_TRY(PyObj span, py_sub(be, al));
  // 2 pi plus an allowance for a span that passes it only by rounding.
  KO_TRY(PyObj two_pi, py_mul(PyObj::integer(2), PyObj::flt(3.141592653589793)));
  KO_TRY(PyObj limit, py_add(two_pi, PyObj::flt(1e-12)));
  KO_TRY(bool too_wide, py_lt(limit, span));
  if (too_wide) return PyErr::value("the angle interval may span at most one full turn (2 pi)");
  KO_TRY(PyObj e, parse(r, names_of({"theta"})));
  KO_TRY(PyObj theta, sym_theta());
  KO_CHECK(continuous_on(e, theta, al, be));
  KO_TRY(PyObj square, py_pow(e, PyObj::integer(2)));
  KO_TRY(PyObj half_square, py_truediv(square, PyObj::integer(2)));
  KO_TRY(PyObj A, integral_of(half_square, theta, al, be));
  return dict({{"area", A}});
}

PyResult residual_polar_area(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "area"));
  KO_TRY(PyObj r, item(inputs, "r"));
  // r read alone and squared as an expression, never as pasted text.
  const PyObj names = names_of({"theta"});
  KO_TRY(PyObj e, parse(r, names));
  KO_TRY(PyObj square, py_pow(e, PyObj::integer(2)));
  KO_TRY(PyObj half_square, py_truediv(square, PyObj::integer(2)));
  KO_TRY(PyObj al, item(inputs, "al"));
  KO_TRY(PyObj be, item(inputs, "be"));
  PyResult plain = [&]() -> PyResult {
    KO_TRY(PyObj I, gl_check_integral_in_own_digits(half_square, al, be, names, PyObj::none()));
    return one_sign_integral_residual(got, I, 1e-10);
  }();
  KO_TRY(PyObj theta, sym_theta());
  return plain_or_ball_rule(std::move(plain), got, half_square, theta, al, be, BigFloat::from_si(1, 53), 1e-10);
}

// ---- Arc length of a graph ----------------------------------------------------------

PyResult arc_length(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& a = args[1];
  const PyObj& b = args[2];
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj e, parse_squares_read(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  // The integrand needs a continuous derivative, and the graph a real f:
  // log(x - 5) over [0, 1] has a real derivative and no graph.
  KO_CHECK(continuous_on(d, x, a, b));
  KO_CHECK(real_beside_its_derivative(e, x, a, b));
  KO_TRY(PyObj g, arc_integrand(d));
  if (std::optional<PyResult> L = short_interval_quad(g, x, a, b)) {
    KO_TRY(PyObj length, std::move(*L));
    return dict({{"arc_length", std::move(length)}});
  }
  KO_TRY(PyObj G, quad_integrand(g, x, a, b));
  KO_TRY(PyObj points, arc_break_points(d, g, x, a, b));
  KO_TRY(PyObj L, quad_within_doubles(quad_output(G, a, b, points), "arc_length", "arc_length"));
  return dict({{"arc_length", L}});
}

PyResult residual_arc_length(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "arc_length"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj e, parse_squares_read(f));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj d, sympy("diff", {e, x}));
  KO_TRY(PyObj g, arc_integrand(d));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj b, item(inputs, "b"));
  KO_TRY(PyObj I, gl_check_integral_in_own_digits(g, a, b));
  return one_sign_integral_residual(got, I, 1e-10);
}

// ---- Improper integral ----------------------------------------------------------------

namespace {

// mpmath.quad's tanh-sinh pieces stop at an absolute error of about 2^-55
// and its Gauss-Kronrod tail at 1e-300, and an integrand's tail near the
// ends of the doubles turns subnormal: where the reported integral is below
// 2^kSmallestPlainExp or above 2^kLargestPlainExp, or the integral's size
// sampled near a is far from 1 (hw::tail_scaling), the check integrates
// f(a + w t) w 2^k over t instead (hw::shifted_and_scaled), k bringing the
// integral near 1.
constexpr int kSmallestPlainExp = -16;
constexpr int kLargestPlainExp = 512;

// The levels of the check's tanh-sinh pieces when they end at peaks.
constexpr int64_t kPeakDegree = 8;

struct CheckScaling {
  bool scaled = false;
  long k = 0;
  double stretch = 1.0;
  const mpq_class* typed_start = nullptr;  // the scaled integrand starts here where given
};

// e compiled in names with its constants rounded at the bits a's size takes
// and 128 more, where the big floats of the scaled road use them: a decimal
// standing alone (the 98025200837661.39 of e^(98025200837661.39 - x))
// rounded at a double's bits would move e^(c - x) by its rounding. Where
// e's parts cancel, evaluated and its constants rounded at `extra` more
// bits (improper_extra_bits).
PyResult compiled_with_exact_constants(const PyObj& e, const PyObj& names, double a, uint64_t extra) {
  MpPrecGuard guard;
  const int size_bits = std::isfinite(a) && a != 0 ? std::clamp(std::ilogb(a), 0, DBL_MAX_EXP) : 0;
  mp_set_prec(128 + uint64_t(size_bits) + extra);
  KO_TRY(PyObj F, hw("calculus:_compile", {e, names}));
  return extra > 0 ? with_added_bits(std::move(F), extra) : F;
}

// Nothing to scale by for a reported 0: its reference is taken as it is.
CheckScaling improper_check_scaling(double got, const PyObj& F, double a) {
  if (got == 0 || !std::isfinite(got)) return {};
  int got_exp = 0;
  std::frexp(got, &got_exp);
  const bool plain_size = got_exp >= kSmallestPlainExp && got_exp <= kLargestPlainExp;
  const hw::TailScaling near_a = hw::tail_scaling(F, a);
  if (plain_size && !near_a.needed) return {};
  return CheckScaling{true, -got_exp, near_a.stretch};
}

// A piece of the check's rule longer than 2^kFarPieceExp (in x) ending at a
// peak places its nodes near the top to a double's rounding of its length:
// e^(-x^2) from -2e10 was checked 1.8e-9 off. Pieces halving toward the
// peak, down to 2^kNearPieceExp and at most kMostHalvings of them, keep
// each node's rounding to its own distance from the top.
constexpr int kFarPieceExp = 20;
constexpr int kNearPieceExp = 10;
constexpr int kMostHalvings = 64;

// The check's points ts (ascending, in its own coordinate) with points
// halving each far piece beside a peak toward it.
std::vector<double> with_points_toward_far_peaks(std::vector<double> ts, const std::vector<double>& peaks, double a,
                                                 const CheckScaling& s) {
  const double unit = s.scaled ? 1.0 / s.stretch : 1.0;  // one x in ts
  std::vector<double> added;
  for (double x : peaks) {
    const double p = s.scaled ? (x - a) / s.stretch : x;
    const auto at = std::lower_bound(ts.begin(), ts.end(), p);
    if (at == ts.end() || *at != p) continue;
    for (const double side : {-1.0, 1.0}) {
      const auto beside = side < 0 ? (at == ts.begin() ? ts.end() : at - 1) : at + 1;
      if (beside == ts.end()) continue;
      const double far = std::fabs(*beside - p);
      if (!(far > std::ldexp(unit, kFarPieceExp))) continue;
      const double near = std::max(std::ldexp(unit, kNearPieceExp), std::ldexp(far, -kMostHalvings));
      for (double d = far / 2; d > near; d /= 2) added.push_back(p + side * d);
    }
  }
  ts.insert(ts.end(), added.begin(), added.end());
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  return ts;
}

// The integral of G from a to infinity times 2^k by mpmath.quad, through the
// break points a + w and a + 10 w, which put any sharp feature near a into
// a finite piece where the procedure's own quadrature has none, and the
// peaks the check finds on its own road (a narrow peak far from a falls
// between the nodes of any rule spread over [a, infinity)).
PyResult improper_check_quad(const PyObj& G, double a, const CheckScaling& s, const std::vector<double>& peaks) {
  KO_TRY(PyObj inf, mpmath_attr("inf"));
  const double stretch = s.scaled ? s.stretch : 1.0;
  const double start = s.scaled ? 0.0 : a;
  std::vector<double> ts{start, start + 1, start + 10};
  for (double p : peaks) ts.push_back(s.scaled ? (p - a) / stretch : p);
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  // The adaptive rule to infinity starts well past the last peak, not at
  // its top: from the top of e^(-(x - 13100)^2) it takes half a million
  // steps and keeps 15 digits.
  if (!peaks.empty()) ts.push_back(ts.back() + std::max(10.0, 2 * (ts.back() - start)));
  ts = with_points_toward_far_peaks(std::move(ts), peaks, a, s);
  std::vector<PyObj> points;
  for (double t : ts) points.push_back(PyObj::flt(t));
  points.push_back(inf);
  const PyObj integrand = s.scaled ? hw::shifted_and_scaled(G, a, s.stretch, s.k, s.typed_start) : G;
  if (peaks.empty()) return mpmath("quad", {integrand, py_list_new(std::move(points))});
  // A piece ending at a peak of width w spans up to 1e7 w on [a, infinity):
  // more levels bring the nodes close enough together there.
  return mpmath("quad", {integrand, py_list_new(std::move(points))}, {{"maxdegree", PyObj::integer(kPeakDegree)}});
}

// The bits of a double-double; those to which one must hold a value for
// its size to be taken as the integrand's; and those by which its bound of
// a value's error lies above the growth the balls measure, each
// operation's rounding taken sixteen times larger and the library
// functions' more ((x - 1) e^-x: 12.4 bits where the balls find 1).
constexpr double kDoubleDoubleBits = 106;
constexpr double kHeldDdBits = 40;
constexpr double kDdBoundSlackBits = 12;

// The points at which e (in x) needs the balls of cancelled_bits_at, some
// fifty times costlier than double-doubles, and the log2 of the largest
// value the double-doubles hold to kHeldDdBits: where their bound of a
// value's error lies within kTolerableLostBits (and their slack) above a
// double-double's rounding of that largest value, the balls need not look
// ((x - 1) e^-x, e^-x - e^-2x); where it does not, or they give no value
// (past their range), the balls tell. All of the points where the double-doubles hold
// no value that well (1e-50 beside sin(x)^2 + cos(x)^2 - 1, below their
// rounding).
struct DdLook {
  std::vector<std::vector<double>> for_balls;
  double largest_log2 = -INFINITY;
};
DdLook look_in_double_doubles(const sym::Expr& e, const std::vector<std::vector<double>>& points) {
  const std::string names[] = {"x"};
  const sym::DdProgram program(e, names);
  std::vector<std::optional<sym::DdBall>> values;
  double largest = 0;
  for (const std::vector<double>& at : points) {
    const sym::DdBall x{dd_real(at[0]), 0};
    std::optional<sym::DdBall> v = program.run(std::span<const sym::DdBall>(&x, 1));
    if (v && (!std::isfinite(v->rad) || !std::isfinite(to_double(v->mid)))) v.reset();
    const double size = v ? std::fabs(to_double(v->mid)) : 0;
    if (v && std::log2(v->rad) <= std::log2(size) - kHeldDdBits) largest = std::max(largest, size);
    values.push_back(std::move(v));
  }
  if (!(largest > 0)) return DdLook{points, -INFINITY};
  DdLook look{{}, std::log2(largest)};
  for (size_t i = 0; i < points.size(); ++i)
    if (!values[i] || std::log2(values[i]->rad) + kDoubleDoubleBits - look.largest_log2 >
                          double(kTolerableLostBits) + kDdBoundSlackBits)
      look.for_balls.push_back(points[i]);
  return look;
}

// The offsets from a of the points at which an integrand on [a, infinity)
// is probed for parts that cancel: out to where even a decay like 1/x^2's
// holds no share of the integral a double would see.
constexpr double kImproperProbeOffsets[] = {0.0, 0.125, 0.5, 1.0, 2.0, 5.0, 10.0, 100.0,
                                            1e3, 1e4, 1e6, 1e9, 1e12, 1e15, 1e18};

// The work the probe of an improper integrand's cancellation may take:
// past it (a nest of twenty sines, whose balls climb through every bit) the
// probe tells nothing, and the integrand is taken at the quadrature's bits.
constexpr uint64_t kImproperProbeSteps = 2'000'000;

// Whether e (in x) is 0 as written, its ball at a point of no particular
// kind past a sparing an everyday integrand the multiplying out: the
// engine answers such an integrand 0 before any sum, and the probe's balls
// would see only 0.
Result<bool> improper_zero_as_written(const sym::Expr& e, double a) {
  if (!sym::sym_may_vanish(e)) return e.is_zero();
  const std::string names[] = {"x"};
  const double at = a + 1.3819660112501051;
  const std::optional<BallSign> sign = sym::sym_ball_sign_at(e, names, std::span<const double>(&at, 1));
  if (sign == BallSign::Positive || sign == BallSign::Negative) return false;
  return vanishes_as_written(e);
}

// The bits to add to evaluations of e (in x) on [a, infinity): what its
// parts' cancellation at points spread from a takes, past the bits the
// engine's road from a far start already adds (64 more than a's size:
// e^-(x - 100000.1) loses a's 17 bits in x - 100000.1 at doubles, not at
// those), with the margin cancellation_extra_bits adds; 0 where they lose
// little. (sqrt(4x) - 2 sqrt(x) + 1e-20) e^-x is 1e-20 e^-x beside parts of
// 2 sqrt(x) e^-x, which a double reads as 0. Each point is weighed by its
// distance from a, as its share of the integral is: the rounding of
// ((x + 1)^2 - x^2 - 2x - 1 + 1e-20)/(1 + x^2) grows with x, and so does
// the span it is summed over.
Result<uint64_t> improper_extra_bits(const PyObj& e, double a) {
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  if (!may_cancel(expr, "x")) return uint64_t{0};
  KO_TRY(bool zero, improper_zero_as_written(expr, a));
  if (zero) return uint64_t{0};
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj from_a, py_sub(x, PyObj::flt(a)));
  KO_TRY(PyObj weight, py_add(from_a, PyObj::integer(1)));
  KO_TRY(PyObj weighed, py_mul(weight, e));
  std::vector<std::vector<double>> points;
  for (double d : kImproperProbeOffsets) points.push_back({a + d});
  KO_TRY(sym::Expr weighed_expr, hw::expr_from_value(weighed));
  const DdLook look = look_in_double_doubles(weighed_expr, points);
  if (look.for_balls.empty()) return uint64_t{0};
  const uint64_t outer_limit = work_budget().limit;
  Result<uint64_t> probed = PyErr::type("unset");
  {
    WorkLimitGuard bounded(kImproperProbeSteps);
    probed = cancelled_bits_at(weighed, {"x"}, look.for_balls, nullptr, kProbeReachBits, look.largest_log2);
  }
  if (!probed.ok() && probed.err() == err_work_limit() && work_budget().counter <= outer_limit) return uint64_t{0};
  KO_TRY(uint64_t lost, std::move(probed));
  const uint64_t far = std::fabs(a) >= 1 ? uint64_t(std::ilogb(std::fabs(a))) : 0;
  if (lost <= far + kTolerableLostBits) return uint64_t{0};
  return lost - far + kLostBitsMargin;
}

}  // namespace

namespace {

// The check's reference of the integral of e (in x) from a to infinity on
// its plain road, and the integral of |e| there, the scale of a reference
// of parts that cancel. `size`, the value the check expects near, sets the
// scale the reference is taken at (improper_check_scaling); `typed_start`
// is the number typed for a, where there is one.
struct ImproperReference {
  double value;
  std::function<double()> magnitude;
};
Result<ImproperReference> improper_reference(const PyObj& e, double a, const mpq_class* typed_start, double size) {
  KO_TRY(PyObj x, sym_x());
  const PyObj names = py_tuple_new({x});
  // With the bits its parts' cancellation takes, as the procedure's.
  KO_TRY(uint64_t extra, improper_extra_bits(e, a));
  KO_TRY(PyObj F, compiled_with_exact_constants(e, names, a, extra));
  KO_TRY(std::vector<double> peaks, check_peaks(e, x, a, INFINITY));
  CheckScaling s = improper_check_scaling(size, F, a);
  // The scaled road starts at the number typed: from 98025200837661.39 the
  // double lies 0.008 away, a factor e^0.008 on e^(c - x).
  s.typed_start = typed_start;
  PyResult scaled = improper_check_quad(F, a, s, peaks);
  Result<double> reference = scaled.ok() ? py_to_float(*scaled) : Result<double>(scaled.err());
  // Scaled values past the doubles: f is largest where the samples near a
  // did not look (e^(-x^2) from -1000 peaks at 0), and is taken as it is.
  if (s.scaled && !(reference.ok() && std::isfinite(*reference))) {
    s = CheckScaling{};
    KO_TRY(scaled, improper_check_quad(F, a, s, peaks));
    reference = py_to_float(*scaled);
  }
  KO_TRY(double ref, std::move(reference));
  // Back from 2^k times the integral; beyond the doubles it is 0 or infinite.
  const int back = int(std::clamp(-s.k, -4L * DBL_MAX_EXP, 4L * DBL_MAX_EXP));
  auto magnitude = [e, names, extra, a, s, peaks, back]() -> double {
    PyResult abs_e = sympy("Abs", {e});
    PyResult abs_F = abs_e.ok() ? hw("calculus:_compile", {*abs_e, names}) : abs_e;
    if (abs_F.ok() && extra > 0) abs_F = with_added_bits(std::move(*abs_F), extra);
    PyResult m = abs_F.ok() ? improper_check_quad(*abs_F, a, s, peaks) : abs_F;
    Result<double> size = m.ok() ? py_to_float(*m) : Result<double>(m.err());
    return size.ok() ? std::ldexp(std::fabs(*size), back) : NAN;
  };
  return ImproperReference{std::ldexp(ref, back), magnitude};
}

// The points past a tail's start at which the check asks that the tail's
// integrand be the typed one: near it and further out, where a sign
// settled wrong past a zero the cut missed would show.
constexpr double kTailWitnessOffsets[] = {0.3819660112501051, 2.6180339887498949, 16.18033988749895,
                                          161.8033988749895};

// Whether balls of e - tail at points past `start` hold 0: a sign settled
// wrong or a part dropped that is not 0 shows there as a value away from 0.
bool tail_is_the_integrand(const sym::Expr& e, const sym::Expr& tail, double start) {
  const sym::Expr difference = sym::sym_sub(e, tail);
  const std::string names[] = {"x"};
  for (double offset : kTailWitnessOffsets) {
    const double at = start + offset;
    const std::optional<BallSign> sign = sym::sym_ball_sign_at(difference, names, std::span<const double>(&at, 1));
    if (sign == BallSign::Positive || sign == BallSign::Negative) return false;
  }
  return true;
}

// The check's reference of a split integral (improper_split): the definite
// integral's check road over [a, cut] (gl_check_integral_in_own_digits, its
// kinks its break points) plus the improper one of the tail from the cut,
// each beside the integral of |f| over its stretch. `size` as above.
Result<ImproperReference> split_reference(const PyObj& e, const PyObj& a_in, double a, const ImproperSplit& split,
                                          double size) {
  double head = 0;
  std::function<double()> head_size = [] { return 0.0; };
  if (split.cut) {
    const PyObj cut = cut_value(*split.cut);
    KO_TRY(PyObj I, gl_check_integral_in_own_digits(e, a_in, cut));
    KO_TRY(head, py_to_float(I));
    head_size = [e, a_in, cut] { return gl_check_magnitude(e, a_in, cut); };
  }
  KO_TRY(PyObj tail, hw::value_from_expr(split.tail));
  const double start = tail_start(split, a);
  KO_TRY(ImproperReference rest,
         improper_reference(tail, start, split.cut ? nullptr : typed_rational_of(a_in), size - head));
  auto magnitude = [head_size, tail_size = rest.magnitude] { return head_size() + tail_size(); };
  return ImproperReference{head + rest.value, magnitude};
}

// The refusals and checks that follow the engine's integral I from a to
// infinity, `reference` the check's own value of it.
PyResult improper_outputs(PyResult I, const std::function<PyResult()>& reference) {
  // The engine has shown f continuous on [a, infinity) and decaying fast
  // enough, so the integral is finite: "not finite" there means a value on
  // the way passed even the big floats' range (e^-x from -1e300 is
  // e^(1e300)); a value past the doubles alone comes back as a big float.
  if (!I.ok() && I.err() == PyErr::value("the integral is not finite")) return err_intermediate_too_large();
  KO_TRY(PyObj out, std::move(I));
  KO_TRY(PyObj value, item(out, "integral"));
  KO_CHECK(confirmed_below_doubles(value, reference));
  return out;
}

// The integral of e from a (typed A) taken as `split` cuts it: the
// stretch up to the cut by the definite integral's road, in its sums' bits,
// and the tail's on the improper road, the two added before rounding once.
PyResult split_improper_integral(const PyObj& e, const PyObj& a_in, double a, const mpq_class& A,
                                 const ImproperSplit& split) {
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  const PyObj cut = split.cut ? cut_value(*split.cut) : PyObj::none();
  KO_CHECK(hw::improper_domain_cut(expr, a_in, A, cut, tail_start_typed(split, A), split.settled));
  const double start = tail_start(split, a);
  KO_TRY(bool zero_tail, hw::zero_or_decaying(split.tail, start));
  KO_TRY(PyObj x, sym_x());
  if (zero_tail) {
    // What is left is the stretch up to the cut, as the definite integral
    // takes it.
    if (!split.cut) return dict({{"integral", PyObj::flt(0.0)}});
    const DeepProbeScope deep;
    KO_TRY(PyObj I, integral_of(e, x, a_in, cut));
    return dict({{"integral", I}});
  }
  BigFloat before = BigFloat::from_si(0, 64);
  if (split.cut) {
    const DeepProbeScope deep;
    KO_TRY(before, integral_summed(e, x, a_in, cut));
  }
  KO_TRY(PyObj tail, hw::value_from_expr(split.tail));
  KO_TRY(uint64_t extra, improper_extra_bits(tail, start));
  PyResult I = hw::integral_from(split.tail, start, tail_start_typed(split, A), before, extra);
  return improper_outputs(std::move(I), [&]() -> PyResult {
    KO_TRY(ImproperReference r, split_reference(e, a_in, a, split, 0));
    return PyObj::flt(r.value);
  });
}

}  // namespace

PyResult improper_integral(PyArgs args) {
  KO_TRY(PyObj e, parse_squares_read(args[0]));
  KO_TRY(double a, py_to_float(args[1]));
  // An integrand with a kink, a sign to settle or a part 0 as written on
  // [a, infinity) is taken cut where that settles them.
  if (std::optional<mpq_class> A = written_number_of(args[1])) {
    KO_TRY(sym::Expr expr, hw::expr_from_value(e));
    KO_TRY(std::optional<ImproperSplit> split, improper_split(expr, a, *A));
    if (split) return split_improper_integral(e, args[1], a, *A, *split);
  }
  KO_TRY(uint64_t extra, improper_extra_bits(e, a));
  PyResult I = hw("calculus:improper_integral", {e, args[1], PyObj::integer(int64_t(extra))});
  return improper_outputs(std::move(I), [&]() -> PyResult {
    KO_TRY(PyObj x, sym_x());
    KO_TRY(PyObj F, extra > 0 ? compiled_with_exact_constants(e, py_tuple_new({x}), a, extra)
                              : hw("calculus:_compile", {e, py_tuple_new({x})}));
    KO_TRY(std::vector<double> peaks, check_peaks(e, x, a, INFINITY));
    return improper_check_quad(F, a, CheckScaling{}, peaks);
  });
}

namespace {

// The residual of a split integral: the tail's integrand shown to be the
// typed one past the cut, and the sum judged against split_reference.
PyResult split_improper_residual(const PyObj& got, const PyObj& e, const PyObj& a_in, double a,
                                 const ImproperSplit& split) {
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  if (!tail_is_the_integrand(expr, split.tail, tail_start(split, a))) return PyObj::flt(1.0);
  KO_TRY(double g, py_to_float(got));
  KO_TRY(ImproperReference r, split_reference(e, a_in, a, split, g));
  return integral_residual(got, PyObj::flt(r.value), r.magnitude, 1e-10);
}

// The residual on the check's plain road.
PyResult plain_improper_residual(const PyObj& got, const PyObj& e, const PyObj& a_in) {
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double g, py_to_float(got));
  KO_TRY(ImproperReference r, improper_reference(e, a, typed_rational_of(a_in), g));
  return integral_residual(got, PyObj::flt(r.value), r.magnitude, 1e-10);
}

}  // namespace

// Judged in its own digits where the integrand keeps one sign, and on the
// scale of the integral of |f| where it cancels; a 0 that road does not
// resolve, where balls confirm that the integrand is 0. An integrand the
// procedure split is judged as it was cut.
PyResult residual_improper_integral(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "integral"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj e, parse_squares_read(f));
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(double a, py_to_float(a_in));
  if (std::optional<mpq_class> A = written_number_of(a_in)) {
    KO_TRY(sym::Expr expr, hw::expr_from_value(e));
    KO_TRY(std::optional<ImproperSplit> split, improper_split(expr, a, *A));
    if (split) return split_improper_residual(got, e, a_in, a, *split);
  }
  PyResult plain = plain_improper_residual(got, e, a_in);
  Result<double> r = plain.ok() ? py_to_float(*plain) : Result<double>(plain.err());
  Result<double> g = py_to_float(got);
  if ((r.ok() && *r <= kAcceptResidual) || !g.ok() || *g != 0) return plain;
  // A 0 that the plain road does not resolve: e is 0 as written, which
  // balls confirm along [a, infinity).
  KO_TRY(PyObj x, sym_x());
  return zero_integrand_residual(got, e, x, a);
}

}  // namespace ko::calculus
