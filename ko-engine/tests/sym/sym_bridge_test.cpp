// Expressions and polynomials as runtime values: conversions, the runtime's
// operators, equality, printing, attributes, methods, and compiled
// expression functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mp/diff_sym_bridge.h"
#include "mp/mp_calculus.h"
#include "mp/mpf.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "sym/compile.h"
#include "sym/values.h"
#include "sym_test_util.h"

using namespace symvals;
using ko::ErrKind;
using ko::Kind;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

PyResult method(const V& obj, std::string_view name, std::initializer_list<V> args = {}) {
  return ko::call_method(obj.v, name, values(args));
}
PyResult attr(const V& obj, std::string_view name) { return ko::get_attr(obj.v, name); }

// ---- Conversions --------------------------------------------------------------

TEST(SymBridgeConvert, ValuesBecomeExpressionsExactly) {
  using ko::sym::sym_from_value;
  V x = sym("x");
  auto str_of = [](const PyObj& v) {
    auto e = sym_from_value(v);
    return e.ok() ? ko::sym::sym_to_str(*e) : ko::err_diagnostic(e.err());
  };
  EXPECT_EQ(str_of(PyObj::boolean(true)), "1");
  EXPECT_EQ(str_of(PyObj::flt(0.5)), "1/2");
  EXPECT_EQ(str_of(PyObj::flt(0.1)), "3602879701896397/36028797018963968");  // 2**55
  EXPECT_EQ(str_of(ko::py_int_from_bigint(mpz_class(1) << 70)), "1180591620717411303424");
  EXPECT_EQ(str_of(poly(x * x - 1, x)), "x**2 - 1");
  for (const auto& [v, type] : std::vector<std::pair<PyObj, std::string>>{
           {PyObj::flt(kInf), "float"},
           {PyObj::flt(kNan), "float"},
           {str("x"), "str"},
           {PyObj::none(), "NoneType"},
           {PyObj::complex(1, 2), "complex"},
           {lst({}), "list"},
           {ko::mpf_obj_new(ko::BigFloat::from_si(1, 100)), "mpf"},
       }) {
    EXPECT_EQ(sym_from_value(v).err(), PyErr::type("cannot use " + type + " as an expression")) << ko::py_repr(v);
  }
  // py_to_sym does not take a polynomial.
  EXPECT_FALSE(ko::py_to_sym(poly(x, x)).has_value());
  EXPECT_TRUE(ko::py_to_sym(PyObj::integer(3)).has_value());
}

TEST(SymBridgeConvert, VariablesPolynomialOperandsAndMainVariable) {
  using namespace ko::sym;
  V x = sym("x"), y = sym("y");
  EXPECT_EQ(*variable_name_of(str("t")), "t");
  EXPECT_EQ(*variable_name_of(x), "x");
  for (const PyObj& bad : {(x * 2).v, PyObj::integer(1), (x + y).v})
    EXPECT_EQ(variable_name_of(bad).err(), PyErr::type("a variable is expected"));
  EXPECT_EQ(variable_names_from_args(std::vector<PyObj>{x, str("y"), PyObj::none()}).err(),
            PyErr::type("a variable is expected"));

  EXPECT_EQ(sym_main_variable(expr_of(pw(y, 2) + x)), "x");
  EXPECT_EQ(sym_main_variable(expr_of(fn("sin", y) * 3)), "y");
  EXPECT_EQ(sym_main_variable(sym_integer(4L)), "x");

  auto p = value_as_poly("x", PyObj::flt(0.25));
  ASSERT_TRUE(p);
  EXPECT_EQ(poly_repr(*p), "Poly(1/4, x, domain='QQ')");
  EXPECT_FALSE(value_as_poly("x", y));
  EXPECT_FALSE(value_as_poly("x", str("x")));
  // A Poly is taken as it stands, whatever generator is asked for.
  EXPECT_EQ(poly_repr(*value_as_poly("z", poly(y + 1, y))), "Poly(y + 1, y, domain='QQ')");
}

// ---- Operators --------------------------------------------------------------------

TEST(SymBridgeArith, ExpressionOperands) {
  V x = sym("x");
  struct Case {
    PyResult got;
    std::string want;
  } cases[] = {
      {ko::py_add(x, PyObj::integer(2)), "x + 2"},
      {ko::py_mul(PyObj::integer(2), x), "2*x"},
      {ko::py_sub(x, x), "0"},
      {ko::py_truediv(x, PyObj::integer(0)), "zoo"},
      {ko::py_truediv(x, PyObj::flt(0.0)), "zoo"},
      {ko::py_truediv(PyObj::integer(0), V(0) * x), "zoo"},
      {ko::py_truediv(fn("exp", x) * 0, PyObj::integer(0)), "zoo"},
      {ko::py_truediv(x, PyObj::integer(2)), "x/2"},
      {ko::py_pow(x, PyObj::flt(0.5)), "sqrt(x)"},
      {ko::py_pow(PyObj::integer(2), x), "2**x"},
      {ko::py_add(x, ko::py_fraction_new(mpq_class(1, 3))), "x + 1/3"},
      {ko::py_sub(PyObj::boolean(true), x), "-x + 1"},
      {ko::py_add(x, str("a")), "Type(\"unsupported operand for +\")"},
      {ko::py_mul(x, PyObj::flt(kNan)), "Type(\"unsupported operand for *\")"},
      {ko::py_pow(x, PyObj::complex(0, 1)), "Type(\"unsupported operand for **\")"},
      {ko::py_truediv(lst({}), x), "Type(\"unsupported operand for /\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.got), c.want);
  EXPECT_TRUE(ko::py_sub(x, x)->is(Kind::Expr));
}

TEST(SymBridgeArith, PolynomialOperandsStayPolynomialsWhereTheyCan) {
  V x = sym("x"), y = sym("y");
  V p = poly(x * x + 1, x);
  auto kind_and_text = [](const PyResult& r) {
    if (!r.ok()) return shown(r);
    return std::string(r->is(Kind::Poly) ? "Poly: " : "Expr: ") + ko::py_str(*r);
  };
  struct Case {
    PyResult got;
    std::string want;
  } cases[] = {
      {ko::py_add(p, PyObj::integer(1)), "Poly: Poly(x**2 + 2, x, domain='QQ')"},
      {ko::py_sub(PyObj::integer(1), p), "Poly: Poly(-x**2, x, domain='QQ')"},
      {ko::py_mul(p, x), "Poly: Poly(x**3 + x, x, domain='QQ')"},
      {ko::py_mul(p, p), "Poly: Poly(x**4 + 2*x**2 + 1, x, domain='QQ')"},
      {ko::py_mul(p, y), "Expr: y*(x**2 + 1)"},
      {ko::py_truediv(p, PyObj::integer(2)), "Expr: x**2/2 + 1/2"},
      {ko::py_pow(p, PyObj::integer(0)), "Poly: Poly(1, x, domain='QQ')"},
      {ko::py_pow(p, PyObj::flt(2.0)), "Poly: Poly(x**4 + 2*x**2 + 1, x, domain='QQ')"},
      {ko::py_pow(p, PyObj::integer(-1)), "Expr: 1/(x**2 + 1)"},
      {ko::py_pow(p, PyObj::flt(0.5)), "Expr: sqrt(x**2 + 1)"},
      {ko::py_pow(PyObj::integer(2), p), "Expr: 2**(x**2 + 1)"},
      {ko::py_add(p, str("a")), "Type(\"cannot use str as an expression\")"},
      {ko::py_mul(PyObj::none(), p), "Type(\"cannot use NoneType as an expression\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_and_text(c.got), c.want);
  V lin = poly(x + 1, x);
  EXPECT_TRUE(ko::py_pow(lin, PyObj::integer(512))->is(Kind::Poly));
  EXPECT_TRUE(ko::py_pow(lin, PyObj::integer(513))->is(Kind::Expr));
}

TEST(SymBridgeArith, PolynomialsOfOtherGeneratorsOrIrrationalCoefficientsBecomeExpressions) {
  V x = sym("x"), y = sym("y");
  // Their rational lists alone would read them as other polynomials (the
  // second as the zero polynomial): they are combined as expressions.
  V px = poly(x, x), py = poly(y, y);
  PyObj sum = ok(ko::py_add(px, py));
  EXPECT_TRUE(sum.is(Kind::Expr));
  EXPECT_EQ(ko::py_str(sum), "x + y");
  EXPECT_EQ(ko::py_str(ok(ko::py_mul(px, py))), "x*y");

  V irr = poly(fn("sqrt", 2) * x + 1, x);
  PyObj plus = ok(ko::py_add(irr, PyObj::integer(1)));
  EXPECT_TRUE(plus.is(Kind::Expr));
  EXPECT_EQ(ko::py_str(plus), "x*sqrt(2) + 2");
  EXPECT_EQ(ko::py_str(ok(ko::py_add(PyObj::integer(1), irr))), "x*sqrt(2) + 2");
  EXPECT_EQ(ko::py_str(ok(ko::py_mul(irr, px))), "x*(x*sqrt(2) + 1)");
  PyObj sq = ok(ko::py_pow(irr, PyObj::integer(2)));
  EXPECT_TRUE(sq.is(Kind::Expr));
  EXPECT_EQ(ko::py_str(sq), "(x*sqrt(2) + 1)**2");
  EXPECT_EQ(ko::py_repr(ok(ko::py_neg(irr))), "Poly(-x*sqrt(2) - 1, x, domain='QQ')");
}

// ---- The runtime's view ----------------------------------------------------------

TEST(SymBridgeRuntime, EqualityTruthPrintingAndConversions) {
  V x = sym("x"), y = sym("y");
  V half = fn("S", PyObj::flt(0.5));
  EXPECT_TRUE(ko::py_eq(half, PyObj::flt(0.5)));
  EXPECT_TRUE(ko::py_eq(PyObj::flt(0.5), half));
  EXPECT_TRUE(ko::py_eq(x + 1, 1 + x));
  EXPECT_FALSE(ko::py_eq(x, y));
  EXPECT_FALSE(ko::py_eq(ok(ko::sympy_attr("pi")), PyObj::flt(3.141592653589793)));
  EXPECT_TRUE(ko::py_eq(ok(ko::sympy_attr("nan")), ok(ko::sympy_attr("nan"))));
  EXPECT_TRUE(ko::py_eq(poly(x * x, x), poly(x * x, x)));
  EXPECT_FALSE(ko::py_eq(poly(x * x, x), poly(y * y, y)));
  EXPECT_FALSE(ko::py_eq(poly(x, x), x));
  EXPECT_TRUE(ko::py_eq(poly(fn("sqrt", 2) * x, x), poly(fn("sqrt", 2) * x, x)));
  EXPECT_FALSE(ko::py_eq(poly(fn("sqrt", 2) * x, x), poly(fn("sqrt", 3) * x, x)));

  EXPECT_FALSE(ko::py_truth(x - x));
  EXPECT_TRUE(ko::py_truth(x));
  EXPECT_FALSE(ko::py_truth(poly(PyObj::integer(0), x)));
  EXPECT_TRUE(ko::py_truth(poly(fn("sqrt", 2) * x, x)));

  EXPECT_EQ(ko::py_repr(pw(x, 2) - x * 2 + 1), "x**2 - 2*x + 1");
  EXPECT_EQ(ko::py_str(poly(pw(x, 2) - 1, x)), "Poly(x**2 - 1, x, domain='QQ')");
  EXPECT_EQ(ko::py_repr(lst({x, half})), "[x, 1/2]");

  EXPECT_DOUBLE_EQ(*ko::py_to_float(ok(ko::sympy_attr("pi")) * 2), 2 * M_PI);
  EXPECT_EQ(ko::py_to_float(x).err(), PyErr::type("Cannot convert expression to float"));
  EXPECT_EQ(ko::py_repr(ok(ko::py_int(fn("S", ko::py_fraction_new(mpq_class(-7, 2)))))), "-3");
  EXPECT_EQ(ko::py_str(ok(ko::py_neg(x + 1))), "-x - 1");
}

// ---- Attributes ---------------------------------------------------------------------

TEST(SymBridgeAttributes, OfExpressions) {
  V x = sym("x"), y = sym("y");
  V pi = ok(ko::sympy_attr("pi"));
  struct Case {
    V obj;
    const char* name;
    std::string want;
  } cases[] = {
      {x + y * 2, "args", "(x, 2*y)"},
      {pw(x, 3), "args", "(x, 3)"},
      {fn("sin", x), "args", "(x,)"},
      {x, "args", "()"},
      {fn("S", 5), "args", "()"},
      {fn("sin", x), "base", "sin(x)"},
      {fn("sin", x), "exp", "1"},
      {1 / x, "exp", "-1"},
      {1 / x, "base", "x"},
      {fn("S", ko::py_fraction_new(mpq_class(-3, 4))), "p", "-3"},
      {fn("S", ko::py_fraction_new(mpq_class(-3, 4))), "q", "4"},
      {fn("S", ko::py_int_from_bigint(mpz_class(1) << 70)), "q", "1"},
      {fn("S", ko::py_int_from_bigint(mpz_class(1) << 70)), "p", "1180591620717411303424"},
      {x, "p", "Type(\"no attribute p\")"},
      {pi, "q", "Type(\"no attribute q\")"},
      {x - x, "is_zero", "True"},
      {x + 1, "is_zero", "None"},
      {fn("log", 0), "is_zero", "False"},
      {fn("sin", pi / 3) - fn("sqrt", 3) / 2, "is_zero", "True"},
      {pi - 3, "is_zero", "False"},
      {x, "is_integer", "False"},
      {fn("S", 4), "is_Integer", "True"},
      {fn("S", PyObj::flt(0.5)), "is_integer", "False"},
      {fn("S", PyObj::flt(0.5)), "is_Rational", "True"},
      {pi, "is_rational", "False"},
      {fn("S", PyObj::flt(0.5)), "is_Float", "False"},
      {x, "is_Symbol", "True"},
      {x + 1, "is_Add", "True"},
      {x * 2, "is_Mul", "True"},
      {pw(x, 2), "is_Pow", "True"},
      {pw(x, 2), "is_Mul", "False"},
      {pi + 1, "is_number", "True"},
      {ok(ko::sympy_attr("zoo")), "is_number", "True"},
      {x + 1, "is_number", "False"},
      {x + pw(x, y) * fn("sin", sym("z")), "free_symbols", "[x, y, z]"},
      {x, "real", "Unsupported(\"expression attribute .real\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(attr(c.obj, c.name)), c.want) << c.obj.str() << "." << c.name;
  EXPECT_TRUE(attr(fn("S", ko::py_int_from_bigint(mpz_class(1) << 70)), "p")->is(Kind::BigInt));
}

TEST(SymBridgeAttributes, OfPolynomialsOtherValuesAndTheModule) {
  V x = sym("x"), t = sym("t"), y = sym("y");
  EXPECT_EQ(shown(attr(poly(t * 2, t), "gen")), "t");
  EXPECT_TRUE(attr(poly(t * 2, t), "gen")->is(Kind::Expr));
  EXPECT_EQ(shown(attr(poly(PyObj::integer(3), x), "free_symbols")), "[]");
  EXPECT_EQ(shown(attr(poly(x + 3, x), "free_symbols")), "[x]");
  EXPECT_EQ(shown(attr(poly(PyObj::integer(0), x), "is_zero")), "True");
  EXPECT_EQ(shown(attr(poly(x, x), "is_zero")), "False");
  // Expression coefficients count: such a polynomial is neither zero nor
  // free of its coefficients' symbols.
  EXPECT_EQ(shown(attr(poly(fn("sqrt", 2) * x, x), "is_zero")), "False");
  EXPECT_EQ(shown(attr(poly(x * y + fn("exp", sym("a")), x), "free_symbols")), "[x, a, y]");
  EXPECT_EQ(shown(attr(poly(y + 1, x), "free_symbols")), "[y]");
  EXPECT_EQ(shown(attr(poly(x, x), "coeffs")), "Unsupported(\"polynomial attribute .coeffs\")");

  EXPECT_EQ(shown(attr(PyObj::flt(1.5), "is_zero")), "Type(\"'float' object has no attribute 'is_zero'\")");
  EXPECT_EQ(shown(attr(PyObj::none(), "args")), "Type(\"'NoneType' object has no attribute 'args'\")");

  EXPECT_EQ(shown(ko::sympy_attr("pi")), "pi");
  EXPECT_EQ(shown(ko::sympy_attr("zoo")), "zoo");
  EXPECT_EQ(shown(ko::sympy_attr("nan")), "nan");
  PyObj oo = ok(ko::sympy_attr("oo"));
  ASSERT_TRUE(oo.is(Kind::Float));
  EXPECT_EQ(oo.as_float(), kInf);
  for (const char* n : {"Sum", "Limit", "Piecewise", "AccumBounds"}) EXPECT_TRUE(ok(ko::sympy_attr(n)).is_none());
  EXPECT_EQ(ko::sympy_attr("E").err(), PyErr::unsupported("sympy.E"));
  EXPECT_EQ(ko::sympy_attr("I").err(), PyErr::unsupported("sympy.I"));
  // has() ignores arguments that are not expressions, such as sympy.Sum.
  EXPECT_EQ(shown(method(x, "has", {ok(ko::sympy_attr("Sum"))})), "False");
}

// ---- Methods ---------------------------------------------------------------------------

TEST(SymBridgeMethods, OfExpressions) {
  V x = sym("x"), y = sym("y");
  V f = pw(x, 2) + y;
  std::vector<std::pair<PyObj, PyObj>> pairs{{x, PyObj::integer(2)}};
  V subs_dict = ko::py_dict_new(pairs);
  struct Case {
    PyResult got;
    std::string want;
  } cases[] = {
      {method(x, "subs", {x, PyObj::integer(2)}), "2"},
      {method(x, "subs", {subs_dict}), "2"},
      {method(f, "subs", {str("y"), x * 3}), "x**2 + 3*x"},
      {method(x, "subs", {}), "Type(\".subs() missing an argument\")"},
      {method(x, "subs", {PyObj::integer(5)}), "Type(\"subs() arguments\")"},
      {method(x, "subs", {PyObj::integer(5), PyObj::integer(1)}), "Type(\"a variable is expected\")"},
      {method(x, "subs", {x, str("a")}), "Type(\"cannot use str as an expression\")"},
      {method(pw(x, 2), "has", {x}), "True"},
      {method(pw(x, 2), "has", {str("x")}), "False"},
      {method(pw(x, 2), "has", {}), "False"},
      {method(fn("sin", x + 1), "has", {PyObj::integer(3), x + 1}), "True"},
      {method(x * y * 2, "has", {x * y}), "False"},
      {method(f, "is_polynomial", {}), "True"},
      {method(fn("sin", x), "is_polynomial", {x}), "False"},
      {method(fn("sin", y) + x, "is_polynomial", {x}), "True"},
      {method(fn("S", 3), "is_polynomial", {}), "True"},
      {method(x, "is_polynomial", {PyObj::integer(1)}), "Type(\"a variable is expected\")"},
      {method(pw(x, 3), "diff", {x, PyObj::integer(2)}), "6*x"},
      {method(pw(x, 3), "diff", {}), "Type(\"diff() needs a variable\")"},
      {method(fn("sqrt", 2), "evalf", {PyObj::integer(30)}), "1.4142135623730951"},
      {method(pw(x + 1, 2), "expand", {}), "x**2 + 2*x + 1"},
      {method(x + 1, "as_expr", {}), "x + 1"},
      {method(x * 2, "integrate", {x}), "x**2"},
      {method(x, "integrate", {}), "Unsupported(\"integrate without a variable\")"},
      {method(x, "simplify", {}), "Unsupported(\"expression method .simplify\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.got), c.want);
}

TEST(SymBridgeMethods, OfRationalPolynomials) {
  V x = sym("x");
  V p = poly(pw(x, 2) - 2, x);
  V zero = poly(PyObj::integer(0), x);
  struct Case {
    PyResult got;
    std::string want;
  } cases[] = {
      {method(p, "eval", {PyObj::integer(3)}), "7"},
      {method(p, "eval", {PyObj::flt(3.0)}), "7.0"},
      {method(p, "eval", {ko::py_fraction_new(mpq_class(1, 2))}), "-7/4"},
      {method(p, "eval", {fn("S", 3)}), "7"},
      {method(p, "eval", {ok(ko::sympy_attr("pi"))}), "7.869604401089358"},
      {method(p, "eval", {}), "Type(\"eval() needs a point\")"},
      {method(p, "eval", {str("a")}), "Type(\"a number is required\")"},
      {method(p, "eval", {x}), "Type(\"Cannot convert expression to float\")"},
      {method(p, "degree"), "2"},
      {method(zero, "degree"), "-inf"},
      {method(p, "diff"), "Poly(2*x, x, domain='QQ')"},
      {method(p, "integrate"), "Poly(x**3/3 - 2*x, x, domain='QQ')"},
      {method(poly(x * 2 + 1, x), "monic"), "Poly(x + 1/2, x, domain='QQ')"},
      {method(zero, "monic"), "Poly(0, x, domain='QQ')"},
      {method(p, "as_expr"), "x**2 - 2"},
      {method(p, "all_coeffs"), "[1, 0, -2]"},
      {method(zero, "all_coeffs"), "[0]"},
      {method(poly(pw(x - 1, 2) * 3, x), "sqf_part"), "Poly(x - 1, x, domain='QQ')"},
      {method(poly(pw(x - 1, 2) * 3, x), "sqf_list"), "(3, [(Poly(x - 1, x, domain='QQ'), 2)])"},
      {method(p, "count_roots"), "2"},
      {method(p, "count_roots", {PyObj::integer(0), PyObj::integer(2)}), "1"},
      {method(p, "count_roots", {PyObj::integer(0)}), "Type(\"count_roots() bounds\")"},
      {method(p, "count_roots", {str("a"), PyObj::integer(1)}), "Unsupported(\"count_roots bounds\")"},
      {method(p, "roots"), "Unsupported(\"polynomial method .roots\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.got), c.want);
  EXPECT_TRUE(method(p, "all_coeffs")->is(Kind::List));
  EXPECT_TRUE(ko::items_of(*method(p, "all_coeffs"))[0].is(Kind::Expr));
}

TEST(SymBridgeMethods, OfPolynomialsWithExpressionCoefficients) {
  V x = sym("x");
  V p = poly(fn("sqrt", 2) * pw(x, 2) + 1, x);
  EXPECT_EQ(shown(method(p, "degree")), "2");
  EXPECT_EQ(shown(method(p, "as_expr")), "sqrt(2)*x**2 + 1");
  EXPECT_EQ(shown(method(p, "all_coeffs")), "[sqrt(2), 0, 1]");
  for (const char* name : {"monic", "eval", "diff", "count_roots", "sqf_list", "foo"})
    EXPECT_EQ(method(p, name, {PyObj::integer(1)}).err(),
              PyErr::unsupported("method ." + std::string(name) + " of a polynomial with irrational coefficients"));
}

// ---- Compiled expression functions ------------------------------------------------------

using ko::sym::sym_compile;

PyResult call(const PyObj& f, std::initializer_list<V> args) { return ko::py_call(f, values(args)); }

std::string defined_error(const char* exc) { return "the expression is not defined there (" + std::string(exc) + ")"; }

TEST(SymCompile, VariablesAndUndefinedExpressions) {
  using ko::sym::expr_of;
  V x = sym("x"), y = sym("y");
  EXPECT_EQ(sym_compile(expr_of(fn("sin", x) * y), {"x"}, false).err(), PyErr::value("unexpected variable y"));
  EXPECT_EQ(sym_compile(expr_of(sym("b") + sym("a")), {}, false).err(), PyErr::value("unexpected variable a"));
  PyObj f = ok(sym_compile(expr_of(fn("sin", x) * y), {"x", "y"}, false));
  EXPECT_EQ(ok(call(f, {PyObj::flt(0.5), PyObj::integer(2)})).as_float(), 2 * std::sin(0.5));
  EXPECT_EQ(sym_compile(expr_of(ok(ko::sympy_attr("zoo"))), {}, false).err(),
            PyErr::value("cannot evaluate ComplexInfinity"));
  EXPECT_EQ(sym_compile(expr_of(ok(ko::sympy_attr("nan"))), {}, true).err(), PyErr::value("cannot evaluate NaN"));
  // The symbols are checked first.
  EXPECT_EQ(sym_compile(ko::sym::sym_canonical_power(expr_of(y), ko::sym::sym_zoo()), {}, false).err(),
            PyErr::value("unexpected variable y"));

  PyObj g = ok(sym_compile(expr_of(pw(x, 2)), {"x", "t"}, false));
  EXPECT_EQ(ok(call(g, {PyObj::integer(3), PyObj::integer(100)})).as_float(), 9.0);
  // Extra arguments are not read for a variable but still converted.
  EXPECT_EQ(call(g, {PyObj::integer(3), PyObj::integer(4), str("extra")}).err(), PyErr::type("a number is required"));
  EXPECT_EQ(call(g, {}).err(), PyErr::value(defined_error("ValueError")));
  EXPECT_EQ(call(g, {str("a")}).err(), PyErr::type("a number is required"));
  // A name listed twice takes its first position.
  PyObj h = ok(sym_compile(expr_of(x), {"x", "x"}, false));
  EXPECT_EQ(ok(call(h, {PyObj::integer(1), PyObj::integer(2)})).as_float(), 1.0);
}

TEST(SymCompile, FailuresFollowTheFlag) {
  using ko::sym::expr_of;
  V x = sym("x");
  PyObj log_mp = ok(sym_compile(expr_of(fn("log", x)), {"x"}, true));
  PyObj log_py = ok(sym_compile(expr_of(fn("log", x)), {"x"}, false));
  EXPECT_EQ(call(log_mp, {PyObj::integer(-1)}).err(), PyErr::value("the expression is not real there"));
  EXPECT_EQ(call(log_py, {PyObj::integer(-1)}).err(), PyErr::value(defined_error("ValueError")));
  EXPECT_EQ(ok(call(log_mp, {PyObj::integer(0)})).as_float(), -kInf);
  EXPECT_EQ(call(log_py, {PyObj::integer(0)}).err(), PyErr::value(defined_error("ValueError")));

  PyObj inv = ok(sym_compile(expr_of(1 / x), {"x"}, true));
  EXPECT_EQ(call(inv, {PyObj::integer(0)}).err(), PyErr::value(defined_error("ZeroDivisionError")));
  PyObj exp_py = ok(sym_compile(expr_of(fn("exp", x)), {"x"}, false));
  PyObj exp_mp = ok(sym_compile(expr_of(fn("exp", x)), {"x"}, true));
  EXPECT_EQ(call(exp_py, {PyObj::integer(1000)}).err(), PyErr::value(defined_error("OverflowError")));
  EXPECT_EQ(ok(call(exp_mp, {PyObj::integer(1000)})).as_float(), kInf);
}

// |v - (sqrt(2) + 1/3)| for an mpf v, computed at 200 bits.
double distance_from_sqrt2_plus_third(const PyObj& v) {
  ko::BigFloat want(200), third(200);
  mpfr_sqrt_ui(want.get(), 2, MPFR_RNDN);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  mpfr_add(want.get(), want.get(), third.get(), MPFR_RNDN);
  mpfr_sub(want.get(), want.get(), ko::mpf_of(v).get(), MPFR_RNDN);
  return std::fabs(mpfr_get_d(want.get(), MPFR_RNDN));
}

TEST(SymCompile, WorkingPrecisionChoosesThePath) {
  using ko::sym::expr_of;
  V x = sym("x");
  const ko::sym::Expr e = expr_of(fn("sqrt", x) + ko::py_fraction_new(mpq_class(1, 3)));
  PyObj at53 = ok(sym_compile(e, {"x"}, true));
  PyObj f_py = ok(sym_compile(expr_of(fn("sqrt", x)), {"x"}, false));
  {
    ko::MpPrecGuard guard;
    ASSERT_TRUE(guard.enter("workprec", PyObj::integer(100)).ok());
    PyObj at100 = ok(sym_compile(e, {"x"}, true));
    PyObj v = ok(call(at100, {PyObj::integer(2)}));
    ASSERT_TRUE(v.is(Kind::Mpf));
    EXPECT_LT(distance_from_sqrt2_plus_third(v), 1e-29);
    // The rational 1/3 keeps the precision in force when it was compiled;
    // the operations use the precision of the call.
    PyObj w = ok(call(at53, {PyObj::integer(2)}));
    ASSERT_TRUE(w.is(Kind::Mpf));
    EXPECT_GT(distance_from_sqrt2_plus_third(w), 1e-18);
    EXPECT_LT(distance_from_sqrt2_plus_third(w), 1e-16);

    EXPECT_TRUE(ok(call(f_py, {PyObj::integer(2)})).is(Kind::Float));
    EXPECT_EQ(call(at100, {str("a")}).err(), PyErr::type("a number is required"));
    EXPECT_EQ(call(at100, {PyObj::integer(-1)}).err(), PyErr::value("the expression is not real there"));
    PyObj inv = ok(sym_compile(expr_of(1 / x), {"x"}, true));
    EXPECT_EQ(call(inv, {PyObj::integer(0)}).err(), PyErr::value(defined_error("ZeroDivisionError")));
    EXPECT_EQ(call(inv, {}).err(), PyErr::value(defined_error("ValueError")));
  }
  // At 53 bits the same function computes in doubles.
  PyObj d = ok(call(at53, {PyObj::integer(2)}));
  ASSERT_TRUE(d.is(Kind::Float));
  EXPECT_DOUBLE_EQ(d.as_float(), std::sqrt(2.0) + 1.0 / 3.0);
}

TEST(SymCompile, RegistryFindsLiveFunctionsOnly) {
  using ko::sym::compiled_fn_lookup;
  using ko::sym::expr_of;
  V x = sym("x"), y = sym("y");
  PyObj f = ok(sym_compile(expr_of(x * y), {"x", "y"}, false));
  auto info = compiled_fn_lookup(f);
  ASSERT_TRUE(info);
  EXPECT_EQ(ko::sym::sym_to_str(info->expr), "x*y");
  EXPECT_EQ(info->names, (std::vector<std::string>{"x", "y"}));
  PyObj copy = f;
  EXPECT_TRUE(compiled_fn_lookup(copy));
  EXPECT_FALSE(compiled_fn_lookup(ko::py_function_new([](ko::PyArgs) -> PyResult { return PyObj(); })));
  EXPECT_FALSE(compiled_fn_lookup(x));
  // The bridge that mpmath.diff reads.
  auto fe = ko::compiled_fn_expr(f);
  ASSERT_TRUE(fe);
  EXPECT_EQ(ko::py_str(fe->expr), "x*y");

  // Beyond the registry's capacity a function still works but is not found.
  std::vector<PyObj> alive;
  for (size_t i = 0; i < ko::sym::kMaxCompiledFns; ++i) alive.push_back(ok(sym_compile(expr_of(x), {"x"}, false)));
  PyObj extra = ok(sym_compile(expr_of(x + 1), {"x"}, false));
  EXPECT_EQ(ok(call(extra, {PyObj::integer(1)})).as_float(), 2.0);
  EXPECT_FALSE(compiled_fn_lookup(extra));
  // Released functions make room again.
  alive.clear();
  PyObj later = ok(sym_compile(expr_of(x + 2), {"x"}, false));
  EXPECT_TRUE(compiled_fn_lookup(later));
  EXPECT_TRUE(compiled_fn_lookup(f));
}

TEST(SymCompile, DerivativeBridgeOfMpmathDiff) {
  using ko::sym::expr_of;
  V x = sym("x"), y = sym("y");
  EXPECT_EQ(ko::py_str(ok(ko::sym_diff_by_name(pw(x, 3) * y, "x"))), "3*y*x**2");
  PyObj g = ok(ko::sym_compile_value(fn("sin", x), {"x"}, true));
  EXPECT_DOUBLE_EQ(ok(call(g, {PyObj::flt(0.5)})).as_float(), std::sin(0.5));
  const double point[] = {0.5, 2.0};
  const uint64_t orders[] = {1, 1};
  auto d = ko::sym_derivatives_at(pw(x, 2) * y, {"x", "y"}, point, orders);
  ASSERT_TRUE(d.ok());
  EXPECT_NEAR(*d, 1.0, 1e-12);
  auto n = ko::numeric_diff_callable(g, 0.0);
  ASSERT_TRUE(n.ok());
  EXPECT_NEAR(*n, 1.0, 1e-12);

  // mpmath.diff differentiates a compiled function exactly: in doubles from
  // its expression, and above 53 bits through the compiled derivative.
  PyObj h = ok(ko::sym_compile_value(fn("sin", x) * y, {"x", "y"}, false));
  std::vector<PyObj> args = {h, ko::py_tuple_new({PyObj::flt(0.5), PyObj::flt(3.0)}),
                             ko::py_tuple_new({PyObj::integer(2), PyObj::integer(1)})};
  PyObj second = ok(ko::mpmath_diff(args, {}));
  EXPECT_NEAR(second.as_float(), -std::sin(0.5), 1e-14);
  ko::MpPrecGuard guard;
  ASSERT_TRUE(guard.enter("workprec", PyObj::integer(120)).ok());
  PyObj precise = ok(ko::mpmath_diff(args, {}));
  ASSERT_TRUE(precise.is(Kind::Mpf));
  ko::BigFloat want(240);
  mpfr_set_d(want.get(), 0.5, MPFR_RNDN);
  mpfr_sin(want.get(), want.get(), MPFR_RNDN);
  mpfr_add(want.get(), want.get(), ko::mpf_of(precise).get(), MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(want.get(), MPFR_RNDN)), 1e-34);
}

}  // namespace

namespace {

// Each thread keeps its own registry, made on first use and released with
// the thread (its expressions with it).
TEST(SymCompile, RegistryIsPerThread) {
  bool found_there = false;
  std::optional<ko::sym::CompiledFnInfo> found_here;
  {
    std::thread t([&] {
      PyObj f = ok(ko::sym::sym_compile(ko::sym::sym_symbol("u"), {"u"}, false));
      found_there = ko::sym::compiled_fn_lookup(f).has_value();
    });
    t.join();
  }
  PyObj mine = ok(ko::sym::sym_compile(ko::sym::sym_symbol("v"), {"v"}, false));
  found_here = ko::sym::compiled_fn_lookup(mine);
  EXPECT_TRUE(found_there);
  ASSERT_TRUE(found_here);
  EXPECT_EQ(found_here->names, std::vector<std::string>{"v"});
}

}  // namespace
