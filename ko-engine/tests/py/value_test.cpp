#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "py/value.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

using namespace ko;

namespace {
PyObj big(const char* dec) { return py_int_from_bigint(mpz_class(dec)); }
}  // namespace

TEST(Value, ExtractorsFollowPythonRules) {
  EXPECT_EQ(*py_to_i64(PyObj::boolean(true)), 1);
  auto f = py_to_i64(PyObj::flt(3.0));
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.err(), PyErr::type("an integer is required"));
  auto b = py_to_i64(big("9223372036854775808"));
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.err(), PyErr::unsupported("an integer beyond 64 bits"));
  auto c = py_to_float(PyObj::complex(1, 0));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.err().msg, "a number is required");
}

TEST(Value, BigIntegersNormaliseAndRoundToNearestEven) {
  EXPECT_TRUE(big("9223372036854775807").is(Kind::Int));
  EXPECT_TRUE(big("-9223372036854775808").is(Kind::Int));
  EXPECT_TRUE(big("9223372036854775808").is(Kind::BigInt));
  mpz_class p1023 = mpz_class(1) << 1023, p1024 = mpz_class(1) << 1024;
  EXPECT_EQ(*py_to_float(py_int_from_bigint(p1023)), 8.98846567431158e307);
  EXPECT_EQ(py_to_float(py_int_from_bigint(p1024)).err().kind, ErrKind::Overflow);
  mpz_class p53 = mpz_class(1) << 53;
  EXPECT_EQ(bigint_to_double(p53 + 1), 9007199254740992.0);
  EXPECT_EQ(bigint_to_double(p53 + 3), 9007199254740996.0);
  // 2**64 + 2**11 + 1 lies just above a tie: the sticky bit must round it up.
  mpz_class above_tie = (mpz_class(1) << 64) + (mpz_class(1) << 11) + 1;
  EXPECT_EQ(bigint_to_double(above_tie), std::ldexp(1.0, 64) + 4096.0);
  EXPECT_EQ(bigint_to_double(-(mpz_class(1) << 200)), -std::ldexp(1.0, 200));
  // Just below 2**1024 rounds up to infinity.
  EXPECT_TRUE(std::isinf(bigint_to_double(p1024 - 1)));
}

TEST(Value, RationalsRoundCorrectlyIncludingSubnormals) {
  EXPECT_EQ(rational_to_double(mpq_class(1, 3)), 1.0 / 3.0);
  EXPECT_EQ(rational_to_double(mpq_class(-2, 7)), -2.0 / 7.0);
  mpq_class tiny(mpz_class(1), mpz_class(1) << 1074);  // smallest subnormal
  EXPECT_EQ(rational_to_double(tiny), 5e-324);
  mpq_class half_tiny(mpz_class(1), mpz_class(1) << 1075);  // tie: to even (zero)
  EXPECT_EQ(rational_to_double(half_tiny), 0.0);
  mpq_class three_half_tiny(mpz_class(3), mpz_class(1) << 1076);  // 0.75 ulp: up
  EXPECT_EQ(rational_to_double(three_half_tiny), 5e-324);
  EXPECT_EQ(*py_to_float(py_fraction_new(mpq_class(1, 10))), 0.1);
  // Parts exact in doubles divide once; a part past 2^53 would be rounded
  // before the division, so it is not divided in doubles. Expected values
  // from Python's float(Fraction(n, d)).
  struct Row {
    const char *num, *den;
    double expected;
  };
  const Row rows[] = {
      {"9007199254740991", "3", 3002399751580330.5},
      {"9007199254740993", "3", 3002399751580331.0},  // (2^53 + 1) / 3
      {"-9007199254740991", "9007199254740989", -1.0000000000000002},
      {"1", "9007199254740991", 1.1102230246251568e-16},
      {"7", "1152921504606846977", 6.071532165918825e-18},  // a denominator past 2^53
  };
  for (const Row& r : rows)
    EXPECT_EQ(rational_to_double(mpq_class(mpz_class(r.num), mpz_class(r.den))), r.expected) << r.num << "/" << r.den;
}

TEST(Value, FractionFromFloatIsTheExactBinaryValue) {
  auto q = fraction_from_float(0.1);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->get_str(), "3602879701896397/36028797018963968");
  EXPECT_EQ(fraction_from_float(-0.0)->get_str(), "0");
  EXPECT_EQ(fraction_from_float(-2.5)->get_str(), "-5/2");
  EXPECT_EQ(fraction_from_float(5e-324)->get_den(), mpz_class(1) << 1074);
  EXPECT_EQ(fraction_from_float(NAN).err(), PyErr::value("cannot convert NaN to integer ratio"));
  EXPECT_EQ(fraction_from_float(INFINITY).err().kind, ErrKind::Overflow);
}

TEST(Value, AFloatCarriesTheNumberTypedThroughEveryCopy) {
  const mpq_class tenth3(3, 10);
  PyObj a = typed_float_new(0.3, tenth3);
  ASSERT_TRUE(a.is(Kind::Float));
  EXPECT_EQ(a.as_float(), 0.3);
  ASSERT_NE(typed_rational_of(a), nullptr);
  EXPECT_EQ(*typed_rational_of(a), tenth3);
  {
    PyObj copy = a;  // shares the number
    PyObj moved = std::move(copy);
    EXPECT_EQ(typed_rational_of(moved), typed_rational_of(a));
    PyObj assigned;
    assigned = moved;
    assigned = PyObj::flt(1.0);  // drops its share
    EXPECT_EQ(typed_rational_of(assigned), nullptr);
  }
  EXPECT_EQ(*typed_rational_of(a), tenth3);
  // A number the double holds is carried by nobody; other kinds carry none.
  EXPECT_EQ(typed_rational_of(typed_float_new(0.5, mpq_class(1, 2))), nullptr);
  EXPECT_EQ(typed_rational_of(PyObj::flt(0.3)), nullptr);
  EXPECT_EQ(typed_rational_of(PyObj::integer(3)), nullptr);
  // The exact number: the typed one, else the double's own value.
  EXPECT_EQ(*exact_number_of(a), tenth3);
  EXPECT_EQ(*exact_number_of(PyObj::flt(0.5)), mpq_class(1, 2));
  EXPECT_EQ(*exact_number_of(PyObj::integer(-4)), mpq_class(-4));
  EXPECT_FALSE(exact_number_of(PyObj::flt(INFINITY)).has_value());
}

TEST(Value, TruthAndIdentity) {
  struct Case { PyObj v; bool truth; };
  Case cases[] = {
      {PyObj::none(), false},           {PyObj::flt(NAN), true},
      {PyObj::complex(0, 0), false},    {PyObj::complex(0, NAN), true},
      {py_fraction_new(mpq_class(0, 5)), false}, {py_str_new(""), false},
      {py_str_new("a"), true},          {py_list_new({}), false},
      {big("18446744073709551616"), true}, {PyObj::integer(0), false},
  };
  for (auto& c : cases) EXPECT_EQ(py_truth(c.v), c.truth) << py_type_name(c.v);

  EXPECT_TRUE(py_is(PyObj::integer(256), PyObj::integer(256)));
  EXPECT_FALSE(py_is(PyObj::integer(257), PyObj::integer(257)));
  EXPECT_TRUE(py_is(PyObj::integer(-5), PyObj::integer(-5)));
  EXPECT_FALSE(py_is(PyObj::integer(-6), PyObj::integer(-6)));
  EXPECT_TRUE(py_is(PyObj::none(), PyObj::none()));
  PyObj f = PyObj::flt(1.0);
  EXPECT_FALSE(py_is(f, f));
  PyObj l = py_list_new({PyObj::integer(1)});
  PyObj copy = l;
  EXPECT_TRUE(py_is(l, copy));
  EXPECT_FALSE(py_is(l, py_list_new({PyObj::integer(1)})));
}

TEST(Value, ListsAliasThroughEveryCopy) {
  PyObj l = py_list_new({});
  PyObj t = py_tuple_new({l});
  PyObj copy = l;
  items_of(copy).push_back(PyObj::integer(7));
  EXPECT_EQ(items_of(l).size(), 1u);
  EXPECT_EQ(items_of(items_of(t)[0]).size(), 1u);
}

TEST(Value, CallingAndArguments) {
  EXPECT_EQ(py_call(PyObj::integer(1), {}).err(), PyErr::type("object is not callable"));
  PyObj fn = py_function_new([](PyArgs) -> PyResult { return PyErr::value("mine"); });
  EXPECT_EQ(py_call(fn, {}).err(), PyErr::value("mine"));
  PyObj args[] = {PyObj::integer(1)};
  EXPECT_EQ(py_arg(args, 1, "pop").err(), PyErr::type("pop() missing an argument"));
}

TEST(Value, DiagnosticForm) {
  EXPECT_EQ(err_diagnostic(PyErr::type("object is not callable")), "Type(\"object is not callable\")");
  EXPECT_EQ(err_diagnostic(PyErr::zero_division()), "ZeroDivision");
  EXPECT_EQ(err_diagnostic(PyErr::value("a \"b\"\\\n")), "Value(\"a \\\"b\\\"\\\\\\n\")");
}

TEST(WorkBudget, TicksPassTheLimitThenFailAndKeepCounting) {
  std::thread([] {
    WorkBudget& b = work_budget();
    EXPECT_EQ(b.counter, 0u);
    EXPECT_EQ(b.limit, UINT64_MAX);
    EXPECT_FALSE(b.limit_hit);
    b.limit = b.counter + 3;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(py_work_tick().ok());
    auto s = py_work_tick();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.err(), PyErr::unsupported("work limit"));
    EXPECT_TRUE(b.limit_hit);
    EXPECT_EQ(b.counter, 4u);
    EXPECT_FALSE(py_work_tick().ok());
    EXPECT_EQ(b.counter, 5u);
    b.limit = UINT64_MAX;
    EXPECT_TRUE(py_work_tick().ok());
    EXPECT_TRUE(b.limit_hit);
  }).join();
}

TEST(WorkBudget, GuardBoundsAndRestores) {
  std::thread([] {
    {
      WorkLimitGuard g(2);
      EXPECT_TRUE(py_work_tick().ok());
      EXPECT_TRUE(py_work_tick().ok());
      EXPECT_FALSE(py_work_tick().ok());
      EXPECT_TRUE(g.exhausted());
      EXPECT_FALSE(g.exhausted());
    }
    EXPECT_EQ(work_budget().limit, UINT64_MAX);
    EXPECT_TRUE(py_work_tick().ok());
  }).join();
}

// A solve's ceiling nested in a caller's budget (a figure's sample solve):
// the tighter bound holds, the outer one comes back, and the outer guard
// still learns that its own budget ran out inside.
TEST(WorkBudget, NestedGuardsAndBulkTicks) {
  std::thread([] {
    struct Row {
      uint64_t outer, inner, ticks;
      bool inner_hit, outer_hit;
    };
    const Row rows[] = {
        {10, 5, 5, false, false},  // within both
        {10, 5, 6, true, false},   // past the inner ceiling only
        {5, 10, 6, true, true},    // the outer budget binds inside
        {10, UINT64_MAX, 11, true, true},
    };
    for (const Row& r : rows) {
      WorkLimitGuard outer(r.outer);
      const uint64_t outer_limit = work_budget().limit;
      bool inner_hit = false;
      {
        WorkLimitGuard inner(r.inner);
        EXPECT_LE(work_budget().limit, outer_limit);
        (void)py_work_ticks(r.ticks);
        inner_hit = inner.exhausted();
      }
      EXPECT_EQ(work_budget().limit, outer_limit);
      EXPECT_EQ(inner_hit, r.inner_hit) << r.outer << " " << r.inner << " " << r.ticks;
      EXPECT_EQ(outer.exhausted(), r.outer_hit) << r.outer << " " << r.inner << " " << r.ticks;
    }
    EXPECT_EQ(work_budget().limit, UINT64_MAX);
    // Bulk ticks count all their steps and saturate instead of wrapping.
    const uint64_t before = work_budget().counter;
    EXPECT_TRUE(py_work_ticks(7).ok());
    EXPECT_EQ(work_budget().counter, before + 7);
    WorkLimitGuard g(100);
    EXPECT_FALSE(py_work_ticks(UINT64_MAX).ok());
    EXPECT_EQ(work_budget().counter, UINT64_MAX);
    EXPECT_TRUE(work_exhausted());
  }).join();
}

// What the budget charges a costly operation is its time on this machine in
// steps of about 37 ns, within a factor of two, from doubles' precision to
// 2^15 bits: a 4096-bit product charges some fifty times a 53-bit one, an
// exponential at 2^15 bits some three thousand times one at 53 bits, less
// of an argument of a double's 53 bits than of one of all its bits. The
// times are the medians that ko-engine-bench --benchmark_filter=WorkCost
// measured here (CPU time, ns).
constexpr double kStepNs = 37;

// A charge within a factor of two (2.5 above) of the time measured.
void expect_charged_as_measured(double charged_ns, double measured_ns, const std::string& what) {
  EXPECT_GE(charged_ns, measured_ns / 2) << what;
  EXPECT_LE(charged_ns, measured_ns * 2.5) << what;
}

TEST(WorkCost, ChargesTrackTheMeasuredTimeAtEveryPrecision) {
  struct Row {
    const char* operation;
    uint64_t p;
    uint64_t steps;
    double measured_ns;
  };
  const Row rows[] = {
      {"mul", 53, work_mp_mul_steps(53), 16.4},
      {"mul", 4096, work_mp_mul_steps(4096), 1536},
      {"mul", 32768, work_mp_mul_steps(32768), 35977},
      {"add", 32768, work_mp_add_steps(32768), 941},
      {"div", 4096, work_mp_div_steps(4096), 2306},
      {"exp", 53, work_mp_function_steps(53), 1155},
      {"exp", 4096, work_mp_function_steps(4096), 103752},
      {"exp", 32768, work_mp_function_steps(32768), 3330000},
      {"exp of a double", 32768, work_mp_function_steps(32768, 53), 1212000},
      {"sin", 16384, work_mp_function_steps(16384), 1118390},
      {"atan", 53, work_mp_slow_function_steps(53), 2489},
      {"atan", 32768, work_mp_slow_function_steps(32768), 10115300},
      {"ball mul", 53, work_ball_mul_steps(53), 178},
      {"ball mul", 4096, work_ball_mul_steps(4096), 1439},
      {"ball add", 53, work_ball_add_steps(53), 122},
      {"ball exp", 32768, kWorkBallSlopeSteps + work_mp_function_steps(32768), 3330970},
      // At an argument of 53 bits near 2^-531 (1e-160), where MPFR's cosine
      // is hard to round, and at 1 + 2^-531, where its logarithm cancels
      // (ko-engine-bench --benchmark_filter=TinyArgument).
      {"cos of a tiny argument, hard to round", 1221,
       work_mp_function_steps(1221, 53) + work_mp_hard_rounding_extra_steps(1221, -531, 53, WorkTinyShape::Even), 83657},
      {"log near 1", 1136, work_mp_function_steps(1136, 637) + work_mp_log_near_one_extra_steps(1136, 531, 637), 48710},
      // Near a multiple n pi/2, where MPFR's reduction cancels L bits
      // (ko-engine-bench --benchmark_filter=TrigCancellation): a sine of
      // 4 pi, of pi/2 and of pi less 2^-2048, a cosine of pi/2, all to their
      // last bits, a sine of 4 pi and 2^-64, a tangent of 3 pi/2 and 2^-1024.
      {"sin near 4 pi", 8192, work_mp_function_steps(8192) + work_mp_trig_near_extra_steps(8192, 8192, WorkTrig::Sine, 8),
       3000000},
      {"sin near pi/2", 8192, work_mp_function_steps(8192) + work_mp_trig_near_extra_steps(8192, 8192, WorkTrig::Sine, 1),
       13000000},
      {"sin near pi", 4096, work_mp_function_steps(4096) + work_mp_trig_near_extra_steps(4096, 2048, WorkTrig::Sine, 2),
       490000},
      {"cos near pi/2", 8192,
       work_mp_function_steps(8192) + work_mp_trig_near_extra_steps(8192, 8192, WorkTrig::Cosine, 1), 1600000},
      {"sin 2^-64 from 4 pi", 8192,
       work_mp_function_steps(8192) + work_mp_trig_near_extra_steps(8192, 64, WorkTrig::Sine, 8), 450000},
      {"tan 2^-1024 from 3 pi/2", 4096,
       work_mp_slow_function_steps(4096) + work_mp_trig_near_extra_steps(4096, 1024, WorkTrig::Tangent, 3), 1120000},
      // Past 8192 bits the rounds that follow take less.
      {"sin near pi/2", 16384,
       work_mp_function_steps(16384) + work_mp_trig_near_extra_steps(16384, 16384, WorkTrig::Sine, 1), 21000000},
      {"sin near 4 pi", 16384,
       work_mp_function_steps(16384) + work_mp_trig_near_extra_steps(16384, 16384, WorkTrig::Sine, 8), 6700000},
  };
  for (const Row& r : rows)
    expect_charged_as_measured(double(r.steps) * kStepNs, r.measured_ns,
                               std::string(r.operation) + " at " + std::to_string(r.p) + " bits");
  // Outside the window where it is hard to round, a function of a tiny
  // argument costs what it costs anywhere (a cosine of 2^-531 of 110 bits at
  // 1136 bits, 6 us), and a logarithm far from 1 rounds at once: neither
  // is charged more. A cosine there was charged 1727 steps more (64 us).
  EXPECT_EQ(work_mp_hard_rounding_extra_steps(1136, -531, 110, WorkTinyShape::Even), 0u);
  EXPECT_EQ(work_mp_hard_rounding_extra_steps(1300, -531, 53, WorkTinyShape::Plain), 0u);
  EXPECT_GT(work_mp_hard_rounding_extra_steps(1300, -531, 53, WorkTinyShape::Odd), 0u);
  EXPECT_EQ(work_mp_log_near_one_extra_steps(1136, 1, 1136), 0u);
  // Within MPFR's guard bits a trigonometric function rounds at its first
  // round, and a cosine near +-1 as quickly as anywhere.
  EXPECT_EQ(work_mp_trig_near_extra_steps(8192, kWorkTrigGuardBits - 1, WorkTrig::Sine, 8), 0u);
  EXPECT_EQ(work_mp_trig_near_extra_steps(8192, 8192, WorkTrig::Cosine, 8), 0u);
  // From about 23500 bits MPFR sums them another way, which the
  // cancellation makes no slower (at 24576 bits a sine of pi/2 to all its
  // bits takes half the time of one of 1.37 pi).
  EXPECT_EQ(work_mp_trig_near_extra_steps(kWorkTrigSplitBits, kWorkTrigSplitBits, WorkTrig::Sine, 1), 0u);
  // Up to a few hundred bits a product or a sum is the one step it always was.
  EXPECT_EQ(work_mp_mul_steps(128), 1u);
  EXPECT_EQ(work_mp_add_steps(1024), 1u);
  // An integer power is one step at low precision; at high precision its
  // products (x^8: three squarings; x^-1: a division) cost what they do.
  EXPECT_EQ(work_mp_int_power_steps(113, 8, false), 1u);
  EXPECT_EQ(work_mp_int_power_steps(4096, 8, false), 1 + 3 * work_mp_mul_extra_steps(4096));
  EXPECT_EQ(work_mp_int_power_steps(4096, 1, true), 1 + 3 * work_mp_mul_extra_steps(4096));
}

// Work once charged as an ordinary function or operator, far below its
// time: a sine of a tiny argument past 2E bits, which MPFR takes as the root
// of 1 - cos^2 and so again at 2E bits more; a logarithm near 1 where its
// value is hard to round; a sine at 2^15 bits, which MPFR sums slower than
// an exponential; and the runtime's operators on big floats, once a step
// at every precision. Each is charged within a factor of 1.6 below and 2.5
// above its time here (ko-engine-bench
// --benchmark_filter='WorkCost(TinyArgument|MpfArithmetic|/Sin)', CPU time,
// ns, on the scale of the rows above).
TEST(WorkCost, CancellingFunctionsAndBigFloatOperatorsAreChargedTheirTime) {
  struct Row {
    const char* operation;
    uint64_t steps;
    double measured_ns;
  };
  const Row rows[] = {
      {"sin at 32768 bits", work_mp_trig_steps(32768, 32768), 6690000},
      {"sin of a double near 1e-300 at 2117 bits",
       work_mp_function_steps(2117, 53) + work_mp_odd_tiny_cancel_extra_steps(2117, -996, 53), 59400},
      {"sin of 2^-1994 of 106 bits at 4113 bits",
       work_mp_function_steps(4113, 106) + work_mp_odd_tiny_cancel_extra_steps(4113, -1993, 106), 139800},
      {"log of 1 + 2^-2999 (300 bits) at 4215 bits",
       work_mp_function_steps(4215, 3299) + work_mp_log_near_one_extra_steps(4215, 2999, 3299), 679000},
      {"log of 1 + 2^-2000 (53 bits) at 3000 bits",
       work_mp_function_steps(3000, 2053) + work_mp_log_near_one_extra_steps(3000, 2000, 2053), 385000},
      {"mpf product at 4096 bits", 1 + work_mpf_mul_extra_steps(4160), 1817},
      {"mpf sum at 128 bits", 1 + work_mpf_add_extra_steps(192), 125},
      {"mpf quotient at 1024 bits", 1 + work_mpf_div_extra_steps(1088), 374},
  };
  for (const Row& r : rows) {
    const double charged_ns = double(r.steps) * kStepNs;
    EXPECT_GE(charged_ns, r.measured_ns / 1.6) << r.operation;
    EXPECT_LE(charged_ns, r.measured_ns * 2.5) << r.operation;
  }
  // Short of 2E bits MPFR's sine of a tiny argument is the argument itself.
  EXPECT_EQ(work_mp_odd_tiny_cancel_extra_steps(3900, -1993, 106), 0u);
}

// A real power of a base within 2^-E of 1, as an evaluation charges it (a
// slow function and what its base adds), against its time here
// (ko-engine-bench --benchmark_filter=TinyArgument, CPU time, ns): its
// logarithm cancels, and below 3E bits its value is hard to round, up to
// twenty times a power of 1.5. Once charged as any slow function (about 1400
// steps at 1068 bits), x^(-1/2) near 1 + 1e-300 ran 12 s to the ceiling. The
// quickest exponents there (1/3) are charged up to twenty times their time.
TEST(WorkCost, PowersNearOneAreChargedAsMeasured) {
  struct Row {
    const char* power;
    uint64_t p, e, q;  // bits, 2^-e the distance of the base from 1, its bits
    double measured_ns;
    double most_over;  // the largest factor by which the charge may pass the time
  };
  const Row rows[] = {
      {"1.5^(1/3)", 1536, 0, 53, 46000, 2.5},
      {"(1 + 2^-64)^(1/3)", 1024, 64, 117, 43000, 2.5},
      {"(1 + 2^-997)^(1/3)", 256, 997, 1050, 300, 30},
      {"(1 + 2^-531)^(1/3)", 2048, 531, 637, 106000, 2.5},
      {"(1 + 2^-531)^(-1/2)", 1536, 531, 584, 140000, 4},
      {"(1 + 2^-997)^(-1/2)", 1024, 997, 1050, 877000, 2.5},
      {"(1 + 2^-997)^(-1/2)", 1536, 997, 1050, 632000, 2.5},
      {"(1 + 2^-997)^(-1/2)", 3000, 997, 1050, 152000, 2.5},
      {"(1 + 2^-997)^(1/5)", 1068, 997, 1050, 700000, 2.5},
      {"(1 + 2^-997)^(1/3)", 1068, 997, 1050, 57000, 20},
  };
  for (const Row& r : rows) {
    const uint64_t steps = work_mp_slow_function_steps(r.p) + work_mp_power_near_one_extra_steps(r.p, r.e, r.q);
    const double charged_ns = double(steps) * kStepNs;
    const std::string what = std::string(r.power) + " at " + std::to_string(r.p) + " bits";
    EXPECT_GE(charged_ns, r.measured_ns / 2) << what;
    EXPECT_LE(charged_ns, r.measured_ns * r.most_over) << what;
  }
}

// Exact integers and fractions are charged by their limbs the same way:
// within a factor of two of their time here, from one limb, where many
// operations share a step, to 16384 limbs (a million bits). The times are
// the medians ko-engine-bench --benchmark_filter='ExactCost|WorkCostRatio'
// measured here (CPU time, ns); the fractions are of random n-limb parts.
TEST(WorkCost, ExactChargesTrackTheMeasuredTimeAtEverySize) {
  struct Row {
    const char* operation;
    uint64_t limbs;
    uint64_t units;
    double measured_ns;
  };
  const Row rows[] = {
      {"mul", 1, work_int_mul_units(1, 1), 5.76},
      {"mul", 16, work_int_mul_units(16, 16), 146},
      {"mul", 256, work_int_mul_units(256, 256), 12644},
      {"mul", 4096, work_int_mul_units(4096, 4096), 650428},
      {"mul", 16384, work_int_mul_units(16384, 16384), 4954777},
      {"mul by a sixteenth", 1024, work_int_mul_units(1024, 65), 26450},
      {"mul by a sixteenth", 16384, work_int_mul_units(16384, 1025), 1621900},
      {"add", 16384, work_int_add_units(16384), 7221},
      {"div", 1024, work_int_div_units(1024, 1024), 295848},
      {"div", 16384, work_int_div_units(16384, 16384), 13938335},
      {"gcd", 1, work_int_gcd_units(1, 1), 85.2},
      {"gcd", 64, work_int_gcd_units(64, 64), 16783},
      {"gcd", 1024, work_int_gcd_units(1024, 1024), 1567269},
      {"gcd", 16384, work_int_gcd_units(16384, 16384), 85554110},
      {"pow to 4160 limbs", 4160, work_int_pow_units(4160, 64), 272412},
      {"fraction mul", 1, work_ratio_mul_units(1, 1, 1, 1), 227},
      {"fraction mul", 1024, work_ratio_mul_units(1024, 1024, 1024, 1024), 3456499},
      {"fraction add", 1, work_ratio_add_units(1, 1, 1, 1), 118},
      {"fraction add", 1024, work_ratio_add_units(1024, 1024, 1024, 1024), 2395900},
  };
  for (const Row& r : rows)
    expect_charged_as_measured(double(r.units) / double(kWorkIntUnitsPerStep) * kStepNs, r.measured_ns,
                               std::string(r.operation) + " of " + std::to_string(r.limbs) + " limbs");
  // A product's charge grows as GMP's time does: as the square of the limbs
  // in its schoolbook range, as about their 1.5th power in its Toom range.
  EXPECT_EQ(work_int_mul_units(16, 16) - 14, 4 * (work_int_mul_units(8, 8) - 14));
  for (uint64_t n = 64; n <= 8192; n *= 2) {
    const double growth = double(work_int_mul_units(2 * n, 2 * n)) / double(work_int_mul_units(n, n));
    EXPECT_GT(growth, 2.5) << n;
    EXPECT_LT(growth, 3.2) << n;
  }
  // A gcd that ends at a long common factor does a part of the work.
  EXPECT_LT(work_int_gcd_units(1024, 1024, 1000), work_int_gcd_units(1024, 1024) / 20);
  // Single-limb operations cost less than a step each and are charged together.
  EXPECT_LT(work_int_mul_units(1, 1), kWorkIntUnitsPerStep);
  EXPECT_LT(work_int_add_units(1), kWorkIntUnitsPerStep);
}
