// Subscripts, slices, item assignment, membership, len(), iteration and the
// sequence builtins. Expected values were checked against CPython where it
// behaves the same.
#include <gtest/gtest.h>

#include <gmpxx.h>
#include <mpfr.h>

#include <climits>
#include <cmath>
#include <random>

#include "py/work_budget.h"
#include "py_test_util.h"

using namespace ko;
using namespace ko::test;

namespace {

const double kInf = INFINITY;
const double kNan = NAN;

struct Case {
  PyResult got;
  const char* want;
};

void expect_cases(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(show(cases[i].got), cases[i].want) << "case " << i;
}

PyObj identity_fn() {
  return py_function_new([](PyArgs a) -> PyResult { return a[0]; });
}

}  // namespace

// ---- Subscripts, slices, assignment, membership, len -------------------------------

TEST(Subscript, GetItemByKind) {
  PyObj dict = D({{I(1), S("one")}, {S("a"), I(2)}, {L({I(1), I(2)}), S("list key")}});
  expect_cases({
      {py_getitem(S("abc"), I(-1)), "'c'"},
      {py_getitem(S("abc"), I(3)), "Index"},
      {py_getitem(S("abc"), I(-4)), "Index"},
      {py_getitem(S("héllo"), I(1)), "'é'"},
      {py_getitem(S("h€𝄞"), I(-1)), "'𝄞'"},
      {py_getitem(S(""), I(0)), "Index"},
      {py_getitem(L({I(10), I(20), I(30)}), B(true)), "20"},
      {py_getitem(L({I(10), I(20)}), F(1.0)), "Type(\"an integer is required\")"},
      {py_getitem(L({I(10), I(20)}), S("0")), "Type(\"an integer is required\")"},
      {py_getitem(L({I(10)}), Big("1180591620717411303424")), "Unsupported(\"an integer beyond 64 bits\")"},
      {py_getitem(L({I(10), I(20)}), I(INT64_MIN)), "Index"},
      {py_getitem(L({I(10), I(20)}), I(INT64_MAX)), "Index"},
      {py_getitem(T({I(1), I(2)}), I(-2)), "1"},
      {py_getitem(dict, F(1.0)), "'one'"},
      {py_getitem(dict, B(true)), "'one'"},
      {py_getitem(dict, L({I(1), I(2)})), "'list key'"},
      {py_getitem(dict, T({I(1), I(2)})), "Key(\"(1, 2)\")"},
      {py_getitem(dict, S("x")), "Key(\"'x'\")"},
      {py_getitem(I(5), I(0)), "Type(\"object is not subscriptable\")"},
      {py_getitem(St({I(1)}), I(0)), "Type(\"object is not subscriptable\")"},
      {py_getitem(PyObj::none(), I(0)), "Type(\"object is not subscriptable\")"},
  });
}

TEST(Subscript, GetItemSharesMutableItems) {
  PyObj inner = L({I(1)});
  PyObj outer = L({inner});
  auto got = py_getitem(outer, I(0));
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(py_is(*got, inner));
  ASSERT_TRUE(M(*got, "append", {I(2)}).ok());
  EXPECT_EQ(show(outer), "[[1, 2]]");
}

TEST(Subscript, SliceIsForwardWithClampedBounds) {
  const auto none = std::nullopt;
  PyObj abc = L({I(1), I(2), I(3)});
  expect_cases({
      {py_slice(S("hello"), 1, 3), "'el'"},
      {py_slice(S("héllo"), 1, 4), "'éll'"},
      {py_slice(S("héllo"), -3, none), "'llo'"},
      {py_slice(S("abc"), none, none), "'abc'"},
      {py_slice(S("abc"), 2, 1), "''"},
      {py_slice(abc, -2, none), "[2, 3]"},
      {py_slice(abc, 2, 1), "[]"},
      {py_slice(abc, -10, 10), "[1, 2, 3]"},
      {py_slice(abc, INT64_MIN, INT64_MAX), "[1, 2, 3]"},
      {py_slice(abc, INT64_MAX, INT64_MIN), "[]"},
      {py_slice(abc, none, -1), "[1, 2]"},
      {py_slice(abc, none, INT64_MIN), "[]"},
      {py_slice(T({I(1), I(2), I(3)}), none, 2), "(1, 2)"},
      {py_slice(T({I(1)}), 5, none), "()"},
      {py_slice(D({{S("a"), I(1)}, {S("b"), I(2)}}), 0, 1), "['a']"},
      {py_slice(St({I(3), I(1), I(2)}), 1, none), "[1, 2]"},
      {py_slice(I(5), 0, 1), "Type(\"object is not iterable\")"},
  });
  // A slice is a new list: changing it leaves the source alone.
  auto part = py_slice(abc, 0, 2);
  ASSERT_TRUE(part.ok());
  ASSERT_TRUE(M(*part, "append", {I(9)}).ok());
  EXPECT_EQ(show(abc), "[1, 2, 3]");
}

TEST(Subscript, SetItemOnListsAndDicts) {
  PyObj l = L({I(1), I(2), I(3)});
  PyObj alias = l;
  EXPECT_EQ(show(py_setitem(l, I(-1), I(9))), "None");
  EXPECT_EQ(show(alias), "[1, 2, 9]");
  EXPECT_EQ(show(py_setitem(l, I(3), I(0))), "Index");
  EXPECT_EQ(show(py_setitem(l, F(0.0), I(0))), "Type(\"an integer is required\")");
  EXPECT_EQ(show(l), "[1, 2, 9]");

  PyObj d = D({{I(1), S("a")}, {I(2), S("b")}});
  ASSERT_TRUE(py_setitem(d, F(1.0), S("A")).ok());  // an equal key keeps its place and its own kind
  ASSERT_TRUE(py_setitem(d, S("new"), I(3)).ok());
  EXPECT_EQ(show(d), "{1: 'A', 2: 'b', 'new': 3}");

  for (PyObj target : {T({I(1)}), S("abc"), St({I(1)}), I(3)})
    EXPECT_EQ(show(py_setitem(target, I(0), I(1))), "Type(\"object does not support item assignment\")");
}

TEST(Subscript, MembershipAndLength) {
  expect_cases({
      {py_contains(S("abc"), S("")), "True"},
      {py_contains(S("abc"), S("bc")), "True"},
      {py_contains(S("abc"), S("ac")), "False"},
      {py_contains(S("héllo"), S("é")), "True"},
      {py_contains(S("abc"), I(1)), "Type(\"a str is required\")"},
      {py_contains(I(5), I(3)), "Type(\"object is not iterable\")"},
      {py_contains(L({I(1), I(2)}), F(1.0)), "True"},
      {py_contains(L({I(1), I(2)}), S("1")), "False"},
      {py_contains(L({T({I(1), I(2)})}), T({I(1), I(2)})), "True"},
      {py_contains(T({}), I(0)), "False"},
      {py_contains(St({I(1), I(2)}), B(true)), "True"},
      {py_contains(D({{S("a"), I(1)}}), S("a")), "True"},
      {py_contains(D({{S("a"), I(1)}}), I(1)), "False"},
      {py_len(S("héllo")), "5"},
      {py_len(S("")), "0"},
      {py_len(D({{S("a"), I(1)}, {S("b"), I(2)}})), "2"},
      {py_len(St({I(1), I(2), I(3)})), "3"},
      {py_len(T({I(1)})), "1"},
      {py_len(I(5)), "Type(\"object has no len()\")"},
      {py_len(PyObj::none()), "Type(\"object has no len()\")"},
  });
}

// ---- Iteration ------------------------------------------------------------------------

TEST(Iteration, IterateByKind) {
  auto items = [](const PyObj& v) -> std::string {
    auto r = py_iterate(v);
    return r.ok() ? show(py_list_new(std::move(r).value())) : err_diagnostic(r.err());
  };
  EXPECT_EQ(items(S("héllo")), "['h', 'é', 'l', 'l', 'o']");
  EXPECT_EQ(items(D({{S("a"), I(1)}, {S("b"), I(2)}})), "['a', 'b']");
  EXPECT_EQ(items(St({I(2), I(1)})), "[2, 1]");
  EXPECT_EQ(items(T({})), "[]");
  for (PyObj v : {I(5), F(1.5), PyObj::none(), B(true), Fr(1, 2), PyObj::complex(1, 1)})
    EXPECT_EQ(items(v), "Type(\"object is not iterable\")");
}

// Collects the items a for-loop sees; `body` may change the list it runs over.
template <class Body>
std::string run_loop(const PyObj& v, Body body) {
  auto it = py_iter(v);
  if (!it.ok()) return err_diagnostic(it.err());
  std::vector<PyObj> seen;
  while (auto x = py_iter_next(*it)) {
    seen.push_back(*x);
    body(*x);
    if (seen.size() > 100) break;  // a runaway loop shows as a long result
  }
  return show(py_list_new(std::move(seen)));
}

TEST(Iteration, ForLoopOverListReadsItLive) {
  PyObj grows = L({I(1), I(2), I(3)});
  EXPECT_EQ(run_loop(grows, [&](const PyObj& x) {
              if (x.as_int() == 1) (void)M(grows, "append", {I(4)});
            }),
            "[1, 2, 3, 4]");

  PyObj shrinks = L({I(1), I(2), I(3), I(4)});
  EXPECT_EQ(run_loop(shrinks, [&](const PyObj& x) {
              if (x.as_int() == 1) (void)M(shrinks, "remove", {I(1)});
            }),
            "[1, 3, 4]");

  // Appending on every step until a bound: every appended item is visited.
  PyObj counter = L({I(0)});
  EXPECT_EQ(run_loop(counter, [&](const PyObj& x) {
              if (x.as_int() < 4) (void)M(counter, "append", {I(x.as_int() + 1)});
            }),
            "[0, 1, 2, 3, 4]");

  // Clearing the list ends the loop at the next step.
  PyObj cleared = L({I(1), I(2), I(3)});
  EXPECT_EQ(run_loop(cleared, [&](const PyObj&) { (void)M(cleared, "clear"); }), "[1]");

  // The loop keeps the list alive on its own.
  auto it = py_iter(L({S("only")}));
  ASSERT_TRUE(it.ok());
  auto first = py_iter_next(*it);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(show(*first), "'only'");
  EXPECT_FALSE(py_iter_next(*it).has_value());
}

TEST(Iteration, ForLoopOverOtherKindsUsesACopy) {
  PyObj d = D({{S("a"), I(1)}});
  EXPECT_EQ(run_loop(d, [&](const PyObj&) { (void)py_setitem(d, S("b"), I(2)); }), "['a']");
  EXPECT_EQ(show(d), "{'a': 1, 'b': 2}");

  PyObj s = St({I(1)});
  EXPECT_EQ(run_loop(s, [&](const PyObj&) { (void)M(s, "add", {I(2)}); }), "[1]");
  EXPECT_EQ(run_loop(S("ab"), [](const PyObj&) {}), "['a', 'b']");
  EXPECT_EQ(run_loop(I(3), [](const PyObj&) {}), "Type(\"object is not iterable\")");
}

TEST(Iteration, SelfContainingListIsWalkedOneLevel) {
  PyObj l = L({I(1)});
  ASSERT_TRUE(M(l, "append", {l}).ok());
  EXPECT_EQ(show(py_len(l)), "2");
  auto items = py_iterate(l);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_TRUE(py_is((*items)[1], l));
  auto rev = py_reversed(l);
  ASSERT_TRUE(rev.ok());
  EXPECT_TRUE(py_is(items_of(*rev)[0], l));
  ASSERT_TRUE(M(l, "extend", {l}).ok());  // its two items, added once
  EXPECT_EQ(show(py_len(l)), "4");
  // Searches compare the list with itself; == bounds its own depth, so each
  // search ends with an answer (which one is the comparison's business).
  auto in = py_contains(l, l);
  ASSERT_TRUE(in.ok());
  EXPECT_TRUE(in->is(Kind::Bool));
  EXPECT_TRUE(M(l, "count", {l}).ok());
  EXPECT_EQ(show(M(l, "index", {I(1)})), "0");
  PyObj s = St({I(1)});
  ASSERT_TRUE(M(s, "add", {l}).ok());
  EXPECT_TRUE(M(s, "union", {L({l})}).ok());
  ASSERT_TRUE(M(l, "clear").ok());  // breaks the cycle
}

TEST(Iteration, RunSteps) {
  std::vector<PyObj> run = {L({I(1), I(2)}), S("ab"), I(5), L({I(3)})};
  PyRunCursor cur{run};
  std::optional<PyErr> err;
  std::vector<size_t> sizes;
  while (auto v = iterate_each_next(cur, err)) sizes.push_back(v->size());
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 2}));
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, PyErr::type("object is not iterable"));
  EXPECT_FALSE(iterate_each_next(cur, err).has_value());  // stays at the end

  std::vector<PyObj> nums = {I(1), F(2.5), B(true), S("x"), I(3)};
  PyRunCursor fc{nums};
  std::optional<PyErr> ferr;
  std::vector<double> got;
  while (auto x = float_items_next(fc, ferr)) got.push_back(*x);
  EXPECT_EQ(got, (std::vector<double>{1.0, 2.5, 1.0}));
  ASSERT_TRUE(ferr.has_value());
  EXPECT_EQ(*ferr, PyErr::type("a number is required"));

  std::vector<PyObj> empty;
  PyRunCursor ec{empty};
  std::optional<PyErr> eerr;
  EXPECT_FALSE(float_items_next(ec, eerr).has_value());
  EXPECT_FALSE(eerr.has_value());
}

// ---- sum and fsum ---------------------------------------------------------------------

TEST(Sum, ThreePhases) {
  PyObj tru = B(true), empty_str = S(""), half = Fr(1, 2), f25 = F(2.5);
  expect_cases({
      {py_sum(L({})), "0"},
      {py_sum(L({}), &f25), "2.5"},
      {py_sum(L({I(1), I(2), I(3)})), "6"},
      {py_sum(L({B(true), B(true)})), "2"},
      {py_sum(L({I(1), Big("1180591620717411303424")})), "1180591620717411303425"},
      {py_sum(L({I(INT64_MAX), I(1)})), "9223372036854775808"},
      {py_sum(L({I(INT64_MIN), I(-1), I(1)})), "-9223372036854775808"},
      {py_sum(floats(10, 0.1)), "1.0"},  // compensated, where left-to-right gives 0.9999999999999999
      {py_sum(L({F(1.0), F(1e100), F(1.0), F(-1e100)})), "2.0"},
      {py_sum(L({I(1), F(2.5)})), "3.5"},
      {py_sum(L({I(1), I(2)}), &tru), "4.0"},  // a Bool start skips the integer phase
      {py_sum(L({I(1), Big("1180591620717411303424"), F(1.5)})), "1.1805916207174113e+21"},
      {py_sum(L({F(1e308), F(1e308)})), "inf"},
      {py_sum(L({F(1.0), B(true)})), "2.0"},
      {py_sum(L({half, I(1)})), "F(3/2)"},
      {py_sum(L({I(1), half, F(0.5)})), "2.0"},
      {py_sum(L({S("a"), S("b")}), &empty_str), "'ab'"},
      {py_sum(L({L({I(1)}), L({I(2)})}), &empty_str), "Type(\"unsupported operand for +\")"},
      {py_sum(I(5)), "Type(\"object is not iterable\")"},
  });
  // A float phase reads big integers as doubles; one beyond the range fails.
  mpz_class huge = mpz_class(1) << 1100;
  PyObj big_item = py_int_from_bigint(huge);
  EXPECT_EQ(show(py_sum(L({F(1.0), big_item}))), "Overflow");
}

TEST(Sum, IntegerPhaseCountsWorkAndFloatPhaseDoesNot) {
  {
    WorkLimitGuard guard(5);
    std::vector<PyObj> ten(10, I(1));
    EXPECT_EQ(show(py_sum(py_list_new(ten))), "Unsupported(\"work limit\")");
    EXPECT_TRUE(guard.exhausted());
  }
  {
    WorkLimitGuard guard(0);
    EXPECT_EQ(show(py_sum(floats(1000, 0.5))), "500.0");
    EXPECT_FALSE(guard.exhausted());
  }
  {
    // Two exact additions (0 + 1, 1 + 2), then doubles.
    WorkLimitGuard guard(2);
    EXPECT_EQ(show(py_sum(L({I(1), I(2), F(0.5), F(0.25)}))), "3.75");
    EXPECT_FALSE(guard.exhausted());
  }
}

namespace {

// The sum of doubles exactly, rounded once to the nearest double (ties to
// even), by rationals.
double exactly_rounded_sum(const std::vector<double>& xs) {
  mpq_class total = 0;
  for (double x : xs) total += mpq_class(x);
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set_q(r, total.get_mpq_t(), MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return d;
}

}  // namespace

TEST(Sum, FsumMatchesTheExactSumOnRandomTerms) {
  // Terms of mixed signs and sizes, many cancelling, some summing to ties
  // of the doubles: the quick double-double road and the partials must
  // give the one correctly rounded sum.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-60, 60), count(1, 400);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<double> xs;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) xs.push_back(std::ldexp(unit(rng), trial % 3 == 0 ? exponent(rng) : exponent(rng) / 8));
    if (trial % 5 == 0) {
      // Cancel most of the sum, so that what is left sits near its last place.
      const std::vector<double> copy = xs;
      for (double x : copy) xs.push_back(-x);
      xs.push_back(std::ldexp(1.0, exponent(rng)));
      xs.push_back(std::ldexp(1.0, exponent(rng) - 53));
    }
    EXPECT_EQ(fsum_doubles(xs), exactly_rounded_sum(xs)) << "trial " << trial;
  }
}

TEST(Sum, FsumIsCorrectlyRounded) {
  auto fsum = [](std::vector<double> xs) { return show(py_fsum(py_float_list_new(xs))); };
  EXPECT_EQ(fsum(std::vector<double>(10, 0.1)), "1.0");
  EXPECT_EQ(fsum({1e16, 1.0, 1e-16}), "1.0000000000000002e+16");  // the half-way correction
  EXPECT_EQ(fsum({}), "0.0");
  EXPECT_EQ(fsum({1.0, 1e100, 1.0, -1e100}), "2.0");
  EXPECT_EQ(fsum({0x1p53, -0.5, -0x1p-54}), "9007199254740991.0");
  EXPECT_EQ(fsum({0x1p53, 1.0, 0x1p-100}), "9007199254740994.0");
  EXPECT_EQ(fsum({0x1p53 + 10.0, 1.0, 0x1p-100}), "9007199254741004.0");
  EXPECT_EQ(fsum({0x1p53 - 4.0, 0.5, 0x1p-54}), "9007199254740989.0");
  EXPECT_EQ(fsum({1e16 - 2., 1. - 0x1p-53, -(1e16 - 2.), -(1. - 0x1p-53)}), "0.0");
  EXPECT_EQ(fsum({0.1, 0.2, 0.3}), "0.6");
  std::vector<double> harmonic, alternating, telescoping;
  for (int n = 1; n <= 1000; ++n) {
    harmonic.push_back(1.0 / n);
    alternating.push_back((n % 2 ? -1.0 : 1.0) / n);
  }
  for (int i = 0; i < 1000; ++i) telescoping.push_back(std::pow(1.7, i + 1) - std::pow(1.7, i));
  telescoping.push_back(-std::pow(1.7, 1000));
  EXPECT_EQ(fsum(harmonic), "7.485470860550345");
  EXPECT_EQ(fsum(alternating), "-0.6926474305598203");
  EXPECT_EQ(fsum(telescoping), "-1.0");
  // Non-finite values and intermediate overflow go through the partials and
  // come out as NaN rather than an error.
  EXPECT_EQ(fsum({kInf, 1.0}), "nan");
  EXPECT_EQ(fsum({1e308, 1e308, -1e308}), "nan");
  EXPECT_EQ(fsum({kNan, 1.0}), "nan");
  // Items are read as doubles: exact integers, Fractions, Bools.
  EXPECT_EQ(show(py_fsum(L({I(1), B(true), Fr(1, 4)}))), "2.25");
  EXPECT_EQ(show(py_fsum(L({S("a")}))), "Type(\"a number is required\")");
  EXPECT_EQ(show(py_fsum(I(3))), "Type(\"object is not iterable\")");
}

// ---- zip, enumerate, reversed, set ----------------------------------------------------

TEST(SequenceBuiltins, ZipEnumerateReversedSet) {
  expect_cases({
      {py_zip(L({I(1), I(2), I(3)}), S("ab")), "[(1, 'a'), (2, 'b')]"},
      {py_zip(L({}), S("ab")), "[]"},
      {py_zip(I(5), S("ab")), "Type(\"object is not iterable\")"},
      {py_zip(S("ab"), PyObj::none()), "Type(\"object is not iterable\")"},
      {py_enumerate(L({S("x"), S("y")}), 1), "[(1, 'x'), (2, 'y')]"},
      {py_enumerate(S("ab")), "[(0, 'a'), (1, 'b')]"},
      {py_enumerate(S("ab"), INT64_MAX), "[(9223372036854775807, 'a'), (9223372036854775808, 'b')]"},
      {py_enumerate(F(1.0)), "Type(\"object is not iterable\")"},
      {py_reversed(S("abc")), "['c', 'b', 'a']"},
      {py_reversed(T({I(1), I(2)})), "[2, 1]"},
      {py_reversed(I(1)), "Type(\"object is not iterable\")"},
      {py_set_from(L({I(1), F(1.0), B(true), I(2)})), "set{1, 2}"},
      {py_set_from(S("abca")), "set{'a', 'b', 'c'}"},
      {py_set_from(D({{S("k"), I(1)}})), "set{'k'}"},
      {py_set_from(I(1)), "Type(\"object is not iterable\")"},
  });
}

// ---- min, max, sorted -------------------------------------------------------------------

TEST(SequenceBuiltins, MinMax) {
  auto mm = [](std::initializer_list<PyObj> args, bool is_max) {
    std::vector<PyObj> a(args);
    return show(py_min_max(a, is_max));
  };
  EXPECT_EQ(mm({I(1), I(3), F(3.0)}, true), "3");  // the first maximum wins
  EXPECT_EQ(mm({F(3.0), I(3)}, false), "3.0");
  EXPECT_EQ(mm({L({I(4), I(1), I(7)})}, false), "1");
  EXPECT_EQ(mm({S("bca")}, true), "'c'");
  EXPECT_EQ(mm({L({I(1), I(2)}), L({I(0)})}, false), "[0]");
  EXPECT_EQ(mm({L({})}, false), "Value(\"min() arg is an empty sequence\")");
  EXPECT_EQ(mm({L({})}, true), "Value(\"max() arg is an empty sequence\")");
  EXPECT_EQ(mm({I(5)}, true), "Type(\"object is not iterable\")");
  EXPECT_EQ(mm({L({I(1), S("a")})}, true), "Type(\"'<' not supported\")");
  EXPECT_EQ(mm({L({F(kNan), I(1), I(2)})}, true), "nan");  // a NaN first candidate stays
  EXPECT_EQ(mm({L({I(1), F(kNan), I(2)})}, true), "2");   // a later NaN is never taken
  EXPECT_EQ(mm({}, true), "Type(\"max expected at least 1 argument, got 0\")");
  {
    WorkLimitGuard guard(3);  // four candidates: three comparisons
    EXPECT_EQ(mm({L({I(4), I(1), I(7), I(2)})}, true), "7");
    EXPECT_EQ(mm({L({I(4), I(1)})}, true), "Unsupported(\"work limit\")");
  }
}

TEST(SequenceBuiltins, Sorted) {
  PyObj id = identity_fn();
  PyObj first_char = py_function_new([](PyArgs a) -> PyResult { return py_getitem(a[0], I(0)); });
  PyObj not_fn = I(5);
  expect_cases({
      {py_sorted(L({I(3), I(1), I(2)})), "[1, 2, 3]"},
      {py_sorted(L({I(3), I(1), I(2)}), true), "[3, 2, 1]"},
      {py_sorted(L({I(1), F(1.0)}), true), "[1.0, 1]"},  // equal items reversed with the list
      {py_sorted(L({B(true), I(1), F(1.0)})), "[True, 1, 1.0]"},
      {py_sorted(S("bca")), "['a', 'b', 'c']"},
      {py_sorted(D({{S("b"), I(1)}, {S("a"), I(2)}})), "['a', 'b']"},
      {py_sorted(L({I(1), S("a"), I(2)})), "Type(\"'<' not supported\")"},
      {py_sorted(L({I(1), F(kNan), I(2)})), "Unsupported(\"nan\")"},
      {py_sorted(I(3)), "Type(\"object is not iterable\")"},
      {py_sorted_key(L({I(1), F(1.0)}), id, true), "[1, 1.0]"},  // equal keys keep input order
      {py_sorted_key(L({S("ccc"), S("a"), S("bb")}), id), "['a', 'bb', 'ccc']"},
      {py_sorted_key(L({S("b1"), S("a1"), S("b2"), S("a2")}), first_char, true), "['b1', 'b2', 'a1', 'a2']"},
      {py_sorted_key(L({S("b1"), S("a1"), S("b2"), S("a2")}), first_char), "['a1', 'a2', 'b1', 'b2']"},
      {py_sorted_key(L({}), not_fn), "[]"},
      {py_sorted_key(L({I(1)}), not_fn), "Type(\"object is not callable\")"},
  });
  // The first failing key call stops the loop and is the result.
  int calls = 0;
  PyObj failing = py_function_new([&calls](PyArgs a) -> PyResult {
    ++calls;
    if (a[0].as_int() == 2) return PyErr::value("bad key");
    return a[0];
  });
  EXPECT_EQ(show(py_sorted_key(L({I(1), I(2), I(3)}), failing)), "Value(\"bad key\")");
  EXPECT_EQ(calls, 2);
}

TEST(SequenceBuiltins, SortedLongInputIsStable) {
  // Beyond the insertion-sort range: pairs (key, position) sorted by key
  // must keep positions ascending within each key.
  std::vector<PyObj> items;
  for (int i = 0; i < 200; ++i) items.push_back(T({I((i * 7) % 5), I(i)}));
  PyObj key0 = py_function_new([](PyArgs a) -> PyResult { return py_getitem(a[0], I(0)); });
  for (bool reverse : {false, true}) {
    auto got = py_sorted_key(py_list_new(items), key0, reverse);
    ASSERT_TRUE(got.ok());
    const auto& out = items_of(*got);
    ASSERT_EQ(out.size(), 200u);
    for (size_t i = 1; i < out.size(); ++i) {
      int64_t k0 = items_of(out[i - 1])[0].as_int(), k1 = items_of(out[i])[0].as_int();
      int64_t p0 = items_of(out[i - 1])[1].as_int(), p1 = items_of(out[i])[1].as_int();
      ASSERT_TRUE(reverse ? k0 >= k1 : k0 <= k1) << i;
      if (k0 == k1) {
        ASSERT_LT(p0, p1) << i;
      }
    }
  }
}
