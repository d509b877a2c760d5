// The sympy-named functions: every name, its argument rules and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sym_test_util.h"

using namespace symvals;
using ko::ErrKind;
using ko::Kind;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

const char* const kAllNames[] = {
    "N",        "S",         "sympify",   "Integer",       "Rational",      "nsimplify", "sign",     "Abs",
    "sin",      "cos",       "tan",       "sec",           "csc",           "cot",       "asin",     "acos",
    "atan",     "sinh",      "cosh",      "tanh",          "exp",           "log",       "sqrt",     "prod",
    "simplify", "together",  "cancel",    "expand",        "fraction",      "diff",      "integrate", "Poly",
    "sqf_part", "sqf_list",  "real_roots", "limit",        "summation",     "Add.make_args", "Mul.make_args"};

TEST(SympyDispatch, EveryNameIsReachedAndNeedsAnArgument) {
  ASSERT_EQ(std::size(kAllNames), 39u);
  for (const char* name : kAllNames) {
    PyResult r = ko::call_sympy(name, {});
    EXPECT_EQ(r.err(), PyErr::type("sympy." + std::string(name) + "() missing an argument")) << name;
    // With an argument no name falls through to the unknown-name answer.
    PyObj x = sym("x");
    PyResult with = ko::call_sympy(name, ko::PyArgs(&x, 1));
    if (!with.ok()) {
      EXPECT_NE(with.err(), PyErr::unsupported("sympy." + std::string(name))) << name;
    }
  }
}

TEST(SympyDispatch, UnknownNamesAreUnsupportedByTheirText) {
  V x = sym("x");
  EXPECT_EQ(sympy("solve", {x}).err(), PyErr::unsupported("sympy.solve"));
  EXPECT_EQ(sympy("n", {x}).err(), PyErr::unsupported("sympy.n"));  // case matters
  EXPECT_EQ(sympy("Add", {x}).err(), PyErr::unsupported("sympy.Add"));
  EXPECT_EQ(sympy("", {}).err(), PyErr::unsupported("sympy."));
}

TEST(SympyDispatch, NGivesADoubleOrNaN) {
  V x = sym("x");
  PyObj two = ok(sympy("N", {PyObj::integer(2)}));
  ASSERT_TRUE(two.is(Kind::Float));
  EXPECT_EQ(two.as_float(), 2.0);
  EXPECT_DOUBLE_EQ(ok(sympy("N", {fn("sqrt", 2)})).as_float(), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(ok(sympy("N", {fn("sin", 1) + fn("exp", 1)})).as_float(), std::sin(1.0) + std::exp(1.0));
  EXPECT_DOUBLE_EQ(ok(sympy("N", {ko::py_fraction_new(mpq_class(1, 4))})).as_float(), 0.25);
  // A free symbol, a pole and zoo give NaN and no error.
  for (const V& v : {x + 1, V(ok(ko::sympy_attr("zoo"))), fn("log", 0)}) {
    PyObj r = ok(sympy("N", {v}));
    ASSERT_TRUE(r.is(Kind::Float)) << v.str();
    EXPECT_TRUE(std::isnan(r.as_float())) << v.str();
  }
  // A value that is not real gives a Complex with NaN parts.
  PyObj c = ok(sympy("N", {fn("asin", 2)}));
  ASSERT_TRUE(c.is(Kind::Complex));
  EXPECT_TRUE(std::isnan(c.re()) && std::isnan(c.im()));
  // A precision argument is ignored.
  EXPECT_EQ(ok(sympy("N", {fn("sqrt", 2), PyObj::integer(50)})).as_float(), std::sqrt(2.0));
  EXPECT_EQ(sympy("N", {str("x")}).err(), PyErr::type("cannot use str as an expression"));
}

TEST(SympyDispatch, SympifyIntegerRationalNsimplify) {
  V x = sym("x");
  struct Case {
    const char* name;
    PyObj arg;
    std::string want;
  } cases[] = {
      {"sympify", PyObj::flt(0.5), "1/2"},
      {"S", PyObj::boolean(true), "1"},
      {"S", x * 2, "2*x"},
      {"Integer", PyObj::flt(-2.7), "-2"},
      {"Integer", PyObj::flt(kNan), "0"},
      {"Integer", PyObj::flt(1e30), "9223372036854775807"},
      {"Integer", PyObj::flt(-1e30), "-9223372036854775808"},
      {"Integer", ko::py_fraction_new(mpq_class(7, 2)), "7/2"},
      {"Integer", x, "x"},
      {"Rational", str(" 3/4 \n"), "3/4"},
      {"Rational", PyObj::flt(0.5), "1/2"},
      {"Rational", PyObj::integer(-6), "-6"},
      {"nsimplify", PyObj::flt(0.1), "1/10"},
      {"nsimplify", PyObj::flt(-2.5e-3), "-1/400"},
      {"nsimplify", x + 1, "x + 1"},
      {"simplify", PyObj::flt(0.25), "1/4"},
      {"together", x + x, "2*x"},
      {"cancel", ko::py_fraction_new(mpq_class(4, 6)), "2/3"},
  };
  for (const Case& c : cases) {
    PyResult r = sympy(c.name, {c.arg});
    ASSERT_TRUE(r.ok()) << c.name << " " << ko::py_repr(c.arg) << ": " << shown(r);
    EXPECT_TRUE(r->is(Kind::Expr)) << c.name;
    EXPECT_EQ(ko::py_str(*r), c.want) << c.name << " " << ko::py_repr(c.arg);
  }
  // Texts are read as user expressions over x, y, z and t.
  EXPECT_EQ(shown(sympy("sympify", {str("2*x")})), shown(sympy("S", {str("2*x")})));
  EXPECT_EQ(shown(sympy("S", {str("x^2 + 3t")})), "x**2 + 3*t");
  EXPECT_EQ(shown(sympy("sympify", {str("sin(z)*y")})), "y*sin(z)");
  PyResult unknown = sympy("S", {str("w + 1")});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.err().kind, ErrKind::Value);
  EXPECT_EQ(sympy("S", {str("(")}).err().kind, ErrKind::Value);
  // sympify keeps a polynomial as it is.
  V p = poly(x * x + 1, x);
  PyObj same = ok(sympy("sympify", {p}));
  EXPECT_EQ(same.heap(), p.v.heap());
  // Two arguments.
  EXPECT_EQ(shown(sympy("Rational", {PyObj::integer(1), PyObj::integer(0)})), "zoo");
  EXPECT_EQ(shown(sympy("Rational", {PyObj::integer(6), PyObj::integer(-4)})), "-3/2");
  EXPECT_EQ(shown(sympy("Rational", {PyObj::flt(0.5), ko::py_fraction_new(mpq_class(1, 3))})), "3/2");
  // Errors.
  EXPECT_EQ(sympy("Rational", {x}).err(), PyErr::type("Rational() of this value"));
  EXPECT_EQ(sympy("Rational", {PyObj::flt(kInf)}).err(), PyErr::type("Rational() of this value"));
  EXPECT_EQ(sympy("Rational", {x, PyObj::integer(2)}).err(), PyErr::type("Rational() of these values"));
  EXPECT_EQ(sympy("Rational", {str("1"), PyObj::integer(2)}).err(), PyErr::type("Rational() of these values"));
  EXPECT_FALSE(sympy("Rational", {str("abc")}).ok());
  EXPECT_EQ(sympy("nsimplify", {PyObj::flt(kNan)}).err(), PyErr::value("not a finite number"));
  EXPECT_EQ(sympy("nsimplify", {PyObj::flt(-kInf)}).err(), PyErr::value("not a finite number"));
  EXPECT_EQ(sympy("nsimplify", {str("1")}).err(), PyErr::unsupported("nsimplify"));
  EXPECT_EQ(sympy("Integer", {str("1")}).err(), PyErr::type("cannot use str as an expression"));
}

TEST(SympyDispatch, Sign) {
  V x = sym("x");
  V pi = ok(ko::sympy_attr("pi"));
  struct Case {
    V arg;
    std::string want;
  } cases[] = {
      {PyObj::integer(0), "0"},
      {ko::py_fraction_new(mpq_class(-3, 4)), "-1"},
      {PyObj::flt(2.5), "1"},
      {PyObj::boolean(true), "1"},
      {pi - 4, "-1"},
      {fn("sqrt", 2) - 1, "1"},
      {fn("sin", pi), "0"},  // exactly 0 after building
  };
  for (const Case& c : cases) EXPECT_EQ(shown(sympy("sign", {c.arg})), c.want) << ko::py_repr(c.arg);
  EXPECT_EQ(sympy("sign", {x}).err(), PyErr::unsupported("sign"));
  EXPECT_EQ(sympy("sign", {fn("log", -1)}).err(), PyErr::unsupported("sign"));
  for (const PyObj& bad : values({str("a"), PyObj::complex(1, 1), PyObj::flt(kNan), PyObj::flt(kInf), poly(x, x)}))
    EXPECT_EQ(sympy("sign", {bad}).err(), PyErr::type("sign() of this value")) << ko::py_repr(bad);
}

TEST(SympyDispatch, FunctionNamesBuildCanonicalApplications) {
  V x = sym("x");
  V pi = ok(ko::sympy_attr("pi"));
  struct Case {
    const char* name;
    V arg;
    std::string want;
  } cases[] = {
      {"sin", PyObj::integer(0), "0"}, {"cos", pi, "-1"},     {"tan", x, "tan(x)"},   {"sec", x, "sec(x)"},
      {"csc", x, "csc(x)"},            {"cot", x, "cot(x)"},  {"asin", 1, "pi/2"},    {"acos", x, "acos(x)"},
      {"atan", x, "atan(x)"},          {"sinh", x, "sinh(x)"}, {"cosh", 0, "1"},       {"tanh", x, "tanh(x)"},
      {"exp", 0, "1"},                 {"exp", x, "exp(x)"},  {"log", 1, "0"},        {"log", 0, "zoo"},
      {"Abs", -3, "3"},                {"Abs", x, "Abs(x)"},  {"sqrt", 4, "2"},       {"sqrt", x, "sqrt(x)"},
      {"sqrt", PyObj::flt(0.25), "1/2"}, {"sin", -x, "-sin(x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(sympy(c.name, {c.arg})), c.want) << c.name;
  EXPECT_EQ(sympy("sin", {str("x")}).err(), PyErr::type("cannot use str as an expression"));
  EXPECT_EQ(sympy("exp", {PyObj::none()}).err(), PyErr::type("cannot use NoneType as an expression"));
  // A polynomial is read as its expression.
  EXPECT_EQ(shown(sympy("cos", {poly(x * x, x)})), "cos(x**2)");
}

TEST(SympyDispatch, ProdMultipliesWithTheRuntime) {
  V x = sym("x");
  PyObj empty = ok(sympy("prod", {lst({})}));
  EXPECT_TRUE(empty.is(Kind::Expr));
  EXPECT_EQ(ko::py_str(empty), "1");
  PyObj six = ok(sympy("prod", {lst({PyObj::integer(2), PyObj::integer(3)})}));
  EXPECT_TRUE(six.is(Kind::Expr));
  EXPECT_EQ(ko::py_str(six), "6");
  EXPECT_EQ(shown(sympy("prod", {tup({x, x + 1, PyObj::flt(0.5)})})), "x*(x + 1)/2");
  EXPECT_EQ(sympy("prod", {lst({x, str("a"), PyObj::none()})}).err(), PyErr::type("unsupported operand for *"));
  EXPECT_EQ(sympy("prod", {PyObj::integer(5)}).err(), PyErr::type("object is not iterable"));
}

TEST(SympyDispatch, ExpandFractionAndMakeArgs) {
  V x = sym("x"), y = sym("y");
  EXPECT_EQ(shown(sympy("expand", {pw(x + 1, 2)})), "x**2 + 2*x + 1");
  EXPECT_EQ(shown(sympy("expand", {x * (y + 2)})), "x*y + 2*x");
  V p = poly(pw(x + 1, 2), x);
  EXPECT_EQ(ok(sympy("expand", {p})).heap(), p.v.heap());

  EXPECT_EQ(shown(sympy("fraction", {x * y})), "(x*y, 1)");
  EXPECT_EQ(shown(sympy("fraction", {(x + 1) / (x - 1)})), "(x + 1, x - 1)");
  EXPECT_EQ(shown(sympy("fraction", {ko::py_fraction_new(mpq_class(3, 4))})), "(3, 4)");
  EXPECT_EQ(shown(sympy("fraction", {x / 2 + 1 / x})), "(x**2 + 2, 2*x)");
  EXPECT_EQ(shown(sympy("fraction", {fn("sin", x) / x})), "(sin(x)/x, 1)");

  EXPECT_EQ(shown(sympy("Add.make_args", {x + 1})), "(1, x)");
  EXPECT_EQ(shown(sympy("Mul.make_args", {x + 1})), "(x + 1,)");
  EXPECT_EQ(shown(sympy("Mul.make_args", {x * y * 2})), "(2, x, y)");
  EXPECT_EQ(shown(sympy("Add.make_args", {x * y * 2})), "(2*x*y,)");
  EXPECT_EQ(shown(sympy("Add.make_args", {PyObj::integer(3)})), "(3,)");
}

TEST(SympyDispatch, DiffVariablesAndCounts) {
  V x = sym("x"), y = sym("y");
  V f = pw(x, 3) * y;
  struct Case {
    std::vector<PyObj> args;
    std::string want;
  } cases[] = {
      {{pw(x, 3), x, PyObj::integer(2)}, "6*x"},
      {{pw(x, 3), x, PyObj::integer(0)}, "x**3"},
      {{pw(x, 3), x, PyObj::integer(-4)}, "x**3"},
      {{pw(x, 3), x, PyObj::flt(2.9)}, "6*x"},
      {{pw(x, 3), x, PyObj::flt(kNan)}, "x**3"},
      {{pw(x, 3), str("x")}, "3*x**2"},
      {{f, x, y}, "3*x**2"},
      {{f, x, PyObj::integer(2), y}, "6*x"},
      {{f, y, PyObj::integer(2)}, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(ko::call_sympy("diff", c.args)), c.want) << shown(c.args[0]);
  EXPECT_EQ(sympy("diff", {f}).err(), PyErr::type("diff() needs a variable"));
  EXPECT_EQ(sympy("diff", {f, PyObj::boolean(true)}).err(), PyErr::type("a variable is expected"));
  EXPECT_EQ(sympy("diff", {f, x, ko::py_int_from_bigint(mpz_class(1) << 70)}).err(),
            PyErr::type("a variable is expected"));
  EXPECT_EQ(sympy("diff", {f, x * 2}).err(), PyErr::type("a variable is expected"));
  EXPECT_EQ(sympy("diff", {str("x"), x}).err(), PyErr::type("cannot use str as an expression"));
}

TEST(SympyDispatch, PolyBuildsFromExpressionsAndPolynomials) {
  V x = sym("x"), y = sym("y");
  EXPECT_EQ(shown(sympy("Poly", {pw(x, 2) * 3 - 1, x})), "Poly(3*x**2 - 1, x, domain='QQ')");
  EXPECT_EQ(shown(sympy("Poly", {x * (1 - x) + x * x, str("x")})), "Poly(x, x, domain='QQ')");
  EXPECT_EQ(shown(sympy("Poly", {PyObj::integer(0), x})), "Poly(0, x, domain='QQ')");
  EXPECT_EQ(shown(sympy("Poly", {PyObj::flt(0.5), y})), "Poly(1/2, y, domain='QQ')");
  // Coefficients that are not rational are carried as expressions.
  PyObj irr = ok(sympy("Poly", {fn("sqrt", 2) * x + 1, x}));
  EXPECT_EQ(ko::py_repr(irr), "Poly(x*sqrt(2) + 1, x, domain='QQ')");
  EXPECT_EQ(shown(sympy("Poly", {x * y + x * x, x})), "Poly(x*y + x**2, x, domain='QQ')");
  // A polynomial is read in the new generator with its coefficients as they are.
  EXPECT_EQ(shown(sympy("Poly", {poly(x * x + 1, x), y})), "Poly(y**2 + 1, y, domain='QQ')");
  PyObj moved = ok(sympy("Poly", {irr, y}));
  EXPECT_EQ(ko::py_repr(moved), "Poly(y*sqrt(2) + 1, y, domain='QQ')");
  EXPECT_TRUE(ko::py_truth(moved));

  EXPECT_EQ(sympy("Poly", {fn("sin", x), x}).err(), PyErr::other("PolynomialError"));
  EXPECT_EQ(sympy("Poly", {1 / x, x}).err(), PyErr::other("PolynomialError"));
  EXPECT_EQ(sympy("Poly", {x}).err(), PyErr::unsupported("Poly without a generator"));
  EXPECT_EQ(sympy("Poly", {x, PyObj::integer(1)}).err(), PyErr::type("a variable is expected"));
  EXPECT_EQ(sympy("Poly", {str("x"), x}).err(), PyErr::type("cannot use str as an expression"));
}

TEST(SympyDispatch, SquareFreePartsOfTheMainVariable) {
  V x = sym("x"), t = sym("t"), y = sym("y");
  EXPECT_EQ(shown(sympy("sqf_part", {pw(x - 1, 2) * (x + 2)})), "x**2 + x - 2");
  EXPECT_EQ(shown(sympy("sqf_part", {pw(t, 3) * 4})), "t");
  EXPECT_EQ(shown(sympy("sqf_list", {pw(x, 2) * 2 + x * 4 + 2})), "(2, [(x + 1, 2)])");
  EXPECT_EQ(shown(sympy("sqf_list", {pw(x - 1, 3) * x})), "(1, [(x, 1), (x - 1, 3)])");
  EXPECT_EQ(shown(sympy("sqf_list", {PyObj::integer(5)})), "(5, [])");
  EXPECT_EQ(shown(sympy("sqf_list", {poly(pw(t + 1, 2), t)})), "(1, [(t + 1, 2)])");
  EXPECT_EQ(sympy("sqf_part", {fn("sin", x)}).err(), PyErr::unsupported("sqf_part of a non-polynomial"));
  EXPECT_EQ(sympy("sqf_list", {x * y}).err(), PyErr::unsupported("sqf_list of a non-polynomial"));
  EXPECT_EQ(sympy("sqf_list", {fn("sqrt", 2) * x}).err(), PyErr::unsupported("sqf_list of a non-polynomial"));
}

TEST(SympyDispatch, RealRootsAscendWithMultiplicity) {
  V x = sym("x");
  EXPECT_EQ(shown(sympy("real_roots", {poly(pw(x, 2) - x * 2 + 1, x)})), "[1, 1]");
  EXPECT_EQ(shown(sympy("real_roots", {poly(pw(x, 3) - x, x)})), "[-1, 0, 1]");
  EXPECT_EQ(shown(sympy("real_roots", {poly(pw(x, 2) + 1, x)})), "[]");
  EXPECT_EQ(shown(sympy("real_roots", {poly(PyObj::integer(0), x)})), "[]");
  // Irrational roots come as Floats, sorted among the exact ones.
  PyObj r = ok(sympy("real_roots", {poly((pw(x, 2) - 2) * pw(x - 1, 2), x)}));
  const auto& items = ko::items_of(r);
  ASSERT_EQ(items.size(), 4u);
  ASSERT_TRUE(items[0].is(Kind::Float));
  EXPECT_DOUBLE_EQ(items[0].as_float(), -std::sqrt(2.0));
  EXPECT_EQ(ko::py_repr(items[1]), "1");
  EXPECT_EQ(ko::py_repr(items[2]), "1");
  EXPECT_TRUE(items[1].is(Kind::Expr));
  EXPECT_DOUBLE_EQ(items[3].as_float(), std::sqrt(2.0));

  EXPECT_EQ(sympy("real_roots", {pw(x, 2) - 2}).err(), PyErr::type("a polynomial is expected"));
  // A polynomial with expression coefficients has no rational list to
  // isolate roots from; it is refused rather than answered with no roots.
  EXPECT_EQ(sympy("real_roots", {poly(x - fn("sqrt", 2), x)}).err(),
            PyErr::unsupported("real_roots of a polynomial with irrational coefficients"));
}

TEST(SympyDispatch, LimitArgumentRules) {
  V x = sym("x");
  V f = fn("sin", x) / x;
  EXPECT_EQ(sympy("limit", {f}).err(), PyErr::type("limit() needs a variable"));
  EXPECT_EQ(sympy("limit", {f, PyObj::integer(5)}).err(), PyErr::type("a variable is expected"));
  EXPECT_EQ(sympy("limit", {f, x}).err(), PyErr::type("limit() needs a point"));
  EXPECT_EQ(sympy("limit", {f, x, PyObj::integer(0), PyObj::integer(1)}).err(), PyErr::type("limit() direction"));
  EXPECT_EQ(sympy("limit", {str("f"), x}).err(), PyErr::type("cannot use str as an expression"));
}

TEST(SympyDispatch, SummationArgumentRules) {
  V n = sym("n");
  V oo = ok(ko::sympy_attr("oo"));
  V term = 1 / pw(n, 2);
  EXPECT_EQ(sympy("summation", {term}).err(), PyErr::type("summation() missing its limits"));
  EXPECT_EQ(sympy("summation", {term, tup({n, PyObj::integer(1), PyObj::integer(10)})}).err(),
            PyErr::unsupported("summation other than up to infinity"));
  EXPECT_EQ(sympy("summation", {term, tup({n, PyObj::integer(1)})}).err(),
            PyErr::unsupported("summation other than up to infinity"));
  EXPECT_EQ(sympy("summation", {term, tup({n, PyObj::integer(1), -oo})}).err(),
            PyErr::unsupported("summation other than up to infinity"));
  EXPECT_EQ(sympy("summation", {term, tup({n, PyObj::flt(1.0), oo})}).err(),
            PyErr::unsupported("summation from a start that is not an int"));
  EXPECT_EQ(sympy("summation", {term, lst({n, PyObj::boolean(true), oo})}).err(),
            PyErr::unsupported("summation from a start that is not an int"));
  EXPECT_EQ(sympy("summation", {term, tup({PyObj::integer(2), PyObj::integer(1), oo})}).err(),
            PyErr::type("a variable is expected"));
  EXPECT_EQ(sympy("summation", {term, PyObj::integer(3)}).err(), PyErr::type("object is not iterable"));
}

}  // namespace
