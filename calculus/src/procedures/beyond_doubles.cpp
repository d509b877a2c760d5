#include "procedures/beyond_doubles.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/work_budget.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

constexpr const char* kNotFiniteText = "the result is not finite";
// The quadrature's words for a sum past the doubles.
constexpr const char* kNotFiniteIntegral = "the integral is not finite";

}  // namespace

bool is_not_finite_error(const PyErr& e) { return e.kind == ErrKind::Value && e.msg == kNotFiniteText; }

PyErr err_too_large(std::string_view subject) {
  return PyErr::value(std::string(subject) + " is too large for double precision");
}

PyErr err_too_small(std::string_view subject, const BigFloat& size) {
  return PyErr::value(std::string(subject) + " is about " + size_text(size) + ", too small for double precision");
}

PyErr err_too_small_by_log(std::string_view subject, const BigFloat& log_size) {
  // log10 of the value split into its whole part e and 10^(fraction).
  BigFloat log10(log_size.prec() + 64), ln10(log_size.prec() + 64);
  mpfr_set_ui(ln10.get(), 10, MPFR_RNDN);
  mpfr_log(ln10.get(), ln10.get(), MPFR_RNDN);
  mpfr_div(log10.get(), log_size.get(), ln10.get(), MPFR_RNDN);
  BigFloat whole(log10.prec());
  mpfr_floor(whole.get(), log10.get());
  // An exponent of more digits than a long holds (B(1e308, 1e308), Q of
  // e^-1e300) is itself given to two digits.
  if (!mpfr_fits_slong_p(whole.get(), MPFR_RNDN)) {
    char text[64];
    mpfr_snprintf(text, sizeof text, "%.1Re", log10.get());
    std::string exponent = text;
    std::erase(exponent, '+');
    return PyErr::value(std::string(subject) + " is about 10^(" + exponent + "), too small for double precision");
  }
  mpfr_sub(log10.get(), log10.get(), whole.get(), MPFR_RNDN);
  long e = mpfr_get_si(whole.get(), MPFR_RNDN);
  double mantissa = std::pow(10.0, mpfr_get_d(log10.get(), MPFR_RNDN));
  if (mantissa >= 9.95) mantissa = 1, ++e;
  char text[64];
  std::snprintf(text, sizeof text, "%.1fe%ld", mantissa, e);
  return PyErr::value(std::string(subject) + " is about " + text + ", too small for double precision");
}

PyErr err_too_small(std::string_view subject) {
  return PyErr::value(std::string(subject) + " is too small for double precision");
}

std::string size_text(const BigFloat& v) {
  char text[64];
  mpfr_snprintf(text, sizeof text, "%.1Re", v.get());
  return text;
}

namespace {

// settled_sign, where the first ball that holds 0 and other values asks
// `exact_zero` once before the precision climbs: Zero where it tells.
std::optional<BallSign> sign_or_exact_zero(sym::BallAttempt attempt, ExactZero exact_zero) {
  bool any_ball = false;
  for (uint64_t p = sym::kFirstBallBits; p <= sym::kMaxBallBits; p *= 4) {
    sym::BallValue b = attempt(p);
    if (b.ok() && ball_finite(b.value())) {
      if (ball_sign(b.value()) != BallSign::Unknown) return ball_sign(b.value());
      if (!any_ball && exact_zero()) return BallSign::Zero;
      any_ball = true;
    }
    if (!b.ok() && b.issue() != sym::BallIssue::Imprecise) break;
    if (work_exhausted()) break;
  }
  if (!any_ball) return std::nullopt;
  return BallSign::Unknown;
}

}  // namespace

std::optional<BallSign> settled_sign(sym::BallAttempt attempt) {
  return sign_or_exact_zero(attempt, [] { return false; });
}

double nearest_double(const BigFloat& v) { return mpfr_get_d(v.get(), MPFR_RNDN); }

bool ball_has_one_nearest_double(const Ball& b) {
  if (!ball_finite(b)) return false;
  const uint64_t bits = b.mid.prec();
  BigFloat lo(bits), hi(bits);
  mpfr_sub(lo.get(), b.mid.get(), b.rad.get(), MPFR_RNDD);
  mpfr_add(hi.get(), b.mid.get(), b.rad.get(), MPFR_RNDU);
  if (mpfr_sgn(lo.get()) != mpfr_sgn(hi.get()) || lo.is_zero()) return false;
  return nearest_double(lo) == nearest_double(hi);
}

bool ball_rounds_to_zero(const Ball& b) {
  if (!ball_finite(b)) return false;
  BigFloat far(64);
  mpfr_abs(far.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(far.get(), far.get(), b.rad.get(), MPFR_RNDU);
  return mpfr_cmp_si_2exp(far.get(), 1, -1075) <= 0;
}

bool ball_settles_output(const Ball& b) {
  if (!ball_has_one_nearest_double(b)) return false;
  const double d = nearest_double(b.mid);
  if (std::isfinite(d) && std::fabs(d) >= DBL_MIN) return true;
  const std::optional<long> excess = ball_excess_bits(b, sym::kSettledBits, LONG_MIN / 4);
  return excess && *excess <= 0;
}

PyObj output_value(const BigFloat& v) {
  if (v.is_zero()) return PyObj::flt(0.0);
  const double d = nearest_double(v);
  if (std::isfinite(d) && std::fabs(d) >= DBL_MIN) return PyObj::flt(d);
  return mpf_obj_new(v);
}

bool is_beyond_doubles(const PyObj& v) { return v.is(Kind::Mpf); }

PyObj output_past_range(bool negative) {
  BigFloat v(64);
  mpfr_set_inf(v.get(), negative ? -1 : 1);
  if (negative) mpfr_nextabove(v.get());
  else mpfr_nextbelow(v.get());
  return mpf_obj_new(std::move(v));
}

namespace {

// f of an mpf output kept as an mpf, or `plain` of any other value.
template <typename Mpfr, typename Plain>
PyResult output_op(const PyObj& v, Mpfr f, Plain plain) {
  if (!is_beyond_doubles(v)) return plain(v);
  BigFloat r(mpf_of(v).prec());
  f(r.get(), mpf_of(v).get(), MPFR_RNDN);
  return mpf_obj_new(std::move(r));
}

}  // namespace

PyResult output_abs(const PyObj& v) { return output_op(v, mpfr_abs, py_abs); }
PyResult output_neg(const PyObj& v) { return output_op(v, mpfr_neg, py_neg); }

namespace {

// The value of a ball below the normal doubles within 2^-kSettledBits of
// its own size, from p bits on: the precision climbs as the radius asks.
std::optional<Ball> tight_below_doubles(sym::BallAttempt attempt, Ball ball, uint64_t p) {
  for (;;) {
    const std::optional<long> excess = ball_excess_bits(ball, sym::kSettledBits, LONG_MIN / 4);
    if (excess && *excess <= 0 && ball_sign(ball) != BallSign::Unknown) return ball;
    if (p >= sym::kMaxBallBits || work_exhausted()) return std::nullopt;
    // As many more bits as the radius asks, at most four times as many: a
    // ball about 0 asks for no end of them.
    const bool told = excess && *excess < long(3 * p);
    p = std::min(told ? std::max(2 * p, p + uint64_t(*excess) + 32) : 4 * p, sym::kMaxBallBits);
    sym::BallValue b = attempt(p);
    if (!b.ok() && b.issue() != sym::BallIssue::Imprecise) return std::nullopt;
    if (b.ok()) ball = std::move(b).value();
  }
}

}  // namespace

sym::BallValue settled_ball(sym::BallAttempt attempt) {
  std::optional<Ball> last;
  uint64_t bits = 0;
  const sym::EvalResult<double, sym::BallIssue> settled = sym::sym_settle([&](uint64_t p) {
    sym::BallValue b = attempt(p);
    if (b.ok()) last = b.value(), bits = p;
    return b;
  });
  if (!settled.ok()) return settled.issue();
  if (!last) return sym::BallIssue::Imprecise;
  // Only a ball that has left 0 behind is taken to its own digits: a 0
  // (cos(pi/2)) would climb to the last bits for nothing.
  const BallSign sign = ball_sign(*last);
  if (!(std::fabs(settled.value()) < DBL_MIN) || (sign != BallSign::Negative && sign != BallSign::Positive))
    return std::move(*last);
  std::optional<Ball> tight = tight_below_doubles(attempt, *last, bits);
  if (!tight) return std::move(*last);
  return std::move(*tight);
}

PyResult shown_float(double v, sym::BallAttempt attempt, ExactZero exact_zero) {
  if (!(std::fabs(v) < DBL_MIN)) return PyObj::flt(v);
  // A settled subnormal is far from 0 against its ball; only a 0 asks
  // whether the value is 0 itself.
  if (v == 0) {
    const std::optional<BallSign> s = sign_or_exact_zero(attempt, exact_zero);
    if (!s) return hw::err_unverified_at_point();
    if (*s != BallSign::Negative && *s != BallSign::Positive) return PyObj::flt(0.0);
  }
  sym::BallValue first = attempt(sym::kFirstBallBits);
  if (!first.ok() && first.issue() != sym::BallIssue::Imprecise) return hw::err_unverified_at_point();
  std::optional<Ball> tight =
      tight_below_doubles(attempt, first.ok() ? std::move(first).value() : Ball{}, sym::kFirstBallBits);
  if (!tight) return hw::err_unverified_at_point();
  return output_value(tight->mid);
}

PyResult shown_settled(const Ball& settled, sym::BallAttempt attempt, ExactZero exact_zero) {
  const double d = nearest_double(settled.mid);
  // A zero has no sign worth showing: -2y at y = 0 is 0, not -0.
  if (std::isfinite(d) && !(std::fabs(d) < DBL_MIN)) return PyObj::flt(d + 0.0);
  if (std::isinf(d)) return output_value(settled.mid);
  // Below the normal doubles: settled already in its own digits, or told
  // from 0 and taken there by shown_float.
  const std::optional<long> excess = ball_excess_bits(settled, sym::kSettledBits, LONG_MIN / 4);
  const BallSign sign = ball_sign(settled);
  if (excess && *excess <= 0 && (sign == BallSign::Negative || sign == BallSign::Positive))
    return output_value(settled.mid);
  return shown_float(d + 0.0, attempt, exact_zero);
}

namespace {

// An exact number in big floats: a Rational exactly rounded, anything else
// settled in balls; nothing where neither takes it.
std::optional<BigFloat> exact_big(const PyObj& v) {
  Result<sym::Expr> e = sym::sym_from_value(v);
  if (!e.ok()) return std::nullopt;
  if (e->is(sym::ExprKind::Rational)) {
    BigFloat q(256);
    mpfr_set_q(q.get(), e->rational().get_mpq_t(), MPFR_RNDN);
    return q;
  }
  auto attempt = [&](uint64_t p) -> sym::BallValue {
    sym::EvalResult<sym::BallJet, sym::BallIssue> jet =
        sym::sym_taylor_jet_ball(*e, [](std::string_view, uint64_t) { return std::optional<std::pair<Ball, Ball>>{}; },
                                 0, p);
    if (!jet.ok()) return jet.issue();
    return std::move(jet).value()[0];
  };
  sym::BallValue settled = settled_ball(attempt);
  if (!settled.ok()) return std::nullopt;
  PyResult shown = shown_settled(settled.value(), attempt, [] { return false; });
  if (!shown.ok()) return std::nullopt;
  if (shown->is(Kind::Mpf)) return mpf_of(*shown);
  return BigFloat::from_d(shown->as_float(), 64);
}

}  // namespace

PyResult exact_output(PyResult shown, const PyObj& v) {
  if (shown.ok()) {
    Result<double> d = py_to_float(*shown);
    if (d.ok() && std::isfinite(*d) && (std::fabs(*d) >= DBL_MIN || (*d == 0 && py_eq(v, PyObj::integer(0)))))
      return shown;
  }
  std::optional<BigFloat> big = exact_big(v);
  if (!big) return shown.ok() ? PyResult(hw::err_unverified_at_point()) : shown;
  return output_value(*big);
}

Result<double> output_double(const PyObj& v) {
  if (is_beyond_doubles(v)) return nearest_double(mpf_of(v));
  return py_to_float(v);
}

PyResult shown_float(double v, sym::BallAttempt attempt) {
  return shown_float(v, attempt, [] { return false; });
}

// ---- The words of outputs beyond the doubles ------------------------------------

namespace {

// The words of an output in a sentence; `item` those of its item where it
// is a list: "{ord}" becomes first, second, ...; "{k}" the place from 1 and
// "{i}" from 0. An empty capability is any capability's output of the name.
struct OutputWords {
  std::string_view capability;
  std::string_view output;
  std::string_view words;
  std::string_view item = {};
};

constexpr OutputWords kOutputWords[] = {
    {"", "integral", "the integral"},
    {"", "volume", "the volume"},
    {"", "area", "the area"},
    {"", "surface_area", "the surface area"},
    {"", "arc_length", "the arc length"},
    {"", "line_integral", "the line integral"},
    {"", "sum", "the sum"},
    {"", "limit", "the limit"},
    {"", "slope", "the slope"},
    {"", "intercept", "the intercept"},
    {"", "y0", "f(a)"},
    {"", "derivative", "the derivative"},
    {"", "approximation", "the approximation"},
    {"", "exact", "the integral"},
    {"", "error", "the error"},
    {"", "critical_points", "the critical points", "the {ord} critical point"},
    {"area_between_curves", "net_integral", "the integral of f - g"},
    {"area_between_curves", "crossings", "the crossings", "the {ord} crossing"},
    {"area_enclosed_curves", "x_left", "the first intersection"},
    {"area_enclosed_curves", "x_right", "the last intersection"},
    {"area_enclosed_curves", "intersections", "the intersections", "the {ord} intersection"},
    {"arithmetic_series_sum", "last_term", "the last term"},
    {"average_rate_of_change", "average_rate", "the average rate"},
    {"average_rate_of_change", "fa", "f(a)"},
    {"average_rate_of_change", "fb", "f(b)"},
    {"average_value", "average_value", "the average value"},
    {"bessel_j", "J", "J_n(x)"},
    {"beta_function", "beta", "B(a, b)"},
    {"centroid_region", "x_bar", "x_bar"},
    {"centroid_region", "y_bar", "y_bar"},
    {"chebyshev_polynomial", "T", "T_n(x)"},
    {"critical_points_classify", "local_maxima", "the local maxima", "the {ord} local maximum"},
    {"critical_points_classify", "local_minima", "the local minima", "the {ord} local minimum"},
    {"curl", "curl", "the curl", "the {ord} component of the curl"},
    {"curvature", "curvature", "the curvature"},
    {"curvature", "radius_of_curvature", "the radius of curvature"},
    {"directional_derivative", "directional_derivative", "the directional derivative"},
    {"divergence", "divergence", "the divergence"},
    {"divergence_theorem_box", "flux", "the flux"},
    {"error_function", "erf", "erf(x)"},
    {"error_function", "erfc", "erfc(x)"},
    {"extrema_on_interval", "absolute_max", "the absolute maximum"},
    {"extrema_on_interval", "absolute_min", "the absolute minimum"},
    {"fourier_coefficients", "a0", "a_0"},
    {"fourier_coefficients", "a_k", "a_k"},
    {"fourier_coefficients", "b_k", "b_k"},
    {"gamma_function", "gamma", "Gamma(x)"},
    {"gradient", "gradient", "the gradient", "the {ord} component of the gradient"},
    {"gradient", "magnitude", "the magnitude of the gradient"},
    {"greens_theorem", "circulation", "the circulation"},
    {"greens_theorem", "double_integral", "the double integral"},
    {"hessian_classification", "fxx", "f_xx"},
    {"hessian_classification", "fxy", "f_xy"},
    {"hessian_classification", "fyy", "f_yy"},
    {"hessian_classification", "D", "D"},
    {"implicit_derivative", "dy_dx", "dy/dx"},
    {"inflection_points", "inflection_points", "the inflection points", "the {ord} inflection point"},
    {"jacobian_determinant", "jacobian", "the Jacobian determinant"},
    {"laplacian", "laplacian", "the Laplacian"},
    {"left_riemann_sum", "approximation", "the Riemann sum"},
    {"right_riemann_sum", "approximation", "the Riemann sum"},
    {"legendre_polynomial", "P", "P_n(x)"},
    {"linear_approximation", "approximation", "L(x1)"},
    {"linear_approximation", "actual", "f(x1)"},
    {"linear_approximation", "error", "the error f(x1) - L(x1)"},
    {"mean_value_theorem", "secant_slope", "the secant slope"},
    {"mean_value_theorem", "c_values", "the values of c", "the {ord} value of c"},
    {"newton_method", "x_n", "x_n"},
    {"newton_method", "f_x_n", "f(x_n)"},
    {"newton_method", "iterates", "the iterates", "x_{k}"},
    {"nth_derivative_at_point", "nth_derivative", "the n-th derivative"},
    {"numerical_derivative", "approximation", "the difference quotient"},
    {"numerical_derivative", "exact", "the exact derivative"},
    {"parametric_slope", "dy_dx", "dy/dx"},
    {"parametric_slope", "d2y_dx2", "d2y/dx2"},
    {"partial_derivative", "partial", "the partial derivative"},
    {"ratio_test", "ratio_limit", "L"},
    {"regularized_gamma", "P", "P"},
    {"regularized_gamma", "Q", "Q"},
    {"riemann_zeta", "zeta", "zeta(s)"},
    {"second_derivative_at_point", "second_derivative", "the second derivative"},
    {"tangent_plane", "z0", "f(x0, y0)"},
    {"tangent_plane", "fx", "f_x"},
    {"tangent_plane", "fy", "f_y"},
    {"tangent_plane", "c", "c"},
    {"taylor_polynomial", "coefficients", "the coefficients", "c_{i}"},
    {"taylor_polynomial", "value", "T_n(x1)"},
    {"taylor_polynomial", "function_value", "f(x1)"},
    {"taylor_polynomial", "error", "the error f(x1) - T_n(x1)"},
    {"velocity_acceleration", "velocity", "the velocity"},
    {"velocity_acceleration", "acceleration", "the acceleration"},
    {"velocity_acceleration", "speed", "the speed"},
    {"velocity_acceleration", "position", "the position"},
};

// The capability's own row of the output, else the row of any capability.
const OutputWords* output_row(std::string_view capability, std::string_view output) {
  const OutputWords* any = nullptr;
  for (const OutputWords& row : kOutputWords) {
    if (row.output != output) continue;
    if (row.capability == capability) return &row;
    if (row.capability.empty()) any = &row;
  }
  return any;
}

std::string ordinal(size_t i) {
  static constexpr std::array<std::string_view, 10> kWords = {"first",   "second", "third", "fourth", "fifth",
                                                              "sixth",   "seventh", "eighth", "ninth", "tenth"};
  if (i < kWords.size()) return std::string(kWords[i]);
  const size_t n = i + 1;
  const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// The template with its places filled for item i.
std::string filled_item(std::string_view text, size_t i) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at, 5) == "{ord}") out += ordinal(i), at += 5;
    else if (text.substr(at, 3) == "{k}") out += std::to_string(i + 1), at += 3;
    else if (text.substr(at, 3) == "{i}") out += std::to_string(i), at += 3;
    else out += text[at++];
  }
  return out;
}

}  // namespace

std::string output_words(std::string_view capability, std::string_view output) {
  const OutputWords* row = output_row(capability, output);
  return std::string(row ? row->words : output);
}

std::string output_item_words(std::string_view capability, std::string_view output, size_t i) {
  const OutputWords* row = output_row(capability, output);
  if (row && !row->item.empty()) return filled_item(row->item, i);
  return "item " + std::to_string(i + 1) + " of " + output_words(capability, output);
}

// ---- The finisher's decision ------------------------------------------------------

namespace {

bool is_number(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float:
    case Kind::Fraction:
    case Kind::Mpf: return true;
    default: return false;
  }
}

// One pass over the outputs: each number as shown, the notes beside them,
// and the first refusal.
class OutputsShown {
 public:
  OutputsShown(std::string_view capability, std::string_view asked) : capability_(capability), asked_(asked) {}

  // The output as shown: a number, or each number of a list.
  PyObj output(const std::string& name, const PyObj& v) {
    Output out{name, name == asked_};
    PyObj shown;
    if (!v.is(Kind::List) && !v.is(Kind::Tuple)) {
      shown = number(out, v, [&] { return output_words(capability_, name); });
    } else {
      std::vector<PyObj> items = items_of(v);
      for (size_t i = 0; i < items.size(); ++i)
        items[i] = number(out, items[i], [&] { return output_item_words(capability_, name, i); });
      shown = v.is(Kind::List) ? py_list_new(std::move(items)) : py_tuple_new(std::move(items));
    }
    // The output asked for is refused where 0 is all it would show of a
    // value that is not 0; any other keeps its notes.
    if (out.asked && out.numbers > 0 && out.underflows == out.numbers) refuse_too_small(std::move(*out.refusal));
    return shown;
  }

  Result<std::vector<ResultNote>> notes() && {
    if (refusal_) return std::move(*refusal_);
    if (too_small_) return std::move(*too_small_);
    return std::move(notes_);
  }

 private:
  // The numbers of one output, those whose nearest double is 0 among them,
  // and the refusal of the first of these.
  struct Output {
    const std::string& name;
    bool asked;
    size_t numbers = 0;
    size_t underflows = 0;
    std::optional<PyErr> refusal = {};
  };

  // The value as shown; `words` names it where it must be named.
  template <typename Words>
  PyObj number(Output& out, const PyObj& v, const Words& words) {
    if (!is_number(v)) return v;
    ++out.numbers;
    if (v.is(Kind::Float)) return plain(out, v.as_float(), words);
    if (!is_beyond_doubles(v)) return v;
    const BigFloat& big = mpf_of(v);
    if (big.is_nan() || big.is_inf()) {
      refuse(PyErr::value(kNotFiniteText));
      return v;
    }
    const double d = nearest_double(big) + 0.0;
    if (!std::isfinite(d)) {
      refuse(err_too_large(words()));
      return v;
    }
    if (big.is_zero() || std::fabs(d) >= DBL_MIN) return PyObj::flt(d);
    const std::string named = words();
    if (d != 0) {
      note(out.name, named + " is about " + size_text(big) + ", below the smallest normal double");
    } else {
      note(out.name, named + " is about " + size_text(big) + ", below the smallest double");
      if (out.underflows++ == 0) out.refusal = err_too_small(named, big);
    }
    return PyObj::flt(d);
  }

  // A Float as the procedure gave it; a subnormal is noted at its own size,
  // should a procedure hand one over.
  template <typename Words>
  PyObj plain(Output& out, double d, const Words& words) {
    if (d == 0 || !(std::fabs(d) < DBL_MIN)) return PyObj::flt(d);
    BigFloat size(53);
    mpfr_set_d(size.get(), d, MPFR_RNDN);
    note(out.name, words() + " is about " + size_text(size) + ", below the smallest normal double");
    return PyObj::flt(d);
  }

  void note(const std::string& output, std::string text) { notes_.push_back(ResultNote{output, std::move(text)}); }

  void refuse(PyErr e) {
    if (!refusal_) refusal_ = std::move(e);
  }
  // Said only where no other refusal is: a value too large or not finite
  // is what decides the answer first.
  void refuse_too_small(PyErr e) {
    if (!too_small_) too_small_ = std::move(e);
  }

  std::string_view capability_;
  std::string_view asked_;
  std::vector<ResultNote> notes_;
  std::optional<PyErr> refusal_;
  std::optional<PyErr> too_small_;
};

}  // namespace

Result<ShownOutputs> shown_outputs(std::string_view capability, std::string_view asked, const PyObj& outputs) {
  OutputsShown pass(capability, asked);
  std::vector<std::pair<PyObj, PyObj>> shown;
  for (const auto& [k, v] : dict_items_of(outputs)) shown.emplace_back(k, pass.output(py_str(k), v));
  KO_TRY(std::vector<ResultNote> notes, std::move(pass).notes());
  return ShownOutputs{py_dict_new(std::move(shown)), std::move(notes)};
}

PyResult quad_within_doubles(PyResult quad, std::string_view capability, std::string_view output) {
  if (!quad.ok() && quad.err() == PyErr::value(kNotFiniteIntegral))
    return err_too_large(output_words(capability, output));
  return quad;
}

PyResult quad_beyond_doubles(const PyObj& fn, const PyObj& a, const PyObj& b, const PyObj& points) {
  PyResult I = hw("calculus:quad", {fn, a, b}, {{"points", points}});
  if (I.ok() || (I.err() != PyErr::value(kNotFiniteIntegral) && I.err() != hw::err_integral_too_small())) return I;
  KO_TRY(hw::QuadEnd lo, hw::quad_end_of(a));
  KO_TRY(hw::QuadEnd hi, hw::quad_end_of(b));
  KO_TRY(BigFloat big, hw::quad_rising_big(fn, lo, hi, points));
  return output_value(big);
}

PyErr err_intermediate_too_large() {
  return PyErr::value("an intermediate value is too large for the arithmetic used");
}

PyErr unsettled_error(PyErr evaluation, bool undecided) {
  if (undecided && is_not_finite_error(evaluation)) return err_intermediate_too_large();
  return evaluation;
}

namespace {

// Whether a coordinate of the point carries a number typed for it.
bool has_typed_number(const PyObj& point) {
  Result<std::vector<PyObj>> coords = py_iterate(point);
  return coords.ok() && std::any_of(coords->begin(), coords->end(), [](const PyObj& c) { return typed_rational_of(c); });
}

}  // namespace

Status defined_at_point(const PyObj& e, const PyObj& names, const PyObj& point) {
  PyResult v = at_point_30_digits(e, names, point);
  if (v.ok()) return {};
  if (!is_not_finite_error(v.err())) {
    // 30 digits round a typed number: 0.49 - x^2 at 0.7 is then below 0, at
    // 7/10 itself 0, which the balls take exactly.
    if (has_typed_number(point) && settled_or_beyond_at(e, names, point).value) return {};
    return std::move(v).err();
  }
  const SettledAtPoint settled = settled_or_beyond_at(e, names, point);
  if (settled.value) return {};
  return unsettled_error(std::move(v).err(), settled.undecided);
}

Status defined_at(const PyObj& e, const PyObj& var, const PyObj& value) {
  if (!var.is(Kind::Expr) || !sym::expr_of(var).is(sym::ExprKind::Symbol)) {
    KO_CHECK(at(e, var, value));
    return {};
  }
  return defined_at_point(e, py_tuple_new({py_str_new(sym::expr_of(var).name())}), py_tuple_new({value}));
}

PyResult at_point_settled_or_beyond(const PyObj& e, const PyObj& names, const PyObj& point) {
  const SettledAtPoint settled = settled_or_beyond_at(e, names, point);
  if (settled.value) return PyObj::flt(*settled.value);
  PyResult v = at_point_30_digits(e, names, point);
  if (v.ok()) return v;
  return unsettled_error(std::move(v).err(), settled.undecided);
}

PyResult at_point_mpf(const PyObj& e, const PyObj& names, const PyObj& point) {
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(PyObj fn, hw("calculus:_compile", {e, names}));
  KO_TRY(PyObj y, py_call(fn, coords));
  std::optional<BigFloat> b = to_bigfloat(y);
  if (b && mpfr_number_p(b->get())) return y;
  return unsettled_error(PyErr::value(kNotFiniteText), settled_or_beyond_at(e, names, point).undecided);
}

}  // namespace ko::calculus
