// The mpf kind: working precision and its contexts, conversions, rounding,
// and the runtime's arithmetic operators on mpf operands.
#include <gtest/gtest.h>

#include "mp_test_util.h"

#include <cmath>
#include <limits>
#include <thread>

#include "mp/mpf.h"
#include "py/mp_bridge.h"
#include "py/ops.h"

using namespace ko;

namespace {

using Mpf = mptest::DefaultPrecisionTest;
using mptest::exact;
using mptest::same;

PyObj mpf_at(const char* dec) { return mpf_obj_new(mpf_from_decimal(dec, mp_get_prec())); }

PyResult binop(const PyObj& a, const PyObj& b, const char* op) {
  auto r = mpf_binop(a, b, op);
  if (!r) return PyErr::other("declined");
  return *r;
}

PyObj frac(long n, long d) { return py_fraction_new(mpq_class(n, d)); }

}  // namespace

// ---- Working precision and contexts ------------------------------------------

TEST_F(Mpf, AFloatTypedAsADecimalIsThatDecimalAtEveryPrecision) {
  const PyObj typed = typed_float_new(0.3, mpq_class(3, 10));
  MpPrecGuard guard;
  // At a double's precision the big float is the double itself.
  mp_set_prec(53);
  EXPECT_EQ(mpfr_get_d(to_bigfloat(typed)->get(), MPFR_RNDN), 0.3);
  for (uint64_t bits : {64, 100, 333, 2000}) {
    SCOPED_TRACE(bits);
    mp_set_prec(bits);
    std::optional<BigFloat> v = to_bigfloat(typed);
    ASSERT_TRUE(v.has_value());
    // 10 v - 3 is within a rounding of v, where the double gives -1.1e-16.
    BigFloat r(bits + 8);
    mpfr_mul_ui(r.get(), v->get(), 10, MPFR_RNDN);
    mpfr_sub_ui(r.get(), r.get(), 3, MPFR_RNDN);
    EXPECT_LE(std::fabs(mpfr_get_d(r.get(), MPFR_RNDN)), std::ldexp(10.0, -int(bits)));
  }
  // A plain Float is its double at every precision.
  mp_set_prec(200);
  BigFloat r(260);
  mpfr_sub_d(r.get(), to_bigfloat(PyObj::flt(0.3))->get(), 0.3, MPFR_RNDN);
  EXPECT_TRUE(r.is_zero());
}

TEST_F(Mpf, EveryThreadStartsAt53Bits) {
  mp_set_prec(300);
  uint64_t seen = 0;
  std::thread([&] { seen = mp_get_prec(); }).join();
  EXPECT_EQ(seen, 53u);
  EXPECT_EQ(mp_get_prec(), 300u);
}

TEST_F(Mpf, ContextKeywordsSetTheDocumentedBitCounts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* kw;
    double v;
    uint64_t from, to;
  } cases[] = {
      {"workdps", 15, 53, 53},    {"workdps", 30, 53, 103},  {"workdps", 40, 53, 136},
      {"workdps", 0, 53, 3},      {"workdps", -5, 53, 1},    {"workdps", 30.9, 53, 103},
      {"workprec", 0, 53, 1},     {"workprec", -7, 53, 1},   {"workprec", 2.9, 53, 2},
      {"workprec", 200, 53, 200}, {"extraprec", 10, 53, 63}, {"extraprec", -10, 53, 53},
      {"extradps", 10, 53, 87},   {"extradps", -30, 53, 51}, {"extradps", -30, 2, 1},
      {"anything", 7, 100, 107},  {"workdps", std::nan(""), 53, 1},
      {"workprec", std::nan(""), 53, 1},
  };
  (void)inf;
  for (const auto& c : cases) {
    mp_set_prec(c.from);
    auto prev = mp_context_enter(c.kw, PyObj::flt(c.v));
    ASSERT_TRUE(prev.ok()) << c.kw << " " << c.v;
    EXPECT_EQ(*prev, c.from);
    EXPECT_EQ(mp_get_prec(), c.to) << c.kw << " " << c.v;
  }
  mp_set_prec(53);
  mp_set_prec(0);  // stored unchanged, as the restore half does
  EXPECT_EQ(mp_get_prec(), 0u);
  EXPECT_EQ(mp_swap_prec(0), 0u);
  EXPECT_EQ(mp_get_prec(), 1u);
}

TEST_F(Mpf, ContextRefusesWhatItCannotConvertOrHold) {
  auto s = mp_context_enter("workdps", py_str_new("30"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.err(), PyErr::type("a number is required"));
  EXPECT_EQ(mp_get_prec(), 53u);
  // Infinity asks for 2^64 - 1 bits; a precision beyond the cap is refused
  // before MPFR could abort on it.
  const PyErr too_large = err_precision_too_large();
  EXPECT_EQ(too_large.kind, ErrKind::Unsupported);
  for (const auto& [kw, v] : {std::pair{"workprec", HUGE_VAL}, {"workdps", HUGE_VAL}, {"extraprec", HUGE_VAL},
                              {"workprec", double(kMaxWorkPrec + 1)}, {"workdps", 1e7}, {"extradps", 1e300}}) {
    auto r = mp_context_enter(kw, PyObj::flt(v));
    ASSERT_FALSE(r.ok()) << kw;
    EXPECT_EQ(r.err(), too_large);
    EXPECT_EQ(mp_get_prec(), 53u);
  }
  mp_set_prec(kMaxWorkPrec - 5);
  EXPECT_FALSE(mp_context_enter("extraprec", PyObj::integer(6)).ok());
  EXPECT_TRUE(mp_context_enter("extraprec", PyObj::integer(5)).ok());
  EXPECT_EQ(mp_get_prec(), kMaxWorkPrec);
}

namespace {
// A computation that raises the precision twice and fails in the middle.
PyResult raise_and_fail(uint64_t* seen) {
  MpPrecGuard outer;
  KO_CHECK(outer.enter("workdps", PyObj::integer(30)));
  {
    MpPrecGuard inner;
    KO_CHECK(inner.enter("extraprec", PyObj::integer(20)));
    *seen = mp_get_prec();
  }
  KO_CHECK(outer.enter("extraprec", PyObj::integer(7)));
  KO_TRY(PyObj v, binop(mpf_at("1.5"), py_str_new("x"), "*"));
  return v;
}
}  // namespace

TEST_F(Mpf, GuardsRestoreThePrecisionOnEveryPath) {
  uint64_t seen = 0;
  auto r = raise_and_fail(&seen);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err(), PyErr::type("unsupported operand type(s) for *"));
  EXPECT_EQ(seen, 123u);
  EXPECT_EQ(mp_get_prec(), 53u);
  {
    MpPrecGuard g;
    auto bad = g.enter("workprec", py_str_new("no"));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(mp_get_prec(), 53u);
    EXPECT_TRUE(g.enter("workprec", PyObj::integer(500)).ok());
    EXPECT_EQ(mp_get_prec(), 500u);
  }
  EXPECT_EQ(mp_get_prec(), 53u);
}

TEST_F(Mpf, OddStoredPrecisionsNeverReachMpfrAsZeroOrHuge) {
  for (uint64_t p : {uint64_t{0}, std::numeric_limits<uint64_t>::max()}) {
    mp_set_prec(p);
    auto q = binop(PyObj::integer(1), mpf_obj_new(BigFloat::from_si(3, 64)), "/");
    ASSERT_TRUE(q.ok());
    auto m = mpf_new(PyObj::integer(2));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(*py_to_float(*m), 2.0);
  }
}

// ---- Conversions ---------------------------------------------------------------

TEST_F(Mpf, RuntimeNumbersConvertAtLeast64Bits) {
  auto t = to_bigfloat(PyObj::boolean(true));
  EXPECT_TRUE(same(*t, exact("1", 0)));
  auto i = to_bigfloat(PyObj::integer(std::numeric_limits<int64_t>::min()));
  EXPECT_TRUE(same(*i, exact("-9223372036854775808", 0)));
  EXPECT_EQ(i->prec(), 64);
  auto f = to_bigfloat(PyObj::flt(0.1));
  EXPECT_TRUE(same(*f, exact("3602879701896397", -55)));
  // 2^70 + 2^6 + 1 needs 71 bits; at 64 bits it rounds up past the tie.
  auto b = to_bigfloat(py_int_from_bigint(mpz_class("1180591620717411303489")));
  EXPECT_TRUE(same(*b, exact("1180591620717411303552", 0)));
  // Numerator and denominator round to 64 bits first: the quotient lands one
  // unit below the correctly rounded one.
  auto q = to_bigfloat(py_fraction_new(mpq_class("1106233545173364838111/74322684231596210657")));
  EXPECT_TRUE(same(*q, exact("17160311909262843624", -60)));
  mp_set_prec(103);
  auto third = to_bigfloat(frac(1, 3));
  EXPECT_EQ(third->prec(), 103);
  auto copy = to_bigfloat(mpf_obj_new(BigFloat::from_si(5, 300)));
  EXPECT_EQ(copy->prec(), 300);
  for (const PyObj& v : {PyObj::none(), PyObj::complex(1, 0), py_str_new("1"), py_list_new({})})
    EXPECT_FALSE(to_bigfloat(v).has_value());
}

TEST_F(Mpf, DecimalTextReadsItsLongestNumericPrefix) {
  struct Case {
    const char* text;
    const char* mant;  // nullptr: NaN
    long exp;
  } cases[] = {
      {"1.5", "3", -1},      {"1.5abc", "3", -1}, {"-.5e-1", "-1", -1},  // -0.05 checked below
      {"5.", "5", 0},        {"1e", "1", 0},      {"1E+", "1", 0},
      {"+2.5E2", "250", 0},  {" 1.5", nullptr, 0}, {"", nullptr, 0},
      {".", nullptr, 0},     {"e5", nullptr, 0},   {"nan", nullptr, 0},
      {"-NaN", nullptr, 0},
  };
  for (const auto& c : cases) {
    BigFloat r = mpf_from_decimal(c.text, 103);
    if (!c.mant) {
      EXPECT_TRUE(r.is_nan()) << c.text;
      continue;
    }
    if (std::string(c.text) == "-.5e-1") {
      EXPECT_TRUE(same(r, mpf_from_decimal("-0.05", 103)));
      EXPECT_EQ(mpf_to_f64(r), -0.05);
      continue;
    }
    EXPECT_TRUE(same(r, exact(c.mant, c.exp))) << c.text;
  }
  EXPECT_TRUE(mpf_from_decimal("-inf", 64).is_inf());
  EXPECT_TRUE(mpf_from_decimal("-inf", 64).sign_bit());
  EXPECT_TRUE(mpf_from_decimal("INFINITY", 64).is_inf());
  BigFloat huge = mpf_from_decimal("-1e2147483648", 64);
  EXPECT_TRUE(huge.is_inf() && huge.sign_bit());
  BigFloat tiny = mpf_from_decimal("1e-2147483649", 64);
  EXPECT_TRUE(tiny.is_zero() && !tiny.sign_bit());
  EXPECT_TRUE(mpf_from_decimal("1e2147483647", 64).is_inf());  // beyond MPFR's exponent range
  EXPECT_TRUE(mpf_from_decimal("-0.0", 64).sign_bit());
  EXPECT_TRUE(mpf_from_decimal("1e-2147483648", 64).is_zero());
  std::string long_text = "0." + std::string(200000, '3') + "e-2147483000";
  EXPECT_TRUE(mpf_from_decimal(long_text, 64).is_zero());
  long_text = std::string(200000, '7') + "e2147483000";
  EXPECT_TRUE(mpf_from_decimal(long_text, 64).is_inf());
  // 0.1 correctly rounded at 103 bits.
  BigFloat tenth(103);
  mpfr_set_ui(tenth.get(), 1, MPFR_RNDN);
  mpfr_div_ui(tenth.get(), tenth.get(), 10, MPFR_RNDN);
  EXPECT_TRUE(same(mpf_from_decimal("0.1", 103), tenth));
}

TEST_F(Mpf, MpfConstructorFollowsThePrecision) {
  auto two = mpf_new(PyObj::integer(2));
  ASSERT_TRUE(two.ok());
  EXPECT_TRUE(two->is(Kind::Float));
  EXPECT_EQ(mpf_new(py_str_new("1.5")).err(), PyErr::type("a number is required"));
  mp_set_prec(103);
  const char* ok_texts[] = {" 1.5 ", "1.5abc", "\xe3\x80\x80 1.5\xc2\xa0\n"};
  for (const char* t : ok_texts) {
    auto v = mpf_new(py_str_new(t));
    ASSERT_TRUE(v.ok()) << t;
    ASSERT_TRUE(v->is(Kind::Mpf));
    EXPECT_TRUE(same(mpf_of(*v), exact("3", -1)));
  }
  auto ninf = mpf_new(py_str_new("-inf"));
  EXPECT_TRUE(mpf_of(*ninf).is_inf() && mpf_of(*ninf).sign_bit());
  EXPECT_EQ(mpf_new(py_str_new("nan")).err(), PyErr::value("cannot create mpf from 'nan'"));
  EXPECT_EQ(mpf_new(py_str_new("")).err(), PyErr::value("cannot create mpf from ''"));
  EXPECT_EQ(mpf_new(py_str_new("it's")).err(), PyErr::value("cannot create mpf from \"it's\""));
  EXPECT_EQ(mpf_new(py_list_new({})).err(), PyErr::type("cannot create mpf from this value"));
  auto third = mpf_new(frac(1, 3));
  EXPECT_EQ(mpf_of(*third).prec(), 103);
}

TEST_F(Mpf, ResultsAreDoublesAtOrBelow53Bits) {
  mp_set_prec(103);
  PyObj x = mpf_at("0.1");
  mp_set_prec(53);
  PyObj f = mpf_value(mpf_of(x));
  ASSERT_TRUE(f.is(Kind::Float));
  EXPECT_EQ(f.as_float(), 0.1);
  mp_set_prec(54);
  PyObj m = mpf_value(mpf_of(x));
  ASSERT_TRUE(m.is(Kind::Mpf));
  EXPECT_EQ(mpf_of(m).prec(), 54);
}

TEST_F(Mpf, RoundingToBitCountsKeepsTheStorage) {
  BigFloat a = exact("15", -3, 4);  // 1.111b
  BigFloat r = mpf_round_bits(a, 3);
  EXPECT_TRUE(same(r, exact("2", 0)));  // carry into a new top bit
  EXPECT_EQ(r.prec(), 4);
  EXPECT_TRUE(same(mpf_round_bits(exact("13", -3, 4), 3), exact("3", -1)));  // 1.101b: tie to even
  EXPECT_TRUE(same(mpf_round_bits(exact("11", -3, 4), 3), exact("3", -1)));  // 1.011b: tie up to even
  EXPECT_TRUE(same(mpf_round_bits(a, 0), a));
  EXPECT_TRUE(same(mpf_round_bits(a, 4), a));
  BigFloat top(8);
  mpfr_set_ui_2exp(top.get(), 255, mpfr_get_emax() - 8, MPFR_RNDN);  // all ones at the largest exponent
  EXPECT_TRUE(mpf_round_bits(top, 4).is_inf());
}

TEST_F(Mpf, DoublesComeFromA53BitRoundingThenScaling) {
  BigFloat nz(64);
  mpfr_set_zero(nz.get(), -1);
  EXPECT_FALSE(std::signbit(mpf_to_f64(nz)));
  EXPECT_EQ(mpf_to_f64(exact("1", 2000)), HUGE_VAL);
  EXPECT_EQ(mpf_to_f64(exact("-1", 2000)), -HUGE_VAL);
  EXPECT_EQ(mpf_to_f64(exact("9007199254740993", -53)), 1.0);  // 1 + 2^-53: tie to even
  EXPECT_EQ(mpf_to_f64(exact("18014398509481987", -54)), 1.0 + 0x1p-52);
  EXPECT_EQ(mpf_to_f64(exact("1", -1074)), 0x1p-1074);
  // 2^-1075 (1 + 2^-60): the 53-bit rounding drops the 2^-60, leaving a tie
  // that the subnormal scaling rounds to even, i.e. to zero.
  EXPECT_EQ(mpf_to_f64(exact("1152921504606846977", -1135)), 0.0);
  EXPECT_EQ(mpf_to_f64(exact("-3", -1076)), -0x1p-1074);
  EXPECT_TRUE(std::isnan(mpf_to_f64(BigFloat(64))));
  EXPECT_EQ(mpf_to_f64(exact("1", -4000000)), 0.0);
}

// ---- Arithmetic ------------------------------------------------------------------

TEST_F(Mpf, DivisionRoundsTwiceToTheWorkingPrecision) {
  mp_set_prec(103);
  auto q = binop(mpf_new(PyObj::integer(1)).value(), PyObj::integer(3), "/");
  ASSERT_TRUE(q.ok());
  ASSERT_TRUE(q->is(Kind::Mpf));
  mpz_class m = ((mpz_class(1) << 104) - 1) / 3;  // (2^104 - 1) / (3 * 2^104)
  EXPECT_TRUE(same(mpf_of(*q), exact(m.get_str().c_str(), -104)));
  PyObj third = *q;
  mp_set_prec(53);
  auto back = binop(third, PyObj::integer(3), "/");
  ASSERT_TRUE(back->is(Kind::Float));
  auto again = binop(PyObj::integer(1), PyObj::integer(3), "/");
  EXPECT_EQ(again.err().msg, "declined");
  auto f = binop(mpf_obj_new(BigFloat::from_si(1, 103)), PyObj::integer(3), "/");
  EXPECT_EQ(f->as_float(), 0.3333333333333333);
}

TEST_F(Mpf, OperandsConvertOrAreRefused) {
  mp_set_prec(103);
  PyObj one = mpf_at("1");
  EXPECT_TRUE(same(mpf_of(*binop(one, PyObj::boolean(true), "+")), exact("2", 0)));
  auto sum = binop(one, frac(1, 3), "+");
  BigFloat expect(103);
  mpfr_set_ui(expect.get(), 4, MPFR_RNDN);
  mpfr_div_ui(expect.get(), expect.get(), 3, MPFR_RNDN);
  EXPECT_TRUE(same(mpf_of(*sum), expect));
  EXPECT_FALSE(mpf_binop(one, PyObj::complex(1, 1), "+").has_value());
  EXPECT_FALSE(mpf_binop(PyObj::integer(1), PyObj::flt(2), "+").has_value());
  EXPECT_EQ(binop(one, py_str_new("a"), "+").err(), PyErr::type("unsupported operand type(s) for +"));
  EXPECT_EQ(binop(py_str_new("a"), one, "-").err(), PyErr::type("unsupported operand type(s) for -"));
  EXPECT_EQ(binop(PyObj::none(), one, "**").err(), PyErr::type("unsupported operand type(s) for **"));
  EXPECT_TRUE(same(mpf_of(*binop(one, PyObj::flt(0.5), "-")), exact("1", -1)));
  EXPECT_TRUE(same(mpf_of(*binop(PyObj::integer(-3), one, "*")), exact("-3", 0)));
}

TEST_F(Mpf, DivisionByZeroAndByInfinity) {
  mp_set_prec(80);
  PyObj one = mpf_at("1");
  BigFloat nz(64);
  mpfr_set_zero(nz.get(), -1);
  for (const PyObj& z : {PyObj::integer(0), PyObj::flt(0.0), PyObj::flt(-0.0), mpf_at("0"), mpf_obj_new(nz)})
    EXPECT_EQ(binop(one, z, "/").err(), PyErr::zero_division());
  auto q = binop(one, PyObj::flt(HUGE_VAL), "/");
  EXPECT_TRUE(mpf_of(*q).is_zero());
  auto n = binop(one, PyObj::flt(std::nan("")), "/");
  EXPECT_TRUE(mpf_of(*n).is_nan());
}

TEST_F(Mpf, PowersByExponentKind) {
  mp_set_prec(103);
  auto m = [](long v) { return mpf_obj_new(BigFloat::from_si(v, 103)); };
  EXPECT_TRUE(same(mpf_of(*binop(m(-2), PyObj::integer(3), "**")), exact("-8", 0)));
  EXPECT_TRUE(same(mpf_of(*binop(m(2), PyObj::integer(-2), "**")), exact("1", -2)));
  EXPECT_TRUE(same(mpf_of(*binop(m(0), PyObj::integer(0), "**")), exact("1", 0)));
  EXPECT_EQ(binop(m(0), PyObj::integer(-1), "**").err(), PyErr::zero_division());
  EXPECT_EQ(binop(m(0), PyObj::flt(-0.5), "**").err(), PyErr::zero_division());
  EXPECT_EQ(binop(m(0), PyObj::flt(-HUGE_VAL), "**").err(), PyErr::zero_division());
  EXPECT_TRUE(mpf_of(*binop(m(0), PyObj::flt(0.5), "**")).is_zero());
  EXPECT_TRUE(mpf_of(*binop(m(0), PyObj::flt(HUGE_VAL), "**")).is_zero());
  EXPECT_TRUE(mpf_of(*binop(m(0), PyObj::flt(std::nan("")), "**")).is_zero());
  BigFloat root2(103);
  mpfr_sqrt_ui(root2.get(), 2, MPFR_RNDN);
  EXPECT_TRUE(same(mpf_of(*binop(PyObj::integer(2), mpf_at("0.5"), "**")), root2));
  const PyErr negative = PyErr::unsupported("a complex power (mpc) of a negative mpf");
  auto third = binop(mpf_at("1"), PyObj::integer(3), "/");
  EXPECT_EQ(binop(m(-8), *third, "**").err(), negative);
  EXPECT_EQ(binop(m(-2), PyObj::flt(1e10), "**").err(), negative);
  BigFloat nz(64);
  mpfr_set_zero(nz.get(), -1);
  EXPECT_EQ(binop(mpf_obj_new(nz), PyObj::flt(0.5), "**").err(), negative);
  EXPECT_EQ(binop(mpf_obj_new(mpf_from_decimal("-inf", 64)), PyObj::flt(2.5), "**").err(), negative);
  // Below 1e9 an integral exponent takes the integer power, which accepts a
  // negative base; from 1e9 on the general power refuses it.
  EXPECT_TRUE(same(mpf_of(*binop(m(-1), PyObj::flt(1e9 - 1), "**")), exact("-1", 0)));
  EXPECT_EQ(binop(m(-1), PyObj::flt(1e9), "**").err(), negative);
  EXPECT_TRUE(same(mpf_of(*binop(m(1), PyObj::flt(1e9), "**")), exact("1", 0)));
  // At 53 bits the power hands back a double.
  mp_set_prec(53);
  auto d = binop(mpf_obj_new(BigFloat::from_si(10, 64)), PyObj::integer(-3), "**");
  ASSERT_TRUE(d->is(Kind::Float));
  EXPECT_EQ(d->as_float(), 0.001);
}

TEST_F(Mpf, RuntimeHooksCompareNegateAndTakeAbs) {
  mp_set_prec(103);
  PyObj x = mpf_at("-2.5");
  EXPECT_EQ(mpf_compare(x, PyObj::integer(-3)), 1);
  EXPECT_EQ(mpf_compare(PyObj::flt(-2.5), x), 0);
  EXPECT_EQ(mpf_compare(x, frac(-5, 2)), 0);
  EXPECT_EQ(mpf_compare(x, PyObj::flt(std::nan(""))), std::nullopt);
  EXPECT_EQ(mpf_compare(x, py_str_new("1")), std::nullopt);
  EXPECT_TRUE(same(mpf_of(mpf_value_neg(x)), exact("5", -1)));
  EXPECT_TRUE(same(mpf_of(mpf_value_abs(x)), exact("5", -1)));
  EXPECT_FALSE(mpf_value_is_zero(x));
  EXPECT_TRUE(mpf_value_is_zero(mpf_at("-0")));
  EXPECT_EQ(mpf_to_f64(x), -2.5);
  BigFloat wide(300);
  mpfr_const_pi(wide.get(), MPFR_RNDN);
  PyObj n = mpf_value_neg(mpf_obj_new(std::move(wide)));
  EXPECT_EQ(mpf_of(n).prec(), 103);
  mp_set_prec(53);
  PyObj a = mpf_value_abs(x);
  ASSERT_TRUE(a.is(Kind::Float));
  EXPECT_EQ(a.as_float(), 2.5);
}

TEST_F(Mpf, RuntimeOperatorsHandMpfOperandsOver) {
  mp_set_prec(103);
  auto q = py_truediv(mpf_new(PyObj::integer(1)).value(), PyObj::integer(3));
  ASSERT_TRUE(q.ok());
  ASSERT_TRUE(q->is(Kind::Mpf));
  auto back = py_mul(*q, PyObj::integer(3));
  EXPECT_EQ(mpfr_cmp_ui(mpf_of(*back).get(), 1), 0);
  EXPECT_EQ(py_add(*q, py_str_new("a")).err(), PyErr::type("unsupported operand type(s) for +"));
  EXPECT_EQ(*py_lt(*q, PyObj::flt(0.34)), true);
  auto n = py_neg(*q);
  ASSERT_TRUE(n.ok());
  EXPECT_TRUE(n->is(Kind::Mpf));
  auto p = py_pow(PyObj::integer(2), mpf_at("0.5"));
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->is(Kind::Mpf));
  mp_set_prec(53);
  auto f = py_sub(*q, PyObj::integer(0));
  ASSERT_TRUE(f->is(Kind::Float));
  EXPECT_EQ(f->as_float(), 0.3333333333333333);
}
