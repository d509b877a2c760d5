// Symbolic rewriting: differentiation, substitution and expansion, and the
// size bound that stops repeated differentiation and expansion from growing
// without end.
#include <gtest/gtest.h>

#include "counted_steps.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mp/bigfloat.h"
#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/compile.h"
#include "sym/diff.h"
#include "sym/eval_mp.h"
#include "sym/expr_size.h"
#include "sym/read/parse_expr.h"
#include "sym/subs_expand.h"
#include "sym/powers_apart.h"
#include "sym/pythagorean.h"
#include "sym/vanishes.h"
#include "sym_test_util.h"

using namespace symtest;
using ko::PyErr;
using ko::sym::SubsPair;

namespace {

std::string d(const X& e, const char* var = "x") {
  auto r = ko::sym::sym_diff(e.e, var);
  if (!r.ok()) return "error: " + r.err().msg;
  return X(*r).str();
}

X expanded(const X& e) {
  auto r = ko::sym::sym_expand(e.e);
  EXPECT_TRUE(r.ok()) << e.str();
  return r.ok() ? X(*r) : X(0);
}

X subs(const X& e, const std::vector<SubsPair>& pairs) { return X(ko::sym::sym_subs(e.e, pairs)); }

}  // namespace

// ---- Differentiation -------------------------------------------------------------

TEST(SymDiff, AllFunctionKinds) {
  X x = sym("x");
  X u = pw(x, 2) + 1;
  struct Row {
    FuncKind kind;
    const char* of_x;
    const char* of_u;  // the chain rule through u = x**2 + 1
  };
  std::vector<Row> rows = {
      {FuncKind::Sin, "cos(x)", "2*x*cos(x**2 + 1)"},
      {FuncKind::Cos, "-sin(x)", "-2*x*sin(x**2 + 1)"},
      {FuncKind::Tan, "tan(x)**2 + 1", "2*x*(tan(x**2 + 1)**2 + 1)"},
      {FuncKind::Sec, "tan(x)*sec(x)", "2*x*tan(x**2 + 1)*sec(x**2 + 1)"},
      {FuncKind::Csc, "-csc(x)*cot(x)", "-2*x*csc(x**2 + 1)*cot(x**2 + 1)"},
      {FuncKind::Cot, "-cot(x)**2 - 1", "2*x*(-cot(x**2 + 1)**2 - 1)"},
      {FuncKind::Asin, "1/sqrt(-x**2 + 1)", "2*x/sqrt(-(x**2 + 1)**2 + 1)"},
      {FuncKind::Acos, "-1/sqrt(-x**2 + 1)", "-2*x/sqrt(-(x**2 + 1)**2 + 1)"},
      {FuncKind::Atan, "1/(x**2 + 1)", "2*x/((x**2 + 1)**2 + 1)"},
      {FuncKind::Sinh, "cosh(x)", "2*x*cosh(x**2 + 1)"},
      {FuncKind::Cosh, "sinh(x)", "2*x*sinh(x**2 + 1)"},
      {FuncKind::Tanh, "-tanh(x)**2 + 1", "2*x*(-tanh(x**2 + 1)**2 + 1)"},
      {FuncKind::Exp, "exp(x)", "2*x*exp(x**2 + 1)"},
      {FuncKind::Log, "1/x", "2*x/(x**2 + 1)"},
      {FuncKind::Abs, "x/Abs(x)", "2*x*(x**2 + 1)/Abs(x**2 + 1)"},
  };
  ASSERT_EQ(rows.size(), size_t(ko::sym::kFuncKindCount));
  for (const Row& r : rows) {
    EXPECT_EQ(d(fn(r.kind, x)), r.of_x) << ko::sym::func_kind_name(r.kind);
    EXPECT_EQ(d(fn(r.kind, u)), r.of_u) << ko::sym::func_kind_name(r.kind);
    // A constant argument builds no outer derivative.
    EXPECT_EQ(d(fn(r.kind, X(5) + sym("y"))), "0") << ko::sym::func_kind_name(r.kind);
  }
}

TEST(SymDiff, LeavesPowersAndProducts) {
  X x = sym("x"), y = sym("y");
  struct Row {
    X e;
    const char* derivative;
  };
  std::vector<Row> rows = {
      {x, "1"},
      {y, "0"},
      {sym("X"), "0"},  // names compare byte for byte
      {pi(), "0"},
      {E(), "0"},
      {frac(3, 7), "0"},
      {zoo(), "nan"},
      {nan(), "nan"},
      {pw(x, 3), "3*x**2"},
      {sqrt(x), "1/(2*sqrt(x))"},
      {X(1) / x, "-1/x**2"},
      {pw(x, x), "(log(x) + 1)*x**x"},
      {pw(X(2), x), "2**x*log(2)"},
      {pw(x, y), "y*x**(y - 1)"},
      {pw(y, x), "y**x*log(y)"},
      {sin(x) * cos(x), "-sin(x)**2 + cos(x)**2"},
      {tan(X(3) * x), "3*tan(3*x)**2 + 3"},
      {sin(X(5)), "0"},
      {X(2) * x * y + pw(y, 2), "2*y"},
      {exp(x) * x * sin(x), "x*sin(x)*exp(x) + x*cos(x)*exp(x) + sin(x)*exp(x)"},
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(d(rows[i].e), rows[i].derivative) << "row " << i << ": " << rows[i].e.str();
  EXPECT_EQ(d(x * pw(y, 2), "y"), "2*x*y");
}

TEST(SymDiff, RepeatedDerivatives) {
  X x = sym("x");
  auto nth = [](const X& e, uint64_t n) {
    auto r = ko::sym::sym_diff_n(e.e, "x", n);
    EXPECT_TRUE(r.ok());
    return r.ok() ? X(*r).str() : std::string("error");
  };
  EXPECT_EQ(nth(sin(x), 0), "sin(x)");
  EXPECT_EQ(nth(sin(x), 3), "-cos(x)");
  EXPECT_EQ(nth(pw(x, 3), 5), "0");
  // A derivative that repeats itself ends the loop, however large the order.
  EXPECT_EQ(nth(exp(x), UINT64_MAX), "exp(x)");
  EXPECT_EQ(nth(X(1) / x, 3), "-6/x**4");
  // Cycles of longer period end the loop too, at the right place in the cycle.
  EXPECT_EQ(nth(sin(x), 1000000000000000000ULL), "sin(x)");
  EXPECT_EQ(nth(sin(x), 1000000000000000001ULL), "cos(x)");
  EXPECT_EQ(nth(cos(x), 1000000000000000003ULL), "sin(x)");
  EXPECT_EQ(nth(sin(x) + cos(x), 6), "-sin(x) - cos(x)");
  // An order that never cycles is refused instead of counted through.
  auto huge = ko::sym::sym_diff_n(exp(X(2) * x).e, "x", 1000000);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.err(), PyErr::value("the expression is too complex to differentiate"));
}

// Derivatives of a subexpression that occurs many times are shared: a
// subtree repeated by substitution is differentiated once, and the result
// is the same as for the written-out expression.
TEST(SymDiff, SharedSubtrees) {
  X x = sym("x"), y = sym("y");
  X s = sin(pw(x, 2) + x);
  X shared = subs(y * (y + 1) + exp(y), {{"y", s.e}});
  X written = s * (s + 1) + exp(s);
  EXPECT_EQ(d(shared), d(written));
  EXPECT_TRUE(ko::sym::sym_eq(*ko::sym::sym_diff(shared.e, "x"), *ko::sym::sym_diff(written.e, "x")));
}

// The 12th derivative of tan(tan(tan(x))) and the second of a product of 40
// sines are large but within the bound; going on, each is refused as soon as
// a derivative's pieces pass it, in well under a second, instead of growing
// until the program freezes.
TEST(SymDiff, GrowthIsBounded) {
  X x = sym("x");
  const std::string refusal = "error: the expression is too complex to differentiate";
  Expr cur = tan(tan(tan(x))).e;
  kotest::CountedSteps work;
  int reached = 0;
  for (int n = 1; n <= 60; ++n) {
    auto r = ko::sym::sym_diff(cur, "x");
    if (!r.ok()) {
      EXPECT_EQ("error: " + r.err().msg, refusal);
      break;
    }
    cur = *r;
    reached = n;
    EXPECT_LE(ko::sym::sym_tree_size(cur), ko::sym::kMaxBuiltExprSize);
  }
  EXPECT_GE(reached, 12);
  EXPECT_LT(reached, 60);
  EXPECT_LT(work.steps(), 27000000u);

  X product = X(1);
  for (long k = 1; k <= 40; ++k) product = product * sin(X(k) * x);
  X first = X(*ko::sym::sym_diff(product.e, "x"));
  auto second = ko::sym::sym_diff(first.e, "x");
  ASSERT_TRUE(second.ok());
  work = kotest::CountedSteps();
  auto third = ko::sym::sym_diff(*second, "x");
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.err(), PyErr::value("the expression is too complex to differentiate"));
  EXPECT_LT(work.steps(), 5000000u);
}

// ---- Substitution ------------------------------------------------------------------

TEST(SymSubs, CollapsesThroughTheBuilders) {
  X x = sym("x"), y = sym("y");
  struct Row {
    X e;
    std::vector<SubsPair> pairs;
    const char* result;
  };
  std::vector<Row> rows = {
      {x * y, {{"y", ko::sym::sym_zero()}}, "0"},
      {sin(x), {{"x", ko::sym::sym_pi()}}, "0"},
      {pw(x, 2), {{"x", ko::sym::sym_integer(-3L)}}, "9"},
      {log(x), {{"x", ko::sym::sym_e()}}, "1"},
      {x * y + 1, {}, "x*y + 1"},
      // Simultaneous: inserted expressions are not searched again.
      {x + y, {{"x", y.e}, {"y", x.e}}, "x + y"},
      {x - y, {{"x", y.e}, {"y", x.e}}, "y - x"},
      // The first pair naming a symbol wins.
      {x, {{"x", ko::sym::sym_one()}, {"x", ko::sym::sym_integer(2L)}}, "1"},
      {X(1) / x, {{"x", ko::sym::sym_zero()}}, "zoo"},
      {pw(x, y) * exp(y), {{"y", (x + 1).e}}, "x**(x + 1)*exp(x + 1)"},
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(subs(rows[i].e, rows[i].pairs).str(), rows[i].result) << "row " << i;
  X unchanged = sin(x) + y;
  EXPECT_TRUE(ko::sym::sym_eq(subs(unchanged, {}).e, unchanged.e));
}

// Where x >= 0, |c x^p| is |c| x^p; any other absolute value stays.
TEST(SymSubs, AbsoluteValuesOfANonnegativeSymbol) {
  X x = sym("x"), y = sym("y");
  X a = fn(FuncKind::Abs, x);
  struct Row {
    X e;
    const char* result;
  };
  std::vector<Row> rows = {
      {sqrt(pw(x, 2)), "x"},
      {fn(FuncKind::Abs, x * -3) * cos(x), "3*x*cos(x)"},
      {pw(a, 3) + exp(a), "x**3 + exp(x)"},
      {fn(FuncKind::Abs, pw(x, 3) / -2), "x**3/2"},
      {fn(FuncKind::Abs, x - 1), "Abs(x - 1)"},
      {fn(FuncKind::Abs, y), "Abs(y)"},
      {fn(FuncKind::Abs, x * y), "Abs(x*y)"},
  };
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(X(ko::sym::sym_on_nonnegative(rows[i].e.e, "x")).str(), rows[i].result) << "row " << i;
}

// acos(u) whose u looks negative is pi - acos(-u), so that an arc cosine's
// halves about 0 cancel in the sum itself; an argument that does not look
// negative, or another function, stays as it is, and so does acos(-x)
// itself outside this rewrite (the canonical form keeps it).
TEST(SymSubs, ArcCosinesReflected) {
  X x = sym("x"), y = sym("y");
  X acos_x = fn(FuncKind::Acos, x), acos_minus_x = fn(FuncKind::Acos, -x);
  struct Row {
    X e;
    const char* result;
  };
  std::vector<Row> rows = {
      {acos_x + acos_minus_x, "pi"},
      {acos_minus_x, "pi - acos(x)"},
      {fn(FuncKind::Acos, x / -3) * cos(x), "(pi - acos(x/3))*cos(x)"},
      {acos_x - acos_minus_x, "-pi + 2*acos(x)"},
      {fn(FuncKind::Acos, sin(-x) / 2) + fn(FuncKind::Acos, sin(x) / 2), "pi"},
      {exp(fn(FuncKind::Acos, -x * y)), "exp(pi - acos(x*y))"},
      {acos_x, "acos(x)"},
      {fn(FuncKind::Acos, x - 1), "acos(x - 1)"},
      {fn(FuncKind::Asin, -x), "-asin(x)"},
  };
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(X(ko::sym::sym_arc_cosines_reflected(rows[i].e.e)).str(), rows[i].result) << "row " << i;
  EXPECT_EQ(acos_minus_x.str(), "acos(-x)");
}

// ---- Expansion ------------------------------------------------------------------

TEST(SymExpand, MultipliesOutProductsAndPowersOfSums) {
  X x = sym("x"), y = sym("y");
  struct Row {
    X e;
    const char* result;
  };
  std::vector<Row> rows = {
      {pw(x + 1, 2), "x**2 + 2*x + 1"},
      {x * (x + 1), "x**2 + x"},
      {(x - 1) * (x + 1), "x**2 - 1"},
      {pw(x + 1, 65), "(x + 1)**65"},
      {pw(x + 1, -2), "(x + 1)**(-2)"},
      {sqrt(x + 1), "sqrt(x + 1)"},
      {exp(x * (x + 1)), "exp(x**2 + x)"},
      {pw(X(2), x * (x + 1)), "2**(x*(x + 1))"},
      {sqrt(x * (y + 1)), "sqrt(x*y + x)"},
      {X(3) * (x + y) * (x - y), "-3*y**2 + 3*x**2"},
      {pw(x + y, 3), "3*x*y**2 + 3*y*x**2 + x**3 + y**3"},
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(expanded(rows[i].e).str(), rows[i].result) << "row " << i;
  EXPECT_EQ(expanded(pw(x + 1, 64)).e.nargs(), 65u);
  kotest::CountedSteps work;
  EXPECT_EQ(expanded(pw(x + y + 1, 64)).e.nargs(), 2145u);
  EXPECT_LT(work.steps(), 200000u);
  auto m = ko::sym::sym_expand_mul((x + 1).e, (x - 1).e);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(X(*m).str(), "x**2 - 1");
}

// A power of a sum of monomials is built term by term from the multinomial
// theorem; it must be the very expression that multiplying the sum in k
// times gives, signs, rational coefficients and like terms included.
TEST(SymExpand, PowerOfASumEqualsRepeatedProduct) {
  X x = sym("x"), y = sym("y"), z = sym("z");
  struct Row {
    X base;
    long k;
  } rows[] = {
      {x + X(2) * y + X(3) * z + 1, 7},     {x - y, 5},
      {pw(x, 2) + x / 2 - 3, 4},           {X(2) * x * y + pw(z, 3) + 1, 3},
      {x + y + z + sym("w") + frac(-1, 3), 4}, {sqrt(x) + 1, 3},  // not monomials: repeated products
      {sin(x) + x * y, 3},                  {x * y - x * y * z, 6},
  };
  for (const Row& r : rows) {
    Expr base = expanded(r.base).e;
    Expr ref = ko::sym::sym_one();
    for (long i = 0; i < r.k; ++i) {
      auto m = ko::sym::sym_expand_mul(ref, base);
      ASSERT_TRUE(m.ok());
      ref = *m;
    }
    X got = expanded(pw(r.base, X(r.k)));
    EXPECT_TRUE(ko::sym::sym_eq(got.e, ref)) << got.str() << " vs " << X(ref).str();
  }
  // Four terms to the 40th power: 12341 terms, each built once.
  kotest::CountedSteps work;
  auto wide = ko::sym::sym_expand(pw(x + X(2) * y + X(3) * z + 1, 40).e);
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->nargs(), 12341u);
  EXPECT_LT(work.steps(), 1000000u);
}

// A sum of seven symbols to the 64th power has about 10**8 terms: expansion
// is refused once the products of one step would pass the bound, before
// they are built.
TEST(SymExpand, GrowthIsBounded) {
  X sum = X(0);
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) sum = sum + sym(n);
  kotest::CountedSteps work;
  auto r = ko::sym::sym_expand(pw(sum, 64).e);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err(), PyErr::value("the expression is too complex to expand"));
  EXPECT_LT(work.steps(), 1000u);
  // A product of sums fails the same way, and so does a direct product.
  X prod = X(1);
  for (int k = 0; k < 12; ++k) prod = prod * (sym("a") + sym(std::string(1, char('p' + k)).c_str()) + 1);
  EXPECT_FALSE(ko::sym::sym_expand(prod.e).ok());
  // Small pieces whose product would be large are refused up front.
  std::vector<Expr> names;
  for (int k = 0; k < 1000; ++k) names.push_back(ko::sym::sym_symbol("v" + std::to_string(k)));
  Expr wide = ko::sym::sym_canonical_sum(std::move(names));
  EXPECT_FALSE(ko::sym::sym_expand_mul(wide, wide).ok());
}

TEST(SymExprSize, CountsEveryOccurrence) {
  X x = sym("x");
  EXPECT_EQ(ko::sym::sym_tree_size(x.e), 1u);
  EXPECT_EQ(ko::sym::sym_tree_size((X(2) * x + sin(x)).e), 6u);  // Add(Mul(2, x), sin(x))
  X big = X(ko::sym::sym_integer(mpz_class(1) << 2048));
  EXPECT_EQ(ko::sym::sym_tree_size(big.e), 5u);
  // Shared subtrees count each time they occur, and the walk stops at the cap.
  X s = sin(x) + 1;
  X twice = subs(sym("y") * sin(sym("y")), {{"y", s.e}});  // (sin(x) + 1)*sin(sin(x) + 1)
  EXPECT_EQ(ko::sym::sym_tree_size(twice.e), 10u);
  EXPECT_EQ(ko::sym::sym_tree_size(twice.e, 4), 5u);
}

// ---- Work counting ----------------------------------------------------------------

// The long loops of the symbolic layer count their work, so that a solve's
// work ceiling ends them: each counts at least `least` steps, and under a
// budget of half that it fails and reports the budget exhausted.
TEST(SymWork, LongLoopsCountAndStopAtTheLimit) {
  X x = sym("x"), y = sym("y"), z = sym("z");
  Expr wide = expanded(pw(x + X(2) * y + X(3) * z + 1, 12)).e;
  Expr curve = (sin(x) * exp(x) + cos(x * y) / (x + 3)).e;
  struct Row {
    const char* what;
    std::function<bool()> run;  // true when it produced its result
    uint64_t least;
  };
  const Row rows[] = {
      {"power of a sum", [&] { return ko::sym::sym_expand(pw(x + y + z + 1, 20).e).ok(); }, 1771},
      {"product of sums", [&] { return ko::sym::sym_expand(((x + 1) * (y + 2) * (z + 3) * (x + y + 1)).e).ok(); }, 16},
      {"coefficients of a wide sum", [&] { return ko::sym::sym_coeffs(wide, "x").has_value(); }, 455},
      {"big-float evaluation",
       [&] {
         std::vector<std::string> names{"x", "y"};
         std::vector<ko::BigFloat> values{ko::BigFloat::from_d(0.5, 70), ko::BigFloat::from_d(2.0, 70)};
         return ko::sym_eval_mp(curve, ko::ResolveByName(names, values), 70).ok();
       },
       40},
      {"compiled call in doubles",
       [&] {
         ko::PyResult compiled = ko::sym::sym_compile(curve, {"x", "y"}, false);
         if (!compiled.ok()) return false;
         const ko::PyObj args[] = {ko::PyObj::flt(0.5), ko::PyObj::flt(2.0)};
         bool ok = true;
         for (int i = 0; i < 100; ++i) ok = ok && ko::py_call(*compiled, args).ok();
         return ok;
       },
       100},
  };
  for (const Row& r : rows) {
    const uint64_t before = ko::work_budget().counter;
    EXPECT_TRUE(r.run()) << r.what;
    EXPECT_GE(ko::work_budget().counter - before, r.least) << r.what;
    ko::WorkLimitGuard budget(r.least / 2);
    EXPECT_FALSE(r.run()) << r.what;
    EXPECT_TRUE(budget.exhausted()) << r.what;
  }
}

// Zero as a rational function: sums multiplied out over their common
// denominators (inside function arguments too, as the expansion does).
// Identities of functions are not known: those say nothing (false).
TEST(SymVanishes, ZeroAsARationalFunction) {
  struct Row {
    const char* text;
    bool vanishes;
  };
  const Row rows[] = {
      {"(x + 1)^2 - x^2 - 2*x - 1", true},
      {"(x + y)^2 - x^2 - 2*x*y - y^2", true},
      {"(x - y)^3 - (x^3 - 3*x^2*y + 3*x*y^2 - y^3)", true},
      // The vortex field's curl, Q_x - P_y, as differentiation writes it.
      {"1/(x^2 + y^2) - 2*x^2/(x^2 + y^2)^2 + 1/(x^2 + y^2) - 2*y^2/(x^2 + y^2)^2", true},
      {"1/(x - 1) + 1/(1 - x)", true},
      {"(1/x + 1)^2 - 1/x^2 - 2/x - 1", true},
      {"x/(x^2 + 1) - x^3/(x^4 - 1) + x/(x^4 - 1)", true},
      {"(sin(x) + 1)^2 - sin(x)^2 - 2*sin(x) - 1", true},
      {"(x + 1)^2 - x^2 - 2*x", false},
      {"1/(x^2 + y^2) - 1/(x^2 + y^2 + 1)", false},
      {"sin(x)^2 + cos(x)^2 - 1", false},
      {"x^2 + 1e-300", false},
      {"sin((x + 1)^2 - x^2 - 2*x - 1)", true},
      {"exp(1/(x + 1) - 1/(x + 1)^2*(x + 1)) - 1", true},
      {"1/(x + y) + 1/(x - y) - 2*x/(x^2 - y^2)", true},
      {"1/(x + y) + 1/(x - y) - 2*x/(x^2 + y^2)", false},
  };
  const std::vector<std::string> names{"x", "y"};
  for (const Row& r : rows) {
    auto e = ko::sym::parse_expr(r.text, names);
    ASSERT_TRUE(e.ok()) << r.text;
    auto v = ko::sym::sym_vanishes_identically(*e);
    ASSERT_TRUE(v.ok()) << r.text;
    EXPECT_EQ(*v, r.vanishes) << r.text;
  }
}

// Powers of a positive constant multiple are taken apart before the test:
// (c u)^p is c^p u^p for the principal branch wherever it is defined, a
// negative c keeping its sign inside.
TEST(SymVanishes, ZeroOncePowersOfConstantMultiplesComeApart) {
  struct Row {
    const char* text;
    bool vanishes;
  };
  const Row rows[] = {
      {"sqrt(4*x) - 2*sqrt(x)", true},
      {"sqrt(9*x) - 3*sqrt(x)", true},
      {"(8*x)^(1/3) - 2*x^(1/3)", true},
      {"sqrt(x/4) - sqrt(x)/2", true},
      {"sqrt(2*x) - sqrt(2)*sqrt(x)", true},
      {"(4*x)^(3/2) - 8*x^(3/2)", true},
      {"sqrt(pi*x*y) - sqrt(pi)*sqrt(x*y)", true},
      {"sqrt(4*x + 4) - 2*sqrt(x + 1)", true},
      {"sqrt(-4*x) - 2*sqrt(-x)", true},
      {"sin(sqrt(4*x))^2 + cos(2*sqrt(x))^2 - 1", true},
      {"sqrt(-4*x) - 2*sqrt(x)", false},
      {"sqrt(4*x) - 2.000001*sqrt(x)", false},
      {"sqrt(4*x + 3) - 2*sqrt(x + 1)", false},
  };
  const std::vector<std::string> names{"x", "y"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto e = ko::sym::parse_expr(r.text, names);
    ASSERT_TRUE(e.ok());
    auto v = ko::sym::sym_vanishes_as_written(*e);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, r.vanishes);
  }
  // The forms themselves.
  const std::pair<const char*, const char*> forms[] = {
      {"sqrt(12*x)", "2*sqrt(3)*sqrt(x)"},
      {"(-8*x*y)^(1/3)", "2*(-x*y)^(1/3)"},
      {"(6*x + 9/2)^(1/2)", "sqrt(3/2)*sqrt(4*x + 3)"},
      {"exp(sqrt(4*x))", "exp(2*sqrt(x))"},
      {"(4*x)^2", "16*x^2"},
      {"sqrt(x + 1)", "sqrt(x + 1)"},
  };
  for (const auto& [text, form] : forms) {
    SCOPED_TRACE(text);
    auto e = ko::sym::parse_expr(text, names), f = ko::sym::parse_expr(form, names);
    ASSERT_TRUE(e.ok() && f.ok());
    EXPECT_TRUE(ko::sym::sym_eq(ko::sym::sym_constants_out_of_powers(*e), *f))
        << ko::sym::sym_to_str(ko::sym::sym_constants_out_of_powers(*e));
  }
}

// A quotient inside a divisor is cleared too: its divisor, multiplied into
// the numerator by the first clearing, is cleared in turn.
TEST(SymVanishes, NestedQuotientsAreClearedInTurn) {
  const std::pair<const char*, bool> rows[] = {
      {"1/(1 - 1/(1 - 1/x)) - 1 + x", true},
      {"1/(1 + 1/(1 + 1/(x + y))) - (x + y + 1)/(2*x + 2*y + 1)", true},
      {"1/(1 - 1/(1 - 1/x)) - 1 - x", false},
  };
  const std::vector<std::string> names{"x", "y"};
  for (const auto& [text, vanishes] : rows) {
    SCOPED_TRACE(text);
    auto e = ko::sym::parse_expr(text, names);
    ASSERT_TRUE(e.ok());
    auto v = ko::sym::sym_vanishes_identically(*e);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, vanishes);
  }
}

// What the shape alone shows cannot be 0 is not multiplied out; what may
// be is (sin(pi (sin(x)^2 + cos(x)^2)) is sin(pi)).
TEST(SymVanishes, ShapesThatCannotBeZero) {
  const std::pair<const char*, bool> rows[] = {
      {"x*y*sin(x)", false},
      {"exp(-x)*exp(sin(exp(sin(x))))", false},
      {"cosh(x + y)", false},
      {"1/(x^2 + 1)", false},
      {"sinh(x*y)*cos(x)", false},
      {"(x + 1)^2 - x^2", true},
      {"x*(sin(x)^2 + cos(x)^2 - 1)", true},
      {"sqrt(sin(x)^2 + cos(x)^2 - 1)", true},
      {"sin(pi*(sin(x)^2 + cos(x)^2))", true},
  };
  const std::vector<std::string> names{"x", "y"};
  for (const auto& [text, may] : rows) {
    SCOPED_TRACE(text);
    auto e = ko::sym::parse_expr(text, names);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(ko::sym::sym_may_vanish(*e), may);
  }
}

TEST(SymVanishes, TheWorkLimitIsReportedNotReadAsNo) {
  auto e = ko::sym::parse_expr("(x + y + 1)^30*(x - y)^30/(x + 2) - 1", std::vector<std::string>{"x", "y"});
  ASSERT_TRUE(e.ok());
  ko::WorkLimitGuard guard(1000);
  auto v = ko::sym::sym_vanishes_identically(*e);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.err(), ko::err_work_limit());
}

// 0 as written by the identities of the circular and hyperbolic functions:
// the Pythagorean ones, and the addition formulas for sums and whole
// multiples of an argument. Each rewrite holds wherever the expression is
// defined; what they do not reach says nothing.
TEST(SymVanishes, ZeroByTheTrigonometricIdentities) {
  struct Row {
    const char* text;
    bool vanishes;
  };
  const Row rows[] = {
      {"sin(x)^2 + cos(x)^2 - 1", true},
      {"cosh(x)^2 - sinh(x)^2 - 1", true},
      {"tan(x)*cos(x) - sin(x)", true},
      {"sec(x)^2 - tan(x)^2 - 1", true},
      {"sin(2*x) - 2*sin(x)*cos(x)", true},
      {"cos(2*x) - 1 + 2*sin(x)^2", true},
      {"sin(x + y) - sin(x)*cos(y) - cos(x)*sin(y)", true},
      {"cos(x - y) - cos(x)*cos(y) - sin(x)*sin(y)", true},
      {"sin(3*x) - 3*sin(x) + 4*sin(x)^3", true},
      {"sin(2*x*y) - 2*sin(x*y)*cos(x*y)", true},
      {"sinh(x + y) - sinh(x)*cosh(y) - cosh(x)*sinh(y)", true},
      {"exp(x + y) - exp(x)*exp(y)", true},
      {"exp(x)*exp(-x) - 1", true},
      {"exp(2*x) - exp(x)^2", true},
      // Composite arguments: a multiple of a sum is written out as the
      // multiples of its terms (2x + 2y, 2x + 2), each in the unit angles
      // every argument shares (x, y, and 1 for the constants).
      {"sin(2*(x + y)) - 2*sin(x + y)*cos(x + y)", true},
      {"sin(2*(x + 1)) - 2*sin(x + 1)*cos(x + 1)", true},
      {"cos(2*(x - y)) - cos(x - y)^2 + sin(x - y)^2", true},
      {"sin(3*(x + y)) - 3*sin(x + y) + 4*sin(x + y)^3", true},
      {"tan(2*(x + y)) - 2*tan(x + y)/(1 - tan(x + y)^2)", true},
      {"cosh(2*(x + 1)) - cosh(x + 1)^2 - sinh(x + 1)^2", true},
      {"exp(2*(x + y)) - exp(x + y)^2", true},
      {"sin(x + 2) - sin(x)*cos(2) - cos(x)*sin(2)", true},
      // A half angle: x is twice x/2.
      {"sin(x/2)^2 - (1 - cos(x))/2", true},
      // A square of cosines that only multiplying out brings about.
      {"(cos(x) + sin(x))^2 - 1 - sin(2*x)", true},
      // Units too fine for a multiple (2x is 18 times x/9): each term's own.
      {"(sin(2*x) - 2*sin(x)*cos(x))*(1 + sin(x/9))", true},
      {"sin(x + y) - sin(x)*cos(y)", false},
      {"cos(2*x) - 1 + sin(x)^2", false},
      {"sin(2*(x + y)) - 2*sin(x + y)*cos(x + y) + 1e-300*x", false},
      {"sin(2*(x + 1)) - 2*sin(x + 1)*cos(x + 1) + 1/1000000000", false},
      {"sin(2*(x + 1)) - 2*sin(x + 1)*cos(x)", false},
      {"sin(20*x) - 20*sin(x)", false},
      {"log(x*y) - log(x) - log(y)", false},
  };
  const std::vector<std::string> names{"x", "y"};
  for (const Row& r : rows) {
    auto e = ko::sym::parse_expr(r.text, names);
    ASSERT_TRUE(e.ok()) << r.text;
    auto v = ko::sym::sym_vanishes_as_written(*e);
    ASSERT_TRUE(v.ok()) << r.text;
    EXPECT_EQ(*v, r.vanishes) << r.text;
  }
}
