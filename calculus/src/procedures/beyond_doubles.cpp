#include "procedures/beyond_doubles.h"

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/work_budget.h"

namespace ko::calculus {

using namespace steps;

namespace {

constexpr const char* kNotFiniteText = "the result is not finite";

}  // namespace

bool is_not_finite_error(const PyErr& e) { return e.kind == ErrKind::Value && e.msg == kNotFiniteText; }

PyErr err_too_large(std::string_view subject) {
  return PyErr::value(std::string(subject) + " is too large for double precision");
}

PyErr err_too_small(std::string_view subject) {
  return PyErr::value(std::string(subject) + " is too small for double precision");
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

PyResult float_unless_too_small(double v, sym::BallAttempt attempt, std::string_view subject) {
  return float_unless_too_small(v, attempt, [] { return false; }, subject);
}

PyResult float_unless_too_small(double v, sym::BallAttempt attempt, ExactZero exact_zero, std::string_view subject) {
  if (!(std::fabs(v) < DBL_MIN)) return PyObj::flt(v);
  // A settled subnormal is far from 0 against its ball; only a 0 asks
  // whether the value is 0 itself.
  if (v != 0) return err_too_small(subject);
  const std::optional<BallSign> s = sign_or_exact_zero(attempt, exact_zero);
  if (!s) return hw::err_unverified_at_point();
  if (*s == BallSign::Negative || *s == BallSign::Positive) return err_too_small(subject);
  return PyObj::flt(0.0);
}

PyErr err_intermediate_too_large() {
  return PyErr::value("an intermediate value is too large for the arithmetic used");
}

PyErr unsettled_error(PyErr evaluation, bool undecided) {
  if (undecided && is_not_finite_error(evaluation)) return err_intermediate_too_large();
  return evaluation;
}

Status defined_at_point(const PyObj& e, const PyObj& names, const PyObj& point) {
  PyResult v = at_point_30_digits(e, names, point);
  if (v.ok()) return {};
  if (!is_not_finite_error(v.err())) return std::move(v).err();
  const SettledAtPoint settled = settled_or_beyond_at(e, names, point);
  if (settled.value) return {};
  return unsettled_error(std::move(v).err(), settled.undecided);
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
