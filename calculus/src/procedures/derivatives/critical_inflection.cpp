// Critical points of a polynomial classified by the first derivative test,
// and its inflection points: exact real roots of f' and f'', with the sign of
// the derivative decided exactly on each side of every root.
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/helpers.h"
#include "procedures/poly_helpers.h"
#include "procedures/rounded_roots.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "sym/values.h"

namespace ko::calculus {

using namespace steps;

namespace {

Result<bool> degree_below(const PyObj& P, int64_t bound) {
  KO_TRY(PyObj degree, method(P, "degree"));
  return py_lt(degree, PyObj::integer(bound));
}

// The (left, right) sign pairs of fp around each root; empty for no roots.
PyResult sign_pairs(const PyObj& fp, const PyObj& roots) {
  if (!py_truth(roots)) return py_list_new({});
  return classify_critical_points(fp, roots);
}

Result<std::pair<int64_t, int64_t>> unpack_signs(const PyObj& pair) {
  KO_TRY(std::vector<PyObj> two, py_iterate(pair));
  if (two.size() != 2) return PyErr::value("unpack");
  KO_TRY(int64_t left, py_to_i64(two[0]));
  KO_TRY(int64_t right, py_to_i64(two[1]));
  return std::pair{left, right};
}

enum class Turn { Max, Min, Neither };

Turn turn_of(int64_t left, int64_t right) {
  if (0 < left && right < 0) return Turn::Max;
  if (left < 0 && 0 < right) return Turn::Min;
  return Turn::Neither;
}

// Whether `values` is in ascending order (sorted() of it equals it).
Result<bool> is_ascending(const PyObj& values) {
  KO_TRY(PyObj sorted, py_sorted(values));
  return py_eq(sorted, values);
}

Result<size_t> length_of(const PyObj& v) {
  KO_TRY(PyObj n, py_len(v));
  return size_t(n.as_int());
}

// The points f''s signs are read about in the check: the critical points
// as reported, unless two of them are one double (1 and 1 + 10^-20, typed
// into f's coefficients), where f' does not change sign between the two
// doubles' sides and only the exact roots tell its sides apart.
PyResult sign_points(const PyObj& fp, const PyObj& reported) {
  const std::vector<PyObj>& cs = items_of(reported);
  for (size_t i = 1; i < cs.size(); ++i) {
    KO_TRY(double before, output_double(cs[i - 1]));
    KO_TRY(double at, output_double(cs[i]));
    if (before == at) return sorted_real_roots(fp);
  }
  return reported;
}

// 0.0 for each listed point that is a root of p rounded once, else 1.0.
Result<std::vector<PyObj>> rounding_residuals_of(const PyObj& p, const std::vector<PyObj>& points) {
  KO_TRY(sym::Poly poly, sym::poly_coeffs_from_value(p));
  return rounding_residuals(roots_of(std::move(poly)), points);
}

}  // namespace

PyResult critical_points_classify(PyArgs args) {
  KO_TRY(PyObj P, hw("calculus:poly_of", {args[0]}));
  KO_TRY(bool low, degree_below(P, 2));
  if (low) return PyErr::value("needs a polynomial of degree 2 or more (a line has no isolated critical points)");
  KO_TRY(PyObj dP, poly_derivative(P));
  KO_TRY(PyObj roots, sorted_real_roots(dP));
  KO_TRY(PyObj pairs, sign_pairs(dP, roots));
  KO_TRY(std::vector<PyObj> root_list, py_iterate(roots));
  KO_TRY(std::vector<PyObj> pair_list, py_iterate(pairs));
  std::vector<PyObj> maxima, minima, points;
  for (size_t i = 0; i < root_list.size() && i < pair_list.size(); ++i) {
    KO_TRY(auto signs, unpack_signs(pair_list[i]));
    const Turn turn = turn_of(signs.first, signs.second);
    if (turn == Turn::Neither) continue;
    KO_TRY(PyObj v, root_output(root_list[i]));
    (turn == Turn::Max ? maxima : minima).push_back(std::move(v));
  }
  for (const PyObj& r : root_list) {
    KO_TRY(PyObj v, root_output(r));
    points.push_back(std::move(v));
  }
  return dict({{"critical_points", py_list_new(std::move(points))},
               {"local_maxima", py_list_new(std::move(maxima))},
               {"local_minima", py_list_new(std::move(minima))}});
}

PyResult residual_critical_points_classify(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj P, hw("calculus:poly_of", {f}));
  KO_TRY(PyObj dP, poly_derivative(P));
  KO_TRY(PyObj reported, item(outputs, "critical_points"));
  KO_TRY(std::vector<PyObj> cp_items, py_iterate(reported));
  const PyObj cps = py_list_new(std::move(cp_items));
  KO_TRY(PyObj k, count_distinct_real_roots(dP, PyObj::none(), PyObj::none()));
  KO_TRY(size_t n, length_of(cps));
  if (!py_eq(PyObj::integer(int64_t(n)), k)) return PyObj::flt(1.0);
  KO_TRY(bool ascending, is_ascending(cps));
  if (!ascending) return PyObj::flt(1.0);

  KO_TRY(PyObj about, sign_points(dP, cps));
  KO_TRY(PyObj pairs, sign_pairs(dP, about));
  KO_TRY(std::vector<PyObj> pair_list, py_iterate(pairs));
  const std::vector<PyObj>& cs = items_of(cps);
  std::vector<PyObj> mx, mn;
  for (size_t i = 0; i < cs.size() && i < pair_list.size(); ++i) {
    KO_TRY(auto signs, unpack_signs(pair_list[i]));
    const Turn turn = turn_of(signs.first, signs.second);
    if (turn == Turn::Max) mx.push_back(cs[i]);
    else if (turn == Turn::Min) mn.push_back(cs[i]);
  }
  KO_TRY(std::vector<PyObj> residuals, rounding_residuals_of(dP, cs));
  KO_TRY(PyObj maxima, item(outputs, "local_maxima"));
  KO_TRY(PyObj rmax, vector_residual(maxima, py_list_new(std::move(mx)), PyObj::integer(0)));
  residuals.push_back(std::move(rmax));
  KO_TRY(PyObj minima, item(outputs, "local_minima"));
  KO_TRY(PyObj rmin, vector_residual(minima, py_list_new(std::move(mn)), PyObj::integer(0)));
  residuals.push_back(std::move(rmin));
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

namespace {

PyResult second_derivative_of(const PyObj& P) {
  KO_TRY(PyObj d1, poly_derivative(P));
  return poly_derivative(d1);
}

}  // namespace

PyResult inflection_points(PyArgs args) {
  KO_TRY(PyObj P, hw("calculus:poly_of", {args[0]}));
  KO_TRY(bool low, degree_below(P, 2));
  if (low) return PyErr::value("a polynomial of degree < 2 has no concavity changes");
  KO_TRY(PyObj d2, second_derivative_of(P));
  KO_TRY(bool constant, degree_below(d2, 1));
  if (constant) return dict({{"inflection_points", py_list_new({})}});
  KO_TRY(PyObj roots, sorted_real_roots(d2));
  KO_TRY(PyObj pairs, sign_pairs(d2, roots));
  KO_TRY(std::vector<PyObj> root_list, py_iterate(roots));
  KO_TRY(std::vector<PyObj> pair_list, py_iterate(pairs));
  std::vector<PyObj> kept;
  for (size_t i = 0; i < root_list.size() && i < pair_list.size(); ++i) {
    KO_TRY(auto signs, unpack_signs(pair_list[i]));
    if (signs.first * signs.second < 0) {
      KO_TRY(PyObj v, root_output(root_list[i]));
      kept.push_back(std::move(v));
    }
  }
  return dict({{"inflection_points", py_list_new(std::move(kept))}});
}

PyResult residual_inflection_points(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj P, hw("calculus:poly_of", {f}));
  KO_TRY(PyObj d2, second_derivative_of(P));
  KO_TRY(PyObj reported, item(outputs, "inflection_points"));
  KO_TRY(std::vector<PyObj> ip_items, py_iterate(reported));
  const PyObj ips = py_list_new(std::move(ip_items));
  KO_TRY(bool constant, degree_below(d2, 1));
  if (constant) return PyObj::flt(py_truth(ips) ? 1.0 : 0.0);

  // The roots where f'' changes sign are the roots of its square-free
  // factors of odd multiplicity.
  KO_TRY(PyObj d2e, method(d2, "as_expr"));
  KO_TRY(PyObj sl, sympy("sqf_list", {d2e}));
  KO_TRY(PyObj factors, py_getitem(sl, PyObj::integer(1)));
  KO_TRY(std::vector<PyObj> factor_list, py_iterate(factors));
  std::vector<PyObj> odd;
  for (const PyObj& fm : factor_list) {
    KO_TRY(std::vector<PyObj> two, py_iterate(fm));
    if (two.size() != 2) return PyErr::value("unpack");
    KO_TRY(PyObj parity, py_mod(two[1], PyObj::integer(2)));
    if (py_eq(parity, PyObj::integer(1))) odd.push_back(two[0]);
  }
  KO_TRY(PyObj product, sympy("prod", {py_list_new(std::move(odd))}));
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj q, sympy("Poly", {product, x}));
  KO_TRY(PyObj q_degree, method(q, "degree"));
  KO_TRY(bool has_roots, py_le(PyObj::integer(1), q_degree));
  PyObj expected = PyObj::integer(0);
  if (has_roots) {
    KO_TRY(expected, count_distinct_real_roots(q, PyObj::none(), PyObj::none()));
  }
  KO_TRY(size_t n, length_of(ips));
  if (!py_eq(PyObj::integer(int64_t(n)), expected)) return PyObj::flt(1.0);
  KO_TRY(bool ascending, is_ascending(ips));
  if (!ascending) return PyObj::flt(1.0);
  KO_TRY(std::vector<PyObj> residuals, rounding_residuals_of(q, items_of(ips)));
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
