// Limits at points and at infinity: one-sided and two-sided readings off the
// series, the Taylor fallback, the comparison of the two sides, and the
// refusals with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "limit_test_util.h"
#include "limits/limit.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "sym/expr.h"
#include "sym/values.h"

using namespace limtest;
using namespace ko::sym;
using namespace ko::limits;
using ko::PyObj;

namespace {

// The answer as text: the printed expression, or "Kind: message".
std::string answer(const ko::Result<Expr>& r) {
  if (r.ok()) return sym_to_str(*r);
  return std::string(ko::err_kind_name(r.err().kind)) + ": " + r.err().msg;
}

PyObj point_value(const std::string& p) {
  if (p == "oo") return PyObj::flt(std::numeric_limits<double>::infinity());
  if (p == "-oo") return PyObj::flt(-std::numeric_limits<double>::infinity());
  return PyObj::integer(std::stol(p));
}

std::string limit_text(const char* expr, const std::string& point, const char* dir) {
  return answer(sym_limit(ex(expr), "x", point_value(point), dir));
}

const std::string kUndetermined = "Value: the limit does not exist or could not be determined";

std::string at_point(const char* reason) { return "Unsupported: limit at a point: " + NotModelled{reason}.debug(); }
std::string at_infinity(const char* reason) {
  return "Unsupported: limit at infinity: " + NotModelled{reason}.debug();
}
std::string sides(const char* left, const char* right) {
  return std::string("Value: The limit does not exist since left hand limit = ") + left +
         " and right hand limit = " + right;
}

struct Case {
  const char* expr;
  const char* point;
  const char* dir;
  std::string want;
};

void check_table(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(limit_text(cases[i].expr, cases[i].point, cases[i].dir), cases[i].want)
        << "limit(" << cases[i].expr << ", x, " << cases[i].point << ", '" << cases[i].dir << "')";
}

}  // namespace

TEST(Limit, ClassicLimits) {
  const Case cases[] = {
      {"sin(x)/x", "0", "+", "1"},
      {"sin(x)/x", "0", "+-", "1"},
      {"(1 + 1/x)**x", "oo", "+", "E"},
      {"sqrt(x**2 + x) - x", "oo", "+", "1/2"},
      {"atan(x)", "oo", "+", "pi/2"},
      {"atan(x)", "-oo", "+", "-pi/2"},
      {"(exp(x) - 1 - x)/x**2", "0", "+-", "1/2"},
      {"(1 - cos(x))/x**2", "0", "-", "1/2"},
      {"x**2", "2", "+", "4"},
      {"(x**2 - 1)/(x - 1)", "1", "+-", "2"},
      {"(sin(x) - sin(1))/(x - 1)", "1", "+-", "cos(1)"},
      {"x*exp(-x)", "oo", "+", "0"},
      {"(3*x**2 + x)/(2*x**2 - 5)", "-oo", "+", "3/2"},
      {"tanh(x)", "-oo", "+", "-1"},
      {"exp(x)", "-oo", "+", "0"},
      {"sin(sin(x))", "1", "+", "sin(sin(1))"},
  };
  check_table(cases, std::size(cases));
}

TEST(Limit, InfiniteOscillatingAndConstantLimits) {
  const Case cases[] = {
      {"1/x", "0", "+", "zoo"},
      {"1/x", "0", "-", "zoo"},
      {"1/x", "0", "+-", "zoo"},
      {"1/x**2", "0", "+-", "zoo"},
      {"exp(x)", "oo", "+", "zoo"},
      {"x + sin(x)", "oo", "+", "zoo"},
      {"sin(1/x)", "0", "+", kUndetermined},
      {"sin(x)", "oo", "+", kUndetermined},
      {"x*sin(x)", "oo", "+", kUndetermined},
      {"sin(x)/x", "oo", "+", "0"},
      {"y", "0", "+", "y"},
      {"5", "0", "+-", "5"},
      {"x", "0", "+", "0"},
      {"y", "0", "+-", "y"},
  };
  check_table(cases, std::size(cases));
}

TEST(Limit, RefusalsNameTheirReason) {
  const Case cases[] = {
      {"x*log(x)", "0", "+", at_point(nm::kLogOfPower)},
      {"a*x", "1", "+", at_point(nm::kCoefUndecidable)},
      {"sin(sin(x))", "oo", "+", at_infinity(nm::kFuncOfOscillating)},
      {"exp(x) - exp(2*x)", "oo", "+", at_infinity(nm::kLargeOppositeSigns)},
      {"log(x)", "oo", "+", at_infinity(nm::kLogOfPower)},
      {"tan(x)", "oo", "+", at_infinity(nm::kFuncOfGrowing)},
      // x**(1/x) = exp(log(x)/x), and the log of a power of t is not modelled.
      {"x**(1/x)", "oo", "+", at_infinity(nm::kLogOfPower)},
  };
  check_table(cases, std::size(cases));
}

TEST(Limit, TwoSidedComparison) {
  const Case cases[] = {
      {"Abs(x)/x", "0", "+-", sides("-1", "1")},
      {"Abs(x)/x", "0", "+", "1"},
      {"Abs(x)/x", "0", "-", "-1"},
      // Any direction text other than a single sign asks for both sides.
      {"Abs(x)/x", "0", "", sides("-1", "1")},
      {"Abs(x)/x", "0", "left", sides("-1", "1")},
      {"atan(1/x)", "0", "+-", sides("-pi/2", "pi/2")},
      // Within the relative tolerance two different rationals are neither
      // equal nor different.
      {"1 + Abs(x)/(2000000000000000*x) + 1/2000000000000000", "0", "+-",
       "Unsupported: limit: one-sided values not decidably equal or different"},
      {"1 + Abs(x)/(2000000*x)", "0", "+-", sides("1999999/2000000", "2000001/2000000")},
  };
  check_table(cases, std::size(cases));
}

// One side infinite and the other finite (or undetermined) is no limit at
// all; complex infinity stays the answer only when both sides grow.
TEST(Limit, OneInfiniteSideIsNotComplexInfinity) {
  const Case cases[] = {
      {"exp(1/x)", "0", "+-", sides("0", "oo")},
      {"-exp(1/x)", "0", "+-", sides("0", "-oo")},
      {"exp(-1/x)", "0", "+-", sides("oo", "0")},
      {"(1 + Abs(x)/x)/x", "0", "+-", sides("0", "oo")},
      {"(Abs(x)/x - 1)/x", "0", "+-", sides("oo", "0")},
      {"exp(1/x) + sin(1/x)", "0", "+-", kUndetermined},
      // Each side on its own still answers as before.
      {"exp(1/x)", "0", "+", "zoo"},
      {"exp(1/x)", "0", "-", "0"},
  };
  check_table(cases, std::size(cases));
}

TEST(Limit, TaylorFallbackWhenTheSeriesCancels) {
  // The series of sin stops at t^9, so the numerator cancels past its kept
  // order; the derivatives still see the t^11 term.
  const char* num = "(sin(x) - x + x**3/6 - x**5/120 + x**7/5040 - x**9/362880)";
  std::string at11 = std::string(num) + "/x**11";
  std::string at12 = std::string(num) + "/x**12";
  std::string at10 = std::string(num) + "/x**10";
  const Case cases[] = {
      {at11.c_str(), "0", "+-", "-1/39916800"},
      {at12.c_str(), "0", "+-", "zoo"},
      {at10.c_str(), "0", "-", "0"},
  };
  check_table(cases, std::size(cases));

  auto lead = taylor_leading_term(ex("cos(x) - 1"), "x", sym_zero());
  ASSERT_TRUE(lead.has_value());
  EXPECT_EQ(lead->k, 2u);
  EXPECT_EQ(sym_to_str(lead->c), "-1/2");
  EXPECT_FALSE(taylor_leading_term(ex("x*log(x)"), "x", sym_zero()).has_value());
  EXPECT_FALSE(taylor_leading_term(ex("x**13"), "x", sym_zero()).has_value());
  EXPECT_FALSE(taylor_leading_term(ex("exp(-100)*x"), "x", sym_zero()).has_value());
}

TEST(Limit, PointsAsRuntimeValues) {
  Expr x = ex("x");
  EXPECT_EQ(answer(sym_limit(x, "x", PyObj::flt(0.1), "+")), "3602879701896397/36028797018963968");
  EXPECT_EQ(answer(sym_limit(x, "x", PyObj::boolean(true), "+")), "1");
  EXPECT_EQ(answer(sym_limit(x, "x", ko::py_fraction_new(mpq_class(2, 3)), "-")), "2/3");
  EXPECT_EQ(answer(sym_limit(x, "x", PyObj::flt(std::nan("")), "+")), "Type: cannot use float as an expression");
  EXPECT_EQ(answer(sym_limit(x, "x", ko::py_str_new("a"), "+")), "Type: cannot use str as an expression");
  // At infinity the direction plays no part.
  EXPECT_EQ(answer(sym_limit(ex("exp(-x)"), "x", point_value("oo"), "-")), "0");
  EXPECT_EQ(answer(sym_limit_at(ex("sin(x)/x"), "x", ex("pi"), "+-")), "0");
}

TEST(Limit, ValuesDifferAndConversions) {
  EXPECT_TRUE(limit_values_differ(sym_pi(), sym_fraction(22, 7)));
  EXPECT_FALSE(limit_values_differ(sym_one(), ex("1 + 1/10**15")));
  EXPECT_FALSE(limit_values_differ(ex("y"), sym_one()));
  EXPECT_EQ(answer(limit_value_to_expr(LimitValue::infinite(-1))), "zoo");
  EXPECT_EQ(answer(limit_value_to_expr(LimitValue::undetermined())), kUndetermined);
  EXPECT_EQ(answer(limit_value_to_expr(LimitValue::finite(sym_e()))), "E");

  // The series reading keeps the sign of a growing leading term.
  auto v = sym_limit_at_infinity(ex("-x**2 + x"), "x", 1);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().kind, LimitKind::Infinite);
  EXPECT_EQ(v.value().sign, -1);
}

TEST(Limit, HardInputsEndQuickly) {
  const uint64_t steps0 = ko::work_budget().counter;
  std::string deep = "x";
  for (int i = 0; i < 300; ++i) deep = "exp(" + deep + ")";
  EXPECT_EQ(limit_text(deep.c_str(), "oo", "+"), at_infinity(nm::kTooDeep));
  EXPECT_EQ(limit_text("sin(x**(1/3) + x**(1/5) + x**(1/7) + x**(1/11) + x**(1/13))", "0", "+-"),
            at_point(nm::kTooLarge));
  EXPECT_EQ(limit_text("exp(exp(x))", "oo", "+"), at_infinity(nm::kExpOfExpLarge));
  // Exact coefficients stay exact while they are of a sensible size.
  Expr big_point = ex("10**100/3");
  EXPECT_EQ(answer(sym_limit_at(ex("x**3"), "x", big_point, "+-")), sym_to_str(ex("10**300/27")));
  Expr huge_point = sym_div(sym_canonical_power(sym_integer(10L), sym_integer(2000L)), sym_integer(3L));
  EXPECT_EQ(answer(sym_limit_at(ex("x**64 + x"), "x", huge_point, "+")), at_point(nm::kTooLarge));
  // Some 350,000 steps in all; their time is benchmarked (limits_bench).
  EXPECT_LE(ko::work_budget().counter - steps0, 1'000'000u);
}

// The by-name entry hands its arguments over unchanged and wraps the answer.
TEST(Limit, ReachedThroughTheByNameEntry) {
  auto call = [](const char* expr, PyObj point, const char* dir) {
    std::vector<PyObj> args{value_from_sym(ex(expr)), ko::py_str_new("x"), std::move(point)};
    if (dir) args.push_back(ko::py_str_new(dir));
    ko::PyResult r = ko::call_sympy("limit", args);
    if (!r.ok()) return std::string(ko::err_kind_name(r.err().kind)) + ": " + r.err().msg;
    EXPECT_TRUE(r->is(ko::Kind::Expr));
    return sym_to_str(expr_of(*r));
  };
  EXPECT_EQ(call("sin(x)/x", PyObj::integer(0), nullptr), "1");
  EXPECT_EQ(call("exp(-x)", point_value("oo"), nullptr), "0");
  EXPECT_EQ(call("sin(x)/x", value_from_sym(sym_pi()), "+-"), "0");
  // A point holding another symbol leaves coefficients that no number decides.
  EXPECT_EQ(call("x + 1", value_from_sym(ex("y")), "+-"), at_point(nm::kCoefUndecidable));
  EXPECT_EQ(call("Abs(x)/x", PyObj::integer(0), "+-"), sides("-1", "1"));
  EXPECT_EQ(call("exp(1/x)", PyObj::integer(0), "+-"), sides("0", "oo"));
}
