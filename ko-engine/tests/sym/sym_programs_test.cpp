// The flattened evaluations against the tree walks they stand for: in
// doubles the same bits or the same failure for every expression and
// binding under both rule sets; in big floats the same value to the bit, the
// same precision, failure and work steps, also when a work limit stops it
// part way; and compiled functions read through CompiledF64 with the values,
// errors and work steps of a call. A counted run charges what the walk
// charges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mp/mpf.h"
#include "py/repr.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/ball_jets.h"
#include "sym/compile.h"
#include "sym/diff.h"
#include "sym/eval.h"
#include "sym/eval_mp.h"
#include "sym/expr_size.h"
#include "sym/dd_program.h"
#include "sym/f64_program.h"
#include "sym/read/parse_expr.h"
#include "sym_test_util.h"

using ko::BigFloat;
using ko::EvalOr;
using ko::MpProgram;
using ko::sym::EvalIssue;
using ko::sym::Expr;
using ko::sym::F64Eval;
using ko::sym::F64Program;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

Expr parsed(const char* text) {
  const std::string names[] = {"x", "y"};
  auto e = ko::sym::parse_expr(text, names);
  EXPECT_TRUE(e.ok()) << text;
  return e.ok() ? *e : ko::sym::sym_nan();
}

// "v" and the bits of the value, or "!" and the issue.
std::string outcome(const F64Eval& r) {
  if (!r.ok()) return "!" + std::to_string(int(r.issue()));
  const double v = r.value();
  // Which operand's NaN a sum passes on (and so its sign bit) depends on the
  // order the compiler gives the operation; nothing reads it.
  if (std::isnan(v)) return "nan";
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return "v" + std::to_string(bits);
}

const char* const kExpressions[] = {
    "x^2 + 3*x - 1",
    "x^3 + x^2",
    "sin(x)*x",
    "exp(-x^2)*cos(3*x)",
    "1/x",
    "x^(-2)",
    "sqrt(x) + sqrt(1 - x^2)",
    "x^y",
    "x^0.5 - y^1.5",
    "tan(x) + sec(x) + csc(y) + cot(y)",
    "asin(x) + acos(y) + atan(x*y)",
    "sinh(x) - cosh(y) + tanh(x)",
    "exp(x)*exp(y)",
    "pi*x + e",
    "2/3*x - 5/7",
    "(x + y)^3 - x*y*(x - y)",
    "x^(1/3) - y^1.5",
    "log(x) - tan(y)",
    "sec(x) + csc(y) + cot(x*y)",
    "exp(-x^2)*cos(3*x) - 1/7",
    "0^x + 1/(x + 1) + 0^(y - 1)",
    // Fractions p/q applied as (rest * p) / q, dividing first where rest * p
    // alone overflows (3/5 x at 1e300 y), and those whose integers pass 2^53.
    "1 - (x/2.5)^2 + y/0.3",
    "-x*y/7 + 3/5*x*y*y",
    "sqrt(1 - (x/1.1)^2)*y/3",
    "x*9007199254740992/3 - y*9007199254740993/7",
};

// What typed text cannot say: a name outside the bound ones, Abs, and
// integer powers beyond what the reader accepts.
std::vector<Expr> built_expressions() {
  using namespace symtest;
  const X x = sym("x"), y = sym("y");
  return {(sym("z") + x).e, (log(x) - log(Abs(y))).e, pw(x, X(1000001)).e,
          pw(-x, X(ko::sym::sym_integer(mpz_class("100000000000000000001")))).e,
          pw(y, X(ko::sym::sym_integer(mpz_class("-100000000000000000000")))).e, (zoo() + x).e, (nan() * y).e};
}

std::vector<Expr> all_expressions() {
  std::vector<Expr> expressions = built_expressions();
  for (const char* text : kExpressions) expressions.push_back(parsed(text));
  return expressions;
}


const double kPoints[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 3.0, 1e-300, 1e300, -1e300, kInf, -kInf, kNan};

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

}  // namespace

TEST(F64Program, SameBitsOrSameFailureAsTheTreeWalks) {
  const std::string names[] = {"x", "y"};
  for (const Expr& e : all_expressions()) {
    SCOPED_TRACE(ko::sym::sym_to_str(e));
    const F64Program plain(e, names, ko::sym::F64Rules::Plain);
    const F64Program args(e, names, ko::sym::F64Rules::Args);
    for (double x : kPoints)
      for (double y : kPoints) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        auto lookup = [&](std::string_view n) -> std::optional<double> {
          if (n == "x") return x;
          if (n == "y") return y;
          return std::nullopt;
        };
        const double xy[] = {x, y};
        EXPECT_EQ(outcome(plain.run(xy)), outcome(ko::sym::sym_eval_f64(e, lookup)));
        EXPECT_EQ(outcome(args.run(xy)), outcome(ko::sym::sym_eval_args_f64(e, lookup, false)));
      }
  }
}

// Code that samples an expression thousands of times is bounded by what
// the walk would have counted: the same steps per run, wherever the run
// fails, and past the limit no value.
TEST(F64Program, CountedRunsChargeWhatTheWalkChargesAndStopAtTheLimit) {
  const std::string names[] = {"x", "y"};
  for (const Expr& e : all_expressions()) {
    SCOPED_TRACE(ko::sym::sym_to_str(e));
    const F64Program plain(e, names, ko::sym::F64Rules::Plain);
    for (double x : {0.0, -1.0, 0.5, 1e300, kNan}) {
      SCOPED_TRACE(x);
      auto lookup = [&](std::string_view n) -> std::optional<double> {
        if (n == "x" || n == "y") return x;
        return std::nullopt;
      };
      const double xy[] = {x, x};
      ko::WorkBudget& work = ko::work_budget();
      uint64_t before = work.counter;
      const F64Eval walked = ko::sym::sym_eval_f64(e, lookup);
      const uint64_t walk_steps = work.counter - before;
      before = work.counter;
      const F64Eval counted = plain.run_counted(xy);
      EXPECT_EQ(work.counter - before, walk_steps);
      // Beside its steps, a run charges the reduction of a wide
      // trigonometric argument.
      if (std::fabs(x) < ko::kF64WideTrigArgument) {
        EXPECT_EQ(plain.steps_per_run(), walk_steps);
      } else {
        EXPECT_LE(plain.steps_per_run(), walk_steps);
      }
      EXPECT_EQ(outcome(counted), outcome(walked));
    }
    {
      ko::WorkLimitGuard enough(plain.steps_per_run());
      const double xy[] = {0.5, 0.5};
      EXPECT_EQ(outcome(plain.run_counted(xy)), outcome(plain.run(xy)));
      EXPECT_FALSE(enough.exhausted());
    }
    ko::WorkLimitGuard short_one(plain.steps_per_run() - 1);
    const double xy[] = {0.5, 0.5};
    EXPECT_EQ(outcome(plain.run_counted(xy)), "!" + std::to_string(int(EvalIssue::Undefined)));
    EXPECT_TRUE(short_one.exhausted());
  }
}

// The C library reduces a trigonometric argument past about 1e8 by a long
// product, some three times the function's own time: each such function of
// an argument of 2^26 or more charges it, in a walk and a program alike,
// and everyday arguments nothing more.
TEST(F64Program, WideTrigonometricArgumentsChargeTheirReduction) {
  const struct {
    const char* f;
    double x;
    uint64_t reductions;
  } cases[] = {
      {"sin(x)", 0.5, 0},         {"sin(x)", 6e7, 0},       {"sin(x)", 0x1p26, 1},       {"cos(x)", 1e18, 1},
      {"tan(x)", -1e300, 1},      {"cot(x)", 1e9, 1},       {"sec(x)", 1e9, 1},          {"sin(sin(x))", 1e9, 1},
      {"sin(x)*cos(x)", 1e9, 2},  {"atan(x) + exp(-x)", 1e9, 0}, {"sin(x)", kNan, 0},
  };
  const std::string names[] = {"x"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " at " + std::to_string(c.x));
    const Expr e = parsed(c.f);
    const F64Program program(e, names, ko::sym::F64Rules::Plain);
    const uint64_t expected = program.steps_per_run() + c.reductions * ko::kF64WideTrigSteps;
    ko::WorkBudget& work = ko::work_budget();
    uint64_t before = work.counter;
    (void)program.run_counted(std::span<const double>(&c.x, 1));
    EXPECT_EQ(work.counter - before, expected);
    before = work.counter;
    (void)ko::sym::sym_eval_f64(e, [&](std::string_view) -> std::optional<double> { return c.x; });
    EXPECT_EQ(work.counter - before, expected);
  }
}

TEST(F64Program, NamesAreBoundByTheirFirstPositionAndMissingOnesFail) {
  const Expr e = parsed("x - 2*y");
  const std::string repeated[] = {"y", "x", "y"};
  const F64Program p(e, repeated, ko::sym::F64Rules::Args);
  const double three[] = {10, 1, 99};
  EXPECT_EQ(p.run(three).value(), 1 - 2 * 10);
  // y is found at position 0; x at position 1 has no argument.
  const double one[] = {10};
  EXPECT_EQ(p.run(one).issue(), EvalIssue::Undefined);
  EXPECT_EQ(p.run({}).issue(), EvalIssue::Undefined);
}

TEST(F64Program, DeepExpressionsLeaveTheInlineStack) {
  // x^(x^(x^...)): each base waits on the stack while its exponent is made.
  Expr e = ko::sym::sym_symbol("x");
  for (int i = 0; i < 100; ++i) e = ko::sym::sym_canonical_power(ko::sym::sym_symbol("x"), e);
  const std::string names[] = {"x"};
  const F64Program p(e, names, ko::sym::F64Rules::Plain);
  auto lookup = [](std::string_view) -> std::optional<double> { return 0.75; };
  const double x[] = {0.75};
  EXPECT_EQ(outcome(p.run(x)), outcome(ko::sym::sym_eval_f64(e, lookup)));
}

TEST(CompiledF64, CallsLikeTheFunctionValue) {
  for (bool use_mp : {false, true}) {
    SCOPED_TRACE(use_mp);
    ko::PyResult f = ko::sym::sym_compile(parsed("log(x) + x^2"), {"x"}, use_mp);
    ASSERT_TRUE(f.ok());
    std::optional<ko::sym::CompiledF64> direct = ko::sym::CompiledF64::of(*f);
    ASSERT_TRUE(direct.has_value());
    for (double x : {2.0, 0.5, 0.0, -1.0}) {
      SCOPED_TRACE(x);
      ko::WorkBudget& work = ko::work_budget();
      const uint64_t before = work.counter;
      ko::PyObj arg = ko::PyObj::flt(x);
      ko::PyResult boxed = ko::py_call(*f, ko::PyArgs(&arg, 1));
      const uint64_t call_steps = work.counter - before;
      ko::Result<double> plain = (*direct)(x);
      EXPECT_EQ(work.counter - before, 2 * call_steps);
      ASSERT_EQ(boxed.ok(), plain.ok());
      if (boxed.ok()) EXPECT_EQ(boxed->as_float(), *plain);
      else EXPECT_EQ(boxed.err(), plain.err());
    }
  }
  EXPECT_FALSE(ko::sym::CompiledF64::of(ko::PyObj::flt(1.0)).has_value());
  EXPECT_FALSE(ko::sym::CompiledF64::of(ko::py_function_new([](ko::PyArgs) -> ko::PyResult { return ko::PyObj::flt(0.0); })));
}

// A compiled call is charged by what its nodes cost (py/work_cost.h): the
// greater of a step for every eight nodes (as sym_tree_size counts them)
// and one for the call, and a step for every sixteen half units of its
// time, half a unit a node and kF64ProgramFunctionUnits a library function
// (a cotangent twice, abs a node) or kF64ProgramPowerUnits a real power (an
// integer power or a square root a node); at every call, walked or run.
TEST(CompiledF64, CallsAreChargedByWhatTheirNodesCost) {
  static_assert(ko::kF64ProgramFunctionUnits == 4 && ko::kF64ProgramPowerUnits == 4);
  std::vector<std::string> names = {"x", "x0"};
  std::string sum = "x0";
  for (int i = 1; i < 16; ++i) {
    names.push_back("x" + std::to_string(i));
    sum += " + " + names.back();
  }
  // f(f(...f(x)...)) of `depth` calls; f(x1, inner) for a power.
  auto nest = [](const std::string& f, int depth) {
    std::string text = "x";
    for (int i = 0; i < depth; ++i) text = f == "^" ? "x1^(" + text + ")" : f + "(" + text + ")";
    return text;
  };
  std::string mixed = "x";
  for (int i = 0; i < 16; ++i) mixed = std::string(i % 4 == 0 ? "sin" : i % 4 == 1 ? "exp" : i % 4 == 2 ? "tanh" : "atan") + "(" + mixed + ")";
  const struct {
    std::string text;
    uint64_t nodes, steps;
  } cases[] = {
      {sum, 17, 3},                         // sixteen names: by its nodes, as before
      {mixed, 17, (16 * 8 + 1) / 16},       // sixteen functions, the same nodes: by their time
      {nest("sin", 8), 9, (8 * 8 + 1) / 16},
      {nest("cot", 8), 9, (8 * 16 + 1) / 16},  // a sine and a cosine each
      {nest("^", 8), 17, (8 * 8 + 9) / 16},     // real powers
      {nest("sqrt", 8), 17, 3},                 // square roots are nodes
      {"x^3*x1^2 + 2*x*x1", 12, 2},             // a polynomial: by its nodes, as before
      {"exp(-100*x^2 - 100*x1^2)", 12, 2},      // a function among more nodes: as before
      {"sin(3*x)*cos(x)", 7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = ko::sym::parse_expr(c.text, names);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(ko::sym::sym_tree_size(*e), c.nodes);
    EXPECT_EQ(ko::sym::sym_f64_program_steps(*e), c.steps);
    ko::PyResult f = ko::sym::sym_compile(*e, names, false);
    ASSERT_TRUE(f.ok());
    std::vector<ko::PyObj> args(names.size(), ko::PyObj::flt(0.75));
    for (int call = 0; call < 4; ++call) {
      const uint64_t before = ko::work_budget().counter;
      ASSERT_TRUE(ko::py_call(*f, ko::PyArgs(args.data(), args.size())).ok());
      EXPECT_EQ(ko::work_budget().counter - before, c.steps) << "call " << call;
    }
  }
  // abs is a node, not a library call: |x0| + ... + |x7| is charged as a
  // sum of seventeen nodes.
  Expr abs_sum = ko::sym::sym_integer(0);
  for (int i = 0; i < 8; ++i)
    abs_sum = ko::sym::sym_add2(abs_sum, ko::sym::sym_apply_func(ko::sym::FuncKind::Abs, ko::sym::sym_symbol(names[1 + i])));
  EXPECT_EQ(ko::sym::sym_tree_size(abs_sum), 17u);
  EXPECT_EQ(ko::sym::sym_f64_program_steps(abs_sum), 3u);
}

// A derivative of a nest shares the nest inside every chain-rule factor:
// the program computes each shared node once and takes its value again,
// giving bit for bit what the walk gives, a nest's failure at the same place,
// and is charged by its distinct nodes, far below the tree's count.
TEST(F64ProgramShared, SharedNodesAreComputedOnceWithTheWalksValues) {
  const std::vector<std::string> names = {"x", "y"};
  const char* nests[] = {
      "cos(cos(atan(atan(sin(cos(exp(sin(exp(sin(x*y))))))))))",
      "tanh(exp(tanh(sin(sin(exp(cos(exp(x*y))))))))",
      "log(2 + sin(log(2 + cos(x*y))))",
      "sqrt(1 - x^2 - y^2) + sqrt(1 - x^2 - y^2)^3",  // not real outside the unit disc
  };
  for (const char* text : nests) {
    SCOPED_TRACE(text);
    auto f = ko::sym::parse_expr(text, names);
    ASSERT_TRUE(f.ok());
    auto fx = ko::sym::sym_diff(*f, "x");
    auto fy = ko::sym::sym_diff(*f, "y");
    ASSERT_TRUE(fx.ok() && fy.ok());
    const Expr e = ko::sym::sym_add2(*fx, *fy);
    const F64Program program(e, names, ko::sym::F64Rules::Plain);
    for (const double x : {0.3, -1.7, 0.9}) {
      for (const double y : {0.25, 2.0, -0.6}) {
        auto lookup = [&](std::string_view n) -> std::optional<double> {
          if (n == "x") return x;
          if (n == "y") return y;
          return std::nullopt;
        };
        const double xy[] = {x, y};
        EXPECT_EQ(outcome(program.run(xy)), outcome(ko::sym::sym_eval_f64(e, lookup))) << x << ", " << y;
      }
    }
  }
  auto f = ko::sym::parse_expr(nests[0], names);
  ASSERT_TRUE(f.ok());
  auto fx = ko::sym::sym_diff(*f, "x");
  ASSERT_TRUE(fx.ok());
  // Ten nested functions and their ten derivatives: about twice the nest's
  // time, where the tree, each factor holding the nest inside it, holds
  // some 65 functions.
  EXPECT_LE(ko::sym::sym_f64_program_steps(*fx), 2 * ko::sym::sym_f64_program_steps(*f) + 1);
}

// The first calls walk the tree, later ones run the flattened program: a
// caller sees no difference in values, errors or work steps, in doubles or
// in big floats.
TEST(CompiledF64, CallsGiveTheSameWhenTheProgramTakesOver) {
  for (bool use_mp : {false, true})
    for (uint64_t prec : {53u, 80u}) {
      SCOPED_TRACE(std::to_string(use_mp) + " at " + std::to_string(prec));
      const uint64_t saved = ko::mp_swap_prec(prec);
      ko::PyResult f = ko::sym::sym_compile(parsed("sin(x)/x + x^(1/3) - 2/7"), {"x"}, use_mp);
      ASSERT_TRUE(f.ok());
      for (double x : {0.5, 0.0, -8.0}) {
        std::string first;
        uint64_t first_steps = 0;
        for (int call = 0; call < 5; ++call) {
          ko::PyObj arg = ko::PyObj::flt(x);
          const uint64_t before = ko::work_budget().counter;
          ko::PyResult r = ko::py_call(*f, ko::PyArgs(&arg, 1));
          const uint64_t steps = ko::work_budget().counter - before;
          const std::string seen = r.ok() ? ko::py_repr(*r) : r.err().msg;
          if (call == 0) {
            first = seen;
            first_steps = steps;
          }
          EXPECT_EQ(seen, first) << x << " call " << call;
          EXPECT_EQ(steps, first_steps) << x << " call " << call;
        }
      }
      ko::mp_set_prec(saved);
    }
}

TEST(CompiledF64, AMultiprecisionFunctionAboveDoublesIsNotRead) {
  ko::PyResult f = ko::sym::sym_compile(parsed("x + 1"), {"x"}, true);
  ASSERT_TRUE(f.ok());
  const uint64_t saved = ko::mp_swap_prec(80);
  EXPECT_FALSE(ko::sym::CompiledF64::of(*f).has_value());
  ko::mp_set_prec(saved);
  EXPECT_TRUE(ko::sym::CompiledF64::of(*f).has_value());
}

TEST(MpProgram, SameValuePrecisionFailureAndStepsAsTheTreeWalk) {
  const std::string names[] = {"x", "y"};
  const std::vector<Expr> expressions = all_expressions();
  const double points[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 3.0, 1e-300, 1e300, -1e300};
  for (uint64_t prec : {70u, 113u}) {
    const uint64_t saved = ko::mp_swap_prec(prec);
    for (const Expr& e : expressions) {
      SCOPED_TRACE(ko::sym::sym_to_str(e) + " at " + std::to_string(prec));
      std::optional<MpProgram> program = MpProgram::build(e, names, 53);
      ASSERT_TRUE(program.has_value());
      for (double x : points)
        for (double y : points) {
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

// In big floats a node counts what it costs at the working precision
// (py/work_cost.h): at 53 bits a product or a sum a step per operand and a
// function some dozens; at 4096 bits a product some fifty steps per operand,
// a function some thousands, more of an argument of all its bits (pi*x) than
// of a double's few (x = 0.75 has two), an inverse tangent twice as much,
// and x^8 its three squarings. The walk and the program count the same.
TEST(MpProgram, NodesCountWhatTheyCostAtThePrecision) {
  const std::string names[] = {"x", "y"};
  const uint64_t mul = ko::work_mp_mul_steps(4096);
  struct Case {
    const char* text;
    uint64_t prec;
    uint64_t steps;
  };
  const Case cases[] = {
      {"sin(x)*y", 53, 2 + ko::work_mp_function_steps(53) + 2},
      {"sin(x)*y", 4096, 2 * mul + ko::work_mp_function_steps(4096, 2) + 2},
      {"sin(pi*x)", 4096, ko::work_mp_function_steps(4096, 4096) + 2 * mul + 2},
      {"atan(x) + y", 4096, 2 * ko::work_mp_add_steps(4096) + 2 * ko::work_mp_function_steps(4096, 2) + 2},
      {"x^8", 53, 1 + 1},
      {"x^8", 4096, 1 + 3 * ko::work_mp_mul_extra_steps(4096) + 1},
      // A fraction p/q: the other factors' product, a short product by p and
      // a short division by q; by a sign alone, the division only.
      {"x*y/2.5", 4096, 2 * mul + ko::work_mp_short_mul_steps(4096) + ko::work_mp_div_small_steps(4096) + 2},
      {"-x/3", 4096, mul + ko::work_mp_div_small_steps(4096) + 1},
      // By a power of two, an exponent moved; by 10^200, a 70-bit number's
      // limbs divided by the integer's eleven besides.
      {"x*y/4", 4096, 2 * mul + ko::work_mp_short_mul_steps(4096) + 2},
      {"x*y*1e-200", 70, 2 + ko::work_mp_div_small_steps(70) + ko::work_int_steps(ko::work_int_div_units(2, 11)) + 2},
  };
  EXPECT_EQ(ko::work_mp_function_steps(53), 33u);
  EXPECT_GT(ko::work_mp_function_steps(4096, 4096), ko::work_mp_function_steps(4096, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.prec));
    const Expr e = parsed(c.text);
    const uint64_t saved = ko::mp_swap_prec(c.prec);
    const BigFloat xy[] = {BigFloat::from_d(0.75, c.prec), BigFloat::from_d(-1.5, c.prec)};
    std::optional<MpProgram> program = MpProgram::build(e, names, 53);
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(measured([&] { return ko::sym_eval_mp(e, ko::ResolveByName(names, xy), 53); }).steps, c.steps);
    EXPECT_EQ(measured([&] { return program->run(xy); }).steps, c.steps);
    ko::mp_set_prec(saved);
  }
}

// Near a multiple of pi/2 MPFR's sine, cosine and tangent take their
// reduction again at more bits (py/work_cost.h), and an evaluation counts
// it: sin(pi*x) at x = 4, whose value is about 2^-8190 at 8192 bits,
// counts some fifteen times what it counts at x = 4.37, and at x = 4.5,
// where MPFR's sine is near 1, thirty times; a cosine near 1 and any
// function 2^-10 off (pi 2^-10, 8 bits cancelled) count what they count
// anywhere; up to 1024 bits the engine's own series take a sine there at
// no more cost, MPFR's tangent does not. In balls a value alone takes its
// one function, a sine or a cosine, and counts its rounds as the walk does.
// The walk and the program count the same.
TEST(MpProgram, TrigonometryNearMultiplesOfHalfPiCountsItsRounds) {
  const std::string names[] = {"x"};
  struct Case {
    const char* text;
    double x;
    uint64_t prec;
    bool balls;
    double least, most;  // the steps at x against those at 4.37
  };
  const Case cases[] = {
      {"sin(pi*x)", 4, 8192, false, 10, 20},         {"sin(pi*x)", 4.5, 8192, false, 25, 45},
      {"cos(pi*x)", 4.5, 8192, false, 3, 6},         {"cos(pi*x)", 4, 8192, false, 1, 1},
      {"sin(pi*x)", 4 + 0x1p-30, 8192, false, 1.8, 2.5}, {"sin(pi*x)", 4 + 0x1p-10, 8192, false, 1, 1},
      {"sin(pi*x)", 4, 1024, false, 1, 1},           {"tan(pi*x)", 4, 1024, false, 4, 8},
      {"csc(pi*x)", 4, 4096, false, 8, 20},          {"cot(pi*x)", 4.5, 4096, false, 15, 40},
      {"sin(pi*x)", 4, 8192, true, 10, 20},          {"cos(pi*x)", 4.5, 8192, true, 3, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.x) + ", " + std::to_string(c.prec) +
                 (c.balls ? " bits in balls" : " bits"));
    const Expr e = parsed(c.text);
    const uint64_t saved = ko::mp_swap_prec(c.prec);
    std::optional<MpProgram> program = MpProgram::build(e, names, 53);
    ASSERT_TRUE(program.has_value());
    auto steps_at = [&](double x) {
      const BigFloat xs[] = {BigFloat::from_d(x, c.prec)};
      const double point[] = {x};
      const uint64_t before = ko::work_budget().counter;
      if (c.balls) {
        EXPECT_TRUE(ko::sym::sym_taylor_jet_ball(e, ko::sym::BallPointSeed{names, point, {}}, 0, c.prec).ok());
        return ko::work_budget().counter - before;
      }
      const uint64_t walked = measured([&] { return ko::sym_eval_mp(e, ko::ResolveByName(names, xs), 53); }).steps;
      EXPECT_EQ(measured([&] { return program->run(xs); }).steps, walked);
      return walked;
    };
    const double ratio = double(steps_at(c.x)) / double(steps_at(4.37));
    EXPECT_GE(ratio, c.least);
    EXPECT_LE(ratio, c.most);
    ko::mp_set_prec(saved);
  }
}

// A function's charge comes before its work, and a limit that refuses it
// leaves that work undone: it is booked only as far as the limit, so that a
// caller that bounds an attempt (a figure's sample) and counts what it
// spent is not told it spent work no one did. At 8192 bits the rounds of
// sin(pi*x) at x = 4 book some hundred thousand steps, an inverse
// trigonometric function five times an exponential, a real power a
// logarithm and an exponential.
TEST(MpProgram, FunctionsRefusedByTheLimitBookNoMoreThanIt) {
  const std::string names[] = {"x"};
  const uint64_t saved = ko::mp_swap_prec(8192);
  struct Case {
    const char* text;
    double x;
  };
  const Case cases[] = {
      {"sin(pi*x)", 4}, {"tan(pi*x)", 4}, {"cos(pi*x + pi/2)", 4}, {"atan(x)", 0.3},
      {"asin(x)", 0.3}, {"acos(x)", 0.3}, {"exp(x)", 0.3},         {"x^x", 0.3},
  };
  for (const Case& c : cases) {
    const Expr e = parsed(c.text);
    std::optional<MpProgram> program = MpProgram::build(e, names, 53);
    ASSERT_TRUE(program.has_value());
    const BigFloat xs[] = {BigFloat::from_d(c.x, 8192)};
    const double point[] = {c.x};
    const std::function<bool()> ways[] = {
        [&] { return ko::sym_eval_mp(e, ko::ResolveByName(names, xs), 53).ok(); },
        [&] { return program->run(xs).ok(); },
        [&] { return ko::sym::sym_taylor_jet_ball(e, ko::sym::BallPointSeed{names, point, {}}, 0, 8192).ok(); },
    };
    for (size_t way = 0; way < 3; ++way) {
      SCOPED_TRACE(std::string(c.text) + ", way " + std::to_string(way));
      const uint64_t whole = [&] {
        const uint64_t before = ko::work_budget().counter;
        EXPECT_TRUE(ways[way]());
        return ko::work_budget().counter - before;
      }();
      const uint64_t budget = whole / 4;
      const uint64_t before = ko::work_budget().counter;
      {
        ko::WorkLimitGuard guard(budget);
        EXPECT_FALSE(ways[way]());
        EXPECT_TRUE(guard.exhausted());
      }
      EXPECT_LE(ko::work_budget().counter - before, budget + 2);
    }
  }
  ko::mp_set_prec(saved);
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

// ---- Double-double programs -------------------------------------------------

namespace {

// The ball of e at (x, y), each taken as exact.
std::optional<ko::sym::DdBall> dd_at(const ko::sym::DdProgram& program, double x, double y) {
  const ko::sym::DdBall args[] = {{dd_real(x), 0}, {dd_real(y), 0}};
  return program.run(args);
}

// |mid - v| for a reference v at many bits, as a double rounded up.
double distance_from(const dd_real& mid, const BigFloat& v) {
  BigFloat d(v.prec() + 128);
  mpfr_sub_d(d.get(), v.get(), mid.x[0], MPFR_RNDN);
  mpfr_sub_d(d.get(), d.get(), mid.x[1], MPFR_RNDN);
  return std::fabs(mpfr_get_d(d.get(), MPFR_RNDU));
}

}  // namespace

// Every ball holds the value that big floats at 320 bits give, where they
// give one, and is tight: within some 2^-85 of the value's size where its
// terms do not cancel (the points of size at most 3 keep away from poles
// and from sinh(x) - cosh(y) near 37). Where the value does not exist (a
// root or a logarithm of a negative number, a pole) there is no ball.
TEST(DdProgram, BallsHoldTheValueAndAreTight) {
  const std::string names[] = {"x", "y"};
  const double points[] = {0.3, -0.7, 1.25, 2.5, -2.5, 37.5, 1e-5, 0.999, 0.0};
  const uint64_t saved = ko::mp_swap_prec(320);
  for (const char* text : kExpressions) {
    const Expr e = parsed(text);
    SCOPED_TRACE(text);
    std::optional<MpProgram> reference = MpProgram::build(e, names, 320);
    ASSERT_TRUE(reference.has_value());
    for (const bool hoist : {false, true}) {
      const ko::sym::DdProgram program(e, names, hoist);
      if (hoist && !program.hoisted().empty()) continue;  // parts read as arguments: below
      for (double x : points)
        for (double y : points) {
          SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
          const BigFloat xy[] = {BigFloat::from_d(x, 320), BigFloat::from_d(y, 320)};
          EvalOr<BigFloat> v = reference->run(xy);
          const std::optional<ko::sym::DdBall> ball = dd_at(program, x, y);
          const bool exists = v.ok() && mpfr_number_p(v.value().get());
          if (!exists) {
            EXPECT_FALSE(ball.has_value());
            continue;
          }
          if (!ball) continue;  // a bound it cannot follow
          const double size = std::fabs(mpfr_get_d(v.value().get(), MPFR_RNDN));
          EXPECT_LE(distance_from(ball->mid, v.value()), ball->rad);
          if (std::fabs(x) <= 3 && std::fabs(y) <= 3) {
            EXPECT_LE(ball->rad, std::ldexp(1 + size, -85));
          }
        }
    }
  }
  ko::mp_set_prec(saved);
}

// Each library function's ball holds big floats' value at points spread
// over its range in size and sign: near 0, near its poles and zeros, at
// wide trigonometric arguments, up to where the exponential leaves the
// double-doubles' range.
TEST(DdProgram, FunctionBallsHoldTheValueOverTheirRange) {
  const std::string names[] = {"x", "y"};
  const char* functions[] = {"exp(x)", "log(x)", "sin(x)", "cos(x)", "tan(x)", "sec(x)", "csc(x)", "cot(x)",
                             "atan(x)", "asin(x/(1 + sqrt(x^2)))", "acos(x/(1 + sqrt(x^2)))", "sinh(x)", "cosh(x)",
                             "tanh(x)", "sqrt(x)", "x^(1/3)", "x^y", "x^7 - 1/x^3"};
  const uint64_t saved = ko::mp_swap_prec(400);
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(seed >> 11) * 0x1p-53;
  };
  for (const char* text : functions) {
    SCOPED_TRACE(text);
    const Expr e = parsed(text);
    std::optional<MpProgram> reference = MpProgram::build(e, names, 400);
    ASSERT_TRUE(reference.has_value());
    const ko::sym::DdProgram program(e, names);
    int balls = 0;
    for (int k = 0; k < 400; ++k) {
      // |x| from 1e-20 to 1e6, either sign; y in (-3, 3).
      const double x = (next() < 0.5 ? -1 : 1) * std::pow(10.0, -20 + 26 * next()), y = 6 * next() - 3;
      const BigFloat xy[] = {BigFloat::from_d(x, 400), BigFloat::from_d(y, 400)};
      EvalOr<BigFloat> v = reference->run(xy);
      const std::optional<ko::sym::DdBall> ball = dd_at(program, x, y);
      if (!v.ok() || !mpfr_number_p(v.value().get())) {
        EXPECT_FALSE(ball.has_value()) << x << ", " << y;
        continue;
      }
      if (!ball) continue;
      balls += 1;
      EXPECT_LE(distance_from(ball->mid, v.value()), ball->rad) << x << ", " << y;
    }
    EXPECT_GT(balls, 100);
  }
  ko::mp_set_prec(saved);
}

// An argument's own error goes through the slope over its ball: e^x at
// 1 +- 2^-60 is e within e 2^-60; a ball that reaches a pole, or below 0
// under a logarithm, gives nothing.
TEST(DdProgram, ArgumentErrorsGoThroughTheSlopeAndPolesGiveNothing) {
  const std::string names[] = {"x"};
  const ko::sym::DdBall one[] = {{dd_real(1.0), 0x1p-60}};
  const std::optional<ko::sym::DdBall> e = ko::sym::DdProgram(parsed("exp(x)"), names).run(one);
  ASSERT_TRUE(e.has_value());
  EXPECT_GE(e->rad, M_E * 0x1p-60);
  EXPECT_LE(e->rad, 2 * M_E * 0x1p-60);
  const ko::sym::DdBall near_zero[] = {{dd_real(1e-30), 1e-29}};
  EXPECT_FALSE(ko::sym::DdProgram(parsed("log(x)"), names).run(near_zero).has_value());
  EXPECT_FALSE(ko::sym::DdProgram(parsed("1/x"), names).run(near_zero).has_value());
  const ko::sym::DdBall half_pi[] = {{dd_real::_pi / 2, 1e-20}};
  EXPECT_FALSE(ko::sym::DdProgram(parsed("tan(x)"), names).run(half_pi).has_value());
  const ko::sym::DdBall missing[] = {{dd_real(2.0), 0}};
  EXPECT_FALSE(ko::sym::DdProgram(parsed("x + y"), names).run(missing).has_value());
}

// Hoisted, the parts that use one name alone are arguments past the names,
// and the program fed their balls gives the ball the whole program gives.
TEST(DdProgram, HoistedPartsAreArgumentsPastTheNames) {
  const std::string names[] = {"x", "y"};
  const Expr e = parsed("sqrt(sin(y)^2 + cos(x)^2 + 1) + exp(x)*x*y - 2/3");
  const ko::sym::DdProgram whole(e, names), hoisted(e, names, true);
  ASSERT_EQ(hoisted.hoisted().size(), 3u);
  for (double x : {0.3, 1.7})
    for (double y : {-0.4, 2.2}) {
      std::vector<ko::sym::DdBall> args = {{dd_real(x), 0}, {dd_real(y), 0}};
      for (const ko::sym::DdProgram::Hoisted& h : hoisted.hoisted()) {
        const ko::sym::DdProgram part(h.part, std::span<const std::string>(names).subspan(h.name, 1));
        const std::optional<ko::sym::DdBall> v = part.run(std::span<const ko::sym::DdBall>(&args[h.name], 1));
        ASSERT_TRUE(v.has_value());
        args.push_back(*v);
      }
      const std::optional<ko::sym::DdBall> a = hoisted.run(args), b = dd_at(whole, x, y);
      ASSERT_TRUE(a && b);
      EXPECT_LE(std::fabs((a->mid - b->mid).x[0]), a->rad + b->rad);
      EXPECT_LE(a->rad, std::ldexp(std::fabs(a->mid.x[0]), -85));
    }
}

// The double a ball rounds to: none where it straddles the midpoint
// between two doubles.
TEST(DdProgram, NearestDoubleOfABall) {
  const dd_real tenth = dd_real(1.0) / 10.0;
  EXPECT_EQ(ko::sym::dd_nearest_double(tenth, 0x1p-70), 0.1);
  EXPECT_EQ(ko::sym::dd_nearest_double(dd_real(1.0, 0x1p-54), 0x1p-60), 1.0);
  EXPECT_EQ(ko::sym::dd_nearest_double(dd_real(1.0, 0x1p-53), 0x1p-80), std::nullopt);
  EXPECT_EQ(ko::sym::dd_nearest_double(dd_real(1.0, 0x1p-53 + 0x1p-70), 0x1p-80), 1.0 + 0x1p-52);
  EXPECT_EQ(ko::sym::dd_nearest_double(dd_real(1.0, 0x1p-54), 0x1p-54), std::nullopt);
}
