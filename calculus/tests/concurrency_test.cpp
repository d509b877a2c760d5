// Every documented question of the model answered on several threads at once
// gives exactly the text it gives alone: engine state is per thread, and
// nothing a procedure touches may be shared unguarded.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"

using namespace ko;

namespace {

// The request a form's stated inputs make: every value as the text a user
// would type (a vector as its components joined by ", ").
std::string request_of(const JsonValue& form) {
  JsonValue::Object inputs;
  for (const auto& [name, value] : form.find("inputs")->members()) {
    std::string text;
    if (value.is_array()) {
      for (const JsonValue& item : value.items()) text += (text.empty() ? "" : ", ") + item.text();
    } else {
      text = value.text();
    }
    inputs.emplace_back(name, JsonValue::string(text));
  }
  JsonValue::Object request;
  request.emplace_back("key", *form.find("key"));
  request.emplace_back("inputs", JsonValue::object(std::move(inputs)));
  return json_write(JsonValue::object(std::move(request)));
}

}  // namespace

TEST(Concurrency, DocumentedQuestionsAnswerTheSameOnManyThreads) {
  const ModelPack& model = calculus::calculus_model();
  std::vector<std::string> requests;
  for (const JsonValue& form : model.forms)
    if (form.find("key") != nullptr) requests.push_back(request_of(form));
  ASSERT_EQ(requests.size(), 161u);

  std::vector<std::string> alone;
  for (const std::string& r : requests) alone.push_back(solve_json(model, r));
  for (const std::string& a : alone) EXPECT_NE(a.find("\"outcome\":\"SOLVED\""), std::string::npos) << a;

  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> answers(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      // Each thread walks the questions from a different start so that
      // different procedures run at the same moment.
      answers[t].resize(requests.size());
      for (size_t i = 0; i < requests.size(); ++i) {
        size_t k = (i + t * requests.size() / kThreads) % requests.size();
        answers[t][k] = solve_json(model, requests[k]);
      }
    });
  }
  for (auto& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(answers[t][i], alone[i]) << requests[i];
}

// The beta check's logarithmic route (Gamma overflows a double) run on
// several threads at once: each answer is the one given alone, and the
// values are right. Under ThreadSanitizer this also shows that the route
// shares no library state between threads.
TEST(Concurrency, BetaLogarithmRouteOnManyThreads) {
  struct Row {
    const char* a;
    const char* b;
    double beta;  // from the log-gamma sum in another implementation
  };
  const Row rows[] = {
      {"200", "200", 9.713217247611787e-122},
      {"1e6", "0.5", 0.0017724540740676874},
      {"171.5", "2.5", 3.4138633109286185e-06},
      {"300", "0.001", 993.7411585103717},
  };
  const ModelPack& model = calculus::calculus_model();
  auto request = [](const Row& r) {
    return std::string("{\"key\": \"beta_function\", \"inputs\": {\"a\": \"") + r.a + "\", \"b\": \"" + r.b + "\"}}";
  };
  std::vector<std::string> alone;
  for (const Row& r : rows) {
    alone.push_back(solve_json(model, request(r)));
    auto parsed = json_parse(alone.back());
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->find("outcome")->text(), "SOLVED") << alone.back();
    EXPECT_NEAR(std::stod(parsed->find("value")->text()), r.beta, 2e-9 * r.beta) << r.a << ", " << r.b;
  }
  constexpr int kThreads = 4, kRounds = 20;
  std::vector<std::vector<std::string>> answers(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (const Row& r : rows) answers[t].push_back(solve_json(model, request(r)));
    });
  }
  for (auto& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < answers[t].size(); ++i) EXPECT_EQ(answers[t][i], alone[i % std::size(rows)]);
}
