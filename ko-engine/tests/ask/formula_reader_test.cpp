// The formula reader on a pack of motion situations: the analysis of a
// question (wording it does not read, situation tags, stated quantities,
// asked words and label) and the completion of relations (target, stated
// quantities placed, implied values, defaults, needs and notes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ask/formula_analysis.h"
#include "ask/formula_readings.h"
#include "ask/index.h"
#include "ask/reader_stages.h"
#include "ask_test_util.h"
#include "engine/text.h"
#include "golden_packs.h"

namespace ko {
namespace {

const ModelPack& situations() {
  static const ModelPack pack = ask_test::golden_pack("situations");
  return pack;
}

AskAnalysis analyse(const std::string& question, const ModelPack& pack = situations()) {
  return ask_analyse_question(ask_tokenize(question), pack);
}

std::string tags_of(const AskAnalysis& a) {
  return join_texts(std::vector<std::string>(a.context_tags.begin(), a.context_tags.end()), " ");
}

TEST(AskFormulaAnalysis, WordingThisReaderDoesNotRead) {
  struct Case {
    const char* question;
    const char* notes;
  };
  const Case cases[] = {
      {"How fast does it move relative to the ground?", "the wording 'relative to the ground' is not read by this reader"},
      // A one-word sign phrase of 6 characters or more is also a prefix.
      {"It moves negatively. How fast?", "the wording 'negativ' is not read by this reader"},
      // A shorter one only stands as a whole word.
      {"It drops. How fast?", "the wording 'drops' is not read by this reader"},
      {"It dropsy. How fast?", ""},
      // The refine list's number is passed over.
      {"How fast on average?", "the wording 'on average' is not read by this reader"},
      {"Lists [1, 2] and (3, 4). How fast?", "a list of values; a list of values"},
      {"From rest, how fast?", "the wording sets which state a stated quantity belongs to"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_texts(analyse(c.question).notes, "; "), c.notes) << c.question;
}

TEST(AskFormulaAnalysis, SituationsAndStatedQuantities) {
  AskAnalysis a = analyse("At constant speed it speeds up at 2 m/s^2 for 3 s, then 4 more. How far?");
  EXPECT_EQ(tags_of(a), "accelerated constant_speed");
  ASSERT_EQ(a.quantities.size(), 3u);
  EXPECT_EQ(a.quantities[0].value_text, "2 m/s^2");
  EXPECT_EQ(a.quantities[1].value_text, "3 s");
  EXPECT_EQ(a.quantities[2].value_text, "4");
  EXPECT_EQ(a.quantities[2].dims, Dims{});
  // Six words before "2 m/s^2", stop words counted but left out; "for"
  // after it, then a number ends the walk.
  std::string words;
  for (const ContextWord& w : a.quantities[0].context) words += w.word + " ";
  EXPECT_EQ(words, "speed speed constant ");  // "at" and "up" are stop words
  EXPECT_TRUE(a.quantities[1].context.empty());  // "for", then a number before; "," after
  // A bare number never adds the tag of a dimensionless kind; an exponent
  // is no stated quantity.
  AskAnalysis bare = analyse("Raise 2^3 to 5. How far?");
  EXPECT_EQ(tags_of(bare), "");
  ASSERT_EQ(bare.quantities.size(), 2u);
  EXPECT_EQ(bare.quantities[0].value_text, "2");
  EXPECT_EQ(bare.quantities[1].value_text, "5");
  // Without numbers the asked words and label are still read.
  AskAnalysis none = analyse("In free fall, thrown, what is the final speed?");
  EXPECT_TRUE(none.quantities.empty());
  EXPECT_EQ(tags_of(none), "free_fall thrown");
  ASSERT_TRUE(none.label);
  EXPECT_EQ(none.label->kind + "/" + none.label->role, "speed/final");
}

TEST(AskFormulaAnalysis, AskedWordsAndLabel) {
  ModelPack pack = situations();
  pack.labels["pace"] = {"time", "plain"};
  struct Case {
    const char* question;
    const char* asked;
    const char* label;
    const char* residual;
  };
  const Case cases[] = {
      {"How fast does it go?", "how fast", "speed/plain", ""},
      // The longer phrase wins over "speed".
      {"What is its final speed?", "final speed", "speed/final", ""},
      // Two phrases of one length with different kinds: no label.
      {"What is the pace speed?", "pace speed", "none", "pace speed"},
      {"What is the great straight distance?", "great straight distance", "length/plain", "great straight"},
      // Label phrases are compared with the asked words as written.
      {"What is the great distances?", "great distances", "none", "distance great"},
      {"What is its velocity?", "velocity", "none", "velocity"},
  };
  for (const Case& c : cases) {
    AskAnalysis a = analyse(c.question, pack);
    EXPECT_EQ(join_texts(a.asked_words, " "), c.asked) << c.question;
    EXPECT_EQ(a.label ? a.label->kind + "/" + a.label->role : "none", c.label) << c.question;
    EXPECT_EQ(join_texts(a.residual_asked, " "), c.residual) << c.question;
  }
  pack.labels["pace speed"] = {"speed", "initial"};
  AskAnalysis longer = analyse("What is the pace speed?", pack);
  ASSERT_TRUE(longer.label);
  EXPECT_EQ(longer.label->role, "initial");
}

// "key values needs notes target" of the relation's reading, or "dropped".
std::string completed(const std::string& key, const std::string& question, const ModelPack& pack = situations()) {
  AskAnalysis a = analyse(question, pack);
  const Relation* relation = nullptr;
  for (const Relation& r : pack.relations)
    if (r.key == key) relation = &r;
  if (!relation || !a.label) return "no relation or label";
  auto reading = ask_complete_relation(a, *relation, 2.5f, *ask_index(pack), pack);
  if (!reading) return "dropped";
  EXPECT_EQ(reading->score, 2.5f);
  EXPECT_EQ(reading->unplaced, 0u);
  std::string values;
  for (const auto& [name, v] : reading->values) values += name + "=" + v.as_text() + ",";
  return values + " [" + join_texts(reading->needs, ",") + "] [" + join_texts(reading->notes, "; ") + "] " +
         reading->target.value_or("-");
}

TEST(AskFormulaReadings, CompletesRelations) {
  struct Case {
    const char* key;
    const char* question;
    const char* reading;
  };
  const Case cases[] = {
      {"uniform_motion", "At constant speed of 20 m/s for 10 s, what distance does it cover?",
       "v=20 m/s,t=10 s, [] [] d"},
      // A missing situation is a note; an excluded one drops the relation.
      {"uniform_motion", "At 20 m/s for 10 s, what distance does it cover?",
       "v=20 m/s,t=10 s, [] [the situation 'constant speed' is not stated] d"},
      {"uniform_motion", "At constant speed and 2 m/s^2, what distance?", "dropped"},
      // A question without numbers needs every slot without a default.
      {"uniform_motion", "At constant speed, what distance?", " [v,t] [] d"},
      // Three quantities for two slots: one is left, and the relation dropped.
      {"uniform_motion", "At constant speed of 20 m/s for 10 s and 5 s, what distance?", "dropped"},
      // The wording implies g; u has a default unless it is thrown.
      {"falling_speed", "In free fall for 3 s, what is the final speed?", "g=9.81 m/s^2,t=3 s, [] [] v"},
      {"falling_speed", "Thrown in free fall for 3 s, what is the final speed?", "g=9.81 m/s^2,t=3 s, [u] [] v"},
      // An implied value without a number is passed over: g stays needed.
      {"falling_speed", "On earth for 3 s, what is the final speed?", "t=3 s, [g] [] v"},
      // The role of the label must match; a plain label takes any role.
      {"falling_speed", "What distance does it fall?", "dropped"},
      {"falling_speed", "For 2 s, what is the speed of fall?", "dropped"},
      {"track", "What is the second stretch length?", " [L,x1] [] x2"},
      {"track", "What is the stretch length?", "dropped"},
      // An asked word outside the target's meaning, kind and role is noted.
      {"uniform_motion", "At constant speed, what is the straight distance travelled?",
       " [v,t] [the asked 'straight' is not part of distance travelled] d"},
      // General notes come after the situation notes.
      {"uniform_motion", "At 2 m/s for [1, 2], what distance?",
       "v=2 m/s, [t] [the situation 'constant speed' is not stated; a list of values] d"},
  };
  for (const Case& c : cases) EXPECT_EQ(completed(c.key, c.question), c.reading) << c.question;
}

TEST(AskFormulaReadings, ImpliedValuesAsTheyAreWritten) {
  ModelPack pack = situations();
  pack.terms = ask_test::json(R"({"implied": [
      {"phrase": "ten", "kind": "time", "value": 10},
      {"phrase": "ten", "kind": "time", "value": 11},
      {"phrase": "huge", "kind": "time", "value": 1e999}]})");
  EXPECT_EQ(completed("uniform_motion", "For ten, what distance?", pack), "t=10.0 , [v] [the situation 'constant speed' is not stated] d");
  EXPECT_EQ(completed("uniform_motion", "For huge, what distance?", pack), " [v,t] [the situation 'constant speed' is not stated] d");
}

TEST(AskFormulaReadings, BuildsFromTheScoredEntriesAndNotesAnUnnamedQuantity) {
  const ModelPack& pack = situations();
  AskIndexHandle index = ask_index(pack);
  auto tokens = ask_tokenize("At constant speed of 20 m/s for 10 s, what distance does it cover?");
  std::vector<EntryScore> scored;
  for (size_t i = 0; i < index->entries.size(); ++i) scored.push_back({i, 1.0f + static_cast<float>(i)});
  FormulaReadings built = ask_build_readings(pack, *index, tokens, scored);
  ASSERT_EQ(built.readings.size(), 1u);  // only uniform_motion has a length to ask for clearly
  EXPECT_EQ(built.readings[0].key, "uniform_motion");
  EXPECT_TRUE(built.notes.empty());

  FormulaReadings unnamed = ask_build_readings(pack, *index, ask_tokenize("At 2 m/s, what is its velocity?"), scored);
  EXPECT_TRUE(unnamed.readings.empty());
  EXPECT_EQ(join_texts(unnamed.notes, "; "), "the asked quantity is not named");

  // Only the first 40 scored entries are read, relations or not.
  ModelPack motion = ask_test::golden_pack("motion");
  AskIndexHandle motion_index = ask_index(motion);
  auto question = ask_tokenize("A 3 kg object moves at 4 m/s. What is its kinetic energy?");
  size_t rect = motion_index->entries[0].key == "kinetic" ? 1 : 0;
  for (size_t before : {39u, 40u}) {
    std::vector<EntryScore> late(before, EntryScore{rect, 9.0f});
    late.push_back({1 - rect, 3.0f});
    EXPECT_EQ(ask_build_readings(motion, *motion_index, question, late).readings.size(), before == 39 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace ko
