// format(value, spec). Expected texts come from Python 3.11 where this
// dialect agrees with it; the rest follow the dialect's own rules (lower-case
// "E"/"F"/"G" text, 12 digits for a bare "+" or ",", no separators in zero
// padding, exact fractions under ".Nf").
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "py/pyfmt.h"
#include "py/repr.h"

using namespace ko;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

PyObj i(int64_t v) { return PyObj::integer(v); }
PyObj f(double v) { return PyObj::flt(v); }
PyObj frac(long n, long d) { return py_fraction_new(mpq_class(n, d)); }
PyObj big(const mpz_class& v) { return py_int_from_bigint(v); }

std::string fmt(const PyObj& v, std::string_view spec) {
  PyResult r = py_format(v, spec);
  if (!r.ok()) return "ERR " + err_diagnostic(r.err());
  EXPECT_TRUE(r->is(Kind::Str));
  return str_of(*r);
}

struct Case {
  PyObj v;
  const char* spec;
  const char* text;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(fmt(c.v, c.spec), c.text) << py_repr(c.v) << " with '" << c.spec << "'";
}

}  // namespace

TEST(Format, Integers) {
  check({
      {i(255), "x", "ff"},
      {i(255), "#x", "0xff"},
      {i(255), "#X", "0XFF"},
      {i(5), "08b", "00000101"},
      {i(-255), "#08x", "-0x000ff"},
      {i(42), "+d", "+42"},
      {i(42), " d", " 42"},
      {i(-42), "=6", "-   42"},
      {i(42), "*^7", "**42***"},
      {i(1234567), ",", "1,234,567"},
      {i(1234567), "_", "1_234_567"},
      {i(70000), "_x", "1_1170"},
      {i(65), "c", "A"},
      {i(65), "3c", "A  "},
      {i(0x4E2D), "^5c", "  \xe4\xb8\xad  "},
      {i(0x1F600), "c", "\xf0\x9f\x98\x80"},
      {i(42), "f", "42.000000"},
      {i(42), "%", "4200.000000%"},
      {i(5), "s", "5.0"},
      {i(-5), "x", "-5"},
      {i(255), "o", "377"},
      {i(255), "#o", "0o377"},
      {i(255), "#b", "0b11111111"},
      {i(0), "#x", "0x0"},
      {i(-1), "+", "-1"},
      {i(7), " 5", "    7"},
      {i(7), "<5", "7    "},
      {i(7), "^6", "  7   "},
      {i(-7), "08", "-0000007"},
      {i(3), "\xc3\xa9^5", "\xc3\xa9\xc3\xa9" "3\xc3\xa9\xc3\xa9"},
      {i(123456789), "_b", "111_0101_1011_1100_1101_0001_0101"},
      {i(std::numeric_limits<int64_t>::min()), "x", "-8000000000000000"},
      {i(12345), "08,", "0012,345"},  // zero padding holds no separators
      {PyObj::boolean(true), "", "True"},
      {PyObj::boolean(true), "d", "1"},
      {PyObj::boolean(false), "5", "    0"},
  });
}

TEST(Format, IntegerErrors) {
  check({
      {i(255), ",x", "ERR Value(\"Cannot specify ',' with 'x'.\")"},
      {i(5), ".2", "ERR Value(\"Precision not allowed in integer format specifier\")"},
      {i(5), ".2d", "ERR Value(\"Precision not allowed in integer format specifier\")"},
      {i(-1), "c", "ERR Value(\"%c arg not in range(0x110000)\")"},
      {i(0x110000), "c", "ERR Value(\"%c arg not in range(0x110000)\")"},
      {i(0xD800), "c", "ERR Value(\"%c arg not in range(0x110000)\")"},
      {big(mpz_class(1) << 80), "c", "ERR Value(\"%c arg not in range(0x110000)\")"},
  });
}

TEST(Format, BigIntegers) {
  mpz_class p64 = mpz_class(1) << 64;
  check({
      {big(p64), "", "18446744073709551616"},
      {big(p64), "d", "18446744073709551616"},
      {big(p64), "x", "10000000000000000"},
      {big(-(mpz_class(1) << 70)), "#_X", "-0X40_0000_0000_0000_0000"},
      {big(p64), ",", "18,446,744,073,709,551,616"},
      {big(-p64), ",d", "-18,446,744,073,709,551,616"},
      {big(p64), "+,", "+18,446,744,073,709,551,616"},
      {big(p64), "e", "1.844674e+19"},
      {big(p64), ".3g", "1.84e+19"},
      {big(mpz_class(1) << 1024), "e", "ERR Overflow"},
  });
  mpz_class huge;
  mpz_ui_pow_ui(huge.get_mpz_t(), 10, 4300);  // 4301 digits
  const std::string limit = "ERR " + err_diagnostic(err_int_digit_limit());
  check({
      {big(huge), "", limit.c_str()},
      {big(huge), "d", limit.c_str()},
      {big(huge), ",", limit.c_str()},
      {big(huge), "+", limit.c_str()},
  });
  PyResult hex = py_format(big(huge), "x");
  ASSERT_TRUE(hex.ok());
  EXPECT_EQ(str_of(*hex).size(), mpz_sizeinbase(huge.get_mpz_t(), 16));
  PyResult ok = py_format(big(huge - 1), "");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(str_of(*ok).size(), 4300u);
}

TEST(Format, Floats) {
  check({
      {f(3.14159), "", "3.14159"},
      {f(3.14159), ".2f", "3.14"},
      {f(2.5), ".0f", "2"},
      {f(1234567.891), ",.2f", "1,234,567.89"},
      {f(1234567.891), "_.2f", "1_234_567.89"},
      {f(-0.0), ".1f", "-0.0"},
      {f(0.000123456), "e", "1.234560e-04"},
      {f(12345.678), ".2E", "1.23e+04"},
      {f(1234.5678), "g", "1234.57"},
      {f(0.00001), "g", "1e-05"},
      {f(1e6), "g", "1e+06"},
      {f(0.1), ".12g", "0.1"},
      {f(0.25), ".1%", "25.0%"},
      {f(0.5), ".0%", "50%"},
      {f(1.0 / 3.0), "+", "+0.333333333333"},
      {f(1.0 / 3.0), "10", "0.3333333333333333"},
      {f(1.0 / 3.0), ".20f", "0.33333333333333331483"},
      {f(1234567.891), ",", "1,234,567.891"},
      {f(1e-10), ".3", "1e-10"},
      {f(12.5), "+.1e", "+1.2e+01"},
      {f(-1.5), "+g", "-1.5"},
      {f(9.995), ".2f", "9.99"},
      {f(-3.14159), "010.2f", "-000003.14"},
      {f(3.14159), "^10.2f", "   3.14   "},
      {f(3.14159), " .2f", " 3.14"},
      {f(-3.14159), " .2f", "-3.14"},
      {f(1.5), "*>+10.3f", "****+1.500"},
      {f(-1.5), "0=10.3f", "-00001.500"},
      {f(12345.0), "010,.1f", "0012,345.0"},
      {f(kNan), "f", "nan"},
      {f(kInf), "E", "inf"},
      {f(kInf), "+f", "+inf"},
      {f(-kInf), "%", "-inf%"},
      {f(2.5), "d", "2.5"},
      {f(2.5), "s", "2.5"},
      {f(2.5), "fx", "2.5"},
      // Flags Python allows before the precision do not hide it.
      {f(3.14159), "-.2f", "3.14"},
      {f(3.14159), "#.2f", "3.14"},
      {f(-0.0), "z.1f", "-0.0"},
  });
}

TEST(Format, ComplexAndFractions) {
  check({
      {PyObj::complex(1, 2), "", "(1+2j)"},
      {PyObj::complex(1, 2), ".1f", "1.0+2.0j"},
      {PyObj::complex(1, -2), ".1f", "1.0-2.0j"},
      {PyObj::complex(1, 2), "5.1f", "  1.0+  2.0j"},
      {PyObj::complex(1, 2), " .1f", " 1.0+2.0j"},
      {PyObj::complex(1, 2), "+.1f", "+1.0+2.0j"},
      {PyObj::complex(1, -2), "+.1f", "+1.0-2.0j"},
      {frac(1, 3), ".3f", "0.333"},
      {frac(5, 2), ".0f", "2"},
      {frac(3, 2), ".0f", "2"},
      {frac(1, 2), ".0f", "0"},
      {frac(1, 8), ".2f", "0.12"},
      {frac(3, 8), ".2f", "0.38"},
      {frac(-1, 1000), ".2f", "-0.00"},
      {frac(-7, 8), ".1f", "-0.9"},
      {frac(-3, 8), ".2f", "-0.38"},
      {frac(2, 3), ".+5f", "0.66667"},
      {frac(1, 3), ".20f", "0.33333333333333333333"},
      {frac(1, 3), "", "1/3"},
      {frac(4, 2), "", "2"},
      {frac(1, 3), "e", "3.333333e-01"},
      {frac(-1, 3), "10.3f", "    -0.333"},
  });
  // Longer precisions stay exact.
  EXPECT_EQ(fmt(frac(1, 3), ".100f"), "0." + std::string(100, '3'));
}

TEST(Format, TextAndOtherKinds) {
  check({
      {py_str_new("abc"), "", "abc"},
      {py_str_new("abc"), ">5", "ERR Unsupported(\"format spec >5 for this value\")"},
      {PyObj::none(), "", "None"},
      {PyObj::none(), "x", "ERR Unsupported(\"format spec x for this value\")"},
      {py_list_new({i(1), py_str_new("a")}), "", "[1, 'a']"},
      {py_tuple_new({}), "s", "ERR Unsupported(\"format spec s for this value\")"},
  });
}

TEST(Format, SizeLimits) {
  // The largest width is honoured; a larger one does not parse, so the
  // integer falls back to the float presentation without padding.
  EXPECT_EQ(fmt(i(1), "1048576").size(), 1048576u);
  EXPECT_EQ(fmt(i(1), "1048577"), "1");
  EXPECT_EQ(fmt(f(1.5), "99999999999999999999f"), "1.500000");

  // Precisions up to the limits are written out; beyond them they are refused
  // instead of building a text of that length.
  EXPECT_EQ(fmt(f(1.0), ".65535f").size(), 65537u);
  EXPECT_EQ(fmt(f(1.0), ".65535e").size(), 65541u);
  EXPECT_EQ(fmt(f(1.0), ".65536g"), "1");
  const std::string too_big = "ERR Value(\"Precision too big in format specifier\")";
  for (const char* spec : {".65536f", ".65536e", ".65536%", ".65537g", ".65537", ".4000000000f",
                           "20.18446744073709551615f", "+.9999999999e"})
    EXPECT_EQ(fmt(f(1.0), spec), too_big) << spec;
  EXPECT_EQ(fmt(i(3), ".100000000f"), too_big);
  EXPECT_EQ(fmt(frac(1, 3), ".100000000f"), too_big);
  EXPECT_EQ(fmt(PyObj::complex(1, 2), ".100000000e"), too_big);
  // A digit run past 64 bits leaves the precision unset.
  EXPECT_EQ(fmt(f(1.0), ".99999999999999999999f"), "1.000000");
}

TEST(FormatHelpers, SpecParsing) {
  auto s = format_spec_parse("*<+#012,.3f");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->fill, "*");
  EXPECT_EQ(s->align, '<');
  EXPECT_EQ(s->sign, '+');
  EXPECT_TRUE(s->alternate);
  EXPECT_TRUE(s->zero);
  EXPECT_EQ(s->width, 12u);
  EXPECT_EQ(s->grouping, ',');
  EXPECT_EQ(s->precision, 3u);
  EXPECT_EQ(s->type, "f");

  auto z = format_spec_parse("010");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->fill, "0");
  EXPECT_EQ(z->align, '=');
  EXPECT_EQ(z->width, 10u);
  EXPECT_FALSE(z->precision.has_value());

  auto u = format_spec_parse("\xe2\x82\xac^z_");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->fill, "\xe2\x82\xac");
  EXPECT_EQ(u->grouping, '_');
  EXPECT_EQ(u->type, "");

  for (const char* bad : {".", ".f", "1048577", "ff", "99999999999999999999", ".99999999999999999999", "5.x2"})
    EXPECT_FALSE(format_spec_parse(bad).has_value()) << bad;
}

TEST(FormatHelpers, PaddingFixedAndCommas) {
  FormatSpec spec;
  spec.width = 8;
  spec.fill = "\xc3\xa9";
  EXPECT_EQ(format_pad(spec, "-", "0x", "ff", '>'), "\xc3\xa9\xc3\xa9\xc3\xa9-0xff");
  spec.align = '=';
  EXPECT_EQ(format_pad(spec, "-", "0x", "ff", '>'), "-0x\xc3\xa9\xc3\xa9\xc3\xa9" "ff");
  spec.align = '^';
  EXPECT_EQ(format_pad(spec, "", "", "abc", '>'), "\xc3\xa9\xc3\xa9" "abc\xc3\xa9\xc3\xa9\xc3\xa9");
  spec.width = 2;
  EXPECT_EQ(format_pad(spec, "+", "", "abc", '<'), "+abc");

  EXPECT_EQ(format_fixed(1234567.891, 2, true), "1,234,567.89");
  EXPECT_EQ(format_fixed(-1234.5, 0, true), "-1,234");
  EXPECT_EQ(format_fixed(kNan, 3, true), "nan");

  EXPECT_EQ(format_group_commas("1234567.891"), "1,234,567.891");
  EXPECT_EQ(format_group_commas("-1234"), "-1,234");
  EXPECT_EQ(format_group_commas("123"), "123");
  EXPECT_EQ(format_group_commas("1234e+07"), "1,234e+07");
  EXPECT_EQ(format_group_commas("12345%"), "12,345%");
  EXPECT_EQ(format_group_commas("inf"), "inf");
}
