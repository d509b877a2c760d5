// Expansions in a small positive t: the arithmetic and its truncation rules,
// the marker tables of sums, products, powers and functions, the series of
// whole expressions, the work bounds, and one-symbol substitution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "limit_test_util.h"
#include "limits/series.h"
#include "limits/subst.h"
#include "py/work_budget.h"
#include "sym/expr.h"
#include "sym/read/parse_expr.h"

using namespace limtest;
using namespace ko::sym;
using namespace ko::limits;

namespace {

Term term(const mpq_class& e, Expr c) { return Term{e, std::move(c)}; }
Term term(long e, Expr c) { return Term{mpq_class(e), std::move(c)}; }

Expansion exact(std::vector<Term> ts) { return series_exact(std::move(ts)); }
Expansion only_order(long order) {
  Expansion s;
  s.order = mpq_class(order);
  return s;
}
Expansion t_power(const mpq_class& e) { return exact({term(e, sym_one())}); }
Expansion plain_t() { return t_power(1); }

// The variable's series by name: "t" (x = t), "-t", "1/t", "-1/t", "2+t".
Expansion var_series(const std::string& which) {
  if (which == "t") return plain_t();
  if (which == "-t") return exact({term(1, sym_minus_one())});
  if (which == "1/t") return exact({term(-1, sym_one())});
  if (which == "-1/t") return exact({term(-1, sym_minus_one())});
  if (which == "2+t") return exact({term(0, sym_integer(2L)), term(1, sym_one())});
  ADD_FAILURE() << "unknown variable series " << which;
  return {};
}

std::string reason(const char* r) { return NotModelled{r}.debug(); }

}  // namespace

// ---- Arithmetic and truncation -------------------------------------------------------

TEST(SeriesArith, ExactZeroAndNormalisationDeadBand) {
  EXPECT_EQ(show(exact({term(0, sym_zero())})), "0");
  EXPECT_TRUE(exact({term(0, sym_zero())}).is_exact_zero());

  // A tiny rational is exact and survives; a tiny symbolic value cannot be
  // told from zero, and neither can one that evaluates to 0.0.
  Expr tiny = sym_rational(mpq_class(mpz_class(1), mpz_class("1000000000000000000000000000000")));
  EXPECT_EQ(show(series_normalize(exact({term(1, tiny)}))), "1/1000000000000000000000000000000*t");
  EXPECT_EQ(show(series_normalize(exact({term(1, ex("sin(1)/10**30"))}))), reason(nm::kCoefUndecidable));
  EXPECT_EQ(show(series_normalize(exact({term(1, ex("exp(-1000)"))}))), reason(nm::kCoefUndecidable));
  EXPECT_EQ(show(series_normalize(exact({term(1, ex("y"))}))), reason(nm::kCoefUndecidable));
  EXPECT_EQ(show(series_normalize(exact({term(1, ex("sinh(1000) - cosh(1000)"))}))), reason(nm::kCoefNotNumber));

  // At or past the kept order a coefficient is dropped unexamined.
  Expansion s = exact({term(1, sym_integer(3L)), term(5, ex("y"))});
  s.order = mpq_class(5);
  EXPECT_EQ(show(series_normalize(s)), "3*t + O(t^5)");
}

TEST(SeriesArith, ProductsKeepEightUnitsPastTheLeadingTerm) {
  struct Case {
    Expansion a, b;
    const char* want;
  };
  const Case cases[] = {
      {plain_t(), plain_t(), "t^2 + O(t^10)"},
      {only_order(2), Expansion{}, "0"},
      {only_order(2), plain_t(), "O(t^3)"},
      {plain_t(), only_order(2), "O(t^3)"},
      {only_order(2), only_order(3), "O(t^5)"},
      // The factor's own order binds before the eight units do.
      {exact({term(0, sym_one()), term(1, sym_one())}), [] {
         Expansion e = plain_t();
         e.order = mpq_class(3);
         return e;
       }(),
       "t + t^2 + O(t^3)"},
      {t_power(mpq_class(1, 2)), t_power(mpq_class(1, 3)), "t^5/6 + O(t^53/6)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(series_mul_terms(c.a, c.b)), c.want);
}

TEST(SeriesArith, SumsNegationAndSplit) {
  Expansion a = exact({term(0, sym_one()), term(1, sym_integer(2L))});
  Expansion b = exact({term(1, sym_integer(-2L)), term(2, sym_integer(5L))});
  b.order = mpq_class(4);
  EXPECT_EQ(show(series_add(a, b)), "1 + 5*t^2 + O(t^4)");
  EXPECT_EQ(show(series_neg(b)), "2*t + -5*t^2 + O(t^4)");

  auto split = series_split_leading(b);
  ASSERT_TRUE(split.ok());
  EXPECT_EQ(split.value().k, 1);
  EXPECT_EQ(sym_to_str(split.value().c), "-2");
  EXPECT_EQ(show(split.value().rest), "-5/2*t + O(t^3)");
  EXPECT_STREQ(series_split_leading(only_order(3)).err().reason, nm::kSplitCancels);

  // 1/(2t + t^2) = 1/(2t) - 1/4 + ...
  EXPECT_EQ(show(series_recip(exact({term(1, sym_integer(2L)), term(2, sym_one())}))),
            "1/2*t^-1 + -1/4 + 1/8*t + -1/16*t^2 + 1/32*t^3 + -1/64*t^4 + 1/128*t^5 + -1/256*t^6 + O(t^7)");
}

TEST(SeriesArith, CompositionCountsAndOrders) {
  // An argument known only to vanish like t^3 leaves c0 with that order.
  EXPECT_EQ(show(series_compose(CoefRule::exp(), only_order(3))), "1 + O(t^3)");
  EXPECT_EQ(show(series_compose(CoefRule::log1p(), only_order(3))), "O(t^3)");
  // R = t forms powers 1..9; the products' relative order 8 binds first.
  EXPECT_EQ(show(series_compose(CoefRule::exp(), plain_t())),
            "1 + t + 1/2*t^2 + 1/6*t^3 + 1/24*t^4 + 1/120*t^5 + 1/720*t^6 + 1/5040*t^7 + 1/40320*t^8 + O(t^9)");
  // k = 3: N = 3, powers 1..4, but the first product already keeps only
  // 8 units past t^3, so t^12 falls past the order 11.
  EXPECT_EQ(show(series_compose(CoefRule::alternating(), t_power(3))), "1 + -1*t^3 + t^6 + -1*t^9 + O(t^11)");
  // k = 1/16: the count stops at 64 and the order falls to 66/16.
  auto fine = series_compose(CoefRule::exp(), t_power(mpq_class(1, 16)));
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine.value().terms.size(), 66u);
  EXPECT_EQ(*fine.value().order, mpq_class(33, 8));
  // A tiny exponent whose 8/k does not fit in 64 bits is capped the same way.
  mpq_class tiny(mpz_class(1), mpz_class("100000000000000000000000000000000"));
  auto capped = series_compose(CoefRule::alternating(), t_power(tiny));
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(*capped.value().order, tiny * 66);

  for (long k : {0L, -1L})
    EXPECT_EQ(show(series_compose(CoefRule::exp(), t_power(k))), reason(nm::kComposeNotVanishing));
}

TEST(SeriesArith, CoefficientRulesAndSigns) {
  struct Case {
    CoefRule rule;
    uint32_t m;
    const char* want;
  };
  const Case cases[] = {
      {CoefRule::exp(), 0, "1"},          {CoefRule::exp(), 4, "1/24"},
      {CoefRule::log1p(), 0, "0"},        {CoefRule::log1p(), 3, "1/3"},
      {CoefRule::log1p(), 4, "-1/4"},     {CoefRule::binomial(mpq_class(1, 2)), 0, "1"},
      {CoefRule::binomial(mpq_class(1, 2)), 2, "-1/8"},
      {CoefRule::binomial(mpq_class(2)), 3, "0"},
      {CoefRule::alternating(), 3, "-1"}, {CoefRule::from_list({sym_pi(), sym_one()}), 0, "pi"},
      {CoefRule::from_list({sym_pi(), sym_one()}), 2, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sym_to_str(c.rule.at(c.m)), c.want) << c.m;

  EXPECT_EQ(coefficient_sign(sym_fraction(-2, 3)).value(), -1);
  EXPECT_EQ(coefficient_sign(sym_zero()).value(), 0);
  EXPECT_EQ(coefficient_sign(ex("sin(1) - 1")).value(), -1);
  EXPECT_STREQ(coefficient_sign(ex("sin(1)/10**30")).err().reason, nm::kSignUndecidable);
  EXPECT_STREQ(coefficient_sign(ex("y")).err().reason, nm::kSignUndecidable);
}

TEST(SeriesArith, DebugFormQuotesTheReason) {
  EXPECT_EQ(NotModelled{nm::kLogOfPower}.debug(), "NotModelled(\"a logarithm of a power of t\")");
}

// ---- Marker tables ---------------------------------------------------------------------

namespace {

// The operands of the tables: the exact zero, an expansion known only to
// vanish, a vanishing one with terms, a growing one with a negative leading
// coefficient, and the four markers.
struct Operand {
  const char* name;
  Series s;
};
std::vector<Operand> operands() {
  return {
      {"0", Series::of(Expansion{})},
      {"O(t^2)", Series::of(only_order(2))},
      {"t", Series::of(plain_t())},
      {"-2/t", Series::of(exact({term(-1, sym_integer(-2L))}))},
      {"S", Series::exp_small()},
      {"L+", Series::exp_large(1)},
      {"L-", Series::exp_large(-1)},
      {"Osc", Series::oscillating()},
  };
}

std::string show_marker(const Modelled<Series>& r) {
  if (r.ok()) {
    switch (r.value().kind) {
      case SeriesKind::ExpSmall: return "S";
      case SeriesKind::ExpLarge: return r.value().sign > 0 ? "L+" : "L-";
      case SeriesKind::Oscillating: return "Osc";
      case SeriesKind::Expansion: break;
    }
  }
  return show(r);
}

}  // namespace

TEST(SeriesTables, SumTable) {
  const std::string opp = reason(nm::kLargeOppositeSigns);
  // Rows: the accumulator; columns: the next operand, in operands() order.
  const std::vector<std::vector<std::string>> want = {
      {"0", "O(t^2)", "t", "-2*t^-1", "S", "L+", "L-", "Osc"},
      {"O(t^2)", "O(t^2)", "t + O(t^2)", "-2*t^-1 + O(t^2)", "O(t^2)", "L+", "L-", "Osc"},
      {"t", "t + O(t^2)", "2*t", "-2*t^-1 + t", "t", "L+", "L-", "Osc"},
      {"-2*t^-1", "-2*t^-1 + O(t^2)", "-2*t^-1 + t", "-4*t^-1", "-2*t^-1", "L+", "L-", "-2*t^-1"},
      {"S", "O(t^2)", "t", "-2*t^-1", "S", "L+", "L-", "Osc"},
      {"L+", "L+", "L+", "L+", "L+", "L+", opp, "L+"},
      {"L-", "L-", "L-", "L-", "L-", opp, "L-", "L-"},
      {"Osc", "Osc", "Osc", "-2*t^-1", "Osc", "L+", "L-", "Osc"},
  };
  const auto ops = operands();
  for (size_t i = 0; i < ops.size(); ++i)
    for (size_t j = 0; j < ops.size(); ++j)
      EXPECT_EQ(show_marker(series_sum(ops[i].s, ops[j].s)), want[i][j]) << ops[i].name << " + " << ops[j].name;
}

TEST(SeriesTables, ProductTable) {
  const std::string vanish = reason(nm::kExpLargeTimesVanishing);
  const std::string small = reason(nm::kExpLargeTimesExpSmall);
  const std::vector<std::vector<std::string>> want = {
      {"0", "0", "0", "0", "0", "0", "0", "0"},
      {"0", "O(t^4)", "O(t^3)", "O(t^1)", "S", vanish, vanish, "Osc"},
      {"0", "O(t^3)", "t^2 + O(t^10)", "-2 + O(t^8)", "S", "L+", "L-", "O(t^1)"},
      {"0", "O(t^1)", "-2 + O(t^8)", "4*t^-2 + O(t^6)", "S", "L-", "L+", "Osc"},
      {"0", "S", "S", "S", "S", small, small, "S"},
      {"0", vanish, "L+", "L-", small, "L+", "L-", "Osc"},
      {"0", vanish, "L-", "L+", small, "L-", "L+", "Osc"},
      {"0", "Osc", "O(t^1)", "Osc", "S", "Osc", "Osc", "Osc"},
  };
  const auto ops = operands();
  for (size_t i = 0; i < ops.size(); ++i)
    for (size_t j = 0; j < ops.size(); ++j)
      EXPECT_EQ(show_marker(series_mul(ops[i].s, ops[j].s)), want[i][j]) << ops[i].name << " * " << ops[j].name;
}

TEST(SeriesTables, PowerTable) {
  const mpq_class powers[] = {mpq_class(2), mpq_class(3), mpq_class(1, 2), mpq_class(-1)};
  const std::string osc = reason(nm::kPowerOfOscillating);
  const std::string vanish = reason(nm::kNegPowerOfVanishing);
  // Rows in operands() order; columns: the powers above.
  const std::vector<std::vector<std::string>> want = {
      {"0", "0", "0", vanish},
      {"O(t^4)", "O(t^6)", "O(t^1)", vanish},
      {"t^2 + O(t^10)", "t^3 + O(t^11)", "t^1/2 + O(t^17/2)", "t^-1 + O(t^7)"},
      {"4*t^-2 + O(t^6)", "-8*t^-3 + O(t^5)", reason(nm::kFracPowerOfNegative), "-1/2*t + O(t^9)"},
      {"S", "S", "S", reason(nm::kNegPowerOfExpSmall)},
      {"L+", "L+", "L+", "S"},
      {"L+", "L-", reason(nm::kFracPowerOfLargeNegative), "S"},
      {osc, osc, osc, osc},
  };
  const auto ops = operands();
  for (size_t i = 0; i < ops.size(); ++i)
    for (size_t j = 0; j < 4; ++j)
      EXPECT_EQ(show_marker(series_pow(ops[i].s, powers[j])), want[i][j]) << ops[i].name << " ** " << powers[j];
}

TEST(SeriesTables, ExpAndLogTables) {
  // Columns: exp, log; rows in operands() order.
  const std::vector<std::vector<std::string>> want = {
      {"1 + O(t^8)", reason(nm::kSplitCancels)},
      {"1 + O(t^2)", reason(nm::kSplitCancels)},
      {"1 + t + 1/2*t^2 + 1/6*t^3 + 1/24*t^4 + 1/120*t^5 + 1/720*t^6 + 1/5040*t^7 + O(t^8)", reason(nm::kLogOfPower)},
      {"S", reason(nm::kLogOfPower)},
      {"1", reason(nm::kLogOfThis)},
      {reason(nm::kExpOfExpLarge), reason(nm::kLogOfExpLarge)},
      {"S", reason(nm::kLogOfThis)},
      {"Osc", reason(nm::kLogOfThis)},
  };
  const auto ops = operands();
  for (size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(show_marker(series_exp(ops[i].s)), want[i][0]) << "exp " << ops[i].name;
    EXPECT_EQ(show_marker(series_log(ops[i].s)), want[i][1]) << "log " << ops[i].name;
  }
  EXPECT_EQ(show(series_exp(Series::of(only_order(0)))), reason(nm::kExpOfVanishingOrder));
  EXPECT_EQ(show_marker(series_exp(Series::of(exact({term(-1, sym_pi())})))), "L+");
  EXPECT_EQ(show(series_log(Series::of(series_const(sym_integer(2L))))), "log(2)");
  EXPECT_EQ(show(series_log(Series::of(series_const(sym_minus_one())))), reason(nm::kLogOfNonPositive));
  EXPECT_EQ(show(series_log(Series::of(series_const(ex("sin(1) - 1"))))), reason(nm::kLogOfNonPositive));
  EXPECT_EQ(show(series_log(Series::of(series_const(ex("y"))))), reason(nm::kSignUndecidable));
}

TEST(SeriesTables, FunctionTable) {
  const FuncKind kinds[] = {FuncKind::Sin, FuncKind::Tan, FuncKind::Acos, FuncKind::Atan,
                            FuncKind::Sinh, FuncKind::Cosh, FuncKind::Tanh, FuncKind::Abs};
  const std::string growing = reason(nm::kFuncOfGrowing);
  const std::string big = reason(nm::kFuncOfExpLarge);
  const std::string osc = reason(nm::kFuncOfOscillating);
  // Rows: the operands from -2/t on; columns: the kinds above.
  const std::vector<std::vector<std::string>> want = {
      {"Osc", growing, growing, "-pi/2 + 1/2*t + -1/24*t^3 + 1/160*t^5 + -1/896*t^7 + O(t^9)", "L-", "L+", "-1",
       "2*t^-1"},
      {"0", "0", "pi/2", "0", "0", "1", "0", reason(nm::kNotAnalytic)},
      {"Osc", big, big, "pi/2", "L+", "L+", "1", "L+"},
      {"Osc", big, big, "-pi/2", "L-", "L+", "-1", "L+"},
      {osc, osc, osc, osc, osc, osc, osc, "Osc"},
  };
  const auto ops = operands();
  for (size_t i = 3; i < ops.size(); ++i)
    for (size_t j = 0; j < std::size(kinds); ++j)
      EXPECT_EQ(show_marker(series_func(kinds[j], ops[i].s)), want[i - 3][j])
          << func_kind_name(kinds[j]) << "(" << ops[i].name << ")";

  // Arguments without terms.
  EXPECT_EQ(show(series_func(FuncKind::Sin, Series::of(only_order(0)))), reason(nm::kArgOfVanishingOrder));
  EXPECT_EQ(show(series_func(FuncKind::Abs, Series::of(only_order(0)))), reason(nm::kArgOfVanishingOrder));
  EXPECT_EQ(show(series_func(FuncKind::Abs, Series::of(only_order(2)))), reason(nm::kAbsOfVanishing));
  EXPECT_EQ(show(series_func(FuncKind::Abs, Series::of(Expansion{}))), reason(nm::kAbsOfVanishing));
  EXPECT_EQ(show(series_func(FuncKind::Sin, Series::of(only_order(2)))), "O(t^2)");
  EXPECT_EQ(show(series_func(FuncKind::Cos, Series::of(only_order(2)))), "1 + O(t^2)");
  EXPECT_EQ(show(series_func(FuncKind::Cos, Series::exp_small())), "1");
  // Where the function is not analytic the Taylor coefficients do not exist.
  EXPECT_EQ(show(series_func(FuncKind::Tan, Series::of(series_const(ex("pi/2"))))), reason(nm::kNotAnalytic));
  EXPECT_EQ(show(series_func(FuncKind::Asin, Series::of(exact({term(0, sym_one()), term(1, sym_one())})))),
            reason(nm::kNotAnalytic));
  // A growing argument whose sign cannot be decided stops every kind.
  EXPECT_EQ(show(series_func(FuncKind::Sin, Series::of(exact({term(-1, ex("y"))})))), reason(nm::kSignUndecidable));
}

// ---- Series of expressions -------------------------------------------------------------

TEST(SeriesOfExpr, ExpressionTable) {
  struct Case {
    const char* expr;
    const char* var;
    std::string want;
  };
  const Case cases[] = {
      {"3", "t", "3"},
      {"pi", "1/t", "pi"},
      {"0", "t", "0"},
      {"y + 1", "t", "(y + 1)"},
      {"x", "2+t", "2 + t"},
      {"x", "t", "t"},
      {"sin(x)", "t", "t + -1/6*t^3 + 1/120*t^5 + -1/5040*t^7 + O(t^9)"},
      {"sin(x)/x", "t", "1 + -1/6*t^2 + 1/120*t^4 + -1/5040*t^6 + O(t^8)"},
      {"exp(x)", "1/t", "ExpLarge(+1)"},
      {"exp(-x)", "1/t", "ExpSmall"},
      {"x*exp(-x)", "1/t", "ExpSmall"},
      {"exp(x) - exp(2*x)", "1/t", reason(nm::kLargeOppositeSigns)},
      {"sin(x)", "1/t", "Oscillating"},
      {"sin(x)/x", "1/t", "O(t^1)"},
      {"sin(x) + x", "1/t", "t^-1"},
      {"log(x)", "t", reason(nm::kLogOfPower)},
      {"log(1 + x)", "t", "t + -1/2*t^2 + 1/3*t^3 + -1/4*t^4 + 1/5*t^5 + -1/6*t^6 + 1/7*t^7 + -1/8*t^8 + O(t^9)"},
      {"log(x - 1)", "t", reason(nm::kLogOfNonPositive)},
      {"x**x", "t", reason(nm::kLogOfPower)},
      {"x**(1/2)", "-t", reason(nm::kFracPowerOfNegative)},
      {"x**2", "-t", "t^2 + O(t^10)"},
      {"Abs(x)", "-t", "t"},
      {"tan(x)", "1/t", reason(nm::kFuncOfGrowing)},
      {"atan(x)", "1/t", "pi/2 + -1*t + 1/3*t^3 + -1/5*t^5 + 1/7*t^7 + O(t^9)"},
      {"tanh(x)", "-1/t", "-1"},
      {"cos(exp(-x))", "1/t", "1"},
      {"Abs(exp(-x))", "1/t", reason(nm::kNotAnalytic)},
      {"x**2", "2+t", "4 + 4*t + t^2 + O(t^8)"},
      {"exp(x)", "2+t",
       "exp(2) + exp(2)*t + exp(2)/2*t^2 + exp(2)/6*t^3 + exp(2)/24*t^4 + exp(2)/120*t^5 + exp(2)/720*t^6 + "
       "exp(2)/5040*t^7 + O(t^8)"},
      {"2**x", "1/t", "ExpLarge(+1)"},
      {"(1 + 1/x)**x", "1/t", "E + -E/2*t + 11*E/24*t^2 + -7*E/16*t^3 + 2447*E/5760*t^4 + -959*E/2304*t^5 + "
                              "238043*E/580608*t^6 + -67223*E/165888*t^7 + O(t^8)"},
      {"sqrt(x**2 + x) - x", "1/t",
       "1/2 + -1/8*t + 1/16*t^2 + -5/128*t^3 + 7/256*t^4 + -21/1024*t^5 + 33/2048*t^6 + O(t^7)"},
      {"x + sin(x)", "1/t", "t^-1"},
      {"x*sin(x)", "1/t", "Oscillating"},
      {"sin(1/x)", "t", "Oscillating"},
      {"exp(1/x)", "-t", "ExpSmall"},
      {"sinh(x)", "1/t", "ExpLarge(+1)"},
      {"cosh(x)", "-1/t", "ExpLarge(+1)"},
      {"asin(x)", "1/t", reason(nm::kFuncOfGrowing)},
      {"y*x", "t", reason(nm::kCoefUndecidable)},
  };
  for (const Case& c : cases) EXPECT_EQ(show(series_of(ex(c.expr), "x", var_series(c.var))), c.want) << c.expr;
}

TEST(SeriesOfExpr, TaylorCoefficientsAtAPoint) {
  // sin(pi/6 + t) = 1/2 + (sqrt(3)/2) t - t^2/4 + ...
  auto s = series_taylor_at(FuncKind::Sin, ex("pi/6"), plain_t());
  ASSERT_TRUE(s.ok());
  ASSERT_GE(s.value().terms.size(), 3u);
  EXPECT_EQ(sym_to_str(s.value().terms[0].coef), "1/2");
  EXPECT_EQ(sym_to_str(s.value().terms[1].coef), "sqrt(3)/2");
  EXPECT_EQ(sym_to_str(s.value().terms[2].coef), "-1/4");
  // The placeholder of the expansion never leaks into a result, even when the
  // expression has a symbol of the same name.
  EXPECT_EQ(show(series_of(ex("_w + x"), "x", plain_t())), reason(nm::kCoefUndecidable));
  EXPECT_EQ(show(series_taylor_at(FuncKind::Cos, sym_zero(), Expansion{})), "1");
}

// ---- Work bounds ------------------------------------------------------------------------

TEST(SeriesBounds, ManyIncommensurableExponentsStopQuickly) {
  const uint64_t steps0 = ko::work_budget().counter;
  auto r = series_of(ex("sin(x**(1/3) + x**(1/5) + x**(1/7) + x**(1/11) + x**(1/13))"), "x", plain_t());
  EXPECT_EQ(show(r), reason(nm::kTooLarge));
  // Some 310,000 steps; the limit through it is benchmarked (limits_bench).
  EXPECT_LE(ko::work_budget().counter - steps0, 1'000'000u);
}

TEST(SeriesBounds, DeepNestingIsRefusedAndModerateNestingWorks) {
  std::string deep = "x";
  for (int i = 0; i < 300; ++i) deep = "sin(" + deep + ")";
  EXPECT_EQ(show(series_of(ex(deep), "x", plain_t())), reason(nm::kTooDeep));

  std::string nested = "x";
  for (int i = 0; i < 60; ++i) nested = "sin(" + nested + ")";
  auto s = series_of(ex(nested), "x", plain_t());
  ASSERT_TRUE(s.ok()) << show(s);
  EXPECT_EQ(sym_to_str(s.value().ex.leading_coef()), "1");
  EXPECT_EQ(s.value().ex.leading_exp(), 1);
}

TEST(SeriesBounds, HugePowersAreRefusedNotComputed) {
  Expr huge = sym_canonical_power(ex("1 + x"), sym_rational(mpq_class(mpz_class(1) << 5000, mpz_class(3))));
  EXPECT_EQ(show(series_of(huge, "x", plain_t())), reason(nm::kTooLarge));
  // A power of a constant too large to write out is a symbolic coefficient
  // with an infinite double value: still nonzero.
  Expr big = sym_canonical_power(sym_integer(2L), sym_integer(mpz_class(1) << 40));
  EXPECT_EQ(show(series_of(sym_mul2(big, ex("x")), "x", plain_t())), "2**1099511627776*t + O(t^9)");
}

// ---- One-symbol substitution -----------------------------------------------------------

TEST(Subst1, ReplacesOnceAndRebuilds) {
  EXPECT_EQ(sym_to_str(sym_subs1(ex("x + y"), "x", ex("y"))), "2*y");
  EXPECT_EQ(sym_to_str(sym_subs1(ex("sin(x)"), "x", sym_zero())), "0");
  EXPECT_EQ(sym_to_str(sym_subs1(ex("x**2"), "x", ex("x + 1"))), "(x + 1)**2");
  EXPECT_EQ(sym_to_str(sym_subs1(ex("x*log(x)"), "x", sym_zero())), "nan");
  EXPECT_TRUE(sym_has_undefined(sym_subs1(ex("1/x"), "x", sym_zero())));
  Expr e = ex("sin(y) + y**2");
  EXPECT_EQ(sym_subs1(e, "x", sym_one()).id(), e.id());
  EXPECT_TRUE(sym_eq(sym_subs1(e, "xy", sym_one()), e));
}
