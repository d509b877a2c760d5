#include "procedures/poly_helpers.h"

#include <cmath>

#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "sym/coeffs.h"
#include "sym/real_roots.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The sign of fp at an exact rational point, as the Int -1, 0 or 1.
PyResult sign_at(const PyObj& fp, const mpq_class& s) {
  KO_TRY(PyObj point, sym_value_from_rational(s));
  KO_TRY(PyObj v, method(fp, "eval", {std::move(point)}));
  if (auto q = sym_value_as_rational(v)) return PyObj::integer(sgn(*q));
  KO_TRY(PyObj sign, sympy("sign", {std::move(v)}));
  return py_int(sign);
}

// The exact value a root stands for: a rational root as itself, a root
// isolated to double precision as the exact binary value of its double.
Result<mpq_class> root_as_rational(const PyObj& root) {
  KO_TRY(PyObj f, py_float(root));
  if (root.is(Kind::Expr)) {
    if (auto q = sym_value_as_rational(root)) return *q;
  }
  const double d = f.as_float();
  if (!std::isfinite(d)) {
    // The same refusal the exact reading of a non-finite number gives.
    KO_TRY(PyObj unused, exact_rational(f));
    (void)unused;
    return PyErr::value("not a finite number");
  }
  return mpq_class(d);
}

// A distance beyond an outermost root that stays on the far side of it even
// when the root is a double far from 1, whose neighbours are more than 1
// apart (a root r only known to |r| * 2^-53).
mpq_class outer_step(const mpq_class& r) {
  mpq_class m = abs(r);
  return m > 1 ? m : mpq_class(1);
}

}  // namespace

PyResult exact_rational(const PyObj& x) {
  KO_TRY(PyObj f, py_float(x));
  return sympy("Rational", {py_str_new(py_float_repr(f.as_float()))});
}

PyResult eval_n30(const PyObj& x) {
  KO_TRY(PyObj v, sympy("N", {x, PyObj::integer(30)}));
  // An exact value with an imaginary part (log(-1) integrated) has no real answer.
  if (v.is(Kind::Complex)) return PyErr::value("the expression is not real there");
  return require_finite(v, "the result");
}

PyResult exact_float(const PyObj& v) {
  PyResult f = py_float(v);
  if (!f.ok() && f.err().kind != ErrKind::Type && f.err().kind != ErrKind::Overflow) return f;
  return require_finite(f.ok() ? *f : PyObj::flt(NAN), "the result");
}

PyObj float_key_fn() {
  // A root beyond the double range cannot be ordered, nor reported.
  return py_function_new([](PyArgs args) -> PyResult { return exact_float(args.empty() ? PyObj::none() : args[0]); });
}

Status exact_roots_degree_fits(const PyObj& f, const PyObj& g, int64_t derivatives) {
  // Read as calculus:poly_of reads its text, in x alone.
  const PyObj names = py_tuple_new({py_str_new("x")});
  std::vector<sym::Expr> parts;
  for (const PyObj* text : {&f, &g}) {
    if (text->is_none()) continue;
    PyResult e = parse(*text, names);
    if (!e.ok() || !e->is(Kind::Expr)) return {};
    const sym::Expr& x = sym::expr_of(*e);
    std::optional<uint64_t> bound = sym::sym_degree_bound(x, "x");
    if (!bound || *bound > sym::kMaxPolyDegree) return {};
    parts.push_back(x);
  }
  if (parts.empty()) return {};
  const sym::Expr h = parts.size() == 1 ? parts[0] : sym::sym_sub(parts[0], parts[1]);
  std::optional<uint64_t> degree = sym::sym_proven_degree(h, "x");
  if (degree && *degree > sym::kMaxRootDegree + uint64_t(derivatives)) return sym::err_roots_too_large();
  return {};
}

PyResult sorted_real_roots(const PyObj& p) {
  KO_TRY(PyObj roots, sympy("real_roots", {p}));
  KO_TRY(PyObj distinct, py_set_from(roots));
  return py_sorted_key(distinct, float_key_fn(), false);
}

PyResult count_distinct_real_roots(const PyObj& p, const PyObj& lo, const PyObj& hi) {
  KO_TRY(PyObj zero, get_attr(p, "is_zero"));
  if (py_truth(zero)) return PyObj::integer(-1);
  KO_TRY(PyObj e, method(p, "as_expr"));
  KO_TRY(PyObj s, sympy("sqf_part", {std::move(e)}));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj q, sympy("Poly", {std::move(s), std::move(x)}));
  KO_TRY(PyObj degree, method(q, "degree"));
  KO_TRY(bool constant, py_lt(degree, PyObj::integer(1)));
  if (constant) return PyObj::integer(0);
  if (lo.is_none()) return method(q, "count_roots");
  KO_TRY(PyObj a, exact_rational(lo));
  KO_TRY(PyObj b, exact_rational(hi));
  KO_TRY(PyObj n, method(q, "count_roots", {a, b}));
  for (const PyObj* end : {&a, &b}) {
    KO_TRY(PyObj v, method(q, "eval", {*end}));
    if (py_eq(v, PyObj::integer(0))) {
      KO_TRY(n, py_sub(n, PyObj::integer(1)));
    }
  }
  return n;
}

PyResult classify_critical_points(const PyObj& fp, const PyObj& roots) {
  KO_TRY(std::vector<PyObj> items, py_iterate(roots));
  if (items.empty()) return PyErr::index();
  std::vector<mpq_class> rs;
  rs.reserve(items.size());
  for (const PyObj& r : items) {
    KO_TRY(mpq_class q, root_as_rational(r));
    rs.push_back(std::move(q));
  }
  // The samples are exact, so a root beyond 2^53 is not mistaken for its
  // neighbour: sample k lies strictly between root k-1 and root k.
  std::vector<int64_t> signs;
  signs.reserve(rs.size() + 1);
  auto sample_sign = [&](const mpq_class& s) -> Status {
    KO_TRY(PyObj sign, sign_at(fp, s));
    signs.push_back(sign.as_int());
    return {};
  };
  KO_CHECK(sample_sign(rs.front() - outer_step(rs.front())));
  for (size_t k = 1; k < rs.size(); ++k) {
    mpq_class mid = (rs[k - 1] + rs[k]) / 2;
    KO_CHECK(sample_sign(mid));
  }
  KO_CHECK(sample_sign(rs.back() + outer_step(rs.back())));
  std::vector<PyObj> pairs;
  pairs.reserve(rs.size());
  for (size_t k = 0; k < rs.size(); ++k)
    pairs.push_back(py_tuple_new({PyObj::integer(signs[k]), PyObj::integer(signs[k + 1])}));
  return py_list_new(std::move(pairs));
}

PyResult poly_value_at(const PyObj& p, const PyObj& x) {
  KO_TRY(PyObj point, exact_rational(x));
  KO_TRY(PyObj v, method(p, "eval", {std::move(point)}));
  // An exact rational value has no double only when it is beyond the range.
  PyResult f = py_float(v);
  if (!f.ok()) return PyErr::value("the result is not finite");
  return f;
}

PyResult poly_derivative(const PyObj& p) {
  KO_TRY(PyObj x, sym_x());
  return method(p, "diff", {std::move(x)});
}

PyResult poly_root_residual(const PyObj& p, const PyObj& x) {
  // Exact rationals throughout: coefficients and roots far beyond the double
  // range (12345678901234567890^64) still give a ratio of at most about 1.
  KO_TRY(PyObj coeffs, method(p, "all_coeffs"));
  KO_TRY(std::vector<PyObj> cs, py_iterate(coeffs));
  const int64_t n = int64_t(cs.size()) - 1;
  // x is a reported root, a number: abs() of anything else fails first.
  KO_CHECK(py_abs(x));
  KO_TRY(PyObj point, exact_rational(x));
  KO_TRY(PyObj ax, sympy("Abs", {point}));
  const PyObj candidates[] = {PyObj::integer(1), ax};
  KO_TRY(PyObj m, py_min_max(candidates, true));
  PyObj S = PyObj::integer(0);
  for (int64_t i = 0; i <= n; ++i) {
    KO_TRY(PyObj ac, sympy("Abs", {cs[size_t(i)]}));
    KO_TRY(PyObj w, py_pow(m, PyObj::integer(n - i)));
    KO_TRY(PyObj term, py_mul(ac, w));
    KO_TRY(S, py_add(S, term));
  }
  if (!py_truth(S)) S = PyObj::integer(1);
  KO_TRY(PyObj v, method(p, "eval", {std::move(point)}));
  KO_TRY(PyObj av, sympy("Abs", {v}));
  KO_TRY(PyObj ratio, py_truediv(av, S));
  KO_TRY(PyObj q, py_float(ratio));
  KO_TRY(PyObj r, py_sub(q, PyObj::flt(1e-12)));
  const PyObj pair[] = {PyObj::flt(0.0), r};
  return py_min_max(pair, true);
}

}  // namespace ko::calculus
