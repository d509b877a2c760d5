// The fold of an integrand about the middle of a box, and the roads on which
// the multiple integrals compute and judge a value that cancels.
#include "procedures/multivariable/box_fold.h"

#include <cmath>

#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/numerical/cubature.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The work that folding and multiplying out an integrand may take.
constexpr uint64_t kFoldSteps = 200'000;

PyResult fold_attempt(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides) {
  PyObj folded = e;
  mpq_class halves = 1;
  for (size_t i = 0; i < vars.size(); ++i) {
    const auto& [lo, hi] = sides[i];
    KO_TRY(folded, folded_about_middle(folded, vars[i], lo, hi));
    if (is_exact_zero(folded)) return folded;
    halves *= (hi - lo) / 2;
  }
  KO_TRY(PyObj size, sym_value_from_rational(halves));
  KO_TRY(PyObj scaled, py_mul(size, folded));
  return sympy("expand", {scaled});
}

bool passes(const PyObj& residual) {
  Result<double> r = py_to_float(residual);
  return r.ok() && *r <= kAcceptResidual;
}

}  // namespace

std::optional<PyObj> folded_over_box(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides) {
  if (sides.empty() || sides.size() != vars.size()) return std::nullopt;
  WorkLimitGuard bounded(kFoldSteps);
  PyResult folded = fold_attempt(e, vars, sides);
  if (bounded.exhausted() || !folded.ok()) return std::nullopt;
  return std::move(*folded);
}

std::vector<PyObj> unit_box_bounds(size_t dimensions) {
  std::vector<PyObj> bounds;
  for (size_t i = 0; i < dimensions; ++i) {
    bounds.push_back(PyObj::flt(0.0));
    bounds.push_back(PyObj::flt(1.0));
  }
  return bounds;
}

bool judged_on_parts(const PyObj& got, const PyObj& scale) {
  if (!got.is(Kind::Float)) return false;
  const double g = std::fabs(got.as_float());
  if (g == 0) return true;
  Result<double> s = py_to_float(scale);
  return s.ok() && std::isfinite(*s) && g < kCancelledPart * *s;
}

PyResult plain_or_folded_residual(PlainVerdict plain, FoldedVerdict folded) {
  KO_TRY(Verdict first, plain(false));
  const bool passed = passes(first.residual);
  if (passed && !first.on_parts) return first.residual;
  std::optional<PyResult> other = folded();
  if (other && other->ok()) return std::move(**other);
  if (passed) return first.residual;
  KO_TRY(Verdict full, plain(true));
  return full.residual;
}

PyResult shown_folded(PyResult shown, bool cancelled, sym::FnRef<std::optional<PyObj>()> fold,
                      sym::FnRef<PyResult(const PyObj&)> integrate) {
  if (!cancelled) return shown;
  std::optional<PyObj> folded = fold();
  if (!folded) return shown;
  if (is_exact_zero(*folded)) return PyObj::flt(0.0);
  PyResult value = integrate(*folded);
  // The folded rules' refusal in words (a value past the largest double)
  // stands; rules that did not settle, or broke, tell nothing.
  if (value.ok() || (value.err().kind == ErrKind::Value && !is_not_settled(value.err()))) return value;
  return shown;
}

}  // namespace ko::calculus
