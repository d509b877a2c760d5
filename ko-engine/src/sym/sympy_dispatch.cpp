// call_sympy: the sympy-named functions reached by their name text.
//
// Each function reads its positional arguments, converts them to
// expressions, polynomials or plain values, hands the work to the layer that
// owns it and wraps the answer back into a runtime value.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mp/mpf.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/unicode.h"
#include "sym/coeffs.h"
#include "sym/diff.h"
#include "sym/eval.h"
#include "sym/integrate.h"
#include "sym/limits_hook.h"
#include "sym/ratfunc.h"
#include "sym/read/parse_expr.h"
#include "sym/real_roots.h"
#include "sym/values.h"

namespace ko {

namespace {

using sym::Expr;
using sym::FuncKind;
using sym::Poly;

// Every handler receives at least one argument.
using Handler = PyResult (*)(std::string_view name, PyArgs args);

PyResult expr_result(Expr e) { return sym::value_from_sym(std::move(e)); }

// ---- Numbers ---------------------------------------------------------------

PyResult f_N(std::string_view, PyArgs args) {
  const PyObj& x = args[0];
  if (x.is(Kind::Int) || x.is(Kind::Float)) {
    KO_TRY(double d, py_to_float(x));
    return PyObj::flt(d);
  }
  KO_TRY(Expr e, sym::sym_from_value(x));
  sym::F64Eval r = sym::sym_eval_f64(e, sym::no_symbol_lookup);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (r.ok()) return PyObj::flt(r.value());
  if (r.issue() == sym::EvalIssue::NotReal) return PyObj::complex(nan, nan);
  return PyObj::flt(nan);
}

PyResult f_sympify(std::string_view, PyArgs args) {
  const PyObj& x = args[0];
  if (x.is(Kind::Str)) {
    static const std::string kNames[] = {"x", "y", "z", "t"};
    KO_TRY(Expr e, sym::parse_expr(str_of(x), kNames));
    return expr_result(std::move(e));
  }
  if (x.is(Kind::Poly)) return x;
  KO_TRY(Expr e, sym::sym_from_value(x));
  return expr_result(std::move(e));
}

int64_t saturating_i64(double d) {
  if (std::isnan(d)) return 0;
  const double t = std::trunc(d);
  if (t >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

PyResult f_Integer(std::string_view, PyArgs args) {
  const PyObj& x = args[0];
  if (x.is(Kind::Float)) return expr_result(sym::sym_integer(long(saturating_i64(x.as_float()))));
  KO_TRY(Expr e, sym::sym_from_value(x));
  return expr_result(std::move(e));
}

PyResult f_Rational(std::string_view, PyArgs args) {
  if (args.size() == 1) {
    if (args[0].is(Kind::Str)) {
      KO_TRY(mpq_class q, fraction_from_str(unicode::trim_white_space(str_of(args[0]))));
      return expr_result(sym::sym_rational(std::move(q)));
    }
    auto e = sym::value_to_sym(args[0]);
    if (!e || !e->is_rational()) return PyErr::type("Rational() of this value");
    return expr_result(std::move(*e));
  }
  auto p = sym::value_to_sym(args[0]);
  auto q = sym::value_to_sym(args[1]);
  if (!p || !q || !p->is_rational() || !q->is_rational()) return PyErr::type("Rational() of these values");
  if (q->is_zero()) return expr_result(sym::sym_zoo());
  return expr_result(sym::sym_rational(mpq_class(p->rational() / q->rational())));
}

// A finite Float is the number typed for it, or read through its shortest
// decimal text (0.1 gives 1/10): the reading a caller of nsimplify expects
// of a typed decimal.
PyResult f_nsimplify(std::string_view, PyArgs args) {
  const PyObj& x = args[0];
  if (x.is(Kind::Float)) {
    auto q = written_number_of(x);
    if (!q) return PyErr::value("not a finite number");
    return expr_result(sym::sym_rational(std::move(*q)));
  }
  auto e = sym::value_to_sym(x);
  if (!e) return PyErr::unsupported("nsimplify");
  return expr_result(std::move(*e));
}

PyResult f_sign(std::string_view, PyArgs args) {
  auto e = sym::value_to_sym(args[0]);
  if (!e) return PyErr::type("sign() of this value");
  int s = 0;
  if (e->is_rational()) {
    s = sgn(e->rational());
  } else {
    sym::F64Eval r = sym::sym_eval_f64(*e, sym::no_symbol_lookup);
    if (!r.ok()) return PyErr::unsupported("sign");
    s = r.value() > 0 ? 1 : r.value() < 0 ? -1 : 0;
  }
  return expr_result(sym::sym_integer(long(s)));
}

PyResult f_function(std::string_view name, PyArgs args) {
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  if (name == "sqrt") return expr_result(sym::sym_sqrt(std::move(e)));
  return expr_result(sym::sym_apply_func(*sym::func_kind_from_name(name), std::move(e)));
}

// ---- Forms of an expression ------------------------------------------------

PyResult f_prod(std::string_view, PyArgs args) {
  KO_TRY(std::vector<PyObj> items, py_iterate(args[0]));
  PyObj acc = sym::value_from_sym(sym::sym_one());
  for (const PyObj& item : items) {
    KO_TRY(acc, py_mul(acc, item));
  }
  return acc;
}

PyResult f_canonical(std::string_view, PyArgs args) {
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  return expr_result(std::move(e));
}

PyResult f_expand(std::string_view, PyArgs args) {
  if (args[0].is(Kind::Poly)) return args[0];
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  KO_TRY(Expr x, sym::sym_expand(e));
  return expr_result(std::move(x));
}

PyResult f_fraction(std::string_view, PyArgs args) {
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  std::vector<std::string> free;
  sym::sym_free_symbols(e, free);
  if (free.size() <= 1) {
    const std::string v = free.empty() ? std::string("x") : free.front();
    if (auto rf = sym::sym_as_rational_function(e, v))
      return py_tuple_new({sym::value_from_sym(sym::poly_as_expr(rf->num)), sym::value_from_sym(sym::poly_as_expr(rf->den))});
  }
  return py_tuple_new({sym::value_from_sym(std::move(e)), sym::value_from_sym(sym::sym_one())});
}

PyResult f_make_args(std::string_view name, PyArgs args) {
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  const bool split = name[0] == 'A' ? e.is_add() : e.is_mul();
  if (split) return py_tuple_new(sym::values_from_sym_list(e.args()));
  return py_tuple_new({sym::value_from_sym(std::move(e))});
}

// ---- Calculus ----------------------------------------------------------------

PyResult f_diff(std::string_view, PyArgs args) {
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  if (args.size() < 2) return PyErr::type("diff() needs a variable");
  for (size_t i = 1; i < args.size(); ++i) {
    KO_TRY(std::string var, sym::variable_name_of(args[i]));
    uint64_t times = 1;
    if (i + 1 < args.size() && (args[i + 1].is(Kind::Int) || args[i + 1].is(Kind::Float))) {
      KO_TRY(double d, py_to_float(args[i + 1]));
      times = u64_from_double(d);
      ++i;
    }
    KO_TRY(e, sym::sym_diff_n(e, var, times));
  }
  return expr_result(std::move(e));
}

PyResult f_integrate(std::string_view, PyArgs args) {
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  return sym::sympy_integrate(e, args.subspan(1));
}

PyResult f_limit(std::string_view, PyArgs args) {
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  if (args.size() < 2) return PyErr::type("limit() needs a variable");
  KO_TRY(std::string var, sym::variable_name_of(args[1]));
  if (args.size() < 3) return PyErr::type("limit() needs a point");
  std::string dir = "+";
  if (args.size() > 3) {
    if (!args[3].is(Kind::Str)) return PyErr::type("limit() direction");
    dir = str_of(args[3]);
  }
  return sym::sympy_limit(e, var, args[2], dir);
}

PyResult f_summation(std::string_view, PyArgs args) {
  KO_TRY(Expr term, sym::sym_from_value(args[0]));
  if (args.size() < 2) return sym::err_summation_missing_limits();
  KO_TRY(std::vector<PyObj> limits, py_iterate(args[1]));
  const bool to_infinity = limits.size() == 3 && limits[2].is(Kind::Float) && std::isinf(limits[2].as_float()) &&
                           limits[2].as_float() > 0;
  if (!to_infinity) return PyErr::unsupported("summation other than up to infinity");
  KO_TRY(std::string var, sym::variable_name_of(limits[0]));
  if (!limits[1].is(Kind::Int)) return PyErr::unsupported("summation from a start that is not an int");
  return sym::sympy_summation(term, var, limits[1].as_int());
}

// ---- Polynomials ---------------------------------------------------------------

PyResult f_Poly(std::string_view, PyArgs args) {
  if (args.size() < 2) return PyErr::unsupported("Poly without a generator");
  KO_TRY(std::string gen, sym::variable_name_of(args[1]));
  if (args[0].is(Kind::Poly)) {
    // The coefficients are kept and read in the new generator, expression
    // coefficients included (dropping them would leave the zero polynomial).
    Poly p = sym::poly_of(args[0]);
    p.gen = sym::poly_gen(gen);
    sym::strip_coeffs(p.coeffs);
    while (!p.exprs.empty() && p.exprs.back().is_zero()) p.exprs.pop_back();
    return sym::value_from_poly(std::move(p));
  }
  KO_TRY(Expr e, sym::sym_from_value(args[0]));
  sym::PolyCoeffs pc = sym::sym_poly_coeffs(e, gen);
  switch (pc.outcome) {
    case sym::PolyCoeffs::Outcome::Poly: return sym::value_from_poly(std::move(pc.poly));
    case sym::PolyCoeffs::Outcome::NotRational: {
      Poly p{{}, sym::poly_gen(gen), std::move(pc.exprs)};
      while (!p.exprs.empty() && p.exprs.back().is_zero()) p.exprs.pop_back();
      return sym::value_from_poly(std::move(p));
    }
    case sym::PolyCoeffs::Outcome::TooLarge: return sym::err_poly_too_large();
    case sym::PolyCoeffs::Outcome::NotPolynomial: break;
  }
  return PyErr::other("PolynomialError");
}

// The argument as a polynomial with rational coefficients in its main
// variable, or Unsupported "{name} of a non-polynomial".
Result<Poly> main_variable_poly(std::string_view name, const PyObj& x) {
  KO_TRY(Expr e, sym::sym_from_value(x));
  sym::PolyCoeffs pc = sym::sym_poly_coeffs(e, sym::sym_main_variable(e));
  if (pc.outcome == sym::PolyCoeffs::Outcome::TooLarge) return sym::err_poly_too_large();
  if (pc.outcome != sym::PolyCoeffs::Outcome::Poly)
    return PyErr::unsupported(std::string(name) + " of a non-polynomial");
  return std::move(pc.poly);
}

PyResult f_sqf_part(std::string_view name, PyArgs args) {
  KO_TRY(Poly p, main_variable_poly(name, args[0]));
  KO_TRY(Poly part, sym::poly_sqf_part(p));
  return expr_result(sym::poly_as_expr(part));
}

PyResult f_sqf_list(std::string_view name, PyArgs args) {
  KO_TRY(Poly p, main_variable_poly(name, args[0]));
  KO_TRY(sym::SqfList sqf, sym::poly_sqf_list(p));
  std::vector<PyObj> factors;
  factors.reserve(sqf.factors.size());
  for (const auto& [f, k] : sqf.factors)
    factors.push_back(py_tuple_new({sym::value_from_sym(sym::poly_as_expr(f)), PyObj::integer(int64_t(k))}));
  return py_tuple_new({sym::value_from_sym(sym::sym_rational(sqf.coeff)), py_list_new(std::move(factors))});
}

// IEEE total order of doubles as a signed integer key (-0.0 before +0.0).
int64_t total_order_key(double d) {
  int64_t i;
  std::memcpy(&i, &d, sizeof i);
  return i < 0 ? i ^ std::numeric_limits<int64_t>::max() : i;
}

PyResult f_real_roots(std::string_view, PyArgs args) {
  KO_TRY(Poly p, sym::poly_coeffs_from_value(args[0]));
  // Its rational list is empty; reading that as the zero polynomial would
  // report no roots at all.
  if (p.has_exprs()) return PyErr::unsupported("real_roots of a polynomial with irrational coefficients");
  std::vector<std::pair<int64_t, PyObj>> keyed;
  KO_TRY(const sym::SqfList sqf, sym::poly_sqf_list(p));
  for (const auto& [factor, k] : sqf.factors) {
    KO_TRY(std::vector<sym::RealRoot> roots, sym::isolate_real_roots(factor));
    for (const sym::RealRoot& r : roots) {
      double d;
      PyObj v;
      if (r.exact) {
        d = rational_to_double(r.value());
        v = sym::value_from_sym(sym::sym_rational(r.value()));
      } else {
        KO_TRY(d, sym::real_root_to_f64(r, factor.coeffs));
        v = PyObj::flt(d);
      }
      for (uint32_t j = 0; j < k; ++j) keyed.emplace_back(total_order_key(d), v);
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PyObj> out;
  out.reserve(keyed.size());
  for (auto& kv : keyed) out.push_back(std::move(kv.second));
  return py_list_new(std::move(out));
}

// ---- The table -------------------------------------------------------------------

struct Entry {
  std::string_view name;
  Handler fn;
};

constexpr std::array<Entry, 39> kTable = {{
    {"N", f_N},
    {"S", f_sympify},
    {"Abs", f_function},
    {"sin", f_function},
    {"cos", f_function},
    {"tan", f_function},
    {"sec", f_function},
    {"csc", f_function},
    {"cot", f_function},
    {"exp", f_function},
    {"log", f_function},
    {"sqrt", f_function},
    {"asin", f_function},
    {"acos", f_function},
    {"atan", f_function},
    {"sinh", f_function},
    {"cosh", f_function},
    {"tanh", f_function},
    {"diff", f_diff},
    {"Poly", f_Poly},
    {"sign", f_sign},
    {"prod", f_prod},
    {"limit", f_limit},
    {"expand", f_expand},
    {"cancel", f_canonical},
    {"Integer", f_Integer},
    {"sympify", f_sympify},
    {"Rational", f_Rational},
    {"together", f_canonical},
    {"fraction", f_fraction},
    {"simplify", f_canonical},
    {"sqf_part", f_sqf_part},
    {"sqf_list", f_sqf_list},
    {"summation", f_summation},
    {"nsimplify", f_nsimplify},
    {"integrate", f_integrate},
    {"real_roots", f_real_roots},
    {"Add.make_args", f_make_args},
    {"Mul.make_args", f_make_args},
}};

}  // namespace

PyResult call_sympy(std::string_view name, PyArgs args) {
  for (const Entry& e : kTable) {
    if (e.name != name) continue;
    if (args.empty()) return PyErr::type("sympy." + std::string(name) + "() missing an argument");
    return e.fn(name, args);
  }
  return PyErr::unsupported("sympy." + std::string(name));
}

}  // namespace ko
