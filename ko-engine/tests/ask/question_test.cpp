// The question entry on a small pack: its limits, answers from documented
// questions (agreeing, disagreeing and refused ones), the Answer's shapes
// and key orders, the decision among hand-made readings, the scoring words
// and the trace line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ask/answer.h"
#include "ask/decision.h"
#include "ask/question.h"
#include "ask/scoring_words.h"
#include "ask_test_util.h"
#include "golden_packs.h"
#include "question_pack.h"

namespace ko {
namespace {

using ask_test::json;

const ModelPack& demo() {
  static const ModelPack pack = ask_test::question_pack();
  return pack;
}

JsonValue ask(std::string_view question) { return ask_read_question(demo(), question); }

std::string text_of(const JsonValue& answer, std::string_view key) {
  const JsonValue* v = answer.find(key);
  return v ? json_write(*v) : "absent";
}

std::string keys_of(const JsonValue& object) {
  std::string out;
  for (const auto& [k, v] : object.members()) out += (out.empty() ? "" : " ") + k;
  return out;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

const char* const kTypeAQuestion = "Type a question, e.g. one of the documented examples.";
const char* const kNoMatch =
    "No capability of this model matches these words. Search the capabilities or use one of the documented "
    "examples.";

// ---- Limits of the entry --------------------------------------------------------

TEST(AskQuestion, LimitsOnTheTextAndItsTokens) {
  struct Case {
    std::string question;
    const char* outcome;
    const char* message;
  };
  const Case cases[] = {
      // Characters, not bytes: 2000 two-byte letters pass, 2001 do not.
      {repeat("é", 2000), "UNRECOGNIZED_FORMAT", kNoMatch},
      {repeat("é", 2001), "INVALID_INPUT", "The question is longer than 2000 characters."},
      {repeat("x", 5000), "INVALID_INPUT", "The question is longer than 2000 characters."},
      // A malformed byte counts as one character.
      {repeat("\xff", 2001), "INVALID_INPUT", "The question is longer than 2000 characters."},
      {repeat("the ", 399), "UNRECOGNIZED_FORMAT", kNoMatch},
      {repeat("the ", 400), "INVALID_INPUT", "The question is too long to read."},
      {repeat("a ", 1000), "INVALID_INPUT", "The question is too long to read."},
      {"", "UNRECOGNIZED_FORMAT", kTypeAQuestion},
      {" \t\n\u00a0 ", "UNRECOGNIZED_FORMAT", kTypeAQuestion},
      {"what is the value of it?", "UNRECOGNIZED_FORMAT", kNoMatch},
      {"zebra quokka", "UNRECOGNIZED_FORMAT", kNoMatch},
  };
  for (const Case& c : cases) {
    JsonValue a = ask(c.question);
    EXPECT_EQ(text_of(a, "outcome"), json_write(JsonValue::string(c.outcome))) << c.question.substr(0, 40);
    EXPECT_EQ(text_of(a, "message"), json_write(JsonValue::string(c.message))) << c.question.substr(0, 40);
    EXPECT_EQ(keys_of(a), "outcome capability inputs target message");
  }
}

TEST(AskQuestion, AnyBytesGiveAnAnswer) {
  const std::string odd[] = {std::string("\0\0area", 6), "\x80\x80\xc3", "((((((((", "[[[[[[1]]]]]] m",
                             "rectangle 1e999 m", "-", "'''", repeat("[1,", 700), repeat("(1, ", 600)};
  for (const std::string& q : odd) {
    JsonValue a = ask(q);
    ASSERT_TRUE(a.is_object());
    EXPECT_NE(a.find("outcome"), nullptr);
    EXPECT_NE(a.find("message"), nullptr);
  }
}

TEST(AskQuestion, WordsThatReadNothingOfferTheBestScoredCapabilities) {
  // Only the formula capability scores, and the question names no
  // quantity it could be asked for: the scored capabilities become the
  // alternatives of the refusal.
  JsonValue a = ask("doubled amount please");
  EXPECT_EQ(json_write(a),
            R"({"outcome":"OUT_OF_SCOPE","capability":null,"inputs":{},"target":null,"message":"No capability of )"
            R"(this model reads this question (the asked quantity is not named). Search the capabilities, or use a )"
            R"(documented example.","alternatives":[{"capability":"twice","name":"Doubling"}]})");
  ModelPack copies = ask_test::question_pack();
  copies.model = "demo-copies";
  for (const char* key : {"twice2", "twice3", "twice4", "twice5"}) {
    copies.relations.push_back(copies.relations[0]);
    copies.relations.back().key = key;
  }
  JsonValue many = ask_read_question(copies, "doubled amount please");
  EXPECT_EQ(text_of(many, "outcome"), R"("OUT_OF_SCOPE")");
  EXPECT_EQ(many.find("alternatives")->items().size(), 4u);
}

// ---- Documented questions ---------------------------------------------------------

TEST(AskQuestion, DocumentedQuestionsAnswerWithTheValuesWritten) {
  struct Case {
    const char* question;
    const char* capability;
    const char* inputs;
    const char* target;
    const char* outcome;
    const char* value;
  };
  const Case cases[] = {
      {"Find the area of a rectangle 5 m wide and 4 m high.", "rect_area", R"({"w":"5 m","h":"4 m"})", R"("A")",
       "SOLVED", "20.0"},
      // Courtesy words and closing marks do not count; ordinary words match in any case.
      {"Please raise 2 TO the power 10?!", "power", R"({"x":2.0,"n":10})", "null", "SOLVED", "1024.0"},
      // The documented target was p; the question asks for the energy.
      {"What is the kinetic energy of a 2 kg ball moving at 5 m/s?", "kinetic", R"({"m":"2 kg","v":"5 m/s"})",
       R"("E")", "SOLVED", "25.0"},
      // A formula capability keeps the documented target, and its solve gets it.
      {"What is twice 7?", "twice", R"({"x":"7"})", R"("y")", "SOLVED", "14.0"},
      // The solve's refusal is the answer's outcome.
      {"Find the area of a rectangle -5 m wide and 4 m high.", "rect_area", R"({"w":"-5 m","h":"4 m"})", R"("A")",
       "INVALID_INPUT", "null"},
      // Exactly one documented question of this shape is this very question.
      {"Volume of the solid with radius 2.", "disk_volume", R"({"r":2})", R"("V")", "SOLVED", "16.0"},
  };
  for (const Case& c : cases) {
    JsonValue a = ask(c.question);
    EXPECT_EQ(text_of(a, "capability"), json_write(JsonValue::string(c.capability))) << c.question;
    EXPECT_EQ(text_of(a, "inputs"), c.inputs) << c.question;
    EXPECT_EQ(text_of(a, "target"), c.target) << c.question;
    EXPECT_EQ(text_of(a, "reading"), R"("form")") << c.question;
    EXPECT_EQ(text_of(a, "outcome"), json_write(JsonValue::string(c.outcome))) << c.question;
    EXPECT_EQ(a.find("alternatives"), nullptr) << c.question;
    ASSERT_NE(a.find("answer"), nullptr) << c.question;
    EXPECT_EQ(text_of(*a.find("answer"), "value"), c.value) << c.question;
  }
  JsonValue twice = ask("What is twice 7?");
  EXPECT_EQ(text_of(twice, "request"), R"({"key":"twice","inputs":{"x":"7"},"target":"y"})");
  EXPECT_EQ(text_of(twice, "kind"), R"("formula")");
  EXPECT_EQ(text_of(*twice.find("answer"), "solved_for"), R"("y")");
  JsonValue kinetic = ask("What is the kinetic energy of a 2 kg ball moving at 5 m/s?");
  EXPECT_EQ(text_of(kinetic, "request"), R"({"key":"kinetic","inputs":{"m":"2 kg","v":"5 m/s"},"target":null})");
  EXPECT_EQ(keys_of(kinetic), "capability name kind inputs target request reading outcome message answer");
  EXPECT_EQ(text_of(kinetic, "message"), R"("Kinetic energy.")");
}

TEST(AskQuestion, DocumentedRefusalsAndDisagreeingMatches) {
  const std::string refused =
      R"({"outcome":"INVALID_INPUT","capability":null,"inputs":{},"target":null,"message":"This documented )"
      R"(question is not answered by the package: see the capability's guide for what it computes.","reading":"form"})";
  // The refusal is itself a documented question, although it also has the
  // shape of two solved ones with other numbers.
  EXPECT_EQ(json_write(ask("Raise 0 to the power -1.")), refused);

  const std::string ambiguous_head =
      R"({"outcome":"AMBIGUOUS","capability":null,"inputs":{},"target":null,"message":"This question matches )"
      R"(documented questions of different capabilities, or reads its values differently: choose one.",)";
  // Two documented questions of one capability bind its values differently.
  EXPECT_EQ(json_write(ask("Raise 4 to the power 5.")),
            ambiguous_head + R"("alternatives":[{"capability":"power","name":"Power of a number"}],"reading":"form"})");
  // Two capabilities, offered in key order whatever the documented order.
  EXPECT_EQ(json_write(ask("Volume of the solid with radius 5.")),
            ambiguous_head +
                R"("alternatives":[{"capability":"disk_volume","name":"Disk volume"},)"
                R"({"capability":"washer_volume","name":"Washer volume"}],"reading":"form"})");
  // An integer slot takes whole numbers only: the other documented shape reads it.
  EXPECT_EQ(text_of(ask("Raise 2 to the power 2.5."), "inputs"), R"({"x":2.5,"n":2})");
}

// At most 17 matches are collected: with 16 refusals of one outcome the
// 17th match (another outcome) makes the answer ambiguous; with 17 it is
// never looked at.
TEST(AskQuestion, CollectsAtMostSeventeenMatches) {
  for (size_t same : {16u, 17u}) {
    ModelPack pack = ask_test::question_pack();
    pack.model = "demo-" + std::to_string(same);
    pack.forms.clear();
    for (size_t i = 0; i < same; ++i) pack.forms.push_back(json(R"({"q": "Count the sheep.", "outcome": "INVALID_INPUT"})"));
    pack.forms.push_back(json(R"({"q": "Count the sheep.", "outcome": "OUT_OF_SCOPE"})"));
    JsonValue a = ask_read_question(pack, "count the sheep");
    if (same == 16) {
      EXPECT_EQ(text_of(a, "outcome"), R"("AMBIGUOUS")");
      EXPECT_EQ(text_of(a, "alternatives"), "[]");
    } else {
      EXPECT_EQ(text_of(a, "outcome"), R"("INVALID_INPUT")");
    }
    EXPECT_EQ(text_of(a, "reading"), R"("form")");
  }
}

// ---- Answers of readings ----------------------------------------------------------

Reading reading(std::string key, InputList values, std::optional<std::string> target = std::nullopt,
                float score = 0) {
  Reading r;
  r.key = std::move(key);
  r.values = std::move(values);
  r.target = std::move(target);
  r.score = score;
  return r;
}

InputList rect_values(std::string w = "2 m") {
  return {{"w", InputValue::text(std::move(w))}, {"h", InputValue::text("3 m")}};
}

TEST(AskAnswer, ReadingsOfProceduresAndFormulas) {
  JsonValue procedure = ask_build_answer(demo(), reading("kinetic", {{"m", InputValue::text("2 kg")},
                                                                     {"v", InputValue::text("3 m/s")}},
                                                         "p"),
                                         kReadingReader, JsonValue::array());
  EXPECT_EQ(text_of(procedure, "target"), R"("p")");
  EXPECT_EQ(text_of(procedure, "request"), R"({"key":"kinetic","inputs":{"m":"2 kg","v":"3 m/s"},"target":null})");
  EXPECT_EQ(text_of(procedure, "reading"), R"("reader")");
  EXPECT_EQ(text_of(procedure, "message"), R"("Kinetic energy.")");

  JsonValue formula = ask_build_answer(demo(), reading("twice", {{"y", InputValue::text("10")}}, "x"), kReadingReader,
                                       JsonValue::array());
  EXPECT_EQ(text_of(formula, "request"), R"({"key":"twice","inputs":{"y":"10"},"target":"x"})");
  EXPECT_EQ(text_of(*formula.find("answer"), "solved_for"), R"("x")");
  EXPECT_EQ(text_of(*formula.find("answer"), "value"), "5.0");

  JsonValue unknown = ask_build_answer(demo(), reading("nope", {}), kReadingReader, JsonValue::array());
  EXPECT_EQ(json_write(unknown),
            R"({"capability":"nope","name":"","kind":"","inputs":{},"target":null,)"
            R"("request":{"key":"nope","inputs":{},"target":null},"reading":"reader","outcome":"INVALID_INPUT",)"
            R"("message":"unknown capability 'nope'","answer":{"outcome":"INVALID_INPUT",)"
            R"("message":"unknown capability 'nope'","value":null,"unit":null}})");
}

TEST(AskAnswer, InputValuesInTheirJsonForms) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  Reading r = reading("power", {{"x", InputValue::flt(0.5)},
                                {"n", InputValue::integer(-3)},
                                {"s", InputValue::text("a \"b\"")},
                                {"x", InputValue::flt(2.0)},
                                {"j", InputValue::json(json("[1.50, {\"k\": null}]"))},
                                {"z", InputValue::flt(nan)}});
  r.needs = {"q"};
  JsonValue a = ask_build_answer(demo(), r, kReadingReader, JsonValue::array());
  // A repeated name keeps its first position and takes the last value.
  EXPECT_EQ(text_of(a, "inputs"), R"({"x":2.0,"n":-3,"s":"a \"b\"","j":[1.50,{"k":null}],"z":null})");
}

TEST(AskAnswer, IncompleteReadingsSayWhatIsMissing) {
  Reading r = reading("rect_area", {{"w", InputValue::text("2 m")}});
  r.needs = {"f", "a"};
  r.unplaced = 2;
  r.notes = {"the word 'not' changes the meaning in a way this reader does not read"};
  JsonValue a = ask_build_answer(demo(), r, kReadingReader, ask_alternatives(demo(), {"disk_volume"}));
  EXPECT_EQ(keys_of(a), "capability name kind inputs target request reading alternatives outcome needs message");
  EXPECT_EQ(text_of(a, "outcome"), R"("NEEDS_INPUT")");
  EXPECT_EQ(text_of(a, "needs"), R"(["f","a"])");
  EXPECT_EQ(text_of(a, "message"),
            R"("This looks like Rectangle area, but the question could not be read completely (it needs: f, a; )"
            R"(2 stated value(s) could not be placed; the word 'not' changes the meaning in a way this reader )"
            R"(does not read). Check the inputs and solve it from the form.")");

  Reading noted = reading("rect_area", rect_values());
  noted.notes = {"a note"};
  JsonValue b = ask_build_answer(demo(), noted, kReadingReader, JsonValue::array());
  EXPECT_EQ(text_of(b, "needs"), "[]");
  EXPECT_EQ(text_of(b, "message"),
            R"("This looks like Rectangle area, but the question could not be read completely (a note). )"
            R"(Check the inputs and solve it from the form.")");
  EXPECT_EQ(b.find("alternatives"), nullptr);
}

// ---- The decision -----------------------------------------------------------------

Reading complete_rect(float score, std::optional<std::string> target = std::nullopt) {
  return reading("rect_area", rect_values(), std::move(target), score);
}
Reading complete_volume(std::string key, float score, std::optional<std::string> target = std::nullopt) {
  return reading(std::move(key), {{"r", InputValue::text("1 m")}}, std::move(target), score);
}
Reading incomplete(std::string key, float score) {
  Reading r = reading(std::move(key), {}, std::nullopt, score);
  r.needs = {"v"};
  return r;
}

std::string decided(const std::vector<Reading>& ranked) {
  JsonValue a = ask_decide(demo(), ranked, {}, {});
  return text_of(a, "outcome") + " " + text_of(a, "capability") + " " + text_of(a, "alternatives");
}

TEST(AskDecision, ClosenessAndDominance) {
  struct Case {
    std::vector<Reading> ranked;
    std::string result;
  };
  const std::string disk = R"([{"capability":"disk_volume","name":"Disk volume"}])";
  const std::string rect = R"([{"capability":"rect_area","name":"Rectangle area"}])";
  const Case cases[] = {
      // 1.2 x 8.4 reaches 10.
      {{complete_rect(10), complete_volume("disk_volume", 8.4f)}, "\"AMBIGUOUS\" \"rect_area\" "},
      // 8 is too far below 10, and the two ask for quantities of different meanings.
      {{complete_rect(10, "A"), complete_volume("disk_volume", 8, "V")}, "\"SOLVED\" \"rect_area\" absent"},
      // The same target symbol, or targets whose meanings name the same
      // quantity, compete within a factor 2.
      {{complete_volume("disk_volume", 10, "V"), complete_volume("washer_volume", 5, "V")},
       "\"AMBIGUOUS\" \"disk_volume\" "},
      {{complete_volume("disk_volume", 10, "V"), complete_volume("washer_volume", 5, "Vw")},
       "\"AMBIGUOUS\" \"disk_volume\" "},
      {{complete_volume("disk_volume", 10, "V"), complete_volume("washer_volume", 4.9f, "Vw")},
       "\"SOLVED\" \"disk_volume\" absent"},
      // No target: only the 1.2 rule.
      {{complete_volume("disk_volume", 10), complete_volume("washer_volume", 5)}, "\"SOLVED\" \"disk_volume\" absent"},
      // An incomplete reading at least 1.5 x the best complete one.
      {{incomplete("kinetic", 15), complete_rect(10)}, "\"AMBIGUOUS\" \"kinetic\" " + rect},
      {{incomplete("kinetic", 14.9f), complete_rect(10)}, "\"SOLVED\" \"rect_area\" absent"},
      {{incomplete("rect_area", 30), complete_rect(10)}, "\"SOLVED\" \"rect_area\" absent"},
      {{incomplete("kinetic", 15), complete_rect(std::nanf(""))}, "\"AMBIGUOUS\" \"kinetic\" " + rect},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string got = decided(cases[i].ranked);
    EXPECT_TRUE(got.starts_with(cases[i].result)) << i << ": " << got;
  }
  JsonValue close = ask_decide(demo(), {complete_rect(10), complete_volume("disk_volume", 8.4f)}, {}, {});
  EXPECT_EQ(keys_of(close), "capability name kind inputs target request reading alternatives outcome message");
  EXPECT_EQ(text_of(close, "alternatives"), disk);
  EXPECT_EQ(text_of(close, "message"),
            R"("This question can be read by several capabilities (rect_area, disk_volume): choose one.")");
  JsonValue dominated = ask_decide(demo(), {incomplete("kinetic", 15), complete_rect(10)}, {}, {});
  EXPECT_EQ(keys_of(dominated),
            "capability name kind inputs target request reading alternatives outcome needs message");
  EXPECT_EQ(text_of(dominated, "message"), R"("This could be Kinetic energy or Rectangle area: choose one.")");
}

TEST(AskDecision, NoReadingOrNoCompleteReading) {
  JsonValue none = ask_decide(demo(), {}, {"the wording is odd", "too vague"},
                              {"kinetic", "power", "rect_area", "disk_volume", "washer_volume"});
  EXPECT_EQ(text_of(none, "message"),
            R"("No capability of this model reads this question (the wording is odd; too vague). Search the )"
            R"(capabilities, or use a documented example.")");
  EXPECT_EQ(none.find("alternatives")->items().size(), 4u);
  EXPECT_EQ(text_of(ask_decide(demo(), {}, {}, {}), "alternatives"), "[]");

  // Later readings of another capability, at most 4, repeats kept.
  JsonValue needs = ask_decide(demo(),
                               {incomplete("kinetic", 9), incomplete("disk_volume", 8), incomplete("kinetic", 7),
                                incomplete("disk_volume", 6), incomplete("washer_volume", 5),
                                incomplete("rect_area", 4), incomplete("power", 3)},
                               {}, {});
  EXPECT_EQ(text_of(needs, "outcome"), R"("NEEDS_INPUT")");
  std::string keys;
  for (const JsonValue& alt : needs.find("alternatives")->items()) keys += alt.find("capability")->text() + " ";
  EXPECT_EQ(keys, "disk_volume disk_volume washer_volume rect_area ");
}

// ---- Scoring words and the trace --------------------------------------------------

TEST(AskScoringWords, DistinctContentWordsOnce) {
  auto words = [](std::string_view q) {
    std::string out;
    for (const auto& group : ask_scoring_words(ask_tokenize(q))) {
      EXPECT_EQ(group.size(), 1u);
      EXPECT_EQ(group[0].weight, 1.0f);
      out += group[0].term + " ";
    }
    return out;
  };
  EXPECT_EQ(words("What are the areas' AREA and area, don't 5 kg does"), "area dont kg ");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "w" + std::to_string(i) + "x ";
  EXPECT_EQ(ask_scoring_words(ask_tokenize(many)).size(), 60u);
}

TEST(AskScoringWords, ShortlistOfTwelveWithinTheRatio) {
  auto scores = [](std::vector<float> s) {
    std::vector<EntryScore> out;
    for (size_t i = 0; i < s.size(); ++i) out.push_back({i, s[i]});
    return out;
  };
  EXPECT_EQ(ask_shortlist_length({}), 0u);
  EXPECT_EQ(ask_shortlist_length(scores({1})), 1u);
  EXPECT_EQ(ask_shortlist_length(scores(std::vector<float>(13, 5))), 12u);
  EXPECT_EQ(ask_shortlist_length(scores({10, 9, 3, 2.9f, 8})), 3u);
  EXPECT_EQ(ask_shortlist_length(scores({10, 3})), 2u);
}

TEST(AskTrace, OneLinePerReading) {
  Reading r = reading("rect_area", {}, "A", 12.3456f);
  r.needs = {"w", "h"};
  r.notes = {"say \"why\"\\\n"};
  r.unplaced = 3;
  EXPECT_EQ(ask_trace_line(r), "rect_area                                score  12.346 complete false needs [\"w\", "
                               "\"h\"] unread 3 doubt [\"say \\\"why\\\"\\\\\\n\"] target Some(\"A\")\n");
  Reading done = reading(std::string(45, 'k'), {}, std::nullopt, 1234.5f);
  EXPECT_EQ(ask_trace_line(done),
            std::string(45, 'k') + " score 1234.500 complete true needs [] unread 0 doubt [] target None\n");
}

}  // namespace
}  // namespace ko

namespace ko {
namespace {

// ---- The readers at the entry -----------------------------------------------------

// `count` procedures that the one word "widget" scores alike.
ModelPack widgets(size_t count) {
  ModelPack pack;
  pack.model = "widgets-" + std::to_string(count);
  for (size_t i = 0; i < count; ++i) {
    pack.procedures.push_back(ask_test::procedure("w" + std::to_string(10 + i), "Widget " + std::to_string(i), "",
                                                  {"widget"}, {}, ""));
    pack.procedures.back().inputs = {ask_test::input("x", "size")};
  }
  return pack;
}

std::string traced(const ModelPack& pack, const char* question, const char* setting) {
  if (setting) {
    setenv("KO_ASK_DEBUG", setting, 1);
  } else {
    unsetenv("KO_ASK_DEBUG");
  }
  testing::internal::CaptureStderr();
  ask_read_question(pack, question);
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("KO_ASK_DEBUG");
  return err;
}

TEST(AskQuestion, TraceOfTheRankedReadings) {
  ModelPack ten = widgets(10);
  std::string lines = traced(ten, "widget", "1");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 8);
  // Equal scores rank by key; each reading needs its input.
  EXPECT_TRUE(lines.starts_with("w10                                      score  ")) << lines;
  EXPECT_NE(lines.find(" complete false needs [\"x\"] unread 0 doubt [\"the question does not name a result"),
            std::string::npos)
      << lines;
  EXPECT_EQ(traced(ten, "widget", "true"), "");
  EXPECT_EQ(traced(ten, "widget", "11"), "");
  EXPECT_EQ(traced(ten, "widget", nullptr), "");
  std::string three = traced(widgets(3), "widget", "1");
  EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 3);
}

TEST(AskQuestion, ProcedureReadingsTakeTheWordingNotesOfTheFormulaReader) {
  ModelPack pack = ask_test::golden_pack("motion");
  pack.model = "motion-vacuum";
  pack.terms = json(R"({"unsupported": ["in a vacuum"]})");
  JsonValue plain = ask_read_question(pack, "A rectangle has width 2 m and height 30 cm. What is its area?");
  EXPECT_EQ(text_of(plain, "outcome"), R"("SOLVED")");
  JsonValue a = ask_read_question(pack, "A rectangle in a vacuum has width 2 m and height 30 cm. What is its area?");
  EXPECT_EQ(text_of(a, "capability"), R"("rect_area")");
  EXPECT_EQ(text_of(a, "outcome"), R"("NEEDS_INPUT")");
  EXPECT_EQ(text_of(a, "needs"), "[]");
  // The general note that no quantity is named stays with the formula reader.
  EXPECT_EQ(text_of(a, "message"),
            R"("This looks like Rectangle area, but the question could not be read completely (the wording 'in a )"
            R"(vacuum' is not read by this reader). Check the inputs and solve it from the form.")");
}

TEST(AskQuestion, ReaderAnswersOfTheMotionPack) {
  ModelPack pack = ask_test::golden_pack("motion");
  struct Case {
    const char* question;
    const char* capability;
    const char* kind;
    const char* inputs;
    const char* request_target;
    const char* outcome;
    const char* value;
  };
  const Case cases[] = {
      {"A 3 kg object moves at 4 m/s. What is its kinetic energy?", R"("kinetic")", R"("formula")",
       R"({"m":"3 kg","v":"4 m/s"})", R"("E")", R"("SOLVED")", "24.0"},
      {"A 3 kg object has 24 J of kinetic energy. How fast does it go?", R"("kinetic")", R"("formula")",
       R"({"E":"24 J","m":"3 kg"})", R"("v")", R"("SOLVED")", "4.0"},
      {"A rectangle has width 2 m and height 30 cm. What is its area?", R"("rect_area")", R"("procedure")",
       R"({"w":"2 m","h":"30 cm"})", "null", R"("SOLVED")", "0.6"},
      {"What is the area of a rectangle with w = 2 and h = 30 cm?", R"("rect_area")", R"("procedure")",
       R"({"h":"30 cm"})", "null", R"("NEEDS_INPUT")", "absent"},
      {"A 3 kg object has 24 J of kinetic energy. What is its velocity?", "null", "absent", "{}", "absent",
       R"("OUT_OF_SCOPE")", "absent"},
  };
  for (const Case& c : cases) {
    JsonValue a = ask_read_question(pack, c.question);
    EXPECT_EQ(text_of(a, "capability"), c.capability) << c.question;
    EXPECT_EQ(text_of(a, "kind"), c.kind) << c.question;
    EXPECT_EQ(text_of(a, "inputs"), c.inputs) << c.question;
    const JsonValue* request = a.find("request");
    EXPECT_EQ(request ? text_of(*request, "target") : "absent", c.request_target) << c.question;
    EXPECT_EQ(text_of(a, "outcome"), c.outcome) << c.question;
    const JsonValue* answer = a.find("answer");
    EXPECT_EQ(answer ? text_of(*answer, "value") : "absent", c.value) << c.question;
    if (a.find("reading")) {
      EXPECT_EQ(text_of(a, "reading"), R"("reader")") << c.question;
    }
  }
  JsonValue unit = ask_read_question(pack, "What is the area of a rectangle with w = 2 and h = 30 cm?");
  EXPECT_EQ(text_of(unit, "needs"), R"(["w"])");
  EXPECT_NE(text_of(unit, "message").find("w needs a unit of its kind"), std::string::npos);
  JsonValue velocity = ask_read_question(pack, "A 3 kg object has 24 J of kinetic energy. What is its velocity?");
  EXPECT_NE(text_of(velocity, "message").find("(the asked quantity is not named)"), std::string::npos);
}

TEST(AskQuestion, AnyTextThroughTheReaders) {
  // Packs with relations, hints and every kind of input: odd texts give an
  // Answer and nothing else.
  std::string runs, marks;
  for (int i = 0; i < 199; ++i) runs += std::to_string(i) + (i % 7 ? ", " : " and ");
  for (int i = 0; i < 399; ++i) marks += "=:^%("[i % 5];
  const std::string odd[] = {runs, marks, repeat("m = ", 130), repeat("[1, 2] (3, 4) ", 40), repeat("1e999 m/s ", 130),
                             repeat("rate = 5 % ", 90), "= = =", "x ^", "method: ", "[[[[1]]]]",
                             "What is the KE of 5 % and [1, x] at -0 s?", repeat("how fast ", 199)};
  for (const char* name : {"motion", "situations", "workbench"}) {
    ModelPack pack = ask_test::golden_pack(name);
    for (const std::string& q : odd) {
      JsonValue a = ask_read_question(pack, q);
      ASSERT_TRUE(a.is_object()) << name;
      EXPECT_NE(a.find("outcome"), nullptr) << name << ": " << q.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace ko
