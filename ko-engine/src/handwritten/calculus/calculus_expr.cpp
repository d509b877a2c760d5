// Expression routines of the calculus module: reading text into expressions,
// printing them, turning them into numbers and into function values.
#include <cmath>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "py/containers.h"
#include "py/repr.h"
#include "sym/eval.h"

namespace ko::hw {

Result<std::vector<std::string>> names_from_value(const PyObj& names) {
  KO_TRY(std::vector<PyObj> items, py_iterate(names));
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const PyObj& item : items) {
    KO_TRY(std::string name, variable_from_value(item));
    out.push_back(std::move(name));
  }
  return out;
}

namespace {

Result<std::vector<std::string>> names_or_x(const PyObj* names) {
  if (!names) return std::vector<std::string>{"x"};
  return names_from_value(*names);
}

const PyObj* present_obj(const HwArg& a) { return a.present ? &a.obj : nullptr; }

}  // namespace

Result<sym::Expr> parse_expr_with_names(const PyObj& text, const PyObj* names) {
  if (!text.is(Kind::Str)) return PyErr::value("the expression must be text");
  KO_TRY(std::vector<std::string> list, names_or_x(names));
  return parse_user_expr(str_of(text), list);
}

PyResult parse_with_names(const PyObj& text, const PyObj* names) {
  KO_TRY(sym::Expr e, parse_expr_with_names(text, names));
  return value_from_expr(std::move(e));
}

PyResult finite_float_or_error(double x, std::string_view subject) {
  if (std::isfinite(x)) return PyObj::flt(x);
  std::string m(subject);
  m += " is not finite";
  return PyErr::value(std::move(m));
}

PyErr err_not_defined_there(sym::EvalIssue issue) {
  return PyErr::value(std::string("the expression is not defined there (") + sym::eval_issue_exception_name(issue) +
                      ")");
}

// parse_expr, _parse_expr and _parse_cached: the same parse, nothing kept.
PyResult hw_parse_expr(const HwCall&, HwArgs args) { return parse_with_names(args[0].obj, present_obj(args[1])); }

PyResult hw_fx(const HwCall&, HwArgs args) {
  const PyObj* names = present_obj(args[0]);
  KO_TRY(PyObj parsed, parse_with_names(args[1].obj, names));
  KO_TRY(std::vector<std::string> list, names_or_x(names));
  KO_TRY(sym::Expr e, expr_from_value(parsed));
  KO_TRY(PyObj fn, compile_expr(e, list, true));
  return py_tuple_new({std::move(parsed), std::move(fn)});
}

PyResult hw_number(const HwCall&, HwArgs args) {
  const PyObj& v = args[0].obj;
  if (v.is(Kind::Int) || v.is(Kind::BigInt) || v.is(Kind::Float)) {
    KO_TRY(double d, py_to_float(v));
    return PyObj::flt(d);
  }
  std::string text = py_str(v);
  KO_TRY(sym::Expr e, parse_user_expr(text, {}));
  sym::F64Eval r = sym::sym_eval_f64(e, sym::no_symbol_lookup);
  if (!r.ok() || !std::isfinite(r.value())) return PyErr::value(quote_naming_code_points(text) + " is not a finite real number");
  return PyObj::flt(r.value());
}

PyResult hw_show(const HwCall&, HwArgs args) {
  std::string printed = sym::sym_to_str(args[0].expr);
  std::string out;
  out.reserve(printed.size());
  for (size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] == '*' && i + 1 < printed.size() && printed[i + 1] == '*') {
      out += '^';
      ++i;
    } else {
      out += printed[i];
    }
  }
  return py_str_new(std::move(out));
}

PyResult hw_compile(const HwCall&, HwArgs args) { return compile_expr(args[0].expr, args[1].names, args[2].flag); }

}  // namespace ko::hw
