// The flattened big-float evaluation against the tree walk it stands for:
// for every expression, binding and precision the same value to the bit,
// the same precision, the same failure and the same work steps, also when a
// work limit stops it part way.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "mp/mpf.h"
#include "py/work_budget.h"
#include "sym/eval_mp.h"
#include "sym/read/parse_expr.h"
#include "sym_test_util.h"

using ko::BigFloat;
using ko::EvalOr;
using ko::MpProgram;
using ko::sym::Expr;

namespace {

Expr parsed(const char* text) {
  const std::string names[] = {"x", "y"};
  auto e = ko::sym::parse_expr(text, names);
  EXPECT_TRUE(e.ok()) << text;
  return e.ok() ? *e : ko::sym::sym_nan();
}

// The outcome, the precision and the bits of the value, and the steps taken.
struct Outcome {
  std::string text;
  uint64_t steps = 0;
};

Outcome outcome_of(EvalOr<BigFloat> r, uint64_t steps) {
  Outcome o;
  o.steps = steps;
  if (!r.ok()) {
    o.text = "!" + std::to_string(int(r.failure()));
    return o;
  }
  const BigFloat& v = r.value();
  char* digits = nullptr;
  mpfr_asprintf(&digits, "%Ra", v.get());
  o.text = std::to_string(v.prec()) + ":" + (v.sign_bit() ? "-" : "+") + digits;
  mpfr_free_str(digits);
  return o;
}

template <class Eval>
Outcome measured(Eval eval) {
  const uint64_t before = ko::work_budget().counter;
  EvalOr<BigFloat> r = eval();
  return outcome_of(std::move(r), ko::work_budget().counter - before);
}

const char* const kExpressions[] = {
    "x^2 + 3*x - 1",
    "sin(x)*x + cos(y)",
    "exp(-x^2)*cos(3*x) - 1/7",
    "1/x",
    "x^(-3)",
    "sqrt(x) + sqrt(1 - y^2)",
    "x^y",
    "x^(1/3) - y^1.5",
    "log(x) - tan(y)",
    "sec(x) + csc(y) + cot(x*y)",
    "asin(x) + acos(y) + atan(x*y)",
    "sinh(x) - cosh(y) + tanh(x)",
    "pi*x + e - 2/3",
    "(x + y)^3 - x*y*(x - y)",
    "0^x + 1/(x + 1) + 0^(y - 1)",
};

std::vector<Expr> built_expressions() {
  using namespace symtest;
  const X x = sym("x"), y = sym("y");
  return {(sym("z") + x).e, (log(x) - log(Abs(y))).e,
          pw(x, X(ko::sym::sym_integer(mpz_class("100000000000000000001")))).e, (zoo() + x).e, (nan() * y).e};
}

const double kPoints[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 3.0, 1e-300, 1e300, -1e300};

}  // namespace

TEST(MpProgram, SameValuePrecisionFailureAndStepsAsTheTreeWalk) {
  const std::string names[] = {"x", "y"};
  std::vector<Expr> expressions = built_expressions();
  for (const char* text : kExpressions) expressions.push_back(parsed(text));
  for (uint64_t prec : {70u, 113u}) {
    const uint64_t saved = ko::mp_swap_prec(prec);
    for (const Expr& e : expressions) {
      SCOPED_TRACE(ko::sym::sym_to_str(e) + " at " + std::to_string(prec));
      std::optional<MpProgram> program = MpProgram::build(e, names, 53);
      ASSERT_TRUE(program.has_value());
      for (double x : kPoints)
        for (double y : kPoints) {
          SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
          const BigFloat xy[] = {BigFloat::from_d(x, prec), BigFloat::from_d(y, 64)};
          const Outcome walked =
              measured([&] { return ko::sym_eval_mp(e, ko::ResolveByName(names, xy), 53); });
          const Outcome flat = measured([&] { return program->run(xy); });
          EXPECT_EQ(flat.text, walked.text);
          EXPECT_EQ(flat.steps, walked.steps);
        }
    }
    ko::mp_set_prec(saved);
  }
}

TEST(MpProgram, AWorkLimitStopsItWhereItStopsTheWalk) {
  const std::string names[] = {"x", "y"};
  const Expr e = parsed("sin(x)*exp(y) + x^2/(1 + y^2) - sqrt(x + 5)");
  std::optional<MpProgram> program = MpProgram::build(e, names, 53);
  ASSERT_TRUE(program.has_value());
  const uint64_t saved = ko::mp_swap_prec(70);
  const BigFloat xy[] = {BigFloat::from_d(0.75, 70), BigFloat::from_d(-1.5, 70)};
  for (uint64_t budget = 0; budget < 200; budget += 7) {
    SCOPED_TRACE(budget);
    Outcome walked, flat;
    {
      ko::WorkLimitGuard guard(budget);
      walked = measured([&] { return ko::sym_eval_mp(e, ko::ResolveByName(names, xy), 53); });
    }
    {
      ko::WorkLimitGuard guard(budget);
      flat = measured([&] { return program->run(xy); });
    }
    EXPECT_EQ(flat.text, walked.text);
    EXPECT_EQ(flat.steps, walked.steps);
  }
  ko::mp_set_prec(saved);
}

TEST(MpProgram, MissingArgumentsAndDeepTrees) {
  const std::string names[] = {"y", "x"};
  std::optional<MpProgram> program = MpProgram::build(parsed("x + y"), names, 53);
  ASSERT_TRUE(program.has_value());
  const BigFloat one[] = {BigFloat::from_si(1, 70)};
  EXPECT_FALSE(program->run(one).ok());
  // Deeper than the walk goes: no program, the walk's own failure stands.
  Expr deep = ko::sym::sym_symbol("x");
  for (int i = 0; i < 2100; ++i) deep = ko::sym::sym_apply_func(ko::sym::FuncKind::Sin, deep);
  EXPECT_FALSE(MpProgram::build(deep, names, 53).has_value());
}
