// Closed-form infinite sums: the summand analysis, the rational-geometric
// core with its exact corrections, the double-precision special values and
// the whole summation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mp/mp_calculus.h"
#include "py/numeric.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sums/exact_series.h"
#include "sums/rational_geometric.h"
#include "sums/sum_special.h"
#include "sums/summand.h"
#include "sums/summation.h"
#include "sym/poly.h"
#include "sym/raw.h"
#include "sym/sym_test_util.h"
#include "sym/values.h"

namespace {

using namespace ko::sums;
using ko::sym::Expr;
using symtest::frac;
using symtest::pw;
using symtest::X;

const X n = symtest::sym("n");

X rat(const mpq_class& q) { return X(ko::sym::sym_rational(q)); }

std::string outcome(const ko::Result<Expr>& r) {
  if (!r.ok()) return "error: " + r.err().msg;
  return ko::sym::sym_to_str(*r);
}

std::string sum_str(const X& summand, int64_t start) { return outcome(sym_summation(summand.e, "n", start)); }

mpq_class qpow(const mpq_class& q, long k) {
  mpq_class out;
  mpz_pow_ui(out.get_num_mpz_t(), q.get_num_mpz_t(), std::labs(k));
  mpz_pow_ui(out.get_den_mpz_t(), q.get_den_mpz_t(), std::labs(k));
  return k < 0 ? mpq_class(1 / out) : out;
}

// The double that the zeta routine gives, as the summation takes it.
mpq_class zeta_exact(double s) {
  auto z = ko::mpmath_zeta(s);
  EXPECT_TRUE(z.ok());
  auto d = ko::py_to_float(*z);
  EXPECT_TRUE(d.ok());
  return *ko::fraction_from_float_repr(*d);
}

// ---- The whole summation ------------------------------------------------------------

TEST(Summation, ClosedForms) {
  struct Case {
    X summand;
    int64_t start;
    const char* want;
  };
  const std::vector<Case> cases = {
      {pw(n, -2), 1, "pi**2/6"},
      {pw(n, -2), 2, "pi**2/6 - 1"},
      {X(1) / (n * (n + 1)), 1, "1"},
      {X(1) / (n * (n + 1)), 99999, "1/99999"},
      // the second pole's offset 100001 is out of reach
      {X(1) / (n * (n + 1)), 100000, "error: summation: a pole too far"},
      {X(0), 1, "0"},
      {pw(-1, n) / n, 1, "-log(2)"},
      {pw(-1, n) / pw(n, 2), 1, "-pi**2/12"},
      {X(1) / pw(n + frac(1, 2), 2), 1, "pi**2/2 - 4"},
      {n * pw(frac(1, 2), n), 1, "2"},
      {pw(frac(1, 3), n), 0, "3/2"},
      {pw(n, -3), 1, "6010284515797971/5000000000000000"},
      {pw(n, frac(-5, 2)), 3, "8235528097714011/50000000000000000"},
      // The tail from the odd index 1: minus half the digamma difference at
      // y = 4/3, as a double, taken exactly.
      {pw(-1, n) / (n + frac(1, 3)), 1, "-49305345520583627/100000000000000000"},
      {pw(n, -2) + pw(frac(1, 2), n), 1, "pi**2/6 + 1"},
      {X(1) / ((n + frac(1, 2)) * (n + 1)), 1, "nan"},
      // no closed form wins over a divergent item
      {pw(2, n) + X(1) / ((n + frac(1, 2)) * (n + 1)), 1, "nan"},
      {X(1) / n, 1, "zoo"},
      {pw(2, n), 0, "zoo"},
      {pw(2, n) / n, 1, "zoo"},
      {pw(-2, n) / n, 1, "zoo"},
      {pw(-1, n), 0, "zoo"},
      {pw(frac(1, 2), n) / n, 0, "zoo"},
      {pw(n, -2), 0, "zoo"},
      {pw(n, -2), -100000, "zoo"},
      {pw(n, frac(-1, 2)), 1, "zoo"},
      {pw(n, frac(-3, 2)), 0, "zoo"},
      {pw(n, -24), 1, "236364091*pi**24/201919571963756521875"},
  };
  for (const Case& c : cases) EXPECT_EQ(sum_str(c.summand, c.start), c.want) << c.summand.str() << " from " << c.start;
}

TEST(Summation, ValuesThatComeFromDoubles) {
  // p-series: the zeta double made exact, then scaled exactly.
  EXPECT_EQ(sum_str(pw(n, frac(-5, 2)), 1), rat(zeta_exact(2.5)).str());
  EXPECT_EQ(sum_str(X(3) * pw(n, frac(-3, 2)), 1), rat(3 * zeta_exact(1.5)).str());
  // (1/2)^n/n is minus the symbolic layer's log(1/2), whatever form it takes.
  X want = -symtest::log(frac(1, 2));
  EXPECT_EQ(sum_str(pw(frac(1, 2), n) / n, 1), want.str());
  // The geometric factor 2^(s) of a start far below 0 is exact.
  mpz_class big = 1;
  big <<= 100001;
  EXPECT_EQ(sum_str(pw(frac(1, 2), n), -100000), rat(mpq_class(big)).str());
}

TEST(Summation, Refusals) {
  struct Case {
    X summand;
    int64_t start;
    const char* reason;
  };
  const X mixed = X(1) / (n * (n + 1)) + pw(n, frac(-3, 2));
  const std::vector<Case> cases = {
      {pw(2, n) * pw(n, frac(-3, 2)), 1, "a term that is not a rational function times a geometric factor"},
      {mixed, 1, "a term that is not a rational function times a geometric factor"},
      {symtest::exp(n), 1, "a term that is not a rational function times a geometric factor"},
      {symtest::pi() * pw(n, frac(-3, 2)), 1, "a term that is not a rational function times a geometric factor"},
      {pw(n, -2), 100001, "a starting index too large"},
      {pw(n, -2), -100001, "a starting index too large"},
      {pw(frac(1, 2), n) / pw(n, 2), 1, "a geometric term over a squared factor (a polylogarithm)"},
      {pw(frac(1, 2), n) / (n + frac(1, 2)), 1, "a pole that is not an integer, under a geometric term"},
      {pw(frac(1, 2), n) / (n + 200000), 1, "a pole that is not an integer, under a geometric term too far"},
      {X(1) / (pw(n, 2) + 1), 1, "a denominator with complex roots"},
      {X(1) / (pw(n, 2) - 2), 1, "a denominator with irrational roots"},
      {X(1) / pw(n + 200000, 2), 1, "a pole too far"},
      {pw(n, -25), 1, "a term of too high a degree"},
      {pw(n, 25) * pw(frac(1, 2), n), 1, "a term of too high a degree"},
      // the corrections 1/w^4 for w below 10^5 pass a million bits
      {pw(n, -4), 100000, "a finite correction too large to hold exactly"},
      // a failure after a divergent item is still a failure
      {pw(2, n) + X(1) / (pw(n, 2) + 1), 1, "a denominator with complex roots"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sum_str(c.summand, c.start), std::string("error: summation: ") + c.reason)
        << c.summand.str() << " from " << c.start;
  // Accepted at the edges of those limits.
  EXPECT_EQ(sum_str(pw(n, 24) * pw(frac(1, 2), n), 1).rfind("error", 0), std::string::npos);
  EXPECT_EQ(sum_str(X(1) / pw(n + 99999, 2), 1).rfind("error", 0), std::string::npos);

}

// The by-name call summation(term, (n, start, oo)) reaches the engine.
TEST(Summation, ByName) {
  const ko::PyObj oo = ko::PyObj::flt(std::numeric_limits<double>::infinity());
  auto call = [&](const X& term, ko::PyObj start) {
    ko::PyObj limits = ko::py_tuple_new({ko::sym::value_from_sym(n.e), std::move(start), oo});
    std::vector<ko::PyObj> args = {ko::sym::value_from_sym(term.e), limits};
    ko::PyResult r = ko::call_sympy("summation", args);
    if (!r.ok()) return "error: " + r.err().msg;
    return ko::py_str(*r);
  };
  EXPECT_EQ(call(pw(n, -2), ko::PyObj::integer(2)), "pi**2/6 - 1");
  EXPECT_EQ(call(X(1) / n, ko::PyObj::integer(1)), "zoo");
  EXPECT_EQ(call(pw(n, -2), ko::PyObj::integer(100001)), "error: summation: a starting index too large");
  std::vector<ko::PyObj> no_limits = {ko::sym::value_from_sym(n.e)};
  ko::PyResult missing = ko::call_sympy("summation", no_limits);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.err(), ko::PyErr::type("summation() missing its limits"));
}

// The sum from s minus the sum from 1 is exactly minus the terms 1 .. s - 1
// (or plus the terms s .. 0 for s < 1): the zeta, log and tail parts cancel
// and only the exact corrections remain, each checked against a plain loop.
TEST(Summation, CorrectionsMatchTheTermsBeforeTheStart) {
  struct Case {
    X summand;
    std::function<mpq_class(long)> term;
    std::vector<int64_t> starts;
  };
  const mpq_class half(1, 2), third(1, 3);
  const std::vector<Case> cases = {
      {pw(n, -2), [](long k) { return mpq_class(1, k * k); }, {2, 300}},
      {pw(-1, n) / n, [](long k) { return mpq_class(k % 2 ? -1 : 1, k); }, {301}},
      {pw(-1, n) / pw(n, 3), [](long k) { return mpq_class(k % 2 ? -1 : 1, k * k * k); }, {200}},
      {X(1) / (n * (n + 1)), [](long k) { return mpq_class(1, k * (k + 1)); }, {500}},
      {X(1) / (n * (n + 7)), [](long k) { return mpq_class(1, k * (k + 7)); }, {90}},
      {pw(-1, n) / pw(n + 5, 2), [](long k) { return mpq_class(k % 2 ? -1 : 1, (k + 5) * (k + 5)); }, {-3, 77}},
      {X(1) / ((n + 5) * (n + 6)), [](long k) { return mpq_class(1, (k + 5) * (k + 6)); }, {-4, 64}},
      {pw(frac(1, 2), n) / n, [](long k) { return mpq_class(qpow(mpq_class(1, 2), k) / k); }, {333}},
      {pw(frac(-2, 3), n) / (n + 3), [](long k) { return mpq_class(qpow(mpq_class(-2, 3), k) / (k + 3)); },
       {150, -2}},
      {pw(n, 2) * pw(frac(1, 3), n), [](long k) { return mpq_class(k * k * qpow(mpq_class(1, 3), k)); },
       {50, -40}},
      // a pole at 1/3: from 1 and from a start below the pole the tail
      // begins at the same offset 2/3 with the same parity, so the digamma
      // and Hurwitz parts cancel and the terms below the pole remain
      {pw(-1, n) / (n - frac(1, 3)),
       [third](long k) { return mpq_class((k % 2 ? -1 : 1) / (k - third)); },
       {-6}},
      {pw(-1, n) / pw(n - frac(1, 3), 2),
       [third](long k) {
         mpq_class d = k - third;
         return mpq_class((k % 2 ? -1 : 1) / (d * d));
       },
       {-5}},
      {X(1) / pw(n - frac(1, 3), 2),
       [third](long k) {
         mpq_class d = k - third;
         return mpq_class(1 / (d * d));
       },
       {-7}},
      // poles at -1/2: from -300 the terms below the pole come first
      {X(1) / pw(n + frac(1, 2), 2),
       [half](long k) {
         mpq_class d = k + half;
         return mpq_class(1 / (d * d));
       },
       {120, -300}},
      {X(1) / (pw(n + frac(1, 2), 2) * pw(n + frac(5, 2), 3)),
       [half](long k) {
         mpq_class a = k + half, b = k + 5 * half;
         return mpq_class(1 / (a * a * b * b * b));
       },
       {40, -30}},
  };
  for (const Case& c : cases) {
    auto from_one = sym_summation(c.summand.e, "n", 1);
    ASSERT_TRUE(from_one.ok()) << c.summand.str();
    for (int64_t s : c.starts) {
      auto from_s = sym_summation(c.summand.e, "n", s);
      ASSERT_TRUE(from_s.ok()) << c.summand.str() << " from " << s;
      mpq_class want = 0;
      for (long k = 1; k < s; ++k) want -= c.term(k);
      for (long k = s; k < 1; ++k) want += c.term(k);
      Expr diff = ko::sym::sym_sub(*from_s, *from_one);
      EXPECT_EQ(ko::sym::sym_to_str(diff), rat(want).str()) << c.summand.str() << " from " << s;
    }
  }
}

TEST(Summation, StartsFarOutAreExactAndQuick) {
  const uint64_t steps0 = ko::work_budget().counter;
  auto at = sym_summation(pw(n, -2).e, "n", 100000);
  auto before = sym_summation(pw(n, -2).e, "n", 99999);
  auto alt = sym_summation((pw(-1, n) / pw(n, 2)).e, "n", 100000);
  auto geo = sym_summation((pw(frac(1, 2), n) / n).e, "n", 100000);
  auto tele = sym_summation((X(1) / (n * (n + 99999))).e, "n", 1);
  const uint64_t steps = ko::work_budget().counter - steps0;
  ASSERT_TRUE(at.ok() && before.ok() && alt.ok() && geo.ok() && tele.ok());
  // One term apart: the difference is the term at 99999.
  Expr diff = ko::sym::sym_sub(*before, *at);
  EXPECT_EQ(ko::sym::sym_to_str(diff), "1/9999800001");
  // Term by term these corrections take seconds (the geometric one over ten,
  // each step a gcd of long numbers); the balanced sums count some 16 M
  // steps in all, within a ceiling's.
  EXPECT_LE(steps, 30'000'000u);
}

// ---- Summand analysis ---------------------------------------------------------------

std::string items_str(const ko::Result<std::vector<SumTerm>>& r) {
  if (!r.ok()) return "error: " + r.err().msg;
  std::string out;
  for (const SumTerm& t : *r) out += (out.empty() ? "" : "; ") + t.ratio.get_str() + ": " + ko::sym::sym_to_str(t.rest);
  return out;
}

TEST(SummandAnalysis, ItemsByRatio) {
  struct Case {
    X summand;
    std::string want;
  };
  const std::vector<Case> cases = {
      {pw(2, n) * pw(n, -2), "2: n**(-2)"},
      {X(3) * pw(2, n + 1), "2: 6"},
      {pw(2, n) / n + pw(2, n) / pw(n, 2), "2: 1/n + n**(-2)"},
      {pw(frac(1, 2), n), "1/2: 1"},
      {pw(4, -n), "1/4: 1"},
      {pw(2, X(2) * n - 1), "4: 1/2"},
      {pw(2, X(64) * n), "18446744073709551616: 1"},
      {pw(2, n + 4096), "2: " + std::string(rat(qpow(2, 4096)).str())},
      {symtest::exp(n), "1: exp(n)"},
      {symtest::sin(n) * pw(3, n), "3: sin(n)"},
  };
  for (const Case& c : cases) EXPECT_EQ(items_str(summation_terms(c.summand.e, "n")), c.want) << c.summand.str();

  // One item per ratio, in the order of the sum's operands.
  const X three = pw(2, n) + pw(3, n) + pw(n, -2);
  auto items = summation_terms(three.e, "n");
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto one = summation_terms(three.e.args()[i], "n");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ((*items)[i].ratio, (*one)[0].ratio);
  }
}

TEST(SummandAnalysis, Refusals) {
  struct Case {
    X summand;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {pw(2, n / 2), "a power of the index whose exponent is not a n + c with integers a, c"},
      {pw(2, pw(n, 2)), "a power of the index whose exponent is not a n + c with integers a, c"},
      {pw(2, n * symtest::sym("k")), "a power of the index whose exponent is not a n + c with integers a, c"},
      {pw(n, n), "a power of the index with a base that is not rational"},
      {pw(symtest::pi(), n), "a power of the index with a base that is not rational"},
      {pw(0, n), "a power of the index with this base"},
      {pw(rat(qpow(3, 162)), n), "a power of the index with this base"},
      {pw(2, X(65) * n), "an exponent coefficient too large"},
      {pw(2, n + 4097), "an exponent coefficient too large"},
      {pw(2, n - 4097), "an exponent coefficient too large"},
      // the item's ratio would pass 16384 bits, its constant 4,000,000 bits
      {pw(rat(qpow(3, 160)), X(64) * n) * pw(rat(qpow(5, 108)), X(64) * n), "a power too large to hold exactly"},
      {pw(rat(qpow(3, 160)), n + 4096) * pw(rat(qpow(5, 108)), n + 4096) * pw(rat(qpow(7, 90)), n + 4096) *
           pw(rat(qpow(11, 73)), n + 4096),
       "a power too large to hold exactly"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(items_str(summation_terms(c.summand.e, "n")), std::string("error: summation: ") + c.reason)
        << c.summand.str();

  std::vector<Expr> ops;
  for (long i = 1; i <= 65; ++i) ops.push_back(pw(n, X(-i)).e);
  Expr many = ko::sym::sym_canonical_sum(ops);
  EXPECT_EQ(items_str(summation_terms(many, "n")), "error: summation: too many terms");
  ops.pop_back();
  EXPECT_TRUE(summation_terms(ko::sym::sym_canonical_sum(ops), "n").ok());
}

TEST(SummandAnalysis, NestedIntegerPowersOfAGeometricFactor) {
  using ko::sym::detail::make_pow;
  Expr f = pw(2, n).e;
  Expr nested = make_pow(f, ko::sym::sym_integer(3L));
  auto a = analyse_factor(nested, "n", 0);
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->geometric);
  EXPECT_EQ(a->ratio, 8);
  EXPECT_EQ(a->constant, 1);
  // Eight levels of nesting are looked into, the ninth is not.
  Expr deep = f;
  for (int i = 0; i < 8; ++i) deep = make_pow(deep, ko::sym::sym_integer(-1L));
  auto eight = analyse_factor(deep, "n", 0);
  ASSERT_TRUE(eight.ok());
  EXPECT_TRUE(eight->geometric);
  EXPECT_EQ(eight->ratio, 2);
  deep = make_pow(deep, ko::sym::sym_integer(-1L));
  auto nine = analyse_factor(deep, "n", 0);
  ASSERT_TRUE(nine.ok());
  EXPECT_FALSE(nine->geometric);
  // A power beyond 64 is not looked into.
  auto big = analyse_factor(make_pow(f, ko::sym::sym_integer(65L)), "n", 0);
  ASSERT_TRUE(big.ok());
  EXPECT_FALSE(big->geometric);
}

TEST(SummandAnalysis, ExactPowers) {
  auto msg = [](const ko::Result<mpq_class>& r) { return r.ok() ? r->get_str() : r.err().msg; };
  EXPECT_EQ(msg(ratio_pow_i64(0, 0)), "1");
  EXPECT_EQ(msg(ratio_pow_i64(0, 5)), "0");
  EXPECT_EQ(msg(ratio_pow_i64(0, -1)), "summation: zero to a negative power");
  EXPECT_EQ(msg(ratio_pow_i64(mpq_class(2, 3), -2)), "9/4");
  EXPECT_EQ(msg(ratio_pow_i64(mpq_class(-2, 3), 3)), "-8/27");
  EXPECT_EQ(msg(ratio_pow_i64(mpq_class(-2, 3), -3)), "-27/8");
  // size(2) is 3 bits (2 for the numerator, 1 for the denominator)
  EXPECT_TRUE(ratio_pow_i64(2, 1333333).ok());
  EXPECT_EQ(msg(ratio_pow_i64(2, 1333334)), "summation: a power too large to hold exactly");
  EXPECT_EQ(msg(ratio_pow_i64(2, INT64_MIN)), "summation: a power too large to hold exactly");
  EXPECT_EQ(msg(ratio_pow_i64(1, INT64_MIN)), "summation: a power too large to hold exactly");
  EXPECT_EQ(rational_size(mpq_class(0)), 1u);
  EXPECT_EQ(rational_size(mpq_class(-5, 8)), 7u);
  EXPECT_TRUE(all_integer_coeffs({}));
  EXPECT_FALSE(all_integer_coeffs(std::vector<mpq_class>{mpq_class(1), mpq_class(1, 2)}));
}

// ---- The rational-geometric core ----------------------------------------------------

ko::sym::Poly P(std::vector<mpq_class> cs) { return ko::sym::poly_from_coeffs(ko::sym::poly_gen("n"), std::move(cs)); }
// (n - r1)(n - r2)...
ko::sym::Poly roots_poly(const std::vector<mpq_class>& roots) {
  ko::sym::Poly p = P({1});
  for (const mpq_class& r : roots) p = *ko::sym::poly_mul_coeffs(p, std::vector<mpq_class>{-r, 1});
  return p;
}

std::string acc_str(const SumAccumulator& acc) {
  std::string out = "c=" + acc.constant.get_str();
  for (const auto& [k, q] : acc.pi_terms) out += " pi^" + std::to_string(k) + "*" + q.get_str();
  for (const auto& [c, x] : acc.log_terms) out += " log(" + x.get_str() + ")*" + c.get_str();
  return out;
}

std::string core(const mpq_class& r, const ko::sym::Poly& num, const ko::sym::Poly& den, int64_t s) {
  SumAccumulator acc;
  auto st = sum_rational_geometric(acc, r, num, den, s);
  if (!st.ok()) return "error: " + st.err().msg;
  switch (*st) {
    case SumStatus::Diverges:
      return "diverges";
    case SumStatus::NoClosedForm:
      return "no closed form";
    case SumStatus::Added:
      break;
  }
  return acc_str(acc);
}

TEST(RationalGeometric, AccumulatedParts) {
  const ko::sym::Poly one = P({1});
  const mpq_class h(1, 2);
  struct Case {
    mpq_class r;
    ko::sym::Poly num, den;
    int64_t s;
    std::string want;
  };
  const std::vector<Case> cases = {
      {1, one, roots_poly({0, 0}), 1, "c=0 pi^2*1/6"},
      {1, one, roots_poly({0, 0}), 2, "c=-1 pi^2*1/6"},
      {1, one, roots_poly({0, -1}), 1, "c=1"},
      {1, one, roots_poly({0, 0, 0}), 1, "c=6010284515797971/5000000000000000"},
      {1, one, roots_poly({-h, -h}), 1, "c=-4 pi^2*1/2"},
      {-1, one, roots_poly({0}), 1, "c=0 log(2)*-1"},
      {-1, one, roots_poly({0, 0}), 1, "c=0 pi^2*-1/12"},
      // (-1)^n/(n + 1) from 1 is log(2) - 1
      {-1, one, roots_poly({-1}), 1, "c=-1 log(2)*1"},
      {h, one, roots_poly({0}), 1, "c=0 log(1/2)*-1"},
      {h, P({0, 1}), one, 1, "c=2"},
      {1, one, roots_poly({0}), 1, "diverges"},
      {1, one, roots_poly({0, 0}), 0, "diverges"},
      {2, one, one, 1, "diverges"},
      {-2, one, roots_poly({0}), 1, "diverges"},
      {-1, one, one, 0, "diverges"},
      {1, P({0, 1}), roots_poly({-1, -2, -3}), 1, "c=1/4"},
      {1, P({0, 0, 1}), roots_poly({-1, -2, -3}), 1, "diverges"},
      {h, one, roots_poly({0}), 0, "diverges"},
      {1, one, roots_poly({-h, -1}), 1, "no closed form"},
      {1, P({}), one, 1, "c=0"},
      {h, one, roots_poly({0, 0}), 1, "error: summation: a geometric term over a squared factor (a polylogarithm)"},
      {h, one, roots_poly({-h}), 1, "error: summation: a pole that is not an integer, under a geometric term"},
      {1, one, P({1, 0, 1}), 1, "error: summation: a denominator with complex roots"},
      {1, one, P({-2, 0, 1}), 1, "error: summation: a denominator with irrational roots"},
      {1, one, roots_poly({-200000, -200000}), 1, "error: summation: a pole too far"},
      {1, one, roots_poly({mpq_class(-399999, 2), mpq_class(-399999, 2)}), 1, "error: summation: a pole too far"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core(c.r, c.num, c.den, c.s), c.want) << c.r << " num " << c.num.coeffs.size() << " den "
                                                    << c.den.coeffs.size() << " from " << c.s;
}

TEST(RationalGeometric, DigammaAndHurwitzTails) {
  // (-1)^n/(n + 1/3) from 1: the tail starts at the odd index 1.
  const double y = ratio_approx_f64(mpq_class(4, 3));
  const double t = -(digamma_f64((y + 1) * 0.5) - digamma_f64(y * 0.5)) * 0.5;
  EXPECT_EQ(core(-1, P({1}), roots_poly({mpq_class(-1, 3)}), 1), "c=" + ko::fraction_from_float_repr(t)->get_str());
  EXPECT_EQ(t, -0.49305345520583627);
  // 1/(n + 1/3)^2 from 1 takes the Hurwitz value at 4/3.
  const double h = hurwitz_zeta_f64(2, ratio_approx_f64(mpq_class(4, 3)));
  EXPECT_EQ(core(1, P({1}), roots_poly({mpq_class(-1, 3), mpq_class(-1, 3)}), 1),
            "c=" + ko::fraction_from_float_repr(h)->get_str());
  // (-1)^n/(n + 1/3)^2 from -5: five terms below the pole, then the tail
  // from the index 0 (even) at y = 1/3.
  SumAccumulator acc;
  auto st = sum_rational_geometric(acc, -1, P({1}), roots_poly({mpq_class(-1, 3), mpq_class(-1, 3)}), -5);
  ASSERT_TRUE(st.ok());
  mpq_class want = 0;
  for (long k = -5; k < 0; ++k) {
    mpq_class d = k + mpq_class(1, 3);
    want += mpq_class((k % 2 ? -1 : 1) / (d * d));
  }
  const double y0 = ratio_approx_f64(mpq_class(1, 3));
  const double tail = std::pow(2, -2) * (hurwitz_zeta_f64(2, y0 * 0.5) - hurwitz_zeta_f64(2, (y0 + 1) * 0.5));
  want += *ko::fraction_from_float_repr(tail);
  EXPECT_EQ(acc.constant, want);
}

TEST(RationalGeometric, PartialFractions) {
  // (3n + 5)/((n - 1)^2 (n + 2)) = -1/9/(n + 2) + 1/9/(n - 1) + 8/3/(n - 1)^2,
  // the simple factor first, as the square-free list orders them.
  auto pf = partial_fractions(P({5, 3}), roots_poly({1, 1, -2}));
  ASSERT_TRUE(pf.ok());
  EXPECT_TRUE(pf->polynomial.is_zero());
  ASSERT_EQ(pf->poles.size(), 2u);
  EXPECT_EQ(pf->poles[0].location, -2);
  EXPECT_EQ(pf->poles[0].coefficients, (std::vector<mpq_class>{mpq_class(-1, 9)}));
  EXPECT_EQ(pf->poles[1].location, 1);
  EXPECT_EQ(pf->poles[1].coefficients, (std::vector<mpq_class>{mpq_class(1, 9), mpq_class(8, 3)}));
  // n^3/(n^2 - 1) = n + (1/2)/(n + 1) + (1/2)/(n - 1), poles ascending
  auto pf2 = partial_fractions(P({0, 0, 0, 1}), roots_poly({1, -1}));
  ASSERT_TRUE(pf2.ok());
  EXPECT_EQ(pf2->polynomial.coeffs, (std::vector<mpq_class>{0, 1}));
  ASSERT_EQ(pf2->poles.size(), 2u);
  EXPECT_EQ(pf2->poles[0].location, -1);
  EXPECT_EQ(pf2->poles[1].location, 1);
  EXPECT_EQ(pf2->poles[0].coefficients[0], mpq_class(1, 2));
  EXPECT_EQ(pf2->poles[1].coefficients[0], mpq_class(1, 2));
}

TEST(RationalGeometric, Helpers) {
  auto msg = [](const ko::Result<int64_t>& r) { return r.ok() ? std::to_string(*r) : r.err().msg; };
  EXPECT_EQ(msg(small_integer_or_fail(100000, "a pole")), "100000");
  EXPECT_EQ(msg(small_integer_or_fail(-100000, "a pole")), "-100000");
  EXPECT_EQ(msg(small_integer_or_fail(100001, "a pole")), "summation: a pole too far");
  EXPECT_EQ(msg(small_integer_or_fail(mpq_class(1, 2), "a pole")), "summation: a pole");
  EXPECT_EQ(*poly_shift(std::vector<mpq_class>{0, 0, 1}, 3), (std::vector<mpq_class>{9, 6, 1}));
  EXPECT_TRUE(poly_shift(std::vector<mpq_class>{}, 3)->empty());
  EXPECT_EQ(*poly_values_on_range(std::vector<mpq_class>{1, 0, 1}, -1, 2), (std::vector<mpq_class>{2, 1, 2, 5}));
  EXPECT_TRUE(poly_values_on_range(std::vector<mpq_class>{1}, 2, 1)->empty());
  EXPECT_EQ(forward_differences({2, 1, 2, 5}), (std::vector<mpq_class>{-1, 1, 3}));
  // Sizes of exact powers: bits(3^k) + bits(7^k) first passes 4,000,000 at
  // k = 910681; (1/2)^k has k + 2 bits.
  EXPECT_EQ(first_oversized_power(mpq_class(-3, 7), 10000000), 910681);
  EXPECT_EQ(first_oversized_power(mpq_class(1, 2), 10000000), 3999999);
  EXPECT_EQ(first_oversized_power(mpq_class(255, 256), 10000000), 250089);
  EXPECT_EQ(first_oversized_power(mpq_class(255, 256), 250089), 250089);
  EXPECT_EQ(first_oversized_power(mpq_class(255, 256), 250088), 250089);
  EXPECT_EQ(first_oversized_power(mpq_class(1, 2), 100), 101);
  EXPECT_EQ(ratio_floor(mpq_class(-7, 2)), -4);
  EXPECT_EQ(ratio_floor(mpq_class(7, 2)), 3);

  SumAccumulator acc;
  acc_add_log(acc, 2, 1);
  acc_add_log(acc, mpq_class(1, 2), 3);
  acc_add_log(acc, 2, mpq_class(-1, 2));
  ASSERT_TRUE(acc_add_zeta(acc, 4, 90).ok());
  ASSERT_TRUE(acc_add_zeta(acc, 2, 6).ok());
  ASSERT_TRUE(acc_add_zeta(acc, 4, 90).ok());
  EXPECT_EQ(acc_str(acc), "c=0 pi^4*2 pi^2*1 log(2)*1/2 log(1/2)*3");
  acc.constant = qpow(2, 999998);  // 999,999 bits and 1 for the denominator
  EXPECT_TRUE(check_constant_size(acc).ok());
  acc.constant *= 2;
  EXPECT_EQ(check_constant_size(acc).err().msg, "summation: a finite correction too large to hold exactly");
}

// ---- Exact series ---------------------------------------------------------------------

TEST(ExactSeries, MatchesATermByTermLoop) {
  const SeriesTermFn recip_sq = [](int64_t t) { return SeriesTerm{(t % 3) - 1, mpz_class((t + 1) * (t + 1))}; };
  const SeriesTermFn recip = [](int64_t t) { return SeriesTerm{1, mpz_class(t + 1)}; };
  const mpq_class ratio(-2, 3);
  for (int64_t count : {0, 1, 15, 16, 17, 1000}) {
    mpq_class plain = mpq_class(5, 7), geo = plain, want_plain = plain, want_geo = plain;
    ASSERT_TRUE(add_exact_series(plain, mpq_class(-3, 2), count, recip_sq, nullptr, kUnboundedSize, "x").ok());
    ASSERT_TRUE(add_exact_series(geo, mpq_class(1, 4), count, recip, &ratio, kUnboundedSize, "x").ok());
    mpq_class p = 1;
    for (int64_t t = 0; t < count; ++t) {
      SeriesTerm a = recip_sq(t);
      want_plain += mpq_class(-3, 2) * mpq_class(a.p, a.q);
      want_geo += mpq_class(1, 4) * p / (t + 1);
      p *= ratio;
    }
    want_plain.canonicalize();
    EXPECT_EQ(plain, want_plain) << count;
    EXPECT_EQ(geo, want_geo) << count;
  }
}

TEST(ExactSeries, RefusesARunningConstantTooLarge) {
  const SeriesTermFn recip = [](int64_t t) { return SeriesTerm{1, mpz_class(t + 1)}; };
  mpq_class c = 0;
  auto st = add_exact_series(c, 1, 100000, recip, nullptr, 1000, "a finite correction too large to hold exactly");
  EXPECT_EQ(st.err().msg, "summation: a finite correction too large to hold exactly");
  // It stopped soon after the bound was passed, not at the end.
  EXPECT_LT(rational_size(c), 4000u);
  mpq_class ok = 0;
  EXPECT_TRUE(add_exact_series(ok, 1, 100, recip, nullptr, 1000, "x").ok());
}

// ---- Special values in doubles ------------------------------------------------------

TEST(SumSpecial, RationalsAndDoubles) {
  EXPECT_EQ(ratio_approx_f64(mpq_class(1, 3)), 0.3333333333333333);
  EXPECT_EQ(ratio_approx_f64(mpq_class(-5, 2)), -2.5);
  mpz_class p1100 = 1;
  p1100 <<= 1100;
  EXPECT_EQ(ratio_approx_f64(mpq_class(p1100, 3)), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(ratio_approx_f64(mpq_class(p1100, p1100 + 1))));
  // each part rounded on its own: 2^53 + 1 rounds to 2^53 (ties to even)
  mpz_class odd = 1;
  odd <<= 53;
  odd += 1;
  EXPECT_EQ(ratio_approx_f64(mpq_class(odd, 3)), 9007199254740992.0 / 3);

  auto ex = [](double x) { auto r = exact_from_f64(x); return r.ok() ? r->get_str() : r.err().msg; };
  EXPECT_EQ(ex(0.1), "1/10");
  EXPECT_EQ(ex(2.5), "5/2");
  EXPECT_EQ(ex(1e-5), "1/100000");
  EXPECT_EQ(ex(-0.0), "0");
  EXPECT_EQ(ex(std::numeric_limits<double>::infinity()), "summation: a value that is not finite");
  EXPECT_EQ(ex(std::nan("")), "summation: a value that is not finite");
}

TEST(SumSpecial, BernoulliNumbers) {
  auto str = [](const std::vector<mpq_class>& v) {
    std::string out;
    for (const mpq_class& q : v) out += (out.empty() ? "" : " ") + q.get_str();
    return out;
  };
  EXPECT_EQ(str(bernoulli_numbers(4)), "1 -1/2 1/6 0 -1/30");
  EXPECT_EQ(str(bernoulli_numbers(0)), "1");
  EXPECT_EQ(bernoulli_numbers(12)[12], mpq_class(-691, 2730));
  EXPECT_EQ(bernoulli_numbers(24)[24], mpq_class(-236364091, 2730));
  const std::array<double, 6> want = {0.08333333333333333,   -0.001388888888888889, 3.306878306878307e-05,
                                      -8.267195767195768e-07, 2.08767569878681e-08,  -5.284190138687493e-10};
  EXPECT_EQ(bernoulli_em_coeffs(), want);
}

TEST(SumSpecial, DigammaAndHurwitzZeta) {
  // The doubles of the stated evaluation order, and close to the true values.
  struct Case {
    double got, want, truth;
  };
  const std::vector<Case> cases = {
      {digamma_f64(1), -0.5772156649015332, -0.5772156649015329},
      {digamma_f64(0.5), -1.9635100260214227, -1.9635100260214235},
      {digamma_f64(25), 3.1987425128519735, 3.1987425128519733},
      {hurwitz_zeta_f64(2, 1), 1.6449340668482266, 1.6449340668482264},
      {hurwitz_zeta_f64(2, 0.5), 4.934802200544679, 4.934802200544679},
      {hurwitz_zeta_f64(3, 2.5), 0.11810202582086367, 0.11810202582086362},
  };
  EXPECT_TRUE(std::isnan(digamma_f64(-1e300)));
  EXPECT_TRUE(std::isnan(digamma_f64(0)));
  EXPECT_TRUE(std::isnan(hurwitz_zeta_f64(2, -1e300)));
  EXPECT_TRUE(std::isnan(hurwitz_zeta_f64(1, 2)));
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want);
    EXPECT_NEAR(c.got, c.truth, 4e-15 * std::fabs(c.truth));
  }
}

}  // namespace
