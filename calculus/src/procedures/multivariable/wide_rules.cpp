// The multiple integrals near the ends of the doubles: the trigger, the
// value shown from the rules run again in big floats, and the checks'
// reference there.
#include "procedures/multivariable/wide_rules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/work_budget.h"
#include "sym/eval.h"

namespace ko::calculus {

using namespace steps;

namespace {

// Below this a rule's value may have lost digits to underflow: its terms
// lose at most 2^-1074 each, and a rule has fewer than 2^40 of them, whose
// loss then stays below 2^-120 of the value.
constexpr double kBottom = 0x1p-900;

// The part of the scale within which a value cancels to what the rules
// resolve: two orders agree within 1e-12 of the scale when they settle.
constexpr double kResolved = 1e-10;

// The settled Tuple (value, scale) as two mpf or Floats.
struct Settled {
  PyObj value, scale;
};

Result<Settled> settled_of(const PyObj& tuple) {
  KO_TRY(std::vector<PyObj> pair, unpack(tuple, 2));
  return Settled{std::move(pair[0]), std::move(pair[1])};
}

// The wide rules in a 30-digit context, their Tuple read.
Result<Settled> run_wide(WideRules wide) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(kWideDigits)));
  KO_TRY(PyObj tuple, wide());
  return settled_of(tuple);
}

// |v| as a double that does not underflow: log2 of an mpf's size, or of a
// Float's; -inf for 0.
Result<double> log2_size(const PyObj& v) {
  if (py_eq(v, PyObj::integer(0))) return -INFINITY;
  std::optional<BigFloat> b = to_bigfloat(v);
  if (!b) return PyErr::type("a number is required");
  mpfr_abs(b->get(), b->get(), MPFR_RNDN);
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, b->get(), MPFR_RNDN);
  return std::log2(mantissa) + double(exponent);
}

// Whether d is the nearest double of the rules' value v below the normal
// doubles: within half a unit of the doubles' last place of it, and of what
// the rules resolve of it.
bool is_nearest_double(double d, const PyObj& v) {
  std::optional<BigFloat> b = to_bigfloat(v);
  if (!b) return false;
  BigFloat off(b->prec() + 64), slack(64), half_unit(64);
  mpfr_sub_d(off.get(), b->get(), d, MPFR_RNDN);
  mpfr_abs(off.get(), off.get(), MPFR_RNDN);
  mpfr_abs(slack.get(), b->get(), MPFR_RNDN);
  mpfr_mul_d(slack.get(), slack.get(), kResolved, MPFR_RNDU);
  mpfr_set_ui_2exp(half_unit.get(), 1, -1075, MPFR_RNDN);
  mpfr_add(slack.get(), slack.get(), half_unit.get(), MPFR_RNDU);
  return mpfr_lessequal_p(off.get(), slack.get());
}

// A value of the rules below the normal doubles as an output value.
PyResult below_the_doubles(const PyObj& value) {
  std::optional<BigFloat> b = to_bigfloat(value);
  if (!b) return PyErr::type("a number is required");
  return output_value(*b);
}

// The value below the normal doubles that the rules' `v` stands for where
// balls enclose it, at the bits past theirs that the integrand's own
// cancellation takes over the box (bits_for_digits); nothing where no
// probe point tells that loss within its reach.
Result<std::optional<PyObj>> enclosed_in_balls(const PyObj& v, const BallBox& box) {
  std::vector<PyObj> names, bounds;
  for (size_t k = 0; k < box.vars.size(); ++k) {
    names.push_back(py_str_new(box.vars[k]));
    bounds.push_back(PyObj::flt(box.sides[k].first));
    bounds.push_back(PyObj::flt(box.sides[k].second));
  }
  Result<ExtraBits> extra = bits_for_digits(box.e, py_tuple_new(std::move(names)), bounds);
  if (!extra.ok()) {
    if (extra.err() == hw::err_cancels_too_far()) return std::optional<PyObj>();
    return extra.err();
  }
  return enclosed_below_the_doubles(v, box.e, box.vars, box.sides, extra->value_or(0));
}

// The value below the normal doubles that the rules' `v` stands for, where
// balls enclose it (enclosed_below_the_doubles); else, where they bound
// the integral of |f| below the normal doubles, the refusal as too small
// with no size; else as unverified.
PyResult proved_below_the_doubles(const PyObj& v, const BallBox& box, std::string_view subject) {
  KO_TRY(std::optional<PyObj> enclosed, enclosed_in_balls(v, box));
  if (enclosed) return std::move(*enclosed);
  KO_TRY(bool small, abs_integral_below_doubles(box.e, box.vars, box.sides));
  if (small) return err_too_small(subject);
  return hw::err_unverified();
}

// What the rules in big floats show: their value as a double where that is
// a normal double, an infinity of its sign where it lies past the largest
// double, 0 where it is 0 or cancels to within the rules' resolution of its
// parts (0 as far as they tell), nothing where it lies below the normal
// doubles and is not 0.
Result<std::optional<double>> shown_of(const Settled& big) {
  std::optional<BigFloat> b = to_bigfloat(big.value);
  if (!b) return PyErr::type("a number is required");
  // Rounded once to the nearest double: an infinity past the largest one.
  const double value = mpfr_get_d(b->get(), MPFR_RNDN);
  if (std::isnan(value)) return PyErr::value("the result is not finite");
  if (std::fabs(value) >= DBL_MIN) return std::optional<double>(value);
  KO_TRY(double size, log2_size(big.value));
  KO_TRY(double parts, log2_size(big.scale));
  if (size == -INFINITY || size < parts + std::log2(kResolved)) return std::optional<double>(0.0);
  return std::optional<double>();
}

// The scale of the parts as a double for a check's judgement: the largest
// double where it lies past it, which judges no more loosely.
Result<PyObj> scale_as_double(const PyObj& scale) {
  std::optional<BigFloat> b = to_bigfloat(scale);
  if (!b) return PyErr::type("a number is required");
  const double s = std::fabs(mpfr_get_d(b->get(), MPFR_RNDN));
  if (std::isnan(s)) return PyErr::value("the result is not finite");
  return PyObj::flt(std::min(s, DBL_MAX));
}

// Whether the rules' value cancelled, lying below kCancelledPart of their
// scale (or 0 of a scale that is not), as log2_size reads them.
Result<bool> rules_cancelled(const Settled& rules) {
  KO_TRY(double size, log2_size(rules.value));
  KO_TRY(double parts, log2_size(rules.scale));
  return parts != -INFINITY && size < parts + std::log2(kCancelledPart);
}

// The double rules' Tuple (value, scale) needs the big floats: it overflowed
// (an error of the doubles, or an infinity), or lies near_the_bottom.
Result<bool> doubles_need_wide(const PyResult& rules) {
  if (!rules.ok()) return beyond_the_doubles(rules.err()) || is_square_below_doubles(rules.err());
  KO_TRY(Settled doubles, settled_of(*rules));
  KO_TRY(double v, py_to_float(doubles.value));
  KO_TRY(double s, py_to_float(doubles.scale));
  return !std::isfinite(v) || !std::isfinite(s) || near_the_bottom(v, s);
}

}  // namespace

bool near_the_bottom(double v, double s) {
  if (v != 0) return std::fabs(v) < kBottom;
  return s < kBottom;
}

namespace {

// |F| at the point, or nothing where F has no finite value there.
std::optional<double> size_at(const PyObj& F, const std::vector<double>& p) {
  std::vector<PyObj> args;
  for (double v : p) args.push_back(PyObj::flt(v));
  PyResult v = py_call(F, PyArgs(args.data(), args.size()));
  Result<double> d = v.ok() ? py_to_float(*v) : Result<double>(v.err());
  if (!d.ok() || !std::isfinite(*d)) return std::nullopt;
  return std::fabs(*d);
}

// Cells per axis of the grid on which `plain` looks for values the probe's
// points miss, by the box's axes: some thousands of points in doubles.
int bottom_grid_cells(size_t axes) { return axes >= 3 ? 16 : axes == 2 ? 32 : 256; }

// The point of the grid over `sides` where `plain` is largest, and that
// size; nothing where it is 0 everywhere.
std::optional<std::vector<double>> largest_on_grid(const PyObj& plain, const std::vector<std::pair<double, double>>& sides,
                                                   double& largest) {
  const int cells = bottom_grid_cells(sides.size());
  size_t total = 1;
  for (size_t k = 0; k < sides.size(); ++k) total *= size_t(cells) + 1;
  std::optional<std::vector<double>> at;
  std::vector<double> p(sides.size());
  largest = 0;
  for (size_t flat = 0; flat < total; ++flat) {
    size_t rest = flat;
    for (size_t k = sides.size(); k-- > 0; rest /= size_t(cells) + 1) {
      const int i = int(rest % (size_t(cells) + 1));
      p[k] = i == cells ? sides[k].second : hw::interval_point(sides[k].first, sides[k].second, double(i) / cells);
    }
    const std::optional<double> size = size_at(plain, p);
    if (size && *size > largest) largest = *size, at = p;
  }
  return at;
}

}  // namespace

Result<bool> near_the_bottom_at_probe(const PyObj& F, const std::vector<std::pair<double, double>>& sides,
                                      const std::optional<PyObj>& plain) {
  double largest = 0;
  for (const std::vector<double>& p : probe_points(sides)) {
    const std::optional<double> size = size_at(F, p);
    if (!size) return false;
    largest = std::max(largest, *size);
  }
  if (!near_the_bottom(largest, largest)) return false;
  if (!plain) return true;
  double grid_largest = 0;
  const std::optional<std::vector<double>> at = largest_on_grid(*plain, sides, grid_largest);
  if (work_exhausted()) return err_work_limit();
  if (!at || near_the_bottom(grid_largest, grid_largest)) return true;
  const std::optional<double> there = size_at(F, *at);
  return !there || near_the_bottom(*there, *there);
}

PyObj left_to_big_floats() { return py_tuple_new({PyObj::flt(0.0), PyObj::flt(0.0)}); }

bool beyond_the_doubles(const PyErr& e) {
  return is_beyond_doubles(e) || e.kind == ErrKind::Overflow || e == sym::err_from_eval_outcome(sym::EvalIssue::Infinite);
}

PyResult shown_integral(const PyResult& settled, WideRules wide, bool vanishes, std::string_view subject,
                        bool* cancelled, const BallBox* bound) {
  if (cancelled) *cancelled = false;
  if (vanishes) {
    // 0 as an expression: rules that overflowed on the way (f = e^x between
    // the curves e^x and e^x at x = 740) tell nothing else.
    if (!settled.ok() && beyond_the_doubles(settled.err())) return PyObj::flt(0.0);
    return settled.ok() ? py_getitem(*settled, PyObj::integer(0)) : settled;
  }
  // Doubles too small or too large to tell whether the rules settled, or
  // what they settled on: big floats tell.
  Result<bool> needs_wide = doubles_need_wide(settled);
  if (!needs_wide.ok() || !*needs_wide) {
    if (!settled.ok()) return settled;
    KO_TRY(Settled doubles, settled_of(*settled));
    if (cancelled) {
      KO_TRY(*cancelled, rules_cancelled(doubles));
    }
    return doubles.value;
  }
  return shown_wide(wide, subject, cancelled, bound);
}

PyResult shown_wide(WideRules wide, std::string_view subject, bool* cancelled, const BallBox* bound) {
  if (cancelled) *cancelled = false;
  Result<Settled> big = run_wide(wide);
  // Past even the big floats' exponents (exp(exp(x)) at x = 20).
  if (!big.ok() && beyond_the_doubles(big.err())) return err_intermediate_too_large();
  KO_TRY(Settled rules, std::move(big));
  if (cancelled) {
    KO_TRY(*cancelled, rules_cancelled(rules));
  }
  KO_TRY(std::optional<double> shown, shown_of(rules));
  // Below the normal doubles, the value in big floats, for the answer to
  // show with a note or refuse as too small.
  if (!shown) {
    if (bound) return proved_below_the_doubles(rules.value, *bound, subject);
    return below_the_doubles(rules.value);
  }
  if (std::isinf(*shown)) return err_too_large(subject);
  return PyObj::flt(*shown);
}

namespace {

// `got` against the rules in big floats that `wide` gives, as shown_integral
// shows them.
PyResult judged_in_big_floats(const PyObj& got, WideRules wide) {
  KO_TRY(Settled big, run_wide(wide));
  Result<std::optional<double>> shown = shown_of(big);
  Result<double> g = py_to_float(got);
  Result<PyObj> size = scale_as_double(big.scale);
  // Past the largest double no value is right, nor one but 0 where the
  // rules cancel to 0, and below the normal doubles only the nearest double
  // of the rules' value.
  if (!shown.ok() || !g.ok() || !size.ok()) return PyObj::flt(1.0);
  if (!*shown) return PyObj::flt(is_nearest_double(*g, big.value) ? 0.0 : 1.0);
  if (!std::isfinite(**shown)) return PyObj::flt(1.0);
  if (**shown == 0) return PyObj::flt(*g == 0 ? 0.0 : 1.0);
  return scaled_residual(got, PyObj::flt(**shown), *size, kResolved);
}

}  // namespace

std::optional<PyResult> wide_check(const PyObj& got, const PyResult& rules, WideRules wide, WideRules settled,
                                   bool vanishes) {
  if (vanishes) return std::nullopt;
  Result<bool> needs_wide = doubles_need_wide(rules);
  if (!needs_wide.ok() || !*needs_wide) return std::nullopt;
  PyResult first = judged_in_big_floats(got, wide);
  Result<double> residual = first.ok() ? py_to_float(*first) : Result<double>(first.err());
  if (residual.ok() && *residual <= kAcceptResidual) return first;
  return judged_in_big_floats(got, settled);
}

PyResult compile_wide(const PyObj& expr, const PyObj& names) { return hw("calculus:_compile", {expr, names}); }

Result<std::vector<PyObj>> wide_bounds(std::initializer_list<PyObj> bounds) {
  std::vector<PyObj> wide;
  wide.reserve(bounds.size());
  for (const PyObj& b : bounds) {
    KO_TRY(PyObj w, mpf(b));
    wide.push_back(std::move(w));
  }
  return wide;
}

}  // namespace ko::calculus
