// Figure texts and values (escaping, cutting, case, units, value lines) and
// the figure document with its names, stylesheet and clip-path id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "figures/svg/document.h"
#include "figures/svg_check.h"
#include "figures/figures_test_util.h"
#include "figures/svg/text.h"
#include "figures/svg/text_width.h"
#include "figures/values.h"
#include "json/json.h"
#include "json_literal.h"

namespace ko::figures {
namespace {

using testing::svg_problem;

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FigureText, XmlEscapeWritesEntitiesAndReplacesForbiddenCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a < b & c > \"d\" 'e'", "a &lt; b &amp; c &gt; &quot;d&quot; 'e'"},
      {"&amp;", "&amp;amp;"},
      // Characters XML may not hold, even as references, become U+FFFD...
      {"3\x0b", "3\xEF\xBF\xBD"},
      {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
      {"\x1f\x0c", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBF", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD"},
      // ...while tab, line feed, carriage return and U+FFFD itself stay.
      {"a\tb\nc\rd\xEF\xBF\xBD", "a\tb\nc\rd\xEF\xBF\xBD"},
      {"\xC3\x85ngstr\xC3\xB6m", "\xC3\x85ngstr\xC3\xB6m"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(FigureText, TruncateAndTailCountCharacters) {
  std::string letters24 = repeat("abcd", 6);
  EXPECT_EQ(truncate_chars(letters24, 24), letters24);
  EXPECT_EQ(truncate_chars(letters24 + "e", 24), letters24.substr(0, 21) + "...");
  EXPECT_EQ(truncate_chars("abcdefghijklmnopqrst   uvwxyz", 24), "abcdefghijklmnopqrst...");
  std::string two_byte = repeat("\xC3\xA9", 30);
  EXPECT_EQ(truncate_chars(two_byte, 48), two_byte);
  EXPECT_EQ(truncate_chars(two_byte, 10), repeat("\xC3\xA9", 7) + "...");
  EXPECT_EQ(figures_tail_text("abcdefgh", 6), "..efgh");
  EXPECT_EQ(figures_tail_text("abcdef", 6), "abcdef");
  EXPECT_EQ(figures_tail_text(repeat("\xC3\xA9", 8), 6), ".." + repeat("\xC3\xA9", 4));
}

// A title capitalises its first word only when that is an ordinary word:
// the case of a symbol, a function or an expression is part of its meaning.
TEST(FigureText, CapitalisingKeepsSymbolsAsWritten) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"the area between the curves", "The area between the curves"},
      {"slope -1/f'(a)", "Slope -1/f'(a)"},
      {"real solutions of f'(x) = 0, ascending", "Real solutions of f'(x) = 0, ascending"},
      {"kinetic-energy", "Kinetic-energy"},
      {"width, in metres", "Width, in metres"},
      {"\xC3\x9F" "e", "SSe"},
      // Symbols, functions and expressions:
      {"f'(a)", "f'(a)"},
      {"f''(a)", "f''(a)"},
      {"dy/dx at the point", "dy/dx at the point"},
      {"d/dx of the integral at x0", "d/dx of the integral at x0"},
      {"v(t0) = s'(t0)", "v(t0) = s'(t0)"},
      {"c_0 .. c_n, the coefficients", "c_0 .. c_n, the coefficients"},
      {"x_1 .. x_n", "x_1 .. x_n"},
      {"zeta(s), the sum of 1/n^s", "zeta(s), the sum of 1/n^s"},
      {"erf(x)", "erf(x)"},
      {"f_xx", "f_xx"},
      {"x-coordinate of the centroid", "x-coordinate of the centroid"},
      {"n-point Gauss-Legendre value", "n-point Gauss-Legendre value"},
      {"kappa at x = a", "kappa at x = a"},
      {"div F at the point", "div F at the point"},
      {"a + a r + ... + a r^(n-1)", "a + a r + ... + a r^(n-1)"},
      {"n", "n"},
      {"1/kappa", "1/kappa"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(capitalize_first(c.in), c.out) << c.in;
}

// Labels continue a sentence ("... as {} varies") as noun phrases; a bound
// written "x from" reads as the limit it is.
TEST(FigureText, LabelsInASentenceAndAsAxisTitles) {
  struct Case {
    const char* label;
    const char* in_sentence;
    const char* title;
  } cases[] = {
      {"right end", "the right end", "Right end"},
      {"number of equal subintervals", "the number of equal subintervals", "Number of equal subintervals"},
      {"the point x = a", "the point x = a", "The point x = a"},
      {"Upper limit", "the upper limit", "Upper limit"},
      {"x from", "the lower limit of x", "Lower limit of x"},
      {"y to", "the upper limit of y", "Upper limit of y"},
      {"alpha, the start angle (radians)", "alpha, the start angle (radians)", "alpha, the start angle (radians)"},
      {"x(t)", "x(t)", "x(t)"},
      {"all intersection x-values", "all intersection x-values", "All intersection x-values"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label_in_sentence(c.label), c.in_sentence) << c.label;
    EXPECT_EQ(label_as_title(c.label), c.title) << c.label;
  }
  EXPECT_EQ(close_apposition("S_n, the sum of the first n terms"), "S_n, the sum of the first n terms,");
  EXPECT_EQ(close_apposition("B(a, b)"), "B(a, b)");
  EXPECT_EQ(close_apposition("the average of f on [a, b]"), "the average of f on [a, b]");
  EXPECT_EQ(close_apposition("the area"), "the area");
  EXPECT_EQ(figures_computed_title("all intersection x-values"), "All intersection x-values, as computed");
  EXPECT_EQ(figures_computed_title("the gradient vector"), "The gradient vector, as computed");
  EXPECT_EQ(figures_computed_title("x_1 .. x_n"), "The computed x_1 .. x_n");
  EXPECT_EQ(figures_computed_title("Real solutions"), "The computed real solutions");
}

// Widths follow the advances of the DejaVu faces; texts are cut and broken
// where one value or word ends, never inside one.
TEST(FigureText, WidthsBreaksAndFits) {
  EXPECT_DOUBLE_EQ(text_width("abc", kHeadingStyle), 3 * 1233 / 2048.0 * 15);
  EXPECT_DOUBLE_EQ(text_width("Mi", kLegendStyle), (1767 + 569) / 2048.0 * 13);
  EXPECT_GT(text_width("\xC3\xA9", kLegendStyle), text_width("e", kLegendStyle));  // beyond ASCII: one em
  double five = text_width("abcde", kHeadingStyle);
  struct Break {
    const char* text;
    double width;
    const char* first;
    const char* rest;
  } breaks[] = {
      {"a = 1;  b = 2", 2 * five, "a = 1;", "b = 2"},
      {"a = 1;  b = 2", 3 * five, "a = 1;  b = 2", ""},
      {"the quick brown fox", 2 * five, "the quick", "brown fox"},
      {"abcdefghij", five, "abcde", "fghij"},
  };
  for (const Break& b : breaks) {
    auto [first, rest] = break_to_width(b.text, kHeadingStyle, b.width);
    EXPECT_EQ(first, b.first) << b.text;
    EXPECT_EQ(rest, b.rest) << b.text;
  }
  EXPECT_EQ(shorten_to_width("a = 1;  b = [1, 2, 3]", kHeadingStyle, 2.4 * five), "a = 1;  ...");
  EXPECT_EQ(shorten_to_width("the partial derivative", kHeadingStyle, 3 * five), "the partial ...");
  EXPECT_EQ(shorten_to_width("short", kHeadingStyle, five), "short");
  // A title set smaller keeps its words; only beyond three quarters of its
  // size is it shortened.
  FittedText t = fit_to_width("The partial derivative at the point", kAxisTitleStyle, 260);
  EXPECT_EQ(t.text, "The partial derivative at the point");
  EXPECT_LT(t.size, 15);
  EXPECT_LE(text_width(t.text, {kAxisTitleStyle.face, t.size}), 260);
  t = fit_to_width("The partial derivative at the point", kAxisTitleStyle, 150);
  EXPECT_DOUBLE_EQ(t.size, 11.25);
  EXPECT_TRUE(t.text.ends_with("...")) << t.text;
  EXPECT_EQ(size_attribute(fit_to_width("x", kAxisTitleStyle, 100), kAxisTitleStyle), "");
}

TEST(FigureText, CaseOfTheFirstLetterOrWord) {
  EXPECT_EQ(figures_lowercase_first("\xC3\x85ngstr\xC3\xB6m"), "\xC3\xA5ngstr\xC3\xB6m");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Mass of the body", "mass of the body"},
      {"NASA count", "NASA count"},
      {"X position", "X position"},
      {"Kinetic-energy", "Kinetic-energy"},
      {"A", "A"},
      {"\xC3\x85ngstr\xC3\xB6m scale", "\xC3\xA5ngstr\xC3\xB6m scale"},
      {"  Upper limit", "  upper limit"},
      {"the value", "the value"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lower_first_word(c.in), c.out) << c.in;
}

TEST(FigureText, StripUnitSuffix) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Mass (kg)", "Mass"}, {"Rate (per s) x", "Rate (per s) x"}, {"Area (m^2) (total)", "Area (m^2)"},
      {"(kg)", "(kg)"},      {" (kg)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_unit_suffix(c.in), c.out) << c.in;
}

TEST(FigureText, SplitNumberUnit) {
  struct Case {
    const char* in;
    bool reads;
    double x;
    const char* unit;
  } cases[] = {
      {"5 kg", true, 5, "kg"},       {"\xE2\x88\x92" "2 m", true, -2, "m"}, {"+4", true, 4, ""},
      {"1e", true, 1, "e"},          {" -2e3 m/s ", true, -2000, "m/s"},    {".5", true, 0.5, ""},
      {"2 (x+1)", false, 0, ""},     {"3 *x", false, 0, ""},                {".", false, 0, ""},
      {"1.2.3 m", false, 0, ""},     {"1e999 m", false, 0, ""},             {"kg", false, 0, ""},
      {"4 -x", false, 0, ""},
  };
  for (const Case& c : cases) {
    auto r = split_number_unit(c.in);
    ASSERT_EQ(r.has_value(), c.reads) << c.in;
    if (!r) continue;
    EXPECT_EQ(r->first, c.x) << c.in;
    EXPECT_EQ(r->second, c.unit) << c.in;
  }
}

TEST(FigureValues, ShortTextsAndInputTexts) {
  EXPECT_EQ(input_value_short_text(J("true")), "yes");
  EXPECT_EQ(input_value_short_text(J("false")), "no");
  EXPECT_EQ(input_value_short_text(JsonValue::string(repeat("a", 48))), repeat("a", 48));
  EXPECT_FALSE(input_value_short_text(JsonValue::string(repeat("a", 49))));
  EXPECT_FALSE(input_value_short_text(J("\"\"")));
  EXPECT_FALSE(input_value_short_text(J("3")));
  EXPECT_FALSE(input_value_short_text(InputValue::text("x")));

  EXPECT_EQ(figures::input_value_text(InputValue::json(J("true"))), "true");
  EXPECT_EQ(figures::input_value_text(InputValue::integer(-7)), "-7");
  EXPECT_EQ(figures::input_value_text(InputValue::flt(3)), "3.0");
  EXPECT_EQ(figures::input_value_text(InputValue::text("")), "");
  EXPECT_FALSE(figures::input_value_text(InputValue::json(J("3"))));
  EXPECT_FALSE(figures::input_value_text(InputValue::json(J("[1]"))));
  EXPECT_FALSE(figures::input_value_text(InputValue::json(JsonValue())));
}

TEST(FigureValues, ValueLines) {
  struct Case {
    const char* value;
    const char* unit;
    const char* line;  // nullptr: not shown
  } cases[] = {
      {"2.5", "m", "v = 2.5 m"},
      {"2.5", "1", "v = 2.5"},
      {"25000", "", "v = 2.5e+04"},
      {"{\"re\": 1, \"im\": -2}", "m", "v = 1 - 2i"},
      {"[1, 2, 3, 4, 5]", "s", "v = [1, 2, 3, 4, ...] s"},
      {"[1.5, 2]", "", "v = [1.5, 2]"},
      {"[1, \"a\"]", "", nullptr},
      {"\"\"", "", nullptr},
      {"1e400", "", nullptr},
      {"\"converges\"", "m", "v = converges"},
      {"true", "", "v = yes"},
      {"null", "", nullptr},
  };
  for (const Case& c : cases) {
    auto line = figure_value_line(FigureValue{"v", c.unit, "", J(c.value)});
    if (!c.line) {
      EXPECT_FALSE(line) << c.value;
    } else {
      EXPECT_EQ(line, c.line) << c.value;
    }
  }
  std::string many = "[";
  for (int i = 0; i < 401; ++i) many += i ? ",1" : "1";
  EXPECT_FALSE(figure_value_line(FigureValue{"v", "", "", J(many + "]")}));
}

TEST(FigureValues, LabelsNamesAndNumbers) {
  std::vector<FigureValue> values = {
      {"h", "m", "height of the ball", J("[1.5, 2.5, \"x\"]")},
      {"n", "1", "", J("4")},
      {"s", "", "", J("\"2.5\"")},
      {"big", "", "", J("1e400")},
  };
  EXPECT_EQ(output_ref_label(OutputRef{"h", 0}, values), "Height of the ball, entry 1 (m)");
  EXPECT_EQ(output_ref_label(OutputRef{"n", std::nullopt}, values), "n");
  EXPECT_EQ(output_ref_label(OutputRef{"missing", std::nullopt}, values), "Missing");
  EXPECT_EQ(figures_series_name(OutputRef{"h", 1}), "h[2]");
  EXPECT_EQ(figures_output_label(values, "h"), "height of the ball");
  EXPECT_EQ(figures_output_label(values, "n"), "n");
  EXPECT_EQ(figures_output_label(values, "zz"), "zz");

  EXPECT_EQ(figures_value_number(values, OutputRef{"h", 1}), 2.5);
  // A value is drawn as itself beside outputs of other meanings; only a
  // difference of two outputs that rounding alone kept from 0 is 0.
  std::vector<FigureValue> rule = {{"approximation", "", "", J("3.999999999999999")},
                                   {"exact", "", "", J("4.0")},
                                   {"error", "", "", J("-8.881784197001252e-16")},
                                   {"P", "", "", J("3.0724118736993524e-15")},
                                   {"Q", "", "", J("0.9999999999999969")},
                                   {"slope", "", "", J("-6.25e-05")},
                                   {"intercept", "", "", J("64000000.5")}};
  EXPECT_EQ(figures_plotted_number(rule, OutputRef{"error", std::nullopt}), 0.0);
  EXPECT_EQ(figures_plotted_number(rule, OutputRef{"P", std::nullopt}), 3.0724118736993524e-15);
  EXPECT_EQ(figures_plotted_number(rule, OutputRef{"slope", std::nullopt}), -6.25e-05);
  rule[1].value = J("3.99");  // a difference of 0.01: a value of its own
  rule[2].value = J("0.009999999999998899");
  EXPECT_EQ(figures_plotted_number(rule, OutputRef{"error", std::nullopt}), 0.009999999999998899);
  EXPECT_FALSE(figures_value_number(values, OutputRef{"h", 2}));  // not a number
  EXPECT_FALSE(figures_value_number(values, OutputRef{"h", 3}));  // past the end
  EXPECT_EQ(figures_value_number(values, OutputRef{"n", std::nullopt}), 4);
  EXPECT_FALSE(figures_value_number(values, OutputRef{"s", std::nullopt}));
  EXPECT_FALSE(figures_value_number(values, OutputRef{"big", std::nullopt}));

  EXPECT_EQ(figures_complex_text(1, 2), "1 + 2i");
  EXPECT_EQ(figures_complex_text(0.5, -0.25), "0.5 - 0.25i");
  EXPECT_EQ(figures_complex_text(3, -0.0), "3");
  EXPECT_FALSE(figures_complex_value(J("{\"re\": 1}")));
  EXPECT_FALSE(figures_complex_value(J("{\"re\": 1, \"im\": \"2\"}")));

  EXPECT_EQ(labelled_value_lines({"a", "b", "c"}, {1.5, std::nullopt}),
            (std::vector<std::string>{"a: 1.5", "b: no answer"}));
}

// Four significant digits, but no more than a subnormal double carries: the
// digits of its shortest text that reads back as itself.
TEST(FigureValues, NumbersShowOnlyTheDigitsTheyCarry) {
  struct Case {
    double x;
    uint32_t digits;
    const char* text;
  } cases[] = {
      {0.1234567, 4, "0.1235"},   {25000, 4, "2.5e+04"},      {1.0 / 3.0, 3, "0.333"},
      {42 * 5e-324, 4, "2.08e-322"},  // 2.075e-322 to four digits
      {85 * 5e-324, 4, "4.2e-322"},   {5e-324, 4, "5e-324"},  {-4 * 5e-324, 4, "-2e-323"},
      {1e-321, 4, "1e-321"},      {1.378e-309, 4, "1.378e-309"},  // subnormal, yet with digits to spare
      {0.0, 4, "0"},              {2.2250738585072014e-308, 4, "2.225e-308"},
  };
  for (const Case& c : cases) EXPECT_EQ(figure_number(c.x, c.digits), c.text) << c.text;
}

TEST(FigureDocument, NamesTheFigureByItsPlaceInTheList) {
  FigureList list;
  figures_push(" Your inputs: a = 1.", figure_prefix("derivative_at_point"), list,
               FigureDrawing{"a < b & c", "<rect x=\"1.0\" y=\"2.0\" width=\"3.0\" height=\"4.0\"/>", "Desc \"q\"."});
  ASSERT_EQ(list.size(), 1u);
  const Figure& f = list[0];
  EXPECT_EQ(f.slug, "derivative-at-point-live-1");
  EXPECT_EQ(f.title, "a < b & c");
  EXPECT_EQ(f.caption, "Desc \"q\". Your inputs: a = 1.");
  std::string head =
      "<svg class=\"kop\" viewBox=\"0 0 520 340\" role=\"img\" aria-labelledby=\"kor-derivative-at-point-1-t\" "
      "aria-describedby=\"kor-derivative-at-point-1-d\" xmlns=\"http://www.w3.org/2000/svg\" "
      "font-family=\"system-ui, sans-serif\" font-size=\"12\" width=\"520\" height=\"340\"><style>";
  EXPECT_EQ(f.svg.substr(0, head.size()), head);
  std::string tail = std::string(figure_stylesheet()) +
                     "</style><title id=\"kor-derivative-at-point-1-t\">a &lt; b &amp; c</title>"
                     "<desc id=\"kor-derivative-at-point-1-d\">Desc &quot;q&quot;. Your inputs: a = 1.</desc>"
                     "<rect x=\"1.0\" y=\"2.0\" width=\"3.0\" height=\"4.0\"/></svg>";
  EXPECT_EQ(f.svg.substr(head.size()), tail);
  EXPECT_EQ(figure_stylesheet().size(), 1230u);
  EXPECT_EQ(svg_problem(f.svg), "");
}

TEST(FigureDocument, BindsOnlyTheClipPathMarker) {
  // An answer text "CLIPID" in a heading stays as it is; the clip path's id
  // and every reference to it are bound to the figure.
  std::string body =
      "<clipPath id=\"CLIPID\"><rect x=\"96\" y=\"44\" width=\"408\" height=\"234\"/></clipPath>"
      "<g clip-path=\"url(#CLIPID)\"></g><g clip-path=\"url(#CLIPID)\"></g>"
      "<text class=\"kop-mt\" x=\"96\" y=\"20\">s = CLIPID</text>";
  FigureList list;
  figures_push("", "p", list, FigureDrawing{"t", body, "d"});
  const std::string& svg = list[0].svg;
  EXPECT_NE(svg.find("<clipPath id=\"kor-p-1-k\">"), std::string::npos);
  EXPECT_EQ(testing::count_of(svg, "clip-path=\"url(#kor-p-1-k)\""), 2u);
  EXPECT_NE(svg.find(">s = CLIPID</text>"), std::string::npos);
  EXPECT_EQ(svg_problem(svg), "");
}

TEST(FigureDocument, KeepsFourFiguresAndNothingWithoutADrawing) {
  FigureList list;
  figures_push("n", "p", list, std::nullopt);
  EXPECT_TRUE(list.empty());
  for (int i = 0; i < 5; ++i) figures_push("", "p", list, FigureDrawing{"t" + std::to_string(i), "", ""});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].slug, "p-live-4");
  EXPECT_EQ(list[3].title, "t3");
}

TEST(FigureDocument, ControlCharactersInTextsStillParse) {
  FigureList list;
  figures_push(" Your inputs: b = 3\x0b.", "p", list, FigureDrawing{"x\x01y", "", "d"});
  EXPECT_EQ(list[0].caption, "d Your inputs: b = 3\x0b.");  // the record keeps the raw text
  EXPECT_EQ(list[0].title, "x\x01y");
  EXPECT_EQ(svg_problem(list[0].svg), "");
}

}  // namespace
}  // namespace ko::figures
