// The word operations both readers of stated values share: context words
// around a span and their overlap with a word set, the unambiguous
// placement of values into inputs, the words of a text, and the small
// operations on inputs, names and hyphenated words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ask/assign.h"
#include "ask/context_words.h"
#include "ask/value_words.h"
#include "ask_test_util.h"
#include "engine/text.h"
#include "py/num.h"

namespace ko {
namespace {

std::string context_text(const std::vector<ContextWord>& words) {
  std::string out;
  for (const ContextWord& w : words) out += (out.empty() ? "" : " ") + w.word + ":" + num_format_fixed(w.weight, 1);
  return out;
}

TEST(AskContextWords, WordsAroundASpan) {
  struct Case {
    const char* text;
    size_t start, extra;
    const char* words;
  };
  const Case cases[] = {
      // Two nearest words before weigh 1.0, the next four 0.8; one after 1.5, two more 0.5.
      {"alpha beta gamma delta epsilon zeta eta theta 5 iota kappa lambda mu", 8, 0,
       "theta:1.0 eta:1.0 zeta:0.8 epsilon:0.8 delta:0.8 gamma:0.8 iota:1.5 kappa:0.5 lambda:0.5"},
      // "and" stops the walk: only "speed" stands before the value.
      {"the mass of the cart and speed 4 m/s", 7, 3, "speed:1.0"},
      // Stop words count as word tokens but are left out; plurals are normalised.
      {"the areas of the values 7", 5, 0, "area:0.8"},
      // Marks other than . ? ! ; , are passed over without counting.
      {"width = ( 3 )", 3, 0, "width:1.0"},
      {"width, 3. height", 2, 0, ""},
      // A number or a list ends the walk.
      {"rate 2 width 3 [1] height", 3, 0, "width:1.0"},
      // Hyphenated words give their pieces, with one weight.
      {"kinetic-energy 9 J", 1, 1, "kinetic:1.0 energy:1.0"},
      {"7 at the start", 0, 0, "start:0.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(context_text(ask_context_words(ask_tokenize(c.text), c.start, c.extra)), c.words) << c.text;
}

TEST(AskContextWords, OverlapCountsEachWordOnceByItsSpecificity) {
  AskIndex index;
  index.vocabulary = {"height", "speed", "width"};
  index.term_weights = {3.0f, 0.2f, 1.0f};
  struct Case {
    std::vector<ContextWord> context;
    WordSet set;
    float score;
  };
  const Case cases[] = {
      // A specificity of 0.2 counts as 0.5; the second "speed" is not counted.
      {{{"speed", 1.5f}, {"speed", 1.0f}}, {"speed"}, 0.75f},
      {{{"height", 0.8f}, {"width", 1.0f}}, {"height", "width"}, 3.4f},
      // A word the index does not know counts with factor 1.
      {{{"girth", 0.5f}}, {"girth"}, 0.5f},
      {{{"speed", 1.0f}}, {}, 0.0f},
      {{}, {"speed"}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ask_overlap_score(c.context, c.set, index), c.score);
  EXPECT_FLOAT_EQ(ask_overlap_score({{"speed", 1.5f}}, {"speed"}, AskIndex()), 1.5f);
}

std::string assigned(const ScoreMatrix& m, float margin) {
  Assignment a = ask_assign_unambiguous(m, margin);
  std::string out;
  for (auto [r, c] : a.pairs) out += std::to_string(r) + std::to_string(c) + " ";
  out += "rows";
  for (size_t r : a.open_rows) out += " " + std::to_string(r);
  out += " columns";
  for (size_t c : a.open_columns) out += " " + std::to_string(c);
  return out;
}

TEST(AskAssign, PairsOnlyWhatIsClear) {
  float nan = std::nanf("");
  struct Case {
    ScoreMatrix m;
    float margin;
    const char* result;
  };
  const Case cases[] = {
      {{{2, 1}, {1, 2}}, 1.25f, "00 11 rows columns"},
      // The row's runner-up 1.8 x 1.25 exceeds 2: the row drops out.
      {{{2, 1.8f}}, 1.25f, "rows 0 columns 0 1"},
      // Column 0's runner-up is 1: the column drops out at once.
      {{{1}, {1}}, 1.25f, "rows 0 1 columns 0"},
      {{{0, 0}, {0, 0}}, 1.25f, "rows 0 1 columns 0 1"},
      {{}, 1.5f, "rows columns"},
      {{{}, {}}, 1.5f, "rows 0 1 columns"},
      // Runner-ups look at closed columns too: after 00 is paired, row 1's
      // best open cell 1.0 still faces its 1.9 in the closed column.
      {{{3, 0}, {1.9f, 1}}, 1.5f, "00 rows 1 columns 1"},
      // Equal best cells: the first in row-major order is tried first.
      {{{1, 3}, {3, 1}}, 1.5f, "01 10 rows columns"},
      // NaN is never taken and never a runner-up.
      {{{nan, 2}, {1, nan}}, 1.5f, "01 10 rows columns"},
      {{{2, 1.2f}}, 1.5f, "00 rows columns 1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(assigned(cases[i].m, cases[i].margin), cases[i].result) << i;
}

TEST(AskValueWords, TextWordsAndPhrases) {
  EXPECT_EQ(join_texts(ask_text_words("kinetic_energy"), " "), "kinetic energy");
  EXPECT_EQ(join_texts(ask_text_words("Kinetic-Energy"), " "), "kinetic energy");
  EXPECT_EQ(join_texts(ask_text_words("Don't 3 m/s stop!"), " "), "dont m s stop");
  std::vector<std::string> words = {"a", "left", "end", "point"};
  EXPECT_TRUE(ask_words_occur({"left", "end"}, words));
  EXPECT_FALSE(ask_words_occur({"end", "left"}, words));
  EXPECT_FALSE(ask_words_occur({}, words));
  EXPECT_FALSE(ask_words_occur({"a", "left", "end", "point", "x"}, words));
}

TEST(AskValueWords, InputsOfAClassNotYetBound) {
  std::vector<InputSpec> inputs = {ask_test::input("x", "", "number"), ask_test::input("n", "", "integer"),
                                   ask_test::input("f", "", "text"), ask_test::input("q", "", ""),
                                   ask_test::input("v", "", "vector"), ask_test::input("M", "", "matrix"),
                                   ask_test::input("g", "", "edges"), ask_test::input("c", "", "choice")};
  auto symbols = [&](const BoundValues& bound, InputClass type_class) {
    std::string out;
    for (const InputSpec* in : ask_unbound_inputs(inputs, bound, type_class)) out += in->symbol;
    return out;
  };
  BoundValues bound;
  bound.emplace("x", InputValue::flt(1));
  bound.emplace("M", InputValue::flt(1));
  EXPECT_EQ(symbols(bound, InputClass::Number), "nq");
  EXPECT_EQ(symbols({}, InputClass::Number), "xnq");
  EXPECT_EQ(symbols(bound, InputClass::List), "vg");
  EXPECT_EQ(symbols(bound, InputClass::Choice), "c");
}

TEST(AskValueWords, WordsOfInputsNamesAndPieces) {
  auto set_text = [](const WordSet& s) {
    return join_texts(std::vector<std::string>(s.begin(), s.end()), " ");
  };
  EXPECT_EQ(set_text(ask_input_words(ask_test::input("a_max", "upper end of the interval"))), "a end interval max upper");
  // The symbol's pieces are not filtered: "a" and "the" stay; the
  // meaning's "values" is the stop word "value".
  EXPECT_EQ(set_text(ask_input_words(ask_test::input("the_A", "values"))), "a the");
  EXPECT_EQ(set_text(ask_name_words("Right Riemann sum")), "riemann right sum");
  EXPECT_EQ(set_text(ask_name_words("Sum of a set of values")), "sum");
  EXPECT_EQ(set_text(ask_name_words("Gauss-Legendre nodes")), "gauss legendre node");
  EXPECT_EQ(join_texts(ask_split_normalize("kinetic-energies", '-'), ","), "kinetic,energy");
  EXPECT_EQ(join_texts(ask_split_normalize("speed-", '-'), ","), "speed,");
  EXPECT_EQ(ask_first_distinctive({"ab", "the", "value", "mass", "speed"}, {"mass"}), "speed");
  EXPECT_EQ(ask_first_distinctive({"ab", "the"}, {}), "");
  WordSet set;
  for (const char* w : {"Speeds", "the", "values", "x"}) word_set_add_distinctive(set, w);
  EXPECT_EQ(set_text(set), "Speed x");
}

}  // namespace
}  // namespace ko
