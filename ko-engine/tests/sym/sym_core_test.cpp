// Canonical expressions: order and equality, sums and products, powers,
// exact function values and symmetries, and the size bounds of exact powers.
#include <gtest/gtest.h>

#include "counted_steps.h"

#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "sym/raw.h"
#include "sym_test_util.h"

using namespace symtest;
using ko::sym::ExprKind;
using ko::sym::sym_eq;
using ko::sym::sym_order;

namespace {

struct Row {
  X value;
  const char* text;
};

void expect_texts(const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].value.str(), rows[i].text) << "row " << i;
}

std::vector<std::string> operand_texts(const X& v) {
  std::vector<std::string> out;
  for (const Expr& a : v.e.args()) out.push_back(ko::sym::sym_to_str(a));
  return out;
}

}  // namespace

TEST(SymOrder, VariantsThenPayloads) {
  X x = sym("x"), xx = sym("xx"), y = sym("y");
  std::vector<X> ascending = {frac(1, 2), X(2), pi(), E(), sym("X"), sym("a"), x, xx, y};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(sym_order(ascending[i].e, ascending[i + 1].e), 0) << i;
    EXPECT_GT(sym_order(ascending[i + 1].e, ascending[i].e), 0) << i;
  }
  // A sum sorts before any product; x**2 before sin(x).
  EXPECT_LT(sym_order((x + y).e, (X(2) * x * y).e), 0);
  EXPECT_LT(sym_order(pw(x, 2).e, sin(x).e), 0);
  // [x, y] < [x, y, z] < [x, z]: length counts only after the common positions.
  X z = sym("z");
  EXPECT_LT(sym_order((x + y).e, (x + y + z).e), 0);
  EXPECT_LT(sym_order((x + y + z).e, (x + z).e), 0);
  // Names compare as unsigned bytes: a non-ASCII name sorts after ASCII ones.
  EXPECT_LT(sym_order(sym("z").e, sym("\xce\xb8").e), 0);
}

TEST(SymOrder, EqualityIsStructural) {
  EXPECT_TRUE(sym_eq(sym("x").e, sym("x").e));
  EXPECT_EQ(sym_order(sym("x").e, sym("x").e), 0);
  EXPECT_TRUE(sym_eq(nan().e, nan().e));
  EXPECT_FALSE(sym_eq(zoo().e, nan().e));
  X x = sym("x"), y = sym("y");
  EXPECT_TRUE(sym_eq((X(2) * x + y).e, (y + x + x).e));
  EXPECT_FALSE(sym_eq((x + y).e, (x * y).e));
  EXPECT_TRUE(sym_eq(frac(2, 4).e, frac(1, 2).e));
  EXPECT_EQ(frac(3, 0).str(), "zoo");
  EXPECT_EQ(frac(0, 0).str(), "nan");
}

TEST(SymQueries, FreeSymbolsSplitAndHas) {
  X x = sym("x"), y = sym("y"), z = sym("z");
  std::vector<std::string> names;
  ko::sym::sym_free_symbols((x + pw(x, y) * sin(z)).e, names);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(ko::sym::sym_is_constant((pi() + sqrt(X(2))).e));
  EXPECT_FALSE(ko::sym::sym_is_constant(sin(x).e));
  EXPECT_TRUE(ko::sym::sym_has_symbol(exp(pw(y, 2)).e, "y"));
  EXPECT_FALSE(ko::sym::sym_has_symbol(exp(pw(y, 2)).e, "x"));

  auto s = ko::sym::sym_split_coeff((X(-3) * x * y).e);
  EXPECT_EQ(ko::sym::sym_to_str(s.coeff), "-3");
  EXPECT_EQ(ko::sym::sym_to_str(s.rest), "x*y");
  EXPECT_EQ(sym_check_canonical(s.rest), "");
  s = ko::sym::sym_split_coeff(x.e);
  EXPECT_TRUE(s.coeff.is_one());
  EXPECT_TRUE(sym_eq(s.rest, x.e));
  s = ko::sym::sym_split_coeff(X(5).e);
  EXPECT_EQ(ko::sym::sym_to_str(s.coeff), "5");
  EXPECT_TRUE(s.rest.is_one());

  EXPECT_TRUE(ko::sym::sym_has(sin(x + 1).e, (x + 1).e));
  EXPECT_FALSE(ko::sym::sym_has((X(2) * x * y).e, (x * y).e));
  EXPECT_FALSE(ko::sym::sym_has((x + y + z).e, (x + y).e));
  EXPECT_TRUE(ko::sym::sym_has(pw(x, y + 1).e, y.e));
}

TEST(SymSum, CollapseMergeAndOrder) {
  X x = sym("x"), y = sym("y");
  EXPECT_TRUE(ko::sym::sym_canonical_sum({}).is_zero());
  EXPECT_TRUE(ko::sym::sym_canonical_product({}).is_one());
  EXPECT_TRUE(sym_eq(ko::sym::sym_canonical_sum({x.e}), x.e));
  EXPECT_TRUE(sym_eq(ko::sym::sym_canonical_product({x.e}), x.e));

  X two_x_two = (x + 1) + (x + 1);
  EXPECT_EQ(operand_texts(two_x_two), (std::vector<std::string>{"2", "2*x"}));
  X three_x_y = X(3) * x + y;
  EXPECT_EQ(operand_texts(three_x_y), (std::vector<std::string>{"y", "3*x"}));
  // -(x - y) distributes the sign: operands [y, -x].
  X neg_diff = -(x - y);
  EXPECT_EQ(operand_texts(neg_diff), (std::vector<std::string>{"y", "-x"}));

  expect_texts({
      {x + x, "2*x"},
      {x - x, "0"},
      {two_x_two, "2*x + 2"},
      {three_x_y, "y + 3*x"},
      {x + X(3) * x - x / X(2), "7*x/2"},
      {x + zoo(), "zoo"},
      {zoo() + zoo(), "nan"},
      {zoo() - zoo(), "nan"},
      {nan() + 1, "nan"},
      {x + y - x, "y"},
      {(x + 1) - (x + 1), "0"},
      {sin(x) + x + 1 + X(2) * sin(x), "x + 3*sin(x) + 1"},
  });
}

TEST(SymSum, ScaleRebuildsOneTerm) {
  using ko::sym::sym_scale;
  X x = sym("x"), y = sym("y");
  expect_texts({
      {sym_scale(mpq_class(0), x.e), "0"},
      {sym_scale(mpq_class(3, 2), ko::sym::sym_one()), "3/2"},
      {sym_scale(mpq_class(1), (x * y).e), "x*y"},
      {sym_scale(mpq_class(-2), (x + 1).e), "-2*x - 2"},
      {sym_scale(mpq_class(5), (x * y).e), "5*x*y"},
      {sym_scale(mpq_class(1, 3), sin(x).e), "sin(x)/3"},
  });
  // The factors of a product are taken as they stand, with no new merge.
  X s = sym_scale(mpq_class(2), (x * sin(x)).e);
  EXPECT_EQ(operand_texts(s), (std::vector<std::string>{"2", "x", "sin(x)"}));
}

TEST(SymSum, RootsOfFractionsCancelAndMerge) {
  // Roots of fractions keep a denominator root (sqrt(3)/sqrt(2)), which a
  // product by a number rebuilds as sqrt(2)*sqrt(3)/2; a - a must still be 0.
  X x = sym("x");
  X a = pw(frac(3, 2), frac(1, 2));
  X b = pw(frac(1, 3), frac(-1, 2));
  // Roots that come from different bases of one product stay side by side.
  X c = ko::sym::sym_canonical_product({pw(12, x).e, pw(12, frac(1, 2) - x).e, pw(3, frac(1, 3)).e});
  expect_texts({
      {a, "sqrt(3)/sqrt(2)"},
      {b, "3/sqrt(3)"},
      {c, "2*3**(1/3)*sqrt(3)"},
      {a - a, "0"},
      {b - b, "0"},
      {c - c, "0"},
      {-a, "-sqrt(2)*sqrt(3)/2"},
      {a + a, "sqrt(2)*sqrt(3)"},
      {x + a, "x + sqrt(3)/sqrt(2)"},
      {x + a - x, "sqrt(3)/sqrt(2)"},
      {pw(frac(1, 2), frac(1, 2)) - pw(2, frac(-1, 2)), "0"},
      {b - sqrt(X(3)), "0"},
      {a * X(2) - a, "sqrt(2)*sqrt(3)/2"},
  });
}

TEST(SymProduct, CollapseMergeAndDistribute) {
  X x = sym("x"), y = sym("y");
  X two_root2 = X(2) * sqrt(X(2));
  ASSERT_TRUE(two_root2.e.is_mul());
  EXPECT_EQ(operand_texts(two_root2), (std::vector<std::string>{"2", "sqrt(2)"}));
  X kept_sum = X(2) * y * (x + 1);
  EXPECT_EQ(operand_texts(kept_sum), (std::vector<std::string>{"2", "y", "x + 1"}));

  expect_texts({
      {X(0) * x, "0"},
      {X(0) * zoo(), "nan"},
      {x * zoo(), "zoo"},
      {nan() * X(0), "nan"},
      {x * x, "x**2"},
      {x / x, "1"},
      {exp(x) * E(), "exp(x + 1)"},
      {exp(x) * exp(-x), "1"},
      {sqrt(X(2)) * sqrt(X(2)), "2"},
      {two_root2, "2*sqrt(2)"},
      {X(2) * (x + 1), "2*x + 2"},
      {X(1) * (x + 1), "x + 1"},
      {kept_sum, "2*y*(x + 1)"},
      {(x + 1) * (x + 1), "(x + 1)**2"},
      {(x + 1) * (x - 1), "(x - 1)*(x + 1)"},
      {pw(x, zoo()) * pw(x, zoo()), "nan"},
      {x * y * x * frac(1, 3) * X(3), "y*x**2"},
      {pw(x, frac(1, 2)) * pw(x, frac(1, 3)), "x**(5/6)"},
      {sqrt(X(6)) * sqrt(X(2)), "sqrt(2)*sqrt(6)"},
      {x / (x * y), "1/y"},
      {X(2) / (X(4) * x), "1/(2*x)"},
  });
}

TEST(SymProduct, RootsFromDifferentBasesStayApart) {
  // 8**(1/2) folds to 2*2**(1/2) under its own base; the result does not
  // merge again with 2**(1/3), which was collected under base 2.
  Expr raw8 = ko::sym::detail::make_pow(ko::sym::sym_integer(8L), ko::sym::sym_half());
  X p = ko::sym::sym_canonical_product({raw8, ko::sym::sym_canonical_power(ko::sym::sym_integer(2L), frac(1, 3).e)});
  EXPECT_EQ(p.str(), "2*2**(1/3)*sqrt(2)");
}

TEST(SymPower, ZeroOneZooNanAndE) {
  X x = sym("x");
  expect_texts({
      {pw(0, 0), "1"},         {pw(0, 2), "0"},          {pw(0, -1), "zoo"},
      {pw(0, frac(1, 2)), "0"}, {pw(0, frac(-1, 2)), "zoo"}, {pw(0, x), "0**x"},
      {pw(1, x), "1"},         {pw(1, zoo()), "1"},      {pw(x, 1), "x"},
      {pw(nan(), 0), "nan"},   {pw(zoo(), 0), "1"},      {pw(zoo(), 2), "zoo"},
      {pw(zoo(), -1), "0"},    {pw(zoo(), frac(1, 2)), "zoo"}, {pw(zoo(), x), "nan"},
      {pw(E(), x), "exp(x)"},  {pw(E(), 1), "E"},        {pw(E(), 2), "exp(2)"},
      {pw(x, nan()), "nan"},   {pw(x, zoo()), "x**(zoo)"},
  });
}

TEST(SymPower, RationalPowersAndRoots) {
  expect_texts({
      {pw(2, 10), "1024"},
      {pw(frac(2, 3), -2), "9/4"},
      {pw(-2, 3), "-8"},
      {pw(-8, frac(1, 3)), "(-8)**(1/3)"},
      {pw(-1, frac(1, 2)), "sqrt(-1)"},
      {pw(4, frac(1, 2)), "2"},
      {pw(8, frac(1, 2)), "2*sqrt(2)"},
      {pw(8, frac(2, 3)), "4"},
      {pw(12, frac(1, 2)), "2*sqrt(3)"},
      {pw(frac(1, 4), frac(1, 2)), "1/2"},
      {pw(frac(3, 4), frac(1, 2)), "sqrt(3)/2"},
      {pw(2, frac(-1, 2)), "sqrt(2)/2"},
      {pw(2, frac(3, 2)), "2*sqrt(2)"},
      {pw(frac(1, 2), frac(1, 2)), "1/sqrt(2)"},
      {pw(frac(3, 2), frac(1, 2)), "sqrt(3)/sqrt(2)"},
      {pw(frac(5, 12), frac(1, 2)), "sqrt(5)/(2*sqrt(3))"},
      {pw(frac(27, 8), frac(-2, 3)), "4/9"},
      {pw(X(100003) * X(100003), frac(1, 2)), "100003"},
      {pw(X(2) * X(100003) * X(100003), frac(1, 2)), "sqrt(20001200018)"},
  });
  // The root of a fraction keeps the numerator's root first although the
  // order would put the denominator's base first.
  X r = pw(frac(3, 2), frac(1, 2));
  ASSERT_TRUE(r.e.is_mul());
  EXPECT_EQ(operand_texts(r), (std::vector<std::string>{"sqrt(3)", "1/sqrt(2)"}));
  X r2 = pw(frac(1, 2), frac(1, 2));
  ASSERT_TRUE(r2.e.is_pow());
  EXPECT_EQ(ko::sym::sym_to_str(r2.e.exponent()), "-1/2");
}

TEST(SymPower, NestedProductsAbsAndExp) {
  X x = sym("x"), y = sym("y"), a = sym("a");
  expect_texts({
      {sqrt(pw(x, 2)), "Abs(x)"},
      {sqrt(pw(x + 1, 2)), "Abs(x + 1)"},
      {sqrt(pw(x, 4)), "x**2"},
      {sqrt(pw(x, 6)), "Abs(x)**3"},
      {sqrt(pw(pi(), 2)), "sqrt(pi**2)"},
      {pw(Abs(x), 2), "x**2"},
      {pw(Abs(x), -4), "x**(-4)"},
      {pw(Abs(x), 3), "Abs(x)**3"},
      {pw(pw(x, 2), 3), "x**6"},
      {pw(pw(x, a), 3), "x**(3*a)"},
      {pw(pw(x, 3), frac(1, 2)), "sqrt(x**3)"},
      {pw(x * y, frac(1, 2)), "sqrt(x*y)"},
      {pw(pw(x, frac(1, 2)), 2), "x"},
      {pw(X(2) * x * y, 2), "4*x**2*y**2"},
      {pw(exp(x), 2), "exp(2*x)"},
      {pw(x + 1, 2), "(x + 1)**2"},
      {pw(x, y), "x**y"},
      {pw(2, x), "2**x"},
      {pw(x * y, sym("z")), "(x*y)**z"},
  });
}

TEST(SymPower, ExactPowersStopAtTheIntegerSizeBound) {
  using ko::sym::sym_has_oversized_power;
  // (((((2**64)**64)**64)**64)**64)**64 asks for 2**(2**36); the builder
  // must neither abort in GMP nor build the 2**30-bit integer one level down.
  kotest::CountedSteps work;
  X v = pw(2, 64);
  std::vector<X> levels;  // levels[i] is 2**(64**(i + 2))
  for (int i = 0; i < 5; ++i) {
    v = pw(v, 64);
    levels.push_back(v);
  }
  EXPECT_LT(work.steps(), 100000u);
  EXPECT_TRUE(levels[1].e.is_rational());  // 2**(2**18): 262145 bits, exact
  EXPECT_FALSE(sym_has_oversized_power(levels[1].e));
  for (int i = 2; i < 5; ++i) {
    ASSERT_TRUE(levels[i].e.is_pow()) << i;
    EXPECT_TRUE(levels[i].e.base().is_rational());
    EXPECT_TRUE(sym_has_oversized_power(levels[i].e)) << i;
  }
  EXPECT_EQ(ko::sym::sym_to_str(levels[4].e.exponent()), "262144");
  std::string text = levels[4].str();
  EXPECT_EQ(text.substr(text.size() - 8), "**262144");
  EXPECT_TRUE(sym_has_oversized_power((sym("x") + levels[4]).e));

  // The bound is exact at its edge: 2**4194303 has 4194304 bits.
  X edge = pw(pw(2, 2047), 2049);
  ASSERT_TRUE(edge.e.is_rational());
  EXPECT_EQ(mpz_sizeinbase(edge.e.rational().get_num_mpz_t(), 2), 4194304u);
  X over = pw(pw(2, 2048), 2048);
  EXPECT_TRUE(over.e.is_pow());
  X over_den = pw(frac(1, 3), 4194304);
  EXPECT_TRUE(over_den.e.is_pow());
  // Powers of -1, 0 and 1 stay exact at any exponent below 2**63.
  EXPECT_EQ(pw(-1, X(ko::sym::sym_integer(mpz_class("1000000000001")))).str(), "-1");
  // Roots need their integer part too: (2**262144)**(127/2) is left alone.
  X root = pw(levels[1], frac(127, 2));
  EXPECT_TRUE(root.e.is_pow());
  EXPECT_TRUE(sym_has_oversized_power(root.e));
  // The square root of a 3932161-bit power of two, as typed
  // ((((2**64)**64)**64)**15)**(1/2), takes its 2**1966080 out in one step.
  work = kotest::CountedSteps();
  X big = pw(levels[1], 15);
  ASSERT_TRUE(big.e.is_rational());
  X half = sqrt(big);
  ASSERT_TRUE(half.e.is_rational());
  EXPECT_EQ(mpz_sizeinbase(half.e.rational().get_num_mpz_t(), 2), 1966081u);
  EXPECT_LT(work.steps(), 5000000u);
  // Ordinary leftover roots are not oversized.
  EXPECT_FALSE(sym_has_oversized_power(pw(frac(3, 2), frac(1, 2)).e));
  EXPECT_FALSE(sym_has_oversized_power(pw(-8, frac(4, 3)).e));
}

TEST(SymPower, IntRootSplit) {
  using ko::sym::int_root_split;
  auto check = [](const mpz_class& n, uint32_t q, const char* out, const char* in) {
    auto [a, b] = int_root_split(n, q);
    EXPECT_EQ(a.get_str(), out) << n.get_str() << " " << q;
    EXPECT_EQ(b.get_str(), in) << n.get_str() << " " << q;
  };
  check(8, 2, "2", "2");
  check(72, 2, "6", "2");
  check(1024, 10, "2", "1");
  check(mpz_class(3) << 64, 64, "2", "3");
  check(mpz_class(100003) * 100003, 2, "100003", "1");
  check(mpz_class(2) * 100003 * 100003, 2, "1", "20001200018");
  check(mpz_class("1000000000000000000000000"), 3, "100000000", "1");
  // 6**5 * 7: composite bases come out through their primes.
  check(mpz_class(7776) * 7, 5, "6", "7");

  // A root degree of 2**32 - 1 must not compute 2**q: the trial loop stops
  // once p**q passes what is left.
  check(10, 4294967295u, "1", "10");
  check(mpz_class(1) << 4000, 4294967295u, "1", mpz_class(mpz_class(1) << 4000).get_str().c_str());
  X tiny_root = pw(10, X(ko::sym::sym_rational(mpq_class(mpz_class(1), mpz_class("4294967295")))));
  EXPECT_TRUE(tiny_root.e.is_pow());
  // A high power of a small prime comes out at once, not one division per
  // factor: 2**262144 is reachable from a typed ((2**64)**64)**64.
  mpz_class big = mpz_class(3) << 262144;
  auto [outside, inside] = int_root_split(big, 2);
  EXPECT_EQ(outside, mpz_class(1) << 131072);
  EXPECT_EQ(inside, 3);
  X root = pw(X(ko::sym::sym_integer(big)), frac(1, 2));
  ASSERT_TRUE(root.e.is_mul());
  EXPECT_EQ(root.e.args()[0].rational(), mpq_class(mpz_class(1) << 131072));
  EXPECT_EQ(ko::sym::sym_to_str(root.e.args()[1]), "sqrt(3)");
  // Root degrees from 2**32 on are not split at all.
  X no_split = pw(4, X(ko::sym::sym_rational(mpq_class(mpz_class(1), mpz_class("4294967296")))));
  EXPECT_TRUE(no_split.e.is_pow());
}

TEST(SymFunc, ZooNanAndInversePairs) {
  X x = sym("x");
  expect_texts({
      {sin(zoo()), "nan"},     {exp(zoo()), "nan"},  {fn(FuncKind::Cosh, zoo()), "nan"},
      {log(zoo()), "zoo"},     {Abs(zoo()), "zoo"},  {sin(nan()), "nan"},
      {exp(X(0)), "1"},           {exp(X(1)), "E"},        {exp(log(x)), "x"},
      {log(exp(x)), "x"},      {log(E()), "1"},      {log(X(0)), "zoo"},
      {log(X(1)), "0"},           {log(X(2)), "log(2)"},   {log(X(-1)), "log(-1)"},
      {exp(x + log(x)), "exp(x + log(x))"},
      {fn(FuncKind::Asin, frac(1, 2)), "asin(1/2)"},
      {fn(FuncKind::Atan, 2), "atan(2)"},
      {sin(X(1)), "sin(1)"},
  });
}

TEST(SymFunc, TrigonometricValuesAtPiMultiples) {
  auto at = [](long p, long q) { return frac(p, q) * pi(); };
  expect_texts({
      {sin(pi()), "0"},
      {cos(pi()), "-1"},
      {sin(at(1, 6)), "1/2"},
      {cos(at(1, 3)), "1/2"},
      {sin(at(2, 3)), "sqrt(3)/2"},
      {cos(at(5, 4)), "-sqrt(2)/2"},
      {sin(at(-1, 2)), "-1"},
      {sin(at(7, 2)), "-1"},
      {sin(at(1, 12)), "sin(pi/12)"},
      {sin(at(-1, 12)), "-sin(pi/12)"},
      {sin(at(-1, 3)), "-sqrt(3)/2"},
      {sin(at(11, 6)), "-1/2"},
      {cos(at(7, 4)), "sqrt(2)/2"},
      {sin(X(0)), "0"},
      {tan(at(1, 4)), "1"},
      {tan(at(1, 3)), "sqrt(3)"},
      {tan(at(1, 6)), "sqrt(3)/3"},
      {tan(at(1, 2)), "zoo"},
      {tan(at(3, 4)), "-1"},
      {fn(FuncKind::Sec, at(1, 2)), "zoo"},
      {fn(FuncKind::Sec, at(1, 4)), "sqrt(2)"},
      {fn(FuncKind::Sec, X(0)), "1"},
      {fn(FuncKind::Csc, X(0)), "zoo"},
      {fn(FuncKind::Csc, at(1, 6)), "2"},
      {fn(FuncKind::Cot, X(0)), "zoo"},
      {fn(FuncKind::Cot, pi()), "zoo"},
      {fn(FuncKind::Cot, at(1, 2)), "0"},
      {fn(FuncKind::Cot, at(1, 3)), "sqrt(3)/3"},
      // Only c*pi counts as a multiple of pi.
      {sin(pi() + 1), "sin(pi + 1)"},
      {sin(pi() * sym("x")), "sin(pi*x)"},
  });
}

TEST(SymFunc, InverseAndHyperbolicValues) {
  X x = sym("x");
  expect_texts({
      {fn(FuncKind::Asin, 0), "0"},
      {fn(FuncKind::Asin, 1), "pi/2"},
      {fn(FuncKind::Asin, -1), "-pi/2"},
      {fn(FuncKind::Acos, 0), "pi/2"},
      {fn(FuncKind::Acos, 1), "0"},
      {fn(FuncKind::Acos, -1), "pi"},
      {fn(FuncKind::Acos, -x), "acos(-x)"},
      {fn(FuncKind::Acos, frac(1, 2)), "acos(1/2)"},
      {fn(FuncKind::Atan, 1), "pi/4"},
      {fn(FuncKind::Atan, -1), "-pi/4"},
      {fn(FuncKind::Atan, -x), "-atan(x)"},
      {fn(FuncKind::Sinh, 0), "0"},
      {fn(FuncKind::Tanh, -x), "-tanh(x)"},
      {fn(FuncKind::Cosh, 0), "1"},
      {fn(FuncKind::Cosh, -x), "cosh(x)"},
  });
}

TEST(SymFunc, SymmetriesAndAbs) {
  X x = sym("x"), y = sym("y");
  expect_texts({
      {sin(-x), "-sin(x)"},
      {cos(-x), "cos(x)"},
      {tan(X(-2) * x), "-tan(2*x)"},
      {sin(1 - x), "-sin(x - 1)"},
      {cos(1 - x), "cos(x - 1)"},
      {sin(x - 1), "sin(x - 1)"},
      {sin(y - x), "sin(y - x)"},
      {sin(-x - y), "-sin(x + y)"},
      {Abs(frac(-3, 4)), "3/4"},
      {Abs(-x), "Abs(x)"},
      {Abs(Abs(x)), "Abs(x)"},
      {Abs(pw(x, 2)), "x**2"},
      {Abs(pw(x, -2)), "x**(-2)"},
      {Abs(pw(x, 3)), "Abs(x**3)"},
      {Abs(pi()), "Abs(pi)"},
      {Abs(-pw(x, 2)), "x**2"},
  });
  EXPECT_TRUE(ko::sym::sym_looks_negative((1 - x).e));
  EXPECT_FALSE(ko::sym::sym_looks_negative((x - 1).e));
  EXPECT_FALSE(ko::sym::sym_looks_negative((y - x).e));
  EXPECT_TRUE(ko::sym::sym_looks_negative((-(pi() / 2)).e));
  EXPECT_FALSE(ko::sym::sym_try_negate((x - 1).e).has_value());
}

TEST(SymFunc, SinPiMultipleTable) {
  // c in [0, 2) with denominators 1, 2, 3, 4, 6 have exact values; others none.
  const std::vector<std::pair<std::pair<long, long>, const char*>> rows = {
      {{0, 1}, "0"},         {{1, 6}, "1/2"},          {{1, 4}, "sqrt(2)/2"},    {{1, 3}, "sqrt(3)/2"},
      {{1, 2}, "1"},         {{2, 3}, "sqrt(3)/2"},    {{3, 4}, "sqrt(2)/2"},    {{5, 6}, "1/2"},
      {{1, 1}, "0"},         {{7, 6}, "-1/2"},         {{5, 4}, "-sqrt(2)/2"},   {{4, 3}, "-sqrt(3)/2"},
      {{3, 2}, "-1"},        {{5, 3}, "-sqrt(3)/2"},   {{7, 4}, "-sqrt(2)/2"},   {{11, 6}, "-1/2"},
      {{-1, 3}, "-sqrt(3)/2"}, {{13, 6}, "1/2"},       {{-7, 2}, "1"},
  };
  for (const auto& [c, text] : rows) {
    auto v = ko::sym::sym_sin_pi_multiple(mpq_class(c.first, c.second));
    ASSERT_TRUE(v.has_value()) << c.first << "/" << c.second;
    EXPECT_EQ(X(*v).str(), text) << c.first << "/" << c.second;
  }
  for (auto c : {std::pair{1L, 12L}, {1L, 5L}, {2L, 5L}, {1L, 8L}}) {
    EXPECT_FALSE(ko::sym::sym_sin_pi_multiple(mpq_class(c.first, c.second)).has_value());
  }
}

namespace {

// Random expressions over a small alphabet, built only through the builders.
class RandomExprs {
 public:
  explicit RandomExprs(uint32_t seed) : rng_(seed) {}

  Expr make(int depth) {
    int choice = depth <= 0 ? pick(4) : pick(12);
    switch (choice) {
      case 0: return ko::sym::sym_symbol(pick(2) ? "x" : "y");
      case 1: return ko::sym::sym_fraction(long(pick(9)) - 4, long(pick(3)) + 1);
      case 2: return pick(2) ? ko::sym::sym_pi() : ko::sym::sym_e();
      case 3: return ko::sym::sym_integer(long(pick(5)) + 2);
      case 4: case 5: return ko::sym::sym_add2(make(depth - 1), make(depth - 1));
      case 6: case 7: return ko::sym::sym_mul2(make(depth - 1), make(depth - 1));
      case 8: return ko::sym::sym_div(make(depth - 1), make(depth - 1));
      case 9: return ko::sym::sym_sub(make(depth - 1), make(depth - 1));
      case 10: {
        static const long exps[][2] = {{2, 1}, {3, 1}, {-1, 1}, {1, 2}, {-1, 2}, {2, 3}, {-2, 1}};
        const auto& e = exps[pick(7)];
        return ko::sym::sym_canonical_power(make(depth - 1), ko::sym::sym_fraction(e[0], e[1]));
      }
      default: {
        auto k = static_cast<FuncKind>(pick(ko::sym::kFuncKindCount));
        return ko::sym::sym_apply_func(k, make(depth - 1));
      }
    }
  }

 private:
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

}  // namespace

TEST(SymBuilders, RandomExpressionsStayCanonical) {
  RandomExprs gen(2024);
  for (int i = 0; i < 5000; ++i) {
    Expr a = gen.make(4), b = gen.make(3), c = gen.make(2);
    for (const Expr* e : {&a, &b, &c}) ASSERT_EQ(sym_check_canonical(*e), "") << ko::sym::sym_to_str(*e);
    Expr ab = ko::sym::sym_add2(a, b), ba = ko::sym::sym_add2(b, a);
    ASSERT_EQ(sym_check_canonical(ab), "");
    EXPECT_TRUE(sym_eq(ab, ba)) << ko::sym::sym_to_str(ab) << " vs " << ko::sym::sym_to_str(ba);
    Expr l = ko::sym::sym_add2(ab, c), r = ko::sym::sym_add2(a, ko::sym::sym_add2(b, c));
    EXPECT_TRUE(sym_eq(l, r)) << ko::sym::sym_to_str(l) << " vs " << ko::sym::sym_to_str(r);
    Expr m = ko::sym::sym_mul2(a, b), n = ko::sym::sym_mul2(b, a);
    ASSERT_EQ(sym_check_canonical(m), "");
    EXPECT_TRUE(sym_eq(m, n)) << ko::sym::sym_to_str(m) << " vs " << ko::sym::sym_to_str(n);
    EXPECT_TRUE(ko::sym::sym_sub(a, a).is_zero() || ko::sym::sym_sub(a, a).is(ExprKind::Nan))
        << ko::sym::sym_to_str(a);
    // The printed form never comes out empty.
    EXPECT_FALSE(ko::sym::sym_to_str(m).empty());
  }
}

TEST(SymThreads, EachThreadBuildsWithItsOwnConstants) {
  // Shared constants are cached per thread; threads building at once must
  // neither race on them nor see another thread's nodes.
  auto work = [](std::string* out) {
    std::string last;
    for (int i = 0; i < 300; ++i) {
      Expr x = ko::sym::sym_symbol("x");
      Expr quarter_pi = ko::sym::sym_div(ko::sym::sym_pi(), ko::sym::sym_integer(4L));
      Expr e = ko::sym::sym_add2(ko::sym::sym_apply_func(FuncKind::Cos, quarter_pi),
                                 ko::sym::sym_mul2(ko::sym::sym_sqrt(ko::sym::sym_integer(12L)), x));
      e = ko::sym::sym_sub(e, ko::sym::sym_canonical_power(ko::sym::sym_fraction(3, 2), ko::sym::sym_half()));
      last = ko::sym::sym_to_str(e);
    }
    *out = last;
  };
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(work, &r);
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "2*x*sqrt(3) - sqrt(2)*sqrt(3)/2 + sqrt(2)/2");
}
