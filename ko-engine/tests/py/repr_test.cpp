// str()/repr() texts and the decimal text of doubles. Expected texts were
// taken from Python 3.11 where it behaves the same.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "py/num.h"
#include "py/repr.h"

using namespace ko;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

PyObj str(const char* s) { return py_str_new(s); }
PyObj i(int64_t v) { return PyObj::integer(v); }
PyObj list(std::vector<PyObj> v) { return py_list_new(std::move(v)); }
PyObj tuple(std::vector<PyObj> v) { return py_tuple_new(std::move(v)); }

mpz_class pow10(unsigned n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, n);
  return r;
}

}  // namespace

TEST(FloatRepr, ShortestRoundTripLayouts) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1e22, "1e+22"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9999999999999998.0, "9999999999999998.0"},
      {123.45, "123.45"},
      {-1.2345e-07, "-1.2345e-07"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.00015000000000000001, "0.00015000000000000001"},
      {4.35, "4.35"},
      {0.001234, "0.001234"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNan, "nan"},
      {-kNan, "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_float_repr(c.x), c.text) << c.text;
}

TEST(FloatRepr, ComplexParts) {
  struct Case {
    double re, im;
    const char* text;
  };
  const Case cases[] = {
      {0.0, 0.0, "0j"},
      {-0.0, 1.0, "(-0+1j)"},
      {1.0, -0.0, "(1-0j)"},
      {0.0, -2.5, "-2.5j"},
      {1e16, 1.0, "(1e+16+1j)"},
      {kNan, 1.0, "(nan+1j)"},
      {1.5, kNan, "(1.5+nanj)"},
      {kInf, -kInf, "(inf-infj)"},
      {0.0, kNan, "nanj"},
      {-0.0, -0.0, "(-0-0j)"},
      {2.5e-7, 1e300, "(2.5e-07+1e+300j)"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_repr(PyObj::complex(c.re, c.im)), c.text) << c.text;
  EXPECT_EQ(py_str(PyObj::complex(1, 2)), "(1+2j)");
  EXPECT_EQ(py_complex_part_repr(-0.0), "-0");
  EXPECT_EQ(py_complex_part_repr(2.5), "2.5");
}

TEST(Repr, ScalarsAndFractions) {
  EXPECT_EQ(py_repr(PyObj::none()), "None");
  EXPECT_EQ(py_repr(PyObj::boolean(true)), "True");
  EXPECT_EQ(py_str(PyObj::boolean(false)), "False");
  EXPECT_EQ(py_repr(i(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(py_repr(i(0)), "0");
  EXPECT_EQ(py_repr(py_int_from_bigint(mpz_class("-123456789012345678901234567890"))),
            "-123456789012345678901234567890");
  EXPECT_EQ(py_repr(py_function_new([](PyArgs) -> PyResult { return PyObj(); })), "<function>");

  PyObj two = py_fraction_new(mpq_class(4, 2));
  EXPECT_EQ(py_repr(two), "Fraction(2, 1)");
  EXPECT_EQ(py_str(two), "2");
  PyObj third = py_fraction_new(mpq_class(-1, 3));
  EXPECT_EQ(py_repr(third), "Fraction(-1, 3)");
  EXPECT_EQ(py_str(third), "-1/3");
  // Fractions have no digit limit.
  PyObj huge = py_fraction_new(mpq_class(pow10(5000), mpz_class(7)));
  EXPECT_EQ(py_str(huge).size(), 5001u + 2u);
}

TEST(Repr, IntegerDigitLimit) {
  mpz_class max_ok = pow10(4300) - 1;  // 4300 digits, 14285 bits
  auto ok = py_bigint_decimal(max_ok);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 4300u);
  EXPECT_EQ(py_repr(py_int_from_bigint(-max_ok)).size(), 4301u);

  mpz_class first_bad = pow10(4300);  // 4301 digits, also 14285 bits
  ASSERT_EQ(mpz_sizeinbase(first_bad.get_mpz_t(), 2), 14285u);
  auto bad = py_bigint_decimal(first_bad);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.err(), PyErr::value("Exceeds the limit (4300 digits) for integer string conversion; use "
                                    "sys.set_int_max_str_digits() to increase the limit"));
  EXPECT_EQ(bad.err(), err_int_digit_limit());
  EXPECT_EQ(py_repr(py_int_from_bigint(first_bad)), "<int of 14285 bits>");
  EXPECT_EQ(py_str(py_int_from_bigint(-first_bad)), "<int of 14285 bits>");
  EXPECT_EQ(py_repr(list({py_int_from_bigint(first_bad)})), "[<int of 14285 bits>]");

  // 2**14284 still has 4300 digits; beyond 14288 bits nothing is formatted.
  EXPECT_EQ(py_bigint_decimal(mpz_class(1) << 14283)->size(), 4300u);
  EXPECT_FALSE(py_bigint_decimal(mpz_class(1) << 14288).ok());
  EXPECT_EQ(py_repr(py_int_from_bigint(mpz_class(1) << 4000000)), "<int of 4000001 bits>");
}

TEST(Repr, TextQuoting) {
  struct Case {
    const char* text;
    const char* repr;
  };
  const Case cases[] = {
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"a\tb", "'a\\tb'"},
      {"\x01", "'\\x01'"},
      {"\x7f", "'\\x7f'"},
      {"\x1f", "'\\x1f'"},
      {"\xc3\xa9", "'\xc3\xa9'"},  // é
      {"\xc2\x85", "'\xc2\x85'"},  // U+0085 is copied, unlike Python
      {"back\\slash", "'back\\\\slash'"},
      {"line\nfeed\r", "'line\\nfeed\\r'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(py_str_quote(c.text), c.repr) << c.text;
    EXPECT_EQ(py_repr(str(c.text)), c.repr);
    EXPECT_EQ(py_str(str(c.text)), c.text);
  }
  EXPECT_EQ(py_str_quote(std::string_view("a\0b", 3)), "'a\\x00b'");
}

TEST(Repr, UserTextNamesItsCodePointsBeyondAscii) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"x + y", "'x + y'"},
      {"\x01", "'\\x01'"},
      {"ф", "'ф' (U+0444)"},
      {"xфxф", "'xфxф' (U+0444)"},
      {"φф", "'φф' (U+03C6, U+0444)"},
      {"абвгдежзийк", "'абвгдежзийк' (U+0430, U+0431, U+0432, U+0433, U+0434, U+0435, U+0436, U+0437 and 3 more)"},
      {"x\xf0\x9f\x98\x80", "'x\xf0\x9f\x98\x80' (U+1F600)"},
      {"\xff", "'\xff' (U+FFFD)"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_naming_code_points(c.text), c.shown) << c.text;
}

TEST(Repr, Containers) {
  EXPECT_EQ(py_repr(tuple({})), "()");
  EXPECT_EQ(py_repr(tuple({i(1)})), "(1,)");
  EXPECT_EQ(py_repr(tuple({i(1), i(2)})), "(1, 2)");
  EXPECT_EQ(py_repr(tuple({tuple({})})), "((),)");
  EXPECT_EQ(py_repr(py_set_new({})), "set()");
  EXPECT_EQ(py_repr(py_set_new({i(3), i(1)})), "{3, 1}");
  EXPECT_EQ(py_repr(py_dict_new({})), "{}");
  EXPECT_EQ(py_repr(py_dict_new({{i(1), str("a")}})), "{1: 'a'}");
  EXPECT_EQ(py_repr(list({})), "[]");
  EXPECT_EQ(py_repr(list({list({i(1)}), tuple({i(2)})})), "[[1], (2,)]");
  EXPECT_EQ(py_repr(list({PyObj::flt(1.5), PyObj::none(), PyObj::boolean(true), str("x")})),
            "[1.5, None, True, 'x']");
  EXPECT_EQ(py_repr(py_dict_new({{str("a"), list({i(1), py_dict_new({{i(2), tuple({i(3)})}})})}})),
            "{'a': [1, {2: (3,)}]}");
  EXPECT_EQ(py_str(list({str("a")})), "['a']");
  // The same list twice is not a cycle.
  PyObj shared = list({i(1)});
  EXPECT_EQ(py_repr(list({shared, shared})), "[[1], [1]]");
}

TEST(Repr, SelfContainingContainers) {
  PyObj a = list({i(1)});
  items_of(a).push_back(a);
  EXPECT_EQ(py_repr(a), "[1, [...]]");

  PyObj outer = list({});
  PyObj inner = list({outer});
  items_of(outer).push_back(inner);
  EXPECT_EQ(py_repr(outer), "[[[...]]]");

  PyObj d = py_dict_new({});
  dict_items_of(d).emplace_back(str("k"), list({d}));
  EXPECT_EQ(py_repr(d), "{'k': [{...}]}");

  PyObj holder = list({});
  PyObj t = tuple({holder});
  items_of(holder).push_back(t);
  EXPECT_EQ(py_repr(t), "([(...)],)");

  PyObj s = py_set_new({});
  set_items_of(s).push_back(s);
  EXPECT_EQ(py_repr(s), "{set(...)}");

  // Break the cycles so the payloads are freed.
  items_of(a).clear();
  items_of(outer).clear();
  dict_items_of(d).clear();
  items_of(holder).clear();
  set_items_of(s).clear();
}

TEST(Repr, DeepNestingAndLongCyclesDoNotExhaustTheStack) {
  const int depth = 200000;
  PyObj v = i(7);
  for (int k = 0; k < depth; ++k) v = list({v});
  std::string text = py_repr(v);
  EXPECT_EQ(text.size(), 2u * depth + 1);
  EXPECT_EQ(text.substr(depth - 2, 5), "[[7]]");

  // A cycle through many lists, closed far below the directly searched depth.
  PyObj head = list({});
  PyObj cur = head;
  for (int k = 0; k < 100; ++k) {
    PyObj next = list({});
    items_of(cur).push_back(next);
    cur = next;
  }
  items_of(cur).push_back(head);
  std::string cyc = py_repr(head);
  EXPECT_EQ(cyc, std::string(101, '[') + "[...]" + std::string(101, ']'));
  items_of(head).clear();

  // Unwind the deep value iteratively so its destructor does not recurse.
  while (v.is(Kind::List)) {
    PyObj inner = items_of(v)[0];
    v = inner;
  }
}

TEST(NumFormatSig, MatchesPythonGeneralFormat) {
  struct Case {
    double x;
    uint32_t n;
    const char* text;
  };
  const Case cases[] = {
      {3.14159265, 6, "3.14159"},
      {1234567.0, 6, "1.23457e+06"},
      {123456.0, 6, "123456"},
      {100.0, 6, "100"},
      {0.0001234, 6, "0.0001234"},
      {1.234e-05, 6, "1.234e-05"},
      {-0.0001, 4, "-0.0001"},
      {999999.5, 6, "1e+06"},
      {-0.0, 6, "-0"},
      {0.0, 6, "0"},
      {2.5, 1, "2"},
      {0.5, 0, "0.5"},
      {1e+100, 6, "1e+100"},
      {12345.678, 3, "1.23e+04"},
      {0.000123456, 3, "0.000123"},
      {0.1, 17, "0.10000000000000001"},
      {1e+16, 17, "10000000000000000"},
      {0.1 + 0.2, 12, "0.3"},
      {-kInf, 6, "-inf"},
      {kInf, 3, "inf"},
      {kNan, 6, "nan"},
      {-kNan, 6, "nan"},
      {0.1, 60, "0.1000000000000000055511151231257827021181583404541015625"},
      {1.0 / 3.0, 30, "0.333333333333333314829616256247"},
      {9.5, 1, "1e+01"},
      {0.95, 1, "0.9"},
      {1e-05, 1, "1e-05"},
      {99999.95, 6, "99999.9"},
      {123456789.0, 12, "123456789"},
      {-2.675, 3, "-2.67"},
      {5e-324, 3, "4.94e-324"},
      {1.7976931348623157e+308, 17, "1.7976931348623157e+308"},
      {0.0001, 1, "0.0001"},
      {9.999e-05, 3, "0.0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(num_format_sig(c.x, c.n), c.text) << c.text;
}

TEST(NumFormatSig, DigitCountsBeyondTheExactExpansion) {
  // The whole exact expansion of the smallest subnormal: 751 digits.
  std::string tiny = num_format_sig(5e-324, 65536);
  EXPECT_EQ(tiny.size(), 757u);
  EXPECT_EQ(tiny.substr(0, 30), "4.9406564584124654417656879286");
  EXPECT_EQ(tiny.substr(tiny.size() - 10), "65625e-324");
  std::string big = num_format_sig(1e300, 400);
  EXPECT_EQ(big.size(), 301u);
  EXPECT_EQ(big.substr(0, 20), "10000000000000000525");
  EXPECT_EQ(big.substr(big.size() - 10), "9400540160");
  EXPECT_EQ(num_format_sig(1e300, 65536), big);
  EXPECT_EQ(num_format_sig(1e300, std::numeric_limits<uint32_t>::max()), big);
}

// A value carried in scaled units is written as itself: the digits of x,
// the exponent moved by exp10, in the same general layout, or in the one
// layout asked for.
TEST(NumFormatSig, ValuesCarriedInScaledUnits) {
  using enum SigLayout;
  struct Case {
    double x;
    uint32_t n;
    int exp10;
    const char* text;
    SigLayout layout = ByExponent;
  } cases[] = {
      {3, 4, -322, "3e-322"},     {1.5, 4, -300, "1.5e-300"}, {2.5, 4, 4, "2.5e+04"},
      {123.456, 4, 0, "123.5"},   {-2, 4, 2, "-200"},         {0.0, 4, -5, "0"},
      {4.999, 2, -324, "5e-324"}, {1, 4, -4, "0.0001"},       {1, 4, -5, "1e-05"},
      {77440, 4, 0, "77440", Positional},   {1, 4, -6, "0.000001", Positional},
      {-9e6, 8, 0, "-9000000", Positional}, {1, 4, 0, "1e+00", Exponent},
      {5000, 4, 0, "5e+03", Exponent},      {0.00015, 4, 0, "1.5e-04", Exponent},
      {0.0, 4, 0, "0", Exponent},
  };
  for (const Case& c : cases) EXPECT_EQ(num_format_sig_exp10(c.x, c.n, c.exp10, c.layout), c.text) << c.text;
}

TEST(NumLayouts, ExponentAndFixedForms) {
  EXPECT_EQ(num_format_exp(0.1, 60), "1.000000000000000055511151231257827021181583404541015625000000e-01");
  EXPECT_EQ(num_format_exp(0.0, 3), "0.000e+00");
  EXPECT_EQ(num_format_exp(-0.0, 0), "-0e+00");
  EXPECT_EQ(num_format_exp(-1e-7, 3), "-1.000e-07");
  EXPECT_EQ(num_format_exp(9.9999e-5, 2), "1.00e-04");
  EXPECT_EQ(num_format_exp(0.000123456, 6), "1.234560e-04");
  EXPECT_EQ(num_format_exp(2.5, 0), "2e+00");
  EXPECT_EQ(num_format_exp(1e300, 0), "1e+300");
  EXPECT_EQ(num_format_exp(kInf, 3), "inf");
  EXPECT_EQ(num_format_exp(10000.0, 70000).size(), 70006u);

  EXPECT_EQ(num_format_fixed(0.1, 60), "0.100000000000000005551115123125782702118158340454101562500000");
  EXPECT_EQ(num_format_fixed(-0.001, 1), "-0.0");
  EXPECT_EQ(num_format_fixed(9.96, 1), "10.0");
  EXPECT_EQ(num_format_fixed(0.5, 0), "0");
  EXPECT_EQ(num_format_fixed(1.5, 0), "2");
  EXPECT_EQ(num_format_fixed(2.5, 0), "2");
  EXPECT_EQ(num_format_fixed(0.125, 2), "0.12");
  EXPECT_EQ(num_format_fixed(0.375, 2), "0.38");
  EXPECT_EQ(num_format_fixed(1e22, 2), "10000000000000000000000.00");
  EXPECT_EQ(num_format_fixed(0.000123, 5), "0.00012");
  EXPECT_EQ(num_format_fixed(0.000123, 3), "0.000");
  EXPECT_EQ(num_format_fixed(kNan, 2), "nan");
  EXPECT_EQ(num_format_fixed(-kInf, 2), "-inf");
  std::string sub = num_format_fixed(5e-324, 1100);
  EXPECT_EQ(sub.size(), 1102u);
  EXPECT_EQ(sub.substr(sub.size() - 30), "562500000000000000000000000000");
  EXPECT_EQ(sub.substr(2 + 323, 5), "49406");
}

TEST(NumDigits, OneCoreForEveryMode) {
  NumDigits s = num_digits(-123.45, DigitMode::Shortest);
  EXPECT_EQ(s.digits(), "12345");
  EXPECT_EQ(s.exp10, 2);
  NumDigits g = num_digits(0.1, DigitMode::Significant, 17);
  EXPECT_EQ(g.digits(), "10000000000000001");
  EXPECT_EQ(g.exp10, -1);
  NumDigits r = num_digits(999.96, DigitMode::AfterPoint, 1);
  EXPECT_EQ(r.digits(), "1");  // 1000.0: trailing zeros are implied
  EXPECT_EQ(r.exp10, 3);
  EXPECT_EQ(num_digits(0.0004, DigitMode::AfterPoint, 3).len, 0u);
  EXPECT_EQ(num_digits(0.0, DigitMode::Shortest).len, 0u);
}
