// The catalogue search, the search index and questions in words on the
// Calculus model's own pack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ask/index.h"
#include "ask/question.h"
#include "ask/search.h"
#include "engine/models.h"
#include "json/json.h"
#include "lib/calculus_model.h"

using namespace ko;

namespace {

// The hits of a query as "key score" lines.
std::vector<std::string> hits(const std::string& query, size_t limit = 6) {
  calculus::register_calculus_model();
  auto parsed = json_parse(ask_search(query, limit));
  std::vector<std::string> out;
  if (!parsed.ok()) return {"not JSON"};
  for (const JsonValue& hit : parsed.value().items())
    out.push_back(hit.find("key")->text() + " " + hit.find("score")->text());
  return out;
}

std::vector<std::string> first(std::vector<std::string> v, size_t n) {
  v.resize(std::min(n, v.size()));
  return v;
}

TEST(CalculusSearch, RanksTheCatalogue) {
  using Hits = std::vector<std::string>;
  EXPECT_EQ(first(hits("definite integral"), 3),
            (Hits{"definite_integral 37.804", "numerical_derivative 8.928", "double_integral_region 6.963"}));
  EXPECT_EQ(hits("inte"), (Hits{"definite_integral 15.181", "extrema_on_interval 13.604",
                                "double_integral_rectangle 8.233", "double_integral_region 8.233",
                                "improper_integral 8.233", "triple_integral_box 8.233"}));
  // The last two tie in 32-bit arithmetic and come in key order.
  EXPECT_EQ(first(hits("differ "), 5), (Hits{"numerical_derivative 12.5", "implicit_derivative 10.8",
                                            "arithmetic_series_sum 3.366", "derivative_at_point 2.994",
                                            "limit_at_point 2.994"}));
  EXPECT_EQ(first(hits("deriv"), 3),
            (Hits{"derivative_at_point 8.324", "directional_derivative 8.324", "partial_derivative 8.324"}));
  EXPECT_EQ(first(hits("deriv "), 3),
            (Hits{"derivative_at_point 7.385", "directional_derivative 7.385", "partial_derivative 7.385"}));
  EXPECT_EQ(first(hits("the"), 1), (Hits{"mean_value_theorem 14.241"}));
  EXPECT_EQ(hits("the "), Hits{});
  EXPECT_EQ(hits(""), Hits{});
  Hits courteous = hits("what is the area of the region between two curves for me please taylor");
  ASSERT_EQ(courteous.size(), 6u);
  EXPECT_EQ(first(courteous, 2), (Hits{"area_enclosed_curves 38.264", "area_between_curves 32.79"}));
  EXPECT_EQ(courteous[5], "mean_value_theorem 15.816");
  EXPECT_EQ(hits("energy", 1), Hits{});
}

TEST(CalculusSearch, WritesHits) {
  calculus::register_calculus_model();
  EXPECT_EQ(ask_search("taylr", 6),
            "[{\"key\":\"taylor_polynomial\",\"name\":\"Taylor polynomial\",\"kind\":\"procedure\","
            "\"topic\":\"series / Taylor\",\"score\":12.094,\"snippet\":\"Find the Taylor polynomial of degree 3 "
            "of exp(x) about x = 0 and evaluate it at x = 0.5.\"}]");
}

TEST(CalculusSearch, ScoresIn32BitSteps) {
  AskIndexHandle index = ask_index(calculus::calculus_model());
  SearchRanking r = ask_rank_query(*index, "deriv");
  float hessian = -1;
  for (const EntryScore& s : r.scores)
    if (index->entries[s.entry].key == "hessian_classification") hessian = s.score;
  EXPECT_EQ(hessian, 7.5593514f);
}

TEST(CalculusSearchIndex, SizesFingerprintAndDocumentedQuestions) {
  const ModelPack& pack = calculus::calculus_model();
  EXPECT_EQ(ask_pack_fingerprint(pack), 0x222978054eb1972fULL);
  AskIndexHandle index = ask_index(pack);
  EXPECT_EQ(ask_index(pack), index);
  ASSERT_EQ(index->entries.size(), 71u);
  for (size_t i = 0; i < 71; ++i) {
    EXPECT_EQ(index->entries[i].key, pack.procedures[i].key);
    EXPECT_EQ(index->entries[i].kind, "procedure");
  }
  ASSERT_EQ(index->vocabulary.size(), 441u);
  EXPECT_EQ(index->vocabulary.front(), "a-h");
  EXPECT_EQ(index->vocabulary.back(), "zeta");
  size_t filed = 0;
  for (const auto& [signature, keys] : index->signatures) filed += keys.size();
  EXPECT_EQ(filed, 142u);

  ASSERT_EQ(index->documented.size(), 209u);
  size_t refused = 0;
  for (const DocumentedQuestion& d : index->documented) {
    if (d.outcome != "INVALID_INPUT") continue;
    ++refused;
    EXPECT_TRUE(d.key.empty() && d.slots.empty());
  }
  EXPECT_EQ(refused, 48u);

  // The arc-length examples: a confirmed by its check; b unchecked, so fixed.
  const DocumentedQuestion& arc = index->documented[0];
  ASSERT_EQ(arc.key, "arc_length");
  ASSERT_EQ(arc.slots.size(), 3u);
  ASSERT_TRUE(arc.slots[0].bound());
  EXPECT_EQ(arc.slots[0].binding().token, 11u);
  EXPECT_EQ(json_write(arc.slots[1].fixed()), "1.0");
  EXPECT_EQ(json_write(arc.slots[2].fixed()), "\"x^2\"");
  // "[0, 1]" carries a and b; its check changes only b, so both are fixed.
  bool found = false;
  for (const DocumentedQuestion& d : index->documented) {
    if (d.tokens.size() != 12 || d.tokens[6].text != "cosh") continue;
    found = true;
    for (const QuestionSlot& s : d.slots) EXPECT_FALSE(s.bound()) << s.name;
  }
  EXPECT_TRUE(found);
}

// ---- Questions in words ----------------------------------------------------------

std::string answer_text(std::string_view question) {
  return json_write(ask_read_question(calculus::calculus_model(), question));
}

// Every documented question is answered as documented: the solved ones by
// their capability through the documented reading, the refused ones with
// their refusal, even where a solved documented question has their shape.
TEST(CalculusQuestions, DocumentedQuestionsGiveTheirDocumentedOutcomes) {
  const ModelPack& pack = calculus::calculus_model();
  size_t solved = 0, refused = 0;
  for (const JsonValue& form : pack.forms) {
    std::string q = form.find("q")->text();
    JsonValue a = ask_read_question(pack, q);
    const std::string& outcome = form.find("outcome")->text();
    EXPECT_EQ(a.find("reading")->text(), "form") << q;
    if (outcome == "SOLVED") {
      ++solved;
      EXPECT_EQ(a.find("capability")->text(), form.find("key")->text()) << q;
      EXPECT_EQ(a.find("outcome")->text(), "SOLVED") << q << " " << json_write(a);
    } else {
      ++refused;
      EXPECT_EQ(a.find("outcome")->text(), outcome) << q << " " << json_write(a);
      EXPECT_TRUE(a.find("capability")->is_null()) << q;
    }
  }
  EXPECT_EQ(solved, 161u);
  EXPECT_EQ(refused, 48u);
}

TEST(CalculusQuestions, NewValuesInDocumentedShapes) {
  struct Case {
    const char* question;
    const char* capability;
    const char* inputs;
    const char* target;
    const char* value;
  };
  const Case cases[] = {
      {"What is the Riemann zeta function at s = 5?", "riemann_zeta", R"({"s":5.0})", R"("zeta")",
       "1.03692775514337"},
      {"Find Gamma(7).", "gamma_function", R"({"x":7.0})", R"("gamma")", "720.0"},
      {"Find the sum of the geometric series with first term 3 and ratio 0.25.", "geometric_series_sum",
       R"({"a":3.0,"r":0.25})", R"("sum")", "4.0"},
      // A step far larger than the point: the quotient of x^2 is still 2.
      {"Estimate the derivative of x^2 at x = 1 using a central difference with h = 1e300.", "numerical_derivative",
       R"({"a":1.0,"f":"x^2","h":1e+300,"method":"central"})", R"("approximation")", "2.0"},
  };
  for (const Case& c : cases) {
    JsonValue a = ask_read_question(calculus::calculus_model(), c.question);
    EXPECT_EQ(a.find("capability")->text(), c.capability) << c.question;
    EXPECT_EQ(json_write(*a.find("inputs")), c.inputs) << c.question;
    EXPECT_EQ(json_write(*a.find("target")), c.target) << c.question;
    EXPECT_EQ(a.find("reading")->text(), "form") << c.question;
    EXPECT_EQ(a.find("outcome")->text(), "SOLVED") << c.question;
    EXPECT_EQ(json_write(*a.find("answer")->find("value")), c.value) << c.question;
  }
  EXPECT_EQ(ask_read_question(calculus::calculus_model(), "What is the Riemann zeta function at s = 5?")
                .find("message")
                ->text(),
            "Riemann zeta function.");
}

// Questions in no documented shape, read by the stated-value reader.
TEST(CalculusQuestions, ReaderReadsStatedValues) {
  JsonValue geometric =
      ask_read_question(calculus::calculus_model(), "Find the sum of the geometric series with a = 2 and r = 0.25");
  EXPECT_EQ(geometric.find("capability")->text(), "geometric_series_sum");
  EXPECT_EQ(json_write(*geometric.find("inputs")), R"({"a":2.0,"r":0.25})");
  EXPECT_EQ(geometric.find("target")->text(), "sum");
  EXPECT_EQ(geometric.find("reading")->text(), "reader");
  EXPECT_EQ(geometric.find("outcome")->text(), "SOLVED");
  EXPECT_EQ(json_write(*geometric.find("answer")->find("value")), "2.6666666666666665");

  // The list [0, 1] has no list input here; the function and the ends are needed.
  JsonValue riemann = ask_read_question(calculus::calculus_model(), "Find the left Riemann sum of x^3 on [0, 1] with n = 6");
  EXPECT_EQ(riemann.find("capability")->text(), "left_riemann_sum");
  EXPECT_EQ(riemann.find("outcome")->text(), "NEEDS_INPUT");
  EXPECT_EQ(json_write(*riemann.find("inputs")), R"({"n":6.0})");
  EXPECT_EQ(json_write(*riemann.find("needs")), R"(["f","a","b"])");
  EXPECT_NE(riemann.find("message")->text().find("(it needs: f, a, b; 1 stated value(s) could not be placed)"),
            std::string::npos);

  // A degree beyond 9e15 is no whole number an integer input can take: n
  // stays needed and the number unplaced.
  JsonValue legendre =
      ask_read_question(calculus::calculus_model(), "Find the Legendre polynomial of degree 1e30 at x = 0.5");
  EXPECT_EQ(legendre.find("capability")->text(), "legendre_polynomial");
  EXPECT_EQ(json_write(*legendre.find("inputs")), R"({"x":0.5})");
  EXPECT_EQ(json_write(*legendre.find("needs")), R"(["n"])");
  EXPECT_NE(legendre.find("message")->text().find("1 stated value(s) could not be placed"), std::string::npos);
}

TEST(CalculusQuestions, RefusalsOfTheEntry) {
  EXPECT_EQ(answer_text("Find Gamma(-2)."),
            R"({"outcome":"INVALID_INPUT","capability":null,"inputs":{},"target":null,"message":"This documented )"
            R"(question is not answered by the package: see the capability's guide for what it computes.",)"
            R"("reading":"form"})");
  auto refusal = [](const char* outcome, const char* message) {
    return std::string(R"({"outcome":")") + outcome + R"(","capability":null,"inputs":{},"target":null,"message":")" +
           message + R"("})";
  };
  std::string e2000, e2001, a1000;
  for (int i = 0; i < 2000; ++i) e2000 += "é";
  e2001 = e2000 + "é";
  for (int i = 0; i < 1000; ++i) a1000 += "a ";
  EXPECT_EQ(answer_text(e2001), refusal("INVALID_INPUT", "The question is longer than 2000 characters."));
  EXPECT_EQ(answer_text(a1000), refusal("INVALID_INPUT", "The question is too long to read."));
  EXPECT_EQ(answer_text(e2000),
            refusal("UNRECOGNIZED_FORMAT", "No capability of this model matches these words. Search the "
                                           "capabilities or use one of the documented examples."));
  EXPECT_EQ(answer_text("   "), refusal("UNRECOGNIZED_FORMAT", "Type a question, e.g. one of the documented examples."));
}

}  // namespace
