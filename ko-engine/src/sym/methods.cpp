// Methods of Expr and Poly values, reached by name from the runtime's method
// dispatch.
#include <limits>
#include <string>
#include <vector>

#include "py/sym_bridge.h"
#include "sym/coeffs.h"
#include "sym/integrate.h"
#include "sym/real_roots.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko {

namespace {

using sym::Expr;
using sym::Poly;

// The receiver followed by the method's arguments.
std::vector<PyObj> with_receiver(const PyObj& obj, PyArgs args) {
  std::vector<PyObj> all;
  all.reserve(args.size() + 1);
  all.push_back(obj);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

PyResult expr_subs(const Expr& e, PyArgs args) {
  std::vector<sym::SubsPair> pairs;
  if (args.empty()) return PyErr::type(".subs() missing an argument");
  if (args.size() == 1) {
    if (!args[0].is(Kind::Dict)) return sym::err_type("subs() arguments");
    KO_TRY(pairs, sym::subs_pairs_from_args(dict_items_of(args[0])));
  } else {
    KO_TRY(std::string name, sym::variable_name_of(args[0]));
    KO_TRY(Expr value, sym::sym_from_value(args[1]));
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return sym::value_from_sym(sym::sym_subs(e, pairs));
}

PyResult expr_is_polynomial(const Expr& e, PyArgs args) {
  std::vector<std::string> names;
  if (!args.empty()) {
    KO_TRY(names, sym::variable_names_from_args(args));
  } else {
    sym::sym_free_symbols(e, names);
  }
  for (const std::string& n : names)
    if (!sym::sym_coeffs(e, n)) return PyObj::boolean(false);
  return PyObj::boolean(true);
}

PyResult expr_method(const PyObj& obj, std::string_view name, PyArgs args) {
  const Expr& e = sym::expr_of(obj);
  if (name == "has") {
    for (const PyObj& a : args)
      if (a.is(Kind::Expr) && sym::sym_has(e, sym::expr_of(a))) return PyObj::boolean(true);
    return PyObj::boolean(false);
  }
  if (name == "subs") return expr_subs(e, args);
  if (name == "diff") {
    std::vector<PyObj> all = with_receiver(obj, args);
    return call_sympy("diff", all);
  }
  if (name == "evalf") return call_sympy("N", PyArgs(&obj, 1));
  if (name == "expand") {
    KO_TRY(Expr x, sym::sym_expand(e));
    return sym::value_from_sym(std::move(x));
  }
  if (name == "as_expr") return obj;
  if (name == "integrate") return sym::sympy_integrate(e, args);
  if (name == "is_polynomial") return expr_is_polynomial(e, args);
  return PyErr::unsupported("expression method ." + std::string(name));
}

PyResult poly_eval(const Poly& p, PyArgs args) {
  if (args.empty()) return PyErr::type("eval() needs a point");
  const PyObj& x = args[0];
  if (!x.is(Kind::Float)) {
    auto e = sym::value_to_sym(x);
    if (e && e->is_rational()) {
      KO_TRY(mpq_class v, sym::poly_eval_exact(p.coeffs, e->rational()));
      return sym::value_from_sym(sym::sym_rational(std::move(v)));
    }
  }
  KO_TRY(double d, py_to_float(x));
  return PyObj::flt(sym::poly_eval_f64(p.coeffs, d));
}

// A polynomial whose coefficients are not all rational answers only these.
PyResult poly_exprs_method(const Poly& p, std::string_view name) {
  if (name == "degree") return PyObj::integer(int64_t(p.exprs.size()) - 1);
  if (name == "as_expr") return sym::value_from_sym(sym::poly_as_expr(p));
  if (name == "all_coeffs") {
    std::vector<Expr> high_first(p.exprs.rbegin(), p.exprs.rend());
    return py_list_new(sym::values_from_sym_list(high_first));
  }
  return PyErr::unsupported("method ." + std::string(name) + " of a polynomial with irrational coefficients");
}

PyResult poly_method(const Poly& p, std::string_view name, PyArgs args) {
  if (p.has_exprs()) return poly_exprs_method(p, name);
  if (name == "diff") return sym::value_from_poly(sym::poly_diff(p));
  if (name == "eval") return poly_eval(p, args);
  if (name == "monic") {
    KO_TRY(Poly m, sym::poly_monic(p));
    return sym::value_from_poly(std::move(m));
  }
  if (name == "degree") {
    if (p.coeffs.empty()) return PyObj::flt(-std::numeric_limits<double>::infinity());
    return PyObj::integer(p.degree());
  }
  if (name == "as_expr") return sym::value_from_sym(sym::poly_as_expr(p));
  if (name == "sqf_part") {
    KO_TRY(Poly part, sym::poly_sqf_part(p));
    return sym::value_from_poly(std::move(part));
  }
  if (name == "sqf_list") {
    KO_TRY(sym::SqfList sqf, sym::poly_sqf_list(p));
    return py_tuple_new({sym::value_from_sym(sym::sym_rational(sqf.coeff)), sym::values_from_sqf_list(sqf)});
  }
  if (name == "integrate") return sym::value_from_poly(sym::poly_integrate(p));
  if (name == "all_coeffs") return py_list_new(sym::values_from_rationals(sym::poly_all_coeffs(p.coeffs)));
  if (name == "count_roots") return sym::poly_method_count_roots(p, args);
  return PyErr::unsupported("polynomial method ." + std::string(name));
}

}  // namespace

PyResult sym_call_method(const PyObj& obj, std::string_view name, PyArgs args) {
  if (obj.is(Kind::Poly)) return poly_method(sym::poly_of(obj), name, args);
  return expr_method(obj, name, args);
}

}  // namespace ko
