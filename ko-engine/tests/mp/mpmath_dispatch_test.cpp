// call_mpmath: names, argument conventions, the double-precision rows, the
// rows that follow the working precision, and the error texts.
#include <gtest/gtest.h>

#include "mp_test_util.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "mp/gammainc.h"
#include "mp/mpf.h"
#include "mp/mpmath_dispatch.h"
#include "py/pymath.h"
#include "py/repr.h"
#include "sym/compile.h"
#include "sym/eval.h"
#include "sym/read/parse_expr.h"

using namespace ko;

namespace {

using Mpmath = mptest::DefaultPrecisionTest;
using namespace mptest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

PyResult mp(std::string_view name, std::vector<PyObj> args, const Kwargs& kw = {}) {
  return call_mpmath(name, args, kw);
}

// f(x) = x^2 - 2 as a plain function value (no expression attached).
PyObj square_minus_two() {
  return py_function_new([](PyArgs a) -> PyResult {
    KO_TRY(double x, py_to_float(a[0]));
    return PyObj::flt(x * x - 2);
  });
}

// A compiled function of the user expression over the variables.
PyObj compiled(const char* text, std::vector<std::string> names) {
  auto e = sym::parse_expr(text, names);
  EXPECT_TRUE(e.ok());
  auto f = sym::sym_compile(*e, names, false);
  EXPECT_TRUE(f.ok());
  return *f;
}

// Units in the last place between two doubles of the same sign.
int64_t ulps(double a, double b) {
  int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  return std::llabs(ia - ib);
}

}  // namespace

TEST_F(Mpmath, NamesAndMissingArguments) {
  EXPECT_EQ(show(mp("foo", {F(1)})), "Unsupported(\"mpmath.foo\")");
  EXPECT_EQ(show(mp("mpmath.foo", {F(1)})), "Unsupported(\"mpmath.foo\")");
  EXPECT_EQ(show(mp("Sin", {F(1)})), "Unsupported(\"mpmath.Sin\")");
  EXPECT_EQ(show(mp("mpmath.", {F(1)})), "Unsupported(\"mpmath.\")");
  EXPECT_EQ(show(mp("sin", {F(1)})), show(mp("mpmath.sin", {F(1)})));
  EXPECT_EQ(show(mp("sin", {F(1)})), "0.8414709848078965");
  // No positional argument at all: the name is known, its argument is not.
  for (const char* name : {"sin", "mpmath.sin", "beta", "polyroots", "mpf", "taylor", "diff", "mpmath.fsum"}) {
    std::string bare(name);
    if (bare.starts_with("mpmath.")) bare = bare.substr(7);
    EXPECT_EQ(show(mp(name, {})), "Type(\"" + bare + "() missing an argument\")") << name;
  }
  EXPECT_EQ(show(mp("foo", {})), "Unsupported(\"mpmath.foo\")");
  // One argument where two are needed.
  for (const char* name : {"atan2", "power", "beta", "besselj", "legendre", "chebyt", "polyval", "linspace",
                           "findroot", "mpmath.beta", "mpmath.linspace"}) {
    std::string bare(name);
    if (bare.starts_with("mpmath.")) bare = bare.substr(7);
    EXPECT_EQ(show(mp(name, {I(1)})), "Type(\"" + bare + "() missing an argument\")") << name;
  }
  EXPECT_EQ(show(mp("linspace", {I(0), I(1)})), "Type(\"linspace() missing an argument\")");
  EXPECT_EQ(show(mp("linspace", {I(0), I(1), I(2), I(3)})), "Type(\"linspace() missing an argument\")");
  EXPECT_EQ(show(mp("taylor", {square_minus_two()})), "Type(\"taylor() needs a point\")");
  EXPECT_EQ(show(mp("taylor", {square_minus_two(), F(1)})), "Type(\"taylor() needs an order\")");
  EXPECT_EQ(show(mp("taylor", {square_minus_two(), F(1), I(3)})),
            "Unsupported(\"mpmath.taylor of a function with no expression\")");
  EXPECT_EQ(show(mp("diff", {square_minus_two()})), "Type(\"diff() needs a point\")");
}

TEST_F(Mpmath, ElementaryFunctionsInDoubles) {
  struct Case {
    const char* name;
    PyObj arg;
    const char* want;
  };
  const Case cases[] = {
      {"log", F(0.0), "-inf"},
      {"ln", F(-0.0), "-inf"},
      {"log", F(-1.0), "3.141592653589793j"},
      {"ln", C(1, 1), "(0.34657359027997264+0.7853981633974483j)"},
      {"log", F(kNaN), "nan"},
      {"log", I(1), "0.0"},
      {"sqrt", F(-4.0), "2j"},
      {"sqrt", F(-0.0), "-0.0"},
      {"sqrt", I(16), "4.0"},
      {"asin", F(2.0), "(1.5707963267948966+1.3169578969248166j)"},
      {"acos", F(-3.0), "(3.141592653589793-1.762747174039086j)"},
      {"asin", F(1.0), "1.5707963267948966"},
      {"exp", C(0, 1), "(0.5403023058681398+0.8414709848078965j)"},
      {"log10", I(1000), "3.0"},
      {"expm1", F(1e-10), "1.00000000005e-10"},
      {"floor", F(2.5), "2.0"},
      {"ceil", F(-2.5), "-2.0"},
      {"fabs", I(-3), "3.0"},
      {"fabs", C(1, 1), "Unsupported(\"cmath.fabs\")"},
      {"expm1", C(1, 1), "Unsupported(\"cmath.expm1\")"},
      {"sin", S("x"), "Type(\"a number is required\")"},
      {"sec", F(1.5707963267948966), "1.633123935319537e+16"},
      {"cot", F(1.0), "0.6420926159343308"},
      {"csc", F(0.0), "ZeroDivision"},
      {"cot", F(0.0), "ZeroDivision"},
      {"sec", C(1, 0), "Type(\"a number is required\")"},
      {"erf", F(0.5), "0.5204998778130465"},
      {"erfc", F(0.5), "0.4795001221869535"},
      {"gamma", F(4.5), "11.631728396567446"},
      {"gamma", I(0), "Value(\"gamma\")"},
      {"factorial", I(5), "120.0"},
      {"factorial", I(-1), "Value(\"factorial\")"},
      {"factorial", F(2.5), "3.323350970447842"},  // gamma(3.5): no integer check
  };
  for (const Case& c : cases) EXPECT_EQ(show(mp(c.name, {c.arg})), c.want) << c.name;
  // math's own results and errors pass through: NaN goes to the math
  // function, not to cmath.
  EXPECT_EQ(show(mp("asin", {F(kNaN)})), show(call_math("asin", F(kNaN))));
  EXPECT_EQ(show(mp("exp", {I(1000)})), show(call_math("exp", I(1000))));
  EXPECT_EQ(show(mp("log1p", {I(-2)})), "Value(\"math domain error\")");
  // A second argument is not read: there is no logarithm base.
  EXPECT_EQ(show(mp("log", {F(8.0), I(2)})), show(mp("log", {F(8.0)})));
}

TEST_F(Mpmath, SpecialFunctions) {
  auto j2 = mp("besselj", {I(2), F(1.0)});
  ASSERT_TRUE(j2.ok()) << show(j2);
  EXPECT_LE(ulps(j2->as_float(), 0.1149034849319005), 4);
  EXPECT_EQ(show(mp("besselj", {F(-1), F(0.0)})), "-0.0");
  const char* non_integer = "Unsupported(\"mpmath.besselj of a non-integer order\")";
  EXPECT_EQ(show(mp("besselj", {F(0.5), F(1.0)})), non_integer);
  EXPECT_EQ(show(mp("besselj", {I(2000000), F(1.0)})), non_integer);
  EXPECT_EQ(show(mp("besselj", {F(kNaN), F(1.0)})), non_integer);
  // The argument is converted before the order is checked.
  EXPECT_EQ(show(mp("besselj", {F(0.5), S("x")})), "Type(\"a number is required\")");

  EXPECT_EQ(show(mp("legendre", {I(2), F(0.5)})), "-0.125");
  EXPECT_EQ(show(mp("chebyt", {I(3), F(0.5)})), "-1.0");
  const char* degree = "Unsupported(\"mpmath.orthogonal polynomial of this degree\")";
  for (PyObj n : {I(5001), I(-1), F(2.5), F(kNaN)}) EXPECT_EQ(show(mp("legendre", {n, F(0.5)})), degree);
  EXPECT_EQ(show(mp("chebyt", {I(5001)})), degree);  // the degree before the missing argument
  EXPECT_EQ(show(mp("legendre", {I(2), F(kNaN)})), "Value(\"cannot convert NaN to integer ratio\")");

  EXPECT_EQ(show(mp("zeta", {I(2), I(5)})), show(mp("zeta", {I(2)})));
  EXPECT_EQ(show(mp("zeta", {I(1)})), "Value(\"zeta(1) is a pole\")");
  EXPECT_EQ(show(mp("beta", {I(2), I(3)})), show(mpmath_beta(2, 3)));
}

TEST_F(Mpmath, NumberHelpers) {
  EXPECT_EQ(show(mp("power", {I(2), F(0.5)})), "1.4142135623730951");
  EXPECT_EQ(show(mp("power", {I(2), I(3)})), "8.0");
  EXPECT_EQ(show(mp("atan2", {I(1), I(1)})), "0.7853981633974483");
  EXPECT_EQ(show(mp("mpc", {I(1), I(2)})), "(1+2j)");
  EXPECT_EQ(show(mp("mpc", {F(1.5)})), "(1.5+0j)");
  EXPECT_EQ(show(mp("re", {C(1, 2)})), "1.0");
  EXPECT_EQ(show(mp("im", {C(1, 2)})), "2.0");
  EXPECT_EQ(show(mp("re", {PyObj::boolean(true)})), "1");
  EXPECT_EQ(show(mp("im", {I(7)})), "0");
  EXPECT_EQ(show(mp("re", {S("x")})), "Type(\"object has no attribute 'real'\")");

  EXPECT_EQ(show(mp("polyval", {L({I(1), I(2), I(3)}), I(2)})), "11.0");
  EXPECT_EQ(show(mp("polyval", {L({}), I(2)})), "0.0");
  EXPECT_EQ(show(mp("polyval", {L({I(1), S("a")}), I(2)})), "Type(\"a number is required\")");
  EXPECT_EQ(show(mp("polyval", {I(3), I(2)})), "Type(\"object is not iterable\")");

  EXPECT_EQ(show(mp("linspace", {I(0), I(1), I(5)})), "[0.0, 0.25, 0.5, 0.75, 1.0]");
  EXPECT_EQ(show(mp("linspace", {I(-1), I(2), I(3)})), "[-1.0, 0.5, 2.0]");
  EXPECT_EQ(show(mp("linspace", {I(0), I(1), I(1)})), "[0.0]");
  EXPECT_EQ(show(mp("linspace", {I(0), I(1), I(0)})), "[]");
  EXPECT_EQ(show(mp("linspace", {I(0), I(1), I(-5)})), "[]");
  EXPECT_EQ(show(mp("linspace", {I(0), I(1), F(2.9)})), "[0.0, 1.0]");
  // A count that would build a huge list is refused instead.
  EXPECT_EQ(show(mp("linspace", {I(0), I(1), F(1e18)})),
            "Unsupported(\"mpmath.linspace of more than 1000000 points\")");

  EXPECT_EQ(show(mp("mpf", {S("0.1")})), "0.1");
  EXPECT_EQ(show(mp("mpf", {S("abc")})), "Value(\"could not convert string to float: 'abc'\")");
  EXPECT_EQ(show(mp("mpf", {I(3)})), "3.0");
}

TEST_F(Mpmath, RootFindingAndDerivatives) {
  PyObj f = square_minus_two();
  auto root = mp("findroot", {f, L({I(1), I(2)})});
  ASSERT_TRUE(root.ok()) << show(root);
  EXPECT_NEAR(root->as_float(), std::sqrt(2.0), 1e-15);
  Kwargs solver;
  solver.emplace_back("solver", S("anderson"));
  EXPECT_EQ(show(mp("findroot", {f, L({I(1), I(2)})}, solver)), show(root));
  auto d = mp("diff", {f, F(3.0)});
  ASSERT_TRUE(d.ok()) << show(d);
  EXPECT_NEAR(d->as_float(), 6.0, 1e-9);
}

TEST_F(Mpmath, TaylorCoefficientsOfCompiledFunctions) {
  EXPECT_EQ(show(mp("taylor", {compiled("exp(x)", {"x"}), I(0), I(4)})),
            "[1.0, 1.0, 0.5, 0.16666666666666666, 0.041666666666666664]");
  EXPECT_EQ(show(mp("taylor", {compiled("x^3", {"x"}), F(2.0), F(3.7)})), "[8.0, 12.0, 6.0, 1.0]");
  EXPECT_EQ(show(mp("taylor", {compiled("x*y", {"x", "y"}), I(1), I(2)})),
            "Unsupported(\"mpmath.taylor of several variables\")");
  EXPECT_EQ(show(mp("taylor", {compiled("log(x)", {"x"}), I(0), I(2)})),
            show(PyResult(sym::err_from_eval_outcome(sym::EvalIssue::Pole))));
  // An order beyond the evaluator's bound is refused, not computed.
  EXPECT_EQ(show(mp("taylor", {compiled("sin(x)", {"x"}), I(0), F(1e12)})),
            show(PyResult(sym::err_from_eval_outcome(sym::EvalIssue::TooLarge))));
}

TEST_F(Mpmath, IntegralsAndSums) {
  EXPECT_EQ(show(mp("gammainc", {F(2.0)})), "1.0");
  Kwargs regularized;
  regularized.emplace_back("regularized", PyObj::boolean(true));
  auto upper = mp("gammainc", {F(2.0), F(1.0)}, regularized);
  ASSERT_TRUE(upper.ok()) << show(upper);
  EXPECT_NEAR(upper->as_float(), 0.7357588823428847, 1e-15);
  // Only exactly three positional arguments set the upper end.
  EXPECT_EQ(show(mp("gammainc", {F(2.0), F(1.0), F(3.0), F(4.0)})), show(mp("gammainc", {F(2.0), F(1.0)})));
  EXPECT_NE(show(mp("gammainc", {F(2.0), F(1.0), F(3.0)})), show(mp("gammainc", {F(2.0), F(1.0)})));
  EXPECT_EQ(show(mp("gammainc", {F(0.0)})), "Unsupported(\"mpmath.gammainc of an order <= 0\")");

  auto e1 = mp("e1", {F(1.0)});
  ASSERT_TRUE(e1.ok()) << show(e1);
  EXPECT_NEAR(e1->as_float(), 0.21938393439552027, 1e-16);
  EXPECT_EQ(show(mp("e1", {S("x")})), show(mpmath_e1(S("x"))));

  auto q = mp("quad", {square_minus_two(), L({I(0), I(1)})});
  ASSERT_TRUE(q.ok()) << show(q);
  EXPECT_NEAR(q->as_float(), -1.6666666666666667, 1e-15);
  EXPECT_EQ(show(mp("quad", {square_minus_two()})), "Type(\"quad() missing an argument\")");

  std::vector<PyObj> tenths(10, F(0.1));
  EXPECT_EQ(show(mp("fsum", {L(tenths)})), "1.0");
  EXPECT_EQ(show(mp("fsum", {I(3)})), "Type(\"object is not iterable\")");
  mp_set_prec(100);
  auto sum = mp("fsum", {L(tenths)});
  ASSERT_TRUE(sum.ok()) << show(sum);
  EXPECT_TRUE(sum->is(Kind::Mpf));
}

TEST_F(Mpmath, WorkingPrecisionRows) {
  mp_set_prec(100);
  auto one_tenth = mp("mpf", {S("0.1")});
  ASSERT_TRUE(one_tenth.ok()) << show(one_tenth);
  EXPECT_TRUE(one_tenth->is(Kind::Mpf));
  EXPECT_EQ(mpf_of(*one_tenth).prec(), 100);
  // One argument: the elementary function at 100 bits.
  auto two = mp("mpf", {I(2)});
  auto root = mp("sqrt", {*two});
  ASSERT_TRUE(root.ok()) << show(root);
  ASSERT_TRUE(root->is(Kind::Mpf));
  BigFloat want(100);
  mpfr_sqrt_ui(want.get(), 2, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(mpf_of(*root).get(), want.get()), 0);
  EXPECT_TRUE(mp("mpmath.sqrt", {*two})->is(Kind::Mpf));
  // Two arguments: the double path, the second argument ignored.
  EXPECT_EQ(show(mp("sqrt", {*two, I(7)})), "1.4142135623730951");
  // re and im of an mpf.
  EXPECT_TRUE(mp("re", {*root})->is(Kind::Mpf));
  EXPECT_EQ(show(mp("im", {*root})), "0.0");
  // Names that always work in doubles.
  EXPECT_EQ(show(mp("erf", {*two})), "0.9953222650189527");
}
