// The Jacobian determinant of x(u, v), y(u, v) at a point, and the second
// derivative test for f(x, y) at a critical point: exact partial derivatives
// evaluated at the point as typed (0.3, not its double). The determinants
// are formed in balls and settled, since their two products may cancel, and
// the test is inconclusive only where D is 0 itself, as exact arithmetic at
// the typed point tells ((x - 0.3)^3 + y^2 at (0.3, 0)): a D below the
// doubles (e^-1490) still has a sign.
// The checks recompute the derivatives and the determinants from Taylor
// jets of the input texts in balls (a mixed derivative by polarization),
// settled together.
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/ball_partials.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pyfmt.h"

namespace ko::calculus {

using namespace steps;

namespace {

PyObj names_uv() { return py_tuple_new({py_str_new("u"), py_str_new("v")}); }

// a * b - c * d.
Ball ball_det2(const Ball& a, const Ball& b, const Ball& c, const Ball& d, uint64_t p) {
  return ball_sub(ball_mul(a, b, p), ball_mul(c, d, p), p);
}

}  // namespace

// ---- Jacobian determinant --------------------------------------------------------

PyResult jacobian_determinant(PyArgs args) {
  const PyObj& xu = args[0];
  const PyObj& yv = args[1];
  const PyObj& p = args[2];
  const PyObj names = names_uv();
  KO_TRY(PyObj X, parse(xu, names));
  KO_TRY(PyObj Y, parse(yv, names));
  // The map itself must be defined (and real) at the point, even where its
  // derivatives are: log(u) has the derivative 1/u at u = -1.
  KO_CHECK(defined_at_point(X, names, p));
  KO_CHECK(defined_at_point(Y, names, p));
  KO_TRY(PyObj table, sym_table());
  KO_TRY(PyObj u, item(table, "u"));
  KO_TRY(PyObj v, item(table, "v"));
  // x_u, y_v, x_v, y_u, each refused where it cannot be evaluated.
  std::vector<PyObj> partials;
  for (const auto& [e, s] : {std::pair{X, u}, std::pair{Y, v}, std::pair{X, v}, std::pair{Y, u}}) {
    KO_TRY(PyObj d, partial_defined_at(e, s, names, p));
    partials.push_back(std::move(d));
  }
  KO_TRY(BallPoint at, ball_point(names, p));
  auto attempt = [&](uint64_t bits) -> BallValue {
    BallValues b = ball_values_at(partials, at, bits);
    if (!b.ok()) return b.issue();
    return ball_det2(b.value()[0], b.value()[1], b.value()[2], b.value()[3], bits);
  };
  // x_u y_v - x_v y_u in exact arithmetic at the exact point: 0 where the
  // products cancel exactly (sin(u + v), cos(u + v)).
  auto exact_zero = [&] {
    Result<PyObj> first = py_mul(partials[0], partials[1]);
    Result<PyObj> second = first.ok() ? py_mul(partials[2], partials[3]) : first;
    Result<PyObj> det = second.ok() ? py_sub(*first, *second) : second;
    return det.ok() && exactly_zero_at(*det, names, p);
  };
  KO_TRY(PyObj J, settle_output(attempt, exact_zero, "the Jacobian determinant"));
  return dict({{"jacobian", std::move(J)}});
}

PyResult residual_jacobian_determinant(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "jacobian"));
  const PyObj names = names_uv();
  KO_TRY(PyObj xu, item(inputs, "xu"));
  KO_TRY(PyObj yv, item(inputs, "yv"));
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj X, parse(xu, names));
  KO_TRY(PyObj Y, parse(yv, names));
  KO_TRY(BallPoint at, ball_point(names, p));
  auto attempt = [&](uint64_t bits) -> BallValue {
    std::vector<Ball> d;
    for (const auto& [e, j] : {std::pair{&X, 0}, std::pair{&Y, 1}, std::pair{&X, 1}, std::pair{&Y, 0}}) {
      BallValue s = ball_text_partial(*e, at, first_order(2, size_t(j)), bits);
      if (!s.ok()) return s;
      d.push_back(std::move(s).value());
    }
    return ball_det2(d[0], d[1], d[2], d[3], bits);
  };
  KO_TRY(PyObj expected, settle_for_check(attempt));
  return settled_residual(got, expected, 1e-10);
}

// ---- Second derivative test ------------------------------------------------------

namespace {

const char* const kSaddle = "saddle point";
const char* const kMinimum = "local minimum";
const char* const kMaximum = "local maximum";

// D < 0 is a saddle; otherwise the sign of f_xx decides.
Result<const char*> classify(const PyObj& D, const PyObj& fxx) {
  KO_TRY(bool negative, py_lt(D, PyObj::integer(0)));
  if (negative) return kSaddle;
  KO_TRY(bool convex, py_lt(PyObj::integer(0), fxx));
  return convex ? kMinimum : kMaximum;
}

// The largest of the values' magnitudes, after any values in `all` (which
// stand first, so they win a tie).
PyResult max_abs(std::initializer_list<PyObj> values, std::vector<PyObj> all = {}) {
  for (const PyObj& v : values) {
    KO_TRY(PyObj a, py_abs(v));
    all.push_back(std::move(a));
  }
  return py_min_max(all, true);
}

const char* const kHessianD = "D";

// fxx, fyy, fxy and D = fxx fyy - fxy^2, settled together in balls.
struct SettledHessian {
  PyObj fxx, fyy, fxy, D;
};

// [fxx, fyy, fxy, D] from the balls of [fxx, fyy, fxy].
std::vector<Ball> with_determinant(std::vector<Ball> h, uint64_t p) {
  Ball D = ball_det2(h[0], h[1], h[2], h[2], p);
  h.push_back(std::move(D));
  return h;
}

// [fxx, fyy, fxy, D] in balls at p bits.
using HessianBalls = sym::FnRef<sym::EvalResult<std::vector<Ball>, sym::BallIssue>(uint64_t)>;

// Entry i of [fxx, fyy, fxy, D] at p bits.
struct HessianEntry {
  HessianBalls make;
  size_t i;
  BallValue operator()(uint64_t p) const {
    auto h = make(p);
    if (!h.ok()) return h.issue();
    return std::move(h).value()[i];
  }
};

// The sign of an entry whose settled double is v: v's own, but where v is
// 0 (e^-1490 is 0 in doubles) the balls' at more bits.
BallSign entry_sign(double v, const HessianEntry& entry) {
  if (v != 0) return v < 0 ? BallSign::Negative : BallSign::Positive;
  return settled_sign(entry).value_or(BallSign::Unknown);
}

// D = fxx fyy - fxy^2 as an expression, summed symbolically: e^(x+y), whose
// fxx, fyy and fxy are one expression, has D = 0.
PyResult determinant_of(const std::vector<PyObj>& second) {
  KO_TRY(PyObj product, py_mul(second[0], second[1]));
  KO_TRY(PyObj square, py_mul(second[2], second[2]));
  KO_TRY(PyObj minus_square, py_mul(PyObj::integer(-1), square));
  return symbolic_sum(std::vector<PyObj>{product, minus_square});
}

// Whether entry i of [fxx, fyy, fxy, D] of the exact second derivatives is 0
// at the point as typed, in exact arithmetic: the balls of such an entry
// hold 0 and other values at any precision ((x - 0.3)^3 at x = 0.3 has
// fxx = 6 (x - 0.3), e^(x+y) has D = 0).
bool hessian_entry_zero(const std::vector<PyObj>& second, const PyObj& names, const PyObj& p, size_t i) {
  if (i < 3) return exactly_zero_at(second[i], names, p);
  Result<PyObj> D = determinant_of(second);
  return D.ok() && (py_eq(*D, PyObj::integer(0)) || exactly_zero_at(*D, names, p));
}

// An entry that settled beyond the doubles, as its settled value.
PyResult entry_beyond(const HessianEntry& entry) {
  const BallValue big = settled_ball(entry);
  if (!big.ok()) return err_not_reliable(kHessianD);
  return output_value(big.value().mid);
}

// D as shown where it settled to 0 in doubles: "D = 0" (the test is
// inconclusive) only where D is 0 itself, which its balls show once exact
// arithmetic has found it (hessian_entry_zero); where it is not, its settled
// value, below the normal doubles, whose sign still classifies the point.
PyResult shown_zero_determinant(const HessianEntry& entry) {
  const BallSign sign = entry_sign(0.0, entry);
  if (sign == BallSign::Zero) return PyErr::value("D = 0: the second derivative test is inconclusive");
  if (sign == BallSign::Unknown) return err_not_reliable(kHessianD);
  return entry_beyond(entry);
}

// The settled doubles [fxx, fyy, fxy, D] as outputs: an entry past the
// doubles, or below the normal ones and not 0, as its own settled value, for
// the answer to refuse or note in words; a D of 0 as 0 (see
// shown_determinant).
Result<SettledHessian> shown_hessian(const std::vector<double>& v, HessianBalls make) {
  std::vector<PyObj> shown;
  for (size_t i = 0; i < 4; ++i) {
    const HessianEntry entry{make, i};
    const double d = v[i] + 0.0;
    PyResult out = PyObj::flt(d);
    // A D of 0 is told from a D below the doubles once the point is known
    // to be critical (shown_determinant).
    if (std::isinf(d) || (i == 3 && d != 0 && std::fabs(d) < DBL_MIN)) out = entry_beyond(entry);
    else if (i == 3 && d == 0) out = PyObj::flt(0.0);
    else out = shown_float(d, entry);
    KO_TRY(PyObj value, std::move(out));
    shown.push_back(std::move(value));
  }
  return SettledHessian{shown[0], shown[1], shown[2], shown[3]};
}

// D as shown: a D of 0 in doubles as shown_zero_determinant tells it.
PyResult shown_determinant(const PyObj& D, const HessianEntry& entry) {
  if (is_beyond_doubles(D) || D.as_float() != 0) return D;
  return shown_zero_determinant(entry);
}

// Where D's nearest double is 0 although D is not (e^-1490, of e^x sin y at
// x = -745), the answer, which is for D, is refused as too small, but D's
// sign still classifies the point, and the refusal says how.
Status tiny_hessian_classified(const SettledHessian& h) {
  if (!is_beyond_doubles(h.D) || nearest_double(mpf_of(h.D)) != 0) return {};
  KO_TRY(const char* kind, classify(h.D, h.fxx));
  const char* sign = mpfr_sgn(mpf_of(h.D).get()) < 0 ? "negative" : "positive";
  return PyErr::value(err_too_small(kHessianD, mpf_of(h.D)).msg + ", but " + sign + ": the point is a " + kind);
}

// [fxx, fyy, fxy, D] of the exact second derivatives at the point, at p
// bits, an entry known to be 0 as an exact 0.
sym::EvalResult<std::vector<Ball>, sym::BallIssue> hessian_balls(const std::vector<PyObj>& second,
                                                                 const KnownZeros& zero, const BallPoint& at,
                                                                 uint64_t p) {
  BallValues b = ball_values_at(second, at, p);
  if (!b.ok()) return b.issue();
  std::vector<Ball> entries = std::move(b).value();
  for (size_t i = 0; i < 3; ++i) entries[i] = zero_or(zero, i, std::move(entries[i]), p);
  entries = with_determinant(std::move(entries), p);
  entries[3] = zero_or(zero, 3, std::move(entries[3]), p);
  return entries;
}

// From the exact second derivatives [fxx, fyy, fxy], the entries known to
// be 0 in `zero`; where the balls give nothing, the error of evaluating each
// derivative at the point, else the refusal in words.
Result<SettledHessian> settled_hessian(const std::vector<PyObj>& second, const PyObj& names, const PyObj& p,
                                       const BallPoint& at, KnownZeros& zero) {
  sym::EvalResult<SettledValues, sym::BallIssue> v = settle_knowing_zeros(
      [&](uint64_t bits, const KnownZeros& known) { return hessian_balls(second, known, at, bits); },
      [&](size_t i) { return hessian_entry_zero(second, names, p, i); });
  if (v.ok()) {
    zero = v.value().zero;
    return shown_hessian(v.value().values, [&](uint64_t bits) { return hessian_balls(second, zero, at, bits); });
  }
  for (const PyObj& d : second) KO_CHECK(at_point_30_digits(d, names, p));
  return err_not_reliable(kHessianD);
}

// The same recomputed from the text by jets, for the check.
Result<SettledHessian> recomputed_hessian(const PyObj& inputs) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj e, parse(f, names));
  KO_TRY(BallPoint at, ball_point(names, p));
  auto make = [&](uint64_t bits) -> sym::EvalResult<std::vector<Ball>, sym::BallIssue> {
    BallValues h = ball_text_hessian(e, at, bits);
    if (!h.ok()) return h.issue();
    return with_determinant(std::move(h).value(), bits);
  };
  sym::EvalResult<std::vector<double>, sym::BallIssue> v = sym::sym_settle_all(make);
  if (!v.ok()) return hw::err_unverified_at_point();
  // The doubles as they settled; where D is below the normal doubles, its
  // settled value, whose sign classifies the point, and so f_xx's where D is
  // not negative: a saddle needs no sign of f_xx, which may be 0 (the balls
  // of a 0 at a typed point would climb to their top to find no sign).
  std::vector<PyObj> h;
  for (double d : v.value()) h.push_back(PyObj::flt(d + 0.0));
  auto shown_tiny = [&](size_t i) {
    const double d = h[i].as_float();
    if (std::fabs(d) >= DBL_MIN) return;
    PyResult entry = shown_float(d, HessianEntry{make, i});
    if (entry.ok()) h[i] = *entry;
  };
  shown_tiny(3);
  KO_TRY(bool saddle, py_lt(h[3], PyObj::integer(0)));
  if (!saddle) shown_tiny(0);
  return SettledHessian{h[0], h[1], h[2], h[3]};
}

}  // namespace

PyResult hessian_classification(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& p = args[1];
  KO_TRY(PyObj n, py_len(p));
  if (!py_eq(n, PyObj::integer(2))) return PyErr::value("this test is for f(x, y) at a point (x, y)");
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj e, parse(f, names));
  KO_CHECK(defined_at_point(e, names, p));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj dx, sympy("diff", {e, x}));
  // A slope beyond the doubles is infinite here: the point is not critical.
  KO_TRY(PyObj fx, at_point_settled_or_beyond(dx, names, p));
  KO_TRY(PyObj dy, sympy("diff", {e, y}));
  KO_TRY(PyObj fy, at_point_settled_or_beyond(dy, names, p));
  std::vector<PyObj> second;
  second.reserve(3);
  for (const auto& [s1, s2] : {std::pair{x, x}, std::pair{y, y}, std::pair{x, y}}) {
    KO_TRY(PyObj d2, sympy("diff", {e, s1, s2}));
    second.push_back(std::move(d2));
  }
  KO_TRY(BallPoint at, ball_point(names, p));
  KnownZeros zero;
  KO_TRY(SettledHessian h, settled_hessian(second, names, p, at, zero));
  KO_TRY(PyObj scale, max_abs({h.fxx, h.fyy, h.fxy}, {PyObj::flt(1.0)}));

  // A gradient within a tolerance that grows with the curvature counts as
  // zero.
  KO_TRY(PyObj g, max_abs({fx, fy}));
  KO_TRY(PyObj slack, py_mul(PyObj::flt(1e-10), scale));
  KO_TRY(bool not_critical, py_lt(slack, g));
  if (not_critical) {
    KO_TRY(PyObj px, py_getitem(p, PyObj::integer(0)));
    KO_TRY(PyObj py, py_getitem(p, PyObj::integer(1)));
    KO_TRY(PyObj xs, py_format(px, "g"));
    KO_TRY(PyObj ys, py_format(py, "g"));
    const std::string point = "(" + str_of(xs) + ", " + str_of(ys) + ") is not a critical point";
    if (!std::isfinite(fx.as_float()) || !std::isfinite(fy.as_float()))
      return PyErr::value(point + " (the gradient is too large for double precision)");
    KO_TRY(PyObj gx, py_format(fx, ".6g"));
    KO_TRY(PyObj gy, py_format(fy, ".6g"));
    return PyErr::value(point + " (the gradient is (" + str_of(gx) + ", " + str_of(gy) + "))");
  }
  KO_TRY(h.D,
         shown_determinant(h.D, HessianEntry{[&](uint64_t bits) { return hessian_balls(second, zero, at, bits); }, 3}));
  KO_CHECK(tiny_hessian_classified(h));
  KO_TRY(const char* kind, classify(h.D, h.fxx));
  return dict({{"fxx", h.fxx}, {"fxy", h.fxy}, {"fyy", h.fyy}, {"D", std::move(h.D)}, {"classification", py_str_new(kind)}});
}

PyObj classification_mismatch(const PyObj& a, const PyObj& b) { return PyObj::flt(py_eq(a, b) ? 0.0 : 1.0); }

PyResult residual_hessian_classification(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(SettledHessian H, recomputed_hessian(inputs));
  KO_TRY(PyObj D, item(outputs, "D"));
  KO_TRY(PyObj fxx, item(outputs, "fxx"));
  // By the recomputed signs: a D below the doubles is shown as 0.
  KO_TRY(const char* expected_kind, classify(H.D, H.fxx));

  KO_TRY(PyObj r1, settled_residual(fxx, H.fxx, 1e-10));
  KO_TRY(PyObj fxy, item(outputs, "fxy"));
  KO_TRY(PyObj r2, settled_residual(fxy, H.fxy, 1e-10));
  KO_TRY(PyObj fyy, item(outputs, "fyy"));
  KO_TRY(PyObj r3, settled_residual(fyy, H.fyy, 1e-10));
  KO_TRY(PyObj r4, settled_residual(D, H.D, 1e-9));
  KO_TRY(PyObj kind, item(outputs, "classification"));
  PyObj r5 = classification_mismatch(kind, py_str_new(expected_kind));
  return max_or_zero(py_tuple_new({std::move(r1), std::move(r2), std::move(r3), std::move(r4), std::move(r5)}));
}

}  // namespace ko::calculus
