// float(), int(), abs(), complex(), Fraction(), factorial() and the number
// attributes. Expected values were taken from CPython 3.11 where Python has
// the same operation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "py/numeric.h"
#include "py/ops.h"

using namespace ko;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PyObj big(const char* dec) { return py_int_from_bigint(mpz_class(dec)); }
PyObj frac(long n, long d) { return py_fraction_new(mpq_class(n, d)); }
PyObj str(const std::string& s) { return py_str_new(s); }

std::string decimal(const PyObj& v) {
  if (v.is(Kind::Int)) return std::to_string(v.as_int());
  if (v.is(Kind::BigInt)) return bigint_of(v).get_str();
  return "<" + std::string(py_type_name(v)) + ">";
}

// Same double, the sign of zero and NaN included.
::testing::AssertionResult same_double(double got, double want) {
  if (std::isnan(want) ? std::isnan(got) : (got == want && std::signbit(got) == std::signbit(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << " (sign " << std::signbit(got) << "), want " << want;
}

::testing::AssertionResult float_is(const PyResult& r, double want) {
  if (!r.ok()) return ::testing::AssertionFailure() << "error " << err_diagnostic(r.err());
  if (!r->is(Kind::Float)) return ::testing::AssertionFailure() << "a " << py_type_name(*r);
  return same_double(r->as_float(), want);
}

template <class T>
::testing::AssertionResult fails_with(const Result<T>& r, ErrKind kind, const std::string& msg = "") {
  if (r.ok()) return ::testing::AssertionFailure() << "succeeded";
  if (r.err() != PyErr{kind, msg}) return ::testing::AssertionFailure() << "error " << err_diagnostic(r.err());
  return ::testing::AssertionSuccess();
}

std::string fraction_text(const PyResult& r) {
  if (!r.ok()) return "error " + err_diagnostic(r.err());
  if (!r->is(Kind::Fraction)) return std::string("a ") + py_type_name(*r);
  return fraction_of(*r).get_str();
}

}  // namespace

// ---- float() ---------------------------------------------------------------

TEST(FloatText, AcceptedTextsGiveTheCorrectlyRoundedDouble) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {" 12.5 ", 12.5},
      {"-Infinity", -kInf},
      {"inFINity", kInf},
      {"NaN", kNaN},
      {"+nan", kNaN},
      {"-nan", kNaN},
      {"1_000.5", 1000.5},
      {"1_2_3", 123.0},
      {"1e1_0", 1e10},
      {"-0", -0.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"+1E-3", 0.001},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // a tie: rounds to even
      {"2.2250738585072011e-308", 2.225073858507201e-308},
      {"3e-324", 5e-324},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1.7976931348623159e308", kInf},
      {"1e-400", 0.0},
      {"-2e-324", -0.0},
      {"0000000000000000000000000000001e-350", 0.0},
      {"1e99999999999999999999999", kInf},
      {"\xc2\xa0" "12\xe2\x80\x83", 12.0},  // no-break space, em space
      {"\t\n7\r\x0b", 7.0},
      {"\xe3\x80\x80" "2.5\xe2\x80\xa8", 2.5},  // ideographic space, line separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = py_parse_float_text(c.text);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(same_double(*d, c.want));
    if (std::isnan(c.want)) {
      EXPECT_FALSE(std::signbit(*d));  // NaN is positive whatever the sign
    }
  }
  // A long mantissa whose digits cancel a long negative exponent.
  std::string long_text = "1" + std::string(400, '0') + "e-400";
  EXPECT_TRUE(same_double(*py_parse_float_text(long_text), 1.0));
}

TEST(FloatText, ExactReadingIsTheNumberTyped) {
  struct Case {
    std::string text;
    std::string want;  // the rational, or "" for none
  };
  const Case cases[] = {
      {"0.3", "3/10"},
      {"-0.30", "-3/10"},
      {"+2.5e-3", "1/400"},
      {" 1_000.5 ", "2001/2"},
      {"0.29999999999999998889776975", "29999999999999998889776975/100000000000000000000000000"},
      {"000.000", "0"},
      {"1e308", "1" + std::string(308, '0')},
      {"5e-324", "1/2" + std::string(323, '0')},
      // Past the doubles' range and within the exponents kept exact.
      {"1e401", "1" + std::string(401, '0')},
      {"-1e-401", "-1/1" + std::string(401, '0')},
      {"25e9999", "25" + std::string(9999, '0')},
      {"0.1e-9999", "1/1" + std::string(10000, '0')},
      {"0e-20000", "0"},
      // Past them: no exact number.
      {"1e10001", ""},
      {"0.01e-9999", ""},
      {"1" + std::string(10001, '0'), ""},  // 10001 digits, though not past the exponents
      {"inf", ""},
      {"nan", ""},
      {"0x1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::optional<mpq_class> q = parse_float_text_exact(c.text, true);
    if (c.want.empty()) {
      EXPECT_FALSE(q.has_value());
      continue;
    }
    ASSERT_TRUE(q.has_value());
    mpq_class want(c.want);
    want.canonicalize();
    EXPECT_EQ(*q, want);
    // The double read from the same text is the rounding of that number.
    EXPECT_EQ(*py_parse_float_text(c.text), rational_to_double(*q));
  }
  EXPECT_EQ(*decimal_literal_exact("-12.5E1"), mpq_class(-125));
  EXPECT_FALSE(decimal_literal_exact("1_0").has_value());
}

TEST(FloatText, PastTheExactNumbersInWords) {
  struct Case {
    std::string literal;
    std::optional<long> exponent;
    std::string why;  // "" for a literal kept exact
  };
  const std::string many = std::string(12000, '3');
  const Case cases[] = {
      {"0.00125", -3, ""},
      {"-1e500", 500, ""},
      {"000", std::nullopt, ""},
      {"0e-99999", std::nullopt, ""},
      {"9.9e10000", 10000, ""},
      {"0.1e-9999", -10000, ""},
      {"10e10000", 10001,
       "has the decimal exponent 10001; numbers are computed with exponents from -10000 to 10000"},
      {"-0.01e-9999", -10001,
       "has the decimal exponent -10001; numbers are computed with exponents from -10000 to 10000"},
      {"1e-99999", -99999, "has the decimal exponent -99999; numbers are computed with exponents from -10000 to "
                           "10000"},
      {many, 11999, "has 12000 significant digits; numbers are computed with at most 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal.substr(0, 20));
    EXPECT_EQ(decimal_literal_exponent(c.literal), c.exponent);
    std::optional<std::string> why = decimal_literal_past_exact(c.literal);
    EXPECT_EQ(why.value_or(""), c.why);
    // What is refused in words has no exact number, and the rest has one.
    EXPECT_EQ(decimal_literal_exact(c.literal).has_value(), c.why.empty());
  }
  // A float text as parse_float_text reads it: its sign and underscores.
  EXPECT_EQ(float_text_past_exact(" -1_0e-10002 ", true).value_or(""),
            "has the decimal exponent -10001; numbers are computed with exponents from -10000 to 10000");
}

TEST(FloatText, RefusedTextsNameTheUntrimmedString) {
  const char* refused[] = {"1__0", "_1",  "1_",  "0x10", "+-1",   "e5",   "1e",  "",    " ",
                           "1._5", "1_.5", "in f", "1.5.2", "--1", "infinit", "1e+", "E5", "1e5e5",
                           ".",    "+",    "-e1",  "1,5",  "12abc", "\xc2\xa0", "5\x1f"};
  for (const char* t : refused) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(py_parse_float_text(t).has_value());
  }
  EXPECT_TRUE(fails_with(py_float(str("1__0")), ErrKind::Value, "could not convert string to float: '1__0'"));
  EXPECT_TRUE(fails_with(py_float(str(" x ")), ErrKind::Value, "could not convert string to float: ' x '"));
  EXPECT_TRUE(fails_with(py_float(str("")), ErrKind::Value, "could not convert string to float: ''"));
}

TEST(FloatBuiltin, ConvertsNumbersAndPassesConversionErrorsOn) {
  EXPECT_TRUE(float_is(py_float(str("-0")), -0.0));
  EXPECT_TRUE(float_is(py_float(frac(1, 3)), 0.3333333333333333));
  EXPECT_TRUE(float_is(py_float(PyObj::boolean(true)), 1.0));
  EXPECT_TRUE(float_is(py_float(big("9007199254740993")), 9007199254740992.0));
  EXPECT_TRUE(fails_with(py_float(PyObj::complex(1, 0)), ErrKind::Type, "a number is required"));
  EXPECT_TRUE(fails_with(py_float(PyObj::none()), ErrKind::Type, "a number is required"));
  mpz_class p400;
  mpz_ui_pow_ui(p400.get_mpz_t(), 10, 400);
  EXPECT_TRUE(fails_with(py_float(py_int_from_bigint(p400)), ErrKind::Overflow));
}

// ---- int() -----------------------------------------------------------------

TEST(IntText, AcceptedTexts) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {" -0012 ", "-12"},
      {"1_000", "1000"},
      {"+7", "7"},
      {"007", "7"},
      {"\t42\n", "42"},
      {"0_0", "0"},
      {"\xe3\x80\x80" "99\xe3\x80\x80", "99"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"000000000000000000000000000000000000005", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = py_int(str(c.text));
    ASSERT_TRUE(r.ok()) << err_diagnostic(r.err());
    EXPECT_EQ(decimal(*r), c.want);
  }
  EXPECT_TRUE(py_int(str("9223372036854775807"))->is(Kind::Int));
  EXPECT_TRUE(py_int(str("9223372036854775808"))->is(Kind::BigInt));
  EXPECT_TRUE(py_int(str("000000000000000000000000000000000000005"))->is(Kind::Int));
}

TEST(IntText, RefusedTextsQuoteTheUntrimmedString) {
  const char* refused[] = {"1__000", "_1", "1_", "+", "12a", "1.5", "", "-", "+_1",
                           "1 2",    "- 1", "0x1f", "++1", "1e3", "\xd9\xa1"};
  for (const char* t : refused) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(fails_with(py_int(str(t)), ErrKind::Value,
                           std::string("invalid literal for int() with base 10: '") + t + "'"));
  }
  EXPECT_TRUE(fails_with(py_int(str(" 1_ ")), ErrKind::Value, "invalid literal for int() with base 10: ' 1_ '"));
}

TEST(IntText, DigitLimitCountsDigitsAfterUnderscoresAndSign) {
  auto limit_msg = [](size_t n) {
    return "Exceeds the limit (4300 digits) for integer string conversion: value has " + std::to_string(n) +
           " digits; use sys.set_int_max_str_digits() to increase the limit";
  };
  std::string d4300 = "9" + std::string(4299, '0');
  auto ok = py_int(str("-" + d4300));
  ASSERT_TRUE(ok.ok());
  ASSERT_TRUE(ok->is(Kind::BigInt));
  EXPECT_EQ(bigint_of(*ok).get_str().size(), 4301u);  // with the sign
  EXPECT_LT(sgn(bigint_of(*ok)), 0);
  EXPECT_TRUE(fails_with(py_int(str(d4300 + "1")), ErrKind::Value, limit_msg(4301)));
  EXPECT_TRUE(fails_with(py_int(str("+" + std::string(4301, '0'))), ErrKind::Value, limit_msg(4301)));
  // Underscores do not count, and a million digits are refused before any
  // big-integer work.
  std::string with_underscores;
  for (int i = 0; i < 2150; ++i) with_underscores += i ? "_11" : "11";
  EXPECT_TRUE(py_int(str(with_underscores)).ok());
  EXPECT_TRUE(fails_with(py_int(str(std::string(1000000, '7'))), ErrKind::Value, limit_msg(1000000)));
}

TEST(IntBuiltin, TruncatesTowardZeroAndNormalises) {
  EXPECT_EQ(decimal(*py_int(PyObj::flt(-2.7))), "-2");
  EXPECT_EQ(decimal(*py_int(PyObj::flt(-0.0))), "0");
  auto p70 = py_int(PyObj::flt(std::ldexp(1.0, 70)));
  ASSERT_TRUE(p70->is(Kind::BigInt));
  EXPECT_EQ(decimal(*p70), "1180591620717411303424");
  EXPECT_EQ(decimal(*py_int(PyObj::flt(9.3e18))), "9300000000000000000");
  EXPECT_TRUE(py_int(PyObj::flt(9.3e18))->is(Kind::BigInt));
  // Beyond the fast path but inside 64 bits: still an Int.
  auto m92 = py_int(PyObj::flt(-9.2e18));
  ASSERT_TRUE(m92->is(Kind::Int));
  EXPECT_EQ(m92->as_int(), -9200000000000000000);
  EXPECT_EQ(decimal(*py_int(frac(-7, 2))), "-3");
  EXPECT_EQ(decimal(*py_int(frac(7, 2))), "3");
  EXPECT_EQ(decimal(*py_int(PyObj::boolean(true))), "1");
  EXPECT_EQ(decimal(*py_int(big("-123456789012345678901234567890"))), "-123456789012345678901234567890");
  EXPECT_TRUE(fails_with(py_int(PyObj::flt(kNaN)), ErrKind::Value, "cannot convert float NaN to integer"));
  EXPECT_TRUE(fails_with(py_int(PyObj::flt(-kInf)), ErrKind::Overflow));
  EXPECT_TRUE(fails_with(py_int(PyObj::complex(1, 0)), ErrKind::Type, "unsupported operand for int"));
  EXPECT_TRUE(fails_with(py_int(PyObj::none()), ErrKind::Type, "unsupported operand for int"));
}

// ---- abs() and the norm ----------------------------------------------------

TEST(AbsBuiltin, EveryNumberKind) {
  auto m = py_abs(PyObj::integer(std::numeric_limits<int64_t>::min()));
  ASSERT_TRUE(m->is(Kind::BigInt));
  EXPECT_EQ(decimal(*m), "9223372036854775808");
  EXPECT_EQ(decimal(*py_abs(PyObj::integer(-std::numeric_limits<int64_t>::max()))), "9223372036854775807");
  EXPECT_EQ(decimal(*py_abs(big("-9223372036854775809"))), "9223372036854775809");
  EXPECT_EQ(decimal(*py_abs(PyObj::boolean(true))), "1");
  EXPECT_TRUE(py_abs(PyObj::boolean(false))->is(Kind::Int));
  EXPECT_TRUE(float_is(py_abs(PyObj::flt(-0.0)), 0.0));
  EXPECT_TRUE(float_is(py_abs(PyObj::flt(-kInf)), kInf));
  EXPECT_EQ(fraction_text(py_abs(frac(-1, 2))), "1/2");
  EXPECT_EQ(fraction_text(py_abs(frac(3, 4))), "3/4");
  EXPECT_TRUE(fails_with(py_abs(str("x")), ErrKind::Type, "unsupported operand for abs"));
  EXPECT_TRUE(fails_with(py_abs(py_list_new({})), ErrKind::Type, "unsupported operand for abs"));
}

TEST(AbsBuiltin, ComplexModulusSpecialValues) {
  struct Case {
    double re, im, want;
  };
  const Case cases[] = {
      {3, 4, 5.0},          {-3, -4, 5.0},         {kInf, kNaN, kInf},   {kNaN, -kInf, kInf},
      {1, kNaN, kNaN},      {kNaN, 1, kNaN},       {kNaN, kNaN, kNaN},   {-kInf, 1, kInf},
      {1, -kInf, kInf},     {0.0, -0.0, 0.0},      {1e-320, 0, 1e-320},  {1e308, 1e308, 1.4142135623730951e+308},
      {-5e-324, 5e-324, 5e-324},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.re << " " << c.im);
    EXPECT_TRUE(float_is(py_abs(PyObj::complex(c.re, c.im)), c.want));
  }
  EXPECT_TRUE(fails_with(py_abs(PyObj::complex(1e308, 1.5e308)), ErrKind::Overflow));
  EXPECT_TRUE(fails_with(py_abs(PyObj::complex(-1.7976931348623157e308, 1.7976931348623157e308)),
                         ErrKind::Overflow));
}

TEST(VectorNorm, MatchesCorrectlyRoundedHypot) {
  // Expected: Python's math.hypot, which uses the same compensated sum.
  struct Case {
    double a, b, want;
  };
  const Case cases[] = {
      {3.0, 4.0, 5.0},
      {1e+308, 1e+308, 1.4142135623730951e+308},
      {1e-320, 0.0, 1e-320},
      {5e-324, 5e-324, 5e-324},
      {1e-310, 3e-310, 3.1622776601684e-310},
      {2.2250738585072014e-308, 1e-308, 2.4394576601802553e-308},
      {1e+200, 1e-200, 1e+200},
      {0.1, 0.2, 0.223606797749979},
      {1.0, 1e-08, 1.0},
      {1e-160, 1e-160, 1.414213562373095e-160},
      {3e-170, 4e-170, 5e-170},
      {9.478653606090632e+30, 3.9482349642317347e+27, 9.478654428388783e+30},
      {8.212742919913082e-227, 9.413004193968255e-227, 1.2492149303632518e-226},
      {9.097040631431022e-242, 2.146981808356617e-245, 9.097040884784339e-242},
      {4.181721513707595e+143, 2.4066300012702502e+144, 2.4426903019408937e+144},
      {5.911050607898915e+132, 5.6545369419307964e+131, 5.938034790182586e+132},
      {9.477089424570056e+295, 5.771029486174987e+295, 1.1095945443791562e+296},
      {9.7625510559292e-251, 4.658268061775628e-249, 4.65929094129899e-249},
      {2.8960928633167626e-165, 1.4425508335743754e-168, 2.8960932225857634e-165},
      {3.0848182410193437e+283, 8.161263591200315e+281, 3.0858976331800415e+283},
      {5.816001636624663e-196, 6.38913468926184e-197, 5.850990126294528e-196},
      {5.477444657095578e-202, 6.278897497332314e-206, 5.477444693083667e-202},
      {4.964144951134918e-91, 5.317202465801857e-88, 5.317204783066423e-88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_TRUE(same_double(vector_norm(c.a, c.b, std::max(c.a, c.b), false), c.want));
    EXPECT_TRUE(same_double(vector_norm(c.b, c.a, std::max(c.a, c.b), false), c.want));
  }
  EXPECT_TRUE(same_double(vector_norm(0.0, 0.0, 0.0, false), 0.0));
  EXPECT_TRUE(std::isnan(vector_norm(kNaN, 1.0, 1.0, true)));
  EXPECT_TRUE(same_double(vector_norm(kInf, kNaN, kInf, true), kInf));
}

// ---- complex() -------------------------------------------------------------

TEST(ComplexBuiltin, CombinesPartsAndKeepsNegativeZero) {
  struct Case {
    std::vector<PyObj> args;
    double re, im;
  };
  const Case cases[] = {
      {{PyObj::integer(1), PyObj::integer(2)}, 1, 2},
      {{PyObj::complex(1, 2), PyObj::complex(3, 4)}, -3, 5},
      {{PyObj::integer(2)}, 2, 0},
      {{PyObj::integer(1), PyObj::flt(-0.0)}, 1, -0.0},
      {{PyObj::flt(-0.0), PyObj::integer(1)}, -0.0, 1},
      {{PyObj::complex(1, 2)}, 1, 2},
      {{PyObj::complex(1, -0.0), PyObj::flt(0.0)}, 1, 0.0},
      {{frac(1, 2), PyObj::boolean(true)}, 0.5, 1},
      {{PyObj::flt(1.5), PyObj::complex(0, 2)}, -0.5, 0},
  };
  for (const Case& c : cases) {
    auto r = py_complex_new(c.args);
    ASSERT_TRUE(r.ok()) << err_diagnostic(r.err());
    ASSERT_TRUE(r->is(Kind::Complex));
    EXPECT_TRUE(same_double(r->re(), c.re));
    EXPECT_TRUE(same_double(r->im(), c.im));
  }
  const std::string msg = "unsupported operand for complex";
  EXPECT_TRUE(fails_with(py_complex_new(std::vector<PyObj>{str("1+2j")}), ErrKind::Type, msg));
  EXPECT_TRUE(fails_with(py_complex_new(std::vector<PyObj>{}), ErrKind::Type, msg));
  EXPECT_TRUE(fails_with(py_complex_new(std::vector<PyObj>{PyObj::integer(1), PyObj::none()}), ErrKind::Type, msg));
  mpz_class huge = mpz_class(1) << 1100;
  EXPECT_TRUE(fails_with(py_complex_new(std::vector<PyObj>{py_int_from_bigint(huge)}), ErrKind::Type, msg));
  EXPECT_TRUE(fails_with(py_complex_new(std::vector<PyObj>(3, PyObj::integer(1))), ErrKind::Type, msg));
}

// ---- Fraction() ------------------------------------------------------------

TEST(FractionBuiltin, FromNumbers) {
  auto f = [](std::vector<PyObj> args) { return fraction_text(fraction_new(args)); };
  EXPECT_EQ(f({PyObj::integer(3)}), "3");
  EXPECT_TRUE(fraction_new(std::vector<PyObj>{PyObj::integer(3)})->is(Kind::Fraction));
  EXPECT_EQ(f({PyObj::integer(6), PyObj::integer(-4)}), "-3/2");
  EXPECT_EQ(f({frac(1, 2), frac(3, 4)}), "2/3");
  EXPECT_EQ(f({PyObj::boolean(true), big("-18446744073709551616")}), "-1/18446744073709551616");
  EXPECT_EQ(f({PyObj::flt(0.1)}), "3602879701896397/36028797018963968");
  EXPECT_EQ(f({PyObj::flt(-2.5)}), "-5/2");
  EXPECT_EQ(f({str(" -3/4 ")}), "-3/4");
  EXPECT_EQ(f({big("99999999999999999999")}), "99999999999999999999");
  EXPECT_EQ(f({frac(-7, 3)}), "-7/3");
  EXPECT_TRUE(fails_with(fraction_new(std::vector<PyObj>{PyObj::integer(1), PyObj::integer(0)}),
                         ErrKind::ZeroDivision));
  EXPECT_TRUE(fails_with(fraction_new(std::vector<PyObj>{PyObj::flt(1.5), PyObj::integer(2)}), ErrKind::Type,
                         "unsupported operand for Fraction"));
  EXPECT_TRUE(fails_with(fraction_new(std::vector<PyObj>{PyObj::integer(1), str("2")}), ErrKind::Type,
                         "unsupported operand for Fraction"));
  EXPECT_TRUE(fails_with(fraction_new(std::vector<PyObj>{PyObj::complex(1, 0)}), ErrKind::Type,
                         "argument should be a string or a Rational instance"));
  EXPECT_TRUE(fails_with(fraction_new(std::vector<PyObj>{PyObj::flt(kNaN)}), ErrKind::Value,
                         "cannot convert NaN to integer ratio"));
  EXPECT_TRUE(fails_with(fraction_new(std::vector<PyObj>{PyObj::flt(kInf)}), ErrKind::Overflow));
}

TEST(FractionText, AcceptedTexts) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {" -3/4 ", "-3/4"}, {"1.25", "5/4"},     {"1e-3", "1/1000"}, {"-.5E+1", "-5"}, {"5.", "5"},
      {"6/4", "3/2"},     {"+0/5", "0"},       {"007/0014", "1/2"}, {"2.50e2", "250"}, {"0.000", "0"},
      {"12", "12"},       {"-0", "0"},         {"1E5", "100000"},  {"\t.125\n", "1/8"},
      {"123456789012345678901234567890/3", "41152263004115226300411522630"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto q = fraction_from_str(c.text);
    ASSERT_TRUE(q.ok()) << err_diagnostic(q.err());
    EXPECT_EQ(q->get_str(), c.want);
  }
}

TEST(FractionText, RefusedTexts) {
  const char* refused[] = {"1/-2", "1.5/2", "/2",  "1e",  ".",   "1 / 2", "",    "+",    "1/",
                           "1/2/3", "e5",   "1.2.3", "1e+", "1e5.0", "abc", "--1", "1_000", "0x10",
                           "inf",  "nan",   "1e99999999999999999999"};
  for (const char* t : refused) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(fails_with(fraction_from_str(t), ErrKind::Value, std::string("Invalid literal for Fraction: '") + t + "'"));
  }
  EXPECT_TRUE(fails_with(fraction_from_str(" 1/ "), ErrKind::Value, "Invalid literal for Fraction: ' 1/ '"));
  EXPECT_TRUE(fails_with(fraction_from_str("3/0"), ErrKind::ZeroDivision));
  EXPECT_TRUE(fails_with(fraction_from_str("-3/000"), ErrKind::ZeroDivision));
}

TEST(FractionText, DecimalExponentIsBoundedBeforeThePowerIsBuilt) {
  const std::string msg = "a decimal exponent beyond 100000";
  EXPECT_TRUE(fails_with(fraction_from_str("1e100001"), ErrKind::Unsupported, msg));
  EXPECT_TRUE(fails_with(fraction_from_str("1e-100001"), ErrKind::Unsupported, msg));
  EXPECT_TRUE(fails_with(fraction_from_str("1e9223372036854775807"), ErrKind::Unsupported, msg));
  EXPECT_TRUE(fails_with(fraction_from_str("0.5e-9223372036854775808"), ErrKind::Unsupported, msg));
  // k = exponent minus the digits after the point.
  auto q = fraction_from_str("1.5e100001");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->get_num().get_str(), "15" + std::string(100000, '0'));
  EXPECT_EQ(q->get_den(), 1);
  auto tiny = fraction_from_str("-1e-100000");
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(tiny->get_num(), -1);
  EXPECT_EQ(tiny->get_den().get_str(), "1" + std::string(100000, '0'));
  EXPECT_TRUE(fails_with(fraction_from_str("0." + std::string(100001, '1')), ErrKind::Unsupported, msg));
  EXPECT_TRUE(fails_with(fraction_new(std::vector<PyObj>{str("1e200000")}), ErrKind::Unsupported, msg));
}

TEST(FractionText, FromShortestFloatText) {
  struct Case {
    double x;
    const char* num;
    const char* den;
  };
  const Case cases[] = {
      {0.1, "1", "10"},
      {1e-07, "1", "10000000"},
      {0.0025, "1", "400"},
      {-0.0, "0", "1"},
      {0.3333333333333333, "3333333333333333", "10000000000000000"},
      {-2.5, "-5", "2"},
      {1e+16, "10000000000000000", "1"},
      {123456.789, "123456789", "1000"},
      {1e+22, "10000000000000000000000", "1"},
      {1e+23, "100000000000000000000000", "1"},
      {1.2687286158634498e+19, "12687286158634498000", "1"},
      {5.702495573676686e+18, "5702495573676686000", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    auto q = fraction_from_float_repr(c.x);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->get_num().get_str(), c.num);
    EXPECT_EQ(q->get_den().get_str(), c.den);
  }
  auto tiny = fraction_from_float_repr(5e-324);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->get_den().get_str(), "2" + std::string(323, '0'));
  EXPECT_EQ(tiny->get_num(), 1);
  auto top = fraction_from_float_repr(1.7976931348623157e308);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->get_num().get_str(), "17976931348623157" + std::string(292, '0'));
  EXPECT_FALSE(fraction_from_float_repr(kInf).has_value());
  EXPECT_FALSE(fraction_from_float_repr(-kInf).has_value());
  EXPECT_FALSE(fraction_from_float_repr(kNaN).has_value());
}

// ---- factorial() -----------------------------------------------------------

TEST(Factorial, ValuesAndRefusals) {
  EXPECT_EQ(decimal(*py_factorial(PyObj::integer(0))), "1");
  EXPECT_EQ(decimal(*py_factorial(PyObj::integer(1))), "1");
  auto f20 = py_factorial(PyObj::integer(20));
  ASSERT_TRUE(f20->is(Kind::Int));
  EXPECT_EQ(f20->as_int(), 2432902008176640000);
  auto f21 = py_factorial(PyObj::integer(21));
  ASSERT_TRUE(f21->is(Kind::BigInt));
  EXPECT_EQ(decimal(*f21), "51090942171709440000");
  EXPECT_EQ(decimal(*py_factorial(PyObj::integer(30))), "265252859812191058636308480000000");
  mpz_class f1000;
  mpz_fac_ui(f1000.get_mpz_t(), 1000);
  EXPECT_EQ(bigint_of(*py_factorial(PyObj::integer(1000))), f1000);

  const std::string integral = "factorial() only accepts integral values";
  EXPECT_TRUE(fails_with(py_factorial(PyObj::boolean(true)), ErrKind::Type, integral));
  EXPECT_TRUE(fails_with(py_factorial(PyObj::flt(5.0)), ErrKind::Type, integral));
  EXPECT_TRUE(fails_with(py_factorial(big("100000000000000000000")), ErrKind::Type, integral));
  EXPECT_TRUE(fails_with(py_factorial(PyObj::integer(-1)), ErrKind::Value, "factorial() not defined for negative values"));
  EXPECT_TRUE(fails_with(py_factorial(PyObj::integer(200001)), ErrKind::Unsupported, "an integer beyond 64 bits"));
  EXPECT_TRUE(fails_with(py_factorial(PyObj::integer(std::numeric_limits<int64_t>::max())), ErrKind::Unsupported,
                         "an integer beyond 64 bits"));
}

TEST(Factorial, LargestAllowedArgumentIsComputed) {
  auto r = py_factorial(PyObj::integer(200000));
  ASSERT_TRUE(r.ok());
  mpz_class want;
  mpz_fac_ui(want.get_mpz_t(), 200000);
  EXPECT_EQ(bigint_of(*r), want);
}

TEST(RangeProduct, BalancedProductOfAnyRange) {
  EXPECT_EQ(range_product(5, 4), 1);
  EXPECT_EQ(range_product(7, 7), 7);
  EXPECT_EQ(range_product(-5, -1), -120);
  EXPECT_EQ(range_product(-3, 3), 0);
  mpz_class slow = 1;
  for (int64_t i = -40; i <= 17; ++i)
    if (i != 0) slow *= i;
  EXPECT_EQ(range_product(-40, -1) * range_product(1, 17), slow);
  mpz_class want = 1;
  for (int64_t i = 1000; i <= 1099; ++i) want *= i;
  EXPECT_EQ(range_product(1000, 1099), want);
  const int64_t top = std::numeric_limits<int64_t>::max();
  mpz_class edge = mpz_class(top - 1) * mpz_class(top);
  EXPECT_EQ(range_product(top - 1, top), edge);
}

// ---- attributes and atan2 --------------------------------------------------

TEST(NumberAttributes, ByKind) {
  EXPECT_EQ(decimal(*py_attr_numerator(frac(6, 4))), "3");
  EXPECT_EQ(decimal(*py_attr_denominator(frac(6, 4))), "2");
  EXPECT_EQ(decimal(*py_attr_numerator(frac(-6, 4))), "-3");
  EXPECT_EQ(decimal(*py_attr_denominator(py_fraction_new(mpq_class(1, mpz_class(1) << 70)))),
            "1180591620717411303424");
  EXPECT_EQ(decimal(*py_attr_denominator(PyObj::integer(5))), "1");
  EXPECT_EQ(decimal(*py_attr_denominator(big("-99999999999999999999"))), "1");
  EXPECT_EQ(decimal(*py_attr_numerator(big("-99999999999999999999"))), "-99999999999999999999");
  EXPECT_EQ(decimal(*py_attr_numerator(PyObj::boolean(true))), "1");
  EXPECT_EQ(decimal(*py_attr_real(PyObj::boolean(true))), "1");
  EXPECT_EQ(decimal(*py_attr_imag(PyObj::boolean(true))), "0");
  EXPECT_TRUE(py_attr_real(PyObj::boolean(true))->is(Kind::Int));
  EXPECT_EQ(decimal(*py_attr_imag(big("99999999999999999999"))), "0");
  EXPECT_TRUE(float_is(py_attr_real(PyObj::flt(2.5)), 2.5));
  EXPECT_TRUE(float_is(py_attr_imag(PyObj::flt(2.5)), 0.0));
  EXPECT_TRUE(float_is(py_attr_real(PyObj::complex(1, 2)), 1.0));
  EXPECT_TRUE(float_is(py_attr_imag(PyObj::complex(1, -0.0)), -0.0));

  EXPECT_TRUE(fails_with(py_attr_real(frac(1, 2)), ErrKind::Type, "object has no attribute 'real'"));
  EXPECT_TRUE(fails_with(py_attr_imag(frac(1, 2)), ErrKind::Type, "object has no attribute 'imag'"));
  EXPECT_TRUE(fails_with(py_attr_numerator(str("x")), ErrKind::Type, "object has no attribute 'numerator'"));
  EXPECT_TRUE(fails_with(py_attr_numerator(PyObj::flt(2.5)), ErrKind::Type, "object has no attribute 'numerator'"));
  EXPECT_TRUE(fails_with(py_attr_denominator(PyObj::complex(1, 2)), ErrKind::Type,
                         "object has no attribute 'denominator'"));
  EXPECT_TRUE(fails_with(py_attr_real(PyObj::none()), ErrKind::Type, "object has no attribute 'real'"));
}

TEST(FloatAtan2, ConvertsBothArgumentsFirst) {
  EXPECT_TRUE(float_is(float_atan2(PyObj::integer(1), PyObj::integer(1)), 0.7853981633974483));
  EXPECT_TRUE(float_is(float_atan2(PyObj::flt(0.0), PyObj::flt(-0.0)), 3.141592653589793));
  EXPECT_TRUE(float_is(float_atan2(PyObj::flt(-0.0), PyObj::integer(-1)), -3.141592653589793));
  EXPECT_TRUE(float_is(float_atan2(frac(-1, 2), PyObj::boolean(false)), -1.5707963267948966));
  EXPECT_TRUE(fails_with(float_atan2(str("1"), PyObj::integer(1)), ErrKind::Type, "a number is required"));
  mpz_class huge = mpz_class(1) << 1100;
  EXPECT_TRUE(fails_with(float_atan2(PyObj::integer(1), py_int_from_bigint(huge)), ErrKind::Overflow));
}
