#include "procedures/numerical/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/work_budget.h"
#include "sym/compile.h"

namespace ko::calculus::numerical {

using namespace steps;

namespace {

constexpr int64_t kMaxSubintervals = 100000;

PyErr err_subinterval_count() {
  return PyErr::value("n must be a whole number of subintervals between 1 and 100000");
}

// Storage for up to `count` items without trusting a huge count.
void reserve_for(std::vector<double>& v, int64_t count) {
  v.reserve(static_cast<size_t>(std::clamp<int64_t>(count, 0, kMaxSubintervals + 1)));
}

// Ends within the doubles whose distance is not: refused in words (ends
// beyond the doubles are the caller's to refuse).
Status require_finite_span(const PyObj& a, const PyObj& b, const PyObj& span) {
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  KO_CHECK(require_finite(span, "the interval length b - a"));
  return {};
}

}  // namespace

PyErr err_interval() { return PyErr::value("the interval needs a < b"); }

Result<RuleSetup> rule_setup(const PyObj& f, const PyObj& a, const PyObj& b, const PyObj& n) {
  KO_TRY(PyObj whole, py_int(n));
  bool bad = !py_eq(whole, n);
  if (!bad) {
    KO_TRY(bool at_least_one, py_le(PyObj::integer(1), n));
    bool in_range = at_least_one;
    if (at_least_one) {
      KO_TRY(in_range, py_le(n, PyObj::integer(kMaxSubintervals)));
    }
    bad = !in_range;
  }
  if (bad) return err_subinterval_count();
  KO_TRY(bool ordered, py_lt(a, b));
  if (!ordered) return err_interval();
  KO_TRY(PyObj expr, parse(f));
  KO_TRY(PyObj span, py_sub(b, a));
  KO_CHECK(require_finite_span(a, b, span));
  KO_TRY(PyObj h, py_truediv(span, whole));
  return RuleSetup{std::move(expr), std::move(h), std::move(whole)};
}

Result<NodesWeights> composite_rule(const PyObj& a_in, const PyObj& b_in, const PyObj& n_in, RuleKind kind) {
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double b, py_to_float(b_in));
  KO_TRY(int64_t n, py_to_i64(n_in));
  // The work steps of the runtime's arithmetic are counted as it counted
  // them: b - a and the division by n first.
  KO_CHECK(py_work_steps(2));
  if (n == 0) return PyErr::zero_division();
  const double h = (b - a) / double(n);
  NodesWeights rule;
  if (kind == RuleKind::Midpoint) {
    const int64_t count = std::max<int64_t>(n, 0);
    KO_CHECK(py_work_steps(3 * uint64_t(count)));
    reserve_for(rule.xs, count);
    for (int64_t k = 0; k < count; ++k) rule.xs.push_back(a + ((double(k) + 0.5) * h));
    rule.ws.assign(rule.xs.size(), h);
    return rule;
  }
  const int64_t count = std::max<int64_t>(n + 1, 0);
  // n + 1, and a sum and a product per node; then the weights' arithmetic.
  const uint64_t weight_steps = kind == RuleKind::Trapezoid ? 2 : 2 * uint64_t(count);
  KO_CHECK(py_work_steps(1 + 2 * uint64_t(count) + weight_steps));
  reserve_for(rule.xs, count);
  for (int64_t k = 0; k < count; ++k) rule.xs.push_back(a + (double(k) * h));
  if (kind == RuleKind::Trapezoid) {
    // [h / 2] + [h] * (n - 1) + [h / 2]
    const int64_t inner = std::max<int64_t>(n - 1, 0);
    reserve_for(rule.ws, inner + 2);
    rule.ws.push_back(h / 2);
    rule.ws.insert(rule.ws.end(), static_cast<size_t>(inner), h);
    rule.ws.push_back(h / 2);
    return rule;
  }
  // Simpson: (h / 3) * c with c = 1 at both ends, 4 at odd k, 2 at even k.
  reserve_for(rule.ws, count);
  for (int64_t k = 0; k < count; ++k) {
    const int64_t c = (k == 0 || k == n) ? 1 : (k % 2 != 0 ? 4 : 2);
    rule.ws.push_back((h / 3) * double(c));
  }
  return rule;
}

PyResult mp_sum_at(const PyObj& expr, std::span<const double> xs, std::span<const double> ws) {
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, hw("calculus:_compile", {expr, names}));
  const uint64_t p = mp_get_prec();
  std::optional<sym::CompiledMp> f = sym::CompiledMp::of(fn);
  // mpmath.fsum adds each term at 64 bits beyond the working precision and
  // rounds the total once; a product is formed at those bits and rounded to
  // the working precision, as the runtime's mpf arithmetic does.
  BigFloat x(p), product(p + 64), term(p), total = BigFloat::from_si(0, p + 64);
  for (size_t i = 0; i < xs.size(); ++i) {
    if (!f) return PyErr::type("object is not callable");
    mpfr_set_d(x.get(), xs[i], MPFR_RNDN);
    KO_TRY(BigFloat v, (*f)(std::span<const BigFloat>(&x, 1)));
    if (ws.empty()) {
      mpfr_add(total.get(), total.get(), v.get(), MPFR_RNDN);
    } else if (i < ws.size()) {
      mpfr_mul_d(product.get(), v.get(), ws[i], MPFR_RNDN);
      mpfr_set(term.get(), product.get(), MPFR_RNDN);
      mpfr_add(total.get(), total.get(), term.get(), MPFR_RNDN);
    }
  }
  // The products' steps, counted after all values as when the products were
  // formed from the list of values.
  if (!ws.empty()) KO_CHECK(py_work_steps(std::min(xs.size(), ws.size())));
  BigFloat sum(p);
  mpfr_set(sum.get(), total.get(), MPFR_RNDN);
  return mpf_value(std::move(sum));
}

PyResult exact_integral_quad(const PyObj& expr, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj ignored, hw("calculus:continuous_on", {expr, x, a, b}));
  (void)ignored;
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, hw("calculus:_compile", {expr, names}));
  return hw("calculus:quad", {fn, a, b});
}

Result<WeightedSum> float_weighted_sum(const PyObj& text, std::span<const double> xs, std::span<const double> ws) {
  KO_TRY(PyObj expr, parse(text));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, compile_double(expr, names));
  const size_t count = std::min(xs.size(), ws.size());
  std::optional<sym::CompiledF64> f = sym::CompiledF64::of(fn);
  std::vector<double> products;
  products.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (!f) return PyErr::type("object is not callable");
    // A node the procedure evaluated in big floats but doubles cannot (1/x
    // beyond the double range) leaves nothing to judge with.
    Result<double> v = (*f)(xs[i]);
    if (!v.ok()) return v.err().kind == ErrKind::Value ? hw::err_unverified() : std::move(v).err();
    KO_CHECK(py_work_tick());  // w * f(x)
    products.push_back(ws[i] * *v);
  }
  // Doubles that overflow on the way judge nothing either.
  const double total = fsum_doubles(products);
  if (!std::isfinite(total)) return hw::err_unverified();
  double size = 0;
  for (double p : products) size += std::fabs(p);
  return WeightedSum{total, size};
}

}  // namespace ko::calculus::numerical
