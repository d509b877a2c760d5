#include "sym/values.h"

#include <cmath>

#include "sym/coeffs.h"

namespace ko::sym {

PyObj value_from_sym(Expr e) { return PyObj::from_heap(Kind::Expr, new ExprObj(std::move(e))); }
PyObj value_from_poly(Poly p) { return PyObj::from_heap(Kind::Poly, new PolyObj(std::move(p))); }

std::optional<Expr> value_to_sym(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool: return sym_integer(v.as_bool() ? 1L : 0L);
    case Kind::Int: return sym_integer(long(v.as_int()));
    case Kind::BigInt: return sym_integer(bigint_of(v));
    case Kind::Fraction: return sym_rational(fraction_of(v));
    case Kind::Float: {
      if (!std::isfinite(v.as_float())) return std::nullopt;
      auto q = fraction_from_float(v.as_float());
      if (!q) return std::nullopt;
      return sym_rational(std::move(q).value());
    }
    case Kind::Expr: return expr_of(v);
    default: return std::nullopt;
  }
}

PyErr err_not_expression(const PyObj& v) {
  return PyErr::type(std::string("cannot use ") + py_type_name(v) + " as an expression");
}

Result<Expr> sym_from_value(const PyObj& v) {
  if (v.is(Kind::Poly)) return poly_as_expr(poly_of(v));
  if (auto e = value_to_sym(v)) return std::move(*e);
  return err_not_expression(v);
}

Result<std::string> variable_name_of(const PyObj& v) {
  if (v.is(Kind::Str)) return str_of(v);
  if (v.is(Kind::Expr) && expr_of(v).is_symbol()) return expr_of(v).name();
  return PyErr::type("a variable is expected");
}

Result<std::vector<std::string>> variable_names_from_args(PyArgs args) {
  std::vector<std::string> names;
  names.reserve(args.size());
  for (const PyObj& a : args) {
    KO_TRY(std::string n, variable_name_of(a));
    names.push_back(std::move(n));
  }
  return names;
}

Result<std::vector<SubsPair>> subs_pairs_from_args(std::span<const std::pair<PyObj, PyObj>> pairs) {
  std::vector<SubsPair> out;
  out.reserve(pairs.size());
  for (const auto& [k, v] : pairs) {
    KO_TRY(std::string name, variable_name_of(k));
    KO_TRY(Expr e, sym_from_value(v));
    out.emplace_back(std::move(name), std::move(e));
  }
  return out;
}

std::string sym_main_variable(const Expr& e) {
  std::vector<std::string> names;
  sym_free_symbols(e, names);
  return names.empty() ? std::string("x") : std::move(names.front());
}

std::optional<Poly> value_as_poly(std::string_view gen, const PyObj& v) {
  if (v.is(Kind::Poly)) return poly_of(v);
  auto e = value_to_sym(v);
  if (!e) return std::nullopt;
  PolyCoeffs pc = sym_poly_coeffs(*e, gen);
  if (pc.outcome != PolyCoeffs::Outcome::Poly) return std::nullopt;
  return std::move(pc.poly);
}

Result<Poly> poly_coeffs_from_value(const PyObj& v) {
  if (!v.is(Kind::Poly)) return PyErr::type("a polynomial is expected");
  return poly_of(v);
}

std::vector<PyObj> values_from_sym_list(std::span<const Expr> es) {
  std::vector<PyObj> out;
  out.reserve(es.size());
  for (const Expr& e : es) out.push_back(value_from_sym(e));
  return out;
}

std::vector<PyObj> values_from_rationals(std::span<const mpq_class> qs) {
  std::vector<PyObj> out;
  out.reserve(qs.size());
  for (const mpq_class& q : qs) out.push_back(value_from_sym(sym_rational(q)));
  return out;
}

PyObj values_from_sqf_list(const SqfList& sqf) {
  std::vector<PyObj> items;
  items.reserve(sqf.factors.size());
  for (const auto& [factor, k] : sqf.factors)
    items.push_back(py_tuple_new({value_from_poly(factor), PyObj::integer(int64_t(k))}));
  return py_list_new(std::move(items));
}

std::vector<std::string> poly_free_symbols(const Poly& p) {
  std::vector<std::string> names;
  if (p.coeffs.size() >= 2 || p.exprs.size() >= 2) names.push_back(p.gen_name());
  for (const Expr& c : p.exprs) sym_free_symbols(c, names);
  return names;
}

std::string poly_repr(const Poly& p) {
  return "Poly(" + sym_to_str(poly_as_expr(p)) + ", " + p.gen_name() + ", domain='QQ')";
}

bool poly_eq(const Poly& a, const Poly& b) {
  if (a.gen_name() != b.gen_name() || a.coeffs != b.coeffs || a.exprs.size() != b.exprs.size()) return false;
  for (size_t i = 0; i < a.exprs.size(); ++i)
    if (!sym_eq(a.exprs[i], b.exprs[i])) return false;
  return true;
}

PyErr err_type(std::string_view text) { return PyErr::type(std::string(text)); }

}  // namespace ko::sym
