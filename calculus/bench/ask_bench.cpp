// Questions in words on the Calculus model, with the search index warm: a
// documented refusal, new values in a documented shape, the longest
// question of stop words that is still read, a question the stated-value
// reader reads, and the longest question of numbers, units, assignments,
// lists and words.
#include <benchmark/benchmark.h>

#include <string>

#include "ask/index.h"
#include "ask/question.h"
#include "ask/words/token.h"
#include "lib/calculus_model.h"

namespace {

std::string stop_words() {
  std::string q;
  for (int i = 0; i < 399; ++i) q += "the ";
  return q;
}

// 33 x 12 tokens and three more: 399, the most a question may have.
std::string stated_values() {
  std::string q;
  for (int i = 0; i < 33; ++i) q += "x = 3 m/s and [1, 2] width " + std::to_string(i) + " kg , ";
  return q + "what is area";
}

const std::string kQuestions[] = {
    "Find Gamma(-2).",
    "Find Gamma(7).",
    "What is the Riemann zeta function at s = 5?",
    stop_words(),
    "What is the area between the two curves for the rectangle please?",
    "Find the left Riemann sum of x^3 on [0, 1] with n = 6",
    stated_values(),
};

void BM_AskQuestion(benchmark::State& state) {
  const ko::ModelPack& pack = ko::calculus::calculus_model();
  ko::ask_index(pack);
  const std::string& question = kQuestions[state.range(0)];
  if (state.range(0) == 6 && ko::ask_tokenize(question).size() != ko::kAskMaxTokens - 1)
    state.SkipWithError("not 399 tokens");
  for (auto _ : state) benchmark::DoNotOptimize(ko::ask_read_question(pack, question));
  state.SetLabel(question.substr(0, 40));
}
BENCHMARK(BM_AskQuestion)->DenseRange(0, std::size(kQuestions) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
