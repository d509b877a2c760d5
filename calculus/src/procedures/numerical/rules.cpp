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

namespace ko::calculus::numerical {

using namespace steps;

namespace {

constexpr int64_t kMaxSubintervals = 100000;

PyErr err_subinterval_count() {
  return PyErr::value("n must be a whole number of subintervals between 1 and 100000");
}

// range() needs an integer count; a count below 1 gives no iterations.
Result<int64_t> range_count(const PyObj& n) {
  KO_TRY(int64_t count, py_to_i64(n));
  return std::max<int64_t>(count, 0);
}

// Storage for up to `count` items without trusting a huge count.
void reserve_for(std::vector<PyObj>& v, int64_t count) {
  v.reserve(static_cast<size_t>(std::clamp<int64_t>(count, 0, kMaxSubintervals + 1)));
}

// a + (k * h)
PyResult node_at(const PyObj& a, int64_t k, const PyObj& h) {
  KO_TRY(PyObj kh, py_mul(PyObj::integer(k), h));
  return py_add(a, kh);
}

// a + ((k + 0.5) * h)
PyResult midpoint_node_at(const PyObj& a, int64_t k, const PyObj& h) {
  KO_TRY(PyObj shifted, py_add(PyObj::integer(k), PyObj::flt(0.5)));
  KO_TRY(PyObj offset, py_mul(shifted, h));
  return py_add(a, offset);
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

Result<NodesWeights> composite_rule(const PyObj& a, const PyObj& b, const PyObj& n, RuleKind kind) {
  KO_TRY(PyObj span, py_sub(b, a));
  KO_TRY(PyObj h, py_truediv(span, n));
  NodesWeights rule;
  if (kind == RuleKind::Midpoint) {
    KO_TRY(int64_t count, range_count(n));
    reserve_for(rule.xs, count);
    for (int64_t k = 0; k < count; ++k) {
      KO_TRY(PyObj x, midpoint_node_at(a, k, h));
      rule.xs.push_back(std::move(x));
    }
    rule.ws.assign(rule.xs.size(), h);
    return rule;
  }
  KO_TRY(PyObj n_plus_one, py_add(n, PyObj::integer(1)));
  KO_TRY(int64_t count, range_count(n_plus_one));
  reserve_for(rule.xs, count);
  for (int64_t k = 0; k < count; ++k) {
    KO_TRY(PyObj x, node_at(a, k, h));
    rule.xs.push_back(std::move(x));
  }
  if (kind == RuleKind::Trapezoid) {
    // [h / 2] + [h] * (n - 1) + [h / 2]
    KO_TRY(PyObj end_weight, py_truediv(h, PyObj::integer(2)));
    KO_TRY(PyObj n_minus_one, py_sub(n, PyObj::integer(1)));
    KO_TRY(int64_t inner, range_count(n_minus_one));
    reserve_for(rule.ws, inner + 2);
    rule.ws.push_back(end_weight);
    rule.ws.insert(rule.ws.end(), static_cast<size_t>(inner), h);
    rule.ws.push_back(end_weight);
    return rule;
  }
  // Simpson: (h / 3) * c with c = 1 at both ends, 4 at odd k, 2 at even k.
  KO_TRY(int64_t last, py_to_i64(n));
  reserve_for(rule.ws, count);
  for (int64_t k = 0; k < count; ++k) {
    int64_t c = (k == 0 || k == last) ? 1 : (k % 2 != 0 ? 4 : 2);
    KO_TRY(PyObj third, py_truediv(h, PyObj::integer(3)));
    KO_TRY(PyObj w, py_mul(third, PyObj::integer(c)));
    rule.ws.push_back(std::move(w));
  }
  return rule;
}

Result<std::vector<PyObj>> mp_fsum_at(const PyObj& expr, const std::vector<PyObj>& xs) {
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, hw("calculus:_compile", {expr, names}));
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(20)));
  std::vector<PyObj> values;
  values.reserve(xs.size());
  for (const PyObj& x : xs) {
    KO_TRY(PyObj m, mpf(x));
    if (!fn.is(Kind::Function)) return PyErr::type("object is not callable");
    KO_TRY(PyObj v, call1(fn, m));
    values.push_back(std::move(v));
  }
  return values;
}

PyResult exact_integral_quad(const PyObj& expr, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj ignored, hw("calculus:continuous_on", {expr, x, a, b}));
  (void)ignored;
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, hw("calculus:_compile", {expr, names}));
  return hw("calculus:quad", {fn, a, b});
}

PyResult mp_weighted_sum(const PyObj& text, const std::vector<PyObj>& xs, const std::vector<PyObj>& ws) {
  KO_TRY(PyObj expr, parse(text));
  KO_TRY(PyObj names, names_x());
  KO_TRY(PyObj fn, compile_double(expr, names));
  const size_t count = std::min(xs.size(), ws.size());
  std::vector<PyObj> products;
  products.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (!fn.is(Kind::Function)) return PyErr::type("object is not callable");
    // A node the procedure evaluated in big floats but doubles cannot (1/x
    // beyond the double range) leaves nothing to judge with.
    PyResult v = call1(fn, xs[i]);
    if (!v.ok()) return v.err().kind == ErrKind::Value ? hw::err_unverified() : std::move(v).err();
    KO_TRY(PyObj product, py_mul(ws[i], *v));
    products.push_back(std::move(product));
  }
  KO_TRY(PyObj sum, py_fsum(py_list_new(std::move(products))));
  // Doubles that overflow on the way judge nothing either.
  KO_TRY(double total, py_to_float(sum));
  if (!std::isfinite(total)) return hw::err_unverified();
  return sum;
}

}  // namespace ko::calculus::numerical
