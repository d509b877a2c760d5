// Request inputs, units and quantities, input coercion, explanation templates
// and the conversions at the procedure boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "engine/boundary.h"
#include "engine/coerce.h"
#include "engine/explain.h"
#include "engine/inputs.h"
#include "engine/units.h"
#include "json/json.h"
#include "json_literal.h"

namespace ko {
namespace {

InputValue Jin(std::string_view text) { return InputValue::json(J(text)); }
InputValue T(std::string s) { return InputValue::text(std::move(s)); }

}  // namespace

// Readable failure output for typed inputs.
void PrintTo(const TypedInput& t, std::ostream* os) {
  switch (t.v.index()) {
    case 0: *os << "Number(" << std::get<0>(t.v) << ")"; return;
    case 1: *os << "Integer(" << std::get<1>(t.v) << ")"; return;
    case 2: *os << "Text(" << std::get<2>(t.v) << ")"; return;
    case 3: *os << "Boolean(" << std::get<3>(t.v) << ")"; return;
    case 4:
      *os << "Vector(";
      for (double x : std::get<4>(t.v)) *os << x << " ";
      *os << ")";
      return;
    case 5:
      *os << "Matrix(";
      for (const auto& row : std::get<5>(t.v)) {
        for (double x : row) *os << x << " ";
        *os << "; ";
      }
      *os << ")";
      return;
    case 6:
      *os << "Edges(";
      for (const Edge& e : std::get<6>(t.v)) *os << e.u << "|" << e.v << "|" << e.weight.value_or(NAN) << "; ";
      *os << ")";
      return;
  }
}

namespace {

// ---- Request inputs -------------------------------------------------------------

TEST(RequestInputs, FromJson) {
  struct IntCase {
    const char* json;
    int64_t value;
  } ints[] = {{"5", 5}, {"-5", -5}, {"9223372036854775807", INT64_MAX}, {"-0", 0}};
  for (const auto& c : ints) {
    InputValue v = input_from_json(J(c.json));
    ASSERT_TRUE(v.is_int()) << c.json;
    EXPECT_EQ(v.as_int(), c.value);
  }
  struct FloatCase {
    const char* json;
    double value;
  } floats[] = {{"5.0", 5.0}, {"5e0", 5.0}, {"9223372036854775808", 9223372036854775808.0}, {"-2.5e-3", -0.0025}};
  for (const auto& c : floats) {
    InputValue v = input_from_json(J(c.json));
    ASSERT_TRUE(v.is_float()) << c.json;
    EXPECT_EQ(v.as_float(), c.value);
  }
  EXPECT_TRUE(std::isnan(input_from_json(J("1e400")).as_float()));
  EXPECT_EQ(input_from_json(J("\"x^2\"")).as_text(), "x^2");
  for (const char* keep : {"true", "null", "[1, 2]", "{\"a\": 1}"}) {
    InputValue v = input_from_json(J(keep));
    ASSERT_TRUE(v.is_json()) << keep;
    EXPECT_EQ(v.as_json(), J(keep));
  }
}

TEST(RequestInputs, DisplayTexts) {
  EXPECT_EQ(input_value_repr(T("x^2")), "'x^2'");
  EXPECT_EQ(input_value_repr(InputValue::integer(3)), "3");
  EXPECT_EQ(input_value_repr(InputValue::flt(2.5)), "2.5");
  EXPECT_EQ(input_value_repr(InputValue::flt(5)), "5.0");
  EXPECT_EQ(input_value_text(T("x^2")), "x^2");
  EXPECT_EQ(json_value_repr(J(R"({"a": [1, 2.5, "x"], "b": null})")), "{'a': [1, 2.5, 'x'], 'b': None}");
  EXPECT_EQ(json_value_repr(J("1e400")), "nan");
  EXPECT_EQ(json_value_repr(J("[true, false, -0, 1e16, 0.00001]")), "[True, False, 0, 1e+16, 1e-05]");
  EXPECT_EQ(json_value_repr(J("\"it's\"")), "\"it's\"");
}

// ---- Units ----------------------------------------------------------------------

Dims dims(std::initializer_list<int> exps) {
  Dims d{};
  int i = 0;
  for (int e : exps) d[i++] = Ratio{e, 1};
  return d;
}

Unit unit(std::string_view text) {
  auto u = parse_unit(text);
  EXPECT_TRUE(u.ok()) << text << ": " << (u.ok() ? "" : u.err().msg);
  return u.ok() ? *u : Unit{};
}

std::string unit_error(std::string_view text) {
  auto u = parse_unit(text);
  return u.ok() ? "(unit)" : u.err().msg;
}

TEST(Units, ReadsUnitTexts) {
  struct Case {
    const char* text;
    Dims dims;
    double scale;
  } cases[] = {
      {"m/s^2", dims({0, 1, -2}), 1},
      {"km/h", dims({0, 1, -1}), 1000.0 / 3600},
      {"kWh", dims({1, 2, -2}), 1000.0 * 3600},
      {"K/s", dims({0, 0, -1, 0, 1}), 1},
      {"mK", dims({0, 0, 0, 0, 1}), 0.001},
      {"m²", dims({0, 2}), 1},
      {"kg·m/s²", dims({1, 1, -2}), 1},
      {"kg⋅m/s³", dims({1, 1, -3}), 1},
      {"m**3", dims({0, 3}), 1},
      {"s^−1", dims({0, 0, -1}), 1},
      {"m^1.5", {Ratio{0, 1}, Ratio{3, 2}}, 1},
      {"1/s", dims({0, 0, -1}), 1},
      {"mi", dims({0, 1}), 1609.344},
      {"min", dims({0, 0, 1}), 60},
      {"Mg", dims({1}), 1000},
      {"mm", dims({0, 1}), 0.001},
      {"ms", dims({0, 0, 1}), 0.001},
      {"kcal", dims({1, 2, -2}), 4184},
      {"keV", dims({1, 2, -2}), 1.602176634e-16},
      {"mbar", dims({1, -1, -2}), 100},
      {"kΩ", dims({1, 2, -3, -2}), 1000},
      {"kohm", dims({1, 2, -3, -2}), 1000},
      {"µm", dims({0, 1}), 1e-6},
      {"μm", dims({0, 1}), 1e-6},
      {"um", dims({0, 1}), 1e-6},
      {"cd", dims({0, 0, 0, 0, 0, 0, 1}), 1},
      {"mph", dims({0, 1, -1}), 0.44704},
      {"mmHg", dims({1, -1, -2}), 133.322387415},
      {"Nm", dims({1, 2, -2}), 1},
      {"N*m", dims({1, 2, -2}), 1},
      {"N·m", dims({1, 2, -2}), 1},
      {"J/kg/K", dims({0, 2, -2, 0, -1}), 1},
      {"(m^2)^3", dims({0, 6}), 1},
      {"rpm", dims({0, 0, -1, 0, 0, 0, 0, 1}), 0.10471975511965977},
      {"rev/min", dims({0, 0, -1, 0, 0, 0, 0, 1}), 0.10471975511965977},
      {"deg", dims({0, 0, 0, 0, 0, 0, 0, 1}), 0.017453292519943295},
      {"°", dims({0, 0, 0, 0, 0, 0, 0, 1}), 0.017453292519943295},
      {"%", dims({}), 0.01},
      {" ( kg * m ) / ( s ^(2) ) ", dims({1, 1, -2}), 1},
      {"m^( -3 / 2 )", {Ratio{0, 1}, Ratio{-3, 2}}, 1},
      {"1", dims({}), 1},
  };
  for (const auto& c : cases) {
    Unit u = unit(c.text);
    EXPECT_EQ(u.dims, c.dims) << c.text;
    EXPECT_DOUBLE_EQ(u.scale, c.scale) << c.text;
    EXPECT_EQ(u.offset, 0.0) << c.text;
  }
  Unit half = unit("m^(1/2)");
  EXPECT_EQ(half.dims[1], (Ratio{1, 2}));
  Unit hz = unit("Hz^0.5");
  EXPECT_EQ(hz.dims[2], (Ratio{-1, 2}));
  for (const char* celsius : {"°C", "degC"}) {
    Unit c = unit(celsius);
    EXPECT_EQ(c.dims, dims({0, 0, 0, 0, 1}));
    EXPECT_EQ(c.scale, 1.0);
    EXPECT_EQ(c.offset, 273.15);
  }
}

TEST(Units, Failures) {
  struct Case {
    std::string text;
    std::string msg;
  } cases[] = {
      {"°C/s", "an offset unit cannot be combined with another unit"},
      {"m*degC", "an offset unit cannot be combined with another unit"},
      {"°C^2", "an offset unit cannot be raised to a power"},
      {"m^(1.5)", "not a unit: m^(1.5)"},
      {"N m", "not a unit: N m"},
      {"m2", "not a unit: m2"},
      {"10/s", "not a unit: 10/s"},
      {"1s", "not a unit: 1s"},
      {"1.5", "not a unit: 1.5"},
      {"m^2^3", "not a unit: m^2^3"},
      {"m^+2", "not a unit: m^+2"},
      {"m^ 2", "not a unit: m^ 2"},
      {"m^", "not a unit: m^"},
      {"m^(1/0)", "not a unit: m^(1/0)"},
      {"m^99999999999999999999", "not a unit: m^99999999999999999999"},
      {"m*", "not a unit: m*"},
      {"(", "not a unit: ("},
      {"*m", "not a unit: *m"},
      {"m)", "not a unit: m)"},
      {"  m/s-1 ", "not a unit:   m/s-1 "},
      {"(m/s", "unbalanced parenthesis"},
      {"(m/s m", "unbalanced parenthesis"},
      {"", "empty or oversized unit"},
      {"   ", "empty or oversized unit"},
      {"hPa", "unknown unit: hPa"},
      {"mkg", "unknown unit: mkg"},
      {"kft", "unknown unit: kft"},
      {"°F", "unknown unit: °F"},
      {"m°C", "unknown unit: m°C"},
      {"kh", "unknown unit: kh"},
      {"km/xyz", "unknown unit: xyz"},
      // Exponents whose arithmetic would leave 64 bits are refused, not wrapped.
      {"m^(9223372036854775807)*m^(9223372036854775807)",
       "not a unit: m^(9223372036854775807)*m^(9223372036854775807)"},
      {"(m^(9223372036854775807))^(2)", "not a unit: (m^(9223372036854775807))^(2)"},
      {"m^(1/9223372036854775807)/m^(1/9223372036854775806)",
       "not a unit: m^(1/9223372036854775807)/m^(1/9223372036854775806)"},
  };
  for (const auto& c : cases) EXPECT_EQ(unit_error(c.text), c.msg) << c.text;

  std::string sixty = "kg";
  for (int i = 0; i < 29; ++i) sixty += "*m";
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(unit(sixty).dims[1], (Ratio{29, 1}));
  std::string sixty_one = "kg";
  for (int i = 0; i < 28; ++i) sixty_one += "*m";
  sixty_one += "*mK";
  EXPECT_EQ(unit_error(sixty_one), "empty or oversized unit");
  // The limit counts characters after normalising: 30 "m²" are 90 bytes.
  std::string squares;
  for (int i = 0; i < 14; ++i) squares += "m²*";
  squares += "µm";
  EXPECT_TRUE(parse_unit(squares).ok());
}

TEST(Units, RatiosAndSymbols) {
  struct Case {
    const char* text;
    std::optional<Ratio> r;
  } cases[] = {
      {"1/2", Ratio{1, 2}},   {" -4 / 6 ", Ratio{-2, 3}}, {"2/-4", Ratio{-1, 2}}, {"1/0", std::nullopt},
      {"0.25", Ratio{1, 4}},  {"-.5", Ratio{-1, 2}},      {".5", Ratio{1, 2}},    {"1.", Ratio{1, 1}},
      {"1.25", Ratio{5, 4}},  {"7", Ratio{7, 1}},         {"+4", Ratio{4, 1}},    {"x", std::nullopt},
      {"99999999999999999999", std::nullopt},             {"-", std::nullopt},    {".", std::nullopt},
      {"0.1234567890123456789", std::nullopt},            {"1/2/3", std::nullopt}, {"", std::nullopt},
      {"-9223372036854775808/-1", std::nullopt},          {"0/-5", Ratio{0, 1}},  {"+-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ratio(c.text), c.r) << c.text;
  EXPECT_EQ(ratio_add(Ratio{INT64_MAX, 1}, Ratio{1, 1}), std::nullopt);
  EXPECT_EQ(ratio_mul(Ratio{1, INT64_MAX}, Ratio{1, 2}), std::nullopt);
  EXPECT_EQ(ratio_sub(Ratio{1, 2}, Ratio{1, 3}), (Ratio{1, 6}));

  ASSERT_TRUE(unit_symbol("kg").has_value());
  EXPECT_FALSE(unit_symbol("kg")->prefixable);
  EXPECT_TRUE(unit_symbol("Ω")->prefixable);
  EXPECT_FALSE(unit_symbol("KG").has_value());
  EXPECT_FALSE(unit_symbol("deg").has_value());
  EXPECT_EQ(normalize_unit_char(0x00B2), "^2");
  EXPECT_EQ(normalize_unit_char(0x2212), "-");
  EXPECT_EQ(normalize_unit_char(U'µ'), "µ");
}

TEST(Units, ReadQuantity) {
  using Q = std::optional<std::pair<double, std::string>>;
  struct Case {
    InputValue value;
    const char* default_unit;
    Q expected;
  } cases[] = {
      {T("3.5 kPa"), "1", Q({3.5, "kPa"})},
      {T("  -2e3"), "m", Q({-2000, "m"})},
      {T("2eV"), "1", Q({2, "eV"})},
      {T("3e"), "1", Q({3, "e"})},
      {T("3e+ m"), "1", Q({3, "e+ m"})},
      {T(".5 s"), "1", Q({0.5, "s"})},
      {T("5."), "kg", Q({5, "kg"})},
      {T("+4\u00A0m\u2003"), "1", Q({4, "m"})},
      {T("1e999 m"), "1", Q({INFINITY, "m"})},
      {T("20 °C"), "K", Q({20, "°C"})},
      {T("- 5"), "1", std::nullopt},
      {T("abc"), "1", std::nullopt},
      {T("e5"), "1", std::nullopt},
      {T("."), "1", std::nullopt},
      {T("--5"), "1", std::nullopt},
      {T("−5 m"), "1", std::nullopt},
      {T(""), "1", std::nullopt},
      {T("   "), "1", std::nullopt},
      {InputValue::integer(4), "m", Q({4, "m"})},
      {InputValue::flt(2.5), "s", Q({2.5, "s"})},
      {Jin("3"), "m", std::nullopt},
      {Jin("\"3 m\""), "m", std::nullopt},
      {Jin("null"), "m", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_quantity(c.value, c.default_unit), c.expected) << input_value_repr(c.value);
}

// ---- Coercion -------------------------------------------------------------------

InputSpec spec(std::string type) {
  InputSpec s;
  s.symbol = "p";
  s.type = std::move(type);
  return s;
}

std::string coerce_error(const InputSpec& s, const InputValue& v) {
  auto r = coerce_input(s, v);
  return r.ok() ? "(coerced)" : r.err().msg;
}

TypedInput coerced(const InputSpec& s, const InputValue& v) {
  auto r = coerce_input(s, v);
  EXPECT_TRUE(r.ok()) << input_value_repr(v) << ": " << (r.ok() ? "" : r.err().msg);
  return r.ok() ? *r : TypedInput{};
}

TEST(Coercion, TextChoiceBoolean) {
  InputSpec text = spec("text");
  text.max_length = 300;
  std::string t300 = " " + std::string(298, 'x') + " ";
  EXPECT_EQ(coerced(text, T(t300)), TypedInput::text(t300));
  EXPECT_EQ(coerce_error(text, T(t300 + "é")), "p: allows at most 300 characters, got 301");
  text.min_length = 2;
  EXPECT_EQ(coerce_error(text, T("é")), "p: needs at least 2 characters, got 1");
  EXPECT_EQ(coerced(text, Jin("\"é\"")), TypedInput::text("é"));  // JSON strings skip the length checks
  EXPECT_EQ(coerce_error(text, InputValue::flt(2.5)), "p: expected text, got 2.5");
  EXPECT_EQ(coerce_error(text, Jin("[1]")), "p: expected text, got [1]");

  InputSpec choice = spec("choice");
  choice.choices = {"forward", "backward", "Central"};
  EXPECT_EQ(coerced(choice, T(" Forward ")), TypedInput::text("forward"));
  EXPECT_EQ(coerced(choice, T("CENTRAL")), TypedInput::text("Central"));
  EXPECT_EQ(coerce_error(choice, T("centre")), "p: one of forward, backward, Central; got 'centre'");
  EXPECT_EQ(coerce_error(choice, Jin("\"forward\"")), "p: one of forward, backward, Central; got 'forward'");

  InputSpec flag = spec("boolean");
  struct Case {
    InputValue v;
    std::optional<bool> b;
  } cases[] = {{T("YES"), true},        {T(" true "), true}, {T("0"), false},      {T("No"), false},
               {InputValue::integer(1), true}, {Jin("false"), false}, {T("on"), std::nullopt},
               {InputValue::flt(1.0), std::nullopt}, {Jin("null"), std::nullopt}};
  for (const auto& c : cases) {
    auto r = coerce_input(flag, c.v);
    if (c.b) {
      EXPECT_EQ(r.ok() ? *r : TypedInput{}, TypedInput::boolean(*c.b)) << input_value_repr(c.v);
    } else {
      EXPECT_EQ(r.ok() ? "" : r.err().msg, "p: expected true or false, got " + input_value_repr(c.v));
    }
  }
}

TEST(Coercion, Integer) {
  InputSpec in = spec("integer");
  in.min = Bound{1, "1"};
  in.max = Bound{1000000, "1000000"};
  struct Case {
    InputValue v;
    std::variant<int64_t, const char*> want;
  } cases[] = {
      {T("12"), int64_t{12}},
      {T("1_000"), int64_t{1000}},
      {T(" 1,000 "), int64_t{1000}},
      {T("+7"), int64_t{7}},
      {T("2.0"), int64_t{2}},
      {T("1e3"), int64_t{1000}},
      {InputValue::flt(2.0), int64_t{2}},
      {InputValue::integer(123456), int64_t{123456}},
      {Jin("5"), int64_t{5}},
      {Jin("\"12\""), int64_t{12}},
      {T("−3"), "p: must be at least 1, got -3"},
      {T("2.5"), "p: expected a whole number written exactly, got '2.5'"},
      {T("99999999999999999999"), "p: expected a whole number written exactly, got '99999999999999999999'"},
      {InputValue::flt(1e20), "p: expected a whole number written exactly, got 1e+20"},
      {Jin("1e20"), "p: expected a whole number written exactly, got 1e+20"},
      {T("inf"), "p: 'inf' is not a finite number"},
      {T("abc"), "p: 'abc' is not a number"},
      {T("1 000"), "p: '1 000' is not a number"},
      {InputValue::integer(1000001), "p: must be at most 1000000, got 1e+06"},
      {Jin("true"), "p: expected a whole number, got True"},
      {Jin("null"), "p: None is not a number"},
      {Jin("[1]"), "p: [1] is not a number"},
      {InputValue::flt(NAN), "p: nan is not a finite number"},
  };
  for (const auto& c : cases) {
    auto r = coerce_input(in, c.v);
    if (std::holds_alternative<int64_t>(c.want)) {
      EXPECT_EQ(r.ok() ? *r : TypedInput{}, TypedInput::integer(std::get<int64_t>(c.want))) << input_value_repr(c.v);
    } else {
      EXPECT_EQ(r.ok() ? "(coerced)" : r.err().msg, std::get<const char*>(c.want)) << input_value_repr(c.v);
    }
  }
  EXPECT_TRUE(is_integer_text(" −1,2_3 "));
  for (const char* no : {"", "+", "1 000", "1.0", "1e3", ",1", "+-1"}) EXPECT_FALSE(is_integer_text(no)) << no;
}

TEST(Coercion, Vector) {
  InputSpec vec = spec("vector");
  vec.min_length = 3;
  vec.max_length = 3;
  TypedInput want = TypedInput::vector({1, 2, 3});
  for (const char* text : {"1, 2, 3", "1 2 3", "[1;2;3]", " [1, 2,, 3] ", "1\t2\n3"}) EXPECT_EQ(coerced(vec, T(text)), want) << text;
  EXPECT_EQ(coerced(vec, Jin(R"([1, 2.5, "3"])")), TypedInput::vector({1, 2.5, 3}));
  EXPECT_EQ(coerced(vec, Jin(R"(["−1", "1,000", 2])")), TypedInput::vector({-1, 1000, 2}));
  EXPECT_EQ(coerce_error(vec, T("1, 1,000, 2")), "p: allows at most 3 entries, got 4");  // commas separate
  EXPECT_EQ(coerce_error(vec, T("1, 2")), "p: needs at least 3 entries, got 2");
  EXPECT_EQ(coerce_error(vec, T("1 2 3 4")), "p: allows at most 3 entries, got 4");
  EXPECT_EQ(coerce_error(vec, T("1, x, 3")), "p: 'x' is not a number");
  EXPECT_EQ(coerce_error(vec, T("(1, 2)")), "p: '(1' is not a number");
  EXPECT_EQ(coerce_error(vec, Jin("[true, 1, 2]")), "p: expected a number, got True");
  // A decimal past the doubles is named as such, "inf" as not finite, and
  // one past the exponents kept exact by its exponent.
  const std::string past_doubles =
      "p: the number typed is past the largest double (about 1.8e308), the largest number an input holds";
  EXPECT_EQ(coerce_error(vec, Jin("[1, 1e400, 2]")), past_doubles);
  EXPECT_EQ(coerce_error(vec, T("1, -1e400, 2")), past_doubles);
  EXPECT_EQ(coerce_error(vec, T("1, inf, 2")), "p: 'inf' is not a finite number");
  EXPECT_EQ(coerce_error(vec, Jin("[1, 1e-10001, 2]")),
            "p: the number typed has the decimal exponent -10001; numbers are computed with exponents from -10000 to "
            "10000");
  // Below the doubles the number typed is carried beside its double 0.
  const TypedInput tiny = coerced(vec, T("1, 1e-600, 2"));
  ASSERT_NE(tiny.typed_at(1), nullptr);
  EXPECT_EQ(*tiny.typed_at(1), mpq_class("1/1" + std::string(600, '0')));
  EXPECT_EQ(coerce_error(vec, Jin("5")), "");  // no message: the caller words it
  EXPECT_EQ(coerce_error(vec, InputValue::integer(5)), "");
  EXPECT_EQ(coerced(spec("vector"), Jin("{\"1\": 0, \"2\": 0}")), TypedInput::vector({1, 2}));
  EXPECT_EQ(coerced(spec("vector"), T("")), TypedInput::vector({}));
}

TEST(Coercion, Matrix) {
  InputSpec mat = spec("matrix");
  TypedInput want = TypedInput::matrix({{1, 2}, {3, 4}});
  for (const char* text : {"1 2; 3 4", "[[1, 2], [3, 4]]", "[1, 2]; [3, 4]", "[[1 2] [3 4]]", " 1, 2 ;; 3 4; "})
    EXPECT_EQ(coerced(mat, T(text)), want) << text;
  EXPECT_EQ(coerced(mat, Jin("[[1, 2], [3, 4]]")), want);
  EXPECT_EQ(coerced(mat, Jin(R"(["12", "34"])")), want);
  const char* rect = "p: expected a rectangular matrix (rows of equal length)";
  EXPECT_EQ(coerce_error(mat, T("[[1, 2], [3]]")), rect);
  EXPECT_EQ(coerce_error(mat, T("")), rect);
  EXPECT_EQ(coerce_error(mat, Jin("[]")), rect);
  EXPECT_EQ(coerce_error(mat, Jin("[[]]")), rect);
  EXPECT_EQ(coerce_error(mat, T("1 x; 3")), "p: 'x' is not a number");
  EXPECT_EQ(coerce_error(mat, Jin("[[1, 2], 3]")), "");
  EXPECT_EQ(coerce_error(mat, Jin("\"1 2\"")), "");
  EXPECT_EQ(split_matrix_rows("1, 2], [3, 4"), (std::vector<std::string>{"1, 2", "3, 4"}));
  EXPECT_EQ(split_matrix_rows("1 2] [3 4"), (std::vector<std::string>{"1 2", "3 4"}));
  EXPECT_EQ(split_matrix_rows("1 2],,[3 4"), (std::vector<std::string>{"1 2],,[3 4"}));
  EXPECT_EQ(split_number_list("[1, 2,, 3]"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(split_number_list("(1, 2)"), (std::vector<std::string>{"(1", "2)"}));
}

TEST(Coercion, Edges) {
  InputSpec edges = spec("edges");
  EXPECT_EQ(coerced(edges, T("A-B 4, B-C 2")), TypedInput::edges({{"A", "B", 4.0}, {"B", "C", 2.0}}));
  EXPECT_EQ(coerced(edges, T("A B; B C")), TypedInput::edges({{"A", "B", {}}, {"B", "C", {}}}));
  EXPECT_EQ(coerced(edges, T("A–B −1.5")), TypedInput::edges({{"A", "B", -1.5}}));
  EXPECT_EQ(coerced(edges, T(" x - y 1e3 ;; long_name  other\t2.5 , ")),
            TypedInput::edges({{"x", "y", 1000.0}, {"long_name", "other", 2.5}}));
  // Only "," and ";" separate edges: across a line break the blank form reads one edge.
  EXPECT_EQ(coerced(edges, T("a-b\nc-d")), TypedInput::edges({{"a-b", "c-d", {}}}));
  EXPECT_EQ(coerce_error(edges, T("A-B 1, B C")), "p: give a weight for every edge or for none");
  EXPECT_EQ(coerce_error(edges, T("A")), "p: cannot read the edge 'A'; write 'A-B 4' or 'A B 4'");
  EXPECT_EQ(coerce_error(edges, T("A-B, A B x")), "p: cannot read the edge 'A B x'; write 'A-B 4' or 'A B 4'");
  EXPECT_EQ(coerce_error(edges, T("A-B-C")), "p: cannot read the edge 'A-B-C'; write 'A-B 4' or 'A B 4'");
  EXPECT_EQ(coerce_error(edges, T("A-B .")), "p: '.' is not a number");
  EXPECT_EQ(coerced(edges, Jin(R"([["A", "B", 2], ["B", "C", 3]])")),
            TypedInput::edges({{"A", "B", 2.0}, {"B", "C", 3.0}}));
  EXPECT_EQ(coerce_error(edges, Jin(R"([["A"]])")), "p: each edge is (u, v) or (u, v, weight); got ['A']");
  EXPECT_EQ(coerce_error(edges, Jin(R"([["A", " "]])")), "p: an edge needs two node names; got ['A', ' ']");
  EXPECT_EQ(coerced(edges, Jin(R"(["AB"])")), TypedInput::edges({{"A", "B", {}}}));
  EXPECT_EQ(coerced(edges, Jin(R"([{"u": 1, "v": 2}])")), TypedInput::edges({{"u", "v", {}}}));
  EXPECT_EQ(coerce_error(edges, Jin("[1]")), "");
  EXPECT_EQ(coerce_error(edges, InputValue::flt(1)), "");
  edges.max_length = 1;
  EXPECT_EQ(coerce_error(edges, T("a b, c d")), "p: allows at most 1 entries, got 2");
}

TEST(Coercion, UnknownType) {
  EXPECT_EQ(coerce_error(spec("number"), T("1")), "p: unknown input type 'number'");
  EXPECT_EQ(coerce_error(spec(""), T("1")), "p: unknown input type ''");
}

// ---- Explanations ---------------------------------------------------------------

const char* kContext = R"({
  "inputs": {"n": {"value": 3, "unit": "1"}, "f": {"value": "x^2"}, "area": {"value": 9}},
  "outputs": {"area": {"value": 2.5, "unit": "m^2"}, "flag": {"value": true, "unit": null},
              "z": {"value": {"re": 1.5, "im": -2}}, "odd": 5, "u": {"value": 1, "unit": 7}}
})";

std::string render(std::string_view tmpl) {
  auto r = render_explanation(tmpl, J(kContext));
  return r ? *r : "(none)";
}

TEST(Explanation, Placeholders) {
  struct Case {
    const char* tmpl;
    const char* text;
  } cases[] = {
      {"A = {out:area}.", "A = 2.5 m^2."},
      {"{unit:area}", "m^2"},
      {"{val:area}", "2.5 m^2"},
      {"{in:area}", "9"},
      {"{in:n} terms", "3 terms"},
      {"{unit:n}", "(none)"},
      {"{in:flag}", "(none)"},
      {"{out:missing} and more", "(none)"},
      {"{out:odd}", "(none)"},
      {"f = {in:f}, flag {out:flag}, z = {out:z}", "f = x^2, flag yes, z = 1.5 - 2i"},
      {"{val:u} / {unit:u}", "1 7 / 7"},
      {"{x} { in:n} {in:n-1} {In:n} {in:} {:n} {in:1n} {in:n", "{x} { in:n} {in:n-1} {In:n} {in:} {:n} {in:1n} {in:n"},
      {"{a:b} {in:n}", "{a:b} 3"},
      {"{{in:n}}", "{3}"},
      {"", ""},
      {"no placeholders", "no placeholders"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.tmpl), c.text) << c.tmpl;
  EXPECT_EQ(render_explanation("{in:n}", J("[]")), std::nullopt);
  EXPECT_EQ(render_explanation("plain", J("{\"inputs\": 3}")), "plain");
}

TEST(Explanation, ValueTexts) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"true", "yes"},
      {"false", "no"},
      {"0.1234567", "0.123457"},
      {"12345678901234567890", "12345678901234567890"},
      {"-0", "0"},
      {"-0.0", "-0"},
      {"1e400", "inf"},
      {"1234567.0", "1.23457e+06"},
      {"\"text\"", "text"},
      {"[true, \"x\", 2]", "[yes, x, 2]"},
      {R"({"re": 1.5, "im": -2})", "1.5 - 2i"},
      {R"({"im": 0, "re": 1})", "1 + 0i"},
      {R"({"re": 1, "im": -0.0})", "1 - 0i"},
      {R"({"a": 1, "b": [2.5]})", "{a: 1, b: [2.5]}"},
      {R"({"re": 1})", "{re: 1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(explain_value_text(J(c.json)), std::optional<std::string>(c.text)) << c.json;
  for (const char* none : {"null", "[1, null]", R"({"re": 1, "im": "2"})", R"({"a": null})"})
    EXPECT_EQ(explain_value_text(J(none)), std::nullopt) << none;
}

// ---- The procedure boundary -----------------------------------------------------

TEST(Boundary, TypedInputsToValues) {
  PyObj i = py_from_input(TypedInput::integer(3));
  ASSERT_TRUE(i.is(Kind::Int));
  EXPECT_EQ(i.as_int(), 3);
  EXPECT_TRUE(py_from_input(TypedInput::number(2.5)).is(Kind::Float));
  // A number typed that its double does not hold travels with the Float.
  PyObj typed = py_from_input(TypedInput::number(0.3, mpq_class(3, 10)));
  ASSERT_NE(typed_rational_of(typed), nullptr);
  EXPECT_EQ(*typed_rational_of(typed), mpq_class(3, 10));
  PyObj point = py_from_input(TypedInput::vector({0.3, 1}, {mpq_class(3, 10), std::nullopt}));
  EXPECT_EQ(*typed_rational_of(items_of(point)[0]), mpq_class(3, 10));
  EXPECT_EQ(typed_rational_of(items_of(point)[1]), nullptr);
  EXPECT_EQ(str_of(py_from_input(TypedInput::text("x^2"))), "x^2");
  EXPECT_TRUE(py_from_input(TypedInput::boolean(true)).as_bool());
  PyObj v = py_from_input(TypedInput::vector({1, 2}));
  ASSERT_TRUE(v.is(Kind::List));
  ASSERT_EQ(items_of(v).size(), 2u);
  EXPECT_TRUE(items_of(v)[0].is(Kind::Float));
  EXPECT_EQ(items_of(v)[1].as_float(), 2.0);
  PyObj m = py_from_input(TypedInput::matrix({}));
  ASSERT_TRUE(m.is(Kind::List));
  EXPECT_TRUE(items_of(m).empty());
  EXPECT_EQ(json_write(to_json(py_from_input(TypedInput::matrix({{1, 2}, {3, 4}})))), "[[1.0,2.0],[3.0,4.0]]");
  PyObj e = py_from_input(TypedInput::edges({{"a", "b", 2.5}, {"b", "c", {}}}));
  ASSERT_EQ(items_of(e).size(), 2u);
  ASSERT_TRUE(items_of(e)[0].is(Kind::Tuple));
  EXPECT_EQ(items_of(items_of(e)[0]).size(), 3u);
  EXPECT_EQ(items_of(items_of(e)[1]).size(), 2u);
  EXPECT_EQ(json_write(to_json(e)), "[[\"a\",\"b\",2.5],[\"b\",\"c\"]]");
}

TEST(Boundary, ValuesToJson) {
  mpz_class two70 = mpz_class(1) << 70;
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 4300);
  struct Case {
    PyObj v;
    const char* json;
  } cases[] = {
      {PyObj::boolean(true), "true"},
      {PyObj::integer(-7), "-7"},
      {py_int_from_bigint(two70), "1180591620717411303424"},
      {py_int_from_bigint(big), "null"},
      {PyObj::flt(0.1), "0.1"},
      {PyObj::flt(-0.0), "0.0"},
      {PyObj::flt(1e-5), "0.00001"},
      {PyObj::flt(1e16), "1e+16"},
      {PyObj::flt(INFINITY), "null"},
      {PyObj::flt(NAN), "null"},
      {PyObj::complex(1, -2), "{\"re\":1.0,\"im\":-2.0}"},
      {PyObj::complex(NAN, 1), "{\"re\":null,\"im\":1.0}"},
      {py_fraction_new(mpq_class(1, 3)), "0.3333333333333333"},
      {py_tuple_new({PyObj::integer(1), PyObj::integer(2)}), "[1,2]"},
      {py_set_new({py_str_new("s")}), "[\"s\"]"},
      {py_dict_new({{PyObj::integer(1), py_str_new("a")}, {py_str_new("1"), py_str_new("b")}}), "{\"1\":\"b\"}"},
      {py_dict_new({{py_str_new("x"), PyObj::none()}, {py_str_new("y"), PyObj::integer(1)},
                    {py_str_new("x"), PyObj::integer(2)}}),
       "{\"x\":2,\"y\":1}"},
      {PyObj::none(), "null"},
      {py_function_new([](PyArgs) -> PyResult { return PyObj::none(); }), "null"},
      {py_str_new("q\"\n"), "\"q\\\"\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_write(to_json(c.v)), c.json) << c.json;
}

TEST(Boundary, SelfContainingValuesEnd) {
  PyObj list = py_list_new({PyObj::integer(1)});
  items_of(list).push_back(list);  // the list now holds itself
  EXPECT_EQ(json_write(to_json(list)), "[1,null]");
  PyObj shared = py_list_new({PyObj::integer(2)});
  PyObj twice = py_list_new({shared, shared});  // shared, not circular
  EXPECT_EQ(json_write(to_json(twice)), "[[2],[2]]");
  items_of(list).clear();  // break the cycle so the list is freed
  PyObj deep = py_list_new({});
  for (int i = 0; i < 5000; ++i) deep = py_list_new({deep});
  std::string text = json_write(to_json(deep));
  EXPECT_TRUE(json_parse(text).ok());
}

}  // namespace
}  // namespace ko
