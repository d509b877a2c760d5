// Polynomials over the rationals, coefficient extraction and rational
// functions of one variable.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/subs_expand.h"
#include "sym/poly.h"
#include "sym/ratfunc.h"
#include "sym_test_util.h"

namespace {

using namespace ko::sym;
using symtest::X;

// The most that the charge which passes a work limit adds past it: a
// squaring or a comparison of shared subtrees is charged once, before it.
constexpr uint64_t kLastChargeAtMost = 250'000;

// A polynomial in x from ascending coefficients written as "p" or "p/q".
Poly P(std::vector<std::string> cs, const char* gen = "x") {
  QCoeffs q;
  for (const std::string& c : cs) {
    mpq_class v(c);
    v.canonicalize();
    q.push_back(v);
  }
  return poly_from_coeffs(poly_gen(gen), std::move(q));
}

std::string str(const Poly& p) { return sym_to_str(poly_as_expr(p)); }

std::string str(const QCoeffs& cs) {
  std::string out = "[";
  for (size_t i = 0; i < cs.size(); ++i) out += (i ? ", " : "") + cs[i].get_str();
  return out + "]";
}

std::string str(const ExprCoeffs& cs) {
  std::string out = "[";
  for (size_t i = 0; i < cs.size(); ++i) out += (i ? ", " : "") + sym_to_str(cs[i]);
  return out + "]";
}

std::string str(const SqfList& s) {
  std::string out = "(" + s.coeff.get_str() + ", [";
  for (size_t i = 0; i < s.factors.size(); ++i)
    out += (i ? ", " : "") + std::string("(") + str(s.factors[i].first) + ", " + std::to_string(s.factors[i].second) + ")";
  return out + "])";
}

const X x = symtest::sym("x");
const X y = symtest::sym("y");

TEST(PolyArith, ZeroPolynomialAndConstants) {
  Poly zero = P({});
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(zero.degree(), -1);
  EXPECT_EQ(str(poly_all_coeffs(zero.coeffs)), "[0]");
  EXPECT_EQ(str(zero), "0");
  EXPECT_TRUE(poly_monic(zero)->is_zero());
  EXPECT_TRUE(poly_diff(zero).is_zero());
  EXPECT_TRUE(poly_integrate(zero).is_zero());
  EXPECT_TRUE(poly_sqf_part(zero)->is_zero());
  EXPECT_EQ(str(*poly_sqf_list(zero)), "(0, [])");
  EXPECT_EQ(str(*poly_sqf_list(P({"5"}))), "(5, [])");
  EXPECT_EQ(str(*poly_sqf_part(P({"5"}))), "1");
  EXPECT_EQ(str(poly_integrate(P({"3"}))), "3*x");
  EXPECT_TRUE(poly_diff(P({"7"})).is_zero());
  EXPECT_TRUE(poly_from_constant(poly_gen("x"), 0).is_zero());
  EXPECT_TRUE(poly_from_coeffs(poly_gen("x"), {mpq_class(0), mpq_class(0)}).is_zero());
  // p**0 is 1 even for the zero polynomial.
  EXPECT_EQ(str(*poly_pow(zero, 0)), "1");
}

TEST(PolyArith, ResultsAreStrippedAndKeepTheFirstGenerator) {
  Poly sum = poly_add_coeffs(P({"0", "1", "1"}), P({"0", "0", "-1"}).coeffs);
  EXPECT_EQ(sum.degree(), 1);
  EXPECT_EQ(str(sum), "x");
  EXPECT_TRUE(poly_add_coeffs(P({"1", "2"}), P({"-1", "-2"}).coeffs).is_zero());
  EXPECT_TRUE(poly_scale(P({"1", "2"}), 0)->is_zero());
  Poly t = P({"1", "1"}, "t");
  EXPECT_EQ(poly_mul_coeffs(t, P({"1", "-1"}).coeffs)->gen_name(), "t");
  EXPECT_EQ(str(*poly_mul_coeffs(t, P({"-1", "1"}).coeffs)), "t**2 - 1");
  EXPECT_TRUE(poly_mul_coeffs(t, {})->is_zero());
  EXPECT_EQ(str(poly_neg(P({"1/2", "-3"}))), "3*x - 1/2");
  EXPECT_EQ(str(*poly_scale(P({"1/2", "-3"}), mpq_class(2, 3))), "-2*x + 1/3");
}

TEST(PolyArith, PowersAndMixedDenominators) {
  EXPECT_EQ(str(*poly_pow(P({"1", "1"}), 3)), "x**3 + 3*x**2 + 3*x + 1");
  EXPECT_EQ(str(*poly_pow(P({"1/2", "1/3"}), 2)), "x**2/9 + x/3 + 1/4");
  EXPECT_EQ(str(*poly_mul_coeffs(P({"1/2", "1/3"}), P({"1/5", "1/7"}).coeffs)), "x**2/21 + 29*x/210 + 1/10");
  // (x + 1)**512 has C(512, 256) in the middle.
  Poly big = *poly_pow(P({"1", "1"}), 512);
  EXPECT_EQ(big.degree(), 512);
  mpz_class c;
  mpz_bin_uiui(c.get_mpz_t(), 512, 256);
  EXPECT_EQ(big.coeffs[256], mpq_class(c));
}

TEST(PolyArith, SizeBoundsRefuseBeforeAllocating) {
  // Degree past the bound, and coefficients past the bound, are both refused
  // without being computed.
  auto deg = poly_pow(P({"1", "1"}), 4294967295u);
  ASSERT_FALSE(deg.ok());
  EXPECT_EQ(deg.err().msg, "the polynomial is too large");
  Poly big = *poly_pow(P({"1", "1"}), 512);
  Poly huge_coeff = poly_from_coeffs(poly_gen("x"), {mpq_class(mpz_class(1) << 100000), mpq_class(1)});
  EXPECT_FALSE(poly_pow(huge_coeff, 64).ok());
  EXPECT_TRUE(poly_pow(huge_coeff, 2).ok());
  // Powers of 1 and -1 stay small at any exponent.
  EXPECT_EQ(str(*poly_pow(P({"-1"}), 4294967295u)), "-1");
  QCoeffs wide(3000, mpq_class(1));
  EXPECT_FALSE(poly_product_fits(wide, wide));
  EXPECT_TRUE(poly_product_fits(QSpan(wide).first(2000), QSpan(wide).first(2000)));
  // An exact value whose size would pass the integer bound is refused.
  mpq_class far(mpz_class(1) << 20000, 3);
  EXPECT_FALSE(poly_eval_exact(big.coeffs, far).ok());
  EXPECT_EQ(*poly_eval_exact(P({"1", "0", "1"}).coeffs, mpq_class(1, 2)), mpq_class(5, 4));
}

TEST(PolyArith, DivisionWithRemainder) {
  struct Case {
    std::vector<std::string> p, d;
    const char *q, *r;
  } cases[] = {
      {{"0", "0", "1"}, {"0", "0", "0", "1"}, "0", "x**2"},
      {{"-1", "0", "0", "1"}, {"-1", "1"}, "x**2 + x + 1", "0"},
      {{"1", "2", "3"}, {"1", "2"}, "3*x/2 + 1/4", "3/4"},
      {{"1", "2", "3"}, {"5"}, "3*x**2/5 + 2*x/5 + 1/5", "0"},
      {{"1"}, {"1", "1"}, "0", "1"},
  };
  for (const Case& c : cases) {
    PolyDivMod qr = *poly_divmod(P(c.p), P(c.d).coeffs);
    EXPECT_EQ(str(qr.quotient), c.q) << str(P(c.p)) << " / " << str(P(c.d));
    EXPECT_EQ(str(qr.remainder), c.r) << str(P(c.p)) << " / " << str(P(c.d));
  }
}

TEST(PolyArith, GcdIsMonic) {
  struct Case {
    std::vector<std::string> a, b;
    const char* g;
  } cases[] = {
      {{"-1", "0", "1"}, {"2", "2"}, "x + 1"},
      {{"0", "1"}, {"1", "1"}, "1"},
      {{}, {}, "0"},
      {{"-6", "3"}, {}, "x - 2"},
      {{}, {"-6", "3"}, "x - 2"},
      {{"1/2", "0", "-1/3"}, {"3"}, "1"},
      // (x - 1)**2 (x + 2) and (x - 1)(x + 2)**3 share (x - 1)(x + 2).
      {{"2", "-3", "0", "1"}, {"-8", "-4", "6", "5", "1"}, "x**2 + x - 2"},
      {{"-1/4", "0", "1"}, {"-1/2", "1"}, "x - 1/2"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(*poly_gcd(P(c.a), P(c.b))), c.g) << str(P(c.a)) << ", " << str(P(c.b));
}

TEST(PolyArith, GcdOfLargeCoprimeAndSharedFactors) {
  // Coefficients that grow along a remainder sequence over the rationals.
  Poly a = *poly_pow(P({"3", "-7", "5"}), 12);
  Poly b = *poly_pow(P({"-2", "1", "4"}), 11);
  EXPECT_EQ(str(*poly_gcd(a, b)), "1");
  Poly common = P({"1/3", "2", "0", "1"});
  Poly ga = *poly_gcd(*poly_mul_coeffs(a, common.coeffs), *poly_mul_coeffs(b, common.coeffs));
  EXPECT_EQ(str(ga), str(common));
}

TEST(PolyArith, MonicDiffIntegrateCoefficients) {
  EXPECT_EQ(str(*poly_monic(P({"1", "2", "-4"}))), "x**2 - x/2 - 1/4");
  EXPECT_EQ(str(poly_diff(P({"1", "2", "3", "4"}))), "12*x**2 + 6*x + 2");
  EXPECT_EQ(str(poly_integrate(P({"1", "2", "3"}))), "x**3 + x**2 + x");
  EXPECT_EQ(str(poly_integrate(P({"0", "1/2"}))), "x**2/4");
  EXPECT_EQ(str(poly_all_coeffs(P({"1", "0", "3"}).coeffs)), "[3, 0, 1]");
  EXPECT_EQ(str(coeffs_filled(mpq_class(2), 3)), "[2, 2, 2]");
  EXPECT_EQ(str(coeffs_filled(mpq_class(2), 0)), "[]");
}

TEST(PolyArith, HornerExactAndInDoubles) {
  Poly p = P({"1", "0", "1"});
  EXPECT_EQ(*poly_horner(p.coeffs, mpq_class(2)), 5);
  EXPECT_EQ(*poly_horner({}, mpq_class(2)), 0);
  EXPECT_EQ(*poly_horner(P({"1/3", "-1"}).coeffs, mpq_class(1, 3)), 0);
  EXPECT_EQ(poly_eval_f64(p.coeffs, 2.0), 5.0);
  EXPECT_EQ(poly_eval_f64(P({"1/3"}).coeffs, 0.0), 1.0 / 3.0);
  // A coefficient beyond the double range has no double value.
  Poly far = poly_from_coeffs(poly_gen("x"), {mpq_class(mpz_class(1) << 2000)});
  EXPECT_TRUE(std::isnan(poly_eval_f64(far.coeffs, 1.0)));
}

TEST(PolySqf, DecompositionAndPart) {
  struct Case {
    std::vector<std::string> p;
    const char *list, *part;
  } cases[] = {
      {{"0", "2", "-4", "2"}, "(2, [(x, 1), (x - 1, 2)])", "x**2 - x"},
      {{"-2", "3", "0", "-1"}, "(-1, [(x + 2, 1), (x - 1, 2)])", "x**2 + x - 2"},
      {{"1", "0", "1"}, "(1, [(x**2 + 1, 1)])", "x**2 + 1"},
      {{"0", "0", "0", "3"}, "(3, [(x, 3)])", "x"},
      {{"1/2", "1"}, "(1, [(x + 1/2, 1)])", "x + 1/2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(*poly_sqf_list(P(c.p))), c.list) << str(P(c.p));
    EXPECT_EQ(str(*poly_sqf_part(P(c.p))), c.part) << str(P(c.p));
  }
}

TEST(PolySqf, FactorsMultiplyBack) {
  // x (x - 1)**2 (x**2 + 2)**3 (x + 1/3)**5 times 7/2.
  Poly p = *poly_scale(P({"0", "1"}), mpq_class(7, 2));
  p = *poly_mul_coeffs(p, poly_pow(P({"-1", "1"}), 2)->coeffs);
  p = *poly_mul_coeffs(p, poly_pow(P({"2", "0", "1"}), 3)->coeffs);
  p = *poly_mul_coeffs(p, poly_pow(P({"1/3", "1"}), 5)->coeffs);
  SqfList s = *poly_sqf_list(p);
  EXPECT_EQ(str(s), "(7/2, [(x, 1), (x - 1, 2), (x**2 + 2, 3), (x + 1/3, 5)])");
  Poly back = poly_from_constant(p.gen, s.coeff);
  for (auto& [f, m] : s.factors) back = *poly_mul_coeffs(back, poly_pow(f, m)->coeffs);
  EXPECT_EQ(str(back), str(p));
  EXPECT_EQ(str(*poly_sqf_part(p)), str(*poly_mul_coeffs(*poly_mul_coeffs(P({"0", "1"}), P({"-1", "1"}).coeffs),
                                                       poly_mul_coeffs(P({"2", "0", "1"}), P({"1/3", "1"}).coeffs)->coeffs)));
}

TEST(PolyExpr, AsExprOfRationalAndExpressionCoefficients) {
  EXPECT_EQ(str(P({"1", "-1/2", "0", "3"})), "3*x**3 - x/2 + 1");
  Poly irr{{}, poly_gen("x"), {symtest::sqrt(2).e, symtest::X(1).e}};
  EXPECT_TRUE(irr.has_exprs());
  EXPECT_FALSE(irr.is_zero());
  EXPECT_EQ(sym_to_str(poly_as_expr(irr)), "x + sqrt(2)");
}

// ---- Coefficient extraction ----------------------------------------------------

TEST(SymCoeffs, Lists) {
  struct Case {
    X e;
    const char* want;
  } cases[] = {
      {X(3) * symtest::pw(x, 2) + X(2) * x + X(1), "[1, 2, 3]"},
      {y * x + symtest::pi(), "[pi, y]"},
      {X(5), "[5]"},
      {symtest::pw(x + X(1), 2), "[1, 2, 1]"},
      {x * (X(1) - x) + symtest::pw(x, 2), "[0, 1, 0]"},
      {symtest::sin(y) * x, "[0, sin(y)]"},
      {symtest::pw(x + y, 2), "[y**2, 2*y, 1]"},
      {symtest::pw(x / X(2) + X(1), 3), "[1, 3/2, 3/4, 1/8]"},
  };
  for (const Case& c : cases) {
    auto cs = sym_coeffs(c.e.e, "x");
    ASSERT_TRUE(cs.has_value()) << c.e.str();
    EXPECT_EQ(str(*cs), c.want) << c.e.str();
  }
  X none[] = {symtest::pw(x, -1), symtest::sqrt(x), symtest::pw(x, y), symtest::sin(x),
              symtest::pw(x, 4097), symtest::exp(x) + X(1)};
  for (const X& e : none) EXPECT_FALSE(sym_coeffs(e.e, "x").has_value()) << e.str();
}

TEST(SymCoeffs, ProductOfLists) {
  ExprCoeffs a{symtest::X(1).e, y.e}, b{symtest::X(2).e, symtest::X(0).e, symtest::X(3).e};
  EXPECT_EQ(str(*sym_coeffs_mul(a, b)), "[2, 2*y, 3, 3*y]");
  ExprCoeffs r1{symtest::X(1).e, symtest::X(0).e}, r2{symtest::X(1).e, symtest::X(-1).e};
  EXPECT_EQ(str(*sym_coeffs_mul(r1, r2)), "[1, -1, 0]");
  EXPECT_EQ(str(*sym_coeffs_mul({symtest::X(0).e}, {symtest::X(7).e})), "[0]");
}

TEST(SymCoeffs, ProductMatchesEntryByEntrySums) {
  // The product forms each entry as one sum of its products; the result must
  // be the same canonical expression as adding the products one at a time.
  X pool[] = {y, y + X(1), X(2) * y, symtest::sin(y), symtest::pw(y + X(1), 2), -y, symtest::frac(1, 2),
              symtest::pi(), y * symtest::pi(), X(0), -(y + X(1)), symtest::sqrt(y)};
  std::mt19937 rng(99);
  std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1), len(1, 5);
  for (int trial = 0; trial < 200; ++trial) {
    ExprCoeffs a(len(rng)), b(len(rng));
    for (Expr& e : a) e = pool[pick(rng)].e;
    for (Expr& e : b) e = pool[pick(rng)].e;
    ExprCoeffs ref(a.size() + b.size() - 1, sym_zero());
    for (size_t i = 0; i < a.size(); ++i)
      for (size_t j = 0; j < b.size(); ++j)
        ref[i + j] = sym_canonical_sum({ref[i + j], sym_canonical_product({a[i], b[j]})});
    ExprCoeffs got = *sym_coeffs_mul(a, b);
    ASSERT_EQ(got.size(), ref.size());
    for (size_t k = 0; k < ref.size(); ++k)
      EXPECT_TRUE(sym_eq(got[k], ref[k])) << sym_to_str(got[k]) << " vs " << sym_to_str(ref[k]);
  }
}

// Each coefficient of a sum is one canonical sum of its terms; it must be
// the expression adding the terms one at a time gives, and a wide expanded
// sum (thousands of terms per degree) must not cost one rebuild per term.
TEST(SymCoeffs, SumCoefficientsMatchOneByOneAddition) {
  const X z = symtest::sym("z");
  X rows[] = {symtest::pw(x + X(2) * y + X(3) * z + X(1), 9), x * y - x * symtest::sin(y) + symtest::pw(x, 2) * y + y,
              symtest::pw(x * y + symtest::frac(1, 2) * x - y, 5)};
  for (const X& r : rows) {
    auto ex = sym_expand(r.e);
    ASSERT_TRUE(ex.ok());
    auto cs = sym_coeffs(*ex, "x");
    ASSERT_TRUE(cs.has_value());
    ExprCoeffs ref{sym_zero()};
    for (const Expr& t : ex->args()) {
      auto l = sym_coeffs(t, "x");
      ASSERT_TRUE(l.has_value());
      if (l->size() > ref.size()) ref.resize(l->size(), sym_zero());
      for (size_t i = 0; i < l->size(); ++i) ref[i] = sym_canonical_sum({ref[i], (*l)[i]});
    }
    ASSERT_EQ(cs->size(), ref.size());
    for (size_t k = 0; k < ref.size(); ++k)
      EXPECT_TRUE(sym_eq((*cs)[k], ref[k])) << sym_to_str((*cs)[k]) << " vs " << sym_to_str(ref[k]);
  }
  auto wide = sym_expand(symtest::pw(x + X(2) * y + X(3) * z + X(1), 40).e);
  ASSERT_TRUE(wide.ok());
  auto cs = sym_coeffs(*wide, "x");
  ASSERT_TRUE(cs.has_value());
  EXPECT_EQ(cs->size(), 41u);
}

TEST(SymCoeffs, PolyFromExpression) {
  auto ok = sym_poly_coeffs((x * (X(1) - x) + symtest::pw(x, 2)).e, "x");
  ASSERT_EQ(ok.outcome, PolyCoeffs::Outcome::Poly);
  EXPECT_EQ(str(ok.poly.coeffs), "[0, 1]");
  EXPECT_EQ(ok.poly.gen_name(), "x");
  auto zero = sym_poly_coeffs(X(0).e, "x");
  ASSERT_EQ(zero.outcome, PolyCoeffs::Outcome::Poly);
  EXPECT_TRUE(zero.poly.is_zero());
  auto irr = sym_poly_coeffs((symtest::sqrt(2) * x).e, "x");
  EXPECT_EQ(irr.outcome, PolyCoeffs::Outcome::NotRational);
  EXPECT_EQ(str(irr.exprs), "[0, sqrt(2)]");
  EXPECT_EQ(sym_poly_coeffs((x * y).e, "x").outcome, PolyCoeffs::Outcome::NotRational);
  EXPECT_EQ(sym_poly_coeffs(symtest::sin(x).e, "x").outcome, PolyCoeffs::Outcome::NotPolynomial);
  // A polynomial past the degree bound is refused as too large, not as
  // something that is not a polynomial.
  X big = symtest::pw(x + X(1), 512) * symtest::pw(x + X(2), 512) * symtest::pw(x + X(3), 512) *
          symtest::pw(x + X(4), 512) * symtest::pw(x + X(5), 512) * symtest::pw(x + X(6), 512) *
          symtest::pw(x + X(7), 512) * symtest::pw(x + X(8), 512) * symtest::pw(x + X(9), 512);
  EXPECT_EQ(sym_poly_coeffs(big.e, "x").outcome, PolyCoeffs::Outcome::TooLarge);
  EXPECT_FALSE(sym_coeffs(big.e, "x").has_value());
  X wide = symtest::pw(y * symtest::pw(x, 2) + x + X(1), 512);
  EXPECT_EQ(sym_poly_coeffs(wide.e, "x").outcome, PolyCoeffs::Outcome::TooLarge);

  // Any power a polynomial may reach reads back: a Poly of degree 574 (the
  // second derivative of (x^64 - 2)^9) written as an expression, and a power
  // past the degree bound is too large, not something other than a polynomial.
  auto deg574 = sym_poly_coeffs((symtest::pw(x, 574) - X(3) * symtest::pw(x, 513) + X(1)).e, "x");
  ASSERT_EQ(deg574.outcome, PolyCoeffs::Outcome::Poly);
  EXPECT_EQ(deg574.poly.degree(), 574);
  EXPECT_EQ(deg574.poly.coeffs[513], -3);
  EXPECT_EQ(sym_poly_coeffs(symtest::pw(x + X(1), 4096).e, "x").poly.degree(), 4096);
  EXPECT_EQ(sym_poly_coeffs(symtest::pw(x, 4097).e, "x").outcome, PolyCoeffs::Outcome::TooLarge);
  EXPECT_EQ(sym_poly_coeffs(symtest::pw(symtest::pw(x, 2), 2049).e, "x").outcome, PolyCoeffs::Outcome::TooLarge);
}

// ---- Rational functions -----------------------------------------------------

TEST(RationalFunction, NormalForm) {
  struct Case {
    X e;
    const char *num, *den;
  } cases[] = {
      {X(0), "0", "1"},
      {X(3), "3", "1"},
      {symtest::frac(5, 2), "5", "2"},
      {x, "x", "1"},
      {x / X(2), "x", "2"},
      {-x / (x + X(1)), "-x", "x + 1"},
      {(symtest::pw(x, 2) - X(1)) / (x - X(1)), "x + 1", "1"},
      {(x / X(2) + symtest::frac(1, 3)) / x, "3*x + 2", "6*x"},
      {X(1) / (X(1) - x), "-1", "x - 1"},
      {X(1) / (X(2) * x + X(4)), "1", "2*x + 4"},
      {X(1) / (x + X(1)) - X(1) / (x - X(1)), "-2", "x**2 - 1"},
      {symtest::pw(x, 64), "x**64", "1"},
      {symtest::pw(x + X(1), -2) * (x + X(1)), "1", "x + 1"},
  };
  for (const Case& c : cases) {
    auto r = sym_as_rational_function(c.e.e, "x");
    ASSERT_TRUE(r.has_value()) << c.e.str();
    EXPECT_EQ(str(r->num), c.num) << c.e.str();
    EXPECT_EQ(str(r->den), c.den) << c.e.str();
  }
}

TEST(RationalFunction, NotSplit) {
  X cases[] = {symtest::pw(x, 65), symtest::sqrt(x), symtest::sin(x), symtest::pi() * x, x * y,
               symtest::E() + x, X(1) / (symtest::pw(x, 65) + X(1))};
  for (const X& e : cases) EXPECT_FALSE(sym_as_rational_function(e.e, "x").has_value()) << e.str();
}

// X^k + 1 nested `levels` times from x + 1: degree 2^levels for k = 2.
X nested_powers(long k, int levels) {
  X e = x + X(1);
  for (int i = 0; i < levels; ++i) e = symtest::pw(e, X(k)) + X(1);
  return e;
}

// A split that must pass the degree bound is refused from the leading terms
// of the tree, before any polynomial of it is multiplied out: no work is
// counted. A split within the bound is made as before.
TEST(RationalFunction, ADegreePastTheBoundIsRefusedBeforeExpanding) {
  const X past = X(1) / nested_powers(2, 16);  // degree 65536
  const uint64_t before = ko::work_budget().counter;
  EXPECT_FALSE(sym_as_rational_function(past.e, "x").has_value());
  EXPECT_EQ(ko::work_budget().counter, before);
  auto within = sym_as_rational_function((X(1) / nested_powers(2, 3)).e, "x");
  ASSERT_TRUE(within.has_value());
  EXPECT_EQ(within->den.degree(), 8);
}

// The degree an expansion would show, proved from the tree where the
// leading terms do not cancel (sym/leading_term.h); where they might, or a
// coefficient is not rational, nothing is claimed.
TEST(PolyDegree, ProvedFromTheTreeWithoutExpanding) {
  struct Case {
    X e;
    std::optional<uint64_t> degree;
  } cases[] = {
      {nested_powers(64, 2), 4096},
      {symtest::pw(symtest::pw(x + X(32768), X(64)) + X(1), X(64)) - x, 4096},
      {symtest::pw(X(1234567890123L) * x + X(1), X(64)), 64},
      {symtest::pw(x, 513) + x, 513},
      {X(3) * symtest::pw(x - X(1), X(3)) - X(3) * symtest::pw(x, X(3)), std::nullopt},  // the x^3 cancel
      {symtest::pw(x + X(1), X(2)) * symtest::pw(x - X(1), X(2)), 4},
      {symtest::frac(1, 3) * symtest::pw(x, X(7)) + x, 7},
      {symtest::pi() * symtest::pw(x, X(2)), std::nullopt},
      {x * y, std::nullopt},
      {X(1) / x, std::nullopt},
      {X(0), std::nullopt},
      {X(5), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sym_proven_degree(c.e.e, "x"), c.degree) << c.e.str();
}

// Exact polynomial arithmetic is charged by the sizes of its coefficients
// (py/work_exact.h), each row of products before it is formed: within a
// small budget a product of dense polynomials with coefficients of some
// hundred limbs is refused at its first rows, and a power whose squarings
// would take a minute reaches a ceiling of 30 million steps and is refused
// instead of run.
TEST(PolyArith, ProductsAndPowersAreChargedBeforeTheyAreFormed) {
  // (x + 32768)^64 + 1, whose coefficients have up to 15 limbs.
  const Poly inner = poly_add_coeffs(*poly_pow(P({"32768", "1"}), 64), P({"1"}).coeffs);
  const Poly p8 = *poly_pow(inner, 8);
  {
    ko::WorkLimitGuard guard(1000);
    auto r = poly_mul_coeffs(p8, p8.coeffs);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err(), ko::err_work_limit());
  }
  const uint64_t before = ko::work_budget().counter;
  ASSERT_TRUE(poly_mul_coeffs(p8, p8.coeffs).ok());
  EXPECT_GT(ko::work_budget().counter - before, 1000000u);
  const uint64_t at_power = ko::work_budget().counter;
  {
    ko::WorkLimitGuard ceiling(30000000);
    auto r = poly_pow(inner, 64);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err(), ko::err_work_limit());
  }
  // Refused by the charge of the squaring that would pass the ceiling,
  // before it is formed.
  EXPECT_LE(ko::work_budget().counter - at_power, 30000000u + kLastChargeAtMost);
}

// The coefficients in x of (x - y + 1)^n as it stands are sums of products
// of sums, each sharing the subtrees of the others; summing the coefficient
// lists of the terms below compares them node by node, some 2^n nodes. At
// n = 30 that took 77 s while 1 M steps were counted; now the comparisons
// are charged (about 4.6 ns a node) and bounded by the work left, so the
// extraction is refused within the ceiling, and at n = 16 it counts them.
TEST(SymCoeffs, SumsThatCompareDeepIntoTheirTermsAreChargedAndBounded) {
  const X y = symtest::sym("y");
  // The curl of Green's theorem for P = (x + y + 1)^n y, Q = (x - y + 1)^n x.
  auto symmetric = [&](long n) {
    const X u = x - y + X(1), v = x + y + X(1);
    return X(n) * pw(u, X(n - 1)) * x + pw(u, X(n)) - X(n) * pw(v, X(n - 1)) * y - pw(v, X(n));
  };
  const X small = symmetric(16);
  const uint64_t before = ko::work_budget().counter;
  ASSERT_TRUE(sym_coeffs(small.e, "x").has_value());
  EXPECT_GT(ko::work_budget().counter - before, 15000u);
  const X large = symmetric(30);
  const uint64_t at_large = ko::work_budget().counter;
  {
    ko::WorkLimitGuard ceiling(30000000);
    EXPECT_FALSE(sym_coeffs(large.e, "x").has_value());
    EXPECT_TRUE(ceiling.exhausted());
  }
  // Stopped at the ceiling by the charge that passed it, not run on.
  EXPECT_LE(ko::work_budget().counter - at_large, 30000000u + kLastChargeAtMost);
}

}  // namespace
