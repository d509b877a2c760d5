// The words a question is read with: question clauses, noun phrases and
// asked words; the output a question asks for; and the preparation of the
// decision (negation notes, the formula preference, close competitors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ask/reading_rank.h"
#include "ask/target.h"
#include "ask/words/word_classes.h"
#include "ask_test_util.h"
#include "engine/text.h"

namespace ko {
namespace {

std::string joined(const std::vector<std::string>& words) { return join_texts(words, " "); }

TEST(AskWordClasses, QuestionClause) {
  struct Case {
    const char* text;
    size_t verb, end;
  };
  const Case cases[] = {
      {"find the mass, then what is the speed? and more", 5, 9},
      {"the mass of it", 0, 4},
      {"What; is it", 0, 1},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    auto tokens = ask_tokenize(c.text);
    EXPECT_EQ(ask_find_question_clause(tokens), std::make_pair(c.verb, c.end)) << c.text;
  }
}

TEST(AskWordClasses, NounPhrasesAndQualifiers) {
  struct Case {
    const char* text;
    const char* phrase;
    const char* qualifier;
  };
  const Case cases[] = {
      {"kinetic energy of the ball", "kinetic energy", "ball"},
      // The linking words are passed over; the first word taken may be a stop word.
      {"is the total value of x", "of x", ""},
      {"3 % of the mass", "of the mass", ""},
      {"what's the speed", "whats the speed", ""},
      {"the speed, of it", "speed", ""},
      {"for each of their big cats when", "for each", "big cats"},
      {"(5) speed", "", ""},
      // Eight words at most; the next token may still open a qualifier.
      {"a b c d e f g h i j", "b c d e f g h i", ""},
      {"b c d e f g h i of the red car of x", "b c d e f g h i", "red car x"},
      {"b c d e f g h i in a b c d e f g h", "b c d e f g h i", "b c d e f g"},
      {"the speed of", "speed", ""},
  };
  for (const Case& c : cases) {
    auto tokens = ask_tokenize(c.text);
    NounPhrase p = ask_noun_phrase(tokens, 0, 100);
    EXPECT_EQ(joined(p.words), c.phrase) << c.text;
    EXPECT_EQ(joined(p.qualifier), c.qualifier) << c.text;
  }
  auto tokens = ask_tokenize("speed of the car");
  EXPECT_EQ(joined(ask_noun_phrase(tokens, 0, 1).words), "speed");
  EXPECT_TRUE(ask_noun_phrase(tokens, 0, 1).qualifier.empty());  // the walk reached the end
}

TEST(AskWordClasses, AskedWords) {
  struct Case {
    const char* text;
    const char* words;
  };
  const Case cases[] = {
      {"What is the kinetic energy of the ball?", "kinetic energy"},
      {"How fast does it go", "fast"},
      {"Compute 3 % of the mass", "of the mass"},
      {"find the mass, then what is the speed", "speed"},
      {"given a speed of 3 m/s, the energy", ""},
      {"Check whether the series converges", ""},
      {"5 apples", ""},
      {"Energy of a 2 kg ball", "energy"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(ask_asked_words(ask_tokenize(c.text))), c.words) << c.text;
  EXPECT_EQ(word_set_overlap({"a", "b"}, {}), 0u);
  EXPECT_EQ(word_set_overlap({"a", "b", "c"}, {"c", "a", "z"}), 2u);
}

Procedure motion() {
  Procedure p;
  p.key = "kinetic";
  p.name = "Kinetic energy";
  p.primary = "E";
  p.outputs = {{"E", "energy", "kinetic energy", {}},
               {"v_max", "speed", "horizontal speed of the body", {}},
               {"p", "momentum", "momentum of the body", {}}};
  return p;
}

TEST(AskTarget, AskedOutputOfAQuestion) {
  Procedure two;
  two.name = "Two speeds";
  two.primary = "a";
  two.outputs = {{"a", "", "final speed", {}}, {"b", "", "initial speed", {}}};
  Procedure one;
  one.name = "Distance";
  one.primary = "d";
  one.outputs = {{"d", "", "distance travelled", {}}};
  Procedure named;
  named.name = "Kinetic energy";
  named.primary = "K";
  named.outputs = {{"K", "", "work done", {}}, {"q", "", "heat", {}}};
  struct Case {
    const Procedure& procedure;
    const char* question;
    const char* target;
  };
  const Case cases[] = {
      {motion(), "What is the kinetic energy?", "E"},
      {motion(), "Find the momentum of the ball.", "p"},
      {motion(), "What is the horizontal speed?", "v_max"},
      // The head word names a piece of a symbol.
      {motion(), "What is the max?", "v_max"},
      // The clause rule compares whole symbols only.
      {motion(), "What is the x", "none"},
      // Both outputs hold "speed" once.
      {two, "What is the speed?", "none"},
      {two, "What is the final speed?", "a"},
      // One-letter asked words: the clause decides.
      {one, "find d for a trip", "d"},
      {one, "find x", "none"},
      {motion(), "find p of the body", "p"},
      {motion(), "find E", "E"},
      // No output holds the head word, but the name ends in it.
      {named, "What is the energy?", "K"},
      // List nouns name nothing.
      {named, "what is the result", "none"},
  };
  for (const Case& c : cases) {
    auto target = ask_read_target(c.procedure, ask_tokenize(c.question));
    EXPECT_EQ(target.value_or("none"), c.target) << c.question;
  }
  Procedure none;
  EXPECT_FALSE(ask_read_target(none, ask_tokenize("find x")));
  EXPECT_EQ(joined(ask_asked_terms(ask_tokenize("What is the x-ray data value"))), "x-ray x ray");
}

Reading made(std::string key, float score, std::optional<std::string> target = std::nullopt, bool complete = true) {
  Reading r;
  r.key = std::move(key);
  r.score = score;
  r.target = std::move(target);
  if (!complete) r.needs = {"x"};
  return r;
}

TEST(AskRankPrep, NegationNotes) {
  struct Case {
    const char* question;
    const char* word;
  };
  const Case cases[] = {
      {"do not count the ends", "not"},
      {"I don't know", "dont"},
      {"not this but without that", "not"},
      {"turn counter-clockwise", "clockwise"},
      {"turn anticlockwise", "anticlockwise"},
      {"nothing to see", ""},
  };
  for (const Case& c : cases) {
    std::vector<Reading> readings = {made("a", 1), made("b", 2)};
    ask_note_negation(readings, ask_tokenize(c.question));
    for (const Reading& r : readings) {
      if (*c.word) {
        ASSERT_EQ(r.notes.size(), 1u) << c.question;
        EXPECT_EQ(r.notes[0], std::string("the word '") + c.word +
                                  "' changes the meaning in a way this reader does not read");
      } else {
        EXPECT_TRUE(r.notes.empty()) << c.question;
      }
    }
  }
}

TEST(AskRankPrep, FormulaReadingsWinWhenOneIsComplete) {
  std::vector<Relation> relations(1);
  relations[0].key = "twice";
  std::vector<Reading> readings = {made("power", 9, std::nullopt, false), made("twice", 3), made("rect", 2)};
  ask_keep_formula_readings(readings, relations);
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].key, "twice");

  std::vector<Reading> unchanged = {made("power", 9), made("twice", 3, std::nullopt, false)};
  ask_keep_formula_readings(unchanged, relations);
  EXPECT_EQ(unchanged.size(), 2u);
}

TEST(AskRankPrep, CloseCompetitors) {
  std::vector<Procedure> procedures(2, motion());
  procedures[1].key = "other";
  procedures[1].outputs = {{"k", "", "the kinetic energy of it", {}}, {"s", "", "speed", {}}};
  Reading best = made("kinetic", 10, "E");
  struct Case {
    Reading r;
    bool competes;
  };
  const Case cases[] = {
      {made("other", 8.4f), true},
      {made("other", 8.3f, "s"), false},
      // Another target symbol whose output means the same quantity.
      {made("other", 8.3f, "k"), true},
      {made("other", 4.9f, "k"), false},
      {made("other", 5, "E"), true},
      {made("other", 8.3f), false},
      {made("other", 9, std::nullopt, false), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Reading* rest[] = {&cases[i].r};
    EXPECT_EQ(ask_close_competitors(best, rest, procedures).size(), cases[i].competes ? 1u : 0u) << i;
  }
  EXPECT_EQ(joined(ask_target_words(made("other", 1, "k"), procedures).value()), "kinetic energy");
  EXPECT_FALSE(ask_target_words(made("other", 1, "zz"), procedures));
  EXPECT_FALSE(ask_target_words(made("nope", 1, "k"), procedures));
}

}  // namespace
}  // namespace ko
