// Closed-form integration: polynomials and sin, cos, exp of linear arguments
// (times polynomials),
// indefinite and definite, and the refusals of everything else.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sym/integrate.h"
#include "sym/values.h"
#include "sym_test_util.h"

using namespace symvals;

namespace {

PyResult integrate(std::initializer_list<V> args) { return ko::call_sympy("integrate", values(args)); }

TEST(SymIntegrate, Antiderivatives) {
  V x = sym("x"), y = sym("y"), k = sym("k");
  struct Case {
    V f;
    std::string want;
  } cases[] = {
      {pw(x, 2) * 3 + x * 2, "x**3 + x**2"},
      {5, "5*x"},
      {0, "0"},
      {y, "x*y"},
      {pw(x + y, 2), "x**3/3 + x*y**2 + y*x**2"},
      {fn("exp", x * 2), "exp(2*x)/2"},
      {fn("sin", x * 3 + 1), "-cos(3*x + 1)/3"},
      {y * fn("cos", x), "y*sin(x)"},
      {fn("sin", k * x), "-cos(k*x)/k"},
      {fn("exp", x) + x, "x**2/2 + exp(x)"},
      {fn("cos", (x + 1) * 2) * fn("S", ko::py_fraction_new(mpq_class(1, 2))), "sin(2*x + 2)/4"},
      {fn("sin", y) * x, "x**2*sin(y)/2"},
      {fn("exp", x * 3) * 6 - fn("sin", x) + pw(x, 3), "x**4/4 + 2*exp(3*x) + cos(x)"},
      {(fn("cos", x) + x) * 2, "x**2 + 2*sin(x)"},
      {fn("exp", -x), "-exp(-x)"},
      // A polynomial factor is integrated by parts.
      {x * fn("exp", x), "x*exp(x) - exp(x)"},
      {pw(x, 2) * fn("sin", x), "-x**2*cos(x) + 2*x*sin(x) + 2*cos(x)"},
      {(x + 1) * fn("cos", x * 2) * 4, "2*x*sin(2*x) + 2*sin(2*x) + cos(2*x)"},
      {y * x * fn("exp", -x * 2), "-x*y*exp(-2*x)/2 - y*exp(-2*x)/4"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(integrate({c.f, x})), c.want) << c.f.str();
}

TEST(SymIntegrate, OutsideTheCoveredFormsIsRefused) {
  V x = sym("x");
  const PyErr refused = PyErr::unsupported("integrate of a non-polynomial");
  for (const V& f : {pw(x, 65) * fn("exp", x), fn("sin", x) * fn("cos", x), fn("sqrt", x) * fn("exp", x), pw(fn("sin", x), 2), fn("exp", pw(x, 2)), 1 / x,
                     fn("sqrt", x), fn("tan", x), fn("log", x), fn("sin", fn("sin", x)), fn("exp", x) + 1 / x})
    EXPECT_EQ(integrate({f, x}).err(), refused) << f.str();
  // The integrand is checked only for the variable asked for.
  EXPECT_EQ(shown(integrate({1 / x, sym("y")})), "y/x");
}

TEST(SymIntegrate, DefiniteTriplesAndSeveralVariables) {
  V x = sym("x"), y = sym("y"), a = sym("a");
  V pi = ok(ko::sympy_attr("pi"));
  struct Case {
    std::vector<PyObj> args;
    std::string want;
  } cases[] = {
      {{x, tup({x, 0, 1})}, "1/2"},
      {{x, tup({x, 0, a + 1})}, "a**2/2 + a + 1/2"},
      {{x * y, x, y}, "x**2*y**2/4"},
      {{x * y, tup({x, 0, 1}), tup({y, 0, 2})}, "1"},
      {{fn("sin", x), tup({str("x"), 0, pi})}, "2"},
      {{fn("exp", x), tup({x, 0, 1})}, "E - 1"},
      {{pw(x, 2), tup({x, PyObj::flt(0.5), ko::py_fraction_new(mpq_class(3, 2))})}, "13/12"},
      {{x, tup({x, 1, 0})}, "-1/2"},
      // The even cosine coefficients of |x| are 0 exactly.
      {{x * fn("cos", pi * x * 2), tup({x, 0, 1})}, "0"},
      {{(pw(x, 3) - x) * fn("sin", pi * x), tup({x, 0, 1})}, "-6/pi**3"},
      {{x * fn("sin", pi * x), tup({x, 0, 1})}, "1/pi"},
      // A triple binds only its own variable: y stays in the result.
      {{x + y, tup({x, 0, 2})}, "2*y + 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(ko::call_sympy("integrate", c.args)), c.want) << shown(c.args[1]);
}

TEST(SymIntegrate, ArgumentErrors) {
  V x = sym("x");
  V oo = ok(ko::sympy_attr("oo"));
  EXPECT_EQ(integrate({x}).err(), PyErr::unsupported("integrate without a variable"));
  EXPECT_EQ(integrate({x, tup({x, 0, oo})}).err(), PyErr::type("cannot use float as an expression"));
  EXPECT_EQ(integrate({x, tup({x, str("a"), 1})}).err(), PyErr::type("cannot use str as an expression"));
  EXPECT_EQ(integrate({x, tup({PyObj::integer(1), 0, 1})}).err(), PyErr::type("a variable is expected"));
  // Only a Tuple of three is a definite triple.
  EXPECT_EQ(integrate({x, lst({x, 0, 1})}).err(), PyErr::type("a variable is expected"));
  EXPECT_EQ(integrate({x, tup({x, 0})}).err(), PyErr::type("a variable is expected"));
  EXPECT_EQ(integrate({x, x * 2}).err(), PyErr::type("a variable is expected"));
  // The first failure ends the call, later arguments unread.
  EXPECT_EQ(integrate({1 / x, x, PyObj::none()}).err(), PyErr::unsupported("integrate of a non-polynomial"));
  EXPECT_EQ(integrate({str("x"), x}).err(), PyErr::type("cannot use str as an expression"));
}

TEST(SymIntegrate, PolynomialCoefficientHelper) {
  using namespace ko::sym;
  std::vector<Expr> cs = {sym_integer(3L), sym_zero(), sym_symbol("y"), sym_pi()};
  EXPECT_EQ(sym_to_str(sym_integrate_poly_coeffs(cs, "t")), "pi*t**4/4 + y*t**3/3 + 3*t");
  EXPECT_EQ(sym_to_str(sym_integrate_poly_coeffs({}, "t")), "0");
  auto anti = sym_antiderivative(sym_symbol("t"), "t");
  ASSERT_TRUE(anti.ok());
  EXPECT_EQ(sym_to_str(*anti), "t**2/2");
}

}  // namespace
