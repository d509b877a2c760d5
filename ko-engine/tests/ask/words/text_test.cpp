// The tokenizer, the word normaliser, content words and the shared readers
// (courtesy phrases, units after numbers, number lists).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ask/words/readers.h"
#include "ask/words/token.h"
#include "ask/words/words.h"

namespace ko {
namespace {

// Tokens as "N5 ~Wkg": kind letter and text, "~" when no white space precedes.
std::string describe(const std::vector<AskToken>& tokens) {
  std::string out;
  for (const AskToken& t : tokens) {
    if (!out.empty()) out += ' ';
    if (!t.space_before) out += '~';
    out += "WNGS"[static_cast<int>(t.kind)];
    out += t.text;
  }
  return out;
}

TEST(AskTokenize, CutsTextsIntoTokens) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"5kg", "N5 ~Wkg"},
      {"5 kg", "N5 Wkg"},
      {"x-ray", "Wx-ray"},
      {"pre-", "Wpre ~S-"},
      {"don't", "Wdon't"},
      {"x-2", "Wx ~S- ~N2"},
      {"x = -2", "Wx S= N-2"},
      {"f(-2)", "Wf ~S( ~N-2 ~S)"},
      {"a+5 b:+5 c (+5", "Wa ~S+ ~N5 Wb ~S: ~N+5 Wc S( ~N+5"},
      {"3e2kg", "N3 ~We2kg"},
      {"3e2 kg", "N3e2 Wkg"},
      {"2e", "N2 ~We"},
      {"5.", "N5 ~S."},
      {".5", "N.5"},
      {"1.5.2", "N1.5 ~N.2"},
      {"(1,2 ,3)", "G(1, 2, 3)"},
      {"(5)", "S( ~N5 ~S)"},
      {"(1,,2)", "S( ~N1 ~S, ~S, ~N2 ~S)"},
      {"(1, 2,)", "S( ~N1 ~S, N2 ~S, ~S)"},
      {"(1, x)", "S( ~N1 ~S, Wx ~S)"},
      {"(1, (2, 3))", "S( ~N1 ~S, G(2, 3) ~S)"},
      {"[1, [2, 3]]", "G[1, [2, 3]]"},
      {"[1, 2", "S[ ~N1 ~S, N2"},
      {"a \u2264 b", "Wa S< ~S= Wb"},
      {"2\u00d73", "N2 ~S* ~N3"},
      {"\u22124", "N-4"},
      {"a\u00a0b", "Wa Wb"},
      {"m\u00b2", "Wm\u00b2"},
      {"\u00b2", "S\u00b2"},
      {"\u0663", "S\u0663"},  // an Arabic-Indic digit is no ASCII digit
      {"x_1 _a", "Wx_1 W_a"},
      {"\u201cq\u201d", "S\" ~Wq ~S\""},
      {"\xff" "a", "S\ufffd ~Wa"},
      {"  \t\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(ask_tokenize(c.text)), c.tokens) << c.text;
}

TEST(AskTokenize, NumbersLowerTextAndLimits) {
  auto t = ask_tokenize("3e2 1E400 -.5 x");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].number, 300.0);
  EXPECT_TRUE(std::isinf(t[1].number));
  EXPECT_EQ(t[1].lower, "1e400");
  EXPECT_EQ(t[2].number, -0.5);
  EXPECT_TRUE(std::isnan(t[3].number));

  // Full lower-casing with the final sigma; a number list keeps its text.
  auto greek = ask_tokenize("\u03a3\u0391\u03a3 (1E3, 2)");
  EXPECT_EQ(greek[0].lower, "\u03c3\u03b1\u03c2");
  EXPECT_EQ(greek[1].lower, "(1E3, 2)");
  EXPECT_EQ(ask_tokenize("[A, 2]")[0].lower, "[a, 2]");

  // Only the first 2000 characters are read; at most 400 tokens are made.
  std::string long_word(1999, 'x');
  EXPECT_EQ(ask_tokenize(long_word + " yyy").size(), 1u);
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "a ";
  EXPECT_EQ(ask_tokenize(many).size(), 400u);
  // Malformed bytes count one character each.
  EXPECT_EQ(ask_working_text(std::string(2500, '\x80')).size(), 2000u);
  EXPECT_EQ(ask_working_text(std::string(1999, '\x80') + "\u2264x"), std::u32string(1999, U'\ufffd') + U"<=");
}

TEST(AskWords, NormalizesWords) {
  struct Case {
    const char* word;
    const char* normal;
  };
  const Case cases[] = {
      {"\u03bc", "mu"},      {"\u00b5", "mu"},       {"\u0394", "delta"}, {"\u03c0", "pi"},
      {"times", "times"},    {"gas", "gas"},         {"glass", "glass"},  {"radius", "radius"},
      {"axis", "axis"},      {"series", "sery"},     {"areas", "area"},   {"quantities", "quantity"},
      {"ties", "tie"},       {"lies", "lie"},        {"\u03bc\u03bc", "\u03bc\u03bc"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ask_normalize_word(c.word), c.normal) << c.word;
  EXPECT_EQ(ask_stop_words.size(), 110u);
  EXPECT_TRUE(ask_is_stop_word("what's"));
  EXPECT_FALSE(ask_is_stop_word("The"));
}

TEST(AskWords, ContentWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(ask_content_words("What's the x-ray?"), (Words{"x-ray", "x", "ray"}));
  // Pieces are tested against the stop words before they are normalised.
  EXPECT_EQ(ask_content_words("x-values"), (Words{"x-value", "x", "value"}));
  EXPECT_EQ(ask_content_words("The areas of the series, areas 5"), (Words{"area", "sery", "area"}));
  EXPECT_EQ(ask_content_words("an-the"), (Words{"an-the"}));
  EXPECT_EQ(ask_content_words(""), Words{});
}

TEST(AskReaders, TrimsCourtesyPhrasesAndEndMarks) {
  struct Case {
    const char* text;
    const char* kept;
  };
  const Case cases[] = {
      {"Please can you find the mass", "Wmass"},
      {"what's the speed?", "Wspeed"},
      {"What\u2019s the speed", "Wspeed"},
      {"please", "Wplease"},
      {"The the mass", "Wmass"},
      {"tell me the", "Wthe"},
      {"mass?!", "Wmass"},
      {"mass . ?", "Wmass"},
      {"mass,", "Wmass ~S,"},
      {"?", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(ask_trimmed_tokens(c.text)), c.kept) << c.text;
}

TEST(AskReaders, ReadsTheUnitAfterANumber) {
  struct Case {
    const char* text;
    const char* unit;  // "" when none reads
    size_t count;
  };
  const Case cases[] = {
      {"3 m/s^2 later", "m/s^2", 5},
      {"5 kg m/s", "kg", 1},
      {"2 m^", "m", 1},
      {"20 \u00b0C", "\u00b0C", 2},
      {"5 km, 3", "km", 1},
      {"5 [1, 2]", "", 0},
      {"5 apples", "", 0},
      {"5", "", 0},
  };
  for (const Case& c : cases) {
    auto tokens = ask_tokenize(c.text);
    auto unit = ask_unit_after(tokens, 0);
    EXPECT_EQ(unit ? unit->text : "", c.unit) << c.text;
    EXPECT_EQ(unit ? unit->count : 0, c.count) << c.text;
  }
  auto km = ask_unit_after(ask_tokenize("5 km"), 0);
  ASSERT_TRUE(km);
  EXPECT_EQ(km->unit.scale, 1000.0);
}

TEST(AskReaders, ReadsNumberLists) {
  struct Case {
    std::string text;
    const char* json;  // "" when it is not a list of numbers
  };
  std::string many = "[0";
  for (int i = 1; i < 2000; ++i) many += ",1";
  const Case cases[] = {
      {"(1, 2, 3)", "[1,2,3]"},
      {" [1, [2, 3]] ", "[1,[2,3]]"},
      {"[]", "[]"},
      {"[1, 2,]", "[1.0,2.0]"},
      {"[+5, .5]", "[5.0,0.5]"},
      {"[ [1 ,], 2 ]x", ""},
      {"[1 2]", ""},
      {"[1, [2, [3]]]", "[1,[2,[3]]]"},
      {"[1, [2, [3, [4]]]]", ""},
      {"[1, [2, [3, [4]]],]", ""},
      {"[1, \"a\"]", ""},
      {"5", ""},
      {"[1e999x]", ""},
      {many + "]", "ok"},
      {many + ",1]", ""},
  };
  for (const Case& c : cases) {
    auto v = ask_group_values(c.text);
    std::string got = !v ? "" : std::string(c.json) == "ok" ? "ok" : json_write(*v);
    EXPECT_EQ(got, c.json) << c.text.substr(0, 40);
  }
}

TEST(AskReaders, ComparesValuesRelatively) {
  auto j = [](const char* text) { return json_parse(text).value(); };
  EXPECT_TRUE(ask_values_equal(j("[1, [2, 3]]"), j("[1.0000000001, [2, 3]]")));
  EXPECT_FALSE(ask_values_equal(j("[1, 2]"), j("[1, 2.00001]")));
  EXPECT_FALSE(ask_values_equal(j("[1, 2]"), j("[1, 2, 3]")));
  EXPECT_FALSE(ask_values_equal(j("1e999"), j("1e999")));
  EXPECT_FALSE(ask_values_equal(j("\"a\""), j("\"a\"")));
  EXPECT_TRUE(ask_numbers_equal(0.0, 1e-310));
}

}  // namespace
}  // namespace ko
