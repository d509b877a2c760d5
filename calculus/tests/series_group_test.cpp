// The limits, series and special-function capabilities: their checks accept
// their own answers and reject answers nudged by one part in a million,
// their guards on numbers come before any parsing, and they leave the
// thread's working precision as they found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/boundary.h"
#include "json/json.h"
#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/registry.h"
#include "procedures/series/series.h"
#include "procedures/series/special_functions.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/repr.h"

using namespace ko;
using namespace ko::calculus;

namespace {

using Inputs = std::vector<std::pair<std::string, TypedInput>>;

TypedInput num(double x) { return TypedInput::number(x); }
TypedInput integer(int64_t n) { return TypedInput::integer(n); }
TypedInput text(const char* s) { return TypedInput::text(s); }

TypedInputMap input_map(const Inputs& inputs) {
  TypedInputMap m;
  for (const auto& [k, v] : inputs) m.emplace(k, v);
  return m;
}

PyObj inputs_dict(const Inputs& inputs) {
  std::vector<std::pair<PyObj, PyObj>> items;
  for (const auto& [k, v] : inputs) items.emplace_back(py_str_new(k), py_from_input(v));
  return py_dict_new(std::move(items));
}

// The implementation's outputs Dict for the row's inputs.
PyResult run_impl(const ProcedureEntry& row, const Inputs& inputs) {
  TypedInputMap m = input_map(inputs);
  std::vector<PyObj> args;
  for (std::string_view symbol : row.inputs) args.push_back(py_from_input(m.at(std::string(symbol))));
  return row.impl(args);
}

double residual(const ProcedureEntry& row, const Inputs& inputs, const PyObj& outputs) {
  PyResult r = row.verify(inputs_dict(inputs), outputs);
  if (!r.ok()) return 1.0;
  return py_to_float(*r).value();
}

// A copy of the outputs with the entry `key` moved by `rel` of itself plus
// `abs` (by default one part in a million plus 1e-6, so zeros move too); a
// verdict text is turned around.
PyObj nudged(const PyObj& outputs, const std::string& key, double rel = 1e-6, double abs = 1e-6) {
  std::vector<std::pair<PyObj, PyObj>> items;
  for (const auto& [k, v] : dict_items_of(outputs)) {
    PyObj value = v;
    if (str_of(k) == key) {
      if (v.is(Kind::Str)) {
        value = py_str_new(str_of(v) == "converges" ? "diverges" : "converges");
      } else if (v.is(Kind::List)) {
        std::vector<PyObj> xs = py_iterate(v).value();
        xs.back() = PyObj::flt(xs.back().as_float() * (1 + rel) + abs);
        value = py_list_new(std::move(xs));
      } else {
        value = PyObj::flt(v.as_float() * (1 + rel) + abs);
      }
    }
    items.emplace_back(k, value);
  }
  return py_dict_new(std::move(items));
}

struct CheckCase {
  const char* key;
  Inputs inputs;
  std::vector<std::string> outputs_to_nudge;
};

// A series from n = k on and its sum.
struct SumCase {
  const char* term;
  int64_t k;
  double sum;
};

}  // namespace

TEST(SeriesGroupChecks, AcceptOwnAnswersAndRejectNudgedOnes) {
  const CheckCase cases[] = {
      {"limit_at_point", {{"f", text("(x^2 - 4)/(x - 2)")}, {"a", num(2)}}, {"limit"}},
      {"limit_at_point", {{"f", text("(1 - cos(x))/x^2")}, {"a", num(0)}}, {"limit"}},
      {"limit_at_point", {{"f", text("sin(x)/x")}, {"a", num(0.1)}}, {"limit"}},
      // Limits of high order: their check evaluates beside the point at the
      // bits its cancellation takes (x^7 of 2^-200 needs past 1400).
      {"limit_at_point", {{"f", text("(exp(x) - 1 - x - x^2/2 - x^3/6 - x^4/24)/x^5")}, {"a", num(0)}}, {"limit"}},
      {"limit_at_point", {{"f", text("(sin(tan(x)) - tan(sin(x)))/x^7")}, {"a", num(0)}}, {"limit"}},
      // A point 1e-7 inside the edge of f's domain.
      {"limit_at_point", {{"f", text("asin(x)")}, {"a", num(0.9999999)}}, {"limit"}},
      // f is defined only beyond 10^7.
      {"limit_at_infinity", {{"f", text("sqrt(x - 1e7)/x")}}, {"limit"}},
      // An exact value that 30 digits do not hold: sin(10^300).
      {"limit_at_infinity", {{"f", text("sin(1e300)")}}, {"limit"}},
      {"limit_at_infinity", {{"f", text("(1 + 2/x)^x")}}, {"limit"}},
      {"limit_at_infinity", {{"f", text("sqrt(x^2 + 4x) - x")}}, {"limit"}},
      // Its limit, 5e299, is looked at past the square of its constant: at
      // 2^1000 it is still 2% below it.
      {"limit_at_infinity", {{"f", text("sqrt(x^2 + 1e300*x) - x")}}, {"limit"}},
      {"limit_at_infinity", {{"f", text("x*exp(-x)")}}, {"limit"}},
      {"series_sum", {{"a", text("1/(n*(n + 2))")}, {"k", integer(1)}}, {"sum"}},
      {"series_sum", {{"a", text("(-1)^n/n")}, {"k", integer(1)}}, {"sum"}},
      // A geometric factor times a polynomial whose first term is 0.
      {"series_sum", {{"a", text("(-2/3)^n*n")}, {"k", integer(0)}}, {"sum"}},
      {"series_sum", {{"a", text("n^2*(-1/2)^n")}, {"k", integer(0)}}, {"sum"}},
      // A tail of 1/(s - 1) that only big floats sum.
      {"series_sum", {{"a", text("1/n^1.01")}, {"k", integer(1)}}, {"sum"}},
      {"ratio_test", {{"a", text("n^2/3^n")}}, {"ratio_limit", "verdict"}},
      {"arithmetic_series_sum", {{"a1", num(0.1)}, {"d", num(0.2)}, {"n", integer(1000)}}, {"sum", "last_term"}},
      {"geometric_series_sum", {{"a", num(1)}, {"r", num(0.9999999)}}, {"sum"}},
      {"geometric_partial_sum", {{"a", num(3)}, {"r", num(-0.7)}, {"n", integer(40)}}, {"sum"}},
      {"taylor_polynomial",
       {{"f", text("sin(x)")}, {"a", num(1)}, {"n", integer(12)}, {"x1", num(2)}},
       {"coefficients", "value", "function_value", "error"}},
      {"fourier_coefficients",
       {{"f", text("sqrt(1 - x^2)")}, {"L", num(1)}, {"k", integer(3)}},
       {"a0", "a_k", "b_k"}},
      // A wide interval whose sine coefficient cancels to 0: compared on the
      // scale of its half-wave integrals, it still catches a millionth.
      {"fourier_coefficients", {{"f", text("x^2")}, {"L", num(1000)}, {"k", integer(3)}}, {"a0", "a_k", "b_k"}},
      // A constant's cosine coefficient cancels to 0 on the cosine's own
      // quarter-waves (see ExactLimitValuesAndFourierScales).
      {"fourier_coefficients", {{"f", text("34567890")}, {"L", num(3)}, {"k", integer(1)}}, {"a0"}},
      // A root of a square typed multiplied out, read as the square: the
      // pieces of the sums and of the check end at its kink.
      {"fourier_coefficients", {{"f", text("sqrt(x^2 - 6*x + 9)")}, {"L", num(5)}, {"k", integer(1)}},
       {"a0", "a_k", "b_k"}},
      {"bessel_j", {{"n", integer(10)}, {"x", num(-50)}}, {"J"}},
      // The largest argument, where each term's phase carries the most rounding.
      {"bessel_j", {{"n", integer(50)}, {"x", num(10000)}}, {"J"}},
      {"beta_function", {{"a", num(100.5)}, {"b", num(0.25)}}, {"beta"}},
      {"gamma_function", {{"x", num(-2.5)}}, {"gamma"}},
      {"gamma_function", {{"x", num(170.5)}}, {"gamma"}},
      {"gamma_function", {{"x", num(1e-5)}}, {"gamma"}},
      {"error_function", {{"x", num(-0.75)}}, {"erf", "erfc"}},
      {"regularized_gamma", {{"a", num(0.01)}, {"x", num(0.001)}}, {"P", "Q"}},
      {"regularized_gamma", {{"a", num(1000)}, {"x", num(1010)}}, {"P", "Q"}},
      // The density around its peak at a large a, one below the peak, and
      // a tiny a below and above x = 1 (at a = 1e-8 the density's mass sits
      // within 1e-8 of its singular end).
      {"regularized_gamma", {{"a", num(1e6)}, {"x", num(1e6 + 500)}}, {"P", "Q"}},
      {"regularized_gamma", {{"a", num(50)}, {"x", num(45)}}, {"P", "Q"}},
      {"regularized_gamma", {{"a", num(1e-5)}, {"x", num(0.5)}}, {"Q"}},
      {"regularized_gamma", {{"a", num(1e-8)}, {"x", num(0.5)}}, {"P", "Q"}},
      {"regularized_gamma", {{"a", num(1e-8)}, {"x", num(3)}}, {"P", "Q"}},
      {"regularized_gamma", {{"a", num(0.5)}, {"x", num(1e-300)}}, {"P", "Q"}},
      {"regularized_gamma", {{"a", num(0.999)}, {"x", num(1)}}, {"P", "Q"}},
      // Q about a: judged on its own size, not on that of P = 1.
      {"regularized_gamma", {{"a", num(1e-30)}, {"x", num(1e-30)}}, {"P", "Q"}},
      {"regularized_gamma", {{"a", num(1e-300)}, {"x", num(0.5)}}, {"Q"}},
      {"legendre_polynomial", {{"n", integer(200)}, {"x", num(0.7)}}, {"P"}},
      {"chebyshev_polynomial", {{"n", integer(10)}, {"x", num(1.5)}}, {"T"}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.key);
    const ProcedureEntry* row = find_procedure_entry(c.key);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->impl, nullptr);
    PyResult outputs = run_impl(*row, c.inputs);
    ASSERT_TRUE(outputs.ok()) << pyerr_debug(outputs.err());
    EXPECT_LE(residual(*row, c.inputs, *outputs), kAcceptResidual);
    NativeOutcome through_run = calculus_run(c.key, input_map(c.inputs));
    EXPECT_EQ(through_run.type, NativeOutcome::Type::Computed);
    EXPECT_LE(through_run.check, kAcceptResidual);
    for (const std::string& key : c.outputs_to_nudge) {
      SCOPED_TRACE(key);
      EXPECT_GT(residual(*row, c.inputs, nudged(*outputs, key)), kAcceptResidual);
    }
  }
}

TEST(SeriesGroupChecks, ExactLimitValuesAndFourierScales) {
  // The limit's value settled past 30 digits: sin(10^300), which the nearest
  // 30 digits of 10^300 do not share a digit of (mpmath at 400 digits).
  NativeOutcome sine = calculus_run("limit_at_infinity", input_map({{"f", text("sin(1e300)")}}));
  ASSERT_EQ(sine.type, NativeOutcome::Type::Computed);
  EXPECT_LE(sine.check, kAcceptResidual);
  EXPECT_DOUBLE_EQ(std::stod(sine.values[0].second.text()), -0.985750425160377);
  NativeOutcome far = calculus_run("limit_at_infinity", input_map({{"f", text("sqrt(x^2 + 1e300*x) - x")}}));
  ASSERT_EQ(far.type, NativeOutcome::Type::Computed);
  EXPECT_LE(far.check, kAcceptResidual);
  EXPECT_EQ(std::stod(far.values[0].second.text()), 5e299);
  // The cosine coefficient of a constant is exactly 0, as its integrand
  // folded about 0 integrates to: the rounding of its parts (about 4.4e7
  // here), which an older build showed, fails now, as does a value of 1e-3.
  const ProcedureEntry* row = find_procedure_entry("fourier_coefficients");
  Inputs in = {{"f", text("34567890")}, {"L", num(3)}, {"k", integer(1)}};
  auto outputs = [](double ak) {
    return py_dict_new({{py_str_new("a0"), PyObj::flt(34567890)},
                        {py_str_new("a_k"), PyObj::flt(ak)},
                        {py_str_new("b_k"), PyObj::flt(0)}});
  };
  EXPECT_LE(residual(*row, in, outputs(0)), kAcceptResidual);
  EXPECT_GT(residual(*row, in, outputs(3.837806739108254e-9)), kAcceptResidual);
  EXPECT_GT(residual(*row, in, outputs(1e-3)), kAcceptResidual);
}

TEST(SeriesGroupChecks, LimitsAtPointsFarFromOneInSize) {
  // The check looks beside the point on the point's own scale below 1 and
  // within 2^-200 above it: 1/x at 1e-300 is not looked at across 0, sin at
  // 1e300 not 6e239 away. Values by mpmath at 400 digits (a read as the
  // decimal it is written as).
  struct Case {
    const char* f;
    double a, limit;
  };
  const Case cases[] = {
      {"1/x", 1e-300, 1e300},
      {"log(x)", 1e-300, -690.7755278982137},
      {"sin(x)", 1e300, -0.985750425160377},
      {"tan(x)", 1e300, 5.860081925944898},
  };
  const ProcedureEntry* row = find_procedure_entry("limit_at_point");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " at " + std::to_string(c.a));
    Inputs in = {{"f", text(c.f)}, {"a", num(c.a)}};
    NativeOutcome out = calculus_run("limit_at_point", input_map(in));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    EXPECT_NEAR(std::stod(out.values[0].second.text()), c.limit, 1e-14 * std::fabs(c.limit));
    const double off = c.limit * (1 + 1e-6) + 1e-6;
    EXPECT_GT(residual(*row, in, py_dict_new({{py_str_new("limit"), PyObj::flt(off)}})), kAcceptResidual);
  }
}

TEST(SeriesGroupChecks, LimitsNearWhereFStopsBeingDefined) {
  // f is looked at beside the point on the point's own scale, so a point
  // just inside the edge of f's domain has both sides, and one on the edge
  // or outside it does not; at infinity, beyond the place f starts to be
  // defined. Values by mpmath at 40 digits, a read as the decimal it is
  // written as.
  const char* const kNoTwoSides = "f(x) is not defined on both sides of x = a, so the two-sided limit does not exist";
  const char* const kNotForLargeX = "f(x) is not defined for large x, so it has no limit at infinity";
  struct Case {
    const char* key;
    const char* f;
    double a;
    double limit;
    const char* refusal;  // nullptr: answered with `limit`
  };
  const Case cases[] = {
      {"limit_at_point", "asin(x)", 0.9999999, 1.5703491131956699, nullptr},
      {"limit_at_point", "acos(x)", -0.99999999, 3.1414512322334381, nullptr},
      // Within 2^-30 of the edge: the ball's bounds are taken at the point's
      // own precision, not the radius's 30 bits, so the value is verified.
      {"limit_at_point", "asin(x)", -0.999999999, -1.5707516054353429, nullptr},
      {"limit_at_point", "asin(x)", 0.9999999999999999, 1.5707963126527610, nullptr},
      {"limit_at_point", "sqrt(1 - x^2)", 0.9999999999999999, 1.414213562373095e-8, nullptr},
      {"limit_at_point", "log(1 - x)", 0.99999999999, -25.328436022934503, nullptr},
      {"limit_at_point", "asin(x)", 1, 0, kNoTwoSides},
      {"limit_at_point", "acos(x)", -1, 0, kNoTwoSides},
      {"limit_at_point", "log(x)", 0, 0, kNoTwoSides},
      {"limit_at_point", "sqrt(x - 1e-7)", 1e-7, 0, kNoTwoSides},
      // Not real on (-1e-7, 1e-7), though it is 1.2e-6 away on both sides.
      {"limit_at_point", "sqrt(x^2 - 1e-14)", 0, 0, kNoTwoSides},
      // cos(x) - 1 beside 0 is negative only past some 400 bits.
      {"limit_at_point", "sqrt(cos(x) - 1)", 0, 0, kNoTwoSides},
      {"limit_at_infinity", "sqrt(x - 1e7)/x", 0, 0, nullptr},
      {"limit_at_infinity", "x*exp(-x)", 0, 0, nullptr},
      {"limit_at_infinity", "log(1e7 - x)", 0, 0, kNotForLargeX},
      {"limit_at_infinity", "sqrt(-x)", 0, 0, kNotForLargeX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.f);
    const bool at_point = std::string(c.key) == "limit_at_point";
    Inputs in = {{"f", text(c.f)}};
    if (at_point) in.push_back({"a", num(c.a)});
    NativeOutcome out = calculus_run(c.key, input_map(in));
    if (c.refusal) {
      EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
      EXPECT_EQ(out.message, c.refusal);
      continue;
    }
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    EXPECT_NEAR(std::stod(out.values[0].second.text()), c.limit, 1e-14 * std::fabs(c.limit) + 1e-300);
  }
}

TEST(SeriesGroupChecks, RegularizedGammaKeepsTheDigitsOfTheSmallerValue) {
  // Where P is near 1, Q is about a and keeps every digit (a Q of 1 - P
  // would keep none); mpmath.gammainc at 50 digits.
  struct Case {
    double a, x, p, q;
  };
  const Case cases[] = {
      {1e-30, 1e-30, 1.0, 6.850033712491985e-29},
      {1e-300, 1e-30, 1.0, 6.850033712491984e-299},
      {1e-10, 1e-10, 0.9999999977551365, 2.244863524002411e-09},
      {1e-300, 0.5, 1.0, 5.597735947761608e-301},
      {1e-8, 1, 0.9999999978061607, 2.1938393664027067e-09},
      // Just short of where 1 - P is taken in balls.
      {0.3, 1.2, 0.9366052804307409, 0.0633947195692591},
      {2, 3, 0.8008517265285442, 0.19914827347145578},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.x));
    NativeOutcome out = calculus_run("regularized_gamma", input_map({{"a", num(c.a)}, {"x", num(c.x)}}));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    ASSERT_EQ(out.values.size(), 2u);
    // strtod: stod refuses a subnormal text.
    EXPECT_NEAR(std::strtod(out.values[0].second.text().c_str(), nullptr), c.p, 1e-13 * c.p);
    EXPECT_NEAR(std::strtod(out.values[1].second.text().c_str(), nullptr), c.q, 1e-13 * std::max(c.q, DBL_MIN));
  }
  // What 1 - P in doubles gave: each is caught, though it is within 3e-9 of
  // the true Q in absolute terms.
  struct Wrong {
    double a, x, p, q;
  };
  const Wrong wrong[] = {
      {1e-30, 1e-30, 1.0, 0.0},
      {1e-300, 1e-30, 0.9999999999999999, 1.1102230246251565e-16},
      {1e-10, 1e-10, 0.9999999977551365, 2.2448635172978015e-09},
  };
  const ProcedureEntry* row = find_procedure_entry("regularized_gamma");
  for (const Wrong& w : wrong) {
    SCOPED_TRACE(std::to_string(w.a) + " " + std::to_string(w.x));
    PyObj outputs = py_dict_new({{py_str_new("P"), PyObj::flt(w.p)}, {py_str_new("Q"), PyObj::flt(w.q)}});
    EXPECT_GT(residual(*row, {{"a", num(w.a)}, {"x", num(w.x)}}, outputs), kAcceptResidual);
  }
}

TEST(SeriesGroupChecks, TaylorCoefficientsThatCancelAreSettled) {
  // Derivatives whose terms cancel near 0 keep their digits (30 digits hold
  // none of the fourth derivative of (exp(x) - 1)/x at 1e-8); mpmath at 60
  // digits.
  struct Case {
    const char* f;
    double a;
    int64_t n;
    double x1;
    double last_coefficient, value;
  };
  const Case cases[] = {
      {"(exp(x) - 1)/x", 1e-8, 4, 0.1, 0.0083333334027777781, 1.0517091666666736},
      {"(1 - cos(x))/x^2", 1e-6, 2, 1e-6, -0.041666666666658333, 0.49999999999995833},
      {"sin(x)", 1, 3, 2, -0.09005038431135662, 0.87098741396073135},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    NativeOutcome out = calculus_run(
        "taylor_polynomial", input_map({{"f", text(c.f)}, {"a", num(c.a)}, {"n", integer(c.n)}, {"x1", num(c.x1)}}));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    ASSERT_TRUE(out.values[0].second.is_array());
    const std::string last = out.values[0].second.items().back().text();
    EXPECT_NEAR(std::stod(last), c.last_coefficient, 1e-13 * std::fabs(c.last_coefficient));
    EXPECT_NEAR(std::stod(out.values[1].second.text()), c.value, 1e-13);
  }
}

// Near its centre the error f(x1) - T_n(x1) cancels far below the digits
// of f(x1) and T_n(x1) as doubles; a polynomial of its own degree leaves an
// error of exactly 0. mpmath at 300 digits at the doubles of a and x1.
TEST(SeriesGroupChecks, TaylorValueAndErrorRightInEveryDigit) {
  struct Case {
    const char* f;
    double a;
    int64_t n;
    double x1, value, error;
  };
  const Case cases[] = {
      {"exp(x)", 20, 3, 20.000001, 485165680.57522875, 2.021522060157336e-17},
      {"sin(x)", 1, 12, 2, 0.9092974267489382, 7.67435079711252e-11},
      {"log(x)", 1.4998214833451047, 12, 1.4998224833451046, 0.40534675666831205, 3.958603158674473e-82},
      {"exp(x)", 0, 3, 0.5, 1.6458333333333333, 0.0028879373667948134},
      {"sqrt(x)", 4, 3, 4.5, 2.121337890625, -1.7547065357426797e-05},
      {"x^2", 1e20, 2, 1e-20, 1e-40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " about " + std::to_string(c.a));
    NativeOutcome out = calculus_run(
        "taylor_polynomial", input_map({{"f", text(c.f)}, {"a", num(c.a)}, {"n", integer(c.n)}, {"x1", num(c.x1)}}));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    ASSERT_EQ(out.values.size(), 4u);
    EXPECT_DOUBLE_EQ(std::stod(out.values[1].second.text()), c.value);
    EXPECT_DOUBLE_EQ(std::stod(out.values[3].second.text()), c.error);
  }
}

// Values whose terms cancel: Bessel values far below their series' terms,
// values beside a zero of J_n or a root of P_n or T_n, long recurrences.
// mpmath at 100 digits at the double nearest each typed x.
TEST(SeriesGroupChecks, SpecialFunctionValuesRightInEveryDigit) {
  struct Case {
    const char* key;
    int64_t n;
    double x, value;
  };
  const Case cases[] = {
      {"bessel_j", 50, 1, 2.9060049481732392e-80},
      {"bessel_j", 40, 1, 1.1079158511286327e-60},
      {"bessel_j", 50, 2.4, 2.908852272483059e-61},
      {"bessel_j", 30, 0.5, 3.263356828913978e-51},
      {"bessel_j", 0, 2.404825557695773, -6.10876525973673e-17},
      {"bessel_j", 7, 18.287582832481725, 2.7872163650642843e-16},
      {"bessel_j", 0, 9989.47925276531, 7.732693555287508e-16},
      {"bessel_j", 50, -10000, 0.007495630492851663},
      {"legendre_polynomial", 2, 0.5773502691896257, -5.7937585768007813e-17},
      {"legendre_polynomial", 200, 0.7001461155444901, -5.57762890322767e-17},
      {"legendre_polynomial", 200, 0.7, -0.0027348850580236673},
      {"legendre_polynomial", 2, 0.6, 0.03999999999999996},
      {"chebyshev_polynomial", 21, 0.9749279121818236, -1.1630392973000794e-15},
      {"chebyshev_polynomial", 500, 0.30003990624127624, -3.4403190573041732e-15},
      {"chebyshev_polynomial", 500, 0.999, -0.9318219817233644},
      {"chebyshev_polynomial", 500, 1.0000001, 1.0251043400274449},
      {"chebyshev_polynomial", 3, 0.6, -0.936},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.n) + " at " + std::to_string(c.x));
    NativeOutcome out = calculus_run(c.key, input_map({{"n", integer(c.n)}, {"x", num(c.x)}}));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_DOUBLE_EQ(std::stod(out.values[0].second.text()), c.value);
  }
}

// Each check judges a small value on its own scale, by whichever of its
// routes the value takes (doubles, long doubles, balls, an exact value):
// the answer passes, the same answer moved by 1e-8 of itself does not.
TEST(SeriesGroupChecks, SmallValuesMovedByAHundredMillionthAreCaught) {
  const CheckCase cases[] = {
      {"bessel_j", {{"n", integer(50)}, {"x", num(1)}}, {"J"}},
      {"bessel_j", {{"n", integer(0)}, {"x", num(2.404825557695773)}}, {"J"}},
      {"bessel_j", {{"n", integer(0)}, {"x", num(9989.47925276531)}}, {"J"}},
      {"bessel_j", {{"n", integer(4)}, {"x", num(1)}}, {"J"}},
      {"bessel_j", {{"n", integer(50)}, {"x", num(10000)}}, {"J"}},
      {"legendre_polynomial", {{"n", integer(2)}, {"x", num(0.5773502691896257)}}, {"P"}},
      {"chebyshev_polynomial", {{"n", integer(21)}, {"x", num(0.9749279121818236)}}, {"T"}},
      {"chebyshev_polynomial", {{"n", integer(3)}, {"x", num(0.3)}}, {"T"}},
      {"chebyshev_polynomial", {{"n", integer(500)}, {"x", num(1.0000001)}}, {"T"}},
      {"chebyshev_polynomial", {{"n", integer(500)}, {"x", num(-1.001)}}, {"T"}},
      {"chebyshev_polynomial", {{"n", integer(499)}, {"x", num(-1)}}, {"T"}},
      {"taylor_polynomial",
       {{"f", text("exp(x)")}, {"a", num(20)}, {"n", integer(3)}, {"x1", num(20.000001)}},
       {"error"}},
      {"taylor_polynomial",
       {{"f", text("sin(x)")}, {"a", num(1)}, {"n", integer(12)}, {"x1", num(2)}},
       {"coefficients", "value", "error"}},
      // Sums below 1e-30, where the doubles' sum stops adding terms at 1e-48
      // and its tail integral at 1e-300: the big floats' sum is the reference.
      {"series_sum", {{"a", text("1e-300/n^2")}, {"k", integer(1)}}, {"sum"}},
      {"series_sum", {{"a", text("1/2^n")}, {"k", integer(1000)}}, {"sum"}},
      {"series_sum", {{"a", text("1e-40*0.999^n")}, {"k", integer(0)}}, {"sum"}},
      {"series_sum", {{"a", text("(-1)^n*1e-40/n^2")}, {"k", integer(1)}}, {"sum"}},
      {"series_sum", {{"a", text("1/n^3")}, {"k", integer(1000)}}, {"sum"}},
      {"geometric_series_sum", {{"a", num(1e-30)}, {"r", num(0.5)}}, {"sum"}},
      {"geometric_partial_sum", {{"a", num(1e-30)}, {"r", num(0.5)}, {"n", integer(10)}}, {"sum"}},
      {"arithmetic_series_sum", {{"a1", num(1e-30)}, {"d", num(1e-30)}, {"n", integer(10)}}, {"sum", "last_term"}},
      {"gamma_function", {{"x", num(-100.5)}}, {"gamma"}},
      {"gamma_function", {{"x", num(-170.5)}}, {"gamma"}},
      {"beta_function", {{"a", num(500)}, {"b", num(500)}}, {"beta"}},
      {"beta_function", {{"a", num(1e6)}, {"b", num(30)}}, {"beta"}},
      {"error_function", {{"x", num(26)}}, {"erfc"}},
      {"error_function", {{"x", num(1e-20)}}, {"erf"}},
      {"fourier_coefficients", {{"f", text("1e-20*x^2")}, {"L", num(1)}, {"k", integer(1)}}, {"a0", "a_k"}},
      // e^-50 = 1.9e-22, judged in its own digits where e^x is continuous.
      {"limit_at_point", {{"f", text("exp(x)")}, {"a", num(-50)}}, {"limit"}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.key);
    const ProcedureEntry* row = find_procedure_entry(c.key);
    ASSERT_NE(row, nullptr);
    PyResult outputs = run_impl(*row, c.inputs);
    ASSERT_TRUE(outputs.ok()) << pyerr_debug(outputs.err());
    EXPECT_LE(residual(*row, c.inputs, *outputs), kAcceptResidual);
    for (const std::string& key : c.outputs_to_nudge) {
      SCOPED_TRACE(key);
      EXPECT_GT(residual(*row, c.inputs, nudged(*outputs, key, 1e-8, 0)), kAcceptResidual);
    }
  }
}

TEST(SeriesGroupChecks, SeriesOnceWithheldAreSolved) {
  const SumCase cases[] = {
      {"(-2/3)^n*n", 0, -0.24},       {"n^2*(-1/2)^n", 0, -2.0 / 27}, {"(-2/3)^n*n", 3, -0.46222222222222222},
      {"n*(1/2)^n", 1, 2.0},          {"1/2^n", 0, 2.0},
      // (-1)^(2n) is 1 at every integer, though not at the points between.
      {"(-1)^n/n(-1)^n/n", 1, M_PI * M_PI / 6},
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(c.term);
    NativeOutcome out = calculus_run("series_sum", input_map({{"a", text(c.term)}, {"k", integer(c.k)}}));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_NEAR(std::stod(out.values[0].second.text()), c.sum, 1e-12);
  }
}

// Terms n^-s with s near 1 converge too slowly for a tail integral in
// doubles; the check sums them in big floats. Each answer is shown right to
// the last digit (zeta(s, k) for s the double nearest the typed decimal),
// the check takes exactly that value and not the same moved by 1e-8 of
// itself.
TEST(SeriesGroupChecks, SlowPSeriesAreVerifiedToTheirLastDigit) {
  const SumCase cases[] = {
      {"1/n^1.01", 1, 100.57794333849678367},   {"1/n^1.02", 1, 50.57867004101555881},
      {"1/n^1.05", 1, 20.58084430203698483},    {"1/n^1.0001", 1, 10000.57722294753897},
      {"1/n^1.01", 10, 97.773405639173296158},  {"1/n^1.001", 1000, 993.11654506191053563},
      {"1/n^1.00001", 1000, 99993.092982694609715}, {"3/n^1.01", 5, 295.5154427397926071},
  };
  const ProcedureEntry* row = find_procedure_entry("series_sum");
  ASSERT_NE(row, nullptr);
  for (const SumCase& c : cases) {
    SCOPED_TRACE(c.term + std::string(" from ") + std::to_string(c.k));
    const Inputs in = {{"a", text(c.term)}, {"k", integer(c.k)}};
    NativeOutcome out = calculus_run("series_sum", input_map(in));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_NEAR(std::stod(out.values[0].second.text()), c.sum, 1e-13 * c.sum);
    const auto answer = [&](double v) { return py_dict_new({{py_str_new("sum"), PyObj::flt(v)}}); };
    EXPECT_LE(residual(*row, in, answer(c.sum)), kAcceptResidual);
    EXPECT_GT(residual(*row, in, answer(c.sum * (1 + 1e-8))), kAcceptResidual);
  }
}

// Closer still to 1 the tail reaches past the big floats' range before it
// fades: the answer is withheld in words, not as an internal failure.
TEST(SeriesGroupChecks, PSeriesTooSlowToVerifyIsRefusedInWords) {
  NativeOutcome out = calculus_run("series_sum", input_map({{"a", text("1/n^1.0000001")}, {"k", integer(1)}}));
  EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
  EXPECT_EQ(out.message, "the answer could not be verified");
}

// A term undefined at an index is refused as such, not as divergence, also
// where its denominator is no polynomial in n.
TEST(SeriesGroupGuards, UndefinedTermIsNotADivergentSeries) {
  const struct {
    const char* term;
    int64_t k;
    const char* refusal;
  } cases[] = {
      {"1/n^1.01", 0, "a_n is not defined at n = 0"},
      {"1/sqrt(n)", 0, "a_n is not defined at n = 0"},
      {"1/n", 1, "the series diverges"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    NativeOutcome out = calculus_run("series_sum", input_map({{"a", text(c.term)}, {"k", integer(c.k)}}));
    EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
    EXPECT_EQ(out.message, c.refusal);
  }
}

TEST(SeriesGroupChecks, RatioTestOfATermThatVanishesIsRefused) {
  struct Case {
    const char* term;
    bool refused;
  };
  const Case cases[] = {
      {"0^n/n^3", true}, {"0", true}, {"0^(n + 1)", true},
      {"2^n/n^3", false}, {"n^2/3^n", false}, {"(n - 1000000)/2^n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    NativeOutcome out = calculus_run("ratio_test", input_map({{"a", text(c.term)}}));
    if (c.refused) {
      EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
      EXPECT_EQ(out.message, "a_n must be nonzero for all large n");
    } else {
      EXPECT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
      EXPECT_LE(out.check, kAcceptResidual);
    }
  }
}

TEST(SeriesGroupChecks, CatchAnAnswerTheEngineCouldGetWrong) {
  // A limit at infinity that only creeps towards its value: a wrong 1 is
  // caught far out, where x*sin(1/x) is 1 - 1/(6x^2).
  const ProcedureEntry* row = find_procedure_entry("limit_at_infinity");
  Inputs in = {{"f", text("x*sin(2/x)")}};
  EXPECT_GT(residual(*row, in, py_dict_new({{py_str_new("limit"), PyObj::flt(1.0)}})), kAcceptResidual);
  EXPECT_LE(residual(*row, in, py_dict_new({{py_str_new("limit"), PyObj::flt(2.0)}})), kAcceptResidual);
  // Two one-sided limits that differ: neither side's value passes.
  const ProcedureEntry* at_point = find_procedure_entry("limit_at_point");
  Inputs jump = {{"f", text("x/sqrt(x^2)")}, {"a", num(0)}};
  for (double side : {1.0, -1.0, 0.0})
    EXPECT_GT(residual(*at_point, jump, py_dict_new({{py_str_new("limit"), PyObj::flt(side)}})), kAcceptResidual);
}

TEST(SeriesGroupGuards, NumbersAreCheckedBeforeTheTextIsRead) {
  struct Case {
    const char* key;
    Inputs inputs;
    const char* refusal;
  };
  const Case cases[] = {
      {"taylor_polynomial",
       {{"f", text("not an expression (")}, {"a", num(0)}, {"n", integer(13)}, {"x1", num(1)}},
       "the degree n must be between 0 and 12"},
      {"taylor_polynomial",
       {{"f", text("not an expression (")}, {"a", num(INFINITY)}, {"n", integer(2)}, {"x1", num(1)}},
       "the centre a must be a finite number"},
      {"fourier_coefficients",
       {{"f", text("not an expression (")}, {"L", num(-2)}, {"k", integer(1)}},
       "the half-period L must be a positive finite number"},
      {"fourier_coefficients",
       {{"f", text("not an expression (")}, {"L", num(2)}, {"k", integer(51)}},
       "the order k must be between 1 and 50"},
      {"series_sum", {{"a", text("not an expression (")}, {"k", integer(-1)}}, "the first index k must be between 0 and 1000"},
      {"limit_at_point", {{"f", text("not an expression (")}, {"a", num(NAN)}}, "the point a must be a finite number"},
      {"bessel_j", {{"n", integer(-1)}, {"x", num(1)}}, "the order n must be between 0 and 50"},
      {"legendre_polynomial", {{"n", integer(201)}, {"x", num(1)}}, "the degree n must be between 0 and 200"},
      {"chebyshev_polynomial", {{"n", integer(501)}, {"x", num(1)}}, "the degree n must be between 0 and 500"},
      {"arithmetic_series_sum",
       {{"a1", num(1)}, {"d", num(1)}, {"n", integer(1000001)}},
       "the number of terms n must be between 1 and 1000000"},
      {"geometric_partial_sum", {{"a", num(1)}, {"r", num(2)}, {"n", integer(0)}}, "the number of terms n must be between 1 and 500"},
      {"geometric_series_sum", {{"a", num(1)}, {"r", num(NAN)}}, "the common ratio r must be a finite number"},
      {"gamma_function", {{"x", num(-INFINITY)}}, "x must be a finite number"},
      {"regularized_gamma", {{"a", num(NAN)}, {"x", num(1)}}, "a must be a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PyResult r = run_impl(*find_procedure_entry(c.key), c.inputs);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err().kind, ErrKind::Value);
    EXPECT_EQ(r.err().msg, c.refusal);
  }
}

// fourier_coefficients on `in` gives (a0, a_k, b_k) = want, each the double
// it shows, and passes its check, which catches `key` moved by `nudge` of
// itself.
namespace {
void expect_fourier_coefficients(const Inputs& in, const std::array<double, 3>& want, const char* key, double nudge) {
  NativeOutcome out = calculus_run("fourier_coefficients", input_map(in));
  ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
  EXPECT_LE(out.check, kAcceptResidual);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::strtod(out.values[i].second.text().c_str(), nullptr), want[i]) << i;
  const ProcedureEntry* row = find_procedure_entry("fourier_coefficients");
  PyResult outputs = run_impl(*row, in);
  ASSERT_TRUE(outputs.ok());
  EXPECT_GT(residual(*row, in, nudged(*outputs, key, nudge, 0)), kAcceptResidual);
}
}  // namespace

// A coefficient that is a double is shown, its integral's size no
// obstacle: the sine coefficient of x on [-1e300, 1e300] is 6.4e299 although
// its integral over x is 1.3e600, on [-1e-300, 1e-300] 6.4e-301 beside an
// integral of 1.3e-600; f's values past the largest double (x^2 at 1.5e154,
// e^710) do not stop a coefficient within them; parts of 1e10 that cancel
// leave a 0; and each coefficient is the nearest double of its value for
// the double L given (-L/pi at L = pi is -1.0, not the -0.9999999999999999
// of a quotient rounded twice). Values by MPFR at 400 bits from the closed
// forms (b_k of x is 2L(-1)^(k+1)/(k pi), a_k of x^2 is 4L^2(-1)^k/(k pi)^2,
// those of e^x 2(-1)^k sinh(L)/(L(1 + w^2)) times 1 and -w, w = k pi/L).
TEST(SeriesGroupChecks, FourierCoefficientsAtEveryScaleOfL) {
  struct Case {
    const char* f;
    double L;
    int64_t k;
    double a0, a_k, b_k;
    // The part of itself by which the largest coefficient is moved for the
    // check to catch: a coefficient whose parts cancel is judged on their
    // size.
    double nudge = 1e-8;
  } cases[] = {
      {"x", 1e300, 1, 0, 0, 6.366197723675814e+299},
      {"x", 1e-300, 1, 0, 0, 6.366197723675814e-301},
      {"x", 1e10, 2, 0, 0, -3183098861.837907},
      {"x", 3.141592653589793, 2, 0, 0, -1.0},
      {"x^2", 1.5e154, 1, 7.500000000000001e+307, -9.118906527810401e+307, 0},
      {"x^2", 1e-100, 7, 3.3333333333333335e-201, -8.271117032027574e-203, 0},
      {"sqrt(x^2)", 1e-300, 3, 5e-301, -4.5031637174372343e-302, 0},
      {"exp(x)", 710, 1, 1.5732357508181063e+305, -3.1464098991347483e+305, 1.3922166513104125e+303},
      // A bump near x = 0, which x = L t squeezes to within 1e-300 of t = 0:
      // sqrt(pi)/(2L) and sqrt(pi)/L, and b_k 0.3 pi^1.5/L^2 (below).
      {"exp(-(x - 0.3)^2)", 1e150, 1, 8.862269254527581e-151, 1.7724538509055162e-150, 1.6704983990495123e-300},
      {"exp(-x^2)", 1e10, 1, 8.86226925452758e-11, 1.772453850905516e-10, 0},
      // Parts near 0.4 within each half-wave that cancel to 1.5e-7, judged on
      // the size of what the check's rule summed, not of its sum.
      {"sin(3*x)", 1000, 1, 0, 0, -1.5302363735307095e-07, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " L = " + std::to_string(c.L) + " k = " + std::to_string(c.k));
    // The check catches the largest coefficient moved.
    const char* largest = std::fabs(c.b_k) > std::max(std::fabs(c.a0), std::fabs(c.a_k)) ? "b_k"
                          : std::fabs(c.a_k) > std::fabs(c.a0)                             ? "a_k"
                                                                                            : "a0";
    expect_fourier_coefficients({{"f", text(c.f)}, {"L", num(c.L)}, {"k", integer(c.k)}}, {c.a0, c.a_k, c.b_k},
                                largest, c.nudge);
  }
}

// Coefficients whose parts cancel far below their size are shown in their
// own digits, each the nearest double of its value: b_2 of sin x at L the
// double below pi is 5.2e-17 beside parts near 1, which an older build
// showed as -5.1975624433427976e-17 (11 digits right); a_50 of e^x at
// L = 1e-10 is 8.1e-25, which it showed as 0. Coefficients that are exactly
// 0 stay 0: the cosine ones of an odd f, once its fold is multiplied out
// (x^3 - x). The check judges a settled coefficient in its own digits: moved
// by 1e-8 of itself, or the older value, it fails. Values by MPFR at 4000
// bits from the closed forms (those of sin and cos from sin((1 -+ w)L)/(1 -+
// w), w = k pi/L; of e^x 2(-1)^k sinh(L)/(L(1 + w^2)) times 1 and -w; of
// e^(-x^2) its power series in L^2 x^2 term by term; of |x| e^x at
// L = 1e-20 the leading terms 3 L^3/(4 pi^2) and -L^2/pi, the next ones
// 1e-40 of them).
TEST(SeriesGroupChecks, FourierCoefficientsWhosePartsCancel) {
  struct Case {
    const char* f;
    double L;
    int64_t k;
    double a0, a_k, b_k;
    const char* settled;  // the coefficient that was settled
  } cases[] = {
      {"sin(x)", 3.141592653589793, 2, 0, 0, -5.197562443359167e-17, "b_k"},
      {"cos(x)", 3.141592653589793, 2, 3.8981718325193755e-17, -2.5987812216795836e-17, 0, "a_k"},
      {"exp(x)", 1e-10, 50, 1.0, 8.105694691387023e-25, -1.2732395447351627e-12, "a_k"},
      {"exp(-x^2)", 1e-10, 7, 1.0, 8.271117032027574e-23, 0, "a_k"},
      {"cos(x)", 1e-5, 50, 0.9999999999833333, -8.10569469125196e-15, 0, "a_k"},
      {"x^3 - x", 1e10, 2, 0, 0, -2.6993258453399142e+29, "b_k"},
      // Far below f's values, by f's Taylor series on [-L, L]: an older
      // build showed 0 for these, and for b_k as well.
      {"exp(x)", 1e-100, 1, 1.0, -2.0264236728467555e-201, 6.366197723675814e-101, "b_k"},
      {"exp(x)", 1e-100, 2, 1.0, 5.066059182116889e-202, -3.183098861837907e-101, "a_k"},
      // |x| e^x folds to x (e^x + e^-x) and x (e^x - e^-x) on x >= 0.
      {"exp(x)*sqrt(x^2)", 1e-20, 2, 5e-21, 7.599088773175331e-62, -3.183098861837906e-41, "a_k"},
  };
  const ProcedureEntry* row = find_procedure_entry("fourier_coefficients");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " L = " + std::to_string(c.L) + " k = " + std::to_string(c.k));
    expect_fourier_coefficients({{"f", text(c.f)}, {"L", num(c.L)}, {"k", integer(c.k)}}, {c.a0, c.a_k, c.b_k},
                                c.settled, 1e-8);
  }
  // The older value of b_2 of sin x, 3e-12 of itself off, fails the check.
  const Inputs sine = {{"f", text("sin(x)")}, {"L", num(3.141592653589793)}, {"k", integer(2)}};
  PyObj older = py_dict_new({{py_str_new("a0"), PyObj::flt(0)},
                             {py_str_new("a_k"), PyObj::flt(0)},
                             {py_str_new("b_k"), PyObj::flt(-5.1975624433427976e-17)}});
  EXPECT_GT(residual(*row, sine, older), kAcceptResidual);
  // The even cosine coefficients of |x| are 0, not by symmetry about 0 but
  // by the closed form of x cos(k pi x) over [0, 1]; its sums settle on no
  // value, and the coefficient is 0, not a refusal.
  for (double L : {1.0, 3.141592653589793, 1e10}) {
    NativeOutcome kink =
        calculus_run("fourier_coefficients", input_map({{"f", text("sqrt(x^2)")}, {"L", num(L)}, {"k", integer(2)}}));
    ASSERT_EQ(kink.type, NativeOutcome::Type::Computed) << kink.message;
    EXPECT_EQ(kink.values[1].second.text(), "0.0");
    EXPECT_LE(kink.check, kAcceptResidual);
  }
}

// Over a long half-period x = L t squeezes f's middle toward t = 0, where
// atan's branch points at +-i/L lie beside the quadrature's piece ends:
// each coefficient is the nearest double of its value all the same. An
// older build showed `older` for `key` (b_2 of atan(x) at L = 1e5 43 units
// of its last place off, of atan(x) + 1 22, at L = 1e7 28000; b_50 of
// atan(x/2) at L = 3e7 3e6; also b_3 of atan(x/2) at L = 1e6 56, its parts
// not cancelling, which a check within 1e-9 of it does not see) and refused
// b_2 of atan(x) at L = 5e4 and b_1 of x/(1 + x^2) at L = 4e4, right, whose
// checks' doubles missed them by 1.5e-7 and 3.9e-7 of themselves. Where the
// coefficient cancels below a thousandth of its parts, the check fails the
// older value and the value moved by 1e-15 of itself (some 5 units of its
// last place); elsewhere it judges within 1e-9 of the value. Values from
// closed forms by mpmath at 45 digits (atan(x - c) by parts, (atan(L - c)
// e^(iwL) - atan(-L - c) e^(-iwL))/(iw) less e^(iwc)/(iw) times the integral
// of e^(iwu)/(1 + u^2) over [-L - c, L - c], whose parts beyond the
// interval are exponential integrals, w = k pi/L; e^(-(x - 0.3)^2) by erf),
// those of atan and x/(1 + x^2) matched by their quadrature at 45 digits.
TEST(SeriesGroupChecks, FourierCoefficientsOverALongHalfPeriod) {
  struct Case {
    const char* f;
    double L;
    int64_t k;
    double a0, a_k, b_k;
    const char* key;
    double older;  // NaN: refused, or right
    double nudge;
  } cases[] = {
      {"atan(x)", 1e5, 2, 0, 0, -2.8362044582968658e-05, "b_k", -2.836204458296839e-05, 1e-15},
      {"atan(x)+1", 1e5, 2, 1.0, 0, -2.8362044582968658e-05, "b_k", -2.8362044582968523e-05, 1e-15},
      {"atan(x)", 1e7, 2, 0, 0, -2.8363021653050245e-07, "b_k", -2.836302165287186e-07, 1e-15},
      {"atan(x/2)", 3e7, 50, 0, 0, -2.0858965602713162e-07, "b_k", -2.085896561808596e-07, 1e-15},
      {"atan(x-1)", 1e6, 2, -1.5707953267948966e-06, -3.1415728326128417e-06, -2.836303152223744e-06, "b_k",
       -2.836303149240153e-06, 1e-15},
      {"atan(x)", 5e4, 2, 0, 0, -5.6722115369591684e-05, "b_k", NAN, 1e-15},
      {"x/(1+x^2)", 4e4, 1, 0, 0, 9.259068433287087e-05, "b_k", NAN, 1e-8},
      {"x^2/(1+x^2)", 1e5, 1, 0.999984292136732, -3.141496294503342e-05, 0, "a_k", NAN, 1e-15},
      {"exp(-(x-0.3)^2)", 1e5, 7, 8.86226925452758e-06, 1.7724538256187802e-05, 1.1693488643486562e-09, "b_k", NAN,
       1e-8},
      {"atan(x/2)", 1e6, 3, 0, 0, 0.666659967678688, "b_k", NAN, 1e-8},
      // A pole of the derivative 7 from 0: a0 at L = 3e4 cancels 12 bits
      // below its parts; at L = 1e3 it lies 0.0015 of a unit of its last
      // place from halfway between two doubles, which the first sums leave
      // open (their estimate 2^-67 of it, their error more).
      {"atan(x-7)", 3e4, 2, -0.00036651136514089314, -0.0007328838758968117, -9.506970498678143e-05, "a0",
       -0.0003665113651408932, 1e-15},
      {"atan(x-7)", 1e3, 2, -0.010988574175561143, -0.02184578957235988, -0.003306945738120235, "a0", NAN, 1e-8},
      // A narrow feature away from 0, which x = L t squeezes as it squeezes
      // the middle: a bump (1/(1 + (x - c)^2), its poles c +- i) or a step
      // (atan(x - c), tanh(x - c), whose slopes peak there), 1/L wide in t
      // inside a piece whose rule does not reach it; the pieces, the halves
      // a coefficient is settled on and the check's are split about it.
      // Older builds refused most of these as not converged, settled a_50
      // of atan(x - 300) at L = 1e3 on halves that did not reach its pole
      // 1e-3 from the axis and refused it (its parts cancel), and showed
      // 1/(1 + (x - 2500)^2) at L = 3e3, k = 7, 480 to 833 units of the last
      // place off and 1/(1 + (x - 30)^2) at L = 1e4 82 to 99 off, which the
      // check, within 1e-9 of such a coefficient, passes. atan((x - 300)/5)
      // at L = 800 is 5 wide, a 160th of L. Values by mpmath at 50 digits,
      // the integrals split at the half-waves and geometrically about c,
      // and again at 60 digits on a finer splitting, agreeing to 30 digits
      // (those of 1/(1 + (x - c)^2) and atan(x - c), by parts, through the
      // integral of e^(iwx)/(1 + (x - c)^2)).
      {"atan(x-300)", 1e3, 50, -0.47092937855502415, 5.8692140559252675e-08, -0.03707873008462678, "b_k", NAN, 1e-8},
      {"atan(x-300)", 1e5, 2, -0.004712358980294691, -0.00942362528078956, -0.00011718025025798557, "a_k", NAN, 1e-8},
      {"1/(1+(x-300)^2)", 1e4, 50, 0.00015706962367141589, -1.6291146503437412e-12, -0.000309263026512587, "b_k", NAN,
       1e-8},
      {"1/(1+(x-2500)^2)", 3e3, 7, 0.0005232351396794398, 0.0009003390827784494, -0.0005196357881891055, "a_k", NAN,
       1e-8},
      {"1/(1+(x-30)^2)", 1e4, 1, 0.00015706963258952218, 0.00031404897196145917, 2.959929468931377e-06, "a_k", NAN,
       1e-8},
      {"tanh(x-300)", 1e4, 3, -0.03, -0.059203729846908255, 0.41598716554527726, "b_k", NAN, 1e-8},
      {"atan((x-300)/5)", 800, 3, -0.5865847346177662, 0.12014180078826615, 0.0415002914171686, "a0", NAN, 1e-8},
      // Steps whose slope 1 - tanh^2 is 0 in doubles at every sample (the
      // samples 781 apart at L = 1e5), found as a step of f between two
      // samples; two opposite steps on either side of one sample (f is -2
      // on [-225, 450], 0 outside), a plateau edge each. Older builds
      // refused these three as not converged. Steps the samples 23 and 8
      // apart see by their slope as well (two of tanh, a logistic) keep
      // their values.
      {"tanh(x-1500)", 1e5, 7, -0.015, -0.02945888984830225, 0.17698805802376946, "b_k", NAN, 1e-8},
      {"tanh(x-9000)", 3e4, 1, -0.3, -0.5150362124778353, 1.010815484195534, "b_k", NAN, 1e-8},
      {"tanh(x-450)-tanh(x+225)", 1e5, 50, -0.00675, -0.012675915753657684, -0.0022636313428416317, "b_k", NAN,
       1e-8},
      {"tanh(x-1500)-tanh(x+750)", 3e3, 1, -0.75, -1.086777440344204, -0.45015795507168654, "b_k", NAN, 1e-8},
      {"1/(1+exp(-(x-450)))", 1e3, 1, 0.275, -0.31438585924823925, 0.3681037145467715, "b_k", NAN, 1e-8},
  };
  const ProcedureEntry* row = find_procedure_entry("fourier_coefficients");
  for (const Case& c : cases) {
    char trace[160];
    std::snprintf(trace, sizeof trace, "%s L = %g k = %lld", c.f, c.L, static_cast<long long>(c.k));
    SCOPED_TRACE(trace);
    const Inputs in = {{"f", text(c.f)}, {"L", num(c.L)}, {"k", integer(c.k)}};
    expect_fourier_coefficients(in, {c.a0, c.a_k, c.b_k}, c.key, c.nudge);
    if (std::isnan(c.older)) continue;
    const std::string key = c.key;
    EXPECT_GT(residual(*row, in,
                       py_dict_new({{py_str_new("a0"), PyObj::flt(key == "a0" ? c.older : c.a0)},
                                    {py_str_new("a_k"), PyObj::flt(key == "a_k" ? c.older : c.a_k)},
                                    {py_str_new("b_k"), PyObj::flt(key == "b_k" ? c.older : c.b_k)}})),
              kAcceptResidual);
  }
}

// A coefficient that f's symmetry makes 0 is 0.0, decided on f folded about
// 0, not from sums that keep the rounding of parts that cancel: a0 and a_k
// of an odd f, a_k of a constant plus an odd f, b_k of an even f. acos(x/L)
// is pi/2 - asin(x/L), once its halves are reflected (acos(-u) = pi -
// acos(u)): its a_k, whose sums settle on no value, is 0.0, and it answers
// as its asin form does, to the last digit. An f with no symmetry keeps its
// digits. A 0 so decided that comes out as the rounding of its parts fails
// the check. Values by mpmath at 60 digits, the integrals of f(L t) against
// the harmonic over [-1, 1] split at its half-waves.
TEST(SeriesGroupChecks, FourierCoefficientsThatSymmetryMakesZero) {
  struct Case {
    const char* f;
    double L;
    int64_t k;
    double a0, a_k, b_k;
  } cases[] = {
      {"acos(x/3)", 3, 1, 1.5707963267948966, 0, -0.6957578223559061},
      {"acos(x/0.375)", 0.375, 2, 1.5707963267948966, 0, 0.3898615457300328},
      {"acos(x/7)", 7, 5, 1.5707963267948966, 0, -0.17176358957760313},
      {"acos(1024*x)", 0.0009765625, 3, 1.5707963267948966, 0, -0.27292951549702404},
      {"acos(x/1.5)", 1.5, 50, 1.5707963267948966, 0, 0.019100402681219757},
      {"acos(-x/3)", 3, 2, 1.5707963267948966, 0, -0.3898615457300328},
      {"pi/2 - asin(x/3)", 3, 1, 1.5707963267948966, 0, -0.6957578223559061},
      {"pi/2 - asin(x/7)", 7, 5, 1.5707963267948966, 0, -0.17176358957760313},
      // Odd.
      {"x^3", 2, 3, 0, 0, 1.5829806038843965},
      {"sin(x)", 2, 3, 0, 0, 0.2020579052369064},
      {"x*cos(x)", 2, 3, 0, 0, -0.16589052843627708},
      // Even; acos(x/2) + acos(-x/2) is the constant pi.
      {"cos(x)", 2.5, 3, 0.2393888576415826, 0.03623746355085648, 0},
      {"x^4", 1.5, 1, 1.0125, -1.6088742496263864, 0},
      {"acos(x/2) + acos(-x/2)", 2, 2, 3.141592653589793, 0, 0},
      // A constant plus an odd part.
      {"2 + x^3", 2, 3, 2.0, 0, 1.5829806038843965},
      {"acos(x/3) + sin(x)", 3, 2, 1.5707963267948966, 0, 0.3316772152506147},
      // No symmetry.
      {"exp(x)*acos(x/4)", 2, 3, 2.3471413328840964, -0.12047947041135537, 0.776226348233896},
      {"acos(x/3)^2", 3, 1, 2.9348022005446794, -0.6355547871524444, -2.185787663390947},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " L = " + std::to_string(c.L) + " k = " + std::to_string(c.k));
    const char* largest = std::fabs(c.b_k) > std::max(std::fabs(c.a0), std::fabs(c.a_k)) ? "b_k"
                          : std::fabs(c.a_k) > std::fabs(c.a0)                             ? "a_k"
                                                                                            : "a0";
    expect_fourier_coefficients({{"f", text(c.f)}, {"L", num(c.L)}, {"k", integer(c.k)}}, {c.a0, c.a_k, c.b_k},
                                largest, 1e-8);
  }
  const ProcedureEntry* row = find_procedure_entry("fourier_coefficients");
  struct Rounded {
    const char* f;
    double a0, a_k, b_k;
  } rounded[] = {
      {"acos(x/3)", 1.5707963267948966, 1e-17, -0.6957578223559061},
      {"x^3", 1e-17, 0, 6.739236697568062},
  };
  for (const Rounded& r : rounded) {
    SCOPED_TRACE(r.f);
    PyObj outputs = py_dict_new({{py_str_new("a0"), PyObj::flt(r.a0)},
                                 {py_str_new("a_k"), PyObj::flt(r.a_k)},
                                 {py_str_new("b_k"), PyObj::flt(r.b_k)}});
    EXPECT_GT(residual(*row, {{"f", text(r.f)}, {"L", num(3)}, {"k", integer(1)}}, outputs), kAcceptResidual);
  }
}

// A coefficient far below the smallest double, beside one that is not, is
// shown as 0 with its size under it; where the coefficient asked for is
// such a value, the answer is refused with its size.
TEST(SeriesGroupChecks, FourierCoefficientsBelowEveryDouble) {
  NativeOutcome e = calculus_run("fourier_coefficients",
                                 input_map({{"f", text("exp(x)")}, {"L", num(1e-300)}, {"k", integer(3)}}));
  ASSERT_EQ(e.type, NativeOutcome::Type::Computed) << e.message;
  EXPECT_EQ(e.values[1].second.text(), "0.0");
  EXPECT_EQ(std::strtod(e.values[2].second.text().c_str(), nullptr), 2.122065907891938e-301);
  ASSERT_EQ(e.notes.size(), 1u);
  EXPECT_EQ(e.notes[0].text, "a_k is about -2.3e-602, below the smallest double");
  NativeOutcome odd = calculus_run("fourier_coefficients",
                                   input_map({{"f", text("x^2*exp(-x)")}, {"L", num(1e-200)}, {"k", integer(1)}}));
  EXPECT_EQ(odd.type, NativeOutcome::Type::Refusal);
  EXPECT_EQ(odd.message, "b_k is about -2.5e-601, too small for double precision");
}

// Functions that cancel near 0 (cos x - 1, e^x - 1, log(1 + x) - x) hold
// nothing of themselves in the quadrature's 20 digits at a small L, where the
// doubles see them as 0 or as -x: each coefficient is right to the last
// digit all the same, the nearest double of its value for the double L
// given, a subnormal shown with its note and one below every double as 0
// with its note. Where an older build showed `older` for the coefficient
// `key` (b_k of -x, a 0, or a0 of cos x - 1 wrong from its 13th digit) and
// passed it, the check fails it, and the value moved by 1e-8 of itself.
// Values by MPFR at 4000 bits: f's Taylor series with exact rational
// coefficients, term by term against the moments of the weight from the
// weight's own power series, to 100 orders; |x|^2.5 by its own moments.
TEST(SeriesGroupChecks, FourierCoefficientsOfFunctionsThatCancelNearZero) {
  struct Case {
    const char* f;
    double L;
    int64_t k;
    double a0, a_k, b_k;
    size_t notes;
    const char* key;  // nullptr: every coefficient below the doubles or 0
    double older = NAN;
  } cases[] = {
      {"log(1 + x) - x", 1e-40, 1, -1.6666666666666665e-81, 2.0264236728467551e-81, 8.320045305639581e-122, 0, "b_k",
       -6.366197723675813e-41},
      {"exp(x) - 1", 1e-100, 1, 1.6666666666666668e-201, -2.0264236728467555e-201, 6.366197723675814e-101, 0, "b_k",
       0},
      {"exp(x) - 1 - x", 1e-100, 3, 1.6666666666666668e-201, -2.2515818587186172e-202, 3.2978762580924929e-302, 0,
       "a0", 0},
      {"cos(x) - 1", 1e-20, 1, -1.6666666666666665e-41, 2.0264236728467553e-41, 0, 0, "a_k", 0},
      {"sin(x) - x", 1e-6, 1, 0, 0, -4.1600226528196817e-20, 0, "b_k"},
      {"cos(x) - 1", 1e-8, 1, -1.6666666666666667e-17, 2.0264236728467555e-17, 0, 0, "a0", -1.6666666666670575e-17},
      {"cos(x) - 1", 3e-9, 1, -1.4999999999999999e-18, 1.8237813055620799e-18, 0, 0, "a0", -1.5000000000190165e-18},
      {"1 - cos(x)", 1e-8, 1, 1.6666666666666667e-17, -2.0264236728467555e-17, 0, 0, "a0", 1.6666666666670575e-17},
      {"1 - cos(x)", 3e-9, 1, 1.4999999999999999e-18, -1.8237813055620799e-18, 0, 0, "a_k"},
      {"cosh(x) - 1", 1e-300, 50, 0, 0, 0, 2, nullptr},
      {"tan(x) - x", 1e-12, 25, 0, 0, 8.4800072387528516e-39, 0, "b_k"},
      {"log(1 + x)", 1e-20, 50, -1.6666666666666665e-41, -8.1056946913870202e-45, -1.2732395447351627e-22, 0, "a_k"},
      {"sqrt(1 + x) - 1", 1e-160, 2, -4.150151425066471e-322, -1.284570679187241e-322, -1.5915494309189533e-161, 2,
       "b_k", 0},
      {"exp(x) - cos(x) - x", 1e-5, 10, 3.3333333333333341e-11, 4.0528473456935117e-13, -1.0545826470645276e-17, 0,
       "a_k"},
      // No power series at 0: the quadrature with the bits f loses added.
      {"x^2*sqrt(sqrt(x^2)) + cos(x) - 1", 1e-8, 2, -1.6663809523809523e-17, -5.0647407500592865e-18, 0, 0, "a_k"},
  };
  const ProcedureEntry* row = find_procedure_entry("fourier_coefficients");
  for (const Case& c : cases) {
    char trace[160];
    std::snprintf(trace, sizeof trace, "%s L = %g k = %lld", c.f, c.L, static_cast<long long>(c.k));
    SCOPED_TRACE(trace);
    const Inputs in = {{"f", text(c.f)}, {"L", num(c.L)}, {"k", integer(c.k)}};
    NativeOutcome out = calculus_run("fourier_coefficients", input_map(in));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    const double want[] = {c.a0, c.a_k, c.b_k};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::strtod(out.values[i].second.text().c_str(), nullptr), want[i]) << i;
    EXPECT_EQ(out.notes.size(), c.notes);
    if (c.key == nullptr) continue;
    PyResult outputs = run_impl(*row, in);
    ASSERT_TRUE(outputs.ok());
    EXPECT_GT(residual(*row, in, nudged(*outputs, c.key, 1e-8, 0)), kAcceptResidual);
    if (std::isnan(c.older)) continue;
    std::vector<std::pair<PyObj, PyObj>> older;
    for (size_t i = 0; i < 3; ++i)
      older.emplace_back(py_str_new(out.values[i].first), PyObj::flt(out.values[i].first == c.key ? c.older : want[i]));
    EXPECT_GT(residual(*row, in, py_dict_new(std::move(older))), kAcceptResidual);
  }
}

// A coefficient past the largest double is refused in its own words, and
// one with a value past even the big floats' range on the way (e^x on
// [-1e10, 1e10]) as an intermediate value.
TEST(SeriesGroupGuards, FourierCoefficientsPastTheDoubles) {
  const std::pair<Inputs, const char*> cases[] = {
      {{{"f", text("exp(x)")}, {"L", num(800)}, {"k", integer(1)}}, "a_0 is too large for double precision"},
      {{{"f", text("x^2")}, {"L", num(1e200)}, {"k", integer(2)}}, "a_0 is too large for double precision"},
      {{{"f", text("exp(x)")}, {"L", num(1.7e308)}, {"k", integer(1)}},
       "an intermediate value is too large for the arithmetic used"},
      // e^(1e10), 2^(1.4e10), passes the big floats' exponents too.
      {{{"f", text("exp(x)")}, {"L", num(1e10)}, {"k", integer(2)}},
       "an intermediate value is too large for the arithmetic used"},
  };
  for (const auto& [inputs, refusal] : cases) {
    NativeOutcome out = calculus_run("fourier_coefficients", input_map(inputs));
    EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
    EXPECT_EQ(out.message, refusal);
  }
}

TEST(SeriesGroupGuards, ExactAnswersInTheTypedDecimals) {
  // 0.1 + 0.2 + ... is summed as tenths, not as the binary neighbours of
  // the decimals: the sum of 0.1 and 0.2 is 0.3 exactly as printed.
  const ProcedureEntry* row = find_procedure_entry("arithmetic_series_sum");
  PyResult r = run_impl(*row, {{"a1", num(0.1)}, {"d", num(0.1)}, {"n", integer(2)}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(py_repr(py_getitem(*r, py_str_new("sum")).value()), "0.3");
  // 1/(1 - 0.9) is 10, not 9.999999999999998.
  r = run_impl(*find_procedure_entry("geometric_series_sum"), {{"a", num(1)}, {"r", num(0.9)}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(py_getitem(*r, py_str_new("sum")).value().as_float(), 10.0);
  // r = 1 sums n copies of a.
  r = run_impl(*find_procedure_entry("geometric_partial_sum"), {{"a", num(0.1)}, {"r", num(1)}, {"n", integer(3)}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(py_repr(py_getitem(*r, py_str_new("sum")).value()), "0.3");
}

TEST(SeriesGroupState, WorkingPrecisionIsRestoredAndThreadsAgree) {
  const std::pair<const char*, Inputs> requests[] = {
      {"limit_at_point", {{"f", text("sin(3x)/x")}, {"a", num(0)}}},
      {"limit_at_infinity", {{"f", text("(1 + 3/x)^x")}}},
      {"regularized_gamma", {{"a", num(2.5)}, {"x", num(3)}}},
      {"fourier_coefficients", {{"f", text("x^2")}, {"L", num(2)}, {"k", integer(2)}}},
      {"riemann_zeta", {{"s", num(3)}}},
  };
  auto run_all = [&] {
    std::vector<std::string> firsts;
    for (const auto& [key, inputs] : requests) {
      NativeOutcome out = calculus_run(key, input_map(inputs));
      EXPECT_EQ(out.type, NativeOutcome::Type::Computed) << key << ": " << out.message;
      EXPECT_LE(out.check, kAcceptResidual) << key;
      firsts.push_back(out.values.empty() ? std::string() : json_write(out.values.front().second));
    }
    return firsts;
  };
  const uint64_t before = mp_get_prec();
  const std::vector<std::string> here = run_all();
  EXPECT_EQ(mp_get_prec(), before);
  std::vector<std::string> there;
  std::thread worker([&] { there = run_all(); });
  worker.join();
  EXPECT_EQ(here, there);
}

// Values below the normal doubles that are not 0 would read 0 or keep only
// some of their digits (Gamma(-177.5) as 5e-324, Q(5e-324, 1e-300) = 3.41e-321
// as 3.409e-321): each is shown as its nearest double with a note of its
// size (mpmath), a subnormal alone or not, one that reads 0 beside the
// output asked for (erf(28) = 1 beside erfc(28)); where the output asked for
// reads 0, the answer is refused with its size.
TEST(SeriesGroupGuards, ValuesBelowTheDoublesAreRefusedNotShownAsZero) {
  const struct {
    const char* key;
    Inputs inputs;
    const char* output;
    const char* shown;  // the JSON number text
    const char* note;
  } noted[] = {
      {"error_function", {{"x", num(28)}}, "erfc", "0.0", "erfc(x) is about 6.6e-343"},
      {"error_function", {{"x", num(27)}}, "erfc", "5.23705e-319", "erfc(x) is about 5.2e-319"},
      {"error_function", {{"x", num(1e-310)}}, "erf", "1.1283791670955e-310", "erf(x) is about 1.1e-310"},
      // e^-800, a Q of a (5e-324) E1(1e-300) = 3.41e-321, P(100, 1e-5).
      {"regularized_gamma", {{"a", num(1)}, {"x", num(800)}}, "Q", "0.0", "Q is about 3.7e-348"},
      {"regularized_gamma", {{"a", num(5e-324)}, {"x", num(1e-300)}}, "Q", "3.41e-321", "Q is about 3.4e-321"},
      {"taylor_polynomial", {{"f", text("exp(x)")}, {"a", num(0)}, {"n", integer(3)}, {"x1", num(-800)}},
       "function_value", "0.0", "f(x1) is about 3.7e-348"},
      // x^5 / 120 at 1e-100 is 8e-503.
      {"taylor_polynomial", {{"f", text("sin(x)")}, {"a", num(0)}, {"n", integer(3)}, {"x1", num(1e-100)}}, "error",
       "0.0", "the error f(x1) - T_n(x1) is about 8.3e-503"},
      // 1e-310 + 0 - 1e-310 is 0 itself; its last term is not.
      {"arithmetic_series_sum", {{"a1", num(1e-310)}, {"d", num(-1e-310)}, {"n", integer(3)}}, "last_term", "-1e-310",
       "the last term is about -1.0e-310"},
      // Subnormals asked for and alone: Gamma(-177.5) = 6.7e-324, B(520, 520)
      // = 1.3198122875e-314, sum of 1e-310 2^-n from 0, sums of subnormal terms
      // (3e-320, 2e-320, 1.75e-320 exactly), T_1, T_3 = 4x^3 - 3x, P_3 = (5x^3
      // - 3x)/2 at the double nearest 1e-320; P_5 at 1e-310 is 1.875e-310.
      {"gamma_function", {{"x", num(-177.5)}}, "gamma", "5e-324", "Gamma(x) is about 6.7e-324"},
      {"beta_function", {{"a", num(520)}, {"b", num(520)}}, "beta", "1.3198122873e-314", "B(a, b) is about 1.3e-314"},
      {"series_sum", {{"a", text("1e-310/2^n")}, {"k", integer(0)}}, "sum", "2e-310", "the sum is about 2.0e-310"},
      {"arithmetic_series_sum", {{"a1", num(1e-320)}, {"d", num(0)}, {"n", integer(3)}}, "sum", "3e-320",
       "the sum is about 3.0e-320"},
      {"geometric_series_sum", {{"a", num(1e-320)}, {"r", num(0.5)}}, "sum", "2e-320", "the sum is about 2.0e-320"},
      {"geometric_partial_sum", {{"a", num(1e-320)}, {"r", num(0.5)}, {"n", integer(3)}}, "sum", "1.75e-320",
       "the sum is about 1.8e-320"},
      {"chebyshev_polynomial", {{"n", integer(1)}, {"x", num(1e-320)}}, "T", "1e-320", "T_n(x) is about 1.0e-320"},
      {"chebyshev_polynomial", {{"n", integer(3)}, {"x", num(1e-320)}}, "T", "-3e-320", "T_n(x) is about -3.0e-320"},
      {"legendre_polynomial", {{"n", integer(3)}, {"x", num(1e-320)}}, "P", "-1.5e-320", "P_n(x) is about -1.5e-320"},
      {"legendre_polynomial", {{"n", integer(5)}, {"x", num(1e-310)}}, "P", "1.875e-310", "P_n(x) is about 1.9e-310"},
      // The series method cannot tell e^-740 (4.19e-322) from 0; e^x is
      // continuous there, so the limit is its value.
      {"limit_at_point", {{"f", text("exp(x)")}, {"a", num(-740)}}, "limit", "4.2e-322", "the limit is about 4.2e-322"},
  };
  for (const auto& c : noted) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    NativeOutcome out = calculus_run(c.key, input_map(c.inputs));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    bool found = false;
    for (const auto& [name, value] : out.values) {
      if (name != c.output) continue;
      found = true;
      EXPECT_EQ(json_write(value), c.shown);
    }
    EXPECT_TRUE(found);
    const std::string below =
        c.shown == std::string("0.0") ? ", below the smallest double" : ", below the smallest normal double";
    const ResultNote note{c.output, std::string(c.note) + below};
    EXPECT_NE(std::find(out.notes.begin(), out.notes.end(), note), out.notes.end()) << note.text;
  }
  const struct {
    const char* key;
    Inputs inputs;
    const char* refusal;
  } cases[] = {
      {"gamma_function", {{"x", num(-200.5)}}, "Gamma(x) is about -2.8e-376, too small for double precision"},
      {"beta_function", {{"a", num(3000)}, {"b", num(3000)}}, "B(a, b) is about 4.3e-1808, too small for double precision"},
      // 4^-600 4/3.
      {"series_sum", {{"a", text("1/4^n")}, {"k", integer(600)}}, "the sum is about 7.7e-362, too small for double precision"},
      // e^-1e300 lies below even the big floats' range: P = 1 is refused with it.
      {"regularized_gamma", {{"a", num(1)}, {"x", num(1e300)}},
       "Q is about 10^(-4.3e299), too small for double precision"},
      {"regularized_gamma", {{"a", num(100)}, {"x", num(1e-5)}}, "P is about 1.1e-658, too small for double precision"},
      // T_3(x1) = e^-800.5 (1 - 1/2 + 1/8 - 1/48) of e^-800 about -800.
      {"taylor_polynomial", {{"f", text("exp(x)")}, {"a", num(-800)}, {"n", integer(3)}, {"x1", num(-800.5)}},
       "T_n(x1) is about 2.2e-348, too small for double precision"},
      {"taylor_polynomial", {{"f", text("x^2")}, {"a", num(0)}, {"n", integer(2)}, {"x1", num(1e-170)}},
       "T_n(x1) is about 1.0e-340, too small for double precision"},
      // mpmath: J_5(1e-70) = 2.6e-354, J_50(1e-5) = 2.9e-330.
      {"bessel_j", {{"n", integer(5)}, {"x", num(1e-70)}}, "J_n(x) is about 2.6e-354, too small for double precision"},
      {"bessel_j", {{"n", integer(50)}, {"x", num(1e-5)}}, "J_n(x) is about 2.9e-330, too small for double precision"},
      // 0.3 pi^1.5/L^2 of a bump that x = L t squeezes to within 1e-300 of
      // t = 0, which the samples of f(L t) sin(pi t) miss.
      {"fourier_coefficients", {{"f", text("exp(-(x - 0.3)^2)")}, {"L", num(1e300)}, {"k", integer(1)}},
       "b_k is about 1.7e-600, too small for double precision"},
      {"limit_at_point", {{"f", text("exp(x)")}, {"a", num(-800)}}, "the limit is about 3.7e-348, too small for double precision"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    NativeOutcome out = calculus_run(c.key, input_map(c.inputs));
    EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
    EXPECT_EQ(out.message, c.refusal);
  }
  // Just above them every digit is kept (mpmath: erfc(26), Gamma(-170.5)).
  NativeOutcome erfc = calculus_run("error_function", input_map({{"x", num(26)}}));
  EXPECT_EQ(erfc.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(erfc.values[1].second.text(), "5.663192408856143e-296");
  // mpmath: erf(1e-300), e^-700, sin(1e-60) - (1e-60 - 1e-180/6).
  NativeOutcome erf = calculus_run("error_function", input_map({{"x", num(1e-300)}}));
  ASSERT_EQ(erf.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(erf.values[0].second.text(), "1.1283791670955126e-300");
  NativeOutcome q = calculus_run("regularized_gamma", input_map({{"a", num(1)}, {"x", num(700)}}));
  ASSERT_EQ(q.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(q.values[1].second.text(), "9.85967654375977e-305");
  NativeOutcome t = calculus_run(
      "taylor_polynomial", input_map({{"f", text("sin(x)")}, {"a", num(0)}, {"n", integer(3)}, {"x1", num(1e-60)}}));
  ASSERT_EQ(t.type, NativeOutcome::Type::Computed) << t.message;
  EXPECT_LE(t.check, kAcceptResidual);
  EXPECT_EQ(t.values[3].second.text(), "8.333333333333332e-303");
  // A value that is 0 stays 0: P at x = 0, the even coefficients of sin, the
  // error at the centre.
  NativeOutcome p0 = calculus_run("regularized_gamma", input_map({{"a", num(1)}, {"x", num(0)}}));
  ASSERT_EQ(p0.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(p0.values[0].second.text(), "0.0");
  NativeOutcome at_centre = calculus_run(
      "taylor_polynomial", input_map({{"f", text("exp(x)")}, {"a", num(1)}, {"n", integer(2)}, {"x1", num(1)}}));
  ASSERT_EQ(at_centre.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(at_centre.values[3].second.text(), "0.0");
  // The polynomials at their roots, J_3(0), a sum whose terms cancel; and
  // just above the doubles' bottom every digit (mpmath: J_1(1e-300)).
  const struct {
    const char* key;
    Inputs inputs;
    const char* first;
  } kept[] = {
      {"chebyshev_polynomial", {{"n", integer(3)}, {"x", num(0)}}, "0.0"},
      {"legendre_polynomial", {{"n", integer(3)}, {"x", num(0)}}, "0.0"},
      {"bessel_j", {{"n", integer(3)}, {"x", num(0)}}, "0.0"},
      {"arithmetic_series_sum", {{"a1", num(-1e-300)}, {"d", num(1e-300)}, {"n", integer(3)}}, "0.0"},
      {"bessel_j", {{"n", integer(1)}, {"x", num(1e-300)}}, "5e-301"},
      {"chebyshev_polynomial", {{"n", integer(1)}, {"x", num(1e-300)}}, "1e-300"},
      {"legendre_polynomial", {{"n", integer(3)}, {"x", num(1e-300)}}, "-1.5e-300"},
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.key);
    NativeOutcome out = calculus_run(k.key, input_map(k.inputs));
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    EXPECT_EQ(out.values[0].second.text(), k.first);
  }
}
