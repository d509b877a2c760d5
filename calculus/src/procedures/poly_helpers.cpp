#include "procedures/poly_helpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/rounded_roots.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/poly.h"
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

// The exact value a root stands for: a rational root as itself (one beyond
// the doubles too), a root isolated to double precision as the exact binary
// value of its double.
Result<mpq_class> root_as_rational(const PyObj& root) {
  if (root.is(Kind::Expr)) {
    if (auto q = sym_value_as_rational(root)) return *q;
  }
  KO_TRY(PyObj f, py_float(root));
  const double d = f.as_float();
  if (!std::isfinite(d)) {
    // The same refusal the exact reading of a non-finite number gives.
    KO_TRY(PyObj unused, exact_rational(f));
    (void)unused;
    return PyErr::value("not a finite number");
  }
  return fraction_from_float(d);
}

// A distance beyond an outermost root that stays on the far side of it even
// when the root is a double far from 1, whose neighbours are more than 1
// apart (a root r only known to |r| * 2^-53).
mpq_class outer_step(const mpq_class& r) {
  mpq_class m = abs(r);
  return m > 1 ? m : mpq_class(1);
}

// A root with the exact rational it is sorted by.
struct KeyedRoot {
  mpq_class key;
  PyObj value;
};

// A rational root as itself; an irrational one as its nearest double where
// that is a normal double (sorted by its exact binary value), otherwise (past
// the largest double, or below the smallest normal one, where a double keeps
// nothing or only some digits) as the exact rational rounded_root narrows it
// to, whose nearest double is the root's.
Result<KeyedRoot> keyed_root(sym::RealRoot r, sym::QSpan cs) {
  if (r.exact) return KeyedRoot{r.value(), sym::value_from_sym(sym::sym_rational(r.value()))};
  KO_TRY(mpq_class near, rounded_root(r, cs));
  const double d = rational_to_double(near);
  if (std::isfinite(d) && std::fabs(d) >= DBL_MIN) {
    KO_TRY(mpq_class exact, fraction_from_float(d));
    return KeyedRoot{std::move(exact), PyObj::flt(d)};
  }
  return KeyedRoot{near, sym::value_from_sym(sym::sym_rational(near))};
}

}  // namespace

PyResult exact_rational(const PyObj& x) {
  if (const mpq_class* typed = typed_rational_of(x)) return sym_value_from_rational(*typed);
  KO_TRY(PyObj f, py_float(x));
  return sympy("Rational", {py_str_new(py_float_repr(f.as_float()))});
}

Result<mpq_class> exact_rational_q(const PyObj& x) {
  KO_TRY(PyObj q, exact_rational(x));
  std::optional<mpq_class> r = sym_value_as_rational(q);
  if (!r) return PyErr::value("not a finite number");
  return std::move(*r);
}

bool is_a_double(const mpq_class& q) {
  // mpq_get_d truncates, so a rational between two doubles never compares
  // equal to the one it gives.
  Result<mpq_class> back = fraction_from_float(q.get_d());
  return back.ok() && *back == q;
}

PyResult moved_onto_unit(const PyObj& e, const PyObj& var, const mpq_class& lo, const mpq_class& hi) {
  KO_TRY(PyObj start, sym_value_from_rational(lo));
  KO_TRY(PyObj width, sym_value_from_rational(hi - lo));
  KO_TRY(PyObj stretched, py_mul(width, var));
  KO_TRY(PyObj moved, py_add(start, stretched));
  return method(e, "subs", {var, moved});
}

Result<std::pair<PyObj, PyObj>> halves_about_middle(const PyObj& e, const PyObj& var, const mpq_class& lo,
                                                    const mpq_class& hi) {
  KO_TRY(PyObj middle, sym_value_from_rational((lo + hi) / 2));
  KO_TRY(PyObj half, sym_value_from_rational((hi - lo) / 2));
  KO_TRY(PyObj step, py_mul(half, var));
  KO_TRY(PyObj right, py_add(middle, step));
  KO_TRY(PyObj left, py_sub(middle, step));
  KO_TRY(PyObj at_right, method(e, "subs", {var, right}));
  KO_TRY(PyObj at_left, method(e, "subs", {var, left}));
  return std::make_pair(std::move(at_right), std::move(at_left));
}

PyResult folded_about_middle(const PyObj& e, const PyObj& var, const mpq_class& lo, const mpq_class& hi) {
  KO_TRY(auto halves, halves_about_middle(e, var, lo, hi));
  return py_add(halves.first, halves.second);
}

bool is_exact_zero(const PyObj& v) {
  std::optional<mpq_class> q = sym_value_as_rational(v);
  return q && sgn(*q) == 0;
}

PyResult times_rational(const PyObj& v, const mpq_class& q) {
  constexpr mpfr_prec_t kBits = 192;
  std::optional<BigFloat> x = to_bigfloat(v);
  if (!x) return PyErr::type("a number is required");
  BigFloat product(kBits), factor(kBits);
  mpfr_set_q(factor.get(), q.get_mpq_t(), MPFR_RNDN);
  mpfr_mul(product.get(), x->get(), factor.get(), MPFR_RNDN);
  return output_value(product);
}

PyResult eval_n30(const PyObj& x) {
  KO_TRY(PyObj v, sympy("N", {x, PyObj::integer(30)}));
  // An exact value with an imaginary part (log(-1) integrated) has no real answer.
  if (v.is(Kind::Complex)) return PyErr::value("the expression is not real there");
  return require_finite(v, "the result");
}

PyResult exact_float(const PyObj& v) {
  PyResult f = py_float(v);
  if (!f.ok() && f.err().kind == ErrKind::Overflow) return err_too_large();
  if (!f.ok() && f.err().kind != ErrKind::Type) return f;
  if (f.ok() && std::isinf(f->as_float())) return err_too_large();
  return require_finite(f.ok() ? *f : PyObj::flt(NAN), "the result");
}

PyResult n30_output(const PyObj& v) { return exact_output(eval_n30(v), v); }

PyResult root_output(const PyObj& root) {
  if (root.is(Kind::Float)) return root;
  std::optional<mpq_class> q = sym_value_as_rational(root);
  if (!q) return n30_output(root);
  return rational_output(*q);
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
  KO_TRY(sym::Poly poly, sym::poly_coeffs_from_value(p));
  if (poly.has_exprs()) return PyErr::unsupported("real_roots of a polynomial with irrational coefficients");
  KO_TRY(const sym::SqfList sqf, sym::poly_sqf_list(poly));
  std::vector<KeyedRoot> roots;
  for (const auto& [factor, multiplicity] : sqf.factors) {
    KO_TRY(std::vector<sym::RealRoot> isolated, sym::isolate_real_roots(factor));
    for (sym::RealRoot& r : isolated) {
      KO_TRY(KeyedRoot keyed, keyed_root(std::move(r), factor.coeffs));
      roots.push_back(std::move(keyed));
    }
  }
  // The factors' roots are distinct; two that one double writes are shown once.
  std::stable_sort(roots.begin(), roots.end(), [](const KeyedRoot& a, const KeyedRoot& b) { return a.key < b.key; });
  std::vector<PyObj> out;
  for (KeyedRoot& r : roots)
    if (out.empty() || !py_eq(out.back(), r.value)) out.push_back(std::move(r.value));
  return py_list_new(std::move(out));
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
  return exact_float(v);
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
