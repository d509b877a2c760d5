// The operators +, -, *, /, unary minus, +=, ** and %, their size limits
// and their work-budget steps. Expected numbers were checked against Python
// wherever Python has the same operation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "py/ops.h"
#include "py/power.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "py/work_exact.h"
#include "py_test_util.h"

using namespace kt;

namespace {

const double kNan = std::nan("");
const double kInf = INFINITY;

using BinaryOp = PyResult (*)(const PyObj&, const PyObj&);

struct OpCase {
  const char* name;
  BinaryOp op;
  PyObj a, b;
  Want want;
};

void run_cases(std::initializer_list<OpCase> cases) {
  for (const auto& c : cases) EXPECT_TRUE(Matches(c.op(c.a, c.b), c.want)) << c.name;
}

PyObj ten_to(unsigned n) {
  mpz_class v;
  mpz_ui_pow_ui(v.get_mpz_t(), 10, n);
  return ko::py_int_from_bigint(v);
}

const auto add = ko::py_add;
const auto sub = ko::py_sub;
const auto mul = ko::py_mul;
const auto div = ko::py_truediv;
const auto pow = ko::py_pow;
const auto mod = ko::py_mod;

TEST(Arith, IntegersOverflowIntoBigIntsAndBack) {
  run_cases({
      {"(2**63-1) + 1", add, I(INT64_MAX), I(1), Pow2(63)},
      {"2**63 - 1", sub, Pow2(63), I(1), I(INT64_MAX)},
      {"-2**63 - 1", sub, I(INT64_MIN), I(1), Big("-9223372036854775809")},
      {"2**32 * 2**31", mul, I(int64_t(1) << 32), I(int64_t(1) << 31), Pow2(63)},
      {"2**31 * 2**31", mul, I(int64_t(1) << 31), I(int64_t(1) << 31), I(int64_t(1) << 62)},
      {"-2**63 * -1", mul, I(INT64_MIN), I(-1), Pow2(63)},
      {"2**64 - 2**64", sub, Pow2(64), Pow2(64), I(0)},
      {"2**64 * 2**64", mul, Pow2(64), Pow2(64), Pow2(128)},
      {"2**64 + True", add, Pow2(64), B(true), Pow2(64, 1)},
      {"True + True", add, B(true), B(true), I(2)},
      {"True * 2.5", mul, B(true), F(2.5), F(2.5)},
      {"2 * True", mul, I(2), B(true), I(2)},
      {"0.1 + 0.2", add, F(0.1), F(0.2), F(0.30000000000000004)},
      {"2**64 * 1.5", mul, Pow2(64), F(1.5), F(2.7670116110564327e+19)},
      {"2**63 + 0.5", add, Pow2(63), F(0.5), F(9.223372036854776e+18)},
      {"10**400 + 1.0", add, ten_to(400), F(1.0), Ovf()},
      {"None + 1", add, None(), I(1), TypeErr("unsupported operand for +")},
  });
}

TEST(Arith, FractionsStayFractions) {
  run_cases({
      {"Fraction(1,2) + Fraction(1,2)", add, Q(1, 2), Q(1, 2), Q(1, 1)},
      {"Fraction(1,2) + 1", add, Q(1, 2), I(1), Q(3, 2)},
      {"2**64 - Fraction(1,2)", sub, Pow2(64), Q(1, 2), Q((mpz_class(1) << 65) - 1, 2)},
      {"Fraction(1,3) * 3", mul, Q(1, 3), I(3), Q(1, 1)},
      {"Fraction(-2,3) * Fraction(9,4)", mul, Q(-2, 3), Q(9, 4), Q(-3, 2)},
      {"True * Fraction(1,2)", mul, B(true), Q(1, 2), Q(1, 2)},
      {"Fraction(1,2) + 0.25", add, Q(1, 2), F(0.25), F(0.75)},
      {"Fraction(1,3) + 0.25", add, Q(1, 3), F(0.25), F(0.5833333333333333)},
      {"Fraction(1,2) * complex(0,2)", mul, Q(1, 2), C(0, 2), C(0, 1)},
      {"Fraction(1,2) + 'a'", add, Q(1, 2), S("a"), TypeErr("unsupported operand for +")},
  });
}

TEST(Arith, ComplexNumbers) {
  run_cases({
      {"complex(1,2) * complex(3,4)", mul, C(1, 2), C(3, 4), C(-5, 10)},
      {"complex(1,2) + 3", add, C(1, 2), I(3), C(4, 2)},
      {"3 - complex(1,2)", sub, I(3), C(1, 2), C(2, -2)},
      {"complex(1,2) * 0.5", mul, C(1, 2), F(0.5), C(0.5, 1)},
      {"complex(1,1) / complex(0,2)", div, C(1, 1), C(0, 2), C(0.5, -0.5)},
      {"complex(1,1) / 0", div, C(1, 1), I(0), ZeroDiv()},
      {"complex(1,0) + 'a'", add, C(1, 0), S("a"), TypeErr("unsupported operand for +")},
  });
  // Products are written out: no special treatment of infinities.
  auto r = ko::py_mul(C(kInf, 0), C(1, 0));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::isinf(r->re()));
  EXPECT_TRUE(std::isnan(r->im()));  // inf * 0
}

TEST(Arith, TrueDivision) {
  run_cases({
      {"1 / 0", div, I(1), I(0), ZeroDiv()},
      {"1.0 / 0.0", div, F(1.0), F(0.0), ZeroDiv()},
      {"1.0 / -0.0", div, F(1.0), F(-0.0), ZeroDiv()},
      {"Fraction(1,2) / 0", div, Q(1, 2), I(0), ZeroDiv()},
      {"2**64 / 0", div, Pow2(64), I(0), ZeroDiv()},
      {"1 / 3", div, I(1), I(3), F(0.3333333333333333)},
      {"7 / 7", div, I(7), I(7), F(1.0)},
      {"True / 2", div, B(true), I(2), F(0.5)},
      {"10**400 / 10**399", div, ten_to(400), ten_to(399), F(10.0)},
      {"10**400 / 3", div, ten_to(400), I(3), Ovf()},
      {"1 / 10**400", div, I(1), ten_to(400), F(0.0)},
      {"2**64 / 2**64", div, Pow2(64), Pow2(64), F(1.0)},
      {"Fraction(1,2) / Fraction(1,4)", div, Q(1, 2), Q(1, 4), Q(2, 1)},
      {"Fraction(1,2) / -3", div, Q(1, 2), I(-3), Q(-1, 6)},
      {"Fraction(1,2) / 0.25", div, Q(1, 2), F(0.25), F(2.0)},
      {"'a' / 1", div, S("a"), I(1), TypeErr("unsupported operand for /")},
      {"1 / 'a'", div, I(1), S("a"), TypeErr("unsupported operand for /")},
      {"1 / [1]", div, I(1), L({I(1)}), TypeErr("unsupported operand for /")},
  });
}

TEST(Arith, Negation) {
  struct Case {
    PyObj a;
    Want want;
  } cases[] = {
      {B(true), I(-1)},
      {B(false), I(0)},
      {I(5), I(-5)},
      {I(INT64_MIN), Pow2(63)},
      {Pow2(63), I(INT64_MIN)},
      {Pow2(64), ko::py_sub(I(0), Pow2(64)).value()},
      {F(0.0), F(-0.0)},
      {F(-kInf), F(kInf)},
      {C(1, -0.0), C(-1, 0.0)},
      {Q(1, 2), Q(-1, 2)},
      {Q(0, 1), Q(0, 1)},
      {S("a"), TypeErr("unsupported operand for unary -")},
      {None(), TypeErr("unsupported operand for unary -")},
  };
  for (auto& c : cases) EXPECT_TRUE(Matches(ko::py_neg(c.a), c.want)) << show(c.a);
}

TEST(Arith, SequenceOperators) {
  run_cases({
      {"'ab' * 3", mul, S("ab"), I(3), S("ababab")},
      {"3 * 'ab'", mul, I(3), S("ab"), S("ababab")},
      {"'ab' * 0", mul, S("ab"), I(0), S("")},
      {"'ab' * -2", mul, S("ab"), I(-2), S("")},
      {"[1, 2] * 2", mul, L({I(1), I(2)}), I(2), L({I(1), I(2), I(1), I(2)})},
      {"2 * [1]", mul, I(2), L({I(1)}), L({I(1), I(1)})},
      {"True * 'ab'", mul, B(true), S("ab"), TypeErr("unsupported operand for *")},
      {"'ab' * 2**64", mul, S("ab"), Pow2(64), TypeErr("unsupported operand for *")},
      {"(1, 2) * 2", mul, T({I(1), I(2)}), I(2), TypeErr("unsupported operand for *")},
      {"'a' + 'b'", add, S("a"), S("b"), S("ab")},
      {"[1] + [2]", add, L({I(1)}), L({I(2)}), L({I(1), I(2)})},
      {"(1,) + (2,)", add, T({I(1)}), T({I(2)}), T({I(1), I(2)})},
      {"[1] + (2,)", add, L({I(1)}), T({I(2)}), TypeErr("unsupported operand for +")},
      {"'a' + 1", add, S("a"), I(1), TypeErr("unsupported operand for +")},
      {"[1, 2, 2, 3] - [2]", sub, L({I(1), I(2), I(2), I(3)}), L({I(2)}), Set({I(1), I(3)})},
      {"{1, 2} - [1]", sub, Set({I(1), I(2)}), L({I(1)}), Set({I(2)})},
      {"[1, 1] - []", sub, L({I(1), I(1)}), L({}), Set({I(1)})},
      {"[1, 1.0, 2] - {2.0}", sub, L({I(1), F(1.0), I(2)}), Set({F(2.0)}), Set({I(1)})},
      {"{1: 2} - {1: 2}", sub, D({{I(1), I(2)}}), D({{I(1), I(2)}}), TypeErr("unsupported operand for -")},
  });
}

// Repetition builds its whole result at once: a huge count is refused
// instead of exhausting memory; an empty operand stays cheap.
TEST(Arith, HugeRepetitionIsRefused) {
  run_cases({
      {"'ab' * 10**15", mul, S("ab"), I(1000000000000000), Unsup("a repeated text beyond 10000000 bytes")},
      {"10**15 * [1]", mul, I(1000000000000000), L({I(1)}), Unsup("a repeated list beyond 10000000 items")},
      {"'ab' * INT64_MAX", mul, S("ab"), I(INT64_MAX), Unsup("a repeated text beyond 10000000 bytes")},
      {"'' * 10**15", mul, S(""), I(1000000000000000), S("")},
      {"[] * 10**15", mul, L({}), I(1000000000000000), L({})},
  });
  auto at_cap = ko::py_mul(S("ab"), I(5000000));
  ASSERT_TRUE(at_cap.ok());
  EXPECT_EQ(ko::str_of(*at_cap).size(), 10000000u);
  EXPECT_FALSE(ko::py_mul(S("ab"), I(5000001)).ok());
}

TEST(Arith, ExactProductsAreBoundedBeforeTheyAreComputed) {
  const PyObj p4m = Pow2(4000000);
  run_cases({
      {"2**4000000 * 2**194303", mul, p4m, Pow2(194303), Pow2(4194303)},
      {"2**4000000 * 2**194304", mul, p4m, Pow2(194304), Unsup("an integer beyond 64 bits")},
      {"2**4000000 * 2**4000000", mul, p4m, p4m, Unsup("an integer beyond 64 bits")},
      {"2**4000000 + 2**4000000", add, p4m, p4m, Pow2(4000001)},
      // Fraction products carry the same bound, after cancelling common factors.
      {"Fraction(2**3000000,3) * Fraction(2**3000000,5)", mul, Q(mpz_class(1) << 3000000, 3),
       Q(mpz_class(1) << 3000000, 5), Unsup("an integer beyond 64 bits")},
      {"Fraction(3,2**3000000) / Fraction(5,2**3000000)", div, Q(3, mpz_class(1) << 3000000),
       Q(mpz_class(1) << 3000000, 5), Unsup("an integer beyond 64 bits")},
      {"Fraction(2**3000000,3) * Fraction(3,2**3000000)", mul, Q(mpz_class(1) << 3000000, 3),
       Q(3, mpz_class(1) << 3000000), Q(1, 1)},
  });
  // Both parts cancel completely, and the divisor's sign moves to the numerator.
  mpz_class p3;
  mpz_ui_pow_ui(p3.get_mpz_t(), 3, 1900000);
  const mpz_class p2 = mpz_class(1) << 3000000;
  EXPECT_TRUE(Matches(ko::py_truediv(Q(p2, p3), Q(-p2, p3)), Q(-1, 1)));
}

TEST(Arith, InPlaceAddExtendsTheSharedList) {
  PyObj x = L({I(1)});
  PyObj y = x;
  auto r = ko::py_iadd(x, L({I(2)}));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(same_value(y, L({I(1), I(2)})));
  EXPECT_TRUE(ko::py_is(*r, x));

  r = ko::py_iadd(x, x);  // doubles the list
  EXPECT_TRUE(same_value(y, L({I(1), I(2), I(1), I(2)})));
  r = ko::py_iadd(x, T({I(3)}));
  EXPECT_EQ(ko::items_of(y).size(), 5u);

  PyObj t = T({I(1)});
  r = ko::py_iadd(t, T({I(2)}));
  EXPECT_TRUE(same_value(*r, T({I(1), I(2)})));
  EXPECT_EQ(ko::items_of(t).size(), 1u);

  EXPECT_TRUE(Matches(ko::py_iadd(L({I(1)}), S("a")), TypeErr("unsupported operand for +")));
}

// ---- Work-budget steps -----------------------------------------------------------

uint64_t steps_of(const std::function<void()>& f) {
  uint64_t before = ko::work_budget().counter;
  f();
  return ko::work_budget().counter - before;
}

TEST(Arith, EachOperatorCountsItsSteps) {
  PyObj list = L({I(1)});
  struct Case {
    const char* name;
    std::function<void()> run;
    uint64_t steps;
  } cases[] = {
      {"+", [] { (void)ko::py_add(I(1), I(2)); }, 1},
      {"-", [] { (void)ko::py_sub(F(1), I(2)); }, 1},
      {"*", [] { (void)ko::py_mul(S("a"), I(2)); }, 1},
      {"/", [] { (void)ko::py_truediv(I(1), I(0)); }, 1},
      {"Fraction + Float", [] { (void)ko::py_add(Q(1, 2), F(0.25)); }, 2},
      {"Fraction / Float", [] { (void)ko::py_truediv(F(0.25), Q(1, 2)); }, 2},
      {"failed +", [] { (void)ko::py_add(None(), I(1)); }, 1},
      {"<", [] { (void)ko::py_lt(I(1), I(2)); }, 1},
      {"<=", [] { (void)ko::py_le(S("a"), I(2)); }, 1},
      {"==", [] { (void)ko::py_eq(Pow2(70), F(1)); }, 0},
      {"** of a few limbs", [] { (void)ko::py_pow(I(3), I(200)); }, 2},
      {"** of floats", [] { (void)ko::py_pow(F(3), F(200)); }, 0},
      {"%", [] { (void)ko::py_mod(Q(7, 2), F(0.5)); }, 0},
      {"unary -", [] { (void)ko::py_neg(Q(1, 2)); }, 0},
      {"list +=", [&list] { (void)ko::py_iadd(list, L({I(2)})); }, 0},
      {"tuple +=", [] { (void)ko::py_iadd(T({}), T({I(2)})); }, 1},
  };
  for (auto& c : cases) EXPECT_EQ(steps_of(c.run), c.steps) << c.name;
}

TEST(Arith, TheWorkLimitStopsTheCountingOperators) {
  auto& wb = ko::work_budget();
  uint64_t before = wb.counter;
  ko::WorkLimitGuard guard(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ko::py_add(I(i), I(1)).ok());
  EXPECT_TRUE(Matches(ko::py_add(I(1), I(1)), Unsup("work limit")));
  EXPECT_TRUE(Matches(ko::py_truediv(S("a"), I(1)), Unsup("work limit")));  // operands never looked at
  EXPECT_TRUE(Matches(ko::py_neg(I(1)), I(-1)));
  EXPECT_TRUE(Matches(ko::py_pow(I(2), I(3)), I(8)));
  EXPECT_TRUE(Matches(ko::py_mod(I(7), I(3)), I(1)));
  EXPECT_EQ(wb.counter, before + 5);
  EXPECT_TRUE(guard.exhausted());
}

// Exact arithmetic of long integers and fractions is charged by the limbs of
// its operands (py/work_cost.h) before it is done: within a budget too
// small for it, a product of two million-bit integers is refused rather than
// formed, and a power or a fraction's product likewise.
TEST(Arith, LongExactOperationsAreChargedByTheirLimbsBeforeTheyRun) {
  const PyObj big = Pow2(2000000, -1);  // 31250 limbs
  const PyObj frac = Q((mpz_class(1) << 300000) - 1, (mpz_class(1) << 299999) + 1);
  struct Case {
    const char* name;
    std::function<ko::PyResult()> run;
    uint64_t units;  // beyond the operator's own step
  } cases[] = {
      {"long * long", [&] { return ko::py_mul(big, big); }, ko::work_int_mul_units(31250, 31250)},
      {"long + long", [&] { return ko::py_add(big, big); }, ko::work_int_add_units(31250)},
      {"3 ** 1000000", [] { return ko::py_pow(I(3), I(1000000)); }, ko::work_pow_units(mpz_class(3), 1000000)},
      {"fraction * fraction", [&] { return ko::py_mul(frac, frac); },
       ko::work_ratio_mul_units(4688, 4688, 4688, 4688)},
  };
  for (const auto& c : cases) {
    const uint64_t steps = ko::work_int_steps(c.units);
    ASSERT_GT(steps, 10u) << c.name;
    EXPECT_LE(steps_of([&] { EXPECT_TRUE(c.run().ok()); }), steps + 1) << c.name;
    EXPECT_GE(steps_of([&] { (void)c.run(); }), steps) << c.name;
    ko::WorkLimitGuard guard(steps / 2);
    EXPECT_TRUE(Matches(c.run(), Unsup("work limit"))) << c.name;
    EXPECT_TRUE(guard.exhausted()) << c.name;
  }
}

TEST(Arith, CountingStepsInBulkEndsWhereSingleTicksEnd) {
  // py_work_steps(n) leaves the counter where n failing-or-not ticks leave it.
  struct Case {
    uint64_t budget, n;
  };
  const Case cases[] = {{10, 0}, {10, 4}, {10, 10}, {10, 11}, {10, 25}, {0, 1}, {0, 0}};
  auto& wb = ko::work_budget();
  for (const Case& c : cases) {
    uint64_t ticked = 0, bulk = 0;
    bool tick_ok = true, bulk_ok = true;
    {
      ko::WorkLimitGuard guard(c.budget);
      const uint64_t start = wb.counter;
      for (uint64_t i = 0; i < c.n && tick_ok; ++i) tick_ok = ko::py_work_tick().ok();
      ticked = wb.counter - start;
    }
    {
      ko::WorkLimitGuard guard(c.budget);
      const uint64_t start = wb.counter;
      bulk_ok = ko::py_work_steps(c.n).ok();
      bulk = wb.counter - start;
      EXPECT_EQ(guard.exhausted(), !bulk_ok) << c.budget << " " << c.n;
    }
    EXPECT_EQ(bulk, ticked) << c.budget << " " << c.n;
    EXPECT_EQ(bulk_ok, tick_ok) << c.budget << " " << c.n;
  }
}

// ---- Power ---------------------------------------------------------------------

TEST(Power, IntegerPowers) {
  run_cases({
      {"2 ** 62", pow, I(2), I(62), I(int64_t(1) << 62)},
      {"2 ** 63", pow, I(2), I(63), Pow2(63)},
      {"(-2) ** 63", pow, I(-2), I(63), I(INT64_MIN)},
      {"(-2) ** 64", pow, I(-2), I(64), Pow2(64)},
      {"3 ** 40", pow, I(3), I(40), Big("12157665459056928801")},
      {"(-3) ** 39", pow, I(-3), I(39), I(-4052555153018976267)},
      {"7 ** 22", pow, I(7), I(22), I(3909821048582988049)},
      {"(-1) ** 10**30", pow, I(-1), ten_to(30), I(1)},
      {"(-1) ** (10**30+1)", pow, I(-1), ko::py_add(ten_to(30), I(1)).value(), I(-1)},
      {"(-1) ** 5", pow, I(-1), I(5), I(-1)},
      {"0 ** 0", pow, I(0), I(0), I(1)},
      {"0 ** 5", pow, I(0), I(5), I(0)},
      {"1 ** 2**40", pow, I(1), I(int64_t(1) << 40), I(1)},
      {"0 ** 2**64", pow, I(0), Pow2(64), I(0)},
      {"True ** 2", pow, B(true), I(2), I(1)},
      {"2 ** True", pow, I(2), B(true), I(2)},
      {"0 ** -1", pow, I(0), I(-1), ZeroDiv()},
      {"2 ** -1", pow, I(2), I(-1), F(0.5)},
      {"2 ** -2", pow, I(2), I(-2), F(0.25)},
      {"10 ** -400", pow, I(10), I(-400), F(0.0)},
      {"2 ** -(2**70)", pow, I(2), ko::py_neg(Pow2(70)).value(), F(0.0)},
      {"(10**400) ** -1", pow, ten_to(400), I(-1), Ovf()},
      {"(2**64) ** 2", pow, Pow2(64), I(2), Pow2(128)},
      {"(-(2**64)) ** 3", pow, ko::py_neg(Pow2(64)).value(), I(3), ko::py_neg(Pow2(192)).value()},
      {"'a' ** 2", pow, S("a"), I(2), TypeErr("unsupported operand for **")},
      {"None ** 2", pow, None(), I(2), TypeErr("unsupported operand for **")},
  });
}

TEST(Power, IntegerPowersAreRefusedBeyondTheSizeLimit) {
  // The bit length of 10 is 4: 10 ** n is computed while 3 * n <= 4194304.
  auto r = ko::py_pow(I(10), I(1398101));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is(Kind::BigInt));
  const PyErr too_big = Unsup("an integer beyond 64 bits");
  run_cases({
      {"10 ** 1398102", pow, I(10), I(1398102), too_big},
      {"2 ** 4194304", pow, I(2), I(4194304), Pow2(4194304)},
      {"2 ** 4194305", pow, I(2), I(4194305), too_big},
      {"2 ** 2**32", pow, I(2), I(int64_t(1) << 32), too_big},
      {"2 ** 2**40", pow, I(2), I(int64_t(1) << 40), too_big},
      {"2 ** 10**30", pow, I(2), ten_to(30), too_big},
      {"2 ** 2**63", pow, I(2), Pow2(63), too_big},
      {"(2**64) ** 2**62", pow, Pow2(64), I(int64_t(1) << 62), too_big},
      // (65 - 1) * 65536 is exactly the limit.
      {"(2**64) ** 65536", pow, Pow2(64), I(65536), Pow2(4194304)},
      {"(2**64) ** 65537", pow, Pow2(64), I(65537), too_big},
  });
  EXPECT_TRUE(Matches(ko::int_pow(mpz_class(3), UINT64_MAX), too_big));
  EXPECT_TRUE(Matches(ko::int_pow(mpz_class(-1), UINT64_MAX), I(-1)));
}

TEST(Power, FractionPowers) {
  const PyObj big_num = Q(mpz_class(1) << 100, 3);
  run_cases({
      {"Fraction(1,2) ** 2", pow, Q(1, 2), I(2), Q(1, 4)},
      {"Fraction(1,2) ** -2", pow, Q(1, 2), I(-2), Q(4, 1)},
      {"Fraction(-2,3) ** -3", pow, Q(-2, 3), I(-3), Q(-27, 8)},
      {"Fraction(1,2) ** 0", pow, Q(1, 2), I(0), Q(1, 1)},
      {"Fraction(1,2) ** True", pow, Q(1, 2), B(true), Q(1, 2)},
      {"Fraction(0,1) ** -1", pow, Q(0, 1), I(-1), ZeroDiv()},
      {"Fraction(1,2) ** 100001", pow, Q(1, 2), I(100001), Unsup("an exact power beyond 100000")},
      {"Fraction(1,2) ** -100001", pow, Q(1, 2), I(-100001), Unsup("an exact power beyond 100000")},
      {"Fraction(1,2) ** Fraction(3,1)", pow, Q(1, 2), Q(3, 1), Q(1, 8)},
      {"Fraction(1,2) ** Fraction(2**70,1)", pow, Q(1, 2), Q(mpz_class(1) << 70, 1),
       Unsup("an integer beyond 64 bits")},
      // Exact fraction powers carry the integer bound too.
      {"Fraction(2**100,3) ** 100000", pow, big_num, I(100000), Unsup("an integer beyond 64 bits")},
      {"Fraction(2**100,3) ** -100000", pow, big_num, I(-100000), Unsup("an integer beyond 64 bits")},
      {"2 ** Fraction(-2,1)", pow, I(2), Q(-2, 1), Q(1, 4)},
      {"2 ** Fraction(3,1)", pow, I(2), Q(3, 1), I(8)},
      {"0 ** Fraction(-1,1)", pow, I(0), Q(-1, 1), ZeroDiv()},
      {"2.0 ** Fraction(2,1)", pow, F(2.0), Q(2, 1), F(4.0)},
      {"4 ** Fraction(1,2)", pow, I(4), Q(1, 2), F(2.0)},
      {"Fraction(1,4) ** 0.5", pow, Q(1, 4), F(0.5), F(0.5)},
      {"Fraction(1,2) ** 'a'", pow, Q(1, 2), S("a"), TypeErr("a number is required")},
      {"'a' ** Fraction(1,1)", pow, S("a"), Q(1, 1), TypeErr("unsupported operand for **")},
      {"complex(0,1) ** Fraction(2,1)", pow, C(0, 1), Q(2, 1), C(-1, 0)},
  });
}

TEST(Power, DoublePowers) {
  run_cases({
      {"0.0 ** -1.0", pow, F(0.0), F(-1.0), ZeroDiv()},
      {"-0.0 ** -3", pow, F(-0.0), I(-3), ZeroDiv()},
      {"0.0 ** -inf", pow, F(0.0), F(-kInf), F(kInf)},
      {"1.0 ** nan", pow, F(1.0), F(kNan), F(1.0)},
      {"nan ** 0", pow, F(kNan), I(0), F(1.0)},
      {"nan ** -0.0", pow, F(kNan), F(-0.0), F(1.0)},
      {"2.0 ** nan", pow, F(2.0), F(kNan), F(kNan)},
      {"10.0 ** 400", pow, F(10.0), I(400), Ovf()},
      {"(-8.0) ** 2.0", pow, F(-8.0), F(2.0), F(64.0)},
      {"(-2.0) ** -3", pow, F(-2.0), I(-3), F(-0.125)},
      {"(-1.0) ** inf", pow, F(-1.0), F(kInf), F(1.0)},
      {"0.5 ** inf", pow, F(0.5), F(kInf), F(0.0)},
      {"inf ** 2", pow, F(kInf), I(2), F(kInf)},
      {"2 ** 0.5", pow, I(2), F(0.5), F(1.4142135623730951)},
      {"True ** 0.5", pow, B(true), F(0.5), F(1.0)},
      {"(2**64) ** 0.5", pow, Pow2(64), F(0.5), F(4294967296.0)},
      // A negative base with a fractional exponent gives the principal root.
      {"(-8.0) ** (1/3)", pow, F(-8.0), F(1.0 / 3.0), C(1.0000000000000002, 1.7320508075688772)},
      {"(-2.0) ** 0.5", pow, F(-2.0), F(0.5), C(8.659560562354934e-17, 1.4142135623730951)},
  });
}

TEST(Power, ComplexPowers) {
  run_cases({
      {"complex(0,1) ** 2", pow, C(0, 1), I(2), C(-1, 0)},
      {"complex(2,0) ** -2", pow, C(2, 0), I(-2), C(0.25, 0)},
      {"complex(1.1,0.3) ** 7", pow, C(1.1, 0.3), I(7), C(-0.7234215999999999, 2.3982312000000006)},
      {"complex(1.1,0.3) ** -3", pow, C(1.1, 0.3), I(-3), C(0.47064178425125175, -0.48338643604915793)},
      {"complex(3,4) ** 250", pow, C(3, 4), I(250), C(4.386483487556881e+174, -3.3627557521156454e+174)},
      {"complex(2,3) ** 0.5", pow, C(2, 3), F(0.5), C(1.6741492280355401, 0.895977476129838)},
      {"complex(1.5,-2) ** complex(0.5,0.25)", pow, C(1.5, -2), C(0.5, 0.25),
       C(1.9390543212985196, -0.4633841658361343)},
      {"complex(0,0) ** 0", pow, C(0, 0), I(0), C(1, 0)},
      {"complex(0,0) ** 0.5", pow, C(0, 0), F(0.5), C(0, 0)},
      {"complex(0,0) ** -1", pow, C(0, 0), I(-1), ZeroDiv()},
      {"complex(0,0) ** -0.5", pow, C(0, 0), F(-0.5), ZeroDiv()},
      {"complex(0,0) ** complex(0,1)", pow, C(0, 0), C(0, 1), ZeroDiv()},
      {"complex(1e200,0) ** 2", pow, C(1e200, 0), I(2), Ovf()},
      {"complex(1e200,1) ** 2.5", pow, C(1e200, 1), F(2.5), Ovf()},
      {"complex(1,0) ** 'a'", pow, C(1, 0), S("a"), TypeErr("unsupported operand for **")},
  });
  // Infinite operands are not refused: the written-out products give NaN.
  auto r = ko::complex_pow({kInf, 0.0}, {2.0, 0.0});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::isnan(r->first) && std::isnan(r->second));
}

// ---- Modulo --------------------------------------------------------------------

TEST(Modulo, FlooredRemainders) {
  run_cases({
      {"7 % 3", mod, I(7), I(3), I(1)},
      {"-7 % 3", mod, I(-7), I(3), I(2)},
      {"7 % -3", mod, I(7), I(-3), I(-2)},
      {"-7 % -3", mod, I(-7), I(-3), I(-1)},
      {"6 % -3", mod, I(6), I(-3), I(0)},
      {"7 % 0", mod, I(7), I(0), ZeroDiv()},
      {"(-2**63) % -1", mod, I(INT64_MIN), I(-1), I(0)},
      {"(-2**63) % 2**63", mod, I(INT64_MIN), Pow2(63), I(0)},
      {"True % 2", mod, B(true), I(2), I(1)},
      {"5 % False", mod, I(5), B(false), ZeroDiv()},
      {"10**30 % 7", mod, ten_to(30), I(7), I(1)},
      {"-(10**30) % 7", mod, ko::py_neg(ten_to(30)).value(), I(7), I(6)},
      {"10**30 % -7", mod, ten_to(30), I(-7), I(-6)},
      {"5 % 2**64", mod, I(5), Pow2(64), I(5)},
      {"-5 % 2**64", mod, I(-5), Pow2(64), Pow2(64, -5)},
      {"2**64 % 0", mod, Pow2(64), I(0), ZeroDiv()},
      {"7.5 % 2", mod, F(7.5), I(2), F(1.5)},
      {"-7.5 % 2", mod, F(-7.5), I(2), F(0.5)},
      {"7.5 % -2", mod, F(7.5), I(-2), F(-0.5)},
      {"-7 % 2.5", mod, I(-7), F(2.5), F(0.5)},
      {"5.5 % -2.25", mod, F(5.5), F(-2.25), F(-1.25)},
      {"0.0 % -1", mod, F(0.0), I(-1), F(-0.0)},
      {"-0.0 % 1", mod, F(-0.0), I(1), F(0.0)},
      {"5 % 0.0", mod, I(5), F(0.0), ZeroDiv()},
      {"Fraction(7,2) % 1", mod, Q(7, 2), I(1), Q(1, 2)},
      {"Fraction(-7,2) % 1", mod, Q(-7, 2), I(1), Q(1, 2)},
      {"Fraction(7,2) % Fraction(-2,3)", mod, Q(7, 2), Q(-2, 3), Q(-1, 2)},
      {"Fraction(7,2) % 0", mod, Q(7, 2), I(0), ZeroDiv()},
      {"Fraction(7,2) % 0.5", mod, Q(7, 2), F(0.5), F(0.0)},
      {"'a' % 1", mod, S("a"), I(1), TypeErr("unsupported operand for %")},
      {"complex(1,0) % 1", mod, C(1, 0), I(1), TypeErr("unsupported operand for %")},
  });
  auto r = ko::py_mod(F(kInf), I(2));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::isnan(r->as_float()));
  EXPECT_TRUE(same_bits(*ko::float_mod(0.0, -1.0), -0.0));
}

}  // namespace
