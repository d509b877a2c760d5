// Attributes of Expr and Poly values, and the values of the sympy module.
#include <limits>
#include <string>

#include "py/sym_bridge.h"
#include "sym/eval.h"
#include "sym/values.h"

namespace ko {

namespace {

using sym::Expr;
using sym::ExprKind;

PyObj symbols_list(const std::vector<std::string>& names) {
  std::vector<PyObj> items;
  items.reserve(names.size());
  for (const std::string& n : names) items.push_back(sym_symbol_value(n));
  return py_list_new(std::move(items));
}

// None while a symbol is free; otherwise whether the value in doubles is 0,
// a failed evaluation counting as not zero.
PyObj expr_is_zero(const Expr& e) {
  if (e.is_rational()) return PyObj::boolean(e.is_zero());
  if (!sym::sym_is_constant(e)) return PyObj::none();
  sym::F64Eval r = sym::sym_eval_f64(e, sym::no_symbol_lookup);
  return PyObj::boolean(r.ok() && r.value() == 0.0);
}

PyObj expr_args(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul: return py_tuple_new(sym::values_from_sym_list(e.args()));
    case ExprKind::Pow: return py_tuple_new({sym::value_from_sym(e.base()), sym::value_from_sym(e.exponent())});
    case ExprKind::Func: return py_tuple_new({sym::value_from_sym(e.arg())});
    default: return py_tuple_new({});
  }
}

PyResult expr_attr(const Expr& e, std::string_view name) {
  if (name == "is_number") return PyObj::boolean(sym::sym_is_constant(e));
  if (name == "is_rational" || name == "is_Rational") return PyObj::boolean(e.is_rational());
  if (name == "is_Integer" || name == "is_integer") return PyObj::boolean(e.is_integer());
  if (name == "is_Float") return PyObj::boolean(false);
  if (name == "is_Symbol") return PyObj::boolean(e.is_symbol());
  if (name == "is_Add") return PyObj::boolean(e.is_add());
  if (name == "is_Mul") return PyObj::boolean(e.is_mul());
  if (name == "is_Pow") return PyObj::boolean(e.is_pow());
  if (name == "is_zero") return expr_is_zero(e);
  if (name == "args") return expr_args(e);
  if (name == "base") return sym::value_from_sym(e.is_pow() ? e.base() : e);
  if (name == "exp") return sym::value_from_sym(e.is_pow() ? e.exponent() : sym::sym_one());
  if (name == "free_symbols") {
    std::vector<std::string> names;
    sym::sym_free_symbols(e, names);
    return symbols_list(names);
  }
  if (name == "p" || name == "q") {
    if (!e.is_rational()) return PyErr::type("no attribute " + std::string(name));
    return py_int_from_bigint(name == "p" ? e.rational().get_num() : e.rational().get_den());
  }
  return PyErr::unsupported("expression attribute ." + std::string(name));
}

PyResult poly_attr(const sym::Poly& p, std::string_view name) {
  if (name == "gen") return sym_symbol_value(p.gen_name());
  // A polynomial with expression coefficients has an empty rational list;
  // its coefficients still decide both answers.
  if (name == "is_zero") return PyObj::boolean(p.is_zero());
  if (name == "free_symbols") return symbols_list(sym::poly_free_symbols(p));
  return PyErr::unsupported("polynomial attribute ." + std::string(name));
}

}  // namespace

PyObj sym_symbol_value(std::string_view name) { return sym::value_from_sym(sym::sym_symbol(name)); }

PyResult get_attr(const PyObj& value, std::string_view name) {
  if (value.is(Kind::Expr)) return expr_attr(sym::expr_of(value), name);
  if (value.is(Kind::Poly)) return poly_attr(sym::poly_of(value), name);
  return PyErr::type("'" + std::string(py_type_name(value)) + "' object has no attribute '" + std::string(name) + "'");
}

PyResult sympy_attr(std::string_view name) {
  if (name == "pi") return sym::value_from_sym(sym::sym_pi());
  if (name == "oo") return PyObj::flt(std::numeric_limits<double>::infinity());
  if (name == "zoo") return sym::value_from_sym(sym::sym_zoo());
  if (name == "nan") return sym::value_from_sym(sym::sym_nan());
  if (name == "Sum" || name == "Limit" || name == "Piecewise" || name == "AccumBounds") return PyObj::none();
  return PyErr::unsupported("sympy." + std::string(name));
}

}  // namespace ko
