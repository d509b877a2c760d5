// Infinite series of a term a_n: the exact sum from n = k on, checked by a
// numeric summation with a tail estimate; and the ratio test, whose limit is
// checked by the ratio of two terms far out.
#include <cmath>

#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using namespace steps;

constexpr const char* kNoClosedForm = "no closed form was found for this series";

PyObj sym_n() { return sym_symbol_value("n"); }

// A term whose denominator vanishes at an integer n >= k is undefined there;
// the summation engine would only answer complex infinity for it. Terms whose
// denominator is not a polynomial in n are left to the engine.
Status defined_from(const PyObj& term, const PyObj& n, int64_t k) {
  KO_TRY(PyObj parts, sympy("fraction", {term}));
  KO_TRY(PyObj den, py_getitem(parts, PyObj::integer(1)));
  PyResult poly = sympy("Poly", {den, n});
  if (!poly.ok()) return {};
  PyResult roots = sympy("real_roots", {*poly});
  if (!roots.ok()) return {};
  KO_TRY(std::vector<PyObj> items, py_iterate(*roots));
  for (const PyObj& r : items) {
    std::optional<mpq_class> q = r.is(Kind::Expr) ? sym_value_as_rational(r) : std::nullopt;
    if (!q || q->get_den() != 1 || *q < k) continue;
    return PyErr::value("a_n is not defined at n = " + q->get_num().get_str());
  }
  return {};
}

// The term is exactly 0 at n = 10^6 and at n = 10^6 + 1, evaluated in big
// floats (exact values would hold millions of digits for n^n or n!).
Result<bool> vanishes_far_out(const PyObj& term) {
  if (!term.is(Kind::Expr)) return false;
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workprec", PyObj::integer(64)));
  for (long at : {1000000L, 1000001L}) {
    BigFloat value(64);
    if (!series::eval_at_bigfloat(sym::expr_of(term), "n", BigFloat::from_si(at, 64), value) || !value.is_zero())
      return false;
  }
  return true;
}

}  // namespace

PyResult series_sum(PyArgs args) {
  KO_TRY(int64_t k, series::int_in_range(args[1], 0, 1000, "the first index k must be between 0 and 1000"));
  KO_TRY(PyObj term, parse(args[0], names_of({"n"})));
  const PyObj n = sym_n();
  KO_CHECK(defined_from(term, n, k));
  PyObj limits = py_tuple_new({n, PyObj::integer(k), PyObj::flt(INFINITY)});
  KO_TRY(PyObj sum, series::uncovered_as_refusal(sympy("summation", {term, limits}), kNoClosedForm));
  if (series::is_complex_infinity(sum)) return PyErr::value("the series diverges");
  if (series::is_undefined_value(sum)) return PyErr::value(kNoClosedForm);
  KO_TRY(PyObj value, series::value_at_30_digits(sum));
  return dict({{"sum", std::move(value)}});
}

PyResult residual_series_sum(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "sum"));
  KO_TRY(PyObj a, item(inputs, "a"));
  KO_TRY(PyObj k, item(inputs, "k"));
  KO_TRY(PyObj ref, hw("calculus:_nsum", {a, k}));
  return rel_residual(got, ref, 1e-11);
}

PyResult ratio_test(PyArgs args) {
  KO_TRY(PyObj term, parse(args[0], names_of({"n"})));
  const PyObj n = sym_n();
  constexpr const char* kZeroTerm = "a_n must be nonzero for all large n";
  if (py_eq(term, PyObj::integer(0))) return PyErr::value(kZeroTerm);
  // A term that is 0 at integers without being 0 as an expression (0^n):
  // two consecutive zeros far out leave no ratio to take.
  KO_TRY(bool vanishes, vanishes_far_out(term));
  if (vanishes) return PyErr::value(kZeroTerm);
  KO_TRY(PyObj next_n, py_add(n, PyObj::integer(1)));
  KO_TRY(PyObj next, method(term, "subs", {n, next_n}));
  PyResult quotient = py_truediv(next, term);
  if (!quotient.ok() && quotient.err().kind == ErrKind::ZeroDivision) return PyErr::value(kZeroTerm);
  KO_TRY(PyObj q, std::move(quotient));
  KO_TRY(PyObj ratio, sympy("simplify", {q}));
  KO_TRY(PyObj limit, series::uncovered_as_refusal(sympy("limit", {ratio, n, PyObj::flt(INFINITY)}),
                                                   "the limit of |a_(n+1)/a_n| could not be determined"));
  if (series::is_complex_infinity(limit))
    return PyErr::value("|a_(n+1)/a_n| grows without bound (L is infinite), so the series diverges");
  if (series::is_undefined_value(limit)) return PyErr::value("the limit of |a_(n+1)/a_n| does not exist");
  if (py_eq(limit, PyObj::integer(1)) || py_eq(limit, PyObj::integer(-1)))
    return PyErr::value("the ratio test is inconclusive because L = 1");
  KO_TRY(PyObj value, series::value_at_30_digits(limit));
  const double L = std::fabs(value.as_float());
  return dict({{"ratio_limit", PyObj::flt(L)}, {"verdict", py_str_new(L < 1 ? "converges" : "diverges")}});
}

PyResult residual_ratio_test(const PyObj& inputs, const PyObj& outputs) {
  return hw("calculus:_verify_ratio", {inputs, outputs});
}

}  // namespace ko::calculus
