// Equality, ordering, the < and <= operators, and sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "py/ops.h"
#include "py/work_budget.h"
#include "py_test_util.h"

using namespace kt;
using ko::Ordering;

namespace {

const double kNan = std::nan("");
const double kInf = INFINITY;

struct EqCase {
  const char* name;
  PyObj a, b;
  bool equal;
};

TEST(Compare, EqualityAcrossKinds) {
  EqCase cases[] = {
      {"True == 1", B(true), I(1), true},
      {"1 == 1.0", I(1), F(1.0), true},
      {"-0.0 == 0", F(-0.0), I(0), true},
      // Int against Float goes through doubles, so 2**53 + 1 rounds first.
      {"2**53+1 == 2.0**53", Pow2(53, 1), F(9007199254740992.0), true},
      {"2**63-1 == 2.0**63", I(INT64_MAX), F(9223372036854775808.0), true},
      // A BigInt is compared exactly.
      {"2**64 == 2.0**64", Pow2(64), F(18446744073709551616.0), true},
      {"2**64+1 == 2.0**64", Pow2(64, 1), F(18446744073709551616.0), false},
      {"2**64 == 2**64", Pow2(64), Pow2(64), true},
      {"2**64 == -2**64", Pow2(64), ko::py_neg(Pow2(64)).value(), false},
      {"2**64 == inf", Pow2(64), F(kInf), false},
      {"Fraction(1,2) == 0.5", Q(1, 2), F(0.5), true},
      {"Fraction(1,3) == 1/3", Q(1, 3), F(1.0 / 3.0), false},
      {"Fraction(2,1) == 2", Q(2, 1), I(2), true},
      {"Fraction(2**64,1) == 2**64", Q(mpz_class(1) << 64, 1), Pow2(64), true},
      {"Fraction(1,2) == 'a'", Q(1, 2), S("a"), false},
      {"Fraction(1,2) == nan", Q(1, 2), F(kNan), false},
      {"nan == nan", F(kNan), F(kNan), false},
      {"complex(1,0) == 1", C(1, 0), I(1), true},
      {"complex(1,0) == Fraction(1,1)", C(1, 0), Q(1, 1), true},
      {"complex(1,1) == 1", C(1, 1), I(1), false},
      {"complex(inf,0) == 10**400", C(kInf, 0), Big(("1" + std::string(400, '0')).c_str()), false},
      {"complex(1,0) == '1'", C(1, 0), S("1"), false},
      {"[1, 2] == (1, 2)", L({I(1), I(2)}), T({I(1), I(2)}), false},
      {"[1, 2] == [1.0, 2.0]", L({I(1), I(2)}), L({F(1.0), F(2.0)}), true},
      {"[1, 2] == [1, 2, 3]", L({I(1), I(2)}), L({I(1), I(2), I(3)}), false},
      {"[nan] == [nan]", L({F(kNan)}), L({F(kNan)}), false},
      {"((1, [2]),) == ((1, [2.0]),)", T({T({I(1), L({I(2)})})}), T({T({I(1), L({F(2.0)})})}), true},
      {"dict order ignored", D({{I(1), I(2)}, {I(3), I(4)}}), D({{I(3), I(4)}, {I(1), I(2)}}), true},
      {"dict values differ", D({{I(1), I(2)}}), D({{I(1), I(3)}}), false},
      {"dict keys by ==", D({{I(1), S("x")}}), D({{F(1.0), S("x")}}), true},
      {"{1, 2} == {2, 1}", Set({I(1), I(2)}), Set({I(2), I(1)}), true},
      {"{1, 2} == {1, 3}", Set({I(1), I(2)}), Set({I(1), I(3)}), false},
      {"{1} == {1, 2}", Set({I(1)}), Set({I(1), I(2)}), false},
      {"None == 0", None(), I(0), false},
      {"None == None", None(), None(), true},
      {"'a' == 'a'", S("a"), S("a"), true},
      {"'a' == ['a']", S("a"), L({S("a")}), false},
      {"'1' == 1", S("1"), I(1), false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ko::py_eq(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(ko::py_eq(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
}

struct CmpCase {
  const char* name;
  PyObj a, b;
  std::optional<Ordering> order;  // nothing when an error is expected
  std::optional<PyErr> err;
};

CmpCase ordered(const char* n, PyObj a, PyObj b, Ordering o) { return {n, std::move(a), std::move(b), o, {}}; }
CmpCase fails(const char* n, PyObj a, PyObj b, PyErr e) { return {n, std::move(a), std::move(b), {}, std::move(e)}; }

TEST(Compare, OrderingAcrossKinds) {
  CmpCase cases[] = {
      ordered("True < 2", B(true), I(2), Ordering::Less),
      ordered("-1 > -2", I(-1), I(-2), Ordering::Greater),
      ordered("1 == 1.0", I(1), F(1.0), Ordering::Equal),
      ordered("-inf < INT64_MIN", F(-kInf), I(INT64_MIN), Ordering::Less),
      ordered("2**64 < 2**64+1", Pow2(64), Pow2(64, 1), Ordering::Less),
      ordered("2**64 == 2.0**64", Pow2(64), F(18446744073709551616.0), Ordering::Equal),
      ordered("2**64+1 > 2.0**64", Pow2(64, 1), F(18446744073709551616.0), Ordering::Greater),
      ordered("2.0**64 < 2**64+1", F(18446744073709551616.0), Pow2(64, 1), Ordering::Less),
      ordered("-2**64 < 1", ko::py_neg(Pow2(64)).value(), I(1), Ordering::Less),
      ordered("Fraction(1,3) > 0.3333333333333333", Q(1, 3), F(1.0 / 3.0), Ordering::Greater),
      ordered("Fraction(1,3) < inf", Q(1, 3), F(kInf), Ordering::Less),
      ordered("-inf < Fraction(1,3)", F(-kInf), Q(1, 3), Ordering::Less),
      ordered("Fraction(7,2) > 3", Q(7, 2), I(3), Ordering::Greater),
      ordered("Fraction(2**65,1) > 2**64", Q(mpz_class(1) << 65, 1), Pow2(64), Ordering::Greater),
      ordered("Fraction(1,2) == 0.5", Q(1, 2), F(0.5), Ordering::Equal),
      ordered("'B' < 'a' (bytes)", S("B"), S("a"), Ordering::Less),
      ordered("'a' < 'ab'", S("a"), S("ab"), Ordering::Less),
      ordered("'\xc3\xa9' > 'z' (UTF-8 bytes)", S("\xc3\xa9"), S("z"), Ordering::Greater),
      ordered("[1, 2] < [1, 2, 0]", L({I(1), I(2)}), L({I(1), I(2), I(0)}), Ordering::Less),
      ordered("(1, 3) > (1, 2.5)", T({I(1), I(3)}), T({I(1), F(2.5)}), Ordering::Greater),
      ordered("[1, 'a'] == [1.0, 'a']", L({I(1), S("a")}), L({F(1.0), S("a")}), Ordering::Equal),
      fails("(1,) vs [1]", T({I(1)}), L({I(1)}), TypeErr("'<' not supported")),
      fails("1 vs 'a'", I(1), S("a"), TypeErr("'<' not supported")),
      fails("None vs None", None(), None(), TypeErr("'<' not supported")),
      fails("complex vs complex", C(1, 0), C(2, 0), TypeErr("'<' not supported")),
      fails("{1} vs {2}", Set({I(1)}), Set({I(2)}), TypeErr("'<' not supported")),
      fails("Fraction(1,2) vs 'a'", Q(1, 2), S("a"), TypeErr("unsupported operand for <")),
      fails("2**64 vs complex(1,0)", Pow2(64), C(1, 0), TypeErr("unsupported operand for <")),
      fails("1.5 vs nan", F(1.5), F(kNan), Unsup("nan")),
      fails("nan vs 1", F(kNan), I(1), Unsup("nan")),
      fails("2**64 vs nan", Pow2(64), F(kNan), Unsup("nan")),
      fails("Fraction(1,2) vs nan", Q(1, 2), F(kNan), Unsup("nan")),
      // The items are not ==, so they are compared.
      fails("[nan] vs [nan]", L({F(kNan)}), L({F(kNan)}), Unsup("nan")),
      fails("(1, 'a') vs (1, 2)", T({I(1), S("a")}), T({I(1), I(2)}), TypeErr("'<' not supported")),
  };
  for (auto& c : cases) {
    auto r = ko::py_cmp(c.a, c.b);
    if (c.order) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << show(r.err());
      EXPECT_EQ(*r, *c.order) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.err(), *c.err) << c.name << ": " << show(r.err());
    }
  }
}

struct OpCase {
  const char* name;
  PyObj a, b;
  std::optional<bool> result;
  std::optional<PyErr> err;
};

OpCase is(const char* n, PyObj a, PyObj b, bool r) { return {n, std::move(a), std::move(b), r, {}}; }
OpCase errs(const char* n, PyObj a, PyObj b, PyErr e) { return {n, std::move(a), std::move(b), {}, std::move(e)}; }

void check_op(ko::Result<bool> (*op)(const PyObj&, const PyObj&), const OpCase& c) {
  auto r = op(c.a, c.b);
  if (c.result) {
    ASSERT_TRUE(r.ok()) << c.name << ": " << show(r.err());
    EXPECT_EQ(*r, *c.result) << c.name;
  } else {
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.err(), *c.err) << c.name << ": " << show(r.err());
  }
}

TEST(Compare, LessThan) {
  OpCase cases[] = {
      is("1 < 2", I(1), I(2), true),
      is("2.5 < 2", F(2.5), I(2), false),
      // A NaN between plain numbers answers false without an error...
      is("nan < 1.0", F(kNan), F(1.0), false),
      is("1 < nan", I(1), F(kNan), false),
      is("nan < True", F(kNan), B(true), false),
      // ...but not against a BigInt or a Fraction, which compare exactly.
      errs("nan < 2**64", F(kNan), Pow2(64), Unsup("nan")),
      errs("2**64 < nan", Pow2(64), F(kNan), Unsup("nan")),
      errs("Fraction(1,2) < nan", Q(1, 2), F(kNan), Unsup("nan")),
      errs("nan < Fraction(1,2)", F(kNan), Q(1, 2), Unsup("nan")),
      is("2**63-1 < 2**63", I(INT64_MAX), Pow2(63), true),
      is("2.0**64 < 2**64+1", F(18446744073709551616.0), Pow2(64, 1), true),
      // Int against Float compares doubles: 2**53+1 rounds to 2.0**53.
      is("2**53+1 < 2.0**53+2", Pow2(53, 1), F(9007199254740994.0), true),
      is("2.0**53 < 2**53+1", F(9007199254740992.0), Pow2(53, 1), false),
      is("Fraction(1,3) < 0.34", Q(1, 3), F(0.34), true),
      is("'a' < 'b'", S("a"), S("b"), true),
      is("{1} < {1, 2}", Set({I(1)}), Set({I(1), I(2)}), true),
      is("{1, 2} < {1, 2}", Set({I(1), I(2)}), Set({I(2), I(1)}), false),
      is("{1, 3} < {1, 2}", Set({I(1), I(3)}), Set({I(1), I(2)}), false),
      errs("{1} < [1]", Set({I(1)}), L({I(1)}), TypeErr("unsupported operand for <")),
      errs("1 < {1}", I(1), Set({I(1)}), TypeErr("unsupported operand for <")),
      errs("complex(1,0) < 2", C(1, 0), I(2), TypeErr("'<' not supported")),
      errs("[1] < 'a'", L({I(1)}), S("a"), TypeErr("'<' not supported")),
  };
  for (auto& c : cases) check_op(ko::py_lt, c);
}

TEST(Compare, LessOrEqual) {
  OpCase cases[] = {
      is("1 <= 1", I(1), I(1), true),
      is("1 <= 1.0", I(1), F(1.0), true),
      is("nan <= nan", F(kNan), F(kNan), false),
      is("1.0 <= nan", F(1.0), F(kNan), false),
      errs("nan <= 2**64", F(kNan), Pow2(64), Unsup("nan")),
      is("2**64 <= 2.0**64", Pow2(64), F(18446744073709551616.0), true),
      is("2**64+1 <= 2.0**64", Pow2(64, 1), F(18446744073709551616.0), false),
      is("Fraction(1,2) <= 0.5", Q(1, 2), F(0.5), true),
      errs("Fraction(1,2) <= nan", Q(1, 2), F(kNan), Unsup("nan")),
      is("'a' <= 'a'", S("a"), S("a"), true),
      is("'b' <= 'a'", S("b"), S("a"), false),
      is("[1, 2] <= [1, 2]", L({I(1), I(2)}), L({I(1), I(2)}), true),
      is("{1, 2} <= {1, 2}", Set({I(1), I(2)}), Set({I(2), I(1)}), true),
      is("{1, 2, 3} <= {1, 2}", Set({I(1), I(2), I(3)}), Set({I(1), I(2)}), false),
      errs("{1} <= [1]", Set({I(1)}), L({I(1)}), TypeErr("unsupported operand for <=")),
      errs("[1] <= (1,)", L({I(1)}), T({I(1)}), TypeErr("'<' not supported")),
  };
  for (auto& c : cases) check_op(ko::py_le, c);
}

TEST(Compare, OnlyLessAndLessOrEqualCountWork) {
  auto& wb = ko::work_budget();
  uint64_t before = wb.counter;
  EXPECT_TRUE(ko::py_eq(I(1), F(1.0)));
  EXPECT_TRUE(ko::py_cmp(Pow2(64), I(1)).ok());
  std::optional<PyErr> err;
  std::vector<PyObj> items{I(3), I(1), I(2)};
  ko::py_sort_values(items, &err);
  EXPECT_EQ(wb.counter, before);

  ko::WorkLimitGuard guard(1);
  EXPECT_TRUE(*ko::py_lt(I(1), I(2)));
  auto lt = ko::py_lt(I(1), I(2));
  auto le = ko::py_le(I(1), I(2));
  ASSERT_FALSE(lt.ok());
  ASSERT_FALSE(le.ok());
  EXPECT_EQ(lt.err(), Unsup("work limit"));
  EXPECT_EQ(le.err(), Unsup("work limit"));
  EXPECT_TRUE(ko::py_eq(I(1), I(1)));
  EXPECT_TRUE(guard.exhausted());
  EXPECT_EQ(wb.counter, before + 3);
}

TEST(Compare, DedupKeepsTheFirstOfEachGroup) {
  auto kept = ko::py_dedup({I(1), F(1.0), B(true), I(2), S("a"), F(2.0), S("a"), F(kNan), F(kNan)});
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_TRUE(same_value(kept[0], I(1)));
  EXPECT_TRUE(same_value(kept[1], I(2)));
  EXPECT_TRUE(same_value(kept[2], S("a")));
  // NaN equals nothing, so both stay.
  EXPECT_TRUE(kept[3].is(Kind::Float) && kept[4].is(Kind::Float));
}

TEST(Compare, SelfContainingListsDoNotOverflowTheStack) {
  PyObj x = L({I(1)});
  ko::items_of(x).push_back(x);
  EXPECT_FALSE(ko::py_eq(x, x));
  auto r = ko::py_cmp(x, x);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err(), Unsup("maximum recursion depth exceeded in comparison"));
  ko::items_of(x).clear();  // break the cycle so the list is freed
}

// ---- Sorting -------------------------------------------------------------------

std::vector<PyObj> sorted_values(std::vector<PyObj> items, std::optional<PyErr>* err) {
  ko::py_sort_values(items, err);
  return items;
}

TEST(Sort, ShortVectorsByInsertion) {
  std::optional<PyErr> err;
  auto r = sorted_values({I(3), I(1), I(2)}, &err);
  EXPECT_FALSE(err);
  EXPECT_TRUE(same_value(L({I(1), I(2), I(3)}), ko::py_list_new(r)));

  // 1, 1.0 and True compare Equal: they keep their input order.
  r = sorted_values({B(true), I(2), F(1.0), I(0), I(1)}, &err);
  EXPECT_FALSE(err);
  EXPECT_TRUE(same_value(L({I(0), B(true), F(1.0), I(1), I(2)}), ko::py_list_new(r))) << show(ko::py_list_new(r));

  r = sorted_values({S("b"), S("B"), S("a")}, &err);
  EXPECT_TRUE(same_value(L({S("B"), S("a"), S("b")}), ko::py_list_new(r)));
}

TEST(Sort, FailedComparisonsAreRecordedAndTheSortRunsOn) {
  std::optional<PyErr> err;
  auto r = sorted_values({I(1), S("a"), I(2)}, &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, TypeErr("'<' not supported"));
  EXPECT_EQ(r.size(), 3u);

  // The slot keeps the last failure: nan against 1.5 first, then 'a' against nan.
  err.reset();
  sorted_values({F(1.5), F(kNan), S("a")}, &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, TypeErr("'<' not supported"));
}

TEST(Sort, KeyedDescendingKeepsEqualKeysInInputOrder) {
  std::vector<std::pair<PyObj, PyObj>> pairs{{I(1), S("first")}, {I(2), S("two")}, {I(1), S("second")}};
  std::optional<PyErr> err;
  ko::py_sort_keyed(pairs, true, &err);
  EXPECT_FALSE(err);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(ko::str_of(pairs[0].second), "two");
  EXPECT_EQ(ko::str_of(pairs[1].second), "first");
  EXPECT_EQ(ko::str_of(pairs[2].second), "second");

  ko::py_sort_keyed(pairs, false, &err);
  EXPECT_EQ(ko::str_of(pairs[0].second), "first");
  EXPECT_EQ(ko::str_of(pairs[1].second), "second");
  EXPECT_EQ(ko::str_of(pairs[2].second), "two");
}

// Past 20 items the merge sort takes over: check it against std::stable_sort
// on many duplicate keys of mixed number kinds.
TEST(Sort, LongVectorsAreStableAndAgreeWithAReferenceSort) {
  std::mt19937 rng(12345);
  for (size_t n : {21u, 33u, 100u, 1000u}) {
    std::vector<std::pair<PyObj, PyObj>> pairs;
    std::vector<std::pair<int, size_t>> ref;
    for (size_t i = 0; i < n; ++i) {
      int k = static_cast<int>(rng() % 17) - 8;
      // The same key as an Int, a Float or a Fraction: all compare Equal.
      PyObj key = i % 3 == 0 ? I(k) : (i % 3 == 1 ? F(k) : Q(k, 1));
      pairs.emplace_back(key, I(static_cast<int64_t>(i)));
      ref.emplace_back(k, i);
    }
    for (bool descending : {false, true}) {
      auto got = pairs;
      auto want = ref;
      std::optional<PyErr> err;
      ko::py_sort_keyed(got, descending, &err);
      ASSERT_FALSE(err);
      std::stable_sort(want.begin(), want.end(), [descending](auto& x, auto& y) {
        return descending ? x.first > y.first : x.first < y.first;
      });
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(static_cast<size_t>(got[i].second.as_int()), want[i].second) << "n=" << n << " at " << i;
    }
  }
}

// NaN makes the comparison fail both ways, an inconsistent order for a
// library sort; the merge sort still ends with a permutation of its input.
TEST(Sort, InconsistentComparisonsStillGiveAPermutation) {
  std::mt19937 rng(7);
  std::vector<PyObj> items;
  for (int i = 0; i < 200; ++i) items.push_back(i % 5 == 0 ? F(kNan) : F(static_cast<double>(rng() % 50)));
  items.push_back(S("text"));
  std::optional<PyErr> err;
  auto got = sorted_values(items, &err);
  ASSERT_TRUE(err);
  ASSERT_EQ(got.size(), items.size());
  size_t nans = 0, texts = 0;
  double sum = 0, want_sum = 0;
  for (auto& v : got) {
    if (v.is(Kind::Str)) ++texts;
    else if (std::isnan(v.as_float())) ++nans;
    else sum += v.as_float();
  }
  for (auto& v : items)
    if (v.is(Kind::Float) && !std::isnan(v.as_float())) want_sum += v.as_float();
  EXPECT_EQ(nans, 40u);
  EXPECT_EQ(texts, 1u);
  EXPECT_EQ(sum, want_sum);
}

}  // namespace
