// The product rules in big floats at rising precision that settle an
// integral whose parts cancel in its own digits, and a check's residual
// against such a value.
#include "procedures/multivariable/settled_cubature.h"

#include <gmpxx.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

// The work the settling may take, a third of the ceiling, as the
// one-dimensional settling takes: an integral whose parts cancel to 0
// itself, by no symmetry a rule's nodes show, never settles.
constexpr uint64_t kOwnDigitsWork = 10'000'000;
// The precision at which the size of the parts is taken.
constexpr uint64_t kPartsBits = 128;
// The bits past the parts' cancellation at which the rules run: the value's
// own kQuadSettledBits, the rounding room below, and room.
constexpr long kPastCancellationBits = 112;
// How far above 2^-P of the parts a rule's rounding may reach: its terms,
// up to 2^15 of them, and the rounding of its integrand's values.
constexpr long kRoundingRoomBits = 24;
// The parts' cancellation guessed before a value tells it.
constexpr long kFirstGuessBits = 96;
// The step of precision at which a settled value is run once more.
constexpr uint64_t kConfirmStepBits = 32;

// A precision past a cancellation of `gap` bits, in steps of 32 bits.
uint64_t bits_past(long gap) {
  const long bits = std::max(long(kPartsBits), gap + kPastCancellationBits);
  return uint64_t((bits + 31) / 32 * 32);
}

// Whether x and y agree to 2^-kQuadSettledBits of y (two zeros agree).
bool agree(const BigFloat& x, const BigFloat& y) {
  BigFloat diff(std::max(x.prec(), y.prec()));
  mpfr_sub(diff.get(), x.get(), y.get(), MPFR_RNDN);
  if (mpfr_zero_p(diff.get())) return true;
  if (!mpfr_regular_p(y.get())) return false;
  return mpfr_get_exp(diff.get()) <= mpfr_get_exp(y.get()) - hw::kQuadSettledBits;
}

// Whether v lies above the rounding, a value of exponent `noise` or less.
bool above(const BigFloat& v, long noise) { return mpfr_regular_p(v.get()) && mpfr_get_exp(v.get()) > noise; }

// What one precision tells: a value where every axis's next order agreed
// with it (at the orders of `at`), or that the rounding kept two orders
// from agreeing, `at` then the lower of them; with the cancellation's size
// where a value told it.
struct Pass {
  std::optional<BigFloat> settled;
  std::vector<size_t> at;
  std::optional<long> gap;
  bool zero = false;  // the rule was exactly 0 at the levels of `at`
};

// Runs the rule at the levels of `at`, one index per axis.
Result<BigFloat> value_at(AxisRule rule, const std::vector<PyObj>& levels, const std::vector<size_t>& at) {
  std::vector<PyObj> orders;
  for (size_t i : at) orders.push_back(levels[i]);
  KO_TRY(PyObj v, rule(orders));
  std::optional<BigFloat> b = to_bigfloat(v);
  if (!b) return PyErr::type("a rule's value is not a number");
  if (!mpfr_number_p(b->get())) return hw::err_cancels_too_far();
  return std::move(*b);
}

// At the working precision P, from the levels of `start`: each axis in
// turn is taken to its next level until that agrees with the value before
// (the other axes kept), the lower of the two levels kept, until the
// rounding, 2^(parts - P + kRoundingRoomBits), keeps two levels apart;
// hw::err_cancels_too_far where an axis's levels differ beyond the rounding
// to the last.
Result<Pass> one_precision(AxisRule rule, const std::vector<PyObj>& levels, std::vector<size_t> start, long parts,
                           uint64_t P) {
  const long noise = parts - long(P) + kRoundingRoomBits;
  Pass pass;
  pass.at = std::move(start);
  KO_TRY(BigFloat v, value_at(rule, levels, pass.at));
  // A 0 is taken as rounding too: parts far apart in size lose the smaller
  // at a coarse precision (x + y + 1 over [-1e150, 1e150]^2, whose sums
  // keep their 1 only past some 500 bits).
  pass.zero = v.is_zero();
  if (!above(v, noise)) return pass;
  pass.gap = parts - long(mpfr_get_exp(v.get()));
  for (size_t axis = 0; axis < pass.at.size(); ++axis) {
    while (true) {
      if (pass.at[axis] + 1 >= levels.size()) return hw::err_cancels_too_far();
      std::vector<size_t> next = pass.at;
      next[axis] += 1;
      KO_TRY(BigFloat w, value_at(rule, levels, next));
      if (above(w, noise)) pass.gap = parts - long(mpfr_get_exp(w.get()));
      if (agree(w, v)) break;
      BigFloat diff(w.prec());
      mpfr_sub(diff.get(), w.get(), v.get(), MPFR_RNDN);
      // Levels apart by no more than the rounding: a finer precision tells.
      if (!above(diff, noise + 8)) return pass;
      pass.at = std::move(next);
      v = std::move(w);
    }
  }
  pass.settled = std::move(v);
  return pass;
}

Result<BigFloat> settle(AxisRule rule, AxisRule abs_rule, const PyObj& orders, size_t axes) {
  KO_TRY(std::vector<PyObj> levels, py_iterate(orders));
  if (levels.empty() || axes == 0) return hw::err_cancels_too_far();
  MpPrecGuard prec;
  mp_set_prec(kPartsBits);
  std::vector<size_t> at(axes, 0);
  KO_TRY(BigFloat size, value_at(abs_rule, levels, at));
  if (size.is_zero()) return BigFloat::from_si(0, 53);
  const long parts = long(mpfr_get_exp(size.get()));
  long gap = kFirstGuessBits;
  uint64_t P = bits_past(gap);
  bool only_zeros = true;
  while (P <= hw::kQuadMaxSettleBits) {
    mp_set_prec(P);
    KO_TRY(Pass pass, one_precision(rule, levels, at, parts, P));
    only_zeros = only_zeros && pass.zero;
    if (pass.gap) gap = *pass.gap;
    at = pass.at;
    if (pass.settled) {
      mp_set_prec(P + kConfirmStepBits);
      KO_TRY(BigFloat again, value_at(rule, levels, at));
      if (agree(again, *pass.settled)) return again;
      P = std::max(bits_past(gap), P + 2 * kConfirmStepBits);
      continue;
    }
    // The rounding hid the value: past it, at least twice as fine where no
    // value told how far the parts cancel.
    P = pass.gap ? std::max(bits_past(gap), P + 2 * kConfirmStepBits) : std::max(bits_past(gap), 2 * P);
  }
  // Rules exactly 0 at every precision (each node's value met by its
  // negative) hold no part that does not cancel.
  if (only_zeros) return BigFloat::from_si(0, 53);
  return hw::err_cancels_too_far();
}



// The work the exact integration of a polynomial may take before the rules
// are left to it.
constexpr uint64_t kExactSteps = 200'000;

// Bits at which an exact integral is rounded: far more than a double's.
constexpr uint64_t kExactRoundingBits = 256;

// The most terms an expansion may have for its exact integration to be
// tried: some thousands, each of which the integration takes through an
// antiderivative and two substitutions, as kExactSteps pays for.
constexpr uint64_t kMaxExactMonomials = 4096;

// A bound of the terms of e's expansion in `vars`, the product of its
// degrees along them plus one, read from the tree without expanding it
// (sym_degree_bound); nothing where e is no polynomial in them, or the
// bound passes kMaxExactMonomials.
std::optional<uint64_t> expansion_terms_bound(const PyObj& e, const std::vector<PyObj>& vars) {
  if (!e.is(Kind::Expr)) return std::nullopt;
  uint64_t terms = 1;
  for (const PyObj& v : vars) {
    if (!v.is(Kind::Expr) || !sym::expr_of(v).is_symbol()) return std::nullopt;
    const std::optional<uint64_t> degree = sym::sym_degree_bound(sym::expr_of(e), sym::expr_of(v).name());
    if (!degree || *degree >= kMaxExactMonomials) return std::nullopt;
    terms *= *degree + 1;
    if (terms > kMaxExactMonomials) return std::nullopt;
  }
  return terms;
}

}  // namespace

std::optional<mpq_class> polynomial_integral_over(const PyObj& e, const std::vector<PyObj>& bounds, size_t axes) {
  std::vector<PyObj> vars;
  for (auto* symbol : {&sym_x, &sym_y, &sym_z}) {
    if (vars.size() == axes) break;
    PyResult v = (*symbol)();
    if (!v.ok()) return std::nullopt;
    vars.push_back(std::move(*v));
  }
  if (!expansion_terms_bound(e, vars)) return std::nullopt;
  const std::optional<ExactSides> sides = typed_sides_of(bounds);
  if (!sides || sides->size() < axes) return std::nullopt;
  std::vector<PyObj> args = {e};
  for (size_t i = 0; i < axes; ++i) {
    PyResult l = sym_value_from_rational((*sides)[i].first), h = sym_value_from_rational((*sides)[i].second);
    if (!l.ok() || !h.ok()) return std::nullopt;
    args.push_back(py_tuple_new({vars[i], *l, *h}));
  }
  WorkLimitGuard bounded(kExactSteps);
  PyResult integral = call_sympy("integrate", PyArgs(args.data(), args.size()));
  if (bounded.exhausted() || !integral.ok()) return std::nullopt;
  return sym_value_as_rational(*integral);
}

namespace {

// polynomial_integral_over rounded far past a double's bits.
std::optional<BigFloat> exact_polynomial_integral(const PyObj& e, const std::vector<PyObj>& bounds, size_t axes) {
  std::optional<mpq_class> q = polynomial_integral_over(e, bounds, axes);
  if (!q) return std::nullopt;
  BigFloat v(kExactRoundingBits);
  mpfr_set_q(v.get(), q->get_mpq_t(), MPFR_RNDN);
  return v;
}

}  // namespace

Result<BigFloat> settled_in_own_digits(AxisRule rule, AxisRule abs_rule, const PyObj& orders, size_t axes) {
  WorkLimitGuard bounded(kOwnDigitsWork);
  Result<BigFloat> v = settle(rule, abs_rule, orders, axes);
  if (bounded.exhausted()) return hw::err_cancels_too_far();
  return v;
}

PyResult CompiledAtPrecision::get() {
  if (!compiled_ || bits_ != mp_get_prec()) {
    PyObj F;
    {
      MpPrecGuard prec;
      mp_set_prec(prec.saved() + extra_.value_or(0));
      KO_TRY(F, compile_wide(expr_, names_));
    }
    compiled_ = extra_ ? with_added_bits(std::move(F), *extra_) : std::move(F);
    bits_ = mp_get_prec();
  }
  return *compiled_;
}

PyResult rule_over_sides(CompiledAtPrecision& compiled, const std::vector<PyObj>& bounds, bool absolute,
                         const std::vector<PyObj>& orders) {
  KO_TRY(PyObj F, compiled.get());
  std::vector<std::pair<PyObj, PyObj>> sides;
  for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
    KO_TRY(std::vector<PyObj> w, wide_bounds({bounds[i], bounds[i + 1]}));
    sides.emplace_back(w[0], w[1]);
  }
  PyObj g = F;
  if (absolute) g = sides.size() == 3 ? abs3_fn(F) : abs2_fn(F);
  return gl_rule_by_axis(g, sides, orders);
}

namespace {

// The integral of e in `names` over the box of `bounds` settled in its own
// digits, a polynomial's exactly.
Result<BigFloat> sides_in_own_digits(const PyObj& e, const std::vector<PyObj>& bounds, const PyObj& names,
                                     const PyObj& orders) {
  const size_t axes = bounds.size() / 2;
  if (std::optional<BigFloat> exact = exact_polynomial_integral(e, bounds, axes)) return std::move(*exact);
  KO_TRY(ExtraBits extra, bits_for_digits(e, names, bounds));
  CompiledAtPrecision compiled(e, names, extra);
  auto rule = [&](const std::vector<PyObj>& n) { return rule_over_sides(compiled, bounds, false, n); };
  auto abs_rule = [&](const std::vector<PyObj>& n) { return rule_over_sides(compiled, bounds, true, n); };
  return settled_in_own_digits(rule, abs_rule, orders, axes);
}

}  // namespace

Result<BigFloat> rectangle_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                         const PyObj& orders) {
  KO_TRY(PyObj names, names_xy());
  return sides_in_own_digits(e, {a, b, c, d}, names, orders);
}

Result<BigFloat> box_in_own_digits(const PyObj& e, const std::vector<PyObj>& bounds, const PyObj& orders) {
  if (bounds.size() != 6) return PyErr::value("unpack");
  KO_TRY(PyObj names, names_xyz());
  return sides_in_own_digits(e, bounds, names, orders);
}

Result<std::optional<PyObj>> polynomial_over_sides(const PyObj& e, const std::vector<PyObj>& bounds) {
  std::optional<BigFloat> exact = exact_polynomial_integral(e, bounds, bounds.size() / 2);
  if (!exact) return std::optional<PyObj>();
  return std::optional<PyObj>(output_value(*exact));
}

Result<std::optional<PyObj>> polynomial_over_typed_sides(const PyObj& e, const std::vector<PyObj>& bounds) {
  if (std::none_of(bounds.begin(), bounds.end(), [](const PyObj& v) { return typed_rational_of(v) != nullptr; }))
    return std::optional<PyObj>();
  return polynomial_over_sides(e, bounds);
}

PyResult shown_own_digits(Result<BigFloat> settled) {
  KO_TRY(BigFloat v, std::move(settled));
  return output_value(v);
}

PyResult own_digits_residual(const PyObj& got, const BigFloat& reference) {
  std::optional<BigFloat> g = to_bigfloat(got);
  if (!g || !mpfr_number_p(g->get())) return PyObj::flt(1.0);
  if (reference.is_zero()) return PyObj::flt(g->is_zero() ? 0.0 : 1.0);
  BigFloat off(std::max(g->prec(), reference.prec()) + 64);
  mpfr_sub(off.get(), g->get(), reference.get(), MPFR_RNDN);
  mpfr_abs(off.get(), off.get(), MPFR_RNDN);
  BigFloat size(reference.prec());
  mpfr_abs(size.get(), reference.get(), MPFR_RNDN);
  // Below the normal doubles a value holds what their last place does: the
  // nearest double passes, within half a unit of that place.
  if (mpfr_cmp_d(size.get(), DBL_MIN) < 0) {
    BigFloat slack(64);
    mpfr_mul_d(slack.get(), size.get(), 1e-10, MPFR_RNDU);
    BigFloat half_unit(64);
    mpfr_set_ui_2exp(half_unit.get(), 1, -1075, MPFR_RNDN);
    mpfr_add(slack.get(), slack.get(), half_unit.get(), MPFR_RNDU);
    return PyObj::flt(mpfr_lessequal_p(off.get(), slack.get()) ? 0.0 : 1.0);
  }
  mpfr_div(off.get(), off.get(), size.get(), MPFR_RNDN);
  const double relative = mpfr_get_d(off.get(), MPFR_RNDU);
  return PyObj::flt(std::max(0.0, relative - 1e-10));
}

PyResult own_digits_residual(const PyObj& got, const Result<BigFloat>& reference) {
  if (!reference.ok()) return PyObj::flt(1.0);
  return own_digits_residual(got, *reference);
}

}  // namespace ko::calculus
