// The JSON reader and writer: number text kept, member order and duplicates
// kept, faults located by line and column, depth bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.h"

namespace ko {
namespace {

std::string roundtrip(std::string_view text) {
  auto v = json_parse(text);
  if (!v.ok()) return "ERROR: " + v.err().msg;
  return json_write(*v);
}

std::string parse_error(std::string_view text) {
  auto v = json_parse(text);
  return v.ok() ? "(parsed)" : v.err().msg;
}

TEST(JsonRead, KeepsNumberTextOrderAndDuplicates) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0.10", "0.10"},
      {"1E400", "1E400"},
      {"-0", "-0"},
      {"1e-400", "1e-400"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {" [1, 2.50, -3e+2] ", "[1,2.50,-3e+2]"},
      {"{\"b\": 1, \"a\": 2, \"b\": 3}", "{\"b\":1,\"a\":2,\"b\":3}"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"[[], {}, [[]]]", "[[],{},[[]]]"},
      {"\t\r\n true \n", "true"},
      {"null", "null"},
      {"\"a\\/b\\u00e9\\ud83d\\ude00\"", "\"a/bé😀\""},
      {"\"\\u0000\"", "\"\\u0000\""},
      {"\"tab\\tq\\\"bs\\\\\\u001f\\u007f\"", "\"tab\\tq\\\"bs\\\\\\u001f\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
}

TEST(JsonRead, FindTakesTheLastDuplicate) {
  auto v = json_parse("{\"a\": 1, \"b\": true, \"a\": \"x\"}");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->members().size(), 3u);
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_EQ(v->find("a")->text(), "x");
  EXPECT_EQ(v->find("c"), nullptr);
  EXPECT_EQ(JsonValue::integer(3).find("a"), nullptr);
}

TEST(JsonRead, StringMayHoldNul) {
  auto v = json_parse("\"a\\u0000b\"");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->text(), std::string("a\0b", 3));
}

TEST(JsonWrite, MalformedUtf8IsReplaced) {
  std::string text = json_write(JsonValue::string("a\xff\xc3(\xed\xa0\x80\xf0\x9f\x98\x80\xc3"));
  EXPECT_EQ(text, "\"a\uFFFD\uFFFD(\uFFFD\uFFFD\uFFFD😀\uFFFD\"");
  EXPECT_TRUE(json_parse(text).ok());
}

TEST(JsonRead, FaultsNameLineAndColumn) {
  struct Case {
    std::string in;
    const char* msg;
  } cases[] = {
      {"", "unexpected end of text, expected a value at line 1 column 1"},
      {"   ", "unexpected end of text, expected a value at line 1 column 4"},
      {"{}{}", "trailing characters after the value at line 1 column 3"},
      {"[1,\n 2,\n x]", "expected a value at line 3 column 2"},
      {"[1 2]", "expected ',' or ']' at line 1 column 4"},
      {"{\"a\" 1}", "expected ':' at line 1 column 6"},
      {"{\"a\": 1,}", "expected a member name in double quotes at line 1 column 9"},
      {"{1: 2}", "expected a member name in double quotes at line 1 column 2"},
      {"[1,]", "expected a value at line 1 column 4"},
      {"01", "trailing characters after the value at line 1 column 2"},
      {"1.", "invalid number at line 1 column 3"},
      {"-", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 4"},
      {".5", "expected a value at line 1 column 1"},
      {"+1", "expected a value at line 1 column 1"},
      {"NaN", "expected a value at line 1 column 1"},
      {"Infinity", "expected a value at line 1 column 1"},
      {"tru", "expected a value at line 1 column 1"},
      {"\"abc", "unexpected end of text inside a string at line 1 column 5"},
      {"\"a\nb\"", "control character in a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape in a string at line 1 column 3"},
      {"\"\\u12G4\"", "invalid \\u escape at line 1 column 4"},
      {"\"\\ud800\"", "unpaired surrogate in a string at line 1 column 8"},
      {"\"\\udc00\"", "unpaired surrogate in a string at line 1 column 8"},
      {"\"é\xff\"", "invalid UTF-8 in a string at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in a string at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid UTF-8 in a string at line 1 column 2"},
      {std::string("1\0", 2), "NUL byte after the value at line 1 column 2"},
      {std::string("\"a\0\"", 4), "NUL byte in a string at line 1 column 3"},
      {std::string("[\0]", 3), "NUL byte where a value was expected at line 1 column 2"},
      {"\n\n  \"αβ\" x", "trailing characters after the value at line 3 column 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.in), c.msg) << c.in;
}

TEST(JsonRead, DepthIsBounded) {
  std::string ok(kJsonMaxDepth, '[');
  ok += std::string(kJsonMaxDepth, ']');
  EXPECT_TRUE(json_parse(ok).ok());
  std::string deep(kJsonMaxDepth + 1, '[');
  deep += std::string(kJsonMaxDepth + 1, ']');
  EXPECT_EQ(parse_error(deep), "nesting too deep at line 1 column 1001");
  // A million unclosed brackets stop at the limit without exhausting the stack.
  std::string huge(1000000, '[');
  EXPECT_EQ(parse_error(huge), "nesting too deep at line 1 column 1001");
  std::string objects;
  for (int i = 0; i <= kJsonMaxDepth; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "nesting too deep at line 1 column 5001");
}

TEST(JsonValueTest, DeepValueIsDestroyedAndWrittenWithoutRecursion) {
  JsonValue v = JsonValue::array();
  for (int i = 0; i < 1000000; ++i) {
    JsonValue outer = JsonValue::array();
    outer.items().push_back(std::move(v));
    if (i % 2) {
      JsonValue::Object m;
      m.emplace_back("k", std::move(outer));
      v = JsonValue::object(std::move(m));
    } else {
      v = std::move(outer);
    }
  }
  std::string text = json_write(v);
  EXPECT_EQ(text.size(), 1000000u / 2 * 8 + 2 + 1000000u / 2 * 2);
  JsonValue copy = JsonValue::string("x");
  v = std::move(copy);  // destroys the deep value
  EXPECT_EQ(json_write(v), "\"x\"");
}

TEST(JsonValueTest, CopyAndSelfAssignment) {
  auto v = json_parse("{\"a\": [1, {\"b\": null}], \"c\": \"d\"}");
  ASSERT_TRUE(v.ok());
  JsonValue copy = *v;
  EXPECT_EQ(copy, *v);
  // Assigning a child of a value to the value itself keeps the child.
  JsonValue inner = copy;
  inner = inner.members()[0].second;
  EXPECT_EQ(json_write(inner), "[1,{\"b\":null}]");
  JsonValue moved = copy;
  moved = std::move(moved.members()[0].second.items()[1]);
  EXPECT_EQ(json_write(moved), "{\"b\":null}");
  EXPECT_FALSE(JsonValue::number_text("1") == JsonValue::number_text("1.0"));
}

TEST(JsonNumber, WriterLayout) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {1.0, "1.0"},
      {-7.0, "-7.0"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {123.45, "123.45"},
      {100.0, "100.0"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5e-300, "-2.5e-300"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number_text(c.x), c.text) << c.x;
  EXPECT_TRUE(JsonValue::number(std::nan("")).is_null());
  EXPECT_TRUE(JsonValue::number(-INFINITY).is_null());
  EXPECT_EQ(json_write(JsonValue::integer(INT64_MIN)), "-9223372036854775808");
}

TEST(JsonNumber, TextToNumbers) {
  int64_t i = 0;
  EXPECT_TRUE(json_number_as_i64("9223372036854775807", &i));
  EXPECT_EQ(i, INT64_MAX);
  EXPECT_TRUE(json_number_as_i64("-9223372036854775808", &i));
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_TRUE(json_number_as_i64("-0", &i));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(json_number_as_i64("9223372036854775808", &i));
  EXPECT_FALSE(json_number_as_i64("5.0", &i));
  EXPECT_FALSE(json_number_as_i64("5e0", &i));
  EXPECT_FALSE(json_number_as_i64("-", &i));
  uint64_t u = 0;
  EXPECT_TRUE(json_number_as_u64("18446744073709551615", &u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_TRUE(json_number_as_u64("+7", &u));
  EXPECT_EQ(u, 7u);
  for (const char* t : {"18446744073709551616", "-1", "-0", "7.0", "7e0", "+", ""})
    EXPECT_FALSE(json_number_as_u64(t, &u)) << t;

  EXPECT_EQ(json_number_as_double("0.1"), 0.1);
  EXPECT_EQ(json_number_as_double("1e400"), INFINITY);
  EXPECT_EQ(json_number_as_double("-1e400"), -INFINITY);
  EXPECT_EQ(json_number_as_double("123456789e301"), INFINITY);
  EXPECT_EQ(json_number_as_double("0.0000001e-400"), 0.0);
  EXPECT_TRUE(std::signbit(json_number_as_double("-1e-400")));
  EXPECT_EQ(json_number_as_double("1000e-326"), 1e-323);
  EXPECT_EQ(json_number_as_double("4.9406564584124654e-324"), 5e-324);
  EXPECT_EQ(json_number_as_double("1.7976931348623157e308"), 1.7976931348623157e308);
  EXPECT_EQ(json_number_as_double("1.7976931348623159e308"), INFINITY);
  EXPECT_TRUE(std::isnan(json_number_as_double("abc")));
}

}  // namespace
}  // namespace ko
