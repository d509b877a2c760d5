// Question readings on fixed Answers: the read values' texts, the reading's
// hit, score, target, alternatives and flags, the no-reading's message and
// offered capabilities, and the hits a page offers besides its own.
#include "search/question_reading.h"

#include <gtest/gtest.h>

#include <thread>

#include "data/catalogue.h"

namespace ko::desktop {
namespace {

JsonValue parse(std::string_view text) {
  Result<JsonValue> v = json_parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : JsonValue();
}

// Services answering fixed texts and recording what they were asked.
struct Fake {
  std::string answer = "{}";
  std::string search_text = "[]";
  std::vector<SearchHit> search_hits;
  std::vector<std::string> read, searched, hit_searches;

  AskServices services() {
    return AskServices{[this](std::string_view q) {
                         read.emplace_back(q);
                         return parse(answer);
                       },
                       [this](std::string_view q, size_t limit) {
                         EXPECT_EQ(limit, 20u);
                         searched.emplace_back(q);
                         return search_text;
                       },
                       [this](std::string_view q, size_t limit) {
                         EXPECT_EQ(limit, 6u);
                         hit_searches.emplace_back(q);
                         return search_hits;
                       }};
  }
  AskResult ask(std::string_view question) { return search_ask_with(question, services()); }
};

std::vector<std::string> keys(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back(h.key);
  return out;
}

TEST(ReadValues, StringsSplitIntoNumberAndUnitOnlyAtWhiteSpace) {
  const struct { const char* text; const char* value; const char* unit; } rows[] = {
      {"3 m/s", "3", "m/s"},
      {" -2.5e3 kg ", "-2.5e3", "kg"},
      {"+4.\u00a0 N m ", "+4.", "N m"},
      {"2E+3\tJ", "2E+3", "J"},
      {"3kg", "3kg", ""},
      {"1e m", "1e m", ""},      // the prefix 1 is followed by e
      {"1e+ m", "1e+ m", ""},
      {"x^2 + 1", "x^2 + 1", ""},
      {". m", ". m", ""},        // no digit
      {"- 5", "- 5", ""},
      {"  42  ", "42", ""},
      {"", "", ""},
  };
  for (const auto& r : rows) {
    auto [value, unit] = search_split_value(r.text);
    EXPECT_EQ(value, r.value) << r.text;
    EXPECT_EQ(unit, r.unit) << r.text;
  }
}

TEST(ReadValues, EveryJsonKindHasAText) {
  const struct { const char* json; const char* value; const char* unit; } rows[] = {
      {"null", "", ""},
      {"true", "true", ""},
      {"false", "false", ""},
      {"0.10", "0.10", ""},
      {"-1e5", "-1e5", ""},
      {R"("3 m/s")", "3", "m/s"},
      {R"([1,2.5,"a"])", "1, 2.5, a", ""},
      {R"([null,true,"b c"])", "null, true, b c", ""},
      {"[]", "", ""},
      {R"([1,[2,3]])", "[1,[2,3]]", ""},
      {R"([{"a":1}])", R"([{"a":1}])", ""},
      {R"({"re":1, "im":2})", R"({"re":1,"im":2})", ""},
  };
  for (const auto& r : rows) {
    ReadValue v = search_read_value("s", parse(r.json));
    EXPECT_EQ(v.name, "s");
    EXPECT_EQ(v.value, r.value) << r.json;
    EXPECT_EQ(v.unit, r.unit) << r.json;
  }
}

TEST(SearchAsk, ABlankQuestionIsNotAsked) {
  Fake fake;
  for (const char* q : {"", "   ", "\t\u3000\n"}) {
    AskResult r = fake.ask(q);
    auto* none = std::get_if<NoReading>(&r);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->message, "Type a question, e.g. one of the worked examples.");
    EXPECT_TRUE(none->hits.empty());
  }
  EXPECT_TRUE(fake.read.empty());
  EXPECT_TRUE(fake.searched.empty());
  EXPECT_TRUE(fake.hit_searches.empty());
}

TEST(SearchAsk, AReadingCarriesItsHitValuesTargetAndFlags) {
  Fake fake;
  fake.answer = R"({"capability":"definite_integral","name":"Engine name","kind":"procedure",
    "inputs":{"ignored":1},
    "request":{"key":"definite_integral","inputs":{"f":"x^2","a":0,"b":"3 m","v":[1,2]},"target":"I"},
    "reading":"reader","outcome":"SOLVED","message":"Done.","needs":["a",5,null,"b"],"answer":{"value":9}})";
  fake.search_text = R"([{"key":"other","score":9},{"key":"definite_integral","score":2.5},)"
                     R"({"key":"definite_integral","score":7}])";
  AskResult r = fake.ask("  Integrate x^2 from 0 to 3.  ");
  auto* reading = std::get_if<QuestionReading>(&r);
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(fake.read, std::vector<std::string>{"Integrate x^2 from 0 to 3."});
  EXPECT_EQ(fake.searched, fake.read);

  EXPECT_EQ(reading->hit.key, "definite_integral");
  EXPECT_EQ(reading->hit.name, "Definite integral");
  EXPECT_EQ(reading->hit.topic, "Integrals");
  EXPECT_EQ(reading->hit.model_id, "calculus");
  EXPECT_EQ(reading->hit.score, 2.5f) << "the first hit of that key";

  ASSERT_EQ(reading->values.size(), 4u);
  const std::vector<std::tuple<std::string, std::string, std::string>> want = {
      {"f", "x^2", ""}, {"a", "0", ""}, {"b", "3", "m"}, {"v", "1, 2", ""}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(reading->values[i].name, std::get<0>(want[i]));
    EXPECT_EQ(reading->values[i].value, std::get<1>(want[i]));
    EXPECT_EQ(reading->values[i].unit, std::get<2>(want[i]));
  }
  EXPECT_EQ(reading->target, std::optional<std::string>("I"));
  EXPECT_EQ(reading->outcome, "SOLVED");
  EXPECT_EQ(reading->message, "Done.");
  EXPECT_EQ(reading->needs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(reading->answered);
  EXPECT_TRUE(reading->alternatives.empty());
  EXPECT_TRUE(fake.hit_searches.empty());
}

TEST(SearchAsk, MissingOrMistypedMembersGiveEmptyParts) {
  Fake fake;
  fake.answer = R"({"capability":"zz_unknown","name":3,"inputs":{"x":"1 s"},"request":{"inputs":[1],"target":5},
                    "alternatives":"none","needs":"x","outcome":7,"message":null})";
  fake.search_text = "not json";
  AskResult r = fake.ask("q");
  auto* reading = std::get_if<QuestionReading>(&r);
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->hit.name, "zz_unknown");
  EXPECT_EQ(reading->hit.topic, "");
  EXPECT_EQ(reading->hit.score, 0.0f);
  ASSERT_EQ(reading->values.size(), 1u) << "the Answer's inputs when the request has no object";
  EXPECT_EQ(reading->values[0].unit, "s");
  EXPECT_FALSE(reading->target.has_value());
  EXPECT_EQ(reading->outcome, "");
  EXPECT_EQ(reading->message, "");
  EXPECT_TRUE(reading->needs.empty());
  EXPECT_TRUE(reading->alternatives.empty());
  EXPECT_FALSE(reading->answered);

  fake.answer = R"({"capability":"zz_unknown"})";
  fake.search_text = R"([{"key":"zz_unknown","score":"high"}])";
  reading = std::get_if<QuestionReading>(&(r = fake.ask("q")));
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->hit.score, 0.0f);
  EXPECT_TRUE(reading->values.empty());
}

TEST(SearchAsk, AnsweredNeedsASolvedAnswerAndNoAmbiguity) {
  const struct { const char* answer_members; bool answered; } rows[] = {
      {R"("outcome":"SOLVED","answer":{"value":1})", true},
      {R"("outcome":"NEEDS_INPUT","answer":0)", true},
      {R"("outcome":"AMBIGUOUS","answer":{"value":1})", false},
      {R"("outcome":"SOLVED","answer":null)", false},
      {R"("outcome":"SOLVED")", false},
  };
  for (const auto& row : rows) {
    Fake fake;
    fake.answer = std::string(R"({"capability":"arc_length",)") + row.answer_members + "}";
    AskResult r = fake.ask("q");
    ASSERT_TRUE(std::holds_alternative<QuestionReading>(r)) << row.answer_members;
    EXPECT_EQ(std::get<QuestionReading>(r).answered, row.answered) << row.answer_members;
  }
}

// An Answer reading `capability` (none when null) with these alternative
// capabilities, and one alternative without a capability, which is skipped.
std::string answer_with_alternatives(const char* capability, const std::vector<std::string>& alternatives,
                                     const char* outcome = "AMBIGUOUS", const char* message = "") {
  std::string list;
  for (const std::string& a : alternatives) list += R"({"capability":")" + a + R"(","name":"N )" + a + "\"},";
  std::string cap = capability ? std::string(R"("capability":")") + capability + "\"," : "";
  return "{" + cap + R"("alternatives":[)" + list + R"({"name":"no capability"}],"outcome":")" + outcome +
         R"(","message":")" + message + "\"}";
}

TEST(SearchAsk, AlternativesLeaveOutTheReadingAndRepeatsAndStopAtSix) {
  Fake fake;
  fake.answer = answer_with_alternatives("arc_length", {"arc_length", "a1", "a2", "a1", "arc_length", "a3", "a4", "a5"});
  auto reading = std::get<QuestionReading>(fake.ask("q"));
  EXPECT_EQ(keys(reading.alternatives), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));
  EXPECT_EQ(reading.alternatives[0].name, "N a1");
  EXPECT_EQ(reading.alternatives[0].score, 0.0f);
  EXPECT_FALSE(reading.answered) << "AMBIGUOUS";

  fake.answer = answer_with_alternatives("arc_length", {"arc_length", "a1", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"});
  reading = std::get<QuestionReading>(fake.ask("q"));
  EXPECT_EQ(keys(reading.alternatives), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"}));

  // A page offers the reading's hit and alternatives without itself.
  EXPECT_EQ(keys(search_hits_except(reading, "calculus", "a2")),
            (std::vector<std::string>{"arc_length", "a1", "a3", "a4", "a5", "a6"}));
  EXPECT_EQ(keys(search_hits_except(reading, "calculus", "arc_length")),
            (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"}));
  EXPECT_EQ(search_hits_except(reading, "other", "arc_length").size(), 7u);
}

TEST(SearchAsk, NoReadingOffersAlternativesElseTheWordSearch) {
  std::vector<SearchHit> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(search_hit_new("calculus", "h" + std::to_string(i), "", "", 1.0f));
  const char* fixed = "No model reads this question. Try other words, use a worked example's wording, or search on the left.";

  Fake fake;
  fake.search_hits = eight;
  fake.answer = R"({"outcome":"OUT_OF_SCOPE","message":"Outside."})";
  auto none = std::get<NoReading>(fake.ask(" What is love? "));
  EXPECT_EQ(none.message, fixed);
  EXPECT_EQ(keys(none.hits), (std::vector<std::string>{"h0", "h1", "h2", "h3", "h4", "h5"}));
  EXPECT_EQ(fake.hit_searches, std::vector<std::string>{"What is love?"});

  fake.answer = answer_with_alternatives(nullptr, {"b", "a", "b"}, "AMBIGUOUS", "Which one?");
  none = std::get<NoReading>(fake.ask("q"));
  EXPECT_EQ(none.message, "Which one?");
  EXPECT_EQ(keys(none.hits), (std::vector<std::string>{"b", "a", "b"})) << "repeats stay";
  EXPECT_EQ(fake.hit_searches.size(), 1u) << "no word search when alternatives exist";

  fake.answer = answer_with_alternatives(nullptr, {"a1", "a2", "a3", "a4", "a5", "a6", "a7"}, "AMBIGUOUS", "");
  none = std::get<NoReading>(fake.ask("q"));
  EXPECT_EQ(none.message, fixed) << "an empty AMBIGUOUS message";
  EXPECT_EQ(none.hits.size(), 6u);

  fake.answer = R"({"outcome":"OUT_OF_SCOPE","message":"Outside.","alternatives":[]})";
  fake.search_hits.clear();
  none = std::get<NoReading>(fake.ask("q"));
  EXPECT_EQ(none.message, fixed);
  EXPECT_TRUE(none.hits.empty());

  fake.answer = "[1,2]";  // not even an object
  none = std::get<NoReading>(fake.ask("q"));
  EXPECT_EQ(none.message, fixed);
}

TEST(SearchAsk, TheEnginesOwnRefusalIsShown) {
  const char* fixed = "No model reads this question. Try other words, use a worked example's wording, or search on the left.";
  struct Case {
    const char* answer;
    const char* message;
    bool word_search;  // the question's words offer capabilities
  } cases[] = {
      // Refused as a text: the engine's reason, and nothing to offer.
      {R"({"outcome":"INVALID_INPUT","capability":null,"message":"The question is longer than 2000 characters."})",
       "The question is longer than 2000 characters.", false},
      {R"({"outcome":"INVALID_INPUT","capability":null,"message":"The question is too long to read."})",
       "The question is too long to read.", false},
      // A worked question whose documented answer is a refusal.
      {R"({"outcome":"INVALID_INPUT","capability":null,"message":"Not answered.","reading":"form"})", "Not answered.",
       true},
      {R"({"outcome":"OUT_OF_SCOPE","capability":null,"message":"Not by this model.","reading":"form"})",
       "Not by this model.", true},
      // No capability reads it: the desktop's own words.
      {R"({"outcome":"UNRECOGNIZED_FORMAT","capability":null,"message":"No capability matches."})", fixed, true},
      {R"({"outcome":"INVALID_INPUT","capability":null,"message":""})", fixed, false},
  };
  for (const Case& c : cases) {
    Fake fake;
    fake.search_hits = {search_hit_new("calculus", "gamma_function", "", "", 1.0f)};
    fake.answer = c.answer;
    auto none = std::get<NoReading>(fake.ask("Find Gamma(-2)."));
    EXPECT_EQ(none.message, c.message) << c.answer;
    EXPECT_EQ(fake.hit_searches.size(), c.word_search ? 1u : 0u) << c.answer;
    EXPECT_EQ(none.hits.size(), c.word_search ? 1u : 0u) << c.answer;
  }
}

TEST(SearchAsk, TheCalculusModelReadsItsWorkedQuestionOnAnyThread) {
  const CapData* cap = data_capability("calculus", "definite_integral");
  ASSERT_NE(cap, nullptr);
  ASSERT_FALSE(cap->question.empty());
  AskResult results[2];
  std::thread workers[2];
  for (int i = 0; i < 2; ++i) workers[i] = std::thread([&, i] { results[i] = search_ask("  " + cap->question); });
  for (std::thread& w : workers) w.join();
  for (const AskResult& r : results) {
    auto* reading = std::get_if<QuestionReading>(&r);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->hit.key, "definite_integral");
    EXPECT_EQ(reading->hit.name, "Definite integral");
    EXPECT_GT(reading->hit.score, 0.0f);
    EXPECT_EQ(reading->outcome, "SOLVED") << reading->message;
    EXPECT_TRUE(reading->answered);
    EXPECT_EQ(reading->values.size(), 3u);
  }
  auto* blank = std::get_if<NoReading>(&(results[0] = search_ask(" \t ")));
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->message, "Type a question, e.g. one of the worked examples.");
  // Gamma has a pole at -2: the worked question's documented answer is a refusal.
  auto* refused = std::get_if<NoReading>(&(results[0] = search_ask("Find Gamma(-2).")));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->message.rfind("This documented question is not answered", 0), 0u) << refused->message;
  ASSERT_FALSE(refused->hits.empty());
  EXPECT_EQ(refused->hits[0].key, "gamma_function");
}

}  // namespace
}  // namespace ko::desktop
