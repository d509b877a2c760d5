// The calculus module's routines reached through the registry: expression
// reading and printing, evaluation at a point, jet derivatives, polynomial
// routines and continuity on an interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/continuity_internal.h"
#include "handwritten/registry.h"
#include "handwritten_test_util.h"
#include "mp/mpf.h"
#include "py/repr.h"
#include "py/work_budget.h"
#include "sym/values.h"

namespace {

using namespace hwx;

PyObj parsed(const char* text, const char* names = nullptr) {
  std::vector<PyObj> pos{str(text)};
  if (names) pos.push_back(str(names));
  PyResult r = call("calculus:parse_expr", pos);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.err().msg);
  return r.ok() ? *r : PyObj();
}

std::string text_of(const PyResult& r) {
  if (!r.ok()) return "error: " + r.err().msg;
  return ko::py_str(*r);
}

// ---- Every row answers -------------------------------------------------------------------

// One call per routine of the calculus table with its expected printed answer,
// so a row whose fetch rules or routine break is caught by name.
TEST(HandwrittenCalculus, EveryRowAnswers) {
  PyObj sq = parsed("x^2");
  PyResult fx = call("fx", {str("x^2")});
  ASSERT_TRUE(fx.ok());
  PyObj f = ko::items_of(*fx)[1];
  PyObj pos_inputs = ko::py_dict_new({{str("a"), str("1/n^2")}});
  PyObj pos_outputs = ko::py_dict_new({{str("ratio_limit"), num(1)}, {str("verdict"), str("diverges")}});
  struct Row {
    const char* key;
    std::vector<PyObj> args;
    const char* expected;
  } rows[] = {
      {"calculus:parse_expr", {str("x^2")}, "x**2"},
      {"calculus:_parse_expr", {str("x^2")}, "x**2"},
      {"calculus:_parse_cached", {str("x^2")}, "x**2"},
      {"calculus:fx", {str("x^2")}, nullptr},
      {"calculus:number", {str("1/4")}, "0.25"},
      {"calculus:show", {sq}, "x^2"},
      {"calculus:_compile", {sq, str("x")}, nullptr},
      {"calculus:at", {sq, str("x"), num(3)}, "9.0"},
      {"calculus:_mp_diff", {str("x^2"), num(3)}, "6.0"},
      {"calculus:poly_of", {str("x^2 - 1")}, "Poly(x**2 - 1, x, domain='QQ')"},
      {"calculus:real_roots_in", {parsed("x^2 - 1"), num(-2), num(2)}, "[-1, 1]"},
      {"calculus:continuous_on", {sq, str("x"), num(0), num(1)}, "None"},
      {"calculus:quad", {f, num(0), num(1)}, "0.3333333333333333"},
      {"calculus:_gl", {f, num(0), num(3)}, nullptr},
      {"calculus:_nsum", {str("1/2^n"), num(0)}, "2.0"},
      {"calculus:_verify_ratio", {pos_inputs, pos_outputs}, "0.0"},
      {"calculus:improper_integral", {str("1/x^2"), num(1)}, "{'integral': 1.0}"},
      {"calculus:mass_points", {sq, str("x"), num(0), num(1)}, "None"},
  };
  std::set<std::string> tested;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    PyResult r = call(row.key, row.args);
    tested.insert(std::string(row.key).substr(9));
    if (row.expected) EXPECT_EQ(text_of(r), row.expected);
    else EXPECT_TRUE(r.ok()) << text_of(r);
  }
  for (const ko::hw::HwRow& row : ko::hw::hw_module_calculus().rows)
    EXPECT_TRUE(tested.count(std::string(row.name))) << "no test row for " << row.name;
}

// ---- Expression routines ---------------------------------------------------------------

TEST(HandwrittenCalculus, ParseWithNames) {
  EXPECT_EQ(text_of(call("parse_expr", {str("x^2")})), "x**2");
  PyResult r = call("parse_expr", {str("x^2"), str("t")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Value);
  // A Str of names lists its characters; a list lists its items.
  EXPECT_EQ(text_of(call("parse_expr", {str("x*y"), str("xy")})), "x*y");
  EXPECT_EQ(text_of(call("parse_expr", {str("x*y"), ko::py_list_new({str("x"), str("y")})})), "x*y");
  EXPECT_EQ(text_of(call("parse_expr", {str("x"), num(3)})), "error: object is not iterable");
  EXPECT_EQ(text_of(call("parse_expr", {str("x"), ko::py_list_new({num(3)})})), "error: a variable is expected");
  // Names as the keyword pair; text missing.
  EXPECT_EQ(text_of(call("parse_expr", {str("t+1")}, {{"names", str("t")}})), "t + 1");
  expect_err(call("parse_expr", {}), ErrKind::Type, "parse_expr() missing argument text");
  expect_err(call("parse_expr", {num(3)}), ErrKind::Value, "the expression must be text");
  // Nothing is kept between calls: two parses, equal results.
  PyResult a = call("_parse_cached", {str("sin(x)")}), b = call("_parse_cached", {str("sin(x)")});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(ko::sym::sym_eq(ko::sym::expr_of(*a), ko::sym::expr_of(*b)));
  // The reader's own length limit.
  std::string longtext(301, '1');
  r = call("parse_expr", {ko::py_str_new(longtext)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Value);
}

TEST(HandwrittenCalculus, FxNumberShowCompile) {
  PyResult fx = call("fx", {str("x^2")});
  ASSERT_TRUE(fx.ok());
  ASSERT_TRUE(fx->is(ko::Kind::Tuple));
  EXPECT_EQ(ko::py_str(ko::items_of(*fx)[0]), "x**2");
  PyObj three = flt(3.0);
  EXPECT_EQ(float_of(ko::py_call(ko::items_of(*fx)[1], ko::PyArgs(&three, 1))), 9.0);
  EXPECT_EQ(text_of(call("fx", {str("x*y")})), "error: unknown name 'y' (this capability uses x)");

  EXPECT_EQ(float_of(call("number", {flt(2.5)})), 2.5);
  EXPECT_TRUE(std::isinf(float_of(call("number", {flt(INFINITY)}))));
  EXPECT_EQ(float_of(call("number", {str("2*pi")})), 2 * M_PI);
  EXPECT_EQ(float_of(call("number", {ko::py_fraction_new(mpq_class(1, 4))})), 0.25);
  expect_err(call("number", {str("exp(1000)")}), ErrKind::Value, "'exp(1000)' is not a finite real number");
  PyResult r = call("number", {str("1/0")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Value);
  EXPECT_EQ(r.err().msg.find("finite real number"), std::string::npos) << "the reader's own message";
  EXPECT_EQ(text_of(call("number", {str("x")})).substr(0, 7), "error: ");

  EXPECT_EQ(text_of(call("show", {parsed("x^2*y^3 + 1", "xy")})), "x^2*y^3 + 1");
  EXPECT_EQ(text_of(call("show", {parsed("sin(x)")})), "sin(x)");
  EXPECT_EQ(text_of(call("show", {num(5)})), "5");
  EXPECT_EQ(text_of(call("show", {str("x")})), "error: cannot use str as an expression");

  PyResult f = call("_compile", {parsed("x*y", "xy"), str("xy")});
  ASSERT_TRUE(f.ok());
  std::vector<PyObj> xy{flt(2), flt(5)};
  EXPECT_EQ(float_of(ko::py_call(*f, xy)), 10.0);
  expect_err(call("_compile", {parsed("x")}), ErrKind::Type, "_compile() missing argument names");
}

// ---- Evaluation at a point and jet derivatives --------------------------------------------

TEST(HandwrittenCalculus, AtPoint) {
  EXPECT_EQ(float_of(call("at", {parsed("x^2"), str("x"), num(3)})), 9.0);
  EXPECT_EQ(float_of(call("at", {parsed("x*y", "xy"), str("xy"), num(1), num(2)})), 2.0);
  // 30 digits of working precision: the cancellation a double would lose.
  EXPECT_NEAR(float_of(call("at", {parsed("exp(x) - 1"), str("x"), flt(1e-20)})), 1e-20, 1e-29);

  const uint64_t before = ko::mp_get_prec();
  ko::mp_set_prec(80);
  PyResult pole = call("at", {parsed("1/x"), str("x"), num(0)});
  EXPECT_FALSE(pole.ok());
  EXPECT_EQ(ko::mp_get_prec(), 80u);
  ko::mp_set_prec(before);

  expect_err(call("at", {parsed("exp(x)"), str("x"), num(100000)}), ErrKind::Value, "the result is not finite");
  expect_err(call("at", {}, {{"e", parsed("x")}}), ErrKind::Type, "at() missing e");
  expect_err(call("at", {parsed("x")}), ErrKind::Type, "at() missing names");
  PyObj undefined = ko::sym::value_from_sym(ko::sym::sym_mul2(ko::sym::sym_zoo(), ko::sym::sym_symbol("x")));
  expect_err(call("at", {undefined, str("x"), num(1)}), ErrKind::Value, "the expression is undefined there");
}

TEST(HandwrittenCalculus, JetDerivatives) {
  struct Case {
    const char* text;
    double a;
    std::optional<PyObj> n;
    double expected;
  } cases[] = {
      {"sin(x)", 0, num(1), 1.0}, {"sin(x)", 0, num(3), -1.0}, {"sin(x)", 0, num(0), 0.0},
      {"x^5", 1, num(5), 120.0},  {"x^3", 2, flt(2.9), 12.0},  {"x^3", 2, num(-1), 8.0},
      {"exp(2*x)", 0, std::nullopt, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<PyObj> pos{str(c.text), flt(c.a)};
    if (c.n) pos.push_back(*c.n);
    EXPECT_NEAR(float_of(call("_mp_diff", pos)), c.expected, 1e-12);
  }
  // Keyword n; names as the fourth argument picks the variable.
  EXPECT_EQ(float_of(call("_mp_diff", {str("x^2")}, {{"a", num(3)}})), 6.0);
  EXPECT_EQ(float_of(call("_mp_diff", {str("t^3"), num(1), num(2), str("t")})), 6.0);
  expect_err(call("_mp_diff", {str("1/x"), num(0)}), ErrKind::Value,
             "the expression is not defined there (ZeroDivisionError)");
  expect_err(call("_mp_diff", {str("log(x)"), num(-1)}), ErrKind::Value,
             "the expression is not defined there (ValueError)");
  // Parse errors come before the missing point.
  EXPECT_EQ(call("_mp_diff", {str("y")}).err().kind, ErrKind::Value);
  expect_err(call("_mp_diff", {str("x")}), ErrKind::Type, "_mp_diff() missing argument a");
  // No variable to differentiate by; an order beyond the jet bound.
  expect_err(call("_mp_diff", {str("2"), num(0), num(1), ko::py_list_new({})}), ErrKind::Type,
             "_mp_diff() missing argument names");
  PyResult big = call("_mp_diff", {str("x"), num(0), flt(1e19)});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.err().kind, ErrKind::Value);
}

namespace {

// "_mp_diff"(text, a, n) is `expected` within 1e-15 of max(1, |expected|);
// a NaN expects the refusal `unverified`.
struct DiffCase {
  const char* text;
  double a;
  int64_t n;
  double expected;
};

void expect_mp_diffs(std::initializer_list<DiffCase> cases, const char* unverified) {
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
    PyResult r = call("_mp_diff", {str(c.text), flt(c.a), num(c.n)});
    if (std::isnan(c.expected)) {
      expect_err(r, ErrKind::Value, unverified);
    } else {
      EXPECT_NEAR(float_of(r), c.expected, 1e-15 * std::max(1.0, std::fabs(c.expected)));
    }
  }
}

}  // namespace

TEST(HandwrittenCalculus, DerivativesSettleWhereDoublesLoseTheirDigits) {
  // Cancellation near 0, overflow inside tanh, the sine of 9^9: the value in
  // balls at the bits it takes; refused where the cap cannot settle it.
  expect_mp_diffs(
      {
          {"(exp(x) - 1)/x", 1e-6, 1, 0.5000003333334583},
          {"(1 - cos(x))/x^2", 1e-6, 2, -0.08333333333331666},
          {"tanh(x)", 711, 1, 0.0},
          {"sin(x^x)", 9, 1, 899905285.6377591},
          {"cosh(x)^2 - sinh(x)^2", 1e5, 1, NAN},
      },
      "the value cannot be verified at this point");
}

TEST(HandwrittenCalculus, DerivativesWhereJetsCannotExpand) {
  // f finite but not smooth at a: the value by plain evaluation, derivatives
  // from the side where f is real, refused where they do not settle.
  expect_mp_diffs(
      {
          {"sqrt(x)", 0, 0, 0.0},          {"x^1.5", 0, 1, 0.0},          {"x*sqrt(x)", 0, 1, 0.0},
          {"x^2.5", 0, 2, 0.0},            {"x^2.5 + 3*x", 0, 1, 3.0},    {"(x - 1)^2.5 + x^2", 1, 2, 2.0},
          {"exp(x)*x^1.5 + x", 0, 1, 1.0}, {"(-x)^1.5 - x", 0, 1, -1.0}, {"x^(5/4)", 0, 1, 0.0},
          {"sqrt(x)", 0, 1, NAN},          {"x^(11/10)", 0, 1, NAN},
      },
      "the answer could not be verified");
  // Real on neither side: the jet's own refusal.
  expect_err(call("_mp_diff", {str("sqrt(x^2 - 1)"), num(0), num(1)}), ErrKind::Value,
             "the expression is not defined there (ValueError)");
}

// ---- Polynomials ------------------------------------------------------------------------

TEST(HandwrittenCalculus, PolyOf) {
  PyResult p = call("poly_of", {str("x^3 - 2*x + 1")});
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p->is(ko::Kind::Poly));
  const ko::sym::Poly& poly = ko::sym::poly_of(*p);
  ASSERT_EQ(poly.coeffs.size(), 4u);
  EXPECT_EQ(poly.coeffs[0], 1);
  EXPECT_EQ(poly.coeffs[1], -2);
  EXPECT_EQ(poly.coeffs[2], 0);
  EXPECT_EQ(poly.coeffs[3], 1);
  expect_err(call("poly_of", {str("sin(x)")}), ErrKind::Value, "this capability needs a polynomial");
  expect_err(call("poly_of", {str("pi*x")}), ErrKind::Value, "the polynomial needs rational coefficients");
  PyResult t = call("poly_of", {str("t^2"), str("t")});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(ko::sym::poly_of(*t).gen_name(), "t");
  // Only the given variable is known.
  EXPECT_FALSE(call("poly_of", {str("x^2"), str("t")}).ok());
}

TEST(HandwrittenCalculus, RealRootsIn) {
  PyObj sq1 = parsed("x^2 - 1");
  EXPECT_EQ(text_of(call("real_roots_in", {sq1, num(-1), num(1)})), "[]");
  EXPECT_EQ(text_of(call("real_roots_in", {sq1, num(-1), num(1), PyObj::boolean(false)})), "[-1, 1]");
  PyResult r = call("real_roots_in", {parsed("x^2 - 2"), num(0), num(2)});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(ko::items_of(*r).size(), 1u);
  EXPECT_EQ(ko::items_of(*r)[0].as_float(), std::sqrt(2.0));
  EXPECT_EQ(text_of(call("real_roots_in", {num(5), flt(-INFINITY), flt(NAN)})), "[]");
  expect_err(call("real_roots_in", {num(0), num(0), num(1)}), ErrKind::Value, "the polynomial is identically zero");
  EXPECT_EQ(text_of(call("real_roots_in", {parsed("x - 1"), num(2), num(0)})), "[]");
  expect_err(call("real_roots_in", {parsed("x - 1"), flt(INFINITY), num(0)}), ErrKind::Value, "not a finite number");
  expect_err(call("real_roots_in", {parsed("sin(x)"), num(0), num(1)}), ErrKind::Type, "a polynomial is expected");
  // A Poly value and a keyword flag.
  PyResult p = call("poly_of", {str("x^3 - x")});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(text_of(call("real_roots_in", {*p, num(-1), num(1)}, {{"open_", PyObj::boolean(false)}})),
            "[-1, 0, 1]");
  // An end typed as 1/3 is 1/3, not the shortest decimal of its double,
  // which lies below the root 1/3.
  const PyObj third = ko::typed_float_new(1.0 / 3, mpq_class(1, 3));
  EXPECT_EQ(text_of(call("real_roots_in", {parsed("3*x - 1"), third, num(1)})), "[]");
  EXPECT_EQ(text_of(call("real_roots_in", {parsed("3*x - 1"), flt(1.0 / 3), num(1)})), "[1/3]");
  EXPECT_EQ(text_of(call("real_roots_in", {parsed("3*x - 1"), num(0), third, PyObj::boolean(false)})), "[1/3]");
}

// ---- Continuity -------------------------------------------------------------------------

TEST(HandwrittenCalculus, ContinuousOn) {
  struct Case {
    const char* text;
    double a, b;
    bool continuous;
  } cases[] = {
      {"1/x", 1, 2, true},           {"1/x", -1, 1, false},         {"sqrt(x)", 0, 4, true},
      {"sqrt(x)", -1, 4, false},     {"log(x)", 0, 1, false},       {"log(x)", 0.5, 1, true},
      {"tan(x)", 0, 1, true},        {"tan(x)", 1, 2, false},       {"asin(2*x)", -0.5, 0.5, true},
      {"asin(2*x)", 0, 1, false},    {"1/(x - sin(x))", 1, 2, true}, {"1/(x - sin(x))", -3, -2, true},
      {"1/x", 2, 1, true},           {"1/x", 0, 0, false},          {"1/x", 3, 3, true},
      {"x^2 + 3", -5, 5, true},      {"1/(x^2 + 1)", -9, 9, true},  {"1/sin(x)", 1, 3, true},
      {"1/sin(x)", 3, 4, false},     {"sec(x)", 0, 1, true},        {"1/tan(x)", 0.5, 1, true},
      {"1/cos(x)", 1, 2, false},     {"x^(1/3)", -1, 1, true},      {"exp(x)*cos(x)", -50, 50, true},
      {"sqrt(x^2 - 1)", 1, 3, true}, {"sqrt(x^2 - 1)", 0, 3, false}, {"log(x^2)", -1, 1, false},
      {"log(x^2)", 1, 2, true},      {"acos(x/2)", -2, 2, true},    {"acos(x/2)", -2, 2.5, false},
      // Sampled conditions: a zero that only touches is found by the search
      // for minima of |g|; touching zero is allowed for a square root.
      {"1/(sin(x) + 1)", 0, 5, false}, {"1/(sin(x) + 1)", 0, 4, true}, {"sqrt(sin(x) + 1)", 0, 5, true},
      // A root whose sign is left to sampling still has its poles found,
      // also where no sample lands on them.
      {"sqrt(1/x^6 + cos(x)^2)", -7.25, 3.14159, false}, {"sqrt(1/x^6 + cos(x)^2)", 1, 3, true},
      // Samples over intervals wider than the largest double over 400 or
      // 4000 stay finite: sin at an infinite sample would read as undefined.
      {"sqrt(sin(x)^2 + cos(x)^2)", 0, 1e308, true}, {"1/(2 + sin(x))", -1e308, 1e308, true},
      {"1/(2 + sin(x) + cos(x))", -1e308, 1e308, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " on [" + std::to_string(c.a) + ", " + std::to_string(c.b) + "]");
    PyResult r = call("continuous_on", {parsed(c.text), str("x"), flt(c.a), flt(c.b)});
    if (c.continuous) {
      EXPECT_EQ(text_of(r), "None");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.err().kind, ErrKind::Value);
      EXPECT_EQ(r.err().msg.rfind("the function is not continuous (or not real) on the whole interval [", 0), 0u)
          << r.err().msg;
    }
  }
  expect_err(call("continuous_on", {parsed("1/x"), str("x"), num(-1), num(1)}), ErrKind::Value,
             "the function is not continuous (or not real) on the whole interval [-1, 1]");
  // Denominators whose zeros only sampling can look for: cleared by it, or
  // refused as not shown continuous.
  struct Sampled {
    const char* text;
    double a, b;
    const char* refusal;  // nullptr: continuous
  } sampled[] = {
      {"1/(2 + sin(x) + cos(x))", 0, 1, nullptr},
      {"1/(x^2 + exp(x))", -5, 5, nullptr},
      {"1/(cos(x)^2 + sin(x)^2)", -1, 7, nullptr},
      {"1/(x - sin(x))", -1, 1, "could not establish that the function is continuous on [-1, 1]"},
      {"1/(1 + sin(x) + cos(x))", 0, 7, "could not establish that the function is continuous on [0, 7]"},
      // Denominators that doubles round to 0 near 0 but that are not 0
      // there (1 - cos(1e-9) = 5e-19, x - sin(x) = 1.7e-28), and the zeros
      // they do have at 0, whether a sample lands on it or not.
      {"1/(1 - cos(x))", 1e-9, 2e-9, nullptr},
      {"log(1 - cos(x))", 1e-9, 2e-9, nullptr},
      {"1/(x - sin(x))", 1e-9, 2e-9, nullptr},
      {"1/(1 - cos(x))", -1, 1, "the function is not continuous (or not real) on the whole interval [-1, 1]"},
      {"1/(1 - cos(x))", 0, 1e-9, "the function is not continuous (or not real) on the whole interval [0, 1e-09]"},
      {"1/(1 - cos(x))", -1e-9, 1.3e-9,
       "the function is not continuous (or not real) on the whole interval [-1e-09, 1.3e-09]"},
      {"1/(x - sin(x))", -1e-9, 1.3e-9, "could not establish that the function is continuous on [-1e-09, 1.3e-09]"},
      // 1 - cos(1e-300) is 5e-601, nonzero but beyond what a double holds.
      {"1/(1 - cos(x))", 1e-300, 2e-300, "could not establish that the function is continuous on [1e-300, 2e-300]"},
  };
  for (const Sampled& c : sampled) {
    SCOPED_TRACE(c.text);
    PyResult r = call("continuous_on", {parsed(c.text), str("x"), flt(c.a), flt(c.b)});
    if (c.refusal) expect_err(r, ErrKind::Value, c.refusal);
    else EXPECT_EQ(text_of(r), "None");
  }
  expect_err(call("continuous_on", {parsed("log(x)"), str("x"), flt(0.5), num(0)}), ErrKind::Value,
             "the function is not continuous (or not real) on the whole interval [0, 0.5]");
  expect_err(call("continuous_on", {parsed("x"), str("x"), num(0), flt(INFINITY)}), ErrKind::Value,
             "not a finite number");
  // A constant part without a real value refuses on any interval.
  PyObj bad_const = ko::sym::value_from_sym(ko::sym::sym_add2(
      ko::sym::sym_symbol("x"), ko::sym::sym_apply_func(ko::sym::FuncKind::Log, ko::sym::sym_integer(-2L))));
  EXPECT_FALSE(call("continuous_on", {bad_const, str("x"), num(0), num(1)}).ok());
}

TEST(HandwrittenCalculus, SampledMinimaTakeAPlateauOnce) {
  using ko::hw::MinimumCandidate;
  struct Case {
    std::vector<double> values;
    std::vector<std::pair<int, int>> candidates;  // [first, last] sample ranges
  } cases[] = {
      {{3, 2, 1, 2, 3}, {{2, 2}}},
      // Equal values, as on an interval one or two doubles wide: one minimum.
      {{1, 1, 1, 1, 1, 1}, {{1, 4}}},
      {{2, 1, 1, 1, 2}, {{1, 3}}},
      // Signs do not matter, sizes do; separate minima of one size stay apart.
      {{-2, 1, -1, 1, 2}, {{1, 3}}},
      {{2, 1, 2, 1, 2}, {{1, 1}, {3, 3}}},
      // The steps of a staircase are each a candidate, as every flat sample is.
      {{1, 1, 1, 2, 2, 2, 3}, {{1, 2}, {4, 5}}},
      {{1, 2, 3, 4}, {}},
      {{5}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> got;
    for (const MinimumCandidate& m : ko::hw::minimum_candidates(c.values)) got.emplace_back(m.first, m.last);
    EXPECT_EQ(got, c.candidates) << ::testing::PrintToString(c.values);
  }
}

TEST(HandwrittenCalculus, GoldenMinimumStopsWhereTheBracketDoes) {
  const double half_up = std::nextafter(0.5, 1.0);
  struct Case {
    double lo, hi;
    int most_evaluations;
  } cases[] = {
      {0.0, 1.0, 161},          // shrinks all 80 rounds
      {0.5, half_up, 3},        // no double between the ends: one round
      {0.5, 0.5, 3},            // a single point
      {0.5, std::nextafter(half_up, 1.0), 9},
  };
  for (const Case& c : cases) {
    int evaluations = 0;
    auto value = [&](double x) -> std::optional<double> {
      ++evaluations;
      return std::fabs(x - 0.3);
    };
    std::optional<double> m = ko::hw::golden_minimum(value, c.lo, c.hi);
    ASSERT_TRUE(m.has_value());
    EXPECT_LE(evaluations, c.most_evaluations) << c.lo << " " << c.hi;
    EXPECT_LE(*m, std::fabs(c.lo - 0.3) + 1e-15);
  }
  // On [0, 1] the search closes on the zero of |x - 0.3|.
  auto distance = [](double x) -> std::optional<double> { return std::fabs(x - 0.3); };
  EXPECT_LT(*ko::hw::golden_minimum(distance, 0.0, 1.0), 1e-15);
  // A point without a value ends the search with nothing.
  auto undefined_right = [](double x) -> std::optional<double> {
    if (x > 0.5) return std::nullopt;
    return x;
  };
  EXPECT_FALSE(ko::hw::golden_minimum(undefined_right, 0.0, 1.0).has_value());
}

// Where the doubles overflow on the way (e^800), the function is sampled in
// balls, and a condition that holds by its form (exp and cosh are positive,
// sums and products of positives too) needs no values at all; a form that
// does not decide (e^x - 2) is still sampled and refused where it fails.
TEST(HandwrittenCalculus, ValuesBeyondTheDoublesAreContinuous) {
  struct Interval {
    const char* text;
    double a, b;
  } continuous[] = {
      {"log(exp(2*x) + exp(x))", 400, 401}, {"1/(1 + exp(x))", 700, 800},     {"sqrt(exp(2*x) + 1)", 400, 401},
      {"log(cosh(x))", 709, 712},           {"1/(x^2*exp(x) + 1)", -5, 800},
  };
  for (const Interval& c : continuous)
    EXPECT_EQ(text_of(call("continuous_on", {parsed(c.text), str("x"), flt(c.a), flt(c.b)})), "None") << c.text;
  for (const char* text : {"1/(exp(x) - 2)", "log(exp(x) - 2)"})
    expect_err(call("continuous_on", {parsed(text), str("x"), num(0), num(1)}), ErrKind::Value,
               "the function is not continuous (or not real) on the whole interval [0, 1]");
}

// A sum whose constant outweighs what its sines and cosines can take away
// is positive by its form, with no sample taken: where the argument is past
// the doubles (e^800) or its samples have a minimum at every third point
// (sin(1e300 x)). At equality (1 + sin(x)) it is only not negative, and a
// denominator of that form, or one whose terms reach the constant, is still
// sampled.
TEST(HandwrittenCalculus, BoundedSinesAndCosinesHoldByForm) {
  struct Case {
    const char* text;
    double a, b;
    bool by_form;         // else sampled at 4001 points at the least
    const char* refusal;  // nullptr: continuous
  } cases[] = {
      {"1/(2 + sin(exp(x)))", 0, 800, true, nullptr},
      {"1/(2 + sin(1e300*x))", 0, 1, true, nullptr},
      {"1/(3 - 2*cos(x^2)*sin(x))", -10, 10, true, nullptr},
      {"1/(5/4 + sin(x)/2 - cos(3*x)/2 + exp(x))", -1, 1, true, nullptr},
      {"sqrt(1 + sin(2*x))", -2, 2, true, nullptr},
      {"asin(sin(x))", -2, 2, true, nullptr},
      {"1/(1 + sin(x))", 0, 5, false, "the function is not continuous (or not real) on the whole interval [0, 5]"},
      {"1/(2 + 2*sin(x^2))", 0, 3, false, "could not establish that the function is continuous on [0, 3]"},
      {"1/(1 + sin(x) - cos(x)/4)", 0, 1, false, nullptr},
  };
  ko::WorkBudget& work = ko::work_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PyObj e = parsed(c.text);
    const uint64_t before = work.counter;
    PyResult r = call("continuous_on", {e, str("x"), flt(c.a), flt(c.b)});
    if (c.by_form) EXPECT_LT(work.counter - before, 1000u);
    else EXPECT_GE(work.counter - before, 3999u);
    if (c.refusal) expect_err(r, ErrKind::Value, c.refusal);
    else EXPECT_EQ(text_of(r), "None");
  }
}

TEST(HandwrittenCalculus, ContinuousDomainConditions) {
  using ko::hw::CondKind;
  using ko::hw::DomainOutcome;
  auto domain = [](const char* text) { return ko::hw::continuous_domain(ko::sym::expr_of(parsed(text)), "x"); };
  DomainOutcome d = domain("sqrt(x)/x");
  ASSERT_EQ(d.kind, DomainOutcome::Kind::Decided);
  ASSERT_EQ(d.conditions.size(), 2u);
  EXPECT_EQ(d.conditions[0].kind, CondKind::NonNegative);
  EXPECT_EQ(d.conditions[1].kind, CondKind::NonZero);
  d = domain("tan(x)");
  ASSERT_EQ(d.conditions.size(), 1u);
  EXPECT_EQ(ko::sym::sym_to_str(d.conditions[0].g), "cos(x)");
  d = domain("1/(x - sin(x))");
  ASSERT_EQ(d.kind, DomainOutcome::Kind::Decided);
  ASSERT_EQ(d.conditions.size(), 1u);
  EXPECT_EQ(d.conditions[0].kind, CondKind::NonZero);
  EXPECT_TRUE(d.conditions[0].sampled_only);
  EXPECT_FALSE(domain("1/sin(x)").conditions[0].sampled_only);
  // A logarithm of something intricate cannot be decided symbolically.
  EXPECT_EQ(domain("log(x + sin(x) + 2)").kind, DomainOutcome::Kind::Undecided);
}

TEST(HandwrittenCalculus, UndecidedExpressionsAreSampled) {
  // log(x + sin(x) + 2) is defined on [0, 1]; on [-3, 0] its argument goes negative.
  EXPECT_EQ(text_of(call("continuous_on", {parsed("log(x + sin(x) + 2)"), str("x"), num(0), num(1)})), "None");
  PyResult r = call("continuous_on", {parsed("log(x + sin(x) + 2)"), str("x"), num(-3), num(0)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().msg.rfind("the expression is not", 0), 0u) << r.err().msg;
}

// Every route of the check counts the evaluations it makes: the 4001
// samples of a condition, the golden-section search at each minimum of |g|,
// and the 401 samples of an expression too intricate to read. Under a limit
// that half its work passes, the check stops there and refuses with the
// work limit, not with a verdict on the function.
TEST(HandwrittenCalculus, ContinuityCountsItsWorkAndStopsAtTheLimit) {
  struct Case {
    const char* text;
    double a, b;
    uint64_t min_steps;
  } cases[] = {
      // cos(x) != 0 at the 3999 samples inside (cos(0) is read exactly).
      {"tan(x)", 0, 1, 3999},
      // The minimum of |sin(x) + x/10 + 3/2| near 3pi/2 searched until the
      // bracket is a few doubles wide, some sixty rounds of two evaluations.
      {"1/(sin(x) + x/10 + 3/2)", 0, 7, 3999 + 100},
      {"1/(2 + sin(x) + cos(x))", 0, 7, 3999 + 100},
      {"log(x + sin(x) + 2)", 0, 1, 401},      // undecided: the function at 401 points
  };
  ko::WorkBudget& work = ko::work_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t before = work.counter;
    EXPECT_EQ(text_of(call("continuous_on", {parsed(c.text), str("x"), flt(c.a), flt(c.b)})), "None");
    const uint64_t steps = work.counter - before;
    EXPECT_GE(steps, c.min_steps);
    before = work.counter;
    ko::WorkLimitGuard half(steps / 2);
    PyResult r = call("continuous_on", {parsed(c.text), str("x"), flt(c.a), flt(c.b)});
    expect_err(r, ErrKind::Unsupported, "work limit");
    EXPECT_TRUE(half.exhausted());
    // Stopped at the limit: nothing but the failing charge past it.
    EXPECT_LE(work.counter - before, steps / 2 + 64);
  }
}

}  // namespace
